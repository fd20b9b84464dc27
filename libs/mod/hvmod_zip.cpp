// hvmod_zip.cpp — the ZIP central-directory reader and the raw DEFLATE decoder (RFC 1951).
//
// Archives are outside input: every offset, length and count is checked against the archive's size
// before it is used, and the decoder never writes beyond the declared size of an entry.
#include "libs/mod/hvmod_zip.h"

#include <array>
#include <cerrno>
#include <fstream>
#include <set>
#include <system_error>

#include "libs/mod/hvmod_packages.h"
#include "vessik_byte_order.h"

namespace fs = std::filesystem;

namespace holvan::mods {

namespace {

// Turns a ZIP archive held in memory into files on disk in two passes that share only the ZipEntry
// list. The first pass finds the end record, walks the central directory, and checks names, sizes
// and methods without touching any payload. The second finds each payload through its local
// header, copies or inflates it, compares the checksum and then writes the file. The DEFLATE
// decoder pulls bits on demand, builds canonical code tables for each block, and uses its own
// output as the match history. Failures travel back as false, with text added on the archive level
// only.
bool fail(std::string* error, const std::string& text) {
    if (error != nullptr) *error = text;
    return false;
}

// ---- DEFLATE ------------------------------------------------------------------------------------

struct DeflateBits {
    const std::uint8_t* cursor = nullptr;
    const std::uint8_t* end = nullptr;
    // The next unread bit is the lowest one, and the bits at and above bit_count are zero;
    // need_bits relies on that when it ORs a new byte in.
    std::uint64_t bit_buffer = 0;
    std::uint32_t bit_count = 0;
};

// A canonical code needs no stored code words: counts[len] says how many symbols have that length,
// and symbols lists them by length, then by value. Lengths {2,1,3,3} for symbols 0 to 3 give
// counts 1, 1, 2 for lengths 1 to 3, and symbols {1,0,2,3}.
struct DeflateHuffman {
    std::uint16_t counts[16] = {};
    std::vector<std::uint16_t> symbols;
};

// Loads whole bytes only until n bits are there, so fewer than eight bits are left over after a
// read that had to load. Requests here stay at 16 bits or below, far from filling the 64-bit
// buffer. False means the input ended first.
inline bool need_bits(DeflateBits& b, std::uint32_t n) {
    while (b.bit_count < n) {
        if (b.cursor == b.end) return false;
        b.bit_buffer |= static_cast<std::uint64_t>(*b.cursor++) << b.bit_count;
        b.bit_count += 8;
    }
    return true;
}

inline bool read_bits(DeflateBits& b, std::uint32_t n, std::uint32_t& out) {
    // Length and distance codes without extra bits come through here, and inflate_deflate reuses
    // one variable for both, so the zero has to be written rather than the old value left in
    // place.
    if (n == 0) {
        out = 0;
        return true;
    }
    if (!need_bits(b, n)) return false;
    // With 10110 in the buffer and n = 3, this yields 110, which is 6, and leaves 10 for the next
    // read.
    out = static_cast<std::uint32_t>(b.bit_buffer & ((1ull << n) - 1));
    b.bit_buffer >>= n;
    b.bit_count -= n;
    return true;
}

bool build_huffman(const std::uint8_t* lengths, std::size_t n, DeflateHuffman& table) {
    for (auto& c : table.counts) c = 0;
    table.symbols.clear();
    bool any = false;
    for (std::size_t i = 0; i < n; ++i) {
        if (lengths[i] > 15) return false;
        ++table.counts[lengths[i]];
        if (lengths[i] != 0) any = true;
    }
    // An alphabet with no used symbol is refused, which is why read_dynamic_codes tests for an
    // empty distance alphabet before calling.
    if (!any) return false;
    // left is the number of code words still unassigned at the current length; each further bit
    // doubles it. Lengths {2,1,3,3} give 1, 1, 0, a complete code, while three codes of length 1
    // give 2 - 3 = -1 and are refused.
    int left = 1;
    for (int len = 1; len <= 15; ++len) {
        left = left * 2 - table.counts[len];
        if (left < 0) return false; // over-subscribed; incomplete codes are accepted
    }
    std::uint16_t offsets[16] = {};
    // offsets[len] becomes the slot in symbols where that length's group begins. The loop stops at
    // 14 because it writes element len + 1 of a 16-element array.
    for (int len = 1; len < 15; ++len) offsets[len + 1] = static_cast<std::uint16_t>(offsets[len] + table.counts[len]);
    table.symbols.assign(n - table.counts[0], 0);
    // Going through the symbols in rising order keeps each length group sorted by value, the order
    // that canonical codes are assigned in.
    for (std::size_t i = 0; i < n; ++i)
        if (lengths[i] != 0) table.symbols[offsets[lengths[i]]++] = static_cast<std::uint16_t>(i);
    return true;
}

// Canonical decoding one bit at a time through the per-length counts.
inline bool decode_symbol(DeflateBits& b, const DeflateHuffman& table, std::uint32_t& out) {
    // first is the smallest code word of the current length and index is where that length's
    // symbols start. In the table for lengths {2,1,3,3}, the bits 1, 1, 0 miss at lengths 1 and 2,
    // reach code = 6 with first = 6 and index = 2, and give symbols[2], which is symbol 2.
    int code = 0;
    int first = 0;
    int index = 0;
    for (int len = 1; len <= 15; ++len) {
        if (b.bit_count == 0 && !need_bits(b, 1)) return false;
        code |= static_cast<int>(b.bit_buffer & 1);
        b.bit_buffer >>= 1;
        --b.bit_count;
        const int count = table.counts[len];
        if (code - first < count) {
            const std::size_t at = static_cast<std::size_t>(index + code - first);
            if (at >= table.symbols.size()) return false;
            out = table.symbols[at];
            return true;
        }
        index += count;
        first = (first + count) << 1;
        code <<= 1;
    }
    // Fifteen bits matched nothing, which can happen because build_huffman accepts incomplete
    // codes.
    return false;
}

// Indexed by symbol - 257. Symbol 266 has base 13 and one extra bit, so it means length 13 or 14;
// symbol 285 means exactly 258.
constexpr std::uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                           31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                           2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
// Indexed by distance symbol. Symbol 4 has base 5 and one extra bit, so 5 or 6; symbol 29 reaches
// 24577 + 8191 = 32768, the farthest a match can look back.
constexpr std::uint16_t kDistanceBase[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,
                                             33,  49,  65,  97,  129, 193,  257,  385,  513,  769,
                                             1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::uint8_t kDistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                             6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// Code-length symbols arrive in this order, not by value; those beyond hclen are not sent and keep
// length zero.
constexpr std::uint8_t kCodeLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

bool read_dynamic_codes(DeflateBits& b, DeflateHuffman& lit, DeflateHuffman& dist, bool& has_distances) {
    std::uint32_t hlit = 0, hdist = 0, hclen = 0;
    if (!read_bits(b, 5, hlit) || !read_bits(b, 5, hdist) || !read_bits(b, 4, hclen)) return false;
    hlit += 257;
    hdist += 1;
    hclen += 4;
    std::uint8_t cl_lengths[19] = {};
    for (std::uint32_t i = 0; i < hclen; ++i) {
        std::uint32_t v = 0;
        if (!read_bits(b, 3, v)) return false;
        cl_lengths[kCodeLengthOrder[i]] = static_cast<std::uint8_t>(v);
    }
    DeflateHuffman cl;
    if (!build_huffman(cl_lengths, 19, cl)) return false;
    // Large enough for the highest counts the header can express: 257 + 31 = 288 literal/length
    // codes and 1 + 31 = 32 distance codes.
    std::uint8_t lengths[288 + 32] = {};
    const std::uint32_t total = hlit + hdist;
    // Both alphabets are read as one sequence, since a repeat may start in the literal lengths and
    // run on into the distance lengths. Splitting this into two loops would break such streams.
    for (std::uint32_t i = 0; i < total;) {
        std::uint32_t sym = 0;
        if (!decode_symbol(b, cl, sym)) return false;
        if (sym < 16) {
            lengths[i++] = static_cast<std::uint8_t>(sym);
            continue;
        }
        std::uint32_t repeat = 0;
        std::uint8_t value = 0;
        std::uint32_t extra = 0;
        if (sym == 16) {
            // Symbol 16 repeats the previous length, so it cannot come first.
            if (i == 0 || !read_bits(b, 2, extra)) return false;
            value = lengths[i - 1];
            repeat = 3 + extra;
        } else if (sym == 17) {
            if (!read_bits(b, 3, extra)) return false;
            repeat = 3 + extra;
        } else if (sym == 18) {
            if (!read_bits(b, 7, extra)) return false;
            repeat = 11 + extra;
        } else {
            return false;
        }
        // Checked before the fill loop: a run may be up to 11 + 127 = 138 long and must end within
        // the declared total.
        if (i + repeat > total) return false;
        while (repeat-- > 0) lengths[i++] = value;
    }
    if (!build_huffman(lengths, hlit, lit)) return false;
    // A block of literals only may leave every distance length zero; such a block is accepted,
    // and any match in it then fails the decode.
    has_distances = false;
    for (std::uint32_t i = 0; i < hdist; ++i) has_distances |= lengths[hlit + i] != 0;
    // With no distances, dist is left untouched and may still hold an earlier block's table, so
    // the caller must look at has_distances before using it.
    return !has_distances || build_huffman(lengths + hlit, hdist, dist);
}

// The fixed tables are built once, on first use, and copied out, because the caller's tables may
// be overwritten by a later dynamic block.
void fixed_codes(DeflateHuffman& lit, DeflateHuffman& dist) {
    static const auto tables = [] {
        std::pair<DeflateHuffman, DeflateHuffman> t;
        std::uint8_t lengths[288];
        for (int i = 0; i < 288; ++i) lengths[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
        build_huffman(lengths, 288, t.first);
        // All 32 five-bit codes are given symbols, although 30 and 31 have no meaning;
        // inflate_deflate refuses those after decoding, as it does literal/length symbols 286 and
        // 287.
        std::uint8_t d[32];
        for (auto& x : d) x = 5;
        build_huffman(d, 32, t.second);
        return t;
    }();
    lit = tables.first;
    dist = tables.second;
}

} // namespace

bool inflate_deflate(const std::uint8_t* data, std::size_t size, std::size_t expected, std::vector<std::uint8_t>& out) {
    out.clear();
    out.reserve(expected);
    DeflateBits b;
    b.cursor = data;
    b.end = data + size;
    DeflateHuffman lit;
    DeflateHuffman dist;
    for (bool final_block = false; !final_block;) {
        std::uint32_t bfinal = 0, btype = 0;
        if (!read_bits(b, 1, bfinal) || !read_bits(b, 2, btype)) return false;
        final_block = bfinal != 0;
        if (btype == 0) {
            // A stored block's length field starts on a byte boundary, so the rest of the partly
            // read byte is dropped: with 5 bits buffered, all 5 go.
            b.bit_buffer >>= b.bit_count % 8;
            b.bit_count -= b.bit_count % 8;
            std::uint32_t len = 0, nlen = 0;
            if (!read_bits(b, 16, len) || !read_bits(b, 16, nlen)) return false;
            // The length is followed by its one's complement, so a mismatch shows a damaged or
            // misread stream before anything is copied.
            if ((len ^ 0xFFFFu) != nlen || out.size() + len > expected) return false;
            // Whole bytes still buffered come first, then the rest straight from the input.
            while (len > 0 && b.bit_count >= 8) {
                out.push_back(static_cast<std::uint8_t>(b.bit_buffer));
                b.bit_buffer >>= 8;
                b.bit_count -= 8;
                --len;
            }
            if (static_cast<std::size_t>(b.end - b.cursor) < len) return false;
            out.insert(out.end(), b.cursor, b.cursor + len);
            b.cursor += len;
            continue;
        }
        bool has_distances = true;
        if (btype == 1) {
            fixed_codes(lit, dist);
        } else if (btype == 2) {
            if (!read_dynamic_codes(b, lit, dist, has_distances)) return false;
        } else {
            return false;
        }
        for (;;) {
            std::uint32_t sym = 0;
            if (!decode_symbol(b, lit, sym)) return false;
            if (sym < 256) {
                if (out.size() >= expected) return false;
                out.push_back(static_cast<std::uint8_t>(sym));
                continue;
            }
            if (sym == 256) break;
            if (sym > 285 || !has_distances) return false;
            std::uint32_t extra = 0;
            if (!read_bits(b, kLengthExtra[sym - 257], extra)) return false;
            const std::size_t length = kLengthBase[sym - 257] + extra;
            std::uint32_t dsym = 0;
            if (!decode_symbol(b, dist, dsym) || dsym > 29) return false;
            if (!read_bits(b, kDistanceExtra[dsym], extra)) return false;
            const std::size_t distance = kDistanceBase[dsym] + extra;
            // A match may reach back only into bytes already produced, earlier blocks included,
            // and must fit the expected size. With \"ab\" written, distance 2 and length 5 append
            // \"ababa\".
            if (distance > out.size() || out.size() + length > expected) return false;
            // Byte by byte, so an overlapping match repeats what it has just written.
            std::size_t from = out.size() - distance;
            for (std::size_t i = 0; i < length; ++i) out.push_back(out[from + i]);
        }
    }
    // Too much output was refused along the way; this catches a stream that ends short. Input left
    // after the final block is not looked at.
    return out.size() == expected;
}

// safe_name is called for every record and must not be null. Entries are appended as they pass, so
// after a failure the list still holds those before the bad record, and names already in the list
// on entry take no part in the duplicate check.
bool read_zip_directory(const std::vector<std::uint8_t>& archive, std::vector<ZipEntry>& entries, std::string* error,
                        bool (*safe_name)(std::string_view), bool refuse_links_and_duplicates) {
    std::set<std::string> keys;
    const std::size_t size = archive.size();
    if (size < 22) return fail(error, "not a ZIP archive");
    const std::uint8_t* a = archive.data();
    // The end record is 22 bytes plus a comment of at most 65535, so it cannot start more than
    // 65557 bytes before the end.
    const std::size_t lowest = size > 65557 ? size - 65557 : 0;
    std::size_t eocd = SIZE_MAX;
    // Searches backwards, so the match nearest the end wins. The stop test sits in the body
    // because at is unsigned: with lowest = 0, a condition of at >= lowest would never end the
    // loop.
    for (std::size_t at = size - 22;; --at) {
        if (vessik_le32(a + at) == 0x06054b50u) {
            eocd = at;
            break;
        }
        if (at == lowest) break;
    }
    if (eocd == SIZE_MAX) return fail(error, "ZIP end record is missing");
    const std::uint32_t count = vessik_le16(a + eocd + 10);
    // Held in 64 bits so that adding two 32-bit fields cannot wrap round and slip under the size
    // check.
    const std::uint64_t dir_size = vessik_le32(a + eocd + 12);
    const std::uint64_t dir_offset = vessik_le32(a + eocd + 16);
    if (count > kZipMaxEntries) return fail(error, "too many files (limit " + std::to_string(kZipMaxEntries) + ")");
    if (dir_offset + dir_size > size) return fail(error, "ZIP central directory is invalid");
    std::uint64_t at = dir_offset;
    std::uint64_t total = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (at + 46 > size || vessik_le32(a + at) != 0x02014b50u) return fail(error, "ZIP entry record is invalid");
        const std::uint8_t* r = a + at;
        if ((vessik_le16(r + 8) & 1) != 0) return fail(error, "encrypted ZIP entries are not supported");
        const std::uint16_t method = vessik_le16(r + 10);
        if (method != 0 && method != 8) return fail(error, "ZIP compression method is not supported");
        // The lengths of the name, extra field and comment that follow the 46 fixed bytes;
        // together they also give the step to the next record.
        const std::uint64_t n = vessik_le16(r + 28), m = vessik_le16(r + 30), k = vessik_le16(r + 32);
        if (at + 46 + n + m + k > size) return fail(error, "ZIP entry name is truncated");
        ZipEntry e;
        e.name.assign(reinterpret_cast<const char*>(r + 46), n);
        // Done before safe_name runs, so the check sees the same separators that extract_zip will
        // use.
        for (char& c : e.name)
            if (c == '\\') c = '/';
        e.directory = !e.name.empty() && e.name.back() == '/';
        const std::string_view checked =
            e.directory ? std::string_view(e.name).substr(0, e.name.size() - 1) : std::string_view(e.name);
        const std::uint32_t attributes = vessik_le32(r + 38);
        const bool link = (attributes >> 28) == 0xA || (attributes & 0x400) != 0; // Unix symlink, Windows reparse point
        if (!safe_name(checked) || (refuse_links_and_duplicates && link))
            return fail(error, "unsafe ZIP path: " + e.name);
        // Two members of one name would have the second overwrite the first; where names may differ
        // only in case, they collide on a file system that ignores case too.
        std::string key(checked);
        // In this mode \"Data/A.txt\" and \"data/a.TXT\" share the key \"data/a.txt\". The key
        // also lacks a folder's final slash, so a file \"x\" and a folder \"x/\" collide in either
        // mode.
        if (refuse_links_and_duplicates)
            for (char& c : key)
                if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (!keys.insert(key).second) return fail(error, "duplicate ZIP path: " + key);
        e.method = method;
        e.crc32 = vessik_le32(r + 16);
        e.compressed_size = vessik_le32(r + 20);
        e.uncompressed_size = vessik_le32(r + 24);
        e.local_header_offset = vessik_le32(r + 42);
        total += e.uncompressed_size;
        // Adds up the declared sizes, so an oversized archive is refused before anything is
        // inflated; inflate_deflate later holds each entry to its declared size.
        if (total > kZipMaxExpanded) return fail(error, "expanded archive exceeds the size limit");
        entries.push_back(std::move(e));
        at += 46 + n + m + k;
    }
    return true;
}

namespace {

// Creates or truncates `target` and writes the bytes; false with errno as the failed system call
// left it (0 when none did), for the caller to say why: a full disk shows only at a write or the
// close.
bool write_entry(const fs::path& target, const std::uint8_t* data, std::size_t size) {
    // Cleared first so that an error number from some earlier call is not reported as the reason
    // for this failure.
    errno = 0;
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    if (size > 0) out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!out) return false;
    out.close();
    return !out.fail();
}

}  // namespace

// Expects entries that read_zip_directory accepted for this same archive: names are joined to the
// destination without another check, and any method other than 0 is inflated. A failure stops at
// once and leaves the files already written in place.
bool extract_zip(const std::vector<std::uint8_t>& archive, const std::vector<ZipEntry>& entries,
                 const std::filesystem::path& destination, std::string* error, int* write_error) {
    std::error_code ec;
    std::filesystem::create_directories(destination, ec);
    if (ec) return fail(error, "cannot create staging directory: " + ec.message());
    const std::uint8_t* a = archive.data();
    const std::uint64_t size = archive.size();
    // Shared by all entries so its memory is reused; bytes may point into it, but only until the
    // next entry is inflated.
    std::vector<std::uint8_t> expanded;
    for (const ZipEntry& e : entries) {
        const std::filesystem::path target = destination / std::filesystem::path(std::u8string(e.name.begin(), e.name.end()));
        if (e.directory) {
            std::filesystem::create_directories(target, ec);
            if (ec) return fail(error, "cannot create archive directory: " + ec.message());
            continue;
        }
        const std::uint64_t local = e.local_header_offset;
        if (local + 30 > size || vessik_le32(a + local) != 0x04034b50u) return fail(error, "ZIP local entry is invalid");
        // The payload's start comes from the local header's own name and extra lengths, since the
        // extra field there may differ in length from the central one.
        const std::uint64_t start = local + 30 + vessik_le16(a + local + 26) + vessik_le16(a + local + 28);
        if (start + e.compressed_size > size) return fail(error, "ZIP entry payload is invalid");
        const std::uint8_t* bytes = a + start;
        std::size_t length = e.compressed_size;
        if (e.method == 0) {
            if (e.compressed_size != e.uncompressed_size) return fail(error, "stored ZIP entry has inconsistent size");
        } else {
            if (!inflate_deflate(bytes, e.compressed_size, e.uncompressed_size, expanded))
                return fail(error, "cannot inflate ZIP entry: " + e.name);
            bytes = expanded.data();
            length = expanded.size();
        }
        // Compared before the target is opened, so an entry with a wrong checksum neither creates
        // nor truncates a file.
        if (hvmod_crc32_compute(bytes, length) != e.crc32) return fail(error, "ZIP entry checksum failed: " + e.name);
        // An archive may list \"a/b.txt\" without an entry for \"a/\".
        std::filesystem::create_directories(target.parent_path(), ec);
        if (ec) return fail(error, "cannot create archive parent directory: " + ec.message());
        if (!write_entry(target, bytes, length)) {
            // Taken before the message is built, because the string work could change errno.
            if (write_error != nullptr) *write_error = errno;
            return fail(error, "cannot extract archive entry: " + e.name);
        }
    }
    return true;
}

}  // namespace holvan::mods

extern "C" {

// Table-driven CRC-32 in the reflected form that ZIP uses. The register starts with all bits set
// and is inverted at the end, so zero bytes of input give 0 and data is not read then.
uint32_t hvmod_crc32_compute(const void* data, uint64_t length) {
    static const auto table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            // Eight single-bit steps worked out in advance for each byte value: 128 shifts down to
            // 1 in seven steps, and the eighth turns it into 0xEDB88320.
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    const auto* p = static_cast<const uint8_t*>(data);
    uint32_t crc = 0xFFFFFFFFu;
    for (uint64_t i = 0; i < length; ++i) crc = table[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

}  // extern "C"
