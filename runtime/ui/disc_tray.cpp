// disc_tray.cpp — disc changes and reinserts through one door (see disc_tray.h).
#include "runtime/ui/disc_tray.h"

#include "runtime/core/psx_cycles.h"
#include "runtime/devices/cdrom.h"
#include "runtime/netplay/netplay_hooks.h"
#include "runtime/state/rewind.h"
#include "runtime/ui/savestate_menu_image.h"

namespace {

// Runs a disc change or reinsert through a table of drive functions, so the same logic works on
// the CD-ROM drive or a substitute. The request function checks the roster and netplay, acts on
// the drive and records the outcome, refusals included, in a ring log. The automatic poll sits on
// top of it and remembers, between frames, which disc it last saw wanted and whether it has tried
// it. State is file-level and unlocked, so calls belong on one thread.
uint64_t guest_cycles() { return psx_get_cycle_count(); }

const PsxDiscTrayDrive kCdrom = {cdrom_disc_roster_count, cdrom_disc_selected, cdrom_disc_roster_path,
                                 cdrom_disc_select,       debug_force_cd_reinsert, psx_netplay_active,
                                 guest_cycles};
PsxDiscTrayDrive s_drive = kCdrom;

PsxDiscTrayEvent s_log[PSX_DISC_TRAY_LOG_SIZE];
uint64_t s_log_total;
PsxDiscTrayHook s_hook;
void* s_hook_ctx;
int s_episode_disc;
bool s_attempted;

bool multi_disc() { return s_drive.roster_count() >= 2; }

void log_request(const PsxDiscTrayEvent& e) {
    // Total 32 maps back to slot 0, so the 33rd request, with seq 32, overwrites the oldest entry.
    PsxDiscTrayEvent& slot = s_log[s_log_total % PSX_DISC_TRAY_LOG_SIZE];
    slot = e;
    slot.seq = s_log_total++;
}

}  // namespace

extern "C" {

int psx_disc_tray_cycle(int disc, int origin) {
    PsxDiscTrayEvent e{};
    e.cycle = s_drive.cycles();
    e.origin = origin;
    e.requested = disc;
    // Without a real roster, from and to stay 0 and a reinsert still works; result stays 0 (ok)
    // from the zeroed event.
    if (!multi_disc()) {
        if (disc != 0) e.result = PSX_DISC_TRAY_NO_ROSTER;
        else if (s_drive.netplay_active()) e.result = PSX_DISC_TRAY_NETPLAY;
        else s_drive.reinsert();
        log_request(e);
        return e.result;
    }
    e.from = e.to = s_drive.selected();
    // Range comes before netplay: disc 5 of 3 reports out_of_range even during a netplay session.
    if (disc < 0 || disc > s_drive.roster_count()) {
        e.result = PSX_DISC_TRAY_OUT_OF_RANGE;
    } else if (s_drive.netplay_active()) {
        e.result = PSX_DISC_TRAY_NETPLAY;
    } else if (disc == 0) {
        s_drive.reinsert();
    } else {
        const bool ok = s_drive.select(disc) != 0;
        // Read back from the drive, so a failed change logs what is mounted now rather than what
        // was asked for.
        e.to = s_drive.selected();
        if (!ok) {
            // The drive may have ejected the old disc before failing: its history is gone either way.
            e.rewind_dropped = psx_rewind_discard_history();
            e.result = PSX_DISC_TRAY_OPEN_FAILED;
        } else if (disc == e.from) {
            // Picking the mounted disc again keeps the rewind history and does not call the hook.
            psx_savestate_menu_note_slots_changed();
        } else {
            e.rewind_dropped = psx_rewind_discard_history();
            psx_savestate_menu_note_slots_changed();
            // Runs before the request is logged, so a hook reading the log does not find this one
            // yet.
            if (s_hook) s_hook(s_hook_ctx, disc, s_drive.path(disc), e.from);
        }
    }
    log_request(e);
    return e.result;
}

int psx_disc_tray_auto_poll(int wanted, int allowed) {
    // A new wanted value, 0 included, re-arms the attempt: 2, 0, 2 can try disc 2 twice.
    if (wanted != s_episode_disc) {
        s_episode_disc = wanted;
        s_attempted = false;
    }
    if (wanted <= 0 || !allowed || s_attempted) return -1;
    if (multi_disc() && wanted == s_drive.selected()) return -1;
    // Set before the call so a failure is not retried every frame; polls that are not allowed
    // leave the attempt unspent.
    s_attempted = true;
    return psx_disc_tray_cycle(wanted, PSX_DISC_TRAY_FROM_AUTO);
}

int psx_disc_tray_disc_count(void) { return multi_disc() ? s_drive.roster_count() : 0; }
int psx_disc_tray_mounted_disc(void) { return multi_disc() ? s_drive.selected() : 0; }
const char* psx_disc_tray_disc_path(int disc) { return multi_disc() ? s_drive.path(disc) : nullptr; }

void psx_disc_tray_set_host_hook(PsxDiscTrayHook hook, void* ctx) {
    s_hook = hook;
    s_hook_ctx = hook ? ctx : nullptr;
}

void psx_disc_tray_reset_session(void) {
    s_episode_disc = 0;
    s_attempted = false;
}

uint64_t psx_disc_tray_log(const PsxDiscTrayEvent** entries) {
    // Points at the live ring, which later requests overwrite.
    if (entries) *entries = s_log;
    return s_log_total;
}

const char* psx_disc_tray_result_name(int code) {
    static const char* const kNames[] = {"ok", "no_roster", "out_of_range", "netplay", "open_failed"};
    return code >= 0 && code < 5 ? kNames[code] : "unknown";
}

const char* psx_disc_tray_origin_name(int code) {
    // Origins start at 1, so slot 0 is a filler that keeps the indices aligned.
    static const char* const kNames[] = {"unknown", "menu", "hotkey_reinsert", "debug_select",
                                         "debug_reinsert", "debug_menu", "auto"};
    return code >= 1 && code <= 6 ? kNames[code] : "unknown";
}

void psx_disc_tray_set_drive(const PsxDiscTrayDrive* drive) { s_drive = drive ? *drive : kCdrom; }

// Leaves the drive table as set.
void psx_disc_tray_reset(void) {
    psx_disc_tray_reset_session();
    s_log_total = 0;
    for (PsxDiscTrayEvent& e : s_log) e = PsxDiscTrayEvent{};
    s_hook = nullptr;
    s_hook_ctx = nullptr;
}

}  // extern "C"
