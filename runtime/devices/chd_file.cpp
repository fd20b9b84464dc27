// chd_file.cpp — the CHD version 5 reader (see chd_file.h).
//
// File layout used here (all numbers big-endian):
//   header (124 bytes): "MComprHD", length 124, version 5, four codec tags, logical size, map
//     offset, metadata offset, hunk size, unit size, three SHA-1s (the last, the parent's, must be
//     zero: parent images are not supported);
//   map, uncompressed files: one u32 per hunk, the hunk's offset divided by the hunk size (0: a hunk
//     of zeros);
//   map, compressed files: a 16-byte header (compressed size u32, first hunk offset u48, CRC-16 of
//     the expanded map u16, then one byte each for the bit widths of lengths, self references and
//     parent references, and a reserved byte), then a bit stream: a Huffman code (16 symbols, lengths of at most 8
//     bits, sent run-length coded) for the hunk types with run-length escapes, then per hunk its
//     compressed length and CRC, or the hunk it repeats. The expanded 12-byte entries are checked
//     against the CRC;
//   metadata: a chain of entries (tag, flags, 24-bit length, next offset, data).
// The CD codecs split a hunk into the sectors' 2352 bytes and the subcode's 96 bytes per frame,
// each compressed on its own; "cdzl", "cdlz" and "cdzs" lead with a bitmap of the sectors whose
// sync pattern and parity were dropped and the length of the sector stream, "cdfl" carries the
// sectors as 16-bit big-endian stereo FLAC frames without a stream header, then the subcode.
#include "runtime/devices/chd_file.h"

#include <FLAC/stream_decoder.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

#include <array>
#include <cstring>
#include <fstream>
#include <memory>
#include <vector>

#include "runtime/devices/cd_sector.h"
#include "runtime/devices/cue_sheet.h"
#include "vessik_byte_order.h"

namespace fs = std::filesystem;

namespace {

// Opens version 5 CHD images and hands back their hunks, decompressed and checked. chd_open builds
// a ChdFile in a fixed order: the header gives the sizes and codecs, these decide how the hunk map
// is read, and the metadata chain is indexed last. After that chd_read only looks up a map entry,
// reads the bytes it names, sends them through decompress_cd if they are packed, and compares the
// CRC where the map has one. The codec contexts, the stream and the work buffers live in the
// ChdFile and are reused from hunk to hunk, so calls on one file must not overlap.
constexpr uint32_t kHeaderBytes = 124;
constexpr uint32_t kSectorBytes = 2352;
constexpr uint32_t kSubcodeBytes = 96;
// Bounds the walk in read_metadata_chain, which follows offsets taken from the file: a chain that
// loops back on itself ends in an error instead of running forever.
constexpr uint32_t kMaxMetadataEntries = 4096;
constexpr uint32_t kCodecCdzl = chd_tag('c', 'd', 'z', 'l');
constexpr uint32_t kCodecCdlz = chd_tag('c', 'd', 'l', 'z');
constexpr uint32_t kCodecCdzs = chd_tag('c', 'd', 'z', 's');
constexpr uint32_t kCodecCdfl = chd_tag('c', 'd', 'f', 'l');

// Hunk types of the compressed map.
enum : uint8_t {
    kTypeCodec0 = 0,  // ... kTypeCodec0 + 3: compressed with codec slot 0-3
    kTypeNone = 4,    // stored as is
    kTypeSelf = 5,    // the same as an earlier hunk
    kTypeParent = 6,
    // The two run-length marks exist only in the bit stream; read_compressed_map replaces them
    // with the type they repeat before it builds any entry.
    kTypeRleSmall = 7,
    kTypeRleLarge = 8,
    // Short forms of kTypeSelf that carry no hunk number: this one names the same target as the
    // last self reference, kTypeSelf1 the hunk after it. Both are stored as kTypeSelf in the
    // expanded map.
    kTypeSelf0 = 9,
    kTypeSelf1 = 10,
    kTypeParentSelf = 11,
    kTypeParent0 = 12,
    kTypeParent1 = 13,
    kTypeZeros = 255,  // this reader's own mark: an uncompressed file's hunk that is not stored
};

// Where one hunk's bytes lie, as chd_read needs it: `offset` is a file position and `length` the
// stored size. Once the map is loaded, `type` is a codec slot 0-3, kTypeNone or kTypeZeros; self
// references have been replaced by a copy of their target. The defaults describe a hunk of zeros,
// so the uncompressed reader can leave such entries untouched.
struct MapEntry {
    uint8_t type = kTypeZeros;
    bool check_crc = false;
    uint16_t crc = 0;
    uint32_t length = 0;
    uint64_t offset = 0;
};

// Only the place of the data is kept; the data itself is read when chd_get_metadata asks for it.
// `data_offset` already points past the entry's 16-byte header.
struct MetaEntry {
    uint32_t tag;
    uint64_t data_offset;
    uint32_t length;
};

// Takes the top 32 bits from p[0..3] and the low 16 from p[4] and p[5]: 00 00 00 00 01 02 gives
// 258.
uint64_t be48(const uint8_t* p) { return (uint64_t(vessik_be32(p)) << 16) | (uint64_t(p[4]) << 8) | p[5]; }

// MSB-first bit reader; reading past the end gives zeros and marks the stream as overrun.
struct BitReader {
    const uint8_t* data;
    uint64_t bytes;
    uint64_t bit = 0;
    bool overrun = false;

