// toolchain_archive.h — safe extraction of a toolchain pack archive (zip, tar and the like).
//
// The archive comes from a download or from the player, so its member names are not trusted: an
// absolute name, a ".." component, a link that leads outside the destination, or a device or pipe
// refuses the whole archive before anything is written. Modes and links inside are kept.
#pragma once

#include <string>

enum class ArchiveExtract {
    ok,
    unreadable,  // not an archive we can read, or a read or write error
    unsafe,      // a member that would escape the destination; nothing was written
};

// Extracts `archive` into the existing folder `dest`. On failure `detail` (may be null) gets the
// library's message or the name of the unsafe member.
ArchiveExtract toolchain_archive_extract(const char* archive, const char* dest, std::string* detail);
