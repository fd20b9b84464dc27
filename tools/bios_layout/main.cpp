// main.cpp — vessik-bios-layout: the build's step from the BIOS layout table to linker input, and
// the check of the linked BIOS against it.
//
//   vessik-bios-layout gen LAYOUT OUTDIR        writes layout.ld, far_entries.S, vesbios.layout,
//                                               vesbios_layout.h and vesbios_layout_rows.h
//   vessik-bios-layout check LAYOUT ELF IMAGE   every routine at its entry and within its slot,
//                                               the image exactly 512 KiB
//
// Files are rewritten only when their text changes, so an unchanged table rebuilds nothing.
// Exit status: 0 done, 1 a fault in the table, the link or a file, 2 a bad command line.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tools/bios_layout/bios_layout.h"
#include "tools/recompiler/program.h"

namespace {

bool write_if_changed(const std::filesystem::path& p, const std::string& text) {
    std::ifstream in(p, std::ios::binary);
    if (in) {
        std::ostringstream s;
        s << in.rdbuf();
        if (s.str() == text) return true;
    }
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out) std::fprintf(stderr, "vessik-bios-layout: cannot write %s\n", p.string().c_str());
    return bool(out);
}

int usage() {
    std::fputs("usage: vessik-bios-layout gen LAYOUT OUTDIR\n"
               "       vessik-bios-layout check LAYOUT ELF IMAGE\n",
               stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    const std::string mode = argv[1];
    if (!((mode == "gen" && argc == 4) || (mode == "check" && argc == 5))) return usage();
    BlLayout layout;
    std::string err;
    if (!bl_read(argv[2], layout, err)) {
        std::fprintf(stderr, "%s\n", err.c_str());
        return 1;
    }
    if (mode == "gen") {
        const std::filesystem::path out = argv[3];
        std::error_code ec;
        std::filesystem::create_directories(out, ec);
        const bool ok = write_if_changed(out / "layout.ld", bl_linker_script(layout)) &&
                        write_if_changed(out / "far_entries.S", bl_far_entries(layout)) &&
                        write_if_changed(out / "vesbios.layout", bl_recompiler_layout(layout)) &&
                        write_if_changed(out / "vesbios_layout.h", bl_address_header(layout)) &&
                        write_if_changed(out / "vesbios_layout_rows.h", bl_rows_header(layout));
        return ok ? 0 : 1;
    }
    std::vector<RcFunctionEntry> fns;
    if (!rc_read_elf_functions(argv[3], fns, err)) {
        std::fprintf(stderr, "%s\n", err.c_str());
        return 1;
    }
    std::vector<BlSymbol> symbols;
    for (const RcFunctionEntry& f : fns) symbols.push_back({f.name, f.pc, f.size});
    if (!bl_check(layout, symbols, err)) {
        std::fprintf(stderr, "%s\n", err.c_str());
        return 1;
    }
    std::error_code ec;
    const auto size = std::filesystem::file_size(argv[4], ec);
    if (ec || size != 0x80000) {
        std::fprintf(stderr, "vessik-bios-layout: %s: the image must be exactly 524288 bytes (it is %llu)\n", argv[4],
                     ec ? 0ull : static_cast<unsigned long long>(size));
        return 1;
    }
    return 0;
}
