// A guest program that drives the GTE through COP2 instructions (CTC2, LWC2, the command word,
// SWC2, MFC2, CFC2), run through the interpreter: what it stores is the known answer.
#include <gtest/gtest.h>

#include "tests/gte/gte_fixture.h"
#include "tests/guest/guest_machine.h"

using namespace gte_test;

namespace {

constexpr uint32_t kOut = 0x80100000;

TEST(GteGuestProgram, RtptNclipAvsz3ThroughTheInterpreter) {
    reset_projection_settings();
    guest_test::GuestMachine m;
    ASSERT_TRUE(m.load_file(GUEST_GTE_RTPT_NCLIP_BIN));
    const uint32_t sz3 = m.run(guest_test::kGuestLoadAddress, kOut);

    // Identity rotation, TRZ 1000, H 1000, sf:
    //   V0 (0, 0, 0) at depth 1000: quotient 0x10000, screen (0, 0)
    //   V1 (10, 0, 1000) at depth 2000: quotient 0x8000, screen (5, 0)
    //   V2 (0, 10, -500) at depth 500: 1000 is not below 2 * 500, so the quotient saturates at
    //   0x1FFFF (FLAG bit 17 and the summary bit); SY = 10 * 0x1FFFF >> 16 = 19
    EXPECT_EQ(m.read_word(kOut + 0), xy(0, 0));
    EXPECT_EQ(m.read_word(kOut + 4), xy(5, 0));
    EXPECT_EQ(m.read_word(kOut + 8), xy(0, 19));
    EXPECT_EQ(m.read_word(kOut + 12), 0x80020000u);
    // NCLIP: 0 * (0 - 19) + 5 * (19 - 0) + 0 * (0 - 0) = 95
    EXPECT_EQ(m.read_word(kOut + 16), 95u);
    // AVSZ3: (1000 + 2000 + 500) * 0x555 = 4777500, >> 12 = 1166
    EXPECT_EQ(m.read_word(kOut + 20), 1166u);
    EXPECT_EQ(sz3, 500u);
}

}  // namespace
