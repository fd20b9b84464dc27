// launcher_patch.cpp — IPS, IPS32 and BPS appliers, the patch selection and the patched-ROM cache.
#include "launcher/model/launcher_patch.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/model/holvanui_checksum.h"
#include "launcher/model/launcher_media.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/model_files.h"
#include "launcher/model/model_text.h"
#include "vessik_byte_order.h"

namespace {

// Applies a ROM patch held in memory, and turns the launcher's patch choice into a file that Play
// can launch. rom_patch_apply picks an applier by magic; ips_apply and bps_apply build the result
// in an Image, which frees its storage on a failed return and hands it to the caller on success.
// Before launch, launcher_model_prepare_rom_patch applies the chosen patch to the verified medium,
// publishes the result in the cache directory and then records its path and SHA-1 in the model.
// Changing the selection clears that record. The MSU-1 conversion is separate: it writes a new ROM
// beside the old one and selects it.
uint32_t be(const uint8_t* p, int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) v = (v << 8) | p[i];
    return v;
}

// A growing output image on malloc'd storage, so that the caller can free it with std::free.
struct Image {
    uint8_t* data = nullptr;
    size_t size = 0, capacity = 0;
    ~Image() { std::free(data); }
    // Grows by doubling from 4096, so a want of 5000 gives 8192. Callers must check `want` against
    // kRomPatchMaxOutput first, because the clamp below would otherwise leave the block shorter
    // than asked. A success may move the block, so pointers into `data` taken earlier are stale
    // afterwards.
    bool reserve(size_t want) {
        if (want <= capacity) return true;
        size_t cap = capacity ? capacity : 4096;
        while (cap < want) cap *= 2;
        if (cap > kRomPatchMaxOutput) cap = kRomPatchMaxOutput;
        auto* grown = static_cast<uint8_t*>(std::realloc(data, cap));
        // A failed realloc leaves the old block allocated; `data` still owns it and the destructor
        // frees it.
        if (!grown) return false;
        data = grown;
        capacity = cap;
        return true;
    }
    // Extends the length to `end`, zero-filling the gap.
    bool extend(size_t end) {
        if (end <= size) return true;
        if (!reserve(end)) return false;
        std::memset(data + size, 0, end - size);
        size = end;
        return true;
    }
    void hand_over(uint8_t** out, size_t* out_size) {
        *out = data;
        *out_size = size;
        // Ownership passes to the caller here; with `data` null the destructor frees nothing.
        data = nullptr;
    }
};

// BPS variable-length number: 7 bits a byte, the high bit ends it, each continuation adds the next
// power of 128. At most 10 bytes and within 64 bits.
bool bps_number(const uint8_t* p, size_t end, size_t& pos, uint64_t& value) {
    // The bytes 0xff give 127 and 0x00 0x80 give 128: the first byte adds 0, the continuation adds
    // 128, the last byte adds 0. Adding the power at each continuation gives every value exactly
    // one encoding.
    uint64_t data = 0, shift = 1;
    for (int i = 0; i < 10; ++i) {
        if (pos >= end) return false;
        const uint8_t x = p[pos++];
        const uint64_t part = uint64_t(x & 0x7f);
        // Both the product and the sum are tested before they are computed, since unsigned
        // arithmetic would wrap silently and yield a small, plausible number.
        if (part && shift > UINT64_MAX / part) return false;
        if (data > UINT64_MAX - part * shift) return false;
        data += part * shift;
        if (x & 0x80) {
            value = data;
            return true;
        }
        if (shift > (UINT64_MAX >> 7)) return false;
        shift <<= 7;
        if (data > UINT64_MAX - shift) return false;
        data += shift;
    }
    return false;
}

// A signed relative offset applied to `rel`; false when it leaves 0..INT64_MAX.
bool bps_offset(const uint8_t* p, size_t end, size_t& pos, int64_t& rel) {
    uint64_t v = 0;
    if (!bps_number(p, end, pos, v)) return false;
    // Bit 0 is the sign and the remaining bits the distance: 5 moves back by 2, 4 moves forward by
    // 2. `rel` must be non-negative on entry, which makes the casts below exact.
    const uint64_t mag = v >> 1;
    if (v & 1) {
        if (mag > uint64_t(rel)) return false;
        rel -= int64_t(mag);
    } else {
        if (mag > uint64_t(INT64_MAX - rel)) return false;
        rel += int64_t(mag);
    }
    return true;
}

}  // namespace

