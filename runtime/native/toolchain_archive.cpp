// Archive extraction with libarchive: a first pass vets every member, a second one writes them.
#include "runtime/native/toolchain_archive.h"

#include <archive.h>
#include <archive_entry.h>

#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

// The bits of a member's mode that are dropped: set-user-ID and set-group-ID (a tool that runs with
// its owner's rights is not something a pack needs), and write for group and others (any local user
// could then rewrite a compiler of the pack, and so the native code it builds for this program).
constexpr unsigned kDroppedModeBits = 06022;

// The components of a path, backslashes read as separators (as Windows reads them), without empty
// ones and ".".
std::vector<std::string> components(std::string_view path) {
    std::vector<std::string> out;
    std::string part;
    for (size_t i = 0; i <= path.size(); ++i) {
        const char c = i < path.size() ? path[i] : '/';
        if (c == '/' || c == '\\') {
            if (!part.empty() && part != ".") out.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    return out;
}

std::string joined(const std::vector<std::string>& parts, size_t count) {
    std::string s;
    for (size_t i = 0; i < count; ++i) s += (i ? "/" : "") + parts[i];
    return s;
}

// Whether any proper folder of `parts` is a link member: writing there would go through the link.
bool passes_through_link(const std::vector<std::string>& parts, const std::set<std::string>& links) {
    for (size_t i = 1; i < parts.size(); ++i)
        if (links.count(joined(parts, i))) return true;
    return false;
}

// Whether a link's target, read from the link's folder, stays below the root. A ".." is only judged
// lexically when no link member lies on the way: a link to a link could climb further than its text says.
bool target_stays_inside(const std::string& link, const std::string& target, const std::set<std::string>& links) {
    std::vector<std::string> at = components(link);
    at.pop_back();  // the link's own folder
    const std::vector<std::string> steps = components(target);
    for (size_t i = 0; i < steps.size(); ++i) {
        if (steps[i] == "..") {
            if (at.empty()) return false;
            at.pop_back();
        } else {
            at.push_back(steps[i]);
            if (i + 1 < steps.size() && links.count(joined(at, at.size()))) return false;
        }
    }
    return true;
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

ArchiveExtract toolchain_archive_extract(const char* archive_path, const char* dest, std::string* detail,
                                         const ArchiveLimits& limits) {
    auto fail = [&](archive* a, ArchiveExtract why, const std::string& text) {
        if (detail) *detail = text.empty() && a && archive_error_string(a) ? archive_error_string(a) : text;
        return why;
    };
    auto over = [&](const char* name, uint64_t limit) {
        const std::string text = std::string(name ? name : "") + " (over " + std::to_string(limit) + " bytes)";
        return fail(nullptr, ArchiveExtract::unsafe, text);
    };
    // Pass 1: every member must be safe before one is written.
    {
        std::string why;
        archive* a = open_reader(archive_path, &why);
        if (!a) return fail(nullptr, ArchiveExtract::unreadable, why);
        archive_entry* e = nullptr;
        int rc;
        // Links are judged once every member is known: a later member may be the link an earlier
        // one goes through.
        std::vector<std::pair<std::string, std::string>> symlinks;  // member path, target
        std::vector<std::pair<std::string, std::string>> members;   // member path, hard-link target
        std::set<std::string> links;
        uint64_t declared = 0;
        while ((rc = archive_read_next_header(a, &e)) == ARCHIVE_OK || rc == ARCHIVE_WARN) {
            if (!entry_is_safe(e)) {
                const std::string name = archive_entry_pathname(e) ? archive_entry_pathname(e) : "";
                archive_read_free(a);
                return fail(nullptr, ArchiveExtract::unsafe, name);
            }
            const std::string name = archive_entry_pathname(e);
            const la_int64_t stated = archive_entry_size_is_set(e) ? archive_entry_size(e) : 0;
            const uint64_t size = stated > 0 ? uint64_t(stated) : 0;
            declared += size;
            if (size > limits.member_bytes || declared > limits.total_bytes) {
                archive_read_free(a);
                return over(name.c_str(), size > limits.member_bytes ? limits.member_bytes : limits.total_bytes);
            }
            const char* hard = archive_entry_hardlink(e);
            members.emplace_back(name, hard ? hard : "");
            if (archive_entry_filetype(e) == AE_IFLNK) {
                symlinks.emplace_back(name, archive_entry_symlink(e));
                links.insert(joined(components(name), components(name).size()));
            }
            archive_read_data_skip(a);
        }
        if (rc != ARCHIVE_EOF) {
            const ArchiveExtract r = fail(a, ArchiveExtract::unreadable, "");
            archive_read_free(a);
            return r;
        }
        archive_read_free(a);
        if (members.empty()) return fail(nullptr, ArchiveExtract::unreadable, "the archive holds no files");
        for (const auto& [name, hard] : members) {
            if (passes_through_link(components(name), links) ||
                (!hard.empty() && passes_through_link(components(hard), links)))
                return fail(nullptr, ArchiveExtract::unsafe, name);
        }
        for (const auto& [name, target] : symlinks) {
            if (!target_stays_inside(name, target, links)) return fail(nullptr, ArchiveExtract::unsafe, name);
        }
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
    uint64_t total = 0;
    while ((rc = archive_read_next_header(a, &e)) == ARCHIVE_OK || rc == ARCHIVE_WARN) {
        const std::string name = archive_entry_pathname(e);
        archive_entry_set_pathname(e, (base + name).c_str());
        if (const char* hard = archive_entry_hardlink(e)) archive_entry_set_hardlink(e, (base + hard).c_str());
        archive_entry_set_mode(e, archive_entry_mode(e) & ~decltype(archive_entry_mode(e))(kDroppedModeBits));
        if (archive_write_header(w, e) < ARCHIVE_WARN) {
            result = fail(w, ArchiveExtract::unreadable, "");
            break;
        }
        if (archive_entry_size(e) > 0 || !archive_entry_size_is_set(e)) {
            const void* buf;
            size_t size;
            la_int64_t offset;
            int r;
            uint64_t member = 0;  // the end of the data so far: declared sizes may lie
            while ((r = archive_read_data_block(a, &buf, &size, &offset)) == ARCHIVE_OK) {
                const uint64_t end = uint64_t(offset) + size;
                if (end > member) {
                    total += end - member;
                    member = end;
                }
                if (member > limits.member_bytes || total > limits.total_bytes) {
                    result = over(name.c_str(), member > limits.member_bytes ? limits.member_bytes : limits.total_bytes);
                    r = ARCHIVE_FATAL;
                    break;
                }
                if (archive_write_data_block(w, buf, size, offset) < ARCHIVE_WARN) {
                    r = ARCHIVE_FATAL;
                    break;
                }
            }
            if (result != ArchiveExtract::ok) break;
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
