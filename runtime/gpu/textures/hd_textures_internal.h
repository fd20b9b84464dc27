// hd_textures_internal.h — the texture-replacement front's session, shared by its source files
// (configuration, tracking, acquisition, residency). Nothing outside the front includes it.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "runtime/gpu/textures/hashed_pack.h"
#include "runtime/gpu/textures/hd_texture_pack.h"
#include "runtime/gpu/textures/hd_textures.h"

namespace hd_front {

constexpr uint64_t kVramWords = 1024 * 512;

// Several Hashed replacements composed over the game's texels for one draw, cached by the draw's
// description and which parts had decoded pixels.
struct Composition {
    std::vector<uint64_t> key;
    std::vector<uint8_t> pixels;  // RGBA8, width x 4 bytes a row
    uint32_t width = 0, height = 0;
    uint64_t identity = 0, last_use = 0, part_mask = 0;
};

struct Session {
    std::string folder;
    HdTexturePack* numbered = nullptr;
    HashedTexturePack* hashed = nullptr;
    bool replacements = false, dump = false, dump_halted = false, copy_pending = false;
    uint64_t use_clock = 0;
    std::string last_error;
    std::deque<std::string> diagnostic_texts;
    std::vector<uint64_t> restage;
    std::vector<std::shared_ptr<Composition>> compositions;  // in insertion order
    uint64_t composition_bytes = 0, composition_serial = 0;
    GpuHdTextureDiag counters{};

    Session() = default;
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
    ~Session() {
        hd_texture_pack_destroy(numbered);
        hashed_texture_pack_destroy(hashed);
    }
};

// Module state (hd_textures.cpp).
Session* session();
uint16_t* vram();
uint64_t generation();
bool dumps_suppressed();

// Forgets all tracking in both packs and the renderer's cached replacements (hd_textures_tracking.cpp).
void reset_tracking(Session& s);
// Copies a rectangle out of VRAM with wrapping (w 1..1024, h 1..512); false when out of memory.
bool copy_rect(const uint16_t* vram, uint32_t x, uint32_t y, uint32_t w, uint32_t h, std::vector<uint16_t>& out);
// Applies the texture window to the texel range [lo, hi] (mask and offset in units of 8 texels).
void window_range(int lo, int hi, uint32_t mask, uint32_t offset, uint8_t& out_lo, uint8_t& out_hi);
// The composition of several Hashed parts for a draw (hd_textures_compose.cpp): from the cache or
// built now; empty when no part has decoded pixels yet or the result would be too large.
std::shared_ptr<Composition> compose_hashed(Session& s, const HdTextureDrawQuery& q, const HashedTextureMatch* parts,
                                            size_t count);
// Offers a draw to the Hashed pack's dumps (hd_textures.cpp).
void dump_query(Session& s, const HdTextureDrawQuery& q, int semi);

}  // namespace hd_front
