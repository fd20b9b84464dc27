// The datagram codec: golden bytes, a round trip of every type at its limits, the decoder's
// refusals (each with a valid trailer, so the check under test is the one that refuses), the
// encoders' refusals, and the epoch tag.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "libs/netplay/hvnt_protocol.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr uint32_t kMagic = HVNT_PROTO_MAGIC;
// Its four bytes all differ, so an id written in the wrong byte order or one byte off does not
// read back equal.
constexpr uint32_t kSession = 0xA1B2C3D4u;

// Rewrites the trailer so that a hand-edited datagram passes the checksum.
void reseal(Bytes& d) {
    // The checksum covers everything in front of the last four bytes. The datagram must hold at
    // least four, or the unsigned subtraction wraps; the shortest one resealed here is a 10-byte
    // prefix.
    const uint32_t c = hvnt_proto_checksum(d.data(), d.size() - 4);
    // Low byte first: in the golden hello below, checksum 0x0103C5ED ends the datagram as ED C5 03
    // 01.
    for (int i = 0; i < 4; ++i) d[d.size() - 4 + i] = uint8_t(c >> (8 * i));
}

// Runs one encoder on a zeroed buffer of `capacity` bytes and cuts the buffer to the length it
// returned. A refusal gives an empty vector, so callers check the size before they index into the
// result.
Bytes encoded(const std::function<int(uint8_t*, int)>& encode, int capacity = 1200) {
    Bytes b(static_cast<size_t>(capacity));
    const int n = encode(b.data(), capacity);
    if (n < 0) return {};
    b.resize(size_t(n));
    return b;
}

// Decodes from a heap buffer of exactly the datagram's size, so a read past it is caught by the
// sanitizer builds.
int decode(const Bytes& d, HvntMsg* out) {
    std::vector<uint8_t> exact(d);
    // An empty datagram goes in as a null pointer with length 0, because data() of an empty vector
    // need not be null.
    return hvnt_proto_decode(exact.empty() ? nullptr : exact.data(), int(exact.size()), kMagic, out);
}

// Shared by the tests and overwritten from one decode to the next. Leftovers are useful: a field
// that the decoder forgets to reset still shows the previous message's value. Tests read its
// fields only after a decode that returned 0.
HvntMsg g_msg;

// Value-initialised first, so the data bytes past `len` are zero and `valid` is 0. The memset
// trusts `len`: callers here stay at 32 or below, and a test that needs a longer claim sets `len`
// afterwards.
HvntInputPacket frame(uint32_t tick, uint16_t len, uint8_t fill) {
    HvntInputPacket f{};
    f.tick = tick;
    f.len = len;
    std::memset(f.data, fill, len);
    return f;
}

std::vector<HvntInputPacket> frames(int count, uint16_t len) {
    std::vector<HvntInputPacket> v;
    // Tick and fill both change with the index, so frames that are swapped or repeated are
    // noticed: 21 frames carry ticks 1000 to 1020 and fills 0x40 to 0x54.
    for (int i = 0; i < count; ++i) v.push_back(frame(1000u + uint32_t(i), len, uint8_t(0x40 + i)));
    return v;
}

TEST(HvntProtocol, GoldenBytesOfTheWorkedExamples) {
    // The header is magic (4 bytes), type (2) and session id (4). The arguments 1, 2, 2 then land
    // at offsets 10 to 12, the encoder adds version byte 3 at 13, and four checksum bytes bring
    // the total to 18.
    const Bytes hello = encoded([](uint8_t* b, int c) { return hvnt_proto_encode_hello(b, c, kMagic, 1, 1, 2, 2); });
    EXPECT_EQ(hello, (Bytes{0x54, 0x4E, 0x56, 0x48, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x02, 0x02, 0x03,
                            0xED, 0xC5, 0x03, 0x01}));
    Bytes resolved = encoded([](uint8_t* b, int c) { return hvnt_proto_encode_rb_resolved(b, c, kMagic, 1, 0, 100); });
    EXPECT_EQ(resolved, (Bytes{0x54, 0x4E, 0x56, 0x48, 0x19, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x64, 0x00,
                               0x00, 0x00, 0x65, 0xC7, 0xA8, 0x48}));
    // Makes room for the two tag bytes. The tagging call is told the datagram's real length, 20,
    // apart from the capacity, 22, so the two new bytes are not taken for content.
    resolved.resize(22);
    ASSERT_EQ(hvnt_proto_tag_rb_epoch(resolved.data(), 20, 22, 1), 22);
    // The epoch 01 00 now stands at offset 16, where the old trailer began. A new trailer follows
    // it, since the checksum has to cover the tag as well.
    EXPECT_EQ(resolved, (Bytes{0x54, 0x4E, 0x56, 0x48, 0x19, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x64, 0x00,
                               0x00, 0x00, 0x01, 0x00, 0x04, 0x70, 0x07, 0xA3}));
    // With no input the result is the FNV-1a 32-bit offset basis, and a null pointer is accepted
    // for size 0.
    EXPECT_EQ(hvnt_proto_checksum(nullptr, 0), 0x811C9DC5u);
    EXPECT_EQ(hvnt_checksum("a", 1), 0xE40C292Cu);  // the published FNV-1a 32 of "a"
    EXPECT_STREQ(hvnt_version_string(), "0.1.0");
}

