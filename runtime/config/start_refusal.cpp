// Start refusals and launcher notes (see start_refusal.h).
#include "runtime/config/start_refusal.h"

#include <cctype>
#include <cstring>

#include "runtime/config/utf8.h"

namespace {

// An empty `s_kind` means no refusal is recorded. The setter, the getter and the JSON writer test
// its first byte, so it must be filled or emptied together with the title and message.
char s_kind[48];
char s_title[96];
char s_message[1024];
char s_row_bios[320];
char s_row_disc[320];

// Plain ASCII ranges do not depend on the locale, and the bytes of a multi-byte character count as
// neither letter nor digit.
bool is_ascii_letter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_ascii_alnum(unsigned char c) { return is_ascii_letter(c) || (c >= '0' && c <= '9'); }

// Where the first path of the line [b, e) starts, or e when it holds none.
const char* first_path(const char* b, const char* e) {
    // Stopping one byte before `e` keeps `p[1]` inside the line; the drive test needs a third byte
    // and checks for it separately.
    for (const char* p = b; p + 1 < e; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        const bool at_start = p == b;
        // Drive path: C:\ or C:/ not glued to a preceding word.
        if (is_ascii_letter(c) && p[1] == ':' && p + 2 < e && (p[2] == '\\' || p[2] == '/') &&
            (at_start || !is_ascii_alnum(static_cast<unsigned char>(p[-1]))))
            return p;
        // Network path: \\server\...
        if (c == '\\' && p[1] == '\\' && (at_start || p[-1] != '\\')) return p;
        // Slash path: /x/... after a blank, a quote, a parenthesis or an equals sign.
        if (c == '/' && (at_start || std::strchr("\t \"'(=", p[-1]) != nullptr) && p[1] != ' ' &&
            p[1] != '/') {
            // A second slash must follow on the same line, so a lone word such as "/help" is left
            // as it is.
            for (const char* q = p + 1; q < e; ++q)
                if (*q == '/') return p;
        }
    }
    return e;
}

// Leaves room for the NUL but does not write it; the caller terminates at `n`. Text that does not
// fit is dropped without notice, possibly in the middle of a multi-byte character.
void put_text(char* dst, std::size_t capacity, std::size_t& n, const char* b, const char* e) {
    while (b < e && n + 1 < capacity) dst[n++] = *b++;
}

void copy_cut(char* dst, std::size_t capacity, const char* text) {
    std::size_t n = 0;
    if (text != nullptr) put_text(dst, capacity, n, text, text + std::strlen(text));
    dst[n] = '\0';
}

// Appends `piece` at *pos only when it and a terminating NUL fit.
bool put_piece(char* buf, std::size_t size, std::size_t* pos, const char* piece, std::size_t len) {
    // With size 10 and *pos 8, one byte still fits (8+1+1 = 10) and two are refused. A refused
    // piece leaves the buffer and *pos unchanged.
    if (*pos + len + 1 > size) return false;
    std::memcpy(buf + *pos, piece, len);
    *pos += len;
    buf[*pos] = '\0';
    return true;
}

bool put_raw(char* buf, std::size_t size, std::size_t* pos, const char* text) {
    return put_piece(buf, size, pos, text, std::strlen(text));
}

// One JSON string, quoted and escaped, at *pos. Returns 1 and advances, or 0 when it does not fit.
int put_json_string(char* buf, std::size_t size, std::size_t* pos, const char* text) {
    static const char kHex[] = "0123456789abcdef";
    if (!put_piece(buf, size, pos, "\"", 1)) return 0;
    const unsigned char* s = reinterpret_cast<const unsigned char*>(text != nullptr ? text : "");
    while (*s != 0) {
        const unsigned char c = *s;
        char esc[6];
        bool ok = true;
        std::size_t advance = 1;
        if (c == '"' || c == '\\') {
            esc[0] = '\\';
            esc[1] = static_cast<char>(c);
            ok = put_piece(buf, size, pos, esc, 2);
        } else if (c == '\n') {
            ok = put_piece(buf, size, pos, "\\n", 2);
        } else if (c == '\r') {
            // dropped
        } else if (c < 0x20) {
            // Any other control character, such as a tab, becomes a blank, because JSON forbids
            // raw control characters inside a string.
            ok = put_piece(buf, size, pos, " ", 1);
        } else if (c <= 0x7F) {
            ok = put_piece(buf, size, pos, reinterpret_cast<const char*>(s), 1);
        } else if (const std::size_t len = VessikV4::utf8_sequence_length(s, 4); len != 0) {
            // (the terminating NUL is no continuation byte, so nothing past it is read)
            ok = put_piece(buf, size, pos, reinterpret_cast<const char*>(s), len);
            advance = len;
        } else {
            const char u[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
            ok = put_piece(buf, size, pos, u, 6);
        }
        if (!ok) return 0;
        s += advance;
    }
    return put_piece(buf, size, pos, "\"", 1) ? 1 : 0;
}

// Writes "null" (or "" when even that does not fit) and returns its length.
std::size_t put_null(char* buf, std::size_t size) {
    // "null" takes four bytes plus its NUL. `size` must be at least 1, which both public JSON
    // functions check first.
    if (size < 5) {
        buf[0] = '\0';
        return 0;
    }
    std::memcpy(buf, "null", 5);
    return 4;
}

struct JsonField {
    // Written raw by `put_object`, so it has to be valid JSON as it stands; only `value` is
    // escaped.
    const char* key; // already quoted, with its colon and space
    const char* value;
};

std::size_t put_object(char* buf, std::size_t size, const JsonField* fields, std::size_t count) {
    std::size_t pos = 0;
    bool ok = put_raw(buf, size, &pos, "{");
    for (std::size_t i = 0; ok && i < count; ++i) {
        ok = (i == 0 || put_raw(buf, size, &pos, ", ")) && put_raw(buf, size, &pos, fields[i].key) &&
             put_json_string(buf, size, &pos, fields[i].value);
    }
    ok = ok && put_raw(buf, size, &pos, "}");
    // The result is all or nothing: if any piece did not fit, the partial object is overwritten
    // from the start of the buffer, so a reader never gets truncated JSON.
    return ok ? pos : put_null(buf, size);
}

} // namespace

// Copies `text` line by line, reducing a path to its last component: "Cannot open C:\My
// Games\disc.cue" becomes "Cannot open disc.cue". Null text gives an empty string.
void psx_start_refusal_without_folders(char* dst, std::size_t capacity, const char* text) {
    if (dst == nullptr || capacity == 0) return;
    std::size_t n = 0;
    const char* line = text != nullptr ? text : "";
    while (*line != '\0' && n + 1 < capacity) {
        const char* end = std::strchr(line, '\n');
        const bool has_lf = end != nullptr;
        if (!has_lf) end = line + std::strlen(line);
        const char* path = first_path(line, end);
        if (path != end) {
            // Folder names may contain blanks, so the path has no recognisable end. The cut
            // therefore runs to the last separator of the whole line, and what follows it is kept.
            const char* last_sep = path;
            for (const char* q = path; q < end; ++q)
                if (*q == '/' || *q == '\\') last_sep = q;
            put_text(dst, capacity, n, line, path);
            put_text(dst, capacity, n, last_sep + 1, end);
        } else {
            put_text(dst, capacity, n, line, end);
        }
        // Without a line feed `end` is the terminating NUL, and `end + 1` would step past the
        // string.
        if (!has_lf) break;
        if (n + 1 < capacity) dst[n++] = '\n';
        line = end + 1;
    }
    dst[n] = '\0';
}

void psx_start_refusal_set(const char* kind, const char* title, const char* message) {
    // The first refusal wins: later calls are ignored until `psx_start_refusal_reset`, so a
    // follow-up failure cannot replace the original cause.
    if (kind == nullptr || kind[0] == '\0' || s_kind[0] != '\0') return;
    copy_cut(s_kind, sizeof s_kind, kind);
    psx_start_refusal_without_folders(s_title, sizeof s_title, title);
    psx_start_refusal_without_folders(s_message, sizeof s_message, message);
}

// The pointer refers to the static buffer, so a reset empties the text a caller still holds.
const char* psx_start_refusal_kind() { return s_kind[0] != '\0' ? s_kind : nullptr; }

// Unlike a refusal, a later note for the same row replaces the earlier one, and null text clears
// it. Unknown row names are ignored.
void psx_start_note_launcher(const char* row, const char* text) {
    if (row == nullptr) return;
    if (std::strcmp(row, "bios") == 0)
        psx_start_refusal_without_folders(s_row_bios, sizeof s_row_bios, text);
    else if (std::strcmp(row, "disc") == 0)
        psx_start_refusal_without_folders(s_row_disc, sizeof s_row_disc, text);
}

void psx_start_refusal_reset() {
    s_kind[0] = s_title[0] = s_message[0] = '\0';
    s_row_bios[0] = s_row_disc[0] = '\0';
}

std::size_t psx_start_refusal_json(char* buf, std::size_t size) {
    if (buf == nullptr || size == 0) return 0;
    if (s_kind[0] == '\0' || size <= 9) return put_null(buf, size);
    const JsonField fields[] = {
        {"\"kind\": ", s_kind}, {"\"title\": ", s_title}, {"\"message\": ", s_message}};
    return put_object(buf, size, fields, 3);
}

std::size_t psx_start_launcher_status_json(char* buf, std::size_t size) {
    if (buf == nullptr || size == 0) return 0;
    // One filled row is enough for an object; the other is then written as an empty string, as in
    // {"bios": "text", "disc": ""}.
    if ((s_row_bios[0] == '\0' && s_row_disc[0] == '\0') || size <= 9) return put_null(buf, size);
    const JsonField fields[] = {{"\"bios\": ", s_row_bios}, {"\"disc\": ", s_row_disc}};
    return put_object(buf, size, fields, 2);
}
