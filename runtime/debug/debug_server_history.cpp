// debug_server_history.cpp — the per-frame recorders of the debug server (see
// debug_server_traces.h): the frame history with its snapshot windows, the one-frame access
// record, the write fingerprint, the display ring and the capture marks, with their commands.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "psx_cpu.h"
#include "runtime/config/env/env_record.h"
#include "runtime/core/frame_count.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/memory.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/debug/debug_dump_text.h"
#include "runtime/debug/debug_server_commands.h"
#include "runtime/debug/debug_server_traces.h"
#include "runtime/debug/diagnostics.h"
#include "runtime/platform/memory.h"
#include "runtime/debug/fntrace.h"
#include "runtime/gpu/gpu_timeline.h"
#include "runtime/gpu/png_writer.h"
#include "runtime/debug/present_image_ring.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_diag.h"
#include "runtime/gpu/gpu_display.h"
#include "runtime/gpu/gpu_front.h"
#include "runtime/devices/sio.h"

namespace {

// The start value is shared by the hash fields that debug_fingerprint_reset sets. Changing it
// changes every fingerprint, so runs recorded with different values cannot be compared.
constexpr uint64_t kFnvStart = 0x14650FB0739D0383ull;  // the hashes' start value (not the FNV basis)

// ---- frame history ----
constexpr uint32_t kHistory = 36000;
// One recorded frame, kept in slot frame % kHistory. The frame number is stored as well, because a
// slot can still hold an older frame; readers compare it before they trust the rest. The snapshot
// addresses are copied into the record, so moving a window later does not change what an old frame
// says about itself.
struct FrameRecord {
    uint32_t frame;
    int32_t verify_pass, diff_count;
    uint32_t gpr[32];
    uint32_t hi, lo, cop0_sr, cop0_cause, cop0_epc, i_stat, i_mask;
    uint16_t disp_x, disp_y, disp_w, disp_h;
    uint8_t disp_disabled;
    uint16_t pad_buttons, sio_stat, sio_ctrl;
    uint32_t dispatch_count;
    uint64_t total_dispatches;
    char last_func[32];
    uint32_t snap_addr[4];
    uint8_t snap[4][128];
};
FrameRecord* s_frame_history = nullptr;
// One more than the newest frame number covered, and the upper bound for frame_held. It also moves
// on during quiet frames, which write no record.
uint64_t s_history_count = 0;
// The four windows of 128 bytes that are copied into each frame record. Address 0 means the window
// is off, so a window cannot start at guest address 0.
uint32_t s_snapshot_addrs[4];
uint32_t s_snapshot_active[4];

// ---- fingerprint ring ----
constexpr uint32_t kFpRing = 32768;
// The fingerprint values as they stood at one frame, with the cycle count of that moment. Quiet
// frames add no entry, so a position in this ring does not follow from the frame number.
struct FpEntry {
    uint32_t frame;
    DebugFingerprint w;
    uint64_t cycle;
};
FpEntry s_fp_ring[kFpRing];
// Next slot to write. It moves together with s_fp_total and both are reset together, so once the
// ring is full it also points at the oldest entry.
uint32_t s_fp_head = 0;
uint64_t s_fp_total = 0;
// Armed by the frame_fingerprint command and cleared by the next state load, so one request resets
// the fingerprint once.
int s_fp_reset_on_load = 0;

// ---- display ring ----
constexpr uint32_t kDispRing = 64, kVramWords = 1024 * 512;
// A slot of the display ring. Image points into the single block at s_disp_ring_px and is not
// freed by itself; info and image may be used only while valid is set.
struct DispEntry {
    uint32_t frame;
    uint8_t valid;
    GpuDisplayInfo info;
    uint16_t* image;
};
DispEntry s_disp_ring[kDispRing];
uint16_t* s_disp_ring_px = nullptr;
// Undecided lasts until the first frame is offered, when the environment settings are consulted;
// after that the mode stays fixed. Auto records only while no render thread is active.
enum DispMode { kDispUndecided, kDispOff, kDispOn, kDispAuto };
DispMode s_disp_mode = kDispUndecided;

// ---- capture marks ----
int s_capture_frozen = 0;
uint64_t s_capture_mark_count = 0, s_capture_mark_frame = 0;
char s_capture_wide_path[512] = "";
int s_capture_wide_ok = 0;

// True for the last kHistory frame numbers. With a count of 36010, frame 10 passes (10 + 36000 >=
// 36010) and frame 9 does not. The sum avoids subtracting, which would wrap while the count is
// still below kHistory.
bool frame_held(uint64_t f) { return f < s_history_count && f + kHistory >= s_history_count; }

// One VRAM image into a display-ring slot. The ring is 64 MiB and a slot is read back only on a
// request, so the copy bypasses the caches: an ordinary copy would first read each slot line from
// memory and then push the session's own working set out of the cache, once per frame.
void copy_vram_streaming(uint16_t* dst, const uint16_t* src) {
#if defined(__SSE2__)
    auto* d = reinterpret_cast<__m128i*>(dst);  // slots start on 1 MiB boundaries of a calloc block
    const auto* s = reinterpret_cast<const __m128i*>(src);
    // One image is 1 MiB, or 65536 vectors of 16 bytes. That divides evenly by the four vectors
    // copied per pass, so no remainder needs handling.
    constexpr size_t kVectors = size_t(kVramWords) * sizeof(uint16_t) / sizeof(__m128i);
    for (size_t i = 0; i < kVectors; i += 4) {
        // The source may have any alignment, hence the unaligned loads. The streaming stores below
        // need a destination aligned to 16 bytes.
        const __m128i a = _mm_loadu_si128(s + i), b = _mm_loadu_si128(s + i + 1);
        const __m128i c = _mm_loadu_si128(s + i + 2), e = _mm_loadu_si128(s + i + 3);
        _mm_stream_si128(d + i, a);
        _mm_stream_si128(d + i + 1, b);
        _mm_stream_si128(d + i + 2, c);
        _mm_stream_si128(d + i + 3, e);
    }
    _mm_sfence();  // the readers, on this thread or another, see the whole image
#else
    std::memcpy(dst, src, size_t(kVramWords) * sizeof(uint16_t));
#endif
}

}  // namespace

