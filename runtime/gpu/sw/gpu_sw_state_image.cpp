// gpu_sw_state_image.cpp — the software renderer state image "PSXSWS1": the whole drawing state,
// the 1x VRAM and the high-resolution surface in one flat little-endian byte image. The GPU call
// recorder stores one when a recording starts and one when it stops, so the recorded calls are
// bracketed by the exact rasteriser state; the loader reads such an image back.
//
// Layout: a 152-byte header (field offsets in the table below), the 1x VRAM (512 rows of 1024
// pixels) at 152, then, only with a high-resolution surface, its rows at 1,048,728. Not stored: the
// VRAM pointer, the perspective counter, the wide surfaces and their configuration.
//
// A load checks the whole image (magic, a stored scale of 1..4, the exact size for that scale)
// and allocates the new high-resolution surface before anything changes, so a refused load leaves
// the rasteriser exactly as it was. Images can come back from record files, so restored fields are
// held to what the setters would have stored.
#include <bit>
#include <cstdlib>
#include <cstring>

#include "runtime/gpu/sw/gpu_sw_internal.h"
#include "runtime/gpu/sw/gpu_sw_renderer.h"

using namespace gpu_sw;

static_assert(std::endian::native == std::endian::little, "the state image copies pixels as stored");

namespace {

constexpr char kMagic[8] = {'P', 'S', 'X', 'S', 'W', 'S', '1', '\0'};
constexpr uint64_t kHeaderBytes = 152;
constexpr uint64_t kVramBytes = uint64_t{kVramPixels} * 2;

// Header field offsets.
enum : uint64_t {
    kOffScale = 8,
    kOffClip = 12,  // x1, y1, x2, y2
    kOffDrawOffset = 28,
    kOffSemiEnabled = 36,
    kOffSemiMode = 40,
    kOffMaskSet = 44,
    kOffMaskCheck = 48,
    kOffWindow = 52,      // mask x, mask y, offset x, offset y: one byte each
    kOffModulation = 56,  // r, g, b, then a zero byte
    kOffRaw = 60,
    kOffFilter = 64,
    kOffFilterReq = 68,
    kOffFaithful = 72,
    kOffPreciseValid = 76,
    kOffPreciseX = 80,
    kOffPreciseY = 92,
    kOffPerspValid = 104,
    kOffPerspQ = 108,
    kOffUvLim = 120,
    kOffView = 136,  // enabled, shift, left pad, right pad
};

uint64_t image_size(int scale) {
    const uint64_t hr = scale > 1 ? uint64_t{kVramBytes} * scale * scale : 0;
    return kHeaderBytes + kVramBytes + hr;
}

void put_i32(uint8_t* p, uint64_t off, int32_t v) {
    const uint32_t u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i) p[off + i] = static_cast<uint8_t>(u >> (8 * i));
}

int32_t get_i32(const uint8_t* p, uint64_t off) {
    uint32_t u = 0;
    for (int i = 0; i < 4; ++i) u |= uint32_t{p[off + i]} << (8 * i);
    return static_cast<int32_t>(u);
}

void put_f32(uint8_t* p, uint64_t off, float v) { put_i32(p, off, std::bit_cast<int32_t>(v)); }
float get_f32(const uint8_t* p, uint64_t off) { return std::bit_cast<float>(get_i32(p, off)); }

void write_header(uint8_t* p) {
    std::memcpy(p, kMagic, sizeof kMagic);
    put_i32(p, kOffScale, g_sw.scale);
    const int clip[4] = {g_sw.clip_x1, g_sw.clip_y1, g_sw.clip_x2, g_sw.clip_y2};
    for (int i = 0; i < 4; ++i) put_i32(p, kOffClip + 4 * i, clip[i]);
    put_i32(p, kOffDrawOffset, g_sw.offset_x);
    put_i32(p, kOffDrawOffset + 4, g_sw.offset_y);
    put_i32(p, kOffSemiEnabled, g_sw.semi_trans_enabled);
    put_i32(p, kOffSemiMode, g_sw.semi_trans_mode);
    put_i32(p, kOffMaskSet, g_sw.mask_set_bit);
    put_i32(p, kOffMaskCheck, g_sw.mask_check_bit);
    p[kOffWindow + 0] = g_sw.tw_mask_x;
    p[kOffWindow + 1] = g_sw.tw_mask_y;
    p[kOffWindow + 2] = g_sw.tw_off_x;
    p[kOffWindow + 3] = g_sw.tw_off_y;
    p[kOffModulation + 0] = g_sw.mod_r;
    p[kOffModulation + 1] = g_sw.mod_g;
    p[kOffModulation + 2] = g_sw.mod_b;
    p[kOffModulation + 3] = 0;
    put_i32(p, kOffRaw, g_sw.raw_texture);
    put_i32(p, kOffFilter, g_sw.texture_filter);
    put_i32(p, kOffFilterReq, g_sw.texture_filter_req);
    put_i32(p, kOffFaithful, g_sw.faithful_authority);
    put_i32(p, kOffPreciseValid, g_sw.precise_valid);
    for (int i = 0; i < 3; ++i) {
        put_i32(p, kOffPreciseX + 4 * i, g_sw.precise_x16[i]);
        put_i32(p, kOffPreciseY + 4 * i, g_sw.precise_y16[i]);
        put_f32(p, kOffPerspQ + 4 * i, g_sw.perspective_q[i]);
    }
    put_i32(p, kOffPerspValid, g_sw.perspective_valid);
    for (int i = 0; i < 4; ++i) put_i32(p, kOffUvLim + 4 * i, g_sw.uv_lim[i]);
    const int view[4] = {g_sw.view_enabled, g_sw.view_shift, g_sw.view_pad_left, g_sw.view_pad_right};
    for (int i = 0; i < 4; ++i) put_i32(p, kOffView + 4 * i, view[i]);
}

