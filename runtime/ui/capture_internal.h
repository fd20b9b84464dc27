// capture_internal.h — the capture's frame encoders, shared with its tests: PPM ("P6") and PNG with
// stored (uncompressed) deflate blocks, from w x h red, green, blue bytes, rows from the top.
#pragma once

#include <cstdint>
#include <vector>

std::vector<uint8_t> capture_encode_ppm(const uint8_t* rgb, int w, int h);
std::vector<uint8_t> capture_encode_png(const uint8_t* rgb, int w, int h);
