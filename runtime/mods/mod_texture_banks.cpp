// mod_texture_banks.cpp — the texture bank store and the texture packet arenas (see mod_texture.h).
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include "runtime/core/mod_arenas.h"
#include "runtime/gpu/gpu_front.h"
#include "runtime/gpu/render_pass.h"
#include "runtime/mods/mod_guest_api.h"
#include "runtime/mods/mod_runtime.h"
#include "runtime/mods/mod_texture.h"

namespace {

// One slot for each value of the low 16 bits, so a masked bank number indexes the table without a
// further bounds check. Slot 0 stays empty because a definition refuses it.
constexpr uint32_t kBankSlots = 0x10000;
constexpr uint32_t kMaxWidth = 1024, kMaxHeight = 512;
constexpr int64_t kMaxBankBytes = 0x10000000;  // 256 MiB
constexpr uint32_t kMaxArenas = 16;
constexpr uint32_t kPacketBytes = 36;          // nine GP0 words
constexpr uint32_t kMinArenaBytes = 40;
constexpr uint32_t kTailEnd = 76;              // packet, tag and nine floats
constexpr uint32_t kMinTailArenaBytes = 80;
constexpr uint32_t kTailTag = 0x48545031;      // bytes "1PTH"
// The two lowest bits of the command byte are shifted out, so 0x34 to 0x37 all give 13 (0x34 >> 2
// = 13).
constexpr uint32_t kShadedTexturedTriangle = 13;  // bits 26..31 of GP0 0x34..0x37

struct Bank {
    // Null marks an empty slot; width and height are then 0.
    std::unique_ptr<uint16_t[]> pixels;
    uint32_t width = 0;
    uint32_t height = 0;
};

struct Arena {
    uint32_t start = 0;  // physical
    uint32_t length = 0;
};

Bank s_banks[kBankSlots];
// Sum of bank_size over the filled slots. The 256 MiB limit keeps it within 32 bits.
int32_t s_bank_bytes = 0;
bool s_bank_batching = false;
PsxModTextureBankResolver s_resolve_bank = nullptr;
bool s_resolving = false;
Arena s_arenas[kMaxArenas];
uint32_t s_arena_count = 0;

int64_t bank_size(uint32_t width, uint32_t height) { return int64_t(width) * height * 2; }

// Harmless on an empty slot: its size is 0 x 0, so nothing is subtracted from the total.
void free_slot(Bank& b) {
    s_bank_bytes -= int32_t(bank_size(b.width, b.height));
    b.pixels.reset();
    b.width = 0;
    b.height = 0;
}

// The first arena of at least `min_length` bytes holding `phys` with `room` bytes from it to the
// arena's end.
const Arena* arena_with_room(uint32_t phys, uint32_t room, uint32_t min_length) {
    for (uint32_t i = 0; i < s_arena_count; ++i) {
        const Arena& a = s_arenas[i];
        // `room` must not exceed `min_length`, or the unsigned subtraction would wrap. With a
        // 40-byte arena and a 36-byte packet, offsets 0 to 4 pass.
        if (a.length >= min_length && a.start <= phys && phys - a.start <= a.length - room) return &a;
    }
    return nullptr;
}

float read_float(uint32_t address) {
    const uint32_t word = psx_mod_read_word(address);
    float f;
    std::memcpy(&f, &word, sizeof f);
    return f;
}

}  // namespace

