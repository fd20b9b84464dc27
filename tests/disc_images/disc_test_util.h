// disc_test_util.h — small helpers shared by the disc image tests.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "runtime/devices/image_reader.h"
#include "tests/disc_fixtures/disc_fixtures.h"
#include "tests/support/test_files.h"

using disc_fixtures::Bytes;

// The raw (or, failing that, user-data) bytes of one sector; empty when neither can be read.
inline Bytes sector_of(holvan_image::ImageReader& r, uint32_t lba, bool raw) {
    Bytes b(raw ? 2352 : 2048);
    const bool ok = raw ? r.ReadRawSector(lba, b.data()) : r.ReadSector(lba, b.data());
    return ok ? b : Bytes{};
}

inline std::filesystem::path make_fifo(const std::filesystem::path& p) {
    ::mkfifo(p.c_str(), 0600);
    return p;
}

// A file of `sectors` raw sectors that takes no disk space (zeros, no sync pattern).
inline std::filesystem::path sparse_raw_file(const std::filesystem::path& p, uint64_t sectors) {
    disc_fixtures::write_bytes(p, {});
    std::filesystem::resize_file(p, sectors * 2352);
    return p;
}

struct TrackRow {
    int number;
    bool audio;
    uint32_t start;
    uint32_t pregap;
};

inline std::vector<TrackRow> track_table(const holvan_image::ImageReader& r) {
    std::vector<TrackRow> rows;
    for (int t = 1; t <= r.TrackCount(); ++t)
        rows.push_back({t, r.TrackIsAudio(t), r.TrackStartLBA(t), r.TrackPregapLBA(t)});
    return rows;
}

inline bool operator==(const TrackRow& a, const TrackRow& b) {
    return a.number == b.number && a.audio == b.audio && a.start == b.start && a.pregap == b.pregap;
}

inline std::ostream& operator<<(std::ostream& os, const TrackRow& t) {
    return os << "{" << t.number << (t.audio ? ", audio, " : ", data, ") << t.start << ", " << t.pregap << "}";
}
