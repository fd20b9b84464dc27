// ws_ui_prepass.h — the auto-UI prepass over GPU linked lists: before the GPU executes a frame's
// ordering table, the list is walked once, the 2-D primitives drawn at its top rank that look like
// interface elements are collected as items, and the items are joined into interface groups with
// one horizontal and one vertical anchor each (ws_ui_group.h places them while the list executes).
//
// Two feeds: the timed walk (the DMA starts the prepass on the list in guest memory, then checks
// every node it reaches against what the prepass saw and drops the analysis when the game changed
// the list in between) and the copied walk (the DMA hands over every node as it copies the list).
// Every table is a fixed array: 8192 nodes, 2048 items; limits drop, never fail. Emulation thread
// only, inside the DMA transfer.
#pragma once

#include <cstdint>

#include "runtime/gpu/gpu_display.h"

extern "C" {

inline constexpr uint32_t kWsUiNodeCap = 8192;
inline constexpr uint32_t kWsUiItemCap = 2048;
inline constexpr uint16_t kWsUiNoRank = 0xFFFF;

struct WsUiNode {
    uint32_t key, header, words;
    uint64_t hash;  // of the node's words; the hash of zero words for an empty node
};

struct WsUiItem {
    uint32_t group_key;
    int32_t x, width, y, height;  // x relative to the display's left edge
    int32_t anchor_x;             // in the command's drawing coordinates
    uint32_t root;                // index of the item's interface group
    uint32_t source_key;          // packet key of the command's first word
    uint16_t rank;
    int32_t y2, height2;  // the pair the selection rules and the debug output read
    int32_t offset;       // drawing offset X minus the buffer X at the command
    uint8_t command, full_width, shared, not_axis;
    int32_t anchor_y;
    uint32_t words;
    uint64_t hash;
};

struct WsUiDrop {
    int32_t x, y, width, height;
    uint16_t rank;
    uint8_t command;
};

// Indices of `ws_ui_reject`.
enum : int {
    kWsUiRejectOpcode,
    kWsUiRejectNotAxis,
    kWsUiRejectDegenerate,
    kWsUiRejectTooBig,
    kWsUiRejectCap,
    kWsUiRejectRank,
    kWsUiRejectStale,
    kWsUiBackingPanels,
    kWsUiEnclosedParts,
    kWsUiRejectCount
};
// Stale reasons (`ws_ui_stale_why`, kept across walks).
enum : int {
    kWsUiStaleItemWords = 1,  // an item's words differ when it is executed
    kWsUiStaleNoNode = 2,
    kWsUiStaleHeader = 3,
    kWsUiStaleWordCount = 4,
    kWsUiStaleNodeWords = 5,
};

extern WsUiNode ws_ui_prepass_nodes[kWsUiNodeCap];
extern uint32_t ws_ui_prepass_node_count;
extern uint16_t ws_ui_prepass_order[kWsUiNodeCap];
extern uint32_t ws_ui_prepass_gen, ws_ui_prepass_order_gen, ws_ui_prepass_order_count;
extern WsUiItem ws_ui_prepass[kWsUiItemCap];
extern uint32_t ws_ui_prepass_count;
extern uint32_t ws_ui_reject[kWsUiRejectCount];
extern uint32_t ws_ui_stale_why[6];
extern uint32_t ws_ui_stale_addr;
extern WsUiDrop ws_ui_rankdrop[8];
extern uint32_t ws_ui_rankdrop_count;
extern uint16_t ws_ui_prepass_rank;
extern uint32_t ws_auto_ui_dense;
// The GPU's ordering-table rank of the list being executed (0xFFFF before its first empty node).
extern uint16_t gp0_ot_rank;

// The copied walk's state.
struct WsNativeList {
    GpuDisplayInfo display;
    uint32_t active;
    int32_t area_left, area_right, offset_x;
    uint16_t rank, top_rank;
    uint32_t nodes;  // nodes counted (the copied walk records none)
};
extern WsNativeList ws_native_list;

// --- The DMA's calls ----------------------------------------------------------------------------
void gpu_ws_begin_linked_list(void);
void gpu_ws_end_linked_list(void);
void gpu_ws_restore_linked_list_rank(int32_t rank);  // negative: no rank
void gpu_ws_prepass_linked_list(uint32_t start);
void gpu_ws_validate_linked_list_header(uint32_t address, uint32_t header);
void gpu_ws_validate_linked_list_node(uint32_t address, uint32_t count);
void gpu_ws_native_list_begin(void);
void gpu_ws_native_list_node(uint32_t address, uint32_t header, const uint32_t* words);
void gpu_ws_native_list_end(void);

// What the DMA told the engine: counts of each call, the last prepass start and restored rank.
struct WsListNotes {
    uint64_t begins, ends, prepasses, restores, headers, nodes, native_nodes;
    uint32_t last_prepass_start;
    int32_t last_rank;
};
// For tests.
void gpu_ws_list_notes(WsListNotes* out);
void gpu_ws_list_notes_reset(void);

// --- Pieces -------------------------------------------------------------------------------------
// The node with that key (the earliest in list order when several share it), or null.
const WsUiNode* ws_ui_prepass_find_node(uint32_t key);
// The index order: key ascending, then position ascending (qsort form over u16 positions).
int ws_ui_prepass_order_cmp(const void* a, const void* b);
// Considers one command of the list.
void ws_ui_prepass_add(const uint32_t* words, uint32_t count, uint32_t address, uint16_t rank, uint32_t full_width,
                       int32_t offset_x, int32_t buffer_x);
// Selects, groups and anchors the items collected for a list whose top rank is `top_rank`.
void ws_ui_prepass_finalize(uint16_t top_rank);
// Drops the current analysis (items, nodes, rank, dense flag) and advances the generation.
void ws_ui_prepass_discard(void);
// Drops it as stale for `reason`, noting the packet key.
void ws_ui_prepass_stale(int reason, uint32_t key);
// 1 when the first item with this source key is marked shared by both split-screen views.
int ws_ui_prepass_shared(uint32_t packet_key);

// Render-pass checkpoints: the nodes, their order, the candidate items, the rank and the dense flag.
uint32_t ws_ui_prepass_state_bytes(void);
void ws_ui_prepass_state_save(uint8_t* out);
void ws_ui_prepass_state_restore(const uint8_t* in);

}  // extern "C"