int ips_detect_format(const uint8_t* patch, size_t size) {
    if (!patch || size < 4) return ROM_PATCH_NONE;
    if (size > 4 && std::memcmp(patch, "PATCH", 5) == 0) return ROM_PATCH_IPS;
    if (size > 4 && std::memcmp(patch, "IPS32", 5) == 0) return ROM_PATCH_IPS32;
    // Four bytes suffice for this magic, so a bare "BPS1" is reported as BPS; bps_apply then
    // refuses it by its length.
    if (std::memcmp(patch, "BPS1", 4) == 0) return ROM_PATCH_BPS;
    return ROM_PATCH_NONE;
}

bool ips_apply(const uint8_t* source, size_t source_size, const uint8_t* patch, size_t patch_size, uint8_t** out,
               size_t* out_size) {
    if (!out || !out_size || (source_size && !source) || !patch) return false;
    const int format = ips_detect_format(patch, patch_size);
    if (format != ROM_PATCH_IPS && format != ROM_PATCH_IPS32) return false;
    const bool wide = format == ROM_PATCH_IPS32;
    // The smallest patch is the 5-byte magic plus the terminator, 3 or 4 bytes. This also makes
    // the first `patch_size - pos` below valid.
    if (patch_size < (wide ? 9u : 8u)) return false;
    if (source_size > kRomPatchMaxOutput) return false;
    const char* term = wide ? "EEOF" : "EOF";
    const size_t term_len = wide ? 4 : 3;
    const int off_len = wide ? 4 : 3;

    Image img;
    // An empty source still gets a block, so a successful result has a non-null pointer to free.
    if (!img.reserve(source_size ? source_size : 4096)) return false;
    if (source_size) std::memcpy(img.data, source, source_size);
    img.size = source_size;

    size_t pos = 5;
    // `pos` never passes `patch_size`, because each advance is checked beforehand, so this
    // subtraction cannot wrap. The loop ends at the terminator, or when too few bytes remain to
    // hold one. Bytes after the terminator are not read.
    while (patch_size - pos >= term_len) {
        if (std::memcmp(patch + pos, term, term_len) == 0) break;
        if (patch_size - pos < size_t(off_len) + 2) return false;
        // A record is a big-endian offset, a 2-byte size and the data. In plain IPS, 00 10 00 00
        // 03 AA BB CC writes three bytes at 0x1000; on a source of exactly 0x1000 bytes the image
        // grows to 0x1003.
        const uint64_t offset = be(patch + pos, off_len);
        const size_t size = be(patch + pos + off_len, 2);
        pos += size_t(off_len) + 2;
        if (size) {
            if (patch_size - pos < size) return false;
            // The sum is taken in 64 bits, so a 32-bit offset near its maximum cannot wrap below
            // the limit. The limit test must come before extend, and the destination address after
            // it, since extend may move the block.
            const uint64_t end = offset + size;
            if (end > kRomPatchMaxOutput || !img.extend(size_t(end))) return false;
            std::memcpy(img.data + offset, patch + pos, size);
            pos += size;
        } else {
            // Size 0 marks a run: a 2-byte count and one fill byte follow. 00 00 10 00 00 00 08 FF
            // writes eight 0xFF bytes from 0x10 to 0x17. A count of 0 writes nothing but still
            // extends the image to the offset.
            if (patch_size - pos < 3) return false;
            const size_t run = be(patch + pos, 2);
            const uint8_t fill = patch[pos + 2];
            pos += 3;
            const uint64_t end = offset + run;
            if (end > kRomPatchMaxOutput || !img.extend(size_t(end))) return false;
            std::memset(img.data + offset, fill, run);
        }
    }
    img.hand_over(out, out_size);
    return true;
}

