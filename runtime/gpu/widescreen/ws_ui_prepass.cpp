// ws_ui_prepass.cpp — the auto-UI prepass, its node validation and the item selection (see
// ws_ui_prepass.h).
#include "runtime/gpu/widescreen/ws_ui_prepass.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "runtime/core/memory.h"
#include "runtime/core/mod_arenas.h"
#include "runtime/gpu/gpu_internal.h"
#include "runtime/gpu/widescreen/widescreen_gpu.h"
#include "runtime/gpu/widescreen/ws_config.h"
#include "runtime/gpu/widescreen/ws_split.h"
#include "runtime/gpu/widescreen/ws_tags.h"
#include "runtime/gpu/widescreen/ws_ui_group.h"

extern "C" {

// Turns the 2-D commands of a GPU linked list into interface items with one anchor per group. Both
// walks first clear the last analysis, then track rank and drawing area node by node and pass
// commands through scan_node to ws_ui_prepass_add. At the end of the list ws_ui_prepass_finalize
// keeps the top rank and what belongs to it, groups the rest and writes the anchors. The timed
// walk also records its nodes, so that the validate calls can compare them with memory during
// execution and discard the analysis on a mismatch. The tables are globals shared by these steps,
// so the order begin, nodes, finalize, validate matters.
WsUiNode ws_ui_prepass_nodes[kWsUiNodeCap];
uint32_t ws_ui_prepass_node_count = 0;
// Node positions sorted by key, rebuilt on demand by ws_ui_prepass_find_node. Sixteen bits suffice
// because positions stay below 8192.
uint16_t ws_ui_prepass_order[kWsUiNodeCap];
// The order is valid only while its generation and count match the nodes. Starting the two
// generations at different values makes the first lookup build it.
uint32_t ws_ui_prepass_gen = 0, ws_ui_prepass_order_gen = 0xFFFFFFFFu, ws_ui_prepass_order_count = 0;
WsUiItem ws_ui_prepass[kWsUiItemCap];
uint32_t ws_ui_prepass_count = 0;
uint32_t ws_ui_reject[kWsUiRejectCount] = {};
// Indexed directly by the stale reason, which runs from 1 to 5, so entry 0 stays unused.
uint32_t ws_ui_stale_why[6] = {};
uint32_t ws_ui_stale_addr = 0;
WsUiDrop ws_ui_rankdrop[8];
uint32_t ws_ui_rankdrop_count = 0;
uint16_t ws_ui_prepass_rank = kWsUiNoRank;
uint32_t ws_auto_ui_dense = 0;
uint16_t gp0_ot_rank = kWsUiNoRank;
WsNativeList ws_native_list = {};

}  // extern "C"

