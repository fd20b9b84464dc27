// png_writer.h — the debug server's own PNG encoder, through which every PNG of the diagnostics is
// written (screenshots, capture marks, image rings).
//
// Nothing is compressed: the image data (a filter byte 0 before each row of RGB bytes) goes into
// stored deflate blocks of at most 65,535 bytes inside one IDAT chunk, so a file is about 3 bytes a
// pixel and encoding is a copy plus the Adler-32 and CRC-32 passes. Any thread may call it.
#pragma once

#include <cstdint>
#include <cstdio>

extern "C" {

// Writes a whole PNG of width x height tightly packed RGB pixels (top row first) to an open binary
// stream; 1 on success, 0 when a buffer cannot be allocated or the stream reports an error. The
// caller opens and closes the file.
int png_write_channels(std::FILE* file, const uint8_t* rgb, unsigned width, unsigned height);
// One chunk: big-endian length, type, data and the CRC-32 of type and data.
void png_chunk(std::FILE* file, const char type[4], const void* data, uint64_t length);
// Converts 32-bit pixels (red in bits 16-23, green 8-15, blue 0-7) to packed RGB.
void png_xrgb_to_rgb(const uint32_t* pixels, uint64_t count, uint8_t* rgb);

}  // extern "C"