extern "C" {

// Restarts the running values and empties the ring. Old entries stay in memory but cannot be
// reached, since the commands list no more than s_fp_total entries.
void debug_fingerprint_reset(void) {
    s_fp = DebugFingerprint{kFnvStart, kFnvStart, 0, 0, kFnvStart, 0, kFnvStart, 0, 0};
    s_fp_head = 0;
    s_fp_total = 0;
}

void debug_frame_history_commit(void) { platform_memory_commit(s_fp_ring, sizeof s_fp_ring); }

// The block is allocated once and kept over later starts, where only the count and the windows are
// cleared. If allocation fails the pointer stays null; recording is then skipped and the next
// start tries again.
void debug_frame_history_start(void) {
    if (!s_frame_history) s_frame_history = static_cast<FrameRecord*>(std::calloc(kHistory, sizeof(FrameRecord)));
    s_history_count = 0;
    std::memset(s_snapshot_addrs, 0, sizeof s_snapshot_addrs);
    std::memset(s_snapshot_active, 0, sizeof s_snapshot_active);
}

// Fills the record of the current frame and then advances the frame counter. Every path through
// here advances the counter exactly once, so frame numbers go on even when nothing is recorded.
void debug_server_record_frame(void) {
    // During quiet playback the count moves but the slot is left alone. Its stored frame number
    // then differs from the one asked for, which is how readers recognise the gap.
    if (debug_server_fmv_quiet()) {
        ++s_history_count;
        frame_count_advance();
        return;
    }
    const CPUState* c = debug_cpu_ptr();
    if (!s_frame_history || !c) {
        frame_count_advance();
        return;
    }
    const uint64_t f = s_frame_count;
    FrameRecord& r = s_frame_history[f % kHistory];
    r.frame = uint32_t(f);
    // No verification takes place here, so these two fields are constants: -1 for no result and 0
    // differences.
    r.verify_pass = -1;
    r.diff_count = 0;
    std::memcpy(r.gpr, c->gpr, sizeof r.gpr);
    r.hi = c->hi;
    r.lo = c->lo;
    r.cop0_sr = c->cop0[12];
    r.cop0_cause = c->cop0[13];
    r.cop0_epc = c->cop0[14];
    r.i_stat = i_stat;
    r.i_mask = i_mask;
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    r.disp_x = uint16_t(d.display_x), r.disp_y = uint16_t(d.display_y);
    r.disp_w = uint16_t(d.width), r.disp_h = uint16_t(d.height);
    r.disp_disabled = uint8_t(d.disabled != 0);
    r.pad_buttons = uint16_t(sio_get_pad_buttons());
    r.sio_stat = sio_peek_stat();
    r.sio_ctrl = sio_peek_ctrl();
    // Dispatches are not counted: this field is 0, the total repeats the frame number and the
    // function name is a fixed text. The fields still appear in the replies.
    r.dispatch_count = 0;
    r.total_dispatches = f;
    std::snprintf(r.last_func, sizeof r.last_func, "(no tracking)");
    for (int s = 0; s < 4; ++s) {
        r.snap_addr[s] = s_snapshot_addrs[s];
        // An unused window is cleared, because the slot still contains the bytes of the frame
        // recorded 36000 frames earlier.
        if (s_snapshot_active[s] && s_snapshot_addrs[s])
            for (uint32_t i = 0; i < 128; ++i) r.snap[s][i] = psx_read_byte(s_snapshot_addrs[s] + i);
        else
            std::memset(r.snap[s], 0, 128);
    }
    // Derived from the frame number rather than incremented, so the count agrees with
    // s_frame_count again even if frames passed without being counted. It must come before the
    // counter advances only in meaning: f is the frame just recorded.
    s_history_count = f + 1;
    frame_count_advance();
}

// Appends the current fingerprint to the ring. The running values are not restarted here, so an
// entry also reflects what went before its frame.
void debug_server_history_frame(void) {
    if (debug_server_fmv_quiet()) return;
    s_fp_ring[s_fp_head] = FpEntry{uint32_t(s_frame_count), s_fp, psx_get_cycle_count()};
    ++s_fp_total;
    s_fp_head = (s_fp_head + 1) % kFpRing;
}

// Streams up to cap of the newest frames through the sink, oldest first. With 50000 frames counted
// and a cap of 100 the range starts at frame 49900. A larger cap is cut to the ring's size.
void debug_server_freeze_dump_frame_history_json(DebugDumpSink sink, void* ctx, uint32_t cap) {
    const uint64_t count = s_history_count, back = std::min<uint64_t>(cap, kHistory);
    const auto element = [](char* buf, size_t size, const char* sep, uint64_t f) {
        const FrameRecord& r = s_frame_history[f % kHistory];
        // Returning 0 characters leaves the frame out, so the dump can have gaps where quiet
        // frames were passed.
        if (r.frame != uint32_t(f)) return 0;  // the slot holds another frame (or was never written)
        return std::snprintf(
            buf, size,
            "%s{\"frame\":%u,\"verify\":%d,\"sr\":\"0x%08X\",\"cause\":\"0x%08X\",\"epc\":\"0x%08X\",\"i_stat\":\"0x%08X\","
            "\"i_mask\":\"0x%08X\",\"pad\":\"0x%04X\",\"sio_stat\":\"0x%04X\",\"sio_ctrl\":\"0x%04X\",\"dispatch_count\":%u,"
            "\"total_dispatches\":%llu,\"disp\":{\"x\":%u,\"y\":%u,\"w\":%u,\"h\":%u,\"off\":%u},\"last_func\":\"%.31s\"}",
            sep, r.frame, r.verify_pass, r.cop0_sr, r.cop0_cause, r.cop0_epc, r.i_stat, r.i_mask, r.pad_buttons,
            r.sio_stat, r.sio_ctrl, r.dispatch_count, (unsigned long long)r.total_dispatches, r.disp_x, r.disp_y,
            r.disp_w, r.disp_h, unsigned(r.disp_disabled), r.last_func);
    };
    const uint64_t from = count > back ? count - back : 0;
    // Without an allocated history both ends of the range are equal. The range is then empty and
    // the element function has no frame for which to touch the null pointer.
    debug_server_freeze_dump_seq_json(sink, ctx, from, s_frame_history ? count : from, element);
}

void debug_server_fingerprint_note_state_loaded(void) {
    if (!s_fp_reset_on_load) return;
    // Disarmed before the reset, so later loads leave the fingerprint running until a client arms
    // it again.
    s_fp_reset_on_load = 0;
    debug_fingerprint_reset();
}

// Stores the VRAM image and display settings of the current frame in slot frame % 64. The memory
// is allocated on the first frame that is really recorded, so a session with the ring off does not
// pay the 64 MiB.
void debug_server_record_display_frame(void) {
    if (s_disp_mode == kDispUndecided) {
        const EnvFlag& v = vessik_env_record().debug.display_ring;
        // If both settings are present, on wins over off; with neither, the choice is left to
        // auto.
        s_disp_mode = v.on ? kDispOn : v.off ? kDispOff : kDispAuto;
    }
    if (s_disp_mode == kDispOff || s_capture_frozen) return;
    if (s_disp_mode == kDispAuto && gr_option(GPU_OPTION_RENDER_THREAD_ACTIVE, 0)) return;
    if (!s_disp_ring_px) {
        s_disp_ring_px = static_cast<uint16_t*>(std::calloc(size_t(kDispRing) * kVramWords, sizeof(uint16_t)));
        if (!s_disp_ring_px) return;  // tried again next frame
        // The image pointers are set once, right after allocation, and stay valid because the
        // block is not moved or released here.
        for (uint32_t i = 0; i < kDispRing; ++i) s_disp_ring[i].image = s_disp_ring_px + size_t(i) * kVramWords;
    }
    DispEntry& e = s_disp_ring[s_frame_count % kDispRing];
    e.frame = uint32_t(s_frame_count);
    // Cleared before the early returns below. A frame with the display disabled, or without a
    // usable image, thus leaves an invalid slot rather than the older frame's picture under a new
    // number.
    e.valid = 0;
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    if (d.disabled || d.width == 0 || d.height == 0) return;
    // Packs the display origin into one number, y in the upper half and x in the lower: x = 320, y
    // = 240 gives 0x00F00140.
    gpu_timeline_note(8, 0, int(uint32_t(d.display_y) << 16 | uint32_t(d.display_x & 0xFFFF)));
    e.info = d;
    // The renderer is asked first for a copy of the whole 1024 by 512 area. For 24-bit display, or
    // when it declines, the image is taken from the CPU-side VRAM instead. Readers call
    // gr_render_thread_sync before using a slot, because the renderer's copy may be deferred.
    if (d.depth24 || !gr_vram_peek_deferred(0, 0, 1024, 512, e.image)) {
        const uint16_t* vram = gpu_get_vram();
        if (!vram) return;
        copy_vram_streaming(e.image, vram);
    }
    e.valid = 1;
}

// Takes one mark and stops the rings, so the frames leading up to it stay available for reading. A
// second mark while frozen does nothing: number, frame and path remain those of the first until a
// release.
void debug_server_capture_mark(void) {
    if (s_capture_frozen) return;
    ++s_capture_mark_count;
    s_capture_mark_frame = s_frame_count;
    std::snprintf(s_capture_wide_path, sizeof s_capture_wide_path, "capture_mark_%llu_wide.png",
                  (unsigned long long)s_capture_mark_frame);
    // Brings the CPU's copy of VRAM up to date before anything is frozen or written.
    gr_sync_cpu_vram();
    // Reset first, so that a renderer without wide support, or a failed write, does not leave the
    // success of an earlier mark standing. write_wide_png returns null on success.
    s_capture_wide_ok = 0;
    if (gr_wide_supported()) {
        int w = 0, h = 0;
        s_capture_wide_ok = write_wide_png(s_capture_wide_path, &w, &h) == nullptr ? 1 : 0;
    }
    // From here the display ring takes no more frames; the three calls below do the same for the
    // command ring, the timeline and the presented images. Release has to undo all four.
    s_capture_frozen = 1;
    gpu_gp0_ring_set_frozen(1);
    gpu_timeline_set_frozen(1);
    present_image_ring_set_frozen(1);
    gr_render_thread_sync("capture_mark");
}

}  // extern "C"

