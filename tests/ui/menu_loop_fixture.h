// menu_loop_fixture.h — what the menu loop tests share: SDL's event queue for synthetic events, a
// fake host clock (OSD expiry, repeats, the input guard, the slide), a headless run whose host pad
// is the script's word (nothing held at first), and every loop closed before and after.
#pragma once

#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdint>

#include "runtime/host/command_line.h"
#include "runtime/host/host_events.h"
#include "runtime/host/menu_loops.h"
#include "runtime/host/pad_capture.h"
#include "runtime/ui/osd.h"

namespace menu_loop_fixture {

inline uint64_t g_now = 0;
inline uint64_t fake_now() { return g_now; }
inline uint32_t fake_now32() { return uint32_t(g_now); }

class HeadlessMenuLoop : public ::testing::Test {
protected:
    explicit HeadlessMenuLoop(uint64_t start_ms) : start_ms_(start_ms) {}
    void SetUp() override {
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0) << SDL_GetError();
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        g_now = start_ms_;
        host_events_set_clock(fake_now);
        host_osd_set_clock(fake_now32);
        host_osd_reset();
        g_headless = 1;
        host_headless_pad_set_script(0xFFFF);
        menu_loops_reset();
    }
    void TearDown() override {
        host_headless_pad_set_script(-1);
        g_headless = 0;
        menu_loops_reset();
        host_events_set_clock(nullptr);
        host_osd_set_clock(nullptr);
        SDL_QuitSubSystem(SDL_INIT_EVENTS);
    }

private:
    uint64_t start_ms_;
};

}  // namespace menu_loop_fixture
