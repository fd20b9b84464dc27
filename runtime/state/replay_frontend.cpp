// replay_frontend.cpp — the replay front end and the recording policy (see replay_frontend.h).
#include "runtime/state/replay_frontend.h"

#include <cstdio>
#include <string>

#include "runtime/state/replay_session.h"

namespace {

// One session's front-end state. `replay_frontend_prepare` advances `frame` and starts what the
// stored paths ask for; `replay_frontend_observe` then records, counts and watches the session
// state for the end of the run. No start repeats: the play path is moved out, boot needs frame 0
// and an anchor needs one exact frame.
struct Frontend {
    bool configured = false;
    std::string play_path, record_file, record_path;
    bool boot = false;
    int64_t at = -1, limit = 0, recorded = 0, frame = -1;
    bool fast = false, exit_at_end = false;
    // -1 means nothing is saved; 0 or 1 is the host's setting from before playback forced it on.
    int fast_saved = -1;
    int previous = 0;
};

Frontend s_fe;
// Kept outside `s_fe`, so a front-end reset leaves the recording policy as it was.
int s_requested = 0;

const ReplayHost* host() { return replay_session_host(); }

void host_exit(int code, const char* name) {
    if (host() && host()->exit) host()->exit(code, name);
}

// Can be called repeatedly: the first call puts the saved value back and sets the -1 mark, so
// later calls change nothing.
void restore_fast_forward() {
    if (s_fe.fast_saved < 0) return;
    if (host() && host()->set_fast_forward) host()->set_fast_forward(s_fe.fast_saved);
    s_fe.fast_saved = -1;
}

void recording_refused() {
    // With an empty path, a later end check reports 5 instead of finding an older file of the same
    // name.
    s_fe.record_path.clear();
    if (s_fe.exit_at_end) host_exit(5, "replay_not_recorded");
}

bool file_exists(const std::string& path) {
    if (std::FILE* f = path.empty() ? nullptr : std::fopen(path.c_str(), "rb")) {
        std::fclose(f);
        return true;
    }
    return false;
}

}  // namespace

