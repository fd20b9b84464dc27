// A guest program of ours and the module that covers its functions: the candidates register valid
// against the program's bytes, an interpreted run leaves them valid without a byte being read, and
// the program's own store into one function's code makes that candidate, and only it, stale.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "overlay_units_symbols.h"
#include "runtime/native/overlay_loader.h"
#include "tests/guest/guest_machine.h"
#include "tests/overlay/overlay_test_tree.h"

class OverlayGuestProgram : public OverlayTreeTest {};

TEST_F(OverlayGuestProgram, GuestStoreMakesItsFunctionStale) {
    guest_test::GuestMachine machine;
    ASSERT_TRUE(machine.load_file(OVL_UNITS_BIN));
    struct Unit {
        uint32_t address, size;
        const char* name;
    };
#define UNIT_ROW(hex, address, size, name) Unit{address, size, #name},
    const std::vector<Unit> units = {OVERLAY_UNITS(UNIT_ROW)};
#undef UNIT_ROW
    ASSERT_EQ(units.size(), 3u);
    std::vector<OvlFn> fns;
    for (const Unit& u : units) fns.push_back({u.address, {{u.address, u.size}}});  // CRCs of the loaded bytes
    const std::string path = add("gcc", "", "00010000_00000001.so", OVL_UNITS_MODULE, ovl_manifest(fns, nullptr, "0E7A11F0C0DE"));
    ASSERT_EQ(init(), 0);
    ASSERT_EQ(load_one_dll_impl(path.c_str(), nullptr), 3) << overlay_loader_last_msg();
    EXPECT_EQ(g_overlay_loader_stats.valid, 3);

    auto candidate_of = [](const Unit& u) { return overlay_exact_first(u.address & 0x1FFFFFFF); };
    for (const Unit& u : units) {
        ASSERT_GE(candidate_of(u), 0) << u.name;
        EXPECT_EQ(overlay_candidate(candidate_of(u))->state, OVERLAY_CAND_VALID) << u.name;
    }

    const uint32_t checksum = machine.run(guest_test::kGuestLoadAddress, 0);
    for (const Unit& u : units) EXPECT_EQ(overlay_candidate_validate(candidate_of(u)), OVERLAY_VALID_FAST) << u.name;

    const Unit* spare = nullptr;
    for (const Unit& u : units) spare = std::strcmp(u.name, "unit_spare") == 0 ? &u : spare;
    ASSERT_NE(spare, nullptr);
    const uint32_t first_word = machine.read_word(spare->address);
    EXPECT_EQ(machine.run(guest_test::kGuestLoadAddress, 1), checksum);
    ASSERT_EQ(machine.read_word(spare->address), first_word ^ 1u);  // the program rewrote its code
    for (const Unit& u : units) {
        const OverlayValidation v = overlay_candidate_validate(candidate_of(u));
        if (&u == spare) EXPECT_EQ(v, OVERLAY_STALE_REHASH) << u.name;
        else EXPECT_TRUE(overlay_validation_ok(v)) << u.name;
    }
    EXPECT_EQ(g_overlay_loader_stats.valid, 2);
    EXPECT_EQ(g_overlay_loader_stats.invalidations, 1u);
}
