// The manifest reader on a large package: 200 features of 10 options each (2,000 options: switches,
// choices, integers, decimals and bindings, every tenth option disabled by its feature's switch),
// with an ordered constraint and a conditional patch per feature.
//   - ManifestRead: whole reads (items_per_second) and `vs_parse`, the time of a bare toml::parse
//     of the same file over the time of read_manifest, both measured in each iteration (floor 0.6:
//     the checks, the duplicate and disabled_by look-ups included, add at most two thirds to the
//     parse).
//   - Inflate: the archive installer's DEFLATE decoder on 64 MiB of mixed text-like data packed by
//     zlib at level 6 (bytes_per_second of output; floor 100 MB/s).
//   - ImplicitQuery: feature_implicitly_enabled asked for every feature of 50 packages of 20
//     features each, with requirements between packages, as the launcher asks per feature
//     (items_per_second; floor 100,000).
//   - Resolve: whole resolutions of 50 active packages with 20 main-executable patches each and no
//     media, plan checks and fingerprint included (items_per_second; floor 200).
//   - DonorLoad: load_mod_media of a 64 MiB "psx-mode2" donor (a CUE/BIN of raw Mode 2 sectors),
//     read, normalised and hashed (bytes_per_second of normalised bytes; floor 200 MB/s).
//   - MainPlanApply: the main-executable writes of a plan, 4,096 guarded four-byte writes apart from
//     each other, applied to guest RAM through the shared mod transaction: byte map, runs, guard
//     reads and writes through the bus (items_per_second = whole applications; floor 500).
// One core; run pinned (taskset -c N).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include <toml.hpp>
#include <zlib.h>

#include "runtime/core/memory.h"
#include "runtime/mods/mod_archive.h"
#include "runtime/mods/mod_donor_media.h"
#include "runtime/mods/mod_package_manager.h"
#include "runtime/mods/mod_runtime_record.h"

