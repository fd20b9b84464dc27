// guest_machine.cpp — the flat test bus and the run loop of the guest test helper.
#include "tests/guest/guest_machine.h"

#include <cstring>
#include <fstream>
#include <iterator>

#include "runtime/core/dirty_ram_interp.h"
#include "runtime/core/dirty_ram_interp_neighbours.h"

namespace guest_test {
namespace {

uint8_t s_scratchpad[1024];

// Host pointer for a guest access of `width` bytes, or null outside RAM and scratchpad.
uint8_t* flat_ptr(uint32_t address, uint32_t width) {
    const uint32_t phys = address & 0x1FFFFFFF;
    if (phys < 0x800000) return g_psx_ram + ((phys & g_psx_ram_mask) & ~(width - 1));
    if (phys >= 0x1F800000 && phys < 0x1F800400) return s_scratchpad + ((phys - 0x1F800000) & ~(width - 1));
    return nullptr;
}

template <typename T>
T flat_read(uint32_t address) {
    T v{};
    if (const uint8_t* p = flat_ptr(address, sizeof(T))) std::memcpy(&v, p, sizeof(T));
    return v;
}

template <typename T>
void flat_write(uint32_t address, T value) {
    if (uint8_t* p = flat_ptr(address, sizeof(T))) std::memcpy(p, &value, sizeof(T));
}

}  // namespace

GuestMachine::GuestMachine() {
    std::memset(g_psx_ram, 0, 0x800000);
    std::memset(s_scratchpad, 0, sizeof s_scratchpad);
    cpu.read_word = flat_read<uint32_t>;
    cpu.write_word = flat_write<uint32_t>;
    cpu.read_half = flat_read<uint16_t>;
    cpu.write_half = flat_write<uint16_t>;
    cpu.read_byte = flat_read<uint8_t>;
    cpu.write_byte = flat_write<uint8_t>;
    cpu.pending_load_reg = 32;
    cpu.last_load_reg = 32;
    dirty_ram_ld_delay_discard();
}

bool GuestMachine::load_file(const std::string& path, uint32_t address) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const uint32_t off = address & g_psx_ram_mask;
    if (bytes.empty() || off + bytes.size() > g_psx_ram_size) return false;
    std::memcpy(g_psx_ram + off, bytes.data(), bytes.size());
    return true;
}

void GuestMachine::load_words(uint32_t address, const std::vector<uint32_t>& words) {
    for (size_t i = 0; i < words.size(); ++i) write_word(address + 4 * static_cast<uint32_t>(i), words[i]);
}

uint32_t GuestMachine::read_word(uint32_t address) const { return flat_read<uint32_t>(address); }
void GuestMachine::write_word(uint32_t address, uint32_t value) { flat_write<uint32_t>(address, value); }

uint32_t GuestMachine::run(uint32_t entry, uint32_t arg, bool* ok, uint64_t max_entries) {
    cpu.gpr[4] = arg;
    cpu.gpr[31] = 0;
    cpu.next_pc = entry;
    bool fine = true;
    uint64_t n = 0;
    while (cpu.next_pc != 0) {
        if (++n > max_entries) {
            fine = false;
            break;
        }
        const uint32_t pc = cpu.next_pc;
        cpu.next_pc = 0;
        if (!dirty_ram_dispatch(&cpu, pc, 0)) {
            cpu.next_pc = pc;
            fine = false;
            break;
        }
    }
    if (ok) *ok = fine;
    return cpu.gpr[2];
}

}  // namespace guest_test