namespace {

constexpr uint32_t kNextEnd = 0xFFFFFF;
WsListNotes s_notes{0, 0, 0, 0, 0, 0, 0, 0, -1};
// Scratch records for group assignment in ws_ui_prepass_finalize; static, so a list of 2048 items
// needs neither heap nor a large stack frame.
WsUiDraw s_draws[kWsUiItemCap];

// An empty node raises the rank: the first gives 0, the next 1. The node cap of 8192 keeps the
// count well below the 0xFFFF that means no rank.
uint16_t next_rank(uint16_t rank) { return rank == kWsUiNoRank ? 0 : uint16_t(rank + 1); }

int32_t visible_height(const GpuDisplayInfo& d) { return d.height != 0 ? d.height : 240; }

// Step 1 of every walk: a fresh analysis.
void begin_walk() {
    // A new generation makes the sorted order of the previous list unusable, even if the new list
    // happens to have the same node count.
    ++ws_ui_prepass_gen;
    ws_ui_prepass_count = 0;
    ws_ui_prepass_node_count = 0;
    ws_auto_ui_dense = 0;
    std::fill(std::begin(ws_ui_reject), std::end(ws_ui_reject), 0u);
    ws_ui_rankdrop_count = 0;
    ws_ui_prepass_rank = kWsUiNoRank;
}

// The prepass applies while auto-UI squashes a scaled picture that is not presented at 4:3.
bool walk_applies() {
    if (!ws_auto_ui_squash || ws_xnum == ws_xden) return false;
    // Mode 0 passes without asking about the frame; the other modes pass only when the frame is
    // not native 4:3.
    return ws_mode == 0 || !ws_frame_native_43();
}

// The drawing state a walk tracks as the GPU will, and the list's ranks.
struct ListState {
    GpuDisplayInfo display;
    int32_t area_left, area_right, offset_x;
    uint16_t rank, top_rank;
};

// Seeds the walk with the GPU's live drawing area and offset, because a list may draw before it
// sets either, or not set them at all.
ListState list_state_now() {
    ListState s{};
    ws_display_info(&s.display);
    s.area_left = g_gpu.draw_area_left;
    s.area_right = g_gpu.draw_area_right;
    s.offset_x = g_gpu.draw_offset_x;
    s.rank = s.top_rank = kWsUiNoRank;
    return s;
}

// The framebuffer X the drawing area draws into: the area itself when it is display-wide, else the
// displayed base it lies in, else the display start.
int32_t buffer_x(const ListState& s) {
    const int32_t dw = s.display.width, left = s.area_left;
    // With a 320-wide display, an area from 320 to 639 is display-wide and gives 320 at once.
    if (s.area_right - left + 1 == dw) return left;
    // An exact match is tried over the bases first, so an earlier base whose span also covers this
    // X cannot win over it.
    for (int i = 0; i < ws_fb_n && i < 4; ++i)
        if (ws_fb_base[i] == left) return left;
    for (int i = 0; i < ws_fb_n && i < 4; ++i) {
        // With bases 0 and 320 and a 320-wide display, an area starting at 340 lies in the second
        // span and gives 320. A negative base ends the search and leaves the display start.
        const int32_t base = ws_fb_base[i];
        if (base <= left && left < base + dw) {
            if (base >= 0) return base;
            break;
        }
    }
    return s.display.display_x;
}

// The commands of one non-empty node, from its copied words; `node` is the resolved node address.
void scan_node(ListState& s, uint32_t node, const uint32_t* words, uint32_t count) {
    // Constant for the whole node, since the rank changes at empty nodes and not inside one that
    // has commands.
    const bool known = s.rank != kWsUiNoRank;
    for (uint32_t off = 0; off < count;) {
        const uint32_t op = words[off] >> 24;
        const int n = gp0_command_word_count(op);
        // The rest of the node is skipped when a command has no known length, runs past the node's
        // end, or is a CPU-to-VRAM transfer (0xA0 to 0xBF), whose following words are pixels and
        // would be misread as commands.
        if (n <= 0 || off + uint32_t(n) > count || (op >= 0xA0 && op <= 0xBF)) break;
        // Any polygon, line or rectangle raises the top rank, including one that ws_ui_prepass_add
        // turns down. A frame whose last layer holds nothing but lines therefore has a top rank
        // without items.
        if (op >= 0x20 && op <= 0x7F && known && (s.top_rank == kWsUiNoRank || s.rank > s.top_rank)) s.top_rank = s.rank;
        const uint32_t address = psx_mod_gpu_dma_resolve_address(node + 4 + 4 * off);
        const int32_t area_w = s.area_right - s.area_left + 1;
        // Twelve words cover the longest polygon, a shaded textured quad. Longer commands are cut
        // to that length, and the item's hash covers just the words passed here.
        ws_ui_prepass_add(words + off, uint32_t(std::min(n, 12)), address, s.rank, area_w >= s.display.width,
                          s.offset_x, buffer_x(s));
        const uint32_t w = words[off];
        // Area and offset change after the command has been considered, so they affect the
        // commands that follow it, as on the GPU. The state outlives the node and carries into the
        // next one.
        if (op == 0xE3) s.area_left = int32_t(w & 0x3FF);
        else if (op == 0xE4) s.area_right = int32_t(w & 0x3FF);
        else if (op == 0xE5) s.offset_x = gpu_sign_extend11(w);
        off += uint32_t(n);
    }
}

// Resolves the address of each word separately, so a packet need not be contiguous after
// resolution.
uint32_t read_resolved(uint32_t address) { return psx_read_word(psx_mod_gpu_dma_resolve_address(address)); }

// Boxes as the selection rules compare them (display-relative, the second y and height).
struct Box {
    int32_t x0, y0, x1, y1;
};
// The right and bottom edges are exclusive, so boxes that merely touch do not overlap.
Box box_of(const WsUiItem& it) { return Box{it.x, it.y2, it.x + it.width, it.y2 + it.height2}; }
bool contains(const Box& outer, const Box& inner) {
    return outer.x0 <= inner.x0 && outer.y0 <= inner.y0 && outer.x1 >= inner.x1 && outer.y1 >= inner.y1;
}
bool overlap_x(const Box& a, const Box& b) { return a.x0 < b.x1 && b.x0 < a.x1; }
bool overlap_y(const Box& a, const Box& b) { return a.y0 < b.y1 && b.y0 < a.y1; }
int32_t gap_y(const Box& a, const Box& b) { return std::max({0, b.y0 - a.y1, a.y0 - b.y1}); }

// Untextured quads, flat or shaded, and untextured rectangles of variable size: the commands that
// can act as a plain backing panel.
bool panel_command(uint8_t op) {
    return (op >= 0x28 && op <= 0x2B) || (op >= 0x38 && op <= 0x3B) || (op >= 0x60 && op <= 0x63);
}

// Both halves of a vertical split seen within the last 8 frames.
bool split_seen() {
    // Starting at 255 makes a half count as not seen unless ws_split_ages reports a recent age.
    int left = 255, right = 255;
    ws_split_ages(&left, &right);
    return left <= 8 && right <= 8;
}

// The configured split-screen state word matches (no address or no values: `none`).
bool split_state_matches(bool none) {
    if (ws_local_viewport_state_addr == 0 || ws_local_viewport_state_value_count <= 0) return none;
    const uint32_t v = psx_read_word(ws_local_viewport_state_addr);
    const int n = std::min(ws_local_viewport_state_value_count, 16);
    for (int i = 0; i < n; ++i)
        if (ws_local_viewport_state_values[i] == v) return true;
    return false;
}

// In split-screen play a frame is dense only while the configured state word says the views are
// not in play; with no state gate configured it never is.
bool dense_frame(uint32_t items) {
    if (items < 32 || ws_gte_game_mode_enabled()) return false;
    // Passing true makes a missing state gate count as a match, which the negation turns into not
    // dense.
    if (ws_local_viewport_cfg && ws_local_viewport_native && split_seen()) return !split_state_matches(true);
    return true;
}

}  // namespace

