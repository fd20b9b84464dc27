// texture_image.h — the image reader of replacement textures: PNG, JPEG and still WebP files held in
// memory, checked against fixed limits and decoded to 8-bit RGBA.
//
// `texture_image_probe` reads the header only, so that a caller can plan memory before decoding;
// `texture_image_decode` applies the same checks in the same order and then decodes the picture.
// Both are re-entrant (the pack's worker, preload threads and the installation check call them at
// once) and never throw; a failure leaves the output empty and one message in `error`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Format 0 PNG, 1 JPEG, 2 WebP; all zero after a failed probe.
struct TextureImageProbe {
    int32_t width = 0, height = 0;
    uint8_t format = 0;
};

// Straight RGBA, rows top to bottom without gaps (width x height x 4 bytes).
struct DecodedTextureImage {
    int32_t width = 0, height = 0;
    std::vector<uint8_t> pixels;
};

// Encoded input is at most 64 MiB, each side 1 to 8192 pixels, and the RGBA output at most
// min(decoded_budget, 64 MiB) bytes.
constexpr uint64_t kTextureImageMaxEncoded = 64ull << 20;
constexpr int32_t kTextureImageMaxSide = 8192;
constexpr uint64_t kTextureImageMaxDecoded = 64ull << 20;

bool texture_image_probe(const uint8_t* bytes, size_t size, uint64_t decoded_budget, TextureImageProbe* out,
                         std::string* error);
bool texture_image_decode(const uint8_t* bytes, size_t size, uint64_t decoded_budget, DecodedTextureImage* out,
                          std::string* error);
// Reads a whole file of 1 byte to 64 MiB into `out`; false (and `out` empty) otherwise.
bool texture_image_read_file(const std::string& utf8_path, std::vector<uint8_t>& out);
