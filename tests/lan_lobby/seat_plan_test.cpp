// Tests of the seat plan (room seats to dense session slots) and the session BIOS token.
#include <gtest/gtest.h>

#include <vector>

#include "runtime/netplay/adapter/match_start.h"

namespace {

// Checks how a list of occupied seats becomes a dense session plan, and which BIOS names the
// session token keeps. Each row plans into its own AeSlotPlan: the host takes slot 0 and the
// guests follow by ascending seat number, so seats 0, 5, 2 put local seat 5 in slot 2 with mask 7.
// An empty list still gives two seats and mask 3.
TEST(SeatPlan, MapsOccupiedSeatsInWireOrder) {
    struct Case {
        std::vector<int32_t> wire;
        int host, local;
        bool is_host;
        int local_slot, count;
        uint32_t mask;
        std::vector<int32_t> guests;
    };
    const Case cases[] = {
        {{0, 5, 2}, 0, 0, true, 0, 3, 7, {2, 5}},
        {{0, 5, 2}, 0, 5, false, 2, 3, 7, {2, 5}},
        {{0, 3, 5}, 0, 3, false, 1, 3, 7, {3, 5}},
        {{}, 0, 4, false, -1, 2, 3, {}},
        {{0, -1, 0}, 0, 0, true, 0, 2, 3, {}},          // nothing but the host
        {{1, 4, 4, -3}, 1, 4, false, 1, 2, 3, {4}},      // repeats and negatives skipped
        {{0, 2}, 0, 6, false, -1, 2, 3, {2}},            // a peer without a seat
        {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 0, 9, false, -1, 9, 511, {1, 2, 3, 4, 5, 6, 7, 8}},
    };
    for (const Case& c : cases) {
        AeSlotPlan plan;
        ae_np_plan_session_slots(c.wire.data(), static_cast<int>(c.wire.size()), c.host, c.local, c.is_host, &plan);
        EXPECT_EQ(plan.local_slot, c.local_slot) << c.wire.size();
        EXPECT_EQ(plan.seat_count, c.count) << c.wire.size();
        EXPECT_EQ(plan.seat_mask, c.mask) << c.wire.size();
        EXPECT_EQ(plan.host_wire_slot, c.host);
        // Entries past the planned guests must read -1. The ten-seat row fills all eight, which
        // leaves seat 9 without a slot.
        for (int k = 0; k < 8; ++k)
            EXPECT_EQ(plan.guest_wire_slots[k], k < static_cast<int>(c.guests.size()) ? c.guests[k] : -1) << k;
    }
    ae_np_plan_session_slots(nullptr, 3, 0, 0, true, nullptr);  // ignored
}

TEST(SeatPlan, SessionBiosTokenKeepsOnlyKnownNames) {
    ae_np_set_session_bios_token("scph1001", 0x1234abcdu);
    EXPECT_STREQ(ae_np_session_bios_token(), "scph1001");
    EXPECT_EQ(ae_np_session_bios_crc(), 0x1234abcdu);
    ae_np_set_session_bios_token("vesbios", 0x1234abcdu);
    EXPECT_STREQ(ae_np_session_bios_token(), "vesbios");
    // The same CRC was passed as for scph1001, but vesbios is stored with 0.
    EXPECT_EQ(ae_np_session_bios_crc(), 0u);
    // An unknown name clears the token set before it, as null does.
    ae_np_set_session_bios_token("other", 5);
    EXPECT_STREQ(ae_np_session_bios_token(), "");
    ae_np_set_session_bios_token(nullptr, 5);
    EXPECT_STREQ(ae_np_session_bios_token(), "");
}

}  // namespace
