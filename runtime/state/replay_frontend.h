// replay_frontend.h — the replay front end: when recordings and playbacks start, fast-forward while
// playing, the frame limit of a recording, and the exit code of a replay run.
//
// The frame callback configures it once per session (from the command line and `PSX_REPLAY_*`),
// calls `replay_frontend_prepare` every frame before the pads are applied (a pending playback
// starts, a recording from boot starts at frame 0, an anchored one at its frame; while playing it
// returns player 1's input) and `replay_frontend_observe` after them (the frame is recorded, the
// limit counted, the fast-forward latch held, the run ended with exit-at-end: 0 in sync or recorded,
// 3 diverged, 4 playback failed or not started, 5 recording not started or not saved). Start-up
// resets it at every session start and the shutdown shuts it down. The recording policy flag is
// what a mod package's "psx.playable-replays" plugin sets. Emulation thread.
#pragma once

#include <cstdint>

struct ReplayFrontendConfig {
    const char* play_path;
    const char* verdict_path;
    const char* record_path;
    int record_on;
    int exit_at_end;
    int fast;
    int64_t record_at;     // negative: none
    int64_t record_limit;  // 0 or less: none
};

extern "C" {

void replay_frontend_configure(const ReplayFrontendConfig* config);
int replay_frontend_prepare(uint16_t live_buttons, const uint8_t live_sticks[4], uint16_t* out_buttons,
                            uint8_t out_sticks[4]);
void replay_frontend_observe(uint16_t buttons, const uint8_t sticks[4]);
void replay_frontend_reset(void);
void replay_frontend_shutdown(void);
int replay_frontend_configured(void);
int64_t replay_frontend_frame(void);

void replay_recording_request(int on);
int replay_recording_requested(void);
void replay_on(void);
void replay_off(void);

// Entry points kept for tools; nothing calls them.
int tas_checkpoint_start(void);
void tas_checkpoint_on_frame(void);

}  // extern "C"
