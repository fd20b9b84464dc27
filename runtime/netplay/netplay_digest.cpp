// netplay_digest.cpp — machine-state digests by part (see netplay_digest.h).
#include "runtime/netplay/netplay_digest.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/config/env/env_record.h"
#include "runtime/core/dirty_ram.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/memory.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/core/psx_icache.h"
#include "runtime/core/psx_ram_geometry.h"
#include "runtime/devices/cdrom.h"
#include "runtime/devices/mdec.h"
#include "runtime/devices/sio.h"
#include "runtime/devices/spu.h"
#include "runtime/devices/timers.h"
#include "runtime/mods/mod_netplay_profile.h"
#include "runtime/state/crc32.h"
#include "runtime/state/machine_image.h"
#include "vessik_byte_order.h"

namespace {

// Reduces the machine to CRC-32 values by two routes: memory and registers are hashed where they
// lie, while devices first write their snapshot section into a reused Scratch buffer. Combined
// digests hash the part digests as 32-bit words in a fixed order, so reordering the parts changes
// the result. MDEC, SPU registers and DMA take turns in one buffer, so a digest must be finished
// before the next one starts. Two machines can be compared only when both hash the same parts in
// the same order.
constexpr uint32_t kSeed = 0xFFFFFFFFu;
constexpr uint32_t kVramBytes = 1024 * 512 * 2;

// A module-owned buffer that only grows.
struct Scratch {
    uint8_t* data = nullptr;
    uint32_t size = 0;
    // Growing may move the block, so a data pointer taken before this call is stale afterwards. On
    // failure the old block and size stay valid and the caller gets false.
    bool reserve(uint32_t n) {
        if (n <= size) return true;
        void* p = std::realloc(data, n);
        if (!p) return false;
        data = static_cast<uint8_t*>(p);
        size = n;
        return true;
    }
};
Scratch s_cd, s_gpu, s_sio, s_shared, s_vram;

uint32_t add(uint32_t crc, const void* data, uint32_t n) {
    return crc32_update(crc, static_cast<const uint8_t*>(data), n);
}
// Writing the bytes out explicitly makes the digest independent of the host's byte order.
uint32_t add_u32(uint32_t crc, uint32_t v) {
    uint8_t b[4];
    vessik_put_le32(b, v);
    return add(crc, b, 4);
}
// The low word goes first: 0x0000000100000002 is hashed as 02 00 00 00 01 00 00 00.
uint32_t add_u64(uint32_t crc, uint64_t v) { return add_u32(add_u32(crc, uint32_t(v)), uint32_t(v >> 32)); }
// The running value is carried without the complement, so this belongs once at the end of a chain;
// a finished digest enters another chain as data through add_u32.
uint32_t fin(uint32_t crc) { return ~crc; }
uint32_t crc_of(const void* data, uint32_t n) { return fin(add(kSeed, data, n)); }

// A section serialised into `buf`: its length, 0 when empty or the buffer cannot grow.
using SizeFn = uint32_t (*)(void);
using WriteFn = uint32_t (*)(uint8_t*, uint32_t);
uint32_t serialise(Scratch& buf, SizeFn size, WriteFn write) {
    if (!size || !write) return 0;
    const uint32_t n = size();
    if (n == 0 || !buf.reserve(n)) return 0;
    // The writer's return value is the length that counts, not the size asked for, so callers hash
    // just the bytes reported as written.
    return write(buf.data, n);
}

// The GPU and DMA belong to the renderer's library; their sections come through the machine
// record that the host installs.
const MachineImageSection* host_section(uint32_t tag) {
    const MachineImageHost* h = machine_image_host();
    if (!h) return nullptr;
    for (uint32_t i = 0; i < h->section_count; ++i)
        if (h->sections[i].tag == tag) return &h->sections[i];
    return nullptr;
}
uint32_t serialise_host(Scratch& buf, uint32_t tag) {
    const MachineImageSection* s = host_section(tag);
    return s ? serialise(buf, s->size, s->write) : 0;
}

uint32_t section_digest(Scratch& buf, SizeFn size, WriteFn write) {
    const uint32_t n = serialise(buf, size, write);
    // 0 stands for "nothing serialised": a missing section, an empty one or a failed allocation
    // all end here.
    return n ? crc_of(buf.data, n) : 0;
}

bool spu_regs_only() {
    // The static initialiser runs at the first call, so the setting is fixed from then on and the
    // notice is printed once.
    static const bool on = [] {
        const bool o = vessik_env_record().netplay.rb_spu_dig_regs_only.on;
        if (o) {
            std::fprintf(stderr,
                         "vessik: rb SPU digest REGS-ONLY (PSX_RB_SPU_DIG_REGS_ONLY=1 — skip SPU RAM in spu/aux)\n");
            std::fflush(stderr);
        }
        return o;
    }();
    return on;
}

uint32_t cpu_part(const CPUState& c) {
    uint32_t crc = add(kSeed, c.gpr, sizeof c.gpr);
    crc = add_u32(crc, c.next_pc);
    crc = add_u32(crc, c.hi);
    crc = add_u32(crc, c.lo);
    // Of cop0 just entries 12, 13 and 14 are hashed; a difference in another cop0 register does
    // not show in this digest.
    crc = add_u32(crc, c.cop0[12]);
    crc = add_u32(crc, c.cop0[13]);
    crc = add_u32(crc, c.cop0[14]);
    crc = add(crc, c.gte_data, sizeof c.gte_data);
    crc = add(crc, c.gte_ctrl, sizeof c.gte_ctrl);
    return fin(crc);
}

uint32_t clk_part() {
    uint32_t crc = add_u64(kSeed, psx_get_cycle_count());
    crc = add_u32(crc, i_stat);
    crc = add_u32(crc, i_mask);
    crc = add_u32(crc, interrupts_get_cycles_since_vblank());
    crc = add(crc, g_psx_icache_tv, sizeof g_psx_icache_tv);
    return fin(crc);
}

uint32_t tim_part() {
    uint16_t counts[3], targets[3];
    uint32_t modes[3], toggles[3], remainders[3];
    // One snapshot call fills all five arrays, so the hashed values belong to the same moment.
    timers_get_snapshot(counts, modes, targets, toggles, remainders);
    uint32_t crc = add(kSeed, counts, sizeof counts);
    crc = add(crc, modes, sizeof modes);
    crc = add(crc, targets, sizeof targets);
    crc = add(crc, toggles, sizeof toggles);
    crc = add(crc, remainders, sizeof remainders);
    return fin(crc);
}

uint32_t ram_part() {
    const uint8_t* ram = memory_get_ram_ptr();
    const uint32_t n = memory_get_ram_bytes();
    return ram && n ? crc_of(ram, n) : 0;
}

uint32_t dirty_part() {
    const uint32_t n = dirty_ram_get_bitmap_word_count();
    if (n == 0) return 0;
    uint32_t crc = kSeed;
    for (uint32_t i = 0; i < n; ++i) crc = add_u32(crc, dirty_ram_get_bitmap_word(i));
    return fin(crc);
}

}  // namespace

