// Text image guard arming: the local executable first (unless it is only a header), the disc's
// boot executable otherwise, the lines printed, and the address registered with its top three
// bits cleared while the printed range keeps it as given.
#include <gtest/gtest.h>

#include <cstring>

#include "runtime/core/dirty_ram.h"
#include "runtime/host/text_image_guard.h"
#include "tests/disc_identity/disc_test_discs.h"
#include "tests/support/test_files.h"

namespace fs = std::filesystem;

namespace {

std::string arm(const std::string& local, uint32_t address, const std::string& disc) {
    testing::internal::CaptureStdout();
    arm_text_image_guard(local, address, disc);
    return testing::internal::GetCapturedStdout();
}

TEST(TextImageGuard, SourcesAndLines) {
    TempDir d;
    const fs::path disc = d.write_bytes("disc.iso", disc_fixtures::iso_image());  // boot EXE of 4096 bytes
    Bytes header_only(2048, 1);
    const fs::path short_exe = d.write_bytes("SHORT.EXE", header_only);
    Bytes local(2048 + 3000, 0);
    for (size_t i = 2048; i < local.size(); ++i) local[i] = uint8_t(i);
    const fs::path local_exe = d.write_bytes("LOCAL.EXE", local);
    struct Case {
        std::string local;
        std::string disc;
        std::string line;
        uint32_t size;
    };
    const Case cases[] = {
        {short_exe.string(), disc.string(), "vessik: text image guard armed (0x80010000..0x80010800, disc SLUS_000.01)\n",
         2048},
        {local_exe.string(), disc.string(), "vessik: text image guard armed (0x80010000..0x80010BB8, local EXE)\n", 3000},
        {local_exe.string(), "", "vessik: text image guard armed (0x80010000..0x80010BB8, local EXE)\n", 3000},
        {"", disc.string(), "vessik: text image guard armed (0x80010000..0x80010800, disc SLUS_000.01)\n", 2048},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(arm(c.local, 0x80010000u, c.disc), c.line) << c.local;
        uint32_t lo = 0, hi = 0;
        ASSERT_TRUE(dirty_ram_text_image_range(&lo, &hi));
        EXPECT_EQ(lo, 0x00010000u);
        EXPECT_EQ(hi, 0x00010000u + c.size);
    }
    EXPECT_EQ(arm("", 0x80010000u, ""),
              "vessik: WARNING: text image guard NOT armed (no local EXE, no disc boot EXE) \xE2\x80\x94 no statically "
              "compiled game function will run; the game's own code is interpreted\n");
    // A cached-segment address (top bits 101) registers the same physical address.
    EXPECT_EQ(arm(local_exe.string(), 0xA0010000u, ""),
              "vessik: text image guard armed (0xA0010000..0xA0010BB8, local EXE)\n");
    uint32_t lo = 0;
    ASSERT_TRUE(dirty_ram_text_image_range(&lo, nullptr));
    EXPECT_EQ(lo, 0x00010000u);
}

}  // namespace
