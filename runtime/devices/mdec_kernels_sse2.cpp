// mdec_kernels_sse2.cpp — SSE2 forms of the MDEC's inverse transform and colour conversion (see
// mdec_kernels.h). They give the reference's results bit for bit; mdec_kernels_select proves it
// before they decode.
//
// The transform takes whole rows of 8 coefficients with 16-bit multiplies and 32-bit sums (pmaddwd),
// skips all-zero coefficient rows in its first pass and takes a shortcut for blocks whose only
// non-zero coefficient is the DC. The colour conversion works a macroblock row (16 pixels) at a
// time; its chroma terms are split into 16-bit steps that are exact for the -128..127 values the
// transform produces.
#include "runtime/devices/mdec_kernels.h"

// GCC and Clang announce SSE2 with __SSE2__; MSVC does not, but every x86-64 target has it.
#if defined(__SSE2__) || defined(_M_X64) || defined(_M_AMD64)

#include <emmintrin.h>

#include <cstring>

namespace {

inline __m128i load8(const int16_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void store8(int16_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

// (sum + 0x4000) >> 15 on 32-bit lanes.
inline __m128i round15(__m128i v) { return _mm_srai_epi32(_mm_add_epi32(v, _mm_set1_epi32(0x4000)), 15); }

// The dot products of one 16-bit row with the eight matrix rows, as two vectors of four sums.
inline void dot8(__m128i row, const __m128i s[8], __m128i& lo, __m128i& hi) {
    __m128i m[8];
    for (int k = 0; k < 8; ++k) m[k] = _mm_madd_epi16(row, s[k]);
    const __m128i t01 = _mm_add_epi32(_mm_unpacklo_epi32(m[0], m[1]), _mm_unpackhi_epi32(m[0], m[1]));
    const __m128i t23 = _mm_add_epi32(_mm_unpacklo_epi32(m[2], m[3]), _mm_unpackhi_epi32(m[2], m[3]));
    const __m128i t45 = _mm_add_epi32(_mm_unpacklo_epi32(m[4], m[5]), _mm_unpackhi_epi32(m[4], m[5]));
    const __m128i t67 = _mm_add_epi32(_mm_unpacklo_epi32(m[6], m[7]), _mm_unpackhi_epi32(m[6], m[7]));
    lo = _mm_add_epi32(_mm_unpacklo_epi64(t01, t23), _mm_unpackhi_epi64(t01, t23));
    hi = _mm_add_epi32(_mm_unpacklo_epi64(t45, t67), _mm_unpackhi_epi64(t45, t67));
}

// First-pass results keep their low 16 bits; packing the sign-extended halves is then exact.
inline __m128i pack_low16(__m128i lo, __m128i hi) {
    lo = _mm_srai_epi32(_mm_slli_epi32(lo, 16), 16);
    hi = _mm_srai_epi32(_mm_slli_epi32(hi, 16), 16);
    return _mm_packs_epi32(lo, hi);
}

// Second-pass results: the low 9 bits sign-extended, then limited to -128..127.
inline __m128i pack_sat9(__m128i lo, __m128i hi) {
    lo = _mm_srai_epi32(_mm_slli_epi32(lo, 23), 23);
    hi = _mm_srai_epi32(_mm_slli_epi32(hi, 23), 23);
    const __m128i v = _mm_packs_epi32(lo, hi);
    return _mm_min_epi16(_mm_max_epi16(v, _mm_set1_epi16(-128)), _mm_set1_epi16(127));
}

// a × b per 16-bit lane, as 32-bit products in two vectors.
inline void mul_wide(__m128i a, __m128i b, __m128i& lo, __m128i& hi) {
    const __m128i l = _mm_mullo_epi16(a, b), h = _mm_mulhi_epi16(a, b);
    lo = _mm_unpacklo_epi16(l, h);
    hi = _mm_unpackhi_epi16(l, h);
}

void transpose8(__m128i r[8]) {
    const __m128i a0 = _mm_unpacklo_epi16(r[0], r[1]), a1 = _mm_unpackhi_epi16(r[0], r[1]);
    const __m128i a2 = _mm_unpacklo_epi16(r[2], r[3]), a3 = _mm_unpackhi_epi16(r[2], r[3]);
    const __m128i a4 = _mm_unpacklo_epi16(r[4], r[5]), a5 = _mm_unpackhi_epi16(r[4], r[5]);
    const __m128i a6 = _mm_unpacklo_epi16(r[6], r[7]), a7 = _mm_unpackhi_epi16(r[6], r[7]);
    const __m128i b0 = _mm_unpacklo_epi32(a0, a2), b1 = _mm_unpackhi_epi32(a0, a2);
    const __m128i b2 = _mm_unpacklo_epi32(a1, a3), b3 = _mm_unpackhi_epi32(a1, a3);
    const __m128i b4 = _mm_unpacklo_epi32(a4, a6), b5 = _mm_unpackhi_epi32(a4, a6);
    const __m128i b6 = _mm_unpacklo_epi32(a5, a7), b7 = _mm_unpackhi_epi32(a5, a7);
    r[0] = _mm_unpacklo_epi64(b0, b4);
    r[1] = _mm_unpackhi_epi64(b0, b4);
    r[2] = _mm_unpacklo_epi64(b1, b5);
    r[3] = _mm_unpackhi_epi64(b1, b5);
    r[4] = _mm_unpacklo_epi64(b2, b6);
    r[5] = _mm_unpackhi_epi64(b2, b6);
    r[6] = _mm_unpacklo_epi64(b3, b7);
    r[7] = _mm_unpackhi_epi64(b3, b7);
}

// Only the DC is non-zero: the first pass leaves column 0 of the intermediate, and each output
// value is one product of it with column 0 of the matrix.
void idct_dc_only(int16_t dc, const int16_t scale[64], int16_t out[64]) {
    const __m128i s0 = _mm_setr_epi16(scale[0], scale[8], scale[16], scale[24], scale[32], scale[40], scale[48],
                                      scale[56]);
    __m128i lo, hi;
    mul_wide(_mm_set1_epi16(dc), s0, lo, hi);
    alignas(16) int16_t a[8];
    _mm_store_si128(reinterpret_cast<__m128i*>(a), pack_low16(round15(lo), round15(hi)));
    for (int q = 0; q < 8; ++q) {
        mul_wide(_mm_set1_epi16(a[q]), s0, lo, hi);
        store8(out + q * 8, pack_sat9(round15(lo), round15(hi)));
    }
}

void sse2_idct(const int16_t coef[64], const int16_t scale[64], int16_t out[64]) {
    const __m128i zero = _mm_setzero_si128();
    __m128i rows[8];
    uint32_t nonzero_rows = 0;
    for (int r = 0; r < 8; ++r) {
        rows[r] = load8(coef + r * 8);
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(rows[r], zero)) != 0xFFFF) nonzero_rows |= 1u << r;
    }
    if (nonzero_rows == 0) {
        for (int q = 0; q < 8; ++q) store8(out + q * 8, zero);
        return;
    }
    // Row 0 with only lane 0 set (the low two bytes may differ from zero).
    if (nonzero_rows == 1 && (_mm_movemask_epi8(_mm_cmpeq_epi16(rows[0], zero)) | 3) == 0xFFFF) {
        idct_dc_only(coef[0], scale, out);
        return;
    }
    __m128i s[8];
    for (int k = 0; k < 8; ++k) s[k] = load8(scale + k * 8);
    // Pass 1: coefficient row r gives column r of the intermediate; a zero row gives zeros.
    __m128i t[8];
    for (int r = 0; r < 8; ++r) {
        if (!(nonzero_rows & (1u << r))) {
            t[r] = zero;
            continue;
        }
        __m128i lo, hi;
        dot8(rows[r], s, lo, hi);
        t[r] = pack_low16(round15(lo), round15(hi));
    }
    transpose8(t);
    // Pass 2: intermediate row q gives output row q.
    for (int q = 0; q < 8; ++q) {
        __m128i lo, hi;
        dot8(t[q], s, lo, hi);
        store8(out + q * 8, pack_sat9(round15(lo), round15(hi)));
    }
}

// ---- Colour conversion ----------------------------------------------------------------------------

struct ChromaTerms {
    __m128i r, g, b;  // one term per pixel pair of the row
};

// The red, green and blue chroma terms of one chroma row, each split into steps that stay in 16 bits:
//   (cr × 359 + 128) >> 8 = cr + ((cr × 103 + 128) >> 8)
//   (cb × 454 + 128) >> 8 = 2 cb + ((128 - cb × 58) >> 8)
//   green: both products are multiples of 8, so the sum is divided by 8 first and by 32 after.
ChromaTerms chroma_terms(const int16_t* cr_row, const int16_t* cb_row) {
    const __m128i cr = load8(cr_row), cb = load8(cb_row);
    const __m128i c128 = _mm_set1_epi16(128);
    ChromaTerms t;
    t.r = _mm_add_epi16(cr, _mm_srai_epi16(_mm_add_epi16(_mm_mullo_epi16(cr, _mm_set1_epi16(103)), c128), 8));
    t.b = _mm_add_epi16(_mm_add_epi16(cb, cb),
                        _mm_srai_epi16(_mm_sub_epi16(c128, _mm_mullo_epi16(cb, _mm_set1_epi16(58))), 8));
    const __m128i gb = _mm_and_si128(_mm_mullo_epi16(cb, _mm_set1_epi16(-88)), _mm_set1_epi16(~31));
    const __m128i gr = _mm_and_si128(_mm_mullo_epi16(cr, _mm_set1_epi16(-183)), _mm_set1_epi16(~7));
    t.g = _mm_srai_epi16(_mm_add_epi16(_mm_add_epi16(_mm_srai_epi16(gb, 3), _mm_srai_epi16(gr, 3)), _mm_set1_epi16(16)),
                         5);
    return t;
}

// y + term with the low 9 bits sign-extended, limited to -128..127 and offset to 0..255.
inline __m128i component(__m128i y, __m128i term) {
    __m128i v = _mm_add_epi16(y, term);
    v = _mm_srai_epi16(_mm_slli_epi16(v, 7), 7);
    v = _mm_min_epi16(_mm_max_epi16(v, _mm_set1_epi16(-128)), _mm_set1_epi16(127));
    return _mm_add_epi16(v, _mm_set1_epi16(128));
}

struct RowRgb {
    __m128i r[2], g[2], b[2];  // pixels 0-7 and 8-15, 0..255 in 16-bit lanes
};

RowRgb row_rgb(const int16_t blocks[6][64], int i, const ChromaTerms& t) {
    const int quadrant_row = kMdecY1 + (i >> 3) * 2;
    const __m128i yl = load8(blocks[quadrant_row] + (i & 7) * 8);
    const __m128i yr = load8(blocks[quadrant_row + 1] + (i & 7) * 8);
    RowRgb p;
    p.r[0] = component(yl, _mm_unpacklo_epi16(t.r, t.r));
    p.r[1] = component(yr, _mm_unpackhi_epi16(t.r, t.r));
    p.g[0] = component(yl, _mm_unpacklo_epi16(t.g, t.g));
    p.g[1] = component(yr, _mm_unpackhi_epi16(t.g, t.g));
    p.b[0] = component(yl, _mm_unpacklo_epi16(t.b, t.b));
    p.b[1] = component(yr, _mm_unpackhi_epi16(t.b, t.b));
    return p;
}

// Four 32-bit pixels (R | G << 8 | B << 16) packed into 12 bytes at the front of the vector.
inline __m128i pack_rgb4(__m128i px) {
    const __m128i near = _mm_and_si128(px, _mm_set_epi32(0, 0x00FFFFFF, 0, 0x00FFFFFF));
    const __m128i far_mask = _mm_set_epi32(0x0000FFFF, 0xFF000000, 0x0000FFFF, 0xFF000000);
    const __m128i far = _mm_and_si128(_mm_srli_epi64(px, 8), far_mask);
    const __m128i six = _mm_or_si128(near, far);  // six bytes at the front of each 64-bit half
    const __m128i keep_low = _mm_set_epi32(0, 0, 0x0000FFFF, -1);
    const __m128i keep_high = _mm_set_epi32(0, -1, 0xFFFF0000, 0);
    return _mm_or_si128(_mm_and_si128(six, keep_low), _mm_and_si128(_mm_srli_si128(six, 2), keep_high));
}

void sse2_colour24(const int16_t blocks[6][64], int is_signed, uint8_t out[768]) {
    const __m128i flip = _mm_set1_epi8(is_signed ? char(0x80) : 0);
    const __m128i zero = _mm_setzero_si128();
    for (int c = 0; c < 8; ++c) {
        const ChromaTerms t = chroma_terms(blocks[kMdecCr] + c * 8, blocks[kMdecCb] + c * 8);
        for (int i = 2 * c; i < 2 * c + 2; ++i) {
            const RowRgb p = row_rgb(blocks, i, t);
            const __m128i r = _mm_xor_si128(_mm_packus_epi16(p.r[0], p.r[1]), flip);
            const __m128i g = _mm_xor_si128(_mm_packus_epi16(p.g[0], p.g[1]), flip);
            const __m128i b = _mm_xor_si128(_mm_packus_epi16(p.b[0], p.b[1]), flip);
            const __m128i rg_lo = _mm_unpacklo_epi8(r, g), rg_hi = _mm_unpackhi_epi8(r, g);
            const __m128i b_lo = _mm_unpacklo_epi8(b, zero), b_hi = _mm_unpackhi_epi8(b, zero);
            const __m128i q0 = pack_rgb4(_mm_unpacklo_epi16(rg_lo, b_lo));
            const __m128i q1 = pack_rgb4(_mm_unpackhi_epi16(rg_lo, b_lo));
            const __m128i q2 = pack_rgb4(_mm_unpacklo_epi16(rg_hi, b_hi));
            const __m128i q3 = pack_rgb4(_mm_unpackhi_epi16(rg_hi, b_hi));
            // Each 16-byte store's last four bytes are overwritten by the next; the last group is
            // stored as exactly 12 bytes so that nothing lands beyond the row.
            uint8_t* o = out + i * 48;
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o), q0);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 12), q1);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 24), q2);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(o + 36), q3);
            const int tail = _mm_cvtsi128_si32(_mm_srli_si128(q3, 8));
            std::memcpy(o + 44, &tail, 4);
        }
    }
}

