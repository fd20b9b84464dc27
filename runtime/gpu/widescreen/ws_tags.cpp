// ws_tags.cpp — the primitive tag tables and their taggers (see ws_tags.h). Compiled game code
// calls the sprite tagger through its callback table, so nothing here reaches the GPU's own state
// (the queries about the command being executed are in ws_hud.cpp).
#include "runtime/gpu/widescreen/ws_tags.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "runtime/core/memory.h"
#include "runtime/core/mod_arenas.h"
#include "runtime/gpu/gpu_internal.h"
#include "runtime/gpu/gpu_word_count.h"
#include "runtime/gpu/widescreen/ws_config.h"

extern "C" {

// Slots are found by hashing the packet key, and a tag lapses through its frame stamp instead of
// being removed. The slot counts must be powers of two, because indices are wrapped with a mask of
// N - 1.
WsScreenTag ws_tags[kWsTagSlots];
WsPacketTag ws_hud_anchor_tags[kWsTagSlots];
WsPacketTag ws_background_tags[kWsTagSlots];
WsPacketTag ws_reveal_clear_tags[kWsTagSlots];
WsPacketTag ws_screen_mask_tags[kWsTagSlots];
WsPacketTag ws_reveal_edge_tags[kWsTagSlots];
WsRadialMaskTag ws_radial_screen_mask_tags[kWsTagSlots];
WsRectTag ws_repeat_rect_tags[kWsRectTagSlots];
WsRectTag ws_feedback_rect_tags[kWsRectTagSlots];
WsPrimitiveRole ws_primitive_roles[kWsTagSlots];
uint32_t ws_background_tags_used = 0, ws_background_tag_frame = 0, ws_reveal_edge_tags_used = 0;
WsTagStats ws_hud_tag_stats = {}, ws_background_tag_stats = {};

}  // extern "C"

