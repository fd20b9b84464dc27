// text_xlate_runtime.cpp — in-game text translation while the game runs: the dispatch hook
// (redirected copies of known texts, capture of untranslated text), the periodic in-place passes
// over labels, messages and separators, VRAM patches after uploads, and the debug answer.
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/core/dirty_ram.h"
#include "runtime/core/kernel_bless.h"
#include "runtime/core/memory.h"
#include "runtime/gpu/gpu_front.h"
#include "runtime/ui/text_xlate.h"
#include "runtime/ui/text_xlate_internal.h"

using namespace xlate;

namespace {

std::atomic<uint64_t> g_calls{0};
std::atomic<uint64_t> g_hits{0};
uint32_t g_scratch_ring[32] = {};
std::atomic<uint32_t> g_scratch_pos{0};

constexpr size_t kRecordMax = 512;

// --- Guest RAM, bounded: a range never leaves RAM nor wraps round its mirror ---------------------

uint32_t ram_offset(uint32_t v) { return v & 0x1FFFFFFFu & g_psx_ram_mask; }
bool in_ram(uint32_t v) { return (v & 0x1F800000u) == 0; }
bool range_in_ram(uint32_t v, uint32_t n) {
    if (n == 0) return in_ram(v);
    const uint32_t last = v + (n - 1);
    return last >= v && in_ram(v) && in_ram(last) && uint64_t(ram_offset(v)) + n <= uint64_t(g_psx_ram_mask) + 1;
}
uint8_t ram_byte(uint32_t v) { return g_psx_ram[ram_offset(v)]; }
// Writes guest bytes (the caller checked the range) and tells the kernel-block guard of each.
void ram_write(uint32_t v, const uint8_t* data, uint32_t n) {
    const uint32_t off = ram_offset(v);
    for (uint32_t i = 0; i < n; ++i) {
        g_psx_ram[off + i] = data[i];
        psx_kernel_bless_note_range(off + i, 1);
    }
}
// A host write of text into what may be the game's code region is no self-modification.
void bless_text(uint32_t v, uint32_t n) {
    if (n) dirty_ram_text_bless(ram_offset(v), g_psx_ram + ram_offset(v), n);
}

bool is_lead(uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
bool is_trail(uint8_t b) { return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC); }
bool is_text_start(uint8_t b) { return (b >= 0x20 && b <= 0x7E) || (b >= 0x81 && b <= 0x9F) || (b >= 0xA1 && b <= 0xFC); }

// A text record at v: its bytes (at most 511) up to a NUL, a 0xFF 0xFF or the end of RAM, when it
// holds at least 2 double-byte pairs or 3 characters.
bool sj_read_record(uint32_t v, uint8_t out[kRecordMax], uint32_t& len, Term& term) {
    if (!in_ram(v) || !is_text_start(ram_byte(v))) return false;
    const uint32_t start = ram_offset(v);
    auto valid = [&](uint32_t i) { return in_ram(v + i) && uint64_t(start) + i <= g_psx_ram_mask && v + i >= v; };
    uint32_t pairs = 0, chars = 0, i = 0;
    for (;;) {
        if (i >= kRecordMax) return false;
        if (!valid(i)) {
            term = Term::Nul;
            break;
        }
        const uint8_t b = ram_byte(v + i);
        if (b == 0) {
            term = Term::Nul;
            break;
        }
        const bool next = valid(i + 1);
        const uint8_t nb = next ? ram_byte(v + i + 1) : 0;
        if (b == 0xFF && next && nb == 0xFF) {
            term = Term::Ffff;
            break;
        }
        if (is_lead(b) && next && is_trail(nb)) {
            if (i + 1 >= kRecordMax) return false;
            out[i] = b;
            out[i + 1] = nb;
            ++pairs, ++chars, i += 2;
            continue;
        }
        out[i++] = b;
        if ((b >= 0xA1 && b <= 0xDF) || (b >= 0x20 && b <= 0x7E)) ++chars;
    }
    len = i;
    return pairs >= 2 || chars >= 3;
}

// Does the record look like Japanese text worth listing (kana among mostly common pairs)?
bool sj_capture_worthy(const uint8_t* s, uint32_t n) {
    if (n < 4) return false;
    uint32_t pairs = 0, common = 0, kana = 0;
    for (uint32_t i = 0; i + 1 < n;) {
        const uint8_t a = s[i], b = s[i + 1];
        if (is_lead(a) && is_trail(b)) {
            ++pairs;
            if ((a >= 0x81 && a <= 0x83) || (a >= 0x88 && a <= 0x9F) || (a >= 0xE0 && a <= 0xEA)) ++common;
            if (a == 0x83 || (a == 0x82 && b > 0x4E)) ++kana;
            i += 2;
        } else {
            ++i;
        }
    }
    return kana >= 2 && pairs >= 1 && common * 5 >= pairs * 4 && 4 * common >= n;
}

bool starts_text(uint32_t v) {
    if (!in_ram(v - 1) || ram_offset(v) == 0) return true;
    const uint8_t p = ram_byte(v - 1);
    if (p == 0) return true;
    return p == 0xFF && in_ram(v - 2) && ram_offset(v) >= 2 && ram_byte(v - 2) == 0xFF;
}

void capture_locked(uint64_t h, uint32_t v, const uint8_t* rec, uint32_t len, Term term, uint32_t pc,
                    uint32_t ra) {
    const auto it = g_inv.find(h);
    if (it != g_inv.end()) {
        ++it->second.count;
        it->second.addr = v, it->second.pc = pc, it->second.ra = ra;
        return;
    }
    if (g_inv.size() >= kInventoryLimit) return;
    CaptureRecord c;
    c.stored_len = uint8_t(len < 96 ? len : 96);
    std::memcpy(c.bytes, rec, c.stored_len);
    c.len = uint16_t(len);
    c.addr = v, c.pc = pc, c.ra = ra, c.count = 1, c.term = term;
    c.xl = g_table.count(h) != 0;
    g_inv.emplace(h, c);
}

bool allow_nul() {
    static const bool on = [] {
        const char* v = std::getenv("PSX_XLATE_ALLOW_NUL");
        return v && v[0] == '1';
    }();
    return on;
}

// A NUL-terminated record holding control bytes is data, not text.
bool looks_like_data(const uint8_t* s, uint32_t n) {
    for (uint32_t i = 0; i < n;) {
        if (is_lead(s[i])) {
            if (i + 1 >= n) break;
            if (is_trail(s[i + 1])) {
                i += 2;
                continue;
            }
        }
        if (s[i] < 0x20 && s[i] != 0x0A && s[i] != 0x10) return true;
        ++i;
    }
    return false;
}

void examine_register(CPUState* ctx, int reg, uint32_t pc, bool capture, bool apply) {
    const uint32_t v = ctx->gpr[reg];
    if (!in_ram(v) || !is_text_start(ram_byte(v))) return;
    for (uint32_t e : g_scratch_ring)
        if (e != 0 && v - e < 0x204u) return;
    uint8_t rec[kRecordMax];
    uint32_t len = 0;
    Term rterm = Term::Nul;
    if (!sj_read_record(v, rec, len, rterm)) return;
    const uint64_t h = text_hash(rec, len);
    if (capture && starts_text(v) && sj_capture_worthy(rec, len)) {
        std::lock_guard<std::mutex> lock(g_mtx);
        capture_locked(h, v, rec, len, rterm, pc, ctx->gpr[31]);
    }
    if (!apply) return;
    XlateEntry entry;
    {
        std::lock_guard<std::mutex> lock(g_mtx);
        const auto it = g_table.find(h);
        if (it == g_table.end()) return;
        entry = it->second;
    }
    if (rterm != Term::Ffff && !allow_nul() && len != 0 && looks_like_data(rec, len)) return;
    const Term term = entry.term == Term::Nul ? rterm : entry.term;
    std::vector<uint8_t> stage, out;
    sj_transcode(entry.text, stage);
    out.reserve(stage.size() + 8);
    for (uint8_t b : stage) {
        if (b == 0x0A) {
            if (term == Term::Ffff) out.insert(out.end(), {0xFE, 0xFF});
        } else if (b == 0x0C) {
            out.insert(out.end(), {0x30, 0xFC});
        } else if (b == 0x0D) {
            out.insert(out.end(), {0x10, 0xFC});
        } else {
            out.push_back(b);
        }
    }
    if (out.empty() || out.size() > kRecordMax) return;
    const uint32_t sp = ctx->gpr[29];
    if (sp <= 0x80000FFFu) return;
    const uint32_t dst = (sp - 0x900u) & ~7u;
    const uint32_t n = uint32_t(out.size());
    if (!range_in_ram(dst, n + 2)) return;
    if (term == Term::Ffff)
        out.insert(out.end(), {0xFF, 0xFF});
    else
        out.push_back(0x00);
    ram_write(dst, out.data(), uint32_t(out.size()));
    g_scratch_ring[g_scratch_pos.fetch_add(1) % 32] = dst;
    ctx->gpr[reg] = dst;
    g_hits.fetch_add(1);
}

bool ram_equals(uint32_t v, const std::vector<uint8_t>& bytes) {
    return std::memcmp(g_psx_ram + ram_offset(v), bytes.data(), bytes.size()) == 0;
}

void glyph_pass_locked() {
    int32_t pending = 0;
    for (GlyphLabel& g : g_glyph_labels) {
        if (g.patched) continue;
        if (!range_in_ram(g.addr, g.width) || !ram_equals(g.addr, g.src)) {
            ++pending;
            continue;
        }
        const size_t room = g.width & ~1u;
        std::vector<uint8_t> out;
        for (uint32_t cp : decode_utf8_lenient(g.text)) {
            if (out.size() + 2 > room) break;
            const uint16_t code = sj_code(cp);
            out.push_back(uint8_t(code)), out.push_back(uint8_t(code >> 8));
        }
        while (out.size() + 2 <= room) out.push_back(0x40), out.push_back(0x81);
        if (out.empty()) {
            ++pending;  // a label one byte wide can take no code
            continue;
        }
        ram_write(g.addr, out.data(), uint32_t(out.size()));
        bless_text(g.addr, uint32_t(out.size()));
        g.patched = true;
    }
    g_glyph_pending = pending;
}

void inplace_pass_locked() {
    int32_t pending = 0;
    for (MsgInplace& m : g_msg_inplace) {
        if (m.patched) continue;
        const uint32_t srclen = uint32_t(m.src.size());
        if (!range_in_ram(m.ram_addr, srclen) || !ram_equals(m.ram_addr, m.src)) {
            ++pending;
            continue;
        }
        std::vector<uint8_t> out = encode_inplace(m.text);
        while (out.size() > srclen) out.resize(out.size() >= 2 ? out.size() - 2 : 0);
        if (out.empty()) {
            m.patched = true;
            continue;
        }
        if (m.term != Term::None)
            while (out.size() + 2 <= srclen) out.push_back(0x40), out.push_back(0x81);
        const uint32_t L = uint32_t(out.size());
        if (m.term == Term::Ffff && range_in_ram(m.ram_addr, L + 2))
            out.insert(out.end(), {0xFF, 0xFF});
        else if (m.term == Term::Nul && range_in_ram(m.ram_addr, L + 1))
            out.push_back(0x00);
        // Exactly the bytes written become host text, terminator included.
        ram_write(m.ram_addr, out.data(), uint32_t(out.size()));
        bless_text(m.ram_addr, uint32_t(out.size()));
        m.patched = true;
    }
    g_msg_inplace_pending = pending;
}

void separator_pass_locked() {
    int32_t pending = 0;
    for (MsgSep& s : g_msg_seps) {
        if (s.done) continue;
        if (!range_in_ram(s.addr, 2) || ram_byte(s.addr) != 0x40 || ram_byte(s.addr + 1) != 0x81) {
            ++pending;
            continue;
        }
        static const uint8_t kSep[2] = {0xFF, 0xFF};
        ram_write(s.addr, kSep, 2);
        bless_text(s.addr, 2);
        s.done = true;
    }
    g_msg_sep_pending = pending;
}

void run_passes() {
    auto pass = [](int32_t& count, void (*fn)()) {
        std::lock_guard<std::mutex> lock(g_mtx);
        if (count > 0) fn();
    };
    pass(g_glyph_pending, glyph_pass_locked);
    pass(g_msg_inplace_pending, inplace_pass_locked);
    pass(g_msg_sep_pending, separator_pass_locked);
}

// Patches whose source pixels are in VRAM now, those wholly inside the rectangle unless `all`.
int vram_patches_apply_locked(int x, int y, int w, int h, bool all) {
    int written = 0;
    for (VramPatch& p : g_vram_patches) {
        if (!all && !(int64_t(x) <= p.x && int64_t(y) <= p.y && int64_t(p.x) + p.w <= int64_t(x) + w &&
                      int64_t(p.y) + p.h <= int64_t(y) + h))
            continue;
        bool same = true;
        for (int32_t r = 0; r < p.h && same; ++r)
            for (int32_t c = 0; c < p.w; ++c)
                if (gr_vram_read(p.x + c, p.y + r) != p.src[size_t(r) * p.w + c]) {
                    same = false;
                    break;
                }
        if (!same) continue;
        for (int32_t r = 0; r < p.h; ++r)
            for (int32_t c = 0; c < p.w; ++c) gr_vram_write(p.x + c, p.y + r, p.dst[size_t(r) * p.w + c]);
        ++p.applied;
        ++written;
    }
    return written;
}

// --- Debug answer ------------------------------------------------------------------------------------

// The answer is composed whole, then cut to the caller's buffer: nothing lands past `size`.
struct Answer {
    std::string s;
    size_t size;
    bool cut = false;
    size_t room() const { return s.size() >= size ? 0 : size - s.size(); }
    // Adds an element only when it fits whole with the terminating zero; otherwise the list ends.
    bool element(const std::string& e) {
        if (cut || s.size() + e.size() + 1 > size) {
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
    const int n = std::vsnprintf(tmp, sizeof tmp, f, ap);
    va_end(ap);
    return std::string(tmp, n < 0 ? 0 : size_t(n) < sizeof tmp ? size_t(n) : sizeof tmp - 1);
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
            const size_t more = c >= 0xC2 && c <= 0xDF ? 1 : c >= 0xE0 && c <= 0xEF ? 2 : c >= 0xF0 && c <= 0xF4 ? 3 : 0;
            bool ok = more != 0 && i + more < n;
            for (size_t k = 1; ok && k <= more; ++k) ok = (s[i + k] & 0xC0) == 0x80;
            if (ok) {
                out.append(in, i, more + 1);
                i += more + 1;
            } else {
                out += "\\ufffd";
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
    for (const auto& [h, c] : g_inv) {
        if (todo_only && c.xl) continue;
        if (a.room() <= 511) break;
        if (!a.element((first ? "" : ",") + capture_json(a, h, c))) break;
        first = false;
    }
    a.close("]");
}

void answer_locked(const std::string& cmd, Answer& a) {
    if (cmd == "reload") {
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
        const int now = g_apply_armed.load() ? vram_patches_apply_locked(0, 0, 0, 0, true) : 0;
        a.s += fmt("{\"applied_now\":%d,\"patches\":[", now);
        bool first = true;
        for (const VramPatch& p : g_vram_patches) {
            if (a.room() <= 159) break;
            if (!a.element(fmt("%s{\"x\":%d,\"y\":%d,\"w\":%d,\"h\":%d,\"applied\":%" PRIu64 "}", first ? "" : ",", p.x,
                               p.y, p.w, p.h, p.applied)))
                break;
            first = false;
        }
        a.close("]}");
    } else if (cmd == "glyph") {
        a.s += "[";
        bool first = true;
        for (const GlyphLabel& g : g_glyph_labels) {
            if (a.room() <= 255) break;
            if (!a.element(fmt("%s{\"addr\":\"%08x\",\"width\":%u,\"patched\":%s,\"en\":\"", first ? "" : ",", g.addr,
                               g.width, g.patched ? "true" : "false") +
                           json_escape(g.text) + "\"}"))
                break;
            first = false;
        }
        a.close("]");
    } else {
        list_captures(a, cmd == "todo");
    }
}

}  // namespace

extern "C" void text_xlate_on_dispatch(CPUState* ctx, uint32_t pc) {
    const bool capture = g_capture_on.load(std::memory_order_relaxed);
    const bool apply = g_apply_armed.load(std::memory_order_relaxed);
    if ((!capture && !apply) || !g_psx_ram || !ctx) return;
    const uint64_t n = g_calls.fetch_add(1, std::memory_order_relaxed);
    if (apply && n % 512 == 0) run_passes();
    for (int reg = 4; reg <= 7; ++reg) examine_register(ctx, reg, pc, capture, apply);
}

extern "C" void text_xlate_vram_upload(int x, int y, int w, int h) {
    if (!g_apply_armed.load(std::memory_order_relaxed)) return;
    std::lock_guard<std::mutex> lock(g_mtx);
    if (g_vram_patch_n > 0) vram_patches_apply_locked(x, y, w, h, false);
}

extern "C" int text_xlate_debug_json(const char* cmd, char* buf, int size) {
    if (!buf || size < 1) return 0;
    Answer a{{}, size_t(size)};
    {
        std::lock_guard<std::mutex> lock(g_mtx);
        answer_locked(cmd ? cmd : "stats", a);
    }
    const size_t n = a.s.size() < size_t(size) ? a.s.size() : size_t(size) - 1;
    std::memcpy(buf, a.s.data(), n);
    buf[n] = '\0';
    return int(n);
}
