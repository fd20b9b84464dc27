// The developer traces' switches: the CD bisect window, its arm span and arming; the pad traces of
// the local input path with their verdicts on Start doubles. (Their "exactly 1" rule is the
// switch reader's, tested with it.)
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "runtime/netplay/netplay_traces.h"
#include "tests/support/fresh_process.h"
#include "tests/support/switches.h"

namespace {

// The bisect settings the reader's record makes of these values (null: unset).
NpCdBisect parsed(const char* value, const char* arm) {
    const EnvSwitchRecord env = switches_from({{"PSX_RB_CD_BISECT", value}, {"PSX_RB_CD_BISECT_ARM", arm}});
    NpCdBisect b{};
    np_cd_bisect_parse(env.netplay.rb_cd_bisect, env.netplay.rb_cd_bisect_arm, &b);
    return b;
}

TEST(NetplayTraces, CdBisectWindowAndArmSpan) {
    const struct { const char* value; const char* arm; int on; uint32_t lo, hi, span; } cases[] = {
        {nullptr, nullptr, 0, 150, 250, 48}, {"", nullptr, 0, 150, 250, 48},  {"0", nullptr, 0, 150, 250, 48},
        {"1", nullptr, 1, 150, 250, 48},     {"10-20", nullptr, 1, 10, 20, 48}, {"-10-20", nullptr, 1, 150, 250, 48},
        {"20-10", nullptr, 1, 150, 250, 48}, {"1", "5000", 1, 150, 250, 48},   {"1", "100", 1, 150, 250, 100},
        {"1", "0", 1, 150, 250, 48},         {"5-5", "4095", 1, 5, 5, 4095},
    };
    for (const auto& c : cases) {
        const NpCdBisect b = parsed(c.value, c.arm);
        const char* label = c.value ? c.value : "(unset)";
        EXPECT_EQ(b.enabled, c.on) << label;
        EXPECT_EQ(b.lo, c.lo) << label;
        EXPECT_EQ(b.hi, c.hi) << label;
        EXPECT_EQ(b.arm_span, c.span) << label << " arm " << (c.arm ? c.arm : "(unset)");
    }
}

TEST(NetplayTraces, CdBisectCoversWindowAndArming) {
    const NpCdBisect b = parsed("1", nullptr);
    EXPECT_EQ(np_cd_bisect_covers(&b, 1, 149, 0), 0);
    EXPECT_EQ(np_cd_bisect_covers(&b, 1, 150, 0), 1);
    EXPECT_EQ(np_cd_bisect_covers(&b, 1, 250, 0), 1);
    EXPECT_EQ(np_cd_bisect_covers(&b, 1, 251, 0), 0);
    // Armed at 300 with the configured span: ticks 300..347 outside the window.
    const uint32_t until = np_cd_bisect_arm_end(&b, 300, 0);
    EXPECT_EQ(until, 348u);
    EXPECT_EQ(np_cd_bisect_covers(&b, 1, 347, until), 1);
    EXPECT_EQ(np_cd_bisect_covers(&b, 1, 348, until), 0);
    EXPECT_EQ(np_cd_bisect_arm_end(&b, 0xFFFFFFF0u, 100), 0xFFFFFFFFu);
    // Without a session only a window from 0 or an arming covers.
    EXPECT_EQ(np_cd_bisect_covers(&b, 0, 200, 0), 0);
    EXPECT_EQ(np_cd_bisect_covers(&b, 0, 0, until), 1);
    const NpCdBisect from0 = parsed("0-9", nullptr);
    EXPECT_EQ(from0.enabled, 0);  // a value starting with the digit 0 is off
    const NpCdBisect off = parsed(nullptr, nullptr);
    EXPECT_EQ(np_cd_bisect_covers(&off, 1, 200, 1000), 0);
}

}  // namespace

