// mdec_kernels.cpp — the MDEC's reference arithmetic and the self-check that admits fast kernels
// (see mdec_kernels.h).
//
// The reference is written for clarity: it is the definition the fast kernels are held to. Sums
// are 32-bit and wrap, as the vector instructions' sums do, so the two agree on every input.
#include "runtime/devices/mdec_kernels.h"

#include <cstdio>
#include <cstring>

namespace {

int16_t low16(uint32_t v) { return int16_t(uint16_t(v)); }

// (sum + 0x4000) >> 15 on a wrapping 32-bit sum.
int32_t round15(uint32_t sum) { return int32_t(sum + 0x4000u) >> 15; }

// Sign-extends the low 9 bits, then limits to -128..127.
int32_t sat9(int32_t v) {
    const int32_t s = int32_t(uint32_t(v) << 23) >> 23;
    return s < -128 ? -128 : s > 127 ? 127 : s;
}

void ref_idct(const int16_t coef[64], const int16_t scale[64], int16_t out[64]) {
    int16_t t[64];
    // Pass 1: each coefficient row r against each matrix row k.
    for (int r = 0; r < 8; ++r) {
        for (int k = 0; k < 8; ++k) {
            uint32_t sum = 0;
            for (int i = 0; i < 8; ++i) sum += uint32_t(int32_t(coef[r * 8 + i]) * scale[k * 8 + i]);
            t[k * 8 + r] = low16(uint32_t(round15(sum)));
        }
    }
    // Pass 2: each row q of the intermediate against each matrix row k.
    for (int q = 0; q < 8; ++q) {
        for (int k = 0; k < 8; ++k) {
            uint32_t sum = 0;
            for (int i = 0; i < 8; ++i) sum += uint32_t(int32_t(t[q * 8 + i]) * scale[k * 8 + i]);
            out[q * 8 + k] = int16_t(sat9(round15(sum)));
        }
    }
}

struct Rgb {
    int32_t r, g, b;  // 0..255
};

// Pixel (row i, column j) of a macroblock.
Rgb ref_pixel(const int16_t blocks[6][64], int i, int j) {
    const int32_t cr = blocks[kMdecCr][(i >> 1) * 8 + (j >> 1)];
    const int32_t cb = blocks[kMdecCb][(i >> 1) * 8 + (j >> 1)];
    const int quadrant = (i >> 3) * 2 + (j >> 3);
    const int32_t y = blocks[kMdecY1 + quadrant][(i & 7) * 8 + (j & 7)];
    const int32_t r = y + ((cr * 359 + 128) >> 8);
    const int32_t g = y + ((((cb * -88) & ~31) + ((cr * -183) & ~7) + 128) >> 8);
    const int32_t b = y + ((cb * 454 + 128) >> 8);
    return {sat9(r) + 128, sat9(g) + 128, sat9(b) + 128};
}

void ref_colour24(const int16_t blocks[6][64], int is_signed, uint8_t out[768]) {
    const uint8_t flip = is_signed ? 0x80 : 0;
    for (int i = 0; i < 16; ++i) {
        for (int j = 0; j < 16; ++j) {
            const Rgb p = ref_pixel(blocks, i, j);
            uint8_t* o = out + i * 48 + j * 3;
            o[0] = uint8_t(p.r ^ flip);
            o[1] = uint8_t(p.g ^ flip);
            o[2] = uint8_t(p.b ^ flip);
        }
    }
}

uint32_t to5(int32_t c) { return c > 251 ? 31 : uint32_t(c + 4) >> 3; }

void ref_colour15(const int16_t blocks[6][64], uint16_t xor_mask, uint8_t out[512]) {
    for (int i = 0; i < 16; ++i) {
        for (int j = 0; j < 16; ++j) {
            const Rgb p = ref_pixel(blocks, i, j);
            const uint32_t v = (to5(p.r) | to5(p.g) << 5 | to5(p.b) << 10) ^ xor_mask;
            out[i * 32 + j * 2] = uint8_t(v);
            out[i * 32 + j * 2 + 1] = uint8_t(v >> 8);
        }
    }
}

const MdecKernels kReference = {"reference", ref_idct, ref_colour24, ref_colour15};
const MdecKernels* s_active = &kReference;

// ---- Self-check -----------------------------------------------------------------------------------

struct Lcg {
    uint32_t x;
    uint32_t next() { return x = x * 1664525u + 1013904223u; }
};

bool idct_matches(const MdecKernels& k) {
    int16_t scale[64];
    for (int i = 0; i < 64; ++i) scale[i] = int16_t(256 * ((i % 9) - 4));
    Lcg rng{0xC0FFEEu};
    for (int b = 0; b < 512; ++b) {
        int16_t coef[64] = {};
        if (b < 8) {
            coef[0] = int16_t(100 * b);
        } else {
            for (int16_t& c : coef) c = low16((rng.next() >> 16) ^ 0x8000u);
        }
        int16_t want[64], got[64];
        ref_idct(coef, scale, want);
        k.idct(coef, scale, got);
        if (std::memcmp(want, got, sizeof want) != 0) return false;
    }
    return true;
}

bool colour_matches(const MdecKernels& k) {
    Lcg rng{0xBADC0DEEu};
    // 16 rows a macroblock: 16 unsigned macroblocks then 4 signed ones, 320 pixel rows in all.
    for (int m = 0; m < 20; ++m) {
        const int is_signed = m >= 16;
        int16_t blocks[6][64];
        for (auto& block : blocks) {
            for (int16_t& v : block) v = int16_t(int32_t(rng.next() % 255) - 128);
        }
        uint8_t want[768], got[768];
        ref_colour24(blocks, is_signed, want);
        k.colour24(blocks, is_signed, got);
        if (std::memcmp(want, got, sizeof want) != 0) return false;
        const uint16_t mask = uint16_t((is_signed ? 0x4210 : 0) | (m & 1 ? 0x8000 : 0));
        ref_colour15(blocks, mask, want);
        k.colour15(blocks, mask, got);
        if (std::memcmp(want, got, 512) != 0) return false;
    }
    return true;
}

}  // namespace

const MdecKernels* mdec_kernels_reference(void) { return &kReference; }

const MdecKernels* mdec_kernels_active(void) { return s_active; }

int mdec_kernels_select(const MdecKernels* candidate) {
    if (!candidate || candidate == &kReference) {
        s_active = &kReference;
        return candidate ? 1 : 0;
    }
    if (idct_matches(*candidate) && colour_matches(*candidate)) {
        s_active = candidate;
        return 1;
    }
    std::fprintf(stderr, "vessik: MDEC %s kernels differ from the reference arithmetic; decoding with the reference\n",
                 candidate->name);
    s_active = &kReference;
    return 0;
}
