// The launcher's media callbacks field by field: disc verification, BIOS verification, memory-card
// inspection, BIOS preparation, and disc preparation against a stub script (run with an argument
// vector, so no file name can run commands).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>

#include "runtime/config/start_refusal.h"
#include "runtime/devices/memcard.h"
#include "runtime/host/bios_resolution.h"
#include "runtime/devices/disc_content.h"
#include "runtime/host/disc_launch.h"
#include "runtime/host/launcher_media.h"
#include "runtime/native/bios_module.h"
#include "runtime/native/bios_registry.h"
#include "runtime/netplay/lobby/lobby_client.h"
#include "runtime/state/crc32.h"
#include "tests/bios_module/bios_module_toolchain.h"
#include "tests/disc_identity/bios_test_images.h"
#include "tests/disc_identity/disc_test_discs.h"
#include "tests/disc_identity/game_disc_tables.h"
#include "tests/support/fresh_process.h"
#include "tests/support/test_files.h"

namespace fs = std::filesystem;

namespace {

// Filling the result with 0x5A first means a field the callback forgets to set shows up as junk
// instead of passing as zero. The callback must return 1 even for a refused or missing disc,
// because the verdict is in r.state. Some callers ignore the returned struct and want only the
// globals and the launcher note that the call leaves behind.
HolvanLauncherCDiscVerify verify(const fs::path& p) {
    HolvanLauncherCDiscVerify r;
    std::memset(&r, 0x5A, sizeof r);  // the callback zeroes it
    EXPECT_EQ(ae_disc_verify(p.string().c_str(), &r), 1);
    return r;
}

// One image is verified again and again while the globals around it change. The expected states
// are 1 for a good disc, 2 for a warning and 3 for a refusal. The steps share those globals, so a
// block has to undo its own settings before the next one runs.
TEST(LauncherMedia, DiscVerifyFields) {
    GameDiscTables st;
    TempDir d;
    const Bytes iso = disc_fixtures::iso_image();
    const fs::path game = d.write_bytes("game.iso", iso);
    g_lnch_expected_serial = "SLUS-00001";
    HolvanLauncherCDiscVerify r = verify(game);
    EXPECT_STREQ(r.serial, "SLUS-00001");
    EXPECT_STREQ(r.region, "NTSC-U");
    EXPECT_EQ(r.has_filesystem, 1u);
    EXPECT_EQ(r.state, 1u);
    EXPECT_EQ(r.track_count, 0u);  // netplay facts only when netplay is available
    EXPECT_EQ(r.netplay_ok, 1u);
    EXPECT_STREQ(r.toc_fingerprint, "");
    EXPECT_STREQ(r.detail, "");
    EXPECT_EQ(r.regional_handoff, 0u);
    EXPECT_EQ(r.roster_status, 1u);
    EXPECT_STREQ(r.expected_serials, "SLUS-00001");
    EXPECT_EQ(g_launcher_disc_path, game);

    // The image is the same as before and only this switch differs, so the track count and
    // fingerprint that now appear come from netplay being available.
    g_lnch_netplay_available = true;
    r = verify(game);
    EXPECT_EQ(r.track_count, 1u);
    EXPECT_EQ(std::strlen(r.toc_fingerprint), 64u);
    // The fingerprint in the result must also reach the session global and the lobby client, as
    // the same text in all three places.
    EXPECT_EQ(g_session_disc_fp, r.toc_fingerprint);
    EXPECT_STREQ(psx_lobby_disc_fp(), r.toc_fingerprint);
    EXPECT_TRUE(g_session_netplay_disc_ok);
    // The image has one track, so demanding two costs it netplay_ok but gives only state 2, a
    // warning, and not the refusal of state 3.
    g_netplay_disc_expect.track_count = 2;
    r = verify(game);
    EXPECT_EQ(r.state, 2u);
    EXPECT_EQ(r.netplay_ok, 0u);
    EXPECT_STREQ(r.detail, "Disc has 1 track(s); netplay requires 2 (use the supported multi-track .cue dump).");
    // Both settings go back here. The CRC step below expects state 1, which a leftover demand for
    // two tracks would turn into a warning.
    g_lnch_netplay_available = false;
    g_netplay_disc_expect = {};

    // Wrong serial: refused, the disc's own serial shown.
    g_lnch_expected_serial = "SCUS-94300";
    r = verify(game);
    EXPECT_EQ(r.state, 3u);
    EXPECT_STREQ(r.serial, "SLUS-00001");
    EXPECT_EQ(r.roster_status, 2u);
    EXPECT_STREQ(r.expected_serials, "SCUS-94300");

    // A CRC that differs is a warning.
    g_lnch_expected_serial = "SLUS-00001";
    g_lnch_has_crc = true;
    // Flipping the lowest bit gives a CRC that is certain to differ from the image's. The second
    // flip below restores it, since x ^ 1 ^ 1 is x, so the state goes from 2 to 1 with only the
    // expectation changed.
    g_lnch_expected_crc = crc32_compute(iso.data(), iso.size()) ^ 1;
    EXPECT_EQ(verify(game).state, 2u);
    g_lnch_expected_crc ^= 1;
    EXPECT_EQ(verify(game).state, 1u);
    g_lnch_has_crc = false;

    // The required disc overrides an otherwise good disc.
    VessikV4::required_disc_sha256() = {std::string(64, '0')};
    r = verify(game);
    EXPECT_EQ(r.state, 3u);
    EXPECT_EQ(r.netplay_ok, 0u);
    // rfind with start position 0 returns 0 only when the detail begins with this text, so the
    // wording after the semicolon is left open.
    EXPECT_EQ(std::string(r.detail).rfind("Unsupported disc image. Use the verified original disc;", 0), 0u) << r.detail;
    VessikV4::required_disc_sha256().clear();

    // No demanded serial: judged against the game's full serial list.
    g_lnch_expected_serial.clear();
    // Neither roster entry has the stem "game", so the disc cannot be tied to one entry and its
    // serial is compared with the whole list. The second serial is spelled slus_000.01 on purpose:
    // it normalises to SLUS-00001, which both matches the disc and is the form shown in
    // expected_serials.
    g_disc_metadata_roster = {d / "d1.cue", d / "d2.cue"};
    g_disc_serials = {"SLUS-00002", "slus_000.01"};
    r = verify(game);
    EXPECT_EQ(r.roster_status, 1u);
    EXPECT_STREQ(r.expected_serials, "SLUS-00002, SLUS-00001");
    // With no entry for SLUS-00001 the list alone is enough to refuse the disc, although no single
    // serial is demanded.
    g_disc_serials = {"SLUS-00002", "SLUS-00003"};
    r = verify(game);
    EXPECT_EQ(r.roster_status, 2u);
    EXPECT_EQ(r.state, 3u);

    // An image that is not there.
    r = verify(d / "gone.iso");
    EXPECT_EQ(r.state, 3u);
    EXPECT_EQ(r.has_filesystem, 0u);
    // A return of 0 is kept for calls that have no path or no result to fill. The missing image
    // just above still returned 1 with a refusal in the fields.
    EXPECT_EQ(ae_disc_verify("", &r), 0);
    EXPECT_EQ(ae_disc_verify(game.string().c_str(), nullptr), 0);
}

// Works like verify above: the return value is 1 for good and refused files alike, and the answer
// is in ok, crc_mismatch, needs_prepare and message.
HolvanLauncherCBiosVerify bios_verify(const std::string& path) {
    HolvanLauncherCBiosVerify r;
    std::memset(&r, 0x5A, sizeof r);
    EXPECT_EQ(ae_bios_verify(path.c_str(), &r), 1);
    EXPECT_EQ(r.not_required, 0);
    return r;
}

// Reads the launcher's status as JSON text. The notes in it come from the latest verify calls, so
// it has to be called after the one being checked.
std::string launcher_notes() {
    char buf[1024];
    psx_start_launcher_status_json(buf, sizeof buf);
    return buf;
}

TEST(LauncherMedia, NotesForTheStartRecord) {
    GameDiscTables st;
    TempDir d;
    const fs::path game = d.write_bytes("game.iso", disc_fixtures::iso_image());
    struct Case {
        const char* expected;
        int required;  // 1: a content digest no disc has
        std::string note;
    };
    const Case cases[] = {
        {"SLUS-00001", 0, "verdict=ok serial=SLUS-00001 expected=SLUS-00001 tracks=1"},
        {"SLUS-00002", 0,
         "verdict=refused serial=SLUS-00001 expected=SLUS-00002 tracks=1; the disc does not carry the expected serial"},
        {"SLUS-00001", 1, "verdict=refused serial=SLUS-00001 expected=SLUS-00001 tracks=1; Unsupported disc image."},
    };
    // Both the serial and the required digest are set afresh for each case, so the digest of one
    // case cannot refuse the disc of another.
    for (const Case& c : cases) {
        g_lnch_expected_serial = c.expected;
        VessikV4::required_disc_sha256().clear();
        if (c.required) VessikV4::required_disc_sha256() = {std::string(64, '0')};
        verify(game);
        // The searched text starts at the key but has no closing quote, so a note only has to
        // begin as given. The third case relies on this, as its detail goes on after "Unsupported
        // disc image."
        EXPECT_NE(launcher_notes().find("\"disc\": \"" + c.note), std::string::npos) << launcher_notes();
    }
    HolvanLauncherCBiosVerify b;
    ae_bios_verify("", &b);
    EXPECT_NE(launcher_notes().find("\"bios\": \"Using bundled VesBIOS.\""), std::string::npos) << launcher_notes();
}

// The order of the steps matters. A registered backend stays for the life of the process, so the
// cases that need a build without a retail backend must come before psx_bios_register is called.
TEST(LauncherMedia, BiosVerifyMessages) {
    RUN_IN_FRESH_PROCESS();  // registers backends, which stay for the process
    GameDiscTables st;
    TempDir d;
    // One byte short of the required 524288, which is where the 524287 in the size message below
    // comes from.
    const fs::path short_file = d.write_bytes("short.bin", std::vector<uint8_t>(kBiosSize - 1, 0));
    // Empty path.
    HolvanLauncherCBiosVerify r = bios_verify("");
    EXPECT_EQ(r.ok, 1);
    EXPECT_STREQ(r.message, "Using bundled VesBIOS.");
    s_vesbios_allowed = false;
    r = bios_verify("");
    EXPECT_EQ(r.ok, 0);
    EXPECT_STREQ(r.message, "PlayStation BIOS required (SCPH1001.BIN).");
    s_vesbios_allowed = true;
    // A build that runs only VesBIOS refuses any retail path.
    r = bios_verify(short_file.string());
    // The file is also too short, yet the message is about the build: this refusal comes before
    // the size check. Once regeneration is on, the same file gets the size message.
    EXPECT_STREQ(r.message, "This build runs its bundled VesBIOS only; a retail BIOS cannot be selected. Clear the BIOS "
                            "field to play.");
    // Offering regeneration lets a retail path through to the checks for existence, size and CRC.
    g_lnch_can_regen = true;
    struct Case {
        fs::path file;
        int ok, crc_mismatch, needs_prepare;
        std::string message;
    };
    ::mkfifo((d / "fifo.bin").c_str(), 0600);
    const fs::path scph1001 = d.write_bytes("scph1001.bin", bios_with_crc(1, 0x37157331u));
    // 8D8CB7E4 goes with SCPH-5501, while 37157331 is the CRC this build expects, so this image
    // gives the mismatch and the other does not.
    const fs::path scph5501 = d.write_bytes("scph5501.bin", bios_with_crc(2, 0x8D8CB7E4u));
    const Case cases[] = {
        {d / "missing.bin", 0, 0, 0, "BIOS file not found."},
        {d / "fifo.bin", 0, 0, 0, "BIOS file not found."},  // never opened, so never blocks
        {short_file, 0, 0, 0, "BIOS must be exactly 524288 bytes (got 524287). Use SCPH1001.BIN."},
        {scph1001, 0, 0, 1,  // the right image, but no backend: regeneration is offered
         "This BIOS is not compiled into the current build. Generate & rebuild to switch (or use VesBIOS)."},
        {scph5501, 0, 1, 1,
         "This BIOS is not compiled into the current build. Generate & rebuild to switch (or use VesBIOS)."},
    };
    for (const Case& c : cases) {
        r = bios_verify(c.file.string());
        EXPECT_EQ(r.ok, c.ok) << c.file;
        EXPECT_EQ(r.crc_mismatch, c.crc_mismatch) << c.file;
        EXPECT_EQ(r.needs_prepare, c.needs_prepare) << c.file;
        EXPECT_STREQ(r.message, c.message.c_str()) << c.file;
    }
    // Without regeneration, a retail image of another model names SCPH-1001 in its CRC message.
    g_lnch_can_regen = false;
    // The registry is handed the address of this backend, so the object is static to outlive the
    // test body. With a retail backend present, the build no longer counts as VesBIOS only, and
    // the message changes even though regeneration is off.
    static TestBackend other(fake_bios(9), "TESTRETAIL");
    ASSERT_TRUE(psx_bios_register(&other.backend));
    r = bios_verify(scph5501.string());
    EXPECT_EQ(r.ok, 0);
    EXPECT_STREQ(r.message, "This BIOS is not compiled into this build and cannot be added to it. Use one this build "
                            "accepts, or clear the field for VesBIOS.");
    // The module route clears the mismatch and offers the preparation, or reports ready.
    s_bios_exe_dir = d.path().string();
    // The file refused a few lines above is now offered preparation, because a builder for its
    // profile can be found.
    BiosModuleTestToolchain toolchain(d.path(), BM_SCRIPTED_BUILDER, BM_FIXTURE_SCPH5501);
    r = bios_verify(scph5501.string());
    EXPECT_EQ(r.crc_mismatch, 0);
    EXPECT_EQ(r.needs_prepare, 1);
    EXPECT_STREQ(r.message,
                 "SCPH-5501 (CRC OK). Prepare it once for this build (about a minute); then it is ready every launch.");
    // The cache path is asked for, not spelled out, so the test does not depend on how the name is
    // made from folder, profile and CRC.
    char cached[1400];
    ASSERT_EQ(psx_bios_module_cache_path(d.path().c_str(), "SCPH5501", 0x8D8CB7E4u, cached, sizeof cached), 1);
    fs::create_directories(fs::path(cached).parent_path());
    // Copying the fixture to that path by hand plays the part of a finished preparation, and the
    // next call must find it there.
    fs::copy_file(BM_FIXTURE_SCPH5501, cached);
    r = bios_verify(scph5501.string());
    EXPECT_EQ(r.ok, 1);
    EXPECT_STREQ(r.message, "SCPH-5501 (CRC OK, ready).");
    // GameDiscTables does not reset this variable, so it is cleared by hand.
    s_bios_exe_dir.clear();
    // A compiled-in backend for the file: ok, with the CRC message naming SCPH-1001.
    const fs::path mine = d.write_bytes("mine.bin", fake_bios(9));
    // mine.bin has the content the backend above was made from, fake_bios(9), so it is accepted.
    // It is ok and a mismatch at once: for an image with a backend, the CRC difference is only
    // information.
    r = bios_verify(mine.string());
    EXPECT_EQ(r.ok, 1);
    EXPECT_EQ(r.crc_mismatch, 1);
    char want[160];
    std::snprintf(want, sizeof want, "CRC32 %08X (this build expects SCPH-1001, CRC32 37157331).", other.image.crc32);
    EXPECT_STREQ(r.message, want);
}

TEST(LauncherMedia, BiosPrepareAndMemcardInspect) {
    RUN_IN_FRESH_PROCESS();  // registers backends, which stay for the process
    GameDiscTables st;
    TempDir d;
    char error[128];
    EXPECT_EQ(ae_bios_prepare("", error, sizeof error, nullptr, nullptr), 0);
    EXPECT_STREQ(error, "No BIOS selected.");
    d.write_bytes("x.bin", fake_bios(4));
    EXPECT_EQ(ae_bios_prepare((d / "x.bin").string().c_str(), error, sizeof error, nullptr, nullptr), 0);
    EXPECT_STREQ(error, "no shipped profile matches this image (size/CRC)");
    // A module for the image loaded earlier in this process is what the preparation hands back.
    d.write_bytes("x.bin", bios_with_crc(3, 0x8D8CB7E4u));
    const fs::path module = d / "module.so";
    fs::copy_file(BM_FIXTURE_SCPH5501, module);
    char reason[256] = "";
    // Loading also registers the backend, which lets the preparation below succeed without a
    // toolchain set up in this test.
    const PsxBiosBackend* loaded = psx_bios_module_load(module.c_str(), reason, sizeof reason);
    ASSERT_NE(loaded, nullptr) << reason;
    // Only the latest report is kept, so the checks below see the final one. The lambda captures
    // nothing, because it has to convert to a plain function pointer, and reaches this object
    // through the user argument.
    struct Progress {
        float fraction = 0;
        std::string text;
    } progress;
    auto report = [](void* user, float f, const char* text) {
        static_cast<Progress*>(user)->fraction = f;
        static_cast<Progress*>(user)->text = text;
    };
    EXPECT_EQ(ae_bios_prepare((d / "x.bin").string().c_str(), error, sizeof error, report, &progress), 1) << error;
    EXPECT_EQ(progress.fraction, 1.0f);
    EXPECT_EQ(progress.text, "BIOS ready.");
    // The same pointer as before shows that the preparation did not put a second backend in place
    // of the loaded one.
    EXPECT_EQ(psx_bios_find("SCPH-5501"), loaded);

    const fs::path card = d / "card1.mcd";
    // This function returns 0 for success, unlike the launcher callbacks around it, which return
    // 1.
    ASSERT_EQ(memcard_format_file(card.string().c_str()), 0);
    std::vector<uint8_t> image = read_bytes(card);
    image[3 * 128] = 0x51;  // directory frame 3: first block of a save
    d.write_bytes("card1.mcd", image);
    HolvanLauncherCMemcard m;
    std::memset(&m, 0x5A, sizeof m);
    EXPECT_EQ(ae_memcard_inspect(card.string().c_str(), &m), 1);
    EXPECT_EQ(m.formatted, 1);
    EXPECT_EQ(m.used_blocks, 1);
    // Directory frame n describes block n and frame 0 is the card's header, so frame 3 appears at
    // index 2 of block_used.
    for (int i = 0; i < 15; ++i) EXPECT_EQ(m.block_used[i], i == 2 ? 1 : 0) << i;
    image.push_back(0);  // not a 131072-byte card any more
    d.write_bytes("card1.mcd", image);
    // m still holds formatted 1 from the call before, so the 0 below must have been written by
    // this one.
    EXPECT_EQ(ae_memcard_inspect(card.string().c_str(), &m), 1);
    EXPECT_EQ(m.formatted, 0);
    EXPECT_EQ(ae_memcard_inspect((d / "none.mcd").string().c_str(), &m), 1);
    EXPECT_EQ(m.formatted, 0);
    EXPECT_EQ(ae_memcard_inspect("", &m), 0);
}

// Stands in for the real script and takes its mode from the content of the source file, so one
// script can act out each outcome. It never creates the output folder, so the launcher must have
// done so. In the raw string the \n sequences reach Python as escapes.
const char kStubScript[] = R"(import pathlib, sys
args = sys.argv[1:]
out = pathlib.Path(args[args.index('--out-dir') + 1])
(out / 'argv.txt').write_text('\n'.join(args))
mode = pathlib.Path(args[0]).read_text()
if mode == 'fail':
    sys.exit(1)
if mode == 'cue':
    (out / 'Zentar (USA).cue').write_text('FILE "Zentar (USA).bin" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n')
if mode != 'nothing':
    (out / 'Zentar (USA).bin').write_bytes(bytes(2352))
)";