    // Does not move or set `overrun`: HuffmanDecoder::decode looks at 8 bits even when the last
    // code is shorter, so looking past the end is normal and only consuming past it is an error.
    uint32_t peek(int n) const {
        uint32_t v = 0;
        for (int i = 0; i < n; ++i) {
            const uint64_t b = bit + i;
            const uint32_t byte = b / 8 < bytes ? data[b / 8] : 0;
            v = (v << 1) | ((byte >> (7 - b % 8)) & 1);
        }
        return v;
    }
    uint32_t read(int n) {
        const uint32_t v = peek(n);
        bit += n;
        // The mark is never cleared, so a caller can do many reads and test it once afterwards, as
        // import_rle does.
        if (bit > bytes * 8) overrun = true;
        return v;
    }
};

// The map's Huffman code: 16 symbols, codes of at most 8 bits, assigned longest codes first.
class HuffmanDecoder {
public:
    // Reads the 16 code lengths and builds the lookup table. A 4-bit value other than 1 is a
    // length itself; 1 is an escape. After it, another 1 means a single length of 1, and any other
    // value v is followed by a count: 1, 0, 5 stands for 5 + 3 = 8 symbols of length 0. False
    // means the lengths do not form a usable code.
    bool import_rle(BitReader& in) {
        uint8_t lengths[16] = {};
        int node = 0;
        while (node < 16) {
            uint32_t v = in.read(4);
            if (v != 1) {
                lengths[node++] = static_cast<uint8_t>(v);
                continue;
            }
            v = in.read(4);
            if (v == 1) {
                lengths[node++] = 1;
                continue;
            }
            const uint32_t repeat = in.read(4) + 3;
            // Checked before the copy, since the run would otherwise write past lengths[15].
            if (node + repeat > 16) return false;
            for (uint32_t r = 0; r < repeat; ++r) lengths[node++] = static_cast<uint8_t>(v);
        }
        if (in.overrun) return false;
        uint32_t histogram[9] = {};
        for (uint8_t len : lengths) {
            // Four bits can hold up to 15, but the histogram and the 8-bit table end at 8.
            if (len > 8) return false;
            histogram[len]++;
        }
        uint32_t start[9] = {};
        uint32_t cur = 0;
        // Finds the first code of each length, going from 8 bits down to 1. Halving the running
        // count turns the codes used at one length into the prefixes they take up at the next
        // shorter one, so the count must be even. With one symbol of length 1 and two of length 2:
        // start[2] = 0, the carry is (0 + 2) / 2 = 1, and start[1] = 1, giving codes 00, 01 and 1.
        for (int len = 8; len > 0; --len) {
            const uint32_t next = (cur + histogram[len]) >> 1;
            // Length 1 is exempt from the even count, so a code with a single one-bit symbol is
            // accepted; the bits it leaves unused decode to -1.
            if (len != 1 && next * 2 != cur + histogram[len]) return false;
            start[len] = cur;
            cur = next;
        }
        for (auto& e : table_) e = {0, 0};
        for (int sym = 0; sym < 16; ++sym) {
            const int len = lengths[sym];
            if (len == 0) continue;
            const uint32_t code = start[len]++;
            // Too many symbols for a length would run past its code space and past the table: with
            // three symbols of length 1 the third gets code 2, which one bit cannot hold.
            if (code >= (1u << len)) return false;
            // A code shorter than 8 bits fills each slot that begins with it. Code 01 of length 2
            // takes 64 slots from 64 on, so decode needs a single lookup whatever bits follow.
            const uint32_t first = code << (8 - len), count = 1u << (8 - len);
            for (uint32_t i = 0; i < count; ++i) table_[first + i] = {static_cast<uint8_t>(sym), static_cast<uint8_t>(len)};
        }
        return true;
    }
    // The next symbol, or -1 for bits that are no code.
    int decode(BitReader& in) const {
        // Peeks 8 bits for the lookup but consumes just the code's own length. Slots that no code
        // filled keep length 0, which is how invalid bits are told apart from symbol 0.
        const Entry e = table_[in.peek(8)];
        if (e.length == 0) return -1;
        in.read(e.length);
        return e.symbol;
    }

private:
    struct Entry {
        uint8_t symbol, length;
    };
    Entry table_[256] = {};
};

}  // namespace

// The state behind one open image. The codec contexts are set up on first use, so a file that
// never needs a codec does not pay for it, and the destructor has to cope with those that were
// never made.
struct ChdFile {
    std::ifstream in;
    uint64_t file_size = 0;
    ChdHeader header;
    bool compressed = false;
    std::vector<MapEntry> map;
    std::vector<MetaEntry> metadata;
    std::vector<uint8_t> packed;   // one hunk's compressed bytes
    std::vector<uint8_t> scratch;  // the CD codecs' sector and subcode streams

    // Zero-initialised because inflateInit2 reads the allocator fields, and null there selects
    // zlib's own allocator.
    z_stream zs{};
    bool zs_ready = false;
    ZSTD_DCtx* zstd = nullptr;
    lzma_stream xz = LZMA_STREAM_INIT;
    FLAC__StreamDecoder* flac = nullptr;

    ~ChdFile() {
        // inflateEnd is called only on an initialised stream; ZSTD_freeDCtx takes null, and
        // lzma_end takes a stream that still holds LZMA_STREAM_INIT.
        if (zs_ready) inflateEnd(&zs);
        ZSTD_freeDCtx(zstd);
        lzma_end(&xz);
        if (flac) FLAC__stream_decoder_delete(flac);
    }

