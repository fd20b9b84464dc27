// Media identification under a cartridge row, the disc size text, roster matching and autofill,
// the setup sidecars and the atomic import.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "launcher/model/holvanui_checksum.h"
#include "launcher/model/launcher_media.h"
#include "launcher/model/launcher_settings.h"
#include "tests/launcher/launcher_fakes.h"
#include "tests/support/file_faults.h"
#include "tests/support/test_files.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

// A SHA-1 digest is 20 bytes, so its hex form takes 40 characters plus the closing NUL: 41. The
// local buffer is copied into the returned string before it goes out of scope.
std::string sha1_of(const Bytes& b) {
    uint8_t d[20];
    char hex[41];
    holvanui_sha1_compute(b.data(), b.size(), d);
    holvanui_sha1_hex(d, hex);
    return hex;
}

// %08X pads with zeros to eight upper-case digits, so 0x1A2B becomes "00001A2B"; with the NUL that
// fills the nine bytes exactly. The dump rows take their CRC text in this form.
std::string crc_of(const Bytes& b) {
    char t[9];
    std::snprintf(t, sizeof t, "%08X", holvanui_crc32_compute(b.data(), b.size()));
    return t;
}

// Built from the byte range instead of a C string, so a NUL inside a file would not cut the
// comparison short.
std::string read_text(const fs::path& p) {
    const Bytes b = file_bytes(p);
    return std::string(b.begin(), b.end());
}

}  // namespace

// Every case gets a folder of its own and a program folder of its own, so that no sidecar lands
// beside the test executable (where other tests' models would read it).
class LauncherModelMedia : public ::testing::Test {
protected:
    // Both folders are declared before the model below. Members are destroyed in reverse order, so
    // the model goes first, while its folders still exist.
    TempDir dir{"lm-media"};
    TempDir program{"lm-program"};
    // Must run before a test builds its model, because init looks for remembered media in the
    // program folder. The setting belongs to the process, not to a model.
    void SetUp() override { lm_set_program_folder(program.path().string().c_str()); }
    // The program folder setting outlives this object, so it is cleared before the temporary
    // folder it names is destroyed.
    void TearDown() override { lm_set_program_folder(""); }

    // A two-disc PlayStation game whose roster names files in another folder.
    PsxHost host;
    // These strings own the text that the disc rows and the host record point to. They are members
    // so that the raw pointers stay valid as long as the model does.
    std::string roster1, roster2, config;
    HolvanLauncherCDisc discs[2] = {};
    std::unique_ptr<LauncherModel> m;
    // Only names the roster files and creates none of them. The strings are assigned first and
    // their c_str() taken afterwards, since a repeated call may move the text. Each call also
    // gives the test a new model with no disc paths chosen.
    void make_roster() {
        roster1 = (dir / "elsewhere/Game (Disc 1).cue").string();
        roster2 = (dir / "elsewhere/Game (Disc 2).cue").string();
        config = (dir / "config.ini").string();
        discs[0] = {1, "Disc 1", roster1.c_str()};
        discs[1] = {2, "Disc 2", roster2.c_str()};
        host.info.discs = discs;
        host.info.disc_count = 2;
        host.info.config_path = config.c_str();  // the model's user folder: this case's own
        m = built_model(&host.settings, &host.info);
    }

    // The import's source and an existing target.
    fs::path source, target;
    // The length of the new save matters to the fault cases: they fail the third write and the
    // second read, so the import has to take that many calls.
    void make_import() {
        source = dir.write("new.sav", std::string(20000, 'N'));
        target = dir.write("saves/game.sav", "old save");
    }
    // Returns 1 when the target was replaced and 0 on a failure. The temporary strings live until
    // the call has returned.
    int import() { return lm_import_file_atomic(source.string().c_str(), target.string().c_str()); }
};

