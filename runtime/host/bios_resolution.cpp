// bios_resolution.cpp — BIOS discovery and resolution (see bios_resolution.h).
#include "runtime/host/bios_resolution.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <system_error>
#include <vector>

#include "runtime/config/bios_rom_lookup.h"
#include "runtime/config/host_paths.h"
#include "runtime/host/command_line.h"
#include "runtime/host/path_sidecars.h"
#include "runtime/host/runtime_paths.h"
#include "runtime/host/startup.h"
#include "runtime/native/bios_module.h"
#include "runtime/native/bios_registry.h"
#include "runtime/platform/message_box.h"
#include "runtime/platform/path.h"
#include "runtime/state/crc32.h"

namespace fs = std::filesystem;

// Finds a BIOS image on disk, identifies it by size and CRC-32, and activates the matching
// backend. resolve_bios_for_runtime drives a launch: it records the program folder, which
// module_route depends on, then tries a named or remembered path through validate_bios_for_launch,
// and ends at the bundled image or at a file picker. bios_backend_for_file does the identification
// for all of these paths. The discovery and match-session functions only report a path and
// activate nothing.
std::string s_bios_exe_dir;
// When false, the bundled image does not count as usable, and resolve_bios_for_runtime requires
// another one.
bool s_vesbios_allowed = true;
std::string s_bundled_bios_rel = "bios/vesbios.bin";
std::string s_picker_game_name = "Vessik";

// Entry 0 has a special role: discover_retail_bios_from accepts only that image when no backend is
// registered.
const PsxKnownBiosImage psx_known_bios_images[4] = {
    {"SCPH1001", "SCPH-1001", 0x37157331u, 524288u},
    {"SCPH5500", "SCPH-5500", 0xFF3EEB8Cu, 524288u},
    {"SCPH5501", "SCPH-5501", 0x8D8CB7E4u, 524288u},
    {"SCPH5552", "SCPH-5552", 0xD786F0B9u, 524288u},
};

namespace {

constexpr size_t kCrcChunk = 64 * 1024;

// Folders count as existing too, so a caller that needs a file must check further. The error code
// keeps a bad path from throwing.
bool exists_quietly(const fs::path& p) {
    std::error_code ec;
    return !p.empty() && fs::exists(fs::status(p, ec));
}

bool is_regular(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(fs::status(p, ec));
}

// On failure the path comes back unchanged, so the result is not guaranteed to be absolute.
fs::path absolute_quietly(const fs::path& p) {
    std::error_code ec;
    fs::path abs = VessikV4::host_absolute(p, ec);
    return ec ? p : abs;
}

// Retail here means any registered image that is not marked as bundled; null counts as not retail.
bool is_retail(const PsxBiosBackend* b) { return b && b->image && !b->image->bundled; }

const char* label_of(const PsxBiosBackend* b) { return b && b->image && b->image->image_id ? b->image->image_id : ""; }

// This stays false while s_bios_exe_dir is empty, so results that depend on it can change once
// resolve_bios_for_runtime has set the folder.
bool module_route() { return !s_bios_exe_dir.empty() && psx_bios_module_supported(s_bios_exe_dir.c_str()); }

// Information for the player: standard error, and a box when the run may show one.
void inform(const std::string& title, const std::string& text) {
    std::fprintf(stderr, "%s: %s\n", title.c_str(), text.c_str());
    if (!g_headless && !g_hidden_window)
        platform_message_box(PlatformMessageKind::information, title.c_str(), text.c_str());
}

}  // namespace

const char* psx_expected_bios_label() {
    // Twelve characters and the terminator fill the buffer exactly. It is static, so the returned
    // pointer stays valid.
    static char label[13];
    if (!label[0]) std::snprintf(label, sizeof label, "%s", "SCPH1001.BIN");
    return label;
}

