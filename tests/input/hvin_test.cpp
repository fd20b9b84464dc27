// The shared input and haptics library: device identity and reconnection, assignment, labels,
// record validation, sampling, capture, axis shaping and the rumble engine.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "libs/input/effects.h"
#include "libs/input/holvan_input.h"

namespace {

// Value initialisation leaves the buttons and axes at zero, so a new device is at rest until a
// test changes it. snprintf cuts long text and still terminates it, which valid records need.
HvinDevice dev(int32_t id, const char* name, const char* guid, const char* path = "") {
    HvinDevice d{};
    d.id = id;
    std::snprintf(d.name, sizeof d.name, "%s", name);
    std::snprintf(d.guid, sizeof d.guid, "%s", guid);
    std::snprintf(d.path, sizeof d.path, "%s", path);
    return d;
}

// Builds a remembered identity, which can be stored before any device is listed. Without a path,
// the player can be matched by GUID alone.
HvinPlayer gamepad_player(const char* guid, const char* path = "") {
    HvinPlayer p{};
    p.mode = HVIN_MODE_GAMEPAD;
    p.deadzone = 25;
    std::snprintf(p.device_guid, sizeof p.device_guid, "%s", guid);
    std::snprintf(p.device_path, sizeof p.device_path, "%s", path);
    return p;
}

// Ties the context to the scope of a test, so a failed ASSERT that returns early still destroys
// it.
struct Ctx {
    HvinContext* c;
    explicit Ctx(uint32_t players = 2, uint32_t bindings = 24, HvinChangeHook hook = nullptr, void* user = nullptr)
        : c(hvin_create(players, bindings, hook, user)) {}
    ~Ctx() { hvin_destroy(c); }
    // A key array must have 512 entries, because that length is passed on unchecked. Without one
    // the length is 0, so both arguments agree.
    void update(const std::vector<HvinDevice>& d, const uint8_t* keys = nullptr) {
        hvin_update(c, d.data(), uint32_t(d.size()), keys, keys ? 512 : 0);
    }
};

TEST(Hvin, CreateRefusesCountsOutOfRange) {
    // The limits are 1 to 8 players and 1 to 24 bindings; each upper limit is tried together with
    // the value just past it.
    const std::tuple<uint32_t, uint32_t, bool> cases[] = {{1, 1, true}, {8, 24, true}, {0, 4, false},
                                                          {9, 4, false}, {2, 0, false}, {2, 25, false}};
    for (auto [players, bindings, ok] : cases) {
        HvinContext* c = hvin_create(players, bindings, nullptr, nullptr);
        EXPECT_EQ(c != nullptr, ok) << players << "/" << bindings;
        if (c) {
            HvinPlayer p{};
            ASSERT_TRUE(hvin_get_player(c, 0, &p));
            EXPECT_EQ(p.deadzone, 25u);
            // The player count itself is the first index out of range.
            EXPECT_FALSE(hvin_get_player(c, players, &p));
        }
        // The refused cases reach this call with null, so hvin_destroy has to accept it.
        hvin_destroy(c);
    }
}

TEST(Hvin, IdenticalGuidsStayUnboundUntilAPathIsKnown) {
    Ctx ctx;
    // The temporary vector lives until the whole statement ends, so its data stays valid during
    // the call. It holds two records because the context has two players.
    ASSERT_TRUE(hvin_restore(ctx.c, std::vector<HvinPlayer>{gamepad_player("g1"), HvinPlayer{}}.data(), 2));
    // Both pads carry g1 and the player has no path, so nothing tells them apart and neither is
    // bound.
    ctx.update({dev(1, "Pad", "g1", "/p/1"), dev(2, "Pad", "g1", "/p/2")});
    EXPECT_FALSE(hvin_connected(ctx.c, 0));
    EXPECT_STREQ(hvin_player_label(ctx.c, 0), "Disconnected gamepad");
    // One of them unplugged: the GUID is unique again.
    ctx.update({dev(2, "Pad", "g1", "/p/2")});
    EXPECT_TRUE(hvin_connected(ctx.c, 0));
    EXPECT_STREQ(hvin_player_label(ctx.c, 0), "Pad");
    // Remembered by path: found among identical pads.
    HvinPlayer p = gamepad_player("g1", "/p/1");
    ASSERT_TRUE(hvin_configure(ctx.c, 0, &p));
    ctx.update({dev(1, "Pad", "g1", "/p/1"), dev(2, "Pad", "g1", "/p/2")});
    EXPECT_TRUE(hvin_connected(ctx.c, 0));
    // The bound device survives a re-plug under another id.
    ctx.update({dev(7, "Pad", "g1", "/p/1")});
    EXPECT_TRUE(hvin_connected(ctx.c, 0));
    // An empty list means that nothing is plugged in, so the binding ends at this update.
    ctx.update({});
    EXPECT_FALSE(hvin_connected(ctx.c, 0));
}

TEST(Hvin, AssigningAHeldDeviceMovesIt) {
    Ctx ctx;
    ctx.update({dev(1, "Left", "ga", "/a"), dev(2, "Right", "gb", "/b")});
    ASSERT_TRUE(hvin_assign(ctx.c, 0, HVIN_MODE_GAMEPAD, 1));
    // Device 1 already belongs to player 0. A device serves one player at a time, so this
    // assignment also rewrites the record of player 0.
    ASSERT_TRUE(hvin_assign(ctx.c, 1, HVIN_MODE_GAMEPAD | HVIN_MODE_KEYBOARD, 1));
    HvinPlayer p0{}, p1{};
    hvin_get_player(ctx.c, 0, &p0);
    hvin_get_player(ctx.c, 1, &p1);
    EXPECT_EQ(p0.mode, 0u);  // lost the gamepad bit and its identity
    EXPECT_STREQ(p0.device_guid, "");
    EXPECT_STREQ(p0.label, "");
    EXPECT_FALSE(hvin_connected(ctx.c, 0));
    // The new holder copies its identity from the listed device: GUID, path, and the name as its
    // label.
    EXPECT_STREQ(p1.device_guid, "ga");
    EXPECT_STREQ(p1.device_path, "/a");
    EXPECT_STREQ(p1.label, "Left");
    EXPECT_TRUE(hvin_connected(ctx.c, 1));
    // Refusals: an unlisted device, a bad mode or player.
    EXPECT_FALSE(hvin_assign(ctx.c, 0, HVIN_MODE_GAMEPAD, 9));
    EXPECT_FALSE(hvin_assign(ctx.c, 0, 4, 1));
    EXPECT_FALSE(hvin_assign(ctx.c, 2, HVIN_MODE_KEYBOARD, 0));
    // Keyboard only: the identity is forgotten.
    ASSERT_TRUE(hvin_assign(ctx.c, 1, HVIN_MODE_KEYBOARD, 0));
    hvin_get_player(ctx.c, 1, &p1);
    EXPECT_STREQ(p1.device_guid, "");
    EXPECT_STREQ(hvin_player_label(ctx.c, 1), "Keyboard");
}

TEST(Hvin, ChangeHookSeesTheProposalAndCanRefuse) {
    struct Seen {
        int calls = 0, answer = 0;
        // 99 is no mode used here, so the later check fails if the hook never ran.
        uint32_t mode0 = 99;
    } seen;
    // A lambda without captures converts to a plain function pointer, so its state has to travel
    // through the user argument.
    auto hook = [](void* user, const HvinPlayer* players, uint32_t count) {
        auto* s = static_cast<Seen*>(user);
        ++s->calls;
        EXPECT_EQ(count, 2u);
        s->mode0 = players[0].mode;
        return s->answer;
    };
    // Seen is declared before the context and therefore outlives it, which keeps the user pointer
    // valid for as long as the hook can run.
    Ctx ctx(2, 24, hook, &seen);
    ctx.update({dev(1, "Pad", "g")});
    // The hook answers 0, which vetoes the change, yet it has already been shown the gamepad mode
    // for player 0.
    EXPECT_FALSE(hvin_assign(ctx.c, 0, HVIN_MODE_GAMEPAD, 1));
    EXPECT_EQ(seen.mode0, uint32_t(HVIN_MODE_GAMEPAD));
    HvinPlayer p{};
    hvin_get_player(ctx.c, 0, &p);
    EXPECT_EQ(p.mode, 0u);  // nothing changed
    seen.answer = 1;
    EXPECT_TRUE(hvin_assign(ctx.c, 0, HVIN_MODE_GAMEPAD, 1));
    // Each assignment asked once: the refused one and the accepted one.
    EXPECT_EQ(seen.calls, 2);
    // Restore does not ask.
    EXPECT_TRUE(hvin_restore(ctx.c, std::vector<HvinPlayer>(2).data(), 2));
    EXPECT_EQ(seen.calls, 2);
}

TEST(Hvin, DeviceLabelsNumberSharedNames) {
    Ctx ctx;
    // The two pads sharing a name are numbered in list order, so ids 1 and 3 become (1) and (2).
    // The nameless device falls back to a generic label.
    ctx.update({dev(1, "Pad", "a"), dev(2, "", "b"), dev(3, "Pad", "c"), dev(3, "Dup", "d")});
    struct Case {
        int32_t id;
        int ok;
        const char* label;
    };
    const Case cases[] = {{1, 1, "Pad (1)"}, {3, 1, "Pad (2)"}, {2, 1, "Gamepad"}, {4, 0, ""}};
    for (const Case& c : cases) {
        // The buffer starts with text so that the unknown id 4 proves the function empties it on
        // failure.
        char buf[64] = "x";
        EXPECT_EQ(hvin_device_label(ctx.c, c.id, buf, sizeof buf), c.ok) << c.id;
        EXPECT_STREQ(buf, c.label) << c.id;
    }
    // Four bytes hold "Pad" and the terminator; the number is cut off.
    char small[4];
    hvin_device_label(ctx.c, 1, small, sizeof small);
    EXPECT_STREQ(small, "Pad");
    HvinDevice out[8];
    EXPECT_EQ(hvin_devices(ctx.c, out, 8), 3u);  // the repeated id kept only its first record
}

TEST(Hvin, DeviceListKeepsEightValidRecords) {
    Ctx ctx;
    std::vector<HvinDevice> d;
    HvinDevice bad = dev(100, "x", "y");
    std::memset(bad.guid, 'g', sizeof bad.guid);  // not terminated
    d.push_back(bad);
    // Nine valid records follow the bad one. The bad one takes no slot, so ids 0 to 7 fill the
    // list and id 8 is dropped.
    for (int i = 0; i < 9; ++i) d.push_back(dev(i, "P", "g"));
    ctx.update(d);
    HvinDevice out[8];
    ASSERT_EQ(hvin_devices(ctx.c, out, 8), 8u);
    EXPECT_EQ(out[0].id, 0);
    EXPECT_EQ(out[7].id, 7);
}

TEST(Hvin, InvalidCodesAreRefused) {
    Ctx ctx(1, 24);
    // Valid codes come in separate ranges, and the numbers between them are refused: 33 and 99
    // between the buttons and the axes, 112 and 999 after the axes.
    const std::pair<uint32_t, bool> cases[] = {{0, true},   {1, true},    {32, true},  {33, false},
                                               {99, false}, {100, true},  {111, true}, {112, false},
                                               {999, false}, {1000, true}, {1012, true}};
    for (auto [code, ok] : cases) {
        HvinPlayer p{};
        // Slot 23 is the last of 24, so the check must reach the end of the array.
        p.pad_codes[23] = code;
        EXPECT_EQ(hvin_configure(ctx.c, 0, &p), int(ok)) << code;
    }
    HvinPlayer p{};
    // Key codes index a 512-entry key array, so 511 is the highest that fits.
    p.key_codes[0] = 512;
    EXPECT_FALSE(hvin_configure(ctx.c, 0, &p));
    p = HvinPlayer{};
    // The dead zone is a percentage, and 101 is the first value past its limit.
    p.deadzone = 101;
    EXPECT_FALSE(hvin_configure(ctx.c, 0, &p));
    p = HvinPlayer{};
    // Filling the whole array leaves no terminator, and such a record is refused, not cut.
    std::memset(p.label, 'l', sizeof p.label);
    EXPECT_FALSE(hvin_configure(ctx.c, 0, &p));
    // Only the used binding slots are checked.
    Ctx few(1, 2);
    p = HvinPlayer{};
    // Code 50 is invalid, but slot 5 lies beyond the two bindings of this context.
    p.pad_codes[5] = 50;
    EXPECT_TRUE(hvin_configure(few.c, 0, &p));
    // Only one record stands behind the pointer, so the count must be refused before a second one
    // is read.
    EXPECT_FALSE(hvin_restore(few.c, &p, 2));  // count must match
}

TEST(Hvin, BindingHeldFollowsTheCodeTable) {
    HvinDevice d{};
    // Button code n reads bit n - 1: codes 1 and 4 find bits 0 and 3 set, while code 2 looks at
    // the clear bit 1.
    d.buttons = (1u << 0) | (1u << 2) | (1u << 3);
    d.axes[0] = 8191;
    d.axes[1] = -8192;
    d.axes[5] = 1;
    struct Case {
        uint32_t code;
        int32_t threshold;
        int held;
    };
    // Each axis has two codes from 100 up, negative half first: 101 is axis 0 positive, 102 is
    // axis 1 negative. The value must pass the threshold, not just reach it, so 8191 is held
    // against 8190 but not against 8191. The sign matters too: axis 1 at -8192 holds 102 and not
    // 103.
    const Case cases[] = {{0, 0, 0},      {1, 0, 1},     {2, 0, 0},     {4, 0, 1},    {101, 8191, 0},
                          {101, 8190, 1}, {100, 0, 0},   {102, 8191, 1}, {103, 0, 0}, {111, 0, 1},
                          {1000, 0, 0},   {1012, 0, 1},  {1002, 0, 0},  {33, 0, 0},   {112, 0, 0}};
    for (const Case& c : cases) EXPECT_EQ(hvin_binding_held(&d, c.code, c.threshold), c.held) << c.code;
    // A null device counts as one with nothing held.
    EXPECT_EQ(hvin_binding_held(nullptr, 1, 0), 0);
}

TEST(Hvin, SampleMixesKeyboardAndGamepadByMode) {
    // Three bindings produce a three-bit sample, where bit i stands for binding slot i.
    Ctx ctx(1, 3);
    HvinPlayer p = gamepad_player("g");
    p.mode = HVIN_MODE_GAMEPAD | HVIN_MODE_KEYBOARD;
    p.pad_codes[0] = 1;    // button 0
    p.pad_codes[1] = 101;  // left X right past 25 % (8191)
    p.key_codes[2] = 44;
    // The player is configured before the device is listed; the next update binds them by GUID.
    ASSERT_TRUE(hvin_configure(ctx.c, 0, &p));
    uint8_t keys[512] = {};
    keys[44] = 1;
    HvinDevice d = dev(1, "Pad", "g");
    d.buttons = 1;
    d.axes[0] = 8192;
    ctx.update({d}, keys);
    // Button 0 sets bit 0, the axis past its dead zone sets bit 1 and key 44 sets bit 2: 1 + 2 + 4
    // = 7.
    EXPECT_EQ(hvin_sample(ctx.c, 0), 0x7u);
    d.axes[0] = 8191;  // exactly at the threshold: not held
    ctx.update({d}, keys);
    EXPECT_EQ(hvin_sample(ctx.c, 0), 0x5u);
    // Blocking silences the sample but leaves the bindings and the device state alone, so the
    // tests after unblocking need no new update.
    hvin_gameplay_blocked(ctx.c, 1);
    EXPECT_EQ(hvin_sample(ctx.c, 0), 0u);
    hvin_gameplay_blocked(ctx.c, 0);
    p.mode = HVIN_MODE_KEYBOARD;
    ASSERT_TRUE(hvin_configure(ctx.c, 0, &p));
    // Button and key are both still down from the last update; the mode alone decides that only
    // the key counts.
    EXPECT_EQ(hvin_sample(ctx.c, 0), 0x4u);
    p.mode = 0;
    ASSERT_TRUE(hvin_configure(ctx.c, 0, &p));
    EXPECT_EQ(hvin_sample(ctx.c, 0), 0u);
}

TEST(Hvin, CaptureWaitsForReleaseThenReportsTheNextPress) {
    Ctx ctx(1, 24);
    ctx.update({dev(1, "Pad", "g")});
    ASSERT_TRUE(hvin_assign(ctx.c, 0, HVIN_MODE_GAMEPAD, 1));
    HvinDevice d = dev(1, "Pad", "g");
    d.buttons = 1u << 4;  // held when capture begins
    ctx.update({d});
    EXPECT_FALSE(hvin_at_rest(ctx.c, 0));
    EXPECT_EQ(hvin_capture_poll(ctx.c, 0), 0u);  // idle
    // A capture first waits for rest, then listens, then reports one press and goes idle. Waiting
    // keeps the button that is already down from being taken as the new binding.
    ASSERT_TRUE(hvin_capture_begin(ctx.c, 0));
    EXPECT_EQ(hvin_capture_poll(ctx.c, 0), 0u);
    EXPECT_EQ(hvin_capture_poll(ctx.c, 0), 0u);  // still held
    d.buttons = 0;
    d.axes[3] = 7999;  // inside the rest band
    ctx.update({d});
    // The poll that first sees the device at rest only switches to listening and reports nothing,
    // so a press must come after it.
    EXPECT_EQ(hvin_capture_poll(ctx.c, 0), 0u);  // now listening
    EXPECT_EQ(hvin_capture_poll(ctx.c, 0), 0u);  // nothing pressed yet
    // Bits 6 and 9 stand for codes 7 and 10.
    d.buttons = (1u << 6) | (1u << 9);
    ctx.update({d});
    EXPECT_EQ(hvin_capture_poll(ctx.c, 0), 7u);  // the lowest button
    EXPECT_EQ(hvin_capture_poll(ctx.c, 0), 0u);  // back to idle
    // An axis: the first past ±20000.
    d.buttons = 0;
    d.axes[2] = -20001;
    d.axes[4] = 30000;
    ctx.update({d});
    hvin_capture_begin(ctx.c, 0);
    EXPECT_EQ(hvin_capture_poll(ctx.c, 0), 0u);  // not at rest: waits
    d.axes[2] = 0;
    d.axes[4] = 0;
    ctx.update({d});
    EXPECT_EQ(hvin_capture_poll(ctx.c, 0), 0u);
    d.axes[2] = -20001;
    ctx.update({d});
    // Axis 2 negative is 100 + 2 * 2 = 104, and -20001 is one step past the limit.
    EXPECT_EQ(hvin_capture_poll(ctx.c, 0), 104u);
    // Assignment cancels a capture.
    hvin_capture_begin(ctx.c, 0);
    hvin_assign(ctx.c, 0, HVIN_MODE_GAMEPAD, 1);
    d.buttons = 1;
    ctx.update({d});
    EXPECT_EQ(hvin_capture_poll(ctx.c, 0), 0u);
    EXPECT_EQ(hvin_capture_poll(ctx.c, 0), 0u);
}

TEST(Hvin, PlayerLabels) {
    Ctx ctx(1, 24);
    EXPECT_STREQ(hvin_player_label(ctx.c, 0), "None");
    // An index out of range still returns a printable label, so callers need no null check.
    EXPECT_STREQ(hvin_player_label(ctx.c, 5), "None");
    HvinPlayer p = gamepad_player("g");
    std::snprintf(p.label, sizeof p.label, "Mine");
    // The flag keeps the device's own name from replacing this label when the pad is found by the
    // next update.
    p.label_custom = 1;
    ASSERT_TRUE(hvin_configure(ctx.c, 0, &p));
    ctx.update({dev(1, "Pad", "g")});
    EXPECT_STREQ(hvin_player_label(ctx.c, 0), "Mine");  // the custom label is kept
    // A record without a label while the same device stays bound: nothing renames it.
    p = gamepad_player("g");
    ASSERT_TRUE(hvin_configure(ctx.c, 0, &p));
    EXPECT_STREQ(hvin_player_label(ctx.c, 0), "Gamepad");
    ctx.update({});
    EXPECT_STREQ(hvin_player_label(ctx.c, 0), "Disconnected gamepad");
    ctx.update({dev(1, "Pad", "g")});  // found again: named after the device
    EXPECT_STREQ(hvin_player_label(ctx.c, 0), "Pad");
    ctx.update({});
    // The empty update before this one ended the binding, so the pad is found anew. Its blank name
    // leads to the generic label, and the earlier "Pad" does not linger.
    ctx.update({dev(2, "", "g")});
    EXPECT_STREQ(hvin_player_label(ctx.c, 0), "Gamepad");
}

TEST(Hvin, AxisShaping) {
    struct Case {
        int v;
        uint32_t percent;
        int mode;
        int out;
    };
    // 25 %: e = 8191; rescaled travel 32767 - 8191 = 24576.
    const Case cases[] = {{0, 25, 1, 128},      {8190, 25, 1, 128},  {-8190, 25, 1, 128}, {8191, 25, 1, 159},
                          {-8191, 25, 1, 97},   {32767, 25, 1, 255}, {-32768, 25, 1, 0},  {0, 0, 1, 128},
                          {-1, 0, 1, 128},      {-256, 0, 1, 127},   {8191, 25, 0, 128},  {8192, 25, 0, 128},
                          {-8192, 25, 0, 127},  {32767, 25, 0, 255}, {-32768, 25, 0, 0},  {20479, 25, 0, 191},
                          {1000, 100, 0, 128},  {1, 0, 0, 128},      {-1, 0, 0, 127}};
    for (const Case& c : cases)
        EXPECT_EQ(int(hvin_axis_u8(c.v, c.percent, c.mode)), c.out) << c.v << " " << c.percent << " " << c.mode;
    // At 0 percent the value passes unchanged. At 10 percent the zone ends at 3276, so 3277 is the
    // first value to produce output.
    const std::tuple<int, uint32_t, int> halves[] = {{1234, 0, 1234}, {3276, 10, 0}, {3277, 10, 1},
                                                     {32767, 10, 32766}, {32767, 95, 32758}, {29491, 95, 0}};
    for (auto [v, pct, out] : halves) EXPECT_EQ(hvin_axis_half(v, pct), out) << v << " " << pct;
}

struct Sent {
    uint32_t device;
    uint16_t low, high;
    uint32_t ms;
    // The defaulted comparison covers each member, so whole command lists can be compared, order
    // included.
    bool operator==(const Sent&) const = default;
};
// The user argument must point to a vector of Sent, since the cast is not checked.
void record(void* user, uint32_t device, uint16_t low, uint16_t high, uint32_t ms) {
    static_cast<std::vector<Sent>*>(user)->push_back({device, low, high, ms});
}

TEST(Hvin, HapticsMergeByMaximumAndStopWhenUnrouted) {
    // The player count must be 1 to 8, and the command duration, the first number of the settings,
    // must not be 0.
    EXPECT_EQ(hvin_haptics_create(0, {100, 0}), nullptr);
    EXPECT_EQ(hvin_haptics_create(9, {100, 0}), nullptr);
    EXPECT_EQ(hvin_haptics_create(2, {0, 0}), nullptr);
    HvinHaptics* h = hvin_haptics_create(2, {100, 0});
    ASSERT_NE(h, nullptr);
    std::vector<Sent> sent;
    // Zero flags make these layers untimed, so they stay in force until replaced.
    hvin_haptics_set(h, 0, 0, 1000, 0, 0, 0, 0);
    hvin_haptics_set(h, 1, 0, 500, 0xFFFF, 0, 0, 0);
    hvin_haptics_set(h, 1, 1, 3000, 10, 0, 0, 0);
    hvin_haptics_route(h, 0, 5);
    hvin_haptics_route(h, 1, 5);
    // Both players feed device 5, so one command goes out with the stronger value of each motor:
    // low max(1000, 500, 3000) = 3000, high 0xFFFF from player 1.
    hvin_haptics_tick(h, 1, 0, record, &sent);
    EXPECT_EQ(sent, (std::vector<Sent>{{5, 3000, 0xFFFF, 100}}));
    hvin_haptics_tick(h, 2, 0, record, &sent);  // interval 0: re-sent every tick
    EXPECT_EQ(sent.size(), 2u);
    uint16_t lo = 1, hi = 1;
    hvin_haptics_values(h, 1, 0, 0, &lo, &hi);
    EXPECT_EQ(lo, 3000);
    EXPECT_EQ(hi, 0xFFFF);
    // An unknown player must clear both outputs; the values of the previous call would otherwise
    // remain in them.
    hvin_haptics_values(h, 7, 0, 0, &lo, &hi);
    EXPECT_EQ(lo + hi, 0);
    sent.clear();
    // Route 0 means no device. The layers are still active, but device 5 has lost its last player
    // and is sent one stop, with zero strength and zero duration.
    hvin_haptics_route(h, 0, 0);
    hvin_haptics_route(h, 1, 0);
    hvin_haptics_tick(h, 3, 0, record, &sent);
    EXPECT_EQ(sent, (std::vector<Sent>{{5, 0, 0, 0}}));
    // Releasing a device stops it once and forgets its routes.
    sent.clear();
    hvin_haptics_route(h, 0, 6);
    hvin_haptics_tick(h, 4, 0, record, &sent);
    // The stop goes out during this call, not at the next tick. The tick that follows adds
    // nothing, because the route of player 0 is gone.
    hvin_haptics_release_device(h, 6, record, &sent);
    hvin_haptics_tick(h, 5, 0, record, &sent);
    EXPECT_EQ(sent, (std::vector<Sent>{{6, 1000, 0, 100}, {6, 0, 0, 0}}));
    hvin_haptics_destroy(h);
}

TEST(Hvin, HapticsTimedLayersAndRefreshInterval) {
    HvinHaptics* h = hvin_haptics_create(1, {50, 10});
    std::vector<Sent> sent;
    // A frame-timed layer across the 32-bit wrap of the frame counter.
    hvin_haptics_set(h, 0, 0, 100, 0, HVIN_LAYER_FRAMES, 0xFFFFFFF0u, 32);
    const std::pair<uint64_t, bool> frames[] = {{0xFFFFFFF0u, true}, {0xFFFFFFFFu, true}, {0x100000000ull, true},
                                                {0x10000000Full, true}, {0x100000010ull, false}, {0xFFFFFFEFu, false}};
    for (auto [f, on] : frames) {
        uint16_t lo = 0, hi = 0;
        hvin_haptics_values(h, 0, f, 0, &lo, &hi);
        EXPECT_EQ(lo != 0, on) << std::hex << f;
    }
    // A clock-timed layer; commands repeat only at the refresh interval or on a change.
    hvin_haptics_set(h, 0, 0, 200, 0, HVIN_LAYER_CLOCK, 100, 50);
    hvin_haptics_route(h, 0, 1);
    // Clocks 105 and 115 come 5 units after the last command, less than the interval of 10, and
    // send nothing. The stop at 150 comes just 1 unit after a command, because a change does not
    // wait for the interval.
    for (uint64_t clock : {100u, 105u, 110u, 115u, 149u, 150u}) hvin_haptics_tick(h, 0, clock, record, &sent);
    // Sent at 100, 110 (the refresh) and 149 (past the next refresh); stopped at 150 (expired).
    EXPECT_EQ(sent, (std::vector<Sent>{{1, 200, 0, 50}, {1, 200, 0, 50}, {1, 200, 0, 50}, {1, 0, 0, 0}}));
    hvin_haptics_destroy(h);
}

}  // namespace
