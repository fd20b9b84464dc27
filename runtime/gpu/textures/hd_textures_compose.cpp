// hd_textures_compose.cpp — composing several Hashed-layout replacements that together cover one
// draw (see hd_textures_internal.h): the game's texels first, then each decoded part in the pack's
// order, at the largest scale among the parts. Compositions are cached (256, 64 MiB) by the draw's
// description, the VRAM and palette it samples and which parts were ready, so a draw composed while
// parts were still decoding is built again once they all are.
#include <algorithm>
#include <cmath>

#include "runtime/gpu/textures/hd_textures_internal.h"

namespace hd_front {
namespace {

constexpr size_t kMaxCompositions = 256;
constexpr uint64_t kMaxCompositionBytes = 64ull << 20;
// Longest side of a composition. The byte limit is stricter for large squares: 4096 x 4096 at 4
// bytes already fills the 64 MiB.
constexpr uint32_t kMaxSide = 8192;

// The mask of ready parts must match too, so a composition built from some of the parts is not
// returned once more are decoded. A hit renews last_use, which protects the entry from eviction.
std::shared_ptr<Composition> find(Session& s, const std::vector<uint64_t>& key, uint64_t mask) {
    for (const auto& c : s.compositions)
        if (c->part_mask == mask && c->key == key) {
            ++s.counters.composition_hits;
            c->last_use = ++s.use_clock;
            return c;
        }
    return nullptr;
}

// Holds the decoded parts during one build and releases all 64 slots on every way out, early
// returns included. Slots that were never filled stay zeroed, and a null pixels pointer marks a
// part as not ready.
struct Scratch {
    HashedTexturePixels px[64] = {};
    ~Scratch() {
        for (HashedTexturePixels& p : px) hashed_texture_pixels_release(&p);
    }
};

// Scales 0..31 to 0..255 with rounding: 16 gives 4095 / 31 = 132, and 31 gives 255.
uint8_t expand5(uint32_t k) { return uint8_t((k * 255 + 15) / 31); }

// 0 empty, 128 semi, 255 opaque.
uint8_t alpha_class(const uint8_t* t, bool semi) {
    // For semi-transparent replacements black is special: (0,0,0,0) and (0,0,0,255) are both
    // empty, while (0,0,0,128) is semi-transparent black.
    if (semi) {
        if (!t[0] && !t[1] && !t[2] && !t[3]) return 0;
        if (t[3] <= 242) return 128;
        return (t[0] || t[1] || t[2]) ? 255 : 0;
    }
    return t[3] >= 128 ? 255 : 0;
}

// Fills the whole composition with the game's own texels, enlarged without filtering, so areas
// that no ready part covers look as the game drew them.
void paint_game_texels(const HdTextureDrawQuery& q, const uint16_t* palette, Composition& c, uint32_t W, uint32_t H) {
    const uint32_t tpw = q.depth == 0 ? 4 : q.depth == 1 ? 2 : 1;
    for (uint32_t y = 0; y < c.height; ++y) {
        const uint32_t v = q.v_min + uint32_t((2ull * y + 1) * H / (2ull * c.height));
        for (uint32_t x = 0; x < c.width; ++x) {
            // Samples at the centre of the output pixel in integer arithmetic. For 4 texels spread
            // over 8 pixels, pixel 3 takes 7 * 4 / 16 = texel 1 and pixel 7 takes 60 / 16 = texel
            // 3, so the result stays below W.
            const uint32_t u = q.u_min + uint32_t((2ull * x + 1) * W / (2ull * c.width));
            const uint16_t word = q.vram[size_t(q.texture_page_y + v) * 1024 + q.texture_page_x + u / tpw];
            // The lowest bits of a word hold its leftmost texel: at depth 0, texel 6 is in word 1,
            // shifted right by 8.
            const uint16_t col = q.depth == 0   ? palette[(word >> ((u & 3) * 4)) & 0xF]
                                 : q.depth == 1 ? palette[(word >> ((u & 1) * 8)) & 0xFF]
                                                : word;
            uint8_t* o = &c.pixels[(size_t(y) * c.width + x) * 4];
            o[0] = expand5(col & 31);
            o[1] = expand5((col >> 5) & 31);
            o[2] = expand5((col >> 10) & 31);
            // Uses the same three alpha values as alpha_class, so game texels and replacement
            // texels mean the same to the renderer.
            o[3] = col == 0 ? 0 : (col & 0x8000) ? 128 : 255;
        }
    }
}

void paint_part(const HdTextureDrawQuery& q, const HashedTextureMatch& m, const HashedTexturePixels& px, bool linear,
                Composition& c, uint32_t W, uint32_t H) {
    const bool semi = m.key.semi_transparent != 0;
    const double ow = c.width, oh = c.height;
    auto clamp_to = [](double v, uint32_t hi) { return uint32_t(std::clamp(v, 0.0, double(hi))); };
    // The box is rounded outwards and clamped to the output, because a part may extend beyond the
    // draw; the centre tests in the loops then decide each pixel exactly.
    const uint32_t x0 = clamp_to(std::floor(double(m.covered_x - q.u_min) * ow / W), c.width);
    const uint32_t x1 = clamp_to(std::ceil(double(m.covered_x + m.covered_width - q.u_min) * ow / W), c.width);
    const uint32_t y0 = clamp_to(std::floor(double(m.covered_y - q.v_min) * oh / H), c.height);
    const uint32_t y1 = clamp_to(std::ceil(double(m.covered_y + m.covered_height - q.v_min) * oh / H), c.height);
    const int32_t dw = int32_t(px.width), dh = int32_t(px.height);
    // Coordinates past an edge repeat the border texel, which the filter below relies on when it
    // reads neighbours.
    auto texel = [&](int32_t tx, int32_t ty) {
        return px.pixels + size_t(std::clamp(ty, 0, dh - 1)) * px.stride + size_t(std::clamp(tx, 0, dw - 1)) * 4;
    };
    for (uint32_t y = y0; y < y1; ++y) {
        const double tv = q.v_min + (y + 0.5) * H / oh;
        // Half-open test on the pixel centre, so adjoining parts do not both claim a pixel. At
        // scale 2, output row 15 lies at 7.75 and belongs to a part covering rows 0 to 7; row 16
        // lies at 8.25 and belongs to the next.
        if (tv < m.covered_y || tv >= m.covered_y + m.covered_height) continue;
        // Measured from the origin of the full texture, not from the covered area, since the image
        // depicts the full texture even when only a piece is used.
        const double py = (tv - m.origin_y) * dh / m.full_height;
        for (uint32_t x = x0; x < x1; ++x) {
            const double tu = q.u_min + (x + 0.5) * W / ow;
            if (tu < m.covered_x || tu >= m.covered_x + m.covered_width) continue;
            const double pxf = (tu - m.origin_x) * dw / m.full_width;
            const uint8_t* t = texel(int32_t(std::floor(pxf)), int32_t(std::floor(py)));
            uint8_t* o = &c.pixels[(size_t(y) * c.width + x) * 4];
            const uint8_t cls = alpha_class(t, semi);
            if (!cls) {
                // An empty texel erases what is beneath it; the game's texel does not show through
                // a hole in the replacement.
                o[0] = o[1] = o[2] = o[3] = 0;
                continue;
            }
            o[0] = t[0];
            o[1] = t[1];
            o[2] = t[2];
            o[3] = cls;
            if (!linear) continue;
            // Bilinear over the neighbours of the same alpha class, so that edges keep their colour.
            const double fx = pxf - 0.5, fy = py - 0.5;
            // Texel centres lie at halves, hence the 0.5 taken off above: position 2.25 becomes
            // 1.75, which blends texel 1 with weight 0.25 and texel 2 with 0.75.
            const int32_t bx = int32_t(std::floor(fx)), by = int32_t(std::floor(fy));
            const double ax = fx - bx, ay = fy - by;
            double sum[3] = {0, 0, 0}, weight = 0;
            for (int j = 0; j < 2; ++j)
                for (int i = 0; i < 2; ++i) {
                    const uint8_t* n = texel(bx + i, by + j);
                    if (alpha_class(n, semi) != cls) continue;
                    const double wgt = (i ? ax : 1 - ax) * (j ? ay : 1 - ay);
                    for (int k = 0; k < 3; ++k) sum[k] += wgt * n[k];
                    weight += wgt;
                }
            // Dividing by the weight actually gathered makes up for neighbours that were skipped,
            // so colours do not darken along an edge.
            if (weight > 0)
                for (int k = 0; k < 3; ++k) o[k] = uint8_t(std::clamp(sum[k] / weight + 0.5, 0.0, 255.0));
        }
    }
}

}  // namespace

std::shared_ptr<Composition> compose_hashed(Session& s, const HdTextureDrawQuery& q, const HashedTextureMatch* parts,
                                            size_t count) {
    // 64 is the width of the ready mask and the size of Scratch; raising it means changing both,
    // and the match array of the caller. Null tells the caller to draw the game's texture.
    if (!count || count > 64) return nullptr;
    const uint32_t tpw = q.depth == 0 ? 4 : q.depth == 1 ? 2 : 1;
    uint16_t palette[256] = {};
    const uint32_t colours = q.depth == 0 ? 16 : q.depth == 1 ? 256 : 0;
    // Columns wrap at 1024: with clut_x 1020, colour 4 comes from column 0 of the same row. Depths
    // without a palette read no colours.
    for (uint32_t k = 0; k < colours; ++k)
        palette[k] = q.vram[size_t(q.clut_y & 0x1FF) * 1024 + ((q.clut_x + k) & 0x3FF)];
    const bool linear = hashed_texture_pack_linear_filter(s.hashed) != 0;
    // The key hashes the sampled words and not just their position, so new contents in the same
    // place give a new composition. The width is in words: texels 5 to 12 at 4 per word span 12 /
    // 4 - 5 / 4 + 1 = 3.
    std::vector<uint64_t> key = {
        uint64_t(q.texture_page_x) | uint64_t(q.texture_page_y) << 16 | uint64_t(q.depth) << 32,
        uint64_t(q.u_min) | uint64_t(q.v_min) << 8 | uint64_t(q.u_max) << 16 | uint64_t(q.v_max) << 24,
        hashed_texture_hash_rect(q.vram, q.vram_words, q.texture_page_x + q.u_min / tpw, q.texture_page_y + q.v_min,
                                 q.u_max / tpw - q.u_min / tpw + 1, uint32_t(q.v_max - q.v_min + 1)),
        hashed_texture_hash_words_le(palette, colours),
        linear ? 1u : 0u,
    };
    for (size_t i = 0; i < count; ++i) {
        const HashedTextureMatch& m = parts[i];
        for (uint64_t w : {m.entry, uint64_t(uint32_t(m.origin_x)), uint64_t(uint32_t(m.origin_y)),
                           uint64_t(m.full_width), uint64_t(m.full_height), uint64_t(uint32_t(m.covered_x)),
                           uint64_t(uint32_t(m.covered_y)), uint64_t(m.covered_width), uint64_t(m.covered_height),
                           uint64_t(m.key.semi_transparent)})
            key.push_back(w);
    }
    // Shifting a 64-bit value by 64 is undefined, so the full mask for 64 parts is written out.
    const uint64_t full = count == 64 ? ~0ull : (1ull << count) - 1;
    // A finished composition is found here without touching the decoder.
    if (auto hit = find(s, key, full)) return hit;
    Scratch scratch;
    bool any = false;
    for (size_t i = 0; i < count; ++i) {
        hashed_texture_pack_request_decode(s.hashed, parts[i].entry, 0);
        // The loop does not stop at a part that is not ready: each part is requested, so the
        // missing ones can be there for a later draw.
        any |= hashed_texture_pack_acquire_decoded(s.hashed, parts[i].entry, &scratch.px[i]) == 1;
    }
    if (!any) return nullptr;
    // paint_game_texels reads VRAM without wrapping, so a draw that runs past column 1023 or row
    // 511 is refused before it.
    if (q.texture_page_x + q.u_max / tpw > 1023 || q.texture_page_y + q.v_max > 511) return nullptr;
    uint64_t ready = 0;
    // Starting at 1 keeps the result from being coarser than the game's texels. A 128-pixel image
    // for a full width of 32 gives sx 4, and a draw 40 texels wide then becomes 160 pixels.
    double sx = 1.0, sy = 1.0;
    for (size_t i = 0; i < count; ++i) {
        if (!scratch.px[i].pixels) continue;
        ready |= 1ull << i;
        sx = std::max(sx, double(scratch.px[i].width) / parts[i].full_width);
        sy = std::max(sy, double(scratch.px[i].height) / parts[i].full_height);
    }
    // Second lookup, now with the parts that really are ready; it lets repeated draws share a
    // partial composition while the rest is decoding.
    if (auto hit = find(s, key, ready)) return hit;
    const uint32_t W = uint32_t(q.u_max - q.u_min + 1), H = uint32_t(q.v_max - q.v_min + 1);
    const double out_w = std::ceil(sx * W), out_h = std::ceil(sy * H);
    // Tested as floating point before the conversion to integers, so an extreme scale cannot
    // overflow them.
    if (out_w > kMaxSide || out_h > kMaxSide || out_w * out_h * 4 > double(kMaxCompositionBytes)) return nullptr;
    const uint64_t size = uint64_t(out_w) * uint64_t(out_h) * 4;
    // Drops the least recently used entries until both the count and the bytes leave room. The new
    // size is already known to fit the limit by itself, so an emptied cache suffices.
    while (!s.compositions.empty() &&
           (s.compositions.size() > kMaxCompositions - 1 || s.composition_bytes + size > kMaxCompositionBytes)) {
        auto oldest = std::min_element(s.compositions.begin(), s.compositions.end(),
                                       [](const auto& a, const auto& b) { return a->last_use < b->last_use; });
        s.composition_bytes -= (*oldest)->pixels.size();
        s.compositions.erase(oldest);
    }
    auto c = std::make_shared<Composition>();
    c->key = std::move(key);
    c->width = uint32_t(out_w);
    c->height = uint32_t(out_h);
    c->pixels.assign(size_t(size), 0);
    // A fresh number for each build, so the renderer does not mistake a rebuilt composition for
    // the earlier, partial one in its texture cache.
    c->identity = ++s.composition_serial | (1ull << 63);
    c->last_use = ++s.use_clock;
    c->part_mask = ready;
    s.compositions.push_back(c);
    s.composition_bytes += size;
    ++s.counters.composition_builds;
    s.counters.composition_pixels += uint64_t(c->width) * c->height;
    paint_game_texels(q, palette, *c, W, H);
    // Order matters: where parts overlap, the later one overwrites the earlier.
    for (size_t i = 0; i < count; ++i)
        if (scratch.px[i].pixels) paint_part(q, parts[i], scratch.px[i], linear, *c, W, H);
    return c;
}

}  // namespace hd_front
