// Players, ports and the multitap; console memory cards with the blank card read back by the
// runtime's own card reader; host card slots; the launch gate.
#include <gtest/gtest.h>

#include <cstring>

#include "launcher/model/launcher_cards.h"
#include "launcher/model/launcher_media.h"
#include "launcher/model/launcher_setup.h"
#include "runtime/devices/memcard.h"
#include "tests/launcher/launcher_fakes.h"
#include "tests/support/test_files.h"

namespace fs = std::filesystem;

TEST(LauncherCards, PlayersPortsAndMultitap) {
    PsxHost host;
    host.info.players = 4;
    auto m = built_model(&host.settings, &host.info);
    m->settings.multitap = 0;
    EXPECT_EQ(launcher_model_visible_player_count(m.get()), 2);
    EXPECT_TRUE(launcher_model_multitap_available(m.get()));
    launcher_model_toggle_multitap(m.get());
    EXPECT_EQ(launcher_model_visible_player_count(m.get()), 4);
    EXPECT_EQ(launcher_model_player_tabs(m.get()), 4);
    // Player indices start at 0, so 3 is the fourth tab. Turning the multitap off leaves two
    // players, and the selection is pulled back to 1, the last one still visible.
    m->config_player = 3;
    launcher_model_toggle_multitap(m.get());
    EXPECT_EQ(m->config_player, 1);
    EXPECT_EQ(launcher_model_visible_player_count(m.get()), 2);

    // Bits 0 and 2 are set, so there are two tabs: player 0 maps to port 0 and player 1 to port 2,
    // skipping the clear bit 1. Indices outside the set ports give -1.
    m->port_mask = 0b0101;
    EXPECT_EQ(launcher_model_player_tabs(m.get()), 2);
    EXPECT_EQ(launcher_model_controller_port(m.get(), 0), 0);
    EXPECT_EQ(launcher_model_controller_port(m.get(), 1), 2);
    EXPECT_EQ(launcher_model_controller_port(m.get(), 2), -1);
    EXPECT_EQ(launcher_model_controller_port(m.get(), -1), -1);

    // One player with a mouse shows the second port too.
    PsxHost one;
    one.info.players = 1;
    one.info.mouse_offered = 1;
    auto solo = built_model(&one.settings, &one.info);
    EXPECT_EQ(launcher_model_visible_player_count(solo.get()), 1);
    solo->settings.source[1] = 3;
    EXPECT_EQ(launcher_model_visible_player_count(solo.get()), 2);
    EXPECT_EQ(launcher_model_memcard_slot_count(solo.get(), 3), 2);
    // A limit of 0 means no limit: the 3 slots asked for are then returned in full, where the same
    // call gave 2 before.
    solo->card_slot_limit = 0;
    EXPECT_EQ(launcher_model_memcard_slot_count(solo.get(), 3), 3);
}

TEST(LauncherCards, BlankCardBytesAndTheRuntimeReadsItAsEmpty) {
    TempDir dir("lm-card");
    const fs::path path = dir / "card1.mcd";
    ASSERT_EQ(holvanui_memcard_format_file(path.string().c_str()), 0);
    const std::vector<uint8_t> b = file_bytes(path);
    // An assertion, not an expectation, because the checks below index into the bytes without
    // testing the size again.
    ASSERT_EQ(b.size(), size_t(HOLVANUI_MEMCARD_SIZE));
    EXPECT_EQ(b[0], 'M');
    EXPECT_EQ(b[1], 'C');
    // The last byte of a 128-byte frame is the XOR of the 127 before it. With only 'M' and 'C'
    // non-zero that is 0x4D ^ 0x43 = 0x0E.
    EXPECT_EQ(b[127], 0x0E);
    // Steps through frames 1 to 15, the directory entries, one for each of the card's 15 save
    // blocks.
    for (size_t off = 0x80; off <= 0x780; off += 0x80) {
        EXPECT_EQ(b[off], 0xA0) << off;
        EXPECT_EQ(b[off + 8], 0xFF) << off;
        EXPECT_EQ(b[off + 127], 0xA0) << off;
    }
    for (size_t i = 0x2000; i < b.size(); ++i) ASSERT_EQ(b[i], 0xFF) << i;
    // 0x1F80 / 128 = 63, so the last frame of the first block must be a copy of frame 0.
    EXPECT_TRUE(std::equal(b.begin() + 0x1F80, b.begin() + 0x2000, b.begin()));
    // 64 frames of 128 bytes make up the first 0x2000 bytes. The data after them is plain 0xFF and
    // carries no checksums.
    for (int frame = 0; frame < 64; ++frame) {
        uint8_t x = 0;
        for (int k = 0; k < 127; ++k) x ^= b[size_t(frame) * 128 + size_t(k)];
        EXPECT_EQ(x, b[size_t(frame) * 128 + 127]) << frame;
    }
    MemcardSummary summary{};
    ASSERT_EQ(memcard_summary_path(path.string().c_str(), &summary), 0);
    EXPECT_TRUE(summary.exists);
    EXPECT_TRUE(summary.formatted);
    EXPECT_EQ(summary.used_entries, 0u);
    // A second format at the same path fails and leaves the file as it was.
    EXPECT_EQ(holvanui_memcard_format_file(path.string().c_str()), -1);
    EXPECT_EQ(holvanui_memcard_format_file(""), -1);
}

