// bios_resolution.cpp — LEAST FORM of BIOS resolution and backend selection (see
// bios_resolution.h).
#include "runtime/native/bios_resolution.h"

#include <cstdio>
#include <fstream>
#include <system_error>
#include <vector>

#include "runtime/config/bios_rom_lookup.h"
#include "runtime/config/host_paths.h"
#include "runtime/host/command_line.h"
#include "runtime/host/runtime_paths.h"
#include "runtime/host/startup.h"
#include "runtime/native/bios_registry.h"
#include "runtime/platform/path.h"
#include "runtime/state/crc32.h"

namespace fs = std::filesystem;

namespace {

// Turns a BIOS path text into a file and matches files to registered backends by size and CRC-32.
// resolve_bios_for_runtime picks the path: the built-in image must match and is activated on the
// spot, while another existing file is returned without being matched. validate_bios_for_launch
// matches the path it is given and activates the backend found, or shows the warning. Both rely on
// bios_backend_for_file, so the backends must be registered beforehand.
bool exists_quietly(const fs::path& p) {
    std::error_code ec;
    return fs::exists(p, ec) && !ec;
}

// The images this build runs, for the mismatch text: the retail backends' labels, or a note that
// the build ships its own BIOS.
std::string bios_accepted_images() {
    std::string list;
    for (uint32_t i = 0; i < psx_bios_registry_seeded_count(); ++i) {
        const PsxBiosBackend* b = psx_bios_registry_at(i);
        if (!b || !b->image || b->image->bundled) continue;
        if (!list.empty()) list += ", ";
        // A 524288-byte image labelled SCPH-5501 is listed as "SCPH-5501 (512 KB)"; a null label
        // leaves the name blank, as std::string must not be built from null.
        list += std::string(b->image->image_id ? b->image->image_id : "") + " (" +
                std::to_string(b->image->size / 1024) + " KB)";
    }
    return list.empty() ? "(this build ships its own BIOS)" : list;
}

}  // namespace

extern "C" {

bool psx_bios_module_supported(const char* exe_dir) {
    (void)exe_dir;
    return false;
}

}  // extern "C"

fs::path resolve_bios_path(const std::string& text, const char* argv0) {
    if (text.empty()) return {};
    const fs::path given = platform_path_from_utf8(text);
    std::error_code ec;
    // A relative text is tried against the current folder first, so a file there wins over one
    // near the executable. Making it absolute keeps the result valid if the current folder changes
    // later.
    if (exists_quietly(given)) return VessikV4::host_absolute(given, ec);
    const fs::path rom = VessikV4::resolve_bios_rom(given);
    if (rom != given && exists_quietly(rom)) return VessikV4::host_absolute(rom, ec);
    // An absolute path is not searched for below other folders, so it goes back even though
    // nothing was found there; resolve_bios_for_runtime tests existence again and can name the
    // path in its message.
    if (VessikV4::host_path_is_absolute(given)) return given;
    const fs::path folder = find_upward(exe_dir_from_argv(argv0), given);
    if (!folder.empty()) return folder / given;
    return given;
}

const PsxBiosBackend* bios_backend_for_file(const fs::path& path, uint32_t* crc_out, uint64_t* size_out) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return nullptr;  // a folder opens, but has no size to read
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return nullptr;
    const std::streamoff size = in.tellg();
    // Stored before the early return so that a caller can still report it; an empty file or a
    // failed tellg gives 0.
    if (size_out) *size_out = size > 0 ? uint64_t(size) : 0;
    if (size < 1) return nullptr;
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    // The stream was opened at its end to learn the size, so it must go back to the start before
    // reading.
    in.seekg(0);
    if (!in.read(reinterpret_cast<char*>(bytes.data()), size)) return nullptr;
    const uint32_t crc = crc32_compute(bytes.data(), bytes.size());
    if (crc_out) *crc_out = crc;
    for (uint32_t i = 0; i < psx_bios_registry_seeded_count(); ++i) {
        const PsxBiosBackend* b = psx_bios_registry_at(i);
        if (b && b->image && b->image->size == uint64_t(size) && b->image->crc32 == crc) return b;
    }
    return nullptr;
}

fs::path resolve_bios_for_runtime(const std::string& text, const char* argv0, bool from_command_line) {
    if (!from_command_line && (text.empty() || text == kBuiltinBiosRelative)) {
        // The built-in image: usable only when it is exactly the image the native code came from.
        const PsxBiosBackend* bundled = psx_bios_bundled();
        const fs::path r = resolve_bios_path(kBuiltinBiosRelative, argv0);
        // Activation stands last because && stops at the first failure: nothing is activated
        // unless the file's matching backend is the bundled one.
        if (bundled && !r.empty() && exists_quietly(r) && bios_backend_for_file(r) == bundled &&
            psx_bios_activate(bundled))
            return r;
        launcher_warning("Bundled BIOS Missing",
                         std::string("This build ships its own BIOS (") +
                             (bundled && bundled->image->image_id ? bundled->image->image_id : "") +
                             "), but the bundled image is missing or does not match.\n\nExpected next to the "
                             "executable:\n" + kBuiltinBiosRelative + "\n\nReinstall or rebuild.");
        return {};
    }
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
    // Both stay 0 when the file cannot be opened, and the warning then shows 0 bytes and CRC32
    // 00000000.
    uint32_t crc = 0;
    uint64_t size = 0;
    if (const PsxBiosBackend* b = bios_backend_for_file(bios_path, &crc, &size)) return psx_bios_activate(b) != 0;
    char text[512];
    std::snprintf(text, sizeof text,
                  "That BIOS (%llu bytes, CRC32 %08X) is not an image this build was compiled from.\n\nThis build "
                  "accepts: %s\n\nThe compiled-in code would execute against mismatched data and crash.",
                  static_cast<unsigned long long>(size), crc, bios_accepted_images().c_str());
    launcher_warning("BIOS Mismatch", text);
    return false;
}
