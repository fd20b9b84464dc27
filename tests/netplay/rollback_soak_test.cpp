// RollbackSoak: the long rollback match. Two whole programs play 3,600 frames of one rollback match
// on 127.0.0.1 over the simulated bad link on the netplay test disc. The guest reports its first
// baseline falsely (PSX_RB_BASELINE_FAULT), so one episode fails on a baseline mismatch and the
// peers realign; at frame 600 the host's debug server asks for a coordinated save of slot 0, which
// both sides write byte for byte alike, and at frame 1,800 for a coordinated load of it, after which
// both return to lockstep. From the realigned tick on both report the same live digests, and the
// match never declares a desync.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/debug/loopback_client.h"
#include "tests/netplay/loopback.h"
#include "tests/netplay/net_pads_match.h"
#include "tests/support/test_files.h"

namespace fs = std::filesystem;
using namespace hvnt_test;

namespace {

// Under the thread checker the match ends 600 frames after the load (see kNetPadsUnderThreadChecker).
constexpr int kLastFrame = kNetPadsUnderThreadChecker ? 2399 : 3599;
constexpr long kSaveTick = 596;  // the save's tick lies the input delay and 2 ticks later
constexpr long kLoadTick = 1800;
// Under the thread checker the programs play about five times slower, and every input of the bad
// link arrives within the input delay counted in frames: nothing is mispredicted. There the host
// also rewinds itself every 500 ticks, each rewind an episode the guest follows, so that the false
// baseline has an episode to fail and later episodes commit.
const std::string kForcedRewinds = kNetPadsUnderThreadChecker ? " PSX_RB_DET_SELFTEST=500" : "";

// One request to the debug server; the reply, or "" when it could not be reached.
std::string request(int port, const std::string& line) {
    std::string reply;
    return loopback_exchange(port, line + "\n", &reply, 40) ? reply : "";
}

// The simulation tick the host last reported ("rb live dig local sim=N", every 32 ticks), read from
// the end of its standard error; -1 before the first report.
long host_sim(const fs::path& err) {
    std::ifstream f(err, std::ios::binary | std::ios::ate);
    if (!f) return -1;
    const std::streamoff size = f.tellg();
    const std::streamoff from = size > 65536 ? size - 65536 : 0;
    f.seekg(from);
    std::string tail(size_t(size - from), '\0');
    f.read(tail.data(), std::streamsize(tail.size()));
    const std::string key = "vessik: rb live dig local sim=";
    const size_t at = tail.rfind(key);
    return at == std::string::npos ? -1 : std::strtol(tail.c_str() + at + key.size(), nullptr, 10);
}

// What the test's own thread was told when it asked for the save and the load.
struct Requests {
    std::string save_reply, load_reply;
};

// Once the host's simulation reaches `tick`, asks its debug server for `op` of slot 0 until the
// match takes it: a request made while an episode runs or the barrier is busy is refused and asked
// again. Gives up once a program has ended or the match is long past the tick.
std::string request_state_at(int port, const fs::path& err, const char* op, long tick,
                             const std::atomic<int>& running) {
    const std::string line = std::string(R"({"cmd":"savestate","id":2,"slot":0,"op":")") + op + "\"}";
    std::string reply = "<not asked>";
    for (int i = 0; i < 100000 && running == 2; ++i) {
        const long now = host_sim(err);
        if (now >= tick + 600) break;
        if (now >= tick) {
            reply = request(port, line);
            if (reply.find("\"ok\":true") != std::string::npos) return reply;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return reply;
}
// The only slot-0 state file below `dir`, or an empty path.
fs::path slot0_file(const fs::path& dir) {
    fs::path found;
    int count = 0;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file() && e.path().filename().string().ends_with("_slot00.pst")) {
            found = e.path();
            ++count;
        }
    return count == 1 ? found : fs::path();
}

std::string tail(const std::string& text) { return text.substr(text.size() > 4000 ? text.size() - 4000 : 0); }

}  // namespace

TEST(RollbackSoak, LongMatchRealignsSavesLoadsAndStaysInStep) {
    const fs::path root = fs::temp_directory_path() / ("rollback_soak_" + std::to_string(getpid()));
    fs::remove_all(root);
    const int hp = free_port(), gp = free_port(), debug_port = loopback_free_port();
    Requests asked;
    NetPadsRun run;
    run.env = std::string("PSX_NET_MODE=rb ") + kNetPadsBadLink + kForcedRewinds;
    run.last_frame = kLastFrame;
    run.timeout_s = kNetPadsUnderThreadChecker ? 780 : 280;
    const fs::path host_err = root / "host" / "err.txt";
    run.during = [&](const std::atomic<int>& running) {
        asked.save_reply = request_state_at(debug_port, host_err, "save", kSaveTick, running);
        asked.load_reply = request_state_at(debug_port, host_err, "load", kLoadTick, running);
    };
    const NetPadsMatch m = run_net_pads_match(
        root, run,
        {alternating_script(100, 23, kLastFrame, {"CROSS", "LEFT", "SQUARE", "DOWN"}),
         "--net-bind " + loopback(hp) + " --debug-port " + std::to_string(debug_port), "PSX_DEBUG_SERVER=1", ""},
        {alternating_script(50, 31, kLastFrame, {"UP", "CIRCLE", "RIGHT", "TRIANGLE"}),
         "--net-slot 1 --net-bind " + loopback(gp) + " --net-peer " + loopback(hp), "PSX_RB_BASELINE_FAULT=1", ""});
    const NetPadsSide &h = m.host, &g = m.guest;
    EXPECT_EQ(h.code, 0) << tail(h.err);
    EXPECT_EQ(g.code, 0) << tail(g.err);
    EXPECT_NE(asked.save_reply.find("\"ok\":true"), std::string::npos) << asked.save_reply;
    EXPECT_NE(asked.load_reply.find("\"ok\":true"), std::string::npos) << asked.load_reply;

    // The false baseline fails its episode on a mismatch, and a side realigns.
    EXPECT_NE(g.err.find("vessik: rb baseline fault injected"), std::string::npos) << tail(g.err);
    EXPECT_NE((h.err + g.err).find("baseline core mismatch"), std::string::npos);
    const std::string queued = "vessik: rb realign queued tick=";
    const auto hq = lines_with(h.err, queued), gq = lines_with(g.err, queued);
    ASSERT_FALSE(hq.empty() && gq.empty()) << "no side realigned";
    uint32_t realigned = UINT32_MAX;
    for (const auto* q : {&hq, &gq})
        if (!q->empty()) realigned = std::min(realigned, uint32_t(std::strtoul(q->front().c_str() + queued.size(), nullptr, 10)));

    // The save: the guest wrote the host's state itself, or (when the arm reached it after the tick,
    // as the guest runs ahead on predictions) received the host's file.
    EXPECT_TRUE(g.out.find("vessik: netplay guest save slot=0 — hashes match, skip transfer") != std::string::npos ||
                g.out.find("vessik: netplay guest save slot=0 — synced (") != std::string::npos)
        << g.out;
    const fs::path hs = slot0_file(h.dir), gs = slot0_file(g.dir);
    ASSERT_FALSE(hs.empty()) << h.dir;
    ASSERT_FALSE(gs.empty()) << g.dir;
    EXPECT_NE(gs.string().find("/netplay/"), std::string::npos) << "the guest saves into its sandbox: " << gs;
    const std::vector<uint8_t> host_state = read_bytes(hs), guest_state = read_bytes(gs);
    EXPECT_FALSE(host_state.empty());
    EXPECT_TRUE(host_state == guest_state) << "slot files differ: " << hs << " and " << gs;

    // The load: both apply it and resume lockstep together.
    EXPECT_NE(h.out.find("vessik: netplay load slot=0 — mutual ready"), std::string::npos) << h.out;
    EXPECT_NE(g.out.find("vessik: netplay load slot=0 — ready acked"), std::string::npos) << g.out;
    for (const NetPadsSide* s : {&h, &g}) {
        EXPECT_NE(s->out.find("vessik: netplay load slot=0 — peer ready, resuming lockstep"), std::string::npos)
            << s->out;
        EXPECT_EQ(declared_desync(s->out + s->err), "") << s->dir;
    }
    expect_rollback_agreement(h, g, realigned);
    if (HasFailure()) std::fprintf(stderr, "RollbackSoak: both programs' logs are kept in %s\n", root.c_str());
    else fs::remove_all(root);
}
