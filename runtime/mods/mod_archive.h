// The ZIP reader and raw DEFLATE decoder of the mod archive installer, offered to the installer,
// its tests, the fuzz target and the benchmark: the shared mod library's reader and decoder, with
// this runtime's archive name rule. No state, no exceptions; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "libs/mod/hvmod_zip.h"

namespace VessikV4 {

using ZipEntry = holvan::mods::ZipEntry;
using holvan::mods::kZipMaxEntries;
using holvan::mods::kZipMaxExpanded;
using holvan::mods::inflate_deflate;

// Appends one entry per central-directory record; two members of one name are refused. False with
// one fixed text in `error` (when not null): "not a ZIP archive", "ZIP end record is missing", "too
// many files (limit 4096)", "ZIP central directory is invalid", "ZIP entry record is invalid",
// "encrypted ZIP entries are not supported", "ZIP compression method is not supported", "ZIP entry
// name is truncated", "unsafe ZIP path: <name>", "duplicate ZIP path: <name>", "expanded archive
// exceeds the size limit".
bool parse_zip(const std::vector<std::uint8_t>& archive, std::vector<ZipEntry>& entries, std::string* error = nullptr);

} // namespace VessikV4