namespace {

// Its low two bits are clear, so the alignment test alone would accept it, and adding 4 to it
// would wrap to address 0.
constexpr uint32_t kEndMarker = 0xFFFFFFFCu;

// An occupied slot: screen tags and roles by their key, the others by their used flag.
inline bool occupied(const WsScreenTag& t) { return t.key != 0; }
inline bool occupied(const WsPrimitiveRole& t) { return t.key != 0; }
// Overload resolution prefers the two functions above, so this one serves the types that carry a
// used flag. Their key may outlive an invalidation, which is why the key isn't consulted here.
template <class T>
inline bool occupied(const T& t) {
    return t.used != 0;
}

// Slot choice, alike for every table: the first slot of the window holding the key or empty; else
// the stale slot with the largest offset; else the home slot, whatever its age (the new tag wins).
template <class T, uint32_t N>
T& choose_slot(T (&table)[N], uint32_t key, uint32_t window, uint32_t now) {
    // Dropping two bits sends neighbouring word addresses to neighbouring slots: in a 4096-slot
    // table key 0x1004 has home 1025. Keys 16384 apart share a home, which is what the window is
    // for.
    const uint32_t home = (key >> 2) & (N - 1);
    for (uint32_t i = 0; i < window; ++i) {
        T& t = table[(home + i) & (N - 1)];
        // A slot with the same key is reused at any age, so tagging a packet again overwrites its
        // old tag instead of adding a second one.
        if (!occupied(t) || t.key == key) return t;
    }
    // Scans from the far end down to offset 1; the home slot is left out because it is the
    // fallback anyway. The window must be at least 1, or window - 1 would wrap.
    for (uint32_t i = window - 1; i >= 1; --i) {
        T& t = table[(home + i) & (N - 1)];
        if (!ws_tag_fresh(t.stamp, now)) return t;
    }
    return table[home];
}

// The reader's rule: the first occupied slot with the key decides; it must be fresh and hold the
// command's word count and hash.
template <class T, uint32_t N>
const T* find_fresh(const T (&table)[N], uint32_t key, uint32_t words, uint64_t hash) {
    if (key == 0) return nullptr;
    const uint32_t home = (key >> 2) & (N - 1), now = ws_frame();
    for (uint32_t i = 0; i < kWsTagWindow; ++i) {
        const T& t = table[(home + i) & (N - 1)];
        if (!occupied(t) || t.key != key) continue;
        // A stale or mismatched tag ends the search with null. The word count and hash guard
        // against a game that has put a different command at the same address since it was tagged.
        return ws_tag_fresh(t.stamp, now) && t.words == words && t.hash == hash ? &t : nullptr;
    }
    return nullptr;
}

// The command of a packet, read after the common entry checks: an aligned header that is not the
// end marker, and readable command words after it.
struct PacketCommand {
    // Twelve words is the longest command ws_hud_command_words accepts. Only the first count
    // entries are filled; the rest stay uninitialised, so check count before reading a later word.
    uint32_t key, count;
    uint32_t words[12];
    uint8_t op() const { return uint8_t(words[0] >> 24); }
};
// The command starts one word after the packet header, and the key is that of the command word,
// not of the header. When this returns false, the contents of out must not be used.
bool read_packet(uint32_t packet, PacketCommand* out) {
    if ((packet & 3) != 0 || packet == kEndMarker) return false;
    if (!ws_hud_command_words(packet + 4, out->words, &out->count)) return false;
    out->key = psx_gpu_packet_key(packet + 4);
    return out->key != 0;
}

// Mode 2 goes by the configured aspect; any other mode goes by whether the horizontal scale
// differs from 1.
bool hud_gate() { return ws_mode == 2 ? ws_aspect_wider() != 0 : ws_xnum != ws_xden; }
bool wide_gate() { return ws_mode == 2 && ws_aspect_wider(); }
int8_t sign_of(int v) { return int8_t(v < 0 ? -1 : v > 0 ? 1 : 0); }

// Fills only the fields these tag types share. Whatever else the slot held survives, so the caller
// must set or clear its own fields.
template <class T>
void stamp_hashed(T& slot, const PacketCommand& c, uint32_t now) {
    slot.key = c.key;
    slot.stamp = now;
    slot.used = 1;
    slot.words = c.count;
    slot.hash = ws_packet_hash(c.words, c.count);
}

// A packet tag of one of the 4096-slot tables, with its side.
void store_packet_tag(WsPacketTag (&table)[kWsTagSlots], const PacketCommand& c, int8_t side, uint8_t projected) {
    const uint32_t now = ws_frame();
    WsPacketTag& t = choose_slot(table, c.key, kWsTagWindow, now);
    stamp_hashed(t, c, now);
    t.side = side;
    t.projected = projected;
}

void store_rect_tag(WsRectTag (&table)[kWsRectTagSlots], const PacketCommand& c, uint32_t value) {
    const uint32_t now = ws_frame();
    WsRectTag& t = choose_slot(table, c.key, kWsTagWindow, now);
    stamp_hashed(t, c, now);
    t.value = value;
}

// Counts the call before the gate, so tag_calls minus tag_rejected is the number of tags stored.
// last_tag_frame moves only when one is.
void tag_hud_prim(uint32_t packet, int side, uint8_t projected) {
    WsTagStats& st = ws_hud_tag_stats;
    ++st.tag_calls;
    PacketCommand c;
    if (!hud_gate() || !read_packet(packet, &c)) {
        ++st.tag_rejected;
        return;
    }
    store_packet_tag(ws_hud_anchor_tags, c, sign_of(side), projected);
    st.last_tag_frame = ws_frame();
}

// A screen-packet tag keyed by the packet header; its stretch fields are cleared.
WsScreenTag* tag_screen_packet(uint32_t packet, int32_t anchor_x, int32_t period, int32_t tile_w) {
    PacketCommand c;
    if (ws_mode == 0 || !read_packet(packet, &c)) return nullptr;
    const uint32_t key = psx_gpu_packet_key(packet);
    if (key == 0) return nullptr;
    const uint32_t now = ws_frame();
    WsScreenTag& t = choose_slot(ws_tags, key, kWsTagWindow, now);
    // The initialisers are positional, so their order must follow the declaration of WsScreenTag.
    t = WsScreenTag{key, now, anchor_x, period, tile_w, 1, c.count, ws_packet_hash(c.words, c.count), 0, 0, 0, 0};
    return &t;
}

// A role byte of a packet; the other role survives only for the same key in the same frame.
WsPrimitiveRole* role_slot(uint32_t packet, bool* same) {
    const uint32_t key = psx_gpu_packet_key(packet);
    if (key == 0) return nullptr;
    const uint32_t now = ws_frame();
    WsPrimitiveRole& r = choose_slot(ws_primitive_roles, key, kWsRoleWindow, now);
    *same = r.key == key && r.stamp == now;
    r.key = key;
    r.stamp = now;
    return &r;
}

}  // namespace

