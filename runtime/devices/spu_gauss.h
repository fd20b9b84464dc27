// spu_gauss.h — the SPU's 4-tap interpolation weights (512 entries), generated at compile time.
//
// The console's own table is known only in part: entries 0-15 are -1, and the runs 240-271 and
// 496-511 have the values below. The rest is generated here so that the table keeps the console's
// shape and its guarantees:
//   - non-decreasing from -1 (entry 0) to 22,963 (entry 511), the listed values exact;
//   - for every fraction i = 0..255 the four weights used together (255 - i, 511 - i, 256 + i, i)
//     sum to 32,639..32,641, so an interpolated sample never leaves 16 bits.
// The weights are those of one kernel K(d) = exp(-1.5 d²), d = 2 - x / 256 being the distance of
// the tap from the interpolated point. The low half (16-239) is that curve scaled between the known
// ends; in the high half the two entries that share a fraction, 256 + j and 511 - j, take the
// curve's value (shifted to meet the known runs) plus equal halves of whatever their pair lacks of
// the sum 32,640. Because the generated entries are not the console's, interpolated samples may
// differ from the console's by a few units.
//
// `spu_gauss_table` is checked below with static_assert; tests check it again.
#pragma once

#include <array>
#include <cstdint>

namespace spu_gauss {

inline constexpr int16_t kKnown240[16] = {3910, 3967, 4023, 4081, 4138, 4197, 4255, 4315,
                                          4374, 4435, 4495, 4557, 4619, 4681, 4744, 4807};
inline constexpr int16_t kKnown256[16] = {4871, 4935, 5000, 5065, 5131, 5197, 5264, 5332,
                                          5399, 5468, 5536, 5606, 5676, 5746, 5817, 5888};
inline constexpr int16_t kKnown496[16] = {22842, 22857, 22872, 22885, 22897, 22908, 22918, 22927,
                                          22935, 22942, 22948, 22953, 22957, 22960, 22962, 22963};
inline constexpr int kWeightSum = 32640;

// exp(x) for the small negative arguments used here (|x| <= 6), by range halving and a series.
constexpr double cexp(double x) {
    int halvings = 0;
    while (x < -0.5 || x > 0.5) {
        x /= 2;
        ++halvings;
    }
    double term = 1, sum = 1;
    for (int n = 1; n < 30; ++n) {
        term *= x / n;
        sum += term;
    }
    while (halvings-- > 0) sum *= sum;
    return sum;
}

constexpr double kernel(int x) {
    const double d = 2.0 - x / 256.0;
    return cexp(-1.5 * d * d);
}

constexpr int round_half_up(double v) {
    const int t = int(v);  // toward zero
    const double f = v - t;
    if (v >= 0) return f >= 0.5 ? t + 1 : t;
    return f < -0.5 ? t - 1 : t;
}

constexpr std::array<int16_t, 512> generate() {
    std::array<int16_t, 512> g{};
    for (int i = 0; i < 16; ++i) {
        g[i] = -1;
        g[240 + i] = kKnown240[i];
        g[256 + i] = kKnown256[i];
        g[496 + i] = kKnown496[i];
    }
    // Low half: the kernel scaled so that entry 15 is -1 and entry 240 is 3,910.
    const double k15 = kernel(15), k240 = kernel(240);
    for (int x = 16; x < 240; ++x) g[x] = int16_t(round_half_up(-1 + (kernel(x) - k15) / (k240 - k15) * 3911));
    // High half: the kernel scaled to entry 511, shifted linearly to meet entries 271 and 496.
    const double scale = kKnown496[15] / kernel(511);
    const double off271 = kKnown256[15] - scale * kernel(271), off496 = kKnown496[0] - scale * kernel(496);
    auto shaped = [&](int x) { return scale * kernel(x) + off271 + (off496 - off271) * (x - 271) / (496 - 271); };
    for (int j = 16; j < 128; ++j) {
        const int need = kWeightSum - g[j] - g[255 - j];
        const double a = shaped(256 + j), b = shaped(511 - j);
        const int first = round_half_up(a + (need - a - b) / 2);
        g[256 + j] = int16_t(first);
        g[511 - j] = int16_t(need - first);
    }
    return g;
}

constexpr bool meets_constraints(const std::array<int16_t, 512>& g) {
    if (g[0] != -1 || g[511] != 22963) return false;
    for (int i = 0; i < 511; ++i)
        if (g[i] > g[i + 1]) return false;
    for (int i = 0; i < 256; ++i) {
        const int s = g[255 - i] + g[511 - i] + g[256 + i] + g[i];
        if (s < 32639 || s > 32641) return false;
    }
    return true;
}

}  // namespace spu_gauss

inline constexpr std::array<int16_t, 512> spu_gauss_table = spu_gauss::generate();
static_assert(spu_gauss::meets_constraints(spu_gauss_table), "interpolation weights break their constraints");

// The same weights grouped by fraction: for fraction i, the four weights applied to s[n-3], s[n-2],
// s[n-1] and s[n] (entries 255 - i, 511 - i, 256 + i and i), side by side for one load.
namespace spu_gauss {
constexpr std::array<std::array<int16_t, 4>, 256> group(const std::array<int16_t, 512>& g) {
    std::array<std::array<int16_t, 4>, 256> q{};
    for (int i = 0; i < 256; ++i) q[i] = {g[255 - i], g[511 - i], g[256 + i], g[i]};
    return q;
}
}  // namespace spu_gauss
alignas(8) inline constexpr std::array<std::array<int16_t, 4>, 256> spu_gauss_by_fraction =
    spu_gauss::group(spu_gauss_table);
static_assert(spu_gauss_by_fraction[0][0] == spu_gauss_table[255] && spu_gauss_by_fraction[0][3] == spu_gauss_table[0] &&
                  spu_gauss_by_fraction[255][1] == spu_gauss_table[256] && spu_gauss_by_fraction[255][2] == spu_gauss_table[511],
              "grouped weights out of order");
