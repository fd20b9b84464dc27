// fake_machine.cpp — the fake machine of the image tests (see fake_machine.h).
#include "tests/state/fake_machine.h"

#include <zlib.h>

#include <cstdlib>
#include <cstring>

namespace fake_machine {

namespace {

// The one instance behind every section provider and host callback. Those are plain function
// pointers and lambdas without captures, so they have no context argument and must reach their
// data through this global.
State s_state;

// ---- Section providers, one instance per tag ---------------------------------------------------
template <uint32_t Tag> uint32_t size() { return uint32_t(s_state.sections[Tag].bytes.size()); }
// Returns 0 and copies nothing for a null buffer, too little room or an empty blob; otherwise
// returns the number of bytes written.
template <uint32_t Tag> uint32_t write(uint8_t* out, uint32_t capacity) {
    const std::vector<uint8_t>& b = s_state.sections[Tag].bytes;
    if (!out || capacity < b.size() || b.empty()) return 0;
    std::memcpy(out, b.data(), b.size());
    return uint32_t(b.size());
}
// Tag 21's length follows its queue; every other blob keeps its length.
template <uint32_t Tag> int validate(const uint8_t* data, uint32_t n) {
    // Tag 2, for instance, accepts exactly its current 4,096 bytes, while tag 21 may go from 12
    // bytes to any other length.
    return data && (Tag == 21 || n == s_state.sections[Tag].bytes.size()) ? 1 : 0;
}
// Checks again before assigning, so a refused read leaves the bytes and both counters untouched.
template <uint32_t Tag> int read(const uint8_t* data, uint32_t n) {
    Blob& b = s_state.sections[Tag];
    if (b.refuse_read || !validate<Tag>(data, n)) return 0;
    b.bytes.assign(data, data + n);
    ++b.reads;
    ++s_state.changes;
    return 1;
}
// Takes the tag once and uses it for both the table entry and the template arguments, so the two
// cannot disagree.
#define VESSIK_FAKE_SECTION(t) {t, size<t>, write<t>, validate<t>, read<t>}

// Tag 6 is the fake's clock.
uint32_t cycles_size() { return 8; }
// Stores the clock lowest byte first: 1,000,000 is 0xF4240 and becomes 40 42 0F followed by five
// zero bytes.
uint32_t cycles_write(uint8_t* out, uint32_t capacity) {
    if (capacity < 8) return 0;
    for (int i = 0; i < 8; ++i) out[i] = uint8_t(s_state.cycles >> (8 * i));
    return 8;
}
int cycles_read(const uint8_t* data, uint32_t n) {
    if (n != 8) return 0;
    uint64_t v = 0;
    // The cast must come before the shift: an unwidened byte is promoted to int, which cannot be
    // shifted by 32 or more.
    for (int i = 0; i < 8; ++i) v |= uint64_t(data[i]) << (8 * i);
    s_state.cycles = v;
    ++s_state.changes;
    return 1;
}

// Tag 6 is the only entry with a null validator; its length check sits in cycles_read.
const MachineImageSection kSections[] = {
    VESSIK_FAKE_SECTION(2),  VESSIK_FAKE_SECTION(3),  {6, cycles_size, cycles_write, nullptr, cycles_read},
    VESSIK_FAKE_SECTION(7),  VESSIK_FAKE_SECTION(9),  VESSIK_FAKE_SECTION(10), VESSIK_FAKE_SECTION(11),
    VESSIK_FAKE_SECTION(12), VESSIK_FAKE_SECTION(13), VESSIK_FAKE_SECTION(14), VESSIK_FAKE_SECTION(15),
    VESSIK_FAKE_SECTION(16), VESSIK_FAKE_SECTION(17), VESSIK_FAKE_SECTION(18), VESSIK_FAKE_SECTION(19),
    VESSIK_FAKE_SECTION(21),
};
#undef VESSIK_FAKE_SECTION

// Counts dirty VRAM rows, one bit each in 8 words of 64, so 512 at most. That is also the number
// the host reports while tracking is off, meaning every row.
int count_bits(const uint64_t mask[8]) {
    int n = 0;
    for (int i = 0; i < 8; ++i) n += __builtin_popcountll(mask[i]);
    return n;
}

// The initialisers are positional and must follow the member order of MachineImageHost; two
// neighbours with the same signature could be swapped without a compile error. Callbacks that
// alter the machine raise `changes`, while getters leave it alone.
const MachineImageHost kHost = {
    kSections,
    sizeof kSections / sizeof kSections[0],
    [] { ++s_state.flushes; },
    [] { ++s_state.services; },
    [] { return s_state.cycles; },
    [](CPUState*) { ++s_state.resyncs; },
    [](MachineImageIrq* out) { *out = s_state.irq; },
    [](const MachineImageIrq* in) {
        s_state.irq = *in;
        ++s_state.changes;
    },
    [](MachineImageTimers* out) { *out = s_state.timers; },
    [](const MachineImageTimers* in) {
        s_state.timers = *in;
        ++s_state.changes;
    },
    [](MachineImageLoadDelay* out) { *out = s_state.load_delay; },
    [](const MachineImageLoadDelay* in) {
        s_state.load_delay = *in;
        ++s_state.changes;
    },
    [](CPUState*) { ++s_state.changes; },
    [] { ++s_state.changes; },
    [](uint16_t* pixels) { std::memcpy(pixels, s_state.vram.data(), s_state.vram.size() * 2); },
    [](const uint16_t* pixels) {
        std::memcpy(s_state.vram.data(), pixels, s_state.vram.size() * 2);
        ++s_state.changes;
    },
    []() -> const uint16_t* { return s_state.vram_direct ? s_state.vram.data() : nullptr; },
    [] { return s_state.tracking ? 1 : 0; },
    [] { return s_state.tracking ? count_bits(s_state.dirty_mask) : 512; },
    []() -> const uint64_t* { return s_state.dirty_mask; },
    [] {
        std::memset(s_state.dirty_mask, 0, sizeof s_state.dirty_mask);
        ++s_state.dirty_clears;
    },
    [] { return s_state.verify ? 1 : 0; },
    [] { return s_state.ram_8mb; },
    [] { return s_state.mod_memory_cookie; },
    [] { return s_state.mod_ready; },
    [] { return s_state.mod_layout_cookie; },
    [](uint32_t cookie) { return cookie == s_state.mod_layout_cookie ? 1 : 0; },
    [](uint8_t** blob, uint32_t* length) {
        *blob = nullptr;
        *length = 0;
        // A failed capture returns 0, whereas an empty blob returns 1 with a null pointer and
        // length 0, so having nothing to save is not an error. Otherwise the malloc'd copy passes
        // to the caller.
        if (s_state.mod_capture_fails) return 0;
        if (s_state.mod_blob.empty()) return 1;
        *blob = static_cast<uint8_t*>(std::malloc(s_state.mod_blob.size()));
        std::memcpy(*blob, s_state.mod_blob.data(), s_state.mod_blob.size());
        *length = uint32_t(s_state.mod_blob.size());
        return 1;
    },
    [](const uint8_t* data, uint32_t n) { return data && n >= 4 && std::memcmp(data, "MSNP", 4) == 0 ? 1 : 0; },
    [](const uint8_t* data, uint32_t n) {
        // Counted before the refusal, so a refused read raises mod_reads but not `changes`.
        ++s_state.mod_reads;
        if (s_state.mod_read_refuses) return 0;
        s_state.mod_blob.assign(data, data + n);
        ++s_state.changes;
        return 1;
    },
    [](const uint8_t*, size_t) { ++s_state.mod_notifies; },
    [](uint32_t tcb) {
        s_state.return_tcb = tcb;
        ++s_state.changes;
    },
    [](const uint32_t words[18]) {
        // The size comes from the member array because `words` is really a pointer as a parameter,
        // and its sizeof would be that of a pointer.
        std::memcpy(s_state.memory_control, words, sizeof s_state.memory_control);
        ++s_state.changes;
    },
    [](const MachineImageIrqTiming* in) {
        s_state.irq_timing = *in;
        ++s_state.changes;
    },
    [] { ++s_state.changes; },
    {},
};

// A xorshift generator, so the same seed gives the same bytes each time. The state must not start
// at zero, where it would stay; the added 1 keeps seed 0 from doing so. Seed 2 starts at
// 1,013,904,227.
std::vector<uint8_t> seeded(size_t n, uint32_t seed) {
    std::vector<uint8_t> b(n);
    uint32_t x = seed * 2654435761u + 1;
    for (uint8_t& v : b) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        v = uint8_t(x);
    }
    return b;
}

}  // namespace

