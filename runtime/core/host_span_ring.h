// host_span_ring.h — the host clock, timed host sections (spans) and per-frame stamps.
//
// Spans: the code that runs an overlay capture tick, a provider poll, a loader rescan, a module
// registration, a lazy load, a compiler step or a disc read brackets it with host_span_begin /
// host_span_end; a span of at least 50 microseconds goes into a ring of 65,536, so hot paths may
// call these unconditionally. Frame stamps: the frame callback stamps each new frame with the
// process's page faults and read volume. Writers run on any thread and use only atomics and
// per-slot try-locks (a busy slot drops the record); readers use the same try-locks.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr uint32_t kHostSpanCapacity = 65536;
inline constexpr uint32_t kHostFrameStampCapacity = 131072;
inline constexpr uint64_t kHostSpanMinUs = 50;

struct HostSpanRecord {
    uint64_t start_us;
    uint32_t duration_us, frame, argument;
    uint16_t kind, on_main;
};

struct HostFrameStamp {
    uint64_t time_us;
    uint32_t frame, a, b, page_faults, read_kib;
};

extern "C" {

// Microseconds since the first call (0 for a reading before the origin).
uint64_t host_clock_us(void);
uint64_t host_span_begin(void);
// Records a span of `kind` from `start` to now; 1 when it was recorded.
int host_span_end(int kind, uint64_t start, uint32_t argument);
int host_span_record(int kind, uint64_t start, uint64_t duration_us, uint32_t argument);
uint64_t host_span_total(void);
// 1 when the slot still holds `seq`.
int host_span_get(uint64_t seq, HostSpanRecord* out);
// "autocapture_tick", ..., "disc_read"; "?" for an unknown kind.
const char* host_span_kind_name(uint32_t kind);

// Stamps frame `frame` (the calling thread becomes the frame thread); the new count, 0 when dropped.
uint64_t host_frame_stamp(uint32_t frame, uint32_t a, uint32_t b);
uint64_t host_frame_stamp_total(void);
int host_frame_stamp_get(uint64_t seq, HostFrameStamp* out);

// The host's launch-timing ring for the "host_launch_timings" command, set by the host when it is
// linked in (null: an empty ring): the newest `count` entries as JSON objects, oldest first and
// comma-separated, into buf (size bytes, NUL-terminated), with the ring's total and overwritten
// counts; returns the length written.
extern size_t (*g_host_launch_timings_json)(int count, char* buf, size_t size, uint64_t* total, uint64_t* overwritten);

}  // extern "C"