fs::path resolve_bios_path(const char* setting, const char* argv0) {
    if (!setting || !*setting) return {};
    const fs::path p = platform_path_from_utf8(setting);
    // The path as given comes first, so a relative one is tried against the working folder before
    // the program's folders.
    if (exists_quietly(p)) return absolute_quietly(p);
    if (const fs::path r = VessikV4::resolve_bios_rom(p); r != p) return absolute_quietly(r);
    // A missing absolute path is returned as it is, with no search, so the caller can name it in a
    // message.
    if (VessikV4::host_path_is_absolute(p)) return p;
    const fs::path exe_dir = exe_dir_from_argv(argv0);
    if (const fs::path f = find_upward(exe_dir, p); !f.empty()) return f / p;
    // Climbs from the program folder to the root and asks the ROM lookup at each level. The loop
    // ends where a folder is its own parent.
    for (fs::path dir = absolute_quietly(exe_dir);;) {
        const fs::path c = dir / p;
        const fs::path r = VessikV4::resolve_bios_rom(c);
        if (r != c && exists_quietly(r)) return r;
        const fs::path parent = dir.parent_path();
        if (parent.empty() || parent == dir) break;
        dir = parent;
    }
    const fs::path nested = fs::path("vessik-v4") / p;
    if (const fs::path f = find_upward(exe_dir, nested); !f.empty()) return f / nested;
    // Nothing was found. The result is then a path that does not exist, so callers test it before
    // use.
    return p;
}

const PsxBiosBackend* bios_backend_for_file(const fs::path& path, uint32_t* crc_out, uint64_t* size_out) {
    // Only a regular file is read: a FIFO or a device would block or never end.
    if (!is_regular(path)) return nullptr;
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return nullptr;
    const std::streamoff size = in.tellg();
    // The outputs are filled in stages: the size once the file is open, the CRC only after a
    // complete read. Callers that set both to 0 first can use them after a null return, which may
    // mean either an unreadable file or an unknown image.
    if (size_out) *size_out = size > 0 ? uint64_t(size) : 0;
    if (size < 1) return nullptr;
    in.seekg(0);
    std::vector<char> chunk(kCrcChunk);
    // Standard CRC-32 starts with all bits set and is inverted at the end, so the running value
    // must not be compared before that.
    uint32_t reg = 0xFFFFFFFFu;
    uint64_t total = 0;
    while (total < uint64_t(size)) {
        // Each read is limited to the size measured at opening, so a file that grows meanwhile is
        // still hashed over that length only.
        in.read(chunk.data(), std::streamsize(std::min<uint64_t>(chunk.size(), uint64_t(size) - total)));
        const std::streamsize got = in.gcount();
        if (got <= 0) return nullptr;  // short read
        reg = crc32_update(reg, chunk.data(), uint64_t(got));
        total += uint64_t(got);
    }
    const uint32_t crc = ~reg;
    if (crc_out) *crc_out = crc;
    for (uint32_t i = 0; i < psx_bios_registry_seeded_count(); ++i) {
        const PsxBiosBackend* b = psx_bios_registry_at(i);
        // Size and CRC must both match; the file name plays no part.
        if (b && b->image && b->image->size == uint64_t(size) && b->image->crc32 == crc) return b;
    }
    return nullptr;
}

namespace {

// The images this build accepts beside its own, as a list for messages; empty when none.
std::string accepted_image_list() {
    std::string list;
    auto add = [&list](const std::string& item) {
        if (!list.empty()) list += ", ";
        list += item;
    };
    for (uint32_t i = 0; i < psx_bios_registry_seeded_count(); ++i) {
        const PsxBiosBackend* b = psx_bios_registry_at(i);
        if (is_retail(b)) add(std::string(label_of(b)) + " (" + std::to_string(b->image->size / 1024) + " KB)");
    }
    // Images that can be built on demand are listed after the registered ones, and a label already
    // in the list is not added again. A size of 524,288 bytes shows as 512 KB.
    if (module_route())
        for (const PsxKnownBiosImage& k : psx_known_bios_images)
            if (list.find(k.label) == std::string::npos)
                add(std::string(k.label) + " (" + std::to_string(k.size / 1024) + " KB, built on first use)");
    return list;
}

}  // namespace

std::string bios_accepted_images() {
    const std::string list = accepted_image_list();
    return list.empty() ? "(this build ships its own BIOS)" : list;
}

fs::path discover_retail_bios_near(const char* argv0) { return discover_retail_bios_from(exe_dir_from_argv(argv0)); }

