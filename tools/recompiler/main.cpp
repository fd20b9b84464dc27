// main.cpp — the command line of vessik-bios, the BIOS recompiler.
//
//   vessik-bios --image IMAGE --layout LAYOUT (--elf PROGRAM | --listing LISTING) --out FOLDER
//               [--prefix NAME] [--label TEXT] [--not-bundled] [--files N]
//               [--contract-header PATH] [--module]
//
// Reads the 512 KiB image, the region description and the function entries, and writes the C++
// sources of every generated function, stub and table into FOLDER. Progress goes to standard
// output as "emit: ..." lines, errors to standard error; exit status 0 on success, 1 when the input
// cannot be translated or the output cannot be written, 2 for a bad command line.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tools/recompiler/emit.h"
#include "tools/recompiler/program.h"

namespace {

// Goes to standard error after a bad command line and to standard output for --help. The defaults
// are written out as text, so a change to the prefix in main or to the defaults of RcEmitOptions
// needs a change here too.
const char kUsage[] =
    "usage: vessik-bios --image IMAGE --layout LAYOUT (--elf PROGRAM | --listing LISTING) --out FOLDER\n"
    "                   [--prefix NAME] [--label TEXT] [--not-bundled] [--files N]\n"
    "                   [--contract-header PATH] [--module]\n"
    "\n"
    "  --image IMAGE        the raw 512 KiB BIOS image the code is generated from\n"
    "  --layout LAYOUT      the region description: one directive a line ('#' comments)\n"
    "                         region rom|payload|kernel IMAGE_OFFSET SIZE RUN_ADDRESS\n"
    "                         nocode RUN_ADDRESS     a dispatch row without code\n"
    "                         patch START END        a kernel RAM range games may change\n"
    "                         restore FUNCTION       jr ends with the state-restore escape\n"
    "                         handwritten FUNCTION   native form written by hand\n"
    "                         jrtable JR TARGET...   known in-function targets of a table jump\n"
    "  --elf PROGRAM        function entries from the ELF symbol table of the program\n"
    "                       that made the image (32-bit little-endian MIPS)\n"
    "  --listing LISTING    function entries from a listing: ADDRESS [SIZE] [NAME] a line\n"
    "  --out FOLDER         where the sources go (files are replaced only when they change)\n"
    "  --prefix NAME        symbol prefix of functions and tables (default VesBIOS)\n"
    "  --label TEXT         image_id of the image record (default VESBIOS)\n"
    "  --not-bundled        mark the image record as not compiled into the program\n"
    "  --files N            number of function source files (default 16)\n"
    "  --contract-header P  header of the runtime's generated-code contract\n"
    "  --module             write a BIOS module: the module contract (psx_bios_module.h unless\n"
    "                       --contract-header names another) supplies the dispatcher and the\n"
    "                       exports, and the image is not bundled\n";

// Returns the exit status for a bad command line, so that main can report and leave in one
// statement.
int usage(const char* why) {
    std::fprintf(stderr, "vessik-bios: %s\n%s", why, kUsage);
    return 2;
}

}  // namespace

// Checks the whole command line before opening any file. It then reads the inputs, analyses them
// into a program, emits the sources into memory and writes them. rc_write_files is reached only
// when reading and analysis have succeeded, so an input error ends the run before that call.
int main(int argc, char** argv) {
    std::string image, layout, elf, listing, out, prefix = "VesBIOS";
    RcEmitOptions opt;
    // Kept from before the options are read, so that --module can tell below whether another
    // header was named.
    const std::string default_contract = opt.contract_header;
    bool module = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Moves `i` on to the option's value, so the loop does not read it as an option. The next
        // argument is taken whatever it looks like, even one starting with "--". At the end of the
        // line it returns false, and the check at the end of the loop names the option.
        auto value = [&](std::string& dst) {
            if (i + 1 >= argc) return false;
            dst = argv[++i];
            return true;
        };
        bool ok = true;
        if (a == "--image") ok = value(image);
        else if (a == "--layout") ok = value(layout);
        else if (a == "--elf") ok = value(elf);
        else if (a == "--listing") ok = value(listing);
        else if (a == "--out") ok = value(out);
        else if (a == "--prefix") ok = value(prefix);
        else if (a == "--label") ok = value(opt.label);
        else if (a == "--contract-header") ok = value(opt.contract_header);
        else if (a == "--not-bundled") opt.bundled = false;
        else if (a == "--module") module = true;
        else if (a == "--files") {
            std::string n;
            char* end = nullptr;
            ok = value(n);
            const long v = ok ? std::strtol(n.c_str(), &end, 10) : 0;
            // The order of the tests matters: without a value `end` is still null, and !ok stops
            // the condition before *end is read. "16x" fails because parsing stops at the x, and
            // an empty value fails because it gives 0.
            if (!ok || *end != '\0' || v < 1 || v > 256) return usage("--files takes a count from 1 to 256");
            opt.function_files = static_cast<unsigned>(v);
        } else if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else {
            return usage(("unknown argument '" + a + "'").c_str());
        }
        if (!ok) return usage((a + " needs a value").c_str());
    }
    if (image.empty() || layout.empty() || out.empty()) return usage("--image, --layout and --out are required");
    // Applied after the loop, so the order of the options does not matter. Giving the default
    // contract header explicitly counts the same as leaving the option out.
    if (module) {
        opt.module = true;
        opt.bundled = false;
        if (opt.contract_header == default_contract) opt.contract_header = "psx_bios_module.h";
    }
    // The two are equal when both are missing or both are given, so one test refuses both cases.
    if (elf.empty() == listing.empty()) return usage("give exactly one of --elf and --listing");
    // The prefix becomes part of the generated symbol names, so it has to be valid there: "Ves_1"
    // passes, "1Ves" and "Ves-1" do not.
    if (prefix.empty() || prefix.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_") !=
                              std::string::npos || (prefix[0] >= '0' && prefix[0] <= '9'))
        return usage("--prefix must be a C identifier");

    RcInput input;
    std::string err;
    // The chain stops at the first reader that fails, which leaves its message in `err`. The
    // listing or the ELF file is opened only after the image and the layout were accepted.
    const bool read = rc_read_image(image, input.image, err) && rc_read_layout(layout, input.layout, err) &&
                      (elf.empty() ? rc_read_listing(listing, input.functions, err)
                                   : rc_read_elf_functions(elf, input.functions, err));
    RcProgram program;
    // `read` is tested first, so the analysis does not run on incomplete input and `err` keeps the
    // reader's message.
    if (!read || !rc_analyse(input, prefix, program, err)) {
        std::fprintf(stderr, "%s\n", err.c_str());
        return 1;
    }
    // The file name alone: the generated code must not depend on where the tree is built.
    const size_t slash = image.find_last_of("/\\");
    // Both kinds of separator are recognised: "bios/ves.bin" and "bios\ves.bin" both give
    // "ves.bin", and a path without one is used whole.
    opt.origin = slash == std::string::npos ? image : image.substr(slash + 1);
    std::vector<RcEmittedFile> files;
    rc_emit(program, opt, files);
    if (!rc_write_files(out, files, err)) {
        std::fprintf(stderr, "%s\n", err.c_str());
        return 1;
    }
    // Stubs are held by their functions, so the total for the progress line has to be summed up.
    size_t stubs = 0;
    for (const RcFunction& f : program.functions) stubs += f.stubs.size();
    std::printf("emit: %zu functions, %zu stubs, %zu dispatch rows into %s\n", program.functions.size(), stubs,
                program.rows.size(), out.c_str());
    return 0;
}
