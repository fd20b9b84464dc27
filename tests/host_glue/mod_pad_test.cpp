// Mod controller sources, pad transforms, the external pad resolution and the menu host slots.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/core/mod_controller_source.h"
#include "runtime/core/mod_pad_transform.h"
#include "runtime/core/pad_external_input.h"
#include "runtime/core/psx_menu_host.h"

namespace {

// Counts occurrences rather than lines. The search resumes one character after each hit, so
// overlapping matches count separately; a caller that wants a line count must pass text found once
// per log line.
int count_lines(const std::string& text, const std::string& needle) {
    int n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
    return n;
}

// ---- Controller sources ----

struct SourceScript {
    int calls = 0;
    int result = 1;
    // In field order: struct size 28, the active-low button word (0xFFFE holds one button down),
    // lx, ly, rx, ry, and a flag that is 1 when the axes are analog.
    VUDEdeControllerState state{28, 0xFFFE, 1, 2, 3, 4, 1};
};
SourceScript g_src;

// Writes the scripted state whatever the result, so a test that returns 0 can show that the module
// drops what the callback wrote.
int scripted_source(uint32_t, VUDEdeControllerState* s) {
    ++g_src.calls;
    *s = g_src.state;
    return g_src.result;
}

// The registry is global to the process and also remembers the frame it last sampled. Tests are
// kept independent by resetting and draining on both sides of each one.
class ControllerSource : public ::testing::Test {
  protected:
    void SetUp() override {
        g_src = {};
        // The reset has to come before the drain, because the reset itself creates the owed frames
        // for sources that were still installed.
        mod_controller_source_reset();
        drain();
    }
    void TearDown() override {
        mod_controller_source_reset();
        drain();
    }
    // Takes the released frames a reset owes, so each test starts with nothing owed.
    static void drain() {
        VUDEdeControllerState s;
        int released;
        // One sample for each of the two players pays the single released frame either of them can
        // owe. The sample needs a new frame before it, since a second sample in the same frame is
        // answered from the cache.
        for (uint32_t p = 0; p < 2; ++p) {
            mod_controller_source_begin_frame();
            mod_controller_source_sample(p, &s, &released);
        }
        // Opens a fresh frame, so the first sample of a test is not answered from what the drain
        // just cached.
        mod_controller_source_begin_frame();
    }
    static int sample(uint32_t player, VUDEdeControllerState* s, int* released) {
        return mod_controller_source_sample(player, s, released);
    }
};

TEST_F(ControllerSource, RegistryRefusesBadPlayersAndTracksConnection) {
    // Players are 0 and 1, so 2 is the first index refused.
    EXPECT_EQ(psx_mod_set_controller_source(2, scripted_source), 0);
    EXPECT_EQ(psx_mod_set_controller_source_connected(0, 1), 0);  // nothing installed
    EXPECT_EQ(psx_mod_set_controller_source(1, scripted_source), 1);
    EXPECT_EQ(mod_controller_source_present(1), 1);
    // Installing is enough to count as connected; no separate connect call is needed.
    EXPECT_EQ(mod_controller_source_connected(1), 1);
    // The flag takes 0 or 1; a 2 is refused.
    EXPECT_EQ(psx_mod_set_controller_source_connected(1, 2), 0);
    EXPECT_EQ(psx_mod_set_controller_source_connected(1, 0), 1);
    EXPECT_EQ(mod_controller_source_connected(1), 0);
    EXPECT_EQ(mod_controller_source_present(0), 0);
    VUDEdeControllerState s;
    // Starts at 7 so the check for 0 below proves that the call writes the flag even when it
    // returns 0.
    int released = 7;
    EXPECT_EQ(sample(0, &s, &released), 0);  // no source, nothing owed
    EXPECT_EQ(released, 0);
    // A null state and an out-of-range player both give 0.
    EXPECT_EQ(sample(0, nullptr, &released), 0);
    EXPECT_EQ(sample(2, &s, &released), 0);
}

TEST_F(ControllerSource, CalledOncePerFrameAndDigitalStatesCentreTheAxes) {
    ASSERT_EQ(psx_mod_set_controller_source(0, scripted_source), 1);
    // The last field is 0, a digital state. The deliberately uneven axes 0, 255, 12 and 40 must
    // all come back as 0x80.
    g_src.state = {28, 0xFFF0, 0, 255, 12, 40, 0};
    VUDEdeControllerState s;
    int released = 1;
    // Three samples in one frame run the callback once; the second and third get the cached state,
    // which keeps several readers of one frame in agreement.
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(sample(0, &s, &released), 1);
        EXPECT_EQ(released, 0);
        EXPECT_EQ(s.buttons, 0xFFF0u);
        EXPECT_EQ(s.lx, 0x80u);
        EXPECT_EQ(s.ly, 0x80u);
        EXPECT_EQ(s.rx, 0x80u);
        EXPECT_EQ(s.ry, 0x80u);
    }
    EXPECT_EQ(g_src.calls, 1);
    mod_controller_source_begin_frame();
    // With the analog flag at 1 the axes pass through unchanged, and the new frame is what lets
    // the callback run again.
    g_src.state = {28, 0xFFFF, 9, 8, 7, 6, 1};
    ASSERT_EQ(sample(0, &s, &released), 1);
    EXPECT_EQ(g_src.calls, 2);
    EXPECT_EQ(s.lx, 9u);
    EXPECT_EQ(s.ry, 6u);
}

