// Input a debug client injects, seen through the getters the frame callback asks once per frame:
// "press" reaching exactly n frames, a held word until cleared, routes with their start rules and
// precedence, the host layer, and the refusals that change nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/core/frame_count.h"
#include "runtime/core/host_overlay.h"
#include "runtime/devices/psx_keybinds.h"
#include "runtime/host/debug_host_events.h"
#include "tests/debug/debug_fixture.h"

namespace {

// Injects pad input with request lines and then asks the server's getters what each frame would
// receive, with the test itself advancing s_frame_count in place of a running program. A getter
// result of -1 means that no override applies, which differs from 0xFFFF, a real pad word with no
// button down. Overrides, routes and the host layer are state shared across tests, so the fixture
// clears them before and after each one.
class DebugInput : public ::testing::Test {
protected:
    void SetUp() override {
        debug_request(R"({"cmd":"input_route_clear"})");
        debug_request(R"({"cmd":"clear_input"})");
        // Routes are timed by this counter, so the frame numbers expected in the tests hold only
        // when it starts from 0.
        s_frame_count = 0;
    }
    // Clearing again afterwards keeps a held word or a full route from reaching other tests in the
    // same binary.
    void TearDown() override { SetUp(); }
    // The pad-1 word of the next n frames, as the frame callback sees them.
    static std::vector<int> frames(int n, int port = 1) {
        std::vector<int> words;
        for (int i = 0; i < n; ++i) {
            // The counter moves before the getters are asked, so the first frame seen after SetUp
            // is frame 1. Both ports are asked on every frame, whichever one the caller wants
            // back.
            ++s_frame_count;
            const int p1 = debug_server_get_input_override();
            const int p2 = debug_server_get_input_override_port2();
            words.push_back(port == 1 ? p1 : p2);
        }
        return words;
    }
    static std::string ok(int id) { return "{\"id\":" + std::to_string(id) + ",\"ok\":true}\n"; }
};

}  // namespace

TEST_F(DebugInput, PressReachesTheGameOnExactlyTheAskedFrames) {
    // Pad words are active low: 0xBFFF has only bit 14 clear, which is Cross. With no frame count
    // the press lasts two frames, and with no port it goes to pad 1.
    EXPECT_EQ(debug_request(R"({"cmd":"press","id":1,"buttons":"0xBFFF"})"), ok(1));
    EXPECT_EQ(frames(4), (std::vector<int>{0xBFFF, 0xBFFF, -1, -1}));
    EXPECT_EQ(debug_request(R"({"cmd":"press","id":2,"buttons":"0xFFF7","frames":3,"port":2})"), ok(2));
    EXPECT_EQ(frames(4, 2), (std::vector<int>{0xFFF7, 0xFFF7, 0xFFF7, -1}));
    EXPECT_EQ(frames(1), (std::vector<int>{-1})) << "port 2's press leaves pad 1 alone";
}

TEST_F(DebugInput, SetInputHoldsUntilClearedAndPressTakesOverWithItsCount) {
    EXPECT_EQ(debug_request(R"({"cmd":"set_input","id":1,"buttons":"FFFF"})"), ok(1));
    EXPECT_EQ(frames(3), (std::vector<int>{0xFFFF, 0xFFFF, 0xFFFF}));
    EXPECT_EQ(debug_server_input_override_active(), 1);
    // The press replaces the held word for good. After its single frame the pad reads -1 and does
    // not fall back to 0xFFFF.
    debug_request(R"({"cmd":"press","buttons":"0xDFFF","frames":1})");
    EXPECT_EQ(frames(2), (std::vector<int>{0xDFFF, -1}));
    debug_request(R"({"cmd":"set_input","buttons":"0xFFFE","lx":300,"ly":-4})");
    uint32_t axes = 0;
    ASSERT_EQ(debug_server_get_axis_override(&axes), 1);
    // lx is in the low byte: 300 is limited to 0xFF. The other three bytes are the centre value
    // 0x80, ly because it was negative and the remaining two because they were not given.
    EXPECT_EQ(axes, 0x808080FFu) << "above 255 is 255, a negative axis is centred";
    EXPECT_EQ(debug_request(R"({"cmd":"clear_input","id":3})"), ok(3));
    EXPECT_EQ(frames(1), (std::vector<int>{-1}));
    // A null pointer is accepted when only the presence of an override matters.
    EXPECT_EQ(debug_server_get_axis_override(nullptr), 0);
    EXPECT_EQ(debug_server_input_override_active(), 0);
}

