// netplay_digest_least.cpp — LEAST FORM of the state digests (see netplay_digest.h): CRC-32 over the
// image sections of each part.
#include "runtime/netplay/netplay_digest.h"

#include <initializer_list>
#include <vector>

#include "runtime/state/crc32.h"
#include "runtime/state/machine_image.h"
#include "runtime/state/section_cursor.h"

namespace {

// Computes the digests from the machine record the host installs: sections are looked up by tag,
// written to a temporary buffer and chained into one CRC. CPU registers, timers and interrupt
// state are first laid out field by field in fixed stack buffers. Without a machine record the
// public functions yield 0. The function names are those of netplay_digest.cpp, so a program can
// link just one of the two; the CPU part here takes in all of cop0, so values from the two do not
// match.
constexpr uint32_t kSeed = 0xFFFFFFFFu;

uint32_t add(uint32_t crc, const uint8_t* data, uint32_t n) { return crc32_update(crc, data, n); }

// The payload of the section a module provides under `tag`, added to the digest.
uint32_t add_section(uint32_t crc, uint32_t tag) {
    const MachineImageHost* h = machine_image_host();
    if (!h) return crc;
    for (uint32_t i = 0; i < h->section_count; ++i) {
        const MachineImageSection& s = h->sections[i];
        // An entry without a size or write function is passed over and the search goes on, so a
        // later entry with the same tag can still serve.
        if (s.tag != tag || !s.size || !s.write) continue;
        const uint32_t n = s.size();
        // An empty section leaves the CRC as it was, just as an absent tag does.
        if (n == 0) return crc;
        std::vector<uint8_t> buf(n);
        const uint32_t written = s.write(buf.data(), n);
        return add(crc, buf.data(), written);
    }
    return crc;
}

uint32_t finish(uint32_t crc) { return ~crc; }

uint32_t cpu_digest(const CPUState& cpu) {
    // 524 bytes are 131 words: four arrays of 32 entries plus next_pc, hi and lo. Adding a field
    // means enlarging the buffer.
    uint8_t buf[524];
    SectionCursor c = SectionCursor::writer(buf, sizeof buf);
    for (uint32_t r : cpu.gpr) c.put_u32(r);
    c.put_u32(cpu.next_pc);
    c.put_u32(cpu.hi);
    c.put_u32(cpu.lo);
    for (uint32_t r : cpu.cop0) c.put_u32(r);
    for (uint32_t r : cpu.gte_data) c.put_u32(r);
    for (uint32_t r : cpu.gte_ctrl) c.put_u32(r);
    return finish(add(kSeed, buf, c.offset()));
}

uint32_t timers_digest() {
    const MachineImageHost* h = machine_image_host();
    if (!h || !h->timers_get) return 0;
    MachineImageTimers t{};
    h->timers_get(&t);
    // 48 bytes hold two sets of three 16-bit values (12) and three sets of three 32-bit values
    // (36).
    uint8_t buf[48];
    SectionCursor c = SectionCursor::writer(buf, sizeof buf);
    for (uint16_t v : t.counts) c.put_u16(v);
    for (uint32_t v : t.modes) c.put_u32(v);
    for (uint16_t v : t.targets) c.put_u16(v);
    for (uint32_t v : t.values) c.put_u32(v);
    for (uint32_t v : t.remainders) c.put_u32(v);
    return finish(add(kSeed, buf, c.offset()));
}

uint32_t sections_digest(std::initializer_list<uint32_t> tags) {
    if (!machine_image_host()) return 0;
    uint32_t crc = kSeed;
    // The payloads are chained without tag or length, so the order of the list matters. If no tag
    // contributes a byte, the result is ~0xFFFFFFFF, which is 0.
    for (uint32_t tag : tags) crc = add_section(crc, tag);
    return finish(crc);
}

}  // namespace

extern "C" {

void netplay_core_digest_parts(const CPUState* cpu, NetplayCoreDigestParts* out) {
    if (!out) return;
    *out = NetplayCoreDigestParts{};
    if (!machine_image_host()) return;
    // A null CPU record zeroes just this part; the others are still computed and core still covers
    // them.
    out->cpu = cpu ? cpu_digest(*cpu) : 0;
    out->clock = sections_digest({6});
    out->timers = timers_digest();
    out->ram = sections_digest({2});
    out->dirty = sections_digest({14});
    const uint32_t parts[5] = {out->cpu, out->clock, out->timers, out->ram, out->dirty};
    // Five part digests of four bytes fill the 20 bytes exactly, which is why the whole buffer is
    // hashed.
    uint8_t buf[20];
    SectionCursor c = SectionCursor::writer(buf, sizeof buf);
    for (uint32_t p : parts) c.put_u32(p);
    out->core = finish(add(kSeed, buf, sizeof buf));
}

uint32_t netplay_core_digest(const CPUState* cpu) {
    NetplayCoreDigestParts p{};
    netplay_core_digest_parts(cpu, &p);
    return p.core;
}

uint32_t netplay_av_digest(void) {
    const MachineImageHost* h = machine_image_host();
    if (!h) return 0;
    uint32_t crc = add_section(kSeed, 7);
    if (h->vram_read) {
        // 1024 * 512 halfwords are 1,048,576 bytes, allocated anew for each digest.
        std::vector<uint16_t> vram(1024 * 512);
        h->vram_read(vram.data());
        crc = add(crc, reinterpret_cast<const uint8_t*>(vram.data()), uint32_t(vram.size() * 2));
    }
    return finish(crc);
}

uint32_t netplay_cdrom_digest(void) { return sections_digest({11, 21}); }
uint32_t netplay_spu_digest(void) { return sections_digest({9, 10}); }
uint32_t netplay_mdec_digest(void) { return sections_digest({15}); }

uint32_t netplay_aux_digest(void) {
    const MachineImageHost* h = machine_image_host();
    if (!h) return 0;
    uint32_t crc = kSeed;
    // A host without irq_get adds nothing here, so the digest then covers the three sections
    // alone.
    if (h->irq_get) {
        MachineImageIrq irq{};
        h->irq_get(&irq);
        uint8_t buf[12];
        SectionCursor c = SectionCursor::writer(buf, sizeof buf);
        c.put_u32(irq.stat);
        c.put_u32(irq.mask);
        c.put_u32(irq.cycles_since_vblank);
        crc = add(crc, buf, sizeof buf);
    }
    for (uint32_t tag : {12u, 13u, 16u}) crc = add_section(crc, tag);
    return finish(crc);
}

// The extended baseline: what the other parts leave out (the drive, the sound and the decoder).
uint32_t netplay_baseline_ext_digest(void) { return sections_digest({11, 21, 9, 10, 15}); }

}  // extern "C"
