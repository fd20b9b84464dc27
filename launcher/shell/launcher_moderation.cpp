// launcher_moderation.cpp — the ignore and block list and its file.
#include "launcher/shell/launcher_moderation.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "runtime/config/atomic_file.h"
#include "runtime/platform/file.h"

namespace {

// Holds the list in a fixed array whose first `g_count` slots are in use, and mirrors it to one
// ini file. Loading resets the array, fixes the file path and parses the text into entries;
// setting a level checks and shortens the id and label, edits the array and rewrites the file.
// Lookups are linear scans by exact id, and the label takes no part in them. Load has to run
// first: it discards what the array held, and saving is refused until it has set the path.
struct Entry {
    char id[HOLVAN_MODERATION_ID_SIZE];
    char label[HOLVAN_MODERATION_LABEL_SIZE];
    int level;
};

Entry g_entries[HOLVAN_MODERATION_MAX];
int g_count = 0;
// Set by the load even when there is no file, since from then on `g_path` is valid for saving.
bool g_loaded = false;
std::string g_path;

constexpr char kHeader[] =
    "# Players you have chosen not to hear from, or not to meet.\n"
    "#\n"
    "# The key on the left is an opaque account id from the lobby server.\n"
    "# The name on the right is only a LABEL, so this file is readable --\n"
    "# it is never matched on, and it is whatever the player was last\n"
    "# called. Renaming does not escape this list, and nobody inherits an\n"
    "# entry by taking a name.\n"
    "#\n"
    "#   [ignored]  their chat is hidden\n"
    "#   [blocked]  hidden everywhere, and the matchmaker is asked not to\n"
    "#              pair you\n"
    "#\n"
    "# Written by the launcher; safe to edit by hand while it is closed.\n";

void copy_cut(char* out, size_t size, const char* text) {
    if (!out || size == 0) return;
    std::snprintf(out, size, "%s", text ? text : "");
}

// Line ends are stripped at the back only, which is what makes files with CRLF lines parse.
std::string trimmed(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r' || s[e - 1] == '\n')) --e;
    return s.substr(b, e - b);
}

// Whole UTF-8 characters and no NUL: what a text file of this list can hold.
bool utf8_text(const std::string& s) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const size_t n = s.size();
    for (size_t i = 0; i < n;) {
        const unsigned char b = p[i];
        // A length of 0 marks a byte that cannot start a character: NUL, a stray continuation byte
        // or 0xF8 and above. For C3 A9 the lead byte gives 2 and A9 passes the continuation test.
        size_t len = b == 0 ? 0 : b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
        if (len == 0 || i + len > n) return false;
        for (size_t k = 1; k < len; ++k)
            if ((p[i + k] & 0xC0) != 0x80) return false;
        i += len;
    }
    return true;
}

// Cuts `text` to at most `max` bytes without splitting a UTF-8 character.
std::string cut_utf8(const std::string& text, size_t max) {
    if (text.size() <= max) return text;
    // `text[n]` is the first byte to be dropped; while it is a continuation byte, the cut lies
    // inside a character. For 61 C3 A9 and `max` 2, n goes from 2 to 1 and just 61 is kept.
    size_t n = max;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    return text.substr(0, n);
}

// The caller must have checked that `g_count` is below the maximum. Clearing the slot wipes what a
// removed entry or an earlier load left there.
void append(const std::string& id, const std::string& label, int level) {
    Entry& e = g_entries[g_count++];
    std::memset(&e, 0, sizeof e);
    copy_cut(e.id, sizeof e.id, cut_utf8(id, sizeof e.id - 1).c_str());
    copy_cut(e.label, sizeof e.label, cut_utf8(label, sizeof e.label - 1).c_str());
    e.level = level;
}

