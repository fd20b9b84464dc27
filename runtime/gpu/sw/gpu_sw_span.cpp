// gpu_sw_span.cpp — triangle kernels of the software rasteriser in 512-bit vector lanes (see
// gpu_sw_span.h). Each walks its triangle's rows and draws every span sixteen pixels at a time: the
// pixels' t, texture coordinates and colours in 32-bit lanes, the texel fetches one by one (on the
// processors measured a gather, or fetching each run's texel once through compress and expand, is
// slower than scalar loads), the colours in 16-bit lanes, and one masked store that leaves
// transparent texels and the pixels past the span untouched. Every operation is the portable loops'
// own, rounding included (this file, like the rest of the rasteriser, is compiled without
// contraction).
#include "runtime/gpu/sw/gpu_sw_span.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define SW_SPAN_LANES 1
// GCC 12 takes the undefined first operand its own 512-bit intrinsics pass for an uninitialised
// variable; nothing here reads one.
#if !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#if !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#define SW_SPAN_512 __attribute__((target("avx512f,avx512bw,avx512vl,avx512dq")))
#endif

namespace gpu_sw {

#if SW_SPAN_LANES

namespace {

bool processor_has_lanes() {
    static const bool ok = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                           __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512dq");
    return ok;
}

constexpr int kGroup = 16;

SW_SPAN_512 inline __mmask16 group_mask(int n) {
    return n >= kGroup ? static_cast<__mmask16>(0xFFFF) : static_cast<__mmask16>((1u << n) - 1);
}

// x - left of a span's pixels, group by group: the first group's sixteen as floats, then each next
// group's by adding 16. The coordinate guard keeps spans under 2^21 pixels, so every such offset is
// an integer far below 2^24 and the sums are exact.
struct GroupOffsets {
    __m512 offsets;
    SW_SPAN_512 explicit GroupOffsets(int first) {
        const __m512i lane = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
        offsets = _mm512_cvtepi32_ps(_mm512_add_epi32(_mm512_set1_epi32(first), lane));
    }
    // t = (x - left) / width of the current group's pixels; moves on to the next group.
    SW_SPAN_512 __m512 next_t(__m512 width) {
        const __m512 t = _mm512_div_ps(offsets, width);
        offsets = _mm512_add_ps(offsets, _mm512_set1_ps(static_cast<float>(kGroup)));
        return t;
    }
};

// (int)(t * d + a): the product rounded, then the sum, then toward zero.
SW_SPAN_512 inline __m512i lerp_int(__m512 t, __m512 d, __m512 a) {
    return _mm512_cvttps_epi32(_mm512_add_ps(_mm512_mul_ps(t, d), a));
}

// One 5-bit channel of modulate(): min(31, (m * t) >> 4), in 16-bit lanes (m <= 255, t <= 31).
SW_SPAN_512 inline __m256i modulate_channel(__m256i m, __m256i t5) {
    return _mm256_min_epi16(_mm256_srai_epi16(_mm256_mullo_epi16(m, t5), 4), _mm256_set1_epi16(31));
}

// The texels of a span's pixels may lie in the very row being drawn (a primitive drawn over its own
// texture page in VRAM). As in the portable loops, the span is drawn in chunks of kChunk pixels,
// each fetching all its texels before it stores any.
constexpr int kChunk = 64;

// On a surface above scale 1 a texel covers several pixels, so a triangle there fetches each of its
// texels many times over; a 4-bit texel is a load of its VRAM word, a shift and a CLUT load each
// time. Such a triangle's texels are first put into a table, 256 a row, each worked out once, which
// its pixels then read with one load. The surfaces are apart from VRAM, so no pixel drawn can change
// a texel of the table.
//
// The texture coordinates of a triangle's pixels lie between its vertices' (each an integer): the
// interpolation rounds by far less than a texel for coordinates 0..255, and truncating a value just
// below the least would give one less. So with the vertices' coordinates in 0..255 the table needs
// the texels of [least - 1, greatest] on each axis (no coordinate there wraps). A table of at most
// half as many texels as the triangle has pixels inside the drawing area costs less to fill than it
// saves. (8-bit texels, a byte load and a CLUT load, were measured to gain nothing from it.)
class TexelTable {
  public:
    // The table for a 4-bit triangle (vx, vy) of target t, texel (u, v) at [v * 256 + u]; null when
    // it does not pay.
    const uint16_t* fill(const SwTarget& t, const int* vx, const int* vy, const TexVerts& a, const Texture& tex) {
        if (t.scale < 2 || t.pixels == tex.vram) return nullptr;
        const auto [ulo, uhi] = std::minmax({a.u[0], a.u[1], a.u[2]});
        const auto [vlo, vhi] = std::minmax({a.v[0], a.v[1], a.v[2]});
        if (ulo < 0 || vlo < 0 || uhi > 255 || vhi > 255) return nullptr;
        const int u0 = std::max(static_cast<int>(ulo) - 1, 0), v0 = std::max(static_cast<int>(vlo) - 1, 0);
        const int u1 = static_cast<int>(uhi), v1 = static_cast<int>(vhi);
        // Twice the pixels drawn: of the triangle's area, at most its bounding box inside the area.
        const auto [xlo, xhi] = std::minmax({vx[0], vx[1], vx[2]});
        const auto [ylo, yhi] = std::minmax({vy[0], vy[1], vy[2]});
        const int64_t box = int64_t{std::max(0, std::min(xhi, t.x_end) - std::max(xlo, t.x_begin))} *
                            std::max(0, std::min(yhi, t.y_end) - std::max(ylo, t.y_begin));
        const int64_t twice_pixels =
            std::min(2 * box, std::abs((int64_t{vx[1]} - vx[0]) * (int64_t{vy[2]} - vy[0]) -
                                       (int64_t{vx[2]} - vx[0]) * (int64_t{vy[1]} - vy[0])));
        if (int64_t{u1 - u0 + 1} * (v1 - v0 + 1) * 4 > twice_pixels) return nullptr;
        texels_.resize(256 * 256);
        for (int v = v0; v <= v1; ++v) {
            uint16_t* row = texels_.data() + v * 256;
            for (int u = u0; u <= u1; ++u) row[u] = gpu_sw::fetch<0>(tex, u, v);
        }
        return texels_.data();
    }

