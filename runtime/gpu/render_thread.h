// render_thread.h — the render thread and its command ring.
//
// With the OpenGL renderer the GL work leaves the emulation thread: the renderer's recording backend
// turns each drawing call into a record in a single-producer, single-consumer byte ring, and a
// dedicated render thread owns the GL context, replays the records through the `exec` callback and
// runs a periodic presentation tick. Threads that must call GL directly borrow the context with
// `rt_acquire` (the ring is drained and the render thread parks) and give it back with `rt_release`.
//
// The ring knows record sizes, a 16-bit operation and a 16-bit sub-code, and two reserved kinds of
// records: fillers, which pad to the end of the ring when a record does not fit before it, and frame
// marks, which let the producer stay at most `frames_ahead` frames ahead of the render thread. What
// an operation means is the renderer's business; op 0 is reserved.
//
// Threads: exactly one producer thread (the emulation thread) makes every producer-side call below;
// the render thread is the only caller of `exec`, `tick` and `rt_tick_at`. Queries may come from any
// thread. Recording takes no lock: records are published in batches with one atomic store; the lock
// is taken only to wake a sleeping render thread and to wait. No lock is held while a callback runs.
#pragma once

#include <cstdint>

#include "runtime/config/env/env_record.h"

// 16 bytes at a 16-byte aligned ring position, followed by the payload.
struct RenderRingRecordHeader {
    uint32_t size;           // 16 + payload, padded up to a multiple of 16
    int16_t op;              // 0 for fillers and frame marks
    int16_t sub;             // with op 0, negative marks a frame end
    uint32_t payload_bytes;  // as requested
    uint32_t seq;            // counts records and frame marks; fillers carry 0
};
static_assert(sizeof(RenderRingRecordHeader) == 16);

inline constexpr int16_t kRenderRingFrameMarkSub = -32768;
inline constexpr uint64_t kRenderRingMinBytes = 0x100000;  // 1 MiB
inline constexpr int kRenderThreadPublishBatchDefault = 32;
inline constexpr int kRenderThreadAcquireLogSize = 64;

struct RenderThreadConfig {
    uint64_t ring_bytes = 0;  // a power of two, at least 1 MiB
    int32_t frames_ahead = 1;  // values below 1 count as 1
    // Runs one record on the render thread.
    void (*exec)(void* user, const RenderRingRecordHeader* header, const void* payload) = nullptr;
    // 1: make the GL context current on the calling thread; 0: release it from the calling thread.
    void (*ctx)(void* user, int current) = nullptr;
    void* user = nullptr;
    // Optional presentation tick on the render thread: returns the next deadline in ns, 0 for none.
    uint64_t (*tick)(void* user, uint64_t now_ns) = nullptr;
};

struct RenderThreadStats {
    uint64_t records;             // committed records
    uint64_t bytes;               // and their sizes
    uint64_t frames_produced;
    uint64_t frames_consumed;
    uint64_t acquires;
    uint64_t releases;
    uint64_t oversize;            // records refused as larger than half the ring
    uint64_t backpressure_waits;  // frames-ahead waits
    uint64_t ring_full_waits;
    uint64_t backpressure_ns;
    uint64_t ring_full_ns;
    uint64_t acquire_ns;          // time spent in rt_acquire
    uint64_t render_busy_ns;
    uint64_t render_idle_ns;
    uint64_t ring_high_water;     // largest ring occupancy in bytes
    int32_t max_frames;           // the frames-ahead limit
    int32_t running;
    int32_t held;
};

struct RenderThreadAcquireEvent {
    uint64_t frames_produced;  // at the time of the acquire
    uint64_t wait_ns;          // how long the acquire took
    char reason[32];           // the caller's reason ("?" when none), cut to fit
};

// --- Producer side (one thread) ---

// 1 when the thread runs. Refused (0, the context stays with the caller) for a missing config, exec
// or ctx, a ring below 1 MiB or not a power of two, a failed allocation or thread start, or when it
// runs already. Releases the context from the caller; the render thread makes it current.
// The publish batch comes from PSX_RENDER_THREAD_PUBLISH (see rt_publish_batch_parse).
int rt_start(const RenderThreadConfig* config);
// Drains (unless the context is held), stops and joins the thread, frees the ring; the context ends
// up current on the caller. An open record is dropped.
void rt_stop();
// Opens a record and returns its payload, or none: when stopped, when a record is open already, for
// op 0, for a record larger than half the ring (counted as oversize), and when the ring is full
// while the context is held (the parked render thread could never make room). May block while the
// ring is full.
void* rt_cmd_begin(int16_t op, int16_t sub, uint32_t payload_bytes);
// As rt_cmd_begin, but never waits: a ring without room for the record at once refuses it too.
void* rt_cmd_try_begin(int16_t op, int16_t sub, uint32_t payload_bytes);
// Completes the open record (nothing without one); may publish and wake the render thread.
void rt_cmd_commit();
// Publishes everything committed and wakes a sleeping render thread.
void rt_kick();
// Writes a frame mark (while held: counts the frame on both sides, no mark) and blocks while the
// producer is more than frames_ahead frames ahead. An open record is dropped first, since the mark
// takes its place in the ring.
void rt_frame_end();
// Blocks until the render thread has consumed everything committed (nothing while held).
void rt_drain();
// Blocks until the render thread has parked, then makes the context current on the caller and logs
// the acquire; nothing while already held or when stopped.
void rt_acquire(const char* reason);
// Gives the context back and lets the render thread continue (when held).
void rt_release();

// --- Queries (any thread) ---

int rt_running();
int rt_held();
int rt_on_render_thread();
int rt_has_pending_records();        // published position differs from the read position
uint64_t rt_frames_ahead();          // frames produced - consumed - 1, at least 0
uint64_t rt_render_idle_ns();
uint64_t rt_backpressure_events();   // all frames-ahead and ring-full waits
uint64_t rt_now_ns();                // the monotonic clock in nanoseconds
void rt_get_stats(RenderThreadStats* out);
// Copies the newest acquires, newest first: at most max, 64 and the number of acquires so far.
int rt_acquire_events(RenderThreadAcquireEvent* out, int max);

// --- Render-thread side ---

// Moves the tick deadline earlier (to ns when none is set or ns is before it). Ignored off the
// render thread and for 0.
void rt_tick_at(uint64_t ns);

// The publish batch for PSX_RENDER_THREAD_PUBLISH: digits alone making 1..4096, else 32 (also when
// unset).
int rt_publish_batch_parse(const EnvInt& batch);
