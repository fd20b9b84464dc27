// The build identity names the revision the tree stands at when it is built, not an older one.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "runtime/state/psx_sha256.h"
#include "vessik_build_identity.h"

namespace {

// The first line git prints for `args` in the source tree; empty when git cannot tell.
std::string git(const char* args) {
    const std::string cmd = std::string("git -C '") + VESSIK_SOURCE_DIR + "' " + args + " 2>/dev/null";
    std::FILE* p = popen(cmd.c_str(), "r");
    if (!p) return {};
    char line[256] = {};
    const bool got = std::fgets(line, sizeof line, p) != nullptr;
    pclose(p);
    std::string s = got ? line : "";
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
}

TEST(BuildIdentity, NamesTheRevisionTheTreeWasBuiltAt) {
    const std::string identity = vessik_build_identity();
    ASSERT_EQ(identity.size(), 64u);
    EXPECT_EQ(identity.find_first_not_of("0123456789abcdef"), std::string::npos) << identity;

    const std::string full = git("rev-parse HEAD");
    if (full.empty()) GTEST_SKIP() << "not a git checkout";
    EXPECT_EQ(std::string(vessik_build_revision()), git("rev-parse --short HEAD"));
    const std::string text = "whirlkart:" + full;
    uint8_t digest[32];
    psx_sha256_compute(text.data(), text.size(), digest);
    std::string hex;
    for (uint8_t b : digest) {
        static const char* digits = "0123456789abcdef";
        hex += digits[b >> 4];
        hex += digits[b & 15];
    }
    EXPECT_EQ(identity, hex);
}

}  // namespace
