// launcher_model_bench — throughput of the launcher's checksums over 64 MiB (bytes_per_second),
// each beside the routine it is measured against in the same run (zlib's CRC-32, the tree's
// incremental SHA-256), launcher_model_init for a full PlayStation description (inits_per_second),
// the IPS and BPS appliers over 16 MiB images (bytes_per_second), and the job poll while the worker
// reports progress without pause (items_per_second: polls).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include <memory>
#include <random>
#include <vector>

#include <zlib.h>

#include "launcher/model/holvanui_checksum.h"
#include "launcher/model/launcher_jobs.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/launcher_patch.h"
#include "libs/mod/hvmod_sha256.h"
#include "tests/launcher/launcher_model_fixture.h"
#include "tests/launcher/launcher_patch_writer.h"

namespace {

// Times checksums, patch appliers, model initialisation and job polling, with inputs prepared
// outside the timed loops. The checksums share one lazily built random buffer, so their rates
// compare on the same bytes, and the patch benchmarks copy its first 16 MiB as their source. Both
// patches go through one apply loop that also frees the output. The polling benchmark shares a
// stop flag with its job and has to end that job before its host and model go out of scope.
constexpr size_t kBytes = size_t(64) << 20;

const std::vector<uint8_t>& buffer() {
    // Built by the first caller and kept for the whole run. The fixed seed gives the same bytes in
    // every run, and each one is the low 8 bits of a generator draw.
    static const std::vector<uint8_t> data = [] {
        std::vector<uint8_t> d(kBytes);
        std::mt19937 rng(7);
        for (uint8_t& b : d) b = uint8_t(rng());
        return d;
    }();
    return data;
}

// Fetches the buffer before the loop, so filling it is not timed, then calls f once per iteration
// on all 64 MiB. The loop keeps no result, so f itself has to hand its digest to DoNotOptimize or
// the work could be removed.
template <typename F>
void over_buffer(benchmark::State& state, F&& f) {
    const std::vector<uint8_t>& data = buffer();
    for (auto _ : state) f(data);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}

void Crc32(benchmark::State& state) {
    over_buffer(state, [](const std::vector<uint8_t>& d) {
        benchmark::DoNotOptimize(holvanui_crc32_compute(d.data(), d.size()));
    });
}
void ZlibCrc32(benchmark::State& state) {
    over_buffer(state, [](const std::vector<uint8_t>& d) {
        // crc32_z takes a size_t length, and 0 is the CRC-32 of no bytes, the value to start from.
        benchmark::DoNotOptimize(crc32_z(0L, d.data(), d.size()));
    });
}
void Sha1(benchmark::State& state) {
    over_buffer(state, [](const std::vector<uint8_t>& d) {
        uint8_t out[20];
        holvanui_sha1_compute(d.data(), d.size(), out);
        benchmark::DoNotOptimize(out);
    });
}
void Sha256(benchmark::State& state) {
    over_buffer(state, [](const std::vector<uint8_t>& d) {
        uint8_t out[32];
        holvanui_sha256_compute(d.data(), d.size(), out);
        benchmark::DoNotOptimize(out);
    });
}
void TreeSha256(benchmark::State& state) {
    over_buffer(state, [](const std::vector<uint8_t>& d) {
        // A finished context cannot simply go on to the next message, so each iteration starts a
        // new one. The whole buffer goes in as a single update, which matches the one-shot routine
        // above.
        hvmod_sha256_ctx ctx;
        hvmod_sha256_init(&ctx);
        hvmod_sha256_update(&ctx, d.data(), d.size());
        uint8_t out[32];
        hvmod_sha256_final(&ctx, out);
        benchmark::DoNotOptimize(out);
    });
}

void ModelInit(benchmark::State& state) {
    static const char* const shortcuts[] = {"Fast-forward", "Rewind", "Save state", "Load state"};
    static const int32_t keys[16] = {1, 2, 3, 4};
    static const int32_t pads[16] = {5, 6, 7, 8};
    PsxHost host;  // the game description as this program fills it
    host.info.multitap_analog_flag = 1;
    host.info.host_shortcut_labels = shortcuts;
    host.info.host_shortcut_count = 4;
    host.info.key_defaults = keys;
    host.info.pad_defaults = pads;
    host.settings.window_size = 1000;
    host.settings.deadzone[0] = 23;
    const HolvanLauncherCGameInfo& info = host.info;
    const HolvanLauncherCSettings& settings = host.settings;
    // One model is reused, which keeps its allocation out of the timing. From the second iteration
    // on, init overwrites a model that is already filled.
    auto model = std::make_unique<LauncherModel>();
    for (auto _ : state) {
        launcher_model_init(model.get(), &settings, &info, nullptr);
        benchmark::DoNotOptimize(model->players);
    }
    // kIsRate divides the count by the measured time: 500 inits in 0.25 s are reported as 2,000
    // per second.
    state.counters["inits_per_second"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}


constexpr size_t kImage = size_t(16) << 20;

// The caller chooses counted, the bytes credited per iteration; both callers pass the 16 MiB image
// size, not the patch size. The applier hands over a buffer that is released with free, and that
// release is part of the timed work.
void apply_bench(benchmark::State& state, const Bytes& source, const Bytes& patch, size_t counted) {
    for (auto _ : state) {
        uint8_t* out = nullptr;
        size_t size = 0;
        if (!rom_patch_apply(source.data(), source.size(), patch.data(), patch.size(), &out, &size)) {
            // SkipWithError does not leave the loop by itself, hence the break.
            state.SkipWithError("patch refused");
            break;
        }
        benchmark::DoNotOptimize(out);
        std::free(out);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(counted));
}

// 50,000 records of 16 bytes (every fifth a run) spread over a 16 MiB source.
void PatchIps(benchmark::State& state) {
    // Static, because the library may call this function several times while it settles on an
    // iteration count, and the copy and the patch need building only once.
    static const Bytes source(buffer().begin(), buffer().begin() + long(kImage));
    static const Bytes patch = [] {
        IpsWriter w;
        const Bytes data(16, 0x5A);
        // 16,777,216 / 50,000 gives a step of 335, so 319 source bytes stay untouched between
        // records. The last record starts at 16,749,665 and ends inside the image, and no offset
        // equals 4,542,278, which IPS would read as its EOF marker.
        const size_t step = kImage / 50000;
        for (size_t i = 0; i < 50000; ++i) {
            if (i % 5 == 4) w.run(i * step, 16, uint8_t(i));
            else w.data(i * step, data);
        }
        return w.end();
    }();
    apply_bench(state, source, patch, source.size());
}

// A 16 MiB target from source reads, source copies, patch bytes and overlapping target copies.
void PatchBps(benchmark::State& state) {
    static const Bytes source(buffer().begin(), buffer().begin() + long(kImage));
    // Filled by the patch initialiser below, so it has to be declared first.
    static Bytes target;
    static const Bytes patch = [] {
        BpsWriter w;
        target.clear();
        size_t pos = 0;
        // BPS stores each copy offset relative to where the previous copy of the same kind ended.
        // These two cursors track those ends.
        int64_t source_rel = 0, target_rel = 0;
        const size_t chunk = 4096;
        for (size_t i = 1; pos < kImage; ++i) {  // from 1: a source copy comes before any target copy
            const size_t n = std::min(chunk, kImage - pos);
            // The kinds cycle as literal bytes, source copy, target copy, source read. 16 MiB is
            // 4,096 chunks of 4,096 bytes, so each kind is used 1,024 times.
            switch (i % 4) {
                case 0:
                    // A source read carries no offset: it takes the source bytes at the current
                    // output position, so pos indexes both images.
                    w.source_read(n);
                    target.insert(target.end(), source.begin() + long(pos), source.begin() + long(pos + n));
                    break;
                case 1: {
                    const Bytes bytes(n, uint8_t(i));
                    w.target_read(bytes);
                    target.insert(target.end(), bytes.begin(), bytes.end());
                    break;
                }
                case 2: {
                    // The modulus keeps a whole chunk inside the source. For i = 2 the copy starts
                    // at 15,838 and leaves the cursor at 19,934; for i = 6 it starts at 47,514, so
                    // 27,580 is written.
                    const int64_t from = int64_t((i * 7919) % (kImage - chunk));
                    w.source_copy(from - source_rel, n);
                    target.insert(target.end(), source.begin() + from, source.begin() + from + long(n));
                    source_rel = from + int64_t(n);
                    break;
                }
                default: {  // from the last byte written: an overlapping run
                    const int64_t from = int64_t(pos) - 1;
                    w.target_copy(from - target_rel, n);
                    // Goes byte by byte because the range overlaps its own output: each step reads
                    // the byte the previous step appended, so the last byte is repeated n times.
                    for (size_t k = 0; k < n; ++k) {
                        const uint8_t b = target[size_t(from) + k];
                        target.push_back(b);
                    }
                    target_rel = from + int64_t(n);
                    break;
                }
            }
            pos += n;
        }
        return w.finish(source, target);
    }();
    apply_bench(state, source, patch, kImage);
}

// The worker reports progress in a tight loop until told to stop; each iteration is one poll.
std::atomic<bool> g_stop{false};
// Reports climb from 0 in steps of 0.001 to just past 1 and then restart at 0. The relaxed load is
// enough, since the flag guards no other data. The output path is written only after the stop.
int busy_job(const char*, char* out, int out_size, char*, int, HolvanLauncherProgressFn progress, void* user) {
    float f = 0.0f;
    while (!g_stop.load(std::memory_order_relaxed)) {
        progress(user, f, "Working");
        f = f > 1.0f ? 0.0f : f + 0.001f;
    }
    std::snprintf(out, size_t(out_size), "%s", "/out/done.cue");
    return 1;
}

void JobPollBusy(benchmark::State& state) {
    PsxHost host;
    host.info.setup_offered = 1;
    host.info.generate = busy_job;
    auto m = std::make_unique<LauncherModel>();
    launcher_model_init(m.get(), &host.settings, &host.info, nullptr);
    m->setup_host = m.get();
    m->host_persists_setup = 1;
    // An earlier call of this function leaves the flag true, and a job started then would return
    // at once, so it is cleared before the start.
    g_stop = false;
    launcher_model_start_prepare_disc(m.get(), "/in/dump.bin");
    for (auto _ : state) launcher_model_poll_prepare_disc(m.get());
    state.SetItemsProcessed(int64_t(state.iterations()));
    // The job returns only after it sees this flag, so it is set before the wait for job_running
    // to drop.
    g_stop = true;
    while (m->job_running) launcher_model_poll_prepare_disc(m.get());
    // Runs while host and m, which the job was started with, still exist.
    launcher_model_jobs_drain();
}

}  // namespace

// The common prefix lets a benchmark filter pick the whole group, and the explicit names replace
// the function names in the report.
BENCHMARK(Crc32)->Name("Checksum/Crc32")->Unit(benchmark::kMillisecond);
BENCHMARK(ZlibCrc32)->Name("Checksum/ZlibCrc32")->Unit(benchmark::kMillisecond);
BENCHMARK(Sha1)->Name("Checksum/Sha1")->Unit(benchmark::kMillisecond);
BENCHMARK(Sha256)->Name("Checksum/Sha256")->Unit(benchmark::kMillisecond);
BENCHMARK(TreeSha256)->Name("Checksum/TreeSha256")->Unit(benchmark::kMillisecond);
BENCHMARK(ModelInit);
BENCHMARK(PatchIps)->Name("Patch/Ips")->Unit(benchmark::kMillisecond);
BENCHMARK(PatchBps)->Name("Patch/Bps")->Unit(benchmark::kMillisecond);
BENCHMARK(JobPollBusy)->Name("Job/PollBusy");
