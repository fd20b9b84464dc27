// ws_ui_group.h — auto-UI placement: joins the prepass items (ws_ui_prepass.h) into interface
// groups with one anchor each, and moves each rectangle, quad and triangle of an item while the
// list executes, so that in scaled mode the game's 2-D interface keeps its 4:3 shape at the left
// edge, the centre or the right edge of the wide picture. Optionally interface elements also
// shrink on displays wider than 16:9, and in split-screen mode centred elements are drawn once into
// each half. Also the three auto-UI switches and the JSON report of the last analysis.
//
// Nothing fails loudly: a missing or stale item leaves the primitive as the game drew it, and no
// width or height becomes smaller than 1. The draw path allocates nothing. Emulation thread only.
#pragma once

#include <cstdint>

extern "C" {

// The record group assignment works on; x and anchor relative to the display's left edge.
struct WsUiDraw {
    uint32_t group_key;
    int32_t x, width, y, height;
    int32_t anchor;  // output
    uint32_t root;   // output: the index of the record representing its group
};

inline constexpr int32_t kWsUiJoinGap = 24;

extern uint32_t ws_auto_ui_squash, ws_auto_ui_in_place, ws_auto_ui_proportional;
extern uint64_t ws_auto_ui_candidate_count, ws_auto_ui_transform_count;
// -1 normally; 0 or 1 while the GP0 execution draws the first or second copy of a shared element.
extern int32_t ws_shared_ui_copy;

// Turning auto-UI on or off discards the current analysis.
void gpu_ws_set_auto_ui_squash(int on);
void gpu_ws_set_auto_ui_in_place(int on);
void gpu_ws_set_auto_ui_proportional(int on);

void ws_ui_group_assign(WsUiDraw* draws, uint64_t count, int32_t display_w, uint32_t dense, uint32_t in_place);
// The edge rule for one box: 0, display_w / 2 or display_w.
int32_t ws_ui_anchor_for_bounds(uint32_t x, uint32_t width, int32_t display_w);

// The prepass item of the command being executed (a `const WsUiItem*`), or null. A word mismatch
// makes the rest of the list's analysis stale.
const void* ws_auto_ui_item(void);
// The proportional factor: 1 unless proportional sizing is on (then below 1 beyond 16:9).
double ws_auto_ui_size(void);
int ws_auto_ui_transform_rect(int32_t* x, int32_t* y, int32_t* w, int32_t* h);
void ws_auto_ui_transform_quad(int32_t xs[4], int32_t ys[4]);
void ws_auto_ui_transform_part(int32_t xs[3], int32_t ys[3]);
// Moves the vertices of an interface element presented again from copied words (3 or 4 vertices;
// `rectangle`: the vertices are a rectangle's corners). 1 when it changed them.
int gpu_ws_copy_presented_ui(uint32_t packet, const uint32_t* words, uint32_t word_count, int32_t* xs, int32_t* ys,
                             uint32_t vertex_count, uint32_t rectangle);
// The members of one JSON object (no braces) describing the last analysis; returns the length
// written (the text stops short of the buffer's end; at least 1 byte of room is needed).
int psx_ws_ui_groups_json(char* buffer, uint64_t size);

}  // extern "C"
