// bios_fixture.cpp — see bios_fixture.h.
#include "tests/bios/bios_fixture.h"
#include "tests/support/switches.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>

#include <gtest/gtest.h>

#include "generated/bios/vesbios.h"
#include "runtime/core/dirty_ram.h"
#include "runtime/core/dirty_ram_interp.h"
#include "runtime/core/dispatcher.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/kernel_bless.h"
#include "runtime/core/memory.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/core/traps.h"
#include "runtime/devices/timers.h"
#include "runtime/native/bios_registry.h"
#include "tests/support/test_files.h"
#include "tools/recompiler/program.h"
#include "vesbios_layout.h"

namespace bios_test {
namespace {

// Runs BIOS routines on a simulated console, logs every bus access made through its recorders, and
// compares generated code with the interpreter. The bus hooks are plain functions that carry no
// context, so the Machine they log to and the real bus functions behind them live in these shared
// variables. The constructor saves the real functions and installs the recorders; run then steps
// from one guest address to the next until the stop address. Guest RAM is shared as well, so
// expect_same runs its two Machines one after the other and compares copies of their final state.
Machine* s_current;
PsxReadWordFn s_rw;
PsxWriteWordFn s_ww;
PsxReadHalfFn s_rh;
PsxWriteHalfFn s_wh;
PsxReadByteFn s_rb;
PsxWriteByteFn s_wb;

bool in_expansion1(uint32_t phys) { return phys >= 0x1F000000 && phys < 0x1F800000; }

// Builds the value lowest byte first; bytes past the end of the expansion1 contents read as 0xFF.
// With contents of the single byte 0x12, a halfword read at 0x1F000000 gives 0xFF12.
uint32_t expansion1_read(uint32_t phys, int width) {
    uint32_t v = 0;
    for (int i = 0; i < width; ++i) {
        const uint32_t off = phys - 0x1F000000 + uint32_t(i);
        const uint8_t b = off < s_current->expansion1.size() ? s_current->expansion1[off] : 0xFF;
        v |= uint32_t(b) << (8 * i);
    }
    return v;
}

template <int W, typename F>
uint32_t recorded_read(F real, uint32_t a) {
    const uint32_t phys = a & 0x1FFFFFFF;
    uint32_t v = 0;
    // The test's answer hook goes first, then the expansion contents, and only then the real bus.
    // A read served by either of the first two never reaches the real function, so it has no side
    // effect there.
    if (!(s_current->answer && s_current->answer(phys, W, v))) v = in_expansion1(phys) ? expansion1_read(phys, W) : real(a);
    s_current->log.push_back({'r', W, phys, v});
    return v;
}
template <int W, typename F, typename T>
void recorded_write(F real, uint32_t a, T v) {
    // Logged before the write is carried out, so it precedes any access that the write itself sets
    // off.
    s_current->log.push_back({'w', W, a & 0x1FFFFFFF, uint32_t(v)});
    real(a, v);
}

uint32_t rw(uint32_t a) { return recorded_read<4>(s_rw, a); }
uint16_t rh(uint32_t a) { return uint16_t(recorded_read<2>(s_rh, a)); }
uint8_t rb(uint32_t a) { return uint8_t(recorded_read<1>(s_rb, a)); }
void ww(uint32_t a, uint32_t v) { recorded_write<4>(s_ww, a, v); }
void wh(uint32_t a, uint16_t v) { recorded_write<2>(s_wh, a, v); }
void wb(uint32_t a, uint8_t v) { recorded_write<1>(s_wb, a, v); }

}  // namespace

Machine::Machine(const std::string& image) {
    // A PC without code ends the run instead of the process.
    set_switch("PSX_FAIL_FAST_UNKNOWN_DISPATCH", "0");
    psx_traps_env_reset();
    memory_init(image.empty() ? VESBIOS_IMAGE_FILE : image.c_str());
    std::memset(memory_get_ram_ptr(), 0, 0x200000);
    EXPECT_TRUE(psx_bios_activate(&VesBIOS_psx_bios_backend));
    psx_cpu_attach_bus(&cpu);
    memory_set_sr_ptr(&cpu.cop0[PSX_COP0_SR]);  // cache isolation follows this context's SR
    // Register numbers run from 0 to 31, so 32 means that no load is pending.
    cpu.pending_load_reg = 32;
    cpu.last_load_reg = 32;
    // Saved after the bus is attached and before the recorders go in; saved any later, each
    // recorder would call itself without end.
    s_rw = cpu.read_word, s_ww = cpu.write_word, s_rh = cpu.read_half;
    s_wh = cpu.write_half, s_rb = cpu.read_byte, s_wb = cpu.write_byte;
    record_accesses();
}

// Both pointers lead into this object's cpu and would dangle after it. A newer Machine may already
// be the current one, so s_current is cleared only if it is still this one.
Machine::~Machine() {
    psx_irq_set_cause_ptr(nullptr);
    memory_set_sr_ptr(nullptr);
    if (s_current == this) s_current = nullptr;
}

// Leaves the saved real functions alone, so it can be called again, for example after the bus has
// been re-attached, without wrapping a recorder in a recorder.
void Machine::record_accesses() {
    cpu.read_word = rw, cpu.write_word = ww, cpu.read_half = rh;
    cpu.write_half = wh, cpu.read_byte = rb, cpu.write_byte = wb;
    s_current = this;
}

// True only if the stop address was reached. Otherwise cpu.next_pc tells where the run ended: the
// address that could not be run, the address due next when max_hops ran out, or 0 if a routine
// left no next address.
bool Machine::run(uint32_t entry, uint32_t stop) {
    // The dispatcher's own loop, one hop at a time, so that the run can stop at any address (the
    // dispatcher's nested call stops only where the stack is back at its entry).
    s_current = this;
    uint32_t pc = entry;
    for (int hops = 0; hops < max_hops; ++hops) {
        if (pc == stop || pc == kReturn) break;  // kReturn holds no code, in either mode
        // Keyed by physical address, so one entry covers every segment. A target of 0 stands for a
        // routine that returns 0 at once to the address in r31. A redirect uses up a hop too, so a
        // circular one ends at max_hops. The stop test comes first, so a redirect placed on the
        // stop address is not taken.
        if (const auto r = redirect.find(pc & 0x1FFFFFFF); r != redirect.end()) {
            if (r->second == 0) cpu.gpr[2] = 0;
            pc = r->second != 0 ? r->second : cpu.gpr[31];
            continue;
        }
        const uint32_t key = psx_dispatch_table_key(pc);
        PsxGuestFn fn = psx_dispatch_table_find(key);
        // As the dispatcher: with the kernel bless off, the kernel's rows run in the interpreter.
        const bool kernel_interpreted =
            fn && key >= kPsxKernelRamLo && key <= kPsxKernelRamHi && !psx_kernel_bless_dispatchable(key);
        const bool ram = (pc & 0x1FFFFFFF) < 0x800000;  // RAM and its mirrors
        // Three cases are interpreted: kernel rows with the bless off, all RAM code when
        // interpret_ram is set, and addresses without generated code below the end of the highest
        // loaded RAM program.
        const bool interpreted = kernel_interpreted || (interpret_ram && ram) ||
                                 (!fn && ram_program_end_ > 0 && (pc & 0x1FFFFFFF) < ram_program_end_);
        // Cleared first so that a routine which sets no next address is noticed below, instead of
        // the old value being followed.
        cpu.next_pc = 0;
        if (interpreted) {
            if (!dirty_ram_dispatch(&cpu, pc, stop)) {
                cpu.next_pc = pc;
                return false;
            }
        } else if (!fn) {
            cpu.next_pc = pc;
            return false;
        } else {
            fn(&cpu);
        }
        if (cpu.next_pc == 0) return false;
        pc = cpu.next_pc;
    }
    cpu.next_pc = pc;
    return pc == stop;
}

void Machine::load_ram_program(uint32_t address, const std::vector<uint8_t>& bytes) {
    const uint32_t phys = address & 0x1FFFFF;
    std::memcpy(ram() + phys, bytes.data(), bytes.size());
    dirty_ram_mark_executable_range(phys, uint32_t(bytes.size()));
    // A high-water mark, not a list of ranges. The 0x30 bytes that install_kernel loads at 0xA0
    // put it at 0xD0 if nothing higher was loaded.
    ram_program_end_ = std::max(ram_program_end_, phys + uint32_t(bytes.size()));
}

bool Machine::call(uint32_t entry, std::vector<std::pair<int, uint32_t>> regs, uint32_t stop) {
    // A stack pointer that is already set is kept, and regs may replace it. r31 is written last,
    // so a value for it in regs has no effect.
    if (cpu.gpr[29] == 0) cpu.gpr[29] = 0x801FFF00;
    for (auto [r, v] : regs) cpu.gpr[r] = v;
    cpu.gpr[31] = kReturn;
    return run(entry, stop);
}

uint8_t* Machine::ram() const { return memory_get_ram_ptr(); }
uint32_t Machine::ram_word(uint32_t a) const {
    uint32_t v;
    std::memcpy(&v, ram() + (a & 0x1FFFFF), 4);
    return v;
}
void Machine::set_ram_word(uint32_t a, uint32_t v) { std::memcpy(ram() + (a & 0x1FFFFF), &v, 4); }
void Machine::set_ram_bytes(uint32_t a, const std::string& bytes) {
    // The extra byte is the terminating zero: "abc" writes four bytes.
    std::memcpy(ram() + (a & 0x1FFFFF), bytes.c_str(), bytes.size() + 1);
}
const uint8_t* Machine::rom() const { return memory_get_bios_ptr(); }
uint32_t Machine::rom_word(uint32_t off) const {
    uint32_t v;
    std::memcpy(&v, rom() + off, 4);
    return v;
}

// Selects by start address within [lo, hi). A word access that starts two bytes below lo is left
// out although it overlaps the range.
std::vector<BusAccess> Machine::accesses(char kind, uint32_t lo, uint32_t hi) const {
    std::vector<BusAccess> out;
    for (const BusAccess& a : log)
        if (a.kind == kind && a.phys >= lo && a.phys < hi) out.push_back(a);
    return out;
}

std::string Machine::debug_port_text() const {
    std::string s;
    for (const BusAccess& a : accesses('w', 0x1F802080, 0x1F802081)) s += char(a.value);
    return s;
}

void install_kernel(Machine& m) {
    std::memcpy(m.ram() + 0x500, m.rom() + 0x1E4D4, 0x46A0);
    // The source, 0x464C to 0x494C, lies inside the kernel just copied to 0x500 to 0x4BA0, so that
    // copy must come first. The destination ends at 0x500, right below the kernel.
    std::memcpy(m.ram() + 0x200, m.ram() + 0x464C, 0x300);
    m.load_ram_program(0x800000A0, std::vector<uint8_t>(m.rom() + 0x6960, m.rom() + 0x6990));
}

void start_files(Machine& m) {
    const uint32_t sp = m.cpu.gpr[29];
    m.cpu.gpr[29] = 0x801FFF00;
    EXPECT_TRUE(m.call(0xBFC04080, {{4, 0}})) << "file-system start-up";
    EXPECT_EQ(m.ram_word(0x623C + 44), 2u) << "descriptor 1 open for output";
    m.cpu.gpr[29] = sp;
    // Tests then see only their own accesses, not those of the start-up.
    m.log.clear();
}

constexpr uint32_t kRamBytes = 0x200000;

namespace {

// Holds copies because the next Machine clears the same guest RAM.
struct Outcome {
    CPUState cpu{};
    std::vector<uint8_t> ram;
    bool reached = false;
};

// The BIOS's RAM code in place: the kernel at 0x500 and the shell at 0x80030000.
void load_ram_code(Machine& m) {
    std::memcpy(m.ram() + 0x500, m.rom() + 0x1E4D4, 0x46A0);
    std::memcpy(m.ram() + 0x30000, m.rom() + 0xA500, 0x13D44);
}

Outcome run(const Case& c, bool native, const std::function<void(const Machine&)>& check) {
    Machine m;
    load_ram_code(m);
    m.cpu.gpr[29] = 0x801FFF00;
    m.cpu.gpr[31] = kReturn;
    // Applied after the default stack pointer and return address, so a case can replace either;
    // its setup runs last and sees them all.
    for (auto [r, v] : c.regs) m.cpu.gpr[r] = v;
    if (c.setup) c.setup(m);
    Outcome o;
    if (native) {
        o.reached = m.run(c.entry, c.stop);
    } else {
        // The interpreter: every RAM PC it hands back is interpreted again until the stop; ROM
        // routines, which it does not run, stay generated in both runs.
        KernelBlessOff off;
        dirty_ram_mark_executable_range(0x500, 0x46A0);
        dirty_ram_mark_executable_range(0x30000, 0x13D44);
        m.interpret_ram = true;
        // Interpreted code may come back to the loop far more often than generated code, so it
        // gets a larger hop budget.
        m.max_hops = 1000000;
        o.reached = m.run(c.entry, c.stop);
    }
    // Runs even if the stop was not reached.
    if (check) check(m);
    o.cpu = m.cpu;
    o.ram.assign(m.ram(), m.ram() + kRamBytes);
    return o;
}

}  // namespace

// The case's check sees the generated run only. Registers, hi, lo, next_pc and all of RAM are
// compared; r0, cop0 and the access logs are not.
void expect_same(const Case& c) {
    SCOPED_TRACE(c.name);
    const Outcome gen = run(c, true, c.check);
    const Outcome interp = run(c, false, nullptr);
    ASSERT_TRUE(gen.reached) << "native run stopped at 0x" << std::hex << gen.cpu.next_pc;
    ASSERT_TRUE(interp.reached) << "interpreted run stopped at 0x" << std::hex << interp.cpu.next_pc;
    for (int r = 1; r < 32; ++r) EXPECT_EQ(gen.cpu.gpr[r], interp.cpu.gpr[r]) << "r" << r;
    EXPECT_EQ(gen.cpu.hi, interp.cpu.hi);
    EXPECT_EQ(gen.cpu.lo, interp.cpu.lo);
    EXPECT_EQ(gen.cpu.next_pc, interp.cpu.next_pc);
    size_t diffs = 0, first = 0;
    // Counts every difference but keeps the first address: bytes differing at 0x100 and 0x104 give
    // a count of 2 and first 0x100.
    for (size_t i = 0; i < kRamBytes; ++i)
        if (gen.ram[i] != interp.ram[i] && diffs++ == 0) first = i;
    EXPECT_EQ(diffs, 0u) << "first differing RAM byte at 0x" << std::hex << first;
}

namespace {
// Each ELF path is read once and kept for the whole process, so returned pointers stay valid. If a
// name occurs twice, the later entry wins. A missing name fails the test and gives null, which the
// callers turn into 0.
const RcFunctionEntry* elf_function(const char* elf, const std::string& name) {
    static std::map<std::string, std::map<std::string, RcFunctionEntry>> tables;
    auto [table, fresh] = tables.try_emplace(elf);
    if (fresh) {
        std::vector<RcFunctionEntry> fns;
        std::string err;
        EXPECT_TRUE(rc_read_elf_functions(elf, fns, err)) << err;
        for (const RcFunctionEntry& f : fns) table->second[f.name] = f;
    }
    const auto it = table->second.find(name);
    EXPECT_NE(it, table->second.end()) << name;
    return it == table->second.end() ? nullptr : &it->second;
}
}  // namespace

uint32_t elf_symbol(const char* elf, const std::string& name) {
    const RcFunctionEntry* f = elf_function(elf, name);
    return f ? f->pc : 0;
}

uint32_t symbol_size(const std::string& name) {
    const RcFunctionEntry* f = elf_function(VESBIOS_ELF_FILE, name);
    return f ? f->size : 0;
}

uint32_t symbol(const std::string& name) { return elf_symbol(VESBIOS_ELF_FILE, name); }

// The reset follows the change of switch, here and in the destructor. The destructor unsets the
// switch instead of restoring an earlier value, so these scopes must not be nested.
KernelBlessOff::KernelBlessOff() {
    set_switch("PSX_KERNEL_BLESS", "0");
    psx_kernel_bless_reset_for_boot();
}
KernelBlessOff::~KernelBlessOff() {
    set_switch("PSX_KERNEL_BLESS", nullptr);
    psx_kernel_bless_reset_for_boot();
}

// Goes through the dispatcher's nested call, not run, so redirect, interpret_ram and max_hops do
// not apply. Unlike in call, the stack pointer is set after regs, and finding it unchanged
// afterwards is the sign that the routine returned.
uint32_t dispatch_call(Machine& m, uint32_t entry, const std::vector<std::pair<int, uint32_t>>& regs) {
    for (auto [r, v] : regs) m.cpu.gpr[r] = v;
    m.cpu.gpr[31] = kReturn;
    m.cpu.gpr[29] = 0x801FFF00;
    VesBIOS_psx_dispatch_call(&m.cpu, entry, kReturn);
    EXPECT_EQ(m.cpu.gpr[29], 0x801FFF00u) << "the call to 0x" << std::hex << entry << " came back";
    return m.cpu.gpr[2];
}

void boot_set_up(Machine& m) {
    enum { A0 = 4, A1 = 5, T1 = 9 };
    psx_cycles_set_devices(nullptr);
    psx_cycles_reset_for_boot();
    interrupts_init();
    timers_init();
    psx_irq_set_cause_ptr(&m.cpu.cop0[13]);
    // Attaching the bus puts the plain access functions back into the cpu, so nothing is logged
    // from here until record_accesses is called again.
    psx_cpu_attach_bus(&m.cpu);
    auto service = [&](uint32_t vector, uint32_t n, std::vector<std::pair<int, uint32_t>> regs = {}) {
        // The service number travels in t1 and is added last, so it overrides any t1 in regs.
        regs.push_back({T1, n});
        dispatch_call(m, vector, regs);
    };
    dispatch_call(m, VB_F_1FC05E10);
    dispatch_call(m, VB_F_1FC05E54);
    dispatch_call(m, VB_F_1FC05B24);
    dirty_ram_mark_executable_range(0x500, 0x46A0);  // the kernel is code, as the boot loads it
    service(0xC0, 0x1C);
    service(0xC0, 0x07);
    service(0xB0, 0x18);
    // The remaining steps start with no interrupt enabled or pending.
    i_mask = 0;
    i_stat = 0;
    service(0xC0, 0x08, {{A0, 0x8DDC}, {A1, 0x2000}});
    dispatch_call(m, VB_F_1FC06A38);
    service(0xC0, 0x01, {{A0, 0}});
    service(0xC0, 0x0C, {{A0, 3}});
    dispatch_call(m, VB_F_1FC05578, {{A0, 16}});
    dispatch_call(m, VB_F_1FC06728, {{A0, 1}, {A1, 4}});
    service(0xC0, 0x00, {{A0, 1}});
}

std::vector<uint8_t> built_image() {
    return read_bytes(VESBIOS_IMAGE_FILE);
}

}  // namespace bios_test
