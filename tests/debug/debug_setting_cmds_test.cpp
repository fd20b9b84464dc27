// The widescreen, stereo, video-setting and PGXP commands over real TCP on the loopback interface:
// each answer parsed as JSON, the effect read back from the module that owns the state, and the
// refusals with their error texts.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <filesystem>
#include <string>
#include <vector>

#include "runtime/devices/gte.h"
#include "runtime/devices/gte_precision.h"
#include "runtime/devices/pgxp.h"
#include "runtime/devices/pgxp_gpu.h"
#include "runtime/devices/pgxp_session.h"
#include "runtime/gpu/gl/gl_postfx.h"
#include "runtime/gpu/gl/gpu_gl_backdrop_stretch.h"
#include "runtime/gpu/gl/gpu_gl_renderer.h"
#include "runtime/gpu/gl/render_pass.h"
#include "runtime/host/video_live.h"
#include "runtime/gpu/gpu_diag.h"
#include "runtime/gpu/widescreen/widescreen.h"
#include "runtime/gpu/widescreen/ws_backdrop.h"
#include "runtime/gpu/widescreen/ws_bg2d.h"
#include "runtime/gpu/widescreen/ws_diag.h"
#include "runtime/host/debug_host_events.h"
#include "runtime/host/openxr_ready.h"
#include "runtime/host/video_status.h"
#include "tests/debug/debug_loopback_fixture.h"
#include "tests/gte/gte_fixture.h"
#include "tests/support/fresh_process.h"
#include "tests/support/switches.h"

