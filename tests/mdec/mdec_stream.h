// mdec_stream.h — a test-side MDEC encoder and register helpers, shared by the MDEC tests and the
// MDEC benchmark.
//
// The encoder makes what a movie stream holds: the DCT matrix a game uploads as its scale table,
// quantisation tables, and run-length coded blocks made by a forward DCT of test pictures
// (monochrome 8 × 8 blocks, colour 16 × 16 macroblocks as Cr, Cb, Y1..Y4) with the quantisation
// the decoder undoes. It is written from the decoder's arithmetic, independently of its code.
#pragma once

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "runtime/devices/mdec.h"

namespace mdec_test {

inline constexpr uint32_t kData = 0x1F801820, kControl = 0x1F801824;
inline constexpr uint16_t kEnd = 0xFE00;

// Output depths of the decode command.
inline constexpr uint32_t kDepth4 = 0, kDepth8 = 1, kDepth24 = 2, kDepth15 = 3;

inline double dct_basis(int u, int x) {
    const double c = u == 0 ? std::sqrt(0.125) : 0.5;
    return c * std::cos((2 * x + 1) * u * std::numbers::pi / 16.0);
}

// The orthonormal DCT matrix × 2^16, row u (frequency) column x (position): the scale table games
// upload (row 0 is 0x5A82 throughout).
inline std::vector<uint16_t> dct_scale_table() {
    std::vector<uint16_t> t(64);
    for (int u = 0; u < 8; ++u) {
        for (int x = 0; x < 8; ++x) t[u * 8 + x] = uint16_t(int16_t(std::lround(65536.0 * dct_basis(u, x))));
    }
    return t;
}

// Coded order k → (vertical, horizontal) frequency of the natural zig-zag scan.
inline void zigzag(int k, int* v, int* u) {
    int n = 0;
    for (int s = 0; s < 15; ++s) {
        for (int i = 0; i <= s; ++i) {
            const int a = (s & 1) ? i : s - i;  // odd diagonals run down-left, even ones up-right
            const int b = s - a;
            if (a > 7 || b > 7) continue;
            if (n++ == k) {
                *v = a;
                *u = b;
                return;
            }
        }
    }
}

inline int16_t level10(long v) { return int16_t(v < -512 ? -512 : v > 511 ? 511 : v); }

// One block of values in -128..127 (row-major) as run-length codes ending with 0xFE00.
inline void encode_block(const double px[64], const uint8_t q[64], uint32_t qscale, std::vector<uint16_t>& out) {
    double f[8][8];
    for (int v = 0; v < 8; ++v) {
        for (int u = 0; u < 8; ++u) {
            double s = 0;
            for (int y = 0; y < 8; ++y) {
                for (int x = 0; x < 8; ++x) s += px[y * 8 + x] * dct_basis(v, y) * dct_basis(u, x);
            }
            f[v][u] = s;
        }
    }
    // The decoder makes 16 × level × q of the DC and 2 × level × q × scale of an AC coefficient.
    out.push_back(uint16_t(qscale << 10 | (uint16_t(level10(std::lround(f[0][0] / q[0]))) & 0x3FF)));
    int last = 0;
    for (int k = 1; k < 64; ++k) {
        int v = 0, u = 0;
        zigzag(k, &v, &u);
        const long level = qscale ? std::lround(8.0 * f[v][u] / (double(q[k]) * qscale)) : 0;
        if (level == 0) continue;
        out.push_back(uint16_t((k - last - 1) << 10 | (uint16_t(level10(level)) & 0x3FF)));
        last = k;
    }
    out.push_back(kEnd);
}

struct Rgb {
    double r, g, b;  // 0..255
};

// One 16 × 16 macroblock (row-major pixels) as Cr, Cb, Y1, Y2, Y3, Y4.
inline void encode_macroblock(const Rgb px[256], const uint8_t luma[64], const uint8_t chroma[64], uint32_t qscale,
                              std::vector<uint16_t>& out) {
    double y[256], cr[64], cb[64];
    for (int i = 0; i < 256; ++i) y[i] = 0.299 * px[i].r + 0.587 * px[i].g + 0.114 * px[i].b;
    for (int i = 0; i < 8; ++i) {
        for (int j = 0; j < 8; ++j) {
            double r = 0, b = 0, l = 0;
            for (int d = 0; d < 4; ++d) {
                const int p = (2 * i + d / 2) * 16 + 2 * j + d % 2;
                r += px[p].r;
                b += px[p].b;
                l += y[p];
            }
            cr[i * 8 + j] = (r - l) / 4 / 1.402;
            cb[i * 8 + j] = (b - l) / 4 / 1.772;
        }
    }
    encode_block(cr, chroma, qscale, out);
    encode_block(cb, chroma, qscale, out);
    for (int quadrant = 0; quadrant < 4; ++quadrant) {
        double block[64];
        for (int i = 0; i < 8; ++i) {
            const int row = (quadrant / 2) * 8 + i, column = (quadrant % 2) * 8;
            for (int j = 0; j < 8; ++j) block[i * 8 + j] = y[row * 16 + column + j] - 128;
        }
        encode_block(block, luma, qscale, out);
    }
}

// ---- Register helpers ---------------------------------------------------------------------------

inline void send(uint32_t word) { mdec_write(kData, word); }

// Halfwords as parameter words, low half first (an odd count is padded with 0xFE00).
inline std::vector<uint32_t> as_words(const std::vector<uint16_t>& h) {
    std::vector<uint32_t> w;
    for (size_t i = 0; i < h.size(); i += 2) w.push_back(h[i] | uint32_t(i + 1 < h.size() ? h[i + 1] : kEnd) << 16);
    return w;
}

inline void send_halfwords(const std::vector<uint16_t>& h) {
    for (uint32_t w : as_words(h)) send(w);
}

inline uint32_t parameter_words(size_t halfwords) { return uint32_t((halfwords + 1) / 2); }

inline void upload_scale(const std::vector<uint16_t>& table) {
    send(0x60000000);
    send_halfwords(table);
}

inline void upload_quant(const uint8_t luma[64], const uint8_t chroma[64]) {
    std::vector<uint16_t> h;
    for (int i = 0; i < 64; i += 2) h.push_back(uint16_t(luma[i] | luma[i + 1] << 8));
    if (chroma) {
        for (int i = 0; i < 64; i += 2) h.push_back(uint16_t(chroma[i] | chroma[i + 1] << 8));
    }
    send(0x40000000 | (chroma ? 1 : 0));
    send_halfwords(h);
}

// The decode command word for a stream of `halfwords`.
inline uint32_t decode_command(uint32_t depth, bool is_signed, bool bit15, size_t halfwords) {
    return 0x20000000u | depth << 27 | uint32_t(is_signed) << 26 | uint32_t(bit15) << 25 | parameter_words(halfwords);
}

// Decodes a stream and returns every queued output byte (read through DMA channel 1).
inline std::vector<uint8_t> decode(const std::vector<uint16_t>& stream, uint32_t depth, bool is_signed = false,
                                   bool bit15 = false) {
    send(decode_command(depth, is_signed, bit15, stream.size()));
    send_halfwords(stream);
    std::vector<uint8_t> bytes;
    uint32_t word;
    while (mdec_dma_read_ready() && mdec_dma_read_words(&word, 1) == 1) {
        for (int b = 0; b < 4; ++b) bytes.push_back(uint8_t(word >> (8 * b)));
    }
    return bytes;
}

}  // namespace mdec_test