extern "C" {

uint64_t ws_packet_hash(const uint32_t* words, uint32_t count) { return gpu_packet_hash(words, int(count)); }

// Accepts a command lying wholly in main RAM or in a mod's DMA memory. Both outputs are written
// only after every check has passed, so a failed call leaves them as they were.
bool ws_hud_command_words(uint32_t address, uint32_t words[12], uint32_t* count) {
    const uint32_t phys = address & 0x1FFFFFFFu;
    // The size is compared first so that the unsigned subtraction can't wrap. With 2 MiB of RAM, a
    // 20-byte command may start at 0x1FFFEC at the latest.
    const auto in_ram = [&](uint32_t bytes) { return g_psx_ram_size >= bytes && phys <= g_psx_ram_size - bytes; };
    // The length is known only from the opcode, so the first word is checked alone, and the whole
    // range again once n is known.
    if (!in_ram(4) && !psx_mod_gpu_dma_memory_contains(address, 4)) return false;
    const uint32_t first = psx_read_word(address);
    const uint32_t op = first >> 24;
    if (op < 0x20 || op > 0x7F) return false;
    const int n = gpu_word_count(op);
    // The upper bound keeps the copy below inside words[12].
    if (n < 1 || n > 12) return false;
    if (!in_ram(4u * uint32_t(n)) && !psx_mod_gpu_dma_memory_contains(address, 4u * uint32_t(n))) return false;
    words[0] = first;
    for (int i = 1; i < n; ++i) words[i] = psx_read_word(address + 4u * uint32_t(i));
    *count = uint32_t(n);
    return true;
}

// Finds the bounding box, then demands that the four vertices occupy its four different corners,
// in any order.
int ws_axis_aligned_quad(const int32_t xs[4], const int32_t ys[4]) {
    int32_t lx = xs[0], hx = xs[0], ly = ys[0], hy = ys[0];
    for (int i = 1; i < 4; ++i) {
        lx = xs[i] < lx ? xs[i] : lx;
        hx = xs[i] > hx ? xs[i] : hx;
        ly = ys[i] < ly ? ys[i] : ly;
        hy = ys[i] > hy ? ys[i] : hy;
    }
    unsigned corners = 0;
    for (int i = 0; i < 4; ++i) {
        int bit;
        // Bit 0 of the corner number means right, bit 1 means bottom. (0,0), (10,0), (0,5), (10,5)
        // give corners 0 to 3 and a mask of 0xF. A quad of zero width never takes the right-hand
        // branch, so its mask stays incomplete and the result is 0.
        if (xs[i] == lx) bit = 0;
        else if (xs[i] == hx) bit = 1;
        else return 0;
        if (ys[i] == ly) bit += 0;
        else if (ys[i] == hy) bit += 2;
        else return 0;
        corners |= 1u << bit;
    }
    return corners == 0xF;
}

// --- Taggers ----------------------------------------------------------------------------------

void gpu_ws_tag_hud_prim(uint32_t packet, int side) { tag_hud_prim(packet, side, 0); }
void gpu_ws_tag_hud_prim_projected(uint32_t packet, int side) { tag_hud_prim(packet, side, 1); }

void gpu_ws_tag_background_prim(uint32_t packet) {
    WsTagStats& st = ws_background_tag_stats;
    ++st.tag_calls;
    PacketCommand c;
    // c is uninitialised unless read_packet succeeded, so the opcode is taken only then.
    const bool read = wide_gate() && read_packet(packet, &c);
    const uint8_t op = read ? c.op() : 0;
    // Bit 1 of a GP0 drawing opcode selects semi-transparency, so opaque polygons and opaque
    // variable-size textured rectangles pass: 2Ch is accepted, 2Eh is rejected.
    if (!read || !((op <= 0x3F && !(op & 2)) || op == 0x64 || op == 0x65)) {
        ++st.tag_rejected;
        return;
    }
    store_packet_tag(ws_background_tags, c, 0, 0);
    // Stays set until ws_gpu_invalidate_tags clears it or a state restore overwrites it; tags
    // growing stale don't reset it.
    ws_background_tags_used = 1;
    ws_background_tag_frame = ws_frame();
    st.last_tag_frame = ws_frame();
}

void gpu_ws_tag_black_reveal_rect(uint32_t packet) {
    PacketCommand c;
    if (!wide_gate() || !read_packet(packet, &c) || (c.op() != 0x64 && c.op() != 0x65)) return;
    store_packet_tag(ws_reveal_clear_tags, c, 0, 0);
}

void gpu_ws_tag_repeat_rect(uint32_t packet, int period) {
    PacketCommand c;
    if (!wide_gate() || period < 1 || period > 4096 || !read_packet(packet, &c)) return;
    if (c.op() != 0x64 && c.op() != 0x65) return;
    // In a variable-size textured rectangle, word 3 holds height over width, and the low byte of
    // word 2 is u.
    const uint32_t width = c.words[3] & 0xFFFF, height = c.words[3] >> 16, u = c.words[2] & 0xFF;
    // The texture span may not run past column 255: u 192 with width 64 just fits, width 65 is
    // refused.
    if (width < 1 || width > 256 || u + width > 256 || height < 1 || height > 511) return;
    store_rect_tag(ws_repeat_rect_tags, c, uint32_t(period));
}

void gpu_ws_tag_feedback_rect(uint32_t packet) {
    PacketCommand c;
    // Unlike the repeat and reveal taggers, this one also takes the semi-transparent forms 66h and
    // 67h.
    if (!wide_gate() || !read_packet(packet, &c) || c.op() < 0x64 || c.op() > 0x67) return;
    store_rect_tag(ws_feedback_rect_tags, c, 1);
}

void gpu_ws_tag_screen_mask_quad(uint32_t packet) {
    PacketCommand c;
    // Five words are a flat quad: one colour word and four vertices.
    if (!wide_gate() || !read_packet(packet, &c) || c.count != 5 || (c.op() != 0x28 && c.op() != 0x2A)) return;
    store_packet_tag(ws_screen_mask_tags, c, 0, 0);
}

void gpu_ws_tag_reveal_edge_quad(uint32_t packet, int edge) {
    // Only the low two bits count, so 4 is refused just as 0 is.
    edge &= 3;
    PacketCommand c;
    if (edge == 0 || !wide_gate() || !read_packet(packet, &c)) return;
    const uint8_t op = c.op();
    const bool flat = op >= 0x28 && op <= 0x2B && c.count == 5;
    // The texture coordinates sit in the low halves of words 2, 4, 6 and 8; the high halves hold
    // other data and are ignored. Call this only for a nine-word command, as the order of the
    // tests below ensures, since later words are otherwise unset.
    const auto one_texel = [&] {
        const uint32_t uv = c.words[2] & 0xFFFF;
        return (c.words[4] & 0xFFFF) == uv && (c.words[6] & 0xFFFF) == uv && (c.words[8] & 0xFFFF) == uv;
    };
    const bool textured = op >= 0x2C && op <= 0x2F && c.count == 9 && one_texel();
    if (!flat && !textured) return;
    // Edge 1 is stored as side -1, edge 2 as 1 and edge 3 as 0.
    store_packet_tag(ws_reveal_edge_tags, c, int8_t(edge == 1 ? -1 : edge == 2 ? 1 : 0), 0);
    ws_reveal_edge_tags_used = 1;
}

void gpu_ws_tag_radial_screen_mask_quad(uint32_t packet, float scale) {
    // The explicit finite test is needed for NaN, which would slip through both range comparisons
    // because each is false for it.
    if (!std::isfinite(scale) || scale < 1.0f || scale > 64.0f) return;
    PacketCommand c;
    if (!wide_gate() || !read_packet(packet, &c)) return;
    const uint8_t op = c.op();
    // A shaded quad carries a colour for every vertex, hence eight words instead of five.
    const bool flat = (op == 0x28 || op == 0x2A) && c.count == 5, shaded = (op == 0x38 || op == 0x3A) && c.count == 8;
    if (!flat && !shaded) return;
    const uint32_t now = ws_frame();
    WsRadialMaskTag& t = choose_slot(ws_radial_screen_mask_tags, c.key, kWsTagWindow, now);
    // Clears what stamp_hashed doesn't write, so nothing from the slot's former tag remains.
    t = WsRadialMaskTag{};
    stamp_hashed(t, c, now);
    t.scale = scale;
}

void gpu_ws_tag_screen_prim(uint32_t packet, int anchor_x) { tag_screen_packet(packet, anchor_x, 0, 0); }

void gpu_ws_tag_tiled_strip(uint32_t packet, int anchor_x, int period, int tile_w) {
    // The period has no lower test of its own: it is at least tile_w, which is at least 1. Tile 64
    // with period 64 is accepted, with period 32 refused.
    if (tile_w < 1 || tile_w > 256 || tile_w > period || period > 4096) return;
    tag_screen_packet(packet, anchor_x, period, tile_w);
}

void gpu_ws_tag_stretched_prim(uint32_t packet, int src_left, int src_right, int left_anchor, int right_anchor) {
    // An empty or reversed source span is refused, so stored spans have a positive width.
    if (src_left >= src_right) return;
    // The left anchor doubles as the tag's ordinary anchor_x.
    if (WsScreenTag* t = tag_screen_packet(packet, left_anchor, 0, 0)) {
        t->stretch_src_left = src_left;
        t->stretch_src_right = src_right;
        t->stretch_left_anchor = left_anchor;
        t->stretch_right_anchor = right_anchor;
    }
}

// Takes the packet address from guest register 4, the first argument register of the MIPS calling
// convention, and the anchor from guest memory at ws_anchor_addr.
void psx_ws_sprite_tag(CPUState* ctx) {
    if (!ctx || ws_mode == 0 || ws_anchor_addr == 0) return;
    const uint32_t key = psx_gpu_packet_key(ctx->gpr[4]);
    if (key == 0) return;
    // The anchor is a signed halfword: 0xFFF0 becomes -16.
    const int32_t anchor = int16_t(ctx->read_word(ws_anchor_addr) & 0xFFFF);
    const uint32_t now = ws_frame();
    WsScreenTag& t = choose_slot(ws_tags, key, kWsTagWindow, now);
    t.key = key;
    t.stamp = now;
    t.anchor_x = anchor;
    t.period = 0;
    t.tile_w = 0;
    // No command is read here, so the slot's words and hash don't describe this packet, and the
    // flag has to say so.
    t.hashed = 0;
    ws_last_tag_stamp = now;
}

void gpu_ws_tag_hud_primitive(uint32_t packet, int side) {
    bool same = false;
    if (WsPrimitiveRole* r = role_slot(packet, &same)) {
        // HUD and world roles given to one packet within a frame coexist; the first call in a
        // later frame drops the other role.
        if (!same) r->world = 0;
        r->hud_side = sign_of(side);
    }
}

void gpu_ws_tag_world_primitive(uint32_t packet, int world) {
    bool same = false;
    if (WsPrimitiveRole* r = role_slot(packet, &same)) {
        if (!same) r->hud_side = 0;
        r->world = world != 0;
    }
}

// --- Queries ------------------------------------------------------------------------------------


void gpu_ws_get_tag_stats(WsTagStats* hud, WsTagStats* background) {
    if (hud) *hud = ws_hud_tag_stats;
    if (background) *background = ws_background_tag_stats;
}

void gpu_ws_get_role_stats(WsTagStats* hud, WsTagStats* world) {
    // The role taggers keep no counters, so both outputs are zeroed instead of being left unset.
    if (hud) *hud = WsTagStats{};
    if (world) *world = WsTagStats{};
}

int ws_screen_mask_tagged(uint32_t packet_key, int words, uint64_t hash) {
    return find_fresh(ws_screen_mask_tags, packet_key, uint32_t(words), hash) != nullptr;
}

// Takes the address of the first command word, matching the key read_packet stores; the header
// address would give a different key.
int ws_reveal_clear_tagged(uint32_t address, int words, uint64_t hash) {
    return find_fresh(ws_reveal_clear_tags, psx_gpu_packet_key(address), uint32_t(words), hash) != nullptr;
}

int ws_feedback_rect_tagged(uint32_t address, int words, uint64_t hash) {
    return find_fresh(ws_feedback_rect_tags, psx_gpu_packet_key(address), uint32_t(words), hash) != nullptr;
}

const WsPacketTag* ws_reveal_edge_tag(uint32_t packet_key, int words, uint64_t hash) {
    return find_fresh(ws_reveal_edge_tags, packet_key, uint32_t(words), hash);
}

const WsRadialMaskTag* ws_radial_mask_tag(uint32_t packet_key, int words, uint64_t hash) {
    return find_fresh(ws_radial_screen_mask_tags, packet_key, uint32_t(words), hash);
}

const WsRectTag* ws_repeat_rect_tag(uint32_t address, int words, uint64_t hash) {
    return find_fresh(ws_repeat_rect_tags, psx_gpu_packet_key(address), uint32_t(words), hash);
}

// Unlike find_fresh, this passes over a stale match and keeps looking, and it compares no hash.
// Its window must equal the one role_slot stores with, or roles placed further out would be
// missed.
const WsPrimitiveRole* ws_role_find(uint32_t packet_key) {
    if (packet_key == 0) return nullptr;
    const uint32_t home = (packet_key >> 2) & (kWsTagSlots - 1), now = ws_frame();
    for (uint32_t i = 0; i < kWsRoleWindow; ++i) {
        const WsPrimitiveRole& r = ws_primitive_roles[(home + i) & (kWsTagSlots - 1)];
        if (r.key == packet_key && ws_tag_fresh(r.stamp, now)) return &r;
    }
    return nullptr;
}

int ws_role_is_world_packet(uint32_t packet_key) {
    const WsPrimitiveRole* r = ws_role_find(packet_key);
    return r != nullptr && r->world != 0;
}

// --- Lifecycle ----------------------------------------------------------------------------------

void ws_gpu_invalidate_tags(void) {
    // Only the used flags are cleared; keys and hashes remain, so a reader must test occupied()
    // before it trusts a key.
    for (WsPacketTag* table : {ws_hud_anchor_tags, ws_background_tags, ws_reveal_clear_tags, ws_screen_mask_tags,
                               ws_reveal_edge_tags})
        for (uint32_t i = 0; i < kWsTagSlots; ++i) table[i].used = 0;
    for (WsRadialMaskTag& t : ws_radial_screen_mask_tags) t.used = 0;
    for (WsRectTag& t : ws_repeat_rect_tags) t.used = 0;
    for (WsRectTag& t : ws_feedback_rect_tags) t.used = 0;
    ws_background_tags_used = 0;
    ws_reveal_edge_tags_used = 0;
    // Dates the last sprite tag 1000 frames back, so that it no longer counts as recent.
    ws_last_tag_stamp = ws_frame() - 1000;
}

}  // extern "C"

