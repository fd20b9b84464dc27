// RAM-size request, guest TTY and game-mode detection.
#include <gtest/gtest.h>

#include <string>

#include "runtime/core/game_mode.h"
#include "runtime/core/guest_tty.h"

namespace {
void put(const std::string& s) {
    for (char c : s) psx_guest_tty_putchar(static_cast<unsigned char>(c));
}
}  // namespace

TEST(GuestTty, PrintsCompleteLinesAndDropsCarriageReturns) {
    psx_guest_tty_reset();
    testing::internal::CaptureStderr();
    put("hello\r\nworld\n");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "tty: hello\ntty: world\n");
    char buf[32];
    uint64_t total = 0;
    const size_t n = psx_guest_tty_snapshot(buf, sizeof buf, &total);
    EXPECT_EQ(total, 13u);
    EXPECT_EQ(std::string(buf, n), "hello\r\nworld\n") << "the ring keeps every character";
}

TEST(GuestTty, LongLineIsPrintedAt256Characters) {
    psx_guest_tty_reset();
    testing::internal::CaptureStderr();
    put(std::string(256, 'a') + std::string(44, 'b'));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "tty: " + std::string(256, 'a') + "\n");
    testing::internal::CaptureStderr();
    put("\n");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "tty: " + std::string(44, 'b') + "\n");
}

TEST(GuestTty, SnapshotReturnsTheLastCharactersInOrder) {
    psx_guest_tty_reset();
    testing::internal::CaptureStderr();
    std::string all;
    for (int i = 0; i < 70000; ++i) all += char('a' + i % 26);
    put(all);
    testing::internal::GetCapturedStderr();
    char buf[10];
    uint64_t total = 0;
    EXPECT_EQ(psx_guest_tty_snapshot(buf, sizeof buf, &total), 10u);
    EXPECT_EQ(total, 70000u);
    EXPECT_EQ(std::string(buf, 10), all.substr(70000 - 10));
    std::string big(70000, '\0');
    EXPECT_EQ(psx_guest_tty_snapshot(big.data(), big.size(), nullptr), 65536u);
    EXPECT_EQ(big.substr(0, 65536), all.substr(70000 - 65536));
    EXPECT_EQ(psx_guest_tty_snapshot(nullptr, 5, nullptr), 5u);
}

TEST(GameMode, FirstRuleThatAppliesDecides) {
    struct Case {
        PsxGameModeInput in;
        int expected;
        const char* reason;
    };
    const Case cases[] = {
        {{nullptr, nullptr, nullptr, nullptr, -1}, 0, "desktop"},
        {{"1", "gamescope", "wl", "1", 0}, 0, "--no-game-mode"},
        {{"0", nullptr, nullptr, nullptr, 1}, 1, "--game-mode"},
        {{"0", "KDE:gamescope", "wayland-1", "1", -1}, 0, "PSX_GAME_MODE"},
        {{"00", nullptr, nullptr, nullptr, -1}, 1, "PSX_GAME_MODE"},
        {{"", "gamescope", nullptr, nullptr, -1}, 1, "gamescope session"},
        {{nullptr, "GNOME", "gamescope-0", nullptr, -1}, 1, "gamescope session"},
        {{nullptr, "GNOME", "", "1", -1}, 1, "Steam gamepad session"},
        {{nullptr, nullptr, nullptr, "0", -1}, 0, "desktop"},
    };
    for (const Case& c : cases) {
        const char* reason = nullptr;
        EXPECT_EQ(psx_game_mode_detect(&c.in, &reason), c.expected) << c.reason;
        EXPECT_STREQ(reason, c.reason);
    }
    const char* reason = nullptr;
    EXPECT_EQ(psx_game_mode_detect(nullptr, &reason), 0);
    EXPECT_STREQ(reason, "no environment");
    EXPECT_EQ(psx_game_mode_detect(&cases[2].in, nullptr), 1);
}