TEST(LauncherMedia, PrepareDiscRunsTheScriptWithAnArgumentVector) {
    TempDir d;
    d.write("tools/prepare_disc.py", kStubScript);
    // Two levels below the folder that holds tools, so the launcher has to look upwards from the
    // executable to find the script.
    const fs::path exe_dir = d / "build/bin";
    fs::create_directories(exe_dir);
    // If a shell ever ran part of a file name, a touch would leave its file in this folder, where
    // the check after the loop looks.
    WorkingFolder here(d.path());
    char out[512], error[160];
    struct Case {
        std::string source_name;
        std::string mode;
        int result;
        std::string out, error;
    };
    const std::string zentar = (d / "zentar").string();
    // In "cue" mode the script writes both a .cue and a .bin, and the .cue must be the one
    // reported. The last name holds quotes, $(...), backticks and a semicolon, each of which a
    // shell would act on.
    const Case cases[] = {
        {"dump.bin", "bin", 1, zentar + "/Zentar (USA).bin", ""},
        {"dump.bin", "cue", 1, zentar + "/Zentar (USA).cue", ""},
        {"dump.bin", "fail", 0, "", "prepare_disc.py failed (exit 1). Check the dump is 2448 bytes/sector."},
        {"dump.bin", "nothing", 0, "", "prepare_disc finished but no .cue/.bin was written."},
        {"a \"quote\" $(touch x) `touch y`; touch z.bin", "bin", 1, zentar + "/Zentar (USA).bin", ""},
    };
    for (const Case& c : cases) {
        // Output left by an earlier case would make the "nothing" case look like a success.
        fs::remove_all(d / "zentar");
        const fs::path source = d.write(c.source_name, c.mode);
        const int r = launcher_prepare_disc_in(exe_dir, source.string().c_str(), out, sizeof out, error, sizeof error);
        EXPECT_EQ(r, c.result) << c.source_name << " " << c.mode;
        // The buffers are shared by the cases, so these two checks also show that a failure
        // empties out after a success, and that a success empties error after a failure.
        EXPECT_EQ(std::string(out), c.out) << c.mode;
        EXPECT_EQ(std::string(error), c.error) << c.mode;
        if (c.mode != "fail") {
            // The script saw the source path exactly as given.
            const std::string argv = read_file(d / "zentar/argv.txt");
            // Comparing the whole text proves there were exactly three arguments, with the odd
            // file name kept as one.
            EXPECT_EQ(argv, source.string() + "\n--out-dir\n" + zentar) << argv;
        }
    }
    for (const char* f : {"x", "y", "z.bin"}) EXPECT_FALSE(fs::exists(d / f)) << f;  // nothing else ran
    EXPECT_EQ(launcher_prepare_disc_in(exe_dir, (d / "gone.bin").string().c_str(), out, sizeof out, error, sizeof error),
              0);
    EXPECT_STREQ(error, "Source dump not found.");
    EXPECT_FALSE(launcher_prepare_disc_root(exe_dir).empty());
    TempDir bare;
    EXPECT_TRUE(launcher_prepare_disc_root(bare.path()).empty());  // offered only when the script is there
    // dump.bin still exists from the loop above, so the missing script is the only reason left to
    // fail.
    EXPECT_EQ(launcher_prepare_disc_in(bare.path(), (d / "dump.bin").string().c_str(), out, sizeof out, error,
                                       sizeof error),
              0);
    EXPECT_STREQ(error, "tools/prepare_disc.py not found near the executable.");
}

}  // namespace
