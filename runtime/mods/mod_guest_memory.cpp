// mod_guest_memory.cpp — the guest interface's memory side (see mod_guest_api.h): reads and writes,
// arena allocation, guest calls, RAM writes, and uploads into sound RAM and VRAM.
#include <cstddef>
#include <cstring>

#include "runtime/core/bios_active.h"
#include "runtime/core/dirty_ram.h"
#include "runtime/core/interrupt_check.h"
#include "runtime/core/memory.h"
#include "runtime/core/mod_arenas.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/gpu/dma.h"
#include "runtime/gpu/gpu.h"
#include "runtime/mods/mod_guest_api.h"
#include "runtime/mods/mod_host_output_bus.h"
#include "runtime/mods/mod_runtime.h"
#include "runtime/mods/mod_runtime_hooks.h"
#include "runtime/mods/mod_runtime_record.h"

namespace {

using VessikV4::mod_runtime_state;

constexpr uint32_t kPhysicalMask = 0x1FFFFFFF;
constexpr uint32_t kLastGuestAddress = 0xBFFFFFFF;
constexpr uint32_t kRamRegionEnd = 0x00800000;  // physical RAM and its mirrors end here
constexpr uint32_t kSpuTransferAddress = 0x1F801DA6;
constexpr uint32_t kSpuControl = 0x1F801DAA;
constexpr uint16_t kSpuTransferModeBits = 0x0030;
constexpr uint16_t kSpuTransferManualWrite = 0x0020;

// A host-output hook runs under the own-view plan: reads must not touch devices, nothing may change.
bool host_output_restricted() { return mod_hooks_in_host_output() != 0 && mod_runtime_state().netplay_own_features; }

// Writes are dropped inside such a hook, and under the own-view plan for any plugin whose netplay
// class is host output (its changes would differ between the peers).
bool writes_dropped() {
    const VessikV4::RuntimeMods& rt = mod_runtime_state();
    if (!rt.netplay_own_features) return false;
    return mod_hooks_in_host_output() != 0 || (rt.current_plugin != nullptr && rt.current_plugin->host_output);
}

// The physical range [address, address + length) lies in guest RAM.
bool in_guest_ram(uint32_t address, uint64_t length) {
    return address <= kLastGuestAddress && uint64_t(address & kPhysicalMask) + length <= g_psx_ram_size;
}

// The registers a guest call hands back as they were.
struct SavedRegisters {
    uint32_t gpr[32];
    uint32_t next_pc, hi, lo;
};

// Keeps machine-state snapshots away while a host call runs on the guest's behalf.
struct HostCall {
    HostCall() { psx_snapshot_host_call_begin(); }
    ~HostCall() { psx_snapshot_host_call_end(); }
    HostCall(const HostCall&) = delete;
    HostCall& operator=(const HostCall&) = delete;
};

// The per-CPU timing state at the end of the record that an uncharged call puts back.
constexpr size_t kCycleFieldsAt = offsetof(CPUState, muldiv_ready_cycle);
constexpr size_t kCycleFieldsBytes = sizeof(CPUState) - kCycleFieldsAt;

}  // namespace