// Restores the header fields, each held to what its setter would store.
void read_header(const uint8_t* p) {
    g_sw.clip_x1 = std::clamp(get_i32(p, kOffClip + 0), 0, kVramWidth - 1);
    g_sw.clip_y1 = std::clamp(get_i32(p, kOffClip + 4), 0, kVramHeight - 1);
    g_sw.clip_x2 = std::clamp(get_i32(p, kOffClip + 8), 0, kVramWidth - 1);
    g_sw.clip_y2 = std::clamp(get_i32(p, kOffClip + 12), 0, kVramHeight - 1);
    g_sw.offset_x = get_i32(p, kOffDrawOffset);
    g_sw.offset_y = get_i32(p, kOffDrawOffset + 4);
    g_sw.semi_trans_enabled = get_i32(p, kOffSemiEnabled);
    g_sw.semi_trans_mode = get_i32(p, kOffSemiMode) & 3;
    g_sw.mask_set_bit = get_i32(p, kOffMaskSet);
    g_sw.mask_check_bit = get_i32(p, kOffMaskCheck);
    g_sw.tw_mask_x = p[kOffWindow + 0] & 31;
    g_sw.tw_mask_y = p[kOffWindow + 1] & 31;
    g_sw.tw_off_x = p[kOffWindow + 2] & 31;
    g_sw.tw_off_y = p[kOffWindow + 3] & 31;
    g_sw.mod_r = std::min<uint8_t>(p[kOffModulation + 0], 31);
    g_sw.mod_g = std::min<uint8_t>(p[kOffModulation + 1], 31);
    g_sw.mod_b = std::min<uint8_t>(p[kOffModulation + 2], 31);
    g_sw.raw_texture = get_i32(p, kOffRaw);
    g_sw.faithful_authority = get_i32(p, kOffFaithful) != 0;
    g_sw.texture_filter_req = get_i32(p, kOffFilterReq) != 0;
    g_sw.texture_filter = get_i32(p, kOffFilter) != 0 && !g_sw.faithful_authority;
    bool q_positive = true;
    for (int i = 0; i < 3; ++i) {
        g_sw.precise_x16[i] = get_i32(p, kOffPreciseX + 4 * i);
        g_sw.precise_y16[i] = get_i32(p, kOffPreciseY + 4 * i);
        g_sw.perspective_q[i] = get_f32(p, kOffPerspQ + 4 * i);
        q_positive = q_positive && g_sw.perspective_q[i] > 0.0f;
    }
    g_sw.precise_valid = get_i32(p, kOffPreciseValid) != 0 && !g_sw.faithful_authority;
    g_sw.perspective_valid = get_i32(p, kOffPerspValid) != 0 && q_positive && !g_sw.faithful_authority;
    for (int i = 0; i < 4; ++i) g_sw.uv_lim[i] = std::clamp(get_i32(p, kOffUvLim + 4 * i), 0, 255);
    sw_wide_set_view(get_i32(p, kOffView), get_i32(p, kOffView + 4), get_i32(p, kOffView + 8),
                     get_i32(p, kOffView + 12));
}

}  // namespace

extern "C" {

uint64_t sw_state_size(void) { return image_size(g_sw.hr ? g_sw.scale : 1); }

int sw_state_save(uint8_t* buffer, uint64_t capacity) {
    if (!buffer || !g_sw.vram || g_sw.wide_w != 0 || capacity < sw_state_size()) return 0;
    write_header(buffer);
    std::memcpy(buffer + kHeaderBytes, g_sw.vram, kVramBytes);
    settle_all();
    if (g_sw.hr)
        std::memcpy(buffer + kHeaderBytes + kVramBytes, g_sw.hr, size_t{static_cast<unsigned>(g_sw.hr_w)} * g_sw.hr_h * 2);
    return 1;
}

int sw_state_load(const uint8_t* image, uint64_t size) {
    // 1. The whole image is checked before anything changes.
    if (!image || !g_sw.vram || size < kHeaderBytes || std::memcmp(image, kMagic, sizeof kMagic) != 0) return 0;
    const int scale = get_i32(image, kOffScale);
    if (scale < 1 || scale > 4 || size != image_size(scale)) return 0;
    // 2. The new high-resolution surface exists before the old one goes, so even an allocation
    //    failure changes nothing.
    uint16_t* hr = nullptr;
    const uint64_t hr_bytes = image_size(scale) - kHeaderBytes - kVramBytes;
    if (scale > 1) {
        hr = static_cast<uint16_t*>(std::malloc(hr_bytes));
        if (!hr) return 0;
        std::memcpy(hr, image + kHeaderBytes + kVramBytes, hr_bytes);
    }
    // 3. Commit: the scale with its surface (the wide surfaces go, as on every scale change), the
    //    header fields, the VRAM.
    std::free(g_sw.hr);
    wide_free_all();
    forget_pending();
    g_sw.hr = hr;
    g_sw.scale = scale;
    g_sw.hr_w = kVramWidth * scale;
    g_sw.hr_h = kVramHeight * scale;
    read_header(image);
    std::memcpy(g_sw.vram, image + kHeaderBytes, kVramBytes);
    gpu_vram_dirty_mark_all();
    return 1;
}

}  // extern "C"
