// image_check.h — what the overlay-image tests compare: a 64-bit FNV-1a hash of an ARGB buffer, and
// a PNG of it written beside the test for review when a case fails.
#pragma once

#include <cstdint>
#include <string>

#include "runtime/ui/osd.h"

uint64_t image_hash(const uint32_t* pixels, int w, int h);
// Writes the image as "<name>.png" in the working folder; the path written.
std::string image_write_png(const std::string& name, const uint32_t* pixels, int w, int h);
// The pixel at (x, y) of a w-wide image.
inline uint32_t image_at(const uint32_t* pixels, int w, int x, int y) { return pixels[size_t(y) * size_t(w) + size_t(x)]; }
// True when the capitals-only text drawn at (x, y) at its own size in `colour` is exactly what the
// image holds there: every set font pixel in that colour and no clear one. `why` names the first
// mismatch.
bool image_has_text(const uint32_t* pixels, int w, int h, int x, int y, const char* text, uint32_t colour,
                    std::string* why = nullptr);

// The overlay provider's image, expected to be shown at w x h.
const uint32_t* provided_image(HostOverlayImage provider, int w, int h);
// Expects `text` (as image_has_text) in the provider's w x h image; a mismatch writes it as
// "<name>.png".
void expect_provided_text(HostOverlayImage provider, int w, int h, const std::string& name, int x, int y,
                          const char* text, uint32_t colour);
