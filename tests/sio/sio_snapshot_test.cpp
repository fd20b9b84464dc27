// The controller port's machine-state section: its byte layout, the round trip, the older layouts
// and what they fill in, and the refusals (lengths and stored indices) that leave everything as it
// was.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "runtime/devices/sio.h"
#include "runtime/devices/sio_internal.h"
#include "tests/sio/sio_fixture.h"

namespace {

using namespace sio_internal;
using Bytes = std::vector<uint8_t>;

// Fills the port's internal variables with known values, writes them to a byte image and reads
// whole, shortened or patched copies of it back. Each test takes its image first and calls
// sio_init() before the read, so what it then finds comes from the image or from the reader's
// defaults, not from the fill. Refusals are judged by taking a second image and comparing it with
// the one from before the read. The offsets in the layout table are the ones the patches in the
// later tests rely on.
class SioSnapshot : public sio_test::SioFixture {
  protected:
    // The round-trip test swaps the ports; undoing it here keeps the swap from reaching the next
    // test.
    void TearDown() override { sio_set_pads_swapped(0); }

    // Every field a distinct value, so that the layout test can find each one at its offset.
    static void fill_distinct_state() {
        sio_stat = 0x0287;
        sio_ctrl = 0x3013;
        pad_analog[0] = SIO_PAD_ANALOG;
        pad_analog[1] = SIO_PAD_JOGCON;
        pad_connected = 3;
        pad_state = 2;
        selected_slot = 1;
        // Fills the whole buffer, beyond the reply length of 8 set below, because the image stores
        // the first 8 bytes and the other 26 in two separate places.
        for (uint8_t i = 0; i < kPadResponseBytes; ++i) pad_response[i] = uint8_t(0xA0 + i);
        pad_response_len = 8;
        pad_response_idx = 3;
        pad_current_cmd = 0x42;
        pad_type_req[0] = -2;
        pad_type_req[1] = 3;
        mc.state = 10;
        mc_slot = 1;
        mc.data[5] = 0x55;
        // The highest index accepted in state 10, which reads card data; the refusal test raises
        // just this field to 128.
        mc.data_idx = 127;
        mc.flag = 0x00;
        mc_slots[0].state = 14;
        mc_slots[0].data_idx = 9;
        mc_slots[1].flag = 0x08;
        active_device = kDeviceCard;
        g_sio_timing_active = 1;
        sio_shift_active = 1;
        sio_shift_remaining = 777;
        sio_pending_ack = 1;
        sio_ack_remaining = 123;
        sio_ack_visible_reads = 2;
        // Differs from the trace sequence below, so the layout test can tell which of the two the
        // image holds: it is 4242.
        sio_pending_irq_note.byte_seq = 4240;
        sio_trace_seq = 4242;  // two bytes after the last interrupt
        for (int i = 0; i < 6; ++i) pad_rumble_map[1][i] = uint8_t(i);
        pad_jogcon_last_steering[1] = -7;
        analog_mode_locked[0] = 1;
        pad_analog_device[1] = SIO_PAD_JOGCON;
        pad_device_kind[1] = SIO_DEVICE_MOUSE;
        guncon_data[0] = {0x1234, 0x5678, 0x9ABC};
        mouse_pressed[0] = 3;
        mouse_press_cycle[0][0] = 0x1122334455667788ull;
        mouse_motion[1][1] = -300;
    }

