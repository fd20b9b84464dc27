// disc_fixtures.cpp — test discs: the ISO tree, raw sectors, CD-DA and the CHD v5 writer (see
// disc_fixtures.h).
#include "tests/disc_fixtures/disc_fixtures.h"

#include <FLAC/stream_encoder.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

#include <cstring>
#include <fstream>
#include <map>
#include <stdexcept>

#include "runtime/devices/cd_sector.h"
#include "runtime/devices/chd_file.h"
#include "runtime/platform/process.h"
#include "tests/support/test_files.h"
#include "vessik_byte_order.h"

namespace fs = std::filesystem;

namespace disc_fixtures {

// Test disc content is generated from fixed formulas and carried through the formats a disc reader
// may meet. File bytes go through genisoimage into 2048-byte sectors, wrap_raw turns those into
// 2352-byte raw sectors, and the resulting tracks end either in BIN files with a cue sheet or in
// chd_build, which assembles a whole CHD v5 file in memory. write_disc_set ties the two ends
// together by describing one disc both ways. State kept between calls is limited to the cached ISO
// image and the EDC table, both built on first use. Failures of genisoimage, of file writing and
// of encoder setup are thrown as std::runtime_error.
const char kVolumeId[] = "WHIRL KART";
// The BOOT path has to name the same file as kBootName, because iso_image stores the executable
// under that name.
const char kSystemCnf[] = "BOOT = cdrom:\\SLUS_000.01;1\r\nTCB = 4\r\nEVENT = 10\r\nSTACK = 801FFF00\r\n";
const char kBootName[] = "SLUS_000.01";
const char kSubdir[] = "DATA";
const char kSpanName[] = "BIG.DAT";

// One 2048-byte header and one 2048-byte body. Only the magic is set in the header, the rest stays
// zero; the body pattern starts at 3, since 2048 * 7 + 3 is 3 modulo 256.
Bytes boot_exe_bytes() {
    Bytes exe(4096, 0);
    std::memcpy(exe.data(), "PS-X EXE", 8);
    for (size_t i = 2048; i < exe.size(); ++i) exe[i] = static_cast<uint8_t>(i * 7 + 3);
    return exe;
}

// 5000 bytes fill two 2048-byte sectors and 904 bytes of a third. i * 31 alone repeats every 256
// bytes; mixing in i >> 8 makes the sectors differ (they start with 0, 8 and 16), so a sector read
// from the wrong place shows up.
Bytes span_file_bytes() {
    Bytes b(kSpanBytes);
    for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>((i * 31) ^ (i >> 8));
    return b;
}

// Missing parent folders are created, which iso_from_files relies on for names such as
// DATA/BIG.DAT. An existing file is replaced.
fs::path write_bytes(const fs::path& path, const Bytes& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
    return path;
}

fs::path write_text(const fs::path& path, const std::string& text) {
    return write_bytes(path, Bytes(text.begin(), text.end()));
}

// A file that cannot be opened gives an empty result, not an exception, so callers that need
// content check for that themselves.
Bytes read_all(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Bytes iso_from_files(const std::vector<IsoFile>& files, const std::string& volume_id) {
    TempDir dir("vessik-iso");
    const fs::path tree = dir / "tree";
    fs::create_directories(tree);
    for (const IsoFile& f : files) write_bytes(tree / f.name, f.bytes);
    // The image is written beside the tree, not inside it, so that it cannot become part of its
    // own input.
    const fs::path out = dir / "disc.iso";
    PlatformSpawnOptions opt;
    opt.argv = {"genisoimage", "-quiet", "-V", volume_id, "-sysid", "PLAYSTATION", "-o", out.string(), tree.string()};
    opt.out = PlatformStdio::null;
    std::string error;
    PlatformProcess* p = platform_process_spawn(opt, &error);
    if (!p) throw std::runtime_error("genisoimage: " + error);
    // The process is waited for and destroyed before the status is looked at, so the handle is
    // released on the failing path too.
    const int status = platform_process_wait(p);
    platform_process_destroy(p);
    if (status != 0) throw std::runtime_error("genisoimage failed with status " + std::to_string(status));
    Bytes iso = read_all(out);
    // wrap_raw divides the size by 2048 and would silently drop a partial last sector, so an image
    // of any other size is refused here.
    if (iso.empty() || iso.size() % 2048 != 0) throw std::runtime_error("genisoimage wrote no usable image");
    return iso;
}

const Bytes& iso_image() {
    // Initialised by the first call, and once only even with several threads. If the lambda
    // throws, nothing is cached and the next call tries again. The returned reference stays valid
    // until the process ends its statics.
    static const Bytes image = [] {
        const std::string text = kSystemCnf;
        const Bytes span = span_file_bytes();
        const std::string note = "a small file in a subdirectory\n", readme = "no extension\n";
        return iso_from_files({{"SYSTEM.CNF", Bytes(text.begin(), text.end())},
                               {kBootName, boot_exe_bytes()},
                               {std::string(kSubdir) + "/" + kSpanName, span},
                               {std::string(kSubdir) + "/NOTE.TXT", Bytes(note.begin(), note.end())},
                               {"README", Bytes(readme.begin(), readme.end())}},
                              kVolumeId);
    }();
    return image;
}

// ---- Raw sectors ----

uint32_t edc_compute(const uint8_t* data, size_t n) {
    // Each entry is the register after shifting one byte value through eight single-bit steps, so
    // the loop below handles a byte per lookup. 0xD8018001 is 0x8001801B with its bits reversed,
    // matching the right shift.
    static const auto table = [] {
        std::vector<uint32_t> t(256);
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t e = i;
            for (int b = 0; b < 8; ++b) e = (e >> 1) ^ ((e & 1) ? 0xD8018001u : 0);
            t[i] = e;
        }
        return t;
    }();
    // The register starts at zero and is not inverted at the end, so a run of zero bytes has an
    // EDC of 0.
    uint32_t edc = 0;
    for (size_t i = 0; i < n; ++i) edc = (edc >> 8) ^ table[(edc ^ data[i]) & 0xFF];
    return edc;
}

namespace {

// Holds for 0 to 99: 42 becomes 4 * 16 + 2 = 0x42.
uint8_t bcd(uint32_t v) { return static_cast<uint8_t>((v / 10) * 16 + v % 10); }

}  // namespace

// `s` must have room for 2352 bytes and `user` must supply 2048. Bytes that are not set below stay
// zero from the memset.
void make_raw_sector(uint8_t* s, uint32_t lba, const uint8_t* user, RawMode mode) {
    std::memset(s, 0, 2352);
    std::memcpy(s, kCdSync, 12);
    // Sector addresses count from 00:00:00 while LBA 0 lies two seconds in, at 75 sectors a second
    // and 4500 a minute. LBA 16 gives 166, stored as 00 02 16.
    const uint32_t abs = lba + 150;
    s[12] = bcd(abs / 4500);
    s[13] = bcd((abs / 75) % 60);
    s[14] = bcd(abs % 75);
    if (mode == RawMode::mode1) {
        s[15] = 1;
        std::memcpy(s + 16, user, 2048);
        // The EDC covers sync, header and user data (bytes 0 to 2063). It must be in place before
        // the parity is generated, because the parity covers it as well.
        vessik_put_le32(s + 2064, edc_compute(s, 2064));
        cd_sector_ecc_generate(s);
    } else {
        s[15] = 2;
        const uint8_t sub[4] = {0, 0, 0x08, 0};
        std::memcpy(s + 16, sub, 4);
        std::memcpy(s + 20, sub, 4);
        std::memcpy(s + 24, user, 2048);
        // In Mode 2 Form 1 the EDC starts at the subheader: 8 subheader bytes plus 2048 of user
        // data, without sync and header.
        vessik_put_le32(s + 2072, edc_compute(s + 16, 2056));
        // Form 1 parity is defined with the four address bytes taken as zero, so they are blanked
        // for the calculation and put back afterwards. Leaving them in would make the parity
        // depend on the sector's position and fail a reader's check.
        uint8_t header[4];
        std::memcpy(header, s + 12, 4);
        std::memset(s + 12, 0, 4);
        cd_sector_ecc_generate(s);
        std::memcpy(s + 12, header, 4);
    }
}

// Only whole 2048-byte sectors are wrapped; a shorter tail is dropped. Addresses rise by one per
// sector from first_lba.
Bytes wrap_raw(const Bytes& cooked, RawMode mode, uint32_t first_lba) {
    const size_t n = cooked.size() / 2048;
    Bytes raw(n * 2352);
    for (size_t i = 0; i < n; ++i)
        make_raw_sector(raw.data() + i * 2352, first_lba + static_cast<uint32_t>(i), cooked.data() + i * 2048, mode);
    return raw;
}

// The 18 sound groups of 128 bytes fill bytes 24 to 2327. The last 24 bytes stay zero, including
// the EDC field, which Form 2 allows to be left zero; Form 2 has no parity.
Bytes xa_audio_sector(uint32_t lba, uint8_t file, uint8_t channel, uint8_t coding, const uint8_t params[8],
                      const std::function<int(int, int, int)>& nibble, uint8_t submode) {
    Bytes s(2352, 0);
    std::memcpy(s.data(), kCdSync, 12);
    const uint32_t abs = lba + 150;
    s[12] = bcd(abs / 4500);
    s[13] = bcd((abs / 75) % 60);
    s[14] = bcd(abs % 75);
    s[15] = 2;
    const uint8_t sub[4] = {file, channel, submode, coding};
    for (int i = 0; i < 8; ++i) s[16 + size_t(i)] = sub[i % 4];
    for (int g = 0; g < 18; ++g) {
        uint8_t* group = s.data() + 24 + 128 * g;
        for (int u = 0; u < 8; ++u) group[4 + u] = params[u];
        for (int j = 0; j < 28; ++j)
            for (int u = 0; u < 8; ++u) {
                // The mask lets the callback return signed samples: -1 is stored as 0xF.
                const uint8_t n = uint8_t(nibble(g, u, j) & 0x0F);
                // Two units share a byte, the even one in the low nibble, and each sample takes a
                // row of four bytes. Unit 5 of sample 3 goes to the high nibble of byte 16 + 12 +
                // 2 = 30. The OR needs the buffer to start out zeroed.
                group[16 + 4 * j + u / 2] |= (u & 1) ? uint8_t(n << 4) : n;
            }
    }
    return s;
}

Bytes cdda_track(uint32_t sectors, uint32_t seed) {
    Bytes b(size_t(sectors) * 2352);
    // The seed changes only the noise; the wave is the same for every seed. Unsigned overflow here
    // and in the generator step is intended and wraps modulo 2^32.
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i + 1 < b.size(); i += 2) {
        // A slow wave plus a little noise: compressible, like music, but never constant.
        x = x * 1103515245u + 12345u;
        // i / 4 counts stereo frames, so left and right share a wave step and differ only in
        // noise. The unsigned arithmetic wraps for values below zero and the cast brings the sign
        // back; results run from -12000 to 11943, well inside 16 bits.
        const int16_t v = static_cast<int16_t>(((i / 4) % 200) * 120 - 12000 + static_cast<int>((x >> 16) & 0x3F));
        b[i] = static_cast<uint8_t>(v);
        b[i + 1] = static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8);
    }
    return b;
}

