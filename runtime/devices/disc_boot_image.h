// disc_boot_image.h — the game's boot executable as the mounted disc holds it.
//
// `psx_read_disc_boot_image` opens the disc image, finds the boot executable (by the name of the
// locally kept executable, else by the "cdrom:" path of the disc's SYSTEM.CNF) and returns the
// bytes after its 2048-byte header: the image the console loads at the executable's text address.
// The block comes from malloc and the caller frees it; null on any failure (no disc path, an image
// that does not open, no boot file, a file without data after its header or larger than the header
// plus the installed RAM, a short read), leaving the outputs untouched. Used by the text image guard
// at start-up.
//
// `psx_read_disc_boot_entry` reads only the header of the SYSTEM.CNF boot executable: where the
// console starts it and where its text lies. A session without a game configuration takes the
// game's entry from it. False when the disc has no boot executable with a valid PS-X EXE header.
//
// No shared state, any thread; nothing is logged.
#pragma once

#include <cstdint>
#include <string>

struct PsxDiscBootEntry {
    uint32_t entry_pc = 0, load_address = 0, text_size = 0;
    std::string name;  // the file's path on the disc
};

uint8_t* psx_read_disc_boot_image(const std::string& local_exe_path, const std::string& disc_path,
                                  uint32_t* out_size, std::string* out_name);
bool psx_read_disc_boot_entry(const std::string& disc_path, PsxDiscBootEntry* out);