TEST_F(ControllerSource, InvalidStatesDeliverNeutralAndLogEvery600th) {
    ASSERT_EQ(psx_mod_set_controller_source(1, scripted_source), 1);
    // 32 is not the expected 28, so each state this source returns is invalid from here on.
    g_src.state.struct_size = 32;
    VUDEdeControllerState s;
    int released = 0;
    testing::internal::CaptureStderr();
    // 1201 frames are just enough for three log lines: the first bad state, then the 601st and the
    // 1201st.
    for (int frame = 0; frame < 1201; ++frame) {
        mod_controller_source_begin_frame();
        // A bad state still returns 1: the source keeps the port and delivers neutral instead of
        // handing the pad back.
        ASSERT_EQ(sample(1, &s, &released), 1);
        ASSERT_EQ(s.struct_size, 28u);
        ASSERT_EQ(s.buttons, 0xFFFFu);
        ASSERT_EQ(s.lx, 0x80u);
    }
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(count_lines(err, "vessik: mod controller source (player 1) returned an invalid state (struct_size 32, "
                               "expected 28;"),
              3);
    EXPECT_NE(err.find("(1 so far)"), std::string::npos);
    EXPECT_NE(err.find("(601 so far)"), std::string::npos);
    EXPECT_NE(err.find("(1201 so far)"), std::string::npos);

    // A zero return, and out-of-range fields, deliver neutral as well.
    struct Case {
        int result;
        VUDEdeControllerState state;
    };
    // The rejected values sit just past each limit: 0x10000 does not fit 16 button bits, 256 does
    // not fit an axis byte, and 2 is not a valid analog flag. The first case is a well-formed
    // state spoiled only by its zero result, and its buttons 0x1234 would show if they leaked.
    const Case cases[] = {{0, {28, 0x1234, 1, 1, 1, 1, 1}},
                          {1, {28, 0x10000, 1, 1, 1, 1, 1}},
                          {1, {28, 0x1234, 256, 1, 1, 1, 1}},
                          {1, {28, 0x1234, 1, 1, 1, 1, 2}}};
    testing::internal::CaptureStderr();
    for (const Case& c : cases) {
        g_src.result = c.result;
        g_src.state = c.state;
        mod_controller_source_begin_frame();
        ASSERT_EQ(sample(1, &s, &released), 1);
        EXPECT_EQ(s.buttons, 0xFFFFu);
        // Neutral from a bad state is not marked as a release; that flag is kept for a source that
        // was removed.
        EXPECT_EQ(released, 0);
    }
    testing::internal::GetCapturedStderr();
}