    // Reads exactly `len` bytes or fails. Offsets come from the file, so the range test subtracts
    // instead of adding: offset + len could wrap round and appear to fit.
    bool read_at(uint64_t offset, void* buf, uint64_t len) {
        if (offset > file_size || len > file_size - offset) return false;
        // A read that came up short leaves the stream's fail bits set, and seekg would then do
        // nothing; clearing them first keeps one failed read from spoiling the next.
        in.clear();
        in.seekg(static_cast<std::streamoff>(offset));
        in.read(static_cast<char*>(buf), static_cast<std::streamsize>(len));
        const bool ok = in.gcount() == static_cast<std::streamsize>(len);
        in.clear();
        return ok;
    }
    bool inside(uint64_t offset, uint64_t len) const { return offset <= file_size && len <= file_size - offset; }
};

namespace {

int parse_header(ChdFile& f) {
    uint8_t h[kHeaderBytes];
    // The first 16 bytes hold the signature, length and version. Reading just these first lets a
    // file of another version be reported as such, even if it is shorter than a version 5 header.
    if (!f.read_at(0, h, 16)) return CHD_ERR_INVALID_FILE;
    if (std::memcmp(h, "MComprHD", 8) != 0) return CHD_ERR_INVALID_FILE;
    f.header.version = vessik_be32(h + 12);
    if (f.header.version != 5) return CHD_ERR_UNSUPPORTED_VERSION;
    if (vessik_be32(h + 8) != kHeaderBytes) return CHD_ERR_INVALID_FILE;
    if (!f.read_at(0, h, kHeaderBytes)) return CHD_ERR_TRUNCATED;
    ChdHeader& hd = f.header;
    for (int i = 0; i < 4; ++i) hd.compressors[i] = vessik_be32(h + 16 + 4 * i);
    hd.logical_bytes = vessik_be64(h + 32);
    hd.map_offset = vessik_be64(h + 40);
    hd.meta_offset = vessik_be64(h + 48);
    hd.hunk_bytes = vessik_be32(h + 56);
    hd.unit_bytes = vessik_be32(h + 60);
    // Bytes 104 to 123 are the parent's SHA-1; any bit set there means the image depends on
    // another file.
    for (int i = 104; i < 124; ++i)
        if (h[i] != 0) return CHD_ERR_REQUIRES_PARENT;
    if (hd.hunk_bytes < 1 || hd.hunk_bytes > kChdMaxHunkBytes || hd.unit_bytes < 1) return CHD_ERR_INVALID_FILE;
    if (hd.logical_bytes == 0) return CHD_ERR_INVALID_FILE;
    // Rounds up without adding to logical_bytes first, which could overflow. With hunks of 4096
    // bytes, 4096 logical bytes give 1 hunk and 4097 give 2. The zero test above keeps the
    // subtraction from wrapping.
    const uint64_t hunks = (hd.logical_bytes - 1) / hd.hunk_bytes + 1;
    if (hunks > kChdMaxHunks) return CHD_ERR_INVALID_FILE;
    hd.hunk_count = static_cast<uint32_t>(hunks);
    for (uint32_t c : hd.compressors) {
        if (c == 0) continue;
        if (c != kCodecCdzl && c != kCodecCdlz && c != kCodecCdzs && c != kCodecCdfl) return CHD_ERR_UNSUPPORTED_FORMAT;
        // decompress_cd divides a hunk into whole CD frames, so with a CD codec the hunk size must
        // be a multiple of the frame size.
        if (hd.hunk_bytes % kChdCdFrameBytes != 0) return CHD_ERR_INVALID_FILE;
    }
    // The first codec slot alone decides which of the two map layouts chd_open reads.
    f.compressed = hd.compressors[0] != 0;
    return CHD_OK;
}

// Turns each stored u32 into a file offset: with 4096-byte hunks the value 3 means byte 12288.
// This layout has no checksums, so check_crc stays false and chd_read returns these hunks
// unchecked.
int read_uncompressed_map(ChdFile& f) {
    const ChdHeader& hd = f.header;
    std::vector<uint8_t> raw(uint64_t(hd.hunk_count) * 4);
    if (!f.read_at(hd.map_offset, raw.data(), raw.size())) return CHD_ERR_TRUNCATED;
    f.map.resize(hd.hunk_count);
    for (uint32_t i = 0; i < hd.hunk_count; ++i) {
        const uint64_t offset = uint64_t(vessik_be32(&raw[uint64_t(i) * 4])) * hd.hunk_bytes;
        MapEntry& e = f.map[i];
        if (offset == 0) continue;  // a hunk of zeros
        if (!f.inside(offset, hd.hunk_bytes)) return CHD_ERR_TRUNCATED;
        e.type = kTypeNone;
        e.offset = offset;
        e.length = hd.hunk_bytes;
    }
    return CHD_OK;
}

void put_be(uint8_t* p, uint64_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i, v >>= 8) p[i] = static_cast<uint8_t>(v);
}

