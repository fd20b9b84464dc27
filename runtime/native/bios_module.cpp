// bios_module.cpp — BIOS modules: recognition, cache paths, the toolchain probe, loading and
// checking a module, and building one with the toolchain's build script (see bios_module.h).
#include "runtime/native/bios_module.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "runtime/core/dirty_ram.h"
#include "runtime/core/dirty_ram_interp.h"
#include "runtime/core/debug_services.h"
#include "runtime/core/dispatcher.h"
#include "runtime/core/frame_count.h"
#include "runtime/core/inert_stubs.h"
#include "runtime/core/interrupt_check.h"
#include "runtime/core/kernel_bless.h"
#include "runtime/core/psx_segment_miss.h"
#include "runtime/core/traps.h"
#include "runtime/mods/mod_runtime_hooks.h"
#include "runtime/native/autocompile.h"
#include "runtime/native/bios_registry.h"
#include "runtime/native/overlay_cache.h"
#include "runtime/native/overlay_callbacks.h"
#include "runtime/platform/file.h"
#include "runtime/platform/file_info.h"
#include "runtime/platform/module.h"
#include "runtime/platform/process.h"
#include "runtime/state/crc32.h"

namespace {

// ---------------------------------------------------------------------------------------------
// The known images and the module contract

struct KnownImage {
    const char* profile;
    const char* label;
    uint32_t crc32;
    uint32_t size;
};
constexpr KnownImage kKnown[] = {
    {"SCPH1001", "SCPH-1001", 0x37157331u, 524288u},
    {"SCPH5500", "SCPH-5500", 0xFF3EEB8Cu, 524288u},
    {"SCPH5501", "SCPH-5501", 0x8D8CB7E4u, 524288u},
    {"SCPH5552", "SCPH-5552", 0xD786F0B9u, 524288u},
};

constexpr int kFlavor = 0;
constexpr size_t kCachePathLimit = 1400;   // a cache path must be shorter
constexpr size_t kFolderCreateLimit = 1200;  // longer paths get no folders made
constexpr size_t kToolPathLimit = 1100;     // toolchain paths hold at most 1099 characters
constexpr size_t kCommandLimit = 6144;      // the command line, its terminating zero included
constexpr size_t kImageLimit = 8u << 20;
constexpr size_t kLineLimit = 1023;
constexpr size_t kShownLimit = 199;

typedef int (*ModuleAbiFn)();
typedef uint32_t (*ModuleHashFn)();
typedef int (*ModuleInitFn)(const OverlayCallbacks*, const BiosHostServices*);
typedef const PsxBiosBackend* (*ModuleBackendFn)();

// The modules loaded, which stay mapped for the rest of the process (their code is the backend):
// held in a list that is never destroyed, so that they stay reachable to the very end.
std::vector<PlatformModule*>& resident_modules() {
    static auto* modules = new std::vector<PlatformModule*>;
    return *modules;
}

PsxBiosModuleProgressFn s_progress = nullptr;
void* s_progress_user = nullptr;
char s_last_message[512] = "";

[[gnu::format(printf, 1, 2)]] void note(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(s_last_message, sizeof s_last_message, fmt, ap);
    va_end(ap);
    std::printf("psx_bios_module: %s\n", s_last_message);
    std::fflush(stdout);
}

[[gnu::format(printf, 3, 4)]] void fail(char* reason, size_t size, const char* fmt, ...) {
    if (!reason || size == 0) return;
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(reason, size, fmt, ap);
    va_end(ap);
}

bool is_regular_file(const std::string& path) {
    std::error_code ec;
    return !path.empty() && std::filesystem::is_regular_file(path, ec);
}

const KnownImage* known_image(uint32_t crc32, uint64_t size) {
    for (const KnownImage& k : kKnown)
        if (k.crc32 == crc32 && k.size == size) return &k;
    return nullptr;
}

// The whole image file, 1 byte to 8 MiB, read completely; false otherwise.
bool read_image(const char* path, std::vector<uint8_t>& out) {
    out.clear();
    if (!path || !*path) return false;
    const int fd = platform_file_open_read(path);
    if (fd < 0) return false;
    uint64_t size = 0;
    bool ok = platform_file_size(fd, &size) && size >= 1 && size <= kImageLimit;
    if (ok) {
        out.resize(size);
        ok = platform_file_read(fd, out.data(), size) == int64_t(size);
    }
    platform_file_close(fd);
    if (!ok) out.clear();
    return ok;
}

// ---------------------------------------------------------------------------------------------
// The toolchain beside the executable

struct ToolchainProbe {
    std::string folder, python, script, recompiler, tcc, compiler;
    bool tcc_usable = false;
    bool gcc_usable = false;
};

std::string bounded(const std::string& path) { return path.size() < kToolPathLimit ? path : std::string(); }

// The verdict: whether a module can be built with this toolchain.
bool probe_toolchain(const char* root, ToolchainProbe& p) {
    p = ToolchainProbe{};
    if (!root || !*root) return false;
    p.folder = bounded(std::string(root) + "/overlay_toolchain");
    if (p.folder.empty()) return false;
    p.python = bounded(p.folder + "/python/bin/python3");
    p.script = bounded(p.folder + "/bios_module_build.py");
    p.recompiler = bounded(p.folder + "/vessik-bios");
    p.tcc = bounded(p.folder + "/tcc/tcc");
    const bool tools = is_regular_file(p.python) && is_regular_file(p.script) && is_regular_file(p.recompiler);
    p.tcc_usable = is_regular_file(p.tcc);
    if (std::FILE* f = std::fopen((p.folder + "/compiler.txt").c_str(), "rb")) {
        char line[kToolPathLimit] = "";
        if (std::fgets(line, sizeof line, f)) {
            std::string first(line);
            const size_t nl = first.find('\n');
            if (nl != std::string::npos) first.resize(nl);
            while (!first.empty() && (first.back() == '\r' || first.back() == ' ')) first.pop_back();
            if (is_regular_file(first)) p.compiler = first;
        }
        std::fclose(f);
    }
    p.gcc_usable = !p.compiler.empty() || autocompile_toolchain_available() != 0;
    return tools && (p.gcc_usable || p.tcc_usable);
}

// ---------------------------------------------------------------------------------------------
// The build

// Reports one line of the builder's output to the progress hook.
void report_line(std::string line) {
    const size_t start = line.find_first_not_of(' ');
    if (start == std::string::npos) return;
    line.erase(0, start);
    if (line.find("opcode 0x2F") != std::string::npos) return;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    if (line.empty()) return;
    struct Step {
        const char* prefix;
        float fraction;
        const char* shown;  // null: the line itself
    };
    static const Step kSteps[] = {
        {"dump:", 0.05f, nullptr},
        {"emit:", 0.15f, "Recompiling your BIOS image\u2026"},
        {"compile:", 0.30f, "Compiling the BIOS backend (this is the long step)\u2026"},
        {"self-check:", 0.90f, "Checking the built backend\u2026"},
        {"PSX_BIOS_MODULE_PUBLISHED", 1.0f, "BIOS backend ready."},
    };
    float fraction = -1.0f;
    const char* shown = nullptr;
    for (const Step& s : kSteps) {
        if (line.compare(0, std::strlen(s.prefix), s.prefix) == 0) {
            fraction = s.fraction;
            shown = s.shown;
            break;
        }
    }
    if (!s_progress) return;
    if (!shown && line.size() > kShownLimit) {
        // Compilers write UTF-8 (quotes, names); the cut never leaves half a character behind.
        size_t cut = kShownLimit;
        while (cut > 0 && (uint8_t(line[cut]) & 0xC0) == 0x80) --cut;
        line.resize(cut);
    }
    s_progress(s_progress_user, fraction, shown ? shown : line.c_str());
}

// Runs the builder with its output on one pipe, echoed and reported line by line; its exit
// status, or -1 when it could not be started.
int run_builder(const std::vector<std::string>& argv) {
    PlatformSpawnOptions opt;
    opt.argv = argv;
    opt.in = PlatformStdio::inherit;
    opt.out = PlatformStdio::pipe;
    opt.err = PlatformStdio::to_stdout;
    opt.nice_increment = 10;
    opt.away_from_caller_cpus = true;
    std::string error;
    PlatformProcess* child = platform_process_spawn(opt, &error);
    if (!child) {
        note("cannot start the BIOS build: %s", error.c_str());
        return -1;
    }
    std::string line;
    char chunk[511];
    for (;;) {
        const int64_t n = platform_process_read_stdout(child, chunk, sizeof chunk);
        if (n <= 0) break;
        std::fwrite(chunk, 1, size_t(n), stdout);
        std::fflush(stdout);
        for (int64_t i = 0; i < n; ++i) {
            if (chunk[i] == '\n') {
                report_line(line);
                line.clear();
                continue;
            }
            line.push_back(chunk[i]);
            if (line.size() == kLineLimit) {
                report_line(line);
                line.clear();
            }
        }
    }
    if (!line.empty()) report_line(line);
    const int status = platform_process_wait(child);
    platform_process_destroy(child);
    return status;
}

std::string in_quotes(const std::string& text) { return "\"" + text + "\""; }

}  // namespace