fs::path discover_retail_bios_from(const fs::path& start) {
    // The order is the priority within one level: the bios folder first, then the level itself
    // (the empty entry), then the others.
    static const char* const kSubdirs[] = {"bios", "", "system", "firmware", "vessik/bios", "vessik-v4/bios"};
    std::vector<std::string> names;
    // Gives four names, SCPH1001.BIN, scph1001.bin, SCPH-1001.BIN and scph-1001.bin, because some
    // file systems distinguish case.
    for (const char* base : {"SCPH1001", "SCPH-1001"}) {
        std::string lower = base;
        for (char& c : lower)
            if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        names.push_back(std::string(base) + ".BIN");
        names.push_back(lower + ".bin");
    }
    const PsxBiosBackend* bundled = psx_bios_bundled();
    // The nearest level wins: all six folders with all four names are tried before the search
    // moves to the parent.
    for (fs::path dir = absolute_quietly(start);;) {
        for (const char* sub : kSubdirs) {
            const fs::path folder = *sub ? dir / sub : dir;
            for (const std::string& name : names) {
                const fs::path file = folder / name;
                if (!is_regular(file)) continue;
                uint32_t crc = 0;
                uint64_t size = 0;
                // The name only selects candidates; the contents decide whether one is accepted.
                const PsxBiosBackend* b = bios_backend_for_file(file, &crc, &size);
                if (b && b == bundled) continue;  // the built-in image is never a retail find
                bool accepted = false;
                // With registered backends, a file passes as a registered retail image or as one
                // the module route knows. The size check comes before the cast, since a size above
                // 32 bits would be cut down and could pass for another. Without backends only the
                // first table entry passes.
                if (psx_bios_registry_seeded_count() > 0) {
                    accepted = is_retail(b) ||
                               (!b && module_route() && size <= UINT32_MAX && psx_bios_module_known_id(crc, uint32_t(size)));
                } else {
                    accepted = size == 524288u && crc == psx_known_bios_images[0].crc32;
                }
                if (!accepted) continue;
                // If the path cannot be made canonical, the absolute form is returned, so an
                // accepted file is not lost.
                std::error_code ec;
                fs::path canonical = fs::weakly_canonical(file, ec);
                return ec ? absolute_quietly(file) : canonical;
            }
        }
        const fs::path parent = dir.parent_path();
        if (parent.empty() || parent == dir) break;
        dir = parent;
    }
    return {};
}

// Success has a side effect: true means the backend for this image is now active.
// builtin_takes_over changes only the wording of the warning for an unknown image, and falling
// back is left to the caller.
bool validate_bios_for_launch(const fs::path& path, bool builtin_takes_over) {
    // A folder, or a file the system will not let us read, is no image at all: say that, not that
    // it is the wrong one.
    if (const std::string why = VessikV4::unreadable_file_reason(path); !why.empty()) {
        launcher_warning("BIOS Image Cannot Be Read",
                         "\"" + psx_path::utf8(path.filename()) + "\" " + why +
                             ", so it cannot be used as the PlayStation BIOS.\n\nSelected path:\n" +
                             psx_path::utf8(path));
        return false;
    }
    // Both stay 0 when the file cannot be measured or read, and the messages below print them as
    // they are.
    uint32_t crc = 0;
    uint64_t size = 0;
    if (const PsxBiosBackend* b = bios_backend_for_file(path, &crc, &size)) return psx_bios_activate(b) != 0;
    const char* model = module_route() && size <= UINT32_MAX ? psx_bios_module_known_id(crc, uint32_t(size)) : nullptr;
    const std::string image = psx_path::utf8(path);
    if (model) {
        // The notice appears only when a build is really ahead; a cached module starts without it.
        if (!psx_bios_module_is_cached(image.c_str(), s_bios_exe_dir.c_str()))
            inform("Preparing your BIOS",
                   std::string(model) +
                       " is not part of this build, so it will be compiled from your own image now. This happens once "
                       "and can take a minute; the game starts when it finishes.");
        // Zeroed so that the warning below has a valid, possibly empty, text even if no reason is
        // written.
        char reason[256] = {};
        if (const PsxBiosBackend* b =
                psx_bios_module_acquire(image.c_str(), s_bios_exe_dir.c_str(), 1, reason, sizeof reason))
            return psx_bios_activate(b) != 0;
        launcher_warning("BIOS Not Prepared",
                         std::string("Could not build a backend for this BIOS: ") + reason +
                             "\n\nSee the log beside the executable. Clear the BIOS field to play on the bundled VesBIOS.");
        return false;
    }
    // Plainly what happens: the built-in BIOS runs instead when the caller falls back to it, else
    // the start stops; then which other images this build can run.
    const std::string list = accepted_image_list();
    // An empty list means there is no other image to suggest, so the advice is to leave out the
    // option.
    const std::string advice = list.empty() ? "This build runs only its own BIOS, " + s_bundled_bios_rel +
                                                  " beside the program: leave out --bios."
                                            : "This build accepts: " + list;
    char what[96];
    std::snprintf(what, sizeof what, "(%llu bytes, CRC32 %08X)", static_cast<unsigned long long>(size), crc);
    if (builtin_takes_over) {
        launcher_warning("BIOS Not Used", "This build runs its built-in BIOS, VesBIOS; \"" + psx_path::utf8(path.filename()) +
                                              "\" " + what + " is not used because it is not an image this build was "
                                              "compiled from.\n\n" + advice + ".");
        return false;
    }
    launcher_warning("BIOS Mismatch", std::string("That BIOS ") + what +
                                          " is not an image this build was compiled from.\n\n" + advice +
                                          "\n\nThe game cannot start with it.");
    return false;
}

