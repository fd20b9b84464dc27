// toolchain_archive.h — safe extraction of a toolchain pack archive (zip, tar and the like).
//
// The archive comes from a download or from the player, so its member names are not trusted: an
// absolute name, a ".." component, a link that leads outside the destination, or a device or pipe
// refuses the whole archive before anything is written, and so does a member larger than the
// limits below (by its declared size; the bytes really written are counted too, and a member that
// grows past them stops the extraction). Modes and links inside are kept, but never the set-user-ID
// and set-group-ID bits; an archive with no members is refused.
#pragma once

#include <cstdint>
#include <string>

enum class ArchiveExtract {
    ok,
    unreadable,  // not an archive we can read, or a read or write error
    unsafe,      // a member that would escape the destination; nothing was written
};

// How much one archive may expand to: a portable CMake and Clang pack is well below both.
struct ArchiveLimits {
    uint64_t member_bytes = uint64_t(512) << 20;
    uint64_t total_bytes = uint64_t(4) << 30;
};

// Extracts `archive` into the existing folder `dest`. On failure `detail` (may be null) gets the
// library's message, "the archive holds no files", the name of the unsafe member, or the name of a
// member over a limit with "(over N bytes)" after it.
ArchiveExtract toolchain_archive_extract(const char* archive, const char* dest, std::string* detail,
                                         const ArchiveLimits& limits = {});