State& state() { return s_state; }

void install() {
    // Must come first: it clears counters, switches and contents left by an earlier test, and
    // everything below fills the fresh state.
    s_state = State{};
    const uint32_t sizes[32] = {0, 0, kRamBytes, 1024, 0, 0, 0, 360, 0, 3316, 2048, 4935, 253, 655, 64, 340, 4096,
                                0, 4, 0, 0, 12};
    // A size of 0 leaves the blob empty. Among the tags in kSections that applies to 17 and 19,
    // and to 6, which uses the clock instead of a blob.
    for (uint32_t tag = 0; tag < 32; ++tag)
        if (sizes[tag]) s_state.sections[tag].bytes = seeded(sizes[tag], tag);
    // Replaces the seeded bytes of tag 18 with the little-endian word 1, keeping the length of
    // four.
    s_state.sections[18].bytes = {1, 0, 0, 0};
    s_state.vram.resize(1024 * 512);
    // The value wraps at 16 bits: pixel 10,000 holds 70,000 - 65,536 = 4,464. The fill marks no
    // row dirty.
    for (size_t i = 0; i < s_state.vram.size(); ++i) s_state.vram[i] = uint16_t(i * 7);
    s_state.irq = {0x0005, 0x007D, 1234};
    s_state.timers = {{1, 2, 3}, {0x10058, 0x20000, 0x1FFF}, {100, 200, 300}, {4, 5, 6}, {7, 8, 9}};
    boot_state_vram_mirror_reset();
    machine_image_set_host(&kHost);
}