namespace {

fs::path use_builtin(const PsxBiosBackend* bundled, const char* argv0) {
    // An empty setting becomes null and gives an empty path, which fails the existence test below
    // and leads to the warning.
    const fs::path r = resolve_bios_path(s_bundled_bios_rel.empty() ? nullptr : s_bundled_bios_rel.c_str(), argv0);
    // The file must exist, must be identified as the bundled backend itself, and must activate.
    // Another registered image under that name is refused.
    if (bundled && exists_quietly(r) && bios_backend_for_file(r) == bundled && psx_bios_activate(bundled)) return r;
    launcher_warning("Bundled BIOS Missing",
                     std::string("This build ships its own BIOS (") + label_of(bundled) +
                         "), but the bundled image is missing or does not match.\n\nExpected next to the executable:\n" +
                         (s_bundled_bios_rel.empty() ? std::string("(default path)") : s_bundled_bios_rel) +
                         "\n\nReinstall or rebuild.");
    return {};
}

}  // namespace

fs::path resolve_bios_for_runtime(const char* command_line, const char* argv0, bool prefer_cli) {
    // Must come first, because module_route and the module calls in validate_bios_for_launch read
    // this folder.
    s_bios_exe_dir = psx_path::utf8(exe_dir_from_argv(argv0));
    const PsxBiosBackend* bundled = psx_bios_bundled();
    const bool vesbios_usable = bundled && s_vesbios_allowed;
    // With no backend registered no image could run, so the search ends here with instructions.
    if (psx_bios_registry_seeded_count() == 0) {
        launcher_warning("Setup host \xE2\x80\x94 finish Generate & rebuild",
                         "This executable is the first-run setup host (no game/BIOS code linked).\n\nUse Generate & "
                         "rebuild in the launcher. After that succeeds, open this same shortcut again \xE2\x80\x94 it "
                         "starts the game from build-release/ (where bios/, mods/, and settings live).\n\nOr run "
                         "build-release/<game>.exe directly.");
        return {};
    }
    // The plain route needs a usable bundled image, no selectable backend and no module support.
    // If one of these fails, named and remembered images are considered.
    const bool retail_mode = psx_bios_has_selectable() || module_route() || !vesbios_usable;
    if (!retail_mode) {
        // A BIOS the player named is never silently replaced by the built-in image: it is used
        // when it exists, and the launch validation then accepts it only when it is that image.
        if (prefer_cli && command_line && *command_line) {
            const fs::path named = resolve_bios_path(command_line, argv0);
            if (exists_quietly(named)) return named;
            std::fprintf(stderr, "vessik: BIOS image not found: %s (from the command line)\n",
                         psx_path::utf8(named).c_str());
            return {};
        }
        return use_builtin(bundled, argv0);
    }

    // The remembered path is read only when no command-line path takes precedence, so the two are
    // never mixed.
    fs::path candidate;
    if (prefer_cli && command_line && *command_line) {
        candidate = resolve_bios_path(command_line, argv0);
    } else if (const fs::path cached = read_cached_path(argv0, "bios.cfg"); exists_quietly(cached)) {
        candidate = cached;
    }
    if (exists_quietly(candidate)) {
        // Validation has already activated the backend when the candidate is returned.
        if (validate_bios_for_launch(candidate, vesbios_usable)) return candidate;
        // A rejected image ends the start here when there is no bundled one to fall back to; the
        // picker below is reached only if no candidate existed.
        if (!vesbios_usable) return {};
    }
    if (vesbios_usable) return use_builtin(bundled, argv0);

    const std::string accepted = bios_accepted_images();
    const std::string text = s_picker_game_name +
                             " requires a PlayStation BIOS.\n\nStep 1 of 2 \xE2\x80\x94 PlayStation BIOS\n\nIn the next "
                             "window, select your PlayStation BIOS dump. This build requires the exact image it was "
                             "compiled from: " +
                             accepted + ". Usually named " + psx_expected_bios_label() +
                             " and exactly 512 KB. Dump from your own console or otherwise legally obtain it.\n\n(This "
                             "is NOT the game disc \xE2\x80\x94 that is asked for next.)";
    inform(s_picker_game_name + " \xE2\x80\x94 PlayStation BIOS needed", text);
    const std::string title =
        s_picker_game_name + " \xE2\x80\x94 Step 1 of 2: select PlayStation BIOS (" + accepted + ")";
    // Pairs of label and pattern, each ended by a null character. The literal's own terminator
    // supplies the second null that closes the list.
    static const char kFilter[] = "PlayStation BIOS (*.bin)\0*.bin\0All Files (*.*)\0*.*\0";
    // A rejected file brings the picker back after its warning, and cancelling returns an empty
    // path.
    for (;;) {
        fs::path picked;
        if (!pick_runtime_file(title.c_str(), kFilter, picked, "--bios")) return {};
        if (validate_bios_for_launch(picked)) {
            // Saved only after validation, so the next launch finds this image through bios.cfg
            // and can skip the picker.
            write_cached_path(argv0, "bios.cfg", picked);
            return picked;
        }
    }
}

