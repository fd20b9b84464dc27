// gpu_gp0.cpp — GP0 intake: words assembled into commands by the length table, polylines, CPU-to-VRAM
// and VRAM-to-CPU set-ups and data, linked-list nodes, and the two transfer histories.
#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/core/debug_services.h"
#include "runtime/core/dirty_ram_interp.h"
#include "runtime/core/frame_count.h"
#include "runtime/core/memory.h"
#include "runtime/core/mod_arenas.h"
#include "runtime/devices/mdec.h"
#include "runtime/gpu/gpu_front.h"
#include "runtime/gpu/gpu_internal.h"
#include "runtime/gpu/gpu_word_count.h"
#include "runtime/gpu/widescreen/ws_ui_prepass.h"
#include "runtime/gpu/gpu_vram_dirty.h"
#include "runtime/ui/text_xlate.h"

namespace {


// Only the top nibble of each half counts, so 0x55555555 and 0x50005000 both match. A vertex or
// colour can have the same bits, which is why the polyline states test for it only where an end is
// possible.
constexpr bool is_terminator(uint32_t word) { return (word & 0xF000F000u) == 0x50005000u; }

// Restores the saved phase on every return path, early ones included, and puts back an outer
// scope's value when scopes nest.
struct PhaseScope {
    int saved = g_exec_phase;
    PhaseScope() { g_exec_phase = 4; }
    ~PhaseScope() { g_exec_phase = saved; }
};

// Without a length there is no telling where the next command starts, so the intake halts instead
// of skipping the word.
[[noreturn]] void unknown_gp0(uint32_t byte, uint32_t word) {
    char msg[96];
    std::snprintf(msg, sizeof msg, "GPU GP0 unknown command 0x%02X (word 0x%08X)", byte, word);
    psx_fatal_halt(msg);
}

// A polyline has no fixed length and does not pass through gp0_execute_command, so its blending
// state and its draw and opcode counts are set here. Bit 28 of the word picks the state: command
// 0x48 has it clear (flat), 0x58 has it set (shaded). The colour in this word belongs to the first
// vertex.
void start_polyline(uint32_t word) {
    GpuState& g = g_gpu;
    const uint32_t byte = word >> 24;
    g.polyline_has_prev = 0;
    g.polyline_color = g.polyline_prev_c = gpu_color15(word);
    g.polyline_semi_trans = int32_t((word >> 25) & 1);
    gr_set_semi_transparency(g.polyline_semi_trans, g.semi_transparency);
    ++g_gpu_counters.gp0_draw_count;
    g.gp0_state = (word >> 28) & 1 ? kGp0PolylineShaded : kGp0PolylineFlat;
    ++g_gpu_counters.gp0_opcode_count[byte];
}

// The draw offset is added here, so the stored previous vertex already includes it and must not be
// offset again.
void polyline_vertex(uint32_t word, int32_t* x, int32_t* y) {
    parse_vertex(word, x, y);
    *x += g_gpu.draw_offset_x;
    *y += g_gpu.draw_offset_y;
}

// A segment spanning 1024 or more columns, or 512 or more rows, is not drawn. Callers still store
// its end point, so the next segment starts from there.
bool segment_fits(int32_t x, int32_t y) {
    return std::abs(x - g_gpu.polyline_prev_x) <= 1023 && std::abs(y - g_gpu.polyline_prev_y) <= 511;
}

void polyline_flat_word(uint32_t word) {
    GpuState& g = g_gpu;
    // polyline_has_prev is 0 before the first vertex, 1 after it and 2 from the second on, even if
    // the size test dropped that segment. Until it is 2, a word that looks like a terminator is
    // taken as a vertex.
    if (is_terminator(word) && g.polyline_has_prev > 1) {
        g.gp0_state = kGp0Idle;
        return;
    }
    int32_t x, y;
    polyline_vertex(word, &x, &y);
    if (g.polyline_has_prev == 0) {
        g.polyline_has_prev = 1;
    } else {
        if (segment_fits(x, y)) gr_draw_line(g.polyline_prev_x, g.polyline_prev_y, x, y, g.polyline_color);
        g.polyline_has_prev = 2;
    }
    g.polyline_prev_x = x;
    g.polyline_prev_y = y;
}

// Progress: 0 first vertex, 1/3 a colour (3: a segment was drawn, so a terminator ends), 2 a vertex.
void polyline_shaded_word(uint32_t word) {
    GpuState& g = g_gpu;
    int32_t x, y;
    switch (g.polyline_has_prev) {
    case 0:
        polyline_vertex(word, &x, &y);
        g.polyline_prev_x = x;
        g.polyline_prev_y = y;
        g.polyline_prev_c = g.polyline_color;
        g.polyline_has_prev = 1;
        break;
    case 2:
        polyline_vertex(word, &x, &y);
        if (segment_fits(x, y))
            gr_draw_shaded_line(g.polyline_prev_x, g.polyline_prev_y, g.polyline_prev_c, x, y, g.polyline_color);
        g.polyline_prev_x = x;
        g.polyline_prev_y = y;
        g.polyline_prev_c = g.polyline_color;
        g.polyline_has_prev = 3;
        break;
    default:
        // A terminator is accepted only where a colour is due and at least two vertices have
        // arrived. First vertex, colour, vertex, terminator runs through 0, 1, 2, 3 and then idle.
        // After a single vertex the same word would be a colour, and in state 2 it is a vertex.
        if (g.polyline_has_prev == 3 && is_terminator(word)) {
            g.gp0_state = kGp0Idle;
            return;
        }
        g.polyline_color = gpu_color15(word);
        g.polyline_has_prev = 2;
        break;
    }
}

// One pixel of an upload; false when the rectangle is full (the commit has run).
bool upload_pixel(uint16_t px) {
    GpuState& g = g_gpu;
    const int x = (g.vram_write_x + g.vram_write_col) & 0x3FF, y = (g.vram_write_y + g.vram_write_row) & 0x1FF;
    // A protected pixel keeps its old value, but the column and row below still advance, so later
    // pixels land in their proper places.
    if (!(g.check_mask_bit && (gr_vram_read(x, y) & 0x8000))) {
        vram[size_t(y) * kVramWidth + size_t(x)] = g.set_mask_bit ? uint16_t(px | 0x8000) : px;
        if (g_psx_vram_dirty_tracking) gpu_vram_dirty_mark_row_impl(uint32_t(y));
    }
    if (++g.vram_write_col >= g.vram_write_w) {
        g.vram_write_col = 0;
        if (++g.vram_write_row >= g.vram_write_h) {
            gp0_commit_cpu_to_vram();
            return false;
        }
    }
    return true;
}

void upload_word(uint32_t word) {
    GpuCounters& c = g_gpu_counters;
    // The slot is -1 once the history is full. Only the first four words are stored, while the
    // count covers all of them.
    if (c.a0_capture_slot >= 0 && c.a0_capture_slot < 128) {
        GpuUploadRecord& r = c.a0_history[c.a0_capture_slot];
        if (r.words < 4) r.fw[r.words] = word;
        ++r.words;
    }
    // The low half is the first pixel. With an odd pixel count the last word's low half fills the
    // rectangle and commits, and the return keeps its high half from being written as a further
    // pixel.
    if (!upload_pixel(uint16_t(word)) || !upload_pixel(uint16_t(word >> 16))) return;
    if (--g_gpu.vram_write_remaining <= 0) gp0_commit_cpu_to_vram();
}

void begin_command(uint32_t word, int n) {
    GpuState& g = g_gpu;
    g.gp0_cmd_buf[0] = word;
    // Latched on the first word, so a command collected over several words, or over several nodes,
    // keeps the address of its start.
    g.gp0_cmd_source_addr = g.gp0_next_source_addr;
    if (n == 1) {
        g.gp0_words_collected = g.gp0_words_needed = 1;
        gp0_execute_command();
    } else {
        g.gp0_state = kGp0Collecting;
        g.gp0_words_collected = 1;
        g.gp0_words_needed = n;
    }
}

void gp0_word(uint32_t word) {
    GpuState& g = g_gpu;
    ++g_gpu_counters.gp0_write_count;
    switch (g.gp0_state) {
    case kGp0Idle: {
        const int n = gpu_word_count(word >> 24);
        if (n == 0) unknown_gp0(word >> 24, word);
        if (n == gpu_words::kPolyline) start_polyline(word);
        else begin_command(word, n);
        break;
    }
    case kGp0Collecting:
        g.gp0_cmd_buf[g.gp0_words_collected++] = word;
        if (g.gp0_words_collected >= g.gp0_words_needed) {
            // Idle is set before the command runs because starting an upload changes the state to
            // kGp0VramWrite. Setting it afterwards would make the pixel words that follow be read
            // as commands.
            g.gp0_state = kGp0Idle;
            gp0_execute_command();
        }
        break;
    case kGp0VramWrite: upload_word(word); break;
    case kGp0PolylineFlat: polyline_flat_word(word); break;
    case kGp0PolylineShaded: polyline_shaded_word(word); break;
    default: g.gp0_state = kGp0Idle; break;
    }
}

// The rectangle's width and height fields: 0 means the full 1024 / 512.
void decode_rect(uint16_t* x, uint16_t* y, uint16_t* w, uint16_t* h) {
    // Word 1 holds the position and word 2 the size. Subtracting 1, masking and adding 1 turns 0
    // into 1024 for the width and leaves 1 as 1, so neither size is ever 0 and the rectangle never
    // exceeds the whole of VRAM.
    const uint32_t p = g_gpu.gp0_cmd_buf[1], s = g_gpu.gp0_cmd_buf[2];
    *x = uint16_t(p & 0x3FF);
    *y = uint16_t((p >> 16) & 0x1FF);
    *w = uint16_t(((s & 0x3FF) - 1) & 0x3FF) + 1;
    *h = uint16_t((((s >> 16) & 0x1FF) - 1) & 0x1FF) + 1;
}

uint32_t debug_reg(int r) {
    const CPUState* cpu = g_debug_services.cpu();
    return cpu ? cpu->gpr[r] : 0;
}

// What both transfer histories note of a set-up: the rectangle, who asked and when.
template <class Record>
void note_transfer(Record& r, uint16_t x, uint16_t y, uint16_t w, uint16_t h) {
    // Cleared first because the VRAM-to-CPU history reuses its slots, and fields not set here must
    // not keep an older transfer's values.
    r = Record{};
    r.x = x;
    r.y = y;
    r.w = w;
    r.h = h;
    r.func = g_debug_current_func_addr;
    r.sp = debug_reg(29);
    r.s1 = debug_reg(17);
    r.frame = uint32_t(s_frame_count);
}

// Large enough for the biggest rectangle decode_rect can give. Each commit overwrites it.
alignas(64) uint16_t vram_write_pixels[kVramWidth * kVramHeight];

}  // namespace

