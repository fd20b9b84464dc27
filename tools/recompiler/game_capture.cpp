// game_capture.cpp — reading overlay capture snapshots (see game_capture.h).
//
// The JSON reader is small and strict: it knows the value kinds a snapshot holds (objects, arrays,
// strings, numbers, true, false, null), keeps object keys in order, refuses trailing text and limits
// nesting, so that a damaged file is an error and never a crash.
#include "tools/recompiler/game_capture.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

#include "vessik_byte_order.h"

namespace {

constexpr char kSchema[] = "vessik overlay capture v3";
constexpr uint32_t kRamLimit = 0x800000;  // compiled code exists only for RAM below 8 MiB
// Nesting starts at 0 for the outermost value and is refused only above this limit, so seventeen
// levels pass. The parser recurses once per level, which makes this the bound on its stack use.
constexpr int kMaxDepth = 16;

// One parsed value. `kind` tells which of the other fields holds it; the rest keep their defaults,
// and a JSON null is simply an untouched Json.
struct Json {
    enum Kind { Null, Bool, Number, String, Array, Object } kind = Null;
    bool flag = false;
    double number = 0;
    std::string text;
    std::vector<Json> items;
    std::vector<std::pair<std::string, Json>> members;

    // Linear search in file order: with a duplicate key the first one wins. Returns nullptr for an
    // absent key, so callers test the pointer before the kind.
    const Json* member(const std::string& key) const {
        for (const auto& [k, v] : members)
            if (k == key) return &v;
        return nullptr;
    }
};

// Recursive descent over one text with a single cursor, `pos_`. Each parsing method returns false
// on failure and every caller returns at once, so nothing is read after the first error.
class Reader {
public:
    explicit Reader(const std::string& s) : s_(s) {}

