// The CD bisect a resume arms when it resumes into media or a CD read. The bisect switch is read
// once per process, so this test has a process of its own.
#include <cstdlib>

#include "runtime/netplay/psx_netplay_rb_state.h"
#include "tests/netplay/rb_fixture.h"
#include "tests/support/switches.h"

namespace {

using namespace rb_test;

class RbCdBisect : public RbFixture {};

TEST_F(RbCdBisect, AResumeIntoMediaArmsTheBisectAtTheTick) {
    set_switch("PSX_RB_CD_BISECT", "1");
    struct Case {
        bool media;
        int arms;
    };
    const Case cases[] = {{false, 0}, {true, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.media ? "media" : "no media");
        bind_and_start();
        begin_episode(16, 18, HVNT_RB_REPLAY);
        set_tick(17);
        m().media = c.media;
        psx_rb::g_pending_resume_pc = 0x80010000u;
        psx_rb::g_pending_resume_valid = 1;
        StderrCapture err;
        psx_netplay_rb_flush_resume();  // the fake resume returns
        const std::string log = err.take();
        EXPECT_EQ(count_of(log, "vessik: rb CD bisect arm sim=17..64 (media flush_resume)"), c.arms) << log;
        psx_netplay_rb_shutdown();
    }
    set_switch("PSX_RB_CD_BISECT", nullptr);
}

}  // namespace
