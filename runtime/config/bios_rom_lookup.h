// BIOS image lookup by model token.
//
// A BIOS setting may name an image that is not where it says (a renamed dump, a different letter
// case, an image kept in a "bios" subfolder). `resolve_bios_rom` finds an existing image that
// stands for the named one by comparing model tokens (`bios_model_token`: scph1001.bin gives
// SCPH1001, SCPH-1001.BIN gives 1001, bios-scph5501.rom gives SCPH5501).
// Callers: the BIOS profile reader of the configuration module and BIOS resolution at start-up.
// The rest of BIOS discovery (known-image table, retail search near the executable, validation
// and backend activation) belongs with the disc and BIOS resolution of start-up.
#pragma once

#include <filesystem>
#include <string>

namespace VessikV4 {

// The file name without its extension; when it holds a '-', only the text after the last one
// (possibly empty); upper-cased (ASCII).
std::string bios_model_token(const std::filesystem::path& path);

// An empty path, or a path at which something other than a folder exists, comes back unchanged.
// Otherwise the first regular file with extension .bin or .rom (any case) whose model token
// equals the path's is looked for in the path's parent folder, then in its "bios" subfolder, in
// directory order; with no match (or an empty token) the path comes back unchanged. Errors while
// scanning end the scan quietly.
std::filesystem::path resolve_bios_rom(const std::filesystem::path& path);

} // namespace VessikV4
