// The installation of `.vudede` archives (see mod_archive.h and mod_package_manager.h); the ZIP
// directory reader and the DEFLATE decoder are the shared mod library's.
#include "runtime/mods/mod_archive.h"

#include <fstream>
#include <system_error>

#include "runtime/mods/mod_package_manager.h"
#include "runtime/platform/path.h"
#include "runtime/state/crc32.h"

namespace VessikV4 {

namespace fs = std::filesystem;

namespace {

std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t le32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

bool fail(std::string* error, const std::string& text) {
    if (error != nullptr) *error = text;
    return false;
}

} // namespace

bool parse_zip(const std::vector<std::uint8_t>& archive, std::vector<ZipEntry>& entries, std::string* error) {
    return holvan::mods::read_zip_directory(archive, entries, error, safe_archive_name, false);
}

namespace {

bool write_entry(const fs::path& target, const std::uint8_t* data, std::size_t size) {
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    if (size > 0) out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    out.close();
    return !out.fail();
}

// Extracts every entry below `staging`; false with the installer's text.
bool extract_entries(const std::vector<std::uint8_t>& archive, const std::vector<ZipEntry>& entries,
                     const fs::path& staging, std::string* error) {
    const std::uint8_t* a = archive.data();
    const std::uint64_t size = archive.size();
    std::vector<std::uint8_t> expanded;
    for (const ZipEntry& e : entries) {
        const fs::path target = staging / platform_path_from_utf8(e.name);
        std::error_code ec;
        if (e.directory) {
            fs::create_directories(target, ec);
            if (ec) return fail(error, "cannot create archive directory: " + ec.message());
            continue;
        }
        const std::uint64_t local = e.local_header_offset;
        if (local + 30 > size || le32(a + local) != 0x04034b50u) return fail(error, "ZIP local entry is invalid");
        const std::uint64_t start = local + 30 + le16(a + local + 26) + le16(a + local + 28);
        if (start + e.compressed_size > size) return fail(error, "ZIP entry payload is invalid");
        const std::uint8_t* bytes = a + start;
        std::size_t length = e.compressed_size;
        if (e.method == 0) {
            if (e.compressed_size != e.uncompressed_size) return fail(error, "stored ZIP entry has inconsistent size");
        } else {
            if (!inflate_deflate(bytes, e.compressed_size, e.uncompressed_size, expanded))
                return fail(error, "cannot inflate ZIP entry: " + e.name);
            bytes = expanded.data();
            length = expanded.size();
        }
        if (crc32_compute(bytes, length) != e.crc32) return fail(error, "ZIP entry checksum failed: " + e.name);
        fs::create_directories(target.parent_path(), ec);
        if (ec) return fail(error, "cannot create archive parent directory: " + ec.message());
        if (!write_entry(target, bytes, length)) return fail(error, "cannot extract archive entry: " + e.name);
    }
    return true;
}

} // namespace

bool ModPackageManager::install_archive(const fs::path& archive_path, std::string* package_id, std::string* version,
                                        std::string* error) {
    std::vector<std::uint8_t> archive;
    if (!read_file(archive_path, archive, error)) return false;
    std::vector<ZipEntry> entries;
    if (!parse_zip(archive, entries, error)) return false;
    bool has_manifest = false;
    for (const ZipEntry& e : entries) has_manifest |= !e.directory && e.name == "manifest.toml";
    if (!has_manifest) return fail(error, "archive root does not contain manifest.toml");

    std::error_code ec;
    const fs::path staging_root = root / ".staging";
    fs::create_directories(staging_root, ec);
    if (ec) return fail(error, "cannot create install staging root: " + ec.message());
    const fs::path staging =
        staging_root / ("install-" + std::to_string(crc32_compute(archive.data(), archive.size())));
    // An earlier interrupted install of this archive is left for the player to look at.
    if (fs::exists(fs::symlink_status(staging, ec)) || (ec && ec != std::errc::no_such_file_or_directory))
        return fail(error, "install staging path already exists; remove " + platform_path_to_utf8(staging));
    ec.clear();
    fs::create_directory(staging, ec);
    if (ec) return fail(error, "cannot create staging directory: " + ec.message());

    const auto abandon = [&](const std::string& text) {
        std::error_code ignored;
        fs::remove_all(staging, ignored);
        return fail(error, text);
    };
    std::string why;
    if (!extract_entries(archive, entries, staging, &why)) return abandon(why);
    archive.clear();
    archive.shrink_to_fit();
    ModPackage package;
    if (!read_manifest(staging / "manifest.toml", package, &why)) return abandon(why);
    if (!allow_developer_features && !strip_developer_features(package))
        return abandon("this package contains only developer-channel features, which are not available in this build");
    // The id follows the id rule; the version text may hold separators or "..", so it must be a
    // plain folder name before it is joined to a path.
    if (!version_is_safe_folder_name(package.version)) return abandon("package version is not a safe folder name");
    const fs::path destination = installed_root() / package.id / package.version;
    if (destination.lexically_normal().parent_path().parent_path() != installed_root().lexically_normal())
        return abandon("package version is not a safe folder name");
    if (fs::exists(fs::symlink_status(destination, ec))) return abandon("package version is already installed");
    fs::create_directories(destination.parent_path(), ec);
    if (ec) return abandon("cannot create package directory: " + ec.message());
    fs::rename(staging, destination, ec);
    if (ec) return abandon("cannot publish installed package: " + ec.message());

    // The reader joined file paths to the staging folder; they now live under the destination.
    const auto moved = [&](fs::path& p) {
        if (!p.empty()) p = destination / p.lexically_relative(staging);
    };
    for (ModOverlay& o : package.overlays) moved(o.file);
    for (ModDerivedDisc& d : package.derived_discs) moved(d.patch);
    package.root = destination;
    package.origin = ModPackageOrigin::installed;
    package.overrides_bundled = false;
    if (const auto it = catalog.find(package.id); it != catalog.end())
        for (const auto& [v, other] : it->second) package.overrides_bundled |= other.origin == ModPackageOrigin::bundled;
    if (package_id != nullptr) *package_id = package.id;
    if (version != nullptr) *version = package.version;
    const std::string version_text = package.version;
    catalog[package.id].emplace(version_text, std::move(package));
    return true;
}

} // namespace VessikV4
