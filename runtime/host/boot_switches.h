// boot_switches.h — where start-up hands its switches to the execution core's host services: the
// idle-skip detector (while game.toml is applied), the host-pause veto (at entry) and the BIOS HLE
// plan (at every guest start). Each step prints the start-up log lines of its service.
//
// Callers: whirlkart_main (runtime/host/startup.cpp) and the session (runtime/host/session.cpp).
// Main thread only.
#pragma once

#include "runtime/config/runtime_config.h"

// Decides the idle-skip switches (PSX_IDLE_SKIP / PSX_IDLE_SKIP_EXT, first character "1" = on,
// over the [runtime] keys), gives the detector the bus's store tracker, host writer and pure-read
// counter and the audited site lists, and logs the outcome.
void configure_idle_skip(const VessikV4::RuntimeConfig& rt);

// The host-pause veto start-up installs: a host pause is refused exactly while a netplay session
// is active.
int host_pause_refuse_netplay(const char* reason);

// The boot switches as the game and the player's settings left them.
struct BiosBootSwitches {
    bool hle = false;
    bool keep_intro = false;
    bool fast_boot = false;
};

// Settles the boot switches (PSX_BIOS_HLE / PSX_BIOS_HLE_KEEP_INTRO override the first two when set
// and not empty), plans the BIOS HLE against the active BIOS image, prints a notice for each part
// the image cannot have, configures the BIOS HLE and logs the backend line. The boot skip is only
// permitted for a game with an entry address.
void configure_bios_hle_for_boot(BiosBootSwitches sw, bool game_has_entry);

// A netplay match boots with the game's own switches, so that every peer's console starts alike
// whatever the players chose. When the player's differed, they are replaced and the player is told
// (log and on screen); true then.
bool settle_netplay_boot_switches(BiosBootSwitches& sw, const BiosBootSwitches& game);
