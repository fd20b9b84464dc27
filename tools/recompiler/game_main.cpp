// game_main.cpp — the command line of vessik-game, the recompiler of captured game code.
//
//   vessik-game --capture FILE --out FOLDER [--game-toml FILE]
//   vessik-game --identity
//
// Reads an overlay capture snapshot, finds the guest functions of every region and writes, per unit
// (a region in one guest segment), `<name>.cpp` and `<name>.ranges` into FOLDER, in `seg-kuseg/` or
// `seg-kseg1/` for those segments. Standard output says what it did, one line each:
//   config gc<hash> <game id>               the configuration game.toml gives (with --game-toml)
//   unit <path without suffix> <functions> <skipped>
//   skip <entry> <reason>                   a function left to the interpreter (with --game-toml,
//                                           also each one whose bytes are the game executable's)
//   failed <region> <reason>                a unit the capture got wrong (nothing written for it)
// `--identity` prints "vessik-game <codegen hash> <build identity>": the compile driver refuses a
// recompiler of another hash and recompiles units another build made. Exit status: 0 done (failed
// units are listed), 1 a capture or game.toml that cannot be used or output that cannot be written
// (the reason on standard error), 2 a bad command line.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "game_build_id.h"
#include "overlay_codegen_hash.h"
#include "runtime/config/config_loader.h"
#include "runtime/config/env/env_record.h"
#include "runtime/config/ps1_exe.h"
#include "tools/recompiler/game_emit.h"
#include "tools/recompiler/game_program.h"

namespace {

const char kUsage[] =
    "usage: vessik-game --capture FILE --out FOLDER [--game-toml FILE]\n"
    "       vessik-game --exe FILE --out FOLDER [--game-toml FILE] [--training CAPTURE] [--files N]\n"
    "       vessik-game --identity\n"
    "\n"
    "  --capture FILE    an overlay capture snapshot (\"vessik overlay capture v3\")\n"
    "  --out FOLDER      where each unit's .cpp and .ranges go\n"
    "  --game-toml FILE  the game's description: its widescreen and mod sites stay interpreted,\n"
    "                    its overlay region floor names the units of code above it, and\n"
    "                    functions that are its executable's own text are left out\n"
    "  --identity        print the code generator's hash and this build's identity\n";

int usage(const char* why) {
    std::fprintf(stderr, "vessik-game: %s\n%s", why, kUsage);
    return 2;
}

bool write_file(const std::filesystem::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    return bool(out);
}

// A function whose bytes are the game executable's own, unchanged, below the overlay region floor is
// the game's text: the static recompiler translates that ahead of time, so it is left to it (and to
// the interpreter meanwhile), and only code the game brings into RAM or changes at run time is
// compiled here. The executable's bytes from the floor up are never translated statically (a game
// whose overlays overwrite its executable's tail moves the floor down), so they are compiled.
bool is_game_text(const GfFunction& f, const GcRegion& region, const Vessik::PS1Executable& exe, uint32_t floor) {
    const uint32_t lo = exe.header.load_address() & 0x1FFFFFFFu;
    const uint64_t hi = std::min<uint64_t>(uint64_t(lo) + exe.payload.size(), floor);
    for (const auto& [start, length] : f.ranges) {
        if (start < lo || start + uint64_t(length) > hi) return false;
        for (uint32_t at = start; at < start + length; at += 4) {
            uint32_t word = 0;
            std::memcpy(&word, exe.payload.data() + (at - lo), 4);
            if (region.word(at) != word) return false;
        }
    }
    return !f.ranges.empty();
}

void leave_game_text(GfUnit& u, const Vessik::PS1Executable& exe, uint32_t floor) {
    std::vector<GfFunction> kept;
    for (GfFunction& f : u.functions) {
        if (is_game_text(f, *u.region, exe, floor)) {
            f.skipped = "the game's own text, unchanged";
            u.skipped.push_back(std::move(f));
        } else {
            kept.push_back(std::move(f));
        }
    }
    u.functions = std::move(kept);
}

}  // namespace

int gx_main(int argc, char** argv);  // --exe: the boot executable ahead of time (game_exe_main.cpp)

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--exe") == 0) return gx_main(argc, argv);
    std::string capture_path, out_dir, toml_path;
    bool identity = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&](std::string& dst) {
            if (i + 1 >= argc) return false;
            dst = argv[++i];
            return true;
        };
        bool ok = true;
        if (a == "--capture") ok = value(capture_path);
        else if (a == "--out") ok = value(out_dir);
        else if (a == "--game-toml") ok = value(toml_path);
        else if (a == "--identity") identity = true;
        else return usage(("unknown argument " + a).c_str());
        if (!ok) return usage((a + " needs a value").c_str());
    }
    if (identity) {
        std::printf("vessik-game 0x%08X %s\n", PSX_OVERLAY_CODEGEN_HASH, kGameBuildId);
        return 0;
    }
    if (capture_path.empty() || out_dir.empty()) return usage("--capture and --out are required");

    GsSites sites;
    uint32_t region_floor = 0;
    std::optional<Vessik::PS1Executable> game_exe;
    if (!toml_path.empty()) {
        std::string err, game_id;
        uint32_t hash = 0;
        if (!gs_read_game_toml(toml_path, sites, err, &hash, &game_id)) {
            std::fprintf(stderr, "vessik-game: %s\n", err.c_str());
            return 1;
        }
        std::printf("config gc%08x %s\n", hash, game_id.c_str());
        // The floor as the runtime that runs the game sets it (this runs as its child, with its
        // environment); the file read without error just now.
        const VessikV4::GameConfig config = VessikV4::load_game_config(toml_path);
        region_floor = VessikV4::game_overlay_region_floor(config, VessikV4::kOverlayRegionFloorDefault,
                                                           vessik_env_record().native.overlay_region_floor);
        // Without a readable executable nothing counts as its text.
        std::string exe_error;
        game_exe = Vessik::PS1ExeParser::parse_file(config.exe_path, exe_error);
    }
    GcCapture capture;
    std::string err;
    bool unreadable = false;
    if (!gc_read_capture(capture_path, capture, err, unreadable)) {
        std::fprintf(stderr, "vessik-game: %s\n", err.c_str());
        return 1;
    }
    GeOptions options;
    options.origin = std::filesystem::path(capture_path).filename().string();
    options.build_id = kGameBuildId;
    options.overlay_base = region_floor ? gc_overlay_region_base(capture, region_floor) : 0;
    for (GfUnit& u : gf_discover(capture, sites)) {
        if (game_exe && u.error.empty()) leave_game_text(u, *game_exe, region_floor);
        if (!u.error.empty()) {
            std::printf("failed 0x%08X %s\n", u.region->phys | 0x80000000u, u.error.c_str());
            continue;
        }
        for (const GfFunction& f : u.skipped)
            std::printf("skip 0x%08X %s\n", f.address(f.entry), f.skipped.c_str());
        if (u.functions.empty()) continue;
        const GeUnitText t = ge_emit_unit(u, options);
        std::filesystem::path folder = std::filesystem::path(out_dir) / u.folder();
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        if (ec || !write_file(folder / (t.name + ".cpp"), t.source) || !write_file(folder / (t.name + ".ranges"), t.manifest)) {
            std::fprintf(stderr, "vessik-game: cannot write unit %s into %s\n", t.name.c_str(), folder.string().c_str());
            return 1;
        }
        const std::string rel = std::string(u.folder()).empty() ? t.name : std::string(u.folder()) + "/" + t.name;
        std::printf("unit %s %zu %zu\n", rel.c_str(), u.functions.size(), u.skipped.size());
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}