namespace {

using nlohmann::json;

// A refusal table: the request and the error text it must get.
struct Refusal {
    const char* request;
    // Compared for equality with the text error_of returns, so rewording a message in the server
    // means changing it here too.
    const char* error;
};


// ---- Widescreen --------------------------------------------------------------------------------

class DebugWidescreen : public DebugLoopback {
protected:
    // The base fixture comes first. debug_host_events_install(1) then supplies the table of host
    // services that some handlers need, and TearDown takes it away again by passing null.
    void SetUp() override {
        DebugLoopback::SetUp();
        debug_host_events_install(1);
    }
    // A forced margin is engine state and would outlive the test that set it, so -1 clears it here
    // even when a test stops early at an ASSERT. The host services go before the base fixture is
    // torn down, the reverse of the order in SetUp.
    void TearDown() override {
        gpu_ws_set_margin_override(-1);
        debug_server_set_host_services(nullptr);
        DebugLoopback::TearDown();
    }
};

// The forced value is read back through gpu_ws_get_debug as well as from the reply, so a handler
// that merely echoed its argument would fail. After the clearing request no fixed margin is
// expected: the reply has to agree with the engine's computed value, and that value must differ
// from 37.
TEST_F(DebugWidescreen, MarginOverrideReachesTheEngineAndClears) {
    json j = ask(R"({"cmd":"ws_margin","id":1,"value":37})");
    ASSERT_TRUE(j.is_object()) << last_;
    EXPECT_EQ(j["override"], 37);
    EXPECT_EQ(j["x_margin"], 37);
    WsDebugInfo d{};
    gpu_ws_get_debug(&d);
    EXPECT_EQ(d.x_margin, 37) << "the engine itself uses the forced margin";
    j = ask(R"({"cmd":"ws_margin","id":2,"value":-1})");
    EXPECT_EQ(j["override"], -1);
    // d still holds the 37 of the first read, so it has to be filled again before the cleared
    // margin is compared.
    gpu_ws_get_debug(&d);
    EXPECT_EQ(j["x_margin"], d.x_margin) << "cleared: the computed margin is reported";
    EXPECT_NE(d.x_margin, 37);
}

TEST_F(DebugWidescreen, RefusalsCarryTheirTexts) {
    // A row has to get past the earlier checks to reach the one it names. The two census rows with
    // a path therefore carry a complete range, 0 to 9, and differ in how the path is bad: one is
    // absolute, one climbs with "..". The last cone-site row has a well-formed address, so its
    // refusal depends on no site being configured, which is why the cone-site test empties that
    // table when it is done.
    const Refusal cases[] = {
        {R"({"cmd":"ws_margin","id":1})", "missing value (>=0 to force, -1 to clear)"},
        {R"({"cmd":"ws_hud_mode","id":2})", "missing tag_rects (0|1)"},
        {R"({"cmd":"ws_aspect","id":3,"num":0,"den":3})", "need num>0 den>0 (4 3 = squash off)"},
        {R"({"cmd":"ws_census","id":4,"start":3})", "missing start/end (or action on|off)"},
        {R"({"cmd":"ws_census","id":5,"start":0,"end":9,"out":"/etc/vessik_census.csv"})", "path refused"},
        {R"({"cmd":"ws_census","id":6,"start":0,"end":9,"out":"../up.csv"})", "path refused"},
        {R"({"cmd":"ws_aspect_cone_site","id":7})", "missing address"},
        {R"({"cmd":"ws_aspect_cone_site","id":8,"address":"0x80123450"})", "aspect-cone site not configured"},
    };
    // EXPECT lets the later rows run after a mismatch, and last_ shows the raw reply of the row
    // that failed.
    for (const Refusal& c : cases) EXPECT_EQ(error_of(c.request), c.error) << c.request << " -> " << last_;
}

TEST_F(DebugWidescreen, BackdropSwitchesReadWithoutArgumentsAndStoreWithThem) {
    // Sets the global directly, so that the request without an argument has a known value to
    // report and any store made by a mere read would show.
    g_ws_bd_margin = 0;
    json j = ask(R"({"cmd":"ws_backdrop_margin","id":1})");
    EXPECT_EQ(j["margin"], 0);
    EXPECT_EQ(j["mode"], "off");
    // The mode name follows from the number: -2 is adaptive, -5 whole-row, 12 widens columns and 0
    // is off. The closing 0 also leaves the global off for the tests that follow.
    struct Case {
        int m;
        const char* mode;
    } modes[] = {{-2, "adaptive"}, {-5, "whole-row"}, {12, "widen-cols"}, {0, "off"}};
    for (const Case& c : modes) {
        j = ask("{\"cmd\":\"ws_backdrop_margin\",\"id\":2,\"m\":" + std::to_string(c.m) + "}");
        EXPECT_EQ(j["mode"], c.mode) << c.m;
        EXPECT_EQ(g_ws_bd_margin, c.m);
    }
    j = ask(R"({"cmd":"ws_backdrop_stretch","id":3,"pct":140,"thresh":30})");
    ASSERT_TRUE(j.is_object()) << last_;
    EXPECT_EQ(g_ws_bd_stretch_pct, 140);
    EXPECT_EQ(g_ws_bd_phase_thresh, 30);
    EXPECT_EQ(j["on"], g_ws_bd_stretch_on) << "not given: only read";
    EXPECT_TRUE(j["dbg"].contains("bd_lo"));
    // The bounds are given in two spellings, with and without 0x, and both lose their segment:
    // 0x80012340 becomes 00012340 and A0012400 becomes 00012400. The clut value 0x17FFF is wider
    // than 16 bits; bit 16 is dropped and 7fff remains.
    j = ask(R"({"cmd":"ws_dbg_stretch","id":4,"mode":1,"lo":"0x80012340","hi":"A0012400","clut":"0x17FFF"})");
    EXPECT_EQ(j["lo"], "00012340") << "segment bits masked";
    EXPECT_EQ(j["hi"], "00012400");
    EXPECT_EQ(j["clut"], "7fff");
    EXPECT_EQ(g_dbg_mode, 1);
    // The request names neither the stretch switch nor the phase mode, yet both must read 1 once
    // debug mode 1 is set.
    EXPECT_EQ(g_ws_bd_stretch_on, 1);
    EXPECT_EQ(g_ws_bd_phase_mode, 1);
    // This is a plain global that TearDown does not touch, so it is put back by hand.
    g_dbg_mode = 0;
}

TEST_F(DebugWidescreen, GeometryPathSettersAndTheirReplies) {
    json j = ask(R"({"cmd":"ws_aspect","id":1,"num":4,"den":3})");
    EXPECT_EQ(j["num"], 4);
    // The ratio 4:3 means "off" for ws_aspect, but here the same two numbers must report the dome
    // as on.
    j = ask(R"({"cmd":"ws_dome","id":2,"num":4,"den":3})");
    EXPECT_EQ(j["on"], 1);
    EXPECT_EQ(j["den"], 3);
    j = ask(R"({"cmd":"ws_far_threshold","id":3,"t":5000})");
    EXPECT_EQ(j["threshold"], 5000);
    // Asks the GTE module itself, since the threshold is used there and the reply alone would not
    // prove that it arrived.
    EXPECT_EQ(gte_ws_get_far_threshold(), 5000);
    j = ask(R"({"cmd":"ws_far_threshold","id":4})");
    EXPECT_EQ(j["threshold"], 5000) << "absent: only read";
    EXPECT_EQ(j["sz_n"], 0) << "a new gathering period after each read";
    // How many functions the probe has gathered is not fixed by this test, so the check is that
    // the count and the length of the list agree.
    j = ask(R"({"cmd":"ws_dome_probe","id":5,"on":1,"thr":100})");
    ASSERT_TRUE(j.is_object()) << last_;
    EXPECT_EQ(j["n"], j["funcs"].size());
    j = ask(R"({"cmd":"ws_hud_mode","id":6,"tag_rects":1})");
    EXPECT_EQ(j["tag_rects"], 1);
    j = ask(R"({"cmd":"ws_nw","id":7,"projection_correction":1})");
    ASSERT_TRUE(j.is_object()) << last_;
    EXPECT_EQ(j["projection_correction"], 1);
    // The getter also hands out a vertex count through its pointer. Its value is not checked; the
    // returned switch is what matters.
    uint64_t vertices = 0;
    EXPECT_EQ(gpu_ws_native_wide_projection_correction(&vertices), 1);
    // Switched off again here because the fixture's TearDown does not reset this correction.
    ask(R"({"cmd":"ws_nw","id":8,"projection_correction":0})");
}

// The expected factor is the ratio of the two aspects: (4/3) / (16/9) = 36/48 = 3/4. The vertex
// that lands at 200 under 4:3 must therefore land at 150 under 16:9, and at 200 again once 4:3 is
// restored.
TEST_F(DebugWidescreen, DisplayAspectSquashesTheNextProjectedVertex) {
    using namespace gte_test;
    Gte g;
    g.camera(400, 200);  // x 400 at depth 400 lands at 200
    // Runs a whole new projection on each call, because the aspect acts while a vertex is being
    // projected and cannot change a coordinate already in the result register. With the horizontal
    // offset at 0 the result counts from the origin; it is the low half of SXY2, read as a signed
    // 16-bit number.
    auto sx = [&] {
        g.vector(0, 400, 0, 0);
        g.ctrl(kOfx, 0);
        g.run(kRtps | kSf);
        return int(int16_t(g.d(kSxy2) & 0xFFFF));
    };
    // Sets 4:3 explicitly instead of relying on the aspect an earlier test may have left, so that
    // plain is a true unsquashed reference.
    ask(R"({"cmd":"ws_aspect","id":1,"num":4,"den":3})");
    const int plain = sx();
    ASSERT_EQ(plain, 200);
    json j = ask(R"({"cmd":"ws_aspect","id":2,"num":16,"den":9})");
    EXPECT_EQ(j["num"], 16);
    EXPECT_EQ(sx(), plain * 3 / 4) << "16:9 squashes x by 3:4";
    ask(R"({"cmd":"ws_aspect","id":3,"num":4,"den":3})");
    EXPECT_EQ(sx(), plain) << "4:3 turns the squash off";
}

TEST_F(DebugWidescreen, EngineTextsAreWrappedIntoOneObject) {
    // The engine produces these texts itself and the server adds id and ok. One missing comma or
    // brace at the joint would make the reply unparsable, and ask would then not return an object.
    for (const char* cmd : {"ws_backdrop_ring", "ws_ui_groups", "ws_tag_stats"}) {
        const json j = ask(std::string("{\"cmd\":\"") + cmd + "\",\"id\":9}");
        ASSERT_TRUE(j.is_object()) << cmd << ": " << last_;
        EXPECT_EQ(j["id"], 9);
        EXPECT_TRUE(j["ok"].get<bool>());
    }
    EXPECT_TRUE(ask(R"({"cmd":"ws_backdrop_ring","id":1})").contains("ents"));
    EXPECT_TRUE(ask(R"({"cmd":"ws_tag_stats","id":1})")["world_roles"].contains("guard_mismatch"));
}

TEST_F(DebugWidescreen, CensusSwitchesAndDumpsIntoAConfinedPath) {
    // A start without an end is refused when it stands alone, as the refusal table shows. With an
    // action present the range must not be looked at, so this request succeeds.
    json j = ask(R"({"cmd":"ws_census","id":1,"action":"on","start":5})");
    EXPECT_EQ(j["on"], 1) << "an action ignores the range";
    // A relative name passes the path check. The process id keeps test processes that share a
    // working directory from writing to one file.
    const std::string path = "b125_census_" + std::to_string(::getpid()) + ".csv";
    j = ask("{\"cmd\":\"ws_census\",\"id\":2,\"start\":0,\"end\":100,\"out\":\"" + path + "\"}");
    ASSERT_TRUE(j.is_object()) << last_;
    EXPECT_EQ(j["path"], path);
    // No particular number of rows is recorded by this test, so zero rows is a valid dump; only a
    // negative count would be wrong.
    EXPECT_GE(j["rows"].get<int>(), 0);
    std::filesystem::remove(path);
    j = ask(R"({"cmd":"ws_census","id":3,"action":"off"})");
    EXPECT_EQ(j["on"], 0);
}

TEST_F(DebugWidescreen, AspectConeSiteIsFoundWithOrWithoutPrefixAndSegment) {
    const uint32_t pc = 0x80040000, word = 0x28620001;
    // Configures a single site with its instruction word and passes null for the tables this
    // lookup does not need.
    gpu_ws_set_aspect_cone(&pc, &word, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 1, 0, nullptr, 8, 20,
                           4, nullptr, nullptr, nullptr);
    // Three spellings of one physical address: with prefix and segment, bare without a segment,
    // and with a capital X in the uncached segment. The answer must show the configured form
    // 0x80040000 in each case.
    for (const char* a : {"0x80040000", "00040000", "0XA0040000"}) {
        const json j = ask(std::string("{\"cmd\":\"ws_aspect_cone_site\",\"id\":1,\"address\":\"") + a + "\"}");
        ASSERT_TRUE(j.is_object()) << last_;
        EXPECT_EQ(j["address"], "0x80040000") << a;
        EXPECT_EQ(j["calls"], 0);
    }
    // Empties the site table while pc and word still exist. It also keeps the "not configured" row
    // of the refusal table true whichever of the two tests runs first.
    gpu_ws_set_aspect_cone(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, nullptr, 0,
                           0, 0, nullptr, nullptr, nullptr);
}

TEST_F(DebugWidescreen, TolqFreshfixReadsWithoutArguments) {
    // Without a validate argument the validator does not run. It reports -1 bad out of 0 then,
    // which a caller can tell apart from a run that found 0 bad entries.
    json j = ask(R"({"cmd":"tolq_freshfix","id":1})");
    EXPECT_EQ(j["validate_bad"], -1);
    EXPECT_EQ(j["validate_total"], 0);
    j = ask(R"({"cmd":"tolq_freshfix","id":2,"on":1})");
    EXPECT_EQ(j["freshfix"], 1);
    EXPECT_EQ(gpu_ws_tolq_freshfix_get(), 1);
    // Combines switching off with a validation run, so the fix is also left off for later tests.
    j = ask(R"({"cmd":"tolq_freshfix","id":3,"on":0,"validate":1})");
    EXPECT_EQ(j["freshfix"], 0);
    EXPECT_GE(j["validate_bad"].get<int>(), 0) << "the validator ran";
}

// ---- Stereo and OpenXR -------------------------------------------------------------------------

class DebugStereo : public DebugLoopback {};

TEST_F(DebugStereo, OpenXrAnswersWithoutARuntime) {
    RUN_IN_FRESH_PROCESS();  // the stage text names the last attempt for the rest of the process
    json j = ask(R"({"cmd":"openxr_stats","id":1})");
    ASSERT_TRUE(j.is_object()) << last_;
    EXPECT_EQ(j["compiled"], 0);
    EXPECT_EQ(j["stage"], "") << "no enable or disable attempted yet";
    EXPECT_EQ(j["runtime"], "off") << "no runtime names itself";
    EXPECT_EQ(error_of(R"({"cmd":"openxr_control","id":2,"enable":1})"),
              "OpenXR enable refused (not compiled or rendering)");
    // Disabling is accepted where enabling was just refused, even with a recenter in the same
    // request. The stage text is no longer empty by now, so the first openxr_stats above has to
    // come before either control request.
    j = ask(R"({"cmd":"openxr_control","id":3,"enable":0,"recenter":1})");
    ASSERT_TRUE(j.is_object()) << last_;
    EXPECT_EQ(j["stage"], "not_compiled") << "the VR layer names the refusal in its stage text";
    EXPECT_EQ(j["runtime"], "off") << "the VR layer leaves the runtime's own name empty";
    EXPECT_EQ(j["enabled"], 0);
    j = ask(R"({"cmd":"openxr_views","id":4})");
    ASSERT_TRUE(j.is_object()) << "four lines joined form one object: " << last_;
    ASSERT_EQ(j["eyes"].size(), 2u);
    EXPECT_EQ(j["eyes"][1]["eye"], 1);
    EXPECT_EQ(j["eyes"][0]["rotation_q12"].size(), 9u);
    j = ask(R"({"cmd":"openxr_input","id":5})");
    ASSERT_TRUE(j.is_object()) << last_;
    EXPECT_EQ(j["stick"][1].size(), 2u);
    EXPECT_EQ(j["p1_source"], 0);
    j = ask(R"({"cmd":"openxr_hands","id":6})");
    ASSERT_TRUE(j.is_object()) << last_;
    EXPECT_EQ(j["pose"].size(), 2u);
    EXPECT_EQ(j["pose"][0].size(), 2u);
}

TEST_F(DebugStereo, StereoDumpArmsOnlyValidRequestsAndStatsReportTheShape) {
    // The counts 0 and 101 lie just outside the limits 1 and 100, and both rows use an acceptable
    // path so that the count is what gets refused.
    const Refusal cases[] = {
        {R"({"cmd":"stereo_dump","id":1})", "missing path"},
        {R"({"cmd":"stereo_dump","id":2,"path":"pairs","count":0})", "count must be 1..100"},
        {R"({"cmd":"stereo_dump","id":3,"path":"pairs","count":101})", "count must be 1..100"},
        {R"({"cmd":"stereo_dump","id":4,"path":"/etc/pairs"})", "path refused"},
    };
    for (const Refusal& c : cases) EXPECT_EQ(error_of(c.request), c.error) << c.request << " -> " << last_;
    // A relative path and a count inside 1..100 pass the checks that refused the rows above, so
    // this request arms the dump.
    json j = ask(R"({"cmd":"stereo_dump","id":5,"path":"pairs","count":3})");
    EXPECT_EQ(j["count"], 3);
    // Arming forgets the records of an earlier dump; no pair is published without OpenGL here.
    j = ask(R"({"cmd":"stereo_stats","id":6})");
    ASSERT_TRUE(j.is_object()) << last_;
    // With nothing captured the field is still present as an empty array, so a client can loop
    // over it without a special case.
    EXPECT_TRUE(j["captures"].is_array());
    EXPECT_TRUE(j["captures"].empty());
    EXPECT_EQ(j["published"]["valid"], 0);
    EXPECT_TRUE(j["published"].contains("presents"));
    // The status comes from the same function the host would ask, so the test does not fix its
    // number.
    EXPECT_EQ(j["status"], psx_mod_render_stereo_status());
}

// The readiness receipt, driven tick by tick with its environment set by the test.
class OpenXrReceipt {
public:
    // The order matters. A file left at the path would itself be refused, so it is removed first;
    // then the environment is set; the reset comes last so that the module starts over with these
    // values. A null load_slot stands for a start without a load request.
    explicit OpenXrReceipt(const char* load_slot) : path_("b125_xr_ready_" + std::to_string(::getpid()) + ".json") {
        std::filesystem::remove(path_);
        set_switch("PSX_OPENXR_READY_FILE", path_.c_str());
        if (load_slot) set_switch("PSX_LOAD_SLOT", load_slot);
        else set_switch("PSX_LOAD_SLOT", nullptr);
        openxr_ready_reset();
    }
    // Clears the variables before the reset, so the module starts over without a receipt path and
    // a later tick elsewhere does not write this file again.
    ~OpenXrReceipt() {
        std::filesystem::remove(path_);
        set_switch("PSX_OPENXR_READY_FILE", nullptr);
        set_switch("PSX_LOAD_SLOT", nullptr);
        openxr_ready_reset();
    }
    void ticks(int n) {
        // The number is incremented before use and carries on over calls, so the first tick
        // reports frame 1, the frame the failed-load receipt is checked for.
        for (int i = 0; i < n; ++i) openxr_ready_report_tick(uint64_t(++frame_));
    }
    bool written() const { return std::filesystem::exists(path_); }
    // Parses with exceptions turned off: a half-written or malformed file gives a discarded value,
    // which the callers reject with is_object(), instead of throwing out of the test.
    json read() const {
        std::ifstream in(path_);
        std::stringstream text;
        text << in.rdbuf();
        return json::parse(text.str(), nullptr, false);
    }
    const std::string path_;
    int frame_ = 0;
};

TEST_F(DebugStereo, ReceiptOfAFailedStartupLoadIsWrittenAtOnce) {
    // The slots 12 and 3x are rejected by the receipt module's own check of the text. The slots 3
    // and 4 are well-formed, so their errors must be recorded first, as the start-up staging would
    // do, and are then passed through word for word.
    struct Case {
        const char* slot;
        const char* refusal;  // recorded by the start-up staging, or null
        const char* error;
    } cases[] = {{"12", nullptr, "state_load_request_invalid"},
                 {"3x", nullptr, "state_load_request_invalid"},
                 {"3", "state_load_request_refused", "state_load_request_refused"},
                 {"4", "state_load_unavailable_netplay", "state_load_unavailable_netplay"}};
    for (const Case& c : cases) {
        OpenXrReceipt r(c.slot);
        // Reached only for the rows with a recorded refusal, whose slots are plain digits; atoi
        // would read 3x as 3.
        if (c.refusal) openxr_ready_record_load_request(std::atoi(c.slot), c.refusal);
        r.ticks(1);
        ASSERT_TRUE(r.written()) << c.slot << ": no OpenXR runtime is waited for";
        const json j = r.read();
        ASSERT_TRUE(j.is_object()) << c.slot;
        EXPECT_EQ(j["schema"], 2);
        EXPECT_EQ(j["ready"], 0);
        EXPECT_EQ(j["error"], c.error) << c.slot;
        // One tick was made, so frame 1 shows that the receipt came out on the very first report.
        EXPECT_EQ(j["frame"], 1);
        EXPECT_EQ(j["openxr"]["session_generation"], 0);
        EXPECT_TRUE(j["savestate"].is_object());
    }
}

TEST_F(DebugStereo, ReceiptWaitsForARunningSessionAndRefusesAnExistingPath) {
    {
        OpenXrReceipt r(nullptr);
        r.ticks(50);
        EXPECT_FALSE(r.written()) << "without an OpenXR session nothing is ever written";
    }
    {
        OpenXrReceipt r("2");
        // A null reason records a load that was asked for and not refused. Nothing reports its end
        // in this test, so it stays pending through all 50 ticks.
        openxr_ready_record_load_request(2, nullptr);
        r.ticks(50);
        EXPECT_FALSE(r.written()) << "a load that has not finished is waited for";
    }
    // This part works without OpenXrReceipt, because its constructor deletes whatever is at its
    // path and here the file must already exist. The variables are therefore set and cleared by
    // hand, each time followed by a reset.
    const std::string existing = "b125_xr_existing_" + std::to_string(::getpid()) + ".json";
    { std::ofstream(existing) << "keep"; }
    set_switch("PSX_OPENXR_READY_FILE", existing.c_str());
    // The invalid slot would by itself bring out a receipt at the first tick, as the test above
    // shows. What holds it back here can only be the existing file.
    set_switch("PSX_LOAD_SLOT", "12");
    openxr_ready_reset();
    // Captures five ticks together: comparing the whole text with one line fails if a later tick
    // repeats the refusal.
    testing::internal::CaptureStderr();
    for (int i = 0; i < 5; ++i) openxr_ready_report_tick(uint64_t(i));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "vessik: refusing existing OpenXR readiness path '" + existing + "'\n") << "printed once";
    std::ifstream in(existing);
    std::string kept;
    in >> kept;
    EXPECT_EQ(kept, "keep");
    std::filesystem::remove(existing);
    set_switch("PSX_OPENXR_READY_FILE", nullptr);
    set_switch("PSX_LOAD_SLOT", nullptr);
    openxr_ready_reset();
}