MixedDisc mixed_disc(uint32_t audio_sectors) {
    return {wrap_raw(iso_image(), RawMode::mode1), cdda_track(audio_sectors, 7)};
}

DiscSet write_disc_set(const fs::path& dir) {
    DiscSet d;
    const MixedDisc disc = mixed_disc(50);
    d.data = disc.data;
    d.audio = disc.audio;
    d.silence = Bytes(64 * 2352, 0);
    write_bytes(dir / "data.bin", d.data);
    write_bytes(dir / "audio.bin", d.audio);
    write_bytes(dir / "silence.bin", d.silence);
    d.cue = write_text(dir / "disc.cue",
                       "FILE \"data.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n    POSTGAP 00:00:02\n"
                       "FILE \"audio.bin\" BINARY\n  TRACK 02 AUDIO\n    INDEX 00 00:00:00\n    INDEX 01 00:00:30\n"
                       "FILE \"silence.bin\" BINARY\n  TRACK 03 AUDIO\n    PREGAP 00:02:00\n    INDEX 01 00:00:00\n");
    // These must describe the same disc as the cue text above. POSTGAP 2 is the postgap of 2;
    // INDEX 01 at frame 30 of audio.bin is a stored pregap of 30; PREGAP 00:02:00 is 2 * 75 = 150
    // frames that are not in the file. Change both together.
    d.chd_tracks = {{"MODE1_RAW", d.data, 0, false, 2}, {"AUDIO", d.audio, 30, true, 0}, {"AUDIO", d.silence, 150, false, 0}};
    return d;
}

