// disc_tray.h — the one way the disc of a multi-disc game is changed or reinserted: the in-game
// menus and their host, the frame loop's reinsert key, the debug server's disc commands and the
// automatic change a game module asks for all come here. A request is checked against the drive's
// roster and netplay, carried out by the drive, drops the rewind history that belongs to the old
// disc, marks the save-state menu's slots for a redraw, tells the host through its hook and is
// written to a 32-entry log the debug server and the menus read. Main thread only.
#pragma once

#include <cstdint>

extern "C" {

enum PsxDiscTrayResult : int {
    PSX_DISC_TRAY_OK = 0,
    PSX_DISC_TRAY_NO_ROSTER = 1,     // a disc number was given, but the game has fewer than two discs
    PSX_DISC_TRAY_OUT_OF_RANGE = 2,  // negative or past the roster
    PSX_DISC_TRAY_NETPLAY = 3,
    PSX_DISC_TRAY_OPEN_FAILED = 4,
};

enum PsxDiscTrayOrigin : int {
    PSX_DISC_TRAY_FROM_MENU = 1,
    PSX_DISC_TRAY_FROM_HOTKEY_REINSERT = 2,
    PSX_DISC_TRAY_FROM_DEBUG_SELECT = 3,
    PSX_DISC_TRAY_FROM_DEBUG_REINSERT = 4,
    PSX_DISC_TRAY_FROM_DEBUG_MENU = 5,
    PSX_DISC_TRAY_FROM_AUTO = 6,
};

enum : int { PSX_DISC_TRAY_LOG_SIZE = 32 };

struct PsxDiscTrayEvent {
    uint64_t seq;    // the request's number, from 0
    uint64_t cycle;  // guest cycle counter at the request
    int32_t origin;
    int32_t requested;  // 0 = reinsert
    int32_t from;       // mounted before (0 with fewer than two discs)
    int32_t to;         // mounted after
    int32_t result;
    int32_t rewind_dropped;
};

typedef void (*PsxDiscTrayHook)(void* ctx, int disc, const char* path, int previous);

// Changes to roster disc `disc` (1-based), or reinserts the disc in the drive for 0.
int psx_disc_tray_cycle(int disc, int origin);
// The frame loop's poll of the disc the game module wants (0 or less: none) while an automatic
// change is `allowed`: one attempt per wanted disc; -1 when nothing was attempted, else the result.
int psx_disc_tray_auto_poll(int wanted, int allowed);
int psx_disc_tray_disc_count(void);    // 0 with fewer than two discs
int psx_disc_tray_mounted_disc(void);  // 0 with fewer than two discs
const char* psx_disc_tray_disc_path(int disc);
void psx_disc_tray_set_host_hook(PsxDiscTrayHook hook, void* ctx);
void psx_disc_tray_reset_session(void);
// The ring (entry n in slot n mod 32) and the number of requests so far.
uint64_t psx_disc_tray_log(const PsxDiscTrayEvent** entries);
const char* psx_disc_tray_result_name(int code);
const char* psx_disc_tray_origin_name(int code);

// What the tray asks of the drive and the session; the CD-ROM drive and netplay by default. Tests
// put a fake drive in (null restores the default).
struct PsxDiscTrayDrive {
    int (*roster_count)(void);
    int (*selected)(void);
    const char* (*path)(int disc);
    int (*select)(int disc);  // 1 on success
    void (*reinsert)(void);
    int (*netplay_active)(void);
    uint64_t (*cycles)(void);
};
void psx_disc_tray_set_drive(const PsxDiscTrayDrive* drive);
// Forgets the log too (tests).
void psx_disc_tray_reset(void);

}  // extern "C"