  private:
    std::vector<uint16_t> texels_;
};

// Each thread drawing has its table.
TexelTable& texel_table() {
    thread_local TexelTable table;
    return table;
}

// The rows of an affine, point-sampled textured triangle with plain stores, one span at a time.
// kTable: the texels are read from the triangle's TexelTable (`table`) rather than through VRAM and
// CLUT.
template <int kDepth, bool kShaded, bool kRaw, bool kTable>
struct TexturedRows {
    const SwTarget& t;
    const TexVerts& a;
    const TexDraw& d;
    const uint16_t* table;

    // The texel at an address of fetch()'s keys.
    uint16_t texel_at(const uint16_t* vram, const uint16_t* clut, uint32_t key) const {
        if constexpr (kTable) return table[key];
        else if constexpr (kDepth == 0) return clut[(vram[key >> 2] >> ((key & 3) * 4)) & 0xF];
        else if constexpr (kDepth == 1) return clut[reinterpret_cast<const uint8_t*>(vram)[key]];
        else return vram[key];
    }

    // texel[i] for the first n lanes of key; a whole group in one straight run (every key lies in
    // VRAM, or in the table, past the span too).
    SW_SPAN_512 void fetch(__m512i key, int n, uint16_t* texel) const {
        alignas(64) uint32_t keys[kGroup];
        _mm512_store_si512(keys, key);
        const uint16_t* vram = d.tex.vram;
        const uint16_t* clut = d.tex.clut + d.tex.clut_x;
        if (n == kGroup)
            for (int i = 0; i < kGroup; ++i) texel[i] = texel_at(vram, clut, keys[i]);
        else
            for (int i = 0; i < n; ++i) texel[i] = texel_at(vram, clut, keys[i]);
    }

