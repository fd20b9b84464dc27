// Digest confirmation over consecutive agreeing ticks (one peer and several), mismatches and the
// stale-gap heal; the per-epoch readiness quorum and its view of the seats' notes.
#include <gtest/gtest.h>

#include <memory>

#include "libs/netplay/hvnt_hash_confirm.h"
#include "libs/netplay/hvnt_rb_quorum.h"

namespace {

// The record is large; keep it off the stack.
std::unique_ptr<HvntHashConfirm> fresh(uint32_t mask = 0) {
    auto hc = std::make_unique<HvntHashConfirm>();
    hvnt_hc_set_peer_mask(hc.get(), mask);
    hvnt_hc_reset(hc.get());
    return hc;
}

TEST(HvntHashConfirm, ConfirmsOnlyConsecutiveAgreeingTicks) {
    auto hc = fresh();
    hvnt_hc_prime_after(hc.get(), 4);
    EXPECT_EQ(hvnt_hc_resolved_through(hc.get()), 4u);
    hvnt_hc_note_local(hc.get(), 5, 0x55);
    hvnt_hc_note_local(hc.get(), 6, 0x66);
    hvnt_hc_note_peer(hc.get(), 6, 0x66);
    EXPECT_EQ(hvnt_hc_resolved_through(hc.get()), 4u) << "tick 5 lacks the peer's digest";
    EXPECT_FALSE(hvnt_hc_confirm_through(hc.get(), 5));
    hvnt_hc_note_peer(hc.get(), 5, 0x55);
    EXPECT_EQ(hvnt_hc_resolved_through(hc.get()), 6u) << "5 and 6 at once";
    EXPECT_TRUE(hvnt_hc_confirm_through(hc.get(), 6));

    hvnt_hc_note_local(hc.get(), 7, 0x77);
    hvnt_hc_note_peer(hc.get(), 7, 0x78);
    hvnt_hc_note_local(hc.get(), 8, 0x88);
    hvnt_hc_note_peer(hc.get(), 8, 0x88);
    EXPECT_EQ(hvnt_hc_resolved_through(hc.get()), 6u) << "a mismatch at 7 stops confirmation";
    uint32_t tick = 0, local = 0, peer = 0;
    ASSERT_EQ(hvnt_hc_peek_mismatch(hc.get(), &tick, &local, &peer), 1);
    EXPECT_EQ(tick, 7u);
    EXPECT_EQ(local, 0x77u);
    EXPECT_EQ(peer, 0x78u);
    EXPECT_EQ(hvnt_hc_heal_stale_gap(hc.get()), 0) << "no gap: tick 7 has both digests";

    // A slot reused 128 ticks later answers for its new tick only.
    uint32_t d = 0;
    EXPECT_EQ(hvnt_hc_local_digest(hc.get(), 8, &d), 1);
    hvnt_hc_note_local(hc.get(), 8 + 128, 0x99);
    EXPECT_EQ(hvnt_hc_local_digest(hc.get(), 8, &d), 0);
    EXPECT_EQ(hvnt_hc_peer_digest(hc.get(), 8, &d), 1);

    auto fresh_start = fresh();
    hvnt_hc_note_local(fresh_start.get(), 0, 1);
    hvnt_hc_note_peer(fresh_start.get(), 0, 1);
    EXPECT_TRUE(hvnt_hc_confirm_through(fresh_start.get(), 0)) << "confirmation starts at tick 0";
    // With a single peer the seat is not looked at, but a seat that cannot exist is still refused.
    hvnt_hc_note_local(fresh_start.get(), 1, 7);
    for (int bad : {8, -1}) hvnt_hc_note_peer_from(fresh_start.get(), bad, 1, 7);
    EXPECT_EQ(hvnt_hc_peer_digest(fresh_start.get(), 1, &d), 0) << "no such seat";
    EXPECT_EQ(hvnt_hc_resolved_through(fresh_start.get()), 0u);
    hvnt_hc_note_peer_from(fresh_start.get(), 1, 1, 7);
    EXPECT_EQ(hvnt_hc_resolved_through(fresh_start.get()), 1u);
    hvnt_hc_note_local(nullptr, 1, 1);
    EXPECT_EQ(hvnt_hc_resolved_through(nullptr), 0u);
}

TEST(HvntHashConfirm, SeveralPeersDecideAfterTheLastReport) {
    auto hc = fresh(0x0E);  // seats 1, 2 and 3
    EXPECT_EQ(hvnt_hc_peer_mask(hc.get()), 0x0Eu);
    hvnt_hc_prime_after(hc.get(), 9);
    EXPECT_EQ(hvnt_hc_peer_mask(hc.get()), 0x0Eu) << "priming keeps the mask";
    hvnt_hc_note_local(hc.get(), 10, 0xA);
    hvnt_hc_note_peer_from(hc.get(), 1, 10, 0xA);
    hvnt_hc_note_peer_from(hc.get(), 2, 10, 0xA);
    hvnt_hc_note_peer_from(hc.get(), 0, 10, 0xA);  // not in the mask
    hvnt_hc_note_peer_from(hc.get(), 9, 10, 0xA);  // no such seat
    EXPECT_EQ(hvnt_hc_resolved_through(hc.get()), 9u) << "seat 3 has not reported";
    hvnt_hc_note_peer_from(hc.get(), 3, 10, 0xA);
    EXPECT_EQ(hvnt_hc_resolved_through(hc.get()), 10u);

    // Two agree with us, one does not: the conflict blocks confirmation.
    hvnt_hc_note_local(hc.get(), 11, 0xB);
    hvnt_hc_note_peer_from(hc.get(), 1, 11, 0xB);
    hvnt_hc_note_peer_from(hc.get(), 2, 11, 0xB);
    hvnt_hc_note_peer_from(hc.get(), 3, 11, 0xC);
    EXPECT_EQ(hvnt_hc_resolved_through(hc.get()), 10u);
    uint32_t tick = 0, local = 0, peer = 0;
    ASSERT_EQ(hvnt_hc_peek_mismatch(hc.get(), &tick, &local, &peer), 1);
    EXPECT_EQ(tick, 11u);
    EXPECT_EQ(local, 0xBu);
    EXPECT_EQ(peer, 0xCu) << "the peer that differs from us";
}

TEST(HvntHashConfirm, HealStaleGapJumpsToTheNewestAgreedTick) {
    auto hc = fresh();
    hvnt_hc_prime_after(hc.get(), 20);
    for (uint32_t t : {24u, 25u, 27u}) {
        hvnt_hc_note_local(hc.get(), t, t);
        hvnt_hc_note_peer(hc.get(), t, t);
    }
    hvnt_hc_note_local(hc.get(), 30, 30);  // only ours: not agreed yet, not a mismatch either
    EXPECT_EQ(hvnt_hc_resolved_through(hc.get()), 20u);
    ASSERT_EQ(hvnt_hc_heal_stale_gap(hc.get()), 1);
    EXPECT_EQ(hvnt_hc_resolved_through(hc.get()), 27u);

    auto bad = fresh();
    hvnt_hc_prime_after(bad.get(), 20);
    hvnt_hc_note_local(bad.get(), 24, 1);
    hvnt_hc_note_peer(bad.get(), 24, 1);
    hvnt_hc_note_local(bad.get(), 26, 1);
    hvnt_hc_note_peer(bad.get(), 26, 2);
    EXPECT_EQ(hvnt_hc_heal_stale_gap(bad.get()), 0) << "a divergence lies ahead";
    EXPECT_EQ(hvnt_hc_resolved_through(bad.get()), 20u);

    auto unprimed = fresh();
    EXPECT_EQ(hvnt_hc_heal_stale_gap(unprimed.get()), 0) << "nothing confirmed yet";

    // A realignment restarted the confirmations after 20: we committed 21 on, but the peer's
    // commits of 21..23 went out before and were cleared here, and it repeats none of them. While
    // the peer has agreed only a few ticks on, its digest of 21 may just be late.
    auto lost = fresh();
    hvnt_hc_prime_after(lost.get(), 20);
    for (uint32_t t = 21; t <= 60; ++t) hvnt_hc_note_local(lost.get(), t, t);
    for (uint32_t t = 24; t <= 25; ++t) hvnt_hc_note_peer(lost.get(), t, t);
    EXPECT_EQ(hvnt_hc_heal_stale_gap(lost.get()), 0) << "21 may still come";
    EXPECT_EQ(hvnt_hc_resolved_through(lost.get()), 20u);
    for (uint32_t t = 26; t <= 53; ++t) hvnt_hc_note_peer(lost.get(), t, t);
    ASSERT_EQ(hvnt_hc_heal_stale_gap(lost.get()), 1);
    EXPECT_EQ(hvnt_hc_resolved_through(lost.get()), 53u);

    // The peer's digest of the next tick is there but ours is not yet: ours will come.
    auto behind = fresh();
    hvnt_hc_prime_after(behind.get(), 20);
    hvnt_hc_note_peer(behind.get(), 21, 21);
    hvnt_hc_note_local(behind.get(), 22, 22);
    hvnt_hc_note_peer(behind.get(), 22, 22);
    EXPECT_EQ(hvnt_hc_heal_stale_gap(behind.get()), 0);
    EXPECT_EQ(hvnt_hc_resolved_through(behind.get()), 20u);
}

// An episode commits at tick 100 while the peer, having committed first, already plays on: its
// commits of the ticks past 100 arrived before ours, and it sends none of them again. They must
// still confirm our own digests of those ticks as we play them.
TEST(HvntHashConfirm, ACommitKeepsThePeersDigestsOfLaterTicks) {
    struct Case {
        const char* what;
        uint32_t mask;          // 0 = one peer; else seats 1 and 2
        uint32_t peer_lo, peer_hi;  // the peers' digests received before the commit
        uint32_t local_lo, local_hi;  // ours, noted after it
        uint32_t bad;           // a peer digest that differs from ours, 0 = none
        uint32_t resolved;      // confirmed through, after a heal
        uint32_t mismatch;      // the mismatch shown, 0 = none
    };
    const Case cases[] = {
        {"we play the ticks the peer already played", 0, 101, 140, 101, 140, 0, 140, 0},
        {"two peers played on", 0x06, 101, 140, 101, 140, 0, 140, 0},
        // We ran 101..110 at the tip, uncommitted, while the peer played them: our digests of
        // them never come, and once both agree far enough past they are counted lost.
        {"we held the tip longer", 0, 101, 150, 111, 150, 0, 150, 0},
        {"a held digest that differs is a mismatch", 0, 101, 140, 101, 140, 117, 116, 117},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto hc = fresh(c.mask);
        hvnt_hc_prime_after(hc.get(), 80);
        for (uint32_t t = 81; t <= 100; ++t) hvnt_hc_note_local(hc.get(), t, t);
        hvnt_hc_note_local(hc.get(), 101, 0xDEAD);  // our own run past the tip is void
        const auto note_peers = [&](uint32_t t) {
            const uint32_t d = t == c.bad ? t + 1 : t;
            if (c.mask == 0) hvnt_hc_note_peer(hc.get(), t, d);
            for (int seat = 1; seat <= 2 && c.mask; ++seat) hvnt_hc_note_peer_from(hc.get(), seat, t, d);
        };
        for (uint32_t t = c.peer_lo; t <= c.peer_hi; ++t) note_peers(t);
        EXPECT_EQ(hvnt_hc_resolved_through(hc.get()), 80u);

        hvnt_hc_commit_through(hc.get(), 100);
        EXPECT_EQ(hvnt_hc_resolved_through(hc.get()), 100u);
        EXPECT_EQ(hvnt_hc_peer_mask(hc.get()), c.mask);
        uint32_t d = 0;
        EXPECT_EQ(hvnt_hc_local_digest(hc.get(), 101, &d), 0);
        for (uint32_t t = c.local_lo; t <= c.local_hi; ++t) hvnt_hc_note_local(hc.get(), t, t);
        hvnt_hc_heal_stale_gap(hc.get());
        EXPECT_EQ(hvnt_hc_resolved_through(hc.get()), c.resolved);
        uint32_t tick = 0, local = 0, peer = 0;
        EXPECT_EQ(hvnt_hc_peek_mismatch(hc.get(), &tick, &local, &peer), c.mismatch ? 1 : 0);
        EXPECT_EQ(tick, c.mismatch);
    }

    // Two peers, one reported 101 before the commit and one after: decided at the second.
    auto split = fresh(0x06);
    hvnt_hc_prime_after(split.get(), 100);
    hvnt_hc_note_peer_from(split.get(), 1, 101, 101);
    hvnt_hc_commit_through(split.get(), 100);
    hvnt_hc_note_local(split.get(), 101, 101);
    EXPECT_EQ(hvnt_hc_resolved_through(split.get()), 100u);
    hvnt_hc_note_peer_from(split.get(), 2, 101, 101);
    EXPECT_EQ(hvnt_hc_resolved_through(split.get()), 101u);
    hvnt_hc_commit_through(nullptr, 1);
}

TEST(HvntRbQuorum, NotesReadinessAndAgreement) {
    HvntRbQuorum q;
    hvnt_rb_quorum_reset(&q, 0x07, 5);
    const uint32_t a[4] = {1, 2, 3, 4}, b[4] = {1, 2, 9, 4};
    EXPECT_EQ(hvnt_rb_quorum_note(&q, 3, 5, a, true), 0) << "not expected";
    EXPECT_EQ(hvnt_rb_quorum_note(&q, 0, 6, a, true), 0) << "another epoch";
    EXPECT_EQ(hvnt_rb_quorum_note(&q, 8, 5, a, true), 0);
    EXPECT_EQ(q.noted_mask, 0u) << "refusals change nothing";
    ASSERT_EQ(hvnt_rb_quorum_note(&q, 0, 5, a, true), 1);
    ASSERT_EQ(hvnt_rb_quorum_note(&q, 1, 5, a, false), 1);
    EXPECT_FALSE(hvnt_rb_quorum_complete(&q));
    EXPECT_EQ(hvnt_rb_quorum_missing(&q), 0x4u);
    ASSERT_EQ(hvnt_rb_quorum_note(&q, 2, 5, b, true), 1);
    EXPECT_TRUE(hvnt_rb_quorum_complete(&q));
    EXPECT_FALSE(hvnt_rb_quorum_all_ready(&q));
    EXPECT_EQ(hvnt_rb_quorum_not_ready(&q), 0x2u);
    ASSERT_EQ(hvnt_rb_quorum_note(&q, 1, 5, a, true), 1);
    EXPECT_TRUE(hvnt_rb_quorum_all_ready(&q));

    uint32_t out[4];
    int diff = 7;
    EXPECT_EQ(hvnt_rb_quorum_view(&q, nullptr, out, &diff), 0);
    EXPECT_EQ(diff, 2);
    EXPECT_EQ(out[2], 3u) << "the reference seat's word";
    EXPECT_EQ(hvnt_rb_quorum_view(&q, a, out, &diff), 0);
    EXPECT_EQ(out[2], 9u) << "the word that differs from ours";
    EXPECT_EQ(out[0], 1u);

    hvnt_rb_quorum_reset(&q, 0x06, 6);
    EXPECT_EQ(hvnt_rb_quorum_view(&q, nullptr, out, &diff), 0) << "nobody reported";
    EXPECT_EQ(diff, -1);
    hvnt_rb_quorum_note(&q, 2, 6, nullptr, false);
    EXPECT_EQ(hvnt_rb_quorum_view(&q, nullptr, out, &diff), 1);
    EXPECT_EQ(out[0], 0u) << "a null note is zeros";
    EXPECT_FALSE(hvnt_rb_quorum_complete(nullptr));
}

TEST(HvntRbQuorum, SoleSeat) {
    struct Case {
        uint32_t mask;
        int seat;
    };
    for (const Case c : {Case{0x04, 2}, Case{0x01, 0}, Case{0x80, 7}, Case{0x06, -1}, Case{0, -1}, Case{0x100, -1}})
        EXPECT_EQ(hvnt_rb_quorum_sole_seat(c.mask), c.seat) << c.mask;
}

}  // namespace