// Parses the file's text into the table; false when a line had to be dropped.
bool parse(const std::string& text) {
    bool whole = true;
    int section = HOLVAN_MODERATION_NONE;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        const std::string line = trimmed(text.substr(pos, end - pos));
        pos = end + 1;
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        if (line[0] == '[') {
            section = line == "[ignored]"   ? HOLVAN_MODERATION_IGNORED
                      : line == "[blocked]" ? HOLVAN_MODERATION_BLOCKED
                                            : HOLVAN_MODERATION_NONE;
            if (section == HOLVAN_MODERATION_NONE) whole = false;
            continue;
        }
        if (section == HOLVAN_MODERATION_NONE) {
            whole = false;
            continue;
        }
        // Reached by entry lines alone, so blank lines or comments after the 512th entry do not
        // count as a loss.
        if (g_count >= HOLVAN_MODERATION_MAX) return false;
        // The first '=' splits the line: `abc = Tom = Jo` gives id `abc` and label `Tom = Jo`.
        // Without one, `eq` is npos and the whole line is the id.
        const size_t eq = line.find('=');
        const std::string id = trimmed(line.substr(0, eq));
        const std::string label = eq == std::string::npos ? "" : trimmed(line.substr(eq + 1));
        if (id.empty() || id.size() >= HOLVAN_MODERATION_ID_SIZE) {
            whole = false;
            continue;
        }
        append(id, label, section);
    }
    return whole;
}

// When the rename succeeds, `g_path` has no file until the next save writes the entries that were
// parsed.
void move_aside(const std::string& why) {
    const std::string aside = g_path + ".damaged";
    if (platform_file_rename(g_path.c_str(), aside.c_str()))
        std::fprintf(stderr, "[moderation] %s %s; moved aside to %s\n", g_path.c_str(), why.c_str(), aside.c_str());
    else
        std::fprintf(stderr, "[moderation] %s %s and could not be moved aside; it is left as it is\n",
                     g_path.c_str(), why.c_str());
}

// An id the file can hold and read back as the same id: UTF-8, no control characters, no '=', no
// blank at either end, not starting like a comment or a section line.
bool storable_id(const std::string& id) {
    // `a=b` would come back as id `a`, and `#a` would be skipped as a comment on the next load.
    if (id.empty() || !utf8_text(id) || id != trimmed(id) || id[0] == '#' || id[0] == ';' || id[0] == '[') return false;
    for (unsigned char c : id)
        if (c < 0x20 || c == 0x7F || c == '=') return false;
    return true;
}

// A label as one line of text: control characters become blanks, ends trimmed, cut whole.
std::string storable_label(const char* label) {
    if (!label || !utf8_text(label)) return "";
    std::string s = label;
    for (char& c : s)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
    return cut_utf8(trimmed(s), HOLVAN_MODERATION_LABEL_SIZE - 1);
}

// Points into the table, so the result must not be kept across a removal or a load. Of repeated
// ids in a file, the first one counts.
Entry* find(const char* id) {
    if (!id || !*id) return nullptr;
    for (int i = 0; i < g_count; ++i)
        if (std::strcmp(g_entries[i].id, id) == 0) return &g_entries[i];
    return nullptr;
}

}  // namespace