namespace {

// Returns 1 because the inspection itself worked; the missing format is reported only through the
// field.
int inspect_unformatted(const char*, HolvanLauncherCMemcard* out) {
    out->formatted = 0;
    return 1;
}
int inspect_two_saves(const char*, HolvanLauncherCMemcard* out) {
    out->formatted = 1;
    out->used_blocks = 2;
    // Blocks 0 and 4 become bits 0 and 4 of the mask the model returns, hence 0b10001 in the test
    // below.
    out->block_used[0] = out->block_used[4] = 1;
    return 1;
}

}  // namespace

TEST(LauncherCards, ConsoleCardsSelectInspectAndNewOverAnExistingFile) {
    TempDir dir("lm-cards");
    PsxHost host;
    host.info.inspect_memcard = inspect_two_saves;
    auto m = built_model(&host.settings, &host.info);
    const fs::path used = dir.write("used.mcd", "x");
    launcher_model_set_memcard_path(m.get(), 0, used.string().c_str());
    EXPECT_TRUE(m->card_inspected[0]);
    EXPECT_EQ(launcher_model_memcard_blocks_used(m.get(), 0), 0b10001);
    // Swapping the inspector lets the same file give a different result in slot 1.
    m->card_inspect = inspect_unformatted;
    launcher_model_set_memcard_path(m.get(), 1, used.string().c_str());
    EXPECT_TRUE(m->card_inspected[1]);
    EXPECT_FALSE(m->card_formatted[1]);
    // Inspected but unformatted yields an empty mask, not the sample blocks shown for a card
    // without inspection.
    EXPECT_EQ(launcher_model_memcard_blocks_used(m.get(), 1), 0);

    // New over an existing file: nothing changes and the file stays.
    const fs::path taken = dir.write("taken.mcd", "precious");
    launcher_model_new_memcard(m.get(), 1, taken.string().c_str());
    EXPECT_EQ(std::string(m->settings.memcard_path[1]), used.string());
    // "precious" is 8 bytes long, so a blank card written over it would show up as a changed size.
    EXPECT_EQ(file_bytes(taken).size(), 8u);
    const fs::path fresh = dir / "fresh.mcd";
    launcher_model_new_memcard(m.get(), 1, fresh.string().c_str());
    EXPECT_EQ(std::string(m->settings.memcard_path[1]), fresh.string());
    EXPECT_TRUE(m->card_fresh[1]);
    // A card nobody inspects shows the panel's samples.
    m->card_inspect = nullptr;
    // Removing the callback does not undo the earlier inspection of slot 0, so its flag is cleared
    // by hand.
    m->card_inspected[0] = 0;
    // This is a block mask too: 37 is 0b100101, that is blocks 0, 2 and 5.
    EXPECT_EQ(launcher_model_memcard_blocks_used(m.get(), 0), 37);
}

namespace {

struct HostSlots {
    std::string selected[2];
    bool usable = true;
    int selects = 0;
};

// Returns 0 for success and non-zero with an error text, the reverse of
// launcher_model_select_card_path, which returns 1 when the card was taken. A refused path leaves
// `selected` and the counter as they were.
int host_select(void* user, int slot, const char* path, char* error, int size) {
    auto* h = static_cast<HostSlots*>(user);
    if (std::strstr(path, "bad")) {
        std::snprintf(error, size_t(size), "%s", "Card is locked.");
        return 1;
    }
    h->selected[slot] = path;
    ++h->selects;
    return 0;
}
int host_inspect(void* user, int, const char*, LauncherHostCardInfo* out) {
    // Deliberately odd values: the test expects the model to reduce ok = 7 to 1 and to cap used =
    // 99 at the capacity of 10.
    out->ok = static_cast<HostSlots*>(user)->usable ? 7 : 0;
    out->capacity = 10;
    out->used = 99;
    return 0;
}

}  // namespace