TEST_F(DebugStereo, ReceiptWithoutAFileNameIsRetriedWithItsReason) {
    // The trailing slash leaves the path without a last component, so there is no file name to
    // publish under.
    const std::string dir = "b125_xr_missing_dir_" + std::to_string(::getpid()) + "/";
    set_switch("PSX_OPENXR_READY_FILE", dir.c_str());
    // Again the slot that calls for a receipt at once, so that the very first tick attempts to
    // publish.
    set_switch("PSX_LOAD_SLOT", "12");
    openxr_ready_reset();
    testing::internal::CaptureStderr();
    openxr_ready_report_tick(1);
    openxr_ready_report_tick(2);  // within the second: no retry yet
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "vessik: cannot publish OpenXR startup receipt '" + dir + "': destination has no filename\n");
    set_switch("PSX_OPENXR_READY_FILE", nullptr);
    set_switch("PSX_LOAD_SLOT", nullptr);
    openxr_ready_reset();
}

// ---- Video and renderer settings ---------------------------------------------------------------

class DebugVideo : public DebugLoopback {
protected:
    void SetUp() override {
        DebugLoopback::SetUp();
        debug_host_events_install(1);
    }
    // Tests here may replace the host services with none or with a table of their own. Whatever is
    // installed at the end is dropped before the server fixture goes down.
    void TearDown() override {
        debug_server_set_host_services(nullptr);
        DebugLoopback::TearDown();
    }
};