    bool document(Json& out, std::string& err) {
        if (!value(out, 0)) {
            err = error_;
            return false;
        }
        space();
        if (pos_ != s_.size()) {
            err = at("text after the JSON value");
            return false;
        }
        return true;
    }

private:
    // The line is found by counting newlines before the cursor, which happens only when an error
    // is reported. The cursor may already be past the offending character.
    std::string at(const std::string& what) const {
        size_t line = 1;
        for (size_t i = 0; i < pos_ && i < s_.size(); ++i) line += s_[i] == '\n';
        return "invalid capture JSON at line " + std::to_string(line) + ": " + what;
    }
    // Keeps the first message, which is the innermost and most exact one. Always returns false so
    // that a parsing method can fail in one statement.
    bool fail(const std::string& what) {
        if (error_.empty()) error_ = at(what);
        return false;
    }
    void space() {
        while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\n' || s_[pos_] == '\r')) ++pos_;
    }
    bool literal(const char* word) {
        const std::string w(word);
        // compare() clips at the end of the text, so a cut-off word such as "tru" is a mismatch
        // and not a read past the end.
        if (s_.compare(pos_, w.size(), w) != 0) return fail("unknown literal");
        pos_ += w.size();
        return true;
    }
    // Expects the cursor on the opening quote and leaves it just after the closing one. Characters
    // are appended to `out`, which callers pass in empty.
    bool string(std::string& out) {
        ++pos_;  // the opening quote
        while (pos_ < s_.size()) {
            const char c = s_[pos_++];
            if (c == '"') return true;
            // The cast matters where char is signed: bytes from 0x80 up would be negative there
            // and be refused as control characters.
            if (static_cast<unsigned char>(c) < 0x20) return fail("control character in a string");
            if (c != '\\') {
                out += c;
                continue;
            }
            // A backslash as the last character leaves the loop and is reported as an unterminated
            // string.
            if (pos_ >= s_.size()) break;
            const char e = s_[pos_++];
            switch (e) {
            case '"': case '\\': case '/': out += e; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u': {
                if (pos_ + 4 > s_.size()) return fail("short \\u escape");
                unsigned v = 0;
                for (int i = 0; i < 4; ++i) {
                    const char h = s_[pos_++];
                    v <<= 4;
                    if (h >= '0' && h <= '9') v |= unsigned(h - '0');
                    else if (h >= 'a' && h <= 'f') v |= unsigned(h - 'a' + 10);
                    else if (h >= 'A' && h <= 'F') v |= unsigned(h - 'A' + 10);
                    else return fail("bad \\u escape");
                }
                // Snapshot strings are ASCII; anything else is kept as a placeholder byte.
                out += v < 0x80 ? char(v) : '?';
                break;
            }
            default: return fail("bad escape in a string");
            }
        }
        return fail("unterminated string");
    }
    // Takes the whole run of characters that can occur in a number and lets strtod judge it. The
    // run must be consumed entirely: in "1-2" strtod stops after "1", so the value is refused. The
    // caller guarantees that the cursor is inside the text.
    bool number(double& out) {
        const size_t start = pos_;
        if (s_[pos_] == '-') ++pos_;
        while (pos_ < s_.size() && ((s_[pos_] >= '0' && s_[pos_] <= '9') || s_[pos_] == '.' || s_[pos_] == 'e' ||
                                    s_[pos_] == 'E' || s_[pos_] == '+' || s_[pos_] == '-'))
            ++pos_;
        const std::string t = s_.substr(start, pos_ - start);
        char* end = nullptr;
        out = std::strtod(t.c_str(), &end);
        if (t.empty() || end != t.c_str() + t.size()) return fail("bad number");
        return true;
    }
    // Parses one value of any kind and leaves the cursor right after it; trailing blanks are left
    // to the caller. `out` must be a fresh Json, since only the fields of the kind found are
    // written.
    bool value(Json& out, int depth) {
        if (depth > kMaxDepth) return fail("nested too deeply");
        space();
        if (pos_ >= s_.size()) return fail("unexpected end of file");
        const char c = s_[pos_];
        if (c == '{') {
            out.kind = Json::Object;
            ++pos_;
            space();
            // The empty object is handled before the loop, so inside it a key must follow each
            // comma; {"a":1,} therefore fails with "expected a key".
            if (pos_ < s_.size() && s_[pos_] == '}') {
                ++pos_;
                return true;
            }
            for (;;) {
                space();
                if (pos_ >= s_.size() || s_[pos_] != '"') return fail("expected a key");
                std::string key;
                if (!string(key)) return false;
                space();
                if (pos_ >= s_.size() || s_[pos_] != ':') return fail("expected ':'");
                ++pos_;
                Json v;
                if (!value(v, depth + 1)) return false;
                out.members.emplace_back(std::move(key), std::move(v));
                space();
                if (pos_ < s_.size() && s_[pos_] == ',') {
                    ++pos_;
                    continue;
                }
                if (pos_ < s_.size() && s_[pos_] == '}') {
                    ++pos_;
                    return true;
                }
                return fail("expected ',' or '}'");
            }
        }
        if (c == '[') {
            out.kind = Json::Array;
            ++pos_;
            space();
            // Same arrangement as for objects: after a comma the loop demands a value, so [1,]
            // fails on the bracket.
            if (pos_ < s_.size() && s_[pos_] == ']') {
                ++pos_;
                return true;
            }
            for (;;) {
                Json v;
                if (!value(v, depth + 1)) return false;
                out.items.push_back(std::move(v));
                space();
                if (pos_ < s_.size() && s_[pos_] == ',') {
                    ++pos_;
                    continue;
                }
                if (pos_ < s_.size() && s_[pos_] == ']') {
                    ++pos_;
                    return true;
                }
                return fail("expected ',' or ']'");
            }
        }
        if (c == '"') {
            out.kind = Json::String;
            return string(out.text);
        }
        if (c == 't' || c == 'f') {
            out.kind = Json::Bool;
            out.flag = c == 't';
            return literal(c == 't' ? "true" : "false");
        }
        if (c == 'n') return literal("null");
        if (c == '-' || (c >= '0' && c <= '9')) {
            out.kind = Json::Number;
            return number(out.number);
        }
        return fail("unexpected character");
    }

    // A reference, not a copy: the text must outlive the Reader.
    const std::string& s_;
    size_t pos_ = 0;
    std::string error_;
};

// "0x" and exactly eight hex digits.
bool parse_address(const Json& v, uint32_t& out) {
    if (v.kind != Json::String || v.text.size() != 10 || v.text[0] != '0' || (v.text[1] != 'x' && v.text[1] != 'X'))
        return false;
    // Eight digits of four bits fill the 32 bits exactly, so the shifts lose nothing. `out` is
    // written only on success.
    uint32_t a = 0;
    for (size_t i = 2; i < 10; ++i) {
        const char h = v.text[i];
        a <<= 4;
        if (h >= '0' && h <= '9') a |= uint32_t(h - '0');
        else if (h >= 'a' && h <= 'f') a |= uint32_t(h - 'a' + 10);
        else if (h >= 'A' && h <= 'F') a |= uint32_t(h - 'A' + 10);
        else return false;
    }
    out = a;
    return true;
}

std::string hex8(uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "0x%08X", v);
    return b;
}