// Works in two passes because the bit stream does: first come the types of all hunks, then the
// lengths, CRCs and self references in the same hunk order. No entry can be read until every type
// is known.
int read_compressed_map(ChdFile& f) {
    const ChdHeader& hd = f.header;
    uint8_t mh[16];
    if (!f.read_at(hd.map_offset, mh, sizeof mh)) return CHD_ERR_TRUNCATED;
    const uint32_t map_bytes = vessik_be32(mh);
    uint64_t cur_offset = be48(mh + 4);
    const uint16_t map_crc = static_cast<uint16_t>((mh[10] << 8) | mh[11]);
    const int length_bits = mh[12], self_bits = mh[13], parent_bits = mh[14];  // mh[15] is reserved
    // BitReader::read returns 32 bits, so a wider field would lose its top bits.
    if (length_bits > 32 || self_bits > 32 || parent_bits > 32) return CHD_ERR_BAD_MAP;
    // The 16-byte read above succeeded, so map_offset + 16 cannot wrap. Testing the size here also
    // keeps a bad header from causing an allocation larger than the file.
    if (!f.inside(hd.map_offset + 16, map_bytes)) return CHD_ERR_TRUNCATED;
    std::vector<uint8_t> packed(map_bytes);
    if (!f.read_at(hd.map_offset + 16, packed.data(), map_bytes)) return CHD_ERR_TRUNCATED;

    BitReader bits{packed.data(), map_bytes};
    HuffmanDecoder huffman;
    if (!huffman.import_rle(bits)) return CHD_ERR_BAD_MAP;

    const uint32_t n = hd.hunk_count;
    std::vector<uint8_t> types(n);
    // A run that comes before any plain type repeats type 0.
    uint8_t last = 0;
    uint32_t repeat = 0;
    for (uint32_t i = 0; i < n; ++i) {
        if (repeat > 0) {
            types[i] = last;
            --repeat;
            continue;
        }
        const int v = huffman.decode(bits);
        if (v < 0) return CHD_ERR_BAD_MAP;
        if (v == kTypeRleSmall) {
            types[i] = last;
            const int r = huffman.decode(bits);
            if (r < 0) return CHD_ERR_BAD_MAP;
            // The current hunk takes the type as well, so a small run covers 3 + r hunks: r = 0
            // means this one and two more. A large run starts where the small one ends, at 19
            // hunks, and reaches 1 + 18 + 255 = 274.
            repeat = 2 + static_cast<uint32_t>(r);
        } else if (v == kTypeRleLarge) {
            types[i] = last;
            const int hi = huffman.decode(bits), lo = huffman.decode(bits);
            if (hi < 0 || lo < 0) return CHD_ERR_BAD_MAP;
            repeat = 2 + 16 + (static_cast<uint32_t>(hi) << 4) + static_cast<uint32_t>(lo);
        } else {
            // Only plain types become `last`; a run mark leaves it alone, so two runs in a row
            // repeat the same type.
            types[i] = last = static_cast<uint8_t>(v);
        }
    }

    // Expand to the 12-byte entries the map's CRC covers, checking each against the file.
    std::vector<uint8_t> raw(uint64_t(n) * 12);
    f.map.resize(n);
    uint64_t last_self = 0;
    for (uint32_t i = 0; i < n; ++i) {
        uint8_t type = types[i];
        uint64_t offset = 0;
        uint32_t length = 0;
        uint16_t crc = 0;
        switch (type) {
        case kTypeCodec0: case kTypeCodec0 + 1: case kTypeCodec0 + 2: case kTypeCodec0 + 3:
            offset = cur_offset;
            length = bits.read(length_bits);
            // Stored hunks lie back to back in hunk order, so the map gives only lengths. If one
            // starts at 1000 and is 300 long, the next stored hunk starts at 1300; self references
            // take no space and do not move the offset.
            cur_offset += length;
            crc = static_cast<uint16_t>(bits.read(16));
            break;
        case kTypeNone:
            offset = cur_offset;
            length = hd.hunk_bytes;
            cur_offset += length;
            crc = static_cast<uint16_t>(bits.read(16));
            break;
        case kTypeSelf:
            last_self = offset = bits.read(self_bits);
            break;
        case kTypeSelf1:
            // Steps before use, so a run of this type copies a run of hunks: after a reference to
            // hunk 5, three of them name 6, 7 and 8.
            ++last_self;
            [[fallthrough]];
        case kTypeSelf0:
            // The CRC covers the expanded form, in which the short types appear as plain self
            // references with the hunk number written out.
            type = kTypeSelf;
            offset = last_self;
            break;
        case kTypeParent: case kTypeParentSelf: case kTypeParent0: case kTypeParent1:
            return CHD_ERR_REQUIRES_PARENT;
        default:
            return CHD_ERR_BAD_MAP;
        }
        // One test per hunk is enough for both passes: the mark stays set, so an overrun while
        // reading the types is caught here at the first hunk.
        if (bits.overrun) return CHD_ERR_BAD_MAP;
        uint8_t* r = &raw[uint64_t(i) * 12];
        r[0] = type;
        put_be(r + 1, length, 3);
        put_be(r + 4, offset, 6);
        put_be(r + 10, crc, 2);

        MapEntry& e = f.map[i];
        if (type == kTypeSelf) {
            // Only earlier hunks can be repeated, so chains end and are resolved once, here.
            if (offset >= i) return CHD_ERR_BAD_MAP;
            // Copies the target's place, codec and CRC, so chd_read never meets a self reference.
            // If hunk 9 repeats 5 and 5 repeats 2, entry 5 is already a copy of 2 by the time 9 is
            // reached.
            e = f.map[offset];
            continue;
        }
        // The type test comes first because it keeps the index within the four codec slots.
        if (type < kTypeNone && (hd.compressors[type] == 0 || length == 0 || length > hd.hunk_bytes))
            return CHD_ERR_BAD_MAP;
        if (!f.inside(offset, length)) return CHD_ERR_TRUNCATED;
        e.type = type;
        e.offset = offset;
        e.length = length;
        e.crc = crc;
        e.check_crc = true;
    }
    if (chd_crc16(raw.data(), raw.size()) != map_crc) return CHD_ERR_BAD_MAP;
    return CHD_OK;
}

