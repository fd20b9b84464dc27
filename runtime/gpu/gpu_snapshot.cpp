// gpu_snapshot.cpp — the GPU register blob, its co-simulation dump and the render-pass checkpoint
// (see gpu_snapshot.h).
#include "runtime/gpu/gpu_snapshot.h"

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <vector>

#include "runtime/core/frame_count.h"
#include "runtime/core/psx_video_timing.h"
#include "runtime/gpu/gpu_front.h"
#include "runtime/gpu/gpu_internal.h"
#include "runtime/gpu/widescreen/widescreen_gpu.h"
#include "runtime/state/section_cursor.h"

namespace {

// This is the sum of what the walk and the tail emit: 47 fields of 4 bytes, 14 of 2 bytes and the
// 64-byte command buffer make 280, and the 20 tail words bring it to 360. Adding a field to the
// table or a word to the tail changes the sum, and parse turns down a blob of any other length.
constexpr uint32_t kBlobBytes = 360;
constexpr uint32_t kCheckpointBytes = 512;

// The register fields in blob order, up to the 24-bit tail; `dumped` marks those the co-simulation
// dump prints (the command buffer is printed word by word).
struct Field {
    const char* name;
    int width;  // 4, 2, or 64 for the command buffer
    size_t offset;
    bool dumped;
};
#define VESSIK_F(n, w) {#n, w, offsetof(GpuState, n), true}
// Row order is the blob layout, so moving a row shifts the stored position of the fields after it.
// The offsets come from the member names, so GpuState itself can be reordered without changing the
// blob, but each width must match its member's size because the copies go by width alone.
const Field kFields[] = {
    VESSIK_F(texpage_x, 4), VESSIK_F(texpage_y, 4), VESSIK_F(semi_transparency, 4), VESSIK_F(texpage_colors, 4),
    VESSIK_F(dither_enabled, 4), VESSIK_F(draw_to_display, 4), VESSIK_F(texture_disable, 4),
    VESSIK_F(texture_window_value, 4), VESSIK_F(set_mask_bit, 4), VESSIK_F(check_mask_bit, 4),
    VESSIK_F(interlace_field, 4), VESSIK_F(reverse_flag, 4), VESSIK_F(draw_area_left, 4), VESSIK_F(draw_area_top, 4),
    VESSIK_F(draw_area_right, 4), VESSIK_F(draw_area_bottom, 4), VESSIK_F(draw_offset_x, 4),
    VESSIK_F(draw_offset_y, 4), VESSIK_F(hres1, 4), VESSIK_F(hres2, 4), VESSIK_F(vres, 4), VESSIK_F(video_mode, 4),
    VESSIK_F(display_depth, 4), VESSIK_F(vertical_interlace, 4), VESSIK_F(display_disabled, 4),
    VESSIK_F(irq1_flag, 4), VESSIK_F(dma_direction, 4), VESSIK_F(lcf, 4), VESSIK_F(display_area_x, 4),
    VESSIK_F(display_area_y, 4), VESSIK_F(h_display_x1, 4), VESSIK_F(h_display_x2, 4), VESSIK_F(v_display_y1, 4),
    VESSIK_F(v_display_y2, 4), VESSIK_F(gpuread_latch, 4), VESSIK_F(gp0_state, 4), VESSIK_F(gp0_cmd_buf, 64),
    VESSIK_F(gp0_words_collected, 4), VESSIK_F(gp0_words_needed, 4), VESSIK_F(gp0_next_source_addr, 4),
    VESSIK_F(gp0_cmd_source_addr, 4), VESSIK_F(polyline_color, 2), VESSIK_F(polyline_prev_x, 4),
    VESSIK_F(polyline_prev_y, 4), VESSIK_F(polyline_prev_c, 2), VESSIK_F(polyline_semi_trans, 4),
    VESSIK_F(polyline_has_prev, 4), VESSIK_F(vram_write_x, 2), VESSIK_F(vram_write_y, 2), VESSIK_F(vram_write_w, 2),
    VESSIK_F(vram_write_h, 2), VESSIK_F(vram_write_col, 2), VESSIK_F(vram_write_row, 2),
    VESSIK_F(vram_write_remaining, 4), VESSIK_F(vram_read_active, 4), VESSIK_F(vram_read_x, 2),
    VESSIK_F(vram_read_y, 2), VESSIK_F(vram_read_w, 2), VESSIK_F(vram_read_h, 2), VESSIK_F(vram_read_col, 2),
    VESSIK_F(vram_read_row, 2), {"s_d24_upload_x1", 4, offsetof(GpuState, s_d24_upload_x1), false},
};
#undef VESSIK_F

// Bit 9 marks the encoding with hold in bits 0-7 and skip in bit 8.
constexpr uint32_t kPresentWordMark = 0x200;

// One walk for the writer and the reader: the register fields in blob order, then the 24-bit
// display tail (the present word, the previous display height, the last GPUREAD word, the streaming
// flag and the 512 row marks as sixteen bit words).
void walk_fields(GpuState& g, SectionCursor& c) {
    // Each value is copied out, handed to the cursor and copied back. A reading cursor replaces it
    // in between; a writing cursor leaves it, so the store puts back the same bytes. Sharing the
    // loop keeps both directions in the same order.
    auto* base = reinterpret_cast<uint8_t*>(&g);
    for (const Field& f : kFields) {
        if (f.width == 2) {
            uint16_t v;
            std::memcpy(&v, base + f.offset, 2);
            c.field(v);
            std::memcpy(base + f.offset, &v, 2);
            continue;
        }
        // Width 4 runs once and width 64 runs sixteen times, so the command buffer passes through
        // as separate 32-bit words.
        for (int i = 0; i < f.width / 4; ++i) {
            uint32_t v;
            std::memcpy(&v, base + f.offset + 4 * size_t(i), 4);
            c.field(v);
            std::memcpy(base + f.offset + 4 * size_t(i), &v, 4);
        }
    }
}

void write_blob(const GpuState& g, SectionCursor& c) {
    walk_fields(const_cast<GpuState&>(g), c);  // a writing cursor only reads the fields
    // Hold 3 with skip set gives 0x03 | 0x100 | 0x200 = 0x303. The hold is cut to its low 8 bits,
    // so a value above 255 would not survive the round trip.
    const uint32_t present = uint32_t(g.s_d24_present_hold & 0xFF) | (g.s_d24_present_skip ? 0x100u : 0u) | kPresentWordMark;
    c.put_u32(present);
    c.put_u32(uint32_t(g.s_d24_prev_disp_h));
    c.put_u32(g.gpuread_data_last);
    c.put_u32(uint32_t(g.s_d24_streaming));
    // Row r goes to bit r & 31 of word r / 32: row 70 is bit 6 of word 2. Any non-zero mark is
    // stored as 1, so it reads back as 1 whatever it was.
    for (int k = 0; k < 16; ++k) {
        uint32_t bits = 0;
        for (int b = 0; b < 32; ++b)
            if (g.s_d24_rows[32 * k + b]) bits |= 1u << b;
        c.put_u32(bits);
    }
}

bool read_blob(GpuState* g, SectionCursor& c) {
    // The register fields are written into *g before the cursor is checked, so a failure can leave
    // them partly replaced; the tail is assigned only after the check. A caller that must keep its
    // state on failure passes a copy, as parse does.
    walk_fields(*g, c);
    const uint32_t present = c.get_u32(), prev_h = c.get_u32(), last = c.get_u32(), streaming = c.get_u32();
    uint32_t rows[16];
    for (uint32_t& bits : rows) bits = c.get_u32();
    if (!c.ok()) return false;
    g->s_d24_present_hold = int32_t(present & 0xFF);
    // Without the mark bit, skip is taken as set when any of the low nine bits is: 0x002 gives
    // hold 2 and skip 1, whereas the marked 0x202 gives hold 2 and skip 0.
    g->s_d24_present_skip = (present & kPresentWordMark) ? int32_t((present >> 8) & 1) : int32_t((present & 0x1FF) != 0);
    g->s_d24_prev_disp_h = int32_t(prev_h);
    g->gpuread_data_last = last;
    g->s_d24_streaming = streaming != 0;
    for (int k = 0; k < 16; ++k)
        for (int b = 0; b < 32; ++b) g->s_d24_rows[32 * k + b] = uint8_t((rows[k] >> b) & 1);
    return true;
}

// Fields that index the command buffer, the staging rectangle and the read cursor must be ones the
// GPU itself could have produced.
bool runnable(const GpuState& g) {
    if (g.gp0_state < kGp0Idle || g.gp0_state > kGp0PolylineShaded) return false;
    // Both counts are held to 12, inside the 16-word command buffer, and a command cannot have
    // collected more words than it needs.
    if (g.gp0_words_collected < 0 || g.gp0_words_needed < 0 || g.gp0_words_collected > 12 || g.gp0_words_needed > 12 ||
        g.gp0_words_collected > g.gp0_words_needed)
        return false;
    // The cursor must lie strictly inside the rectangle: width 16 accepts columns 0 to 15 and
    // refuses 16. An empty rectangle is refused too.
    auto inside = [](uint16_t w, uint16_t h, uint16_t col, uint16_t row) {
        return w >= 1 && w <= 1024 && h >= 1 && h <= 512 && col < w && row < h;
    };
    // The staging rectangle matters only while a transfer into VRAM is in progress; in other
    // states its leftover values are accepted. The read rectangle below is likewise tested only
    // while a read is active.
    if (g.gp0_state == kGp0VramWrite &&
        !inside(g.vram_write_w, g.vram_write_h, g.vram_write_col, g.vram_write_row))
        return false;
    if (g.vram_read_active && !inside(g.vram_read_w, g.vram_read_h, g.vram_read_col, g.vram_read_row)) return false;
    return true;
}

// The blob read into a copy of the registers and checked whole: what the reader would install.
bool parse(const uint8_t* in, uint32_t length, GpuState* out) {
    if (!in || length != kBlobBytes) return false;
    *out = g_gpu;
    // The copy starts from the live registers, so members the blob does not carry, such as
    // gpustat_poll_count, keep their current values when the result is installed.
    SectionCursor c = SectionCursor::reader(in, length);
    return read_blob(out, c) && c.offset() == kBlobBytes && runnable(*out);
}

// The pass checkpoint: one, in memory.
struct PassCheckpoint {
    uint8_t blob[kCheckpointBytes];
    uint32_t length = 0;
    int32_t poll_count = 0;
    int32_t doff_cnt = 0, doff_min = 0, doff_max = 0;
    GpuSplitTrace split{};
    std::vector<uint8_t> presentation;
};
PassCheckpoint s_pass;

}  // namespace

