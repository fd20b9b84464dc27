// A rollback episode of the netplay test disc resimulated from one snapshot of the ring, with the
// disc interpreted and with its boot executable compiled as a game's is. Each way must replay
// exactly: a second resimulation from the same snapshot gives the same machine state after every
// replayed tick (core, audio-video and the extended digests, the guest clock) as the first, so that
// two peers running the same program do not fork. One process, one machine: the cases run in turn
// in one test.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "runtime/core/psx_cycles.h"
#include "runtime/netplay/netplay_digest.h"
#include "tests/netplay/net_pads_replay.h"

namespace {

using netplay_test::NetPadsNativeCode;
using netplay_test::NetPadsReplay;

struct TickState {
    uint32_t core, av, ext;
    uint64_t cycles;
    bool operator==(const TickState&) const = default;
};

constexpr uint32_t kLoad = 2000;
constexpr int kTicks = 24;

// The disc booted and played to a snapshot of tick kLoad in the ring, the text guard armed as a
// match's start arms it (for both ways of running, so that only the code differs), compiled code off.
NetPadsReplay& machine() {
    static NetPadsReplay r;
    static const bool ok = [] {
        if (!NetPadsNativeCode::off() || !r.start(120) || !NetPadsNativeCode::on()) return false;
        NetPadsNativeCode::off();
        r.save(kLoad);
        return true;
    }();
    EXPECT_TRUE(ok) << "the disc booted, its compiled code registered and matching its text";
    return r;
}

// The episode kLoad..kLoad + kTicks replayed from the ring's snapshot; empty when the load or the
// episode failed, short when a tick was not admitted.
std::vector<TickState> resimulate(NetPadsReplay& r) {
    std::vector<TickState> out;
    if (!r.load(kLoad) || !r.begin(kLoad)) return out;
    for (int k = 0; k < kTicks && r.replay_tick(); ++k)
        out.push_back({netplay_core_digest(r.cpu), netplay_av_digest(), netplay_baseline_ext_digest(),
                       psx_get_cycle_count()});
    return out;
}

std::vector<TickState> resimulate(bool native) {
    NetPadsReplay& r = machine();
    if (native) {
        EXPECT_TRUE(NetPadsNativeCode::on());
    }
    const uint64_t runs = NetPadsNativeCode::native_runs();
    std::vector<TickState> out = resimulate(r);
    if (native) {
        EXPECT_GT(NetPadsNativeCode::native_runs() - runs, uint64_t(kTicks)) << "the compiled code ran every tick";
    } else {
        EXPECT_EQ(NetPadsNativeCode::native_runs(), 0u) << "nothing ran natively";
    }
    NetPadsNativeCode::off();
    EXPECT_EQ(out.size(), size_t(kTicks)) << "every tick admitted";
    return out;
}

void expect_same(const std::vector<TickState>& a, const std::vector<TickState>& b, const char* what) {
    ASSERT_EQ(a.size(), b.size()) << what;
    for (size_t k = 0; k < a.size(); ++k)
        EXPECT_EQ(a[k], b[k]) << what << ", tick " << kLoad + 1 + k << std::hex << ": core " << a[k].core << "/"
                              << b[k].core << " av " << a[k].av << "/" << b[k].av << " ext " << a[k].ext << "/"
                              << b[k].ext << std::dec << " cycles " << a[k].cycles << "/" << b[k].cycles;
}

TEST(NativeReplay, EachWayOfRunningTheDiscResimulatesAnEpisodeExactly) {
    for (const bool native : {false, true}) {
        SCOPED_TRACE(native ? "compiled code" : "interpreted");
        const std::vector<TickState> first = resimulate(native);
        ASSERT_EQ(first.size(), size_t(kTicks));
        EXPECT_NE(first.front().core, first.back().core) << "the ticks change the state";
        expect_same(first, resimulate(native), "the second resimulation against the first");
    }
}

// The compiled code against the interpreter, from the same snapshot. The two are not made to agree
// cycle for cycle: a compiled block charges its fixed cost and neither fetches through the
// instruction cache nor touches its tags, where the interpreter pays for every fetch; even with the
// cache model off (PSX_ICACHE=0) the clock at a tick's end differs by a few cycles, and with it the
// registers and RAM, from the first replayed tick on. So this stays off; run it with
// --gtest_also_run_disabled_tests to see where the two ways part.
TEST(NativeReplay, DISABLED_CompiledCodeEndsEachTickWhereTheInterpreterDoes) {
    expect_same(resimulate(false), resimulate(true), "compiled code against the interpreter");
}

}  // namespace
