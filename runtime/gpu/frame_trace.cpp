// frame_trace.cpp — the frame-trace ring and its writers (see frame_trace.h).
#include "runtime/gpu/frame_trace.h"

#include "runtime/config/env/env_switches.h"
#include "vessik_assert.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// Must be a power of two, because configuration doubles the capacity up to this limit and slots
// are found with a mask.
constexpr unsigned kMaxCapacity = 4096;

FrameTraceRecord s_ring[kMaxCapacity];  // static: changing the capacity never allocates
// The record being filled. While s_open is false the setters below return without touching it, so
// callers need not check whether tracing is on; commit copies it into the ring.
FrameTraceRecord s_pending;
bool s_open;
unsigned s_capacity = 2048;
// Opened and committed differ by one while a record is open and are equal otherwise. Commit
// asserts this, so the two must be reset together.
uint64_t s_opened, s_committed, s_missing;
// The largest open time handed out so far, which keeps open times from running backwards.
uint64_t s_highest_open_ms;
bool s_published_since_reset;
uint64_t s_last_published_ms;
bool s_enabled, s_configured;
char s_runtime[128];
unsigned s_target_period_us;
FrameTraceClock s_clock;

// Indexed by stage number, and the same order gives the JSON keys, the CSV columns and the layout
// of the Chrome trace. A new stage needs its name at the matching position; a missing one at the
// end would leave a null pointer to be printed.
const char* const kStageNames[FRAME_TRACE_STAGES] = {
    "guest_sim",        "pair_total",       "eye_begin_l",   "eye_guest_l",   "eye_end_l",     "eye_restore_l",
    "eye_begin_r",      "eye_guest_r",      "eye_end_r",     "eye_restore_r", "xr_wait_frame", "xr_begin_frame",
    "xr_acquire",       "xr_wait_image",    "xr_copy",       "xr_release",    "xr_end_frame",  "pose_age",
    "hud_capture",      "hud_draw",         "hud_readback",  "game_env",      "game_world",    "game_text",
    "game_traverse",    "game_icon",        "game_submit",   "game_laser",    "game_select",   "snapshot_extract",
    "snapshot_publish", "xr_locate",        "host_prep"};

// Flag names by bit number.
const char* flag_name(unsigned bit) {
    // The null returned past the last name is what ends the loop in psx_frame_trace_flag_names.
    // All ten names joined with separators take 84 characters, which fits the 96-byte buffers of
    // the exporters; new names must keep within that.
    static const char* const names[] = {"published", "stale",        "shed",            "failed",   "xr_empty",
                                        "scene",     "io",           "no_telemetry",    "baseline_reused",
                                        "xr_repeat"};
    return bit < sizeof names / sizeof names[0] ? names[bit] : nullptr;
}

uint32_t sat_add(uint32_t a, uint64_t b) {
    // Adding in 64 bits lets the overflow be seen: 0xFFFFFFF0 + 0x20 gives 0x100000010, which is
    // stored as 0xFFFFFFFF instead of wrapping to 0x10.
    const uint64_t s = uint64_t(a) + b;
    return s > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(s);
}

// Cuts text that is too long and still terminates it. Source and destination must not overlap.
void copy_text(char* dst, size_t cap, const char* src) { std::snprintf(dst, cap, "%s", src); }

void ensure_configured() {
    if (!s_configured) psx_frame_trace_configure_from_env();
}

