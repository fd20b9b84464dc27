// mod_resident_internal.h — the resident packs' preparation registry and builder, shared by the
// preparation (mod_resident_prepare.cpp) and the queries and reports (mod_resident_query.cpp).
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "runtime/mods/mod_resident_pack.h"

namespace VessikV4::resident {

// One (title, format) pair's last preparation; entries live until the process ends.
struct Record {
    std::string title, format;
    std::string state;  // "verified", "prepared", "prepared (memory only: ...)", "prepared (uncached: no mod plan)", "failed"
    std::string error;  // why the build failed
    std::string path;   // the cache file (UTF-8); empty when none was involved
    std::unique_ptr<PSXResidentPack> pack;
    double ms = 0.0;
};
std::vector<Record>& records();

// Reads the spec's files from the mounted disc into a new pack; null with the reason in `error`.
// Throws "pack size limit" (and allocation failures).
std::unique_ptr<PSXResidentPack> build(const PSXResidentSpec& spec, std::string& error);
// Writes the pack's cache file through a temporary file; throws "cannot write <temp>", "cannot
// publish <path>" or the file system's error.
void publish(const std::filesystem::path& path, const PSXResidentPack& pack, const ResidentDigest& key);
// Removes the oldest other files of the format in the folder of `path` beyond `keep`; never fails.
void prune(const std::filesystem::path& path, const std::string& format, uint32_t keep);

}  // namespace VessikV4::resident
