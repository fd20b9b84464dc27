// widescreen_list_least.cpp — LEAST FORM of the widescreen engine's GPU linked-list notes (see
// widescreen_gpu.h): widescreen is off, so the notes change nothing; they are only counted.
#include "runtime/gpu/widescreen/widescreen_gpu.h"

namespace {
WsListNotes s_notes{0, 0, 0, 0, 0, 0, 0, 0, -1};
}

extern "C" {

void gpu_ws_begin_linked_list(void) { ++s_notes.begins; }
void gpu_ws_end_linked_list(void) { ++s_notes.ends; }
void gpu_ws_prepass_linked_list(uint32_t start) {
    ++s_notes.prepasses;
    s_notes.last_prepass_start = start;
}
void gpu_ws_restore_linked_list_rank(int32_t rank) {
    ++s_notes.restores;
    s_notes.last_rank = rank;
}
void gpu_ws_validate_linked_list_header(uint32_t, uint32_t) { ++s_notes.headers; }
void gpu_ws_validate_linked_list_node(uint32_t, uint32_t) { ++s_notes.nodes; }
void gpu_ws_native_list_begin(void) {}
void gpu_ws_native_list_node(uint32_t, uint32_t, const uint32_t*) { ++s_notes.native_nodes; }
void gpu_ws_native_list_end(void) {}

void gpu_ws_list_notes(WsListNotes* out) {
    if (out) *out = s_notes;
}
void gpu_ws_list_notes_reset(void) { s_notes = WsListNotes{0, 0, 0, 0, 0, 0, 0, 0, -1}; }

}  // extern "C"