inline __m128i to5(__m128i c) {
    return _mm_min_epi16(_mm_srli_epi16(_mm_add_epi16(c, _mm_set1_epi16(4)), 3), _mm_set1_epi16(31));
}

void sse2_colour15(const int16_t blocks[6][64], uint16_t xor_mask, uint8_t out[512]) {
    const __m128i mask = _mm_set1_epi16(short(xor_mask));
    for (int c = 0; c < 8; ++c) {
        const ChromaTerms t = chroma_terms(blocks[kMdecCr] + c * 8, blocks[kMdecCb] + c * 8);
        for (int i = 2 * c; i < 2 * c + 2; ++i) {
            const RowRgb p = row_rgb(blocks, i, t);
            for (int h = 0; h < 2; ++h) {
                const __m128i v = _mm_or_si128(_mm_or_si128(to5(p.r[h]), _mm_slli_epi16(to5(p.g[h]), 5)),
                                               _mm_slli_epi16(to5(p.b[h]), 10));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i * 32 + h * 16), _mm_xor_si128(v, mask));
            }
        }
    }
}

const MdecKernels kSse2 = {"sse2", sse2_idct, sse2_colour24, sse2_colour15};

}  // namespace

const MdecKernels* mdec_kernels_sse2(void) { return &kSse2; }

#else

const MdecKernels* mdec_kernels_sse2(void) { return nullptr; }

#endif