    SW_SPAN_512 void operator()(int y, const Edge& el, const Edge& er, int left, int right, int x0, int x1) const {
        const TexEnd l = tex_end<kShaded>(a, el, y, false), r = tex_end<kShaded>(a, er, y, false);
        if (span(t.pixels + static_cast<ptrdiff_t>(y) * t.width, x0, x1, left, std::max(right - left, 1), l, r))
            note_row(t, y);
    }

    SW_SPAN_512 bool span(uint16_t* row, int x0, int x1, int left, int width, const TexEnd& l, const TexEnd& r) const {
        const Texture& tex = d.tex;
        const __m512 w = _mm512_set1_ps(static_cast<float>(width));
        const __m512 lu = _mm512_set1_ps(l.u), du = _mm512_set1_ps(r.u - l.u);
        const __m512 lv = _mm512_set1_ps(l.v), dv = _mm512_set1_ps(r.v - l.v);
        const __m512 lr = _mm512_set1_ps(l.r), dr = _mm512_set1_ps(r.r - l.r);
        const __m512 lg = _mm512_set1_ps(l.g), dg = _mm512_set1_ps(r.g - l.g);
        const __m512 lb = _mm512_set1_ps(l.b), db = _mm512_set1_ps(r.b - l.b);
        const __m512i ff = _mm512_set1_epi32(0xFF), row_mask = _mm512_set1_epi32(0x1FF),
                      col_mask = _mm512_set1_epi32(0x3FF);
        const __m512i u_and = _mm512_set1_epi32(tex.u_and), u_or = _mm512_set1_epi32(tex.u_or);
        const __m512i v_and = _mm512_set1_epi32(tex.v_and), v_or = _mm512_set1_epi32(tex.v_or);
        const __m512i page_x = _mm512_set1_epi32(tex.page_x), page_y = _mm512_set1_epi32(tex.page_y);
        const __m256i k31 = _mm256_set1_epi16(31), stp_bit = _mm256_set1_epi16(static_cast<int16_t>(0x8000));
        const __m256i set = _mm256_set1_epi16(static_cast<int16_t>(d.mode.set));
        alignas(64) uint16_t fetched[kChunk];
        alignas(64) int16_t cr[kChunk], cg[kChunk], cb[kChunk];
        __mmask16 stored = 0;
        GroupOffsets offsets(x0 - left);
        for (int c = x0; c < x1; c += kChunk) {
            const int end = std::min(c + kChunk, x1);
            // 1. Texture coordinates, texels and vertex colours of the chunk.
            for (int x = c; x < end; x += kGroup) {
                const int n = std::min(kGroup, end - x), i0 = x - c;
                const __m512 t = offsets.next_t(w);
                __m512i u = _mm512_and_si512(lerp_int(t, du, lu), ff);
                __m512i v = _mm512_and_si512(lerp_int(t, dv, lv), ff);
                __m512i key;
                if constexpr (kTable) {
                    key = _mm512_or_si512(_mm512_slli_epi32(v, 8), u);
                } else {
                    u = _mm512_or_si512(_mm512_and_si512(u, u_and), u_or);
                    v = _mm512_or_si512(_mm512_and_si512(v, v_and), v_or);
                    const __m512i vrow = _mm512_slli_epi32(_mm512_and_si512(_mm512_add_epi32(v, page_y), row_mask), 10);
                    // Each texel's address: of its nibble, byte or word.
                    if constexpr (kDepth == 0) {
                        const __m512i col = _mm512_and_si512(_mm512_add_epi32(page_x, _mm512_srli_epi32(u, 2)), col_mask);
                        key = _mm512_add_epi32(_mm512_slli_epi32(_mm512_or_si512(vrow, col), 2),
                                               _mm512_and_si512(u, _mm512_set1_epi32(3)));
                    } else if constexpr (kDepth == 1) {
                        const __m512i col = _mm512_and_si512(_mm512_add_epi32(page_x, _mm512_srli_epi32(u, 1)), col_mask);
                        key = _mm512_add_epi32(_mm512_slli_epi32(_mm512_or_si512(vrow, col), 1),
                                               _mm512_and_si512(u, _mm512_set1_epi32(1)));
                    } else {
                        key = _mm512_or_si512(vrow, _mm512_and_si512(_mm512_add_epi32(page_x, u), col_mask));
                    }
                }
                fetch(key, n, fetched + i0);
                if constexpr (kShaded && !kRaw) {
                    // No clamp, unlike the portable loop's: both ends lie in 0..31 and t in [0, 1],
                    // so the rounded sum strays from between them by far less than 1 and converts
                    // toward zero into 0..31.
                    _mm256_store_si256(reinterpret_cast<__m256i*>(cr + i0), _mm512_cvtepi32_epi16(lerp_int(t, dr, lr)));
                    _mm256_store_si256(reinterpret_cast<__m256i*>(cg + i0), _mm512_cvtepi32_epi16(lerp_int(t, dg, lg)));
                    _mm256_store_si256(reinterpret_cast<__m256i*>(cb + i0), _mm512_cvtepi32_epi16(lerp_int(t, db, lb)));
                }
            }
            // 2. Colours and stores.
            for (int x = c; x < end; x += kGroup) {
                const int i0 = x - c;
                const __m256i texel = _mm256_maskz_loadu_epi16(group_mask(end - x), fetched + i0);
                const __mmask16 keep = _mm256_test_epi16_mask(texel, texel);
                __m256i out;
                if constexpr (kRaw) {
                    out = _mm256_or_si256(texel, set);
                } else {
                    __m256i mr, mg, mb;
                    if constexpr (kShaded) {
                        mr = _mm256_load_si256(reinterpret_cast<const __m256i*>(cr + i0));
                        mg = _mm256_load_si256(reinterpret_cast<const __m256i*>(cg + i0));
                        mb = _mm256_load_si256(reinterpret_cast<const __m256i*>(cb + i0));
                    } else {
                        mr = _mm256_set1_epi16(static_cast<int16_t>(d.mr));
                        mg = _mm256_set1_epi16(static_cast<int16_t>(d.mg));
                        mb = _mm256_set1_epi16(static_cast<int16_t>(d.mb));
                    }
                    const __m256i t5r = _mm256_and_si256(texel, k31);
                    const __m256i t5g = _mm256_and_si256(_mm256_srli_epi16(texel, 5), k31);
                    const __m256i t5b = _mm256_and_si256(_mm256_srli_epi16(texel, 10), k31);
                    const __m256i colour = _mm256_or_si256(
                        _mm256_or_si256(modulate_channel(mr, t5r), _mm256_slli_epi16(modulate_channel(mg, t5g), 5)),
                        _mm256_slli_epi16(modulate_channel(mb, t5b), 10));
                    out = _mm256_or_si256(_mm256_or_si256(colour, _mm256_and_si256(texel, stp_bit)), set);
                }
                _mm256_mask_storeu_epi16(row + x, keep, out);
                stored |= keep;
            }
        }
        return stored != 0;
    }
};

template <int kDepth, bool kShaded, bool kRaw>
SW_SPAN_512 void textured_triangle(const SwTarget& t, const int* vx, const int* vy, const TexVerts& a, const TexDraw& d) {
    if constexpr (kDepth == 0) {
        if (const uint16_t* table = texel_table().fill(t, vx, vy, a, d.tex))
            return walk_spans(t, vx, vy, false, TexturedRows<kDepth, kShaded, kRaw, true>{t, a, d, table});
    }
    walk_spans(t, vx, vy, false, TexturedRows<kDepth, kShaded, kRaw, false>{t, a, d, nullptr});
}

template <int kDepth, bool kShaded>
TexTriangleFn textured_for(bool raw) {
    return raw ? textured_triangle<kDepth, kShaded, true> : textured_triangle<kDepth, kShaded, false>;
}

template <bool kShaded>
TexTriangleFn textured_for_depth(int depth, bool raw) {
    switch (depth) {
    case 0: return textured_for<0, kShaded>(raw);
    case 1: return textured_for<1, kShaded>(raw);
    default: return textured_for<2, kShaded>(raw);
    }
}

// The rows of a Gouraud triangle with plain stores.
struct GouraudRows {
    const SwTarget& t;
    const Rgb* c;
    const PixelMode& m;