extern "C" {

void holvan_moderation_load(const char* folder) {
    g_count = 0;
    g_loaded = true;
    g_path = std::string(folder && *folder ? folder : ".") + "/moderation.ini";
    std::string text;
    if (!platform_file_read_all(g_path, text)) return;
    if (!utf8_text(text)) {
        // Not text at all: keep nothing of it, but keep the file.
        move_aside("is not UTF-8 text");
        return;
    }
    if (!parse(text)) move_aside("holds lines the list cannot keep");
}

int holvan_moderation_save() {
    if (!g_loaded) return -1;
    std::string out = kHeader;
    // Entries are grouped by level, so a reload can change their order: blocked A added before
    // ignored B comes back as B, A. A heading is written with its first entry, so an empty group
    // has none.
    for (int level : {HOLVAN_MODERATION_IGNORED, HOLVAN_MODERATION_BLOCKED}) {
        bool any = false;
        for (int i = 0; i < g_count; ++i) {
            if (g_entries[i].level != level) continue;
            if (!any) out += level == HOLVAN_MODERATION_IGNORED ? "\n[ignored]\n" : "\n[blocked]\n";
            any = true;
            out += std::string(g_entries[i].id) + " = " + g_entries[i].label + "\n";
        }
    }
    return holvan_atomic_file_update(g_path.c_str(), out.data(), out.size()) ? 0 : -1;
}

int holvan_moderation_level(const char* id) {
    const Entry* e = find(id);
    return e ? e->level : HOLVAN_MODERATION_NONE;
}

int holvan_moderation_is_ignored(const char* id) { return holvan_moderation_level(id) != HOLVAN_MODERATION_NONE; }
int holvan_moderation_is_blocked(const char* id) { return holvan_moderation_level(id) == HOLVAN_MODERATION_BLOCKED; }

void holvan_moderation_set(const char* id, const char* label, int level) {
    if (!id || !*id) return;
    if (level != HOLVAN_MODERATION_NONE && level != HOLVAN_MODERATION_IGNORED && level != HOLVAN_MODERATION_BLOCKED)
        return;
    // Ids and labels come from the lobby server: neither may add lines or sections to the file.
    const std::string id_text = cut_utf8(id, HOLVAN_MODERATION_ID_SIZE - 1);
    const std::string label_text = storable_label(label);
    if (!storable_id(id_text)) return;
    Entry* e = find(id_text.c_str());
    if (e) {
        // Removing slot 1 of 4 lowers the count to 3 and copies slot 3 into slot 1. An index
        // obtained before the call may therefore name another entry afterwards.
        if (level == HOLVAN_MODERATION_NONE) {
            *e = g_entries[--g_count];
        } else {
            e->level = level;
            if (!label_text.empty()) copy_cut(e->label, sizeof e->label, label_text.c_str());
        }
        holvan_moderation_save();
        return;
    }
    // Clearing an id that is not listed ends here without rewriting the file.
    if (level == HOLVAN_MODERATION_NONE || g_count >= HOLVAN_MODERATION_MAX) return;
    append(id_text, label_text, level);
    holvan_moderation_save();
}

int holvan_moderation_count() { return g_count; }

int holvan_moderation_get(int index, char* id_out, size_t id_size, char* label_out, size_t label_size,
                          int* level_out) {
    if (index < 0 || index >= g_count) return 0;
    const Entry& e = g_entries[index];
    copy_cut(id_out, id_size, e.id);
    copy_cut(label_out, label_size, e.label);
    if (level_out) *level_out = e.level;
    return 1;
}

unsigned holvan_moderation_blocked_list(char* out, size_t out_size) {
    if (out && out_size > 0) out[0] = '\0';
    size_t total = 0, written = 0;
    bool writing = out && out_size > 0;
    bool first = true;
    for (int i = 0; i < g_count; ++i) {
        if (g_entries[i].level != HOLVAN_MODERATION_BLOCKED) continue;
        const size_t len = std::strlen(g_entries[i].id);
        const size_t piece = len + (first ? 0 : 1);
        total += piece;
        if (writing) {
            // The 1 is the terminator. For `ab`, `cde`, `f` and a size of 7, `ab;cde` fills the
            // buffer exactly, `f` is left out and the result is 8.
            if (written + piece + 1 <= out_size) {
                if (!first) out[written++] = ';';
                std::memcpy(out + written, g_entries[i].id, len);
                written += len;
                out[written] = '\0';
            } else {
                // Stays off for the rest, so a shorter id further on cannot slip in and the output
                // is a prefix of the full list.
                writing = false;
            }
        }
        first = false;
    }
    return static_cast<unsigned>(total);
}

}  // extern "C"