TEST(LauncherCards, HostSlotsAndTheLaunchGate) {
    CartHost host("DREAMCAST BIOS");
    auto m = host.build();
    ASSERT_EQ(m->profile->save_kind, 3);
    HostSlots state;
    LauncherHostCards cards{};
    cards.present = &state;
    cards.slot_count = 2;
    cards.user = &state;
    cards.select = host_select;
    cards.inspect = host_inspect;
    m->host_cards = &cards;
    EXPECT_EQ(launcher_model_host_card_slot_count(m.get()), 2);
    // 511 characters is the longest path accepted and 512 the first one refused, so the limit is
    // tested from both sides.
    const std::string ok511(511, 'a'), long512(512, 'a');
    EXPECT_EQ(launcher_model_select_card_path(m.get(), 0, ok511.c_str(), 0), 1);
    EXPECT_TRUE(m->card_info_valid[0]);
    EXPECT_EQ(m->card_info[0].ok, 1u);
    EXPECT_EQ(m->card_info[0].used, 10);
    EXPECT_EQ(launcher_model_select_card_path(m.get(), 0, long512.c_str(), 0), 0);
    EXPECT_STREQ(m->card_error[0], "The memory-card path is too long.");
    EXPECT_EQ(launcher_model_select_card_path(m.get(), 1, "/cards/bad.vmu", 0), 0);
    EXPECT_STREQ(m->card_error[1], "Card is locked.");
    // The last argument asks for a new card. `cards` was zeroed and only select and inspect were
    // filled in, so there is nothing to create one with.
    EXPECT_EQ(launcher_model_select_card_path(m.get(), 1, "/cards/b.vmu", 1), 0);
    EXPECT_STREQ(m->card_error[1], "Creating memory cards is unavailable.");
    m->game_running = 1;
    EXPECT_EQ(launcher_model_select_card_path(m.get(), 1, "/cards/b.vmu", 0), 0);
    EXPECT_STREQ(m->card_error[1], "Close the game before changing memory cards.");
    m->game_running = 0;

    // An unusable card in slot 0 holds Play.
    state.usable = false;
    // The model works from the stored result of the last inspection, so a change in the host's
    // state counts only after a refresh.
    launcher_model_refresh_host_cards(m.get());
    // The result is a slot index, so 0 means that the first slot is blocking, not that none is.
    EXPECT_EQ(launcher_model_host_card_blocking_slot(m.get()), 0);
    const fs::path rom = TempDir("lm-gate").write("game.bin", "rom");
    // The medium's fields are filled in by hand to meet the other launch conditions, which leaves
    // the card as the one thing holding Play; once it is usable again the same state may launch.
    std::snprintf(m->media_size_text, sizeof m->media_size_text, "%s", "1.00 MB (8 Mbit)");
    m->media_selected = 1;
    m->bios_applies = 0;
    EXPECT_FALSE(launcher_model_can_launch(m.get()));
    state.usable = true;
    launcher_model_refresh_host_cards(m.get());
    EXPECT_TRUE(launcher_model_can_launch(m.get()));
    m->job_running = 1;
    EXPECT_FALSE(launcher_model_can_launch(m.get()));
    m->job_running = 0;
    m->rom_crc32_set = 1;  // a required fingerprint: only a verified medium may start
    m->media_state = 4;
    EXPECT_FALSE(launcher_model_can_launch(m.get()));
}

TEST(LauncherCards, PlayStationLaunchGate) {
    TempDir dir("lm-psgate");
    PsxHost host;
    host.info.bios_selectable = 1;
    auto m = built_model(&host.settings, &host.info);
    EXPECT_FALSE(launcher_model_can_launch(m.get()));  // nothing selected
    launcher_model_set_rom(m.get(), dir.write("game.cue", "disc").string().c_str());
    ASSERT_EQ(m->disc_verdict, 1);  // no verifier here: the model's own fallback verdict
    EXPECT_TRUE(launcher_model_can_launch(m.get()));
    m->disc_verdict = 3;
    EXPECT_FALSE(launcher_model_can_launch(m.get()));
    m->disc_verdict = 2;
    m->bios_ok = 0;
    EXPECT_FALSE(launcher_model_can_launch(m.get()));
    launcher_model_set_rom(m.get(), (dir / "gone.cue").string().c_str());
    // The BIOS is made usable again, so the refusal that follows comes from the missing disc file.
    m->bios_ok = 1;
    EXPECT_FALSE(launcher_model_can_launch(m.get()));  // size text "--"
}