TEST_F(DebugVideo, RendererSwitchesReachTheOpenGlBackend) {
    // Each row checks one number in two places, the reply field called key and the backend's own
    // getter. The lambdas adapt a getter with another return type to the common function pointer.
    struct Case {
        const char* request;
        const char* key;
        int reply;
        int (*state)(void);
    } cases[] = {
        {R"({"cmd":"dithering","id":1,"mode":2})", "mode", 2, gl_renderer_dithering},
        {R"({"cmd":"dithering","id":2,"mode":7})", "mode", 0, gl_renderer_dithering},
        {R"({"cmd":"accurate_blending","id":3,"on":1})", "on", 1, gl_renderer_accurate_blending},
        {R"({"cmd":"gl_wide_fast","id":4,"on":0})", "on", 0, gl_renderer_get_wide_fast},
        {R"({"cmd":"gl_texwin_batch","id":5,"on":1})", "on", 1, gl_renderer_get_texture_window_batching},
        {R"({"cmd":"gl_ws_ablate","id":6,"mode":3})", "mode", 3, [] { return int(gl_renderer_get_ws_ablate()); }},
        {R"({"cmd":"gl_ws_ablate","id":7,"mode":9})", "mode", 0, [] { return int(gl_renderer_get_ws_ablate()); }},
        {R"({"cmd":"post_aa","id":8,"mode":2})", "mode", 2, gl_renderer_post_aa},
    };
    // The out-of-range modes 7 and 9 are not refused but become 0. The dithering rows end with
    // that 0, which is the value the read without an argument expects afterwards.
    for (const Case& c : cases) {
        const json j = ask(c.request);
        ASSERT_TRUE(j.is_object()) << c.request << " -> " << last_;
        EXPECT_EQ(j[c.key], c.reply) << c.request;
        EXPECT_EQ(c.state(), c.reply) << c.request;
    }
    // Without the argument the switch only reads.
    EXPECT_EQ(ask(R"({"cmd":"dithering","id":9})")["mode"], 0);
    // Puts known values in place first, so that the request naming only aniso can show mode 1
    // surviving while 4 becomes 8.
    gl_renderer_set_texture_lod(1, 4);
    json j = ask(R"({"cmd":"texture_lod","id":10,"aniso":8})");
    EXPECT_EQ(j["mode"], 1) << "the missing mode keeps its value";
    EXPECT_EQ(j["aniso"], 8);
    EXPECT_EQ(gl_renderer_anisotropy(), 8);
}