bool bps_apply(const uint8_t* source, size_t source_size, const uint8_t* patch, size_t patch_size, uint8_t** out,
               size_t* out_size) {
    // 19 bytes is the least possible: 4 of magic, one for each of three header numbers and a
    // 12-byte footer. The footer holds the little-endian CRC-32 of the source, the target and the
    // patch, in that order.
    if (!out || !out_size || (source_size && !source) || !patch || patch_size <= 18) return false;
    if (std::memcmp(patch, "BPS1", 4) != 0) return false;
    const size_t footer = patch_size - 12;
    // The patch checksum covers everything before itself, including the other two checksums. It is
    // tested first, so a damaged patch is refused before its numbers are parsed.
    if (holvanui_crc32_compute(patch, patch_size - 4) != vessik_le32(patch + patch_size - 4)) return false;
    if (holvanui_crc32_compute(source, source_size) != vessik_le32(patch + footer)) return false;
    size_t pos = 4;
    uint64_t declared_source = 0, target_size = 0, meta = 0;
    // Parsing is bounded by `footer`, not `patch_size`, so no number can run into the checksums.
    if (!bps_number(patch, footer, pos, declared_source) || !bps_number(patch, footer, pos, target_size) ||
        !bps_number(patch, footer, pos, meta))
        return false;
    if (declared_source != source_size) return false;
    if (meta > footer - pos) return false;
    pos += size_t(meta);
    if (target_size > kRomPatchMaxOutput) return false;

    Image img;
    // This is the sole reservation, made at the full target size, so pointers into the image stay
    // valid throughout the loop. An empty target still gets a non-null block.
    if (!img.reserve(target_size ? size_t(target_size) : 1)) return false;
    const size_t total = size_t(target_size);
    size_t written = 0;
    int64_t source_rel = 0, target_rel = 0;
    while (written < total) {
        uint64_t action = 0;
        if (!bps_number(patch, footer, pos, action)) return false;
        // The low two bits choose the action and the rest is the length minus one, so 0x0d is a
        // target read of 4 bytes. A length is at least 1, which guarantees that the loop advances.
        const uint64_t length = (action >> 2) + 1;
        if (length > total - written) return false;
        const size_t n = size_t(length);
        uint8_t* dst = img.data + written;
        switch (action & 3) {
            case 0:  // source read: the same position in the source
                if (written + n > source_size) return false;
                std::memcpy(dst, source + written, n);
                break;
            case 1:  // target read: bytes from the patch
                if (n > footer - pos) return false;
                std::memcpy(dst, patch + pos, n);
                pos += n;
                break;
            case 2:  // source copy
                if (!bps_offset(patch, footer, pos, source_rel)) return false;
                // The first test keeps the subtraction in the second from wrapping.
                if (uint64_t(source_rel) > source_size || n > source_size - size_t(source_rel)) return false;
                std::memcpy(dst, source + source_rel, n);
                source_rel += int64_t(n);
                break;
            default: {  // target copy: from bytes already written; overlapping runs repeat bytes
                if (!bps_offset(patch, footer, pos, target_rel)) return false;
                // The block is not cleared when reserved, so a copy must start among bytes already
                // written.
                if (uint64_t(target_rel) >= written) return false;
                const uint8_t* from = img.data + target_rel;
                if (size_t(target_rel) + n <= written) {
                    std::memcpy(dst, from, n);
                } else {
                    // Copying forward one byte at a time lets the run read what it has just
                    // written: with 1 byte written, offset 0 and length 5, that byte is repeated
                    // five times. memcpy is undefined for overlapping ranges.
                    for (size_t i = 0; i < n; ++i) dst[i] = from[i];
                }
                target_rel += int64_t(n);
                break;
            }
        }
        written += n;
    }
    img.size = total;
    // The actions must end exactly at the footer; leftover bytes mean that the patch and the
    // target size disagree.
    if (pos != footer) return false;
    if (holvanui_crc32_compute(img.data, total) != vessik_le32(patch + footer + 4)) return false;
    img.hand_over(out, out_size);
    return true;
}

bool rom_patch_apply(const uint8_t* source, size_t source_size, const uint8_t* patch, size_t patch_size,
                     uint8_t** out, size_t* out_size) {
    if (ips_detect_format(patch, patch_size) == ROM_PATCH_BPS)
        return bps_apply(source, source_size, patch, patch_size, out, out_size);
    // Unknown magics, null and short patches land here too; ips_apply detects the format again and
    // refuses them.
    return ips_apply(source, source_size, patch, patch_size, out, out_size);
}

