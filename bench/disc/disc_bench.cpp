// Sector read rates of the disc image reader, each reported as sectors_per_s:
//   BinReadRawSector / BinReadSector     a raw BIN image read in order;
//   ChdReadRawSector/<form>, ChdReadSector/<form>
//                                        the same disc as a CHD, uncompressed, with stored hunks
//                                        and with each CD codec, read in order;
//   ChdRandomRawSector/<form>            the CHD read at random LBAs (a new hunk almost every read).
// The disc: 1,200 data sectors (the test ISO tree and varied user data, Mode 1 with parity)
// and 1,200 CD-DA sectors. Files are built once in a temporary folder.
#include <benchmark/benchmark.h>

#include <memory>

#include "runtime/devices/image_reader.h"
#include "tests/disc_fixtures/disc_fixtures.h"
#include "tests/support/test_files.h"

using namespace disc_fixtures;

namespace {

struct BenchDiscs {
    TempDir dir{"vessik-disc-bench"};
    std::string bin;
    std::vector<std::pair<ChdCodec, std::string>> chds;

    BenchDiscs() {
        Bytes user = iso_image();
        // Data that compresses like game files: runs, tables and noise.
        uint32_t x = 1;
        while (user.size() < 1200 * 2048) {
            x = x * 1103515245u + 12345u;
            const size_t at = user.size();
            user.resize(at + 2048);
            for (size_t i = 0; i < 2048; ++i) user[at + i] = static_cast<uint8_t>((x >> 24) % 4 == 0 ? (x >> (i % 16)) : i / 64);
        }
        const Bytes data = wrap_raw(user, RawMode::mode1);
        const Bytes audio = cdda_track(1200, 3);
        Bytes whole = data;
        whole.insert(whole.end(), audio.begin(), audio.end());
        write_bytes(dir / "disc.bin", whole);
        write_text(dir / "disc.cue", "FILE disc.bin BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\n"
                                     "TRACK 02 AUDIO\nINDEX 01 00:16:00\n");
        bin = (dir / "disc.cue").string();
        for (ChdCodec c : {ChdCodec::uncompressed, ChdCodec::stored, ChdCodec::cdzl, ChdCodec::cdlz, ChdCodec::cdzs, ChdCodec::cdfl}) {
            ChdOptions o;
            o.codec = c;
            const auto p = dir / (std::string("disc_") + chd_codec_name(c) + ".chd");
            write_bytes(p, chd_build({{"MODE1_RAW", data}, {"AUDIO", audio}}, o));
            chds.emplace_back(c, p.string());
        }
    }
};

BenchDiscs& discs() {
    static BenchDiscs d;
    return d;
}

// Reads sectors in order from LBA 0 (wrapping at the end), or at pseudo-random LBAs.
void read_sectors(benchmark::State& state, const std::string& path, bool raw, bool random) {
    holvan_image::ImageReader r;
    if (!r.Open(path)) {
        state.SkipWithError("the image does not open");
        return;
    }
    const uint32_t n = r.GetSectorCount();
    uint8_t buf[2352];
    uint32_t lba = 0, x = 7;
    int64_t sectors = 0;
    for (auto _ : state) {
        if (random) {
            x = x * 1664525u + 1013904223u;
            lba = (x >> 8) % n;
        }
        const bool ok = raw ? r.ReadRawSector(lba, buf) : r.ReadSector(lba, buf);
        if (!ok) {
            state.SkipWithError("a read failed");
            break;
        }
        benchmark::DoNotOptimize(buf[100]);
        ++sectors;
        if (!random && ++lba == n) lba = 0;
    }
    state.counters["sectors_per_s"] = benchmark::Counter(static_cast<double>(sectors), benchmark::Counter::kIsRate);
}

const bool registered = [] {
    benchmark::RegisterBenchmark("BinReadRawSector", [](benchmark::State& s) { read_sectors(s, discs().bin, true, false); });
    benchmark::RegisterBenchmark("BinReadSector", [](benchmark::State& s) { read_sectors(s, discs().bin, false, false); });
    for (ChdCodec c : {ChdCodec::uncompressed, ChdCodec::stored, ChdCodec::cdzl, ChdCodec::cdlz, ChdCodec::cdzs, ChdCodec::cdfl}) {
        const std::string name = chd_codec_name(c);
        const size_t i = static_cast<size_t>(c);
        benchmark::RegisterBenchmark(("ChdReadRawSector/" + name).c_str(),
                                     [i](benchmark::State& s) { read_sectors(s, discs().chds[i].second, true, false); });
        benchmark::RegisterBenchmark(("ChdReadSector/" + name).c_str(),
                                     [i](benchmark::State& s) { read_sectors(s, discs().chds[i].second, false, false); });
        benchmark::RegisterBenchmark(("ChdRandomRawSector/" + name).c_str(),
                                     [i](benchmark::State& s) { read_sectors(s, discs().chds[i].second, true, true); });
    }
    return true;
}();

}  // namespace
