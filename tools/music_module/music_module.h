// music_module.h — the built-in BIOS's intro music, made at build time from a text description:
// a tracker module of the form the shell's player reads (31 sample headers, song length, 128
// order bytes, the signature "HIT" + the channel count, patterns of 64 rows, then the samples in
// SPU-ADPCM form), with samples synthesised from a few named instruments.
//
// Description, one statement a line; a line starting with '#' is a comment:
//   title TEXT                       up to 20 characters
//   channels N                       1..9 (signature "HIT" + the digit)
//   sample N KIND SECONDS VOLUME     N = 1..31; KIND bell, pluck, bass, pad or hat; VOLUME 0..64
//   order P P ...                    the song's patterns, at most 128
//   pattern P                        the rows below belong to pattern P (0..63)
//   RR CELL | CELL | ...             row RR (decimal 0..63), one cell per channel:
//                                    "." empty, or NOTE[:SAMPLE][/EPP] with NOTE like C-1..B-3 or
//                                    "---" (no note) and EPP the effect and parameter in hex
// A note names a period of finetune 0's three octaves (C-2 = 428); samples are made so that their
// pitch is right at period 428. Rows not listed are empty.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

inline constexpr int kMmMaxChannels = 9;
inline constexpr uint32_t kMmMaxBytes = 0xC494;  // the room before the next shell data

// Finetune 0's periods, three octaves of twelve notes: the BIOS's table starts with them.
extern const uint16_t kMmPeriods[36];

// SPU-ADPCM: 16-byte blocks of 28 samples; the last block carries the end flag. A loop over the
// silence block after the sound keeps a one-shot sample quiet once it is played.
std::vector<uint8_t> mm_adpcm_encode(const std::vector<int16_t>& pcm);
std::vector<int16_t> mm_adpcm_decode(const std::vector<uint8_t>& adpcm);

// The module for a description; false with a message naming the line in err.
bool mm_build(const std::string& text, std::vector<uint8_t>& module, std::string& err);
