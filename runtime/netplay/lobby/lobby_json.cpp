// lobby_json.cpp — reading server messages and escaping outgoing strings.
//
// A message is parsed as a whole and a member is looked up by name: the first member of that name
// in document order, inside nested objects and arrays too, so a string value that happens to hold a
// key's name is never mistaken for the key. Texts are cut to their fields without splitting a UTF-8
// character.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "runtime/netplay/lobby/lobby_state.h"

namespace {

// Nesting this deep is never a lobby message; deeper members are not searched.
constexpr int k_max_depth = 64;

const LobbyJson* find_in(const LobbyJson& node, const char* key, int depth) {
    if (depth > k_max_depth) return nullptr;
    if (node.is_object()) {
        for (auto it = node.begin(); it != node.end(); ++it) {
            if (it.key() == key) return &it.value();
            if (const LobbyJson* hit = find_in(it.value(), key, depth + 1)) return hit;
        }
    } else if (node.is_array()) {
        for (const auto& item : node)
            if (const LobbyJson* hit = find_in(item, key, depth + 1)) return hit;
    }
    return nullptr;
}

LobbyJson parse(const char* text) {
    if (!text) return LobbyJson();
    return LobbyJson::parse(text, nullptr, false);
}

// Bytes of the UTF-8 sequence a lead byte starts (1 for ASCII and for stray bytes).
size_t utf8_len(unsigned char c) {
    if (c >= 0xF0 && c <= 0xF4) return 4;
    if (c >= 0xE0) return c <= 0xEF ? 3 : 1;
    if (c >= 0xC2) return 2;
    return 1;
}

}  // namespace

void lobby_copy(char* dst, size_t size, const char* src) {
    if (!dst || size == 0) return;
    if (!src) src = "";
    size_t n = std::strlen(src);
    if (n >= size) {
        // Cut before the character that would be split: the byte at the cut continues it.
        n = size - 1;
        while (n > 0 && (static_cast<unsigned char>(src[n]) & 0xC0) == 0x80) --n;
    }
    std::memcpy(dst, src, n);
    dst[n] = '\0';
}

const LobbyJson* json_find(const LobbyJson& doc, const char* key) {
    return key ? find_in(doc, key, 0) : nullptr;
}

const char* json_get_str(const LobbyJson& doc, const char* key, char* out, size_t size) {
    if (!out || size == 0) return nullptr;
    const LobbyJson* v = json_find(doc, key);
    if (!v) {
        out[0] = '\0';
        return nullptr;
    }
    if (!v->is_string()) return nullptr;
    lobby_copy(out, size, v->get_ref<const std::string&>().c_str());
    return out;
}

int json_get_int(const LobbyJson& doc, const char* key, int def) {
    const LobbyJson* v = json_find(doc, key);
    if (!v) return def;
    if (v->is_number_integer()) {
        const long long n = v->is_number_unsigned() ? static_cast<long long>(std::min<uint64_t>(v->get<uint64_t>(), LLONG_MAX))
                                                    : v->get<long long>();
        return static_cast<int>(std::clamp<long long>(n, INT_MIN, INT_MAX));
    }
    if (v->is_number_float()) {
        const double d = v->get<double>();
        if (std::isnan(d)) return 0;
        return static_cast<int>(std::clamp(d, static_cast<double>(INT_MIN), static_cast<double>(INT_MAX)));
    }
    return 0;  // a value that is not a number reads as 0
}

int json_get_bool(const LobbyJson& doc, const char* key, int def) {
    const LobbyJson* v = json_find(doc, key);
    if (!v || !v->is_boolean()) return def;
    return v->get<bool>() ? 1 : 0;
}

const char* json_get_str(const char* text, const char* key, char* out, size_t size) {
    return json_get_str(parse(text), key, out, size);
}
int json_get_int(const char* text, const char* key, int def) { return json_get_int(parse(text), key, def); }
int json_get_bool(const char* text, const char* key, int def) { return json_get_bool(parse(text), key, def); }

int json_extract_object(const LobbyJson& doc, const char* key, char* out, size_t capacity) {
    if (!out) return 0;
    out[0] = '\0';
    const LobbyJson* v = json_find(doc, key);
    if (!v || !v->is_object()) return 0;
    const std::string text = v->dump();
    if (text.size() > capacity) return 0;
    std::memcpy(out, text.c_str(), text.size() + 1);
    return 1;
}

int json_extract_object(const char* text, const char* key, char* out, size_t capacity) {
    return json_extract_object(parse(text), key, out, capacity);
}

void json_escape(const char* text, char* out, size_t size) {
    if (!out || size == 0) return;
    out[0] = '\0';
    if (!text || size < 2) return;
    const size_t limit = size - 2;
    size_t o = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p;) {
        char pair = 0;
        switch (*p) {
        case '"': pair = '"'; break;
        case '\\': pair = '\\'; break;
        case '\n': pair = 'n'; break;
        case '\r': pair = 'r'; break;
        case '\t': pair = 't'; break;
        default: break;
        }
        if (pair) {
            if (o + 2 > limit) break;
            out[o++] = '\\';
            out[o++] = pair;
            ++p;
            continue;
        }
        if (*p < 0x20) {  // other control characters are dropped
            ++p;
            continue;
        }
        size_t n = utf8_len(*p);
        for (size_t i = 1; i < n; ++i)
            if ((p[i] & 0xC0) != 0x80) n = 1;  // a broken sequence goes byte by byte
        if (o + n > limit) break;
        std::memcpy(out + o, p, n);
        o += n;
        p += n;
    }
    out[o] = '\0';
}

int psx_lobby_json_str(const char* text, const char* key, char* out, size_t size) {
    if (!out || size == 0) return 0;
    out[0] = '\0';
    if (!text || !key) return 0;
    if (!json_get_str(text, key, out, size)) {
        out[0] = '\0';
        return 0;
    }
    return 1;
}