// A list of addresses; each must lie in the region's words. `field` names it in messages.
bool address_list(const Json* v, const char* field, GcRegion& r, std::set<uint32_t>& out, std::string& err) {
    // A missing list is an error, while an empty one is accepted and adds nothing.
    if (!v || v->kind != Json::Array) {
        err = std::string("key \"") + field + "\" is missing or not a list";
        return false;
    }
    for (const Json& item : v->items) {
        uint32_t a = 0;
        if (!parse_address(item, a)) {
            err = std::string("\"") + field + "\" holds an item that is no \"0x%08X\" address";
            return false;
        }
        // Dropping the top three bits makes the segments agree: 0x80010000 and 0xA0010000 both
        // become 0x00010000. The sets therefore hold physical addresses, and duplicates collapse.
        const uint32_t phys = a & 0x1FFFFFFFu;
        // A misplaced address spoils only this region. It is left out of the set and the scan goes
        // on, so a malformed item further down still fails the file; with several misplaced
        // addresses the last one is the one reported. The region's `phys` and `code_size` must be
        // set before this call.
        if ((phys & 3) || !r.contains(phys)) {
            r.error = std::string("\"") + field + "\" names " + hex8(a) + ", outside its region " + hex8(r.phys | 0x80000000u) +
                      " .. " + hex8((r.phys + r.code_size) | 0x80000000u);
            continue;
        }
        out.insert(phys);
    }
    return true;
}

// One region object; false when the file as a whole is malformed, r.error when only the region is.
bool region(const Json& obj, GcRegion& r, std::string& err) {
    if (obj.kind != Json::Object) {
        err = "a region is not an object";
        return false;
    }
    const Json* schema = obj.member("schema");
    if (!schema || schema->kind != Json::String || schema->text != kSchema) {
        err = std::string("a region's schema is not \"") + kSchema + "\"";
        return false;
    }
    uint32_t load = 0;
    const Json* load_addr = obj.member("load_addr");
    if (!load_addr || !parse_address(*load_addr, load)) {
        err = "a region's \"load_addr\" is not a \"0x%08X\" address";
        return false;
    }
    const Json* size = obj.member("size");
    const Json* guard = obj.member("guard_bytes");
    const Json* b64 = obj.member("bytes_b64");
    // The range is tested before the conversion to uint32_t, because converting a double that does
    // not fit is undefined. Converting back then refuses fractions: 12.5 becomes 12 and no longer
    // matches.
    if (!size || size->kind != Json::Number || size->number < 0 || size->number > double(1u << 30) ||
        double(uint32_t(size->number)) != size->number || !guard || guard->kind != Json::Number ||
        (guard->number != 0 && guard->number != 4) || !b64 || b64->kind != Json::String) {
        err = "region " + hex8(load) + ": \"size\", \"guard_bytes\" or \"bytes_b64\" is missing or malformed";
        return false;
    }
    if (!gc_base64_decode(b64->text, r.bytes)) {
        err = "region " + hex8(load) + ": \"bytes_b64\" is not valid Base64";
        return false;
    }
    // "size" counts the guard bytes too. With size 260 and guard_bytes 4, `bytes` holds 260 bytes
    // and `code_size` is 256. The check g > n keeps that subtraction from wrapping.
    const uint32_t n = uint32_t(size->number), g = uint32_t(guard->number);
    if (r.bytes.size() != n || g > n) {
        err = "region " + hex8(load) + ": \"size\" does not match the Base64 payload";
        return false;
    }
    r.phys = load & 0x1FFFFFFFu;
    r.code_size = n - g;
    // The load address must be in the 0x80000000 segment, word-aligned and below the RAM limit.
    // Testing `phys` first keeps kRamLimit - r.phys from wrapping; at phys 0x7FFFFC it leaves 4
    // bytes, so a region of 8 is refused.
    if ((load & 0xE0000000u) != 0x80000000u || (r.phys & 3) || r.phys >= kRamLimit || kRamLimit - r.phys < n) {
        r.error = "region " + hex8(load) + " (" + std::to_string(n) + " bytes) lies outside guest RAM";
        // The region is kept with its error and no code, and its address lists are not looked at.
        // Returning true lets the other regions of the file load.
        r.code_size = 0;
        return true;
    }
    if (!address_list(obj.member("executed_pcs"), "executed_pcs", r, r.executed, err)) return false;
    // This list is only validated, and the set is dropped on return; the entries that are kept
    // come from the per-segment lists below.
    std::set<uint32_t> entered;
    if (!address_list(obj.member("dispatch_entry_pcs"), "dispatch_entry_pcs", r, entered, err)) return false;
    const Json* segs = obj.member("dispatch_entry_segments");
    if (!segs || segs->kind != Json::Object) {
        err = "region " + hex8(load) + ": \"dispatch_entry_segments\" is missing or not an object";
        return false;
    }
    for (int s = 0; s < 3; ++s)
        if (!address_list(segs->member(kGcSegmentNames[s]), kGcSegmentNames[s], r, r.entries[s], err)) return false;
    return true;
}

}  // namespace