TEST_F(ControllerSource, RemovalOwesExactlyOneReleasedFrame) {
    ASSERT_EQ(psx_mod_set_controller_source(0, scripted_source), 1);
    VUDEdeControllerState s;
    int released = 0;
    ASSERT_EQ(sample(0, &s, &released), 1);
    // Passing null removes the source. The next frame must still report released buttons, or
    // whatever was held at removal would stay held.
    ASSERT_EQ(psx_mod_set_controller_source(0, nullptr), 1);
    mod_controller_source_begin_frame();
    // Returns 1 although no source is installed any more, because the owed frame is delivered
    // through the same call.
    ASSERT_EQ(sample(0, &s, &released), 1);
    EXPECT_EQ(released, 1);
    EXPECT_EQ(s.buttons, 0xFFFFu);
    EXPECT_EQ(sample(0, &s, &released), 1);  // same frame: the cached released frame again
    EXPECT_EQ(released, 1);
    mod_controller_source_begin_frame();
    EXPECT_EQ(sample(0, &s, &released), 0);
    EXPECT_EQ(released, 0);

    // Replacing a source with another owes nothing; a reset owes one frame per installed source.
    ASSERT_EQ(psx_mod_set_controller_source(0, scripted_source), 1);
    // The second install takes over directly, so the next sample comes from the new source with no
    // released frame in between.
    ASSERT_EQ(psx_mod_set_controller_source(0, scripted_source), 1);
    mod_controller_source_begin_frame();
    ASSERT_EQ(sample(0, &s, &released), 1);
    EXPECT_EQ(released, 0);
    mod_controller_source_reset();
    EXPECT_EQ(mod_controller_source_present(0), 0);
    mod_controller_source_begin_frame();
    ASSERT_EQ(sample(0, &s, &released), 1);
    EXPECT_EQ(released, 1);
    // Player 1 never had a source in this test, so the reset owes it nothing.
    EXPECT_EQ(sample(1, &s, &released), 0);
}

// ---- Pad transforms ----

struct TransformScript {
    int calls = 0;
    int result = 1;
    // In field order: struct size 40, buttons, pad type, lx, ly, rx, ry, then three extras.
    VUDEdePadOutput out{40, 0xFFF0, 1, 10, 20, 30, 40, 0, 0, 0};
    VUDEdePadOutput seen{};  // the candidate the callback was given
};
TransformScript g_tf;

// The output arrives already filled with the candidate, so it is copied to seen before being
// overwritten. A zero result leaves the candidate as it was.
int scripted_transform(const VUDEdePadFrame*, VUDEdePadOutput* out, const VUDEdePadTransform*, uint32_t) {
    ++g_tf.calls;
    g_tf.seen = *out;
    if (g_tf.result) *out = g_tf.out;
    return g_tf.result;
}

// The first argument is a bit mask with one bit per pad type, so 0x5 allows types 0 and 2. The
// leading 24 is the struct size the module insists on.
VUDEdePadTransform registration(uint32_t allowed, uint32_t initial) {
    return VUDEdePadTransform{24, allowed, initial, 0, scripted_transform};
}

// The transforms are process-wide, like the controller sources, and a removed one owes a neutral
// frame, so each test starts and ends with an empty registry.
class PadTransform : public ::testing::Test {
  protected:
    void SetUp() override {
        g_tf = {};
        mod_pad_transform_reset();
        VUDEdePadOutput o;
        // One run per player is enough, because an owed neutral frame is delivered once and then
        // forgotten. The output is thrown away.
        for (uint32_t p = 0; p < 2; ++p) mod_pad_transform_run(p, &frame, nullptr, &o);  // drain owed frames
    }
    void TearDown() override { SetUp(); }
    // Struct size 44, player 0, one button held (0xFFFD), axes 1 to 4, pad type 2, then the extra
    // fields. The distinct axis values show which one ended up where.
    VUDEdePadFrame frame{44, 0, 0xFFFD, 1, 2, 3, 4, 2, 0, 0, 0};
};