extern "C" {

uint32_t gpu_snapshot_bytes(void) { return kBlobBytes; }

uint32_t gpu_snapshot_write(uint8_t* out, uint32_t capacity) {
    if (!out || capacity < kBlobBytes) return 0;
    SectionCursor c = SectionCursor::writer(out, kBlobBytes);
    write_blob(g_gpu, c);
    return c.written(kBlobBytes);
}

int gpu_snapshot_validate(const uint8_t* in, uint32_t length) {
    GpuState scratch;
    return parse(in, length, &scratch) ? 1 : 0;
}

int gpu_snapshot_read(const uint8_t* in, uint32_t length) {
    GpuState loaded;
    // Everything that can fail happens on the local copy, so a refused blob reaches neither g_gpu
    // nor the renderer.
    if (!parse(in, length, &loaded)) return 0;
    g_gpu = loaded;
    psx_video_timing_set_pal(g_gpu.video_mode);
    ws_gpu_reset_scene_tracking(uint32_t(s_frame_count - 1000));
    ws_gpu_reset_scene_hold();
    ws_gpu_invalidate_tags();
    // The registers are already installed here, and the renderer calls below are fed from them. An
    // upload is left open only when the loaded state is in the middle of a VRAM write.
    const GpuState& g = g_gpu;
    gr_set_draw_area(g.draw_area_left, g.draw_area_top, g.draw_area_right, g.draw_area_bottom);
    gr_set_dither(g.dither_enabled);
    gr_vram_upload_set_open(g.gp0_state == kGp0VramWrite);
    ws_nw_sync_target();
    return 1;
}

uint32_t gpu_cosim_snapshot_bytes(void) { return gpu_snapshot_bytes(); }
uint32_t gpu_cosim_snapshot_write(uint8_t* out, uint32_t capacity) { return gpu_snapshot_write(out, capacity); }

void gpu_cosim_dump(char* out, int size) {
    if (!out || size < 1) return;
    out[0] = '\0';
    const auto* base = reinterpret_cast<const uint8_t*>(&g_gpu);
    int used = 0;
    auto append = [&](int n) {
        if (n < 0) {
            out[0] = '\0';
            return false;
        }
        // snprintf returns the length it wanted, not what fitted. With size 16 and used 10, a
        // result of 9 is clamped to used 15, the terminator's place, and the false return stops
        // the dump; the text so far stays terminated.
        used = n >= size - used ? size - 1 : used + n;
        return used < size - 1;
    };
    for (const Field& f : kFields) {
        if (!f.dumped) continue;
        if (f.width == 64) {
            for (int i = 0; i < 16; ++i)
                if (!append(std::snprintf(out + used, size_t(size - used), " gp0_cmd_buf%d %08x", i,
                                          g_gpu.gp0_cmd_buf[i])))
                    return;
            continue;
        }
        // Values are widened from unsigned types, so a negative 32-bit field prints as eight
        // digits, -1 as ffffffff, and not as sixteen.
        unsigned long long v = 0;
        if (f.width == 2) {
            uint16_t h;
            std::memcpy(&h, base + f.offset, 2);
            v = h;
        } else {
            uint32_t w;
            std::memcpy(&w, base + f.offset, 4);
            v = w;
        }
        if (!append(std::snprintf(out + used, size_t(size - used), " %s %llx", f.name, v))) return;
    }
    append(std::snprintf(out + used, size_t(size - used), "\n"));
}

int gpu_pass_checkpoint_save(void) {
    SectionCursor c = SectionCursor::writer(s_pass.blob, kCheckpointBytes);
    write_blob(g_gpu, c);
    if (!c.ok()) return 0;
    // A non-zero length is what marks the checkpoint as present, so it is set only once the blob
    // has been written in full.
    s_pass.length = c.offset();
    const GpuCounters& k = g_gpu_counters;
    // These values are outside the blob, so they are kept beside it; without them a restored pass
    // would still show its polls, draw offsets and split trace in the frame's statistics.
    s_pass.poll_count = g_gpu.gpustat_poll_count;
    s_pass.doff_cnt = k.doff_cnt_this;
    s_pass.doff_min = k.doff_min_this;
    s_pass.doff_max = k.doff_max_this;
    s_pass.split = g_gpu_split.this_frame;
    // The size is asked for on each save, because the buffer must hold exactly what
    // ws_pass_state_save is about to write.
    s_pass.presentation.resize(ws_pass_state_bytes());
    ws_pass_state_save(s_pass.presentation.data());
    return 1;
}

void gpu_pass_checkpoint_restore(void) {
    // Without a saved checkpoint nothing is touched, so a second restore after one save has no
    // effect.
    if (s_pass.length == 0) return;
    SectionCursor c = SectionCursor::reader(s_pass.blob, s_pass.length);
    // This reads straight into the live registers without parse's checks, since the bytes come
    // from write_blob in this same process.
    read_blob(&g_gpu, c);
    GpuCounters& k = g_gpu_counters;
    g_gpu.gpustat_poll_count = s_pass.poll_count;
    k.doff_cnt_this = s_pass.doff_cnt;
    k.doff_min_this = s_pass.doff_min;
    k.doff_max_this = s_pass.doff_max;
    g_gpu_split.this_frame = s_pass.split;
    ws_pass_state_restore(s_pass.presentation.data());
    gpu_pass_scene_transfer();
    // Putting the registers back does not by itself reach the renderer, which was last told the
    // pass's values, so its drawing state is set again from the restored ones.
    const GpuState& g = g_gpu;
    gr_set_texture_window(uint32_t(g.texture_window_value));
    gr_set_draw_area(g.draw_area_left, g.draw_area_top, g.draw_area_right, g.draw_area_bottom);
    gr_set_draw_offset(g.draw_offset_x, g.draw_offset_y);
    gr_set_mask_bits(g.set_mask_bit, g.check_mask_bit);
    gr_set_dither(g.dither_enabled);
    ws_nw_sync_target();
    gpu_pass_scene_transfer();
    // The checkpoint is used up here; the next pass needs its own save.
    s_pass.length = 0;
}

uint64_t gpu_pass_state_hash(void) {
    uint8_t scratch[kCheckpointBytes];
    SectionCursor c = SectionCursor::writer(scratch, kCheckpointBytes);
    write_blob(g_gpu, c);
    if (!c.ok()) return 0;
    const uint64_t h = gpu_fnv1a64(scratch, c.offset());
    // The poll count is not in the blob, so it is folded in separately; a pass that only polled
    // GPUSTAT still changes the hash. The draw offset counters, split trace and widescreen state
    // are not covered.
    return (h ^ uint64_t(uint32_t(g_gpu.gpustat_poll_count))) * kGpuHashPrime;
}

}  // extern "C"
