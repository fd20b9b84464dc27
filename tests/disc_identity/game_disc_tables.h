// game_disc_tables.h — the start-up side's module state (and the drive's disc roster it fills) put
// back to its defaults around a test.
#pragma once

#include "runtime/devices/cdrom.h"
#include "runtime/host/bios_resolution.h"
#include "runtime/devices/disc_content.h"
#include "runtime/host/disc_launch.h"
#include "runtime/host/launcher_media.h"

struct GameDiscTables {
    GameDiscTables() { reset(); }
    ~GameDiscTables() { reset(); }
    static void reset() {
        g_disc_metadata_roster.clear();
        g_disc_serials.clear();
        g_program_discs.clear();
        g_disc_netplay_fps.clear();
        g_netplay_disc_expect = {};
        VessikV4::required_disc_sha256().clear();
        VessikV4::required_disc_fps().clear();
        g_lnch_expected_serial.clear();
        g_lnch_expected_crc = 0;
        g_lnch_has_crc = false;
        g_lnch_netplay_available = false;
        g_lnch_can_regen = false;
        s_vesbios_allowed = true;
        cdrom_disc_roster_set(nullptr, 0, 0);
    }
};
