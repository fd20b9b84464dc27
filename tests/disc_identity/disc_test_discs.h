// disc_test_discs.h — small discs for the identity and start-up tests, written into a temp folder.
#pragma once

#include <cstring>
#include <filesystem>
#include <string>

#include "tests/disc_fixtures/disc_fixtures.h"

using disc_fixtures::Bytes;

// A 2048-byte-sector image of `bytes` length: a primary volume descriptor at sector 16 (when
// `volume`), no file system behind it, and `text` at offset 256 for the raw serial scan.
inline Bytes plain_image(size_t bytes, bool volume, const std::string& text = "") {
    Bytes b(bytes, 0);
    if (volume && bytes >= 32768 + 7) std::memcpy(b.data() + 32768, "\x01" "CD001\x01", 7);
    if (!text.empty() && 256 + text.size() <= b.size()) std::memcpy(b.data() + 256, text.data(), text.size());
    return b;
}

// An ISO tree with SYSTEM.CNF booting `boot` (the file exists, 4096 bytes).
inline Bytes iso_booting(const std::string& boot_line, const std::string& boot_file) {
    Bytes exe(4096, 0);
    std::memcpy(exe.data(), "PS-X EXE", 8);
    for (size_t i = 2048; i < exe.size(); ++i) exe[i] = uint8_t(i * 13 + 1);
    const std::string cnf = "BOOT = " + boot_line + "\r\nTCB = 4\r\n";
    return disc_fixtures::iso_from_files({{"SYSTEM.CNF", Bytes(cnf.begin(), cnf.end())}, {boot_file, exe}}, "TEST");
}
