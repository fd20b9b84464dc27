// replay_session.h — the replay session: recording player-1 input into a replay file, and playing
// one back with its verdict.
//
// States: 0 idle; 1 recording armed (an anchor state is awaited); 2 recording; 3 playback armed (the
// anchor is loading); 4 playing (the session owns player 1). Recording keeps every frame's input
// (the whole 6,000,000-byte buffer is taken at the start), a RAM checkpoint at frame 1 and every 60
// frames, a state digest every 60 frames and a log of the native code units that appeared, and
// writes the file when it ends (stop, controller change, length limit, code log full, a restored
// save state, shutdown), keeping the frames up to its last checkpoint. Playback restores the start,
// feeds the recorded input, lets code units in where the log says, compares the digests and the
// final checkpoint and writes the verdict JSON.
//
// The session reaches the runtime only through one `ReplayHost` record, which the host installs
// (runtime/host/replay_host.cpp; the tests a fake). Driven by the replay front end
// (replay_frontend.h) from the frame callback, once or twice a frame; emulation thread, no locks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "runtime/state/replay_identity.h"

// Observer of native code events: a letter (C capture, I indexed, L loaded, R rescanned) and a unit
// path or null.
typedef void (*ReplayCodeObserver)(int letter, const char* unit);

struct ReplayHost {
    void (*osd)(const char* text, int ms);
    int (*identity)(ReplayIdentity* identity, char* message, size_t size);
    int (*at_power_on)(void);
    int (*load_anchor)(const uint8_t* image, size_t size);
    int (*take_load_result)(void);  // 1 done, -1 failed, 0 pending
    int (*request_anchor)(void);
    // 0 pending, -1 failed, 1 ready: the image (free() it), both cards (262,144 bytes) and the mask.
    int (*take_anchor)(uint8_t** image, size_t* size, uint8_t* cards, uint32_t* mask);
    int (*cards_capture)(uint8_t* cards, uint32_t* mask);
    int (*cards_install)(const uint8_t* images, uint32_t mask);
    void (*cards_restore)(void);
    void (*settings_capture)(char* out, size_t size);
    void (*settings_apply)(const char* text, char* list, size_t size);
    void (*settings_restore)(void);
    void (*product)(char* out, size_t size);
    int (*can_record)(char* reason, size_t size);
    int (*recording_input_contract)(uint64_t* profile, char* reason, size_t size);
    const uint8_t* (*ram)(void);
    uint64_t (*cycle)(void);
    int (*state_digest)(uint32_t parts[4]);  // core, av, aux, ext; 0 when unavailable
    void (*code_watch)(ReplayCodeObserver observer);
    void (*code_admit)(int on);
    int (*code_admit_unit)(const char* unit);
    void (*code_capture_schedule)(int mode);
    int (*code_capture)(void);
    int (*code_unit)(const char* unit, int load, int wait);
    int (*code_rescan)(void);
    char* (*code_set)(int* count);  // free() it; null when there is none
    int (*fast_forward)(void);
    void (*set_fast_forward)(int on);
    void (*boot_path)(char* out, size_t size);
    void (*exit)(int code, const char* name);  // ends the process (a test's fake returns)
};

// Kept by pointer; null removes it.
void replay_session_set_host(const ReplayHost* host);
const ReplayHost* replay_session_host(void);

enum ReplayResult : int {
    REPLAY_INCOMPLETE = 0,
    REPLAY_IN_SYNC = 1,
    REPLAY_DIVERGED = 2,
    REPLAY_STOPPED_BY_INPUT = 3,
    REPLAY_FAILED = 4,
};
// "incomplete", "in_sync", "diverged", "stopped_by_input", "failed".
const char* replay_result_name(int result);

extern "C" {

// Recording. 1 armed / recording, 0 refused (the reason shown and printed).
int replay_session_record_to(const char* path);
int replay_session_record_power_on(const char* path);
void replay_session_stop_record(void);
void replay_session_prepare_record_boundary(void);
void replay_session_checkpoint_at_boundary(void);
void replay_session_on_state_restore(void);

// Playback. 1 started, 0 refused (a "failed" verdict is written).
int replay_session_play_file(const char* path);
void replay_session_set_verdict_path(const char* path);
int replay_session_digests_checked(void);
int replay_session_first_divergence(uint32_t* frame, uint32_t* parts);

// States 1 and 2 record the frame's input (0); 3 and 4 play and return 1 when the out values are
// player 1's input for this frame. Sticks are four bytes s0 s1 s2 s3.
int replay_session_boundary(uint16_t live_buttons, const uint8_t live_sticks[4], uint16_t* out_buttons,
                            uint8_t out_sticks[4]);
void replay_session_shutdown(void);

int replay_session_state(void);
int replay_session_last_result(void);
int replay_session_owns_p1(void);

}  // extern "C"

// A JSON string of the verdict file, quotes included: quote and backslash escaped, control bytes as
// \u00XX, ill-formed UTF-8 bytes as \ufffd.
std::string replay_verdict_json_string(const char* text);

// The text rule of code unit paths in the code log.
bool replay_code_unit_name_ok(const char* unit);
// The code set text of a list of unit paths (one a line) and its count; `out` holds 4,097 bytes.
void replay_code_set_text(const char* lines, char* out, size_t size);
// The count and digest of a code set text; both empty unless well formed.
void replay_code_set_values(const char* text, char count[16], char digest[72]);
