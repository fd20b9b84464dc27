// bios_fixture.h — the built-in BIOS on the real runtime, for its tests: guest memory loaded from
// the image this build made, the generated backend active, and every bus access of the generated
// code recorded (and, for expansion region 1, answered from a test buffer).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "psx_cpu.h"

namespace bios_test {

struct BusAccess {
    char kind;  // 'r' read, 'w' write
    int width;  // 1, 2, 4
    uint32_t phys;
    uint32_t value;
};

// A return address with no code: a routine under test is called with ra = kReturn and the run
// stops when control reaches it.
inline constexpr uint32_t kReturn = 0x80007FF0;

class Machine {
public:
    // Loads `image` (the built image when empty) into guest ROM, clears RAM and the context.
    explicit Machine(const std::string& image = "");
    // Unhooks the interrupt controller's cause register and the bus's status register from this
    // context, so that no later test's interrupt writes into a machine that is gone.
    ~Machine();
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    CPUState cpu{};
    std::vector<BusAccess> log;
    // Bytes served for reads of expansion region 1 (0x1F000000 + offset); others read as 0xFF.
    std::vector<uint8_t> expansion1;
    // When set, asked first for every read (physical address, width): true with `value` filled
    // answers the read in place of the bus (a device state the test needs, such as a GPU status).
    std::function<bool(uint32_t phys, int width, uint32_t& value)> answer;

    // Runs the generated code from `entry` until the next guest PC is `stop`; false when the run
    // ended elsewhere (next_pc then holds the PC that had no row, or 0) or took more than
    // `max_hops` dispatches. RAM code loaded by load_ram_program runs in the interpreter.
    bool run(uint32_t entry, uint32_t stop = kReturn);
    int max_hops = 10000000;
    // When set, run() hands every RAM PC to the interpreter, the kernel's and the shell's too
    // (with the kernel bless off, so that the interpreter hands no kernel row back to native
    // code either); ROM PCs, which the interpreter does not run, go on in their generated code.
    bool interpret_ram = false;
    // Routines run() does not enter (by physical entry): the run goes on at the mapped address, or
    // for 0 returns at once with v0 = 0 (a neighbour not under test, such as a drive set-up).
    std::map<uint32_t, uint32_t> redirect;
    // Copies a raw guest program into RAM at `address` (KSEG0) and lets run() interpret it: the
    // test's own routines that ROM code calls (output routines, compare functions).
    void load_ram_program(uint32_t address, const std::vector<uint8_t>& bytes);
    // Puts back the bus callbacks that record every access (after a step that attached the plain
    // bus, such as boot_set_up).
    void record_accesses();
    // Calls a routine: ra = kReturn, then run.
    bool call(uint32_t entry, std::vector<std::pair<int, uint32_t>> regs = {}, uint32_t stop = kReturn);

    uint8_t* ram() const;
    uint32_t ram_word(uint32_t address) const;
    void set_ram_word(uint32_t address, uint32_t value);
    void set_ram_bytes(uint32_t address, const std::string& bytes);  // with a NUL after them
    const uint8_t* rom() const;
    uint32_t rom_word(uint32_t offset) const;

    // Accesses of one kind to physical addresses in [lo, hi).
    std::vector<BusAccess> accesses(char kind, uint32_t lo, uint32_t hi) const;
    // The bytes written to the debug port 0x1F802080, in order.
    std::string debug_port_text() const;

private:
    uint32_t ram_program_end_ = 0;  // physical end of the RAM code run() may interpret
};

// The kernel in RAM as the boot installs it: its copy at 0x500 (with the B0 and C0 tables), the
// A0 table at 0x200 and the A0, B0 and C0 call vectors at 0xA0 (interpreted as RAM code).
void install_kernel(Machine& m);
// The file-system start-up in console mode 0 on a machine with the kernel installed, as the boot
// runs it: the console on descriptors 0 and 1 (its output on the debug port), the CD-ROM and the
// memory-card devices. The bus log is cleared afterwards: a test sees its own accesses only.
void start_files(Machine& m);

// Calls `entry` through the runtime's dispatcher (its hooks, the vector stubs, the table, the
// interpreter) with ra = kReturn and sp = 0x801FFF00, and expects sp back; v0.
uint32_t dispatch_call(Machine& m, uint32_t entry, const std::vector<std::pair<int, uint32_t>>& regs = {});

// The boot's installation and the kernel's service set-up on `m`, as the boot flow does them, with
// the runtime's cycle count, interrupt controller and root counters reset and the plain bus (no
// access log): the kernel with its A0 table, the call vectors and the A0 redirection, the
// exception vector and default exit, then the kernel heap, the handler chains, the system-call
// handler, the interrupt events, event (16) and thread tables and the counters.
void boot_set_up(Machine& m);

// One differential case: a kernel or shell routine (by run address) from one state.
struct Case {
    const char* name;
    uint32_t entry;
    std::vector<std::pair<int, uint32_t>> regs;
    std::function<void(Machine&)> setup;        // after the RAM code is in place
    std::function<void(const Machine&)> check;  // on the native run's end state
    uint32_t stop = kReturn;
};

// Runs the case twice from the same state, with the kernel at RAM 0x500 and the shell at
// 0x80030000: natively (the generated code) and in the interpreter on the RAM copy (with
// PSX_KERNEL_BLESS=0, so that no kernel row runs natively). Both must
// reach the stop with the same registers, HI/LO, RAM and next PC; cycles differ by design.
void expect_same(const Case& c);

// PSX_KERNEL_BLESS=0 for its lifetime: the runtime interprets every kernel row.
struct KernelBlessOff {
    KernelBlessOff();
    ~KernelBlessOff();
};

// The ELF symbol table of the built image: name -> run address.
uint32_t symbol(const std::string& name);
// The same for the function symbols of another guest ELF file.
uint32_t elf_symbol(const char* elf, const std::string& name);
// The size in bytes of a routine of the built image.
uint32_t symbol_size(const std::string& name);
std::vector<uint8_t> built_image();

}  // namespace bios_test
