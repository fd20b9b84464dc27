// text_xlate_debug.cpp — the debug answer: table and hook figures, VRAM patches, glyph labels and
// the capture inventory as JSON, cut to the caller's buffer.
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/ui/native_text.h"
#include "runtime/ui/text_xlate.h"
#include "runtime/ui/text_xlate_internal.h"

using namespace xlate;

namespace {

// The answer is composed whole, then cut to the caller's buffer: nothing lands past `size`.
struct Answer {
    // Composes the JSON answer to a debug command in a string while g_mtx is held, then copies it
    // into the caller's buffer with a terminating zero. List elements go in whole or not at all.
    // Not all commands merely read: "reload" rebuilds the tables, and "vpatch" runs the VRAM
    // patches first when translation is armed.
    std::string s;
    size_t size;
    // Stays set once an element was refused, so a later, shorter one cannot slip in behind the
    // gap.
    bool cut = false;
    // Counts the byte for the terminating zero. Gives 0 when the text already fills the buffer,
    // since the unsigned subtraction would wrap.
    size_t room() const { return s.size() >= size ? 0 : size - s.size(); }
    // Adds an element only when it fits whole together with the `closing` brackets still to come
    // and the terminating zero, so that a cut answer stays a whole document; otherwise the list ends.
    bool element(const std::string& e, size_t closing) {
        // With size 100, 90 bytes composed and closing 2, an element of 7 bytes fits (90 + 7 + 2 +
        // 1 = 100) and one of 8 ends the list.
        if (cut || s.size() + e.size() + closing + 1 > size) {
            cut = true;
            return false;
        }
        s += e;
        return true;
    }
    void close(const char* t) { s += t; }
};

std::string fmt(const char* f, ...) __attribute__((format(printf, 1, 2)));
std::string fmt(const char* f, ...) {
    char tmp[512];
    va_list ap;
    va_start(ap, f);
    // vsnprintf returns the length the whole text would need, so a longer result is clamped to the
    // 511 characters held in tmp, and an error gives an empty string. Strings of unknown length
    // are therefore joined outside fmt.
    const int n = std::vsnprintf(tmp, sizeof tmp, f, ap);
    va_end(ap);
    return std::string(tmp, n < 0 ? 0 : size_t(n) < sizeof tmp ? size_t(n) : sizeof tmp - 1);
}

// One UTF-8 sequence of `n` bytes at `s`, checked strictly (no overlong forms, no surrogates,
// nothing above U+10FFFF): a JSON reader refuses those.
bool utf8_sequence_ok(const char* s, size_t n) {
    std::vector<uint32_t> cp;
    std::string why;
    // The decoded code points and the reason are dropped; only the verdict counts.
    return VessikV4::native_text_utf8(std::string_view(s, n), cp, why);
}

// A JSON string body: quotes, backslashes and control bytes escaped; bytes that are no valid UTF-8
// become U+FFFD so that the answer stays parseable.
std::string json_escape(const std::string& in) {
    std::string out;
    const auto* s = reinterpret_cast<const uint8_t*>(in.data());
    const size_t n = in.size();
    for (size_t i = 0; i < n;) {
        const uint8_t c = s[i];
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
            ++i;
        } else if (c < 0x20) {
            out += fmt("\\u%04x", c);
            ++i;
        } else if (c < 0x80) {
            out += char(c);
            ++i;
        } else {
            // The lead byte tells how many bytes follow. 0xC0 and 0xC1 could only start overlong
            // forms and 0xF5 upward lies past U+10FFFF, so they get 0 and are replaced. E3 81 82
            // gives 2 and is copied as three bytes.
            const size_t more = c >= 0xC2 && c <= 0xDF ? 1 : c >= 0xE0 && c <= 0xEF ? 2 : c >= 0xF0 && c <= 0xF4 ? 3 : 0;
            if (more != 0 && i + more < n && utf8_sequence_ok(in.data() + i, more + 1)) {
                out.append(in, i, more + 1);
                i += more + 1;
            } else {
                out += "\\ufffd";
                // Skips one byte only, so that a good character behind a broken lead survives: E3
                // 41 gives U+FFFD, then A.
                ++i;
            }
        }
    }
    return out;
}

std::string capture_json(Answer& a, uint64_t h, const CaptureRecord& c) {
    std::string e = fmt("{\"hash\":\"%016" PRIx64 "\",\"addr\":\"%08x\",\"pc\":\"%08x\",\"ra\":\"%08x\",\"len\":%u,"
                        "\"count\":%" PRIu64 ",\"term\":\"%s\",\"xl\":%s,\"hex\":\"",
                        h, c.addr, c.pc, c.ra, unsigned(c.len), c.count, c.term == Term::Ffff ? "ffff" : "nul",
                        c.xl ? "true" : "false");
    for (uint32_t i = 0; i < c.stored_len; ++i) {
        if (a.room() <= e.size() + 4) break;
        e += fmt("%02x", c.bytes[i]);
    }
    return e + "\"}";
}