    SW_SPAN_512 void operator()(int y, const Edge& el, const Edge& er, int left, int right, int x0, int x1) const {
        const Rgb l = gouraud_end(c, el, y), r = gouraud_end(c, er, y);
        uint16_t* row = t.pixels + static_cast<ptrdiff_t>(y) * t.width;
        const __m512 w = _mm512_set1_ps(static_cast<float>(right - left));
        const __m512 dr = _mm512_set1_ps(static_cast<float>(r.r - l.r)),
                     dg = _mm512_set1_ps(static_cast<float>(r.g - l.g)),
                     db = _mm512_set1_ps(static_cast<float>(r.b - l.b));
        // The mask bit rides on the red channel: red is 0..31 inside the span, so adding the bit to
        // its left end is or-ing it into every pixel's colour.
        const __m512i lr = _mm512_set1_epi32(l.r + m.set), lg = _mm512_set1_epi32(l.g), lb = _mm512_set1_epi32(l.b);
        // No clamp, unlike the portable loop's: inside the span t is at most 1, so the rounded d * t
        // is at most d in size and l + (int)(d * t) lies between the two end colours (0..31 each).
        // Lanes past the span may overflow into their neighbours' channels; they are never stored.
        GroupOffsets offsets(x0 - left);
        for (int x = x0; x < x1; x += kGroup) {
            const __m512 t = offsets.next_t(w);
            const __m512i cr = _mm512_add_epi32(lr, _mm512_cvttps_epi32(_mm512_mul_ps(dr, t)));
            const __m512i cg = _mm512_add_epi32(lg, _mm512_cvttps_epi32(_mm512_mul_ps(dg, t)));
            const __m512i cb = _mm512_add_epi32(lb, _mm512_cvttps_epi32(_mm512_mul_ps(db, t)));
            const __m512i colour =
                _mm512_or_si512(_mm512_or_si512(cr, _mm512_slli_epi32(cg, 5)), _mm512_slli_epi32(cb, 10));
            _mm256_mask_storeu_epi16(row + x, group_mask(x1 - x), _mm512_cvtepi32_epi16(colour));
        }
        note_row(t, y);
    }
};

SW_SPAN_512 void gouraud_triangle(const SwTarget& t, const int* vx, const int* vy, const Rgb* c, const PixelMode& m) {
    walk_spans(t, vx, vy, true, GouraudRows{t, c, m});
}

}  // namespace

TexTriangleFn vector_textured_triangle(const TexDraw& d, bool shaded) {
    if (!g_fast_paths || !processor_has_lanes() || d.mode.semi >= 0 || d.mode.check) return nullptr;
    const int last = d.tex.depth == 0 ? 0xF : 0xFF;
    if (d.tex.depth < 2 && d.tex.clut_x + last > 0x3FF) return nullptr;
    return shaded ? textured_for_depth<true>(d.tex.depth, d.raw) : textured_for_depth<false>(d.tex.depth, d.raw);
}

GouraudTriangleFn vector_gouraud_triangle(const PixelMode& m) {
    if (!g_fast_paths || !processor_has_lanes() || m.semi >= 0 || m.check) return nullptr;
    return gouraud_triangle;
}

#else

TexTriangleFn vector_textured_triangle(const TexDraw&, bool) { return nullptr; }
GouraudTriangleFn vector_gouraud_triangle(const PixelMode&) { return nullptr; }

#endif

}  // namespace gpu_sw