namespace {

// The text is assembled in two passes, the features first and then the options, constraint and
// patch that refer to them by id. Option ids repeat from feature to feature, so an option is
// identified by its `feature` together with its `id`.
std::string large_manifest() {
    std::string t = "format_version = 14\nid = \"big.mod\"\nversion = \"1.0.0\"\nname = \"Big\"\n"
                    "[[target]]\ngame_id = \"G\"\n";
    for (int f = 0; f < 200; ++f) {
        t += "[[feature]]\nid = \"feature-" + std::to_string(f) + "\"\nname = \"Feature " + std::to_string(f) +
             "\"\ngroup = \"Group " + std::to_string(f % 7) + "\"\ndefault_enabled = " + (f % 2 ? "true" : "false") + "\n";
    }
    for (int f = 0; f < 200; ++f) {
        const std::string feature = "feature-" + std::to_string(f);
        for (int o = 0; o < 10; ++o) {
            t += "[[option]]\nfeature = \"" + feature + "\"\nid = \"option-" + std::to_string(o) + "\"\nlabel = \"Option " +
                 std::to_string(o) + "\"\ndescription = \"What option " + std::to_string(o) + " does\"\n";
            // Ten options cycle twice through the five kinds: 0 and 5 are switches, 1 and 6
            // choices, 2 and 7 integers, 3 and 8 decimals, 4 and 9 bindings. The constraint, the
            // patch and `disabled_by` below name options by these positions, so a change to the
            // cycle must keep them in step.
            switch (o % 5) {
            case 0: t += "type = \"boolean\"\ndefault = \"true\"\n"; break;
            case 1:
                t += "type = \"choice\"\ndefault = \"b\"\nchoice = [{ value = \"a\", label = \"A\" }, { value = \"b\", label = \"B\" }, "
                     "{ value = \"c\", label = \"C\" }]\n";
                break;
            // The default has to lie in 0 to 100 on a step of 5: option 2 gets 10 and option 7
            // gets 35, which also satisfies the nondecreasing constraint between the two.
            case 2: t += "type = \"integer\"\nmin = 0\nmax = 100\nstep = 5\ndefault = " + std::to_string(o * 5) + "\nslider = true\n"; break;
            case 3: t += "type = \"decimal\"\nmin = 0\nmax = 10\ndefault = \"2.5\"\n"; break;
            case 4: t += "type = \"binding\"\ndefault = \"key:32,mouse:1\"\n"; break;
            }
            // Option 0 of the same feature is a boolean, so it can serve as the switch here.
            if (o == 9) t += "disabled_by = \"option-0\"\n";
        }
        t += "[[constraint]]\nfeature = \"" + feature +
             "\"\nkind = \"ordered_integer\"\ndirection = \"nondecreasing\"\noptions = [\"option-2\", \"option-7\"]\n";
        // Patches start 2,048 bytes apart and expect four bytes, so they never overlap: feature 3
        // patches at 6144. The field writes option 2 as one byte, which its maximum of 100 fits.
        // The condition asks for "c" while option 1 defaults to "b", so it does not hold with the
        // defaults.
        t += "[[patch]]\nfeature = \"" + feature + "\"\ntarget = \"disc_user\"\noffset = " + std::to_string(f * 2048) +
             "\nexpected = \"0011 2233\"\nfields = [{ offset = 0, option = \"option-2\", encoding = \"u8\" }]\n"
             "when = { option-1 = \"c\" }\n";
    }
    return t;
}

// The benchmark's own folder, removed at exit (declared before the object that removes it, so it
// outlives that object).
std::filesystem::path g_dir;

struct Cleanup {
    ~Cleanup() {
        // The error_code overload reports a failed removal through `ec` instead of throwing, which
        // matters in a destructor that runs at exit.
        std::error_code ec;
        // The path stays empty when the benchmarks that were run needed no folder, and then there
        // is nothing to remove.
        if (!g_dir.empty()) std::filesystem::remove_all(g_dir, ec);
    }
} g_cleanup;

const std::filesystem::path& bench_dir() {
    // The static's initialiser makes the folder on the first call, and later calls just return the
    // path. The process id in the name keeps concurrent runs from sharing, and deleting, one
    // another's files.
    static const bool made = [] {
        g_dir = std::filesystem::temp_directory_path() / ("mods_bench-" + std::to_string(::getpid()));
        return std::filesystem::create_directories(g_dir);
    }();
    (void)made;
    return g_dir;
}

const std::filesystem::path& manifest_path() {
    static const std::filesystem::path path = [] {
        // Called for its effect: `g_dir` is empty until this has run, and the next line builds a
        // path from it.
        bench_dir();
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before a caller can read it.
        std::ofstream(g_dir / "manifest.toml", std::ios::binary) << large_manifest();
        return g_dir / "manifest.toml";
    }();
    return path;
}

// Three time stamps split an iteration into the bare parse (t0 to t1) and the full read (t1 to
// t2). Timing both sides in the same iteration exposes them to the same machine conditions, which
// steadies their ratio. The parsed value and the package are destroyed after t2, so their final
// teardown counts towards neither side.
void ManifestRead(benchmark::State& state) {
    const std::filesystem::path& path = manifest_path();
    using clock = std::chrono::steady_clock;
    clock::duration parse{};
    clock::duration read{};
    for (auto _ : state) {
        const auto t0 = clock::now();
        toml::value bare = toml::parse(path.string());
        benchmark::DoNotOptimize(bare);
        const auto t1 = clock::now();
        VessikV4::ModPackage package;
        std::string error;
        if (!VessikV4::ModPackageManager::read_manifest(path, package, &error)) {
            state.SkipWithError(error.c_str());
            // Leaves before the totals are updated, so a failed read adds nothing to either side.
            break;
        }
        benchmark::DoNotOptimize(package);
        const auto t2 = clock::now();
        parse += t1 - t0;
        read += t2 - t1;
    }
    state.SetItemsProcessed(state.iterations());
    // A parse of 30 ms against a read of 40 ms gives 0.75; higher means less work on top of the
    // parse. The test avoids a division by zero when the first read fails and no time was added.
    if (read.count() > 0) state.counters["vs_parse"] = static_cast<double>(parse.count()) / static_cast<double>(read.count());
    state.counters["read_ms"] = std::chrono::duration<double, std::milli>(read).count() / std::max<double>(1, state.iterations());
    state.counters["parse_ms"] = std::chrono::duration<double, std::milli>(parse).count() / std::max<double>(1, state.iterations());
}
BENCHMARK(ManifestRead)->Unit(benchmark::kMillisecond)->MinTime(3);

} // namespace