// Runs one identification per row and compares the resulting state and message: 1 is a match, 2
// nothing to judge by, 3 a known wrong ROM, 4 an unknown file and 5 an archive.
TEST_F(LauncherModelMedia, IdentifiesCartridgesAgainstFingerprintsAndDumps) {
    const Bytes good = pattern_bytes(1 << 20, 5);
    Bytes headered = good;
    // 512 bytes in front of 1 MiB give 1049088 bytes. The required CRC-32 is that of the
    // unheadered data, so the row passes only if identification starts hashing at byte 512.
    headered.insert(headered.begin(), size_t(512), uint8_t(0xEE));
    const Bytes other = pattern_bytes(1 << 20, 6);
    const std::string good_sha1 = sha1_of(good), other_sha1 = sha1_of(other), other_crc = crc_of(other);
    // One row carries only a SHA-1 and the other only a CRC-32, so the table shows that either
    // fingerprint alone can match. The rows borrow their text from the strings above.
    const HolvanLauncherCRomDump supported_other = {"Other (USA)", "", other_sha1.c_str(), "", 1, ""};
    const HolvanLauncherCRomDump unsupported_other = {"Other (Europe)", "", "", other_crc.c_str(), 0, "It is PAL."};

    struct Case {
        const char* name;
        Bytes data;
        bool crc_required;  // the game requires good's CRC-32
        std::vector<HolvanLauncherCRomDump> dumps;
        int state;
        // An empty part is found in any text, so rows with "" do not check the wording. States 1
        // and 2 get a check of their own in the loop.
        const char* message_part;
    };
    // The rows show the order of precedence. A supported match wins even over a failed CRC
    // requirement and over an earlier unsupported row. An unsupported match is reported as the
    // wrong ROM only if something says what is needed: with a required CRC it gives 3, with
    // neither that nor a supported row it gives 2.
    const Case cases[] = {
        {"required CRC matches", good, true, {}, 1, ""},
        {"copier header skipped", headered, true, {}, 1, ""},
        {"supported dump rescues a failed requirement", other, true, {supported_other}, 1, ""},
        {"unsupported dump is the wrong ROM", other, true, {unsupported_other}, 3, "This is Other (Europe). Test Game needs"},
        {"later supported row wins", other, false, {unsupported_other, supported_other}, 1, ""},
        {"no known dump matches", other, true, {}, 4, "This file matches no known dump: it may be another revision"},
        {"nothing to compare against", other, false, {}, 2, ""},
        {"unsupported dump, no supported row", other, false, {unsupported_other}, 2, ""},
        {"zip archive", Bytes{'P', 'K', 3, 4}, true, {}, 5,
         "This is a ZIP archive, not a ROM. Extract it first, then select the ROM file that was inside."},
        {"five-byte RAR start is no RAR", Bytes{'R', 'a', 'r', '!', 0x1A}, true, {}, 4, ""},
    };
    for (const Case& c : cases) {
        CartHost host;
        // The CRC value below is filled in for every row; this flag alone decides whether it
        // counts. That is how the same data gives state 4 in one row and 2 in another.
        host.info.rom_crc32_set = c.crc_required ? 1 : 0;
        host.info.rom_crc32 = holvanui_crc32_compute(good.data(), good.size());
        auto m = host.build();
        // The model borrows the rows, which belong to the table and outlive it. For an empty
        // vector the pointer may be null, and the count of 0 has to keep it from being read.
        m->known_dumps = c.dumps.data();
        m->known_dump_count = int(c.dumps.size());
        lm_identify_rom(m.get(), c.data.data(), c.data.size());
        EXPECT_EQ(m->media_state, c.state) << c.name;
        EXPECT_NE(std::strstr(m->media_message, c.message_part), nullptr) << c.name << ": " << m->media_message;
        // A match or an undecided file must leave the message empty, which the substring search
        // above cannot show.
        if (c.state == 1 || c.state == 2) {
            EXPECT_STREQ(m->media_message, "") << c.name;
        }
    }
    // The wrong-ROM message names the supported dump and ends with the row's note.
    CartHost host;
    auto m = host.build();
    // The first row matches by CRC-32 and supplies the wrong name and the note; the second is the
    // supported dump that the message asks for, quoted with its SHA-1. The hint set on the model
    // comes last.
    const HolvanLauncherCRomDump rows[] = {unsupported_other, {"Good (USA)", "", good_sha1.c_str(), "", 1, ""}};
    m->known_dumps = rows;
    m->known_dump_count = 2;
    m->dump_hint = "Check your dump.";
    lm_identify_rom(m.get(), other.data(), other.size());
    EXPECT_EQ(std::string(m->media_message),
              "This is Other (Europe). Test Game needs Good (USA) (SHA-1 " + good_sha1 + "). It is PAL. Check your dump.");
}

