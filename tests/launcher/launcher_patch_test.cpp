// The IPS, IPS32 and BPS appliers against patches built here by a test-side writer and encoder, and
// the patched-ROM cache behind Play.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "launcher/model/holvanui_checksum.h"
#include "launcher/model/launcher_media.h"
#include "launcher/model/launcher_patch.h"
#include "launcher/model/launcher_settings.h"
#include "tests/launcher/launcher_fakes.h"
#include "tests/launcher/launcher_patch_writer.h"
#include "tests/support/test_files.h"

namespace fs = std::filesystem;

namespace {

// Runs the applier: whether it took the patch, and the image.
struct Applied {
    bool ok;
    Bytes image;
};
// Source and patch go in as pointer and size. The applier hands back a heap buffer, which is
// copied here so that no test has to free anything.
Applied run_patch(const Bytes& source, const Bytes& patch) {
    uint8_t* out = nullptr;
    size_t size = 0;
    const bool ok = rom_patch_apply(source.data(), source.size(), patch.data(), patch.size(), &out, &size);
    // out and size are read only on success. After a refusal the image is empty, so a test must
    // check ok before it compares.
    Applied a{ok, ok ? Bytes(out, out + size) : Bytes()};
    std::free(out);
    return a;
}

// strlen ends the text at the first zero byte, so expected images that contain zeros are spelled
// out as Bytes lists.
Bytes text(const char* s) { return Bytes(s, s + std::strlen(s)); }

}  // namespace

// A cartridge whose source ROM verifies by CRC-32, a patch file and a cache folder.
class LauncherPatch : public ::testing::Test {
protected:
    TempDir dir{"lm-patch"};
    CartHost host;
    Bytes rom = pattern_bytes(4096, 3);
    std::unique_ptr<LauncherModel> m;
    // host.info keeps a bare pointer into this string, so it must not be reassigned once SetUp has
    // run.
    std::string cache;

    void SetUp() override {
        cache = (dir / "cache").string();
        std::filesystem::create_directories(cache);
        // The host info is filled in before build(), with the CRC of the very bytes select()
        // writes, so a selected ROM verifies.
        host.info.rom_crc32_set = 1;
        host.info.rom_crc32 = holvanui_crc32_compute(rom.data(), rom.size());
        host.info.patch_cache_dir = cache.c_str();
        m = host.build();
    }
    // Only the name varies, the bytes are the same in every call. The assertion inside makes a
    // wrong CRC show up here rather than as a puzzling patch failure later.
    void select(const char* name) {
        launcher_model_set_rom(m.get(), dir.write_bytes(name, rom).string().c_str());
        ASSERT_EQ(m->media_state, 1);
    }
    // Every patch goes to the same file name, BPS data and garbage included, and replaces the one
    // before. Choosing a patch also switches patching on: the tests prepare right after this
    // without a toggle.
    void use_patch(const Bytes& patch) {
        launcher_model_set_rom_patch(m.get(), dir.write_bytes("fix.ips", patch).string().c_str());
    }
};

TEST_F(LauncherPatch, DetectsFormatsByMagic) {
    const struct {
        const char* bytes;
        size_t size;
        int format;
    } cases[] = {
        {"PATCHEOF", 8, ROM_PATCH_IPS}, {"IPS32EEOF", 9, ROM_PATCH_IPS32}, {"BPS1", 4, ROM_PATCH_BPS},
        {"PATC", 4, ROM_PATCH_NONE},    {"BPS", 3, ROM_PATCH_NONE},        {"UPS1xxxx", 8, ROM_PATCH_NONE},
    };
    // The size is passed on its own because detection must respect it: "PATC" is one byte short of
    // its magic, while a bare "BPS1" is already enough to name the format.
    for (const auto& c : cases)
        EXPECT_EQ(ips_detect_format(reinterpret_cast<const uint8_t*>(c.bytes), c.size), c.format) << c.bytes;
}