namespace {

TEST(NetplayTraces, StartPressVerdictByGapAfterRelease) {
    const struct { uint32_t gap; const char* verdict; } cases[] = {
        {0, "pulse"}, {2, "pulse"}, {3, "multipress"}, {40, "multipress"}, {60, "multipress"}, {61, nullptr},
    };
    for (const auto& c : cases) {
        const char* v = np_pad_gap_verdict(c.gap);
        if (c.verdict) EXPECT_STREQ(v, c.verdict) << c.gap;
        else EXPECT_EQ(v, nullptr) << c.gap;
    }
}

}  // namespace

namespace {

// The switches are read once per process, so each run happens in a child with its own environment
// (forked from a process that has not read them: the tests using it run alone); the child's
// standard error comes back as text.
template <class Fn>
std::string traced(const char* name, const char* value, Fn fn) {
    char path[] = "/tmp/np_pad_trace_XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) return "mkstemp failed";
    const pid_t pid = fork();
    if (pid == 0) {
        set_switch(name, value);
        dup2(fd, 2);
        fn();
        std::fflush(stderr);
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    close(fd);
    std::ifstream f(path);
    std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::remove(path);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? text : "child failed";
}

size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

constexpr uint16_t kUp = 0xFFFF, kStart = 0xFFF7;

// A Start press staged at 12 and applied at 14 (twice) with delay 2, released, pressed again 2 ticks
// later, and a produced tip with Start after the staged Start was released.
void start_story() {
    np_pad_trace_stage(0, 10, kUp);
    np_pad_trace_stage(0, 11, kUp);
    np_pad_trace_stage(0, 12, kStart);
    np_pad_trace_live_only(12, kStart);
    np_pad_trace_sio(0, 0, 14, kStart, 2);
    np_pad_trace_sio(0, 0, 14, kStart, 2);
    np_pad_trace_stage(0, 20, kUp);
    np_pad_trace_stage(0, 22, kStart);
    np_pad_trace_tip_produce(30, 30, kUp);
    np_pad_trace_tip_produce(31, 31, kStart);  // the staged pad holds Start: no verdict
    np_pad_trace_stage(0, 32, kUp);
    np_pad_trace_tip_produce(33, 33, kUp);
    np_pad_trace_tip_produce(34, 34, kStart);
}

}  // namespace

TEST(NetplayTraces, PadTracePointsAndTheirVerdicts) {
    RUN_IN_FRESH_PROCESS();  // the fork must not inherit switches an earlier test read
    const std::string err = traced("PSX_RB_PAD_TRACE", "1", start_story);
    EXPECT_EQ(count(err, "vessik: rb pad-trace ON (PSX_RB_PAD_TRACE=1"), 1u) << err;
    // First use prints; an unchanged sample does not.
    EXPECT_EQ(count(err, "vessik: rb pad-trace stage sim=10 buttons=ffff→ffff latch=new tip_hold=0"), 1u) << err;
    EXPECT_EQ(count(err, "pad-trace stage sim=11"), 0u) << err;
    EXPECT_EQ(count(err, "vessik: rb pad-trace stage sim=12 buttons=ffff→fff7 latch=new START↓ "), 1u) << err;
    EXPECT_EQ(count(err, "vessik: rb pad-edge local slot=0 sim=12 buttons=ffff→fff7 press=0008 release=0000 "
                         "START↓"),
              1u)
        << err;
    EXPECT_EQ(count(err, "vessik: rb pad-trace live-only sim=12 (latched) buttons=ffff→fff7 START↓ "), 1u)
        << err;
    // The first application prints, the second counts itself a duplicate; both pair with the staging.
    EXPECT_EQ(count(err, "vessik: rb pad-trace sio sim=14 slot=0 buttons=ffff→fff7 apply_n=1 START↓ "), 1u)
        << err;
    EXPECT_EQ(count(err, "vessik: rb pad-trace sio sim=14 slot=0 buttons=fff7→fff7 apply_n=2 "), 1u) << err;
    EXPECT_EQ(count(err, "vessik: rb pad-trace VERDICT dup_sio slot=0 sim=14 apply_n=2 (same sim Start↓ "
                         "re-applied) tip_hold=0"),
              1u)
        << err;
    EXPECT_EQ(count(err, "vessik: rb pad-trace VERDICT sample_vs_apply stage_sim=12 sio_sim=14 delta=2 D=2 (real-delay "
                         "pair — not a double press)"),
              2u)
        << err;
    // Pressed 2 ticks after the release at 20: one pulse verdict.
    EXPECT_EQ(count(err, "VERDICT pulse"), 1u) << err;
    EXPECT_EQ(count(err, "sim=22 gap_after_up=2 (bounce/debounce hole ≤2)"), 1u) << err;
    EXPECT_EQ(count(err, "vessik: rb pad-trace tip-produce sim=30 wire=30 buttons=ffff→ffff path=replay/finish"),
              1u)
        << err;
    EXPECT_EQ(count(err, "VERDICT tip_without_stage"), 1u) << err;
    EXPECT_EQ(count(err, "vessik: rb pad-trace VERDICT tip_without_stage sim=34 (produce Start↓ with no staged "
                         "Start — bypass) tip_hold=0"),
              1u)
        << err;
}

namespace {

// Before the load: Start applied at 40 on port 0, staged and released at 38; the snapshot's ports
// hold nothing. After it the replay applies and stages the same idle pad, then a Start press three
// ticks after the release (a "multipress" had the release watch survived the load).
void load_story(bool seeded) {
    np_pad_trace_stage(0, 36, kStart);
    np_pad_trace_stage(0, 38, kUp);
    np_pad_trace_sio(0, 0, 40, kStart, 2);
    const uint16_t ports[2] = {kUp, kUp};
    if (seeded) np_pad_traces_seed_after_load(ports, 0, kUp, kUp);
    np_pad_trace_sio(0, 0, 31, kUp, 2);
    np_pad_trace_stage(0, 31, kUp);
    np_pad_trace_stage(0, 41, kStart);
}

}  // namespace

TEST(NetplayTraces, ASnapshotLoadSeedsThePadTraces) {
    RUN_IN_FRESH_PROCESS();  // the fork must not inherit switches an earlier test read
    const std::string plain = traced("PSX_RB_PAD_TRACE", "1", [] { load_story(false); });
    // Without the seed the replay's first frames compare with what was applied before the load.
    ASSERT_EQ(count(plain, "vessik: rb pad-trace sio sim=31 slot=0 buttons=fff7→ffff"), 1u) << plain;
    ASSERT_EQ(count(plain, "VERDICT multipress src=stage sim=41"), 1u) << plain;
    const std::string err = traced("PSX_RB_PAD_TRACE", "1", [] { load_story(true); });
    EXPECT_EQ(count(err, "sim=31"), 0u) << "the ports and the staged pad did not change: " << err;
    EXPECT_EQ(count(err, "vessik: rb pad-trace stage sim=41 buttons=ffff→fff7 latch=new START↓ "), 1u) << err;
    EXPECT_EQ(count(err, "pad-trace VERDICT"), 0u) << "the release watch ended with the load: " << err;
}

TEST(NetplayTraces, PadLogAloneGivesEdgesAndAnInexactSwitchNothing) {
    RUN_IN_FRESH_PROCESS();  // the fork must not inherit switches an earlier test read
    const std::string log = traced("PSX_RB_PAD_LOG", "1", start_story);
    EXPECT_EQ(count(log, "vessik: rb pad-log ON"), 1u) << log;
    EXPECT_EQ(count(log, "vessik: rb pad-edge local slot=0 sim=12 "), 1u) << log;
    EXPECT_EQ(count(log, "vessik: rb pad-edge sio slot=0 sim=14 buttons=ffff→fff7"), 1u) << log;
    EXPECT_EQ(count(log, "pad-trace"), 0u) << log;
    const std::string off = traced("PSX_RB_PAD_TRACE", "1 ", start_story);
    EXPECT_EQ(off, "");
}
