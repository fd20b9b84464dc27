// fixture_runtime.cpp — the contract stand-in of the recompiler tests (see fixture_runtime.h).
#include "tests/recompiler/fixture_runtime.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "runtime/core/generated_code.h"
#include "runtime/core/psx_cycles.h"

// Drives recompiled guest functions over a host RAM array and a ROM vector. Each dispatch folds
// the PC to a table key, bisects the table and calls the function found, whose next_pc becomes the
// following PC. While it runs, the code reaches memory through the context's bus callbacks and
// calls the service hooks, which log to shared globals or throw. Call fixture_reset first: it
// loads the ROM and installs the callbacks.
FixtureLog g_fixture_log;
uint8_t g_fixture_ram[2 * 1024 * 1024];
static std::vector<uint8_t> s_rom;

extern "C" {
uint64_t psx_cycle_count = 0;
uint64_t psx_next_service_cycle = UINT64_MAX;
int psx_in_device_service = 0;
uint32_t g_psx_cyc_batch = 0;
uint32_t g_psx_cyc_batch_limit = 0;
uint32_t* g_psx_cyc_local_acc = nullptr;
uint32_t g_psx_gcs_recip_q16 = kPsxCycleScaleOne;
uint32_t g_psx_gcs_frac = 0;
int g_ls_replay_active = 0;
int g_event_step_conservative = 1;  // every charge takes the slow path, so the log sees it
int g_psx_cyc_bb_defer = 0;
uint32_t g_psx_last_fn_entry = 0;
uint32_t g_debug_last_store_pc = 0;

void psx_devices_service_to_now(void) {}
void psx_cpu_charge_slow(uint32_t n) {
    g_fixture_log.charges.push_back(n);
    psx_cycle_count += n;
}
void psx_cyc_batch_flush(void) { g_psx_cyc_batch = 0; }
// Takes one level off and returns what is left, stopping at 0 when calls are unbalanced.
int psx_cyc_bb_defer_end(void) {
    if (g_psx_cyc_bb_defer > 0) --g_psx_cyc_bb_defer;
    return g_psx_cyc_bb_defer;
}

// Dropping the top three address bits makes the cached and uncached views one: 0x80001000 and
// 0xA0001000 both read RAM offset 0x1000. RAM repeats every 2 MiB below 8 MiB, and an address
// outside RAM and ROM reads as 0. Since v starts at zero, bytes and halfwords come back
// zero-extended.
static uint32_t bus_read(uint32_t a, int width) {
    const uint32_t phys = a & 0x1FFFFFFF;
    const uint8_t* p = nullptr;
    if (phys < 0x00800000) p = &g_fixture_ram[phys & 0x1FFFFF];
    else if (phys >= 0x1FC00000 && phys < 0x1FC80000) p = &s_rom[phys - 0x1FC00000];
    else return 0;
    uint32_t v = 0;
    std::memcpy(&v, p, width);
    return v;
}
// Writes outside RAM, ROM included, are dropped without a report.
static void bus_write(uint32_t a, uint32_t v, int width) {
    const uint32_t phys = a & 0x1FFFFFFF;
    if (phys < 0x00800000) std::memcpy(&g_fixture_ram[phys & 0x1FFFFF], &v, width);
}
static uint32_t rd_word(uint32_t a) { return bus_read(a, 4); }
static uint16_t rd_half(uint32_t a) { return static_cast<uint16_t>(bus_read(a, 2)); }
static uint8_t rd_byte(uint32_t a) { return static_cast<uint8_t>(bus_read(a, 1)); }
static void wr_word(uint32_t a, uint32_t v) { bus_write(a, v, 4); }
static void wr_half(uint32_t a, uint16_t v) { bus_write(a, v, 2); }
static void wr_byte(uint32_t a, uint8_t v) { bus_write(a, v, 1); }

uint32_t psx_native_span_word(CPUState* ctx, uint32_t a) { return ctx->read_word(a); }
uint32_t psx_native_span_half(CPUState* ctx, uint32_t a) { return ctx->read_half(a); }
uint32_t psx_native_span_byte(CPUState* ctx, uint32_t a) { return ctx->read_byte(a); }
void psx_native_store_word(CPUState* ctx, uint32_t a, uint32_t v) {
    g_fixture_log.last_store_pc = g_debug_last_store_pc;
    ctx->write_word(a, v);
}
void psx_native_store_half(CPUState* ctx, uint32_t a, uint32_t v) {
    g_fixture_log.last_store_pc = g_debug_last_store_pc;
    ctx->write_half(a, static_cast<uint16_t>(v));
}
void psx_native_store_byte(CPUState* ctx, uint32_t a, uint32_t v) {
    g_fixture_log.last_store_pc = g_debug_last_store_pc;
    ctx->write_byte(a, static_cast<uint8_t>(v));
}

void psx_check_interrupts_at(CPUState* ctx, uint32_t pc) {
    g_fixture_log.checks.push_back(pc);
    // The PC is logged before the hook runs, and the hook may change registers that the guest code
    // then goes on with.
    if (g_fixture_log.on_check) g_fixture_log.on_check(ctx);
}
int psx_rfe_mark_escape(void) { return ++g_fixture_log.rfe_marks; }
// The comma operator counts the call but returns 0, unlike the mark above, which returns its
// count.
int psx_restore_state_escape(void) { return ++g_fixture_log.restore_escapes, 0; }

// Critical-section enter and exit are served inline, as the runtime does; anything else would be
// a guest exception, which the fixture reports by leaving with next_pc 0.
int psx_syscall(CPUState* ctx) {
    // Logged first, because both paths below clear next_pc.
    g_fixture_log.syscalls.push_back(ctx->next_pc);
    if (ctx->gpr[4] == 1 || ctx->gpr[4] == 2) {
        ctx->gpr[2] = ctx->cop0[12] & 1;
        ctx->next_pc = 0;
        return 0;
    }
    ctx->next_pc = 0;
    return 1;
}
void psx_break(CPUState*, uint32_t code, uint32_t pc) { throw FixtureTrap{"break", 0, pc, code}; }
// No PC is passed in, so the trap reports next_pc, which the caller must have set to the faulting
// instruction.
void psx_arith_overflow(CPUState* ctx) { throw FixtureTrap{"overflow", 0, ctx->next_pc, 0}; }
void psx_unaligned_access(CPUState*, uint32_t address, uint32_t pc) {
    throw FixtureTrap{"unaligned", address, pc, 0};
}
void psx_unknown_dispatch(CPUState* ctx, uint32_t pc, uint32_t key) {
    g_fixture_log.unknown.emplace_back(pc, key);
    // A next_pc of 0 ends the loop in fixture_run.
    ctx->next_pc = 0;
}

uint8_t psx_mult_latency_s(int32_t x) {
    // Complementing a negative value avoids the overflow of negating INT32_MIN. It also shifts the
    // limit by one: -2048 becomes 2047 and costs 7, -2049 becomes 2048 and costs 10.
    const uint32_t y = static_cast<uint32_t>(x < 0 ? ~x : x);
    return y < 0x800 ? 7 : y < 0x100000 ? 10 : 14;
}
uint8_t psx_mult_latency_u(uint32_t y) { return y < 0x800 ? 7 : y < 0x100000 ? 10 : 14; }
void psx_muldiv_set(CPUState*, uint32_t latency) { g_fixture_log.muldiv_sets.push_back(latency); }
void psx_muldiv_stall(CPUState*) { ++g_fixture_log.stalls; }

void VesBIOS_psx_dispatch(CPUState* ctx, uint32_t pc) { fixture_run(*ctx, pc, 0); }
uintptr_t VesBIOS_psx_dispatch_call(CPUState* ctx, uint32_t pc, uint32_t return_pc) {
    fixture_run(*ctx, pc, return_pc);
    return 0;
}
}  // extern "C"