// ---- The patch selection and the cache ----

namespace {

// Forgets the prepared image in the model; the cached file stays on disk.
void clear_patched(LauncherModel* m) {
    m->patched_media_path[0] = '\0';
    m->patched_sha1[0] = '\0';
}

int refuse(LauncherModel* m, const char* message) {
    launcher_text_copy(m->patch_status, message);
    return 0;
}

void sha1_hex(const uint8_t* data, size_t size, char out[41]) {
    uint8_t digest[20];
    holvanui_sha1_compute(data, size, digest);
    holvanui_sha1_hex(digest, out);
}

// The extension of the file name (from its last '.', dot included) when shorter than 13 bytes.
std::string cache_extension(const char* path) {
    // The search is confined to the file name, so a dot in a folder name does not count.
    // "game.z64" gives ".z64" and "game" gives ".rom".
    const char* name = model_path_name(path);
    const char* dot = std::strrchr(name, '.');
    if (!dot || std::strlen(dot) >= 13) return ".rom";
    return dot;
}

}  // namespace

void launcher_model_set_rom_patch(LauncherModel* m, const char* path) {
    if (!m || !m->rom_patch_offered) return;
    launcher_text_copy(m->settings.rom_patch_path, path);
    // Tests the stored text rather than `path`, so the flag agrees with what the settings hold.
    m->settings.rom_patch_enabled = m->settings.rom_patch_path[0] ? 1 : 0;
    clear_patched(m);
    m->patch_status[0] = '\0';
}

void launcher_model_clear_rom_patch(LauncherModel* m) {
    if (!m) return;
    HolvanLauncherCSettings& s = m->settings;
    s.rom_patch_enabled = 0;
    s.rom_patch_path[0] = s.rom_patch_source[0] = s.rom_patch_sha1[0] = s.rom_patch_crc32[0] = '\0';
    clear_patched(m);
    m->patch_status[0] = '\0';
}

void launcher_model_toggle_rom_patch(LauncherModel* m) {
    if (!m || !m->rom_patch_offered) return;
    if (!m->settings.rom_patch_path[0]) {
        m->settings.rom_patch_enabled = 0;
        launcher_text_copy(m->patch_status, "Select a patch file first.");
        return;
    }
    m->settings.rom_patch_enabled = m->settings.rom_patch_enabled ? 0 : 1;
    clear_patched(m);
}

int launcher_model_prepare_rom_patch(LauncherModel* m) {
    if (!m) return 0;
    HolvanLauncherCSettings& s = m->settings;
    // With no patch in use the launch goes on with the medium itself, and hashes left from an
    // earlier patch are dropped.
    if (!m->rom_patch_offered || !s.rom_patch_enabled) {
        clear_patched(m);
        launcher_text_copy(s.rom_patch_source, m->media_path);
        s.rom_patch_sha1[0] = s.rom_patch_crc32[0] = '\0';
        return 1;
    }
    // The medium's SHA-1 becomes part of the cache file's name, so it must be known by now.
    if (!m->media_selected || m->media_state != 1 || !m->media_sha1_hex[0])
        return refuse(m, "The source ROM must verify before applying a patch.");
    if (!s.rom_patch_path[0] || launcher_text_empty(m->patch_cache_dir))
        return refuse(m, "Patch file or cache directory is unavailable.");
    std::vector<uint8_t> source, patch;
    if (!model_read_file(m->media_path, source) || !model_read_file(s.rom_patch_path, patch))
        return refuse(m, "Could not read the source ROM or patch file.");
    uint8_t* image = nullptr;
    size_t image_size = 0;
    if (!rom_patch_apply(source.data(), source.size(), patch.data(), patch.size(), &image, &image_size))
        return refuse(m, "Patch rejected: wrong source, invalid data, or checksum failure.");
    // Takes over the image as soon as it exists, so each later refusal and the normal return free
    // it.
    struct Freer {
        uint8_t* p;
        ~Freer() { std::free(p); }
    } freer{image};
    char patch_sha1[41], image_sha1[41];
    sha1_hex(patch.data(), patch.size(), patch_sha1);
    sha1_hex(image, image_size, image_sha1);
    // The expected hash is optional; when present, the patched image must match it, ignoring
    // letter case.
    if (!launcher_text_empty(m->expected_patched_sha1) && !launcher_text_equal_ci(m->expected_patched_sha1, image_sha1))
        return refuse(m, "This executable was built for a different patch release.");
    std::snprintf(s.rom_patch_crc32, sizeof s.rom_patch_crc32, "%08x", holvanui_crc32_compute(image, image_size));
    const std::string dir = m->patch_cache_dir;
    const char last = dir.back();
    // The name joins the hashes of both inputs, as in "<rom sha1>-<patch sha1>.z64", so another
    // ROM or patch gets another file. `dir.back()` above relies on the earlier check that the
    // directory is not empty.
    const std::string name = dir + (last == '/' || last == '\\' ? "" : "/") + m->media_sha1_hex + "-" + patch_sha1 +
                             cache_extension(m->media_path);
    // An equal length is refused as well, since the terminating NUL needs a byte. A truncated copy
    // would name a different file.
    if (name.size() >= sizeof m->patched_media_path) return refuse(m, "The patched-ROM cache path is too long.");
    const std::string tmp = name + ".tmp";
    const int published = model_publish_file(tmp.c_str(), name.c_str(), image, image_size);
    if (published == 1) return refuse(m, "Could not write the patched-ROM cache.");
    if (published == 2) return refuse(m, "Could not publish the patched-ROM cache.");
    launcher_text_copy(m->patched_media_path, name.c_str());
    launcher_text_copy(m->patched_sha1, image_sha1);
    launcher_text_copy(s.rom_patch_sha1, image_sha1);
    launcher_text_copy(s.rom_patch_source, m->media_path);
    launcher_text_copy(m->patch_status, "Patch prepared and checksum-verified.");
    return 1;
}