extern "C" {

int psx_mod_define_texture_bank(uint32_t bank, uint32_t width, uint32_t height, const uint16_t* pixels) {
    const uint32_t id = bank & 0xFFFF;
    if (id == 0 || !pixels || width < 1 || width > kMaxWidth || height < 1 || height > kMaxHeight) return 0;
    Bank& b = s_banks[id];
    const size_t count = size_t(width) * height;
    if (b.pixels)
        return b.width == width && b.height == height && std::memcmp(b.pixels.get(), pixels, count * 2) == 0 ? 1 : 0;
    // Summed in 64 bits before anything is allocated. A full-size bank takes 1 MiB, so 256 of them
    // fit exactly and the next is refused.
    if (int64_t(s_bank_bytes) + bank_size(width, height) > kMaxBankBytes) return 0;
    std::unique_ptr<uint16_t[]> copy(new (std::nothrow) uint16_t[count]);
    if (!copy) return 0;
    std::memcpy(copy.get(), pixels, count * 2);
    // The pointer goes in before the size, each as one word.
    b.pixels = std::move(copy);
    b.width = width;
    b.height = height;
    s_bank_bytes += int32_t(bank_size(width, height));
    return 1;
}

int psx_mod_forget_texture_bank_range(uint32_t first, uint32_t count) {
    // The 64-bit sum cannot wrap: first 65535 with count 1 gives 65536 and passes, count 2 is
    // refused.
    if ((first & 0xFFFF) == 0 || count == 0 || uint64_t(first) + count > kBankSlots || s_resolving) return 0;
    gr_forget_texture_banks(first, int(count));
    for (uint32_t i = first; i < first + count; ++i) free_slot(s_banks[i]);
    return 1;
}

void psx_mod_set_texture_bank_resolver(PsxModTextureBankResolver resolver) { s_resolve_bank = resolver; }

void psx_mod_set_texture_bank_batching(int on) { s_bank_batching = on != 0; }

uint32_t psx_mod_alloc_texture_packet_memory(uint32_t length, uint32_t alignment) {
    if (psx_mod_host_output_scope() || s_arena_count >= kMaxArenas || length < kMinArenaBytes) return 0;
    const uint32_t address = psx_mod_gpu_dma_memory_alloc(length, alignment);
    if (address == 0) return 0;
    // Stored without the segment bits, so a packet is found through whichever mirror of the
    // address its source uses; the caller still gets the address as allocated.
    s_arenas[s_arena_count++] = Arena{address & 0x1FFFFFFF, length};
    return address;
}

int mod_texture_banks_reset_session(void) {
    if (s_resolving || g_psx_render_pass_active) return 0;
    // Count 65535 from bank 1 covers every valid number; slot 0 never holds a picture.
    gr_forget_texture_banks(1, int(kBankSlots - 1));
    for (Bank& b : s_banks) free_slot(b);
    s_bank_bytes = 0;
    for (Arena& a : s_arenas) a = Arena{};
    s_arena_count = 0;
    s_resolve_bank = nullptr;
    s_bank_batching = false;
    return 1;
}

int mod_texture_banks_begin_session(int reset) { return reset ? mod_texture_banks_reset_session() : 1; }

uint32_t mod_texture_packet_bank(uint32_t source, const uint32_t* words, uint32_t count) {
    if (!words || count != 9 || (words[0] >> 26) != kShadedTexturedTriangle) return 0;
    if (!arena_with_room(source & 0x1FFFFFFF, kPacketBytes, kMinArenaBytes)) return 0;
    // Top bytes 0x2C in word 3 and 0x01 in word 6 give 1 * 256 + 44 = bank 300.
    return (words[6] >> 24) * 256 + (words[3] >> 24);
}

int mod_texture_packet_precision(uint32_t source, float depths[3], float positions[6]) {
    const uint32_t phys = source & 0x1FFFFFFF;
    if (!depths || !positions || !arena_with_room(phys, kTailEnd, kMinTailArenaBytes)) return 0;
    const uint32_t at = 0x80000000u | phys;
    if (psx_mod_read_word(at + kPacketBytes) != kTailTag) return 0;
    // Collected here first, so a bad value leaves the caller's arrays untouched.
    float values[9];
    for (uint32_t i = 0; i < 9; ++i) {
        const float v = read_float(at + kPacketBytes + 4 + 4 * i);
        // Values 0 to 2 are depths, 3 to 8 are coordinates. A depth of 0 is refused, 1 is
        // accepted.
        const bool ok = std::isfinite(v) && (i < 3 ? v > 0.0f && v <= 1.0f : v >= -2048.0f && v <= 2048.0f);
        if (!ok) return 0;
        values[i] = v;
    }
    std::memcpy(depths, values, 3 * sizeof(float));
    std::memcpy(positions, values + 3, 6 * sizeof(float));
    return 1;
}

const uint16_t* mod_texture_bank_pixels(uint32_t bank, int32_t* width, int32_t* height) {
    const uint32_t id = bank & 0xFFFF;
    if (!width || !height || id == 0) return nullptr;
    Bank& b = s_banks[id];
    if (!b.pixels && s_resolve_bank && !s_resolving) {
        // Clears the flag on every way out of the block. While it is set, nested look-ups do not
        // call the resolver again, and forgetting or resetting banks is refused.
        struct Resolving {
            Resolving() { s_resolving = true; }
            ~Resolving() { s_resolving = false; }
        } resolving;
        s_resolve_bank(id);
    }
    *width = int32_t(b.width);
    *height = int32_t(b.height);
    return b.pixels.get();
}

int mod_texture_bank_batchable(int bank_selected, int mask_check, uint32_t mode) {
    if (!s_bank_batching) return 0;
    // Mode 2, background minus foreground, is never batched.
    return bank_selected && !mask_check && (mode == 0 || mode == 1 || mode == 3) ? 1 : 0;
}

}  // extern "C"