// The row picks a mask word and a bit in it: row 130 is bit 2 of word 2. It must be below 512,
// since neither index is checked.
void touch_vram_row(uint32_t row, uint16_t value) {
    for (uint32_t x = 0; x < 1024; ++x) s_state.vram[size_t(row) * 1024 + x] = value;
    s_state.dirty_mask[row >> 6] |= uint64_t(1) << (row & 63);
}

// Register values carry their index, so a misplaced one is easy to spot: gpr[5] is 0x05050505 and
// cop0[5] is 0xC0000005.
CPUState sample_cpu() {
    CPUState cpu{};
    for (uint32_t i = 0; i < 32; ++i) {
        cpu.gpr[i] = 0x01010101u * i;
        cpu.cop0[i] = 0xC0000000u + i;
        cpu.gte_data[i] = 0xD0000000u + i;
        cpu.gte_ctrl[i] = 0xE0000000u + i;
    }
    cpu.gpr[0] = 0;
    cpu.next_pc = 0x80012340;
    cpu.hi = 0x11111111;
    cpu.lo = 0x22222222;
    cpu.gte_data[30] = 0x0000FFFF;  // gives LZCR 16
    // Both ready cycles are relative to the fake's clock, so install() or any change to `cycles`
    // belongs before this call. With the default clock they are 1,000,005 and 1,000,009.
    cpu.muldiv_ready_cycle = s_state.cycles + 5;
    cpu.gte_ready_cycle = s_state.cycles + 9;
    // There are 33 entries, one more than the general registers; last_load_reg below names the
    // extra index, 32.
    for (uint32_t i = 0; i < 33; ++i) cpu.load_latency_left[i] = uint8_t(i);
    cpu.latency_reg = 3;
    cpu.last_load_reg = 32;
    cpu.pending_load_reg = 7;
    cpu.pending_load_latency = 6;
    return cpu;
}

// Reads a little-endian word whatever the alignment. The caller must make sure that offset + 4
// lies within the image.
uint32_t word_at(const std::vector<uint8_t>& image, size_t offset) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= uint32_t(image[offset + size_t(i)]) << (8 * i);
    return v;
}

void put_word(std::vector<uint8_t>& image, size_t offset, uint32_t value) {
    for (int i = 0; i < 4; ++i) image[offset + size_t(i)] = uint8_t(value >> (8 * i));
}

// Walks the sections from byte 36, taking their number from the word at 28. Each has a 16-byte
// header of tag, flag and 64-bit length, then its payload: a first section of 100 bytes has its
// payload at 52 and the next header at 152. The walk ends early when a whole header no longer
// fits.
std::vector<Section> sections_of(const std::vector<uint8_t>& image) {
    std::vector<Section> out;
    size_t at = 36;
    const uint32_t count = word_at(image, 28);
    for (uint32_t i = 0; i < count && at + 16 <= image.size(); ++i) {
        Section s{word_at(image, at), word_at(image, at + 4), uint64_t(word_at(image, at + 8)) | uint64_t(word_at(image, at + 12)) << 32,
                  at + 16};
        out.push_back(s);
        at += 16 + s.length;
    }
    return out;
}

std::vector<uint8_t> payload_of(const std::vector<uint8_t>& image, uint32_t tag) {
    for (const Section& s : sections_of(image)) {
        if (s.tag != tag) continue;
        if (s.flag == 0) return std::vector<uint8_t>(image.begin() + long(s.offset), image.begin() + long(s.offset + s.length));
        // A compressed payload starts with a word giving its inflated size, and the zlib stream
        // follows those four bytes. If inflating fails the result is empty, just as for an absent
        // tag.
        std::vector<uint8_t> out(word_at(image, s.offset));
        uLongf n = out.size();
        if (uncompress(out.data(), &n, image.data() + s.offset + 4, uLong(s.length - 4)) != Z_OK) return {};
        return out;
    }
    return {};
}

// Copies the saved buffer into a vector and frees it, as the caller owns it; an empty result means
// the save was refused.
std::vector<uint8_t> raw_image(CPUState& cpu) {
    uint8_t* data = nullptr;
    size_t n = 0;
    if (!boot_state_save_buffer_raw(&cpu, kBios, kEntry, &data, &n)) return {};
    std::vector<uint8_t> out(data, data + n);
    std::free(data);
    return out;
}

// Same ownership as raw_image(), but through the compressing save; payload_of() reads either kind
// by its section flag.
std::vector<uint8_t> compressed_image(CPUState& cpu) {
    uint8_t* data = nullptr;
    size_t n = 0;
    if (!boot_state_save_buffer(&cpu, kBios, kEntry, &data, &n)) return {};
    std::vector<uint8_t> out(data, data + n);
    std::free(data);
    return out;
}

}  // namespace fake_machine