// Where each field sits on the wire: a round trip cannot see two fields swapped in both the
// encoder and the decoder, so every type's fields are read back from their own offsets.
TEST(HvntProtocol, PutsEveryFieldAtItsOffset) {
    struct Field {
        int offset, width;
        uint32_t value;  // little-endian, `width` bytes
    };
    struct Case {
        const char* name;
        std::function<int(uint8_t*, int)> encode;
        int length;
        uint16_t type;
        std::vector<Field> fields;  // from offset 10 on
    };
    // Static storage lets the captureless lambdas in the table use these objects without capturing
    // them.
    static HvntInputPacket two[2];
    two[0] = frame(0x01020304u, 2, 0xA1);
    // The frames differ in length on purpose. The second one's offset, 26, follows from the first
    // one's size: 18 + 6 bytes of tick and length + 2 of data.
    two[1] = frame(0x05060708u, 1, 0xB2);
    static const int32_t acks[3] = {-1, 0x11121314, 0x21222324};
    static const uint8_t chunk[3] = {0xC1, 0xC2, 0xC3};
    static HvntSealRowWire row{{1, 2, 3, 4, 5, 6, 7, 8, 9}};
    // Values are chosen so that neighbouring fields differ. Entries of value 0 pin padding bytes
    // that must go out as zero, such as the three after the seat in bye. Signed values appear as
    // their two's complement bits: epoch -2 is 0xFFFE and ack -1 is 0xFFFFFFFF.
    const std::vector<Case> cases = {
        {"hello", [](uint8_t* b, int c) { return hvnt_proto_encode_hello(b, c, kMagic, kSession, 5, 6, 7); }, 18, 1,
         {{10, 1, 5}, {11, 1, 6}, {12, 1, 7}, {13, 1, 3}}},
        {"start", [](uint8_t* b, int c) { return hvnt_proto_encode_start(b, c, kMagic, kSession, 0x0A0B0C0Du); }, 18, 3,
         {{10, 4, 0x0A0B0C0Du}}},
        {"input with acks",
         [](uint8_t* b, int c) {
             // The length adds up as 18 fixed bytes, frames of 6 + 2 and 6 + 1, an ack block of
             // one count byte plus three 4-byte entries, and the 4-byte trailer: 50 in all.
             return hvnt_proto_encode_input_acks(b, c, kMagic, kSession, 2, -2, 0x31323334u, two, 2, acks, 3);
         },
         18 + 8 + 7 + 13 + 4, 4,
         {{10, 1, 2}, {11, 1, 2}, {12, 2, 0xFFFE}, {14, 4, 0x31323334u},
          {18, 4, 0x01020304u}, {22, 2, 2}, {24, 1, 0xA1}, {25, 1, 0xA1},
          {26, 4, 0x05060708u}, {30, 2, 1}, {32, 1, 0xB2},
          {33, 1, 3}, {34, 4, 0xFFFFFFFFu}, {38, 4, 0x11121314u}, {42, 4, 0x21222324u}}},
        {"delay_sync", [](uint8_t* b, int c) { return hvnt_proto_encode_delay_sync(b, c, kMagic, kSession, 9, 0x41424344u); },
         22, 5, {{10, 1, 9}, {11, 3, 0}, {14, 4, 0x41424344u}}},
        {"input_confirm",
         [](uint8_t* b, int c) { return hvnt_proto_encode_input_confirm(b, c, kMagic, kSession, 3, 0x1234, 0x51u, 0x52u); },
         26, 6, {{10, 1, 3}, {11, 2, 0x1234}, {13, 1, 0}, {14, 4, 0x51u}, {18, 4, 0x52u}}},
        {"bye", [](uint8_t* b, int c) { return hvnt_proto_encode_bye(b, c, kMagic, kSession, 4); }, 18, 7,
         {{10, 1, 4}, {11, 3, 0}}},
        {"state_begin",
         [](uint8_t* b, int c) { return hvnt_proto_encode_state_begin(b, c, kMagic, kSession, 1, 2, 3, 0x61u, 0x62u, 0x63u); },
         30, 8, {{10, 1, 1}, {11, 1, 2}, {12, 1, 3}, {13, 1, 0}, {14, 4, 0x61u}, {18, 4, 0x62u}, {22, 4, 0x63u}}},
        {"state_chunk",
         [](uint8_t* b, int c) { return hvnt_proto_encode_state_chunk(b, c, kMagic, kSession, 1, 0x71u, 0x72u, chunk, 3); },
         33, 9, {{10, 1, 1}, {11, 3, 0}, {14, 4, 0x71u}, {18, 4, 0x72u}, {22, 2, 3}, {24, 2, 0}, {26, 3, 0xC3C2C1u}}},
        {"state_ack", [](uint8_t* b, int c) { return hvnt_proto_encode_state_ack(b, c, kMagic, kSession, 1, 0x81u, 0x82u); },
         26, 10, {{14, 4, 0x81u}, {18, 4, 0x82u}}},
        {"state_probe_ex",
         [](uint8_t* b, int c) { return hvnt_proto_encode_state_probe_ex(b, c, kMagic, kSession, 1, 2, 3, 0x91u, 0x92u, 0x40); },
         26, 11, {{11, 1, 2}, {12, 1, 3}, {13, 1, 0x40}, {14, 4, 0x91u}, {18, 4, 0x92u}}},
        {"state_probe_reply",
         [](uint8_t* b, int c) { return hvnt_proto_encode_state_probe_reply(b, c, kMagic, kSession, 1, 2, 3, 0, 0x93u, 0x94u); },
         26, 12, {{11, 1, 2}, {12, 1, 3}, {13, 1, 0}, {14, 4, 0x93u}, {18, 4, 0x94u}}},
        {"sio_multi_xfer",
         [](uint8_t* b, int c) { return hvnt_proto_encode_sio_multi_xfer(b, c, kMagic, kSession, 1, 0xEE, 0xA1A2A3A4u, 0xB1B2, 0xC1C2); },
         24, 13, {{10, 1, 1}, {11, 1, 0xEE}, {12, 4, 0xA1A2A3A4u}, {16, 2, 0xB1B2}, {18, 2, 0xC1C2}}},
        {"state_probe_done",
         [](uint8_t* b, int c) { return hvnt_proto_encode_state_probe_done(b, c, kMagic, kSession, 1, 2, 3, 0x95u, 0x96u); },
         26, 14, {{11, 1, 2}, {12, 1, 3}, {13, 1, 0}, {14, 4, 0x95u}, {18, 4, 0x96u}}},
        {"rb_sync",
         [](uint8_t* b, int c) { return hvnt_proto_encode_rb_sync(b, c, kMagic, kSession, 1, 0xD0u, 0xD1u, 0xD2u, 0xD3u, 6, 7, 8); },
         34, 20, {{10, 1, 1}, {11, 1, 6}, {12, 1, 7}, {13, 1, 8}, {14, 4, 0xD0u}, {18, 4, 0xD1u}, {22, 4, 0xD2u}, {26, 4, 0xD3u}}},
        {"rb_seal_rows",
         [](uint8_t* b, int c) { return hvnt_proto_encode_rb_seal_rows(b, c, kMagic, kSession, 1, 0xE0u, 0xE1u, 0xE2u, 5, 0xE3u, &row, 1); },
         43, 21,
         {{10, 1, 1}, {11, 1, 5}, {12, 2, 1}, {14, 4, 0xE0u}, {18, 4, 0xE1u}, {22, 4, 0xE2u}, {26, 4, 0xE3u},
          {30, 4, 0x04030201u}, {34, 4, 0x08070605u}, {38, 1, 9}}},
        {"rb_baseline",
         [](uint8_t* b, int c) { return hvnt_proto_encode_rb_baseline(b, c, kMagic, kSession, 1, 0xF0u, 0xF1u, 0xF2u, 0xF3u, 0xF4u, 0xF5u); },
         40, 22,
         {{10, 1, 1}, {11, 1, 0}, {12, 4, 0xF0u}, {16, 4, 0xF1u}, {20, 4, 0xF2u}, {24, 4, 0xF3u}, {28, 4, 0xF4u}, {32, 4, 0xF5u}}},
        {"rb_post",
         [](uint8_t* b, int c) { return hvnt_proto_encode_rb_post(b, c, kMagic, kSession, 1, 0x1Au, 0x1Bu, 0x1Cu, 0x1Du, 1); },
         32, 23, {{10, 1, 1}, {11, 1, 1}, {12, 4, 0x1Au}, {16, 4, 0x1Bu}, {20, 4, 0x1Cu}, {24, 4, 0x1Du}}},
        {"rb_frame_commit",
         [](uint8_t* b, int c) { return hvnt_proto_encode_rb_frame_commit(b, c, kMagic, kSession, 1, 0x2Au, 0x2Bu); },
         24, 24, {{11, 1, 0}, {12, 4, 0x2Au}, {16, 4, 0x2Bu}}},
        {"modset", [](uint8_t* b, int c) { return hvnt_proto_encode_modset(b, c, kMagic, kSession, 1, "xyz"); }, 21, 26,
         {{10, 1, 1}, {11, 1, 0}, {12, 2, 3}, {14, 3, 0x7A7978u}}},
        {"modset_ack", [](uint8_t* b, int c) { return hvnt_proto_encode_modset_ack(b, c, kMagic, kSession, 1, 9, "ok"); }, 20, 27,
         {{10, 1, 1}, {11, 1, 9}, {12, 2, 2}, {14, 2, 0x6B6Fu}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes d = encoded(c.encode);
        // Must stay an ASSERT: leaving the test here keeps `read` from indexing past a datagram
        // that is short or was refused.
        ASSERT_EQ(int(d.size()), c.length);
        auto read = [&](int offset, int width) {
            uint32_t v = 0;
            // Starts at the highest byte and shifts down to the lowest, so chunk bytes C1 C2 C3
            // read with width 3 give 0xC3C2C1.
            for (int i = width - 1; i >= 0; --i) v = (v << 8) | d[size_t(offset + i)];
            return v;
        };
        EXPECT_EQ(read(0, 4), kMagic);
        EXPECT_EQ(read(4, 2), c.type);
        EXPECT_EQ(read(6, 4), kSession);
        for (const Field& f : c.fields) EXPECT_EQ(read(f.offset, f.width), f.value) << "offset " << f.offset;
        EXPECT_EQ(read(c.length - 4, 4), hvnt_proto_checksum(d.data(), d.size() - 4));
    }
}

TEST(HvntProtocol, EveryTypeRoundTripsAtItsLimits) {
    HvntMsg& m = g_msg;
    struct Case {
        const char* name;
        std::function<int(uint8_t*, int)> encode;
        int length;
        std::function<void(const HvntMsg&)> check;
    };
    static const std::vector<HvntInputPacket> full = frames(21, 32);
    // Covers both ends of the 32-bit range. The minimum is written as a subtraction because the
    // literal 2147483648 does not fit an int, so putting a minus in front of it would not give an
    // int.
    static const int32_t acks[8] = {-1, 0, 7, 0x7FFFFFFF, -2147483647 - 1, 5, 6, 1234};
    // One row more than a datagram carries, to show the cut at 24. The byte values run from 0 to
    // 24 * 9 + 8 = 224 without repeating, so a shifted or swapped row is visible.
    static HvntSealRowWire rows[25];
    for (int r = 0; r < 25; ++r)
        for (int i = 0; i < 9; ++i) rows[r].bytes[i] = uint8_t(r * 9 + i);
    static uint8_t chunk[1120];
    // 7 is odd, so the pattern repeats only after 256 bytes, and a copy that starts a few bytes
    // off does not match.
    for (int i = 0; i < 1120; ++i) chunk[i] = uint8_t(i * 7);
    // Longer than both text limits, 1023 for modset and 95 for modset_ack, so one string serves
    // both cuts.
    static const std::string text(1100, 'm');

    const std::vector<Case> cases = {
        {"hello", [](uint8_t* b, int c) { return hvnt_proto_encode_hello(b, c, kMagic, kSession, 7, 8, 20); }, 18,
         [](const HvntMsg& m) {
             EXPECT_EQ(m.seat, 7);
             EXPECT_EQ(m.seats, 8);
             EXPECT_EQ(m.delay, 20);
             // The caller passes no version; the encoder writes it by itself.
             EXPECT_EQ(m.wire_version, 3);
         }},
        {"ready", [](uint8_t* b, int c) { return hvnt_proto_encode_ready(b, c, kMagic, kSession, 255); }, 18,
         [](const HvntMsg& m) { EXPECT_EQ(m.seat, 255); }},
        {"start", [](uint8_t* b, int c) { return hvnt_proto_encode_start(b, c, kMagic, kSession, 0xFFFFFFFEu); }, 18,
         [](const HvntMsg& m) {
             EXPECT_EQ(m.start_tick, 0xFFFFFFFEu);
             // A start datagram carries no seat. The ready case just before left 255 in the shared
             // message, so 0 here means the decoder cleared it.
             EXPECT_EQ(m.seat, 0);
         }},
        {"input 21x32 + 8 acks",
         [](uint8_t* b, int c) {
             // Largest input datagram in the table: 18 + 21 * (6 + 32) + (1 + 8 * 4) + 4 = 853
             // bytes. The epoch is the lowest 16-bit value, which catches a lost sign.
             return hvnt_proto_encode_input_acks(b, c, kMagic, kSession, 3, -32768, 0xDEADBEEF, full.data(), 21, acks, 8);
         },
         18 + 21 * 38 + 33 + 4,
         [](const HvntMsg& m) {
             EXPECT_EQ(m.seat, 3);
             EXPECT_EQ(m.epoch, -32768);
             EXPECT_EQ(m.ack_tick, 0xDEADBEEFu);
             // An ASSERT, so that the loop does not compare frames that were not decoded.
             ASSERT_EQ(m.frame_count, 21);
             for (int i = 0; i < 21; ++i) {
                 EXPECT_EQ(m.frames[i].tick, full[i].tick);
                 ASSERT_EQ(m.frames[i].len, 32);
                 EXPECT_EQ(0, std::memcmp(m.frames[i].data, full[i].data, 32));
                 // Set by the decoder: the frames made by `frame` go in with `valid` at 0.
                 EXPECT_EQ(m.frames[i].valid, 1);
             }
             ASSERT_EQ(m.ack_count, 8);
             for (int i = 0; i < 8; ++i) EXPECT_EQ(m.acks[i], acks[i]);
         }},
        {"input one empty frame",
         [](uint8_t* b, int c) {
             // A frame without data still costs 6 bytes for its tick and length, hence 18 + 6 + 4
             // = 28.
             const HvntInputPacket f = frame(9, 0, 0);
             return hvnt_proto_encode_input(b, c, kMagic, kSession, 1, 32767, 8, &f, 1);
         },
         28,
         [](const HvntMsg& m) {
             EXPECT_EQ(m.frame_count, 1);
             EXPECT_EQ(m.frames[0].tick, 9u);
             EXPECT_EQ(m.frames[0].len, 0);
             // The ack block is optional, and its absence has to read as zero acks, not as the 8
             // left over from the case before.
             EXPECT_EQ(m.ack_count, 0);
             EXPECT_EQ(m.epoch, 32767);
         }},
        {"delay_sync", [](uint8_t* b, int c) { return hvnt_proto_encode_delay_sync(b, c, kMagic, kSession, 20, 77); },
         22,
         [](const HvntMsg& m) {
             EXPECT_EQ(m.delay, 20);
             EXPECT_EQ(m.effective_tick, 77u);
         }},
        {"input_confirm",
         [](uint8_t* b, int c) { return hvnt_proto_encode_input_confirm(b, c, kMagic, kSession, 2, -1, 500, 0xCAFEF00D); },
         26,
         [](const HvntMsg& m) {
             EXPECT_EQ(m.epoch, -1);
             EXPECT_EQ(m.tick, 500u);
             EXPECT_EQ(m.row_checksum, 0xCAFEF00Du);
         }},
        {"bye", [](uint8_t* b, int c) { return hvnt_proto_encode_bye(b, c, kMagic, kSession, 4); }, 18,
         [](const HvntMsg& m) { EXPECT_EQ(m.seat, 4); }},
        {"state_begin",
         [](uint8_t* b, int c) { return hvnt_proto_encode_state_begin(b, c, kMagic, kSession, 1, 5, 6, 11, 8u << 20, 13); },
         30,
         [](const HvntMsg& m) {
             EXPECT_EQ(m.kind, 5);
             EXPECT_EQ(m.sub, 6);
             EXPECT_EQ(m.xfer_id, 11u);
             EXPECT_EQ(m.total_size, 8u << 20);
             EXPECT_EQ(m.data_checksum, 13u);
         }},
        {"state_chunk 1120",
         [](uint8_t* b, int c) { return hvnt_proto_encode_state_chunk(b, c, kMagic, kSession, 1, 11, 4096, chunk, 1120); },
         1150,
         [](const HvntMsg& m) {
             EXPECT_EQ(m.xfer_id, 11u);
             EXPECT_EQ(m.offset, 4096u);
             ASSERT_EQ(m.chunk_len, 1120);
             // 1120 is the largest chunk the encoder takes, which makes the datagram 26 + 1120 + 4
             // = 1150 bytes.
             EXPECT_EQ(0, std::memcmp(m.chunk, chunk, 1120));
         }},
        {"state_ack", [](uint8_t* b, int c) { return hvnt_proto_encode_state_ack(b, c, kMagic, kSession, 1, 11, 9999); },
         26,
         [](const HvntMsg& m) {
             EXPECT_EQ(m.xfer_id, 11u);
             EXPECT_EQ(m.acked, 9999u);
         }},
        {"state_probe_ex",
         [](uint8_t* b, int c) { return hvnt_proto_encode_state_probe_ex(b, c, kMagic, kSession, 1, 2, 3, 44, 55, 0xFE); },
         26,
         [](const HvntMsg& m) {
             // The extended encoder has no type of its own on the wire. It sends an ordinary state
             // probe with the mask in the byte at offset 13.
             EXPECT_EQ(m.type, HVNT_MSG_STATE_PROBE);
             EXPECT_EQ(m.skip_mask, 0xFE);
             EXPECT_EQ(m.size, 44u);
             EXPECT_EQ(m.hash, 55u);
         }},
        {"state_probe_reply",
         [](uint8_t* b, int c) { return hvnt_proto_encode_state_probe_reply(b, c, kMagic, kSession, 1, 2, 3, 42, 44, 55); },
         26,
         [](const HvntMsg& m) {
             EXPECT_EQ(m.match, 1);  // any non-zero is sent as 1
             EXPECT_EQ(m.kind, 2);
             EXPECT_EQ(m.sub, 3);
         }},
        {"state_probe_done",
         [](uint8_t* b, int c) { return hvnt_proto_encode_state_probe_done(b, c, kMagic, kSession, 1, 2, 3, 44, 55); },
         26, [](const HvntMsg& m) { EXPECT_EQ(m.hash, 55u); }},
        {"sio_multi_xfer",
         [](uint8_t* b, int c) {
             return hvnt_proto_encode_sio_multi_xfer(b, c, kMagic, kSession, 1, 0xAB, 0x12345678, 0xFFFF, 0x8001);
         },
         24,
         [](const HvntMsg& m) {
             EXPECT_EQ(m.tag, 0xAB);
             EXPECT_EQ(m.value, 0x12345678u);
             EXPECT_EQ(m.h0, 0xFFFF);
             EXPECT_EQ(m.h1, 0x8001);
         }},
        {"rb_sync",
         [](uint8_t* b, int c) { return hvnt_proto_encode_rb_sync(b, c, kMagic, kSession, 1, 10, 11, 12, 13, 6, 4, 0x81); },
         34,
         [](const HvntMsg& m) {
             EXPECT_EQ(m.w0, 10u);
             EXPECT_EQ(m.w3, 13u);
             EXPECT_EQ(m.seat_byte, 6);
             EXPECT_EQ(m.kind, 4);
             EXPECT_EQ(m.flags, 0x81);
             // The datagram was not passed through hvnt_proto_tag_rb_epoch, and an untagged one
             // reads as epoch 0.
             EXPECT_EQ(m.epoch, 0);
         }},
        {"rb_seal_rows 25 sends 24",
         [](uint8_t* b, int c) {
             // Asking for 25 rows is not an error: the encoder sends the first 24 and leaves
             // `first_row` as given. The result is only a byte count, 34 + 9 * 24 = 250, so a
             // caller with more rows has to split them itself.
             return hvnt_proto_encode_rb_seal_rows(b, c, kMagic, kSession, 1, 7, 100, 140, 5, 24, rows, 25);
         },
         34 + 9 * 24,
         [](const HvntMsg& m) {
             EXPECT_EQ(m.slot, 5);
             ASSERT_EQ(m.row_count, 24);
             EXPECT_EQ(m.epoch_id, 7u);
             EXPECT_EQ(m.base_tick, 100u);
             EXPECT_EQ(m.target_tick, 140u);
             EXPECT_EQ(m.first_row, 24u);
             EXPECT_EQ(0, std::memcmp(m.rows, rows, 9 * 24));
         }},
        {"rb_seal_rows none",
         [](uint8_t* b, int c) {
             // Null rows are allowed only together with a count of 0; the same pointer with count
             // 1 is refused in EncodersRefuseBadArgumentsAndSmallBuffers.
             return hvnt_proto_encode_rb_seal_rows(b, c, kMagic, kSession, 1, 7, 100, 140, 5, 0, nullptr, 0);
         },
         34, [](const HvntMsg& m) { EXPECT_EQ(m.row_count, 0); }},
        {"rb_baseline",
         [](uint8_t* b, int c) { return hvnt_proto_encode_rb_baseline(b, c, kMagic, kSession, 1, 1, 2, 3, 4, 5, 6); },
         40,
         [](const HvntMsg& m) {
             EXPECT_EQ(m.epoch_id, 1u);
             EXPECT_EQ(m.load_tick, 2u);
             EXPECT_EQ(m.digest0, 3u);
             // `ready` travels between the first digest and the other two, so the argument order
             // is not digest0, digest1, digest2.
             EXPECT_EQ(m.ready, 4u);
             EXPECT_EQ(m.digest1, 5u);
             EXPECT_EQ(m.digest2, 6u);
         }},
        {"rb_post", [](uint8_t* b, int c) { return hvnt_proto_encode_rb_post(b, c, kMagic, kSession, 1, 1, 2, 3, 4, 9); },
         32,
         [](const HvntMsg& m) {
             // The flag was passed as 9 and comes back as 1.
             EXPECT_EQ(m.flag, 1);
             EXPECT_EQ(m.tip, 2u);
             EXPECT_EQ(m.digest1, 4u);
         }},
        {"rb_frame_commit",
         [](uint8_t* b, int c) { return hvnt_proto_encode_rb_frame_commit(b, c, kMagic, kSession, 1, 600, 0x01020304); },
         24,
         [](const HvntMsg& m) {
             EXPECT_EQ(m.tick, 600u);
             EXPECT_EQ(m.digest, 0x01020304u);
         }},
        {"modset cut to 1023",
         [](uint8_t* b, int c) { return hvnt_proto_encode_modset(b, c, kMagic, kSession, 1, text.c_str()); },
         18 + 1023,
         [](const HvntMsg& m) {
             ASSERT_EQ(m.text_len, 1023);
             // Building the string from the bare pointer stops at the first zero byte, so this
             // also fails if the decoder does not terminate the text.
             EXPECT_EQ(std::string(m.text), std::string(1023, 'm'));
         }},
        {"modset_ack cut to 95",
         [](uint8_t* b, int c) { return hvnt_proto_encode_modset_ack(b, c, kMagic, kSession, 1, 3, text.c_str()); },
         18 + 95,
         [](const HvntMsg& m) {
             EXPECT_EQ(m.status, 3);
             EXPECT_EQ(std::string(m.text), std::string(95, 'm'));
         }},
        {"modset null text", [](uint8_t* b, int c) { return hvnt_proto_encode_modset(b, c, kMagic, kSession, 1, nullptr); },
         18, [](const HvntMsg& m) { EXPECT_EQ(m.text_len, 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes d = encoded(c.encode);
        ASSERT_EQ(int(d.size()), c.length);
        ASSERT_EQ(decode(d, &m), 0);
        EXPECT_EQ(m.session_id, kSession);
        // An ASSERT that fails inside `check` leaves only that lambda. The failure is recorded and
        // the loop goes on with the next case, unlike the ASSERTs above, which end the test.
        c.check(m);
    }
}

// Each case is a valid datagram edited by `edit` (then resealed unless `keep_trailer`).
TEST(HvntProtocol, RefusesMalformedDatagrams) {
    // Two frames of 4 bytes give fixed positions for the edits below: the first frame starts at 18
    // with its length at 22, the second starts at 28 with its length at 32, and the trailer is at
    // 38.
    const std::vector<HvntInputPacket> two = frames(2, 4);
    const Bytes input2 = encoded([&](uint8_t* b, int c) {
        return hvnt_proto_encode_input(b, c, kMagic, kSession, 1, 0, 0, two.data(), 2);
    });
    const Bytes hello = encoded([](uint8_t* b, int c) { return hvnt_proto_encode_hello(b, c, kMagic, kSession, 1, 2, 2); });
    const Bytes delay = encoded([](uint8_t* b, int c) { return hvnt_proto_encode_delay_sync(b, c, kMagic, kSession, 3, 9); });
    const Bytes post = encoded([](uint8_t* b, int c) { return hvnt_proto_encode_rb_post(b, c, kMagic, kSession, 1, 1, 2, 3, 4, 0); });
    static uint8_t data[1120] = {};
    const Bytes chunk = encoded([](uint8_t* b, int c) {
        return hvnt_proto_encode_state_chunk(b, c, kMagic, kSession, 1, 1, 0, data, 1120);
    });
    const Bytes modset = encoded([](uint8_t* b, int c) { return hvnt_proto_encode_modset(b, c, kMagic, kSession, 1, "ab"); });
    const Bytes ack = encoded([](uint8_t* b, int c) { return hvnt_proto_encode_modset_ack(b, c, kMagic, kSession, 1, 0, "ab"); });
    const Bytes seal = encoded([](uint8_t* b, int c) {
        HvntSealRowWire r[2] = {};
        return hvnt_proto_encode_rb_seal_rows(b, c, kMagic, kSession, 1, 1, 2, 3, 0, 0, r, 2);
    });

    // Takes the datagram by value, so the valid original can be reused for other cases. The old
    // trailer stays at the end and no longer matches until the loop reseals it.
    auto with_tail = [](Bytes d, Bytes tail) {  // inserts bytes before the trailer
        d.insert(d.end() - 4, tail.begin(), tail.end());
        return d;
    };
    // Writes low byte first, as the wire does. It serves for the type at offset 4 as well as for
    // the length and count fields.
    auto set16 = [](Bytes d, size_t at, uint16_t v) {
        d[at] = uint8_t(v);
        d[at + 1] = uint8_t(v >> 8);
        return d;
    };
    // Builds an ack block whose size agrees with its count: a count byte, then n entries of -1.
    // Blocks of 2 and 9 are thus refused for the count itself, just outside the accepted 3 and 8.
    auto acks_of = [](int n) {
        Bytes t{uint8_t(n)};
        t.resize(size_t(1 + 4 * n), 0xFF);
        return t;
    };

    struct Case {
        const char* name;
        Bytes datagram;
        bool keep_trailer = false;
    };
    Bytes other_magic = hello;
    other_magic[0] ^= 1;
    Bytes bad_trailer = hello;
    // Changes only the stored checksum; the bytes it covers stay as encoded.
    bad_trailer.back() ^= 0x80;
    Bytes frame33 = input2;  // first frame's len at 18 + 4
    frame33 = set16(frame33, 22, 33);
    frame33 = with_tail(frame33, Bytes(29, 0));  // enough bytes that only the length rule refuses
    Bytes count0 = input2;
    // Offset 11 holds the frame count. The two frames stay in place behind it.
    count0[11] = 0;
    Bytes count22 = input2;
    count22[11] = 22;
    Bytes short_frame = input2;
    short_frame = set16(short_frame, 28 + 4, 5);  // second frame claims one byte more than is there
    // Bad values sit next to good ones. Types 15 and 19 bound the gap between the valid 14 and 20,
    // and 28 follows modset_ack at 27. rb_post gets 1 and 3 extra bytes because exactly 2 would be
    // an epoch tag. Where a claimed length is one over its limit, the tail supplies the bytes:
    // modset claims 1024 and carries 2 + 1022.
    const std::vector<Case> cases = {
        {"another magic", other_magic, true},
        {"trailer mismatch", bad_trailer, true},
        {"shorter than 10", Bytes(hello.begin(), hello.begin() + 9), true},
        {"type 0", set16(hello, 4, 0)},
        {"type 15", set16(hello, 4, 15)},
        {"type 19", set16(hello, 4, 19)},
        {"type 28", set16(hello, 4, 28)},
        {"delay_sync of 21 bytes", Bytes(delay.begin() + 1, delay.end())},
        {"input ack block of 2", with_tail(input2, acks_of(2))},
        {"input ack block of 9", with_tail(input2, acks_of(9))},
        {"input stray byte", with_tail(input2, Bytes{0})},
        {"input ack count 3 with 2 entries", with_tail(input2, Bytes{3, 0, 0, 0, 0, 0, 0, 0, 0})},
        {"input frame len 33", frame33},
        {"input frame count 0", count0},
        {"input frame count 22", count22},
        {"input frame past the trailer", short_frame},
        {"rb_post + 1 byte", with_tail(post, Bytes{1})},
        {"rb_post + 3 bytes", with_tail(post, Bytes{1, 0, 0})},
        {"state_chunk len 1121", with_tail(set16(chunk, 22, 1121), Bytes{0})},
        {"state_chunk len 0", set16(chunk, 22, 0)},
        {"state_chunk len past the datagram", set16(Bytes(chunk.begin(), chunk.begin() + 100), 22, 80)},
        {"modset text 1024", with_tail(set16(modset, 12, 1024), Bytes(1022, 'x'))},
        {"modset text past the datagram", set16(modset, 12, 3)},
        {"modset_ack text 96", with_tail(set16(ack, 12, 96), Bytes(94, 'x'))},
        {"seal rows 25", with_tail(set16(seal, 12, 25), Bytes(9 * 23, 0))},
        {"seal rows past the datagram", set16(seal, 12, 3)},
        {"seal rows + 1 byte", with_tail(seal, Bytes{1})},
    };
    // A copy, because resealing edits the datagram and the table is const.
    for (Case c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.keep_trailer) reseal(c.datagram);
        EXPECT_EQ(decode(c.datagram, &g_msg), -1);
    }
    EXPECT_EQ(hvnt_proto_decode(nullptr, 18, kMagic, &g_msg), -1);
    EXPECT_EQ(hvnt_proto_decode(hello.data(), int(hello.size()), kMagic, nullptr), -1);
    // The same datagram decodes under its own magic only.
    EXPECT_EQ(hvnt_proto_decode(hello.data(), int(hello.size()), kMagic, &g_msg), 0);
    // The datagram and its trailer are intact here and only the expected magic differs, so it is
    // the magic comparison that refuses.
    EXPECT_EQ(hvnt_proto_decode(hello.data(), int(hello.size()), kMagic + 1, &g_msg), -1);
}

TEST(HvntProtocol, AcceptsTheEdgesItMustTake) {
    HvntMsg& m = g_msg;
    const Bytes post = encoded([](uint8_t* b, int c) { return hvnt_proto_encode_rb_post(b, c, kMagic, kSession, 1, 1, 2, 3, 4, 0); });
    ASSERT_EQ(post.size(), 32u);
    ASSERT_EQ(decode(post, &m), 0);
    EXPECT_EQ(m.epoch, 0);
    Bytes tagged = post;
    tagged.resize(34);
    // -300 is 0xFED4, so it needs both tag bytes and its sign to come back right. The trailer
    // moves from offset 28 to 30 to make room.
    ASSERT_EQ(hvnt_proto_tag_rb_epoch(tagged.data(), 32, 34, -300), 34);
    ASSERT_EQ(decode(tagged, &m), 0);
    EXPECT_EQ(m.epoch, -300);
    // The tag goes behind the body, so the fields in front of it keep their offsets.
    EXPECT_EQ(m.tip, 2u);

    // Types without an epoch tag ignore bytes between their fields and the trailer; a chunk
    // ignores bytes beyond its data.
    Bytes hello = encoded([](uint8_t* b, int c) { return hvnt_proto_encode_hello(b, c, kMagic, kSession, 1, 2, 2); });
    hello.insert(hello.end() - 4, {1, 2, 3});
    reseal(hello);
    EXPECT_EQ(decode(hello, &m), 0);
    static uint8_t data[4] = {9, 8, 7, 6};
    Bytes chunk = encoded([](uint8_t* b, int c) { return hvnt_proto_encode_state_chunk(b, c, kMagic, kSession, 1, 1, 0, data, 4); });
    chunk.insert(chunk.end() - 4, {1, 2, 3});
    reseal(chunk);
    ASSERT_EQ(decode(chunk, &m), 0);
    // The length field decides, not the space up to the trailer, which is now 7 bytes.
    EXPECT_EQ(m.chunk_len, 4);

    // The decoder does not judge the session id.
    const Bytes other = encoded([](uint8_t* b, int c) { return hvnt_proto_encode_bye(b, c, kMagic, 99, 1); });
    ASSERT_EQ(decode(other, &m), 0);
    // Comparing it with the running session is left to whoever calls the decoder.
    EXPECT_EQ(m.session_id, 99u);
}

TEST(HvntProtocol, DecodesEveryPrefixWithoutReadingPastIt) {
    // Every shorter, resealed prefix of a large datagram of each variable type is either refused
    // or read within its bounds (checked by the sanitizer builds); fixed types are refused below
    // their minimum.
    const std::vector<HvntInputPacket> full = frames(21, 32);
    const int32_t acks[3] = {1, 2, 3};
    static uint8_t chunk[1120] = {};
    HvntSealRowWire rows[24] = {};
    const std::vector<Bytes> datagrams = {
        encoded([&](uint8_t* b, int c) { return hvnt_proto_encode_input_acks(b, c, kMagic, 1, 1, 0, 0, full.data(), 21, acks, 3); }),
        encoded([](uint8_t* b, int c) { return hvnt_proto_encode_state_chunk(b, c, kMagic, 1, 1, 0, 0, chunk, 1120); }),
        encoded([&](uint8_t* b, int c) { return hvnt_proto_encode_rb_seal_rows(b, c, kMagic, 1, 1, 0, 0, 0, 0, 0, rows, 24); }),
        encoded([](uint8_t* b, int c) { return hvnt_proto_encode_modset(b, c, kMagic, 1, 1, std::string(500, 'q').c_str()); }),
        encoded([](uint8_t* b, int c) { return hvnt_proto_encode_rb_baseline(b, c, kMagic, 1, 1, 1, 2, 3, 4, 5, 6); }),
    };
    for (const Bytes& d : datagrams) {
        ASSERT_FALSE(d.empty());
        // Starts at 10 because the new trailer then covers offsets 6 to 9 and leaves the magic and
        // type readable. A shorter prefix would lose the type and no longer reach the code for its
        // kind.
        for (size_t len = 10; len < d.size(); ++len) {
            Bytes prefix(d.begin(), d.begin() + long(len));
            // Without a matching trailer the checksum would refuse the prefix before its lengths
            // and counts were looked at.
            reseal(prefix);
            const int r = decode(prefix, &g_msg);
            // Looking at the low byte of the type is enough, since the types used here are below
            // 256. Prefixes of the baseline end at 39 bytes, one short of its full 40.
            if (d[4] == HVNT_MSG_RB_BASELINE) {
                EXPECT_EQ(r, -1) << len;
            }
            // Some cuts are valid datagrams. At 820 bytes the input ends right after its 21 frames
            // (18 + 21 * 38 + 4), which reads as an input without acks, so the test cannot demand
            // -1 here.
            if (d[4] == HVNT_MSG_INPUT && r == 0) {
                EXPECT_LE(g_msg.frame_count, 21);
            }
        }
    }
}

TEST(HvntProtocol, EncodersRefuseBadArgumentsAndSmallBuffers) {
    uint8_t b[1200];
    const std::vector<HvntInputPacket> ok = frames(2, 32);
    HvntInputPacket long_frame = frame(1, 32, 0);
    // Set after `frame` has filled 32 bytes, so that only the claim is too long and the helper
    // does not write a 33rd byte.
    long_frame.len = 33;
    // Nine entries, so the refused count of 9 still has real memory behind it.
    const int32_t acks[9] = {};
    static uint8_t data[1121] = {};
    const HvntSealRowWire row[1] = {};
    struct Case {
        const char* name;
        int result;
    };
    // The encoders run while this table is built and share one buffer, so only their results mean
    // anything. Some capacities are larger than what is written: hello and start take 18 bytes but
    // want 20, rb_sync takes 34 but is refused at 35, and an input frame wants 10 bytes left after
    // it although the trailer takes 4. The 22 frames are empty so that they fit easily and only
    // their number is wrong.
    const std::vector<Case> cases = {
        {"hello capacity 19", hvnt_proto_encode_hello(b, 19, kMagic, 1, 0, 2, 2)},
        {"start capacity 19", hvnt_proto_encode_start(b, 19, kMagic, 1, 0)},
        {"ready capacity 17", hvnt_proto_encode_ready(b, 17, kMagic, 1, 0)},
        {"null buffer", hvnt_proto_encode_bye(nullptr, 1200, kMagic, 1, 0)},
        {"input frame len 33", hvnt_proto_encode_input(b, 1200, kMagic, 1, 0, 0, 0, &long_frame, 1)},
        {"input no frames", hvnt_proto_encode_input(b, 1200, kMagic, 1, 0, 0, 0, nullptr, 1)},
        {"input 0 frames", hvnt_proto_encode_input(b, 1200, kMagic, 1, 0, 0, 0, ok.data(), 0)},
        {"input 22 frames", hvnt_proto_encode_input(b, 1200, kMagic, 1, 0, 0, 0, frames(22, 0).data(), 22)},
        {"input capacity 31", hvnt_proto_encode_input(b, 31, kMagic, 1, 0, 0, 0, ok.data(), 1)},
        {"input frame without 10 spare", hvnt_proto_encode_input(b, 18 + 38 + 9, kMagic, 1, 0, 0, 0, ok.data(), 1)},
        {"input 2 acks", hvnt_proto_encode_input_acks(b, 1200, kMagic, 1, 0, 0, 0, ok.data(), 2, acks, 2)},
        {"input 9 acks", hvnt_proto_encode_input_acks(b, 1200, kMagic, 1, 0, 0, 0, ok.data(), 2, acks, 9)},
        {"input null acks", hvnt_proto_encode_input_acks(b, 1200, kMagic, 1, 0, 0, 0, ok.data(), 2, nullptr, 3)},
        {"input acks do not fit",
         hvnt_proto_encode_input_acks(b, 18 + 2 * 38 + 10, kMagic, 1, 0, 0, 0, ok.data(), 2, acks, 8)},
        {"chunk 0", hvnt_proto_encode_state_chunk(b, 1200, kMagic, 1, 0, 0, 0, data, 0)},
        {"chunk 1121", hvnt_proto_encode_state_chunk(b, 1200, kMagic, 1, 0, 0, 0, data, 1121)},
        {"chunk no data", hvnt_proto_encode_state_chunk(b, 1200, kMagic, 1, 0, 0, 0, nullptr, 4)},
        {"chunk capacity", hvnt_proto_encode_state_chunk(b, 33, kMagic, 1, 0, 0, 0, data, 4)},
        {"rb_sync capacity 35", hvnt_proto_encode_rb_sync(b, 35, kMagic, 1, 0, 0, 0, 0, 0, 0, 0, 0)},
        {"seal rows without rows", hvnt_proto_encode_rb_seal_rows(b, 1200, kMagic, 1, 0, 0, 0, 0, 0, 0, nullptr, 1)},
        {"seal rows capacity", hvnt_proto_encode_rb_seal_rows(b, 34 + 8, kMagic, 1, 0, 0, 0, 0, 0, 0, row, 1)},
        {"modset capacity", hvnt_proto_encode_modset(b, 18 + 2, kMagic, 1, 0, "abc")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.result, -1);
    }
    // The capacities the table names suffice.
    EXPECT_EQ(hvnt_proto_encode_hello(b, 20, kMagic, 1, 0, 2, 2), 18);
    // The smallest capacity for one full frame: 66 bytes are asked for and 60 are used. One byte
    // less is refused in the table above.
    EXPECT_EQ(hvnt_proto_encode_input(b, 18 + 38 + 10, kMagic, 1, 0, 0, 0, ok.data(), 1), 18 + 38 + 4);
    // Chunks and modset texts need no spare room: the exact length, here 26 + 4 + 4, is enough.
    EXPECT_EQ(hvnt_proto_encode_state_chunk(b, 34, kMagic, 1, 0, 0, 0, data, 4), 34);
    EXPECT_EQ(hvnt_proto_encode_modset(b, 21, kMagic, 1, 0, "abc"), 21);
}

TEST(HvntProtocol, TagsTheRollbackEpoch) {
    // Large enough for the biggest datagram below, three seal rows with their tag: 34 + 27 + 2 =
    // 63 bytes.
    uint8_t b[64];
    EXPECT_EQ(hvnt_proto_is_rb_control(19), 0);
    EXPECT_EQ(hvnt_proto_is_rb_control(20), 1);
    EXPECT_EQ(hvnt_proto_is_rb_control(25), 1);
    EXPECT_EQ(hvnt_proto_is_rb_control(26), 0);
    const int n = hvnt_proto_encode_rb_resolved(b, sizeof b, kMagic, 1, 0, 100);
    ASSERT_EQ(n, 20);
    // A tag needs two more bytes than the datagram has, so 21 is one short of 22.
    EXPECT_EQ(hvnt_proto_tag_rb_epoch(b, n, 21, 5), -1);
    // 13 bytes cannot hold the 10-byte header and the 4-byte trailer.
    EXPECT_EQ(hvnt_proto_tag_rb_epoch(b, 13, 64, 5), -1);
    EXPECT_EQ(hvnt_proto_tag_rb_epoch(nullptr, 20, 64, 5), -1);
    // A length near the int limit is refused, not wrapped into a write far past the buffer.
    EXPECT_EQ(hvnt_proto_tag_rb_epoch(b, INT_MAX, INT_MAX, 5), -1);
    // Adding 2 to this length overflows as well. Both calls name far more bytes than `b` has, so
    // they must be refused before the buffer is touched.
    EXPECT_EQ(hvnt_proto_tag_rb_epoch(b, INT_MAX - 1, INT_MAX, 5), -1);
    // Works on the same 20 bytes as before, so this also shows that the refused calls left the
    // datagram usable.
    ASSERT_EQ(hvnt_proto_tag_rb_epoch(b, n, 22, 5), 22);
    ASSERT_EQ(hvnt_proto_decode(b, 22, kMagic, &g_msg), 0);
    EXPECT_EQ(g_msg.epoch, 5);
    EXPECT_EQ(g_msg.resolved_tick, 100u);
    // A second tag makes 4 bytes after the body: refused.
    ASSERT_EQ(hvnt_proto_tag_rb_epoch(b, 22, 24, 6), 24);
    EXPECT_EQ(hvnt_proto_decode(b, 24, kMagic, &g_msg), -1);
    // Seal rows carry the tag after their rows.
    HvntSealRowWire rows[3] = {};
    // The last row byte, at offset 30 + 2 * 9 + 8 = 56, lies directly in front of the tag at 57. A
    // tag written one byte too early would overwrite this mark.
    rows[2].bytes[8] = 0x5A;
    const int s = hvnt_proto_encode_rb_seal_rows(b, sizeof b, kMagic, 1, 0, 1, 2, 3, 4, 5, rows, 3);
    ASSERT_EQ(hvnt_proto_tag_rb_epoch(b, s, sizeof b, -7), s + 2);
    ASSERT_EQ(hvnt_proto_decode(b, s + 2, kMagic, &g_msg), 0);
    EXPECT_EQ(g_msg.epoch, -7);
    EXPECT_EQ(g_msg.rows[2].bytes[8], 0x5A);
}

}  // namespace