// The ROM report names what the build needs: the supported dumps, or the ROM it was built from,
// after the selected file's own fingerprints.
class RomReportRequired : public LauncherModelMedia {};

// Neither row is given the selected file's fingerprints, so the required line has to come from the
// supported row itself and not from a match.
TEST_F(RomReportRequired, TheReportSaysWhatTheBuildNeeds) {
    const Bytes other = pattern_bytes(1 << 20, 6);
    const HolvanLauncherCRomDump rows[] = {{"Good (USA)", "", "", "1234ABCD", 1, ""},
                                           {"Other (Europe)", "", "", "", 0, "It is PAL."}};
    CartHost host;
    auto m = host.build();
    m->known_dumps = rows;
    m->known_dump_count = 2;
    lm_identify_rom(m.get(), other.data(), other.size());
    char report[2048];
    // The buffer starts uninitialised, so the test must stop here if no report was written.
    ASSERT_GT(launcher_model_rom_report(m.get(), report, sizeof report), 0);
    const std::string text = report;
    const size_t required = text.find("Required: Good (USA) (CRC32 1234ABCD)\n");
    ASSERT_NE(required, std::string::npos) << text;
    // The colon keeps this search from hitting "CRC32 1234ABCD" inside the required line. If the
    // file's own line were missing, find would give npos, the largest value, and the comparison
    // would fail as well.
    EXPECT_LT(text.find("CRC32: "), required) << "after the file's own fingerprints";

    // The count is changed without identifying the file again, so the report must take it from the
    // model at the time of the call.
    m->known_dump_count = 0;  // nothing known about the build's ROM: no line
    launcher_model_rom_report(m.get(), report, sizeof report);
    EXPECT_EQ(std::string(report).find("Required:"), std::string::npos) << report;
}

// Compares the stored SHA-1 with one computed over the bytes that should remain. With 1049088
// bytes, a SUPER NINTENDO file is hashed from byte 512, but a NINTENDO 3DS file of the same length
// is hashed whole, so the rule depends on the system as well as the size.
TEST_F(LauncherModelMedia, HeaderSkipRules) {
    const struct {
        const char* system;
        Bytes data;
        size_t hashed_from;
    } cases[] = {
        {"SUPER NINTENDO", pattern_bytes((1 << 20) + 512), 512},
        {"SUPER NINTENDO", pattern_bytes(1 << 20), 0},
        {"NINTENDO 3DS", pattern_bytes((1 << 20) + 512), 0},
    };
    for (const auto& c : cases) {
        CartHost host(c.system);
        auto m = host.build();
        lm_identify_rom(m.get(), c.data.data(), c.data.size());
        const Bytes rest(c.data.begin() + long(c.hashed_from), c.data.end());
        EXPECT_EQ(m->media_sha1_hex, sha1_of(rest)) << c.system;
    }
    Bytes ines = {'N', 'E', 'S', 0x1A};
    // The file is 116 bytes: a 16-byte header that starts with the four signature bytes, then 100
    // bytes of content. Only those last 100 may enter the hash.
    ines.resize(16 + 100, 7);
    CartHost host("NINTENDO");
    auto m = host.build();
    lm_identify_rom(m.get(), ines.data(), ines.size());
    EXPECT_EQ(m->media_sha1_hex, sha1_of(Bytes(ines.begin() + 16, ines.end())));
}

