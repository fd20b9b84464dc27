// drive_boot.cpp — see drive_boot.h.
#include "tests/bios/drive_boot.h"
#include "tests/support/switches.h"

#include <cstdlib>
#include <cstring>

#include "generated/bios/vesbios.h"
#include "runtime/core/dirty_ram.h"
#include "runtime/core/dispatcher.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/memory.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/core/traps.h"
#include "runtime/devices/cdrom.h"
#include "runtime/devices/device_boot.h"
#include "runtime/devices/timers.h"
#include "runtime/native/bios_registry.h"
#include "vesbios_layout.h"

namespace bios_test {

namespace {
enum { V0 = 2, A0 = 4, A1 = 5, T1 = 9, SP = 29, RA = 31 };

// The physical address of the ROM event test's body: its far entry at 0xBFC0574C jumps there.
uint32_t event_test_body() {
    uint32_t entry;
    std::memcpy(&entry, memory_get_bios_ptr() + 0x574C, 4);
    return ((entry & 0x03FFFFFF) << 2) | 0x10000000;
}

uint32_t s_counted_body;
uint64_t s_event_tests;
int count_body(CPUState*, uint32_t phys) {
    s_event_tests += phys == s_counted_body;
    return 0;
}
}  // namespace

DriveBoot::DriveBoot(const std::string& image, const std::string& disc_path) {
    set_switch("PSX_FAIL_FAST_UNKNOWN_DISPATCH", "0");
    psx_traps_env_reset();
    memory_init(image.c_str());
    psx_bios_activate(&VesBIOS_psx_bios_backend);
    // This context's Cause and SR first: the resets below refresh through them.
    psx_irq_set_cause_ptr(&cpu.cop0[PSX_COP0_CAUSE]);
    memory_set_sr_ptr(&cpu.cop0[PSX_COP0_SR]);
    psx_cycles_set_devices(nullptr);
    psx_cycles_reset_for_boot();
    interrupts_init();
    timers_init();
    psx_cpu_attach_bus(&cpu);
    cpu.pending_load_reg = 32;
    cpu.last_load_reg = 32;
    cdrom_set_speed(1);
    cdrom_init(disc_path.c_str());
    call(VB_F_1FC05E10);  // the kernel and its A0 table
    call(VB_F_1FC05E54);  // the call vectors
    call(VB_F_1FC05B24);  // the A0 redirection
    dirty_ram_mark_executable_range(0x500, 0x46A0);
    service(0xC0, 0x1C);  // the exception vector
    service(0xC0, 0x07);  // the default exception exit
    service(0xB0, 0x18);
    i_mask = 0;
    i_stat = 0;
    service(0xC0, 0x08, {{A0, 0x8DDC}, {A1, 0x2000}});  // the kernel heap
    call(VB_F_1FC06A38);                                 // the handler chains
    service(0xC0, 0x01, {{A0, 0}});                      // the system call at priority 0
    call(VB_F_1FC05578, {{A0, 16}});                     // the event table
    call(VB_F_1FC06728, {{A0, 1}, {A1, 4}});             // the thread table
}

DriveBoot::~DriveBoot() {
    cdrom_init("");
    // The runtime keeps no pointer into this context past its life.
    psx_irq_set_cause_ptr(nullptr);
    memory_set_sr_ptr(nullptr);
}

uint32_t DriveBoot::call(uint32_t entry, const Regs& regs) {
    for (auto [r, v] : regs) cpu.gpr[r] = v;
    cpu.gpr[RA] = kReturn;
    cpu.gpr[SP] = kStack;
    VesBIOS_psx_dispatch_call(&cpu, entry, kReturn);
    came_back = came_back && cpu.gpr[SP] == kStack;
    return cpu.gpr[V0];
}

uint32_t DriveBoot::service(uint32_t vector, uint32_t n, Regs regs) {
    regs.push_back({T1, n});
    return call(vector, regs);
}

void DriveBoot::name_event_test_body() {
    const uint32_t body = event_test_body() | 0xA0000000;
    std::memcpy(memory_get_ram_ptr() + 0x49F8, &body, 4);
}

void DriveBoot::count_event_tests(bool on) {
    s_counted_body = event_test_body();
    s_event_tests = 0;
    g_psx_func_override_hook = on ? count_body : nullptr;
}

uint64_t DriveBoot::event_tests() { return s_event_tests; }

uint32_t DriveBoot::start_cdrom() {
    call(VB_F_1FC02E70);
    return service(0xA0, 0x95);
}

}  // namespace bios_test
