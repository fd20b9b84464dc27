// disc_fixtures.h — test discs made on the spot, for the disc image, CD-ROM drive and disc identity
// tests, their benchmarks and the fuzz seeds. Nothing here is checked in as an image: every disc
// is built in the caller's temporary folder.
//
//  - an ISO 9660 tree (SYSTEM.CNF, a boot executable, a subdirectory, a file spanning sectors, a
//    file without an extension) written by genisoimage, as 2048-byte sectors;
//  - those sectors wrapped into raw 2352-byte Mode 1 or Mode 2 Form 1 sectors with EDC and parity;
//  - short CD-DA tracks of a known pattern;
//  - CHD v5 files from a small writer of its own: uncompressed, stored hunks under a compressed
//    map, and the CD codecs cdzl, cdlz, cdzs and cdfl, with self-referencing hunks and CHT2 or
//    CHTR track metadata.
// The writer and the reader are checked against each other and against the CUE/BIN of the same disc.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace disc_fixtures {

using Bytes = std::vector<uint8_t>;

// ---- The ISO 9660 tree ----
extern const char kVolumeId[];      // "WHIRL KART" (the reader drops the space)
extern const char kSystemCnf[];     // SYSTEM.CNF text
extern const char kBootName[];      // "SLUS_000.01"
extern const char kSubdir[];        // "DATA"
extern const char kSpanName[];      // "BIG.DAT" inside DATA, kSpanBytes long
constexpr uint32_t kSpanBytes = 5000;
Bytes boot_exe_bytes();             // the boot executable's content
Bytes span_file_bytes();            // BIG.DAT's content
// The tree as 2048-byte sectors (genisoimage, run once per process). Throws when genisoimage fails.
const Bytes& iso_image();
// Any tree as 2048-byte sectors: each file by its path below the root ("DIR/NAME" for one folder
// level). Throws when genisoimage fails.
struct IsoFile {
    std::string name;
    Bytes bytes;
};
Bytes iso_from_files(const std::vector<IsoFile>& files, const std::string& volume_id);

// ---- Raw sectors ----
enum class RawMode { mode1, mode2_form1 };
// One raw sector at `lba` holding 2048 bytes of user data, with sync, header, EDC and parity.
void make_raw_sector(uint8_t* out, uint32_t lba, const uint8_t* user, RawMode mode);
// 2048-byte sectors as raw sectors from `first_lba` on.
Bytes wrap_raw(const Bytes& cooked, RawMode mode, uint32_t first_lba = 0);
// One raw Mode 2 Form 2 real-time audio sector at `lba` (XA-ADPCM): the subheader {file, channel,
// submode, coding} twice, the same eight parameter bytes in every sound group and each group's
// nibbles from `nibble(group, unit, sample)`.
Bytes xa_audio_sector(uint32_t lba, uint8_t file, uint8_t channel, uint8_t coding, const uint8_t params[8],
                      const std::function<int(int group, int unit, int sample)>& nibble, uint8_t submode = 0x64);
// `sectors` raw CD-DA sectors (16-bit little-endian stereo) of a pattern that `seed` varies.
Bytes cdda_track(uint32_t sectors, uint32_t seed);
// EDC of the CD-ROM standard (CRC-32, polynomial 0x8001801B reflected, no inversion).
uint32_t edc_compute(const uint8_t* data, size_t n);

// ---- Files ----
std::filesystem::path write_bytes(const std::filesystem::path& path, const Bytes& bytes);
std::filesystem::path write_text(const std::filesystem::path& path, const std::string& text);
Bytes read_all(const std::filesystem::path& path);

// ---- CHD v5 writer ----
enum class ChdCodec { uncompressed, stored, cdzl, cdlz, cdzs, cdfl };
const char* chd_codec_name(ChdCodec codec);

struct ChdTrack {
    std::string type = "MODE1_RAW";  // TYPE of the metadata
    Bytes sectors;                   // raw 2352-byte sectors (audio little-endian, as in a BIN)
    uint32_t pregap = 0;             // PREGAP frames
    bool pregap_stored = false;      // PGTYPE "V...": the pregap is the first `pregap` of `sectors`
    uint32_t postgap = 0;
};

struct ChdOptions {
    ChdCodec codec = ChdCodec::cdzl;
    uint32_t frames_per_hunk = 8;
    bool chtr = false;       // the older metadata without pregaps
    bool self_refs = true;   // repeated hunks as references to the first
    bool map_first = false;  // the compressed map before the hunks rather than after them
};

Bytes chd_build(const std::vector<ChdTrack>& tracks, const ChdOptions& options);

// Offsets inside a built CHD that the corruption tests aim at.
struct ChdLayout {
    uint64_t map_offset = 0;
    uint64_t first_hunk_offset = 0;
    uint32_t hunk_count = 0;
};
ChdLayout chd_layout(const Bytes& chd);

// One disc written both ways into `dir`: disc.cue with data.bin (the ISO tree, raw Mode 1, then a
// 2-frame POSTGAP), audio.bin (50 CD-DA sectors, INDEX 00 at 0 and INDEX 01 at 30) and silence.bin
// (64 silent sectors behind a 150-frame PREGAP), and `chd_tracks` describing the same disc for
// chd_build. With n data sectors both give n + 266 sectors and the tracks {1, data, 0, 0},
// {2, audio, n + 32, n + 2}, {3, audio, n + 202, n + 52}.
struct DiscSet {
    Bytes data, audio, silence;
    std::filesystem::path cue;
    std::vector<ChdTrack> chd_tracks;
};
DiscSet write_disc_set(const std::filesystem::path& dir);

// ---- Ready-made discs ----
// A data track of the ISO tree (raw Mode 1) followed by a CD-DA track of `audio_sectors`.
struct MixedDisc {
    Bytes data;   // raw data track
    Bytes audio;  // raw audio track
};
MixedDisc mixed_disc(uint32_t audio_sectors = 40);


// ---- Fuzz bodies, shared by the libFuzzer targets and the seed-corpus tests ----
// Each takes any bytes, runs them through one parser and returns normally.
void fuzz_cue_sheet(const uint8_t* data, size_t size);
void fuzz_chd_image(const uint8_t* data, size_t size);
void fuzz_iso9660(const uint8_t* data, size_t size);
// A disc in one of four forms (first byte: image, raw image, CHD, cue sheet with its data file),
// through disc identity, and through the boot-image lookup.
void fuzz_disc_identity(const uint8_t* data, size_t size);
void fuzz_boot_image(const uint8_t* data, size_t size);
// Removes the folder the fuzz bodies write their inputs to.
void fuzz_cleanup();
// Seed inputs for each target, built from the fixtures above.
std::vector<Bytes> fuzz_seeds_cue();
std::vector<Bytes> fuzz_seeds_chd();
std::vector<Bytes> fuzz_seeds_iso();
std::vector<Bytes> fuzz_seeds_disc();  // for both disc targets

}  // namespace disc_fixtures
