// vessik-test-disc PROGRAM.bin OUT_DIR [NAME [BOOT] [FILE=PATH ...]]: a boot test disc from a raw
// guest program linked at 0x80010000, with further files (FILE on the disc, from PATH) when given.
// Writes OUT_DIR/HELLO.EXE (the program behind a PS-X EXE header: initial PC and text address
// 0x80010000, the text size rounded up to whole sectors, stack 0x801FFF00),
// OUT_DIR/NAME.iso (SYSTEM.CNF naming it, made by genisoimage; NAME is "hello" when not given) and
// OUT_DIR/game.toml (a game that boots the disc with the fast boot, and that a netplay match plays
// from this single-track disc). With BOOT (a serial-style
// name such as SLUS_000.01) the disc holds the program under that name too and SYSTEM.CNF boots it,
// so that the disc has a boot serial.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/disc_fixtures/disc_fixtures.h"

namespace {

using disc_fixtures::Bytes;

constexpr uint32_t kLoad = 0x80010000, kStack = 0x801FFF00;

void put(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

// The 2048-byte header, then the text padded to whole 2048-byte sectors.
Bytes ps_x_exe(Bytes text, uint32_t pc, uint32_t address, uint32_t stack) {
    text.resize((text.size() + 2047) / 2048 * 2048);
    Bytes exe(2048);
    const std::string magic = "PS-X EXE";
    std::copy(magic.begin(), magic.end(), exe.begin());
    put(exe, 0x10, pc);
    put(exe, 0x18, address);
    put(exe, 0x1C, uint32_t(text.size()));
    put(exe, 0x30, stack);
    exe.insert(exe.end(), text.begin(), text.end());
    return exe;
}

std::string hex(uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "%X", v);
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: vessik-test-disc PROGRAM.bin OUT_DIR [NAME [BOOT] [FILE=PATH ...]]\n");
        return 2;
    }
    const std::string name = argc >= 4 ? argv[3] : "hello";
    try {
        const std::filesystem::path out = argv[2];
        std::filesystem::create_directories(out);
        const Bytes exe = ps_x_exe(disc_fixtures::read_all(argv[1]), kLoad, kLoad, kStack);
        std::string boot = "HELLO.EXE";
        std::vector<disc_fixtures::IsoFile> extra;
        for (int i = 4; i < argc; ++i) {
            const std::string spec = argv[i];
            const size_t eq = spec.find('=');
            if (eq == std::string::npos) {
                if (i != 4) throw std::runtime_error("the boot name comes right after NAME: " + spec);
                boot = spec;
            } else {
                if (eq == 0) throw std::runtime_error("not FILE=PATH: " + spec);
                extra.push_back({spec.substr(0, eq), disc_fixtures::read_all(spec.substr(eq + 1))});
            }
        }
        const std::string cnf = "BOOT = cdrom:\\" + boot + ";1\r\nTCB = 4\r\nEVENT = 10\r\nSTACK = 801FFF00\r\n";
        disc_fixtures::write_bytes(out / "HELLO.EXE", exe);
        std::vector<disc_fixtures::IsoFile> files = {{"SYSTEM.CNF", Bytes(cnf.begin(), cnf.end())},
                                                            {"HELLO.EXE", exe}};
        if (boot != "HELLO.EXE") files.push_back({boot, exe});
        files.insert(files.end(), extra.begin(), extra.end());
        disc_fixtures::write_bytes(out / (name + ".iso"), disc_fixtures::iso_from_files(files, "HELLO"));
        disc_fixtures::write_text(out / "game.toml",
                                  "# The boot test disc: its program, booted with the fast boot.\n"
                                  "[game]\nname = \"" + (argc >= 4 ? name : std::string("Hello disc")) + "\"\nexe = \"HELLO.EXE\"\n"
                                  "load_address = \"80010000\"\nentry_pc = \"80010000\"\n"
                                  "text_size = \"" + hex(uint32_t(exe.size() - 2048)) + "\"\n"
                                  "stack_base = \"801FFF00\"\n"
                                  "# What a player's disc must be for a netplay match: this one data track.\n"
                                  "[netplay]\nrequired_tracks = 1\n"
                                  "[recompiler]\nseeds = \"seeds.toml\"\n"
                                  "# Last, so that a test may append runtime options.\n"
                                  "[runtime]\nfast_boot = true\n");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vessik-test-disc: %s\n", e.what());
        return 1;
    }
    return 0;
}