// Follows the next-offset links until a zero and records where each entry's data lies. An image
// whose first offset is zero has no metadata, which is not an error.
int read_metadata_chain(ChdFile& f) {
    uint64_t offset = f.header.meta_offset;
    while (offset != 0) {
        if (f.metadata.size() >= kMaxMetadataEntries) return CHD_ERR_INVALID_FILE;
        uint8_t h[16];
        if (!f.read_at(offset, h, sizeof h)) return CHD_ERR_TRUNCATED;
        const uint32_t length = (uint32_t(h[5]) << 16) | (uint32_t(h[6]) << 8) | h[7];
        // Checked at open, so a later lookup can rely on the whole of the data lying inside the
        // file.
        if (!f.inside(offset + 16, length)) return CHD_ERR_TRUNCATED;
        f.metadata.push_back({vessik_be32(h), offset + 16, length});
        offset = vessik_be64(h + 8);
    }
    return CHD_OK;
}

// ---- Codecs. Each fills exactly `out_len` bytes or fails; none writes past `out_len`. ----

bool inflate_exact(ChdFile& f, const uint8_t* src, uint32_t len, uint8_t* out, uint32_t out_len) {
    if (!f.zs_ready) {
        // Negative window bits select raw deflate data, without the zlib header and trailing
        // checksum.
        if (inflateInit2(&f.zs, -MAX_WBITS) != Z_OK) return false;
        f.zs_ready = true;
    } else if (inflateReset(&f.zs) != Z_OK) {
        return false;
    }
    f.zs.next_in = const_cast<Bytef*>(src);
    f.zs.avail_in = len;
    f.zs.next_out = out;
    f.zs.avail_out = out_len;
    const int err = inflate(&f.zs, Z_FINISH);
    // Z_BUF_ERROR is not a failure by itself: inflate also gives it when the output is full but
    // the end of the stream has not been seen. The byte count decides; inflateInit2 and
    // inflateReset both start total_out at zero.
    return (err == Z_STREAM_END || err == Z_OK || err == Z_BUF_ERROR) && f.zs.total_out == out_len;
}

bool zstd_exact(ChdFile& f, const uint8_t* src, uint32_t len, uint8_t* out, uint32_t out_len) {
    if (!f.zstd && !(f.zstd = ZSTD_createDCtx())) return false;
    const size_t got = ZSTD_decompressDCtx(f.zstd, out, out_len, src, len);
    return !ZSTD_isError(got) && got == out_len;
}

// The data is a bare LZMA1 stream with no header, so its parameters have to be supplied here and
// must match those it was packed with. The decoder is set up again on each call, so nothing
// carries over from the previous hunk.
bool lzma_exact(ChdFile& f, const uint8_t* src, uint32_t len, uint8_t* out, uint32_t out_len) {
    lzma_options_lzma opt{};
    // No match reaches further back than one hunk, so a dictionary of the hunk's size suffices.
    opt.dict_size = std::max<uint32_t>(LZMA_DICT_SIZE_MIN, f.header.hunk_bytes);
    opt.lc = 3;
    opt.lp = 0;
    opt.pb = 2;
    // liblzma finds the end of the filter list by the LZMA_VLI_UNKNOWN entry.
    const lzma_filter filters[] = {{LZMA_FILTER_LZMA1, &opt}, {LZMA_VLI_UNKNOWN, nullptr}};
    if (lzma_raw_decoder(&f.xz, filters) != LZMA_OK) return false;
    f.xz.next_in = src;
    f.xz.avail_in = len;
    f.xz.next_out = out;
    f.xz.avail_out = out_len;
    const lzma_ret ret = lzma_code(&f.xz, LZMA_RUN);
    return (ret == LZMA_OK || ret == LZMA_STREAM_END) && f.xz.avail_out == 0;
}

// FLAC frames with no stream header: the decoder is given a made-up STREAMINFO first.
struct FlacJob {
    uint8_t header[42];
    const uint8_t* src;
    uint32_t src_len;
    uint64_t consumed = 0;  // bytes handed to the decoder, header included
    uint8_t* out;
    uint64_t out_samples;   // stereo sample pairs wanted
    uint64_t done = 0;
    bool failed = false;
};

FLAC__StreamDecoderReadStatus flac_read(const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes, void* user) {
    auto* job = static_cast<FlacJob*>(user);
    const uint64_t total = sizeof job->header + uint64_t(job->src_len);
    size_t n = 0;
    // Loops so that one request can take the end of the header and the start of the frames
    // together.
    while (n < *bytes && job->consumed < total) {
        const uint64_t at = job->consumed;
        if (at < sizeof job->header) {
            const size_t take = std::min<uint64_t>(*bytes - n, sizeof job->header - at);
            std::memcpy(buffer + n, job->header + at, take);
            n += take;
            job->consumed += take;
        } else {
            const size_t take = std::min<uint64_t>(*bytes - n, total - at);
            std::memcpy(buffer + n, job->src + (at - sizeof job->header), take);
            n += take;
            job->consumed += take;
        }
    }
    *bytes = n;
    return n == 0 ? FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM : FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
}

