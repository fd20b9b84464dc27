// NetPad: pad normalisation, pads into the controller ports, and pad/history-frame conversion.
#include <gtest/gtest.h>

#include <cstring>

#include "runtime/devices/sio.h"
#include "runtime/netplay/netplay_pad.h"

namespace {

// Checks what pads become on three paths: normalising in place, being written to the controller
// ports, and converting to a history frame and back. Each test feeds hand-picked axis bytes and
// compares whole arrays or structs, so one stray byte fails it. The helper builds a pad with
// `valid` at 0 and, by default, every button bit set, which is the idle pattern.
PsxNetPad pad(uint8_t mode, uint8_t a0, uint8_t a1, uint8_t a2, uint8_t a3, uint16_t buttons = 0xFFFF) {
    return PsxNetPad{buttons, {a0, a1, a2, a3}, mode, 0};
}

}  // namespace

TEST(NetPad, Normalisation) {
    struct Case {
        PsxNetPad in;
        uint8_t mode, axes[4];
    };
    // Together the rows fix the dead zone's edges: 105 and 151 become 128, while 104 and 152 stay.
    // In mode 3 only the first axis is treated as a stick, so 140 turns into 128 there and is kept
    // in the other three. Modes 0 and 7 centre every axis, and 7 also becomes 0.
    const Case cases[] = {
        {pad(7, 200, 10, 130, 140), 0, {128, 128, 128, 128}},
        {pad(1, 105, 151, 104, 152), 1, {128, 128, 104, 152}},
        {pad(2, 100, 128, 150, 255), 2, {100, 128, 128, 255}},
        {pad(3, 140, 140, 140, 140), 3, {128, 140, 140, 140}},
        {pad(0, 0, 255, 1, 2), 0, {128, 128, 128, 128}},
    };
    for (const Case& c : cases) {
        PsxNetPad p = c.in;
        p.buttons = 0x1234;
        psx_netplay_normalize_pad(&p);
        EXPECT_EQ(p.pad_type, c.mode);
        EXPECT_EQ(p.valid, 1);
        EXPECT_EQ(p.buttons, 0x1234) << "buttons are never touched";
        EXPECT_EQ(0, std::memcmp(p.axes, c.axes, 4)) << int(c.in.pad_type);
        PsxNetPad twice = p;
        psx_netplay_normalize_pad(&twice);
        EXPECT_EQ(0, std::memcmp(&twice, &p, sizeof p)) << "idempotent";
    }
    psx_netplay_normalize_pad(nullptr);
}

TEST(NetPad, ApplyToPorts) {
    sio_init();
    sio_set_multitap(0);
    PsxNetPad twist = pad(3, 10, 20, 30, 40, 0xFFF7);
    psx_pad_apply_to_sio(1, &twist);
    uint8_t sticks[4], negcon[3];
    sio_get_pad_sticks(1, sticks);
    sio_get_pad_negcon(1, negcon);
    EXPECT_EQ(sio_get_pad_buttons_slot(1) & 0xFFFF, 0xFFF7u);
    // In mode 3 the port's stick bytes take only axis 0. The twist values are axes 2, 3 and 1 in
    // that order, so 10, 20, 30, 40 gives 30, 40, 20.
    const uint8_t want_sticks[4] = {10, 128, 128, 128}, want_negcon[3] = {30, 40, 20};
    EXPECT_EQ(0, std::memcmp(sticks, want_sticks, 4));
    EXPECT_EQ(0, std::memcmp(negcon, want_negcon, 3));

    PsxNetPad analog = pad(1, 1, 2, 3, 4);
    psx_pad_apply_to_sio(1, &analog);
    sio_get_pad_sticks(1, sticks);
    sio_get_pad_negcon(1, negcon);
    const uint8_t a[4] = {1, 2, 3, 4}, zero[3] = {0, 0, 0};
    EXPECT_EQ(0, std::memcmp(sticks, a, 4));
    EXPECT_EQ(0, std::memcmp(negcon, zero, 3)) << "a mode-1 pad clears the twist values";

    PsxNetPad odd = pad(9, 5, 6, 7, 8);
    psx_pad_apply_to_sio(0, &odd);
    sio_get_pad_sticks(0, sticks);
    const uint8_t o[4] = {5, 6, 7, 8};
    EXPECT_EQ(0, std::memcmp(sticks, o, 4)) << "an unnormalised pad keeps its axes";

    // Buttons 0x0000 and axes of 99 differ from what port 0 holds, so a write that strayed there
    // would show in the comparisons below.
    PsxNetPad other = pad(1, 99, 99, 99, 99, 0x0000);
    const uint32_t before = sio_get_pad_buttons_slot(0);
    psx_pad_apply_to_sio(2, &other);
    psx_pad_apply_to_sio(-1, &other);
    psx_pad_apply_to_sio(0, nullptr);
    psx_pad_update_input(2, &other);
    EXPECT_EQ(sio_get_pad_buttons_slot(0), before);
    sio_get_pad_sticks(0, sticks);
    EXPECT_EQ(0, std::memcmp(sticks, o, 4)) << "port 2 and a null pad change nothing";
}