// =================================================================================================
// Commands: frame history and snapshots
// =================================================================================================
namespace {

// Reads a frame number that must not be negative. An absent key and a negative value are both
// refused, so callers can convert the result to unsigned.
bool frame_arg(const char* line, const char* key, int64_t* out) {
    const int v = json_get_int(line, key, -1);
    if (v < 0) return false;
    *out = v;
    return true;
}

// Finds the slot by number alone. A frame can be within the window and still have no record: if
// frame 40000 was quiet, its slot 4000 holds an older frame. Callers therefore compare r->frame
// before using the data.
const FrameRecord* held_record(uint64_t f) {
    if (!s_frame_history || !frame_held(f)) return nullptr;
    return &s_frame_history[f % kHistory];
}

}  // namespace

void debug_cmd_frame(int id, const char*) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":%llu}", id, (unsigned long long)s_frame_count);
}

void debug_cmd_history(int id, const char*) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"count\":%llu,\"oldest\":%llu,\"newest\":%llu}", id,
                          (unsigned long long)s_history_count, (unsigned long long)dump_oldest(s_history_count, kHistory),
                          (unsigned long long)dump_newest(s_history_count));
}

// Gives the full record of one frame. The two refusals differ: "not in buffer" means outside the
// window, "record mismatch" means inside it but with another frame in the slot.
void debug_cmd_get_frame(int id, const char* line) {
    int64_t f = 0;
    if (!frame_arg(line, "frame", &f)) return debug_server_send_error(id, "missing frame");
    const FrameRecord* r = held_record(uint64_t(f));
    if (!r) return debug_server_send_error(id, "frame not in buffer");
    if (r->frame != uint32_t(f)) return debug_server_send_error(id, "frame record mismatch");
    DumpText t(2048);
    if (!t.ok()) return debug_server_send_error(id, "alloc failed");
    t.add("{\"id\":%d,\"ok\":true,\"frame\":%u,\"verify_pass\":%d,\"diff_count\":%d,\"cop0_sr\":\"0x%08X\",\"cop0_cause\":\"0x%08X\","
          "\"cop0_epc\":\"0x%08X\",\"i_stat\":\"0x%08X\",\"i_mask\":\"0x%08X\",\"display\":{\"x\":%d,\"y\":%d,\"w\":%d,\"h\":%d,"
          "\"disabled\":%d},\"pad_buttons\":\"0x%04X\",\"sio_stat\":\"0x%04X\",\"sio_ctrl\":\"0x%04X\",\"dispatch_count\":%u,"
          "\"total_dispatches\":%llu,\"last_func\":\"%s\",\"gpr\":[",
          id, r->frame, r->verify_pass, r->diff_count, r->cop0_sr, r->cop0_cause, r->cop0_epc, r->i_stat, r->i_mask,
          r->disp_x, r->disp_y, r->disp_w, r->disp_h, r->disp_disabled, r->pad_buttons, r->sio_stat, r->sio_ctrl,
          r->dispatch_count, (unsigned long long)r->total_dispatches, r->last_func);
    for (int i = 0; i < 32; ++i) t.add("%s\"0x%08X\"", i ? "," : "", r->gpr[i]);
    t.add("]}");
    t.send();
}