void launcher_model_apply_msu1_patch(LauncherModel* m) {
    if (!m || !m->msu1_patch_prompt || !m->media_selected || launcher_text_empty(m->msu1_patch_path)) return;
    std::vector<uint8_t> rom, patch;
    uint8_t* image = nullptr;
    size_t image_size = 0;
    // The tests run in order and ips_apply comes last, so a failure leaves no image to free. The
    // offer stays open and can be tried again. A BPS patch is refused here.
    if (!model_read_file(m->media_path, rom) || !model_read_file(m->msu1_patch_path, patch) ||
        !ips_apply(rom.data(), rom.size(), patch.data(), patch.size(), &image, &image_size)) {
        std::fprintf(stderr, "launcher: IPS patch failed (%s)\n", m->msu1_patch_path);
        return;
    }
    const std::string path = m->media_path;
    const char* name = model_path_name(m->media_path);
    const size_t dir_len = size_t(name - m->media_path);
    const char* dot = std::strrchr(name, '.');
    const size_t stem_len = dot ? size_t(dot - name) : std::strlen(name);
    // "roms/game.sfc" becomes "roms/game.msu1.sfc"; without an extension, "game" becomes
    // "game.msu1".
    const std::string out = path.substr(0, dir_len) + std::string(name, stem_len) + ".msu1" + (dot ? dot : "");
    std::FILE* f = std::fopen(out.c_str(), "wb");
    if (!f) {
        std::fprintf(stderr, "launcher: cannot write %s\n", out.c_str());
        std::free(image);
        return;
    }
    const size_t wrote = std::fwrite(image, 1, image_size, f);
    // Buffered bytes may reach the disk only at fclose, so its result counts as much as that of
    // fwrite.
    const bool closed = std::fclose(f) == 0;
    std::free(image);
    if (wrote != image_size || !closed) {
        std::fprintf(stderr, "launcher: short write to %s\n", out.c_str());
        return;
    }
    std::fprintf(stderr, "launcher: wrote MSU-1 patched ROM: %s\n", out.c_str());
    // The offer is settled before the ROM changes, so launcher_model_set_rom already runs with the
    // prompt closed.
    m->msu1_patch_done = 1;
    m->msu1_patch_prompt = 0;
    launcher_model_set_rom(m, out.c_str());
}

void launcher_model_skip_msu1_patch(LauncherModel* m) {
    if (!m || !m->msu1_patch_prompt) return;
    m->msu1_patch_prompt = 0;
    m->msu1_patch_done = 1;
}
