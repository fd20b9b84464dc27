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
//   skip <entry> <reason>                   a function left to the interpreter
//   failed <region> <reason>                a unit the capture got wrong (nothing written for it)
// `--identity` prints "vessik-game <codegen hash> <build identity>": the compile driver refuses a
// recompiler of another hash and recompiles units another build made. Exit status: 0 done (failed
// units are listed), 1 a capture or game.toml that cannot be used or output that cannot be written
// (the reason on standard error), 2 a bad command line.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "game_build_id.h"
#include "overlay_codegen_hash.h"
#include "tools/recompiler/game_emit.h"
#include "tools/recompiler/game_program.h"

namespace {

const char kUsage[] =
    "usage: vessik-game --capture FILE --out FOLDER [--game-toml FILE]\n"
    "       vessik-game --identity\n"
    "\n"
    "  --capture FILE    an overlay capture snapshot (\"vessik overlay capture v3\")\n"
    "  --out FOLDER      where each unit's .cpp and .ranges go\n"
    "  --game-toml FILE  the game's description: its widescreen and mod sites stay interpreted\n"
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

}  // namespace

int main(int argc, char** argv) {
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
    if (!toml_path.empty()) {
        std::string err, game_id;
        uint32_t hash = 0;
        if (!gs_read_game_toml(toml_path, sites, err, &hash, &game_id)) {
            std::fprintf(stderr, "vessik-game: %s\n", err.c_str());
            return 1;
        }
        std::printf("config gc%08x %s\n", hash, game_id.c_str());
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
    for (const GfUnit& u : gf_discover(capture, sites)) {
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
