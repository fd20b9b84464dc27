// Donor media: a disc image or ROM that the player supplies for a mod resource, identified by its
// format, exact byte size and SHA-256.
//
// `load_mod_media` opens a donor, normalises it into one byte vector of a fixed layout, checks size
// and digest and hands the bytes out shared and read-only; the resolver keeps them as the
// resource's bytes in the plan. Layouts by format:
//   "psx-mode2"  each sector of the data track as a 2336-byte record (subheader, data, EDC, ECC:
//                the raw sector without sync and header), LBA 0 first; needs raw Mode 2 sectors
//                (CUE/BIN, CHD or a raw image), so a cooked 2048-byte ISO is refused;
//   "psx-disc"   the 2048 user-data bytes of each sector of the data track;
//   "file"       the file's bytes;
//   "n64-rom"    the ROM in big-endian order, whichever of its three byte orders the file has.
// `ModMode2Disc` reads files out of the ISO 9660 volume of "psx-mode2" bytes.
//
// Donors are outside input: every fault is a false result with a text, no partial bytes; nothing
// is logged. Any thread; no state.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace VessikV4 {

// Largest "psx-mode2" donor (450000 records of 2336 bytes), and of every other format.
inline constexpr std::uint64_t kModMode2DonorLimit = 1051200000;
inline constexpr std::uint64_t kModDonorLimit = 536870912;

// Releases `out` and empties `*error` first. True with the normalised bytes once their size and
// SHA-256 match `size` and `sha256` (64 lowercase hex digits); false with the reason otherwise.
bool load_mod_media(const std::filesystem::path& path, const std::string& format, std::uint64_t size,
                    const std::string& sha256, std::shared_ptr<const std::vector<std::uint8_t>>& out,
                    std::string* error);

// A read-only view over the normalised bytes of a "psx-mode2" donor; whoever builds one keeps the
// bytes alive while it is used.
struct ModMode2Disc {
    const std::uint8_t* data = nullptr;
    std::uint64_t size = 0;

    // The first LBA and byte size of a file of the volume (path components split at '/' or '\',
    // matched without regard to letter case and version suffix). False, both 0, when the path
    // is empty, holds "." or "..", names a directory or nothing, or the volume is damaged.
    bool find(const std::string& path, std::uint32_t& lba, std::uint32_t& size) const;
    // The file's bytes; false with `out` empty when it is not found, larger than 16 MiB, or holds
    // a Form 2 sector.
    bool read(const std::string& path, std::vector<std::uint8_t>& out) const;
};

} // namespace VessikV4