void fixture_reset(CPUState& ctx, const std::string& image_path) {
    std::ifstream in(image_path, std::ios::binary);
    s_rom.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // An unreadable file leaves the vector empty, so this one test catches both a missing image
    // and one of the wrong size.
    if (s_rom.size() != 0x80000) throw std::runtime_error("fixture image missing: " + image_path);
    std::memset(g_fixture_ram, 0, sizeof g_fixture_ram);
    std::memcpy(&g_fixture_ram[0x30000], &s_rom[0xA500], 0x13D44);
    std::memcpy(&g_fixture_ram[0x500], &s_rom[0x1E4D4], 0x46A0);
    // This also removes any on_check hook, so install hooks after the reset.
    g_fixture_log = FixtureLog{};
    psx_cycle_count = 0;
    g_psx_cyc_bb_defer = 0;
    g_psx_last_fn_entry = 0;
    ctx = CPUState{};
    ctx.read_word = rd_word;
    ctx.write_word = wr_word;
    ctx.read_half = rd_half;
    ctx.write_half = wr_half;
    ctx.read_byte = rd_byte;
    ctx.write_byte = wr_byte;
    // General registers run from 0 to 31, so 32 names none of them; the zero left by CPUState{}
    // would name register 0.
    ctx.pending_load_reg = 32;
}

void fixture_poke32(uint32_t address, uint32_t value) { bus_write(address, value, 4); }
uint32_t fixture_peek32(uint32_t address) { return bus_read(address, 4); }

// Payload code is keyed by its ROM address and kernel code by its RAM address, whichever copy
// runs. So 0x80230018 folds to RAM 0x30018 and then to 0x1FC0A518, while 0xBFC1E500 becomes 0x52C.
uint32_t fixture_key(uint32_t pc) {
    uint32_t key = pc & 0x1FFFFFFF;
    if ((pc & 0x1F800000) == 0) {
        key &= 0x1FFFFF;
        if (key >= kPsxPayloadRamLo && key <= kPsxPayloadRamHi) key += kPsxPayloadRamToRom;
    } else if (key >= kPsxKernelRomLo && key <= kPsxKernelRomHi) {
        key -= kPsxKernelRomToRam;
    }
    return key;
}

// Needs keys in ascending order. The bounds are signed so that hi can reach -1, for an empty table
// or a key below the first row.
static PsxGuestFn find_row(uint32_t key) {
    int lo = 0, hi = static_cast<int>(dispatch_table_rows) - 1;
    while (lo <= hi) {
        const int mid = (lo + hi) / 2;
        if (dispatch_table[mid].key == key) return dispatch_table[mid].fn;
        if (dispatch_table[mid].key < key) lo = mid + 1;
        else hi = mid - 1;
    }
    return nullptr;
}

uint32_t fixture_call_row(CPUState& ctx, uint32_t key, uint32_t resume) {
    PsxGuestFn fn = find_row(key);
    if (!fn) throw std::runtime_error("no dispatch row for the key");
    // The function reads this on entry to choose its resume point, then overwrites it with where
    // to go next.
    ctx.next_pc = resume;
    fn(&ctx);
    return ctx.next_pc;
}

// The stop address is compared unfolded, so an alias of it does not end the run. If the limit runs
// out, next_pc holds the PC that was due next.
void fixture_run(CPUState& ctx, uint32_t pc, uint32_t stop, int limit) {
    for (int i = 0; i < limit && pc != 0 && pc != stop; ++i) pc = fixture_call_row(ctx, fixture_key(pc));
    ctx.next_pc = pc;
}
