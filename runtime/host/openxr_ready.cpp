// openxr_ready.cpp — the OpenXR readiness receipt (see openxr_ready.h).
//
// The tracker follows two generations: the host's execution generation (a new game boot) and the
// OpenXR session generation (a new headset session). Either change forgets what was published and
// sets the submission floor to the frames submitted so far, so a receipt always speaks of frames
// submitted in the session it names, after the start-up load it waited for.
#include "runtime/host/openxr_ready.h"

#include <SDL.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "runtime/config/atomic_file.h"
#include "runtime/config/env/env_record.h"
#include "runtime/debug/debug_server_control.h"
#include "runtime/gpu/gl/gpu_gl_renderer.h"
#include "runtime/state/savestate_requests.h"

extern "C" {
// Tells an outside observer, through one JSON file, that headset frames are being shown or that
// the start-up load failed. openxr_ready_report_tick drives everything: its first call arms the
// tracker if a usable path was given, and later calls follow the load and the frame count until a
// receipt is written. The load side reports through openxr_ready_record_load_request, which only
// fills a shared record that the tick picks up. All state is plain globals without locking.
uint64_t g_openxr_ready_execution_generation = 0;
}

namespace {

// The last start-up load request (main program state).
struct OpenXrReadyLoadRequest {
    uint64_t counter;  // never 0 once a request was made
    uint64_t execution_generation;
    int32_t savestate_counter;
    int32_t slot;
    // Null for a load that was really requested, otherwise the error that prevented it. Only the
    // pointer is kept, so the text must outlive the tracker's use of it.
    const char* name;
};
OpenXrReadyLoadRequest g_openxr_ready_load_request{};

// With no load expected, resolved stays true and nothing is waited for. succeeded has a meaning
// only once an expected load is resolved.
struct LoadState {
    uint64_t execution_generation = 0;
    uint64_t request_seen_counter = 0;
    int32_t savestate_counter = 0;
    bool expected = false, request_seen = false, resolved = true, succeeded = false;
    int32_t slot = -1;
    const char* name = nullptr;
};

struct Tracker {
    bool initialized = false, armed = false;
    std::string path;
    uint64_t retry_at_ms = 0;
    bool published = false;
    // A ready receipt needs a submitted count above this value: with a floor of 120, frame 121 is
    // the first that counts.
    uint64_t submission_floor = 0;
    uint64_t session_generation = 0, execution_generation = 0;
    LoadState load;
};
Tracker s;

int32_t savestate_counter_now() {
    SaveStateSlotStatus st{};
    savestate_get_status(&st);
    return int32_t(st.generation);
}

// A new game session or OpenXR session: the load is tracked afresh (whether one is expected stays).
void reset_load() {
    const bool expected = s.load.expected;
    const int32_t slot = s.load.slot;
    // This also clears request_seen_counter, so a request of the same boot can be taken over a
    // second time.
    s.load = LoadState{};
    s.load.expected = expected;
    s.load.resolved = !expected;
    s.load.slot = slot;
    s.load.execution_generation = g_openxr_ready_execution_generation;
}

void take_over_request() {
    const OpenXrReadyLoadRequest& r = g_openxr_ready_load_request;
    // Skips an empty record, a request already taken, and one made in another boot, whose
    // savestate counter says nothing about this one.
    if (r.counter == 0 || r.counter == s.load.request_seen_counter ||
        r.execution_generation != s.load.execution_generation)
        return;
    s.load.request_seen_counter = r.counter;
    s.load.request_seen = true;
    s.load.savestate_counter = r.savestate_counter;
    s.load.slot = r.slot;
    s.load.name = r.name;
    if (r.name) {
        s.load.resolved = true;
        s.load.succeeded = false;
    }
}

// PSX_LOAD_SLOT as the start-up staging reads it: digits alone making 0..11.
bool load_slot_from_env(int* slot) {
    const EnvInt& v = vessik_env_record().state.load_slot;
    // The cast turns a negative value into a huge one, so a single comparison rejects both ends of
    // the range.
    if (!v.ok || uint64_t(v.value) > 11) return false;
    *slot = int(v.value);
    return true;
}

void first_tick() {
    // Set before the checks, so a missing or refused path is final until openxr_ready_reset.
    s.initialized = true;
    const char* path = vessik_env_record().gpu.openxr_ready_file.value_or(nullptr);
    if (!path) return;
    std::error_code ec;
    // symlink_status does not follow links, so a link counts as existing even when its target is
    // gone.
    const std::filesystem::file_status st = std::filesystem::symlink_status(path, ec);
    const bool exists = !ec && st.type() != std::filesystem::file_type::not_found;
    // A missing file may also come with an error code, so the type decides. Other errors make the
    // path unreadable.
    if (exists || (ec && st.type() != std::filesystem::file_type::not_found)) {
        std::fprintf(stderr, "vessik: refusing %s OpenXR readiness path '%s'\n", exists ? "existing" : "unreadable",
                     path);
        return;
    }
    s.armed = true;
    s.path = path;
    s.execution_generation = g_openxr_ready_execution_generation;
    s.load = LoadState{};
    s.load.execution_generation = g_openxr_ready_execution_generation;
    if (vessik_env_record().state.load_slot.given()) {
        s.load.expected = true;
        s.load.resolved = false;
        int slot = -1;
        if (load_slot_from_env(&slot)) {
            s.load.slot = slot;
        } else {
            s.load.slot = -1;
            // Recorded as a failed request, which the same tick takes over and publishes as ready
            // 0 with this error.
            openxr_ready_record_load_request(-1, "state_load_request_invalid");
        }
    }
}

void publish(uint64_t frame, uint64_t now, int ready, const char* error, const PsxOpenXrStats& xr) {
    char savestate[512];
    savestate_status_json(savestate, sizeof savestate);
    char escaped[256];
    json_escape_string(escaped, sizeof escaped, error);
    char text[2048];
    const int n = std::snprintf(
        text, sizeof text,
        "{\"schema\":2,\"ready\":%d,\"error\":\"%s\",\"frame\":%llu,\"openxr\":{\"session_generation\":%llu,"
        "\"submitted_session_generation\":%llu,\"running\":%u,\"tracking\":%u,\"submitted\":%llu,\"empty\":%llu,"
        "\"failures\":%llu},\"savestate\":{%s}}\n",
        ready, escaped, (unsigned long long)frame, (unsigned long long)xr.session_generation,
        (unsigned long long)xr.submitted_session_generation, xr.running, xr.tracking,
        (unsigned long long)xr.submitted, (unsigned long long)xr.empty, (unsigned long long)xr.failures, savestate);
    const char* reason = nullptr;
    const size_t slash = s.path.find_last_of("/\\");
    // Text cut off by the buffer counts as a failure too, so half a JSON object is never stored.
    // After a failure published stays false and the next attempt waits 1000 ms.
    if (s.path.empty() || slash == s.path.size() - 1) reason = "destination has no filename";
    else if (n <= 0 || n >= int(sizeof text) || !holvan_atomic_file_store(s.path.c_str(), text, uint64_t(n)))
        reason = "atomic file publication failed";
    if (reason) {
        std::fprintf(stderr, "vessik: cannot publish OpenXR startup receipt '%s': %s\n", s.path.c_str(), reason);
        s.retry_at_ms = now + 1000;
        return;
    }
    s.published = true;
}

}  // namespace

