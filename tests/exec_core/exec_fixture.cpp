/*
 * Gives each execution-core test a freshly reset guest machine. Every row of the dispatch table
 * enters one shared function, which looks up the handler a test installed for the key being
 * dispatched. Handlers and tests share the globals `g_cpu` and `g_trace`, so the machine serves
 * one test at a time. Handlers must be installed after `SetUp`, which empties the handler map.
 */
#include "tests/exec_core/exec_fixture.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>

#include "runtime/core/dispatcher.h"
#include "runtime/core/interrupt_check.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/kernel_bless.h"
#include "runtime/core/memory.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/core/psx_segment_miss.h"
#include "runtime/core/scheduler.h"
#include "runtime/core/traps.h"
#include "runtime/debug/debug_server.h"
#include "runtime/debug/fntrace.h"
#include "runtime/native/bios_registry.h"

namespace fs = std::filesystem;

CPUState g_cpu;
std::vector<uint32_t> g_trace;

namespace {
std::map<uint32_t, GuestHandler> s_handlers;

// The key comes from the dispatcher's global, not from an argument. A key with no handler does
// nothing and leaves `next_pc` as it was.
void fixture_fn(CPUState* ctx) {
    auto it = s_handlers.find(g_debug_current_func_addr);
    if (it != s_handlers.end()) it->second(ctx);
}

// The first three numbers must agree with the copy in `SetUp`: RAM 0x500 up to 0x4BA0 is filled
// from ROM offset 0x1E4D4, 0x46A0 bytes.
const PsxBiosImage kImage = {0x500, 0x4BA0, 0x1E4D4, 0x30000, 0, 0x80000, 0, 0, "", "FIXTURE", 0, 0};
const PsxBiosKernelBody kBodies[] = {{0x600, 0x600, 0x640}};
// Lies inside the body 0x600 to 0x640 above.
const PsxBiosPatchRange kRanges[] = {{0x620, 0x628}};
}  // namespace

// The fixture's tables stand in for the generated BIOS's: its backend takes the built-in record's
// name, as its dispatch table takes the generated table's.
extern "C" const PsxBiosBackend VesBIOS_psx_bios_backend = {
    &kImage, VesBIOS_psx_dispatch, VesBIOS_psx_dispatch_call, kBodies, 1, 0, kRanges, 1, 0};

#define ROW(k) {k, 0, fixture_fn}
extern "C" const PsxDispatchEntry dispatch_table[] = {
    ROW(kKeyVector80), ROW(kKeyTableA0), ROW(kKeyKernel600), ROW(kKeyRam10000), ROW(kKeyRam10100),
    ROW(kKeyRam10200), ROW(kKeyRam10300), ROW(kKeyRam10400), ROW(kKeyRam10500), ROW(kKeyRam10600),
    ROW(kKeyRom00000), ROW(kKeyRom00180), ROW(kKeyPayload),
};
extern "C" const uint32_t dispatch_table_rows = sizeof dispatch_table / sizeof dispatch_table[0];
namespace {
// The dispatcher searches the fixture's table in place of the built-in BIOS's.
[[maybe_unused]] const bool s_table_registered = (psx_dispatch_table_register(dispatch_table, dispatch_table_rows), true);
}  // namespace

void set_handler(uint32_t key, GuestHandler fn) { s_handlers[key] = fn; }
void poke(uint32_t address, uint32_t value) { psx_host_write_word(address, value); }
// A peek that stores nothing reads as 0.
uint32_t peek_word(uint32_t address) {
    uint32_t v = 0;
    psx_peek_word(address, &v);
    return v;
}
// The copy allows unaligned offsets; the offset must leave four bytes within the image.
uint32_t rom_word(uint32_t offset) {
    uint32_t v;
    std::memcpy(&v, memory_get_bios_ptr() + offset, 4);
    return v;
}

void arm_trace_of_every_dispatch() {
    fntrace_arm_clear();
    fntrace_clear();
    g_insn_log_frozen = 0;  // an earlier null-page dispatch freezes the ring
    fntrace_arm(0xFFFFFFFFu);
}

// Counts from entry 0, so the ring must not have wrapped since it was cleared.
std::vector<uint32_t> traced_dispatch_pcs() {
    std::vector<uint32_t> pcs;
    for (uint64_t q = 0; q < g_fntrace_seq; ++q) pcs.push_back(fntrace_ring_at(q)->pc);
    return pcs;
}

void ExecCoreTest::SetUp() {
    std::vector<uint8_t> rom(512 * 1024);
    // Bytes run 3, 10, 17, 24 and repeat every 256, so a little-endian host reads word 0 as
    // 0x18110A03.
    for (size_t i = 0; i < rom.size(); ++i) rom[i] = uint8_t(i * 7 + 3);
    const std::string bios = temp_dir() + "/bios.bin";
    std::FILE* f = std::fopen(bios.c_str(), "wb");
    std::fwrite(rom.data(), 1, rom.size(), f);
    std::fclose(f);
    memory_init(bios.c_str());
    psx_bios_activate(&VesBIOS_psx_bios_backend);
    // The kernel copy, as the BIOS boot code leaves it.
    std::memcpy(g_psx_ram + 0x500, memory_get_bios_ptr() + 0x1E4D4, 0x4BA0 - 0x500);

    // Must come before the bus is attached, or it would wipe what that stores in the CPU state.
    std::memset(&g_cpu, 0, sizeof g_cpu);
    // Registers are 0 to 31, so 32 names none; the zero left by the memset would name register 0.
    g_cpu.pending_load_reg = 32;
    psx_cpu_attach_bus(&g_cpu);
    g_cpu.gpr[29] = 0x801FFF00;
    memory_set_sr_ptr(&g_cpu.cop0[PSX_COP0_SR]);
    psx_irq_set_cause_ptr(&g_cpu.cop0[PSX_COP0_CAUSE]);
    psx_cycles_reset_for_boot();
    interrupts_init();
    psx_interrupt_check_env_reset();
    psx_traps_env_reset();
    psx_scheduler_reset_for_boot();
    psx_segment_miss_reset();
    debug_server_set_cpu(&g_cpu);
    g_psx_dispatch_depth = 0;
    g_psx_call_bail = 0;
    s_handlers.clear();
    g_trace.clear();
}

void ExecCoreTest::TearDown() {
    fntrace_arm_clear();
    // `dir_` is destroyed after this returns. With an error code, a failed change of folder does
    // not throw.
    std::error_code ec;
    fs::current_path(fs::temp_directory_path(), ec);  // some tests work inside the folder
}