TEST_F(DebugInput, ARoutePressesStartOnFrames31And32AndThenEnds) {
    // 65535 as a plain number and "0xFFF7" as hex text are both accepted for buttons. The route
    // replies compared here end with two line feeds, where press and set_input end with one.
    EXPECT_EQ(debug_request(R"({"cmd":"input_route_append","id":1,"frames":30,"buttons":65535})"),
              "{\"id\":1,\"ok\":true,\"steps\":1}\n\n");
    debug_request(R"({"cmd":"input_route_append","frames":2,"buttons":"0xFFF7"})");
    // A plain override on the route's port is replaced by the route.
    debug_request(R"({"cmd":"set_input","buttons":"0x0000"})");
    EXPECT_EQ(debug_request(R"({"cmd":"input_route_start","id":2})"),
              "{\"id\":2,\"ok\":true,\"steps\":2,\"port\":1,\"waiting_for_load\":false,\"start_frame\":0}\n\n");
    const std::vector<int> seen = frames(34);
    for (int f = 1; f <= 34; ++f) {
        // The first step covers frames 1 to 30 and the second frames 31 and 32. From frame 33 the
        // result is -1, so the replaced override of 0x0000 does not come back.
        const int want = f <= 30 ? 0xFFFF : f <= 32 ? 0xFFF7 : -1;
        EXPECT_EQ(seen[size_t(f - 1)], want) << "frame " << f;
    }
    // A finished route keeps its steps: index 2 equals the step count, meaning that it is past the
    // last one.
    EXPECT_EQ(debug_request(R"({"cmd":"input_route_status","id":3})"),
              "{\"id\":3,\"ok\":true,\"active\":false,\"steps\":2,\"port\":1,\"waiting_for_load\":false,\"index\":2,"
              "\"remaining\":0}\n\n");
}

TEST_F(DebugInput, RoutesWaitForTheirFrameOrForAStateLoad) {
    debug_request(R"({"cmd":"input_route_append","frames":1,"buttons":"0xFFEF"})");
    s_frame_count = 40;
    EXPECT_EQ(debug_request(R"({"cmd":"input_route_start","id":1,"at_frame":100})"),
              "{\"id\":1,\"ok\":true,\"steps\":1,\"port\":1,\"waiting_for_load\":false,\"start_frame\":100}\n\n");
    int first = -1;
    // Frames are set by hand here, and the loop stops at the first one that plays the step. The
    // bound of 110 ends the search if the route never starts, leaving first at -1.
    for (int f = 41; f <= 110 && first < 0; ++f) {
        s_frame_count = uint64_t(f);
        if (debug_server_get_input_override() == 0xFFEF) first = f;
    }
    EXPECT_EQ(first, 100);

    EXPECT_NE(debug_request(R"({"cmd":"input_route_start","id":2,"after_load":1,"at_frame":5})").find("cannot combine"),
              std::string::npos);
    // No step is appended again: the one added at the top is reused, so playing a route does not
    // use up its list.
    debug_request(R"({"cmd":"input_route_start","after_load":1})");
    EXPECT_EQ(frames(3), (std::vector<int>{-1, -1, -1})) << "nothing plays before a load";
    // Reports a load without performing one. The waiting route then plays its single step on the
    // next frame and ends.
    debug_server_note_savestate_loaded();
    EXPECT_EQ(frames(2), (std::vector<int>{0xFFEF, -1}));
}