TEST_F(LauncherPatch, IpsRecordsRunsAndGrowth) {
    const Bytes source = text("0123456789");
    struct Case {
        const char* name;
        Bytes patch;
        Bytes want;
    };
    // In the first case "ab" replaces offsets 1 and 2 and the run puts three z at 5 to 7, giving
    // 0ab34zzz89. In the second, Q lands at offset 12 of a 10-byte source, so bytes 10 and 11
    // become zero and the image grows to 13.
    const Case cases[] = {
        {"data and run", IpsWriter().data(1, text("ab")).run(5, 3, 'z').end(), text("0ab34zzz89")},
        {"past the end leaves a zero gap", IpsWriter().data(12, text("Q")).end(),
         Bytes{'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 0, 0, 'Q'}},
        {"empty run extends to its offset", IpsWriter().run(13, 0, 'x').end(),
         Bytes{'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 0, 0, 0}},
        {"no EOF after a whole record", IpsWriter().data(0, text("X")).out, text("X123456789")},
        {"IPS32 offsets", IpsWriter(true).data(2, text("cd")).end(), text("01cd456789")},
        {"empty patch", IpsWriter().end(), source},
    };
    for (const Case& c : cases) {
        const Applied a = run_patch(source, c.patch);
        ASSERT_TRUE(a.ok) << c.name;
        EXPECT_EQ(a.image, c.want) << c.name;
    }
    // An empty source grows from nothing.
    const Applied grown = run_patch({}, IpsWriter().data(3, text("hi")).end());
    // The record starts at offset 3, so three zeros come before "hi". An empty vector may pass a
    // null data pointer with size 0, which the applier has to accept as a source.
    ASSERT_TRUE(grown.ok);
    EXPECT_EQ(grown.image, (Bytes{0, 0, 0, 'h', 'i'}));
}

TEST_F(LauncherPatch, IpsRefusesBrokenPatches) {
    const Bytes source = text("0123456789");
    Bytes cut = IpsWriter().data(0, text("abcdef")).end();
    // The full patch is 5 + 3 + 2 + 6 + 3 = 19 bytes. Nine of them hold the magic, the offset and
    // the first of the two length bytes.
    cut.resize(9);  // the record's data runs past the end
    // The run case starts exactly at the cap and would end 16 bytes beyond it, so the limit has to
    // cover offset plus length. The last case ends in EOF but lacks the magic at its start.
    const Bytes cases[] = {
        cut,
        text("PATCH"),                                  // shorter than the smallest patch
        text("IPS32EOF"),                               // IPS32 needs 9 bytes
        IpsWriter(true).data(0xFFFFFF00u, text("x")).end(),  // far beyond the output cap
        IpsWriter(true).run(uint64_t(kRomPatchMaxOutput), 16, 1).end(),
        text("NOTAPATCHEOF"),
    };
    for (const Bytes& p : cases) EXPECT_FALSE(run_patch(source, p).ok) << std::string(p.begin(), p.end());
}

TEST_F(LauncherPatch, BpsAllFourActionsWithOverlappingCopies) {
    const Bytes source = text("ABCDEFGHIJKLMNOP");
    BpsWriter w;
    // Source and target copies each keep their own cursor, and an offset moves that cursor from
    // where its last copy ended. The source cursor stands at 14 after KLMN, so -14 returns it to
    // 0. The target cursor stands at 12 after the eight-byte copy, so +8 reaches 20, the B just
    // written, and four bytes from there repeat it.
    w.source_read(4)            // ABCD
        .target_read(text("xyz"))  // xyz
        .source_copy(10, 4)        // KLMN (source offset 10)
        .target_copy(4, 8)         // from target 4 ("xyzK..."), overlapping its own output
        .source_copy(-14, 2)       // back to source offset 0: AB
        .target_copy(8, 4);        // from the last byte written: the run repeats it
    // The eight-byte copy starts at 4 when only 11 bytes exist. Its last byte comes from index 11,
    // which the same copy wrote first, so the copy must go byte by byte in ascending order.
    const Bytes want = text("ABCDxyzKLMNxyzKLMNxABBBBB");
    const Applied a = run_patch(source, w.finish(source, want));
    ASSERT_TRUE(a.ok);
    EXPECT_EQ(std::string(a.image.begin(), a.image.end()), std::string(want.begin(), want.end()));
}

TEST_F(LauncherPatch, BpsRefusesBadPatches) {
    const Bytes source = text("ABCDEFGH");
    const Bytes target = text("ABCDEFGH");
    struct Case {
        const char* name;
        Bytes patch;
        const Bytes* src;
    };
    // finish() leaves the writer unchanged, so this one serves several cases and the control at
    // the end.
    BpsWriter good;
    good.source_read(8);
    Bytes patch_crc = good.finish(source, target);
    // The last four bytes are the patch's own checksum, so this flip leaves the source and target
    // checksums right.
    patch_crc.back() ^= 1;
    // The actions still produce ABCDEFGH. The stated target has the same length, so only its
    // checksum can give the mismatch away.
    Bytes target_crc = good.finish(source, text("ABCDEFGX"));
    // Same length as the real source, so a size comparison alone would let it through.
    const Bytes other_source = text("ABCDEFGZ");
    BpsWriter past;
    past.source_read(9);
    BpsWriter unwritten;
    // The copy asks for target offset 2 when just offsets 0 and 1 are written. The lengths add up
    // to 2 + 1 + 5 = 8, so the total size gives no reason to refuse.
    unwritten.source_read(2).target_copy(2, 1).source_read(5);
    BpsWriter unterminated;
    unterminated.body = {0x00, 0x00, 0x00};  // no end bit before the footer
    BpsWriter extra;
    extra.source_read(8).source_read(1);
    // It has no actions, as the declared target size alone must cause the refusal.
    BpsWriter none;
    const Case cases[] = {
        {"patch checksum", patch_crc, &source},
        {"target checksum", target_crc, &source},
        {"source checksum", good.finish(source, target), &other_source},
        {"action past the target", past.finish(source, target), &source},
        {"target copy of an unwritten byte", unwritten.finish(source, target), &source},
        {"unterminated number", unterminated.finish(source, target), &source},
        {"actions beyond the target", extra.finish(source, target), &source},
        {"target over the cap", none.finish(source, target, uint64_t(kRomPatchMaxOutput) + 1), &source},
    };
    for (const Case& c : cases) EXPECT_FALSE(run_patch(*c.src, c.patch).ok) << c.name;
    // The control: the same writer with nothing altered is accepted, so the refusals above come
    // from the single change in each case.
    EXPECT_TRUE(run_patch(source, good.finish(source, target)).ok);
}

TEST_F(LauncherPatch, PreparedImageIsCachedByDigestsAndUsedForLaunch) {
    select("Game.sfc");
    use_patch(IpsWriter().data(0, text("PATCHED")).end());
    ASSERT_EQ(launcher_model_prepare_rom_patch(m.get()), 1) << m->patch_status;
    EXPECT_STREQ(m->patch_status, "Patch prepared and checksum-verified.");
    const std::string cached = m->patched_media_path;
    // The file sits directly in the cache folder and keeps the ROM's extension.
    EXPECT_EQ(cached.substr(0, cache.size() + 1), cache + "/");
    EXPECT_EQ(cached.substr(cached.size() - 4), ".sfc");
    EXPECT_STREQ(launcher_model_effective_rom_path(m.get()), cached.c_str());
    Bytes want = rom;
    // The record overwrites the first seven bytes and the other 4089 stay as they were.
    std::memcpy(want.data(), "PATCHED", 7);
    EXPECT_EQ(file_bytes(cached), want);
    EXPECT_EQ(std::strlen(m->settings.rom_patch_crc32), 8u);
    EXPECT_STREQ(m->settings.rom_patch_sha1, m->patched_sha1);
    // Same ROM and patch again: the same name, still one file.
    ASSERT_EQ(launcher_model_prepare_rom_patch(m.get()), 1);
    EXPECT_EQ(cached, m->patched_media_path);
    // A count of one also shows that no temporary file stays behind.
    EXPECT_EQ(folder_names(cache).size(), 1u);
}

TEST_F(LauncherPatch, ExtensionRules) {
    const struct {
        const char* name;
        const char* ext;
    } cases[] = {{"game", ".rom"}, {"game.averylongext", ".rom"}, {"game.smc", ".smc"}};
    // The patch is chosen once, before any ROM, and must survive each later change of ROM.
    use_patch(IpsWriter().data(0, text("P")).end());
    // A missing or overlong extension becomes .rom, a short one is kept.
    for (const auto& c : cases) {
        select(c.name);
        ASSERT_EQ(launcher_model_prepare_rom_patch(m.get()), 1) << c.name;
        const std::string p = m->patched_media_path;
        EXPECT_EQ(p.substr(p.size() - std::strlen(c.ext)), c.ext) << c.name;
    }
}

TEST_F(LauncherPatch, RefusedPatchesLeaveNoFileAndTheSourceUnchanged) {
    select("Game.sfc");
    Bytes ips_bad = IpsWriter(true).data(0xF0000000u, text("x")).end();
    BpsWriter w;
    w.source_read(rom.size());
    // The actions would rebuild the ROM exactly, but the patch states the size and checksum of
    // another source.
    Bytes wrong_source = w.finish(text("another"), rom);
    const Bytes cases[] = {ips_bad, wrong_source, text("garbage!!")};
    for (const Bytes& p : cases) {
        use_patch(p);
        EXPECT_EQ(launcher_model_prepare_rom_patch(m.get()), 0);
        EXPECT_STREQ(m->patch_status, "Patch rejected: wrong source, invalid data, or checksum failure.");
        // Nothing may remain in the cache, not even a partly written file, and no path from an
        // earlier attempt may stay in the model.
        EXPECT_TRUE(folder_names(cache).empty());
        EXPECT_EQ(m->patched_media_path[0], '\0');
    }
    EXPECT_EQ(file_bytes(dir / "Game.sfc"), rom);
}

TEST_F(LauncherPatch, GatesAndMessages) {
    launcher_model_toggle_rom_patch(m.get());
    EXPECT_STREQ(m->patch_status, "Select a patch file first.");
    // Patch off: the launch goes on with the medium itself.
    select("Game.sfc");
    // With patching off, 1 means that the launch may proceed, not that an image was made.
    EXPECT_EQ(launcher_model_prepare_rom_patch(m.get()), 1);
    EXPECT_STREQ(m->settings.rom_patch_source, m->media_path);
    use_patch(IpsWriter().end());
    host.info.expected_patched_sha1 = "0000000000000000000000000000000000000000";
    // The model was already built in SetUp, so the expected digest is set on it directly.
    m->expected_patched_sha1 = host.info.expected_patched_sha1;
    EXPECT_EQ(launcher_model_prepare_rom_patch(m.get()), 0);
    EXPECT_STREQ(m->patch_status, "This executable was built for a different patch release.");
    // Each gate is cleared before the next is tried, or its message would hide the one under test.
    m->expected_patched_sha1 = nullptr;
    m->patch_cache_dir = "";
    EXPECT_EQ(launcher_model_prepare_rom_patch(m.get()), 0);
    EXPECT_STREQ(m->patch_status, "Patch file or cache directory is unavailable.");
    // The cache folder is still empty here, yet the message is about the source: verification
    // comes before the folder check.
    launcher_model_set_rom(m.get(), dir.write("bad.sfc", "not the rom").string().c_str());
    EXPECT_EQ(launcher_model_prepare_rom_patch(m.get()), 0);
    EXPECT_STREQ(m->patch_status, "The source ROM must verify before applying a patch.");
    launcher_model_clear_rom_patch(m.get());
    EXPECT_EQ(m->settings.rom_patch_enabled, 0);
    EXPECT_EQ(m->settings.rom_patch_path[0], '\0');
}

TEST_F(LauncherPatch, Msu1OfferWritesTheCopyBesideTheRomAndSelectsIt) {
    const Bytes patch = IpsWriter().data(0, text("MSU1")).end();
    const std::string patch_path = dir.write_bytes("msu1.ips", patch).string();
    // The offer and its patch path must be in place before select(), because choosing the ROM is
    // what raises the prompt. patch_path has to outlive the apply call, as the model holds just a
    // pointer to its text.
    m->msu1_offered = 1;
    m->msu1_patch_path = patch_path.c_str();
    select("Game.sfc");
    ASSERT_TRUE(m->msu1_patch_prompt);
    launcher_model_apply_msu1_patch(m.get());
    // The tag goes in front of the extension, so Game.sfc gives Game.msu1.sfc in the same folder.
    const fs::path copy = dir / "Game.msu1.sfc";
    EXPECT_EQ(std::string(m->media_path), copy.string());
    EXPECT_TRUE(m->msu1_patch_done);
    EXPECT_FALSE(m->msu1_patch_prompt);
    Bytes want = rom;
    std::memcpy(want.data(), "MSU1", 4);
    EXPECT_EQ(file_bytes(copy), want);
    // The ROM the user picked is left untouched; the patch goes into the copy alone.
    EXPECT_EQ(file_bytes(dir / "Game.sfc"), rom);
}