extern "C" {

// --- Ranks and notes ------------------------------------------------------------------------------

void gpu_ws_begin_linked_list(void) {
    ++s_notes.begins;
    gp0_ot_rank = kWsUiNoRank;
}

void gpu_ws_end_linked_list(void) {
    ++s_notes.ends;
    gp0_ot_rank = kWsUiNoRank;
}

void gpu_ws_restore_linked_list_rank(int32_t rank) {
    ++s_notes.restores;
    s_notes.last_rank = rank;
    // The rank arrives as a signed 32-bit value; anything outside 0 to 0xFFFE becomes no rank
    // instead of being truncated into a wrong one.
    gp0_ot_rank = rank < 0 || rank >= kWsUiNoRank ? kWsUiNoRank : uint16_t(rank);
}

void gpu_ws_list_notes(WsListNotes* out) {
    if (out) *out = s_notes;
}
void gpu_ws_list_notes_reset(void) { s_notes = WsListNotes{0, 0, 0, 0, 0, 0, 0, 0, -1}; }

// --- The timed walk -------------------------------------------------------------------------------

void gpu_ws_prepass_linked_list(uint32_t start) {
    ++s_notes.prepasses;
    s_notes.last_prepass_start = start;
    // Clearing comes before the test, so a list to which auto-UI does not apply cannot be executed
    // against the items of the previous one.
    begin_walk();
    if (!walk_applies()) return;
    ListState s = list_state_now();
    // The word count is the top byte of the header, so 255 words hold the largest node.
    uint32_t words[255];
    for (uint32_t next = start;;) {
        const uint32_t node = psx_mod_gpu_dma_resolve_address(next);
        const uint32_t header = psx_read_word(node);
        if (ws_ui_prepass_node_count >= kWsUiNodeCap) {
            // A list this long (or one that loops) is left alone.
            ++ws_ui_reject[kWsUiRejectCap];
            ws_ui_prepass_discard();
            return;
        }
        const uint32_t count = header >> 24;
        for (uint32_t i = 0; i < count; ++i) words[i] = read_resolved(node + 4 + 4 * i);
        // Empty nodes are recorded too, because the header check during execution looks up those
        // as well. The full header is kept, so a changed link is noticed as well as a changed
        // length.
        ws_ui_prepass_nodes[ws_ui_prepass_node_count++] =
            WsUiNode{psx_gpu_packet_key(node), header, count, ws_packet_hash(words, count)};
        // The node table just grew, so an order built earlier no longer describes it.
        ++ws_ui_prepass_gen;
        if (count == 0) s.rank = next_rank(s.rank);
        else scan_node(s, node, words, count);
        // The node carrying the end mark has already been recorded and scanned, so its commands
        // take part in the selection.
        if ((header & kNextEnd) == kNextEnd) {
            ws_ui_prepass_finalize(s.top_rank);
            return;
        }
        next = header & kNextEnd;
    }
}

void gpu_ws_validate_linked_list_header(uint32_t address, uint32_t header) {
    ++s_notes.headers;
    // Without items there is nothing that could be placed wrongly, so the lookup is skipped. This
    // also ends the checks for the rest of a list once it has gone stale.
    if (ws_ui_prepass_count == 0) return;
    const uint32_t key = psx_gpu_packet_key(psx_mod_gpu_dma_resolve_address(address));
    const WsUiNode* n = ws_ui_prepass_find_node(key);
    if (!n) ws_ui_prepass_stale(kWsUiStaleNoNode, key);
    else if (n->header != header) ws_ui_prepass_stale(kWsUiStaleHeader, key);
}

void gpu_ws_validate_linked_list_node(uint32_t address, uint32_t count) {
    ++s_notes.nodes;
    if (ws_ui_prepass_count == 0) return;
    const uint32_t node = psx_mod_gpu_dma_resolve_address(address);
    const uint32_t key = psx_gpu_packet_key(node);
    const WsUiNode* n = ws_ui_prepass_find_node(key);
    if (!n) {
        ws_ui_prepass_stale(kWsUiStaleNoNode, key);
        return;
    }
    // Must precede the hash: a recorded count is at most 255, so equality also guarantees that the
    // words fit the buffer below.
    if (n->words != count) {
        ws_ui_prepass_stale(kWsUiStaleWordCount, key);
        return;
    }
    uint32_t words[255];
    for (uint32_t i = 0; i < count && i < 255; ++i) words[i] = read_resolved(node + 4 + 4 * i);
    // Compares contents with what the prepass hashed, which catches a packet rewritten in place
    // under an unchanged header.
    if (ws_packet_hash(words, count) != n->hash) ws_ui_prepass_stale(kWsUiStaleNodeWords, key);
}

// --- The copied walk ------------------------------------------------------------------------------

void gpu_ws_native_list_begin(void) {
    begin_walk();
    // Every list starts here: with auto-UI off nothing more is looked at.
    if (!walk_applies()) {
        // An inactive state turns the following node and end calls into no-ops apart from the note
        // counter.
        ws_native_list.active = 0;
        return;
    }
    const ListState s = list_state_now();
    ws_native_list = WsNativeList{s.display, 1, s.area_left, s.area_right, s.offset_x, kWsUiNoRank, kWsUiNoRank, 0};
}

void gpu_ws_native_list_node(uint32_t address, uint32_t header, const uint32_t* words) {
    ++s_notes.native_nodes;
    WsNativeList& nl = ws_native_list;
    if (!nl.active) return;
    // This walk stores no nodes, so it counts them itself to apply the same limit as the timed
    // walk.
    if (nl.nodes >= kWsUiNodeCap) {
        ++ws_ui_reject[kWsUiRejectCap];
        ws_ui_prepass_discard();
        nl.active = 0;
        return;
    }
    ++nl.nodes;
    const uint32_t count = header >> 24;
    if (count == 0) {
        nl.rank = next_rank(nl.rank);
        return;
    }
    // The state persists in ws_native_list between calls. It is copied out for the scan and back
    // afterwards, except for the rank, which scan_node does not change.
    ListState s{nl.display, nl.area_left, nl.area_right, nl.offset_x, nl.rank, nl.top_rank};
    scan_node(s, address, words, count);
    nl.area_left = s.area_left;
    nl.area_right = s.area_right;
    nl.offset_x = s.offset_x;
    nl.top_rank = s.top_rank;
}

void gpu_ws_native_list_end(void) {
    if (ws_native_list.active) ws_ui_prepass_finalize(ws_native_list.top_rank);
    ws_native_list.active = 0;
}

// --- Nodes ----------------------------------------------------------------------------------------

int ws_ui_prepass_order_cmp(const void* a, const void* b) {
    const uint16_t i = *static_cast<const uint16_t*>(a), j = *static_cast<const uint16_t*>(b);
    const uint32_t ki = ws_ui_prepass_nodes[i].key, kj = ws_ui_prepass_nodes[j].key;
    if (ki != kj) return ki < kj ? -1 : 1;
    // qsort is not stable, so the position breaks ties. This lets the lower bound in
    // ws_ui_prepass_find_node land on the earliest of several nodes with one key.
    return i < j ? -1 : i > j ? 1 : 0;
}

const WsUiNode* ws_ui_prepass_find_node(uint32_t key) {
    const uint32_t n = ws_ui_prepass_node_count;
    // Sorting happens once per generation; later lookups are binary searches. Code that changes
    // the nodes must advance the generation, or lookups may use an outdated order.
    if (ws_ui_prepass_order_gen != ws_ui_prepass_gen || ws_ui_prepass_order_count != n) {
        for (uint32_t i = 0; i < n; ++i) ws_ui_prepass_order[i] = uint16_t(i);
        std::qsort(ws_ui_prepass_order, n, sizeof ws_ui_prepass_order[0], ws_ui_prepass_order_cmp);
        ws_ui_prepass_order_gen = ws_ui_prepass_gen;
        ws_ui_prepass_order_count = n;
    }
    const uint16_t* end = ws_ui_prepass_order + n;
    const uint16_t* it = std::lower_bound(static_cast<const uint16_t*>(ws_ui_prepass_order), end, key,
                                          [](uint16_t pos, uint32_t k) { return ws_ui_prepass_nodes[pos].key < k; });
    return it != end && ws_ui_prepass_nodes[*it].key == key ? &ws_ui_prepass_nodes[*it] : nullptr;
}

void ws_ui_prepass_discard(void) {
    // Reject counters and drop records stay as they are, so the report can still show why the
    // analysis went away.
    ++ws_ui_prepass_gen;
    ws_ui_prepass_count = 0;
    ws_ui_prepass_node_count = 0;
    ws_ui_prepass_rank = kWsUiNoRank;
    ws_auto_ui_dense = 0;
}

void ws_ui_prepass_stale(int reason, uint32_t key) {
    if (reason >= 1 && reason <= 5) ++ws_ui_stale_why[reason];
    ++ws_ui_reject[kWsUiRejectStale];
    ws_ui_stale_addr = key;
    ws_ui_prepass_discard();
}

int ws_ui_prepass_shared(uint32_t packet_key) {
    for (uint32_t i = 0; i < ws_ui_prepass_count; ++i)
        if (ws_ui_prepass[i].source_key == packet_key) return ws_ui_prepass[i].shared;
    return 0;
}

// --- Items ----------------------------------------------------------------------------------------

void ws_ui_prepass_add(const uint32_t* w, uint32_t count, uint32_t address, uint16_t rank, uint32_t full_width,
                       int32_t offset_x, int32_t buf_x) {
    // Commands before the first empty node have no rank and are skipped without being counted as
    // rejected.
    if (rank == kWsUiNoRank) return;
    if (ws_ui_prepass_count >= kWsUiItemCap) {
        ++ws_ui_reject[kWsUiRejectCap];
        return;
    }
    const uint8_t op = uint8_t(w[0] >> 24);
    const bool polygon = op >= 0x20 && op <= 0x3F, rect = op >= 0x60 && op <= 0x7F;
    if (!polygon && !rect) {
        ++ws_ui_reject[kWsUiRejectOpcode];
        return;
    }
    const bool textured = op & 0x04;
    int32_t x0, y0, x1, y1;
    bool not_axis = false;
    if (polygon) {
        const int n = (op & 0x08) ? 4 : 3;
        // Words per vertex: position, plus texture coordinates, plus colour. A flat textured quad
        // (0x2C) has its vertices at words 1, 3, 5 and 7, a shaded textured one (0x3C) at 1, 4, 7
        // and 10.
        const uint32_t stride = 1 + (textured ? 1 : 0) + ((op & 0x10) ? 1 : 0);
        int32_t xs[4], ys[4];
        for (int i = 0; i < n; ++i) {
            const uint32_t at = 1 + uint32_t(i) * stride;
            parse_vertex(at < count ? w[at] : 0, &xs[i], &ys[i]);
        }
        // Triangles and skewed quads still become items, marked so that finalize keeps them only
        // inside kept boxes. Just the quads are counted here.
        if (n == 3) not_axis = true;
        else if (!ws_axis_aligned_quad(xs, ys)) {
            not_axis = true;
            ++ws_ui_reject[kWsUiRejectNotAxis];
        }
        x0 = *std::min_element(xs, xs + n);
        x1 = *std::max_element(xs, xs + n);
        y0 = *std::min_element(ys, ys + n);
        y1 = *std::max_element(ys, ys + n);
    } else {
        parse_vertex(count > 1 ? w[1] : 0, &x0, &y0);
        static constexpr int32_t kFixed[4] = {0, 1, 8, 16};
        // Bits 3 and 4 of the command select the size: 0x74 gives index 2, so 8 by 8. Index 0
        // means that a size word follows.
        int32_t width = kFixed[(op >> 3) & 3], height = width;
        if (width == 0) {
            if (textured) {
                // A textured rectangle has its size after the texture word, an untextured one
                // right after the position. The first is masked to 10 and 9 bits, the second
                // clamped to 1023 by 511.
                const uint32_t s = count > 3 ? w[3] : 0;
                width = int32_t(s & 0x3FF);
                height = int32_t((s >> 16) & 0x1FF);
            } else {
                const uint32_t s = count > 2 ? w[2] : 0;
                width = int32_t(std::min<uint32_t>(s & 0xFFFF, 1023));
                height = int32_t(std::min<uint32_t>(s >> 16, 511));
            }
        }
        if (width == 0 || height == 0) {
            ++ws_ui_reject[kWsUiRejectDegenerate];
            return;
        }
        x1 = x0 + width;
        y1 = y0 + height;
    }
    const int32_t width = x1 - x0, height = y1 - y0;
    GpuDisplayInfo info;
    ws_display_info(&info);
    const int32_t dx = ws_disp_x(), dw = ws_disp_w(), sh = visible_height(info);
    // Adding this offset turns a command's X into the coordinates of the displayed picture. With
    // drawing offset 0 and a buffer at 320, X 330 becomes 10.
    const int32_t offset = offset_x - buf_x, left = x0 + offset, right = x0 + width + offset;
    // Backgrounds and large windows are turned down. On a 320 by 240 display that means reaching
    // within 5 pixels of both sides, being wider than 160 and higher than 60, or at least 80 wide
    // and 120 high.
    if ((left <= dx + dw / 64 && right >= dx + dw - dw / 64) || (width > dw / 2 && height > sh / 4) ||
        (width >= dw / 4 && height >= sh / 2)) {
        ++ws_ui_reject[kWsUiRejectTooBig];
        return;
    }
    // Elements of one row and one texture share a grouping key.
    const int32_t c = y0 + height / 2;
    const uint32_t band = c < 0 ? 0 : (uint32_t(c / 24) * 8) & 0xFF;
    uint32_t key;
    if (polygon && !textured) {
        key = band + 1;
    } else {
        const uint32_t kind = polygon ? 1 : 2;
        const uint32_t clut = count > 2 ? w[2] >> 16 : 0;
        uint32_t page = 0;
        if (polygon) {
            // The texture page sits in the second vertex's texture word, one word later when the
            // vertices carry colours.
            const uint32_t at = (op & 0x10) ? 5 : 4;
            page = ((at < count ? w[at] >> 16 : 0) & 0x1FF) << 11;
        }
        const uint32_t k = band ^ page ^ (clut * 0x9E3779B1u);
        // The exclusive or would give 0 exactly when k equals kind; using 1 there keeps the key
        // nonzero, as band + 1 does for untextured polygons.
        key = k == kind ? 1 : k ^ kind;
    }
    const uint32_t index = ws_ui_prepass_count++;
    WsUiItem& it = ws_ui_prepass[index];
    // Anchors are provisional and the root is the item itself until finalize runs. The source key
    // and hash identify the command when it is executed.
    it = WsUiItem{key, left - dx, width, y0, height, 0, index, psx_gpu_packet_key(address), rank, y0, height, offset,
                  op, uint8_t(full_width ? 1 : 0), 0, uint8_t(not_axis ? 1 : 0), 0, count,
                  ws_packet_hash(w, count)};
}

void ws_ui_prepass_finalize(uint16_t top) {
    const uint32_t n = ws_ui_prepass_count;
    if (n == 0) return;
    if (top == kWsUiNoRank) {
        // With no drawing command at a known rank nothing can be selected, so the whole collection
        // counts as dropped by rank.
        ws_ui_reject[kWsUiRejectRank] = n;
        ws_ui_prepass_count = 0;
        return;
    }
    ws_ui_prepass_rank = top;
    WsUiItem* items = ws_ui_prepass;
    static bool kept[kWsUiItemCap];
    bool have_below = false;
    // The nearest lower rank that holds an axis-aligned item, which need not be top - 1.
    uint16_t below = 0;
    for (uint32_t i = 0; i < n; ++i) {
        kept[i] = !items[i].not_axis && items[i].rank == top;
        if (!items[i].not_axis && items[i].rank < top && (!have_below || items[i].rank > below)) {
            below = items[i].rank;
            have_below = true;
        }
    }
    GpuDisplayInfo info;
    ws_display_info(&info);
    const int32_t dx = ws_disp_x(), dw = ws_disp_w(), sh = visible_height(info);
    // Panels behind the top rank's elements, found until a pass adds none.
    for (bool added = have_below; added;) {
        added = false;
        for (uint32_t i = 0; i < n; ++i) {
            if (kept[i] || items[i].not_axis || items[i].rank != below) continue;
            const Box b = box_of(items[i]);
            const bool small = items[i].width <= dw / 4 && items[i].height2 <= (info.height != 0 ? info.height / 4 : 60);
            for (uint32_t j = 0; j < n && !kept[i]; ++j) {
                if (!kept[j] || j == i) continue;
                const Box k = box_of(items[j]);
                // Two ways in: a plain panel that encloses a kept box, or a small box sharing
                // columns with a kept one at most 4 lines away. On a 320 by 240 display small
                // means up to 80 by 60.
                if ((panel_command(items[i].command) && contains(b, k)) || (small && overlap_x(b, k) && gap_y(b, k) <= 4)) {
                    kept[i] = true;
                    ++ws_ui_reject[kWsUiBackingPanels];
                    added = true;
                }
            }
        }
    }
    // Non-axis parts of the top rank lying within the kept boxes they overlap.
    for (uint32_t i = 0; i < n; ++i) {
        if (!items[i].not_axis || items[i].rank != top) continue;
        const Box b = box_of(items[i]);
        bool any = false;
        Box u{};
        for (uint32_t j = 0; j < n; ++j) {
            // Only axis-aligned boxes build the union, so parts accepted earlier in this loop
            // cannot widen it and the result does not depend on item order.
            if (!kept[j] || items[j].not_axis) continue;
            const Box k = box_of(items[j]);
            if (!overlap_x(b, k) || !overlap_y(b, k)) continue;
            u = any ? Box{std::min(u.x0, k.x0), std::min(u.y0, k.y0), std::max(u.x1, k.x1), std::max(u.y1, k.y1)} : k;
            any = true;
        }
        // The part may bridge a gap: one spanning X 18 to 32 overlaps boxes 10 to 20 and 30 to 40
        // and fits their union, 10 to 40. Without an overlap it is dropped below.
        if (any && contains(u, b)) {
            kept[i] = true;
            ++ws_ui_reject[kWsUiEnclosedParts];
        }
    }
    uint32_t m = 0;
    for (uint32_t i = 0; i < n; ++i) {
        if (kept[i]) {
            // Compacts in place, keeping list order; m does not pass i, so no unread item is
            // overwritten. Root indices from before this step are invalid until grouping sets them
            // again.
            items[m++] = items[i];
            continue;
        }
        ++ws_ui_reject[kWsUiRejectRank];
        if (ws_ui_rankdrop_count < 8)
            ws_ui_rankdrop[ws_ui_rankdrop_count++] =
                WsUiDrop{items[i].x, items[i].y, items[i].width, items[i].height, items[i].rank, items[i].command};
    }
    ws_ui_prepass_count = m;
    ws_auto_ui_dense = dense_frame(m) ? 1 : 0;
    for (uint32_t i = 0; i < m; ++i)
        s_draws[i] = WsUiDraw{items[i].group_key, items[i].x, items[i].width, items[i].y, items[i].height, 0, i};
    ws_ui_group_assign(s_draws, m, dw, ws_auto_ui_dense, ws_auto_ui_in_place);
    for (uint32_t i = 0; i < m; ++i) {
        // Reverses the conversion made in ws_ui_prepass_add, from display-relative X back to the
        // command's own. With display start 0 and offset -320, anchor 0 becomes 320. Members of
        // one group can have different offsets, hence the step per item.
        items[i].anchor_x = s_draws[i].anchor + dx - items[i].offset;
        items[i].root = s_draws[i].root;
    }
    // Each group keeps to its top edge in the upper half of the picture, else to its bottom edge.
    const int32_t half_h = info.height != 0 ? info.height / 2 : 120;
    // Here a missing state gate counts as a match, so seeing both halves recently is enough for
    // sharing.
    const bool split_shared = ws_local_viewport_cfg && ws_mode != 2 && split_seen() && split_state_matches(true);
    for (uint32_t i = 0; i < m; ++i) {
        // An item that is its own root represents its group; the inner loops gather and then
        // update the members.
        if (items[i].root != i) continue;
        Box g{};
        bool full = true, any = false;
        for (uint32_t j = 0; j < m; ++j) {
            if (items[j].root != i) continue;
            const Box k{items[j].x, items[j].y, items[j].x + items[j].width, items[j].y + items[j].height};
            g = any ? Box{std::min(g.x0, k.x0), std::min(g.y0, k.y0), std::max(g.x1, k.x1), std::max(g.y1, k.y1)} : k;
            any = true;
            full = full && items[j].full_width;
        }
        // On a 240-line picture a group from 20 to 40 anchors at 20, one from 200 to 224 at 224.
        const int32_t anchor_y = (g.y0 + g.y1) / 2 < half_h ? g.y0 : g.y1;
        const int32_t centre = dw / 2;
        // Shared groups cross the centre, span at most half the width and a quarter of the height,
        // and were drawn with a display-wide area throughout. At width 320, a group from 100 to
        // 220 passes the horizontal tests, one from 160 to 200 does not.
        const bool shared = split_shared && full && g.x0 < centre && g.x1 > centre && g.x1 - g.x0 <= dw / 2 &&
                            g.y1 - g.y0 <= sh / 4;
        for (uint32_t j = 0; j < m; ++j) {
            if (items[j].root != i) continue;
            items[j].anchor_y = anchor_y;
            if (shared) {
                items[j].shared = 1;
                // Replaces the anchor from group assignment with the display centre, whichever
                // edge had been chosen.
                items[j].anchor_x = dx + dw / 2 - items[j].offset;
            }
        }
    }
}

// --- Render-pass checkpoints ---------------------------------------------------------------------

}  // extern "C"