// Reads a little-endian word by physical address. The bound is the whole of `bytes`, so guard
// words can be read as well. Outside it the result is 0, which a caller cannot tell from a stored
// zero.
uint32_t GcRegion::word(uint32_t phys_addr) const {
    const uint64_t off = uint64_t(phys_addr) - phys;
    // For an address below the region `off` has wrapped, so the first test must come before `off`
    // is used. The 64-bit offset keeps off + 4 from overflowing for the others.
    if (phys_addr < phys || off + 4 > bytes.size()) return 0;
    return vessik_le32(&bytes[off]);
}

// Accepts only whole groups of four characters, without line breaks or blanks. Empty text succeeds
// with no bytes. After a failure `out` may hold the groups decoded so far.
bool gc_base64_decode(const std::string& text, std::vector<uint8_t>& out) {
    out.clear();
    if (text.size() % 4 != 0) return false;
    out.reserve(text.size() / 4 * 3);
    auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '+') return 62;
        if (c == '/') return 63;
        return -1;
    };
    for (size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        int v[4];
        int pad = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = text[i + k];
            // Padding counts only in the last two places of the last group; elsewhere '=' falls
            // through to the lookup and is refused.
            if (c == '=' && last && k >= 2) {
                v[k] = 0;
                ++pad;
                continue;
            }
            if (pad) return false;  // data after padding
            v[k] = value(c);
            if (v[k] < 0) return false;
        }
        // Four 6-bit values make three bytes, and each padding character drops one from the end.
        // "TWE=" gives 19, 22, 4 and 0, hence 0x4D6100 with one pad, so 0x4D and 0x61 are written.
        const uint32_t triple = uint32_t(v[0]) << 18 | uint32_t(v[1]) << 12 | uint32_t(v[2]) << 6 | uint32_t(v[3]);
        out.push_back(uint8_t(triple >> 16));
        if (pad < 2) out.push_back(uint8_t(triple >> 8));
        if (pad < 1) out.push_back(uint8_t(triple));
    }
    return true;
}

// Returns false only when the file as a whole is malformed; `out` then holds the regions read
// before the bad one. On true, callers still have to look at each region's `error`.
bool gc_parse_capture(const std::string& text, GcCapture& out, std::string& err) {
    out = GcCapture{};
    Json doc;
    if (!Reader(text).document(doc, err)) return false;
    if (doc.kind != Json::Array) {
        err = "invalid capture JSON: the snapshot is not a list of regions";
        return false;
    }
    for (const Json& item : doc.items) {
        GcRegion r;
        if (!region(item, r, err)) {
            err = "invalid capture: " + err;
            return false;
        }
        out.regions.push_back(std::move(r));
    }
    return true;
}

// `unreadable` separates a file that could not be read from one whose content is wrong: both
// return false, but only the first sets it. Binary mode hands the bytes to the parser unchanged.
bool gc_read_capture(const std::string& path, GcCapture& out, std::string& err, bool& unreadable) {
    unreadable = false;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        unreadable = true;
        err = "cannot read the capture file " + path;
        return false;
    }
    std::stringstream ss;
    ss << in.rdbuf();
    if (in.bad()) {
        unreadable = true;
        err = "cannot read the capture file " + path;
        return false;
    }
    return gc_parse_capture(ss.str(), out, err);
}

// Picks a 4 KiB page boundary for `floor`, a physical address like those in `executed`. An aligned
// floor is returned as it is. Otherwise its own page is chosen if any region executed code there,
// even below the floor, and the next page if none did. For floor 0x12340, an executed 0x12800
// gives 0x12000; without one the result is 0x13000.
uint32_t gc_overlay_region_base(const GcCapture& capture, uint32_t floor) {
    const uint32_t page = floor & ~0xFFFu;
    if (floor == page) return floor;
    for (const GcRegion& r : capture.regions) {
        // The set is ordered, so the first address at or above the page start decides alone
        // whether the page has any.
        const auto at = r.executed.lower_bound(page);
        if (at != r.executed.end() && *at < page + 0x1000) return page;
    }
    return page + 0x1000;
}