// libFLAC needs this callback to report its decode position, from which flac_exact learns where
// the FLAC data ends.
FLAC__StreamDecoderTellStatus flac_tell(const FLAC__StreamDecoder*, FLAC__uint64* offset, void* user) {
    *offset = static_cast<FlacJob*>(user)->consumed;
    return FLAC__STREAM_DECODER_TELL_STATUS_OK;
}

FLAC__StreamDecoderWriteStatus flac_write(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                          const FLAC__int32* const buffer[], void* user) {
    auto* job = static_cast<FlacJob*>(user);
    const uint32_t n = frame->header.blocksize;
    // Tested before any sample is written, so a block larger than the space left is refused whole.
    if (frame->header.channels != 2 || frame->header.bits_per_sample != 16 || n > job->out_samples - job->done) {
        job->failed = true;
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }
    // A stereo pair takes 4 bytes, so after 588 pairs writing goes on at byte 2352, the start of
    // the second sector.
    uint8_t* p = job->out + job->done * 4;
    for (uint32_t i = 0; i < n; ++i) {
        for (int ch = 0; ch < 2; ++ch) {
            const auto v = static_cast<uint16_t>(buffer[ch][i]);
            *p++ = static_cast<uint8_t>(v >> 8);
            *p++ = static_cast<uint8_t>(v);
        }
    }
    job->done += n;
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void flac_error(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* user) {
    // libFLAC can report an error, look for the next frame and carry on; the flag makes the hunk
    // fail even then.
    static_cast<FlacJob*>(user)->failed = true;
}

// Decodes `out_len` bytes of big-endian stereo samples; `*used` is the count of source bytes read.
bool flac_exact(ChdFile& f, const uint8_t* src, uint32_t len, uint8_t* out, uint32_t out_len, uint32_t* used) {
    if (!f.flac && !(f.flac = FLAC__stream_decoder_new())) return false;
    FlacJob job;
    static const uint8_t kTemplate[42] = {'f', 'L', 'a', 'C', 0x80, 0x00, 0x00, 0x22, 0, 0, 0, 0, 0, 0, 0,    0,
                                          0,   0,   0x0A, 0xC4, 0x42, 0xF0, 0,    0,    0, 0, 0, 0, 0, 0, 0, 0,
                                          0,   0,   0,    0,    0,    0,    0,    0,    0, 0};
    std::memcpy(job.header, kTemplate, sizeof kTemplate);
    // Block sizes from 16 to 65535: the frames carry their own, so any encoder's choice decodes.
    job.header[8] = 0x00;
    // Big-endian fields: 0x0010 is the minimum of 16, 0xFFFF the maximum of 65535.
    job.header[9] = 0x10;
    job.header[10] = job.header[11] = 0xFF;
    job.src = src;
    job.src_len = len;
    job.out = out;
    job.out_samples = out_len / 4;
    if (FLAC__stream_decoder_init_stream(f.flac, flac_read, nullptr, flac_tell, nullptr, nullptr, flac_write, nullptr,
                                         flac_error, &job) != FLAC__STREAM_DECODER_INIT_STATUS_OK)
        return false;
    bool ok = FLAC__stream_decoder_process_until_end_of_metadata(f.flac) != 0;
    // Each pass decodes one frame of at least one sample or ends the stream; bounded all the same.
    for (uint64_t pass = 0; ok && job.done < job.out_samples && pass < job.out_samples + 16; ++pass) {
        if (!FLAC__stream_decoder_process_single(f.flac) || job.failed) ok = false;
        const FLAC__StreamDecoderState st = FLAC__stream_decoder_get_state(f.flac);
        if (st == FLAC__STREAM_DECODER_END_OF_STREAM || st == FLAC__STREAM_DECODER_ABORTED) break;
    }
    FLAC__uint64 position = 0;
    // The position counts bytes decoded, not bytes fetched; the decoder reads ahead, so
    // job.consumed would be too high. It has to be asked for before the finish call resets the
    // decoder.
    if (ok && !FLAC__stream_decoder_get_decode_position(f.flac, &position)) ok = false;
    // Also returns the decoder to its uninitialised state, which the next hunk's init call
    // requires.
    FLAC__stream_decoder_finish(f.flac);
    if (!ok || job.failed || job.done != job.out_samples || out_len % 4 != 0) return false;
    // Takes the made-up header off again: position 5042 means 5000 source bytes, and decompress_cd
    // looks for the subcode from there.
    if (position < sizeof job.header || position - sizeof job.header > len) return false;
    *used = static_cast<uint32_t>(position - sizeof job.header);
    return true;
}

// One hunk of a CD codec: `codec` names the sector stream's compression.
bool decompress_cd(ChdFile& f, uint32_t codec, const uint8_t* src, uint32_t len, uint8_t* dest) {
    const uint32_t hunk = f.header.hunk_bytes;
    const uint32_t frames = hunk / kChdCdFrameBytes;
    const uint32_t sector_stream = frames * kSectorBytes, subcode_stream = frames * kSubcodeBytes;
    f.scratch.resize(uint64_t(sector_stream) + subcode_stream);
    uint8_t* sectors = f.scratch.data();
    uint8_t* subcode = sectors + sector_stream;
    const uint8_t* ecc_bitmap = nullptr;

    if (codec == kCodecCdfl) {
        uint32_t used = 0;
        if (!flac_exact(f, src, len, sectors, sector_stream, &used)) return false;
        if (!inflate_exact(f, src + used, len - used, subcode, subcode_stream)) return false;
    } else {
        const uint32_t ecc_bytes = (frames + 7) / 8;
        // The length field grows with the hunk size. A hunk of 8 frames of 2448 bytes is 19584
        // bytes, so the lead is 1 bitmap byte plus 2 length bytes and the sector stream starts at
        // byte 3.
        const uint32_t length_bytes = hunk < 65536 ? 2 : 3;
        const uint32_t header = ecc_bytes + length_bytes;
        if (len < header) return false;
        uint32_t base = (uint32_t(src[ecc_bytes]) << 8) | src[ecc_bytes + 1];
        if (length_bytes > 2) base = (base << 8) | src[ecc_bytes + 2];
        // `len` is known to be at least `header`, so the subtraction cannot wrap, and whatever
        // follows the sector stream is the subcode.
        if (base > len - header) return false;
        const uint8_t* sub_src = src + header + base;
        const uint32_t sub_len = len - header - base;
        bool ok = false;
        if (codec == kCodecCdzl) ok = inflate_exact(f, src + header, base, sectors, sector_stream) &&
                                       inflate_exact(f, sub_src, sub_len, subcode, subcode_stream);
        else if (codec == kCodecCdlz) ok = lzma_exact(f, src + header, base, sectors, sector_stream) &&
                                            inflate_exact(f, sub_src, sub_len, subcode, subcode_stream);
        else if (codec == kCodecCdzs) ok = zstd_exact(f, src + header, base, sectors, sector_stream) &&
                                            zstd_exact(f, sub_src, sub_len, subcode, subcode_stream);
        if (!ok) return false;
        ecc_bitmap = src;
    }
    for (uint32_t i = 0; i < frames; ++i) {
        uint8_t* frame = dest + uint64_t(i) * kChdCdFrameBytes;
        std::memcpy(frame, sectors + uint64_t(i) * kSectorBytes, kSectorBytes);
        std::memcpy(frame + kSectorBytes, subcode + uint64_t(i) * kSubcodeBytes, kSubcodeBytes);
        // The bitmap is read lowest bit first: frame 10 is bit 2 of byte 1. "cdfl" has no bitmap,
        // so its sectors are used just as decoded.
        if (ecc_bitmap && (ecc_bitmap[i / 8] & (1u << (i % 8)))) {
            // Done after the sector is copied, since the copy would otherwise overwrite the
            // restored sync and parity.
            std::memcpy(frame, kCdSync, sizeof kCdSync);
            cd_sector_ecc_generate(frame);
        }
    }
    return true;
}

}  // namespace