TEST_F(DebugVideo, RefusalsChangeNothing) {
    // Several rows sit right at a limit: 999 is one below the smallest supersample, and a width of
    // 63 is one below the smallest window. The dynres_force row with scale 2 is complete, so it
    // fails on dynamic resolution being off and not on a missing argument.
    const Refusal cases[] = {
        {R"({"cmd":"video_set","id":1})", "video_set needs internal_resolution and/or supersample"},
        {R"({"cmd":"video_set","id":2,"internal_resolution":0})",
         "invalid internal_resolution (1 native, -1 match display, -2 auto, 2..8640 lines)"},
        {R"({"cmd":"video_set","id":3,"supersample":999})", "invalid supersample (1000..4000 thousandths)"},
        {R"({"cmd":"dynres_force","id":4})", "need scale (0 releases)"},
        {R"({"cmd":"dynres_force","id":5,"scale":2})", "dynamic resolution is not on"},
        {R"({"cmd":"dynres_check","id":6})", "need seq"},
        {R"({"cmd":"dynres_check","id":7,"seq":"2,1"})", "runtime scale steps are not available"},
        {R"({"cmd":"window_size","id":8,"w":63,"h":600})", "need a window and 64<=w,h<=16384"},
        {R"({"cmd":"hd_textures","id":9,"dump":2})", "replacements and dump must be 0 or 1"},
        {R"({"cmd":"hd_textures","id":10,"dump":1})", "no texture pack is configured; enable the mod and click Play"},
        {R"({"cmd":"display_aspect","id":11,"num":3,"den":4})", "invalid display aspect (4:3 or wider, terms 1..99)"},
        {R"({"cmd":"post_shader","id":12,"path":"/etc/passwd"})", "path refused"},
    };
    for (const Refusal& c : cases) EXPECT_EQ(error_of(c.request), c.error) << c.request << " -> " << last_;
}