// Follows the states that are decided while the file is being read, before any fingerprint is
// compared. A missing and an empty file share state 6, so only the message tells them apart.
TEST_F(LauncherModelMedia, ReadStepStatesAndDiscSizeText) {
    CartHost cart;
    cart.info.rom_crc32_set = 1;
    auto m = cart.build();
    launcher_model_set_rom(m.get(), (dir / "missing.sfc").string().c_str());
    EXPECT_EQ(m->media_state, 6);
    EXPECT_STREQ(m->media_message, "This file could not be opened. It may have been moved or deleted.");
    EXPECT_STREQ(m->media_size_text, "--");
    launcher_model_set_rom(m.get(), dir.write("empty.sfc", "").string().c_str());
    EXPECT_EQ(m->media_state, 6);
    EXPECT_STREQ(m->media_message, "This file is empty.");
    // The table above uses the signature that ends in 3, 4; this is the one of an archive without
    // entries, and it must be recognised too. The name shown is the last path component only.
    launcher_model_set_rom(m.get(), dir.write_bytes("game.zip", {'P', 'K', 5, 6, 0, 0}).string().c_str());
    EXPECT_EQ(m->media_state, 5);
    EXPECT_STREQ(m->media_name, "game.zip");
    // A null path clears the selection, and the name and size go back to their placeholders.
    launcher_model_set_rom(m.get(), nullptr);
    EXPECT_STREQ(m->media_name, "(none)");
    EXPECT_STREQ(m->media_size_text, "--");

    // A disc is measured, never hashed.
    PsxHost psx;
    const std::string cfg = (dir / "config.ini").string();
    psx.info.config_path = cfg.c_str();
    auto d = built_model(&psx.settings, &psx.info);
    // 3276800 bytes are 3.125 MB, printed with two decimals as 3.12, and 3.125 times 8 gives the
    // 25 Mbit.
    const fs::path disc = dir.write_bytes("game.bin", Bytes(3 * 1048576 + 131072, 0));
    launcher_model_set_rom(d.get(), disc.string().c_str());
    EXPECT_STREQ(d->media_size_text, "3.12 MB (25 Mbit)");
    // State 0 means that no ROM verdict was reached, and the empty hash text confirms that nothing
    // was hashed.
    EXPECT_EQ(d->media_state, 0);
    EXPECT_EQ(d->media_sha1_hex[0], '\0');
}

// Selection compares the file name without folder and extension, so a file in "mine" can match a
// roster entry in "elsewhere". disc_selected counts from 0 while disc_number_selected is the
// disc's own number, hence 1 and 2 for the same disc.
TEST_F(LauncherModelMedia, MatchesByStemElseTakesTheFileForTheCurrentDisc) {
    make_roster();
    const fs::path mine = dir.write("mine/Game (Disc 2).cue", "x");
    launcher_model_set_rom(m.get(), mine.string().c_str());
    EXPECT_EQ(m->disc_selected, 1);
    EXPECT_EQ(m->disc_number_selected, 2);
    EXPECT_EQ(m->disc_paths[1][0], '\0');  // a stem match only changes the selection
    // A name that matches no disc becomes the current disc's file.
    const fs::path odd = dir.write("mine/odd.cue", "x");
    // The earlier match left index 1 selected, so the unmatched file is stored in that slot and
    // the selection stays.
    launcher_model_set_rom(m.get(), odd.string().c_str());
    EXPECT_EQ(m->disc_selected, 1);
    EXPECT_EQ(std::string(m->disc_paths[1]), odd.string());
    // Two discs with one stem: no unique match.
    discs[0].path = roster2.c_str();
    // The roster row was changed after the model was built, and the model has to see it: with the
    // old row disc 2 would be the single match and the selection would move to 1. Slot and
    // selection are reset so that the file visibly lands in slot 0.
    m->disc_paths[1][0] = '\0';
    m->disc_selected = 0;
    const fs::path twin = dir.write("other/Game (Disc 2).bin", "x");
    launcher_model_set_rom(m.get(), twin.string().c_str());
    EXPECT_EQ(m->disc_selected, 0);
    EXPECT_EQ(std::string(m->disc_paths[0]), twin.string());
}

// The first disc's path is set and the second is searched for in the same folder by swapping the
// disc number in the name. The result is the number of slots filled.
TEST_F(LauncherModelMedia, AutofillFindsSiblingsByDiscNumber) {
    make_roster();
    const struct {
        const char* first;
        const char* second;
    } cases[] = {{"Game (Disc 1).bin", "Game (Disc 2).bin"}, {"CD1.bin", "CD2.bin"}, {"game disc1.bin", "game disc2.bin"}};
    for (const auto& c : cases) {
        // A new model starts each round with empty slots, but the files of earlier rounds stay in
        // the folder. Each naming style must therefore find its own partner among the others.
        make_roster();
        const fs::path a = dir.write(std::string("set/") + c.first, "1");
        const fs::path b = dir.write(std::string("set/") + c.second, "2");
        launcher_model_set_disc_path(m.get(), 0, a.string().c_str());
        EXPECT_EQ(launcher_model_autofill_sibling_discs(m.get()), 1) << c.first;
        EXPECT_EQ(std::string(m->disc_paths[1]), b.string()) << c.first;
    }
    // "Disc 10" is not disc 1's pattern.
    make_roster();
    // Taking the "1" of "10" for the disc number would lead to "Disc 20", and replacing the whole
    // number would lead to "Disc 2". Both files exist as decoys, and neither may be picked.
    const fs::path ten = dir.write("ten/Game Disc 10.bin", "1");
    dir.write("ten/Game Disc 20.bin", "2");
    dir.write("ten/Game Disc 2.bin", "2");
    launcher_model_set_disc_path(m.get(), 0, ten.string().c_str());
    EXPECT_EQ(launcher_model_autofill_sibling_discs(m.get()), 0);
}