TEST_F(PadTransform, RegistrationsAreChecked) {
    struct Case {
        VUDEdePadTransform reg;
        int accepted;
    };
    // Types run from 0 to 3: a mask with bit 4 is refused, and so is initial type 4 with all four
    // types allowed. An empty mask, a wrong struct size and a null callback are refused too.
    const Case cases[] = {
        {registration(0x5, 1), 0},  // initial type not allowed
        {registration(0x5, 2), 1},
        {registration(0x0, 0), 0},
        {registration(0x10, 4), 0},
        {registration(0xF, 4), 0},
        {{28, 1, 0, 0, scripted_transform}, 0},
        {{24, 1, 0, 0, nullptr}, 0},
    };
    testing::internal::CaptureStderr();
    for (const Case& c : cases) EXPECT_EQ(psx_mod_set_pad_transform(1, &c.reg), c.accepted);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("vessik: mod pad transform (player 1) rejected: struct_size 24 (expected 24), callback set, "
                       "allowed_types 0x5, initial_type 1\n"),
              std::string::npos);
    EXPECT_NE(err.find("callback NULL"), std::string::npos);
    // Seven registrations with one accepted leave six rejection lines.
    EXPECT_EQ(count_lines(err, "rejected"), 6);
    // The rejections after the accepted one did not disturb it.
    EXPECT_EQ(mod_pad_transform_initial_type(1), 2u);  // the one accepted stays
    // Valid in itself, so the refusal on the next line can only come from the player index 2.
    const VUDEdePadTransform ok = registration(1, 0);
    EXPECT_EQ(psx_mod_set_pad_transform(2, &ok), 0);
    // All bits set means that no transform is registered for the player.
    EXPECT_EQ(mod_pad_transform_initial_type(0), 0xFFFFFFFFu);
}

TEST_F(PadTransform, ResultsAreCheckedAgainstTheAllowedTypes) {
    const VUDEdePadTransform reg = registration(0x9, 0);  // types 0 and 3
    ASSERT_EQ(psx_mod_set_pad_transform(0, &reg), 1);
    VUDEdePadOutput out{};
    struct Case {
        int result;
        VUDEdePadOutput given;
        bool neutral;
    };
    // The valid case uses type 3 and fills the extras. Each of the others has one fault: a type
    // outside the mask, buttons over 16 bits, an extra of 256, or struct size 36.
    const Case cases[] = {
        {1, {40, 0xFFF0, 3, 10, 20, 30, 40, 1, 2, 3}, false},
        {1, {40, 0xFFF0, 1, 10, 20, 30, 40, 0, 0, 0}, true},   // type 1 not allowed
        {1, {40, 0x10000, 0, 10, 20, 30, 40, 0, 0, 0}, true},
        {1, {40, 0xFFF0, 0, 10, 20, 30, 40, 0, 256, 0}, true},
        {1, {36, 0xFFF0, 0, 10, 20, 30, 40, 0, 0, 0}, true},
    };
    testing::internal::CaptureStderr();
    for (const Case& c : cases) {
        g_tf.result = c.result;
        g_tf.out = c.given;
        // The run returns 1 for invalid output too, so the caller receives a neutral pad instead
        // of falling back to its own.
        ASSERT_EQ(mod_pad_transform_run(0, &frame, nullptr, &out), 1);
        if (c.neutral) {
            EXPECT_EQ(out.buttons, 0xFFFFu);
            // Neutral keeps the type of the incoming frame, here 2, even though the mask 0x9 does
            // not allow that type for the callback's own output.
            EXPECT_EQ(out.pad_type, frame.pad_type);
            EXPECT_EQ(out.lx, 0x80u);
            EXPECT_EQ(out.ry, 0x80u);
        } else {
            EXPECT_EQ(out.buttons, c.given.buttons);
            EXPECT_EQ(out.extra2, 3u);
        }
    }
    const std::string err = testing::internal::GetCapturedStderr();
    // Four invalid frames produce one line. It describes the first of them, the type 1 case, which
    // is why the text below shows type 1 and buttons 0xfff0.
    EXPECT_EQ(count_lines(err, "vessik: mod pad transform (player 0) returned an invalid frame"), 1);
    EXPECT_NE(err.find("(struct_size 40, type 1, buttons 0xfff0); delivering neutral (1 so far)"), std::string::npos);
}

