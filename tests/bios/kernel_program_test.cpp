// A guest program on the built-in BIOS after the boot's own set-up: the kernel installed with its
// A0 table and vectors and the kernel's services set up as the boot flow does it, then a program of
// ours (tests/guest/programs/bios_counter_events.c) that waits for a root counter's event and takes
// it through a handler, with the real interrupt delivery and root counters of the runtime. The same
// result word with the kernel native and interpreted (PSX_KERNEL_BLESS=0).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "runtime/core/dirty_ram.h"
#include "runtime/core/dispatcher.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/kernel_bless.h"
#include "runtime/core/memory.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/devices/timers.h"
#include "tests/bios/bios_fixture.h"
#include "tests/support/test_files.h"
#include "vesbios_layout.h"

namespace {

using bios_test::kReturn;
using bios_test::Machine;

enum { A0 = 4, A1 = 5, T1 = 9, SP = 29, RA = 31 };
using Regs = std::vector<std::pair<int, uint32_t>>;
constexpr uint32_t kStack = 0x801FFF00, kProgram = 0x80010000;

// PSX_KERNEL_BLESS set for its lifetime (0: every kernel row is interpreted).
struct KernelBless {
    explicit KernelBless(bool native) {
        setenv("PSX_KERNEL_BLESS", native ? "1" : "0", 1);
        psx_kernel_bless_reset_for_boot();
    }
    ~KernelBless() {
        unsetenv("PSX_KERNEL_BLESS");
        psx_kernel_bless_reset_for_boot();
    }
};

struct Booted {
    Machine m;
    Booted() {
        psx_cycles_set_devices(nullptr);
        psx_cycles_reset_for_boot();
        interrupts_init();
        timers_init();
        psx_irq_set_cause_ptr(&m.cpu.cop0[13]);
        psx_cpu_attach_bus(&m.cpu);  // the plain bus, as a session has it (no access log)
        // The boot's installation: the kernel and its A0 table, the call vectors, the A0
        // redirection, the exception vector, the default exception exit, the interrupt lines off.
        call(VB_F_1FC05E10);
        call(VB_F_1FC05E54);
        call(VB_F_1FC05B24);
        dirty_ram_mark_executable_range(0x500, 0x46A0);  // the kernel is code, as the boot loads it
        service(0xC0, 0x1C);
        service(0xC0, 0x07);
        service(0xB0, 0x18);
        i_mask = 0;
        i_stat = 0;
        // The kernel service set-up: the kernel heap, the chain array, the system-call handler at
        // priority 0, the interrupt events at 3, the event and thread tables, the counters at 1.
        service(0xC0, 0x08, {{A0, 0x8DDC}, {A1, 0x2000}});
        call(VB_F_1FC06A38);
        service(0xC0, 0x01, {{A0, 0}});
        service(0xC0, 0x0C, {{A0, 3}});
        call(VB_F_1FC05578, {{A0, 16}});
        call(VB_F_1FC06728, {{A0, 1}, {A1, 4}});
        service(0xC0, 0x00, {{A0, 1}});
    }
    uint32_t call(uint32_t entry, const Regs& regs = {}) {
        for (auto [r, v] : regs) m.cpu.gpr[r] = v;
        m.cpu.gpr[RA] = kReturn;
        m.cpu.gpr[SP] = kStack;
        VesBIOS_psx_dispatch_call(&m.cpu, entry, kReturn);
        EXPECT_EQ(m.cpu.gpr[SP], kStack) << "the call to 0x" << std::hex << entry << " came back";
        return m.cpu.gpr[2];
    }
    uint32_t service(uint32_t vector, uint32_t n, Regs regs = {}) {
        regs.push_back({T1, n});
        return call(vector, regs);
    }
};

TEST(BiosKernelProgram, CounterEventsAfterTheBootSetUp) {
    const std::vector<uint8_t> program = read_bytes(BIOS_COUNTER_EVENTS_BIN);
    ASSERT_FALSE(program.empty());
    struct Row {
        const char* name;
        uint32_t counter, irq_bit;
    };
    const Row rows[] = {{"VBlank counter", 3, 0x01}, {"timer 2", 2, 0x40}};
    for (const Row& r : rows) {
        uint32_t results[2] = {};
        for (bool native : {true, false}) {
            SCOPED_TRACE(std::string(r.name) + (native ? ", kernel native" : ", kernel interpreted"));
            KernelBless bless(native);
            Booted b;
            // The set-up left the chains as the boot does: the system call first, the counters'
            // records (the VBlank counter's first) at priority 1, the interrupt events at 3.
            const uint32_t chains = b.m.ram_word(0x100);
            EXPECT_EQ(b.m.ram_word(chains + 0), 0x463Cu);
            EXPECT_EQ(b.m.ram_word(chains + 8), 0x461Cu);
            EXPECT_EQ(b.m.ram_word(chains + 24), 0x462Cu);
            b.m.load_ram_program(kProgram, program);
            uint64_t before[8];
            psx_kernel_bless_stats(before);
            results[native] = b.call(kProgram, {{A0, r.counter}});
            uint64_t after[8];
            psx_kernel_bless_stats(after);
            EXPECT_EQ(results[native], 0x10305u) << std::hex << results[native];
            // The kernel did the work natively only when it was allowed to.
            if (native) {
                EXPECT_GT(after[3], before[3]);
            } else {
                EXPECT_EQ(after[3], before[3]);
            }
            // The counter's interrupt was acknowledged by the kernel and switched off at the end.
            EXPECT_EQ(i_mask & r.irq_bit, 0u);
        }
        EXPECT_EQ(results[0], results[1]) << r.name;
    }
}

}  // namespace
