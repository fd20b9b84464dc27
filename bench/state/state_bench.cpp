// The machine-state image on the real machine (tests/state/churn_machine.h) after 120 frames of the
// guest program state_churn: images per second (items_per_second) of
//   - MachineSaveFast: one whole save of the one memory-to-memory path against a plain copy of as
//     many bytes in the same run (over_image_copy, target at least 0.5);
//   - StateRawCapture: a raw capture into a reused buffer with VRAM tracked by dirty rows and 16
//     rows dirty, as rollback and rewind take one every few frames (floor: 400 a second);
//   - StateRawLoad: loading that raw image back (floor: 400 a second);
//   - StateCompressedSave: the compressed image of a save-state file (floor: 10 a second);
//   - RewindCapture: one rewind capture at the safe point, as every frame with interval 1 takes it:
//     the raw image into the snapshot ring (16 VRAM rows dirty), the 128 x 96 thumbnail sampled from
//     the display and the residency blob, in a history of 50 (floor: 300 a second);
//   - RewindLoad: loading the newest rewind entry: the rollback image, the load, the history trimmed
//     and the machine resynchronised (floor: 300 a second);
//   - ReplayReadSteps: reading a 1,000,000-frame replay file (input changing every 50 frames) with
//     every check and folding its records into steps, records per second (floor: 20 M a second);
//   - RenderPassCheckpoint: the render pass's checkpoint taken and put back once (a pass's save and
//     restore, each device's part through its own section routines), and RenderPassHandCopy: the
//     same with the earlier hand-made copy of those parts (bench/state/hand_copy_checkpoint.cpp),
//     measured in the same run for comparison; checkpoints per second.
// One core; run pinned (taskset -c N). Loads print their timing line to standard error, which the
// benchmark sends to /dev/null while it measures. The rewind benchmarks run on the real machine's
// save-state calls, with the guest's continuation after a load left out (the real one leaves the
// host call chain for the scheduler).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench/state/hand_copy_checkpoint.h"
#include "runtime/gpu/gl/render_pass.h"
#include "runtime/gpu/gpu_vram_dirty.h"
#include "runtime/state/machine_image.h"
#include "runtime/state/machine_save.h"
#include "runtime/state/replay_file.h"
#include "runtime/state/rewind.h"
#include "tests/state/churn_machine.h"

namespace {

using churn_machine::ChurnMachine;

ChurnMachine& machine() {
    static ChurnMachine m;
    static const bool started = [] {
        if (!m.start(GUEST_STATE_CHURN_BIN)) return false;
        m.run(120, 0xFFFF ^ 0x4000);
        return true;
    }();
    if (!started) std::abort();
    return m;
}

// Standard error to /dev/null while a benchmark runs.
class QuietStderr {
public:
    QuietStderr() : saved_(dup(2)) {
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) {
            dup2(null, 2);
            close(null);
        }
    }
    ~QuietStderr() {
        if (saved_ >= 0) {
            dup2(saved_, 2);
            close(saved_);
        }
    }

private:
    int saved_;
};