TEST_F(PadTransform, CandidateStartsFromPreviousOrFrameAndRemovalOwesNeutral) {
    const VUDEdePadTransform reg = registration(0xF, 0);
    ASSERT_EQ(psx_mod_set_pad_transform(0, &reg), 1);
    VUDEdePadOutput out{};
    g_tf.result = 0;  // zero: the candidate goes out as it stands
    ASSERT_EQ(mod_pad_transform_run(0, &frame, nullptr, &out), 1);
    // With no previous output the candidate is built from the frame: its buttons, its type and its
    // axes.
    EXPECT_EQ(g_tf.seen.buttons, 0xFFFDu);
    EXPECT_EQ(g_tf.seen.pad_type, 2u);
    EXPECT_EQ(g_tf.seen.lx, 1u);
    EXPECT_EQ(out.ry, 4u);
    // Differs from the frame in every value checked below, so a match proves that the previous
    // output took the frame's place as the candidate.
    const VUDEdePadOutput previous{40, 0x0F0F, 3, 5, 6, 7, 8, 9, 10, 11};
    ASSERT_EQ(mod_pad_transform_run(0, &frame, &previous, &out), 1);
    EXPECT_EQ(out.buttons, 0x0F0Fu);
    EXPECT_EQ(out.extra2, 11u);
    // A null frame or a null output gives 0, even with a transform registered.
    EXPECT_EQ(mod_pad_transform_run(0, nullptr, nullptr, &out), 0);
    EXPECT_EQ(mod_pad_transform_run(0, &frame, nullptr, nullptr), 0);

    ASSERT_EQ(psx_mod_set_pad_transform(0, nullptr), 1);
    // Delivers the neutral frame owed for the removal, with the type taken from the incoming
    // frame.
    ASSERT_EQ(mod_pad_transform_run(0, &frame, nullptr, &out), 1);
    EXPECT_EQ(out.buttons, 0xFFFFu);
    EXPECT_EQ(out.pad_type, 2u);
    EXPECT_EQ(mod_pad_transform_run(0, &frame, nullptr, &out), 0);  // back to the caller's pad
}

// ---- External pad resolution ----

// A scripted host: records the calls in order and answers from its fields.
struct HostScript {
    std::vector<std::string> calls;
    // Nonzero means the guard is active and input has to be held neutral.
    int guard = 0;
    int capture_ok = 1;
    PsxNetPad local{0xFFFF, {0x80, 0x80, 0x80, 0x80}, 0, 1};
    int source_ok = 0;
    int disconnected = 0;
    VUDEdeControllerState source{28, 0xFFFF, 0x80, 0x80, 0x80, 0x80, 1};
    // Read once, when ops_for builds the table, so it must be set before that call. The other
    // fields are read on each call and may change between resolves.
    int transform_set = 0;
    int transform_result = 0;
    VUDEdePadOutput transform_out{40, 0xFFFF, 0, 0x80, 0x80, 0x80, 0x80, 0, 0, 0};
    VUDEdePadFrame frame_seen{};
    int host_pad_ok = 0;
    uint16_t host_buttons = 0xFFFF;
    uint8_t host_axes[4] = {0x80, 0x80, 0x80, 0x80};
};

HostScript* H(void* u) { return static_cast<HostScript*>(u); }

// The table keeps the address of h, so h must outlive it. The lambdas capture nothing, which lets
// them convert to plain function pointers; they reach the script through the user pointer.
PadExtOps ops_for(HostScript& h) {
    PadExtOps ops{};
    ops.user = &h;
    ops.guard_active = [](void* u) { H(u)->calls.push_back("guard"); return H(u)->guard; };
    ops.capture_local = [](void* u, uint32_t, PsxNetPad* pad, int) {
        H(u)->calls.push_back("capture");
        // The pad is written only on success, so a failed capture leaves the caller's pad alone.
        if (H(u)->capture_ok) *pad = H(u)->local;
        return H(u)->capture_ok;
    };
    ops.source_sample = [](void* u, uint32_t, VUDEdeControllerState* s, int* disc) {
        H(u)->calls.push_back("sample");
        *s = H(u)->source;
        *disc = H(u)->disconnected;
        return H(u)->source_ok;
    };
    // Hands back a neutral pad with valid 0, which is how a test recognises a released pad.
    ops.source_release = [](void* u, uint32_t, PsxNetPad* pad) {
        H(u)->calls.push_back("release");
        *pad = PsxNetPad{0xFFFF, {0x80, 0x80, 0x80, 0x80}, 0, 0};
    };
    // Copies only lx and the valid flag. The buttons are left alone on purpose, so any combining
    // seen in a test was done by pad_ext_resolve.
    ops.source_resolve = [](void* u, uint32_t, const VUDEdeControllerState* s, int, PsxNetPad* pad) {
        H(u)->calls.push_back("resolve");
        pad->axes[0] = uint8_t(s->lx);
        pad->valid = 1;
    };
    ops.mouse_reset = [](void* u) { H(u)->calls.push_back("mouse_reset"); };
    // Writes 0x11 into axis 2 so the fold leaves a visible mark in the pad, not just in the call
    // list.
    ops.mouse_fold = [](void* u, uint8_t, uint8_t, uint16_t, uint8_t* a2, uint8_t*) {
        H(u)->calls.push_back("mouse_fold");
        *a2 = 0x11;
    };
    ops.host_extras = [](void* u, uint32_t, uint32_t* flags, uint32_t* e1, uint32_t* e2) {
        H(u)->calls.push_back("extras");
        *flags = 0x3;
        *e1 = 200;
        *e2 = 100;
    };
    // Without the script's flag the hook stays null, and the resolve then asks for neither the
    // extras nor the host pad.
    if (h.transform_set)
        ops.pad_transform = [](void* u, uint32_t, const VUDEdePadFrame* f, const VUDEdePadOutput*, VUDEdePadOutput* o) {
            H(u)->calls.push_back("transform");
            H(u)->frame_seen = *f;
            *o = H(u)->transform_out;
            return H(u)->transform_result;
        };
    ops.host_pad = [](void* u, uint32_t, uint16_t* b, uint8_t axes[4]) {
        H(u)->calls.push_back("host_pad");
        *b = H(u)->host_buttons;
        for (int i = 0; i < 4; ++i) axes[i] = H(u)->host_axes[i];
        return H(u)->host_pad_ok;
    };
    return ops;
}

