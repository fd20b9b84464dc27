// The start-from list over saves folders built here: which states and replays are listed, their
// code-generator check, order and limits, and the hand-over to the runtime's variables.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "launcher/model/launcher_model.h"
#include "launcher/model/launcher_media.h"
#include "launcher/model/launcher_start_from.h"
#include "tests/support/switches.h"
#include "tests/support/test_files.h"
#include "vessik_byte_order.h"

namespace fs = std::filesystem;

namespace {

// Any code-generator hash: the scan only compares the installed game's with the files'.
constexpr uint32_t kHash = 0x5EEDC0DE;

// Sets the file's time to `seconds` after a fixed day, so that order never depends on the clock.
void age(const fs::path& file, int seconds) {
    const auto base = fs::file_time_type::clock::from_sys(std::chrono::sys_days{std::chrono::year{2024} / 1 / 1} +
                                                          std::chrono::seconds{seconds});
    fs::last_write_time(file, base);
}

// The five words fill the first 20 bytes, with the code generator's hash as the last of them, at
// byte 16. The resize then pads the file with zeros up to `size`; a size of 20 leaves the words
// alone, which the scan takes for a cut header.
fs::path state(const TempDir& dir, const std::string& rel, uint32_t hash, int when, size_t size = 64) {
    std::vector<uint8_t> b;
    vessik_append_le32(b, 0x50535842);
    vessik_append_le32(b, 14);
    vessik_append_le32(b, 0);
    vessik_append_le32(b, 0x80010000);
    vessik_append_le32(b, hash);
    // Pads with zeros when `size` is above the 20 bytes written so far; a smaller size would cut
    // into the hash.
    b.resize(size);
    const fs::path p = dir.write_bytes(rel, b);
    // The time is set after the write, because writing the file gives it the current time.
    age(p, when);
    return p;
}

// One tagged piece of a replay's header block. The data is held unpadded, since its exact length
// is what replay() writes after the tag.
struct Chunk {
    uint32_t tag;
    std::vector<uint8_t> data;
};
Chunk text_chunk(uint32_t tag, const std::string& s) { return {tag, std::vector<uint8_t>(s.begin(), s.end())}; }

// Builds a whole replay: a header of 28 bytes (8 of signature and five words), the chunk block,
// then 12 zero bytes for each frame. With one chunk of 4 bytes and 3 frames that is 28 + 12 + 36 =
// 76 bytes.
std::vector<uint8_t> replay(const std::vector<Chunk>& chunks, uint32_t frames = 3) {
    std::vector<uint8_t> block;
    for (const Chunk& c : chunks) {
        vessik_append_le32(block, c.tag);
        // The length leaves out the padding that follows the data. A text of 25 bytes is written
        // with length 25 and takes 28 bytes, so a reader has to round up to find the next chunk.
        vessik_append_le32(block, uint32_t(c.data.size()));
        block.insert(block.end(), c.data.begin(), c.data.end());
        while (block.size() % 4) block.push_back(0);
    }
    std::vector<uint8_t> b = {'V', 'S', 'S', 'K', 'T', 'I', '3', 0};
    vessik_append_le32(b, 3);
    vessik_append_le32(b, 12);
    vessik_append_le32(b, frames);
    vessik_append_le32(b, 0);
    // The block's size is known only once the chunks are laid out, so they are gathered in a
    // buffer of their own before the header is written.
    vessik_append_le32(b, uint32_t(block.size()));
    b.insert(b.end(), block.begin(), block.end());
    b.resize(b.size() + frames * 12);
    return b;
}
// The two identities a replay can carry. The listing test expects exactly one of them in a file:
// both together, or neither, keep it off the list.
const Chunk kFromState{0x301, {1, 2, 3, 4}};
const Chunk kPowerOn{0x306, {1, 2, 3, 4}};

// Lays down the header from which the scan learns the installed game's hash. It writes the hash as
// upper-case hex with a 0x prefix and a u suffix, while a replay's text has bare lower-case
// digits; the two must still compare as equal.
void hash_file(const TempDir& dir, uint32_t hash) {
    char text[128];
    std::snprintf(text, sizeof text, "#ifndef X\n#define PSX_OVERLAY_CODEGEN_HASH 0x%08Xu\n#endif\n", hash);
    dir.write("game/overlay_toolchain/include/overlay_codegen_hash.h", text);
}

// The result of one scan. The entries start at full capacity, because the scan fills a plain array
// and cannot grow the vector.
struct Scan {
    std::vector<LauncherStartEntry> entries = std::vector<LauncherStartEntry>(LAUNCHER_START_ENTRIES);
    LauncherStartSummary summary{};
    int count = 0;
};
Scan scan(const TempDir& dir) {
    Scan s;
    // The temporary paths live until the end of this statement, so their c_str() pointers hold for
    // the whole call.
    s.count = psx_start_scan((dir / "saves").c_str(), (dir / "game").c_str(), s.entries.data(), LAUNCHER_START_ENTRIES,
                             &s.summary);
    // Cuts off the unused tail, so that labels() and the comparisons see only what the scan filled
    // in.
    s.entries.resize(size_t(s.count));
    return s;
}
std::vector<std::string> labels(const Scan& s) {
    std::vector<std::string> out;
    for (const LauncherStartEntry& e : s.entries) out.push_back(e.label);
    return out;
}

// The newest usable state decides which game and which folder are listed. The files to be refused
// are mostly dated later than the two good ones, so one let through by mistake would show up at
// the top of the list.
TEST(StartFrom, StatesOfTheLastGameCheckedAgainstTheCodeGenerator) {
    TempDir dir("start-from");
    hash_file(dir, kHash);
    // Slots count from 0 in file names and from 1 in labels, so slot00 is shown as "Slot 1".
    state(dir, "saves/scph1001/state_1A2B3C4D_slot00.pst", kHash, 100);
    state(dir, "saves/scph1001/state_1A2B3C4D_disc2_slot01.pst", 0x1234, 200);
    state(dir, "saves/scph1001/state_1A2B3C4D_slot12.pst", kHash, 300);       // no slot 13
    state(dir, "saves/scph1001/state_1A2B3C4D_slot3.pst.bak", kHash, 300);    // not a whole match
    state(dir, "saves/scph1001/state_1A2B3C4D_disc0_slot01.pst", kHash, 300); // disc 0 fits neither form
    state(dir, "saves/scph1001/state_1A2B3C4D_slot05.pst", kHash, 300, 20);   // header cut short
    state(dir, "saves/scph1001/state_0BADF00D_slot00.pst", kHash, 50);        // another game
    // Its time is left as written, which is later than the fixed times of the others. Only its
    // content can keep it off the list.
    dir.write("saves/scph1001/state_1A2B3C4D_slot06.pst", "not a state at all, but long enough to read 36 bytes");
    fs::create_directories(dir / "saves/scph1001/state_1A2B3C4D_slot07.pst");  // a folder
    // A thumbnail that is whole, and one that is too big.
    std::vector<uint8_t> thumb;
    vessik_append_le32(thumb, 0x48545350), vessik_append_le32(thumb, 2), vessik_append_le32(thumb, 3);
    // 12 bytes of header and then 4 bytes for each of the 2 x 3 pixels, so the pixels start at
    // offset 12.
    thumb.resize(12 + 2 * 3 * 4);
    dir.write_bytes("saves/scph1001/state_1A2B3C4D_slot00.thumb", thumb);
    std::vector<uint8_t> huge;
    vessik_append_le32(huge, 0x48545350), vessik_append_le32(huge, 513), vessik_append_le32(huge, 1);
    // All 513 pixels are there, so the width is the only reason to refuse this thumbnail. Its
    // state must stay listed without a picture.
    huge.resize(12 + 513 * 4);
    dir.write_bytes("saves/scph1001/state_1A2B3C4D_disc2_slot01.thumb", huge);

    const Scan s = scan(dir);
    // An assertion that ends the test, because the checks below index both entries.
    ASSERT_EQ(s.count, 2);
    EXPECT_EQ(labels(s), (std::vector<std::string>{"Slot 2", "Slot 1"}));
    EXPECT_EQ(s.entries[0].disc, 2);
    EXPECT_EQ(s.entries[0].status, 2);  // another code generator
    EXPECT_EQ(s.entries[0].thumb_path[0], '\0');
    EXPECT_EQ(s.entries[1].status, 1);
    EXPECT_EQ(s.entries[1].kind, LAUNCHER_START_KIND_STATE);
    EXPECT_EQ(s.entries[1].slot, 0);
    EXPECT_EQ(s.entries[1].thumb_offset, 12);
    EXPECT_EQ(s.entries[1].thumb_width, 2);
    EXPECT_EQ(s.entries[1].thumb_height, 3);
    EXPECT_EQ(s.summary.codegen_known, 1);
    // Counts the state of the other game only. The refused files of the listed game are not in
    // this number.
    EXPECT_EQ(s.summary.other_states_skipped, 1);

    // A newer state in the vesbios folder hides the scph1001 ones; without the hash file every
    // status is undetermined.
    state(dir, "saves/vesbios/state_1A2B3C4D_slot04.pst", kHash, 400);
    // Takes the hash file away together with its folder, so the scan has nothing to compare the
    // states' hashes with.
    fs::remove_all(dir / "game");
    const Scan v = scan(dir);
    ASSERT_EQ(v.count, 1);
    EXPECT_STREQ(v.entries[0].label, "Slot 5");
    EXPECT_EQ(v.entries[0].status, 0);
    EXPECT_EQ(v.summary.codegen_known, 0);
    // The two scph1001 states listed before and the one of the other game: a state of the same
    // game in another folder counts as skipped too.
    EXPECT_EQ(v.summary.other_states_skipped, 3);
}

// 36 states and 30 replays go in, and each kind is cut to 24 on its own, so many replays cannot
// push the states out.
TEST(StartFrom, NewestTwentyFourOfEachKindInOrder) {
    TempDir dir("start-from");
    // Slot 4 gets the times 41, 42 and 41 for discs 1, 2 and 3. The newest 24 states are those of
    // slots 4 to 11, so the cut falls between two slots and not inside a tie.
    for (int slot = 0; slot < 12; ++slot)
        for (int disc = 1; disc <= 3; ++disc) {
            char name[96];
            std::snprintf(name, sizeof name, "saves/vesbios/state_00000001_disc%d_slot%02d.pst", disc, slot);
            state(dir, name, kHash, slot * 10 + (disc == 3 ? 1 : disc));  // discs 1 and 3 tie: path order
        }
    for (int i = 0; i < 30; ++i) {
        char name[96];
        std::snprintf(name, sizeof name, "saves/replays/Kart-boot-20240101-1200%02dZ.psxrpl", i);
        // Replays start at 1000 while the latest state is at 112. All the replays are newer than
        // all the states, which shows below that the kinds are not mixed by time.
        age(dir.write_bytes(name, replay({kPowerOn})), 1000 + i);
    }
    const Scan s = scan(dir);
    ASSERT_EQ(s.count, 48);
    EXPECT_EQ(s.summary.states_dropped, 36 - 24);
    EXPECT_EQ(s.summary.replays_dropped, 6);
    // Checks neighbours among the states: a later time comes first, and equal times go by path in
    // strcmp order, so disc1 stands before disc3 of the same slot.
    for (int i = 1; i < 24; ++i) {
        const LauncherStartEntry &a = s.entries[size_t(i - 1)], &b = s.entries[size_t(i)];
        EXPECT_TRUE(a.mtime > b.mtime || (a.mtime == b.mtime && std::strcmp(a.path, b.path) < 0)) << i;
    }
    // The first replay follows the 24 states although it is newer than they are. It is the last
    // one written, number 29.
    EXPECT_EQ(s.entries[24].kind, LAUNCHER_START_KIND_REPLAY);
    EXPECT_NE(std::string(s.entries[24].path).find("120029Z"), std::string::npos);
    EXPECT_STREQ(s.entries[24].label, "Replay from power-on");
    // A short array takes the first entries only.
    std::vector<LauncherStartEntry> few(5);
    // The game folder and the summary may both be null. The return value is the number of entries
    // written, here held to the array's 5.
    EXPECT_EQ(psx_start_scan((dir / "saves").c_str(), nullptr, few.data(), 5, nullptr), 5);
    EXPECT_EQ(psx_start_scan("", nullptr, few.data(), 5, nullptr), 0);
    EXPECT_EQ(psx_start_scan((dir / "saves").c_str(), nullptr, few.data(), 0, nullptr), 0);
}

// Each case changes one thing in the name or the chunks of a replay and says which label it gets,
// or that it is not listed. Damaged files are added after the table.
TEST(StartFrom, ReplaysNamedAndFormedRightAreListed) {
    TempDir dir("start-from");
    hash_file(dir, kHash);
    // These 25 bytes are padded to 28 in the file, which the thumbnail offset checked below
    // depends on.
    const Chunk codegen = text_chunk(0x80000308, "build=1\ncodegen=5eedc0de\n");
    // A replay's thumbnail has two 16-bit little-endian sizes, here 2 and 1, and then 4 bytes for
    // each pixel.
    std::vector<uint8_t> thumb = {2, 0, 1, 0};
    thumb.resize(4 + 2 * 1 * 4);
    std::vector<uint8_t> wide = {1, 1, 1, 0};  // 257 x 1
    wide.resize(4 + 257 * 4);
    // In the names, a last number of 3 or 10 is taken, but 0 and 100 are not, and the game's part
    // may hold an underscore but no dash or space. A title of 97 characters falls back to the
    // default label, and a thumbnail 257 wide is dropped, while both replays stay listed. Tag
    // 0x80000400 does no harm, but 0x304 and 0x80000106 keep their files out.
    const struct {
        const char* name;
        std::vector<uint8_t> file;
        const char* label;  // null: not listed
    } cases[] = {
        {"Game_1-boot-20240101-120000Z-10.psxrpl", replay({kFromState, codegen, {0x80000304, thumb}}), "Replay"},
        {"Game-boot-20240101-120000Z.psxrpl", replay({kPowerOn, text_chunk(0x80000305, "Lap record")}), "Lap record"},
        {"T-boot-20240101-120000Z-3.psxrpl", replay({kPowerOn, text_chunk(0x80000305, std::string(97, 't'))}),
         "Replay from power-on"},
        {"W-boot-20240101-120000Z.psxrpl", replay({kPowerOn, {0x80000304, wide}, {0x80000400, {}}}), "Replay from power-on"},
        {"A-boot-20240101-120000Z-0.psxrpl", replay({kPowerOn}), nullptr},
        {"A-boot-20240101-120000Z-100.psxrpl", replay({kPowerOn}), nullptr},
        {"A-B-boot-20240101-120000Z.psxrpl", replay({kPowerOn}), nullptr},
        {"A B-boot-20240101-120000Z.psxrpl", replay({kPowerOn}), nullptr},
        {"B-boot-20240101-120000Z.psxrpl", replay({kPowerOn, kFromState}), nullptr},  // two identities
        {"C-boot-20240101-120000Z.psxrpl", replay({codegen}), nullptr},                // none
        {"D-boot-20240101-120000Z.psxrpl", replay({kPowerOn, {0x304, {}}}), nullptr},  // unknown tag
        {"E-boot-20240101-120000Z.psxrpl", replay({kPowerOn, {0x80000106, {}}}), nullptr},
    };
    int when = 0;
    // Each case is a second older than the one before, so the newest-first list comes out in the
    // table's order.
    for (const auto& c : cases) age(dir.write_bytes(std::string("saves/replays/") + c.name, c.file), when--);
    // Damaged forms of a good file: cut short, a frame more than the header says, a chunk too long.
    std::vector<uint8_t> cut = replay({kPowerOn});
    // One byte short of the 76 that the header and its 3 frames call for.
    cut.pop_back();
    dir.write_bytes("saves/replays/F-boot-20240101-120000Z.psxrpl", cut);
    std::vector<uint8_t> overlong = replay({kPowerOn});
    // Byte 32 is the low byte of the first chunk's length, after the 28-byte header and the 4-byte
    // tag. The length goes from 4 to 200, far past the 12-byte block.
    overlong[28 + 4] = 200;
    dir.write_bytes("saves/replays/G-boot-20240101-120000Z.psxrpl", overlong);

    const Scan s = scan(dir);
    std::vector<std::string> expected;
    for (const auto& c : cases)
        if (c.label) expected.push_back(c.label);
    // The two damaged files keep their recent write times, so either of them would come first here
    // if it were listed.
    EXPECT_EQ(labels(s), expected);
    ASSERT_EQ(s.count, 4);
    EXPECT_EQ(s.entries[0].status, 1);
    EXPECT_EQ(s.entries[0].power_on, 0);
    EXPECT_EQ(s.entries[0].frames, 3);
    EXPECT_EQ(s.entries[0].slot, -1);
    // The picture lies inside the replay, so the thumbnail's path is the replay's own and the
    // offset leads to the pixels.
    EXPECT_STREQ(s.entries[0].thumb_path, s.entries[0].path);
    // The header (28), the identity chunk (8 + 4), the code generator's text (8 + 28 with
    // padding), then the thumbnail chunk's tag and length (8) and its two sizes (4): 88.
    EXPECT_EQ(s.entries[0].thumb_offset, 28 + 8 + 4 + 8 + 28 + 12);
    EXPECT_EQ(s.entries[0].thumb_width, 2);
    EXPECT_EQ(s.entries[1].status, 0);  // no codegen line in that replay
    EXPECT_EQ(s.entries[3].thumb_width, 0);
}

// A model with the list enabled and neither variable set; what it set is removed at the end.
struct EnabledModel {
    // The member initialiser has already created the zeroed model when this body runs.
    EnabledModel() {
        m->start_from_enabled = 1;
        set_switch("PSX_LOAD_SLOT", nullptr);
        set_switch("PSX_REPLAY_FILE", nullptr);
    }
    // Environment variables belong to the process and would reach the next test. The apply call
    // takes the model, so it comes before the delete.
    ~EnabledModel() {
        psx_start_from_apply(m, 1);
        delete m;
    }
    LauncherModel* m = new LauncherModel{};
};

// Two more entries than the model holds are offered, so the limit is tested first; then the list
// is disabled while its entries are still stored.
TEST(StartFrom, AccessorsAnswerForAnEmptyListWhileDisabled) {
    EnabledModel model;
    std::vector<LauncherStartEntry> entries(50);
    for (int i = 0; i < 50; ++i) entries[size_t(i)].kind = LAUNCHER_START_KIND_STATE, entries[size_t(i)].slot = i % 12;
    const LauncherStartSummary summary{1, 2, 3, 4};
    launcher_model_set_start_entries(model.m, entries.data(), 50, &summary);
    EXPECT_EQ(launcher_model_start_count(model.m), 48);
    EXPECT_EQ(model.m->start_summary.replays_dropped, 4);
    EXPECT_NE(launcher_model_start_entry(model.m, 47), nullptr);
    EXPECT_EQ(launcher_model_start_entry(model.m, 48), nullptr);
    // The field is written directly, past the last index of 47. The accessor has to check the
    // range itself and answer -1.
    model.m->start_selected = 48;
    EXPECT_EQ(launcher_model_start_selected(model.m), -1);
    model.m->start_from_enabled = 0;
    // Index 3 is valid in the stored list, so the -1 below comes from the disabled flag alone.
    model.m->start_selected = 3;
    EXPECT_EQ(launcher_model_start_from_available(model.m), 0);
    EXPECT_EQ(launcher_model_start_count(model.m), 0);
    EXPECT_EQ(launcher_model_start_entry(model.m, 0), nullptr);
    EXPECT_EQ(launcher_model_start_selected(model.m), -1);
    EXPECT_EQ(launcher_model_start_handover(model.m, nullptr, nullptr), 0);
    // A null array counts as empty whatever count comes with it, and a null summary clears the
    // earlier one instead of leaving its 4 in place.
    launcher_model_set_start_entries(model.m, nullptr, 5, nullptr);
    EXPECT_EQ(model.m->start_count, 0);
    EXPECT_EQ(model.m->start_summary.replays_dropped, 0);
    EXPECT_EQ(launcher_model_start_count(nullptr), 0);
}

TEST(StartFrom, ChoiceIsHandedOverThroughTheEnvironment) {
    EnabledModel model;
    LauncherStartEntry entries[2] = {};
    entries[0].kind = LAUNCHER_START_KIND_STATE;
    entries[0].slot = 7;
    entries[1].kind = LAUNCHER_START_KIND_REPLAY;
    entries[1].slot = -1;
    std::snprintf(entries[1].path, sizeof entries[1].path, "/saves/replays/K-boot-20240101-120000Z.psxrpl");
    launcher_model_set_start_entries(model.m, entries, 2, nullptr);
    // Setting a list chooses nothing by itself.
    EXPECT_EQ(launcher_model_start_selected(model.m), -1);

    model.m->start_selected = 0;
    int32_t slot = 0;
    // Starts as non-null, so the null expected below proves that the hand-over writes both
    // outputs, even the one that does not apply.
    const char* path = "x";
    EXPECT_EQ(launcher_model_start_handover(model.m, &slot, &path), 1);
    EXPECT_EQ(slot, 7);
    EXPECT_EQ(path, nullptr);
    EXPECT_EQ(psx_start_from_apply(model.m, 0), 0);
    ASSERT_NE(std::getenv("PSX_LOAD_SLOT"), nullptr);
    EXPECT_STREQ(std::getenv("PSX_LOAD_SLOT"), "7");
    EXPECT_EQ(std::getenv("PSX_REPLAY_FILE"), nullptr);

    model.m->start_selected = 1;
    // Going from the state to the replay must also remove the slot variable set before, or the
    // runtime would be handed two starts at once.
    psx_start_from_apply(model.m, 0);
    EXPECT_EQ(std::getenv("PSX_LOAD_SLOT"), nullptr);  // ours, so removed
    EXPECT_STREQ(std::getenv("PSX_REPLAY_FILE"), entries[1].path);

    // Recording a replay starts from power-on.
    model.m->settings.record_replay = 1;
    // The sync drops the choice because recording is on; the apply after it then removes the
    // replay variable that this model had set.
    launcher_model_start_sync(model.m);
    EXPECT_EQ(launcher_model_start_selected(model.m), -1);
    psx_start_from_apply(model.m, 0);
    EXPECT_EQ(std::getenv("PSX_REPLAY_FILE"), nullptr);

    // A variable someone else set stays.
    set_switch("PSX_LOAD_SLOT", "2");
    // Nothing is chosen now and the model's own slot variable is already gone, so this value is
    // not the model's to remove.
    psx_start_from_apply(model.m, 0);
    EXPECT_STREQ(std::getenv("PSX_LOAD_SLOT"), "2");
    PsxStartFromVars vars;
    psx_start_from_vars(model.m, 1, &vars);
    EXPECT_STREQ(vars.slot_name, "PSX_LOAD_SLOT");
    EXPECT_STREQ(vars.replay_name, "PSX_REPLAY_FILE");
    EXPECT_STREQ(vars.slot_value, "");
    // Removed by hand, since the model leaves alone what it did not set.
    set_switch("PSX_LOAD_SLOT", nullptr);
}

}  // namespace