// A key has forward slashes, lower case and no extension; a stem is the same for the last
// component alone. A leading dot starts a name, not an extension, and a dot in a folder name is
// left alone. A path of 512 characters gives an empty key instead of a shortened one, which could
// equal another path's.
TEST_F(LauncherModelMedia, PathKeysAndStems) {
    EXPECT_EQ(lm_path_key("C:\\Games\\Game (Disc 1).CUE"), "c:/games/game (disc 1)");
    EXPECT_EQ(lm_path_key("/a/.hidden"), "/a/.hidden");
    EXPECT_EQ(lm_path_key(""), "");
    EXPECT_EQ(lm_path_key(std::string(512, 'a').c_str()), "");
    EXPECT_EQ(lm_path_stem("/x.y/Game.Bin"), "game");
    EXPECT_EQ(lm_path_stem("/x.y/noext"), "noext");
}

// The sidecars lie beside the program (and a rebuilt one), where start-up reads them: the working
// folder the program was started from gets none.
class PlayerFilesPlace : public LauncherModelMedia {};

TEST_F(PlayerFilesPlace, SidecarsBesideTheProgramAndTheHostTold) {
    TempDir work("lm-side"), built("lm-built");
    // Declared after the folders, so it is destroyed before the working folder's own TempDir.
    WorkingFolder here(work.path());
    host.info.bios_selectable = 1;
    struct Told {
        std::string rom, bios;
        int calls = 0;
    } told;
    // A lambda without captures converts to the C function pointer, so its results travel through
    // the user pointer. The texts are copied because the arguments belong to the caller.
    host.info.persist_setup = [](void* user, const char* rom, const char* bios) {
        auto* t = static_cast<Told*>(user);
        t->rom = rom;
        t->bios = bios;
        ++t->calls;
    };
    host.info.persist_setup_user = &told;
    m = built_model(&host.settings, &host.info);
    const fs::path disc = work.write("game.cue", "x");
    launcher_model_set_rom(m.get(), disc.string().c_str());
    std::snprintf(m->settings.bios_path, sizeof m->settings.bios_path, "%s", "/bios/scph.bin");
    // This names the rebuilt program's file, not its folder; the sidecars go beside it.
    std::snprintf(m->rebuilt_program_path, sizeof m->rebuilt_program_path, "%s", (built / "game").string().c_str());
    lm_persist_setup_sidecars(m.get());
    for (const fs::path& folder : {built.path(), program.path()}) {
        EXPECT_EQ(read_text(folder / "rom.cfg"), disc.string() + "\n");
        EXPECT_EQ(read_text(folder / "disc.cfg"), disc.string() + "\n");
        EXPECT_EQ(read_text(folder / "bios.cfg"), "/bios/scph.bin\n");
    }
    EXPECT_EQ(folder_names(work.path()), (std::vector<std::string>{"game.cue"}));
    // Two folders were written, but the host hears about the setup once.
    EXPECT_EQ(told.calls, 1);
    EXPECT_EQ(told.rom, disc.string());
    EXPECT_EQ(told.bios, "/bios/scph.bin");
    // An empty BIOS path removes bios.cfg; a path with a line break is not written.
    m->settings.bios_path[0] = '\0';
    lm_persist_setup_sidecars(m.get());
    EXPECT_FALSE(fs::exists(program / "bios.cfg"));
    EXPECT_FALSE(fs::exists(built / "bios.cfg"));
    // Written out, this path would read back as two lines. The earlier rom.cfg has to survive the
    // refused write.
    std::snprintf(m->media_path, sizeof m->media_path, "%s", "/a\nb.cue");
    lm_persist_setup_sidecars(m.get());
    EXPECT_EQ(read_text(program / "rom.cfg"), disc.string() + "\n");
    for (const auto& name : folder_names(program.path())) EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
}