using Calls = std::vector<std::string>;

TEST(PadExtResolve, LocalCaptureThenMouseFoldForPlayerZero) {
    HostScript h;
    h.local = PsxNetPad{0xFFEF, {1, 2, 3, 4}, 1, 1};
    const PadExtOps ops = ops_for(h);
    PsxNetPad pad{};
    ASSERT_EQ(pad_ext_resolve(&ops, 0, &pad), 1);
    // The comparison covers order as well as content: guard first, then the source, and the local
    // pad as the fallback once the source has nothing.
    EXPECT_EQ(h.calls, (Calls{"guard", "sample", "capture", "mouse_fold"}));
    EXPECT_EQ(pad.buttons, 0xFFEF);
    EXPECT_EQ(pad.axes[2], 0x11);

    h.calls.clear();
    ASSERT_EQ(pad_ext_resolve(&ops, 1, &pad), 1);  // player 1: no mouse
    EXPECT_EQ(h.calls, (Calls{"guard", "sample", "capture"}));

    h.calls.clear();
    // With no source and no local pad the resolve fails, and it resets the mouse rather than
    // folding it.
    h.capture_ok = 0;
    EXPECT_EQ(pad_ext_resolve(&ops, 0, &pad), 0);
    EXPECT_EQ(h.calls, (Calls{"guard", "sample", "capture", "mouse_reset"}));
}

TEST(PadExtResolve, SourceButtonsCombineWithLocalAndDisconnectReleases) {
    HostScript h;
    h.source_ok = 1;
    // One button on the source and a different one on the local pad. The words are active low, so
    // combining them is an AND: 0xFFFE & 0xFFFB = 0xFFFA.
    h.source = {28, 0xFFFE, 0x33, 0x80, 0x80, 0x80, 1};
    h.local = PsxNetPad{0xFFFB, {0x80, 0x80, 0x80, 0x80}, 0, 1};
    h.transform_set = 1;
    PadExtOps ops = ops_for(h);
    PsxNetPad pad{};
    ASSERT_EQ(pad_ext_resolve(&ops, 0, &pad), 1);
    // The local pad is captured even though the source answered, because its buttons are needed
    // for the combination. The transform returns 0, so the combined pad stays.
    EXPECT_EQ(h.calls, (Calls{"guard", "sample", "capture", "resolve", "extras", "transform", "mouse_fold"}));
    EXPECT_EQ(pad.buttons, 0xFFFA);  // pressed on either
    EXPECT_EQ(pad.axes[0], 0x33);
    EXPECT_EQ(h.frame_seen.extra_flags, 0x3u | VUDEDE_PAD_EXTRA_FROM_SOURCE);  // and no host_pad for source input

    h.calls.clear();
    // source_ok is still 1, so the disconnect flag wins over a source that answers. The resolve
    // stops after the release: no capture, no transform.
    h.disconnected = 1;
    ASSERT_EQ(pad_ext_resolve(&ops, 0, &pad), 1);
    EXPECT_EQ(h.calls, (Calls{"guard", "sample", "release", "mouse_reset"}));
    EXPECT_EQ(pad.valid, 0);
}