namespace {

// "frame_range" and "frame_timeseries": start..end inclusive, at most 200 frames.
template <typename Held, typename Missing>
void frame_span(int id, const char* line, const char* head, size_t per_frame, Held held, Missing missing) {
    // The head names the array and per_frame sizes the text buffer; held and missing each write
    // one element. The comma is added here, so the callbacks must not write one, and a callback
    // must always write something to keep the array well formed.
    int64_t start = 0, end = 0;
    if (!frame_arg(line, "start", &start) || !frame_arg(line, "end", &end)) return debug_server_send_error(id, "missing start/end");
    // Both ends count: 100..299 is 200 frames and passes, 100..300 is refused. The difference is
    // taken in 64 bits and cannot overflow.
    if (end - start >= 200) return debug_server_send_error(id, "max 200 frames per request");
    // An end before the start is not an error; the loop does not run and the reply has an empty
    // array.
    const int64_t n = end >= start ? end - start + 1 : 0;
    DumpText t(size_t(n) * per_frame + 128);
    if (!t.ok()) return debug_server_send_error(id, "alloc failed");
    t.add("{\"id\":%d,\"ok\":true,\"%s\":[", id, head);
    for (int64_t f = start; f <= end; ++f) {
        if (f > start) t.add(",");
        const FrameRecord* r = held_record(uint64_t(f));
        if (r && r->frame == uint32_t(f)) held(t, *r);
        else missing(t, f);
    }
    t.add("]}");
    t.send();
}

}  // namespace

