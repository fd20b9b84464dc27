// launcher_picker_text.cpp — the pattern-set texts and the UTF-8 cut of launcher_picker_text.h.
#include "launcher/ui/launcher_picker_text.h"

#include <cctype>
#include <cstring>

namespace {

// Puts a set of file patterns into words for the player and tests a path's extension against such
// a set. The caption is built on the extension list, and both shorten long results through the
// same UTF-8 cut. Comparisons of patterns and extensions ignore case.
bool any_pattern(const char* p) { return std::strcmp(p, "*") == 0 || std::strcmp(p, "*.*") == 0; }

bool equal_ci(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b)
        if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b))) return false;
    // Equal only if both texts ended together: ".cue" and ".cue2" differ here.
    return *a == *b;
}

}  // namespace

std::string launcher_utf8_cut(const std::string& text, size_t max_bytes) {
    if (text.size() <= max_bytes) return text;
    // text[n] is the first byte dropped; while it continues a character, the cut moves back. "aé"
    // is three bytes, so a limit of 2 steps back to 1 and leaves "a".
    size_t n = max_bytes;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    return text.substr(0, n);
}

std::string launcher_picker_extension_list(const char* const* patterns, int count) {
    std::string list;
    bool others = false;
    if (patterns && count > 0) {
        for (int i = 0; i < count; ++i) {
            const char* p = patterns[i];
            if (!p || !*p) continue;
            // A lone "*" leaves the list empty and reads "Any file"; "*.cue" with "*" gives ".cue
            // (other filenames also shown)".
            if (any_pattern(p)) {
                if (i > 0 || count > 1) others = true;
                continue;
            }
            bool repeat = false;
            for (int j = 0; j < i && !repeat; ++j) repeat = patterns[j] && equal_ci(patterns[j], p);
            if (repeat) continue;
            if (!list.empty()) list += ", ";
            list += (p[0] == '*' && p[1] == '.') ? p + 1 : p;
        }
    }
    if (list.empty()) return "Any file";
    if (others) list += " (other filenames also shown)";
    return launcher_utf8_cut(list, 511);
}

std::string launcher_picker_filter_caption(const char* filter_name, const char* const* patterns, int count) {
    const std::string list = launcher_picker_extension_list(patterns, count);
    if (!filter_name || !*filter_name) return list;
    // A name that already ends with its extensions ("Mod package (.zip)") keeps them once.
    const std::string name = filter_name, tail = " (" + list + ")";
    if (name.size() >= tail.size() && name.compare(name.size() - tail.size(), tail.size(), tail) == 0)
        return launcher_utf8_cut(name, 767);
    return launcher_utf8_cut(name + tail, 767);
}

bool launcher_picker_extension_accepted(const char* path, const char* const* patterns, int count) {
    if (!patterns || count <= 0) return true;
    // Skipping past the last separator keeps a dot in a folder name from passing as the extension.
    const char* name = path;
    for (const char* c = path; *c; ++c)
        if (*c == '/' || *c == '\\') name = c + 1;
    const char* ext = std::strrchr(name, '.');
    for (int i = 0; i < count; ++i) {
        const char* p = patterns[i];
        if (!p || !*p) continue;
        if (any_pattern(p)) return true;
        if (p[0] == '*' && p[1] == '.' && p[2] && ext && equal_ci(ext, p + 1)) return true;
    }
    return false;
}