extern "C" {

void replay_frontend_configure(const ReplayFrontendConfig* c) {
    // The first configuration holds until a reset; a null one leaves the front end unconfigured.
    if (s_fe.configured || !c) return;
    s_fe.configured = true;
    s_fe.play_path = c->play_path ? c->play_path : "";
    // Playback wins over recording, from boot or at a frame: an anchored start while the replay plays
    // would only be refused, and with exit-at-end would end the playback run as "not recorded".
    s_fe.record_file = c->record_path && s_fe.play_path.empty() ? c->record_path : "";
    // With a record file and `record_at` 300, `boot` is false and recording waits for frame 300;
    // with -1 it starts at frame 0. Without a file, `record_at` does not matter and the host
    // supplies the path.
    s_fe.boot = s_fe.play_path.empty() && c->record_on && (s_fe.record_file.empty() || c->record_at < 0);
    s_fe.at = c->record_at;
    s_fe.limit = c->record_limit;
    s_fe.recorded = 0;
    s_fe.fast = c->fast != 0;
    s_fe.exit_at_end = c->exit_at_end != 0;
    replay_session_set_verdict_path(c->verdict_path);
}

int replay_frontend_prepare(uint16_t live_buttons, const uint8_t live_sticks[4], uint16_t* out_buttons,
                            uint8_t out_sticks[4]) {
    if (!s_fe.configured) return 0;
    ++s_fe.frame;
    if (!s_fe.play_path.empty()) {
        // Taken out before the attempt, so a playback that fails to start is not tried again on
        // the next frame.
        const std::string path = std::move(s_fe.play_path);
        s_fe.play_path.clear();
        if (!replay_session_play_file(path.c_str()) && s_fe.exit_at_end) host_exit(4, "replay_not_played");
    }
    if (!s_fe.boot && !s_fe.record_file.empty() && s_fe.at >= 0 && s_fe.at == s_fe.frame) {
        s_fe.record_path = s_fe.record_file;
        if (!replay_session_record_to(s_fe.record_path.c_str())) recording_refused();
    }
    if (s_fe.boot && s_fe.frame == 0) {
        std::string path = s_fe.record_file;
        if (path.empty()) {
            // Zeroed, so a host without `boot_path` leaves an empty string and the recording is
            // refused below.
            char buf[1024] = {};
            if (host() && host()->boot_path) host()->boot_path(buf, sizeof buf);
            path = buf;
        }
        if (path.empty()) {
            if (host() && host()->osd) host()->osd("Replay not recorded: no save folder for this game", 2600);
            recording_refused();
        } else {
            s_fe.record_path = path;
            if (!replay_session_record_power_on(path.c_str())) recording_refused();
        }
    }
    const int state = replay_session_state();
    if (state == 1 || state == 2) {
        // Noted here as well as in observe, so a recording that starts and ends within one frame
        // still counts as a run that ended.
        if (s_fe.previous == 0) s_fe.previous = state;
        replay_session_prepare_record_boundary();
        return 0;
    }
    if (state == 3 || state == 4) return replay_session_boundary(live_buttons, live_sticks, out_buttons, out_sticks);
    return 0;
}

void replay_frontend_observe(uint16_t buttons, const uint8_t sticks[4]) {
    if (!s_fe.configured) return;
    int state = replay_session_state();
    if (state == 1 || state == 2) {
        replay_session_boundary(buttons, sticks, nullptr, nullptr);
        state = replay_session_state();
        // Only a frame that was recorded counts: the frames an anchored recording waits for its
        // anchor record nothing.
        if (state == 2 && s_fe.limit > 0 && ++s_fe.recorded >= s_fe.limit)
            replay_session_stop_record();
    }
    if (s_fe.fast) {
        if (state == 3 || state == 4) {
            // Saved only once per playback; a second save would store the forced value as if it
            // were the user's.
            if (s_fe.fast_saved < 0 && host() && host()->fast_forward) s_fe.fast_saved = host()->fast_forward() ? 1 : 0;
            if (host() && host()->set_fast_forward) host()->set_fast_forward(1);
            s_fe.previous = state;
            return;
        }
        restore_fast_forward();
    }
    // The end shows as a change from a nonzero state to 0. When the limit stops a recording,
    // `state` still holds 2 in that call, so the exit follows on the next observed frame.
    if (s_fe.exit_at_end && state == 0 && s_fe.previous != 0) {
        int code;
        if (s_fe.previous == 1 || s_fe.previous == 2) {
            code = file_exists(s_fe.record_path) ? 0 : 5;
        } else {
            const int result = replay_session_last_result();
            code = result == REPLAY_IN_SYNC ? 0 : result == REPLAY_DIVERGED ? 3 : 4;
        }
        // Cleared before the exit request, so frames that still run afterwards do not request it
        // again.
        s_fe.previous = 0;
        host_exit(code, "replay_end");
    }
    s_fe.previous = state;
}

void replay_frontend_reset(void) {
    replay_session_shutdown();
    restore_fast_forward();
    s_fe = Frontend{};
}

void replay_frontend_shutdown(void) {
    replay_session_shutdown();
    restore_fast_forward();
    s_fe.play_path.clear();
    s_fe.record_file.clear();
    s_fe.record_path.clear();
    s_fe.boot = false;
    // With 0 here, the idle session does not look like a run that has just ended, and no exit is
    // requested.
    s_fe.previous = 0;
    replay_session_set_verdict_path(nullptr);
    // Left configured, so that nothing starts again in the frames the process still runs.
    s_fe.configured = true;
}

int replay_frontend_configured(void) { return s_fe.configured ? 1 : 0; }
int64_t replay_frontend_frame(void) { return s_fe.frame; }

void replay_recording_request(int on) { s_requested = on ? 1 : 0; }
int replay_recording_requested(void) { return s_requested; }
void replay_on(void) { replay_recording_request(1); }
void replay_off(void) { replay_recording_request(0); }

int tas_checkpoint_start(void) { return 0; }
void tas_checkpoint_on_frame(void) {}

}  // extern "C"