void StateRawCapture(benchmark::State& state) {
    ChurnMachine& m = machine();
    gpu_vram_dirty_set_tracking(1);
    uint8_t* buffer = nullptr;
    size_t capacity = 0, length = 0;
    boot_state_capture_raw(&m.cpu(), churn_machine::kBios, churn_machine::kEntry, &buffer, &capacity, &length);
    int row = 0;
    for (auto _ : state) {
        gpu_vram_dirty_mark_rows(row, 16);
        row = (row + 16) & 511;
        if (!boot_state_capture_raw(&m.cpu(), churn_machine::kBios, churn_machine::kEntry, &buffer, &capacity,
                                    &length)) {
            state.SkipWithError("capture failed");
            break;
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
    state.counters["image_bytes"] = double(length);
    state.counters["vram_rows"] = double(boot_state_last_vram_dirty_rows());
    gpu_vram_dirty_set_tracking(0);
    std::free(buffer);
}
BENCHMARK(StateRawCapture)->Unit(benchmark::kMicrosecond);

// One whole save of the one memory-to-memory path (machine_save.h) as rewind and rollback take it,
// against one plain copy of as many bytes as the image holds, both timed in this run on the same
// core: over_image_copy is the copy's time over the save's (1: the save costs one copy of its bytes).
void MachineSaveFast(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    ChurnMachine& m = machine();
    gpu_vram_dirty_set_tracking(1);
    MachineSave save{};
    if (!machine_save_take(&save, &m.cpu(), churn_machine::kBios, churn_machine::kEntry, kMachineSaveWhole)) {
        state.SkipWithError("save failed");
        return;
    }
    int row = 0;
    Clock::duration saving{};
    for (auto _ : state) {
        gpu_vram_dirty_mark_rows(row, 16);
        row = (row + 16) & 511;
        const Clock::time_point t0 = Clock::now();
        const int ok = machine_save_take(&save, &m.cpu(), churn_machine::kBios, churn_machine::kEntry,
                                         kMachineSaveWhole);
        saving += Clock::now() - t0;
        if (!ok) {
            state.SkipWithError("save failed");
            break;
        }
    }
    // The plain copy: as many bytes, from one buffer into another, both touched first.
    std::vector<uint8_t> from(save.data, save.data + save.length), to(save.length, 1);
    const int64_t copies = std::max<int64_t>(int64_t(state.iterations()), 50);
    const Clock::time_point c0 = Clock::now();
    for (int64_t i = 0; i < copies; ++i) {
        std::memcpy(to.data(), from.data(), from.size());
        benchmark::ClobberMemory();
    }
    const double copy_s = std::chrono::duration<double>(Clock::now() - c0).count() / double(copies);
    const double save_s = std::chrono::duration<double>(saving).count() / double(std::max<int64_t>(state.iterations(), 1));
    state.SetItemsProcessed(int64_t(state.iterations()));
    state.counters["image_bytes"] = double(save.length);
    state.counters["copy_us"] = copy_s * 1e6;
    state.counters["save_us"] = save_s * 1e6;
    state.counters["over_image_copy"] = save_s > 0 ? copy_s / save_s : 0;
    gpu_vram_dirty_set_tracking(0);
    machine_save_release(&save);
}
BENCHMARK(MachineSaveFast)->Unit(benchmark::kMicrosecond);

void StateRawLoad(benchmark::State& state) {
    ChurnMachine& m = machine();
    const std::vector<uint8_t> image = m.capture_raw();
    QuietStderr quiet;
    for (auto _ : state) {
        if (!boot_state_load_buffer_quiet(image.data(), image.size(), churn_machine::kBios, churn_machine::kEntry,
                                          &m.cpu())) {
            state.SkipWithError("load failed");
            break;
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
    state.counters["image_bytes"] = double(image.size());
}
BENCHMARK(StateRawLoad)->Unit(benchmark::kMicrosecond);

void StateCompressedSave(benchmark::State& state) {
    ChurnMachine& m = machine();
    size_t length = 0;
    for (auto _ : state) {
        uint8_t* data = nullptr;
        if (!boot_state_save_buffer(&m.cpu(), churn_machine::kBios, churn_machine::kEntry, &data, &length)) {
            state.SkipWithError("save failed");
            break;
        }
        std::free(data);
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
    state.counters["image_bytes"] = double(length);
}
BENCHMARK(StateCompressedSave)->Unit(benchmark::kMillisecond);

// Rewind on the real machine with interval 1 and depth 50; the guest does not go on after a load.
void start_rewind() {
    static MachineImageHost host;
    host = *machine_image_host();
    host.save_states.resume_at = [](uint32_t) {};
    machine_image_set_host(&host);
    psx_rewind_reset();
    psx_rewind_set_enabled(1);
    psx_rewind_set_interval(1);
    psx_rewind_set_depth(50);
    QuietStderr quiet;
    psx_rewind_configure(churn_machine::kBios, churn_machine::kEntry);
}

void RewindCapture(benchmark::State& state) {
    ChurnMachine& m = machine();
    start_rewind();
    gpu_vram_dirty_set_tracking(1);
    int row = 0;
    for (auto _ : state) {
        gpu_vram_dirty_mark_rows(row, 16);
        row = (row + 16) & 511;
        psx_rewind_note_frame();
        psx_rewind_poll(&m.cpu(), churn_machine::kEntry);
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
    state.counters["entries"] = double(psx_rewind_snap_count());
    if (psx_rewind_snap_count() == 0) state.SkipWithError("no capture");
    gpu_vram_dirty_set_tracking(0);
    psx_rewind_reset();
}
BENCHMARK(RewindCapture)->Unit(benchmark::kMicrosecond);

void RewindLoad(benchmark::State& state) {
    ChurnMachine& m = machine();
    start_rewind();
    for (int i = 0; i < 5; ++i) {
        psx_rewind_note_frame();
        psx_rewind_poll(&m.cpu(), churn_machine::kEntry);
    }
    QuietStderr quiet;
    for (auto _ : state) {
        psx_rewind_toggle();
        if (!psx_rewind_accept()) {
            state.SkipWithError("nothing to load");
            break;
        }
        psx_rewind_poll(&m.cpu(), churn_machine::kEntry);
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
    state.counters["entries"] = double(psx_rewind_snap_count());
    if (psx_rewind_snap_count() != 5) state.SkipWithError("the history changed");
    psx_rewind_reset();
}
BENCHMARK(RewindLoad)->Unit(benchmark::kMicrosecond);

// A power-on replay of a million frames whose input changes every 50 frames, in a temporary file.
std::FILE* million_frame_replay() {
    static std::vector<ReplayFrameInput> frames(kReplayMaxFrames);
    for (uint32_t f = 0; f < kReplayMaxFrames; ++f)
        frames[f] = ReplayFrameInput{uint16_t((f / 50) & 1 ? 0xFFF7 : 0xFFFF), 0x80808080u};
    ReplayIdentity id{};
    std::memset(id.build, 'a', 40);
    std::strcpy(id.serial, "SLUS-00001");
    std::strcpy(id.bios, "vesbios");
    std::strcpy(id.boot_mode, "hle");
    id.disc_digest_kind = 2;
    static ReplayCheckpoint end{};
    end.frame = kReplayMaxFrames;
    static std::vector<uint8_t> cards(2 * kReplayCardBytes);
    ReplayFileRecord r{};
    r.identity = &id;
    r.frames = frames.data();
    r.frame_count = kReplayMaxFrames;
    r.end_checkpoint = &end;
    r.power_on = 1;
    r.cards = cards.data();
    r.card_mask = 3;
    std::FILE* f = std::tmpfile();
    if (!f || replay_file_write(f, &r)) std::abort();
    return f;
}

void ReplayReadSteps(benchmark::State& state) {
    std::FILE* f = million_frame_replay();
    std::vector<ReplayStep> steps(65536);
    ReplayFileInfo info{};
    for (auto _ : state) {
        std::rewind(f);
        if (const char* bad = replay_file_read(f, &info, steps.data(), uint32_t(steps.size()))) {
            state.SkipWithError(bad);
            break;
        }
        benchmark::DoNotOptimize(info.step_count);
    }
    std::fclose(f);
    state.SetItemsProcessed(int64_t(state.iterations()) * kReplayMaxFrames);
    state.counters["steps"] = double(info.step_count);
    state.counters["records_per_s"] =
        benchmark::Counter(double(state.iterations()) * kReplayMaxFrames, benchmark::Counter::kIsRate);
}
BENCHMARK(ReplayReadSteps)->Unit(benchmark::kMillisecond);

// One save and one restore per iteration, on the real machine's state.
template <int (*Save)(const CPUState*, const char**), void (*Restore)(CPUState*)>
void checkpoint_round(benchmark::State& state) {
    ChurnMachine& m = machine();
    for (auto _ : state) {
        const char* resource = nullptr;
        if (!Save(&m.cpu(), &resource)) {
            state.SkipWithError(resource ? resource : "checkpoint refused");
            break;
        }
        Restore(&m.cpu());
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
void RenderPassCheckpoint(benchmark::State& state) {
    checkpoint_round<render_pass_checkpoint_save, render_pass_checkpoint_restore>(state);
}
void RenderPassHandCopy(benchmark::State& state) {
    checkpoint_round<hand_copy_checkpoint_save, hand_copy_checkpoint_restore>(state);
}
BENCHMARK(RenderPassCheckpoint)->Unit(benchmark::kMicrosecond);
BENCHMARK(RenderPassHandCopy)->Unit(benchmark::kMicrosecond);

}  // namespace