TEST(PadExtResolve, TransformOutputMapsAxesByPadType) {
    struct Case {
        uint32_t type;
        uint8_t axes[4];
        bool mouse_fold;
    };
    // The transform output is lx 10, ly 20, rx 30, ry 40 and extras 70, 80, 90. Type 0 centres all
    // four axes, types 1 and 2 take the sticks in order, and type 3 takes lx and then the extras.
    const Case cases[] = {
        {3, {10, 90, 70, 80}, false},  // lx, extra2, extra0, extra1; no mouse for type 3
        {0, {0x80, 0x80, 0x11, 0x80}, true},
        {1, {10, 20, 0x11, 40}, true},  // the mouse fold then drives axis 2
        {2, {10, 20, 0x11, 40}, true},
    };
    for (const Case& c : cases) {
        HostScript h;
        h.transform_set = 1;
        h.transform_result = 1;
        h.transform_out = {40, 0xFF00, c.type, 10, 20, 30, 40, 70, 80, 90};
        const PadExtOps ops = ops_for(h);
        PsxNetPad pad{};
        ASSERT_EQ(pad_ext_resolve(&ops, 0, &pad), 1);
        EXPECT_EQ(pad.pad_type, c.type);
        EXPECT_EQ(pad.buttons, 0xFF00);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(pad.axes[i], c.axes[i]) << "type " << c.type << " axis " << i;
        // The mouse step comes last, after the transform, because the type the transform chose
        // decides between folding and resetting.
        EXPECT_EQ(h.calls.back(), c.mouse_fold ? "mouse_fold" : "mouse_reset");
    }
}

TEST(PadExtResolve, DigitalPadTakesThePhysicalPadForTheTransformFrame) {
    HostScript h;
    h.transform_set = 1;
    h.host_pad_ok = 1;
    // Unlike the captured pad's 0xFFFF, so the frame check below shows which of the two pads the
    // transform was given.
    h.host_buttons = 0xABCD;
    h.host_axes[0] = 5;
    h.host_axes[3] = 6;
    const PadExtOps ops = ops_for(h);
    PsxNetPad pad{};
    ASSERT_EQ(pad_ext_resolve(&ops, 1, &pad), 1);
    // The player is 1, so no mouse step follows the transform.
    EXPECT_EQ(h.calls, (Calls{"guard", "sample", "capture", "host_pad", "extras", "transform"}));
    EXPECT_EQ(h.frame_seen.struct_size, 44u);
    EXPECT_EQ(h.frame_seen.player, 1u);
    EXPECT_EQ(h.frame_seen.buttons, 0xABCDu);
    EXPECT_EQ(h.frame_seen.lx, 5u);
    EXPECT_EQ(h.frame_seen.ry, 6u);
    EXPECT_EQ(pad.buttons, 0xFFFF);  // transform returned 0: the captured pad stays
}

TEST(PadExtResolve, GuardHoldsNeutralButFollowsTheTransformsType) {
    HostScript h;
    h.guard = 1;
    // Both this pad and the transform output hold every button down, so either one leaking past
    // the guard would show.
    h.local = PsxNetPad{0x0000, {1, 2, 3, 4}, 0, 1};
    h.transform_set = 1;
    h.transform_result = 1;
    h.transform_out = {40, 0x0000, 1, 1, 2, 3, 4, 0, 0, 0};
    const PadExtOps ops = ops_for(h);
    PsxNetPad pad{};
    ASSERT_EQ(pad_ext_resolve(&ops, 0, &pad), 1);
    // The type still follows the transform, so the game sees no change of pad kind when the guard
    // comes and goes; only buttons and axes are forced neutral.
    EXPECT_EQ(pad.pad_type, 1);
    EXPECT_EQ(pad.buttons, 0xFFFF);
    for (uint8_t a : pad.axes) EXPECT_EQ(a, 0x80);
    EXPECT_EQ(h.frame_seen.extra1, 0u);  // extras 1 and 2 cleared under the guard
    EXPECT_EQ(h.frame_seen.extra2, 0u);
    EXPECT_EQ(h.calls.back(), "mouse_reset");
    EXPECT_EQ(std::count(h.calls.begin(), h.calls.end(), "host_pad"), 0);
}