extern "C" {

int gp0_command_word_count(uint32_t byte) { return gpu_word_count(byte); }
int gpu_gp0_command_word_count(uint32_t byte) { return gp0_command_word_count(byte); }

void gpu_write_gp0(uint32_t word) {
    PhaseScope phase;
    gp0_word(word);
}

// Bulk form of upload_word that returns how many words it took. It returns 0 outside an upload,
// for an empty input, or when the mask check is on, since that needs a test per pixel; those words
// have to go through gpu_write_gp0. Words beyond the returned count belong to whatever follows the
// upload.
uint32_t gpu_write_gp0_upload(const uint32_t* words, uint32_t count) {
    GpuState& g = g_gpu;
    if (g.gp0_state != kGp0VramWrite || g.check_mask_bit || count == 0) return 0;
    PhaseScope phase;
    // The pixels still to come and those the words carry (two each, the low half first); a word
    // that completes the rectangle is the last one taken.
    const uint64_t left = uint64_t(g.vram_write_w) * g.vram_write_h - (uint64_t(g.vram_write_row) * g.vram_write_w + g.vram_write_col);
    // A 3 by 3 rectangle has 9 pixels: given 8 words, 16 >= 9 completes it, (9 + 1) / 2 = 5 words
    // are taken and the other 3 are left to the caller.
    const bool completes = 2 * uint64_t(count) >= left;
    const uint32_t taken = completes ? uint32_t((left + 1) / 2) : count;
    GpuCounters& c = g_gpu_counters;
    c.gp0_write_count += taken;
    if (c.a0_capture_slot >= 0 && c.a0_capture_slot < 128) {
        GpuUploadRecord& r = c.a0_history[c.a0_capture_slot];
        for (uint32_t k = 0; k < taken && r.words + k < 4; ++k) r.fw[r.words + k] = words[k];
        r.words += taken;
    }
    static_assert(std::endian::native == std::endian::little, "a word's low half is its first pixel");
    // Walked in bytes because a row may begin in the middle of a word: at width 3, the second row
    // starts with the high half of the second word.
    const uint8_t* px = reinterpret_cast<const uint8_t*>(words);
    const uint16_t mask = g.set_mask_bit ? 0x8000 : 0;
    uint64_t pixels = completes ? left : 2 * uint64_t(count);
    while (pixels > 0) {
        const int y = (g.vram_write_y + g.vram_write_row) & 0x1FF;
        uint16_t* row = vram + size_t(y) * kVramWidth;
        const uint32_t n = uint32_t(std::min<uint64_t>(pixels, g.vram_write_w - g.vram_write_col));
        for (uint32_t done = 0; done < n;) {
            // Up to the right edge of VRAM, where the row wraps to column 0.
            const int x = (g.vram_write_x + g.vram_write_col + int(done)) & 0x3FF;
            // Ten pixels starting at column 1020 are copied as a run of 4, then a run of 6 from
            // column 0 of the same row.
            const uint32_t run = std::min<uint32_t>(n - done, uint32_t(kVramWidth - x));
            std::memcpy(row + x, px, size_t(run) * 2);
            if (mask)
                for (uint32_t k = 0; k < run; ++k) row[x + int(k)] |= mask;
            px += size_t(run) * 2;
            done += run;
        }
        if (g_psx_vram_dirty_tracking) gpu_vram_dirty_mark_row_impl(uint32_t(y));
        pixels -= n;
        g.vram_write_col = uint16_t(g.vram_write_col + n);
        if (g.vram_write_col >= g.vram_write_w) {
            g.vram_write_col = 0;
            ++g.vram_write_row;
        }
    }
    if (completes) {
        // One less than the words taken, as in upload_word, where the completing word commits
        // before the count is lowered. The commit then sets it to 0.
        g.vram_write_remaining -= int32_t(taken - 1);
        gp0_commit_cpu_to_vram();
    } else {
        g.vram_write_remaining -= int32_t(taken);
        if (g.vram_write_remaining <= 0) gp0_commit_cpu_to_vram();
    }
    return taken;
}

// Empty nodes are the ordering-table entries: each one starts the next rank of the list.
void gpu_set_gp0_linked_list_node(uint32_t, uint32_t count) {
    // The first empty node gives rank 0, the next one 1. Nodes that carry words leave the rank as
    // it is.
    if (count == 0) gp0_ot_rank = gp0_ot_rank == kWsUiNoRank ? 0 : uint16_t(gp0_ot_rank + 1);
}

// Runs a whole command straight from the node when it can, and otherwise feeds gp0_word one word
// at a time. A command cut off by the end of the node stays in the collecting state and is
// completed by the next words to arrive.
void gpu_submit_gp0_node(uint32_t node_addr, uint32_t count, const uint32_t* words) {
    if (count == 0) {
        gpu_set_gp0_linked_list_node(node_addr, 0);
        return;
    }
    PhaseScope phase;
    GpuState& g = g_gpu;
    for (uint32_t i = 0; i < count;) {
        const uint32_t word = words[i];
        const uint32_t source = psx_mod_gpu_dma_resolve_address(node_addr + 4 + 4 * i);
        const int n = gpu_word_count(word >> 24);
        // The state is tested on each pass because a command just run may have opened an upload,
        // whose pixel words would give a meaningless length. Lengths that are not positive are
        // left to gp0_word, which halts on 0.
        if (g.gp0_state != kGp0Idle || n <= 0 || count - i < uint32_t(n)) {
            g.gp0_next_source_addr = source;
            gp0_word(word);
            ++i;
            continue;
        }
        for (int k = 0; k < n; ++k) g.gp0_cmd_buf[k] = words[i + uint32_t(k)];
        g_gpu_counters.gp0_write_count += uint64_t(n);
        g.gp0_cmd_source_addr = source;
        // The address of the command's last word, which is what the word-by-word path would leave:
        // for four words from i = 0, node_addr + 16 is word 3, after the 4-byte node header.
        g.gp0_next_source_addr = psx_mod_gpu_dma_resolve_address(node_addr + 4 * (i + uint32_t(n)));
        g.gp0_words_collected = g.gp0_words_needed = n;
        gp0_execute_command();
        i += uint32_t(n);
    }
}

void gp0_setup_cpu_to_vram(void) {
    GpuState& g = g_gpu;
    decode_rect(&g.vram_write_x, &g.vram_write_y, &g.vram_write_w, &g.vram_write_h);
    gr_vram_upload_begin(g.vram_write_x, g.vram_write_y, g.vram_write_w, g.vram_write_h);
    GpuCounters& c = g_gpu_counters;
    c.a0_capture_slot = -1;
    // Keeps the first 128 uploads and then stops, unlike the VRAM-to-CPU history, which wraps.
    if (c.a0_history_count <= 127) {
        GpuUploadRecord& r = c.a0_history[c.a0_history_count];
        note_transfer(r, g.vram_write_x, g.vram_write_y, g.vram_write_w, g.vram_write_h);
        r.ra = debug_reg(31);
        r.s2 = debug_reg(18);
        r.a0 = debug_reg(4);
        r.a1 = debug_reg(5);
        for (uint32_t i = 0; i < 10; ++i) {
            const uint32_t a = r.sp + 4 * i;
            // Reads only stack words that lie in main RAM. With 2 MB and sp at 0x801FFFF0, entries
            // 0 to 3 are read and entry 4, at offset 0x200000, is skipped. A stack at 0x1F8003F0
            // fails the first test.
            if (!(a & 0x1F800000) && (a & 0x1FFFFFFF) + 4 <= g_psx_ram_size) r.stk[i] = psx_read_word(a);
        }
        c.a0_capture_slot = c.a0_history_count++;
    }
    g.vram_write_col = g.vram_write_row = 0;
    // Rounded up, as an odd last pixel still takes a whole word: 3 by 3 needs 5.
    g.vram_write_remaining = (int32_t(g.vram_write_w) * g.vram_write_h + 1) / 2;
    g.gp0_state = kGp0VramWrite;
}

// Reads the rectangle back from VRAM, not from the incoming words, so the backend gets masked-out
// pixels and forced mask bits as they were stored. The rows are packed w pixels apart, with
// wrapping at the VRAM edges already resolved.
void gp0_commit_cpu_to_vram(void) {
    GpuState& g = g_gpu;
    const int x = g.vram_write_x, y = g.vram_write_y, w = g.vram_write_w, h = g.vram_write_h;
    for (int r = 0; r < h; ++r) {
        const uint16_t* row = vram + size_t((y + r) & 0x1FF) * kVramWidth;
        uint16_t* out = vram_write_pixels + size_t(r) * size_t(w);
        for (int col = 0; col < w; ++col) out[col] = row[(x + col) & 0x3FF];
    }
    gr_vram_upload_commit(x, y, w, h, vram_write_pixels);
    if (g.display_depth & 1) {
        const int streaming = mdec_recently_active(10);
        if (streaming) {
            // Row marks are cleared only when streaming begins, so the uploads of one streaming
            // run add up.
            if (!g.s_d24_streaming) std::memset(g.s_d24_rows, 0, sizeof g.s_d24_rows);
            g.s_d24_streaming = streaming;
            for (int r = 0; r < h; ++r) g.s_d24_rows[(y + r) & 511] = 1;
        } else {
            g.s_d24_streaming = 0;
        }
        if (w != 0 && g.s_d24_present_hold <= 0) {
            // Clipped at the right edge of VRAM: x = 1000 with w = 100 gives 1024. Only a larger
            // value replaces the stored one.
            const int x1 = x + w < 1024 ? x + w : 1024;
            if (x1 > g.s_d24_upload_x1) g.s_d24_upload_x1 = x1;
        }
    }
    g.gp0_state = kGp0Idle;
    g.vram_write_remaining = 0;
    text_xlate_vram_upload(x, y, w, h);
}

int gpu_vram_write_in_progress(int* x, int* y, int* w, int* h, uint32_t* arrived) {
    const GpuState& g = g_gpu;
    // The outputs are left untouched when 0 is returned. The arrived count is in pixels, including
    // any the mask check skipped: row 2, column 3 at width 10 gives 23.
    if (g.gp0_state != kGp0VramWrite) return 0;
    *x = g.vram_write_x;
    *y = g.vram_write_y;
    *w = g.vram_write_w;
    *h = g.vram_write_h;
    *arrived = uint32_t(g.vram_write_row) * g.vram_write_w + g.vram_write_col;
    return 1;
}

void gp0_setup_vram_to_cpu(void) {
    GpuState& g = g_gpu;
    decode_rect(&g.vram_read_x, &g.vram_read_y, &g.vram_read_w, &g.vram_read_h);
    GpuCounters& c = g_gpu_counters;
    // A ring of 256 slots: transfer number 300, counted from 0, goes to slot 44. The count itself
    // keeps growing.
    const int slot = int(c.c0_history_count_fwd & 0xFF);
    note_transfer(c.c0_history_fwd[slot], g.vram_read_x, g.vram_read_y, g.vram_read_w, g.vram_read_h);
    c.c0_capture_slot_fwd = slot;
    ++c.c0_history_count_fwd;
    // gp0_state is not changed, so GP0 words that come while the read is active are still taken as
    // commands.
    g.vram_read_active = 1;
    g.vram_read_col = g.vram_read_row = 0;
}

}  // extern "C"
