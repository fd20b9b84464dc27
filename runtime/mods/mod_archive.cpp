// The installation of `.vudede` archives (see mod_archive.h and mod_package_manager.h); the ZIP
// directory reader, the extraction and the DEFLATE decoder are the shared mod library's.
#include "runtime/mods/mod_archive.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string_view>
#include <system_error>

#include "runtime/mods/mod_package_manager.h"
#include "runtime/platform/file.h"
#include "runtime/platform/path.h"
#include "runtime/platform/process.h"
#include "runtime/state/crc32.h"

namespace VessikV4 {

namespace fs = std::filesystem;

namespace {

bool fail(std::string* error, const std::string& text) {
    if (error != nullptr) *error = text;
    return false;
}

// The process that writes a staging folder, kept in "<folder>.owner" beside it: 0 when the file is
// missing or unreadable.
fs::path owner_file(const fs::path& staging) { return fs::path(staging).concat(".owner"); }

int64_t staging_owner(const fs::path& staging) {
    // A few digits; anything that is not a short regular file names no owner (and is not waited for).
    std::string text;
    if (!platform_file_read_all(owner_file(staging), text, 64)) return 0;
    char* end = nullptr;
    const long long pid = std::strtoll(text.c_str(), &end, 10);
    return end != text.c_str() && pid > 0 ? int64_t(pid) : 0;
}

bool owner_running(int64_t owner) {
    return owner == platform_process_self_id() || platform_process_id_running(owner);
}

// Whether the staging folder of an install is still being written: by this process, or by another
// one that still runs. A folder without a live writer is what a killed install left.
bool staging_in_use(const fs::path& staging) {
    const int64_t owner = staging_owner(staging);
    return owner != 0 && owner_running(owner);
}

constexpr std::string_view kOwnerSuffix = ".owner";

} // namespace

void ModPackageManager::sweep_staging() const {
    const fs::path staging_root = root / ".staging";
    std::error_code ec;
    fs::directory_iterator it(staging_root, ec);
    std::vector<fs::path> folders, owners;
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const fs::path path = it->path();
        const std::string name = platform_path_to_utf8(path.filename());
        if (name.rfind("install-", 0) != 0) continue;  // nothing an install made
        std::error_code kind;
        const bool owner = name.size() > kOwnerSuffix.size() &&
                           name.compare(name.size() - kOwnerSuffix.size(), kOwnerSuffix.size(), kOwnerSuffix) == 0;
        if (it->symlink_status(kind).type() == fs::file_type::directory) folders.push_back(path);
        else if (owner) owners.push_back(path);
    }
    for (const fs::path& folder : folders) {
        if (staging_in_use(folder)) continue;
        std::error_code ignored;
        fs::remove_all(folder, ignored);
        if (!fs::exists(fs::symlink_status(folder, ignored))) fs::remove(owner_file(folder), ignored);
    }
    // An owner file without its folder: the install was killed before it made the folder or after
    // it published it. Kept while the process it names runs (it may be about to make the folder).
    for (const fs::path& owner : owners) {
        std::string folder_name = platform_path_to_utf8(owner.filename());
        folder_name.resize(folder_name.size() - kOwnerSuffix.size());
        const fs::path folder = owner.parent_path() / platform_path_from_utf8(folder_name);
        std::error_code ignored;
        if (fs::exists(fs::symlink_status(folder, ignored))) continue;
        const int64_t pid = staging_owner(folder);
        if (pid != 0 && !owner_running(pid)) fs::remove(owner, ignored);
    }
}

bool parse_zip(const std::vector<std::uint8_t>& archive, std::vector<ZipEntry>& entries, std::string* error) {
    return holvan::mods::read_zip_directory(archive, entries, error, safe_archive_name, false);
}

bool ModPackageManager::install_archive(const fs::path& archive_path, std::string* package_id, std::string* version,
                                        std::string* error) {
    std::vector<std::uint8_t> archive;
    if (!read_file(archive_path, archive, error)) return false;
    std::vector<ZipEntry> entries;
    if (!parse_zip(archive, entries, error)) return false;
    bool has_manifest = false;
    for (const ZipEntry& e : entries) has_manifest |= !e.directory && e.name == "manifest.toml";
    if (!has_manifest) return fail(error, "archive root does not contain manifest.toml");

    // Installs killed mid-way, of this archive or any other, leave their staging folders (each up to
    // the archive limit): they go now.
    sweep_staging();
    std::error_code ec;
    const fs::path staging_root = root / ".staging";
    fs::create_directories(staging_root, ec);
    if (ec) return fail(error, "cannot create install staging root: " + ec.message());
    const fs::path staging =
        staging_root / ("install-" + std::to_string(crc32_compute(archive.data(), archive.size())));
    // Another install of this archive at work keeps its folder; one whose writer is gone (killed
    // mid-way) left it behind, and it goes.
    const bool present = fs::exists(fs::symlink_status(staging, ec));
    if (ec && ec != std::errc::no_such_file_or_directory)
        return fail(error, "cannot examine install staging path: " + ec.message());
    if (present && staging_in_use(staging))
        return fail(error, "install staging path already exists; remove " + platform_path_to_utf8(staging));
    if (present) {
        fs::remove_all(staging, ec);
        if (ec) return fail(error, "cannot remove an interrupted install's staging folder: " + ec.message());
    }
    {
        std::ofstream owner(owner_file(staging), std::ios::trunc);
        owner << platform_process_self_id() << '\n';
        if (!owner.flush()) return fail(error, "cannot create staging directory: cannot write its owner file");
    }
    ec.clear();
    fs::create_directory(staging, ec);
    if (ec) {
        fs::remove(owner_file(staging), ec);
        return fail(error, "cannot create staging directory: " + ec.message());
    }

    const auto abandon = [&](const std::string& text) {
        std::error_code ignored;
        fs::remove_all(staging, ignored);
        fs::remove(owner_file(staging), ignored);
        return fail(error, text);
    };
    std::string why;
    int write_error = 0;
    if (!holvan::mods::extract_zip(archive, entries, staging, &why, &write_error)) {
        // The returned text is the fixed one callers show; the system's reason goes beside it.
        if (write_error != 0) std::fprintf(stderr, "mods: %s: %s\n", why.c_str(), std::strerror(write_error));
        return abandon(why);
    }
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
    fs::remove(owner_file(staging), ec);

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