extern "C" {

bool psx_bios_module_supported(const char* exe_dir) {
    if (!psx_bios_bundled() || !exe_dir || !*exe_dir) return false;
    ToolchainProbe probe;
    return probe_toolchain(exe_dir, probe);
}

const char* psx_bios_module_known_id(uint32_t crc32, uint32_t size) {
    const KnownImage* k = known_image(crc32, size);
    return k ? k->label : nullptr;
}

int psx_bios_module_cache_path(const char* exe_dir, const char* profile, uint32_t crc32, char* out,
                               size_t out_size) {
    if (!exe_dir || !profile || !out || out_size == 0) return 0;
    const int n = std::snprintf(out, out_size, "%s/cache/bios/%s/bm%d_%08x_f%d/%s_%08X%s", exe_dir,
                                overlay_loader_arch_abi(), PSX_BIOS_MODULE_ABI_VERSION, overlay_loader_codegen_hash(),
                                kFlavor, profile, crc32, platform_module_suffix());
    if (n < 1 || size_t(n) >= out_size || size_t(n) >= kCachePathLimit) {
        out[0] = '\0';
        return 0;
    }
    return 1;
}

bool psx_bios_module_is_cached(const char* image_path, const char* exe_dir) {
    std::vector<uint8_t> image;
    if (!read_image(image_path, image)) return false;
    const KnownImage* k = known_image(crc32_compute(image.data(), image.size()), image.size());
    if (!k || !exe_dir || !*exe_dir) return false;
    char path[kCachePathLimit];
    return psx_bios_module_cache_path(exe_dir, k->profile, k->crc32, path, sizeof path) && is_regular_file(path);
}

void psx_bios_module_fill_callbacks(BiosHostServices* s) {
    if (!s) return;
    std::memset(s, 0, sizeof *s);
    s->size = PSX_BIOS_HOST_SERVICES_SIZE;
    s->arith_overflow = psx_arith_overflow;
    s->break_trap = psx_break;
    s->unaligned_access = psx_unaligned_access;
    s->rfe_escape_check = psx_rfe_escape_check;
    s->dirty_ram_dispatch = dirty_ram_dispatch;
    s->dirty_ram_is_dirty = dirty_ram_is_dirty;
    s->dirty_ram_text_native_ok = dirty_ram_text_native_ok;
    s->kernel_bless_dispatchable = psx_kernel_bless_dispatchable;
    s->game_address_in_text = psx_game_address_in_text;
    s->game_started = fntrace_is_game_started;
    s->fntrace_record = g_debug_services.fntrace_record;
    s->trace_dispatch = debug_server_trace_dispatch;
    s->log_probe = debug_server_log_probe;
    s->segment_miss_record_kind = psx_segment_miss_record_kind;
    s->bios_hle_hook = &g_psx_bios_hle_hook;
    s->dispatch_depth = &g_psx_dispatch_depth;
    s->dispatch_static_hits = &g_dispatch_static_hits;
    s->current_func_addr = &g_debug_current_func_addr;
    s->bail_flattened = &g_psx_bail_flattened;
    s->ram_mask = &g_psx_ram_mask;
    s->frame_count = &s_frame_count;
    s->mod_guest_functions = &g_psx_mod_guest_functions;
    s->mod_dispatch_guest_function = psx_mod_dispatch_guest_function;
    s->func_override_hook = &g_psx_func_override_hook;
}

const PsxBiosBackend* psx_bios_module_load(const char* module_path, char* reason, size_t reason_size) {
    if (!module_path || !is_regular_file(module_path)) {
        fail(reason, reason_size, "module file missing");
        return nullptr;
    }
    // Loading runs the module's initialisers: a file (or folder) anyone but the player could have
    // changed is never loaded. The file is examined through the descriptor it is then loaded from,
    // so it cannot be exchanged for another between the check and the load.
    const std::filesystem::path file(module_path);
    const int fd = platform_file_open_read(module_path);
    if (fd < 0) {
        fail(reason, reason_size, "module file missing");
        return nullptr;
    }
    const std::string folder = file.has_parent_path() ? file.parent_path().string() : std::string(".");
    // A link is judged where it leads: the module's real folder and every folder above it, since
    // whoever may write any of them can put another file at that place.
    uint32_t mode = 0;
    std::string untrusted;
    if (!platform_file_private_to_user(fd, &mode)) untrusted = module_path;
    else if (!platform_path_private_to_user(folder.c_str(), &mode)) untrusted = folder;
    else platform_path_folders_trusted(module_path, &untrusted, &mode);
    if (!untrusted.empty()) {
        fail(reason, reason_size, "untrusted module %s (mode %o)", untrusted.c_str(), unsigned(mode));
        platform_file_close(fd);
        return nullptr;
    }
    std::string error;
    PlatformModule* module = platform_module_open_descriptor(fd, file, &error);
    platform_file_close(fd);
    if (!module) {
        fail(reason, reason_size, "dlopen failed (%s)", error.c_str());
        return nullptr;
    }
    auto refuse = [&](const char* fmt, uint32_t a, uint32_t b) -> const PsxBiosBackend* {
        fail(reason, reason_size, fmt, a, b);
        platform_module_close(module);
        return nullptr;
    };
    const auto abi = reinterpret_cast<ModuleAbiFn>(platform_module_symbol(module, "psx_bios_module_abi"));
    const auto hash = reinterpret_cast<ModuleHashFn>(platform_module_symbol(module, "psx_bios_module_codegen_hash"));
    const auto init = reinterpret_cast<ModuleInitFn>(platform_module_symbol(module, "psx_bios_module_init"));
    const auto get = reinterpret_cast<ModuleBackendFn>(platform_module_symbol(module, "psx_bios_module_backend"));
    if (!abi || !hash || !init || !get) return refuse("not a BIOS module (exports missing)", 0, 0);
    const uint32_t module_abi = uint32_t(abi());
    if (module_abi != PSX_BIOS_MODULE_ABI_VERSION)
        return refuse("ABI tag %08x != host %08x", module_abi, PSX_BIOS_MODULE_ABI_VERSION);
    const uint32_t module_hash = hash();
    if (module_hash != overlay_loader_codegen_hash())
        return refuse("codegen hash %08x != host %08x", module_hash, overlay_loader_codegen_hash());
    BiosHostServices services;
    psx_bios_module_fill_callbacks(&services);
    if (!init(overlay_loader_callbacks(), &services)) return refuse("module init refused the callback tables", 0, 0);
    const PsxBiosBackend* backend = get();
    if (!backend || !backend->image || !backend->dispatch || !backend->dispatch_call)
        return refuse("module descriptor incomplete", 0, 0);
    if (!psx_bios_register(backend)) return refuse("backend registry full", 0, 0);
    const char* label = backend->image->image_id ? backend->image->image_id : "?";
    note("loaded %s (%s, CRC %08X)", module_path, label, backend->image->crc32);
    resident_modules().push_back(module);
    return backend;
}

const PsxBiosBackend* psx_bios_module_acquire(const char* image_path, const char* exe_dir, int allow_build,
                                              char* reason, size_t reason_size) {
    if (!psx_bios_bundled()) {
        fail(reason, reason_size, "no bundled backend (setup host)");
        return nullptr;
    }
    std::vector<uint8_t> image;
    if (!read_image(image_path, image)) {
        fail(reason, reason_size, "cannot read the BIOS file");
        return nullptr;
    }
    const uint32_t crc = crc32_compute(image.data(), image.size());
    const KnownImage* known = known_image(crc, image.size());
    if (!known) {
        fail(reason, reason_size, "no shipped profile matches this image (size/CRC)");
        return nullptr;
    }
    // Loaded earlier in this process: the registered backend as it is.
    for (uint32_t i = 0; i < psx_bios_registry_seeded_count(); ++i) {
        const PsxBiosBackend* b = psx_bios_registry_at(i);
        if (b && b->image && b->image->crc32 == crc && b->image->size == 524288u) return b;
    }
    char cache[kCachePathLimit];
    if (!exe_dir || !*exe_dir || !psx_bios_module_cache_path(exe_dir, known->profile, crc, cache, sizeof cache)) {
        fail(reason, reason_size, "cache path too long");
        return nullptr;
    }
    if (is_regular_file(cache)) {
        char why[256] = "";
        if (const PsxBiosBackend* b = psx_bios_module_load(cache, why, sizeof why)) return b;
        note("cached module %s rejected: %s (rebuilding)", cache, why);
        platform_file_remove(cache);
    }
    if (!allow_build) {
        fail(reason, reason_size, "not built yet");
        return nullptr;
    }
    ToolchainProbe probe;
    if (!probe_toolchain(exe_dir, probe)) {
        fail(reason, reason_size, "no overlay toolchain beside the executable (or no compiler)");
        return nullptr;
    }
    if (std::strlen(cache) < kFolderCreateLimit) {
        const std::filesystem::path folder = std::filesystem::path(cache).parent_path();
        platform_folder_create_private(folder.string().c_str());
    }
    const char* tier = probe.gcc_usable ? "gcc" : "tcc";
    std::vector<std::string> argv = {probe.python, probe.script, "--dump", image_path, "--toolchain", probe.folder,
                                     "--stem", known->profile, "--out", cache, "--flavor", std::to_string(kFlavor),
                                     "--arch-abi", overlay_loader_arch_abi(), "--compiler", tier};
    if (probe.gcc_usable && !probe.compiler.empty()) argv.insert(argv.end(), {"--gcc", probe.compiler});
    if (!probe.gcc_usable) argv.insert(argv.end(), {"--tcc", probe.tcc});
    // The command as the log shows it; the values named by an option are quoted paths except the
    // stem, flavour, architecture and tier.
    std::string command = in_quotes(argv[0]) + " " + in_quotes(argv[1]);
    for (size_t i = 2; i + 1 < argv.size(); i += 2) {
        const bool plain = argv[i] == "--stem" || argv[i] == "--flavor" || argv[i] == "--arch-abi" ||
                           argv[i] == "--compiler";
        command += " " + argv[i] + " " + (plain ? argv[i + 1] : in_quotes(argv[i + 1]));
    }
    if (command.size() + 1 > kCommandLimit) {
        fail(reason, reason_size, "build command too long");
        return nullptr;
    }
    note("building %s backend from %s with %s (one-time; this can take a while)", known->profile, image_path, tier);
    if (s_progress) s_progress(s_progress_user, 0.02f, "Starting the BIOS build\u2026");
    std::printf("psx_bios_module: %s\n", command.c_str());
    std::fflush(stdout);
    const int status = run_builder(argv);
    if (status != 0) {
        fail(reason, reason_size, "bios_module_build.py exited %d (see log above)", status);
        return nullptr;
    }
    if (!is_regular_file(cache)) {
        fail(reason, reason_size, "builder reported success but wrote no module");
        return nullptr;
    }
    char why[320] = "";
    if (const PsxBiosBackend* b = psx_bios_module_load(cache, why, sizeof why)) return b;
    fail(reason, reason_size, "freshly built module rejected: %.319s", why);
    return nullptr;
}

void psx_bios_module_set_progress(PsxBiosModuleProgressFn fn, void* user) {
    s_progress = fn;
    s_progress_user = user;
}

const char* psx_bios_module_last_message(void) { return s_last_message; }

}  // extern "C"