TEST_F(DebugInput, RefusalsChangeNothing) {
    struct Case {
        const char* line;
        const char* error;
    } cases[] = {
        {R"({"cmd":"set_input","buttons":"0x0","connected":2})", "connected must be -1 (automatic), 0, or 1"},
        {R"({"cmd":"set_input","layer":"host","connected":-2})", "connected must be -1 (automatic), 0, or 1"},
        {R"({"cmd":"set_input"})", "missing buttons"},
        {R"({"cmd":"set_input","buttons":"0x0","pad_type":3})", "pad_type must be -1 (automatic), 0, 1, or 2"},
        {R"({"cmd":"press","buttons":-1})", "missing buttons"},
        {R"({"cmd":"input_route_append","frames":0,"buttons":1})", "frames must be positive"},
        {R"({"cmd":"input_route_append","frames":1})", "buttons must be a 16-bit pad word"},
        {R"({"cmd":"input_route_append","frames":1,"buttons":65536})", "buttons must be a 16-bit pad word"},
        {R"({"cmd":"input_route_start"})", "input route is empty"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(debug_request(c.line), std::string("{\"id\":0,\"ok\":false,\"error\":\"") + c.error + "\"}\n")
            << c.line;
    // Several refused lines held a valid pad word beside the bad field, so -1 here shows that a
    // request is not applied in part.
    EXPECT_EQ(frames(1), (std::vector<int>{-1}));
    EXPECT_EQ(debug_server_get_pad_connected_override(0), -1);
    // The route holds 4096 steps; the next append is refused.
    for (int i = 0; i < 4096; ++i) debug_request(R"({"cmd":"input_route_append","frames":1,"buttons":1})");
    EXPECT_EQ(debug_request(R"({"cmd":"input_route_append","frames":1,"buttons":1})"),
              "{\"id\":0,\"ok\":false,\"error\":\"input route is full\"}\n");
}

TEST_F(DebugInput, TheHostLayerIsAVirtualGamepadThatClearingPort2LeavesAlone) {
    DebugHostPad pad{};
    EXPECT_EQ(debug_server_get_host_pad(&pad), 0);
    // An lx of 0 is a real position at the end of the axis, not a missing value. The axis left
    // out, sticks[1], is centred at 0x80.
    debug_request(R"({"cmd":"set_input","layer":"host","buttons":"0xFFBF","lx":0,"rt":255})");
    ASSERT_EQ(debug_server_get_host_pad(&pad), 1);
    EXPECT_EQ(pad.buttons, 0xFFBF);
    EXPECT_EQ(pad.sticks[0], 0);
    EXPECT_EQ(pad.sticks[1], 0x80);
    EXPECT_EQ(pad.r2, 255);
    EXPECT_EQ(frames(1), (std::vector<int>{-1})) << "the host layer is not a pad word";
    debug_request(R"({"cmd":"clear_input","port":2})");
    EXPECT_EQ(debug_server_get_host_pad(nullptr), 1);
    debug_request(R"({"cmd":"clear_input","port":1})");
    EXPECT_EQ(debug_server_get_host_pad(nullptr), 0);
}

TEST_F(DebugInput, HostCommandsAnswerFromTheHostServices) {
    // Static, so that the lambda below can count without a capture.
    static int pushes = 0;
    DebugHostServices s{};
    // The comma expression counts the call before it compares the name, so failed pushes are
    // counted too.
    s.push_key = [](const char* name, int, int) { return (++pushes, std::string(name) == "Return") ? 1 : 0; };
    s.toggle_key = [](int, char* text, int size) {
        std::snprintf(text, size_t(size), "%s", "unavailable (debug tools not built)");
        return 0;
    };
    debug_server_set_host_services(&s);
    // A static keeps its value when the test is repeated in one process, so it is reset here.
    pushes = 0;
    EXPECT_EQ(debug_request(R"({"cmd":"host_key","id":1,"name":"Return"})"), "{\"id\":1,\"ok\":true}\n");
    EXPECT_EQ(pushes, 2) << "a tap is a press and a release";
    EXPECT_EQ(debug_request(R"({"cmd":"host_key","id":2,"name":"NoSuchKey"})"), "{\"id\":2,\"ok\":false}\n");
    EXPECT_EQ(pushes, 3) << "no release after a failed press";
    EXPECT_EQ(debug_request(R"({"cmd":"debug_key","id":3,"key":5})"),
              "{\"id\":3,\"ok\":false,\"state\":\"unavailable (debug tools not built)\"}\n");
    // The empty state shows that toggle_key was not called for key 50, since the callback above
    // always writes a text.
    EXPECT_EQ(debug_request(R"({"cmd":"debug_key","id":4,"key":50})"), "{\"id\":4,\"ok\":false,\"state\":\"\"}\n");
    // The services struct is a local, so it is detached before the test returns. The next request
    // shows that a host command without services gets a plain refusal.
    debug_server_set_host_services(nullptr);
    EXPECT_EQ(debug_request(R"({"cmd":"host_button","id":5,"name":"a"})"), "{\"id\":5,\"ok\":false}\n");

    // Pauses nest, so depth is compared with its value at the start: two pushes and one release
    // leave depth + 1. The direct pop at the end brings it back to where it was.
    const int depth = psx_host_pause_depth();
    debug_request(R"({"cmd":"host_pause","on":1})");
    debug_request(R"({"cmd":"host_pause","on":1})");
    const std::string r = debug_request(R"({"cmd":"host_pause","id":6,"on":0})");
    EXPECT_EQ(r, "{\"id\":6,\"ok\":true,\"depth\":" + std::to_string(depth + 1) + "}\n");
    psx_host_pause_pop();
}

TEST_F(DebugInput, TheMenuHostReportNamesTheKeyPlayerOneHasOnCross) {
    // The index is looked up by name so that the test does not depend on the order of the buttons.
    // If no name matches it stays -1, and the assertion stops the test before it is used.
    int cross = -1;
    for (int i = 0; i < psx_keybinds_button_count(); ++i)
        if (std::string(psx_keybinds_button_name(i)) == "cross") cross = i;
    ASSERT_GE(cross, 0);
    const int before = psx_keybinds_get_button(1, cross);
    psx_keybinds_set_button(1, cross, 22);  // the S key
    debug_host_events_install(1);
    const std::string r = debug_request(R"({"cmd":"menu_host","id":7})");
    debug_server_set_host_services(nullptr);
    // The services and the binding are put back before the reply is checked, so a failed check
    // cannot leave them changed.
    psx_keybinds_set_button(1, cross, before);
    // rfind with position 0 can match only at the very start, which makes this a prefix test.
    EXPECT_EQ(r.rfind("{\"id\":7,\"ok\":true,\"provider\":", 0), 0u) << r;
    EXPECT_NE(r.find("\"p1_cross_scancode\":22,\"p1_cross_button\":-1,"), std::string::npos) << r;
}