// The sidecar holds the roster as soon as one of its files exists, and otherwise the picked file
// alone.
TEST_F(LauncherModelMedia, DiscListOnlyWhenADiscExists) {
    make_roster();
    TempDir work("lm-list");
    WorkingFolder here(work.path());
    const fs::path picked = work.write("picked.cue", "x");
    launcher_model_set_rom(m.get(), picked.string().c_str());
    // The picked name matches no roster stem, so selecting it stored it as disc 1's file. That
    // slot is emptied to leave only the roster paths to look at.
    m->disc_paths[0][0] = '\0';  // neither roster file exists
    EXPECT_EQ(lm_sidecar_discs(m.get()), picked.string());
    dir.write("elsewhere/Game (Disc 2).cue", "x");
    // Creating disc 2 alone is enough: the list still names both, in roster order, although disc 1
    // is missing. The text has no final line break; the written file adds one.
    EXPECT_EQ(lm_sidecar_discs(m.get()), roster1 + "\n" + roster2);
    struct Told {
        std::vector<std::string> paths;
    } told;
    // Set on the model itself, since it is already built and changing the host record now would
    // come too late to be relied on.
    m->persist_setup_discs = [](void* user, const HolvanLauncherCDisc* rows, int n, const char*) {
        for (int i = 0; i < n; ++i) static_cast<Told*>(user)->paths.push_back(rows[i].path);
    };
    m->persist_setup_user = &told;
    lm_persist_setup_sidecars(m.get());
    EXPECT_EQ(read_text(program / "disc.cfg"), roster1 + "\n" + roster2 + "\n");
    EXPECT_EQ(told.paths, (std::vector<std::string>{roster1, roster2}));
}

// After a success the folder holds exactly the new save and the old one under ".bak", so no
// temporary file remains. Parent folders that are missing are created.
TEST_F(LauncherModelMedia, ImportReplacesTheTargetAndKeepsABackup) {
    make_import();
    ASSERT_EQ(import(), 1);
    EXPECT_EQ(read_text(target), std::string(20000, 'N'));
    EXPECT_EQ(read_text(target.string() + ".bak"), "old save");
    EXPECT_EQ(folder_names(dir / "saves"), (std::vector<std::string>{"game.sav", "game.sav.bak"}));
    // Into a folder that does not exist yet.
    const fs::path fresh = dir / "deep/er/x.sav";
    EXPECT_EQ(lm_import_file_atomic(source.string().c_str(), fresh.string().c_str()), 1);
    EXPECT_EQ(read_text(fresh), std::string(20000, 'N'));
}

// Makes one file operation fail per row. nth counts from 0, so write 2 is the third write; failing
// either of the two renames must still leave the old save under its own name.
TEST_F(LauncherModelMedia, ImportFailuresLeaveTheTargetUntouched) {
    make_import();
    const struct {
        PlatformFileOp op;
        int nth;
    } faults[] = {
        {PLATFORM_FILE_WRITE, 0}, {PLATFORM_FILE_WRITE, 2},  {PLATFORM_FILE_SYNC, 0}, {PLATFORM_FILE_CLOSE, 1},
        {PLATFORM_FILE_READ, 1},  {PLATFORM_FILE_RENAME, 0}, {PLATFORM_FILE_RENAME, 1},
    };
    for (const auto& f : faults) {
        {
            // The fault lives only in this inner block, so the checks that read the target
            // afterwards run without it.
            FileFault fault(f.op, EIO, f.nth);
            EXPECT_EQ(import(), 0) << int(f.op) << "/" << f.nth;
            // Shows that the import got as far as the failing call; otherwise the row would test
            // nothing.
            EXPECT_GT(fault.seen(), f.nth);
        }
        EXPECT_EQ(read_text(target), "old save") << int(f.op) << "/" << f.nth;
        // A backup may remain from a round that failed late, but no temporary file may: the next
        // import would refuse to start because of it.
        for (const auto& name : folder_names(dir / "saves"))
            EXPECT_TRUE(name == "game.sav" || name == "game.sav.bak") << name;
    }
}

