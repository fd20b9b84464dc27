// A guest program run by the interpreter uploads a sample through the data port, keys a voice on
// and waits (tests/guest/programs/spu_tone.c); the output ring holds its tone, and tap 0 of the
// audio trace holds exactly what the ring gave out.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "runtime/core/memory.h"
#include "tests/guest/guest_machine.h"
#include "tests/memory/bios_image.h"
#include "tests/spu/spu_fixture.h"
#include "tests/support/test_files.h"

namespace {

using namespace spu_test;

class SpuGuest : public SpuFixture {
  protected:
    static void SetUpTestSuite() {
        memory_init_with_test_bios("vessik_spu_");
    }
    void SetUp() override {
        psx_cycles_set_devices(nullptr);
        SpuFixture::SetUp();
    }
};

TEST_F(SpuGuest, ProgramPlaysATone) {
    guest_test::GuestMachine m;
    ASSERT_TRUE(m.load_file(GUEST_SPU_TONE_BIN));
    EXPECT_EQ(m.run(guest_test::kGuestLoadAddress, 200000), 0x3FFFu);
    spu_catch_up();

    const uint32_t n = spu_output_available();
    ASSERT_GT(n, 2000u);
    ASSERT_LE(n, kSpuOutRingFrames);
    std::vector<int16_t> out(size_t(n) * 2);
    ASSERT_EQ(spu_output_pop(out.data(), n), n);
    // A square wave of 28 samples a period: 1575 Hz. Count rising edges after the attack.
    int edges = 0;
    for (uint32_t i = 101; i < n; ++i)
        if (out[2 * i - 2] < 0 && out[2 * i] >= 0) ++edges;
    const double hz = edges * 44100.0 / (n - 101);
    EXPECT_NEAR(hz, 1575.0, 1575.0 * 0.01 + 44100.0 / (n - 101));
    int peak = 0;
    for (int16_t s : out) peak = std::max(peak, int(s < 0 ? -s : s));
    EXPECT_GT(peak, 2000);

    // Tap 0 ends with the frames that the ring gave out.
    TempDir dir("vessik-spu-guest");
    const auto wav = (dir / "tap0.wav").string();
    const uint64_t total = audio_trace_tap_total(0);
    ASSERT_EQ(audio_trace_dump_wav(0, wav.c_str(), int64_t(total - n), int64_t(n)), int64_t(n));
    const auto bytes = read_bytes(dir / "tap0.wav");
    ASSERT_EQ(bytes.size(), 44 + size_t(n) * 4);
    std::vector<int16_t> tap(size_t(n) * 2);
    std::memcpy(tap.data(), bytes.data() + 44, tap.size() * 2);
    EXPECT_EQ(tap, out);
}

}  // namespace
