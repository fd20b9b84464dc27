// card_image_writer.h — builds memory-card images for the card tests: a formatted card
// (runtime/devices/memcard.h) with saves written into its directory and blocks the way the
// console's BIOS lays them out, and the same layout bent on purpose (broken chains, loops, sizes
// that do not match) for the refusal cases.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/devices/memcard.h"
#include "vessik_byte_order.h"

namespace cardtest {

enum : uint32_t { kFirst = 0x51, kMiddle = 0x52, kLast = 0x53, kFree = 0xA0 };
inline constexpr size_t kBlock = 8192, kFrame = 128;

struct SaveSpec {
    std::string file;         // "BASCUS-94228GAME"
    std::string title_sjis;   // the title bytes as stored (Shift-JIS)
    int blocks = 1;
    int frames = 1;           // icon frames 1..3
    uint16_t palette1 = 0x001F;  // colour index 1 (red in BGR555)
};

inline uint8_t* frame(std::vector<uint8_t>& card, int i) { return card.data() + kFrame * size_t(i); }

inline void checksum(uint8_t* f) {
    uint8_t x = 0;
    for (int k = 0; k < 127; ++k) x ^= f[k];
    f[127] = x;
}

inline std::vector<uint8_t> blank_card() {
    std::vector<uint8_t> card(MEMCARD_BYTES);
    memcard_format(card.data());
    return card;
}

inline void set_entry(std::vector<uint8_t>& card, int block, uint32_t state, uint32_t size, uint16_t next,
                      const std::string& name) {
    uint8_t* f = frame(card, block + 1);
    std::memset(f, 0, kFrame);
    vessik_put_le32(f, state);
    vessik_put_le32(f + 4, size);
    vessik_put_le16(f + 8, next);
    std::memcpy(f + 10, name.data(), std::min<size_t>(name.size(), 20));
    checksum(f);
}

// The title frame and icon of a save's first data block.
inline void write_header(std::vector<uint8_t>& card, int block, const SaveSpec& s) {
    uint8_t* b = card.data() + kBlock * size_t(block + 1);
    std::memset(b, 0, kBlock);
    b[0] = 'S';
    b[1] = 'C';
    b[2] = uint8_t(0x10 + s.frames);
    b[3] = uint8_t(s.blocks);
    std::memcpy(b + 4, s.title_sjis.data(), std::min<size_t>(s.title_sjis.size(), 64));
    vessik_put_le16(b + 0x60 + 2, s.palette1);  // index 0 stays 0: transparent
    for (int f = 0; f < s.frames; ++f)
        for (int p = 0; p < 128; ++p) {
            // Frame f: a square of colour 1 whose top edge moves down by two rows per frame.
            const int row = p / 8, pair = p % 8;
            b[0x80 + 128 * f + p] = row >= 2 + 2 * f && row <= 13 && pair >= 1 && pair <= 6 ? 0x11 : 0x00;
        }
}

// Writes `s` into the first free blocks; returns the first block, -1 without room.
inline int add_save(std::vector<uint8_t>& card, const SaveSpec& s) {
    std::vector<int> blocks;
    for (int b = 0; b < 15 && int(blocks.size()) < s.blocks; ++b)
        if ((frame(card, b + 1)[0] & 0xF0) == 0xA0) blocks.push_back(b);
    if (int(blocks.size()) < s.blocks) return -1;
    for (size_t i = 0; i < blocks.size(); ++i) {
        const bool first = i == 0, last = i + 1 == blocks.size();
        const uint16_t next = last ? 0xFFFF : uint16_t(blocks[i + 1]);
        set_entry(card, blocks[i], first ? kFirst : last ? kLast : kMiddle, first ? uint32_t(kBlock * blocks.size()) : 0,
                  next, first ? s.file : std::string());
        if (!first) std::memset(card.data() + kBlock * size_t(blocks[i] + 1), 0x40 + int(i), kBlock);
    }
    write_header(card, blocks[0], s);
    return blocks[0];
}

}  // namespace cardtest
