// The launcher's C records: the slots of the two tables sit where their numbers say, the settings
// record's last byte is the last controller name's, and C and C++ see one layout.
#include <gtest/gtest.h>

#include <cstddef>

#include "launcher/capi/launcher_capi_layout.h"

// Checks that the launcher's C structs keep the layout that code on both sides of the interface
// relies on. launcher_c_layout, compiled as C, returns one size or offset per index, and the first
// test compares these with what C++ computes from the same header. The other tests pin slots,
// table sizes and text widths to fixed numbers, so a moved or resized member fails here.
extern "C" size_t launcher_c_layout(int which);

namespace {

TEST(LauncherRecords, CAndCxxAgreeOnTheLayout) {
    // Entry i must be the same expression as case i of launcher_c_layout, so a new one goes at the
    // same place in both. An index without a case gives 0 there.
    const size_t cxx[] = {
        sizeof(HolvanLauncherCSettings),
        sizeof(HolvanLauncherCGameInfo),
        sizeof(HolvanLauncherCModProvider),
        sizeof(HolvanLauncherCNetplayCallbacks),
        offsetof(HolvanLauncherCSettings, netplay_launch),
        offsetof(HolvanLauncherCSettings, pad_name),
        offsetof(HolvanLauncherCGameInfo, mod_provider),
        offsetof(HolvanLauncherCGameInfo, default_settings),
        offsetof(HolvanLauncherCModProvider, hide_hidden_features),
        offsetof(HolvanLauncherCNetplayCallbacks, connection_type_label),
        sizeof(HolvanLauncherCDiscVerify),
        sizeof(HolvanLauncherCModFeature),
    };
    for (int i = 0; i < int(std::size(cxx)); ++i) EXPECT_EQ(launcher_c_layout(i), cxx[i]) << "entry " << i;
}

// Slot n of a table is the n-th pointer-sized member after user_data.
TEST(LauncherRecords, TableSlotsSitAtTheirNumbers) {
    struct Case {
        size_t offset;
        int slot;
    };
    // user_data takes the first pointer's place, so slot 13 starts at 13 * sizeof(void*), byte 104
    // with 8-byte pointers.
    const Case cases[] = {
        {offsetof(HolvanLauncherCModProvider, package_count), 1},
        {offsetof(HolvanLauncherCModProvider, error), 13},
        {offsetof(HolvanLauncherCModProvider, feature_set_option), 19},
        {offsetof(HolvanLauncherCModProvider, archive_extension), 22},
        {offsetof(HolvanLauncherCModProvider, commit_netplay), 24},
        {offsetof(HolvanLauncherCModProvider, hide_hidden_features), 30},
        {offsetof(HolvanLauncherCModProvider, feature_set_quick), 33},
        {offsetof(HolvanLauncherCModProvider, preset_apply), 40},
        {offsetof(HolvanLauncherCNetplayCallbacks, default_url), 1},
        {offsetof(HolvanLauncherCNetplayCallbacks, player_name), 7},
        {offsetof(HolvanLauncherCNetplayCallbacks, in_lobby), 16},
        {offsetof(HolvanLauncherCNetplayCallbacks, input_delay_get), 32},
        {offsetof(HolvanLauncherCNetplayCallbacks, rollback_get), 39},
        {offsetof(HolvanLauncherCNetplayCallbacks, room_max_players), 116},
        {offsetof(HolvanLauncherCNetplayCallbacks, max_players_set), 117},
        {offsetof(HolvanLauncherCNetplayCallbacks, connection_type_label), 125},
    };
    for (const Case& c : cases) EXPECT_EQ(c.offset, size_t(c.slot) * sizeof(void*)) << "slot " << c.slot;
    // Shares slot 30 with hide_hidden_features: with 8-byte pointers they start at bytes 240 and
    // 244.
    EXPECT_EQ(offsetof(HolvanLauncherCModProvider, prepare_before_launch), 30 * sizeof(void*) + 4);
    // The last slot is 40, and user_data makes it 41 places: nothing may follow preset_apply.
    EXPECT_EQ(sizeof(HolvanLauncherCModProvider), 41 * sizeof(void*));
    EXPECT_EQ(sizeof(HolvanLauncherCNetplayCallbacks), 126 * sizeof(void*));
}

TEST(LauncherRecords, TextWidthsAreTheInterfaceOnes) {
    // Only named inside sizeof, which does not evaluate it, so it needs no initial value.
    HolvanLauncherCSettings s;
    EXPECT_EQ(sizeof s.bios_path, 512u);
    EXPECT_EQ(sizeof s.memcard_path, 2u * 512u);
    EXPECT_EQ(sizeof s.guid, 8u * 40u);
    EXPECT_EQ(sizeof s.identity, 8u * 65u);
    EXPECT_EQ(sizeof s.pad_name, 8u * 64u);
    // The product only fixes the total, here 768 bytes; a changed split between the dimensions
    // would still pass.
    EXPECT_EQ(sizeof s.key_binds, 8u * 24u * 4u);
    EXPECT_EQ(sizeof s.renderer_id, 64u);
    // Init forces the record's last byte to zero: it must end the last text.
    EXPECT_EQ(offsetof(HolvanLauncherCSettings, pad_name) + sizeof s.pad_name, sizeof s);
    HolvanLauncherCDiscVerify v;
    EXPECT_EQ(sizeof v.toc_fingerprint, 65u);
    EXPECT_EQ(sizeof v.detail, 160u);
    EXPECT_EQ(sizeof v.expected_serials, 96u);
    HolvanLauncherCModResource r;
    EXPECT_EQ(sizeof r.path, 1024u);
    HolvanLauncherCModTextPath t;
    EXPECT_EQ(sizeof t.patterns, 8u * 64u);
}

}  // namespace