TEST(PadExtResolve, WorksThroughTheModRegistries) {
    // The host's routines are the registries themselves: a mod transform turns a digital pad analog.
    struct Host {
        // Adapts the registry to the hook: its released flag becomes the disconnect flag, so a
        // removed mod source releases the pad for a frame.
        static int sample(void*, uint32_t p, VUDEdeControllerState* s, int* disc) {
            int released = 0;
            const int ok = mod_controller_source_sample(p, s, &released);
            *disc = released;
            return ok;
        }
        static int transform(void*, uint32_t p, const VUDEdePadFrame* f, const VUDEdePadOutput* prev,
                             VUDEdePadOutput* o) {
            return mod_pad_transform_run(p, f, prev, o);
        }
    };
    HostScript h;
    PadExtOps ops = ops_for(h);
    // Only these two hooks go to the real registries; the rest stay scripted. They are assigned
    // after ops_for, which would otherwise leave pad_transform null.
    ops.source_sample = Host::sample;
    ops.pad_transform = Host::transform;
    mod_pad_transform_reset();
    // Mask 0x2 allows type 1 alone, which is also the initial type.
    const VUDEdePadTransform reg{24, 0x2, 1, 0,
                                 [](const VUDEdePadFrame*, VUDEdePadOutput* o, const VUDEdePadTransform*, uint32_t) {
                                     // Edits the candidate in place instead of replacing it, so ly
                                     // keeps the captured pad's 0x80, as checked below.
                                     o->pad_type = 1;
                                     o->lx = 0;
                                     return 1;
                                 }};
    ASSERT_EQ(psx_mod_set_pad_transform(1, &reg), 1);
    PsxNetPad pad{};
    ASSERT_EQ(pad_ext_resolve(&ops, 1, &pad), 1);
    EXPECT_EQ(pad.pad_type, 1);
    EXPECT_EQ(pad.axes[0], 0);
    EXPECT_EQ(pad.axes[1], 0x80);
    // This test has no fixture to tidy up, so it removes the transform itself and then runs player
    // 1 once to use up the neutral frame the reset owes.
    mod_pad_transform_reset();
    VUDEdePadOutput o;
    VUDEdePadFrame f{44, 1, 0xFFFF, 0x80, 0x80, 0x80, 0x80, 0, 0, 0, 0};
    mod_pad_transform_run(1, &f, nullptr, &o);
}

TEST(PadExtLive, AnyConditionBlocks) {
    PadExtLiveConditions c{};
    EXPECT_EQ(pad_ext_live(&c), 1);
    // Null conditions count as not live.
    EXPECT_EQ(pad_ext_live(nullptr), 0);
    // Walks the struct as an array of 32-bit flags, so a condition added later is covered without
    // touching the test, provided it is a uint32_t as well.
    for (size_t i = 0; i < sizeof c / sizeof(uint32_t); ++i) {
        PadExtLiveConditions one{};
        reinterpret_cast<uint32_t*>(&one)[i] = 1;
        EXPECT_EQ(pad_ext_live(&one), 0) << "condition " << i;
    }
}

// ---- Menu host slots ----

TEST(MenuHost, ProviderNeedsVersionTwo) {
    EXPECT_EQ(psx_menu_provider(), nullptr);
    EXPECT_EQ(psx_menu_disc_ops(), nullptr);
    // The first word is the version: 2 is accepted and 3 is refused.
    const uint32_t v2[4] = {2, 0, 0, 0};
    const uint32_t v3[4] = {3, 0, 0, 0};
    EXPECT_EQ(psx_menu_set_provider(v2), 1);
    EXPECT_EQ(psx_menu_set_provider(v3), 0);
    // The refused call left the slot alone. The slot holds the caller's own pointer, not a copy,
    // so it is cleared before v2 goes out of scope.
    EXPECT_EQ(psx_menu_provider(), v2);
    EXPECT_EQ(psx_menu_set_provider(nullptr), 1);
    EXPECT_EQ(psx_menu_provider(), nullptr);
    int ops = 0;
    // Takes any pointer and has no version check. It is cleared at the end because it points at a
    // local variable.
    psx_menu_set_disc_ops(&ops);
    EXPECT_EQ(psx_menu_disc_ops(), &ops);
    psx_menu_set_disc_ops(nullptr);
}

}  // namespace