// Frames without a record are listed as unavailable, so the array has one element for each
// requested frame.
void debug_cmd_frame_range(int id, const char* line) {
    frame_span(
        id, line, "frames", 256,
        [](DumpText& t, const FrameRecord& r) {
            t.add("{\"frame\":%u,\"verify\":%d,\"sr\":\"0x%08X\",\"i_stat\":\"0x%08X\",\"pad\":\"0x%04X\"}", r.frame, r.verify_pass,
                  r.cop0_sr, r.i_stat, r.pad_buttons);
        },
        [](DumpText& t, int64_t f) { t.add("{\"frame\":%d,\"available\":false}", int(f)); });
}

// The compact form for plotting, with short keys. A gap becomes null, which keeps the index equal
// to the frame minus start.
void debug_cmd_frame_timeseries(int id, const char* line) {
    frame_span(
        id, line, "ts", 320,
        [](DumpText& t, const FrameRecord& r) {
            t.add("{\"f\":%u,\"v\":%d,\"sr\":\"0x%08X\",\"ist\":\"0x%08X\",\"imk\":\"0x%08X\",\"pad\":\"0x%04X\",\"dc\":%u}", r.frame,
                  r.verify_pass, r.cop0_sr, r.i_stat, r.i_mask, r.pad_buttons, r.dispatch_count);
        },
        [](DumpText& t, int64_t) { t.add("null"); });
}

void debug_cmd_first_failure(int id, const char*) {
    // Frames are recorded without a verification result (verify_pass -1): no frame ever failed.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":-1,\"message\":\"no failures found\"}", id);
}

// Serves guest memory as it was at a past frame, but only from the windows that were set when that
// frame was recorded. Setting a window now does not make older frames readable there.
void debug_cmd_read_frame_ram(int id, const char* line) {
    int64_t f = 0;
    if (!frame_arg(line, "frame", &f)) return debug_server_send_error(id, "missing frame");
    if (!s_frame_history) return debug_server_send_error(id, "ring buffer not allocated");
    uint32_t addr = 0;
    if (!dump_arg_hex(line, "addr", &addr)) return debug_server_send_error(id, "missing addr");
    int len = json_get_int(line, "len", 1);
    len = len <= 0 ? 1 : (len > 128 ? 128 : len);
    if (!frame_held(uint64_t(f))) return debug_server_send_error(id, "frame not in buffer");
    const FrameRecord& r = s_frame_history[uint64_t(f) % kHistory];
    for (int s = 0; s < 4; ++s) {
        const uint32_t a = r.snap_addr[s];
        // The whole request must lie in one window; two adjoining windows are not combined. With a
        // window at 0x80010000, addr 0x80010070 and len 16 ends exactly at the limit and fits,
        // while len 17 does not. The 64-bit sums keep the test right near the top of the address
        // space.
        if (!a || a > addr || uint64_t(addr) + uint64_t(len) > uint64_t(a) + 128) continue;
        // Two digits for each of at most 128 bytes, plus the terminator.
        char hex[257];
        for (int i = 0; i < len; ++i) std::snprintf(hex + 2 * i, 3, "%02x", r.snap[s][addr - a + uint32_t(i)]);
        hex[2 * len] = '\0';
        return debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":%d,\"addr\":\"0x%08X\",\"len\":%d,\"hex\":\"%s\"}", id, int(f),
                                     addr, len, hex);
    }
    debug_server_send_error(id, "address not in any snapshot region for this frame");
}