extern "C" {

void netplay_core_digest_parts(const CPUState* cpu, NetplayCoreDigestParts* out) {
    if (!out) return;
    *out = NetplayCoreDigestParts{};
    // Without a CPU record the zeroed parts stand, core included, and no other part is computed.
    if (!cpu) return;
    out->cpu = cpu_part(*cpu);
    out->clk = clk_part();
    out->tim = tim_part();
    out->ram = ram_part();
    out->dirty = dirty_part();
    uint32_t crc = kSeed;
    for (uint32_t p : {out->cpu, out->clk, out->tim, out->ram, out->dirty}) crc = add_u32(crc, p);
    // The module's digest enters core only when a module provides one. Its four bytes are hashed
    // even if the value is 0, so peers must agree on whether the module is present.
    if (psx_mod_netplay_has_state_digest()) {
        out->mod = psx_mod_netplay_state_digest();
        crc = add_u32(crc, out->mod);
    }
    out->core = fin(crc);
}

uint32_t netplay_core_digest(const CPUState* cpu) {
    NetplayCoreDigestParts p;
    netplay_core_digest_parts(cpu, &p);
    return p.core;
}

uint32_t netplay_master_digest(const CPUState* cpu) {
    if (!cpu) return 0;
    return fin(add_u32(add_u32(kSeed, netplay_core_digest(cpu)), netplay_cdrom_digest()));
}

uint32_t netplay_av_digest(void) {
    uint32_t crc = kSeed;
    // Clearing the tail touches the scratch copy, not the GPU. With n = 100, bytes 88 to 99 become
    // zero; a section of 11 bytes or fewer is hashed as it is.
    const uint32_t n = serialise_host(s_gpu, 7);
    if (n) {
        // The section's tail holds presentation bookkeeping that two equal machines need not share.
        if (n > 11) std::memset(s_gpu.data + n - 12, 0, 12);
        crc = add(crc, s_gpu.data, n);
    }
    const MachineImageHost* h = machine_image_host();
    // Direct access saves copying the 1,048,576 bytes of VRAM; otherwise they are read into
    // s_vram. If neither way works, the digest covers the GPU section alone, and is 0 when that is
    // absent too.
    if (h && h->vram_direct && h->vram_direct()) {
        crc = add(crc, h->vram_direct(), kVramBytes);
    } else if (h && h->vram_read && s_vram.reserve(kVramBytes)) {
        h->vram_read(reinterpret_cast<uint16_t*>(s_vram.data));
        crc = add(crc, s_vram.data, kVramBytes);
    } else if (!n) {
        return 0;
    }
    return fin(crc);
}

uint32_t netplay_cdrom_digest(void) { return section_digest(s_cd, cdrom_snapshot_bytes, cdrom_snapshot_write); }
uint32_t netplay_mdec_digest(void) { return section_digest(s_shared, mdec_snapshot_bytes, mdec_snapshot_write); }
uint32_t netplay_spu_regs_digest(void) { return section_digest(s_shared, spu_snapshot_bytes, spu_snapshot_write); }
uint32_t netplay_dma_digest(void) {
    const uint32_t n = serialise_host(s_shared, 12);
    return n ? crc_of(s_shared.data, n) : 0;
}

uint32_t netplay_spu_digest(void) {
    const uint32_t regs = netplay_spu_regs_digest();
    // The register digest is returned as it is, not hashed again, so values from the two modes
    // cannot be compared; both peers need the same setting.
    if (spu_regs_only()) return regs;
    uint32_t crc = add_u32(kSeed, regs);
    const uint8_t* ram = spu_get_ram_ptr();
    const uint32_t n = spu_get_ram_bytes();
    if (ram && n) crc = add(crc, ram, n);
    return fin(crc);
}

uint32_t netplay_aux_digest(void) {
    // Both calls use s_shared, but each has reduced it to a number before returning, so the order
    // in which the arguments are evaluated does not matter.
    return fin(add_u32(add_u32(kSeed, netplay_spu_digest()), netplay_mdec_digest()));
}

uint32_t netplay_spad_digest(void) {
    const uint8_t* spad = memory_get_scratchpad_ptr();
    return spad ? crc_of(spad, 1024) : 0;
}

// Splits the SIO section at the cumulative end offsets and hashes each piece by itself. Ends of
// 10, 30, 30, 50 and 64 give pieces of 10, 20, 0, 20 and 14 bytes. The ends must not decrease and
// the last must equal the written length; otherwise all five parts are 0.
uint32_t netplay_sio_digest_parts(uint32_t out[5]) {
    uint32_t parts[5] = {};
    const uint32_t n = serialise(s_sio, sio_snapshot_bytes, sio_snapshot_write);
    uint32_t ends[5];
    sio_snapshot_section_ends(ends);
    bool ok = n != 0 && ends[4] == n && ends[3] <= n;
    for (int k = 1; k < 5 && ok; ++k) ok = ends[k] >= ends[k - 1];
    if (ok)
        for (int k = 0; k < 5; ++k) {
            const uint32_t from = k ? ends[k - 1] : 0;
            parts[k] = crc_of(s_sio.data + from, ends[k] - from);
        }
    if (out) std::memcpy(out, parts, sizeof parts);
    return parts[4];
}

uint32_t netplay_sio_digest(void) {
    const uint32_t n = serialise(s_sio, sio_snapshot_bytes, sio_snapshot_write);
    if (!n) return 0;
    uint32_t ends[5];
    sio_snapshot_section_ends(ends);
    bool ok = ends[4] == n && ends[3] <= n;
    for (int k = 1; k < 5 && ok; ++k) ok = ends[k] >= ends[k - 1];
    // Stopping at ends[3] leaves the fifth part out. If the offsets do not fit the written length,
    // the whole section is hashed instead.
    return crc_of(s_sio.data, ok ? ends[3] : n);
}

uint32_t netplay_baseline_ext_digest(void) {
    uint32_t crc = kSeed;
    // A braced list is evaluated left to right, so the digests that share a scratch buffer run one
    // after another.
    for (uint32_t p : {netplay_aux_digest(), netplay_cdrom_digest(), netplay_spad_digest(), netplay_dma_digest(),
                       netplay_sio_digest()})
        crc = add_u32(crc, p);
    return fin(crc);
}

}  // extern "C"
