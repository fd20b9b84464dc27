// Snapshots per second the emulation thread can take (a copy of 2 MiB of RAM and the 1.25 MiB of
// evidence maps), and commits per second a writer thread can make of a snapshot with 64 KiB of
// executed code (the file, its signature, the history copy and the renames, each forced to disk).
// The commits write below the system's temporary folder.
#include <benchmark/benchmark.h>

#include <cstring>

#include "runtime/core/dirty_ram_interp.h"
#include "runtime/core/memory.h"
#include "runtime/native/overlay_capture.h"
#include "runtime/native/overlay_preserve.h"
#include "tests/support/test_files.h"

namespace {

// Guest RAM with a byte pattern, and every word of 64 KiB at 0x80000 executed (some of them entered).
void plant_code() {
    uint8_t* ram = memory_get_ram_ptr();
    for (uint32_t i = 0; i < g_psx_ram_size; ++i) ram[i] = uint8_t(i * 131 + (i >> 9));
    for (uint32_t w = 0x80000 / 4; w < 0x90000 / 4; ++w) {
        g_dirty_ram_exec_pc_bitmap[w >> 5] |= 1u << (w & 31);
        if (w % 16 == 0) {
            g_dirty_ram_dispatch_pc_bitmap[w >> 5] |= 1u << (w & 31);
            g_dirty_ram_dispatch_seg_bitmap[kDirtyRamWordBitmapWords + (w >> 5)] |= 1u << (w & 31);
        }
    }
    for (uint32_t page = 0x80; page < 0x90; ++page) g_dirty_ram_exec_page_bitmap[page >> 5] |= 1u << (page & 31);
}

void CaptureSnapshotCreate(benchmark::State& state) {
    plant_code();
    for (auto _ : state) {
        CaptureSnapshot* s = capture_snapshot_create(0, g_psx_ram_size);
        benchmark::DoNotOptimize(s);
        capture_snapshot_free(s);
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(CaptureSnapshotCreate)->Unit(benchmark::kMicrosecond);

void CaptureWriteCommit(benchmark::State& state) {
    TempDir dir("vessik-capture-bench");
    overlay_capture_set_path((dir / "overlay_captures.json").c_str());
    plant_code();
    CaptureSnapshot* s = capture_snapshot_create(0, g_psx_ram_size);
    uint32_t n = 0;
    for (auto _ : state) {
        std::memcpy(s->ram + 0x80000, &++n, 4);  // a new content each time: a new history file
        s->sequence = capture_next_sequence();
        if (capture_write_snapshot(s, "autocap") == 0) state.SkipWithError("commit failed");
    }
    capture_snapshot_free(s);
    preserve_writer_stop();
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(CaptureWriteCommit)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