// Takes effect from the next recorded frame. Sending address 0 switches the slot off. Addresses
// are compared as plain numbers, so later reads must use the same mirror of RAM as the window.
void debug_cmd_set_snapshot(int id, const char* line) {
    const int slot = json_get_int(line, "slot", -1);
    if (slot < 0 || slot > 3) return debug_server_send_error(id, "invalid slot (0-3)");
    uint32_t addr = 0;
    if (!dump_arg_hex(line, "addr", &addr)) return debug_server_send_error(id, "missing addr");
    s_snapshot_addrs[slot] = addr;
    s_snapshot_active[slot] = addr != 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"slot\":%d,\"addr\":\"0x%08X\"}", id, slot, addr);
}

void debug_cmd_get_snapshots(int id, const char*) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"snapshots\":[{\"slot\":0,\"addr\":\"0x%08X\",\"active\":%d},{\"slot\":1,\"addr\":"
                          "\"0x%08X\",\"active\":%d},{\"slot\":2,\"addr\":\"0x%08X\",\"active\":%d},{\"slot\":3,\"addr\":\"0x%08X\","
                          "\"active\":%d}]}",
                          id, s_snapshot_addrs[0], int(s_snapshot_active[0]), s_snapshot_addrs[1], int(s_snapshot_active[1]),
                          s_snapshot_addrs[2], int(s_snapshot_active[2]), s_snapshot_addrs[3], int(s_snapshot_active[3]));
}

// =================================================================================================
// Commands: fingerprint and capture marks
// =================================================================================================
void debug_cmd_frame_fingerprint(int id, const char* line) {
    if (json_get_int(line, "reset_on_load", 0) != 0) {
        s_fp_reset_on_load = 1;
        return debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"armed\":1}", id);
    }
    int count = json_get_int(line, "count", 1024);
    // A count of zero or less gives one entry, and larger values are cut to the ring's size, which
    // also bounds the text buffer.
    count = count <= 0 ? 1 : (count > int(kFpRing) ? int(kFpRing) : count);
    const int frame_lo = json_get_int(line, "frame_lo", -1), frame_hi = json_get_int(line, "frame_hi", -1);
    const uint32_t available = s_fp_total < kFpRing ? uint32_t(s_fp_total) : kFpRing;
    DumpText t(size_t(count) * 320 + 512);
    if (!t.ok()) return debug_server_send_error(id, "oom");
    t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%u,\"entries\":[", id, (unsigned long long)s_fp_total, available);
    // Until the ring is full the oldest entry is at 0; after that it is at the head. With a total
    // of 40000 the head is 40000 - 32768 = 7232, and the listing starts there.
    const uint32_t first = s_fp_total < kFpRing ? 0 : s_fp_head;
    int emitted = 0;
    // The limit counts entries sent, not entries examined, so filtered ones do not use it up. As
    // the listing starts with the oldest, a client that wants recent frames has to pass frame_lo.
    for (uint32_t i = 0; i < available && emitted < count; ++i) {
        const FpEntry& e = s_fp_ring[(first + i) % kFpRing];
        if (frame_lo >= 0 && int32_t(e.frame) < frame_lo) continue;
        if (frame_hi >= 0 && int32_t(e.frame) > frame_hi) continue;
        const DebugFingerprint& w = e.w;
        t.add("%s{\"frame\":%u,\"wr\":\"0x%016llx\",\"pc\":\"0x%016llx\",\"wc\":%llu,\"ws\":\"0x%016llx\",\"mmio\":\"0x%016llx\","
              "\"mc\":%llu,\"sp\":\"0x%016llx\",\"sc\":%llu,\"qc\":%llu,\"cyc\":%llu}",
              emitted ? "," : "", e.frame, (unsigned long long)w.wr, (unsigned long long)w.pc, (unsigned long long)w.wc,
              (unsigned long long)w.ws, (unsigned long long)w.mmio, (unsigned long long)w.mc, (unsigned long long)w.sp,
              (unsigned long long)w.sc, (unsigned long long)w.qc, (unsigned long long)e.cycle);
        ++emitted;
    }
    t.add("]}\n");
    t.send();
}

