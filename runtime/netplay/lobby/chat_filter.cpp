// chat_filter.cpp — the chat word filter and the chat report body (see chat_filter.h).
//
// Sections: folding and character classes; the word list; matching; the report body.
#include "runtime/netplay/lobby/chat_filter.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "runtime/config/env/env_record.h"
#include "runtime/config/utf8.h"

namespace {

// ---- Folding and character classes ----

constexpr int kMaxEntries = 1024;
constexpr int kMaxEntryPoints = 32;
constexpr size_t kMaxTextPoints = 1024;

// Base letters of U+00C0..U+00FF; 0 keeps the code point (× and ÷).
constexpr char kLatin1Base[64 + 1] =
    "aaaaaaaceeeeiiii"   // C0..CF
    "dnooooo\0ouuuuyts"  // D0..DF
    "aaaaaaaceeeeiiii"   // E0..EF
    "dnooooo\0ouuuuyty"; // F0..FF

// Base letters of U+0100..U+017F.
constexpr char kLatinExtABase[128 + 1] =
    "aaaaaaccccccccdd"  // 0100..010F
    "ddeeeeeeeeeegggg"  // 0110..011F
    "gggghhhhiiiiiiii"  // 0120..012F
    "iijjjjkkklllllll"  // 0130..013F
    "lllnnnnnnnnnoooo"  // 0140..014F
    "oooorrrrrrssssss"  // 0150..015F
    "ssttttttuuuuuuuu"  // 0160..016F
    "uuuuwwyyyzzzzzzs"; // 0170..017F

uint32_t fold(uint32_t c) {
    if (c >= 0xFF01 && c <= 0xFF5E) c -= 0xFEE0;  // full-width forms: the ASCII character, folded on
    if (c < 0x80) {
        if (c >= 'A' && c <= 'Z') return c + 32;
        switch (c) {
        case '0': return 'o';
        case '1': case '!': return 'i';
        case '3': return 'e';
        case '4': case '@': return 'a';
        case '5': case '$': return 's';
        case '7': case '+': return 't';
        case '|': return 'l';
        default: return c;
        }
    }
    if (c >= 0xC0 && c <= 0xFF) return kLatin1Base[c - 0xC0] ? static_cast<uint32_t>(kLatin1Base[c - 0xC0]) : c;
    if (c >= 0x100 && c <= 0x17F) return static_cast<uint32_t>(kLatinExtABase[c - 0x100]);
    if ((c >= 0x391 && c <= 0x3A9) || (c >= 0x410 && c <= 0x42F)) return c + 32;
    switch (c) {
    case 0x386: case 0x3AC: return 0x3B1;  // alpha with tonos
    case 0x388: case 0x3AD: return 0x3B5;  // epsilon
    case 0x389: case 0x3AE: return 0x3B7;  // eta
    case 0x38A: case 0x3AF: return 0x3B9;  // iota
    case 0x38C: case 0x3CC: return 0x3BF;  // omicron
    case 0x38E: case 0x3CD: return 0x3C5;  // upsilon
    case 0x38F: case 0x3CE: return 0x3C9;  // omega
    case 0x3C2: return 0x3C3;              // final sigma
    case 0x401: case 0x451: return 0x435;  // io → ie
    case 0x404: return 0x454;
    case 0x406: return 0x456;
    case 0x407: return 0x457;
    case 0x490: return 0x491;
    case 0x20AC: return 'e';  // euro sign
    default: return c;
    }
}

bool is_separator(uint32_t c) {
    return c <= 0x60 || (c >= 0x7B && c <= 0x7F) || c == 0xA0 || c == 0xA1 || c == 0xB7 || c == 0xBF ||
           (c >= 0x2000 && c <= 0x206F) || (c >= 0x3000 && c <= 0x303F) || (c >= 0xFF00 && c <= 0xFF0F);
}

bool is_filler(uint32_t c) {
    return c == ' ' || c == '\'' || c == '*' || c == ',' || c == '-' || c == '.' || c == '_' || c == 0xA0 ||
           c == 0x2019;
}

// Decodes one well-formed UTF-8 character at `s` (within `avail` bytes); its length, 0 when
// malformed.
size_t decode_one(const unsigned char* s, size_t avail, uint32_t* out) {
    if (s[0] < 0x80) {
        *out = s[0];
        return 1;
    }
    const size_t n = VessikV4::utf8_sequence_length(s, avail);
    if (n == 2) *out = (s[0] & 0x1Fu) << 6 | (s[1] & 0x3Fu);
    else if (n == 3) *out = (s[0] & 0x0Fu) << 12 | (s[1] & 0x3Fu) << 6 | (s[2] & 0x3Fu);
    else if (n == 4) *out = (s[0] & 0x07u) << 18 | (s[1] & 0x3Fu) << 12 | (s[2] & 0x3Fu) << 6 | (s[3] & 0x3Fu);
    return n;
}

size_t encode_one(uint32_t c, char out[4]) {
    if (c < 0x80) {
        out[0] = static_cast<char>(c);
        return 1;
    }
    if (c < 0x800) {
        out[0] = static_cast<char>(0xC0 | c >> 6);
        out[1] = static_cast<char>(0x80 | (c & 0x3F));
        return 2;
    }
    if (c < 0x10000) {
        out[0] = static_cast<char>(0xE0 | c >> 12);
        out[1] = static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out[2] = static_cast<char>(0x80 | (c & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | c >> 18);
    out[1] = static_cast<char>(0x80 | (c >> 12 & 0x3F));
    out[2] = static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out[3] = static_cast<char>(0x80 | (c & 0x3F));
    return 4;
}

// ---- The word list ----

const char kBuiltInList[] =
#include "runtime/netplay/lobby/chat_words.inc"
    ;

struct Entry {
    uint32_t points[kMaxEntryPoints];
    int count;
    int substring;
};

struct FilterState {
    bool loaded = false;
    bool disabled = false;
    std::vector<Entry> entries;
    // Entry indexes by first folded code point, each list in list order: at a position only the
    // entries that can start there are tried.
    std::unordered_map<uint32_t, std::vector<int>> by_first;
    // Working buffers, kept between calls (the filter runs on the main thread only).
    std::vector<uint32_t> raw, folded;
    std::vector<uint32_t> run_end, filler_end;
};

FilterState s_filter;

bool switched_off_by_environment() {
    return vessik_env_record().netplay.hvnt_chat_filter.off;  // a value starting with 0, f or n
}

void load_list(const char* list) {
    FilterState& f = s_filter;
    f.entries.clear();
    f.by_first.clear();
    f.disabled = switched_off_by_environment();
    f.loaded = true;
    const auto* p = reinterpret_cast<const unsigned char*>(list);
    const auto* end = p + std::strlen(list);
    while (p < end && static_cast<int>(f.entries.size()) < kMaxEntries) {
        const auto* line_end = static_cast<const unsigned char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
        if (!line_end) line_end = end;
        Entry e{};
        bool first = true;
        for (const unsigned char* q = p; q < line_end;) {
            uint32_t c = 0;
            const size_t n = decode_one(q, static_cast<size_t>(line_end - q), &c);
            if (n == 0) {  // invalid sequence: dropped
                ++q;
                continue;
            }
            q += n;
            if (c == ' ' || c == '\t' || c == '\r') continue;
            if (first && c == '~') {
                e.substring = 1;
                first = false;
                continue;
            }
            first = false;
            if (e.count < kMaxEntryPoints) e.points[e.count++] = fold(c);
        }
        if (e.count > 0) {
            f.by_first[e.points[0]].push_back(static_cast<int>(f.entries.size()));
            f.entries.push_back(e);
        }
        p = line_end + 1;
    }
}

void ensure_loaded() {
    if (!s_filter.loaded) load_list(kBuiltInList);
}

// ---- Matching ----

// The end of a match of `e` starting at `start`, or 0 when it does not match there. `run_end[j]` is
// one past the run of equal folded code points at j; `filler_end[j]` the first non-filler from j.
size_t match_at(const Entry& e, size_t start, size_t length) {
    const FilterState& f = s_filter;
    const bool fillers = e.count > 3;
    size_t j = start;
    for (int k = 0; k < e.count; ++k) {
        if (k > 0 && fillers) {
            j = f.filler_end[j];
            if (j >= length) return 0;
        }
        if (j >= length || f.folded[j] != e.points[k]) return 0;
        ++j;
        // Repetitions of the letter just matched are absorbed unless the entry itself repeats it.
        if (k + 1 >= e.count || e.points[k + 1] != e.points[k]) j = f.run_end[j - 1];
    }
    if (!e.substring && j < length && !is_separator(f.raw[j])) return 0;
    return j;
}

}  // namespace

int hvnt_chat_filter_apply(char* text, size_t capacity) {
    ensure_loaded();
    FilterState& f = s_filter;
    if (f.disabled || f.entries.empty() || !text || capacity == 0 || text[0] == '\0') return 0;

    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    size_t byte_length = 0;
    while (byte_length < capacity && bytes[byte_length] != 0) ++byte_length;
    f.raw.clear();
    f.folded.clear();
    for (size_t i = 0; i < byte_length;) {
        uint32_t c = 0;
        const size_t n = decode_one(bytes + i, byte_length - i, &c);
        if (n == 0 || f.raw.size() >= kMaxTextPoints) return 0;
        f.raw.push_back(c);
        f.folded.push_back(fold(c));
        i += n;
    }
    const size_t length = f.raw.size();
    f.run_end.assign(length, length);
    f.filler_end.assign(length + 1, length);
    for (size_t j = length; j-- > 0;) {
        f.run_end[j] = (j + 1 < length && f.folded[j + 1] == f.folded[j]) ? f.run_end[j + 1] : j + 1;
        f.filler_end[j] = is_filler(f.folded[j]) ? f.filler_end[j + 1] : j;
    }

    int matches = 0;
    for (size_t i = 0; i < length;) {
        const auto bucket = is_separator(f.folded[i]) ? f.by_first.end() : f.by_first.find(f.folded[i]);
        if (bucket == f.by_first.end()) {
            ++i;
            continue;
        }
        const bool word_start = i == 0 || is_separator(f.raw[i - 1]);
        size_t best = 0;
        for (const int index : bucket->second) {
            const Entry& e = f.entries[static_cast<size_t>(index)];
            if (!e.substring && !word_start) continue;
            const size_t end = match_at(e, i, length);
            if (end > best) best = end;
        }
        if (best == 0) {
            ++i;
            continue;
        }
        for (size_t j = i; j < best; ++j) f.raw[j] = '*';
        ++matches;
        i = best;
    }
    if (matches == 0) return 0;

    size_t out = 0;
    for (const uint32_t c : f.raw) {
        char unit[4];
        const size_t n = encode_one(c, unit);
        if (out + n + 1 > capacity) break;
        std::memcpy(text + out, unit, n);
        out += n;
    }
    text[out] = '\0';
    return matches;
}

int hvnt_chat_filter_copy(const char* source, char* destination, size_t capacity) {
    if (!destination || capacity == 0) return 0;
    if (!source) {
        destination[0] = '\0';
        return 0;
    }
    size_t length = std::strlen(source);
    if (length > capacity - 1) {
        // Cut before a character that would not fit whole, so that the copy stays well-formed
        // UTF-8 and is filtered rather than passed through untouched.
        length = capacity - 1;
        while (length > 0 && (static_cast<unsigned char>(source[length]) & 0xC0) == 0x80) --length;
    }
    std::memcpy(destination, source, length);
    destination[length] = '\0';
    return hvnt_chat_filter_apply(destination, capacity);
}

int hvnt_chat_filter_enabled(void) {
    ensure_loaded();
    return !s_filter.disabled && !s_filter.entries.empty() ? 1 : 0;
}

int hvnt_chat_filter_word_count(void) {
    ensure_loaded();
    return static_cast<int>(s_filter.entries.size());
}

void hvnt_chat_filter_set_list(const char* list) { load_list(list ? list : kBuiltInList); }

// ---- The report body ----

namespace {

// Appends `text` escaped for a JSON string, at most `limit` bytes of output, cut before the
// character (or escape) that would pass the limit.
void append_escaped(std::string& out, const char* text, size_t limit) {
    if (!text) return;
    size_t written = 0;
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    for (size_t i = 0; s[i] != 0;) {
        char piece[8];
        size_t piece_length = 0, consumed = 1;
        const unsigned char c = s[i];
        if (c == '"' || c == '\\') {
            piece[0] = '\\';
            piece[1] = static_cast<char>(c);
            piece_length = 2;
        } else if (c == '\n' || c == '\r' || c == '\t') {
            piece[0] = '\\';
            piece[1] = c == '\n' ? 'n' : c == '\r' ? 'r' : 't';
            piece_length = 2;
        } else if (c < 0x20) {
            std::snprintf(piece, sizeof piece, "\\u%04x", c);
            piece_length = 6;
        } else if (c < 0x80) {
            piece[0] = static_cast<char>(c);
            piece_length = 1;
        } else {
            // A multi-byte character travels whole; a malformed byte is dropped.
            const size_t n = VessikV4::utf8_sequence_length(s + i, std::strlen(text + i));
            if (n == 0) {
                ++i;
                continue;
            }
            std::memcpy(piece, s + i, n);
            piece_length = consumed = n;
        }
        if (written + piece_length > limit) break;
        out.append(piece, piece_length);
        written += piece_length;
        i += consumed;
    }
}

// The first `max_points` characters of `text` (null: empty).
std::string first_characters(const char* text, size_t max_points) {
    std::string out;
    if (!text) return out;
    size_t points = 0;
    for (size_t i = 0; text[i] != 0 && points < max_points; ++points) {
        size_t n = 1;
        while ((static_cast<unsigned char>(text[i + n]) & 0xC0) == 0x80) ++n;
        out.append(text + i, n);
        i += n;
    }
    return out;
}

}  // namespace

size_t hvnt_chat_report_build(char* buffer, size_t size, const char* const* ids, int id_count, const char* reason,
                              const char* note, const HvntChatReportContext* context) {
    constexpr size_t kValueLimit = 1024;
    constexpr size_t kIdLimit = 95;
    constexpr size_t kNoteCharacters = 500;
    constexpr int kMaxIds = 16;
    if (!buffer || size < 64 || !ids || id_count <= 0) {
        if (buffer && size > 0) buffer[0] = '\0';
        return 0;
    }
    const HvntChatReportContext none{};
    const HvntChatReportContext& c = context ? *context : none;
    const std::string cut_note = first_characters(note, kNoteCharacters);
    const struct {
        const char* key;
        const char* value;
    } members[] = {
        {"reason", reason && reason[0] ? reason : "other"},
        {"note", cut_note.c_str()},
        {"game", c.game},
        {"game_version", c.game_version},
        {"platform", c.platform},
        {"server", c.server},
        {"lobby", c.lobby},
        {"scope", c.scope},
    };
    std::string body = "{\"op\":\"chat_report\",\"v\":1,";
    for (const auto& m : members) {
        body += '"';
        body += m.key;
        body += "\":\"";
        append_escaped(body, m.value, kValueLimit);
        body += "\",";
    }
    body += "\"mids\":[";
    int written = 0;
    for (int i = 0; i < id_count && written < kMaxIds; ++i) {
        if (!ids[i] || !ids[i][0]) continue;
        if (written > 0) body += ',';
        body += '"';
        append_escaped(body, ids[i], kIdLimit);
        body += '"';
        ++written;
    }
    body += "]}";
    if (written == 0 || body.size() + 1 > size) {
        buffer[0] = '\0';
        return 0;
    }
    std::memcpy(buffer, body.data(), body.size() + 1);
    return body.size();
}
