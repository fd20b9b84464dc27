// The pad protocol through the port: polls and configuration commands of the pad types, rumble,
// the mouse, the light gun, port swap, and the host's type requests.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "runtime/core/psx_cycles.h"
#include "runtime/devices/sio.h"
#include "tests/sio/sio_fixture.h"

namespace {

using namespace sio_test;
using Bytes = std::vector<uint8_t>;

// One selection of the port: the bytes sent and the bytes expected back, index by index. rx[0] is
// 0xFF throughout the table because the pad's ID only comes back while the command byte goes out.
struct Exchange {
    Bytes tx, rx;
    // Acknowledged bytes expected. The last byte of a full reply gets none, so a complete 5-byte
    // digital poll counts 4. An analog reply is 9 bytes long, so the same five bytes sent to an
    // analog pad count 5, as more data is still to come.
    int acks;
    int port = 0;  // physical port (control bit 13)
};

// A table row. The exchanges run in order against the same pad, so each one depends on the mode,
// lock and rumble map left by those before it. A null setup or check is skipped.
struct Case {
    const char* name;
    std::function<void()> setup;
    std::vector<Exchange> exchanges;
    std::function<void()> check;
};

class PadProtocol : public SioFixture {
  protected:
    // Rows and tests here turn these two settings on. Turning them off again keeps the next row or
    // test from starting with swapped ports or legacy replies.
    void TearDown() override {
        sio_set_legacy_cfg(0);
        sio_set_pads_swapped(0);
    }
};

// Runs each row against a freshly set up port with a pad on logical slot 0, comparing whole
// replies and acknowledge counts.
TEST_F(PadProtocol, RepliesOfEachDevice) {
    // Button words are active low and travel low byte first: 0x7FBE arrives as 0xBE, 0x7F, and
    // 0xFF, 0xFF means nothing is pressed.
    const Case cases[] = {
        {"digital poll: four acknowledges, not five",
         [] { sio_set_pad_state_slot(0, 0x7FBE); },
         {{{0x01, 0x42, 0x00, 0x00, 0x00}, {0xFF, 0x41, 0x5A, 0xBE, 0x7F}, 4}},
         nullptr},
        {"analog poll: right stick before left; rumble map 00 01 drives small then large",
         [] { sio_set_pad_analog(0, 1, 0x10, 0x20, 0x30, 0x40); },
         {
             // 0x43 outside configuration mode answers as a poll; its parameter 1 enters the mode.
             {{0x01, 0x43, 0x00, 0x01, 0x00}, {0xFF, 0x73, 0x5A, 0xFF, 0xFF}, 5},
             {{0x01, 0x4D, 0x00, 0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF},
              {0xFF, 0xF3, 0x5A, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 8},
             {{0x01, 0x43, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
              {0xFF, 0xF3, 0x5A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, 8},
             {{0x01, 0x42, 0x00, 0xFF, 0x80, 0x00, 0x00, 0x00, 0x00},
              {0xFF, 0x73, 0x5A, 0xFF, 0xFF, 0x30, 0x40, 0x10, 0x20}, 8},
         },
         [] {
             // The motors hold what the last poll sent. Map entries 00 and 01 tie the first
             // parameter, 0xFF, to the small motor and the second, 0x80, to the large one.
             uint8_t small = 0, large = 0;
             sio_get_pad_rumble(0, &small, &large);
             EXPECT_EQ(small, 0xFF);
             EXPECT_EQ(large, 0x80);
         }},
        {"configuration mode: a digital pad answers 0xF3 with 8 bytes; 0x44 01 03 switches to analog and locks",
         nullptr,
         {
             {{0x01, 0x43, 0x00, 0x01, 0x00}, {0xFF, 0x41, 0x5A, 0xFF, 0xFF}, 4},
             {{0x01, 0x42, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
              {0xFF, 0xF3, 0x5A, 0xFF, 0xFF, 0x80, 0x80, 0x80, 0x80}, 8},
             {{0x01, 0x44, 0x00, 0x01, 0x03, 0x00, 0x00, 0x00, 0x00},
              {0xFF, 0xF3, 0x5A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, 8},
             {{0x01, 0x45, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
              {0xFF, 0xF3, 0x5A, 0x01, 0x02, 0x01, 0x02, 0x01, 0x00}, 8},
             {{0x01, 0x43, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
              {0xFF, 0xF3, 0x5A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, 8},
             {{0x01, 0x42, 0x00, 0x00, 0x00}, {0xFF, 0x73, 0x5A, 0xFF, 0xFF}, 5},
         },
         [] {
             // The last exchange has already left configuration mode, so the refusal checked below
             // comes from the lock alone.
             EXPECT_EQ(sio_get_pad_analog(0), 1);
             EXPECT_EQ(sio_get_pad_mode_locked(0), 1);
             EXPECT_EQ(sio_toggle_pad_mode(0), 0) << "a locked pad ignores the ANALOG button";
         }},
        {"configuration parameters rewrite the reply: 0x46 with 1, 0x4C with 1, 0x47 with 1",
         nullptr,
         {
             {{0x01, 0x43, 0x00, 0x01, 0x00}, {0xFF, 0x41, 0x5A, 0xFF, 0xFF}, 4},
             {{0x01, 0x46, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00},
              {0xFF, 0xF3, 0x5A, 0x00, 0x00, 0x01, 0x01, 0x01, 0x14}, 8},
             {{0x01, 0x4C, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00},
              {0xFF, 0xF3, 0x5A, 0x00, 0x00, 0x00, 0x07, 0x00, 0x00}, 8},
             {{0x01, 0x47, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00},
              {0xFF, 0xF3, 0x5A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, 8},
             {{0x01, 0x46, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
              {0xFF, 0xF3, 0x5A, 0x00, 0x00, 0x01, 0x02, 0x00, 0x0A}, 8},
         },
         nullptr},
        {"configuration commands outside the mode are refused with the ID; others with 0xFF",
         nullptr,
         {{{0x01, 0x45, 0x00}, {0xFF, 0x41, 0xFF}, 1}, {{0x01, 0x4F, 0x00}, {0xFF, 0xFF, 0xFF}, 1}},
         nullptr},
        {"a pad without configuration support refuses every command but the poll",
         [] { sio_set_pad_config_capable(0, 0); },
         {{{0x01, 0x43, 0x00}, {0xFF, 0x41, 0xFF}, 1}, {{0x01, 0x42, 0x00, 0x00, 0x00}, {0xFF, 0x41, 0x5A, 0xFF, 0xFF}, 4}},
         nullptr},
        {"legacy configuration answers 0x45 whatever the mode, with ID 0xF3",
         [] { sio_set_legacy_cfg(1); },
         {{{0x01, 0x45, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
           {0xFF, 0xF3, 0x5A, 0x03, 0x00, 0x01, 0x02, 0x01, 0x00}, 8},
          {{0x01, 0x44, 0x00}, {0xFF, 0xFF, 0xFF}, 1}},
         nullptr},
        {"a toggle posted twice before the next exchange is cancelled; once, it switches to analog",
         [] {
             // The result 1 means the request was accepted, not that the pad is now analog. Both
             // calls return 1, yet the poll that follows still answers with the digital ID 0x41.
             EXPECT_EQ(sio_toggle_pad_mode(0), 1);
             EXPECT_EQ(sio_toggle_pad_mode(0), 1);
         },
         {{{0x01, 0x42, 0x00, 0x00, 0x00}, {0xFF, 0x41, 0x5A, 0xFF, 0xFF}, 4}},
         [] {
             EXPECT_EQ(sio_toggle_pad_mode(0), 1);
             EXPECT_EQ(sio_get_pad_analog(0), 0) << "a request waits for the next exchange";
         }},
        {"mouse moved by +300 reports 127, 127, 46",
         [] {
             // A report carries one signed byte per axis and the rest waits for later polls: 300 =
             // 127 + 127 + 46, or 0x7F, 0x7F, 0x2E. The -5 fits at once as 0xFB, so the second
             // axis then reads 0.
             sio_set_port_device(0, SIO_DEVICE_MOUSE);
             sio_mouse_add_motion(0, 300, -5);
         },
         {{{0x01, 0x42, 0x00, 0x00, 0x00, 0x00, 0x00}, {0xFF, 0x12, 0x5A, 0xFF, 0xFC, 0x7F, 0xFB}, 6},
          {{0x01, 0x42, 0x00, 0x00, 0x00, 0x00, 0x00}, {0xFF, 0x12, 0x5A, 0xFF, 0xFC, 0x7F, 0x00}, 6},
          {{0x01, 0x42, 0x00, 0x00, 0x00, 0x00, 0x00}, {0xFF, 0x12, 0x5A, 0xFF, 0xFC, 0x2E, 0x00}, 6}},
         nullptr},
        {"light gun without aim reads x 1, y 10; only trigger, A and B can read pressed",
         [] {
             // The word 0x0000 presses every button, but the reply 0xF7, 0x9F has only bits 3, 13
             // and 14 low. The coordinates follow as 16-bit values, low byte first.
             sio_set_port_device(0, SIO_DEVICE_GUNCON);
             sio_set_guncon_state(0, 0x0000, 1, 10);
         },
         {{{0x01, 0x42, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
           {0xFF, 0x63, 0x5A, 0xF7, 0x9F, 0x01, 0x00, 0x0A, 0x00}, 8},
          {{0x01, 0x43, 0x00}, {0xFF, 0xFF, 0xFF}, 1}},
         nullptr},
        {"swapped ports: a poll on port 1 answers with logical pad 1",
         [] {
             // The loop has already connected logical pad 0. It is removed here so that physical
             // port 1, which now leads to it, stays silent with no acknowledge.
             sio_set_pads_swapped(1);
             sio_set_pad_connected(0, 0);
             sio_connect_pad(1);
             sio_set_pad_state_slot(1, 0xFFBF);
         },
         {{{0x01, 0x42, 0x00, 0x00, 0x00}, {0xFF, 0x41, 0x5A, 0xBF, 0xFF}, 4, 0},
          {{0x01, 0x42, 0x00}, {0xFF, 0xFF, 0xFF}, 0, 1}},
         nullptr},
        {"NeGcon: twist and I, II, L; any other command answers 0x23 without acknowledge",
         [] {
             sio_set_pad_type(0, SIO_PAD_NEGCON, 0x90, 0x80, 0x80, 0x80);
             sio_set_pad_negcon(0, 1, 2, 3);
         },
         {{{0x01, 0x42, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
           {0xFF, 0x23, 0x5A, 0xFF, 0xFF, 0x90, 0x01, 0x02, 0x03}, 8},
          {{0x01, 0x43, 0x00}, {0xFF, 0x23, 0xFF}, 1}},
         nullptr},
        {"JogCon: wheel, sign byte and the motor nibbles with the turn direction",
         [] { sio_set_pad_type(0, SIO_PAD_JOGCON, 0x70, 0x80, 0x80, 0x80); },
         {{{0x01, 0x42, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
           {0xFF, 0xE3, 0x5A, 0xFF, 0xFF, 0xF0, 0xFF, 0x02, 0x00}, 8},
          {{0x01, 0x42, 0x00, 0x35, 0x00, 0x00, 0x00, 0x00, 0x00},
           {0xFF, 0xE3, 0x5A, 0xFF, 0xFF, 0xF0, 0xFF, 0x00, 0x00}, 8}},
         [] {
             // The wheel is sent as a signed distance from the centre: 0x70 - 0x80 = -16 = 0xFFF0,
             // hence 0xF0, 0xFF in both polls.
             uint8_t command = 0, strength = 0;
             sio_get_pad_jogcon_motor(0, &command, &strength);
             EXPECT_EQ(command, 0);  // the map is unset: the parameter drives nothing
             EXPECT_EQ(strength, 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The test framework has already called SetUp once and will call TearDown once more after
        // the body, so both must bear being repeated. Checks in the loop use EXPECT, which carries
        // on after a failure and so still reaches TearDown.
        SetUp();
        // This comes before the row's own setup, which may change the pad's type or disconnect it.
        sio_connect_pad(0);
        if (c.setup) c.setup();
        for (const Exchange& e : c.exchanges) {
            // Starting at -1 keeps a count that was never written from matching an expected 0.
            int acks = -1;
            EXPECT_EQ(exchange(e.tx, &acks, e.port), e.rx);
            EXPECT_EQ(acks, e.acks);
        }
        if (c.check) c.check();
        TearDown();
    }
}

// A click shorter than the poll interval is still seen when the poll comes within a quarter second.
TEST_F(PadProtocol, LatchedMouseClickIsReportedWithinAQuarterSecond) {
    struct Case {
        uint64_t poll_after;
        uint8_t buttons_byte;
    };
    // 8467200 cycles are a quarter of the 33868800 Hz CPU clock. One cycle less still shows the
    // click; the full quarter second does not. 0xF4 is the idle 0xFC with bit 3 low.
    for (const Case c : {Case{0, 0xF4}, Case{8467199, 0xF4}, Case{8467200, 0xFC}}) {
        SetUp();
        sio_connect_pad(0);
        sio_set_port_device(0, SIO_DEVICE_MOUSE);
        // The clock is set before the press and moved after it, since the latch's age is the
        // difference between the two.
        psx_cycle_count = 1000;
        sio_mouse_latch_press(0, 1, 0);  // pressed and released between two polls
        psx_cycle_count = 1000 + c.poll_after;
        EXPECT_EQ(exchange({0x01, 0x42, 0x00, 0x00, 0x00})[4], c.buttons_byte) << c.poll_after;
        // The poll cleared the latch.
        EXPECT_EQ(exchange({0x01, 0x42, 0x00, 0x00, 0x00})[4], 0xFC) << c.poll_after;
    }
}

// Type requests wait for the next exchange and are held back by configuration mode and the lock.
TEST_F(PadProtocol, TypeRequestsApplyAtTheNextExchangeStart) {
    sio_connect_pad(0);
    // The counter is compared with its earlier value, and it rises with the request itself, before
    // any exchange applies it.
    const uint32_t gen = sio_pad_host_type_generation();
    sio_request_pad_type(0, SIO_PAD_ANALOG);
    EXPECT_EQ(sio_pad_host_type_generation(), gen + 1);
    EXPECT_EQ(sio_get_pad_analog(0), 0);
    // Three bytes are enough: a pending request is applied when the exchange starts, not when a
    // reply completes.
    exchange({0x01, 0x42, 0x00});
    EXPECT_EQ(sio_get_pad_analog(0), 1);
    // Locked by the guest: a plain type request stays pending, a NeGcon request goes through.
    exchange({0x01, 0x43, 0x00, 0x01, 0x00});
    // Parameter 01 selects analog and 03 locks it; the exchanges around this one enter and leave
    // configuration mode.
    exchange({0x01, 0x44, 0x00, 0x01, 0x03, 0x00, 0x00, 0x00, 0x00});
    exchange({0x01, 0x43, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00});
    sio_request_pad_type(0, SIO_PAD_DIGITAL);
    exchange({0x01, 0x42, 0x00});
    EXPECT_EQ(sio_get_pad_analog(0), 1);
    sio_request_pad_type(0, SIO_PAD_NEGCON);
    exchange({0x01, 0x42, 0x00});
    // The getter returns a type number rather than a yes or no: 0 for digital, 1 for analog, 3 for
    // NeGcon.
    EXPECT_EQ(sio_get_pad_analog(0), 3);
    EXPECT_EQ(sio_get_pad_mode_locked(0), 0) << "a change to NeGcon drops the lock";
}

// Starts from a state that differs from the canonical one in device, pad type, sticks, buttons and
// port swap, then expects two connected, idle digital pads on unswapped ports.
TEST_F(PadProtocol, NetplayCanonicalStateIsTheSameFromAnyStart) {
    sio_connect_pad(1);
    sio_set_port_device(0, SIO_DEVICE_MOUSE);
    sio_set_pad_analog(1, 1, 1, 2, 3, 4);
    sio_set_pad_state_slot(1, 0x0000);
    sio_set_pads_swapped(1);
    sio_netplay_canonicalize_session_pads();
    for (int p = 0; p < 2; ++p) {
        EXPECT_EQ(sio_get_pad_connected(p), 1) << p;
        EXPECT_EQ(sio_get_port_device(p), SIO_DEVICE_PAD) << p;
        EXPECT_EQ(sio_get_pad_analog(p), 0) << p;
        EXPECT_EQ(sio_get_pad_buttons_slot(p), 0xFFFFu) << p;
        uint8_t sticks[4];
        sio_get_pad_sticks(p, sticks);
        EXPECT_EQ(sticks[0] & sticks[1] & sticks[2] & sticks[3], 0x80) << p;
        // Raw buttons are active low and the resolved mask is active high, so 0xFFFF above and 0
        // here both mean nothing is pressed.
        PadPortState st{};
        EXPECT_EQ(sio_get_resolved_digital_pad(p, &st), 1) << p;
        EXPECT_EQ(st.pressed_mask, 0u) << p;
    }
    EXPECT_EQ(sio_get_pads_swapped(), 0);
}

}  // namespace