// Choosing an entry of the list: only a save state or a replay is chosen; a save state of a
// numbered disc brings that disc to the drive, and another disc chosen later drops the save state;
// a chosen start records no replay.
TEST(StartFromSelect, AnEntryIsChosenWithItsDiscAndWithoutARecording) {
    TempDir dir;
    EnabledModel model;
    LauncherModel* m = model.m;
    // The roster keeps only c_str() pointers and the model only a pointer to the roster, so these
    // strings and the array must stay in place while the model uses them.
    const std::string d1 = dir.write("game (Disc 1).cue", "").string(), d2 = dir.write("game (Disc 2).cue", "").string();
    const HolvanLauncherCDisc roster[2] = {{1, "Disc 1", d1.c_str()}, {2, "Disc 2", d2.c_str()}};
    m->disc_roster = roster;
    m->disc_count = 2;
    m->disc_selected = 0;
    LauncherStartEntry entries[3] = {};
    entries[0].kind = LAUNCHER_START_KIND_STATE;
    entries[0].slot = 4;
    // A disc number and not an index: disc 2 is roster entry 1, while disc_selected counts from 0.
    entries[0].disc = 2;
    entries[1].kind = LAUNCHER_START_KIND_REPLAY;
    entries[1].slot = -1;
    entries[2].kind = 7;  // neither
    launcher_model_set_start_entries(m, entries, 3, nullptr);

    // The cases run in order on one model. The refused ones (a wrong kind, -1, and 3, which is
    // past the end) follow a valid choice, so they also show that a refusal clears it. The disc
    // stays at entry 1 after the first case.
    const struct {
        int index, selected, disc;
    } cases[] = {{0, 0, 1}, {1, 1, 1}, {2, -1, 1}, {-1, -1, 1}, {3, -1, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        // Switched on again for each case: a valid choice must turn it off, and a refused one must
        // leave it on.
        m->settings.record_replay = 1;
        launcher_model_select_start(m, c.index);
        EXPECT_EQ(launcher_model_start_selected(m), c.selected);
        EXPECT_EQ(m->disc_selected, c.disc) << "the state's disc 2 is roster entry 1";
        EXPECT_EQ(m->settings.record_replay, c.selected >= 0 ? 0 : 1);
    }

    launcher_model_select_start(m, 0);
    launcher_model_select_disc(m, 0);
    EXPECT_EQ(launcher_model_start_selected(m), -1) << "a state of disc 2 cannot start disc 1";
    launcher_model_select_start(m, 1);
    // The drive is at entry 0 after the step above, so this is a real change of disc.
    launcher_model_select_disc(m, 1);
    EXPECT_EQ(launcher_model_start_selected(m), 1) << "a replay keeps its choice";
}
