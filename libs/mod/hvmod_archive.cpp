// hvmod_archive.cpp — .hvmod archive installation: the whole archive is read (at most 256 MiB), its
// directory checked, its entries extracted into a fresh staging folder inside the mods root, the
// manifest read from there, and the folder renamed into the catalog as the last step.
#include "libs/mod/hvmod_archive.h"

#include <chrono>
#include <fstream>
#include <system_error>

#include "libs/mod/hvmod_entry.h"
#include "libs/mod/hvmod_package.h"
#include "libs/mod/hvmod_packages.h"

namespace fs = std::filesystem;

namespace {

// A file of exactly this size still passes; the test runs before the buffer is sized, so a larger
// file costs no memory.
constexpr std::uint64_t kMaxArchiveBytes = 268435456;

// Answers false so that callers can write the text and leave in one statement; a null error drops
// the text.
bool fail(std::string* error, const std::string& text) {
    if (error) *error = text;
    return false;
}

bool safe_name_view(std::string_view name) { return HolvanMod::safe_archive_name(name); }

// Removes a staging folder of this installation; a link is left alone so nothing outside is touched.
void remove_staging(const fs::path& root, const fs::path& staging) {
    // inside() is false for the root itself as well, so remove_all is never handed the whole mods
    // root.
    if (HolvanMod::is_link(staging) || !HolvanMod::inside(root, staging)) return;
    // A failed cleanup stays silent, so the caller's text about the real cause is what gets
    // reported.
    std::error_code ignored;
    fs::remove_all(staging, ignored);
}

}  // namespace

namespace holvan::mods {

bool parse_zip(const std::vector<std::uint8_t>& archive, std::vector<ZipEntry>& entries, std::string* error) {
    return read_zip_directory(archive, entries, error, safe_name_view, true);
}

}  // namespace holvan::mods

