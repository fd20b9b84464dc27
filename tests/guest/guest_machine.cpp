// guest_machine.cpp — the guest test helper: loading code into RAM and running it through the
// dispatcher over the runtime's own bus.
#include "tests/guest/guest_machine.h"

#include <cstring>
#include <fstream>
#include <iterator>

#include "runtime/core/dirty_ram.h"
#include "runtime/core/dirty_ram_interp.h"
#include "runtime/core/dispatcher.h"
#include "runtime/core/memory.h"
#include "runtime/core/psx_icache.h"
#include "runtime/debug/crash_trace.h"

namespace {

// Host view of a RAM word for the test's own peeks and pokes (mirrors folded).
uint8_t* ram_ptr(uint32_t address) { return g_psx_ram + ((address & 0x1FFFFFFF) & g_psx_ram_mask & ~3u); }

}  // namespace

// Test programs bring no BIOS: the dispatcher has no table unless the program registers one.

namespace guest_test {

GuestMachine::GuestMachine() {
    std::memset(g_psx_ram, 0, 0x800000);
    std::memset(memory_get_scratchpad_ptr(), 0, 0x400);
    psx_cpu_attach_bus(&cpu);
    cpu.pending_load_reg = 32;
    cpu.last_load_reg = 32;
    psx_icache_reset(); // as main does once the context is zeroed
    // RAM was replaced behind the bus: forget what the interpreter knew of the old contents (marked
    // pages, decoded code, entry table) and any refusal or pending load an earlier machine left.
    dirty_ram_reset_for_boot();
    std::memset(g_dirty_ram_pc_table, 0, sizeof g_dirty_ram_pc_table);
    dirty_ram_clear_unsupported();
    dirty_ram_ld_delay_discard();
}

bool GuestMachine::load_file(const std::string& path, uint32_t address) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const uint32_t off = address & g_psx_ram_mask;
    if (bytes.empty() || off + bytes.size() > g_psx_ram_size) return false;
    std::memcpy(g_psx_ram + off, bytes.data(), bytes.size());
    dirty_ram_mark_executable_range(off, static_cast<uint32_t>(bytes.size())); // as a code loader does
    dirty_ram_exec_pages_changed(off, static_cast<uint32_t>(bytes.size()));    // written behind the bus
    return true;
}

void GuestMachine::load_words(uint32_t address, const std::vector<uint32_t>& words) {
    for (size_t i = 0; i < words.size(); ++i) write_word(address + 4 * static_cast<uint32_t>(i), words[i]);
    dirty_ram_mark_executable_range(address & g_psx_ram_mask, static_cast<uint32_t>(4 * words.size()));
}

uint32_t GuestMachine::read_word(uint32_t address) const {
    uint32_t v;
    std::memcpy(&v, ram_ptr(address), 4);
    return v;
}

void GuestMachine::write_word(uint32_t address, uint32_t value) {
    std::memcpy(ram_ptr(address), &value, 4);
    dirty_ram_exec_pages_changed((address & 0x1FFFFFFF) & g_psx_ram_mask, 4);  // written behind the bus
}

uint32_t GuestMachine::run(uint32_t entry, uint32_t arg) {
    cpu.gpr[4] = arg;
    cpu.gpr[31] = 0;
    psx_dispatch_impl(&cpu, entry, 0);
    return cpu.gpr[2];
}

}  // namespace guest_test