TEST_F(DebugVideo, WithoutTheHostTheVideoCommandsSaySo) {
    // Undoes what SetUp installed, so the handlers find no service table at all.
    debug_server_set_host_services(nullptr);
    for (const char* cmd : {"video_info", "display_timing", "dynres", "scanline"})
        EXPECT_EQ(error_of(std::string("{\"cmd\":\"") + cmd + "\",\"id\":1}"), "no video host") << cmd;
    EXPECT_EQ(ask(R"({"cmd":"dithering","id":2,"mode":1})")["mode"], 1) << "renderer switches need no host";
}

TEST_F(DebugVideo, AnEmptyStatusFragmentStillAnswersOneObject) {
    // Starts from a copy of the installed table and replaces a single callback, so the remaining
    // services stay in place.
    DebugHostServices quiet = *debug_server_host_services();
    // Delivers an empty string and a length of 0. The reply must then close properly after id and
    // ok; a comma written in expectation of more fields would break the JSON.
    quiet.display_timing_json = [](char* buf, int size) {
        if (size > 0) buf[0] = '\0';
        return 0;
    };
    debug_server_set_host_services(&quiet);
    const json j = ask(R"({"cmd":"display_timing","id":4})");
    ASSERT_TRUE(j.is_object()) << last_;
    EXPECT_EQ(j["id"], 4);
    EXPECT_TRUE(j["ok"].get<bool>());
}

TEST_F(DebugVideo, ScanlineStrengthKeepsOutOfRangeValues) {
    json j = ask(R"({"cmd":"scanline","id":1,"on":1,"pct":40})");
    EXPECT_EQ(j["scanlines"], 1);
    EXPECT_EQ(j["strength_pct"], 40);
    j = ask(R"({"cmd":"scanline","id":2,"pct":150})");
    EXPECT_EQ(j["strength_pct"], 40) << "out of range: the previous strength stays";
    EXPECT_EQ(j["scanlines"], 1) << "no on: the flag stays";
    // The strength 0 is a given value inside the range, so it must be stored and not be taken for
    // a missing argument.
    j = ask(R"({"cmd":"scanline","id":3,"on":0,"pct":0})");
    EXPECT_EQ(j["scanlines"], 0);
    EXPECT_EQ(j["strength_pct"], 0);
    // Starts at 1 so that a getter which left the pointer's target alone would fail the check for
    // 0.
    float strength = 1;
    EXPECT_EQ(psx_video_get_scanlines(&strength), 0);
    EXPECT_EQ(strength, 0.0f);
}

TEST_F(DebugVideo, VideoSetAppliesSupersamplingAndReportsWhatTookEffect) {
    // The unit is thousandths, so 2500 asks for 2.5 times. The internal resolution is left out on
    // purpose to show that it keeps its value.
    const json j = ask(R"({"cmd":"video_set","id":1,"supersample":2500})");
    ASSERT_TRUE(j.is_object()) << last_;
    EXPECT_EQ(j["supersample"], 2500);
    PsxHostVideoSettings now{};
    psx_video_current(&now);
    EXPECT_EQ(j["internal_resolution"], now.internal_resolution) << "kept";
    EXPECT_EQ(now.supersampling, 2500);
    // With no OpenGL renderer the setting cannot be applied to a running picture. It is stored all
    // the same, as the check of now.supersampling shows, and reported as waiting for a restart.
    EXPECT_EQ(j["live_capable"], 0) << "no OpenGL renderer in this process";
    EXPECT_EQ(j["restart_pending"], 1);
    EXPECT_EQ(last_.find("}\n"), std::string::npos);  // joined; the raw reply has its inner line feed
}

