// bios_resolution.cpp — LEAST FORM of BIOS resolution and backend selection (see
// bios_resolution.h).
#include "runtime/native/bios_resolution.h"

#include <cstdio>
#include <fstream>
#include <system_error>

#include "generated/bios/vesbios.h"
#include "runtime/config/bios_rom_lookup.h"
#include "runtime/config/host_paths.h"
#include "runtime/host/runtime_paths.h"
#include "runtime/native/bios_registry.h"
#include "runtime/platform/path.h"

namespace fs = std::filesystem;

namespace {

bool exists_quietly(const fs::path& p) {
    std::error_code ec;
    return fs::exists(p, ec) && !ec;
}

void seed_registry() {
    if (psx_bios_registry_count == 0) psx_bios_register(&VesBIOS_backend);
}

}  // namespace

extern "C" {

const PsxBiosImage* psx_bios_bundled(void) { return VesBIOS_backend.image; }

bool psx_bios_has_selectable(void) {
    seed_registry();
    for (uint32_t i = 0; i < psx_bios_registry_count; ++i) {
        const PsxBiosBackend* b = psx_bios_registry_at(i);
        if (b && b->image && !b->image->bundled) return true;
    }
    return false;
}

bool psx_bios_module_supported(const char* exe_dir) {
    (void)exe_dir;
    return false;
}

}  // extern "C"

fs::path resolve_bios_path(const std::string& text, const char* argv0) {
    if (text.empty()) return {};
    const fs::path given = platform_path_from_utf8(text);
    std::error_code ec;
    if (exists_quietly(given)) return VessikV4::host_absolute(given, ec);
    const fs::path rom = VessikV4::resolve_bios_rom(given);
    if (rom != given && exists_quietly(rom)) return VessikV4::host_absolute(rom, ec);
    if (VessikV4::host_path_is_absolute(given)) return given;
    const fs::path folder = find_upward(exe_dir_from_argv(argv0), given);
    if (!folder.empty()) return folder / given;
    return given;
}

fs::path resolve_bios_for_runtime(const std::string& text, const char* argv0, bool from_command_line) {
    const fs::path p = resolve_bios_path(text, argv0);
    if (!p.empty() && exists_quietly(p)) return p;
    if (!p.empty())
        std::fprintf(stderr, "vessik: BIOS image not found: %s%s\n", psx_path::utf8(p).c_str(),
                     from_command_line ? " (from the command line)" : "");
    fs::path picked;
    if (pick_runtime_file("Select PlayStation BIOS", "BIOS images (*.bin)\0*.bin\0All Files (*.*)\0*.*\0\0", picked,
                          "--bios"))
        return picked;
    return {};
}

bool validate_bios_for_launch(const fs::path& bios_path) {
    std::error_code ec;
    if (!fs::is_regular_file(bios_path, ec)) return false;
    if (!std::ifstream(bios_path, std::ios::binary)) return false;
    seed_registry();
    // The built-in backend is the only one: it runs whatever image memory_init loads.
    return psx_bios_activate(&VesBIOS_backend) != 0;
}