namespace {

// The generator starts from a fixed seed, so the same bytes come out on each run and results stay
// comparable. Repeated words give the compressor matches to find, and the stray bytes break them
// up.
std::vector<std::uint8_t> mixed_data(std::size_t size) {
    std::vector<std::uint8_t> data(size);
    std::uint32_t x = 12345;
    const char* words[] = {"texture ", "patch ", "overlay ", "feature ", "option ", "value ", "0x80010000 ", "\n"};
    std::size_t at = 0;
    while (at < size) {
        x = x * 1664525u + 1013904223u;
        // The top three bits give an index from 0 to 7, matching the eight words; adding or
        // removing a word means changing this mask.
        const char* w = words[(x >> 24) & 7];
        // The size test inside the loop cuts the last word short when the buffer fills in the
        // middle of it.
        for (; *w != 0 && at < size; ++w) data[at++] = static_cast<std::uint8_t>(*w);
        // Four bits of the state are zero for about one word in sixteen, and then one byte taken
        // from other bits follows the word.
        if (((x >> 8) & 15) == 0 && at < size) data[at++] = static_cast<std::uint8_t>(x >> 16); // some noise
    }
    return data;
}

std::vector<std::uint8_t> deflate_raw(const std::vector<std::uint8_t>& in) {
    z_stream s{};
    // Negative window bits select a raw DEFLATE stream with a 32 KiB window and no zlib header or
    // checksum trailer, the form an archive entry holds.
    deflateInit2(&s, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    // deflateBound gives the worst-case packed size for these settings, so the single Z_FINISH
    // call below has room for the whole stream; the vector is then cut to the bytes produced.
    std::vector<std::uint8_t> out(deflateBound(&s, in.size()));
    s.next_in = const_cast<Bytef*>(in.data());
    s.avail_in = static_cast<uInt>(in.size());
    s.next_out = out.data();
    s.avail_out = static_cast<uInt>(out.size());
    deflate(&s, Z_FINISH);
    out.resize(s.total_out);
    deflateEnd(&s);
    return out;
}

} // namespace

// The input is generated and packed before the loop, so only decoding is timed. The decoder is
// told the expected output size, and a different resulting length fails the run.
void Inflate(benchmark::State& state) {
    const std::vector<std::uint8_t> data = mixed_data(64u << 20);
    const std::vector<std::uint8_t> packed = deflate_raw(data);
    std::vector<std::uint8_t> out;
    for (auto _ : state) {
        if (!VessikV4::inflate_deflate(packed.data(), packed.size(), data.size(), out) || out.size() != data.size()) {
            state.SkipWithError("inflate failed");
            return;
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(data.size()));
    // Packed size over unpacked size, so a smaller figure means the data compressed better.
    state.counters["ratio"] = static_cast<double>(packed.size()) / static_cast<double>(data.size());
}
BENCHMARK(Inflate)->Unit(benchmark::kMillisecond)->MinTime(2);

// The catalogue is filled directly, by package id and then version, so no package files have to be
// written for this case.
void ImplicitQuery(benchmark::State& state) {
    VessikV4::ModPackageManager m("/nonexistent-mods-root");
    for (int p = 0; p < 50; ++p) {
        VessikV4::ModPackage pkg;
        pkg.id = "pkg" + std::to_string(p);
        pkg.version = "1.0.0";
        for (int f = 0; f < 20; ++f) {
            VessikV4::ModFeature feature;
            feature.id = "f" + std::to_string(f);
            feature.default_enabled = f % 5 == 0;
            pkg.features.push_back(feature);
            // Features 0, 4, 8, 12 and 16 each require the next-numbered feature of the following
            // package; the last package has no successor and gets none. Feature 4 of pkg0 requires
            // feature 5 of pkg1, which has no requirement itself, so the links are one step long.
            if (p + 1 < 50 && f % 4 == 0) {
                VessikV4::ModFeatureRequirement r;
                r.feature = feature.id;
                r.package = "pkg" + std::to_string(p + 1);
                r.version = "^1.0.0";
                r.requires_feature = "f" + std::to_string((f + 1) % 20);
                pkg.requirements.push_back(r);
            }
        }
        m.catalog[pkg.id].emplace(pkg.version, pkg);
    }
    std::int64_t on = 0;
    for (auto _ : state) {
        // The id strings are built inside the timed loop, so their cost is part of the measured
        // query.
        for (int p = 0; p < 50; ++p)
            for (int f = 0; f < 20; ++f) on += m.feature_implicitly_enabled("pkg" + std::to_string(p), "f" + std::to_string(f));
    }
    benchmark::DoNotOptimize(on);
    // 50 packages of 20 features make 1,000 queries an iteration.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 1000);
}
BENCHMARK(ImplicitQuery)->Unit(benchmark::kMillisecond)->MinTime(2);

void Resolve(benchmark::State& state) {
    VessikV4::ModPackageManager m("/nonexistent-mods-root");
    for (int p = 0; p < 50; ++p) {
        VessikV4::ModPackage pkg;
        pkg.id = "pkg" + std::to_string(p);
        pkg.version = "1.0.0";
        pkg.targets.push_back({"G", "", ""});
        VessikV4::ModFeature feature;
        feature.id = "f";
        feature.default_enabled = true;
        pkg.features.push_back(feature);
        for (int i = 0; i < 20; ++i) {
            VessikV4::ModPatch patch;
            patch.feature = "f";
            // `p * 20 + i` numbers the patches 0 to 999 across the packages, and the stride of 8
            // equals the patch length, so they lie end to end without overlapping. Package 1's
            // first patch is number 20, at 0x800100A0.
            patch.address = 0x80010000u + static_cast<std::uint64_t>(p * 20 + i) * 8;
            patch.expected = {0x00, 0x00, 0x08, 0x3C, 0x00, 0x00, 0x08, 0x35};
            patch.replace = {0x34, 0x12, 0x08, 0x3C, 0x78, 0x56, 0x08, 0x35};
            patch.order = i;
            pkg.patches.push_back(patch);
        }
        m.catalog[pkg.id].emplace(pkg.version, pkg);
    }
    for (auto _ : state) {
        VessikV4::ModResolution plan = m.resolve("G", "", std::string(64, 'a'), false);
        // 50 packages with 20 patches each must give 1,000 writes; a plan that lost some would
        // make the resolver look faster than it is.
        if (!plan.ok || plan.writes.size() != 1000) {
            state.SkipWithError("resolve failed");
            return;
        }
        benchmark::DoNotOptimize(plan.fingerprint);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(Resolve)->Unit(benchmark::kMillisecond)->MinTime(2);

// A CUE/BIN of raw Mode 2 sectors holding 64 MiB of normalised bytes, with a primary volume
// descriptor at sector 16 that covers them; its normalised size and digest.
struct Mode2Donor {
    std::filesystem::path cue;
    std::uint64_t size = 0;
    std::string sha256;
};

// Builds the raw image and the expected normalised bytes side by side, once, on the first call.
// The loader's result can then be held to a size and digest worked out here independently of it.
const Mode2Donor& mode2_donor() {
    static const Mode2Donor donor = [] {
        Mode2Donor d;
        // Whole sectors only: 64 MiB over 2,336 gives 28,728 sectors, or 67,108,608 normalised
        // bytes, 256 short of 64 MiB.
        const std::uint32_t sectors = (64u << 20) / 2336;
        std::vector<std::uint8_t> normalised(static_cast<std::size_t>(sectors) * 2336);
        std::vector<std::uint8_t> raw(static_cast<std::size_t>(sectors) * 2352);
        std::uint32_t x = 1;
        for (std::uint32_t lba = 0; lba < sectors; ++lba) {
            std::uint8_t* s = raw.data() + static_cast<std::size_t>(lba) * 2352;
            // The sync pattern is a zero, ten 0xFF bytes and a zero; the closing zero at byte 11
            // and the address in bytes 12 to 14 come from the zero-filled vector. Byte 15 is the
            // mode.
            s[0] = 0;
            for (int i = 1; i < 11; ++i) s[i] = 0xFF;
            s[15] = 2;
            // The subheader is stored twice, as Mode 2 sectors require. Its third byte marks data,
            // with the Form 2 bit clear, so the sector is Form 1 and its 2,048 user bytes start at
            // byte 24.
            const std::uint8_t sub[4] = {0, 0, 0x08, 0};
            std::copy(sub, sub + 4, s + 16);
            std::copy(sub, sub + 4, s + 20);
            for (int i = 24; i < 2352; ++i) s[i] = static_cast<std::uint8_t>((x = x * 1664525u + 1013904223u) >> 24);
            if (lba == 16) {
                std::uint8_t* pvd = s + 24;
                std::fill(pvd, pvd + 2048, 0);
                pvd[0] = 1;
                std::copy_n("CD001", 5, pvd + 1);
                pvd[6] = 1;
                // ISO 9660 stores the volume size in both byte orders, little-endian at 80 to 83
                // and big-endian at 84 to 87. For 28,728 (0x7038) that is 38 70 00 00, then 00 00
                // 70 38.
                for (int i = 0; i < 4; ++i) {
                    pvd[80 + i] = static_cast<std::uint8_t>(sectors >> (8 * i));
                    pvd[87 - i] = static_cast<std::uint8_t>(sectors >> (8 * i));
                }
                // The block size of 2,048 (0x0800), again in both orders: bytes 128 and 129 hold
                // 00 08, bytes 130 and 131 hold 08 00, the zeros coming from the fill above.
                pvd[129] = 0x08;
                pvd[130] = 0x08;
            }
            // Normalising drops the 16 bytes of sync and header and keeps the other 2,336. The
            // copy comes after the descriptor is written, or sector 16 would differ between the
            // file and the digest.
            std::copy(s + 16, s + 2352, normalised.data() + static_cast<std::size_t>(lba) * 2336);
        }
        const std::filesystem::path& dir = bench_dir();
        std::ofstream(dir / "donor.bin", std::ios::binary)
            .write(reinterpret_cast<const char*>(raw.data()), static_cast<std::streamsize>(raw.size()));
        std::ofstream(dir / "donor.cue", std::ios::binary)
            << "FILE \"donor.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n";
        d.cue = dir / "donor.cue";
        d.size = normalised.size();
        d.sha256 = VessikV4::fingerprint_text(
            std::string_view(reinterpret_cast<const char*>(normalised.data()), normalised.size()));
        return d;
    }();
    return donor;
}

// The donor is built before the loop, so its cost is not timed. `out` is declared inside the loop,
// so an iteration starts with no buffer and releases its own at the end.
void DonorLoad(benchmark::State& state) {
    const Mode2Donor& donor = mode2_donor();
    for (auto _ : state) {
        std::shared_ptr<const std::vector<std::uint8_t>> out;
        std::string error;
        if (!VessikV4::load_mod_media(donor.cue, "psx-mode2", donor.size, donor.sha256, out, &error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        benchmark::DoNotOptimize(out->data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(donor.size));
}
BENCHMARK(DonorLoad)->Unit(benchmark::kMillisecond)->MinTime(3);

void MainPlanApply(benchmark::State& state) {
    const std::filesystem::path bios = std::filesystem::temp_directory_path() /
                                       ("vessik-bench-bios-" + std::to_string(::getpid()) + ".bin");
    // A zero-filled 512 KiB image is enough for memory_init to set up the bus and RAM; the file is
    // deleted once that call returns.
    std::ofstream(bios, std::ios::binary) << std::string(512 * 1024, '\0');
    memory_init(bios.string().c_str());
    std::filesystem::remove(bios);
    VessikV4::RuntimeMods& rt = VessikV4::mod_runtime_state();
    rt.game_id = "bench";
    rt.disc_sha256 = std::string(64, 'a');
    rt.plan = VessikV4::ModResolution();
    // The plan is written by hand instead of coming from resolve, so its success flag and
    // fingerprint are set here too.
    rt.plan.ok = true;
    rt.plan.fingerprint = std::string(64, 'b');
    const uint32_t base = 0x80010000;
    // Four-byte writes at a stride of 8 leave four untouched bytes between neighbours (0x80010000,
    // 0x80010008 and so on), so they cannot join into one long run.
    for (uint32_t i = 0; i < 4096; ++i)
        rt.plan.writes.push_back({VessikV4::ModPatchTarget::main_exe, base + 8 * i, {0, 0, 0, 0}, {1, 2, 3, 4}, {}, "p", "f"});
    uint8_t* ram = memory_get_ram_ptr();
    for (auto _ : state) {
        if (!VessikV4::apply_main_plan(rt, false)) state.SkipWithError(rt.error.c_str());
        state.PauseTiming();
        // Puts back the zeros the guards expect, since the pass just made left 1, 2, 3, 4 at each
        // address. The mask turns the guest address into an offset in the 2 MiB of RAM, 0x10000
        // here, and the pause keeps the reset out of the timing.
        std::memset(ram + (base & 0x1FFFFF), 0, 8 * 4096);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
    // The runtime state is shared through a reference and outlives this function, so the plan is
    // emptied to keep its writes from reaching later users.
    rt.plan = VessikV4::ModResolution();
}
BENCHMARK(MainPlanApply)->Unit(benchmark::kMillisecond)->MinTime(2);
