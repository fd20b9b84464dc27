// png_writer.cpp — see png_writer.h.
#include "runtime/gpu/png_writer.h"

#include <cstdlib>
#include <cstring>

#include "vessik_byte_order.h"

namespace {

// Encodes RGB pixels as a PNG by building the whole zlib stream in memory and then writing
// signature, IHDR, IDAT and IEND in that order. png_write_channels lays out the filtered rows,
// wraps them in stored blocks and appends the Adler-32 of the rows. png_chunk frames each part and
// adds its CRC-32, a separate checksum that covers the stream as stored.
constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
// A stored deflate block gives its length in 16 bits.
constexpr size_t kStoredMax = 65535;
constexpr uint32_t kAdlerMod = 65521;
constexpr size_t kAdlerRun = 5552;  // the longest run whose sums cannot overflow 32 bits

// Built once on first use; the presenter's thread and the emulation thread may both be first, so
// the table is a function-local static (initialised once, safely, before either reads it).
const uint32_t* crc_table() {
    struct Table {
        uint32_t v[256];
        Table() {
            for (uint32_t n = 0; n < 256; ++n) {
                uint32_t c = n;
                // One step of the bit-reversed CRC-32 division, lowest bit first, which is why
                // crc_update shifts right and indexes with the low byte.
                for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
                v[n] = c;
            }
        }
    };
    static const Table table;
    return table.v;
}

uint32_t crc_update(uint32_t crc, const uint8_t* p, size_t n) {
    const uint32_t* t = crc_table();
    for (size_t i = 0; i < n; ++i) crc = t[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
    return crc;
}

// The sum a starts at 1, so empty input gives 1. The single byte 0x61 makes both sums 98 and the
// result 0x00620062.
uint32_t adler32(const uint8_t* p, size_t n) {
    uint32_t a = 1, b = 0;
    while (n > 0) {
        const size_t run = n < kAdlerRun ? n : kAdlerRun;
        for (size_t i = 0; i < run; ++i) {
            a += p[i];
            b += a;
        }
        a %= kAdlerMod;
        b %= kAdlerMod;
        p += run;
        n -= run;
    }
    return b << 16 | a;
}

void png_ihdr(std::FILE* f, unsigned w, unsigned h) {
    uint8_t d[13];
    vessik_put_be32(d, w);
    vessik_put_be32(d + 4, h);
    d[8] = 8;   // bit depth
    d[9] = 2;   // RGB
    d[10] = 0;  // deflate
    d[11] = 0;  // adaptive filtering (every row uses filter 0)
    d[12] = 0;  // no interlace
    png_chunk(f, "IHDR", d, sizeof d);
}

void png_iend(std::FILE* f) { png_chunk(f, "IEND", nullptr, 0); }

}  // namespace

extern "C" {

void png_chunk(std::FILE* file, const char type[4], const void* data, uint64_t length) {
    uint8_t head[8];
    vessik_put_be32(head, uint32_t(length));
    std::memcpy(head + 4, type, 4);
    // The CRC starts at all ones, runs over the type and then the data, and is inverted when
    // stored; the length field is not part of it.
    uint32_t crc = crc_update(0xFFFFFFFFu, head + 4, 4);
    if (length) crc = crc_update(crc, static_cast<const uint8_t*>(data), size_t(length));
    uint8_t tail[4];
    vessik_put_be32(tail, crc ^ 0xFFFFFFFFu);
    std::fwrite(head, 1, sizeof head, file);
    if (length) std::fwrite(data, 1, size_t(length), file);
    std::fwrite(tail, 1, sizeof tail, file);
}

int png_write_channels(std::FILE* file, const uint8_t* rgb, unsigned width, unsigned height) {
    if (!file || !rgb || width < 1 || height < 1) return 0;
    const uint64_t row = uint64_t(width) * 3;
    const uint64_t raw_size = (row + 1) * height;
    const uint64_t blocks = raw_size ? (raw_size + kStoredMax - 1) / kStoredMax : 1;
    // Two header bytes, five bytes per block, the rows and four checksum bytes. For 640 x 480 the
    // rows take 1921 * 480 = 922,080 bytes in 15 blocks, so the stream is 922,161 bytes.
    const uint64_t z_size = 2 + blocks * 5 + raw_size + 4;
    if (z_size > 0xFFFFFFFFull) return 0;  // a chunk's length is 32 bits
    uint8_t* raw = static_cast<uint8_t*>(std::malloc(raw_size ? size_t(raw_size) : 1));
    uint8_t* z = static_cast<uint8_t*>(std::malloc(size_t(z_size)));
    if (!raw || !z) {
        std::free(raw);
        std::free(z);
        return 0;
    }
    for (unsigned y = 0; y < height; ++y) {
        uint8_t* dst = raw + y * (row + 1);
        dst[0] = 0;
        std::memcpy(dst + 1, rgb + y * row, size_t(row));
    }
    size_t p = 0;
    // The zlib header: deflate with a 32 KiB window, the second byte making the pair a multiple of
    // 31 as the format demands.
    z[p++] = 0x78;
    z[p++] = 0x01;
    uint64_t left = raw_size;
    const uint8_t* src = raw;
    do {
        const uint16_t len = uint16_t(left < kStoredMax ? left : kStoredMax);
        left -= len;
        // Bit 0 marks the last block and the zero type bits mean stored. left is already reduced
        // here, so the block that empties it carries the mark.
        z[p++] = left == 0 ? 1 : 0;
        vessik_put_le16(z + p, len);
        // The format repeats the length as its complement, which decoders check.
        vessik_put_le16(z + p + 2, uint16_t(~len));
        p += 4;
        std::memcpy(z + p, src, len);
        p += len;
        src += len;
    } while (left > 0);
    // Taken over the filter bytes and pixels, not over the block headers, and stored big-endian
    // unlike the block lengths.
    vessik_put_be32(z + p, adler32(raw, size_t(raw_size)));
    p += 4;

    std::fwrite(kSignature, 1, sizeof kSignature, file);
    png_ihdr(file, width, height);
    png_chunk(file, "IDAT", z, p);
    png_iend(file);
    std::free(raw);
    std::free(z);
    // The stream's error flag stays set, so this one test covers the fwrite calls whose results
    // are not looked at.
    return std::ferror(file) ? 0 : 1;
}

// The top byte is dropped: 0xFF112233 becomes 11 22 33.
void png_xrgb_to_rgb(const uint32_t* pixels, uint64_t count, uint8_t* rgb) {
    for (uint64_t i = 0; i < count; ++i) {
        rgb[3 * i] = uint8_t(pixels[i] >> 16);
        rgb[3 * i + 1] = uint8_t(pixels[i] >> 8);
        rgb[3 * i + 2] = uint8_t(pixels[i]);
    }
}

}  // extern "C"
