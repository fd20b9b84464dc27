// ws_tags.h — primitive tags: what mods, compiled game code and the engine itself tell the
// widescreen engine about single GPU packets (HUD elements and their side, world geometry,
// backdrops, screen masks, reveal edges, feedback and repeated rectangles, screen-packet anchors,
// strips and stretches), and the question the drawing path asks for every primitive it executes:
// was the packet of this command tagged, and as what.
//
// Every table is a fixed array keyed by `psx_gpu_packet_key` of a packet address, probed from the
// home slot (key >> 2, masked) over a small window. A tag holds the frame stamp it was set in and
// is fresh while the unsigned age (now - stamp) is at most 2; nothing clears tags between frames.
// Most tags also hold the word count and content hash of the command, so that a packet buffer the
// game reuses for other content no longer matches. Taggers never report errors: a refused tag is
// not stored (the HUD and background taggers count it). Emulation thread only; no locks.
#pragma once

#include <cstdint>

#include "psx_cpu.h"

extern "C" {

inline constexpr uint32_t kWsTagSlots = 4096;
inline constexpr uint32_t kWsRectTagSlots = 256;
inline constexpr uint32_t kWsTagWindow = 8;
inline constexpr uint32_t kWsRoleWindow = 4;
inline constexpr uint32_t kWsTagFreshAge = 2;
// The packet content hash of zero words.
inline constexpr uint64_t kWsEmptyPacketHash = 0x44BD2BD473CCF799ull;

// Screen-packet and sprite tags (`ws_tags`). A sprite tag is unhashed and matches by key and age;
// the stretch fields are set only by stretched tags and cleared by the other screen-packet tags.
struct WsScreenTag {
    uint32_t key, stamp;  // key 0: empty
    int32_t anchor_x, period, tile_w;
    uint32_t hashed, words;
    uint64_t hash;
    int32_t stretch_src_left, stretch_src_right, stretch_left_anchor, stretch_right_anchor;
};
struct WsPacketTag {
    uint32_t key, stamp;
    int8_t side;  // -1 left, 0 centre or none, +1 right
    uint8_t used, projected;
    uint32_t words;
    uint64_t hash;
};
struct WsRadialMaskTag {
    uint32_t key, stamp;
    uint8_t used;
    uint32_t words;
    uint64_t hash;
    float scale;  // 1.0 .. 64.0
};
struct WsRectTag {
    uint32_t key, stamp;
    uint32_t value;  // the repeat period, or 1 for feedback rectangles
    uint8_t used;
    uint32_t words;
    uint64_t hash;
};
struct WsPrimitiveRole {
    uint32_t key, stamp;  // key 0: empty
    int8_t hud_side;
    uint8_t world;
};
struct WsTagStats {
    uint64_t tag_calls, tag_rejected, hit, stale, guard_mismatch;
    uint32_t last_tag_frame, last_hit_frame;
};

extern WsScreenTag ws_tags[kWsTagSlots];
extern WsPacketTag ws_hud_anchor_tags[kWsTagSlots];
extern WsPacketTag ws_background_tags[kWsTagSlots];
extern WsPacketTag ws_reveal_clear_tags[kWsTagSlots];
extern WsPacketTag ws_screen_mask_tags[kWsTagSlots];
extern WsPacketTag ws_reveal_edge_tags[kWsTagSlots];
extern WsRadialMaskTag ws_radial_screen_mask_tags[kWsTagSlots];
extern WsRectTag ws_repeat_rect_tags[kWsRectTagSlots];
extern WsRectTag ws_feedback_rect_tags[kWsRectTagSlots];
extern WsPrimitiveRole ws_primitive_roles[kWsTagSlots];
extern uint32_t ws_background_tags_used, ws_background_tag_frame, ws_reveal_edge_tags_used;
extern WsTagStats ws_hud_tag_stats, ws_background_tag_stats;

// --- Shared routines --------------------------------------------------------------------------
// The packet content hash: FNV-1a-64 from 0x14650FB0739D0383 over the words' bytes (low first),
// then one more step on the word count.
uint64_t ws_packet_hash(const uint32_t* words, uint32_t count);
// 1 when the tag stamped `stamp` is fresh now (unsigned age at most 2).
inline int ws_tag_fresh(uint32_t stamp, uint32_t now) { return now - stamp <= kWsTagFreshAge; }
// Reads the drawing command at `address` (the word after a packet header): in RAM or in the mod
// GPU-DMA memory, command 0x20..0x7F, a fixed word count of 1 to 12. False otherwise.
bool ws_hud_command_words(uint32_t address, uint32_t words[12], uint32_t* count);
// True when the four vertices are exactly the four corners of their bounding box (never for a
// quad of zero width or height).
int ws_axis_aligned_quad(const int32_t xs[4], const int32_t ys[4]);

// --- Taggers (mods through the mod API; addresses are linked-list packet headers) ---------------
void gpu_ws_tag_hud_prim(uint32_t packet, int side);
void gpu_ws_tag_hud_prim_projected(uint32_t packet, int side);
void gpu_ws_tag_hud_primitive(uint32_t packet, int side);
void gpu_ws_tag_world_primitive(uint32_t packet, int world);
void gpu_ws_tag_screen_mask_quad(uint32_t packet);
void gpu_ws_tag_reveal_edge_quad(uint32_t packet, int edge);  // 1 left, 2 right, 3 both
void gpu_ws_tag_radial_screen_mask_quad(uint32_t packet, float scale);
void gpu_ws_tag_feedback_rect(uint32_t packet);
void gpu_ws_tag_background_prim(uint32_t packet);
void gpu_ws_tag_black_reveal_rect(uint32_t packet);
void gpu_ws_tag_repeat_rect(uint32_t packet, int period);
void gpu_ws_tag_screen_prim(uint32_t packet, int anchor_x);
void gpu_ws_tag_tiled_strip(uint32_t packet, int anchor_x, int period, int tile_w);
void gpu_ws_tag_stretched_prim(uint32_t packet, int src_left, int src_right, int left_anchor, int right_anchor);
// The sprite-tag hook of compiled game code: tags the packet in register a0 with the signed low
// half of the guest word at the configured anchor address.
void psx_ws_sprite_tag(CPUState* ctx);

// --- Queries ------------------------------------------------------------------------------------
// 1 when the command being executed came from a packet with a fresh screen-packet or sprite tag.
// Hashed tags answer only in scaled mode, only for the packet header, and only while the command's
// words are those tagged.
int psx_ws_prim_is_tagged(void);
// The fresh screen-packet tag of the header key, or the sprite tag of either key, that the query
// above matches (null: none); shared with the HUD anchors.
const WsScreenTag* ws_tags_match_current(void);
void gpu_ws_get_tag_stats(WsTagStats* hud, WsTagStats* background);
// Role statistics are not collected: both records read as zeros.
void gpu_ws_get_role_stats(WsTagStats* hud, WsTagStats* world);
// Readers of the command being executed: the fresh tag of that key whose word count and content
// hash match (null or 0: none). Screen masks by packet key; reveal clears and feedback rectangles
// by the command's address.
int ws_screen_mask_tagged(uint32_t packet_key, int words, uint64_t hash);
int ws_reveal_clear_tagged(uint32_t address, int words, uint64_t hash);
int ws_feedback_rect_tagged(uint32_t address, int words, uint64_t hash);
const WsPacketTag* ws_reveal_edge_tag(uint32_t packet_key, int words, uint64_t hash);
const WsRadialMaskTag* ws_radial_mask_tag(uint32_t packet_key, int words, uint64_t hash);
const WsRectTag* ws_repeat_rect_tag(uint32_t address, int words, uint64_t hash);
// The fresh role record of a packet key (null: none), and whether it declares world geometry: such a
// packet keeps its view, and in native-wide drawing its vertices' x take all 16 bits of the word.
const WsPrimitiveRole* ws_role_find(uint32_t packet_key);
int ws_role_is_world_packet(uint32_t packet_key);

// --- Lifecycle ----------------------------------------------------------------------------------
// GPU reset and snapshot load: the used flags of the packet-tag tables and the two flags cleared,
// the latest sprite-tag stamp 1000 frames back; screen tags and roles expire by themselves.
void ws_gpu_invalidate_tags(void);
// Render-pass checkpoints: every tag table with its flags and stamps.
uint32_t ws_tags_state_bytes(void);
void ws_tags_state_save(uint8_t* out);
void ws_tags_state_restore(const uint8_t* in);

}  // extern "C"