// Text that measures the whole output but writes only what fits `size` - 1.
class Writer {
public:
    // A null buffer forces the size to 0, which turns the writer into a pure length counter.
    Writer(char* out, int size) : out_(out), size_(out ? size : 0) {
        if (out_ && size_ > 0) out_[0] = '\0';
    }
    __attribute__((format(printf, 2, 3))) void add(const char* fmt, ...) {
        // One call yields at most 1023 characters and the rest is dropped without being counted,
        // so a long row has to be split over several calls.
        char tmp[1024];
        va_list ap;
        va_start(ap, fmt);
        const int n = std::vsnprintf(tmp, sizeof tmp, fmt, ap);
        va_end(ap);
        if (n <= 0) return;
        // vsnprintf returns the length it wanted, which can exceed what tmp holds, hence the clamp
        // before copying.
        put(tmp, size_t(std::min<int>(n, int(sizeof tmp) - 1)));
    }
    void put(const char* text, size_t n) {
        // One byte is kept for the terminator. With size 10, 6 characters written and 5 more to
        // come, the room is 3: three are copied and the length becomes 11. From then on the test
        // fails, so nothing is written after a cut and the output stays a clean prefix.
        if (size_ > 0 && len_ < size_ - 1) {
            const size_t room = size_t(size_ - 1 - len_);
            const size_t take = std::min(room, n);
            std::memcpy(out_ + len_, text, take);
            out_[len_ + int(take)] = '\0';
        }
        // Counts the whole piece even when it was cut, so a final length of size or more tells the
        // caller that the buffer was too small.
        len_ += int(n);
    }
    int length() const { return len_; }

private:
    char* out_;
    int size_;
    int len_ = 0;
};

// JSON string body of `text`, stopping before an escape that would not fit `cap` - 1.
void escape(char* out, size_t cap, const char* text) {
    size_t o = 0;
    // Reading as unsigned char keeps bytes from 0x80 up out of the control-character test; they
    // pass through unchanged.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        char e[8];
        int n;
        if (*p == '"' || *p == '\\') n = std::snprintf(e, sizeof e, "\\%c", *p);
        else if (*p == '\n') n = std::snprintf(e, sizeof e, "\\n");
        else if (*p < 0x20) n = std::snprintf(e, sizeof e, "\\u%04x", *p);
        else n = std::snprintf(e, sizeof e, "%c", *p);
        // Stops before the whole escape rather than inside it, since half an escape would spoil
        // the JSON string around it.
        if (o + size_t(n) > cap - 1) break;
        std::memcpy(out + o, e, size_t(n));
        o += size_t(n);
    }
    out[o] = '\0';
}

// Walks the newest records (see psx_frame_trace_read) and calls fn for each held one.
template <typename Fn>
void each_record(unsigned max_records, Fn fn) {
    uint64_t n = std::min<uint64_t>(s_committed, s_capacity);
    // A maximum of 0 means every record held.
    if (max_records && max_records < n) n = max_records;
    // Sequence numbers start at 1 and run oldest to newest. With 3000 committed and a capacity of
    // 2048 the walk covers 953 to 3000, starting at slot 952. With nothing committed the start is
    // already past the end.
    for (uint64_t seq = s_committed - n + 1; seq <= s_committed; ++seq) {
        const FrameTraceRecord& r = s_ring[(seq - 1) & (s_capacity - 1)];
        // Skips a slot that holds a different record, which can happen when the capacity changes
        // after records were stored, because the mask then leads to other slots.
        if (r.seq == seq) fn(r);
    }
}

}  // namespace

