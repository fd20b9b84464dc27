// hd_textures_internal.h — the texture-replacement front's session, shared by its source files
// (configuration, tracking, acquisition, residency). Nothing outside the front includes it.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "runtime/gpu/textures/hashed_pack.h"
#include "runtime/gpu/textures/hd_texture_pack.h"
#include "runtime/gpu/textures/hd_textures.h"

namespace hd_front {

constexpr uint64_t kVramWords = 1024 * 512;

struct Session {
    std::string folder;
    HdTexturePack* numbered = nullptr;
    HashedTexturePack* hashed = nullptr;
    bool replacements = false, dump = false, dump_halted = false, copy_pending = false;
    uint64_t use_clock = 0;
    std::string last_error;
    std::deque<std::string> diagnostic_texts;
    std::vector<uint64_t> restage;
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
// Offers a draw to the Hashed pack's dumps (hd_textures.cpp).
void dump_query(Session& s, const HdTextureDrawQuery& q, int semi);

}  // namespace hd_front