namespace {

// The frame's analysis a render pass must put back, in one order for saving and restoring.
template <class F>
void each_prepass_block(F&& f) {
    // Arrays are copied at full capacity, so the size is constant whatever the counts. Generation,
    // order and nodes travel together, which keeps a restored order valid for the restored nodes.
    // Counters for the report are left out and keep running across a restore.
    f(ws_ui_prepass_nodes, sizeof ws_ui_prepass_nodes);
    f(&ws_ui_prepass_node_count, sizeof ws_ui_prepass_node_count);
    f(ws_ui_prepass_order, sizeof ws_ui_prepass_order);
    f(&ws_ui_prepass_gen, sizeof ws_ui_prepass_gen);
    f(&ws_ui_prepass_order_gen, sizeof ws_ui_prepass_order_gen);
    f(&ws_ui_prepass_order_count, sizeof ws_ui_prepass_order_count);
    f(ws_ui_prepass, sizeof ws_ui_prepass);
    f(&ws_ui_prepass_count, sizeof ws_ui_prepass_count);
    f(&ws_ui_prepass_rank, sizeof ws_ui_prepass_rank);
    f(&ws_auto_ui_dense, sizeof ws_auto_ui_dense);
}

}  // namespace

extern "C" {

uint32_t ws_ui_prepass_state_bytes(void) {
    uint32_t n = 0;
    each_prepass_block([&](void*, size_t bytes) { n += uint32_t(bytes); });
    return n;
}

// The buffer must hold ws_ui_prepass_state_bytes() bytes. The copy has no header or length, so it
// can only be read back with the same block list and order.
void ws_ui_prepass_state_save(uint8_t* out) {
    each_prepass_block([&](void* p, size_t bytes) {
        std::memcpy(out, p, bytes);
        out += bytes;
    });
}

void ws_ui_prepass_state_restore(const uint8_t* in) {
    each_prepass_block([&](void* p, size_t bytes) {
        std::memcpy(p, in, bytes);
        in += bytes;
    });
}

}  // extern "C"