// A CRC-16 with polynomial 0x1021, start value 0xFFFF and the highest bit first; empty input gives
// 0xFFFF. Used both for whole hunks and for the expanded map. A length of 20 takes two steps of
// eight bytes and four single bytes.
uint16_t chd_crc16(const uint8_t* data, uint64_t length) {
    // Eight bytes a step (tables[k][b]: the CRC of byte b followed by k zero bytes): every hunk read
    // checks its CRC, so this runs over every byte a CHD delivers.
    static const auto tables = [] {
        std::array<std::array<uint16_t, 256>, 8> t{};
        for (int i = 0; i < 256; ++i) {
            uint16_t c = static_cast<uint16_t>(i << 8);
            // Pushes one byte through bit by bit: for 1, the set bit reaches the top after seven
            // shifts and the eighth turns it into 0x1021.
            for (int b = 0; b < 8; ++b) c = static_cast<uint16_t>((c & 0x8000) ? (c << 1) ^ 0x1021 : c << 1);
            t[0][i] = c;
        }
        // Each table advances the one before by a further zero byte, which is what lets the eight
        // lookups be combined with a plain XOR.
        for (int k = 1; k < 8; ++k)
            for (int i = 0; i < 256; ++i)
                t[k][i] = static_cast<uint16_t>((t[k - 1][i] << 8) ^ t[0][t[k - 1][i] >> 8]);
        return t;
    }();
    uint16_t crc = 0xFFFF;
    uint64_t i = 0;
    for (; i + 8 <= length; i += 8) {
        const uint8_t* d = data + i;
        // The running CRC is 16 bits wide, so it mixes only with the first two bytes. The first
        // byte has seven more after it in the step and so uses tables[7]; the last uses tables[0].
        crc = static_cast<uint16_t>(tables[7][d[0] ^ (crc >> 8)] ^ tables[6][d[1] ^ (crc & 0xFF)] ^ tables[5][d[2]] ^
                                    tables[4][d[3]] ^ tables[3][d[4]] ^ tables[2][d[5]] ^ tables[1][d[6]] ^
                                    tables[0][d[7]]);
    }
    for (; i < length; ++i) crc = static_cast<uint16_t>((crc << 8) ^ tables[0][(crc >> 8) ^ data[i]]);
    return crc;
}