extern "C" {

// ---- Guest memory --------------------------------------------------------------------------------

uint32_t psx_mod_read_byte(uint32_t address) {
    return host_output_restricted() ? ho_peek_byte(address) : psx_read_byte(address);
}

uint32_t psx_mod_read_half(uint32_t address) {
    return host_output_restricted() ? ho_peek_half(address) : psx_read_half(address);
}

uint32_t psx_mod_read_word(uint32_t address) {
    return host_output_restricted() ? ho_peek_word(address) : psx_read_word(address);
}

void psx_mod_write_byte(uint32_t address, uint8_t value) {
    if (!writes_dropped()) psx_host_write_byte(address, value);
}

void psx_mod_write_half(uint32_t address, uint16_t value) {
    if (!writes_dropped()) psx_host_write_half(address, value);
}

void psx_mod_write_word(uint32_t address, uint32_t value) {
    if (!writes_dropped()) psx_host_write_word(address, value);
}

void psx_mod_write_code_word(uint32_t address, uint32_t value) {
    if (writes_dropped()) return;
    psx_host_write_word(address, value);
    dirty_ram_mark_executable_range(address & kPhysicalMask, 4);
}

uint32_t psx_mod_alloc_guest_memory(uint32_t length, uint32_t alignment) {
    return host_output_restricted() ? 0 : psx_mod_memory_alloc(length, alignment);
}

uint32_t psx_mod_alloc_gpu_dma_memory(uint32_t length, uint32_t alignment) {
    return host_output_restricted() ? 0 : psx_mod_gpu_dma_memory_alloc(length, alignment);
}

// ---- Guest calls ---------------------------------------------------------------------------------

uint32_t psx_mod_call_guest(CPUState* cpu, uint32_t function, uint32_t return_address, uint32_t a0, uint32_t a1,
                            uint32_t a2, uint32_t a3) {
    if (!cpu || psx_mod_host_output_scope()) return 0;
    SavedRegisters saved;
    std::memcpy(saved.gpr, cpu->gpr, sizeof saved.gpr);
    saved.next_pc = cpu->next_pc;
    saved.hi = cpu->hi;
    saved.lo = cpu->lo;
    cpu->gpr[4] = a0;
    cpu->gpr[5] = a1;
    cpu->gpr[6] = a2;
    cpu->gpr[7] = a3;
    cpu->gpr[31] = return_address;
    uint32_t v0;
    {
        HostCall host_call;
        psx_dispatch_call(cpu, function, return_address);
        v0 = cpu->gpr[2];
        std::memcpy(cpu->gpr, saved.gpr, sizeof saved.gpr);
        cpu->next_pc = saved.next_pc;
        cpu->hi = saved.hi;
        cpu->lo = saved.lo;
    }
    return v0;
}

uint32_t psx_mod_call_guest_uncharged_counted(CPUState* cpu, uint32_t function, uint32_t return_address,
                                              uint32_t a0, uint32_t a1, uint32_t a2, uint32_t a3, uint32_t budget,
                                              int* exceeded, uint64_t* cycles) {
    if (exceeded) *exceeded = 0;
    if (cycles) *cycles = 0;
    if (!cpu || psx_mod_host_output_scope()) return 0;
    unsigned char timing[kCycleFieldsBytes];
    std::memcpy(timing, reinterpret_cast<const unsigned char*>(cpu) + kCycleFieldsAt, kCycleFieldsBytes);
    PsxCycleFreezeState span;
    const bool began = psx_cycle_uncharged_begin(&span, budget) != 0;
    const uint32_t v0 = psx_mod_call_guest(cpu, function, return_address, a0, a1, a2, a3);
    if (!began) return v0;
    const uint64_t counted = psx_cycle_uncharged_counted();
    const bool stayed_frozen = psx_cycle_uncharged_end(&span);
    if (stayed_frozen) std::memcpy(reinterpret_cast<unsigned char*>(cpu) + kCycleFieldsAt, timing, kCycleFieldsBytes);
    if (exceeded) *exceeded = stayed_frozen ? 0 : 1;
    if (cycles) *cycles = counted;
    return v0;
}

uint32_t psx_mod_call_guest_uncharged(CPUState* cpu, uint32_t function, uint32_t return_address, uint32_t a0,
                                      uint32_t a1, uint32_t a2, uint32_t a3, uint32_t budget, int* exceeded) {
    return psx_mod_call_guest_uncharged_counted(cpu, function, return_address, a0, a1, a2, a3, budget, exceeded,
                                                nullptr);
}

// ---- RAM writes ----------------------------------------------------------------------------------

int psx_mod_dma_write_ram(uint32_t address, const void* data, uint32_t length, int lba) {
    // The DMA path masks any address into RAM, so an address outside RAM and its mirrors (the kernel
    // segment, the mod arenas, the scratchpad, I/O) would land on the low RAM that holds the kernel.
    if (psx_mod_host_output_scope() || address > kLastGuestAddress || (address & kPhysicalMask) >= kRamRegionEnd)
        return 0;
    return dma_host_cdrom_write(address, data, length, lba);
}

int psx_mod_host_write_ram(uint32_t address, const void* data, uint32_t length) {
    if (psx_mod_host_output_scope() || (length != 0 && !data) || !in_guest_ram(address, length)) return 0;
    if (length == 0) return 1;
    const auto* bytes = static_cast<const uint8_t*>(data);
    uint32_t i = 0;
    for (; i < length && ((address + i) & 3) != 0; ++i) psx_host_write_byte(address + i, bytes[i]);
    for (; length - i >= 4; i += 4) {
        uint32_t word;
        std::memcpy(&word, bytes + i, 4);
        psx_host_write_word(address + i, word);
    }
    for (; i < length; ++i) psx_host_write_byte(address + i, bytes[i]);
    return 1;
}

// ---- Sound RAM and VRAM uploads ------------------------------------------------------------------

int psx_mod_spu_upload(uint32_t spu_address, uint32_t ram_address, uint32_t length, int stop_after) {
    if (psx_mod_host_output_scope() || (spu_address & 7) != 0 || spu_address > 0x7FFFF || (ram_address & 3) != 0 ||
        (length & 3) != 0 || length > 0x80000 || !in_guest_ram(ram_address, length))
        return 0;
    spu_write(kSpuTransferAddress, uint16_t(spu_address / 8));
    const uint16_t control = spu_ctrl_read();
    spu_write(kSpuControl, uint16_t((control & ~kSpuTransferModeBits) | kSpuTransferManualWrite));
    for (uint32_t i = 0; i < length; i += 4) spu_dma_write(psx_mod_read_word(ram_address + i));
    if (stop_after) spu_write(kSpuControl, uint16_t(spu_ctrl_read() & ~kSpuTransferModeBits));
    return 1;
}

int psx_mod_psyq_load_image(uint32_t x, uint32_t y, uint32_t width, uint32_t height, uint32_t ram_address) {
    if (psx_mod_host_output_scope() || width < 1 || width > 1024 || height < 1 || height > 512 || x > 1023 ||
        y > 511 || (ram_address & 3) != 0)
        return 0;
    const uint32_t words = (width * height + 1) / 2;
    if (!in_guest_ram(ram_address, uint64_t(words) * 4)) return 0;
    gpu_set_gp0_source(ram_address);
    gpu_write_gp1(0x04000000);  // DMA off
    gpu_write_gp0(0x01000000);  // clear the texture cache
    gpu_write_gp0(0xA0000000);  // copy a rectangle into VRAM
    gpu_write_gp0(x | y << 16);
    gpu_write_gp0(width | height << 16);
    for (uint32_t i = 0; i < words; ++i) {
        const uint32_t address = ram_address + 4 * i;
        gpu_set_gp0_source(address);
        gpu_write_gp0(psx_mod_read_word(address));
    }
    // The library puts the port back into its DMA mode after transfers longer than its FIFO.
    if (words > 15) gpu_write_gp1(0x04000002);
    return 1;
}

}  // extern "C"
