// State transfers and probes between sessions on 127.0.0.1: an 8 MiB blob under simulated loss,
// the size and direction refusals, a chunk corrupted in flight, go-back after a time-out, and
// the probe exchange.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "libs/netplay/hvnt_protocol.h"
#include "libs/netplay/hvnt_session.h"
#include "tests/netplay/loopback.h"
#include "tests/netplay/session_fixture.h"

namespace {

using namespace hvnt_test;

// Repeatable bytes for a given length, in which a chunk stored at the wrong place shows up. The
// product wraps modulo 2^32 by design. Bits 16 to 23 are used because the low bits of such a
// generator repeat quickly; this byte sequence repeats only after 16777216 bytes, twice the
// largest blob here.
std::vector<uint8_t> pattern(size_t n) {
    std::vector<uint8_t> v(n);
    uint32_t x = 12345;
    for (auto& b : v) {
        x = x * 1103515245u + 12345u;
        b = uint8_t(x >> 16);
    }
    return v;
}

// Pumps both until the guest holds a complete inbound transfer and the host's is done.
bool transfer(Pair& pair, int steps) {
    for (int i = 0; i < steps; ++i) {
        hvnt_session_pump(pair.host.s);
        hvnt_session_pump(pair.guest.s);
        HvntSessionStats g;
        hvnt_session_get_stats(pair.guest.s, &g);
        uint32_t pending = hvnt_session_state_pending_receivers(pair.host.s);
        // The test for a nonzero total matters: before the guest has heard of a transfer both
        // counters can be 0, and 0 of 0 would pass as complete.
        if (pending == 0 && g.xfer_total != 0 && g.xfer_done == g.xfer_total)
            return true;
        // The fake clock moves one millisecond a step, so resends depend on the number of steps
        // and not on the speed of the computer.
        pair.clock.ms += 1;
    }
    return false;
}

TEST(HvntStateTransfer, EightMebibytesUnderTenPercentLoss) {
    ScopedEnv latency{"HVNT_SIM_LATENCY_MS", nullptr};
    ScopedEnv loss{"HVNT_SIM_LOSS_PCT", "10"};
    // A fixed seed for the simulated loss, so that runs do not draw a different one each time.
    ScopedEnv seed{"HVNT_SIM_SEED", "3"};
    testing::internal::CaptureStderr();
    Pair pair;
    ASSERT_TRUE(pair.open(2, 2));
    // From here the outcome gathers in `ok`: a failure skips the later steps, and the assertion
    // comes only after the stderr capture has ended.
    bool ok = pair.handshake(20000);
    const std::vector<uint8_t> blob = pattern(8388608);
    // One byte over the limit of 8388608. The blob is a byte shorter than the size given, so the
    // refusal has to come before the data is read.
    EXPECT_EQ(hvnt_session_state_begin(pair.host.s, 1, 2, blob.data(), 8388609), -1);
    EXPECT_EQ(hvnt_session_state_begin(pair.guest.s, 0, 0, blob.data(), 16), -1);  // guest kind 0
    EXPECT_EQ(hvnt_session_state_begin(pair.host.s, 5, 0, blob.data(), 16), -1);   // host kind 5
    ok = ok && hvnt_session_state_begin(pair.host.s, 1, 2, blob.data(), 8388608) == 0;
    // While a state transfer is under way no tick is admitted, and the stall reason in the
    // statistics says so.
    EXPECT_EQ(hvnt_session_try_admit(pair.host.s, 0), 0);
    HvntSessionStats st;
    hvnt_session_get_stats(pair.host.s, &st);
    EXPECT_EQ(st.last_stall, uint32_t(HVNT_STALL_STATE_XFER));
    ok = ok && transfer(pair, 400000);
    testing::internal::GetCapturedStderr();
    ASSERT_TRUE(ok);
    uint8_t kind = 0, sub = 0;
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    int seat = -1;
    ASSERT_EQ(hvnt_session_state_take_ready_from(pair.guest.s, &seat, &kind, &sub, &data, &size),
              1);
    // The transfer came from seat 0, the host; kind and sub-kind arrive as they were given to
    // state_begin.
    EXPECT_EQ(seat, 0);
    EXPECT_EQ(kind, 1);
    EXPECT_EQ(sub, 2);
    ASSERT_EQ(size, 8388608u);
    EXPECT_EQ(hvnt_checksum(data, size), hvnt_checksum(blob.data(), blob.size()));
    // The bytes are compared before this call, because it ends the transfer that `data` points
    // into.
    hvnt_session_state_finish(pair.guest.s, 0);
    EXPECT_EQ(hvnt_session_state_busy(pair.guest.s), 0);
    // The sender is told of its completed transfer in the same way and must finish it too. Results
    // the caller does not need may be null.
    ASSERT_EQ(hvnt_session_state_take_ready(pair.host.s, nullptr, nullptr, nullptr, nullptr), 1);
    hvnt_session_state_finish(pair.host.s, 0);
    EXPECT_EQ(hvnt_session_state_busy(pair.host.s), 0);
}

struct RawHost {
    FakeClock clock;
    Peer guest;
    RawPeer raw;
    int port = 0;
    bool open() {
        ScopedEnv loss{"HVNT_SIM_LOSS_PCT", nullptr};
        ScopedEnv latency{"HVNT_SIM_LATENCY_MS", nullptr};
        if (!create_peer(guest, session_config(2, 1, 2), &clock) || !raw.udp.ok()) return false;
        port = free_port();
        if (port == 0 || hvnt_session_start_lan(guest.s, loopback(port).c_str(),
                                                loopback(raw.udp.port()).c_str()) != 0)
            return false;
        // The guest runs only once it has a START from the host, so open sends one and then
        // reports whether the session got there.
        deliver(hvnt_proto_encode_start(raw.buf, sizeof(raw.buf), HVNT_PROTO_MAGIC, kSessionId,
                                        0));
        return hvnt_session_is_running(guest.s);
    }
    // Sends the first `len` bytes of raw.buf and pumps the guest until its count of received
    // datagrams rises. Each try moves the fake clock by 1 ms, so a call takes at least that much
    // session time. After 2000 tries it returns without an error, and the checks that follow have
    // to notice.
    void deliver(int len) {
        HvntSessionStats st;
        hvnt_session_get_stats(guest.s, &st);
        // Must be read before sending, or the arrival could already be part of the count it is
        // compared with.
        const uint32_t before = st.rx_datagrams;
        raw.send(port, len);
        for (int i = 0; i < 2000; ++i) {
            hvnt_session_wait_recv(guest.s, 2);
            hvnt_session_pump(guest.s);
            clock.ms += 1;
            hvnt_session_get_stats(guest.s, &st);
            if (st.rx_datagrams > before) return;
        }
    }
    // Encodes a chunk of transfer `id` from seat 0 into the raw peer's buffer.
    int chunk(uint32_t id, uint32_t offset, const uint8_t* data, int n) {
        // Returns the datagram's length for deliver. The buffer is shared by all the encoders, so
        // a chunk has to be sent before the next message is encoded.
        return hvnt_proto_encode_state_chunk(raw.buf, sizeof(raw.buf), HVNT_PROTO_MAGIC,
                                             kSessionId, 0, id, offset, data, n);
    }
    // Takes what has arrived at the raw peer and returns the newest acknowledged byte count. The
    // starting value 0xFFFFFFFF means that none came; it cannot be a real count, as transfers end
    // at 8388608 bytes. Each call uses up the messages, so the next one sees only later
    // acknowledgements.
    uint32_t last_ack() {
        uint32_t acked = 0xFFFFFFFFu;
        for (const HvntMsg& m : of_type(raw.drain(50), HVNT_MSG_STATE_ACK)) acked = m.acked;
        return acked;
    }
};

TEST(HvntStateTransfer, CorruptedAndOutOfOrderChunksNeverOverwrite) {
    RawHost h;
    ASSERT_TRUE(h.open());
    const std::vector<uint8_t> blob = pattern(3000);  // chunks of 1120, 1120, 760
    const uint32_t sum = hvnt_checksum(blob.data(), blob.size());
    auto chunk = [&](uint32_t offset, int n, const uint8_t* data) {
        return h.chunk(7, offset, data, n);
    };
    // Announces transfer 7 with kind 2, 3000 bytes and the checksum of the whole blob. The guest
    // answers with an acknowledgement of 0 bytes and is busy from then on.
    h.deliver(hvnt_proto_encode_state_begin(h.raw.buf, sizeof(h.raw.buf), HVNT_PROTO_MAGIC,
                                            kSessionId, 0, 2, 0, 7, 3000, sum));
    EXPECT_EQ(h.last_ack(), 0u);
    EXPECT_EQ(hvnt_session_state_busy(h.guest.s), 1);
    // Chunk 0 corrupted in flight: the codec drops it, nothing is heard.
    int len = chunk(0, 1120, blob.data());
    // Changed after encoding, so the datagram no longer fits the checksum it carries.
    h.raw.buf[40] ^= 0xFF;
    // Sent without waiting for its arrival; the next deliver call pumps it in.
    h.raw.send(h.port, len);
    h.clock.ms += 5;  // acknowledgements of no progress are paced
    h.deliver(chunk(2240, 760, blob.data() + 2240));  // out of order: no gap-free progress
    EXPECT_EQ(h.last_ack(), 0u);
    const std::vector<uint8_t> junk(1120, 0xAA);
    // 1000 is no multiple of 1120. Had the junk been stored, its 0xAA bytes would show in the
    // comparison at the end.
    h.deliver(chunk(1000, 1120, junk.data()));  // not on a chunk boundary: ignored
    h.deliver(chunk(1120, 1120, blob.data() + 1120));
    h.deliver(chunk(1120, 1120, junk.data()));  // a duplicate never overwrites
    h.deliver(chunk(0, 1120, blob.data()));     // the resend
    // The acknowledged count covers the bytes without a gap from the start. It stood at 0 while
    // only the chunks at 1120 and 2240 were held, and jumps to 3000 once chunk 0 fills the gap.
    EXPECT_EQ(h.last_ack(), 3000u);
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    ASSERT_EQ(hvnt_session_state_take_ready(h.guest.s, nullptr, nullptr, &data, &size), 1);
    ASSERT_EQ(size, 3000u);
    EXPECT_EQ(std::memcmp(data, blob.data(), 3000), 0);
    hvnt_session_state_finish(h.guest.s, 0);
    // The same BEGIN after the finish gets a full acknowledgement, not a new transfer.
    h.deliver(hvnt_proto_encode_state_begin(h.raw.buf, sizeof(h.raw.buf), HVNT_PROTO_MAGIC,
                                            kSessionId, 0, 2, 0, 7, 3000, sum));
    EXPECT_EQ(h.last_ack(), 3000u);
    EXPECT_EQ(hvnt_session_state_busy(h.guest.s), 0);
    // Too large, kind 5 to a guest, and an older id are all refused before any allocation.
    h.deliver(hvnt_proto_encode_state_begin(h.raw.buf, sizeof(h.raw.buf), HVNT_PROTO_MAGIC,
                                            kSessionId, 0, 2, 0, 8, 8388609, 0));
    h.deliver(hvnt_proto_encode_state_begin(h.raw.buf, sizeof(h.raw.buf), HVNT_PROTO_MAGIC,
                                            kSessionId, 0, 5, 0, 9, 100, 0));
    h.deliver(hvnt_proto_encode_state_begin(h.raw.buf, sizeof(h.raw.buf), HVNT_PROTO_MAGIC,
                                            kSessionId, 0, 2, 0, 6, 100, 0));
    // The three were 8388609 bytes, kind 5, and id 6 after id 7. None opened an inbound transfer,
    // and the next check shows that none was even acknowledged.
    EXPECT_EQ(hvnt_session_state_inbound_mask(h.guest.s), 0u);
    EXPECT_EQ(h.last_ack(), 0xFFFFFFFFu);
}

// Chunks that do not fit the blob's chunk grid are dropped unacknowledged and leave no bytes.
TEST(HvntStateTransfer, ChunksOffTheGridAreIgnored) {
    RawHost h;
    ASSERT_TRUE(h.open());
    const std::vector<uint8_t> blob = pattern(3000);  // chunks of 1120, 1120, 760
    h.deliver(hvnt_proto_encode_state_begin(h.raw.buf, sizeof(h.raw.buf), HVNT_PROTO_MAGIC,
                                            kSessionId, 0, 2, 0, 7, 3000,
                                            hvnt_checksum(blob.data(), blob.size())));
    ASSERT_EQ(h.last_ack(), 0u);
    // Any of these bytes that got into the blob would show in the final comparison.
    const std::vector<uint8_t> junk(1120, 0xAA);
    // A chunk must start on a multiple of 1120 and have exactly the length due there: 1120 bytes
    // at 0 and 1120, and 760 at 2240. So 500 bytes at 0 are refused although they lie inside the
    // blob, and 3360 is refused although it is three times 1120, because the blob ends at 3000.
    const struct {
        uint32_t offset;
        int len;
        const char* what;
    } cases[] = {
        {0, 500, "shorter than its chunk"},
        {1120, 1119, "one byte short"},
        {2240, 1120, "runs past the end"},
        {2240, 759, "last chunk one byte short"},
        {3360, 760, "starts past the end"},
        {0xFFFFFB60u, 1120, "end wraps around 32 bits"},
    };
    for (const auto& c : cases) {
        h.clock.ms += 5;  // an accepted chunk would be acknowledged at once
        h.deliver(h.chunk(7, c.offset, junk.data(), c.len));
        EXPECT_EQ(h.last_ack(), 0xFFFFFFFFu) << c.what;
    }
    // Sent from last to first, so the gap-free count can only move when chunk 0 arrives.
    for (uint32_t offset : {2240u, 1120u, 0u}) {
        h.clock.ms += 5;
        // The last chunk is what remains: at 2240 that is 3000 - 2240 = 760 bytes.
        const int n = int(std::min<uint32_t>(1120, 3000 - offset));
        h.deliver(h.chunk(7, offset, blob.data() + offset, n));
    }
    // Reaching 3000 also shows that no refused chunk had marked its place as filled, which would
    // have made the real one a duplicate.
    EXPECT_EQ(h.last_ack(), 3000u);
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    ASSERT_EQ(hvnt_session_state_take_ready(h.guest.s, nullptr, nullptr, &data, &size), 1);
    ASSERT_EQ(size, 3000u);
    EXPECT_EQ(std::memcmp(data, blob.data(), 3000), 0);
}

// A blob whose whole checksum fails is never handed over; the receiver counts from 0 again and
// stays busy until the caller finishes it.
TEST(HvntStateTransfer, BlobWithAWrongChecksumIsNotDelivered) {
    RawHost h;
    ASSERT_TRUE(h.open());
    const std::vector<uint8_t> blob = pattern(3000);
    // The announced checksum is off by one bit while each chunk is intact, so only the check over
    // the whole blob can fail.
    h.deliver(hvnt_proto_encode_state_begin(h.raw.buf, sizeof(h.raw.buf), HVNT_PROTO_MAGIC,
                                            kSessionId, 0, 2, 0, 7, 3000,
                                            hvnt_checksum(blob.data(), blob.size()) ^ 1u));
    ASSERT_EQ(h.last_ack(), 0u);
    for (uint32_t offset : {0u, 1120u, 2240u}) {
        h.clock.ms += 5;
        const int n = int(std::min<uint32_t>(1120, 3000 - offset));
        h.deliver(h.chunk(7, offset, blob.data() + offset, n));
    }
    EXPECT_EQ(h.last_ack(), 0u);  // the full acknowledgement is followed by a fresh 0
    EXPECT_EQ(hvnt_session_state_take_ready(h.guest.s, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(hvnt_session_state_busy(h.guest.s), 1);
    // Chunks that come again are taken anew rather than re-running the failed check.
    h.clock.ms += 5;
    h.deliver(h.chunk(7, 0, blob.data(), 1120));
    // Shows that the marks of held chunks were cleared with the count: chunk 0 is accepted as new,
    // and the count stops at 1120 because the other two are missing again.
    EXPECT_EQ(h.last_ack(), 1120u);
    hvnt_session_state_finish(h.guest.s, 0);
    EXPECT_EQ(hvnt_session_state_busy(h.guest.s), 0);
    EXPECT_EQ(hvnt_session_state_inbound_mask(h.guest.s), 0u);
}

// The roles are reversed here: a real host session sends, and the raw peer plays the guest in seat
// 1.
TEST(HvntStateTransfer, SenderGoesBackAfterATimeOut) {
    ScopedEnv loss{"HVNT_SIM_LOSS_PCT", nullptr};
    ScopedEnv latency{"HVNT_SIM_LATENCY_MS", nullptr};
    FakeClock clock;
    Peer host;
    RawPeer raw;
    ASSERT_TRUE(create_peer(host, session_config(2, 0, 2), &clock));
    const int port = free_port();
    ASSERT_EQ(hvnt_session_start_lan(host.s, loopback(port).c_str(),
                                     loopback(raw.udp.port()).c_str()),
              0);
    // The host starts running once the guest in seat 1 reports ready.
    raw.send(port, hvnt_proto_encode_ready(raw.buf, sizeof(raw.buf), HVNT_PROTO_MAGIC, kSessionId,
                                           1));
    for (int i = 0; i < 2000 && !hvnt_session_is_running(host.s); ++i) {
        hvnt_session_wait_recv(host.s, 2);
        hvnt_session_pump(host.s);
    }
    ASSERT_TRUE(hvnt_session_is_running(host.s));
    const std::vector<uint8_t> blob = pattern(5000);
    ASSERT_EQ(hvnt_session_state_begin(host.s, 2, 0, blob.data(), 5000), 0);
    auto msgs = raw.drain();
    const auto begin = of_type(msgs, HVNT_MSG_STATE_BEGIN);
    // The sender picks the transfer id, so the test reads it from the BEGIN to be able to address
    // its acknowledgement.
    ASSERT_FALSE(begin.empty());
    // 5000 bytes make four chunks of 1120 and one of 520.
    EXPECT_EQ(of_type(msgs, HVNT_MSG_STATE_CHUNK).size(), 5u);  // the whole window at once
    // The receiver "lost" everything after the first chunk and says so; the sender waits for
    // its time-out, then goes back to the first gap.
    raw.send(port, hvnt_proto_encode_state_ack(raw.buf, sizeof(raw.buf), HVNT_PROTO_MAGIC,
                                               kSessionId, 1, begin[0].xfer_id, 1120));
    hvnt_session_wait_recv(host.s, 100);
    hvnt_session_pump(host.s);
    // 10 ms after the acknowledgement is too early: a low count alone triggers no resend. The
    // further 50 ms below bring the wait to 60 ms, which is past the time-out.
    clock.ms += 10;
    hvnt_session_pump(host.s);
    EXPECT_TRUE(of_type(raw.drain(50), HVNT_MSG_STATE_CHUNK).empty());
    clock.ms += 50;
    hvnt_session_pump(host.s);
    const auto again = of_type(raw.drain(), HVNT_MSG_STATE_CHUNK);
    ASSERT_FALSE(again.empty());
    // The resend starts at the acknowledged byte and not at 0, so the first chunk is not sent
    // again.
    EXPECT_EQ(again[0].offset, 1120u);
}

TEST(HvntStateTransfer, ProbeIsAnsweredAndFinished) {
    ScopedEnv loss{"HVNT_SIM_LOSS_PCT", nullptr};
    ScopedEnv latency{"HVNT_SIM_LATENCY_MS", nullptr};
    Pair pair;
    ASSERT_TRUE(pair.open(2, 2));
    ASSERT_TRUE(pair.handshake());
    EXPECT_EQ(hvnt_session_state_probe(pair.guest.s, 2, 0, 10, 1), -1);  // only the host
    // Kind 2, sub-kind 3, a size of 100 and a hash, but no blob: the probe only asks the guest
    // whether it already holds this state.
    ASSERT_EQ(hvnt_session_state_probe(pair.host.s, 2, 3, 100, 0xABC), 0);
    EXPECT_EQ(hvnt_session_state_busy(pair.host.s), 1);
    uint8_t kind = 0;
    uint32_t size = 0, hash = 0;
    // The condition itself fetches the probe's values. If none arrives in 2000 rounds they stay 0
    // and the expectations below fail.
    for (int i = 0; i < 2000 && !hvnt_session_state_probe_pending(pair.guest.s, &kind, nullptr,
                                                                  &size, &hash);
         ++i) {
        hvnt_session_pump(pair.host.s);
        hvnt_session_wait_recv(pair.guest.s, 1);
        hvnt_session_pump(pair.guest.s);
        pair.clock.ms += 1;
    }
    EXPECT_EQ(kind, 2);
    EXPECT_EQ(size, 100u);
    EXPECT_EQ(hash, 0xABCu);
    // The 1 says that the guest's state matches; the host reads the combined answer below as
    // `all`.
    ASSERT_EQ(hvnt_session_state_probe_reply(pair.guest.s, 1), 0);
    EXPECT_EQ(hvnt_session_state_busy(pair.guest.s), 1);  // kind 2 keeps answering until DONE
    int all = 0;
    for (int i = 0; i < 2000 && !hvnt_session_state_probe_take_reply(pair.host.s, &all); ++i) {
        hvnt_session_wait_recv(pair.host.s, 1);
        hvnt_session_pump(pair.host.s);
        hvnt_session_pump(pair.guest.s);
        pair.clock.ms += 1;
    }
    EXPECT_EQ(all, 1);
    // The host stays busy until it finishes the probe. The guest hears of that only through the
    // network, so the loop below keeps pumping both sides until it stops being busy.
    hvnt_session_state_probe_finish(pair.host.s);
    EXPECT_EQ(hvnt_session_state_busy(pair.host.s), 0);
    for (int i = 0; i < 2000 && hvnt_session_state_busy(pair.guest.s); ++i) {
        hvnt_session_pump(pair.host.s);
        hvnt_session_wait_recv(pair.guest.s, 1);
        hvnt_session_pump(pair.guest.s);
        pair.clock.ms += 1;
    }
    EXPECT_EQ(hvnt_session_state_busy(pair.guest.s), 0);
}

TEST(HvntStateTransfer, ProbeOfSizeZeroWithoutMatchClearsBusyAtOnce) {
    RawHost h;
    ASSERT_TRUE(h.open());
    h.deliver(hvnt_proto_encode_state_probe(h.raw.buf, sizeof(h.raw.buf), HVNT_PROTO_MAGIC,
                                            kSessionId, 0, 1, 0, 0, 0));
    ASSERT_EQ(hvnt_session_state_probe_pending(h.guest.s, nullptr, nullptr, nullptr, nullptr), 1);
    // Unlike the matching kind 2 probe in the test above, a reply of no match here leaves the
    // guest nothing to keep answering, so it is free without waiting for the host.
    EXPECT_EQ(hvnt_session_state_probe_reply(h.guest.s, 0), 0);
    EXPECT_EQ(hvnt_session_state_busy(h.guest.s), 0);
    // The probe is used up by the first reply, so a second one is refused, and the raw host must
    // find exactly one reply on the wire.
    EXPECT_EQ(hvnt_session_state_probe_reply(h.guest.s, 0), -1);
    const auto replies = of_type(h.raw.drain(), HVNT_MSG_STATE_PROBE_REPLY);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].match, 0);
}

}  // namespace
