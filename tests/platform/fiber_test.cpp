/*
 * Runs two fibers that hand control back and forth and record their progress in a shared trace,
 * then checks how fibers fail. Control starts on the test's thread, which has to be converted to a
 * fiber before it can switch to others, and comes back when the first fiber reaches the agreed
 * round. The failure cases need a process of their own, because they end it.
 */
#include "runtime/platform/fiber.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct PingPong {
    PlatformFiber* main = nullptr;
    PlatformFiber* ping = nullptr;
    PlatformFiber* pong = nullptr;
    std::vector<int> trace;
    int rounds = 0;
};

// Each side keeps its own count in a local: it survives only if the fiber's stack does.
void ping_entry(void* p) {
    auto* s = static_cast<PingPong*>(p);
    for (int local = 0;; ++local) {
        s->trace.push_back(local);
        if (local == s->rounds) platform_fiber_switch(s->main);
        else platform_fiber_switch(s->pong);
    }
}

void pong_entry(void* p) {
    auto* s = static_cast<PingPong*>(p);
    for (int local = 1000;; ++local) {
        s->trace.push_back(local);
        platform_fiber_switch(s->ping);
    }
}

// Volatile, so the compiler can't assume the recursion goes on forever and reshape it.
volatile bool g_keep_going = true;

// Handing the address of pad to the next call keeps each frame in use, so the recursion can't
// become a loop that needs no stack.
void recurse_forever(void* p) {
    volatile char pad[512];
    pad[0] = static_cast<char>(reinterpret_cast<uintptr_t>(p));
    if (g_keep_going) recurse_forever(const_cast<char*>(pad));
}

void returns_at_once(void*) {}

}  // namespace

TEST(PlatformFiber, PingPongKeepsEachStackAlive) {
    PingPong s;
    s.rounds = 1000;
    s.main = platform_fiber_convert_thread();
    ASSERT_NE(s.main, nullptr);
    EXPECT_EQ(platform_fiber_convert_thread(), s.main);
    EXPECT_EQ(platform_fiber_current(), s.main);
    s.ping = platform_fiber_create(64 * 1024, ping_entry, &s);
    s.pong = platform_fiber_create(0, pong_entry, &s);
    ASSERT_NE(s.ping, nullptr);
    ASSERT_NE(s.pong, nullptr);

    platform_fiber_switch(s.ping);
    EXPECT_EQ(platform_fiber_current(), s.main);
    // With 1000 rounds ping records 0 to 1000 and pong 1000 to 1999, which makes 2001 entries.
    ASSERT_EQ(s.trace.size(), 2u * s.rounds + 1);
    for (int i = 0; i < s.rounds; ++i) {
        EXPECT_EQ(s.trace[2 * i], i);
        EXPECT_EQ(s.trace[2 * i + 1], 1000 + i);
    }
    EXPECT_EQ(s.trace.back(), s.rounds);

    // A parked fiber resumes where it stopped, on the next round.
    s.trace.clear();
    // Ping wakes with its local going to 1001. Raising rounds to 1001 first makes it return at
    // once with one entry; left at 1000, the equality would never be met again.
    s.rounds = s.rounds + 1;
    platform_fiber_switch(s.ping);
    EXPECT_EQ(s.trace, (std::vector<int>{s.rounds}));

    platform_fiber_switch(s.main);  // to itself: nothing happens
    platform_fiber_destroy(s.ping);
    platform_fiber_destroy(s.pong);
    platform_fiber_destroy(nullptr);
    // Destroying the converted fiber last also ends the thread's own fiber state, so there is no
    // current fiber afterwards.
    platform_fiber_destroy(s.main);
    EXPECT_EQ(platform_fiber_current(), nullptr);
}

TEST(PlatformFiberDeathTest, OverflowHitsTheGuardPage) {
    // This style starts the test program afresh for the child instead of only forking it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            platform_fiber_convert_thread();
            platform_fiber_switch(platform_fiber_create(64 * 1024, recurse_forever, nullptr));
        },
        "");
}

TEST(PlatformFiberDeathTest, ReturningStartRoutineEndsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            platform_fiber_convert_thread();
            platform_fiber_switch(platform_fiber_create(0, returns_at_once, nullptr));
        },
        "fiber start routine returned");
}
