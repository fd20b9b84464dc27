// texture_image.cpp — probe and decode of replacement images (see texture_image.h): stb_image for
// PNG and JPEG, libwebp for still WebP. Nothing here keeps state.
#include "runtime/gpu/textures/texture_image.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <fstream>
#include <new>

#include <webp/decode.h>

#include "runtime/platform/path.h"
#include "vessik_byte_order.h"

// The decoder stays private to this file, so other users of stb_image link beside it.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#include <stb_image.h>

namespace {

constexpr uint8_t kPngSignature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

struct Header {
    int32_t width = 0, height = 0;
    uint8_t format = 0;
};

bool fail(std::string* error, const char* message) {
    if (error) *error = message;
    return false;
}

bool jpeg_tables_fit(const uint8_t* b, size_t n);

// The checks both entry points share, in their fixed order.
bool read_header(const uint8_t* b, size_t n, uint64_t budget, Header& h, std::string* error) {
    if (!b || n == 0) return fail(error, "texture image is empty");
    if (n > kTextureImageMaxEncoded) return fail(error, "texture image exceeds 64 MiB encoded limit");
    int w = 0, ht = 0, comp = 0;
    if (n >= 8 && std::memcmp(b, kPngSignature, 8) == 0) {
        h.format = 0;
        if (!stbi_info_from_memory(b, int(n), &w, &ht, &comp)) return fail(error, "malformed PNG texture image header");
    } else if (n >= 2 && b[0] == 0xFF && b[1] == 0xD8) {
        h.format = 1;
        // stb_image builds the Huffman tables while it reads the header already.
        if (!jpeg_tables_fit(b, n) || !stbi_info_from_memory(b, int(n), &w, &ht, &comp))
            return fail(error, "malformed JPEG texture image header");
    } else if (n >= 12 && std::memcmp(b, "RIFF", 4) == 0 && std::memcmp(b + 8, "WEBP", 4) == 0) {
        h.format = 2;
        WebPBitstreamFeatures f;
        if (WebPGetFeatures(b, n, &f) != VP8_STATUS_OK) return fail(error, "malformed WebP texture image header");
        if (f.has_animation) return fail(error, "animated WebP texture images are unsupported");
        w = f.width;
        ht = f.height;
    } else {
        return fail(error, "texture image must be PNG, JPEG, or WebP");
    }
    if (w < 1 || ht < 1 || w > kTextureImageMaxSide || ht > kTextureImageMaxSide)
        return fail(error, "texture image dimensions exceed 8192 pixels per side");
    const uint64_t limit = budget < kTextureImageMaxDecoded ? budget : kTextureImageMaxDecoded;
    if (uint64_t(w) * uint64_t(ht) * 4 > limit) return fail(error, "texture image exceeds decoded RGBA budget (maximum 64 MiB)");
    h.width = w;
    h.height = ht;
    return true;
}

// Whether every PNG chunk's stated length fits in the bytes that follow it. stb_image reserves a
// chunk's stated length before reading it, so a file of a few bytes claiming a 2 GiB chunk would
// cost that much memory; such a file is refused before decoding.
bool png_chunks_fit(const uint8_t* b, size_t n) {
    for (size_t pos = 8; pos + 8 <= n;) {
        const uint64_t length = vessik_be32(b + pos);
        if (length + 12 > n - pos) return false;
        if (std::memcmp(b + pos + 4, "IEND", 4) == 0) break;
        pos += size_t(length) + 12;
    }
    return true;
}

// Whether every Huffman table of a JPEG (DHT segments, also those between the scans of a progressive
// file) holds at most 256 codes. stb_image writes one entry per code into a table of 257 entries
// before it checks the count, so a table claiming more would write past it.
bool jpeg_tables_fit(const uint8_t* b, size_t n) {
    size_t pos = 2;
    while (pos + 4 <= n) {
        if (b[pos] != 0xFF) {
            ++pos;  // entropy-coded data of a scan: look for the next marker
            continue;
        }
        const uint8_t marker = b[pos + 1];
        if (marker == 0x00 || marker == 0xFF || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {
            pos += marker == 0xFF ? 1 : 2;  // stuffed byte, fill byte, restart marker
            continue;
        }
        if (marker == 0xD9) break;  // end of image
        const size_t length = vessik_be16(b + pos + 2);
        // A segment cut off by the end of the file is still read by the decoder, with zeros past the end.
        const size_t end = std::min(pos + 2 + length, n);
        if (marker == 0xC4) {
            for (size_t t = pos + 4; t < end;) {
                size_t codes = 0;
                // The decoder reads all 16 counts, even past a segment too short for them.
                for (size_t i = t + 1; i < t + 17 && i < n; ++i) codes += b[i];
                if (codes > 256) return false;
                t += 17 + codes;
            }
        }
        if (length < 2 || pos + 2 + length > n) return true;
        pos += 2 + length;
    }
    return true;
}

bool decode_pixels(const uint8_t* b, size_t n, const Header& h, std::vector<uint8_t>& px, std::string* error) {
    const size_t size = size_t(h.width) * size_t(h.height) * 4;
    if (h.format == 2) {
        px.assign(size, 0);
        if (!WebPDecodeRGBAInto(b, n, px.data(), size, h.width * 4))
            return fail(error, "malformed WebP texture image payload");
        return true;
    }
    if (h.format == 0 && !png_chunks_fit(b, n)) return fail(error, "malformed PNG/JPEG texture image payload");
    int w = 0, ht = 0, comp = 0;
    stbi_uc* data = stbi_load_from_memory(b, int(n), &w, &ht, &comp, 4);
    if (!data) return fail(error, "malformed PNG/JPEG texture image payload");
    // The header is what budgets were planned from; a stream that disagrees is not trusted.
    if (w != h.width || ht != h.height) {
        stbi_image_free(data);
        return fail(error, "texture dimensions changed during decode");
    }
    try {
        px.assign(data, data + size);
    } catch (...) {
        stbi_image_free(data);
        throw;
    }
    stbi_image_free(data);
    return true;
}

}  // namespace

bool texture_image_probe(const uint8_t* bytes, size_t size, uint64_t budget, TextureImageProbe* out, std::string* error) {
    if (error) error->clear();
    if (out) *out = TextureImageProbe{};
    Header h;
    if (!read_header(bytes, size, budget, h, error)) return false;
    if (out) {
        out->width = h.width;
        out->height = h.height;
        out->format = h.format;
    }
    return true;
}

bool texture_image_decode(const uint8_t* bytes, size_t size, uint64_t budget, DecodedTextureImage* out,
                          std::string* error) {
    try {
        if (error) error->clear();
        if (out) *out = DecodedTextureImage{};
        Header h;
        if (!read_header(bytes, size, budget, h, error)) return false;
        std::vector<uint8_t> px;
        if (!decode_pixels(bytes, size, h, px, error)) return false;
        if (out) {
            out->width = h.width;
            out->height = h.height;
            out->pixels = std::move(px);
        }
        return true;
    } catch (...) {
        if (out) *out = DecodedTextureImage{};
        return fail(error, "texture image allocation failed");
    }
}

bool texture_image_read_file(const std::string& utf8_path, std::vector<uint8_t>& out) {
    out.clear();
    try {
        std::ifstream in(platform_path_from_utf8(utf8_path), std::ios::binary | std::ios::ate);
        if (!in) return false;
        const std::streamoff size = in.tellg();
        if (size < 1 || uint64_t(size) > kTextureImageMaxEncoded) return false;
        out.resize(size_t(size));
        in.seekg(0);
        if (!in.read(reinterpret_cast<char*>(out.data()), size)) {
            out.clear();
            return false;
        }
        return true;
    } catch (...) {
        out.clear();
        return false;
    }
}
