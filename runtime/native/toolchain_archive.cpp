// Archive extraction with libarchive: a first pass vets every member, a second one writes them.
#include "runtime/native/toolchain_archive.h"

#include <archive.h>
#include <archive_entry.h>

#include <string_view>

namespace {

// Splits a member path into components, dropping empty ones and "."; false when a ".." would climb
// above the root of the components given so far (`depth` is how deep the path starts).
bool stays_inside(std::string_view path, size_t depth) {
    size_t level = depth;
    size_t i = 0;
    while (i <= path.size()) {
        size_t j = path.find('/', i);
        if (j == std::string_view::npos) j = path.size();
        const std::string_view part = path.substr(i, j - i);
        if (part == "..") {
            if (level == 0) return false;
            --level;
        } else if (!part.empty() && part != ".") {
            ++level;
        }
        i = j + 1;
    }
    return true;
}

size_t folder_depth(std::string_view name) {
    // Components of the member's folder (its name without the last component).
    size_t depth = 0;
    size_t i = 0;
    while (i < name.size()) {
        size_t j = name.find('/', i);
        if (j == std::string_view::npos) break;  // last component: the member itself
        const std::string_view part = name.substr(i, j - i);
        if (!part.empty() && part != ".") ++depth;
        i = j + 1;
    }
    return depth;
}

bool name_is_safe(std::string_view raw) {
    // A backslash is a separator on Windows: judge the name as that system would.
    std::string name(raw);
    for (char& c : name)
        if (c == '\\') c = '/';
    if (name.empty() || name.front() == '/') return false;
    if (name.size() >= 2 && name[1] == ':') return false;  // a drive letter
    // Any ".." component is refused, even one that would stay inside: a pack needs none.
    size_t i = 0;
    while (i <= name.size()) {
        size_t j = name.find('/', i);
        if (j == std::string::npos) j = name.size();
        if (name.compare(i, j - i, "..") == 0 && j - i == 2) return false;
        i = j + 1;
    }
    return true;
}

bool entry_is_safe(archive_entry* e) {
    const char* path = archive_entry_pathname(e);
    if (!path || !name_is_safe(path)) return false;
    const auto type = archive_entry_filetype(e);
    if (type != AE_IFREG && type != AE_IFDIR && type != AE_IFLNK) return false;  // devices, pipes, sockets
    if (const char* hard = archive_entry_hardlink(e)) {
        if (!name_is_safe(hard)) return false;
    }
    if (type == AE_IFLNK) {
        const char* target = archive_entry_symlink(e);
        if (!target || !*target || target[0] == '/' || target[0] == '\\') return false;
        if (std::string_view(target).size() >= 2 && target[1] == ':') return false;
        if (!stays_inside(target, folder_depth(path))) return false;
    }
    return true;
}

// A reader open on the file, or null with the reason in `why`.
archive* open_reader(const char* path, std::string* why) {
    archive* a = archive_read_new();
    archive_read_support_format_all(a);
    archive_read_support_filter_all(a);
    if (archive_read_open_filename(a, path, 64 * 1024) != ARCHIVE_OK) {
        if (why) *why = archive_error_string(a) ? archive_error_string(a) : "cannot open the archive";
        archive_read_free(a);
        return nullptr;
    }
    return a;
}

}  // namespace

ArchiveExtract toolchain_archive_extract(const char* archive_path, const char* dest, std::string* detail) {
    auto fail = [&](archive* a, ArchiveExtract why, const std::string& text) {
        if (detail) *detail = text.empty() && a && archive_error_string(a) ? archive_error_string(a) : text;
        return why;
    };
    // Pass 1: every member must be safe before one is written.
    {
        std::string why;
        archive* a = open_reader(archive_path, &why);
        if (!a) return fail(nullptr, ArchiveExtract::unreadable, why);
        archive_entry* e = nullptr;
        int rc;
        while ((rc = archive_read_next_header(a, &e)) == ARCHIVE_OK || rc == ARCHIVE_WARN) {
            if (!entry_is_safe(e)) {
                const std::string name = archive_entry_pathname(e) ? archive_entry_pathname(e) : "";
                archive_read_free(a);
                return fail(nullptr, ArchiveExtract::unsafe, name);
            }
            archive_read_data_skip(a);
        }
        if (rc != ARCHIVE_EOF) {
            const ArchiveExtract r = fail(a, ArchiveExtract::unreadable, "");
            archive_read_free(a);
            return r;
        }
        archive_read_free(a);
    }
    // Pass 2: write below `dest`, with libarchive's own guards as a second line.
    std::string why;
    archive* a = open_reader(archive_path, &why);
    if (!a) return fail(nullptr, ArchiveExtract::unreadable, why);
    archive* w = archive_write_disk_new();
    // Names are made absolute below `dest` here, so only the dot-dot and symlink guards apply.
    archive_write_disk_set_options(w, ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                          ARCHIVE_EXTRACT_SECURE_NODOTDOT);
    archive_write_disk_set_standard_lookup(w);
    const std::string base = std::string(dest) + "/";
    ArchiveExtract result = ArchiveExtract::ok;
    archive_entry* e = nullptr;
    int rc;
    while ((rc = archive_read_next_header(a, &e)) == ARCHIVE_OK || rc == ARCHIVE_WARN) {
        archive_entry_set_pathname(e, (base + archive_entry_pathname(e)).c_str());
        if (const char* hard = archive_entry_hardlink(e)) archive_entry_set_hardlink(e, (base + hard).c_str());
        if (archive_write_header(w, e) < ARCHIVE_WARN) {
            result = fail(w, ArchiveExtract::unreadable, "");
            break;
        }
        if (archive_entry_size(e) > 0) {
            const void* buf;
            size_t size;
            la_int64_t offset;
            int r;
            while ((r = archive_read_data_block(a, &buf, &size, &offset)) == ARCHIVE_OK) {
                if (archive_write_data_block(w, buf, size, offset) < ARCHIVE_WARN) {
                    r = ARCHIVE_FATAL;
                    break;
                }
            }
            if (r != ARCHIVE_EOF) {
                result = fail(a, ArchiveExtract::unreadable, "");
                break;
            }
        }
        if (archive_write_finish_entry(w) < ARCHIVE_WARN) {
            result = fail(w, ArchiveExtract::unreadable, "");
            break;
        }
    }
    if (result == ArchiveExtract::ok && rc != ARCHIVE_EOF) result = fail(a, ArchiveExtract::unreadable, "");
    archive_write_close(w);
    archive_write_free(w);
    archive_read_free(a);
    return result;
}