// All three operations end in the same status reply, so mark and release show their result
// directly. Release only lets the rings run on; the last mark's frame, count and path are kept.
void debug_cmd_capture_mark(int id, const char* line) {
    char op[32] = "status";
    json_get_str(line, "op", op);
    if (std::strcmp(op, "mark") == 0) {
        debug_server_capture_mark();
    } else if (std::strcmp(op, "release") == 0) {
        s_capture_frozen = 0;
        gpu_gp0_ring_set_frozen(0);
        gpu_timeline_set_frozen(0);
        present_image_ring_set_frozen(0);
    } else if (std::strcmp(op, "status") != 0) {
        return debug_server_send_error(id, "op must be status|mark|release");
    }
    // Waits for the render thread before the slots are examined, since it may still be filling
    // their images.
    gr_render_thread_sync("display_ring");
    uint32_t lo = 0, hi = 0;
    bool any = false;
    // Slots are not in frame order, so the span comes from a scan. It is 0,0 when no slot is
    // valid, and frames between the two ends may be missing.
    for (const DispEntry& e : s_disp_ring) {
        if (!e.valid) continue;
        if (!any || e.frame < lo) lo = e.frame;
        if (!any || e.frame > hi) hi = e.frame;
        any = true;
    }
    uint32_t g0 = 0, g1 = 0;
    gpu_gp0_ring_frame_span(&g0, &g1);
    // Leaves room for the 511 characters of the path even if each one is doubled by escaping.
    char path[1100];
    json_escape_string(path, sizeof path, s_capture_wide_path);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frozen\":%d,\"mark_frame\":%llu,\"count\":%llu,\"wide_path\":\"%s\",\"wide_ok\":%d,"
                          "\"display_ring\":[%u,%u],\"gp0_ring\":[%u,%u],\"frame\":%llu}",
                          id, s_capture_frozen, (unsigned long long)s_capture_mark_frame,
                          (unsigned long long)s_capture_mark_count, path, s_capture_wide_ok, lo, hi, g0, g1,
                          (unsigned long long)s_frame_count);
}

// =================================================================================================
// Commands: the display ring's past frames
// =================================================================================================
namespace {

// The slot of `frame`, or the refusal's text.
const char* display_ring_slot(const char* line, int64_t* frame, char (&path)[512], const DispEntry** slot) {
    *frame = json_get_int(line, "frame", -1);
    // The cheap argument checks come first and the path must be allowed before a slot is returned,
    // so the callers open a file only for an accepted path. Null means success, and only then is
    // the slot pointer set.
    if (*frame < 0) return "missing frame";
    if (!json_get_str(line, "path", path) || !path[0]) return "missing path";
    if (!debug_path_allowed(path)) return "path refused";
    if (!s_disp_ring_px) return "display ring not started";
    gr_render_thread_sync("display_ring");
    const DispEntry& e = s_disp_ring[uint64_t(*frame) % kDispRing];
    // The slot number alone is not enough: frame 1000 belongs in slot 40, which frame 1064 takes
    // over later. The stored number shows which of them is there.
    if (!e.valid || e.frame != uint64_t(*frame)) return "frame not in display ring";
    *slot = &e;
    return nullptr;
}

}  // namespace

// The valid count can be below the capacity even in a long session, because frames with the
// display off leave invalid slots. With no valid slot both frame numbers are 0.
void debug_cmd_display_ring_stats(int id, const char*) {
    gr_render_thread_sync("display_ring");
    uint32_t lo = 0, hi = 0;
    int valid = 0;
    if (s_disp_ring_px)
        for (const DispEntry& e : s_disp_ring) {
            if (!e.valid) continue;
            lo = valid ? (e.frame < lo ? e.frame : lo) : e.frame;
            hi = valid ? (e.frame > hi ? e.frame : hi) : e.frame;
            ++valid;
        }
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"capacity\":%u,\"valid\":%d,\"oldest_frame\":%u,\"newest_frame\":%u}",
                          id, kDispRing, valid, lo, hi);
}

// Writes a past frame as a PNG, the picture as it was displayed rather than raw VRAM. Pixels are
// converted with the display settings stored in the slot, not the current ones.
void debug_cmd_display_ring_get(int id, const char* line) {
    int64_t frame = 0;
    char path[512];
    const DispEntry* e = nullptr;
    if (const char* refusal = display_ring_slot(line, &frame, path, &e)) return debug_server_send_error(id, refusal);
    // Larger displays are cropped to the left 640 columns and the top 512 rows; the reply gives
    // the size actually written.
    const int w = e->info.width < 640 ? e->info.width : 640, h = e->info.height < 512 ? e->info.height : 512;
    uint8_t* rgb = static_cast<uint8_t*>(std::malloc(size_t(w) * size_t(h) * 3 + 1));
    if (!rgb) return debug_server_send_error(id, "alloc failed");
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = rgb + (size_t(y) * size_t(w) + size_t(x)) * 3;
            gpu_display_pixel_rgb_in(e->image, &e->info, x, y, &p[0], &p[1], &p[2]);
        }
    std::FILE* f = std::fopen(path, "wb");
    if (!f) {
        std::free(rgb);
        return debug_server_send_error(id, "cannot open file");
    }
    const int encoded = png_write_channels(f, rgb, unsigned(w), unsigned(h));
    // The close is checked too, because buffered data may fail to reach the disk only at that
    // point.
    const bool closed = std::fclose(f) == 0;
    std::free(rgb);
    if (!encoded || !closed) return debug_server_send_error(id, "png encode failed");
    char escaped[1100];
    json_escape_string(escaped, sizeof escaped, path);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":%lld,\"path\":\"%s\",\"width\":%d,\"height\":%d,\"depth24\":%d}",
                          id, (long long)frame, escaped, w, h, e->info.depth24 ? 1 : 0);
}