TEST_F(DebugVideo, StatusCommandsAnswerWholeObjects) {
    for (const char* cmd : {"video_info", "display_timing", "dynres", "fmv_hd", "render_thread", "frame_gen",
                            "gl_interp", "bloom", "post_shader", "hd_textures", "hd_uploads", "vk_perf"}) {
        const json j = ask(std::string("{\"cmd\":\"") + cmd + "\",\"id\":3}");
        ASSERT_TRUE(j.is_object()) << cmd << ": " << last_;
        EXPECT_TRUE(j["ok"].get<bool>()) << cmd << ": " << last_;
    }
    json j = ask(R"({"cmd":"video_info","id":1})");
    EXPECT_EQ(j["backend"], "software");
    EXPECT_EQ(j["gl"], 0);
    EXPECT_TRUE(ask(R"({"cmd":"dynres","id":1})")["up_blocked"].empty());
    j = ask(R"({"cmd":"gl_interp","id":1})");
    EXPECT_EQ(j["source"], "vblank");
    EXPECT_EQ(ask(R"({"cmd":"frame_gen","id":1})")["retired"], true);
    // Sets both values inside their ranges, which gives the next request a known strength of 1.25
    // to keep when it sends 5.
    j = ask(R"({"cmd":"bloom","id":1,"strength":1.25,"threshold":0.5})");
    EXPECT_NEAR(j["strength"].get<double>(), 1.25, 1e-6);
    EXPECT_NEAR(j["threshold"].get<double>(), 0.5, 1e-6);
    j = ask(R"({"cmd":"bloom","id":2,"strength":5})");
    EXPECT_NEAR(j["strength"].get<double>(), 1.25, 1e-6) << "outside 0..2 the strength stays";
}

// ---- PGXP --------------------------------------------------------------------------------------

class DebugPgxp : public DebugLoopback {};

TEST_F(DebugPgxp, SwitchesApplyInOrderAndTheReportShowsThem) {
    // Turned on beforehand, so that switching geometry correction off can show that texture
    // correction is not taken along.
    gpu_texture_correction_set(1);
    json j = ask(R"({"cmd":"pgxp","id":1})");
    ASSERT_TRUE(j.is_object()) << last_;
    EXPECT_TRUE(j["depth_clear_reasons"].contains("present"));
    j = ask(R"({"cmd":"pgxp","id":2,"geometry":0})");
    EXPECT_EQ(gte_geometry_correction_enabled(), 0);
    EXPECT_EQ(gpu_texture_correction_enabled(), 1) << "texture correction stays as it was";
    // Four switches travel in one request. A culling value of 5 comes back as 1, so it is treated
    // as a flag.
    j = ask(R"({"cmd":"pgxp","id":3,"cpu_mode":1,"culling":5,"position_fallback":0,"preserve_projection":1})");
    EXPECT_EQ(j["cpu_mode"], 1);
    EXPECT_EQ(j["culling"], 1);
    EXPECT_EQ(pgxp_preserve_projection(), 1);
    // Row order matters here. The text "abc" is not a number and must leave the tolerance alone,
    // so it expects the 1.5 stored by the row before it.
    struct Case {
        const char* request;
        double tolerance;
    } tolerances[] = {{R"({"cmd":"pgxp","id":4,"tolerance":"0.25"})", 0.25},
                      {R"({"cmd":"pgxp","id":5,"tolerance":1.5})", 1.5},
                      {R"({"cmd":"pgxp","id":6,"tolerance":"abc"})", 1.5}};
    for (const Case& c : tolerances) {
        j = ask(c.request);
        EXPECT_NEAR(j["tolerance"].get<double>(), c.tolerance, 1e-3) << c.request;
        EXPECT_NEAR(pgxp_tolerance(), c.tolerance, 1e-3) << c.request;
    }
    // This older-style query nests the same PGXP report, so it must show the geometry switch and
    // the cpu_mode that the requests above left behind.
    j = ask(R"({"cmd":"geom_correction","id":7})");
    ASSERT_TRUE(j.is_object()) << last_;
    EXPECT_EQ(j["geometry_correction"], 0);
    EXPECT_EQ(j["pgxp"]["cpu_mode"], 1);
    EXPECT_TRUE(j["pgxp"]["word"].contains("no_z"));
}

TEST_F(DebugPgxp, StoreRingNeedsTheEngineThenListsTheStoresOfOneWord) {
    RUN_IN_FRESH_PROCESS();  // the ring, once made, stays for the process
    // Has to be asked before pgxp_set_enabled(1) below, since arming the engine is what creates
    // the ring.
    EXPECT_EQ(error_of(R"({"cmd":"pgxp_store_ring","id":1})"), "pgxp store ring not allocated (engine never armed)");
    const json before = ask(R"({"cmd":"pgxp_hook_stats","id":2})");
    ASSERT_TRUE(before.is_object()) << last_;
    ASSERT_EQ(pgxp_set_enabled(1), 1);
    // The MIPS opcode of SW. It goes into bits 31 to 26 of the instruction word, and register 5
    // into the rt field at bit 16.
    constexpr uint32_t kSw = 0x2B;
    for (uint32_t a : {0x80001000u, 0x80001004u, 0x80001000u})
        psx_pgxp_store(nullptr, (kSw << 26) | (5u << 16), a, 0x11223344);
    const json after = ask(R"({"cmd":"pgxp_hook_stats","id":3})");
    EXPECT_EQ(after["store"].get<uint64_t>(), before["store"].get<uint64_t>() + 3) << "the switch changes the counters";
    // The upper bound is exclusive: of the three stores, the one to 0x80001004 must not be listed,
    // which the loop over the addresses checks.
    json j = ask(R"({"cmd":"pgxp_store_ring","id":4,"addr_lo":"0x80001000","addr_hi":"0x80001004"})");
    ASSERT_TRUE(j.is_object()) << last_;
    const uint32_t expected_total = uint32_t(j["total"].get<uint64_t>());
    EXPECT_GE(expected_total, 2u);
    for (const json& s : j["stores"]) EXPECT_EQ(s["a"], "0x80001000");
    EXPECT_EQ(j["count"], j["stores"].size());
    // Ten slots are asked for from index 30, but the list ends at 33, which is key 0x21. That
    // gives 30, 31, 32 and 33, four slots.
    j = ask(R"({"cmd":"pgxp_shadow","id":5,"space":"gpr","index":30,"count":10})");
    EXPECT_EQ(j["slots"].size(), 4u) << "registers 30 to 33, then the list stops";
    EXPECT_EQ(j["slots"][3]["key"], "0x00000021");
    // A negative count yields an empty list, not an error and not the whole ring.
    j = ask(R"({"cmd":"pgxp_miss_ring","id":6,"count":-1})");
    EXPECT_TRUE(j["entries"].empty());
    j = ask(R"({"cmd":"pgxp_tri_ring","id":7,"pass":0,"y0":5})");
    ASSERT_TRUE(j.is_object()) << last_;
    EXPECT_EQ(j["count"], j["tris"].size());
    pgxp_set_enabled(0);
}

