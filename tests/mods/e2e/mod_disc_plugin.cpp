// The test plugin "test.mod-disc", built into a copy of the program: during activation it reads
// HELLO.EXE of the mounted disc, changes the program's "first" line to "other", grows the file by
// a sector and puts it back on the effective disc as a replaced file. The BIOS then loads that
// program through the rewritten directory record and the appended sectors.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/mods/mod_disc_files.h"
#include "runtime/mods/mod_registry.h"

namespace {

void on_activation() {
    uint32_t size = 0;
    if (!psx_mod_read_disc_file("HELLO.EXE", nullptr, 0, &size)) {
        std::printf("test disc plugin: HELLO.EXE not found\n");
        return;
    }
    std::vector<uint8_t> exe(size);
    if (!psx_mod_read_disc_file("HELLO.EXE", exe.data(), size, &size)) return;
    const std::string text(exe.begin(), exe.end());
    const size_t at = text.find("hello disc: first line");
    if (at == std::string::npos) return;
    std::memcpy(exe.data() + at + 12, "other", 5);
    exe.resize(exe.size() + 2048, 0);
    uint32_t lba = 0;
    if (psx_mod_replace_disc_file("HELLO.EXE", exe.data(), uint32_t(exe.size()), &lba))
        std::printf("test disc plugin: HELLO.EXE replaced at LBA %u\n", unsigned(lba));
    else
        std::printf("test disc plugin: replacement refused\n");
}

const bool registered = [] {
    psx_mod_register_activation_plugin("test.mod-disc", on_activation);
    return true;
}();

} // namespace
