// hvmod_archive.h — installation of .hvmod archives (ZIP files with manifest.toml at their root)
// into the package runtime's catalog. Private to the shared mod library.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "libs/mod/hvmod_runtime.h"
#include "libs/mod/hvmod_zip.h"

namespace holvan::mods {

// The central directory under the library's archive name rule, refusing link entries and names
// that differ only in case.
bool parse_zip(const std::vector<std::uint8_t>& archive, std::vector<ZipEntry>& entries, std::string* error = nullptr);

}  // namespace holvan::mods

namespace HolvanMod {

// A relative path that stays in its folder and is a plain file name on every system: 1 to 512
// bytes, no drive or root, no '.' or '..' component, no Windows device name or reserved character.
bool safe_archive_name(std::string_view name);

// Unpacks the archive into a private staging folder of the mods root and moves it to
// packages/<id>/<version> in one rename; nothing of a failed installation stays in the catalog.
bool install_archive(Runtime& rt, const std::filesystem::path& archive, std::string* package_id, std::string* version,
                     std::string* error);

}  // namespace HolvanMod
