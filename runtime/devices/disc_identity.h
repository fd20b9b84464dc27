// disc_identity.h — what a disc image is, before anything boots from it.
//
// `identify_disc` opens the image twice (once through the disc image reader for its table of
// contents, once as the raw data file or CHD for the ISO 9660 volume and the boot serial) and
// answers in one value record: whether it opens, its volume label, the boot serial and the region
// that serial implies, whether it is the disc the caller expects (by serial, optionally by a CRC-32
// of the whole image), its track count, lead-out and TOC fingerprint, and whether it meets what
// netplay requires of the disc. Callers: start-up's disc verification and disc identity, the
// launcher's disc check and the other-program check. Nothing is thrown or logged for a bad or
// missing image; no shared state, any thread.
//
// `disc_toc_fingerprint` condenses the table of contents of an open reader into 64 lower-case hex
// digits: the SHA-256 of the text "vessik-toc-v1\ntracks=N\nleadout=L\n" followed by one line
// "t=I,a=A,start=S,pregap=P\n" per track. Fingerprints stored in game configurations and exchanged
// with netplay peers and the lobby depend on this text byte for byte.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace holvan_image {
class ImageReader;
}

namespace VessikV4 {

struct DiscIdentity {
    bool image_opened = false;           // the CHD, or the data file as a byte stream, opened
    bool iso_found = false;              // an ISO 9660 primary volume descriptor at sector 16
    std::string volume_label;            // its volume identifier without trailing blanks and tabs
    std::string serial;                  // "ABCD-12345", or empty
    std::string region;                  // "NTSC-U", "PAL", "NTSC-J" or empty
    bool expected_serial_given = false;
    bool serial_matches = false;
    bool crc_computed = false;
    uint32_t image_crc32 = 0;
    bool check_crc = false;
    bool crc_matches = false;
    bool uses_cue = false;
    bool cue_fallback = false;
    bool redirected_to_cue = false;
    bool toc_mounted = false;            // the mount path opened in the disc image reader
    int32_t track_count = 0;
    uint32_t leadout_lba = 0;
    std::string toc_fingerprint;
    bool netplay_ok = true;
    std::string netplay_message;
    // The last diagnostic; it may stay set on an identified disc, so callers judge by the flags.
    std::string error;
};

struct NetplayDiscExpect {
    bool require_full_cue = false;
    int32_t track_count = 0;  // below 1: no requirement
    bool has_leadout = false;
    uint32_t leadout_lba = 0;
    std::string toc_fingerprint;  // empty: no requirement
};

DiscIdentity identify_disc(const std::filesystem::path& path, const std::string& expected_serial,
                           uint32_t expected_crc, bool check_crc, bool compute_crc,
                           const NetplayDiscExpect* netplay_expect);

// Fills `netplay_ok` and `netplay_message` from the identity's TOC facts.
void apply_netplay_disc_expect(DiscIdentity& identity, const NetplayDiscExpect& expect);

std::string disc_toc_fingerprint(const holvan_image::ImageReader& reader);

// The first boot serial ("ABCD-12345") named by a "cdrom:" path in `bytes`; empty when none.
std::string scan_boot_serial(const std::vector<uint8_t>& bytes);

// "NTSC-U", "PAL" or "NTSC-J" from a serial's first four characters; empty for any other.
std::string region_from_serial(const std::string& serial);

// A SHA-256 digest as the 64 lower-case hex digits that fingerprints and content digests use.
std::string disc_digest_hex(const uint8_t (&digest)[32]);

}  // namespace VessikV4