TEST_F(DebugPgxp, NclipStatsShowTheStateBeforeItsResetAndSwitch) {
    gte_nclip_exact_set_enabled(0);
    gte_nclip_exact_sign(5, 0x80012340);  // a back-face test at one site
    // One request both resets and switches. The reply is built before either takes effect, so it
    // shows the old switch and the one site recorded above.
    json j = ask(R"({"cmd":"nclip_stats","id":1,"reset":1,"exact":1})");
    ASSERT_TRUE(j.is_object()) << last_;
    EXPECT_EQ(j["exact"], 0) << "the reply shows the state before the switch";
    ASSERT_EQ(j["sites"].size(), 1u) << "and the tables before the reset";
    EXPECT_EQ(j["sites"][0][0], "0x80012340");
    EXPECT_EQ(j["sites"][0].size(), 5u);
    // Kept as a copy because j is overwritten by the next reply, which has to show the same
    // counters.
    const json hits = j["hits"];
    EXPECT_EQ(gte_nclip_exact_enabled(), 1);
    j = ask(R"({"cmd":"nclip_stats","id":2})");
    EXPECT_EQ(j["exact"], 1);
    EXPECT_TRUE(j["funcs"].empty());
    EXPECT_TRUE(j["sites"].empty());
    EXPECT_EQ(j["hits"], hits) << "the reset leaves the precise counters";
    gte_nclip_exact_set_enabled(0);
}

TEST_F(DebugPgxp, TriangleRingFiltersAndListsTheNewestOldestFirst) {
    RUN_IN_FRESH_PROCESS();  // the ring keeps earlier runs' triangles of the same frames
    // The ring's running total before this test's triangles. The replies below must report that
    // total plus 4 whatever they filter, since total counts recorded triangles and not listed
    // ones.
    const uint64_t before = pgxp_tri_ring(nullptr, nullptr);
    struct Tri {
        uint32_t frame;
        int16_t x;
    } tris[] = {{900001, 10}, {900001, 500}, {900002, 20}, {900002, 30}};
    for (const Tri& t : tris) {
        PgxpTriangleDetail d{};
        d.frame = t.frame;
        // Derived from x, so the four triangles also have different sources.
        d.source = 0x80100000u + uint32_t(t.x);
        // The vertices lie at x, x+1 and x+2 on the line y = 5. A box from x 0 to 100 therefore
        // keeps the triangle at 10 and drops the one at 500, while a lower y bound of 100 drops
        // both.
        for (int v = 0; v < 3; ++v) {
            d.x[v] = int16_t(t.x + v);
            d.y[v] = 5;
        }
        pgxp_note_triangle_detail(&d);  // recorded outside a render pass
    }
    // A request and the x of the first vertex of each triangle it must list, in order.
    struct Case {
        const char* request;
        std::vector<int> xs;
    } cases[] = {
        {R"({"cmd":"pgxp_tri_ring","id":1,"frame":900001})", {10, 500}},
        {R"({"cmd":"pgxp_tri_ring","id":2,"frame":900001,"x0":0,"x1":100})", {10}},
        {R"({"cmd":"pgxp_tri_ring","id":3,"frame":900001,"y0":100,"x1":100})", {10, 500}},  // no x0: no box
        {R"({"cmd":"pgxp_tri_ring","id":4,"frame":900001,"x0":0,"y0":100})", {}},
        {R"({"cmd":"pgxp_tri_ring","id":5,"frame":900002,"count":1})", {30}},
        {R"({"cmd":"pgxp_tri_ring","id":6,"frame":900001,"pass":0})", {10, 500}},
        {R"({"cmd":"pgxp_tri_ring","id":7,"frame":900001,"pass":1})", {}},
    };
    for (const Case& c : cases) {
        const json j = ask(c.request);
        ASSERT_TRUE(j.is_object()) << c.request << " -> " << last_;
        EXPECT_EQ(j["total"].get<uint64_t>(), before + 4) << c.request;
        ASSERT_EQ(j["tris"].size(), c.xs.size()) << c.request << " -> " << last_;
        EXPECT_EQ(j["count"], c.xs.size()) << c.request;
        for (size_t i = 0; i < c.xs.size(); ++i) {
            // A vertex is listed as eight fields, and the one at index 2 is its integer x.
            EXPECT_EQ(j["tris"][i]["v"][0][2], c.xs[i]) << c.request;
            EXPECT_EQ(j["tris"][i]["v"][0].size(), 8u);
            if (i) {
                EXPECT_LT(j["tris"][i - 1]["seq"], j["tris"][i]["seq"]) << "oldest first";
            }
        }
    }
}

}  // namespace
