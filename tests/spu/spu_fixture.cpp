/*
 * Builds ADPCM test samples and drives the SPU with them through its registers and DMA port. The
 * encoder's blocks go into sound RAM through one of the two uploads, a voice is then set up on
 * their address, and after key_on the render loop moves guest time on and collects the output.
 * Voice setup does not key the voice on, and it overwrites the control register, so a test that
 * needs other control bits sets them afterwards.
 */
#include "tests/spu/spu_fixture.h"

#include <algorithm>
#include <cmath>

namespace spu_test {

namespace {
// Weights of the previous two samples in 64ths, one pair per filter: filter 1 predicts 60/64 of
// the last sample.
constexpr int kCoef1[5] = {0, 60, 115, 98, 122};
constexpr int kCoef2[5] = {0, 0, -52, -55, -60};
int clamp16(int v) { return std::clamp(v, -32768, 32767); }
}  // namespace

std::vector<uint8_t> adpcm_encode(const std::vector<int16_t>& pcm, bool loop) {
    std::vector<uint8_t> out;
    int h1 = 0, h2 = 0;
    // Samples after the last full group of 28 are dropped.
    const size_t blocks = pcm.size() / 28;
    for (size_t b = 0; b < blocks; ++b) {
        uint8_t best[16] = {};
        int64_t best_err = -1;
        int best_h1 = 0, best_h2 = 0;
        // All 65 pairs of filter and shift are tried, each from the decoder state that the chosen
        // previous block left behind.
        for (int filter = 0; filter < 5; ++filter) {
            for (int shift = 0; shift <= 12; ++shift) {
                uint8_t blk[16] = {uint8_t(filter << 4 | shift)};
                int a = h1, c = h2;
                int64_t err = 0;
                for (int k = 0; k < 28; ++k) {
                    const int predicted = (a * kCoef1[filter] + c * kCoef2[filter] + 32) >> 6;
                    // The inverse of the decoding step below. A difference of 1000 at shift 2
                    // gives 1000 * 4 / 4096 = 0.98, rounded to 1, which decodes to 4096 >> 2 =
                    // 1024.
                    const double want = double(pcm[b * 28 + k] - predicted) * (1 << shift) / 4096.0;
                    const int nibble = std::clamp(int(std::lround(want)), -8, 7);
                    const int sample = clamp16(((nibble * 4096) >> shift) + predicted);
                    err += int64_t(sample - pcm[b * 28 + k]) * (sample - pcm[b * 28 + k]);
                    blk[2 + k / 2] |= uint8_t((nibble & 0xF) << ((k & 1) * 4));
                    // The history takes the decoded sample and not the input, as a decoder would,
                    // so rounding errors do not build up unseen.
                    c = a;
                    a = sample;
                }
                // A negative error means that no candidate has been kept yet.
                if (best_err < 0 || err < best_err) {
                    best_err = err;
                    std::copy(blk, blk + 16, best);
                    best_h1 = a;
                    best_h2 = c;
                }
            }
        }
        h1 = best_h1;
        h2 = best_h2;
        // Flag 4 marks the loop start, 1 the end and 2 the repeat. A single block carries both
        // start and end.
        if (b == 0) best[1] |= 4;
        if (b + 1 == blocks) best[1] |= loop ? 3 : 1;
        out.insert(out.end(), best, best + 16);
    }
    return out;
}

std::vector<int16_t> sine(uint32_t samples, uint32_t cycles, int amplitude) {
    std::vector<int16_t> s(samples);
    for (uint32_t i = 0; i < samples; ++i)
        s[i] = int16_t(std::lround(amplitude * std::sin(2 * M_PI * cycles * i / samples)));
    return s;
}

void SpuFixture::upload_port(uint32_t address, const std::vector<uint8_t>& bytes) {
    // The transfer address register counts in units of 8 bytes.
    w(kXferAddr, uint16_t(address / 8));
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) w(kXferData, uint16_t(bytes[i] | bytes[i + 1] << 8));
}

void SpuFixture::upload_dma(uint32_t address, const std::vector<uint8_t>& bytes) {
    w(kXferAddr, uint16_t(address / 8));
    for (size_t i = 0; i + 3 < bytes.size(); i += 4)
        spu_dma_write(uint32_t(bytes[i]) | uint32_t(bytes[i + 1]) << 8 | uint32_t(bytes[i + 2]) << 16 |
                      uint32_t(bytes[i + 3]) << 24);
}

void SpuFixture::setup_voice(uint32_t v, uint32_t address, uint16_t pitch, uint16_t adsr_lo, uint16_t adsr_hi) {
    w(kCtrl, kCtrlEnable);
    w(kMainL, 0x3FFF);
    w(kMainR, 0x3FFF);
    voice_w(v, 0, 0x3FFF);
    voice_w(v, 1, 0x3FFF);
    voice_w(v, 2, pitch);
    voice_w(v, 3, uint16_t(address / 8));
    voice_w(v, 4, adsr_lo);
    voice_w(v, 5, adsr_hi);
}

std::vector<int16_t> SpuFixture::render(uint32_t samples) {
    std::vector<int16_t> out;
    out.reserve(size_t(samples) * 2);
    std::vector<int16_t> chunk(4096 * 2);
    while (samples) {
        // The ring is emptied after each step of at most 4096 samples, so a long render does not
        // depend on how much it holds. Frames the ring did not receive are simply absent, which
        // can make the result shorter than asked.
        const uint32_t n = std::min<uint32_t>(samples, 4096);
        advance(n);
        const uint32_t got = spu_output_pop(chunk.data(), n);
        out.insert(out.end(), chunk.begin(), chunk.begin() + 2 * got);
        samples -= n;
    }
    return out;
}

}  // namespace spu_test