// The return value says only whether the token was understood. True with an empty path means
// either the bundled BIOS or that no suitable image was found, so callers must look at out and the
// token as well.
bool resolve_match_session_bios_path(const char* token, uint32_t wanted_crc, const fs::path& preferred,
                                     const char* command_line, const char* argv0, fs::path& out,
                                     const char** out_label) {
    if (out_label) *out_label = nullptr;
    if (!token || !*token) return false;
    const std::string t = token;
    if (t == "vesbios") {
        out.clear();
        return true;
    }
    if (t != "scph1001") return false;
    // Collected in order of preference: the given path, the command line, the remembered path,
    // then a search near the program. Existence is enough here; the loop below checks identity.
    std::vector<fs::path> candidates;
    if (exists_quietly(preferred)) candidates.push_back(preferred);
    if (command_line && *command_line)
        if (fs::path p = resolve_bios_path(command_line, argv0); exists_quietly(p)) candidates.push_back(p);
    if (fs::path p = read_cached_path(argv0, "bios.cfg"); exists_quietly(p)) candidates.push_back(p);
    if (fs::path p = discover_retail_bios_near(argv0); exists_quietly(p)) candidates.push_back(p);
    out.clear();
    for (const fs::path& c : candidates) {
        const PsxBiosBackend* b = bios_backend_for_file(c);
        // A wanted_crc of 0 drops the CRC condition; otherwise an image with another CRC is passed
        // over and the next candidate gets its turn.
        if (!is_retail(b) || (wanted_crc != 0 && b->image->crc32 != wanted_crc)) continue;
        out = c;
        // The label points into the backend's own image record, so the caller does not free it.
        if (out_label) *out_label = b->image->image_id;
        break;
    }
    return true;
}