// ---- CHD writer ----

const char* chd_codec_name(ChdCodec codec) {
    switch (codec) {
    case ChdCodec::uncompressed: return "uncompressed";
    case ChdCodec::stored: return "stored";
    case ChdCodec::cdzl: return "cdzl";
    case ChdCodec::cdlz: return "cdlz";
    case ChdCodec::cdzs: return "cdzs";
    case ChdCodec::cdfl: return "cdfl";
    }
    return "?";
}

namespace {

// A 2352-byte sector followed by 96 bytes of subcode.
constexpr uint32_t kFrame = 2448;

// Big-endian, as CHD fields are. Only the lowest `bytes` bytes of v are kept: 2448 in three bytes
// is 00 09 90.
void put_be(uint8_t* p, uint64_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i, v >>= 8) p[i] = static_cast<uint8_t>(v);
}

// Packs values most significant bit first, with the unused low bits of the last byte left zero.
// write(1, 4) then write(4, 4) gives 0x14. A width of 0 writes nothing, which the map relies on
// when no hunk needs a length.
struct BitWriter {
    Bytes out;
    uint64_t bits = 0;
    void write(uint32_t v, int n) {
        for (int i = n - 1; i >= 0; --i) {
            if (bits % 8 == 0) out.push_back(0);
            if ((v >> i) & 1) out.back() |= static_cast<uint8_t>(0x80 >> (bits % 8));
            ++bits;
        }
    }
};