// A temporary file that already exists is neither overwritten nor deleted. The absence of a backup
// shows that the import gives up before it touches the target.
TEST_F(LauncherModelMedia, LeftoverImportTemporaryFileFailsTheImport) {
    make_import();
    dir.write("saves/game.sav.import.tmp", "someone else's");
    EXPECT_EQ(import(), 0);
    EXPECT_EQ(read_text(target), "old save");
    EXPECT_EQ(read_text(target.string() + ".import.tmp"), "someone else's");
    EXPECT_FALSE(fs::exists(target.string() + ".bak"));
}

namespace {

// Accepts whatever path it is given and reports a good disc that belongs to another regional
// build.
int regional_verify(const char*, HolvanLauncherCDiscVerify* out) {
    out->state = 1;
    out->regional_handoff = 1;
    return 1;
}

}  // namespace

TEST_F(LauncherModelMedia, LockedDiscAndRegionalHandOff) {
    host.info.verify_disc = regional_verify;
    // Built again because the verify callback was set after the fixture's members were made and
    // has to be in the record when init runs.
    m = built_model(&host.settings, &host.info);
    const fs::path disc = dir.write("game.cue", "x");
    launcher_model_set_rom(m.get(), disc.string().c_str());
    EXPECT_TRUE(m->regional_handoff);
    EXPECT_EQ(m->exit_request, 2);
    EXPECT_FALSE(launcher_model_can_open_mods(m.get()));
    // With the lock on, a different path leaves the media as it is, and so does a null path, which
    // would clear an unlocked selection.
    m->media_locked = 1;
    launcher_model_set_rom(m.get(), dir.write("other.cue", "y").string().c_str());
    EXPECT_EQ(std::string(m->media_path), disc.string());
    // Cleared by hand, so that only a new run of the verify callback can bring the 1 back.
    m->disc_verdict = 0;
    launcher_model_set_rom(m.get(), disc.string().c_str());  // the same file is checked again
    EXPECT_EQ(m->disc_verdict, 1);
    launcher_model_set_rom(m.get(), nullptr);
    EXPECT_TRUE(m->media_selected);
}

// Follows the remembered path round: a verified ROM is committed to the program folder, read back,
// and used by the next model.
TEST_F(LauncherModelMedia, CartridgePathFileWrittenAtCommitAndReadBack) {
    TempDir work("lm-cart");
    WorkingFolder here(work.path());
    const Bytes rom = pattern_bytes(8192, 9);
    CartHost cart;
    cart.info.rom_crc32_set = 1;
    cart.info.rom_crc32 = holvanui_crc32_compute(rom.data(), rom.size());
    cart.info.setup_file_name = "last_rom.cfg";
    auto c = cart.build();
    const fs::path path = dir.write_bytes("game.sfc", rom);
    launcher_model_set_rom(c.get(), path.string().c_str());
    // Commit remembers only a verified cartridge, so the rest of the test has no meaning without
    // this match.
    ASSERT_EQ(c->media_state, 1);
    HolvanLauncherCSettings out{};
    launcher_model_commit(c.get(), &out);
    EXPECT_FALSE(fs::exists(work / "last_rom.cfg"));
    EXPECT_EQ(read_text(program / "last_rom.cfg"), path.string() + "\n");
    std::string named;
    ASSERT_TRUE(lm_try_cached_rom_name("last_rom.cfg", named));
    EXPECT_EQ(named, path.string());
    // The next launcher opens with it.
    EXPECT_STREQ(cart.build()->media_path, path.string().c_str());
    // An unverified cartridge is not remembered; a file that is gone is not offered.
    fs::remove(program / "last_rom.cfg");
    // The old file was removed first, so its absence after the commit shows that the three bytes
    // with the wrong CRC were not remembered.
    launcher_model_set_rom(c.get(), dir.write("bad.sfc", "bad").string().c_str());
    launcher_model_commit(c.get(), &out);
    EXPECT_FALSE(fs::exists(program / "last_rom.cfg"));
    program.write("last_rom.cfg", (dir / "gone.sfc").string() + "\n");
    EXPECT_FALSE(lm_try_cached_rom_name("last_rom.cfg", named));
}
