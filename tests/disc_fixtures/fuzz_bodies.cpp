// fuzz_bodies.cpp — what the disc fuzz targets run on one input, and their seeds (see
// disc_fixtures.h). Each input goes to a file in a folder of this process, then through the parser.
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/devices/cue_sheet.h"
#include "runtime/devices/disc_boot_image.h"
#include "runtime/devices/disc_identity.h"
#include "runtime/devices/image_reader.h"
#include "tests/disc_fixtures/disc_fixtures.h"

namespace fs = std::filesystem;

namespace disc_fixtures {

namespace {

const fs::path& fuzz_dir() {
    static const fs::path dir = [] {
        const fs::path d = fs::temp_directory_path() / ("vessik-fuzz-disc-" + std::to_string(::getpid()));
        fs::create_directories(d);
        // Data files a fuzzed sheet may name: raw, cooked and audio.
        write_bytes(d / "raw.bin", wrap_raw(Bytes(2048 * 20, 0x11), RawMode::mode1));
        write_bytes(d / "cooked.iso", Bytes(2048 * 20, 0x22));
        write_bytes(d / "audio.bin", cdda_track(10, 1));
        return d;
    }();
    return dir;
}

fs::path put(const char* name, const uint8_t* data, size_t size) {
    const fs::path p = fuzz_dir() / name;
    write_bytes(p, Bytes(data, data + size));
    return p;
}

// Reads a spread of sectors and their Q frames, as a drive would.
void exercise(holvan_image::ImageReader& r) {
    const uint32_t n = r.GetSectorCount();
    uint8_t buf[2352], q[12];
    bool valid = false;
    const uint32_t step = std::max<uint32_t>(1, n / 64);
    for (uint64_t lba = 0; lba < n + uint64_t(2); lba += step) {
        const auto l = static_cast<uint32_t>(std::min<uint64_t>(lba, UINT32_MAX));
        r.ReadSector(l, buf);
        r.ReadRawSector(l, buf);
        for (int v = 1; v <= 3; ++v) r.ReadView(l, static_cast<holvan_image::holvan_image_view>(v), buf, sizeof buf);
        r.ReadSubChannelQ(l, q, &valid);
    }
    for (int t = 0; t <= r.TrackCount() + 1; ++t) {
        r.TrackStartLBA(t);
        r.TrackPregapLBA(t);
        r.TrackIsAudio(t);
    }
}

}  // namespace

void fuzz_cleanup() {
    std::error_code ec;
    fs::remove_all(fuzz_dir(), ec);
}

void fuzz_cue_sheet(const uint8_t* data, size_t size) {
    const fs::path sheet = put("fuzz.cue", data, size);
    const holvan_image::CueSheet parsed = holvan_image::parse_cue_sheet(sheet);
    parsed.usable();
    parsed.data_file_index();
    bool raw = false;
    holvan_image::ImageReader::FirstFileIsRaw(sheet.string(), &raw);
    holvan_image::ImageReader r;
    if (r.Open(sheet.string())) exercise(r);
}

void fuzz_chd_image(const uint8_t* data, size_t size) {
    const fs::path chd = put("fuzz.chd", data, size);
    holvan_image::ImageReader r;
    if (r.Open(chd.string())) exercise(r);
}

void fuzz_iso9660(const uint8_t* data, size_t size) {
    const fs::path iso = put("fuzz.iso", data, size);
    holvan_image::ImageReader r;
    if (!r.Open(iso.string())) return;
    std::vector<uint8_t> buf(1 << 16);
    auto read_some = [&](const std::vector<holvan_image::ISOFileEntry>& list) {
        for (const auto& e : list) {
            r.ReadFile(e, 0, buf.data(), buf.size());
            if (e.size > 4096) r.ReadFile(e, e.size - 100, buf.data(), buf.size());
        }
    };
    const auto root = r.ListFiles("");
    read_some(root);
    for (const auto& e : root) {
        if (!e.is_directory) continue;
        read_some(r.ListFiles(e.name));
        holvan_image::ISOFileEntry found;
        r.FindFile(e.name + "/SYSTEM.CNF", found);
    }
    r.ReadFile("SYSTEM.CNF", buf.data(), buf.size());
    r.GetFileSize("\\SYSTEM.CNF");
}

namespace {

// The disc of an identity or boot-image input: its first byte chooses the form (an image taken as
// it is under one of the image extensions, a CHD, or a cue sheet with one data file, the two parted
// by the input's first NUL byte; the sheet may name "data.bin"), the rest is the content.
fs::path disc_of(const uint8_t* data, size_t size) {
    if (size == 0) return put("empty.iso", data, 0);
    const uint8_t form = data[0] % 4;
    ++data;
    --size;
    if (form == 0) return put("disc.iso", data, size);
    if (form == 1) return put("disc.bin", data, size);
    if (form == 2) return put("disc.chd", data, size);
    const uint8_t* cut = static_cast<const uint8_t*>(std::memchr(data, 0, size));
    const size_t sheet = cut ? size_t(cut - data) : size;
    put("data.bin", data + std::min(size, sheet + 1), size - std::min(size, sheet + 1));
    return put("disc.cue", data, sheet);
}

}  // namespace

void fuzz_disc_identity(const uint8_t* data, size_t size) {
    const fs::path disc = disc_of(data, size);
    VessikV4::NetplayDiscExpect expect;
    expect.require_full_cue = true;
    expect.track_count = 2;
    expect.has_leadout = true;
    expect.leadout_lba = 1000;
    expect.toc_fingerprint = std::string(64, 'a');
    const VessikV4::DiscIdentity id = VessikV4::identify_disc(disc, "SLUS-00001", 0x12345678, true, true, &expect);
    VessikV4::identify_disc(disc, "", 0, false, false, nullptr);
    VessikV4::region_from_serial(id.serial);
    VessikV4::scan_boot_serial(Bytes(data, data + size));
    holvan_image::ImageReader r;
    if (r.Open(disc.string())) VessikV4::disc_toc_fingerprint(r);
}

void fuzz_boot_image(const uint8_t* data, size_t size) {
    const fs::path disc = disc_of(data, size);
    for (const char* local : {"", "SLUS_000.01", "C:\\games\\title\\SLUS_000.01", "/games/EXE/MAIN.EXE"}) {
        uint32_t got = 0;
        std::string name;
        if (uint8_t* image = psx_read_disc_boot_image(local, disc.string(), &got, &name)) {
            // Everything the caller is told it got is there to read.
            volatile uint8_t sum = 0;
            for (uint32_t i = 0; i < got; i += 997) sum = uint8_t(sum + image[i]);
            if (got) sum = uint8_t(sum + image[got - 1]);
            std::free(image);
        }
    }
}

std::vector<Bytes> fuzz_seeds_cue() {
    const char* sheets[] = {
        ("FILE \"raw.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n"
         "FILE \"audio.bin\" BINARY\n  TRACK 02 AUDIO\n    PREGAP 00:02:00\n    INDEX 00 00:00:00\n    INDEX 01 00:00:05\n"
         "    POSTGAP 00:01:00\n"),
        "file cooked.iso binary\r\n track 01 mode1/2048\r\n index 01 00:00:00\r\n",
        "FILE raw.bin BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\nTRACK 02 MODE2/2352\nINDEX 00 00:00:10\nINDEX 01 00:00:12\n",
        "REM x\nFILE \"missing.bin\" WAVE\nTRACK 100 AUDIO\nINDEX 01 00:60:00\n",
    };
    std::vector<Bytes> seeds;
    for (const char* s : sheets) seeds.emplace_back(s, s + std::strlen(s));
    return seeds;
}

std::vector<Bytes> fuzz_seeds_chd() {
    const MixedDisc disc = mixed_disc(12);
    // The data track shortened to keep seeds small: 24 sectors from the start of the ISO tree.
    ChdTrack data{"MODE1_RAW", Bytes(disc.data.begin(), disc.data.begin() + 24 * 2352)};
    ChdTrack audio{"AUDIO", disc.audio, 150, false, 0};
    std::vector<Bytes> seeds;
    for (ChdCodec c : {ChdCodec::uncompressed, ChdCodec::stored, ChdCodec::cdzl, ChdCodec::cdlz, ChdCodec::cdzs, ChdCodec::cdfl}) {
        ChdOptions o;
        o.codec = c;
        o.frames_per_hunk = 4;
        seeds.push_back(chd_build({data, audio}, o));
    }
    ChdOptions chtr;
    chtr.chtr = true;
    seeds.push_back(chd_build({data}, chtr));
    return seeds;
}

namespace {

Bytes with_form(uint8_t form, const Bytes& content) {
    Bytes b{form};
    b.insert(b.end(), content.begin(), content.end());
    return b;
}

// An ISO tree with SYSTEM.CNF booting `boot` and a small program under that name.
Bytes booting_disc(const std::string& cnf, const std::string& file) {
    Bytes exe(4096, 0);
    std::memcpy(exe.data(), "PS-X EXE", 8);
    for (size_t i = 2048; i < exe.size(); ++i) exe[i] = uint8_t(i * 13 + 1);
    return iso_from_files({{"SYSTEM.CNF", Bytes(cnf.begin(), cnf.end())}, {file, exe}}, "FUZZ");
}

}  // namespace

std::vector<Bytes> fuzz_seeds_disc() {
    const Bytes iso = booting_disc("BOOT = cdrom:\\SLUS_000.01;1\r\nTCB = 4\r\nEVENT = 10\r\n", "SLUS_000.01");
    const Bytes nested = booting_disc("BOOT=cdrom:\\EXE\\MAIN.EXE;1\n", "MAIN.EXE");
    const std::string sheet = "FILE \"data.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n";
    Bytes cue(sheet.begin(), sheet.end());
    cue.push_back(0);
    const Bytes raw = wrap_raw(iso, RawMode::mode1);
    cue.insert(cue.end(), raw.begin(), raw.end());
    ChdTrack track{"MODE1_RAW", raw};
    ChdOptions o;
    o.frames_per_hunk = 4;
    return {with_form(0, iso), with_form(1, raw), with_form(2, chd_build({track}, o)), with_form(3, cue),
            with_form(0, nested)};
}

std::vector<Bytes> fuzz_seeds_iso() {
    const Bytes& iso = iso_image();
    return {iso, wrap_raw(iso, RawMode::mode2_form1)};
}

}  // namespace disc_fixtures