TEST(NetPad, FrameConversion) {
    HvntInputFrame f;
    PsxNetPad p = pad(1, 0x80, 0x80, 0x90, 0x10, 0xBFFF);
    netplay_ih_pad_to_frame(&p, 7, 1, &f);
    EXPECT_EQ(f.tick, 7u);
    EXPECT_EQ(f.present, 1);
    EXPECT_EQ(f.predicted, 1);
    // The left stick is stored signed around zero (0x80 becomes 0, 0x00 becomes -128, 0xFF becomes
    // 127), while the right stick keeps its raw byte centred on 0x80.
    EXPECT_EQ(f.lx, 0);
    EXPECT_EQ(f.ly, 0);
    EXPECT_EQ(f.rx, 0x80) << "0x90 lies in the dead zone";
    EXPECT_EQ(f.ry, 0x10);
    EXPECT_EQ(f.buttons, 0xBFFF);

    p = pad(1, 0x00, 0xFF, 0x00, 0xFF);
    netplay_ih_pad_to_frame(&p, 1, 0, &f);
    EXPECT_EQ(f.lx, -128);
    EXPECT_EQ(f.ly, 127);
    PsxNetPad back;
    netplay_ih_frame_to_pad(&f, &back);
    // The pad coming back has `valid` set and the helper leaves it 0, so the original must be
    // normalised before the bytes can match.
    PsxNetPad norm = p;
    psx_netplay_normalize_pad(&norm);
    EXPECT_EQ(0, std::memcmp(&back, &norm, sizeof back)) << "round trip";

    p = pad(0, 0x00, 0xFF, 0x00, 0xFF);
    netplay_ih_pad_to_frame(&p, 1, 0, &f);
    EXPECT_EQ(f.lx, 0);
    EXPECT_EQ(f.ry, 0x80) << "a digital pad's sticks are centred";

    netplay_ih_pad_to_frame(nullptr, 3, 0, &f);
    EXPECT_EQ(f.buttons, 0xFFFF);
    EXPECT_EQ(f.lx, 0);
    EXPECT_EQ(f.rx, 0x80) << "a missing pad has a centred right stick too";
    EXPECT_EQ(f.ry, 0x80);

    const PsxNetPad neutral{0xFFFF, {0x80, 0x80, 0x80, 0x80}, 0, 1};
    HvntInputFrame absent{};
    // Pressed buttons in a frame whose `present` is 0 must not reach the pad.
    absent.buttons = 0x0000;
    netplay_ih_frame_to_pad(&absent, &back);
    EXPECT_EQ(0, std::memcmp(&back, &neutral, sizeof back)) << "absent frame";
    netplay_ih_frame_to_pad(nullptr, &back);
    EXPECT_EQ(0, std::memcmp(&back, &neutral, sizeof back));

    HvntInputFrame seven{};
    seven.present = 1;
    seven.mode = 7;
    seven.buttons = 0xFFFE;
    // An offset of 50 would be axis 178, outside the dead zone, so the centred result comes from
    // the unknown mode alone; the buttons still pass through.
    seven.lx = 50;
    seven.rx = 3;
    netplay_ih_frame_to_pad(&seven, &back);
    EXPECT_EQ(back.pad_type, 0);
    EXPECT_EQ(back.buttons, 0xFFFE);
    for (uint8_t a : back.axes) EXPECT_EQ(a, 0x80);
    // Null outputs have nothing to assert: returning is the whole check.
    netplay_ih_pad_to_frame(&p, 0, 0, nullptr);
    netplay_ih_frame_to_pad(&f, nullptr);
}
