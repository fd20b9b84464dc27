// text_source_guard.h — finds the pages of a source image that differ from the image the native
// text was generated from, by per-page CRC-32. Used by the write tracking's text guard.
#pragma once

#include <cstdint>

extern "C" {

// Returns the number of newly foreign pages set in `bitmap` (words `bitmap_words`); `first_page`
// receives the first such page's address (AND NOT 0xFFF), or 0.
uint32_t psx_text_source_mismatch(const uint8_t* data, uint32_t address, uint32_t length,
                                  const uint32_t* page_crcs, uint32_t crc_count, uint32_t crc_base,
                                  uint32_t crc_span, uint32_t* bitmap, uint32_t bitmap_words,
                                  uint32_t* first_page);

}  // extern "C"
