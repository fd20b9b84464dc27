// disc_content.cpp — disc content digest and the required-disc check (see disc_content.h).
#include "runtime/devices/disc_content.h"

#include <algorithm>
#include <cstring>

#include "runtime/config/host_paths.h"
#include "runtime/core/psx_sha256_file.h"
#include "runtime/devices/cue_sheet.h"
#include "runtime/devices/disc_identity.h"
#include "runtime/devices/disc_path.h"
#include "runtime/devices/image_reader.h"
#include "runtime/state/psx_sha256.h"

namespace fs = std::filesystem;

namespace VessikV4 {
namespace {

// Decides whether a chosen image is an accepted dump by comparing its layout fingerprint, and then
// its content digest, with lists of accepted values. required_original_disc_matches feeds the two
// shared lists into required_disc_content_matches, which calls disc_content_sha256 only when
// digests are listed. Failures leave through fail, which stores the sentence if the caller gave a
// string and returns false.
bool listed(const std::vector<std::string>& list, const std::string& value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

bool fail(std::string* reason, const std::string& text) {
    if (reason) *reason = text;
    return false;
}

}  // namespace

std::vector<std::string>& required_disc_sha256() {
    static std::vector<std::string> list;
    return list;
}

std::vector<std::string>& required_disc_fps() {
    static std::vector<std::string> list;
    return list;
}

// An empty path succeeds with an empty digest, so a caller that needs a disc must test the path
// itself, as required_disc_content_matches does.
bool disc_content_sha256(const fs::path& path, std::string& digest, std::string* reason) {
    digest.clear();
    if (path.empty()) return true;
    const DiscPathResolution res = resolve_disc_path(path);
    uint8_t out[32];
    // A CHD is compressed, so its file bytes depend on how it was packed. Hashing the decoded
    // sectors gives the same digest for the same disc contents.
    if (holvan_image::path_has_extension_ci(res.mount_path, ".chd")) {
        const std::string mount = psx_path::utf8(res.mount_path);
        holvan_image::ImageReader reader;
        if (!reader.Open(mount)) return fail(reason, "cannot decode image fingerprint: " + mount);
        hvmod_sha256_ctx ctx;
        psx_sha256_init(&ctx);
        uint8_t raw[holvan_image::kRawSectorBytes];
        const uint32_t count = reader.GetSectorCount();
        for (uint32_t lba = 0; lba < count; ++lba) {
            if (!reader.ReadRawSector(lba, raw)) return fail(reason, "cannot finish decoding image fingerprint: " + mount);
            psx_sha256_update(&ctx, raw, sizeof raw);
        }
        psx_sha256_final(&ctx, out);
        // Set only after the last sector, so a read failure midway leaves the digest empty rather
        // than partial.
        digest = disc_digest_hex(out);
        return true;
    }
    // For a cue sheet the mount path is the sheet's own text, so the data track's file is hashed
    // instead.
    switch (psx_sha256_file(res.data_path, out)) {
        case PSX_FILE_HASH_OK:
            digest = disc_digest_hex(out);
            return true;
        case PSX_FILE_HASH_NOT_A_FILE:
            return fail(reason, "cannot fingerprint image: " + psx_path::utf8(res.data_path));
        default:
            return fail(reason, "cannot finish fingerprinting image: " + psx_path::utf8(res.data_path));
    }
}

bool required_disc_content_matches(const fs::path& path, const std::vector<std::string>& digests, std::string* reason,
                                   const std::vector<std::string>& layout_fps) {
    if (digests.empty() && layout_fps.empty()) return true;
    // The layout check comes first because it reads little, while the digest has to read the whole
    // image.
    if (!layout_fps.empty()) {
        const DiscPathResolution res = resolve_disc_path(path);
        holvan_image::ImageReader reader;
        uint8_t sector[holvan_image::kUserSectorBytes];
        // The order matters: the reader must be open before sector 16 is read, and the sector
        // filled before its bytes are tested for type 1, "CD001" and version 1, the marks of an
        // ISO 9660 primary volume descriptor.
        if (path.empty() || !reader.Open(psx_path::utf8(res.mount_path)) || !reader.ReadSector(16, sector) ||
            sector[0] != 1 || std::memcmp(sector + 1, "CD001", 5) != 0 || sector[6] != 1)
            return fail(reason, "Cannot verify the required original disc layout. Select the original supported disc image.");
        if (!listed(layout_fps, disc_toc_fingerprint(reader)))
            return fail(reason, "Unsupported disc layout. Use the original disc and track layout; apply changes through Mods.");
        if (digests.empty()) return true;
    }
    const std::string lead = "Cannot verify the required original disc. ";
    if (path.empty()) return fail(reason, lead + "Select the original supported disc image.");
    std::string digest, why;
    if (!disc_content_sha256(path, digest, &why))
        return fail(reason, lead + (why.empty() ? "Select the original supported disc image." : why));
    if (listed(digests, digest)) return true;
    return fail(reason,
                "Unsupported disc image. Use the verified original disc; apply changes through Mods. Disc SHA-256: " + digest);
}

bool required_original_disc_matches(const fs::path& path, std::string* reason) {
    return required_disc_content_matches(path, required_disc_sha256(), reason, required_disc_fps());
}

}  // namespace VessikV4