// The number of bits needed to hold v: 0 gives 0, 5 gives 3, 2448 gives 12. v must stay below
// 2^63, as a shift by 64 is undefined; the callers pass 32-bit values.
int bits_for(uint64_t v) {
    int n = 0;
    while (v >> n) ++n;
    return n;
}

Bytes deflate_raw(const uint8_t* data, size_t n) {
    z_stream zs{};
    // Negative window bits select raw deflate, without the zlib header and checksum.
    deflateInit2(&zs, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    // deflateBound gives room for the worst case, so a single Z_FINISH call can complete the
    // stream.
    Bytes out(deflateBound(&zs, n));
    zs.next_in = const_cast<Bytef*>(data);
    zs.avail_in = static_cast<uInt>(n);
    zs.next_out = out.data();
    zs.avail_out = static_cast<uInt>(out.size());
    deflate(&zs, Z_FINISH);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

Bytes zstd_compress(const uint8_t* data, size_t n) {
    Bytes out(ZSTD_compressBound(n));
    out.resize(ZSTD_compress(out.data(), out.size(), data, n, 19));
    return out;
}

Bytes lzma_compress(const uint8_t* data, size_t n) {
    lzma_options_lzma opt;
    lzma_lzma_preset(&opt, 9);
    // Replaces the preset's much larger dictionary, so it has to follow lzma_lzma_preset, which
    // fills the whole struct. The 18816 sector bytes of a default 8-frame hunk fit within 64 KiB.
    opt.dict_size = 1 << 16;
    // As CHD writers store it: no end marker, the reader knows the size from the hunk.
    opt.ext_flags = 0;
    opt.ext_size_low = opt.ext_size_high = 0;
    const lzma_filter filters[] = {{LZMA_FILTER_LZMA1EXT, &opt}, {LZMA_VLI_UNKNOWN, nullptr}};
    lzma_stream xz = LZMA_STREAM_INIT;
    if (lzma_raw_encoder(&xz, filters) != LZMA_OK) throw std::runtime_error("lzma encoder");
    Bytes out(n + n / 2 + 1024);
    xz.next_in = data;
    xz.avail_in = n;
    xz.next_out = out.data();
    xz.avail_out = out.size();
    lzma_ret r;
    // LZMA_FINISH is repeated until the encoder stops returning LZMA_OK. If the output buffer
    // fills up, no progress is possible, the loop ends with an error code and the check below
    // throws.
    while ((r = lzma_code(&xz, LZMA_FINISH)) == LZMA_OK) {
    }
    if (r != LZMA_STREAM_END) throw std::runtime_error("lzma encoding failed");
    out.resize(xz.total_out);
    lzma_end(&xz);
    return out;
}

FLAC__StreamEncoderWriteStatus flac_collect(const FLAC__StreamEncoder*, const FLAC__byte buffer[], size_t bytes,
                                            uint32_t samples, uint32_t, void* user) {
    // The stream header (written with no samples) is left out: the reader supplies its own.
    if (samples > 0) static_cast<Bytes*>(user)->insert(static_cast<Bytes*>(user)->end(), buffer, buffer + bytes);
    return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
}

Bytes flac_compress(const uint8_t* data, size_t n) {
    // The stereo sample count is halved until it is at most 2048. A default hunk has 18816 / 4 =
    // 4704 samples, which go to 2352 and then 1176, so four blocks cover it.
    uint32_t block = static_cast<uint32_t>(n / 4);
    while (block > 2048) block /= 2;
    FLAC__StreamEncoder* enc = FLAC__stream_encoder_new();
    FLAC__stream_encoder_set_channels(enc, 2);
    FLAC__stream_encoder_set_bits_per_sample(enc, 16);
    FLAC__stream_encoder_set_sample_rate(enc, 44100);
    FLAC__stream_encoder_set_blocksize(enc, block);
    FLAC__stream_encoder_set_compression_level(enc, 8);
    FLAC__stream_encoder_set_blocksize(enc, block);
    Bytes out;
    if (FLAC__stream_encoder_init_stream(enc, flac_collect, nullptr, nullptr, nullptr, &out) !=
        FLAC__STREAM_ENCODER_INIT_STATUS_OK)
        throw std::runtime_error("flac encoder");
    // Bytes are paired high byte first, because chd_build has already swapped audio to big-endian.
    // Data sectors go through the same pairing; FLAC is lossless, so they come back unchanged as
    // well.
    std::vector<FLAC__int32> samples(n / 2);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<int16_t>(static_cast<uint16_t>((data[2 * i] << 8) | data[2 * i + 1]));
    FLAC__stream_encoder_process_interleaved(enc, samples.data(), static_cast<uint32_t>(n / 4));
    // Pushes the samples still buffered through flac_collect into `out`, so it must come before
    // the result is returned.
    FLAC__stream_encoder_finish(enc);
    FLAC__stream_encoder_delete(enc);
    return out;
}

// Regenerates the parity on a copy and compares the whole sector. Only an exact match allows
// compress_cd to drop the parity; a damaged or Mode 2 sector is kept in full.
bool mode1_parity_rebuildable(const uint8_t* s) {
    if (std::memcmp(s, kCdSync, 12) != 0 || s[15] != 1) return false;
    uint8_t copy[2352];
    std::memcpy(copy, s, 2352);
    cd_sector_ecc_generate(copy);
    return std::memcmp(copy, s, 2352) == 0;
}

// One hunk compressed with a CD codec; empty when the codec does not apply.
Bytes compress_cd(ChdCodec codec, const uint8_t* hunk, uint32_t hunk_bytes) {
    const uint32_t frames = hunk_bytes / kFrame;
    Bytes sectors(size_t(frames) * 2352), subcode(size_t(frames) * 96);
    // One bit per frame, rounded up to whole bytes: 8 frames take one byte, 9 take two.
    Bytes bitmap((frames + 7) / 8, 0);
    for (uint32_t i = 0; i < frames; ++i) {
        uint8_t* s = sectors.data() + size_t(i) * 2352;
        std::memcpy(s, hunk + size_t(i) * kFrame, 2352);
        std::memcpy(subcode.data() + size_t(i) * 96, hunk + size_t(i) * kFrame + 2352, 96);
        // The cdfl layout has no bitmap to record a stripped sector, so its sectors must stay
        // whole.
        if (codec != ChdCodec::cdfl && mode1_parity_rebuildable(s)) {
            bitmap[i / 8] |= static_cast<uint8_t>(1u << (i % 8));
            // The 12 sync bytes and the 276 parity bytes from 2076 on are zeroed to compress
            // better; the bit just set tells the reader to rebuild them. The EDC at 2064 is kept.
            std::memset(s, 0, 12);
            std::memset(s + 2076, 0, 2352 - 2076);
        }
    }
    Bytes out;
    // FLAC data is followed directly by the deflated subcode with no length between them, so a
    // reader finds the subcode where its FLAC decoding ends.
    if (codec == ChdCodec::cdfl) {
        out = flac_compress(sectors.data(), sectors.size());
        const Bytes sub = deflate_raw(subcode.data(), subcode.size());
        out.insert(out.end(), sub.begin(), sub.end());
        return out;
    }
    Bytes base, sub;
    if (codec == ChdCodec::cdzl) {
        base = deflate_raw(sectors.data(), sectors.size());
        sub = deflate_raw(subcode.data(), subcode.size());
    } else if (codec == ChdCodec::cdlz) {
        base = lzma_compress(sectors.data(), sectors.size());
        sub = deflate_raw(subcode.data(), subcode.size());
    } else {
        base = zstd_compress(sectors.data(), sectors.size());
        sub = zstd_compress(subcode.data(), subcode.size());
    }
    // 26 frames make 63648 bytes and use a 2-byte length, 27 make 66096 and use 3. A base too long
    // for two bytes already exceeds the hunk, so chd_build discards that result and stores the
    // hunk raw.
    const int length_bytes = hunk_bytes < 65536 ? 2 : 3;
    out = bitmap;
    out.resize(out.size() + length_bytes);
    put_be(out.data() + bitmap.size(), base.size(), length_bytes);
    out.insert(out.end(), base.begin(), base.end());
    out.insert(out.end(), sub.begin(), sub.end());
    return out;
}

// A tag of 0 marks an uncompressed file, and chd_layout tests for it. `stored` therefore needs a
// real codec tag, though no hunk is then compressed.
uint32_t codec_tag(ChdCodec codec) {
    switch (codec) {
    case ChdCodec::stored:  // a compressed map whose hunks are all stored as they are
    case ChdCodec::cdzl: return chd_tag('c', 'd', 'z', 'l');
    case ChdCodec::cdlz: return chd_tag('c', 'd', 'l', 'z');
    case ChdCodec::cdzs: return chd_tag('c', 'd', 'z', 's');
    case ChdCodec::cdfl: return chd_tag('c', 'd', 'f', 'l');
    default: return 0;
    }
}

}  // namespace

// Lays the tracks out as one run of frames, writes header and metadata, then takes one of two
// paths for hunks and map. frames_per_hunk must be at least 1, and bytes beyond a track's last
// whole sector are ignored.
Bytes chd_build(const std::vector<ChdTrack>& tracks, const ChdOptions& options) {
    // Frames: each track's sectors (audio stored big-endian), then zero subcode, padded to four.
    Bytes frames;
    std::vector<std::string> meta;
    for (size_t t = 0; t < tracks.size(); ++t) {
        const ChdTrack& tr = tracks[t];
        const uint32_t n = static_cast<uint32_t>(tr.sectors.size() / 2352);
        const bool audio = tr.type == "AUDIO";
        for (uint32_t i = 0; i < n; ++i) {
            const size_t at = frames.size();
            frames.resize(at + kFrame, 0);
            std::memcpy(frames.data() + at, tr.sectors.data() + size_t(i) * 2352, 2352);
            if (audio)
                for (size_t k = 0; k < 2352; k += 2) std::swap(frames[at + k], frames[at + k + 1]);
        }
        // 50 sectors get 2 padding frames, 64 get none. The padding is not counted in the FRAMES
        // value, so a reader has to round up the same way to find the next track.
        frames.resize(frames.size() + size_t((4 - n % 4) % 4) * kFrame, 0);
        char text[256];
        if (options.chtr) {
            std::snprintf(text, sizeof text, "TRACK:%zu TYPE:%s SUBTYPE:NONE FRAMES:%u", t + 1, tr.type.c_str(), n);
        } else {
            const std::string pgtype = tr.pregap_stored ? "V" + tr.type : tr.type;
            std::snprintf(text, sizeof text, "TRACK:%zu TYPE:%s SUBTYPE:NONE FRAMES:%u PREGAP:%u PGTYPE:%s PGSUB:NONE POSTGAP:%u",
                          t + 1, tr.type.c_str(), n, tr.pregap, pgtype.c_str(), tr.postgap);
        }
        meta.push_back(text);
    }
    const uint32_t hunk_bytes = options.frames_per_hunk * kFrame;
    // Taken before the fill to whole hunks, so the header records the size without that fill. 52
    // frames at 8 per hunk are 6.5 hunks and give a hunk_count of 7.
    const uint64_t logical = frames.size();
    const uint32_t hunk_count = static_cast<uint32_t>((logical + hunk_bytes - 1) / hunk_bytes);
    frames.resize(size_t(hunk_count) * hunk_bytes, 0);

    // Fields not set below stay zero, the header's checksums among them. The map offset at byte 40
    // is filled in later, once the map's place is known.
    Bytes file(124, 0);
    std::memcpy(file.data(), "MComprHD", 8);
    put_be(&file[8], 124, 4);
    put_be(&file[12], 5, 4);
    const bool compressed = options.codec != ChdCodec::uncompressed;
    put_be(&file[16], codec_tag(options.codec), 4);
    put_be(&file[32], logical, 8);
    put_be(&file[56], hunk_bytes, 4);
    put_be(&file[60], kFrame, 4);

    // Metadata chain right after the header.
    put_be(&file[48], file.size(), 8);
    for (size_t i = 0; i < meta.size(); ++i) {
        const uint32_t tag = options.chtr ? kChdTagChtr : kChdTagCht2;
        const size_t at = file.size();
        // Counts the terminating zero, which the memcpy from c_str() copies along.
        const uint32_t len = static_cast<uint32_t>(meta[i].size() + 1);
        file.resize(at + 16 + len, 0);
        put_be(&file[at], tag, 4);
        file[at + 4] = 0x01;
        put_be(&file[at + 5], len, 3);
        // An absolute file offset to the next entry, or 0 to end the chain. It holds only while
        // entries are appended back to back.
        const uint64_t next = i + 1 < meta.size() ? at + 16 + len : 0;
        put_be(&file[at + 8], next, 8);
        std::memcpy(&file[at + 16], meta[i].c_str(), len);
    }

    if (!compressed) {
        // Hunks sit at multiples of the hunk size; map entry 0 stands for a hunk of zeros.
        file.resize((file.size() + hunk_bytes - 1) / hunk_bytes * hunk_bytes + size_t(hunk_count) * 4, 0);
        const uint64_t map_at = file.size() - size_t(hunk_count) * 4;
        put_be(&file[40], map_at, 8);
        // Padded again after the map, because an entry is a file offset divided by the hunk size.
        // With 19584-byte hunks and metadata and map each fitting in one, the map is at 19584 and
        // the first stored hunk at 39168, entry 2.
        file.resize((file.size() + hunk_bytes - 1) / hunk_bytes * hunk_bytes, 0);
        for (uint32_t h = 0; h < hunk_count; ++h) {
            const uint8_t* src = frames.data() + size_t(h) * hunk_bytes;
            bool zero = true;
            for (uint32_t i = 0; zero && i < hunk_bytes; ++i) zero = src[i] == 0;
            // The entry keeps its 0 and the hunk takes no space. No real hunk can have index 0,
            // since the header is there.
            if (zero) continue;
            put_be(&file[map_at + size_t(h) * 4], file.size() / hunk_bytes, 4);
            file.insert(file.end(), src, src + hunk_bytes);
        }
        return file;
    }

    // Compressed map: per hunk a type, and its length and CRC or the hunk it repeats.
    struct Entry {
        // 0 is compressed with the codec, 4 is stored as it is, 5 repeats an earlier hunk.
        uint8_t type;
        uint32_t length = 0;
        // A byte offset into hunk_area, except for type 5, where it is the number of the repeated
        // hunk.
        uint64_t offset = 0;
        uint16_t crc = 0;
    };
    std::vector<Entry> entries(hunk_count);
    // Keyed by the full hunk content, so only exact repeats match. Just first occurrences are
    // entered, so a reference never points at another reference.
    std::map<Bytes, uint32_t> seen;
    Bytes hunk_area;  // entries' offsets count from its start until the map's place is known
    for (uint32_t h = 0; h < hunk_count; ++h) {
        const uint8_t* src = frames.data() + size_t(h) * hunk_bytes;
        Bytes key(src, src + hunk_bytes);
        if (options.self_refs) {
            auto it = seen.find(key);
            if (it != seen.end()) {
                entries[h] = {5, 0, it->second, 0};
                continue;
            }
            seen.emplace(std::move(key), h);
        }
        // The CRC is taken over the uncompressed hunk in both cases, so it checks the result of
        // decompression.
        Entry e{4, hunk_bytes, hunk_area.size(), chd_crc16(src, hunk_bytes)};
        Bytes packed;
        if (options.codec != ChdCodec::stored) packed = compress_cd(options.codec, src, hunk_bytes);
        // Compression has to save at least a byte; otherwise the entry stays type 4 with the full
        // hunk length.
        if (!packed.empty() && packed.size() < hunk_bytes) {
            e.type = 0;
            e.length = static_cast<uint32_t>(packed.size());
            hunk_area.insert(hunk_area.end(), packed.begin(), packed.end());
        } else {
            hunk_area.insert(hunk_area.end(), src, src + hunk_bytes);
        }
        entries[h] = e;
    }

    uint32_t max_length = 0, max_self = 0;
    for (const Entry& e : entries) {
        // Stored hunks are left out because their length is implied. If every hunk is stored, the
        // length field is 0 bits wide.
        if (e.type == 0) max_length = std::max(max_length, e.length);
        if (e.type == 5) max_self = std::max<uint32_t>(max_self, static_cast<uint32_t>(e.offset));
    }
    const int length_bits = bits_for(max_length), self_bits = bits_for(max_self);

    // Symbols as sent: repeats of the last reference as SELF_0 / SELF_1, runs as RLE codes.
    std::vector<uint8_t> symbols(hunk_count);
    uint64_t last_self = 0;
    for (uint32_t h = 0; h < hunk_count; ++h) {
        symbols[h] = entries[h].type;
        if (entries[h].type == 5) {
            // last_self starts at 0, so even the first reference is sent as 9 when it points at
            // hunk 0. References to 3, 3, 4 become 5, 9, 10.
            if (entries[h].offset == last_self) symbols[h] = 9;
            else if (entries[h].offset == last_self + 1) symbols[h] = 10;
            last_self = entries[h].offset;
        }
    }
    BitWriter bits;
    bits.write(1, 4);   // every one of the 16 symbols gets a 4-bit code: an escape,
    bits.write(4, 4);   // the length 4,
    bits.write(13, 4);  // repeated 13 + 3 times
    // The reader starts from 0 as well, so a map that opens with three or more compressed hunks
    // begins with a run code straight away.
    uint8_t last = 0;
    for (uint32_t h = 0; h < hunk_count;) {
        uint32_t run = 0;
        while (h + run < hunk_count && symbols[h + run] == last) ++run;
        if (run >= 3) {
            // Code 7 covers runs of 3 to 18 in one 4-bit count, code 8 covers 19 to 274 in two. A
            // run of 300 is sent as 274 and then 26, the latter as 8, 0, 7; `last` is unchanged,
            // so the run simply continues.
            const uint32_t k = std::min<uint32_t>(run, 274);
            if (k >= 19) {
                bits.write(8, 4);
                bits.write((k - 19) >> 4, 4);
                bits.write((k - 19) & 15, 4);
            } else {
                bits.write(7, 4);
                bits.write(k - 3, 4);
            }
            h += k;
            continue;
        }
        bits.write(symbols[h], 4);
        last = symbols[h];
        ++h;
    }
    // The values follow after all symbols, in hunk order. Codes 9 and 10 carry none, as the
    // previous reference implies them. Offsets are not sent either: a reader adds up the lengths,
    // which works because hunk_area was filled in the same order without gaps.
    for (uint32_t h = 0; h < hunk_count; ++h) {
        const Entry& e = entries[h];
        if (symbols[h] == 0) {
            bits.write(e.length, length_bits);
            bits.write(e.crc, 16);
        } else if (symbols[h] == 4) {
            bits.write(e.crc, 16);
        } else if (symbols[h] == 5) {
            bits.write(static_cast<uint32_t>(e.offset), self_bits);
        }
    }

    const uint64_t map_bytes = 16 + bits.out.size();
    const uint64_t hunks_at = options.map_first ? file.size() + map_bytes : file.size();
    const uint64_t map_at = options.map_first ? file.size() : file.size() + hunk_area.size();
    // The map as a reader sees it once expanded, 12 bytes per hunk. It is not written out; only
    // its CRC goes into the map header, so types and offsets here must be the resolved ones, not
    // the 9 and 10 codes.
    Bytes raw(size_t(hunk_count) * 12, 0);
    for (uint32_t h = 0; h < hunk_count; ++h) {
        const Entry& e = entries[h];
        uint8_t* r = &raw[size_t(h) * 12];
        r[0] = e.type;
        put_be(r + 1, e.type == 5 ? 0 : e.length, 3);
        put_be(r + 4, e.type == 5 ? e.offset : hunks_at + e.offset, 6);
        put_be(r + 10, e.crc, 2);
    }
    // The 16-byte map header: size of the packed bits, place of the first hunk, CRC of the
    // expanded map and the two field widths a reader needs before it can unpack the values.
    Bytes map(16, 0);
    put_be(&map[0], bits.out.size(), 4);
    put_be(&map[4], hunks_at, 6);
    put_be(&map[10], chd_crc16(raw.data(), raw.size()), 2);
    map[12] = static_cast<uint8_t>(length_bits);
    map[13] = static_cast<uint8_t>(self_bits);
    map.insert(map.end(), bits.out.begin(), bits.out.end());
    put_be(&file[40], map_at, 8);
    // The order of these inserts must agree with hunks_at and map_at, which are already written
    // into the map and the header.
    if (options.map_first) {
        file.insert(file.end(), map.begin(), map.end());
        file.insert(file.end(), hunk_area.begin(), hunk_area.end());
    } else {
        file.insert(file.end(), hunk_area.begin(), hunk_area.end());
        file.insert(file.end(), map.begin(), map.end());
    }
    return file;
}

ChdLayout chd_layout(const Bytes& chd) {
    ChdLayout l;
    auto be = [&](size_t at, int n) {
        uint64_t v = 0;
        // at() throws std::out_of_range when the file is too short for the field.
        for (int i = 0; i < n; ++i) v = (v << 8) | chd.at(at + i);
        return v;
    };
    l.map_offset = be(40, 8);
    const uint64_t logical = be(32, 8), hunk = be(56, 4);
    l.hunk_count = static_cast<uint32_t>((logical + hunk - 1) / hunk);
    // first_hunk_offset stays 0 for an uncompressed file, whose map has no such header, and for
    // one that ends before the 16-byte map header does.
    if (be(16, 4) != 0 && l.map_offset + 16 <= chd.size()) l.first_hunk_offset = be(l.map_offset + 4, 6);
    return l;
}

}  // namespace disc_fixtures
