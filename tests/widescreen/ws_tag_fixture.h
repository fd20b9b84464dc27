// Shared by the primitive-tag, prepass and placement tests and benchmarks: a machine with RAM and a
// 320 x 240 display, packets written into guest RAM, linked lists built from them, and the GPU's
// current command set as if the GPU were executing a packet's first command.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "runtime/core/frame_count.h"
#include "runtime/core/memory.h"
#include "runtime/core/mod_arenas.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_backend.h"
#include "runtime/gpu/gpu_front.h"
#include "runtime/gpu/gpu_internal.h"
#include "runtime/gpu/widescreen/widescreen_gpu.h"
#include "tests/memory/bios_image.h"
#include "tests/support/test_files.h"
#include "tests/widescreen/ws_fixture.h"

namespace ws_tag_test {

// Once per process: memory with a test BIOS.
inline void init_machine() {
    static const bool done = [] {
        TempDir d;
        write_test_bios(d / "bios.bin", PSX_BIOS_ROM_SIZE);
        memory_init((d / "bios.bin").c_str());
        return true;
    }();
    (void)done;
}

inline void poke(uint32_t address, uint32_t word) { std::memcpy(memory_get_ram_ptr() + (address & 0x1FFFFC), &word, 4); }
inline uint32_t peek(uint32_t address) {
    uint32_t w;
    std::memcpy(&w, memory_get_ram_ptr() + (address & 0x1FFFFC), 4);
    return w;
}

inline void set_frame(uint32_t f) { s_frame_count = f; }

// Every tag table and prepass analysis back to zero, a GPU with a 320 x 240 display, widescreen off.
inline void fresh_engine() {
    init_machine();
    std::memset(memory_get_ram_ptr(), 0, g_psx_ram_size);
    gr_set_backend(GR_BACKEND_SOFTWARE);
    gpu_init();
    for (uint32_t w : {0x08000001u, 0x06000000u | 0x260u | (0xC60u << 12), 0x07000000u | 16u | (256u << 10), 0x05000000u,
                       0x03000000u})
        gpu_write_gp1(w);
    ws_test::clear_engine();
    std::memset(ws_tags, 0, sizeof ws_tags);
    for (WsPacketTag* t : {ws_hud_anchor_tags, ws_background_tags, ws_reveal_clear_tags, ws_screen_mask_tags,
                           ws_reveal_edge_tags})
        std::memset(t, 0, sizeof(WsPacketTag) * kWsTagSlots);
    std::memset(ws_radial_screen_mask_tags, 0, sizeof ws_radial_screen_mask_tags);
    std::memset(ws_repeat_rect_tags, 0, sizeof ws_repeat_rect_tags);
    std::memset(ws_feedback_rect_tags, 0, sizeof ws_feedback_rect_tags);
    std::memset(ws_primitive_roles, 0, sizeof ws_primitive_roles);
    ws_hud_tag_stats = WsTagStats{};
    ws_background_tag_stats = WsTagStats{};
    std::memset(ws_ui_stale_why, 0, sizeof ws_ui_stale_why);
    ws_ui_stale_addr = 0;
    gpu_ws_set_auto_ui_squash(0);
    gpu_ws_set_auto_ui_in_place(0);
    gpu_ws_set_auto_ui_proportional(0);
    ws_shared_ui_copy = -1;
    set_frame(100);
}

// A packet at `header`: its header word (next pointer, word count) and its command words.
inline void put_packet(uint32_t header, const std::vector<uint32_t>& words, uint32_t next = 0xFFFFFF) {
    poke(header, (uint32_t(words.size()) << 24) | (next & 0xFFFFFF));
    uint32_t a = header + 4;
    for (uint32_t w : words) {
        poke(a, w);
        a += 4;
    }
}

// The GPU executing the command at `address` (a packet's first command word), as read from RAM.
inline void execute_at(uint32_t address) {
    GpuState& g = g_gpu;
    const uint32_t first = peek(address);
    const int n = gp0_command_word_count(first >> 24);
    for (int i = 0; i < n; ++i) g.gp0_cmd_buf[i] = peek(address + 4 * uint32_t(i));
    g.gp0_words_needed = n;
    g.gp0_cmd_source_addr = address;
}
inline void execute_none() { g_gpu.gp0_cmd_source_addr = kNoSourceAddress; }

inline uint32_t xy(int32_t x, int32_t y) { return (uint32_t(x) & 0xFFFF) | (uint32_t(y) << 16); }

// Builds a linked list from `base` upward: each node follows the last, the last ends the list.
class ListBuilder {
public:
    explicit ListBuilder(uint32_t base) : next_(base) {}
    // An ordering-table entry (empty node).
    uint32_t empty() { return node({}); }
    uint32_t node(const std::vector<uint32_t>& words) {
        const uint32_t at = next_;
        if (!nodes_.empty()) link(nodes_.back(), at);
        put_packet(at, words);
        nodes_.push_back(at);
        next_ += 4 * uint32_t(words.size() + 1);
        return at;
    }
    uint32_t start() const { return nodes_.front(); }
    const std::vector<uint32_t>& nodes() const { return nodes_; }

private:
    static void link(uint32_t from, uint32_t to) { poke(from, (peek(from) & 0xFF000000u) | (to & 0xFFFFFF)); }
    uint32_t next_;
    std::vector<uint32_t> nodes_;
};

// Commands: a monochrome variable rectangle, a textured 16 x 16 sprite, a flat quad and triangle.
inline std::vector<uint32_t> rect(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour = 0x00FFFFFF) {
    return {0x60000000u | colour, xy(x, y), xy(w, h)};
}
inline std::vector<uint32_t> sprite16(int32_t x, int32_t y, uint32_t clut = 0x7FC0) {
    return {0x7C808080u, xy(x, y), clut << 16};
}
inline std::vector<uint32_t> flat_quad(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour = 0x00202020) {
    return {0x28000000u | colour, xy(x, y), xy(x + w, y), xy(x, y + h), xy(x + w, y + h)};
}
inline std::vector<uint32_t> flat_triangle(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    return {0x20101010u, xy(x0, y0), xy(x1, y1), xy(x2, y2)};
}

}  // namespace ws_tag_test