extern "C" {

// Call this before the load can finish. The savestate counter is read here, and the load is
// recognised by a higher one later.
void openxr_ready_record_load_request(int slot, const char* name) {
    OpenXrReadyLoadRequest& r = g_openxr_ready_load_request;
    // The wrap goes to 1 because 0 stands for no request.
    r.counter = r.counter == UINT64_MAX ? 1 : r.counter + 1;
    r.execution_generation = g_openxr_ready_execution_generation;
    r.savestate_counter = savestate_counter_now();
    r.slot = slot;
    r.name = name;
}

void openxr_ready_report_tick(uint64_t frame) {
    if (!s.initialized) first_tick();
    if (!s.armed) return;
    // Handled before take_over_request, which accepts only requests that carry the tracker's
    // current generation.
    if (g_openxr_ready_execution_generation != s.execution_generation) {
        s.execution_generation = g_openxr_ready_execution_generation;
        reset_load();
        PsxOpenXrStats xr{};
        psx_openxr_stats(&xr);
        s.published = false;
        s.submission_floor = xr.submitted;
    }
    take_over_request();

    PsxOpenXrStats xr{};
    psx_openxr_stats(&xr);
    if (xr.session_generation != 0 && xr.session_generation != s.session_generation) {
        // The first headset session keeps the load state, since the load may have been requested
        // or finished before the headset started.
        if (s.session_generation != 0) {
            reset_load();
            take_over_request();
        }
        s.session_generation = xr.session_generation;
        s.published = false;
        s.submission_floor = xr.submitted;
    }

    if (s.load.expected && s.load.request_seen && !s.load.resolved) {
        SaveStateSlotStatus st{};
        savestate_get_status(&st);
        // The status must be newer than the request, describe a load with nothing pending, and
        // name the same slot. A save or a load from another slot therefore does not resolve it.
        if (int32_t(st.generation) > s.load.savestate_counter && st.last_load == 1 && st.pending == 0 &&
            st.last_slot == s.load.slot) {
            s.load.resolved = true;
            s.load.succeeded = st.last_ok != 0;
            // Frames submitted before the load finished do not show the loaded state, so counting
            // starts again.
            s.submission_floor = xr.submitted;
        }
    }

    const uint64_t now = SDL_GetTicks64();
    if (now < s.retry_at_ms || s.published) return;
    if (s.load.expected && !s.load.resolved) return;
    // A failed load is reported without waiting for a headset session.
    if (s.load.expected && !s.load.succeeded) {
        publish(frame, now, 0, s.load.name ? s.load.name : "state_load_failed", xr);
        return;
    }
    // Matching generations prove that frames were submitted in the current session, not in an
    // earlier one.
    if (xr.session_generation != 0 && xr.session_generation == xr.submitted_session_generation && xr.enabled &&
        xr.running && xr.submitted > s.submission_floor)
        publish(frame, now, 1, "", xr);
}

// The next tick reads the path and the load slot again. The execution generation belongs to the
// host and is left alone.
void openxr_ready_reset(void) {
    s = Tracker{};
    g_openxr_ready_load_request = OpenXrReadyLoadRequest{};
}

}  // extern "C"
