// fuzz_bodies.cpp — what the disc fuzz targets run on one input, and their seeds (see
// disc_fixtures.h). Each input goes to a file in a folder of this process, then through the parser.
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "runtime/devices/cue_sheet.h"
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

std::vector<Bytes> fuzz_seeds_iso() {
    const Bytes& iso = iso_image();
    return {iso, wrap_raw(iso, RawMode::mode2_form1)};
}

}  // namespace disc_fixtures
