// bios_stop.cpp — the built-in BIOS's boot-failure stop, told to the player (see bios_stop.h).
#include "runtime/core/bios_stop.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "runtime/core/guest_tty.h"
#include "runtime/core/memory.h"

namespace {

// Where the built-in BIOS keeps the path of the program it boots (a NUL-terminated text of at most
// 127 bytes in the kernel's RAM; bios/rom/boot.S).
constexpr uint32_t kProgramPath = 0xADDC;
constexpr uint32_t kProgramPathBytes = 128;
constexpr char kBootFailure[] = "SystemError B ";

// The code of a boot failure the BIOS has just reported: its last complete line on the debug port
// is "SystemError B <hex>". 0 when the last line is something else.
uint32_t reported_boot_failure() {
    std::vector<char> tail(256);
    const size_t n = psx_guest_tty_snapshot(tail.data(), tail.size(), nullptr);
    std::string text(tail.data(), n);
    if (text.empty() || text.back() != '\n') return 0;
    text.pop_back();
    const size_t start = text.rfind('\n');
    const std::string line = start == std::string::npos ? text : text.substr(start + 1);
    if (line.compare(0, sizeof kBootFailure - 1, kBootFailure) != 0) return 0;
    char* end = nullptr;
    const unsigned long code = std::strtoul(line.c_str() + sizeof kBootFailure - 1, &end, 16);
    return end && *end == '\0' ? uint32_t(code) : 0;
}

std::string program_path() {
    if (!g_psx_ram || g_psx_ram_size < kProgramPath + kProgramPathBytes) return {};
    const char* p = reinterpret_cast<const char*>(g_psx_ram + kProgramPath);
    return std::string(p, strnlen(p, kProgramPathBytes - 1));
}

}  // namespace

std::string psx_bios_boot_failure_text(uint32_t code, const std::string& program) {
    const std::string named = program.empty() ? std::string("its boot program") : program;
    std::string why;
    switch (code) {
    case 906:
        if (program.empty()) {
            why = "SYSTEM.CNF on the disc names no boot program";
            break;
        }
        why = "the BIOS could not load " + named +
              " (the disc does not hold it, its volume cannot be read, or the file is not a PlayStation program)";
        break;
    case 908: why = named + " ended and returned to the BIOS"; break;
    case 902:
    case 903:
    case 911:
    case 912: why = "the BIOS could not read SYSTEM.CNF from the disc"; break;
    case 905:
    case 907: why = "the BIOS could not read " + named + " from the disc"; break;
    case 921: why = "the BIOS could not start the CD-ROM drive"; break;
    default: why = "the BIOS stopped while starting the console"; break;
    }
    return "the disc could not be booted: " + why + " (BIOS boot failure " + std::to_string(code) + ")";
}

extern "C" void psx_bios_stop_port_write(uint8_t value) {
    if (value != 0) return;
    const uint32_t code = reported_boot_failure();
    if (code == 0) return;
    std::fprintf(stderr, "vessik: %s\n", psx_bios_boot_failure_text(code, program_path()).c_str());
    std::fflush(stderr);
}