// Writes the slot's complete VRAM as raw 16-bit words, row after row and without a header: 1024 *
// 512 words, so 1048576 bytes when complete.
void debug_cmd_display_ring_aux(int id, const char* line) {
    int64_t frame = 0;
    char path[512];
    const DispEntry* e = nullptr;
    if (const char* refusal = display_ring_slot(line, &frame, path, &e)) return debug_server_send_error(id, refusal);
    std::FILE* f = std::fopen(path, "wb");
    if (!f) return debug_server_send_error(id, "cannot open file");
    size_t words = 0;
    uint8_t le[2];
    for (uint32_t i = 0; i < kVramWords; ++i) {
        // The bytes are split by hand, so the file is little endian whatever the host's byte
        // order.
        le[0] = uint8_t(e->image[i]);
        le[1] = uint8_t(e->image[i] >> 8);
        // A failed write ends the dump early. The reply then carries fewer than 524288 in
        // vram_words, and the client has to compare that number.
        if (std::fwrite(le, 1, 2, f) != 2) break;
        ++words;
    }
    std::fclose(f);
    char escaped[1100];
    json_escape_string(escaped, sizeof escaped, path);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":%lld,\"path\":\"%s\",\"vram_words\":%zu}", id,
                          (long long)frame, escaped, words);
}

// =================================================================================================
// Commands: the presented-image ring
// =================================================================================================

void debug_cmd_present_image_ring_stats(int id, const char*) {
    gr_render_thread_sync("present_image_ring");
    uint32_t lo = 0, hi = 0, slo = 0, shi = 0;
    int count = 0;
    present_image_ring_span(&lo, &hi, &count);
    present_image_ring_sequence_span(&slo, &shi);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"oldest\":%u,\"newest\":%u,\"count\":%d,\"oldest_sequence\":%u,"
                          "\"newest_sequence\":%u,\"frozen\":%d,\"capacity\":%d,\"height\":%d}",
                          id, lo, hi, count, slo, shi, present_image_ring_frozen(), kPresentImageRingSlots,
                          kPresentImageRingHeight);
}

// Writes one presented image as a PNG. It can be found by frame or by sequence; when both are
// given, sequence decides.
void debug_cmd_present_image_ring_get(int id, const char* line) {
    const int64_t frame = json_get_int(line, "frame", -1), sequence = json_get_int(line, "sequence", -1);
    char path[512] = "";
    if ((frame < 0 && sequence < 0) || !json_get_str(line, "path", path) || !path[0])
        return debug_server_send_error(id, "need frame or sequence and path");
    if (!debug_path_allowed(path)) return debug_server_send_error(id, "path refused");
    gr_render_thread_sync("present_image_ring");
    uint8_t* rgb = nullptr;
    int w = 0, h = 0;
    // Preset for the search by frame. A search by sequence passes it along to be filled in, so the
    // reply can name the frame the image belongs to.
    uint32_t found_frame = uint32_t(frame);
    const int ok = sequence >= 0 ? present_image_ring_get_sequence_rgb(uint32_t(sequence), &rgb, &w, &h, &found_frame)
                                 : present_image_ring_get_rgb(uint32_t(frame), &rgb, &w, &h);
    if (!ok) return debug_server_send_error(id, "image not in presented-image ring");
    std::FILE* f = std::fopen(path, "wb");
    int written = 0;
    if (f) {
        written = png_write_channels(f, rgb, unsigned(w), unsigned(h));
        // Success needs both a complete encoding and a clean close. If the file could not be
        // opened, written stays 0 and ends in the same error.
        written = std::fclose(f) == 0 && written;
    }
    // The image buffer handed out by the ring is released here on every path after a successful
    // lookup, before the result is examined.
    std::free(rgb);
    if (!written) return debug_server_send_error(id, "png write failed");
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":%u,\"sequence\":%lld,\"width\":%d,\"height\":%d}", id,
                          found_frame, (long long)(sequence >= 0 ? sequence : -1), w, h);
}