void list_captures(Answer& a, bool todo_only) {
    a.s += "[";
    bool first = true;
    // The inventory is a hash map: the order is arbitrary, and so is the choice of texts left out
    // when the list is cut.
    for (const auto& [h, c] : g_inv) {
        if (todo_only && c.xl) continue;
        // An element takes at most 345 bytes (96 stored bytes make 192 digits), so with more room
        // than this it is listed with its hex complete.
        if (a.room() <= 511) break;
        if (!a.element((first ? "" : ",") + capture_json(a, h, c), 1)) break;
        first = false;
    }
    a.close("]");
}

void answer_locked(const std::string& cmd, Answer& a) {
    if (cmd == "reload") {
        // g_mtx is already held by text_xlate_debug_json and is not recursive, so nothing called
        // from here may lock it again.
        load_tables_locked();
        a.s += fmt("{\"reloaded\":true,\"entries\":%zu}", g_table.size());
    } else if (cmd == "stats") {
        size_t glyph_patched = 0, msg_patched = 0;
        uint64_t applied = 0;
        for (const GlyphLabel& g : g_glyph_labels) glyph_patched += g.patched;
        for (const MsgInplace& m : g_msg_inplace) msg_patched += m.patched;
        for (const VramPatch& p : g_vram_patches) applied += p.applied;
        a.s += "{\"lang\":\"" + json_escape(g_lang) + "\"";
        a.s += fmt(",\"apply\":%s,\"capture\":%s,\"table_entries\":%zu,\"distinct_captured\":%zu,\"calls\":%" PRIu64
                   ",\"hits\":%" PRIu64 ",\"glyph_labels\":%zu,\"glyph_patched\":%zu,\"glyph_pending\":%d,",
                   g_apply_armed.load() ? "true" : "false", g_capture_on.load() ? "true" : "false", g_table.size(),
                   g_inv.size(), g_calls.load(), g_hits.load(), g_glyph_labels.size(), glyph_patched,
                   g_glyph_pending);
        a.s += fmt("\"vram_patches\":%zu,\"vram_applied\":%" PRIu64
                   ",\"msg_inplace\":%zu,\"msg_inplace_patched\":%zu,\"msg_inplace_pending\":%d}",
                   g_vram_patches.size(), applied, g_msg_inplace.size(), msg_patched, g_msg_inplace_pending);
    } else if (cmd == "vpatch") {
        // With `all` set, the zero rectangle is not used as a filter. Nothing is written while
        // translation is not armed.
        const int now = g_apply_armed.load() ? vram_patches_apply_locked(0, 0, 0, 0, true) : 0;
        a.s += fmt("{\"applied_now\":%d,\"patches\":[", now);
        bool first = true;
        for (const VramPatch& p : g_vram_patches) {
            if (a.room() <= 159) break;
            if (!a.element(fmt("%s{\"x\":%d,\"y\":%d,\"w\":%d,\"h\":%d,\"applied\":%" PRIu64 "}", first ? "" : ",", p.x,
                               p.y, p.w, p.h, p.applied),
                           2))
                break;
            first = false;
        }
        a.close("]}");
    } else if (cmd == "glyph") {
        a.s += "[";
        bool first = true;
        for (const GlyphLabel& g : g_glyph_labels) {
            if (a.room() <= 255) break;
            // The room test above is only an early stop. A label's text may be of any length, so
            // element() decides.
            if (!a.element(fmt("%s{\"addr\":\"%08x\",\"width\":%u,\"patched\":%s,\"en\":\"", first ? "" : ",", g.addr,
                               g.width, g.patched ? "true" : "false") +
                           json_escape(g.text) + "\"}",
                           1))
                break;
            first = false;
        }
        a.close("]");
    } else {
        list_captures(a, cmd == "todo");
    }
}

}  // namespace

extern "C" int text_xlate_debug_json(const char* cmd, char* buf, int size) {
    if (!buf || size < 1) return 0;
    Answer a{{}, size_t(size)};
    {
        std::lock_guard<std::mutex> lock(g_mtx);
        answer_locked(cmd ? cmd : "stats", a);
    }
    // One byte is kept for the zero: with size 16 and 40 bytes composed, 15 are copied and buf[15]
    // ends them.
    const size_t n = a.s.size() < size_t(size) ? a.s.size() : size_t(size) - 1;
    std::memcpy(buf, a.s.data(), n);
    buf[n] = '\0';
    return int(n);
}