extern "C" {

void psx_frame_trace_configure_from_env(void) {
    // Set before anything else so that ensure_configured runs this only once. A direct call still
    // reads the switches again and replaces the enabled state.
    s_configured = true;
    const EnvDebugSwitches& env = vessik_env_record().debug;
    s_enabled = env.frame_trace.on;
    if (env.frame_trace_cap.ok) {
        const long long v = env.frame_trace_cap.value;
        // Values below 64 leave the capacity as it is; others round up to a power of two within
        // the limit: 100 becomes 128, and 5000 becomes 4096.
        if (v >= 64) {
            unsigned c = 64;
            while (c < kMaxCapacity && (long long)c < v) c <<= 1;
            s_capacity = c;
        }
    }
}

void psx_frame_trace_set_clock(FrameTraceClock clock) { s_clock = clock; }

int psx_frame_trace_set_enabled(int on) {
    // Configuring first matters: otherwise the first later call to ensure_configured would
    // overwrite this choice with the environment's.
    ensure_configured();
    s_enabled = on != 0;
    return s_enabled;
}

int psx_frame_trace_enabled(void) {
    ensure_configured();
    return s_enabled;
}

// Forgets all records, including an open one, and restarts numbering at 1. The enabled state, the
// capacity and the clock stay as they were.
void psx_frame_trace_reset(void) {
    std::memset(s_ring, 0, sizeof s_ring);
    s_runtime[0] = '\0';
    s_highest_open_ms = s_missing = s_committed = s_opened = 0;
    s_open = false;
    s_published_since_reset = false;
    s_last_published_ms = 0;
    s_target_period_us = 0;
}

void psx_frame_trace_session(const char* runtime, unsigned target_period_us) {
    if (!s_enabled) return;
    s_target_period_us = target_period_us;
    // The pointer comparison keeps copy_text from copying the buffer onto itself; the text
    // comparison skips rewriting an unchanged name.
    if (runtime && runtime != s_runtime && std::strcmp(runtime, s_runtime) != 0)
        copy_text(s_runtime, sizeof s_runtime, runtime);
}

int psx_frame_trace_open(void) {
    ensure_configured();
    // A second open while one is pending is refused and uses no sequence number, so the first
    // record keeps its data.
    if (!s_enabled || s_open) return 0;
    s_pending = FrameTraceRecord{};
    s_pending.seq = ++s_opened;
    // Zero is a valid eye number, so "no eye failed" needs its own value.
    s_pending.eye_failed = -1;
    const uint64_t now = s_clock ? s_clock() : 0;
    // A clock that steps back is held at the highest time seen: 500 after 520 is stored as 520.
    // The age subtraction in commit relies on this not to wrap. Without a clock, the time stays at
    // that highest value.
    s_pending.open_ms = std::max(now, s_highest_open_ms);
    s_highest_open_ms = s_pending.open_ms;
    s_open = true;
    return 1;
}

void psx_frame_trace_add(unsigned stage, uint64_t us) {
    if (!s_open || stage >= FRAME_TRACE_STAGES) return;
    // Adds up, so a stage entered several times in one frame reports its total time.
    s_pending.stages_us[stage] = sat_add(s_pending.stages_us[stage], us);
}

void psx_frame_trace_ids(uint64_t guest_frame, uint64_t guest_cycle) {
    if (!s_open) return;
    s_pending.guest_frame = guest_frame;
    s_pending.guest_cycle = guest_cycle;
}

void psx_frame_trace_attempt(uint64_t attempt, uint32_t shed, uint32_t shed_ms) {
    if (!s_open) return;
    s_pending.attempt = attempt;
    s_pending.shed = shed;
    s_pending.shed_ms = shed_ms;
    if (shed) s_pending.flags |= FRAME_TRACE_SHED;
}

void psx_frame_trace_result(int published, uint64_t pair_id, int eye_failed, const char* failure) {
    if (!s_open) return;
    s_pending.pair_id = pair_id;
    s_pending.eye_failed = eye_failed < 0 ? -1 : eye_failed;
    // A published result sets the source to 1 even if psx_frame_trace_source chose another, and it
    // ignores the failure text. An unpublished one is stale, and counts as failed only when a
    // reason is given.
    if (published) {
        s_pending.flags |= FRAME_TRACE_PUBLISHED;
        s_pending.source = 1;
    } else {
        s_pending.flags |= FRAME_TRACE_STALE;
        if (failure && failure[0]) {
            s_pending.flags |= FRAME_TRACE_FAILED;
            copy_text(s_pending.failure, sizeof s_pending.failure, failure);
        }
    }
}

void psx_frame_trace_source(uint8_t source) {
    // The first non-zero source wins; later calls change nothing.
    if (s_open && s_pending.source == 0) s_pending.source = source;
}

void psx_frame_trace_draw(unsigned eye, uint32_t prims, uint32_t tex_prims) {
    if (!s_open || eye > 1) return;
    (eye ? s_pending.prims_r : s_pending.prims_l) = prims;
    (eye ? s_pending.tex_prims_r : s_pending.tex_prims_l) = tex_prims;
    // The plain totals are not a sum of both eyes but the values of the latest call: 100 for the
    // left eye and then 120 for the right leaves 120.
    s_pending.prims = prims;
    s_pending.tex_prims = tex_prims;
}

void psx_frame_trace_eye_cycles(unsigned eye, uint32_t cycles) {
    if (!s_open || eye > 1) return;
    (eye ? s_pending.cycles_r : s_pending.cycles_l) = cycles;
}

void psx_frame_trace_gpu(uint64_t tex_bytes, uint32_t vram_leaks) {
    if (!s_open) return;
    // These accumulate over the frame, unlike the GPU sample below, where the latest call replaces
    // the earlier values.
    s_pending.tex_bytes += tex_bytes;
    s_pending.vram_leaks = sat_add(s_pending.vram_leaks, vram_leaks);
}

void psx_frame_trace_gpu_sample(uint32_t scene_us, uint32_t present_us, uint32_t age_frames) {
    if (!s_open) return;
    s_pending.gpu_scene_us = scene_us;
    s_pending.gpu_present_us = present_us;
    s_pending.gpu_sample_age_frames = age_frames;
}

void psx_frame_trace_xr_cadence(uint32_t display_delta_us, int fresh) {
    if (!s_open) return;
    s_pending.xr_display_delta_us = display_delta_us;
    s_pending.xr_submit_fresh = fresh ? 1 : 0;
    if (!fresh) s_pending.flags |= FRAME_TRACE_XR_REPEAT;
}

void psx_frame_trace_flag(uint32_t bits) {
    if (s_open) s_pending.flags |= bits;
}

void psx_frame_trace_note(const char* text) {
    if (s_open && text) copy_text(s_pending.note, sizeof s_pending.note, text);
}

void psx_frame_trace_io(const char* text) {
    if (!s_open) return;
    s_pending.flags |= FRAME_TRACE_IO;
    // Shares the note field with psx_frame_trace_note, so the later text replaces the earlier. A
    // null text sets the flag and keeps the existing note.
    if (text) copy_text(s_pending.note, sizeof s_pending.note, text);
}

void psx_frame_trace_commit(void) {
    if (!s_open) return;
    FrameTraceRecord& r = s_pending;
    bool any_stage = false;
    for (uint32_t v : r.stages_us) any_stage |= v != 0;
    // A record without any stage time is counted as missing telemetry, unless the frame was shed,
    // where having no timings is expected.
    if (!any_stage && !(r.flags & FRAME_TRACE_SHED)) {
        r.flags |= FRAME_TRACE_NO_TELEMETRY;
        ++s_missing;
    }
    if (r.flags & FRAME_TRACE_PUBLISHED) {
        r.pair_age_ms = 0;
        // Age is measured between open times, not commit times: a pair published in a record
        // opened at 1000 ms is 33 ms old in one opened at 1033.
        s_last_published_ms = r.open_ms;
        s_published_since_reset = true;
    } else if (s_published_since_reset) {
        r.pair_age_ms = r.open_ms - s_last_published_ms;
    }
    // One record is open at a time, so records are committed in the order they were opened; the
    // mask finds the slot only for a power-of-two capacity.
    VESSIK_ASSERT(r.seq == s_committed + 1, "the frame trace commits each opened record once, in order");
    VESSIK_ASSERT(s_capacity >= 64 && s_capacity <= kMaxCapacity && (s_capacity & (s_capacity - 1)) == 0,
                  "the frame-trace capacity is a power of two the static ring holds");
    // Sequence numbers start at 1, so seq 1 goes to slot 0. At a capacity of 2048, seq 2049 lands
    // there again and overwrites it.
    s_ring[(r.seq - 1) & (s_capacity - 1)] = r;
    ++s_committed;
    s_open = false;
}

unsigned psx_frame_trace_capacity(void) { return s_capacity; }
uint64_t psx_frame_trace_committed(void) { return s_committed; }
// Counts the records pushed out of the ring by newer ones, not the frames that were never opened.
uint64_t psx_frame_trace_dropped(void) { return s_committed > s_capacity ? s_committed - s_capacity : 0; }
uint64_t psx_frame_trace_missing(void) { return s_missing; }

int psx_frame_trace_read(FrameTraceRecord* dst, unsigned max) {
    // A maximum of 0 must be refused here because each_record takes it to mean all, which would
    // write past dst. Otherwise dst needs room for max records, and they arrive oldest first.
    if (!dst || max == 0 || s_committed == 0) return 0;
    int n = 0;
    each_record(max, [&](const FrameTraceRecord& r) { dst[n++] = r; });
    return n;
}

const char* psx_frame_trace_stage_name(unsigned stage) {
    return stage < FRAME_TRACE_STAGES ? kStageNames[stage] : "?";
}

const char* psx_frame_trace_flag_names(uint32_t flags, char* out, int len) {
    // Lets callers print the result even when they gave no usable buffer.
    static char empty[1];
    if (!out || len <= 0) return empty;
    out[0] = '\0';
    int used = 0;
    // Bits beyond the last known name are left out of the text.
    for (unsigned bit = 0; flag_name(bit); ++bit) {
        if (!(flags & (1u << bit))) continue;
        if (used >= len - 1) break;
        const int n = std::snprintf(out + used, size_t(len - used), "%s%s", used ? "|" : "", flag_name(bit));
        if (n < 0) break;
        // snprintf reports the length it wanted, so after a cut the sum could pass the end of the
        // buffer; the clamp makes the next round stop.
        used = std::min(used + n, len - 1);
    }
    return out;
}

int psx_frame_trace_to_json(char* out, int size, unsigned max_records) {
    // A null buffer with size 0 is allowed and only measures: call once for the length, then again
    // with that length plus one. A result of size or more means the JSON was cut and will not
    // parse.
    if (size < 0 || (out && size == 0)) return 0;
    Writer w(out, size);
    char runtime[256];
    escape(runtime, sizeof runtime, s_runtime);
    w.add("{\"enabled\":%d,\"capacity\":%u,\"count\":%llu,\"dropped\":%llu,\"missing\":%llu,\"runtime\":\"%s\","
          "\"target_period_us\":%u,\"records\":[",
          s_enabled ? 1 : 0, s_capacity, (unsigned long long)s_committed,
          (unsigned long long)psx_frame_trace_dropped(), (unsigned long long)s_missing, runtime, s_target_period_us);
    bool first = true;
    each_record(max_records, [&](const FrameTraceRecord& r) {
        char failure[56], note[56];
        escape(failure, sizeof failure, r.failure);
        escape(note, sizeof note, r.note);
        w.add("%s{\"seq\":%llu,\"open_ms\":%llu,\"guest_frame\":%llu,\"guest_cycle\":%llu,\"attempt\":%llu,"
              "\"pair_id\":%llu,\"pair_age_ms\":%llu,\"source\":%u,\"eye_failed\":%d,\"shed\":%u,\"shed_ms\":%u,",
              first ? "" : ",", (unsigned long long)r.seq, (unsigned long long)r.open_ms,
              (unsigned long long)r.guest_frame, (unsigned long long)r.guest_cycle, (unsigned long long)r.attempt,
              (unsigned long long)r.pair_id, (unsigned long long)r.pair_age_ms, unsigned(r.source), r.eye_failed,
              r.shed, r.shed_ms);
        w.add("\"prims\":%u,\"tex_prims\":%u,\"prims_l\":%u,\"prims_r\":%u,\"tex_prims_l\":%u,\"tex_prims_r\":%u,"
              "\"cycles_l\":%u,\"cycles_r\":%u,\"vram_leaks\":%u,\"tex_bytes\":%llu,\"flags\":%u,",
              r.prims, r.tex_prims, r.prims_l, r.prims_r, r.tex_prims_l, r.tex_prims_r, r.cycles_l, r.cycles_r,
              r.vram_leaks, (unsigned long long)r.tex_bytes, r.flags);
        w.add("\"gpu_scene_us\":%u,\"gpu_present_us\":%u,\"gpu_sample_age_frames\":%u,\"xr_display_delta_us\":%u,"
              "\"xr_submit_fresh\":%u,\"failure\":\"%s\",\"note\":\"%s\",\"stages_us\":{",
              r.gpu_scene_us, r.gpu_present_us, r.gpu_sample_age_frames, r.xr_display_delta_us,
              unsigned(r.xr_submit_fresh), failure, note);
        // Every stage is written, zeros included, so all records have the same keys.
        for (unsigned s = 0; s < FRAME_TRACE_STAGES; ++s)
            w.add("%s\"%s\":%u", s ? "," : "", kStageNames[s], r.stages_us[s]);
        w.add("}}");
        first = false;
    });
    w.add("]}");
    return w.length();
}

int psx_frame_trace_to_csv(char* out, int size, unsigned max_records) {
    if (size < 0 || (out && size == 0)) return 0;
    Writer w(out, size);
    // The header and the rows below are kept in step by hand: 27 fixed columns, then the stages,
    // then failure and note. The streak_ms column carries the record's shed_ms.
    w.add("seq,open_ms,guest_frame,guest_cycle,attempt,pair_id,pair_age_ms,source,eye_failed,flags,shed,streak_ms,"
          "prims,tex_prims,prims_l,prims_r,tex_prims_l,tex_prims_r,cycles_l,cycles_r,vram_leaks,tex_bytes,"
          "xr_display_delta_us,xr_submit_fresh,gpu_scene_us,gpu_present_us,gpu_sample_age_frames");
    for (unsigned s = 0; s < FRAME_TRACE_STAGES; ++s) w.add(",%s", kStageNames[s]);
    w.add(",failure,note\n");
    each_record(max_records, [&](const FrameTraceRecord& r) {
        char flags[96];
        psx_frame_trace_flag_names(r.flags, flags, sizeof flags);
        w.add("%llu,%llu,%llu,%llu,%llu,%llu,%llu,%u,%d,\"%s\",%u,%u,", (unsigned long long)r.seq,
              (unsigned long long)r.open_ms, (unsigned long long)r.guest_frame, (unsigned long long)r.guest_cycle,
              (unsigned long long)r.attempt, (unsigned long long)r.pair_id, (unsigned long long)r.pair_age_ms,
              unsigned(r.source), r.eye_failed, flags, r.shed, r.shed_ms);
        w.add("%u,%u,%u,%u,%u,%u,%u,%u,%u,%llu,%u,%u,%u,%u,%u", r.prims, r.tex_prims, r.prims_l, r.prims_r,
              r.tex_prims_l, r.tex_prims_r, r.cycles_l, r.cycles_r, r.vram_leaks, (unsigned long long)r.tex_bytes,
              r.xr_display_delta_us, unsigned(r.xr_submit_fresh), r.gpu_scene_us, r.gpu_present_us,
              r.gpu_sample_age_frames);
        for (uint32_t v : r.stages_us) w.add(",%u", v);
        w.add(",\"%s\",\"%s\"\n", r.failure, r.note);
    });
    return w.length();
}

int psx_frame_trace_to_chrome_json(char* out, int size, unsigned max_records) {
    if (size < 0 || (out && size == 0)) return 0;
    Writer w(out, size);
    w.add("{\"traceEvents\":[");
    bool first = true;
    each_record(max_records, [&](const FrameTraceRecord& r) {
        char flags[96];
        psx_frame_trace_flag_names(r.flags, flags, sizeof flags);
        // Only durations are recorded, not start times, so the stages are laid end to end from the
        // open time. A record opened at 20 ms with stages of 300 and 500 us gives events at 20000
        // and 20300. The positions show proportions, not when a stage really ran.
        uint64_t offset = 0;
        for (unsigned s = 0; s < FRAME_TRACE_STAGES; ++s) {
            const uint32_t d = r.stages_us[s];
            if (d) {
                w.add("%s{\"name\":\"%s\",\"ph\":\"X\",\"ts\":%llu,\"dur\":%u,\"pid\":1,\"tid\":1,\"args\":{\"seq\":%llu,"
                      "\"attempt\":%llu,\"pair_id\":%llu,\"flags\":\"%s\"}}",
                      first ? "" : ",", kStageNames[s], (unsigned long long)(r.open_ms * 1000 + offset), d,
                      (unsigned long long)r.seq, (unsigned long long)r.attempt, (unsigned long long)r.pair_id, flags);
                // Cleared only once an event has been written, so a record whose stages are all
                // zero cannot cause a leading comma.
                first = false;
            }
            offset += d;
        }
    });
    w.add("]}");
    return w.length();
}

}  // extern "C"
