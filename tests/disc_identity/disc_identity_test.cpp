// Disc identity: the boot serial from SYSTEM.CNF and from the raw scan, the region, the serial and
// CRC checks over CUE, plain and CHD images, the volume probe boundaries, every error text, the
// netplay expectation, and the TOC fingerprint text.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>

#include "runtime/devices/disc_identity.h"
#include "runtime/devices/image_reader.h"
#include "runtime/state/crc32.h"
#include "tests/disc_identity/disc_test_discs.h"
#include "tests/support/file_faults.h"
#include "tests/support/test_files.h"

namespace fs = std::filesystem;
using VessikV4::DiscIdentity;
using VessikV4::identify_disc;
using VessikV4::NetplayDiscExpect;

namespace {

// Passes the expected serial alone: no CRC is expected or computed, and the null last argument
// means no netplay expectation is judged. Tests that need those call identify_disc themselves.
DiscIdentity identify(const fs::path& p, const std::string& expected = "") {
    return identify_disc(p, expected, 0, false, false, nullptr);
}

TEST(DiscIdentity, SerialAndRegionFromSystemCnf) {
    TempDir d;
    // The boot line and the file on the disc must name the same program. ABCD_123.45 becomes
    // ABCD-12345: the underscore turns into a dash, the dot is dropped, and the backslash and the
    // ;1 version suffix are not part of the serial.
    const fs::path iso = d.write_bytes("game.iso", iso_booting("cdrom:\\ABCD_123.45;1", "ABCD_123.45"));
    const DiscIdentity id = identify(iso);
    EXPECT_TRUE(id.image_opened && id.iso_found && id.toc_mounted);
    EXPECT_EQ(id.volume_label, "TEST");
    EXPECT_EQ(id.serial, "ABCD-12345");
    EXPECT_EQ(id.region, "");  // ABCD names no region
    // This boot line has no backslash after the colon, and the serial must come out the same way.
    // SCUS is a known prefix, so a region follows from it as well.
    const DiscIdentity us = identify(d.write_bytes("us.iso", iso_booting("cdrom:SCUS_943.00;1", "SCUS_943.00")));
    EXPECT_EQ(us.serial, "SCUS-94300");
    EXPECT_EQ(us.region, "NTSC-U");
}

TEST(DiscIdentity, RawScanFindsTheFirstAcceptedSerial) {
    struct Case {
        std::string text;
        std::string serial;
        std::string region;
    };
    // Each text is what the image holds for the raw scan. Case is ignored, and separators and a
    // folder in front of the name are skipped. An X in the place of the underscore is accepted
    // after the known prefix SLES but not after ABCD. A rejected token does not end the scan, so
    // MAIN.EXE is passed over and SCES_000.02 is found behind it. Without the colon there is no
    // tag, so the last text gives nothing.
    const Case cases[] = {
        {"BOOT = cdrom:\\ABCD_123.45;1", "ABCD-12345", ""},
        {"BOOT=CDROM:abcd_123.45", "ABCD-12345", ""},
        {"cdrom:\\\\//DIR\\SLPS_123.45;1", "SLPS-12345", "NTSC-J"},
        {"cdrom:\\MAIN.EXE;1", "", ""},
        {"cdrom:SLESX12345", "SLES-12345", "PAL"},
        {"cdrom:ABCDX12345", "", ""},
        {"cdrom:\\MAIN.EXE;1 cdrom:SCES_000.02;1", "SCES-00002", "PAL"},
        {"cdrom SCUS_000.01", "", ""},
    };
    TempDir d;
    for (const Case& c : cases) {
        // Twenty sectors of 2048 bytes leave room for the volume descriptor in sector 16, so
        // iso_found holds even in the cases where no serial is found.
        const fs::path p = d.write_bytes("raw.iso", plain_image(20 * 2048, true, c.text));
        const DiscIdentity id = identify(p);
        EXPECT_TRUE(id.iso_found) << c.text;
        EXPECT_EQ(id.serial, c.serial) << c.text;
        EXPECT_EQ(id.region, c.region) << c.text;
    }
    // Without a disc serial the region is the expected serial's; a disc serial wins over it.
    const fs::path none = d.write_bytes("none.iso", plain_image(20 * 2048, true));
    EXPECT_EQ(identify(none, "SCES-00001").region, "PAL");
    EXPECT_EQ(identify(none).region, "");
    const fs::path les = d.write_bytes("les.iso", plain_image(20 * 2048, true, "cdrom:SLES_000.01"));
    // The disc says SLES and the caller expected SCUS. PAL shows that the region describes the
    // disc that is there, not the one that was asked for.
    EXPECT_EQ(identify(les, "SCUS-00001").region, "PAL");
}

TEST(DiscIdentity, RegionOfEverySerialPrefix) {
    struct Case {
        const char* serial;
        const char* region;
    };
    // Four letters decide the region, whatever follows them and in either case: "sles" alone is
    // PAL, while "SLE" is too short. SLPN differs from the known SLPM and SLPS by one letter and
    // names no region, so a match on the first three letters would be wrong.
    const Case cases[] = {
        {"SCUS-94300", "NTSC-U"}, {"SLUS-00001", "NTSC-U"}, {"LSP9-00001", "NTSC-U"}, {"SCES-00001", "PAL"},
        {"SLES-00001", "PAL"},    {"SCED-00001", "PAL"},    {"SLED-00001", "PAL"},    {"SCPS-00001", "NTSC-J"},
        {"SLPS-00001", "NTSC-J"}, {"SCPM-00001", "NTSC-J"}, {"SLPM-00001", "NTSC-J"}, {"ESPM-00001", "NTSC-J"},
        {"sles", "PAL"},          {"SLE", ""},              {"SLPN-00001", ""},       {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(VessikV4::region_from_serial(c.serial), c.region) << c.serial;
}

TEST(DiscIdentity, ScanWindowEndingAtTheLastByteIsNotExamined) {
    // Copies the characters without a terminating zero, so the last character of the text is the
    // last byte the scan receives. The boundary cases below depend on that.
    auto scan = [](const std::string& text) {
        return VessikV4::scan_boot_serial(std::vector<uint8_t>(text.begin(), text.end()));
    };
    // The simplest accepted form: the token follows the colon directly and ends with the data,
    // with no ;1 behind it.
    EXPECT_EQ(scan("cdrom:SLUS_000.01"), "SLUS-00001");
    EXPECT_EQ(scan("cdrom:"), "");  // too short to scan
    EXPECT_EQ(scan("SLUS_000.01 cdrom:"), "");  // the tag is the last window
    // The token is cut at 33 bytes: a file name past that is never seen.
    EXPECT_EQ(scan("cdrom:\\" + std::string(26, 'D') + "\\SLUS_000.01;1"), "");
    // Counted from the colon, the folder with its two backslashes takes 22 bytes here, so the 11
    // characters of SLUS_000.01 end exactly at byte 33. With 26 letters the folder takes 28 bytes,
    // and the cut falls inside the name.
    EXPECT_EQ(scan("cdrom:\\" + std::string(20, 'D') + "\\SLUS_000.01;1"), "SLUS-00001");
    EXPECT_EQ(scan("cdrom:SLUS00001EXTRA;1"), "SLUS-00001");  // past the ninth character is dropped
}

TEST(DiscIdentity, VolumeProbeBoundaries) {
    TempDir d;
    struct Case {
        size_t size;
        bool found;
    };
    // Sector 16 of a plain image ends at 17 * 2048 = 34816, so one byte less loses the volume.
    // 39704 is 16 * 2352 + 24 + 2048, the end of the user data of sector 16 in a raw Mode 2 image.
    // A plain image must be found on both sides of that size, where the raw position starts to be
    // readable as well.
    for (const Case c : {Case{34816, true}, Case{34815, false}, Case{39703, true}, Case{39704, true}}) {
        const fs::path p = d.write_bytes("probe.iso", plain_image(c.size, true));
        const DiscIdentity id = identify(p);
        // Opening and finding a volume are separate results: the image that is one byte short
        // still opens and fails only in iso_found.
        EXPECT_TRUE(id.image_opened) << c.size;
        EXPECT_EQ(id.iso_found, c.found) << c.size;
        if (!c.found) {
            EXPECT_EQ(id.error, "No ISO9660 CD001 header was found at the standard PS1 disc locations.") << c.size;
        }
    }
    // A raw Mode 2 image is probed at sector 16 of its 2352-byte sectors.
    const fs::path raw = d.write_bytes(
        "raw.bin", disc_fixtures::wrap_raw(disc_fixtures::iso_image(), disc_fixtures::RawMode::mode2_form1));
    const DiscIdentity id = identify(raw, "SLUS-00001");
    EXPECT_TRUE(id.iso_found);
    // The serial is read through the file system of the raw image, so this also shows that the
    // user data is taken out of the 2352-byte sectors correctly.
    EXPECT_EQ(id.serial, "SLUS-00001");
    EXPECT_TRUE(id.serial_matches);
}

TEST(DiscIdentity, SerialMatchByTextOrFileNameForm) {
    TempDir d;
    const fs::path iso = d.write_bytes("fixture.iso", disc_fixtures::iso_image());
    struct Case {
        const char* expected;
        bool matches;
    };
    // The fixture disc carries SLUS-00001. Lower case and the file name form SLUS_000.01 are
    // brought to the same form before the comparison. "XYZ" has no serial form at all and counts
    // as a plain mismatch, not as an expectation that was not given.
    for (const Case c : {Case{"SLUS-00001", true}, Case{"slus-00001", true}, Case{"SLUS_000.01", true},
                         Case{"SLUS-00002", false}, Case{"XYZ", false}}) {
        const DiscIdentity id = identify(iso, c.expected);
        EXPECT_TRUE(id.expected_serial_given);
        EXPECT_EQ(id.serial_matches, c.matches) << c.expected;
    }
    // An empty expected serial means none was given, which lets a caller tell "not asked" from
    // "asked and different".
    EXPECT_FALSE(identify(iso).expected_serial_given);
}

TEST(DiscIdentity, CrcOverTheDataFileOfACueSheet) {
    TempDir d;
    // These bytes are written to data.bin and also hashed in memory below, so the expected CRC
    // comes from the data file alone. If the audio file were included, the check would fail.
    const Bytes data = disc_fixtures::wrap_raw(disc_fixtures::iso_image(), disc_fixtures::RawMode::mode2_form1);
    d.write_bytes("data.bin", data);
    d.write_bytes("audio.bin", disc_fixtures::cdda_track(30, 7));
    const fs::path cue = d.write("game.cue",
                                 "FILE \"data.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"
                                 "FILE \"audio.bin\" BINARY\n  TRACK 02 AUDIO\n    INDEX 01 00:00:00\n");
    const uint32_t crc = crc32_compute(data.data(), data.size());
    // The two flags after the CRC are separate: the first says that a CRC is expected, the second
    // asks for it to be computed. A match needs both.
    const DiscIdentity id = identify_disc(cue, "SLUS-00001", crc, true, true, nullptr);
    EXPECT_TRUE(id.uses_cue && id.toc_mounted && id.iso_found);
    EXPECT_EQ(id.track_count, 2);
    // The second file holds 30 audio sectors and its INDEX 01 is at the start, so no pregap is
    // added and the lead-out is the sum of both files' sectors.
    EXPECT_EQ(id.leadout_lba, data.size() / 2352 + 30);
    EXPECT_TRUE(id.crc_computed);
    EXPECT_EQ(id.image_crc32, crc);
    EXPECT_TRUE(id.crc_matches);
    // Flipping one bit gives an expected value that is certain to differ from the real CRC.
    EXPECT_FALSE(identify_disc(cue, "", crc ^ 1, true, true, nullptr).crc_matches);
    // A check without the computation leaves the match false.
    const DiscIdentity unchecked = identify_disc(cue, "", crc, true, false, nullptr);
    // With the computation off, even the right expected value does not count as a match. Callers
    // have to look at crc_computed before they treat a false crc_matches as a wrong image.
    EXPECT_FALSE(unchecked.crc_computed || unchecked.crc_matches);
    // The track file is redirected to its sheet.
    const DiscIdentity via_track = identify(d / "data.bin");
    EXPECT_TRUE(via_track.redirected_to_cue);
    // Two tracks prove that the sheet itself was mounted, since data.bin alone would be a disc of
    // one track.
    EXPECT_EQ(via_track.track_count, 2);
}

TEST(DiscIdentity, ChdImagesAndTheirNetplayExemption) {
    TempDir d;
    disc_fixtures::ChdTrack t;
    t.type = "MODE2_RAW";
    t.sectors = disc_fixtures::wrap_raw(disc_fixtures::iso_image(), disc_fixtures::RawMode::mode2_form1);
    const fs::path chd = d.write_bytes("game.chd", disc_fixtures::chd_build({t}, {}));
    NetplayDiscExpect demanding;
    // Both demands are ones this image cannot meet: it has no cue sheet, and it is built with a
    // single track where five are asked for. A CUE or BIN image would be refused, so netplay_ok
    // below can only come from the exemption.
    demanding.require_full_cue = true;
    demanding.track_count = 5;
    const DiscIdentity id = identify_disc(chd, "SLUS-00001", 0, true, true, &demanding);
    EXPECT_TRUE(id.image_opened && id.iso_found);
    EXPECT_EQ(id.serial, "SLUS-00001");
    EXPECT_TRUE(id.serial_matches);
    EXPECT_EQ(id.region, "NTSC-U");
    EXPECT_TRUE(id.crc_computed);
    // The CRC covers the decoded sectors of the track, not the bytes of the .chd file, so it does
    // not depend on how the container compresses them.
    EXPECT_EQ(id.image_crc32, crc32_compute(t.sectors.data(), t.sectors.size()));
    EXPECT_TRUE(id.netplay_ok);  // CHD pregaps may differ from cue dumps: never judged
    EXPECT_EQ(id.netplay_message, "");
}

TEST(DiscIdentity, EveryErrorText) {
    TempDir d;
    disc_fixtures::ChdTrack blank;
    blank.type = "MODE1_RAW";
    // The container is valid and its raw sectors are well formed, but the user data is all zeros.
    // The image therefore opens, and only the search for a volume fails.
    blank.sectors = disc_fixtures::wrap_raw(Bytes(20 * 2048, 0), disc_fixtures::RawMode::mode1);
    d.write_bytes("blank.chd", disc_fixtures::chd_build({blank}, {}));
    d.write("broken.chd", "not a chd");
    d.write_bytes("zeros.iso", Bytes(20 * 2048, 0));
    // The sheet names a file that is not there, and no image with the same stem lies next to it,
    // so nothing can stand in for it.
    d.write("nodata.cue", "FILE \"gone.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
    ::mkfifo((d / "fifo.iso").c_str(), 0600);
    struct Case {
        const char* file;
        std::string error;
        bool opened;
    };
    // The last column separates the two kinds of failure: false where the file could not be opened
    // as an image, true where it opened but held no volume. nodata.cue belongs to the second kind
    // because the text of the sheet is itself opened as the image.
    const Case cases[] = {
        {"missing.iso", "Could not open the disc image or its CUE-referenced BIN file.", false},
        {"fifo.iso", "\"fifo.iso\" is not a regular file.", false},  // never blocks
        {"broken.chd", "The CHD image \"broken.chd\" is not a CHD image, or its header is damaged.", false},
        {"blank.chd", "No ISO9660 CD001 header was found in the CHD data track.", true},
        {"zeros.iso", "No ISO9660 CD001 header was found at the standard PS1 disc locations.", true},
        // An unusable sheet with no data file is read as the data file itself.
        {"nodata.cue", "No ISO9660 CD001 header was found at the standard PS1 disc locations.", true},
    };
    for (const Case& c : cases) {
        const DiscIdentity id = identify(d / c.file, "SCES-00001");
        EXPECT_EQ(id.error, c.error) << c.file;
        EXPECT_EQ(id.image_opened, c.opened) << c.file;
        EXPECT_FALSE(id.iso_found) << c.file;
    }
    // A file that does not open fails netplay when the TOC did not mount either.
    EXPECT_FALSE(identify(d / "missing.iso").netplay_ok);
    // With no volume there is no disc serial, so the region falls back to that of the expected
    // serial, here SCES.
    EXPECT_EQ(identify(d / "blank.chd", "SCES-00001").region, "PAL");
    // An unusable sheet with a same-stem image next to it is mounted as that image.
    d.write_bytes("vol.iso", plain_image(20 * 2048, true));
    // The sheet calls vol.iso a WAVE file, which makes it unusable although the file exists. The
    // image is then found through the shared stem "vol".
    d.write("vol.cue", "FILE \"vol.iso\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n");
    const DiscIdentity mixed = identify(d / "vol.cue");
    EXPECT_TRUE(mixed.cue_fallback && mixed.iso_found && mixed.toc_mounted);
}

// A disc image that is there but cannot be used is told as what it is: a folder, a file the system
// will not let us read, or a CHD image with the fault that refuses it. The identity's error is the
// detail of the start's refusal.
TEST(RefusalReasons, DiscImagesThatCannotBeUsedSayWhy) {
    TempDir d;
    using namespace disc_fixtures;
    // An ISO tree, so that the identity reads past the volume descriptor into the first hunk.
    Bytes iso = iso_booting("cdrom:\\SLES_000.01;1", "SLES_000.01");
    // Sets the length to exactly 40 sectors of 2048 bytes and fills any added space with zeros, so
    // wrap_raw gets whole sectors.
    iso.resize(40 * 2048);
    const Bytes data = wrap_raw(iso, RawMode::mode1);
    ChdOptions compressed;
    compressed.self_refs = false;
    const Bytes chd = chd_build({{"MODE1_RAW", data}}, compressed);
    // Offsets into the good image, used below to damage the map and the first hunk at the right
    // bytes. They stay valid in each copy because the damage never moves data.
    const ChdLayout layout = chd_layout(chd);
    // Every call starts from a fresh copy of the good image, applies one change and writes it
    // under its own name. Each file thus has exactly one fault, and its error text can be traced
    // to that fault.
    auto damaged = [&](const char* name, const std::function<void(Bytes&)>& damage) {
        Bytes f = chd;
        damage(f);
        d.write_bytes(name, f);
    };
    // The header is left alone and still points at data up to the old end, which is how the loss
    // of ten bytes is noticed.
    damaged("cut.chd", [](Bytes& f) { f.resize(f.size() - 10); });
    // Bytes 12 to 15 of the header hold the version, high byte first, so this turns version 5 into
    // version 4.
    damaged("v4.chd", [](Bytes& f) { f[15] = 4; });
    // Bytes 10 and 11 at the start of the compressed map hold its checksum. Flipping one bit
    // leaves the map itself intact, so only the comparison can reject it.
    damaged("map.chd", [&](Bytes& f) { f[layout.map_offset + 11] ^= 1; });
    // Byte 110 lies inside the parent's SHA-1 in the version 5 header. A value there other than
    // zero marks the image as one that needs a parent.
    damaged("child.chd", [](Bytes& f) { f[110] = 1; });
    // Damages the compressed data of the first hunk and nothing in the header or map, so the image
    // still opens and the fault shows only when that hunk is read.
    damaged("hunk.chd", [&](Bytes& f) { f[layout.first_hunk_offset + 40] ^= 0x10; });
    // Offset 16 is the first of the header's four codec tags. Exactly four bytes are copied,
    // without the terminator, so the next tag is not touched.
    damaged("codec.chd", [](Bytes& f) { std::memcpy(&f[16], "zlib", 4); });
    fs::create_directory(d / "folder.iso");
    fs::create_directory(d / "folder.chd");
    // A good image with a volume. Only the open failure set for its case below can make it
    // unreadable, and the result does not depend on the user running the test.
    d.write_bytes("locked.iso", plain_image(40 * 2048, true));
    struct Case {
        const char* file;
        std::string error;
        int fault = 0;  // errno every open of the file services fails with
    };
    const Case cases[] = {
        {"folder.iso", "\"folder.iso\" is a folder."},
        {"folder.chd", "\"folder.chd\" is a folder."},
        {"locked.iso", "\"locked.iso\" cannot be read: permission denied.", EACCES},
        {"missing.iso", "Could not open the disc image or its CUE-referenced BIN file."},
        {"cut.chd", "The CHD image \"cut.chd\" is truncated: the file ends before the data its header and map name."},
        {"v4.chd", "The CHD image \"v4.chd\" is of an unsupported CHD version (this program reads version 5)."},
        {"map.chd", "The CHD image \"map.chd\" has a bad hunk map (it does not decode, or its checksum does not "
                    "match)."},
        {"child.chd", "The CHD image \"child.chd\" needs a parent image (it holds only the differences to another "
                      "CHD), which this program does not read."},
        {"hunk.chd", "The CHD image \"hunk.chd\" has a bad hunk: hunk 0 (sector 0) does not decompress, or its "
                     "checksum does not match."},
        {"codec.chd", "The CHD image \"codec.chd\" uses a compression codec this program does not read."},
    };
    for (const Case& c : cases) {
        // Declared inside the loop so that the fault ends with its case. If it lasted longer,
        // missing.iso would report a denied permission instead of a missing file.
        std::unique_ptr<FileFault> fault;
        if (c.fault) fault = std::make_unique<FileFault>(PLATFORM_FILE_OPEN, c.fault, -1);
        const DiscIdentity id = identify(d / c.file, "SCES-00001");
        EXPECT_EQ(id.error, c.error) << c.file;
        // Only hunk.chd gets as far as a volume. Its descriptor in sector 16 lies outside the
        // damaged hunk 0, which is reached afterwards when the directory tree is read.
        EXPECT_EQ(id.iso_found, std::string(c.file) == "hunk.chd")
            << c.file << ": its volume is read before the bad hunk";
    }
}

TEST(DiscIdentity, NetplayExpectationTexts) {
    // Filled in by hand, with no image behind it: the expectation is judged from these fields
    // alone. The base meets the default expectation set in the loop below.
    DiscIdentity base;
    base.toc_mounted = true;
    base.uses_cue = true;
    base.track_count = 2;
    base.leadout_lba = 1000;
    base.toc_fingerprint = std::string(64, 'a');
    struct Case {
        const char* label;
        // A plain function pointer, so the lambdas in the table cannot capture anything and must
        // work on the two objects they are given.
        void (*change)(DiscIdentity&, NetplayDiscExpect&);
        std::string message;
    };
    // Each case departs from the matching base in one respect, so the message names that one
    // fault. "bare bin" and "fallback" share a text: a sheet replaced by its data file is refused
    // like a bare image, even with uses_cue still true.
    const Case cases[] = {
        {"all met", [](DiscIdentity&, NetplayDiscExpect&) {}, ""},
        {"no TOC", [](DiscIdentity& i, NetplayDiscExpect&) { i.toc_mounted = false; },
         "Disc TOC could not be opened for netplay."},
        {"bare bin", [](DiscIdentity& i, NetplayDiscExpect& e) { e.require_full_cue = true, i.uses_cue = false; },
         "Netplay requires the full .cue (with all track files), not a bare .bin / incomplete dump."},
        {"fallback", [](DiscIdentity& i, NetplayDiscExpect& e) { e.require_full_cue = true, i.cue_fallback = true; },
         "Netplay requires the full .cue (with all track files), not a bare .bin / incomplete dump."},
        {"tracks", [](DiscIdentity&, NetplayDiscExpect& e) { e.track_count = 3; },
         "Disc has 2 track(s); netplay requires 3 (use the supported multi-track .cue dump)."},
        {"lead-out", [](DiscIdentity&, NetplayDiscExpect& e) { e.has_leadout = true, e.leadout_lba = 999; },
         "Disc lead-out LBA 1000 != required 999."},
        {"fingerprint", [](DiscIdentity&, NetplayDiscExpect& e) { e.toc_fingerprint = std::string(64, 'b'); },
         "Disc TOC fingerprint does not match this build's required dump."},
    };
    for (const Case& c : cases) {
        // A fresh copy for each case, since the change and the judgement both write into it.
        DiscIdentity id = base;
        NetplayDiscExpect e;
        e.track_count = 2;
        e.toc_fingerprint = base.toc_fingerprint;
        c.change(id, e);
        VessikV4::apply_netplay_disc_expect(id, e);
        // The flag and the text go together: netplay is allowed exactly when there is no message.
        EXPECT_EQ(id.netplay_ok, c.message.empty()) << c.label;
        EXPECT_EQ(id.netplay_message, c.message) << c.label;
    }
}

// Hashes the text with the system's sha256sum, so the expected fingerprint does not come from the
// program's own SHA-256. The shell's printf turns \n into line ends, which is why callers write
// \\n. The text stands in single quotes as a format, so it must contain no single quote and no
// percent sign.
std::string sha256sum_of_printf(const std::string& format) {
    const std::string cmd = "printf '" + format + "' | sha256sum";
    std::FILE* p = ::popen(cmd.c_str(), "r");
    char buf[128] = {};
    // Reads only the 64 hex digits and leaves out the file name that sha256sum prints behind them.
    // If the command cannot be started, the result is empty.
    const size_t n = p ? std::fread(buf, 1, 64, p) : 0;
    if (p) ::pclose(p);
    return std::string(buf, n);
}

TEST(TocFingerprint, OneTrackImageMatchesTheCanonicalText) {
    TempDir d;
    const Bytes iso = disc_fixtures::iso_image();
    const fs::path p = d.write_bytes("one.iso", iso);
    holvan_image::ImageReader r;
    ASSERT_TRUE(r.Open(p.string()));
    const std::string n = std::to_string(iso.size() / 2048);
    const std::string want = sha256sum_of_printf("vessik-toc-v1\\ntracks=1\\nleadout=" + n + "\\nt=1,a=0,start=0,pregap=0\\n");
    // Stops here if the tool is missing or failed, which would otherwise look like a wrong
    // fingerprint.
    ASSERT_EQ(want.size(), 64u);
    EXPECT_EQ(VessikV4::disc_toc_fingerprint(r), want);
    // The same value must come out of the full identification, not only from a reader opened
    // directly.
    EXPECT_EQ(identify(p).toc_fingerprint, want);
}

TEST(TocFingerprint, TrackLinesOfAMultiTrackDisc) {
    TempDir d;
    const disc_fixtures::DiscSet set = disc_fixtures::write_disc_set(d.path());
    holvan_image::ImageReader r;
    ASSERT_TRUE(r.Open(set.cue.string()));
    // The data track is raw, so its length in sectors is the file size divided by 2352. All later
    // positions are counted from there.
    const uint32_t n = uint32_t(set.data.size() / 2352);
    // The pregap field is the sector where the pregap begins, not its length. Track 2 has its
    // pregap at n + 2 and starts 30 sectors later at n + 32. Track 3 has its pregap at n + 52 and
    // starts 150 sectors later at n + 202. The lead-out at n + 266 leaves track 3 with 64 sectors.
    const std::string want = sha256sum_of_printf(
        "vessik-toc-v1\\ntracks=3\\nleadout=" + std::to_string(n + 266) + "\\nt=1,a=0,start=0,pregap=0\\nt=2,a=1,start=" +
        std::to_string(n + 32) + ",pregap=" + std::to_string(n + 2) + "\\nt=3,a=1,start=" + std::to_string(n + 202) +
        ",pregap=" + std::to_string(n + 52) + "\\n");
    EXPECT_EQ(VessikV4::disc_toc_fingerprint(r), want);
    // A dump without its audio tracks is another layout.
    holvan_image::ImageReader data_only;
    // A reader opened on the track file does not look for the sheet, unlike identify_disc, so it
    // sees one data track and an earlier lead-out.
    ASSERT_TRUE(data_only.Open((d / "data.bin").string()));
    EXPECT_NE(VessikV4::disc_toc_fingerprint(data_only), want);
}

}  // namespace