namespace {

// Everything a render pass must put back, in one order for saving and restoring.
template <class F>
void each_tag_block(F&& f) {
    f(ws_tags, sizeof ws_tags);
    f(ws_hud_anchor_tags, sizeof ws_hud_anchor_tags);
    f(ws_background_tags, sizeof ws_background_tags);
    f(ws_reveal_clear_tags, sizeof ws_reveal_clear_tags);
    f(ws_screen_mask_tags, sizeof ws_screen_mask_tags);
    f(ws_reveal_edge_tags, sizeof ws_reveal_edge_tags);
    f(ws_radial_screen_mask_tags, sizeof ws_radial_screen_mask_tags);
    f(ws_repeat_rect_tags, sizeof ws_repeat_rect_tags);
    f(ws_feedback_rect_tags, sizeof ws_feedback_rect_tags);
    f(ws_primitive_roles, sizeof ws_primitive_roles);
    f(&ws_background_tags_used, sizeof ws_background_tags_used);
    f(&ws_background_tag_frame, sizeof ws_background_tag_frame);
    f(&ws_reveal_edge_tags_used, sizeof ws_reveal_edge_tags_used);
    f(&ws_last_tag_stamp, sizeof ws_last_tag_stamp);
}

}  // namespace

extern "C" {

// The size a caller must provide for the save buffer.
uint32_t ws_tags_state_bytes(void) {
    uint32_t n = 0;
    each_tag_block([&](void*, size_t bytes) { n += uint32_t(bytes); });
    return n;
}

void ws_tags_state_save(uint8_t* out) {
    each_tag_block([&](void* p, size_t bytes) {
        std::memcpy(out, p, bytes);
        // out is captured by reference, so each block lands right behind the previous one without
        // padding.
        out += bytes;
    });
}

// Expects a buffer written by ws_tags_state_save with the same table layout. Stamps come back as
// saved, so the age of a restored tag is measured against the frame counter at the time it is
// read.
void ws_tags_state_restore(const uint8_t* in) {
    each_tag_block([&](void* p, size_t bytes) {
        std::memcpy(p, in, bytes);
        in += bytes;
    });
}

}  // extern "C"