    static Bytes image() {
        Bytes b(sio_snapshot_bytes());
        EXPECT_EQ(sio_snapshot_write(b.data(), uint32_t(b.size())), b.size());
        return b;
    }
};

// Joins n bytes, lowest first, whatever the host's byte order; n may be at most 8. Nothing is
// sign-extended, so negative fields are expected as raw bits: -2 in two bytes is 0xFFFE.
uint64_t le(const Bytes& b, size_t off, size_t n) {
    uint64_t v = 0;
    for (size_t i = 0; i < n; ++i) v |= uint64_t(b[off + i]) << (8 * i);
    return v;
}

TEST_F(SioSnapshot, FieldsSitAtTheirOffsetsAndRoundTrip) {
    fill_distinct_state();
    const Bytes a = image();
    ASSERT_EQ(a.size(), 655u);
    struct Field {
        const char* name;
        size_t offset, size;
        uint64_t value;
    };
    // Some rows cover both ports at once, with port 0 in the low byte: a steering of 0 and -7
    // reads as 0xF900.
    const Field fields[] = {
        {"stat", 2, 2, 0x0287},          {"ctrl", 6, 2, 0x3013},          {"pad_analog", 16, 2, 0x0201},
        {"pad_connected", 18, 1, 3},     {"pad_state", 19, 4, 2},         {"selected_slot", 23, 4, 1},
        {"response[0]", 27, 1, 0xA0},    {"response_len", 35, 1, 8},      {"response_idx", 36, 1, 3},
        {"cmd", 37, 1, 0x42},            {"type_req[0]", 40, 2, 0xFFFE},  {"type_req[1]", 42, 2, 3},
        {"mc_state", 44, 4, 10},         {"mc_slot", 48, 4, 1},           {"mc_data[5]", 62, 1, 0x55},
        {"mc_data_idx", 185, 4, 127},    {"mc_flag", 190, 1, 0},          {"parked0 state", 191, 4, 14},
        {"parked0 index", 328, 4, 9},    {"parked1 flag", 476, 1, 8},     {"active_device", 477, 4, 2},
        {"timing", 481, 4, 1},           {"shift_remaining", 490, 4, 777}, {"ack_remaining", 511, 4, 123},
        {"visible_reads", 535, 4, 2},    {"pending seq", 543, 4, 4242},   {"rumble map 1", 553, 6, 0x050403020100},
        {"jogcon steering", 563, 2, 0xF900}, {"locks", 567, 2, 1},        {"analog device", 569, 2, 0x0201},
        {"device kinds", 571, 2, 0x0100}, {"guncon 0", 575, 6, 0x9ABC56781234}, {"mouse 0 pressed", 587, 1, 3},
        {"mouse 0 left cycle", 588, 8, 0x1122334455667788ull}, {"mouse 1 dy", 627, 2, uint16_t(-300)},
        {"response[8]", 629, 1, 0xA8},   {"response[33]", 654, 1, 0xA0 + 33},
    };
    for (const Field& f : fields) EXPECT_EQ(le(a, f.offset, f.size), f.value) << f.name;

    sio_init();
    // The image was made unswapped, yet the one taken after the read must equal it, so the swap is
    // no part of the section and the active logical pad has to be worked out again on restore.
    sio_set_pads_swapped(1);
    ASSERT_EQ(sio_snapshot_read(a.data(), uint32_t(a.size())), 1);
    EXPECT_EQ(image(), a);
    EXPECT_EQ(pad_active_logical, 0) << "port 2 serves logical pad 0 while the ports are swapped";

    uint32_t ends[5];
    sio_snapshot_section_ends(ends);
    EXPECT_EQ(std::vector<uint32_t>(ends, ends + 5), (std::vector<uint32_t>{16, 44, 481, 539, 655}));
    Bytes small(100);
    EXPECT_EQ(sio_snapshot_write(small.data(), 100), 0u) << "a buffer too small fails the write";
}

// Older images end early: what they hold is restored, the rest gets the values they were made with.
TEST_F(SioSnapshot, OlderLayoutsRestoreWithTheirDefaults) {
    fill_distinct_state();
    const Bytes a = image();
    struct Case {
        uint32_t length;
        uint8_t rumble0_byte1;  // rumble map of port 0, second byte
        uint8_t lock0;
        uint8_t analog_device1;
    };
    // The lengths end just before the rumble maps (547), the steering (563), the locks (567) and
    // the device kinds (571). The buffer stays full size, so a reader that ignored the length
    // would pick up the later fields and fail here.
    for (const Case c : {Case{547, 0x01, 0, SIO_PAD_JOGCON}, Case{563, 0xFF, 0, SIO_PAD_JOGCON},
                         Case{567, 0xFF, 0, SIO_PAD_JOGCON}, Case{571, 0xFF, 1, SIO_PAD_JOGCON}}) {
        sio_init();
        // A marker to show which lengths clear this field: 547 and 563 set it to 0, while 567 and
        // 571 leave the 9 alone.
        pad_jogcon_motor_strength[1] = 9;
        ASSERT_EQ(sio_snapshot_read(a.data(), c.length), 1) << c.length;
        EXPECT_EQ(pad_jogcon_motor_strength[1], c.length < 567 ? 0 : 9) << c.length << ": not in any layout";
        EXPECT_EQ(pad_rumble_map[0][1], c.rumble0_byte1) << c.length;
        EXPECT_EQ(analog_mode_locked[0], c.lock0) << c.length;
        EXPECT_EQ(analog_mode_locked[1], 0) << c.length;
        // The same at each length, since pad_analog, which even the shortest image holds at offset
        // 16, has the same value for port 1.
        EXPECT_EQ(pad_analog_device[1], c.analog_device1) << c.length;
        EXPECT_EQ(pad_analog_device[0], SIO_PAD_ANALOG) << c.length;
        EXPECT_EQ(mc.state, 10u) << c.length;
        if (c.length == 547) {
            const uint8_t old_map[6] = {0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF};
            EXPECT_EQ(std::memcmp(pad_rumble_map[1], old_map, 6), 0);
        }
        if (c.length < 567) {
            EXPECT_EQ(pad_jogcon_last_steering[1], 0) << c.length;
        }
        EXPECT_EQ(pad_device_kind[1], SIO_DEVICE_PAD) << c.length << ": not in the section";
    }
}

// Refused sections change nothing: unknown lengths, and stored indices that would reach outside
// the exchange's buffers.
TEST_F(SioSnapshot, RefusalsLeaveTheStateUnchanged) {
    fill_distinct_state();
    const Bytes good = image();
    struct Patch {
        size_t offset;
        uint32_t value;
        size_t size;
    };
    struct Case {
        const char* name;
        uint32_t length;
        std::vector<Patch> patches;
        int result;
    };
    // Data indices are checked against the 128-byte buffer only in the data states, 10 for reading
    // and 14 for writing; in state 11 an index of 128 is accepted. A parked card keeps its index
    // 137 bytes after its state, and the two parked cards start at 191 and 334. A reply index may
    // equal the buffer size of 34, but not exceed it.
    const Case cases[] = {
        {"length 600", 600, {}, 0},
        {"length 654", 654, {}, 0},
        {"live data index 128 in the read data state", 655, {{185, 128, 4}}, 0},
        {"live data index 128 in the write data state", 655, {{44, 14, 4}, {185, 128, 4}}, 0},
        {"parked data index 200 in the write data state", 655, {{191 + 137, 200, 4}}, 0},
        {"parked data index 128 in the read data state", 655, {{334, 10, 4}, {334 + 137, 128, 4}}, 0},
        {"card port 2", 655, {{48, 2, 4}}, 0},
        {"reply index 35", 655, {{36, 35, 1}}, 0},
        {"active device 3", 655, {{477, 3, 4}}, 0},
        {"data index 127 in the data state is fine", 655, {{185, 127, 4}}, 1},
        {"data index 128 after the data is fine", 655, {{44, 11, 4}, {185, 128, 4}}, 1},
        {"reply index 34 is fine", 655, {{36, 34, 1}}, 1},
    };
    for (const Case& c : cases) {
        Bytes patched = good;
        patched.resize(656, 0);
        // Copies the low bytes of the value, which for one-byte patches relies on a little-endian
        // host.
        for (const Patch& p : c.patches) std::memcpy(patched.data() + p.offset, &p.value, p.size);
        sio_init();
        sio_connect_pad(1);
        // With the pad on port 1, this makes the state differ from both a fresh reset and the
        // image, so a partly applied refusal would show.
        mouse_motion[0][0] = 5;
        const Bytes before = image();
        EXPECT_EQ(sio_snapshot_read(patched.data(), c.length), c.result) << c.name;
        if (c.result == 0) {
            EXPECT_EQ(image(), before) << c.name;
        }
    }
    EXPECT_EQ(sio_snapshot_read(nullptr, 655), 0);
}

TEST_F(SioSnapshot, RestoreNormalisesDeviceKindsAndOverlongReplies) {
    fill_distinct_state();
    Bytes a = image();
    a[571] = 2;   // port 0 device kind 2 is no device: a pad
    // Unlike a reply index that is too large, this does not refuse the section: the restore
    // succeeds and drops the exchange, so pad state, length and command read 0 although the image
    // holds 2, 40 and 0x42.
    a[35] = 40;   // reply length above 34
    sio_init();
    ASSERT_EQ(sio_snapshot_read(a.data(), 655), 1);
    EXPECT_EQ(sio_get_port_device(0), SIO_DEVICE_PAD);
    EXPECT_EQ(sio_get_port_device(1), SIO_DEVICE_MOUSE);
    EXPECT_EQ(pad_state, 0u);
    EXPECT_EQ(pad_response_len, 0);
    EXPECT_EQ(pad_current_cmd, 0);
    EXPECT_EQ(sio_get_seq(), 4242u) << "the byte sequence continues from the image";
}

}  // namespace