// On success the caller owns `*out` and must hand it to chd_close. On failure `*out` is null,
// provided `out` itself was not, and the partly built file is freed on return.
int chd_open(const fs::path& path, ChdFile** out) {
    if (!out) return CHD_ERR_INVALID_PARAMETER;
    *out = nullptr;
    std::error_code ec;
    const fs::file_status st = fs::status(path, ec);
    if (!fs::exists(st)) return CHD_ERR_FILE_NOT_FOUND;
    if (!fs::is_regular_file(st)) return CHD_ERR_NOT_A_FILE;
    auto f = std::make_unique<ChdFile>();
    f->in.open(path, std::ios::binary);
    if (!f->in) return CHD_ERR_FILE_NOT_FOUND;
    f->in.seekg(0, std::ios::end);
    const std::streamoff size = f->in.tellg();
    if (size < 0) return CHD_ERR_READ_ERROR;
    // Must be set before parse_header, because read_at refuses anything past file_size.
    f->file_size = static_cast<uint64_t>(size);
    int err = parse_header(*f);
    if (err == CHD_OK) err = f->compressed ? read_compressed_map(*f) : read_uncompressed_map(*f);
    if (err == CHD_OK) err = read_metadata_chain(*f);
    if (err != CHD_OK) return err;
    *out = f.release();
    return CHD_OK;
}

// The pointer leads into the ChdFile itself and is valid only until chd_close.
const ChdHeader* chd_get_header(const ChdFile* file) { return file ? &file->header : nullptr; }

// `index` counts only entries with the given tag, from 0 in chain order. At most out_len bytes are
// copied and no terminator is added. `*result_len` gets the entry's full length, so a caller can
// spot a cut-off copy, or pass out_len 0 to ask for the size first.
int chd_get_metadata(ChdFile* file, uint32_t tag, uint32_t index, void* out, uint32_t out_len, uint32_t* result_len) {
    if (!file || (!out && out_len)) return CHD_ERR_INVALID_PARAMETER;
    for (const MetaEntry& m : file->metadata) {
        if (m.tag != tag) continue;
        if (index-- != 0) continue;
        if (result_len) *result_len = m.length;
        if (!file->read_at(m.data_offset, out, std::min(out_len, m.length))) return CHD_ERR_READ_ERROR;
        return CHD_OK;
    }
    return CHD_ERR_METADATA_NOT_FOUND;
}

// `buf` must hold hunk_bytes: a whole hunk is written even for the last one, where the logical
// size may end earlier. After an error its contents must not be used, as the checksum is compared
// only once the data is in place.
int chd_read(ChdFile* file, uint32_t hunk, uint8_t* buf) {
    if (!file || !buf) return CHD_ERR_INVALID_PARAMETER;
    if (hunk >= file->header.hunk_count) return CHD_ERR_HUNK_OUT_OF_RANGE;
    const MapEntry& e = file->map[hunk];
    const uint32_t hunk_bytes = file->header.hunk_bytes;
    if (e.type == kTypeZeros) {
        std::memset(buf, 0, hunk_bytes);
        return CHD_OK;
    }
    if (e.type == kTypeNone) {
        if (!file->read_at(e.offset, buf, hunk_bytes)) return CHD_ERR_READ_ERROR;
    } else {
        file->packed.resize(e.length);
        if (!file->read_at(e.offset, file->packed.data(), e.length)) return CHD_ERR_READ_ERROR;
        // The type can serve as the codec slot here, because the map readers let through only
        // slots 0-3 that are in use, besides the two types handled above.
        if (!decompress_cd(*file, file->header.compressors[e.type], file->packed.data(), e.length, buf))
            return CHD_ERR_DECOMPRESSION_ERROR;
    }
    // The CRC is that of the unpacked hunk, so it also catches data that decompresses to the right
    // size but the wrong bytes.
    if (e.check_crc && chd_crc16(buf, hunk_bytes) != e.crc) return CHD_ERR_DECOMPRESSION_ERROR;
    return CHD_OK;
}

// Null is allowed, as deleting it does nothing.
void chd_close(ChdFile* file) { delete file; }

// Each text is the rest of a sentence that begins with the file's name. They are string literals,
// so the caller must not free them, and any code without a case of its own gets the text for a
// damaged header.
const char* chd_error_text(int error) {
    switch (error) {
    case CHD_ERR_NO_MEMORY: return "could not be opened: out of memory";
    case CHD_ERR_NOT_A_FILE: return "is not a regular file";
    case CHD_ERR_FILE_NOT_FOUND: return "does not exist";
    case CHD_ERR_READ_ERROR: return "could not be read";
    case CHD_ERR_UNSUPPORTED_VERSION: return "is of an unsupported CHD version (this program reads version 5)";
    case CHD_ERR_UNSUPPORTED_FORMAT: return "uses a compression codec this program does not read";
    case CHD_ERR_REQUIRES_PARENT:
        return "needs a parent image (it holds only the differences to another CHD), which this program does not "
               "read";
    case CHD_ERR_HUNK_OUT_OF_RANGE: return "names a hunk past its end";
    case CHD_ERR_DECOMPRESSION_ERROR:
        return "has a bad hunk (it does not decompress, or its checksum does not match)";
    case CHD_ERR_TRUNCATED: return "is truncated: the file ends before the data its header and map name";
    case CHD_ERR_BAD_MAP: return "has a bad hunk map (it does not decode, or its checksum does not match)";
    case CHD_ERR_METADATA_NOT_FOUND: return "holds no CD track description";
    default: return "is not a CHD image, or its header is damaged";
    }
}
