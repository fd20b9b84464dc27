// Dispatches per second over a fixture table of about 4000 rows, and the cost of the block charge
// and the block-end flush in the common case (scale 1.0, nothing pending).
#include <benchmark/benchmark.h>

#include "runtime/core/dispatcher.h"
#include "runtime/core/generated_code.h"
#include "runtime/core/memory.h"

namespace {

constexpr uint32_t kRows = 3990;
constexpr uint32_t kFirstKey = 0x1FC00000;  // ROM keys: no kernel bless, no RAM folding

uint32_t s_hops;  // functions left before the chain returns
// A generated function reduced to its contract: enter, charge, flush and check at the block end,
// leave to the next function.
void chain_fn(CPUState* ctx) {
    ++g_psx_cyc_bb_defer;
    psx_cpu_charge(5);
    const uint32_t next = s_hops-- ? 0xBFC00000 + ((g_debug_current_func_addr - kFirstKey + 4 * 997) % (4 * kRows)) : 0;
    psx_cyc_batch_flush();
    ctx->next_pc = next;
    psx_cyc_bb_defer_end();
}

}  // namespace

// A table of 3990 consecutive ROM keys, constant data as in a generated BIOS unit.
enum { kCounterBase = __COUNTER__ + 1 };
#define ROW {kFirstKey + 4u * uint32_t(__COUNTER__ - kCounterBase), 0, chain_fn},
#define R10 ROW ROW ROW ROW ROW ROW ROW ROW ROW ROW
#define R100 R10 R10 R10 R10 R10 R10 R10 R10 R10 R10
#define R1000 R100 R100 R100 R100 R100 R100 R100 R100 R100 R100
extern "C" const PsxDispatchEntry dispatch_table[] = {
    R1000 R1000 R1000 R100 R100 R100 R100 R100 R100 R100 R100 R100 R10 R10 R10 R10 R10 R10 R10 R10 R10};
extern "C" const uint32_t dispatch_table_rows = sizeof dispatch_table / sizeof dispatch_table[0];
namespace {
// The dispatcher searches the fixture's table in place of the built-in BIOS's.
[[maybe_unused]] const bool s_table_registered = (psx_dispatch_table_register(dispatch_table, dispatch_table_rows), true);
}  // namespace
static_assert(sizeof dispatch_table / sizeof dispatch_table[0] == kRows);
// The table stands in for the generated BIOS's, and so does this backend record.
namespace {
const PsxBiosImage kImage = {0, 0, 0, 0, 0, 0x80000, 0, 0, "", "BENCH", 0, 0};
}  // namespace
extern "C" const PsxBiosBackend VesBIOS_psx_bios_backend = {
    &kImage, VesBIOS_psx_dispatch, VesBIOS_psx_dispatch_call, nullptr, 0, 0, nullptr, 0, 0};

static void BM_Dispatch(benchmark::State& state) {
    psx_next_service_cycle = ~0ull;  // the device service is measured by the clock's benchmark
    static CPUState cpu;
    psx_cpu_attach_bus(&cpu);
    const uint32_t hops = 1000;
    for (auto _ : state) {
        s_hops = hops;
        psx_dispatch_impl(&cpu, 0xBFC00000, 0);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * (hops + 1));
}
BENCHMARK(BM_Dispatch);

static void BM_CpuCharge(benchmark::State& state) {
    psx_next_service_cycle = ~0ull;
    for (auto _ : state) {
        psx_cpu_charge(7);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_CpuCharge);

static void BM_CpuChargeInline(benchmark::State& state) {
    psx_next_service_cycle = ~0ull;
    for (auto _ : state) {
        psx_cpu_charge_inline(7);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_CpuChargeInline);

static void BM_BatchFlushNothingPending(benchmark::State& state) {
    for (auto _ : state) {
        psx_cyc_batch_flush();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_BatchFlushNothingPending);

static void BM_BatchFlushPending(benchmark::State& state) {
    psx_next_service_cycle = ~0ull;
    for (auto _ : state) {
        g_psx_cyc_batch = 3;
        psx_cyc_batch_flush();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_BatchFlushPending);
