// The host start gate: in-memory gates pumped against each other, refusals, deadlines, deferral
// and observers.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "runtime/netplay/netplay_host_gate.h"
#include "tests/netplay/host_fixture.h"

using namespace host_test;

namespace {

// Pumps start gates against one another in memory to check when they open, why they refuse, and
// how deadlines, deferred messages and observers behave. A test sets the net's rules and mask
// first, because creating a player or observer reads both, then lets rounds carry packets between
// the gates until all are open or the rounds run out. Tests of single steps hand packets, times or
// messages straight to one gate; for malformed input, chunks_of builds a peer's packets with one
// byte changed on request. Results are read from each gate's error, match and mask fields.
struct Net {
    std::vector<PsxHostProfileRule> rules;
    std::vector<std::unique_ptr<NpHostGate>> gates;  // players and observers
    uint32_t mask = 0;
    uint8_t match_value[32];

    Net() { fill(match_value, 32, 0x3C); }
    // The list points into `rules`, so it is good only until that vector grows or is replaced.
    PsxHostRuleList list() const { return {rules.data(), uint32_t(rules.size())}; }

    NpHostGate* player(uint32_t seat, uint8_t exe = 0xE1) {
        PsxHostCaps c = caps_offering(rules.data(), uint32_t(rules.size()), exe);
        uint8_t nonce[16];
        // The nonce differs by seat and is nonzero for seat 0 too (0x10), since arming refuses an
        // all-zero one.
        fill(nonce, 16, uint8_t(0x10 + seat));
        // Each gate is allocated on its own, so the pointer handed back stays good when `gates`
        // grows for later players.
        gates.push_back(std::make_unique<NpHostGate>());
        const PsxHostRuleList l = list();
        EXPECT_EQ(np_host_gate_init(gates.back().get(), &c, &l, mask, seat, match_value, nonce), 1);
        return gates.back().get();
    }
    // An observer has no seat or nonce. Its capability record is passed in, so a test can withhold
    // offers.
    NpHostGate* observer(const PsxHostCaps& c) {
        gates.push_back(std::make_unique<NpHostGate>());
        const PsxHostRuleList l = list();
        EXPECT_EQ(np_host_gate_observer_init(gates.back().get(), &c, &l, mask, match_value), 1);
        return gates.back().get();
    }
    // One round: every gate sends three packets, each delivered to every other gate unless
    // `drop` says otherwise.
    template <typename Drop>
    void round(Drop drop) {
        // Gates take turns, so one later in the list has already received this round's packets
        // from the earlier ones when it builds its own.
        for (auto& from : gates) {
            NpHostGatePacket p;
            for (int i = 0; i < 3 && np_host_gate_packet(from.get(), &p); ++i)
                for (auto& to : gates) {
                    if (to == from || drop(p)) continue;
                    // A return of 1 says only that this was a gate packet. A packet that makes the
                    // gate refuse returns 1 as well, so refusals have to be read from `error`.
                    EXPECT_EQ(np_host_gate_note(to.get(), &p, p.seat), 1);
                }
        }
    }
    void round() {
        round([](const NpHostGatePacket&) { return false; });
    }
    bool all_ready() const {
        // With no gates this is true, so players must be added before run() can prove anything.
        for (const auto& g : gates)
            if (!np_host_gate_ready(g.get())) return false;
        return true;
    }
    // Rounds until every gate is open or `rounds` ran out.
    bool run(int rounds = 200) {
        for (int i = 0; i < rounds && !all_ready(); ++i) round();
        return all_ready();
    }
};

// The packets of seat `seat`'s blob built by hand from `c` (offers kept in their order), with
// blob byte `at` then set to `value` when `at` is given.
std::vector<NpHostGatePacket> chunks_of(const PsxHostCaps& c, uint8_t seat, int at = -1,
                                        uint8_t value = 0) {
    // Zeroed so that the bytes between the end of the record and the end of the last chunk are
    // valid padding.
    uint8_t blob[NP_HOST_GATE_BLOB] = {};
    const uint32_t magic = 0x32434850u;
    std::memcpy(blob, &magic, 4);
    fill(blob + 4, 16, 0x77);
    const uint32_t size = psx_host_caps_encode(&c, blob + 20, sizeof blob - 20) + 20;
    // Changed after encoding, so the encoder has no say in the bad value and `size` still
    // describes the unchanged record.
    if (at >= 0) blob[at] = value;
    std::vector<NpHostGatePacket> out;
    // Twelve bytes per packet, rounded up: a blob of 220 bytes makes 19 chunks, the last holding
    // bytes 216 to 227, of which the final eight are padding.
    for (uint32_t i = 0; i * 12 < size; ++i) {
        NpHostGatePacket p{NP_HOST_GATE_PHC1, 0, 0, 0, seat, uint8_t(i)};
        std::memcpy(&p.w0, blob + 12 * i, 4);
        std::memcpy(&p.w1, blob + 12 * i + 4, 4);
        std::memcpy(&p.w2, blob + 12 * i + 8, 4);
        out.push_back(p);
    }
    return out;
}

TEST(HostGate, TwoAndThreePlayersOpen) {
    for (uint32_t players : {2u, 3u}) {
        Net net;
        // The lower priority is listed first, so selecting "wkrt.high" shows that the order of
        // this list does not decide.
        net.rules = {rule("wkrt.low", 50), rule("wkrt.high", 100)};
        net.mask = (1u << players) - 1;
        for (uint32_t seat = 0; seat < players; ++seat) net.player(seat);
        EXPECT_FALSE(net.all_ready());
        ASSERT_TRUE(net.run()) << players << " players";
        for (const auto& g : net.gates) {
            // The confirmed mask includes the gate's own seat, so it equals the whole player mask
            // once the gate is open.
            EXPECT_EQ(g->confirmed_mask, net.mask);
            EXPECT_EQ(g->error, 0);
            EXPECT_EQ(id_of(g->match.profile_id), "wkrt.high");
            EXPECT_EQ(std::memcmp(g->match.digest, net.gates[0]->match.digest, 32), 0);
            // Error 0 has a text of its own, so getting a text back does not mean failure.
            EXPECT_STREQ(np_host_gate_error(g.get()), "host_profile_agreement");
        }
    }
}

TEST(HostGate, AnotherExecutableIsRefused) {
    Net net;
    net.rules = {rule("only")};
    net.mask = 3;
    NpHostGate* a = net.player(0, 0xE1);
    NpHostGate* b = net.player(1, 0xE2);
    net.run(20);
    // Whichever side completes the other's record first refuses it; the other side learns of the
    // refusal or finds the mismatch itself.
    NpHostGate* first = a->error == NP_HOST_GATE_ARTIFACT_MISMATCH ? a : b;
    // If both sides found the mismatch themselves, `first` is a; otherwise it is the one that did.
    NpHostGate* second = first == a ? b : a;
    EXPECT_EQ(first->error, NP_HOST_GATE_ARTIFACT_MISMATCH);
    EXPECT_STREQ(np_host_gate_error(first), "host_profile_artifact_mismatch");
    EXPECT_TRUE(second->error == NP_HOST_GATE_ARTIFACT_MISMATCH ||
                second->error == NP_HOST_GATE_REMOTE_REJECTED);
    EXPECT_FALSE(np_host_gate_ready(a) || np_host_gate_ready(b));
    EXPECT_FALSE(a->match.selected || b->match.selected);
    NpHostGatePacket p;
    // The refusal takes the place of the normal packets: the next one is PHE1 with the error code
    // in w0.
    ASSERT_EQ(np_host_gate_packet(first, &p), 1);
    EXPECT_EQ(p.kind, uint32_t(NP_HOST_GATE_PHE1)) << "a refused player announces it";
    EXPECT_EQ(p.w0, uint32_t(NP_HOST_GATE_ARTIFACT_MISMATCH));
}

TEST(HostGate, LostSelectionPiecesTimeOut) {
    Net net;
    net.rules = {rule("only")};
    net.mask = 3;
    NpHostGate* a = net.player(0);
    NpHostGate* b = net.player(1);
    // Capability chunks get through but PHS1 pieces do not, so both sides select a profile and
    // neither learns that the other did.
    for (int i = 0; i < 50; ++i)
        net.round([](const NpHostGatePacket& p) { return p.kind == NP_HOST_GATE_PHS1; });
    EXPECT_TRUE(a->match.selected && b->match.selected);
    EXPECT_FALSE(np_host_gate_ready(a) || np_host_gate_ready(b));

    uint32_t now = 0xFFFFF000u;  // the deadline is u32 arithmetic across the wrap
    // The first call starts the clock. 0xFFFFF000 lies 4096 below the wrap, so now + 14999 is
    // 10903; unsigned subtraction still gives 14999 elapsed, one short of the limit.
    np_host_gate_deadline(a, now);
    np_host_gate_deadline(a, now + 14999);
    EXPECT_EQ(a->error, 0);
    np_host_gate_deadline(a, now + 15000);
    EXPECT_EQ(a->error, NP_HOST_GATE_TIMEOUT);
    EXPECT_STREQ(np_host_gate_error(a), "host_profile_missing_peer_timeout");
    // Gate a comes first in the round, so its refusal reaches b before b sends. What b sends then
    // comes back to a, whose error must stay as it was.
    net.round();
    EXPECT_EQ(b->error, NP_HOST_GATE_REMOTE_REJECTED) << "the refusal reaches the other side";
    EXPECT_EQ(a->error, NP_HOST_GATE_TIMEOUT) << "a refusal is never replaced";
}

// Every peer is heard once one packet of its own has arrived; an observer hears every player.
TEST(HostGate, APeerIsHeardOnceItsFirstPacketArrives) {
    Net net;
    net.rules = {rule("only", 100, 0x04, 4)};
    net.mask = 7;
    NpHostGate* a = net.player(0);
    NpHostGate* b = net.player(1);
    NpHostGate* c = net.player(2);
    const PsxHostCaps oc = caps_offering(net.rules.data(), 1);
    NpHostGate* o = net.observer(oc);
    EXPECT_EQ(np_host_gate_heard_all(nullptr), 0);
    // A zeroed gate counts as ready but not as having heard all, so one answer cannot stand in for
    // the other.
    NpHostGate idle{};
    EXPECT_EQ(np_host_gate_heard_all(&idle), 0) << "an unarmed gate hears no one";
    for (NpHostGate* g : {a, b, c, o}) EXPECT_EQ(np_host_gate_heard_all(g), 0);
    NpHostGatePacket p;
    // Packets are passed by hand, one gate at a time, because round() would let all seats be heard
    // at once.
    ASSERT_EQ(np_host_gate_packet(b, &p), 1);
    for (NpHostGate* to : {a, c, o}) np_host_gate_note(to, &p, p.seat);
    EXPECT_EQ(np_host_gate_heard_all(a), 0) << "seat 2 is still silent";
    ASSERT_EQ(np_host_gate_packet(c, &p), 1);
    for (NpHostGate* to : {a, b, o}) np_host_gate_note(to, &p, p.seat);
    // Gate a waits for seats 1 and 2 but not for its own. The observer holds no seat, so it still
    // lacks seat 0.
    EXPECT_EQ(np_host_gate_heard_all(a), 1);
    EXPECT_EQ(np_host_gate_heard_all(b), 0) << "seat 0 is still silent";
    EXPECT_EQ(np_host_gate_heard_all(o), 0);
    ASSERT_EQ(np_host_gate_packet(a, &p), 1);
    for (NpHostGate* to : {b, c, o}) np_host_gate_note(to, &p, p.seat);
    for (NpHostGate* g : {a, b, c, o}) EXPECT_EQ(np_host_gate_heard_all(g), 1);
}

TEST(HostGate, EightOffersTravelAs55Chunks) {
    Net net;
    // Identifiers run from r7 down to r0, the reverse of sorted order, so the check below fails if
    // the gate keeps the order it was given.
    for (int i = 0; i < 8; ++i) net.rules.push_back(rule(("r" + std::to_string(7 - i)).c_str()));
    net.mask = 3;
    NpHostGate* a = net.player(0);
    ASSERT_EQ(a->caps[0].offer_count, 8u);
    for (uint32_t i = 1; i < 8; ++i)
        EXPECT_LT(std::memcmp(a->caps[0].offers[i - 1].profile_id, a->caps[0].offers[i].profile_id, 32), 0)
            << "the sent record is sorted by identifier";
    std::vector<NpHostGatePacket> sent;
    NpHostGatePacket p;
    // Nothing is delivered to a, so it goes on sending its record; the 56th packet shows where the
    // sequence starts over.
    for (int i = 0; i < 56; ++i) {
        ASSERT_EQ(np_host_gate_packet(a, &p), 1);
        sent.push_back(p);
    }
    for (int i = 0; i < 55; ++i) {
        EXPECT_EQ(sent[size_t(i)].kind, uint32_t(NP_HOST_GATE_PHC1));
        EXPECT_EQ(sent[size_t(i)].index, i);
    }
    EXPECT_EQ(sent[55].index, 0) << "the chunks repeat";
    // The blob is 652 bytes: 54 full chunks cover 648, so chunk 54 carries four bytes in w0 and
    // zero padding in w1 and w2.
    EXPECT_NE(sent[54].w0, 0u) << "the last four bytes of the record";
    EXPECT_EQ(sent[54].w1, 0u);
    EXPECT_EQ(sent[54].w2, 0u);
}

TEST(HostGate, ArmingRefusals) {
    NpHostGate zeroed{};
    EXPECT_EQ(np_host_gate_ready(&zeroed), 1) << "no gate required";
    EXPECT_EQ(np_host_gate_ready(nullptr), 0);

    Net net;
    net.rules = {rule("only")};
    const PsxHostCaps c = caps_offering(net.rules.data(), 1);
    const PsxHostCaps none = caps();
    const PsxHostRuleList l = net.list();
    uint8_t nonce[16];
    fill(nonce, 16, 1);
    uint8_t zero[16] = {};
    // Each row spoils one argument of a call that would otherwise arm. Mask 0x201 names two seats,
    // but bit 9 is out of range.
    struct Case {
        const char* what;
        const PsxHostCaps* caps;
        uint32_t mask, seat;
        const uint8_t* nonce;
    } cases[] = {
        {"one seat", &c, 0x1, 0, nonce},
        {"seat outside the mask", &c, 0x3, 2, nonce},
        {"seat 9", &c, 0x3, 9, nonce},
        {"mask of 512", &c, 0x201, 0, nonce},
        {"zero nonce", &c, 0x3, 0, zero},
        {"no offers", &none, 0x3, 0, nonce},
    };
    for (const Case& k : cases) {
        // Left for init to fill in: error, active and readiness are read after a refusal, so init
        // has to set them on that path too.
        NpHostGate g;
        EXPECT_EQ(np_host_gate_init(&g, k.caps, &l, k.mask, k.seat, net.match_value, k.nonce), 0) << k.what;
        EXPECT_EQ(g.error, NP_HOST_GATE_INVALID) << k.what;
        EXPECT_EQ(g.active, 0) << k.what;
        EXPECT_EQ(np_host_gate_ready(&g), 0) << k.what;
    }
    NpHostGate g;
    EXPECT_EQ(np_host_gate_observer_init(&g, &c, &l, 0x1, net.match_value), 0);
    EXPECT_EQ(g.error, NP_HOST_GATE_INVALID);
}

TEST(HostGate, UntrustedPacketsAreCheckedBeforeUse) {
    Net net;
    net.rules = {rule("alpha"), rule("beta")};
    net.mask = 3;
    const PsxHostCaps peer = caps_offering(net.rules.data(), 2);
    const std::vector<NpHostGatePacket> chunks = chunks_of(peer, 1);
    // chunks_of keeps the order of the offers, so this record differs from `peer` only in its
    // sorting.
    PsxHostCaps unsorted = peer;
    std::swap(unsorted.offers[0], unsorted.offers[1]);

    // Error 0 marks packets that are taken and ignored, such as one naming the receiver's own
    // seat. Chunks 0 to 2 carry blob bytes 0 to 35, with the offer count at byte 27; two offers
    // mean 220 bytes in 19 chunks, so chunk 30 is out of range.
    struct Case {
        const char* what;
        std::vector<NpHostGatePacket> packets;
        uint32_t from;  // 99: the packet's own seat
        int error;
    } cases[] = {
        {"received from another seat", {chunks[0]}, 0, NP_HOST_GATE_INVALID},
        {"received from seat 9", {chunks[0]}, 9, NP_HOST_GATE_INVALID},
        {"seat outside the mask", {NpHostGatePacket{NP_HOST_GATE_PHC1, 1, 2, 3, 5, 0}}, 99, 0},
        {"own seat", {NpHostGatePacket{NP_HOST_GATE_PHE1, 1, 0, 0, 0, 0}}, 99, 0},
        {"chunk 55", {NpHostGatePacket{NP_HOST_GATE_PHC1, 1, 2, 3, 1, 55}}, 99, NP_HOST_GATE_INVALID},
        {"piece 4", {NpHostGatePacket{NP_HOST_GATE_PHS1, 1, 2, 3, 1, 4}}, 99, NP_HOST_GATE_INVALID},
        {"confirmed seats outside the mask", {NpHostGatePacket{NP_HOST_GATE_PHS1, 1, 2, 4, 1, 0}}, 99,
         NP_HOST_GATE_INVALID},
        {"piece changed on repeat",
         {NpHostGatePacket{NP_HOST_GATE_PHS1, 1, 2, 0, 1, 0}, NpHostGatePacket{NP_HOST_GATE_PHS1, 1, 3, 0, 1, 0}},
         99, NP_HOST_GATE_CONFLICT},
        {"same chunk twice", {chunks[3], chunks[3]}, 99, 0},
        {"chunk changed on repeat", {chunks[3], NpHostGatePacket{chunks[3].kind, chunks[3].w0 ^ 1, chunks[3].w1,
                                                                 chunks[3].w2, 1, 3}},
         99, NP_HOST_GATE_CONFLICT},
        {"chunk beyond the record", {chunks[0], chunks[1], chunks[2], NpHostGatePacket{NP_HOST_GATE_PHC1, 0, 0, 0, 1, 30}},
         99, NP_HOST_GATE_INVALID},
        {"bad blob magic", {NpHostGatePacket{NP_HOST_GATE_PHC1, 0x12345678, chunks[0].w1, chunks[0].w2, 1, 0},
                            chunks[1], chunks[2]},
         99, NP_HOST_GATE_INVALID},
        {"offers out of order", chunks_of(unsorted, 1), 99, NP_HOST_GATE_INVALID},
        // The PCAP record starts at blob byte 20; two offers end it at 220, padded to 228.
        {"PCAP version 2", chunks_of(peer, 1, 24, 2), 99, NP_HOST_GATE_INVALID},
        {"offer count 9", chunks_of(peer, 1, 27, 9), 99, NP_HOST_GATE_INVALID},
        {"NEON bit on x86-64", chunks_of(peer, 1, 28, 0x80), 99, NP_HOST_GATE_INVALID},
        {"padding not zero", chunks_of(peer, 1, 225, 1), 99, NP_HOST_GATE_INVALID},
        {"remote refusal", {NpHostGatePacket{NP_HOST_GATE_PHE1, 3, 0, 0, 1, 0}}, 99, NP_HOST_GATE_REMOTE_REJECTED},
    };
    // Each row gets a new net, since a refusal sticks to its gate and would hide the next result.
    for (const Case& k : cases) {
        Net n;
        n.rules = net.rules;
        n.mask = 3;
        NpHostGate* g = n.player(0);
        for (const NpHostGatePacket& p : k.packets)
            EXPECT_EQ(np_host_gate_note(g, &p, k.from == 99 ? p.seat : k.from), 1) << k.what;
        EXPECT_EQ(g->error, k.error) << k.what;
        // Only the gate's own seat is set: whether a row is refused or ignored, the peer's record
        // must not count as received.
        EXPECT_EQ(g->caps_mask, 1u) << k.what;
    }
    Net n;
    n.rules = net.rules;
    n.mask = 3;
    NpHostGate* g = n.player(0);
    const NpHostGatePacket other{0x12345678, 0, 0, 0, 1, 0};
    EXPECT_EQ(np_host_gate_note(g, &other, 1), 0) << "not a gate packet";
    // The unchanged chunks are the control case. If they failed too, the refusals above would say
    // nothing about the edited bytes.
    for (const NpHostGatePacket& p : chunks) EXPECT_EQ(np_host_gate_note(g, &p, 1), 1);
    EXPECT_EQ(g->error, 0);
    EXPECT_EQ(g->caps_mask, 3u) << "the hand-built sorted record is accepted";
    EXPECT_TRUE(g->match.selected);
}

TEST(HostGate, DeferredMessagesWaitForTheOpenGate) {
    Net net;
    net.rules = {rule("only")};
    net.mask = 3;
    NpHostGate* a = net.player(0);
    net.player(1);
    // Fills the queue to its limit of 64 with numbered messages, so order and count can both be
    // checked once the gate opens.
    for (uint32_t i = 0; i < 64; ++i) {
        const NpHostDeferred m{{i, 0, 0, 0}, 1, 1, 0, 0, 1};
        ASSERT_EQ(np_host_gate_defer(a, &m), 1);
    }
    NpHostDeferred out;
    EXPECT_EQ(np_host_gate_take_deferred(a, &out), 0) << "closed gate";
    ASSERT_TRUE(net.run());
    for (uint32_t i = 0; i < 64; ++i) {
        ASSERT_EQ(np_host_gate_take_deferred(a, &out), 1);
        EXPECT_EQ(out.words[0], i) << "oldest first";
    }
    EXPECT_EQ(np_host_gate_take_deferred(a, &out), 0);

    Net full;
    full.rules = {rule("only")};
    full.mask = 3;
    NpHostGate* g = full.player(0);
    const NpHostDeferred m{{0, 0, 0, 0}, 1, 1, 0, 0, 1};
    for (int i = 0; i < 64; ++i) ASSERT_EQ(np_host_gate_defer(g, &m), 1);
    // The 65th message is not merely turned away: it puts the gate itself in error.
    EXPECT_EQ(np_host_gate_defer(g, &m), 0);
    EXPECT_EQ(g->error, NP_HOST_GATE_DEFERRED_OVERFLOW);
    EXPECT_STREQ(np_host_gate_error(g), "host_profile_deferred_overflow");

    Net bad;
    bad.rules = {rule("only")};
    bad.mask = 3;
    NpHostGate* h = bad.player(0);
    const NpHostDeferred kind7{{0, 0, 0, 0}, 1, 7, 0, 0, 1};
    EXPECT_EQ(np_host_gate_defer(h, &kind7), 0);
    EXPECT_EQ(h->error, NP_HOST_GATE_INVALID);
}

TEST(HostGate, ObserversCheckButSendNothing) {
    struct Case {
        const char* what;
        uint32_t flags;
        bool offers_selected;
        int error;
    } cases[] = {
        {"observers allowed", PSX_HOST_RULE_OBSERVERS, true, 0},
        {"profile without the observer flag", 0, true, NP_HOST_GATE_NO_COMMON},
        {"observer does not offer the selection", PSX_HOST_RULE_OBSERVERS, false, NP_HOST_GATE_NO_COMMON},
    };
    for (const Case& k : cases) {
        Net net;
        net.rules = {rule("watch", 100, 0x04, k.flags), rule("other", 10)};
        net.mask = 3;
        net.player(0);
        net.player(1);
        // Offers exactly one rule: "watch", which the players select by priority 100 over 10, or
        // "other", which leaves the observer without their selection.
        const PsxHostCaps own = caps_offering(net.rules.data() + (k.offers_selected ? 0 : 1), 1);
        NpHostGate* o = net.observer(own);
        NpHostGatePacket p;
        EXPECT_EQ(np_host_gate_packet(o, &p), 0) << k.what;
        auto players_ready = [&] {
            return np_host_gate_ready(net.gates[0].get()) && np_host_gate_ready(net.gates[1].get());
        };
        // run() would not do here, since it waits for the observer to open and a refusing one does
        // not. The loop ends once both players are open and the observer has either opened or
        // refused.
        for (int i = 0; i < 200 && !(players_ready() && (o->error || np_host_gate_ready(o))); ++i)
            net.round();
        EXPECT_EQ(o->error, k.error) << k.what;
        EXPECT_EQ(np_host_gate_ready(o), k.error ? 0 : 1) << k.what;
        EXPECT_EQ(np_host_gate_ready(net.gates[0].get()), 1) << k.what << ": players do not wait for it";
        if (!k.error) {
            EXPECT_EQ(o->confirmed_mask, 3u);
        }
    }
    Net net;
    net.rules = {rule("watch", 100, 0x04, PSX_HOST_RULE_OBSERVERS)};
    net.mask = 3;
    // No players are added, so only the deadline can act on this observer. Its limit is twice the
    // 15 s of a player.
    NpHostGate* o = net.observer(caps_offering(net.rules.data(), 1));
    np_host_gate_deadline(o, 1000);
    np_host_gate_deadline(o, 1000 + 29999);
    EXPECT_EQ(o->error, 0) << "an observer waits 30 s";
    np_host_gate_deadline(o, 1000 + 30000);
    EXPECT_EQ(o->error, NP_HOST_GATE_TIMEOUT);
}

}  // namespace