namespace HolvanMod {

bool safe_archive_name(std::string_view name) {
    if (name.empty() || name.size() > 512 || name[0] == '/' || name[0] == '\\') return false;
    if (name.size() >= 2 && ((name[0] >= 'a' && name[0] <= 'z') || (name[0] >= 'A' && name[0] <= 'Z')) && name[1] == ':')
        return false;
    // The bytes are read unsigned so that UTF-8 bytes from 0x80 up pass instead of counting as
    // negative. Refusing the backslash leaves '/' as the one separator the split below has to
    // know.
    for (unsigned char c : name)
        if (c < 0x20 || c == '"' || c == '*' || c == ':' || c == '<' || c == '>' || c == '?' || c == '\\' || c == '|')
            return false;
    std::string_view rest = name;
    // One closing slash marks a folder entry: "a/" is checked as "a", while "a//" leaves "a/",
    // whose last component is empty and is refused.
    if (rest.back() == '/') rest.remove_suffix(1);
    while (true) {
        const size_t slash = rest.find('/');
        const std::string_view part = rest.substr(0, slash);
        // Windows drops a closing dot or space, so "a." and "a" could name the same file there.
        if (part.empty() || part == "." || part == ".." || part.back() == '.' || part.back() == ' ') return false;
        // Device names count with any extension: "NUL.txt" gives the stem "nul" and is refused,
        // "console.txt" gives "console" and passes.
        std::string stem(part.substr(0, part.find('.')));
        for (char& c : stem)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (stem == "con" || stem == "prn" || stem == "aux" || stem == "nul") return false;
        // Covers com1 to com9 and lpt1 to lpt9; "com0" and "com10" pass.
        if (stem.size() == 4 && (stem.compare(0, 3, "com") == 0 || stem.compare(0, 3, "lpt") == 0) && stem[3] >= '1' &&
            stem[3] <= '9')
            return false;
        if (slash == std::string_view::npos) return true;
        rest = rest.substr(slash + 1);
    }
}

// Failures before the staging folder exists return through fail, later ones through abandon, which
// also removes the folder. package_id and version are written on success only. The extension test
// is case-sensitive.
bool install_archive(Runtime& rt, const fs::path& archive_path, std::string* package_id, std::string* version,
                     std::string* error) {
    if (archive_path.extension() != ".hvmod") return fail(error, "Holvan mod archives must use the .hvmod extension");
    std::vector<std::uint8_t> archive;
    {
        std::ifstream in(archive_path, std::ios::binary | std::ios::ate);
        if (!in) return fail(error, "cannot open " + path_utf8(archive_path));
        const std::streamoff size = in.tellg();
        // A failed tellg gives -1 and ends here too, before the value is used as a size.
        if (size < 0 || static_cast<std::uint64_t>(size) > kMaxArchiveBytes) return fail(error, "archive is too large");
        archive.resize(static_cast<size_t>(size));
        in.seekg(0);
        if (size > 0 && !in.read(reinterpret_cast<char*>(archive.data()), size))
            return fail(error, "cannot read " + path_utf8(archive_path));
    }
    std::vector<holvan::mods::ZipEntry> entries;
    if (!holvan::mods::parse_zip(archive, entries, error)) return false;
    bool has_manifest = false;
    // "sub/manifest.toml" does not count. The test comes before staging, so an archive without a
    // manifest creates nothing on disk.
    for (const auto& e : entries) has_manifest = has_manifest || (!e.directory && e.name == "manifest.toml");
    if (!has_manifest) return fail(error, "archive has no root manifest.toml");

    const auto now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    // Staging lies beside "packages", where scan() does not look, and under the same root, so the
    // final move can be a plain rename.
    const fs::path staging = rt.root / (".staging-" + std::to_string(now));
    std::error_code ec;
    // create_directory answers false for a folder that already exists: staging is never shared.
    if (!inside(rt.root, staging) || !fs::create_directory(staging, ec) || ec)
        return fail(error, "cannot create a private staging directory");
    const auto abandon = [&](const std::string& text) {
        remove_staging(rt.root, staging);
        return fail(error, text);
    };
    std::string why;
    if (!holvan::mods::extract_zip(archive, entries, staging, &why)) return abandon(why);
    Package pkg;
    if (!read_manifest(staging / "manifest.toml", pkg, &why)) return abandon(why);
    const fs::path catalog = rt.root / "packages";
    const fs::path destination = catalog / pkg.id / pkg.version;
    // The id and version come from the archive's own manifest, so the path built from them is
    // checked before use. inside() needs an existing catalog folder, which scan() creates.
    if (is_link(catalog) || is_link(destination.parent_path()) || !inside(catalog, destination))
        return abandon("package destination escapes the catalog");
    // The status is that of the path itself, so even a link with no target counts as already
    // installed.
    if (fs::exists(fs::symlink_status(destination, ec))) return abandon(pkg.id + " " + pkg.version + " is already installed");
    fs::create_directories(destination.parent_path(), ec);
    if (!ec) fs::rename(staging, destination, ec);
    if (ec) return abandon("cannot publish installed package: " + ec.message());
    if (package_id) *package_id = pkg.id;
    if (version) *version = pkg.version;
    return true;
}

}  // namespace HolvanMod

extern "C" {

int internal_mod_install_archive(const char* archive_path) {
    HolvanMod::Runtime& rt = HolvanMod::state();
    if (!rt.initialized || !archive_path) return 0;
    std::string id, version, error;
    const std::string path = archive_path;
    // Going through u8string makes the path read the bytes as UTF-8 and not in the platform's
    // narrow encoding.
    if (!HolvanMod::install_archive(rt, fs::path(std::u8string(path.begin(), path.end())), &id, &version, &error)) {
        rt.error = error;
        return 0;
    }
    // The catalog in memory is rebuilt from disk, which is how the new folder becomes known to the
    // runtime.
    if (!HolvanMod::scan(rt, &error)) {
        rt.error = error;
        return 0;
    }
    // The installed version becomes the selected one; feature switches and options already stored
    // for this id stay. Validation follows, since both catalog and selection have changed.
    rt.selections[id].version = version;
    HolvanMod::revalidate(rt);
    rt.error.clear();
    return 1;
}

int hvmod_install(hvmod_context* ctx, const char* archive_path) {
    return HolvanMod::entry(ctx, [&](HolvanMod::Runtime&) { return internal_mod_install_archive(archive_path); });
}

}  // extern "C"
