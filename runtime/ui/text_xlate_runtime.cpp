// text_xlate_runtime.cpp — in-game text translation while the game runs: the dispatch hook
// (redirected copies of known texts, capture of untranslated text) and the periodic in-place
// passes over labels, messages and separators. It names nothing of the GPU, so that the dispatch
// path can link without it; VRAM patches live in text_xlate_vram.cpp.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/config/env/env_record.h"
#include "runtime/core/dirty_ram.h"
#include "runtime/core/kernel_bless.h"
#include "runtime/core/memory.h"
#include "runtime/ui/text_xlate.h"
#include "runtime/ui/text_xlate_internal.h"

using namespace xlate;

namespace xlate {
// Swaps the game's text for translations while it runs. Each hook call looks at four argument
// registers; a value that points at a text record in guest RAM is hashed, perhaps captured, and,
// if the table knows the hash, replaced by the address of an encoded copy below the guest stack.
// While translation is armed, every 512th call first runs the passes that overwrite labels,
// messages and separators in place. g_mtx guards the tables and the inventory; functions ending in
// _locked expect it held.
std::atomic<uint64_t> g_calls{0};
std::atomic<uint64_t> g_hits{0};
}  // namespace xlate

namespace {

// Addresses of the last 32 redirected copies, 0 for an unused place, so that the hook recognises
// its own output.
uint32_t g_scratch_ring[32] = {};
std::atomic<uint32_t> g_scratch_pos{0};

constexpr size_t kRecordMax = 512;

// --- Guest RAM, bounded: a range never leaves RAM nor wraps round its mirror ---------------------

uint32_t ram_offset(uint32_t v) { return v & 0x1FFFFFFFu & g_psx_ram_mask; }
// True when address bits 23 to 28 are clear, whatever the segment: 0x80010000 and 0x00010000 pass,
// the scratchpad at 0x1F800000 does not.
bool in_ram(uint32_t v) { return (v & 0x1F800000u) == 0; }
bool range_in_ram(uint32_t v, uint32_t n) {
    if (n == 0) return in_ram(v);
    const uint32_t last = v + (n - 1);
    // last < v means the range wrapped round 32 bits. The final test stops it at the end of RAM:
    // with a 2 MB mask, two bytes at 0x801FFFFF give 0x1FFFFF + 2, more than 0x200000, and are
    // refused.
    return last >= v && in_ram(v) && in_ram(last) && uint64_t(ram_offset(v)) + n <= uint64_t(g_psx_ram_mask) + 1;
}
uint8_t ram_byte(uint32_t v) { return g_psx_ram[ram_offset(v)]; }
// Writes guest bytes (the caller checked the range) and tells the kernel-block guard of each and
// the interpreter's code evidence of them all.
void ram_write(uint32_t v, const uint8_t* data, uint32_t n) {
    const uint32_t off = ram_offset(v);
    for (uint32_t i = 0; i < n; ++i) {
        g_psx_ram[off + i] = data[i];
        psx_kernel_bless_note_range(off + i, 1);
    }
    dirty_ram_exec_pages_changed(off, n);
}
// A host write of text into what may be the game's code region is no self-modification.
void bless_text(uint32_t v, uint32_t n) {
    // Hands over the bytes as they now stand in RAM, so it must come after ram_write.
    if (n) dirty_ram_text_bless(ram_offset(v), g_psx_ram + ram_offset(v), n);
}

// Shift-JIS byte classes. The gap between the two lead ranges holds the single-byte katakana, 0xA1
// to 0xDF.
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
        // A record with no terminator within the limit is refused, not cut, because the hash of a
        // part would match no whole text.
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
        // Pairs are tested before single bytes, because a trail byte may look like ASCII.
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
    // A pair counts as a character as well: 82 A0 82 A2 passes with two pairs, one pair and two
    // letters pass with three characters, but "AB" fails.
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
    // At least four fifths of the pairs must be common, and the common pairs must fill at least
    // half the bytes. Of 10 pairs in 20 bytes, 8 common ones suffice: 40 >= 40 and 32 >= 20.
    return kana >= 2 && pairs >= 1 && common * 5 >= pairs * 4 && 4 * common >= n;
}

// Capture wants whole texts, not the tails a game passes while stepping through a string, so the
// bytes before v must be a NUL or 0xFF 0xFF, or v must be the start of RAM.
bool starts_text(uint32_t v) {
    if (!in_ram(v - 1) || ram_offset(v) == 0) return true;
    const uint8_t p = ram_byte(v - 1);
    if (p == 0) return true;
    return p == 0xFF && in_ram(v - 2) && ram_offset(v) >= 2 && ram_byte(v - 2) == 0xFF;
}

void capture_locked(uint64_t h, uint32_t v, const uint8_t* rec, uint32_t len, Term term, uint32_t pc,
                    uint32_t ra) {
    const auto it = g_inv.find(h);
    // A text seen before only gains a count and the place of its latest sighting.
    if (it != g_inv.end()) {
        ++it->second.count;
        it->second.addr = v, it->second.pc = pc, it->second.ra = ra;
        return;
    }
    // At the limit new texts are dropped, while known ones go on counting.
    if (g_inv.size() >= kInventoryLimit) return;
    CaptureRecord c;
    // Only the first 96 bytes are kept for listing; len below holds the full length.
    c.stored_len = uint8_t(len < 96 ? len : 96);
    std::memcpy(c.bytes, rec, c.stored_len);
    c.len = uint16_t(len);
    c.addr = v, c.pc = pc, c.ra = ra, c.count = 1, c.term = term;
    c.xl = g_table.count(h) != 0;
    g_inv.emplace(h, c);
}

bool allow_nul() {
    static const bool on = vessik_env_record().ui.xlate_allow_nul.on;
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
        // Line feed and 0x10 are let through: 41 0A stays text, 41 05 is data.
        if (s[i] < 0x20 && s[i] != 0x0A && s[i] != 0x10) return true;
        ++i;
    }
    return false;
}

void examine_register(CPUState* ctx, int reg, uint32_t pc, bool capture, bool apply) {
    const uint32_t v = ctx->gpr[reg];
    if (!in_ram(v) || !is_text_start(ram_byte(v))) return;
    // A copy takes at most 512 bytes and a two-byte terminator, 0x202 in all. The unsigned
    // difference is huge when v lies below e, so one comparison tests both ends. Without this, the
    // hook would capture or translate its own copies.
    for (uint32_t e : g_scratch_ring)
        if (e != 0 && v - e < 0x204u) return;
    uint8_t rec[kRecordMax];
    uint32_t len = 0;
    Term rterm = Term::Nul;
    if (!sj_read_record(v, rec, len, rterm)) return;
    // The terminator is not hashed, so a table row's source bytes must leave it out to match.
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
        // Copied, because the lock is released before the text is encoded and a reload could drop
        // the entry.
        entry = it->second;
    }
    if (rterm != Term::Ffff && !allow_nul() && len != 0 && looks_like_data(rec, len)) return;
    // Nul is also what a row without a term gets, so it yields to the terminator found in RAM;
    // ffff and none win over it.
    const Term term = entry.term == Term::Nul ? rterm : entry.term;
    std::vector<uint8_t> stage, out;
    sj_transcode(entry.text, stage);
    out.reserve(stage.size() + 8);
    // No byte of a code from sj_code is 0x0A, 0x0C or 0x0D, so single bytes can be tested without
    // tracking pairs.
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
    // Example: sp 0x801FFF00 gives 0x801FF600. Even the longest copy ends well below sp, and the
    // address is a multiple of 8.
    const uint32_t dst = (sp - 0x900u) & ~7u;
    const uint32_t n = uint32_t(out.size());
    // Allows for the longer of the two terminators, which is added afterwards.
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
    // Has no bounds check of its own: range_in_ram must have passed first. For a label that check
    // covers width, which the loader keeps no smaller than src.
    return std::memcmp(g_psx_ram + ram_offset(v), bytes.data(), bytes.size()) == 0;
}

void glyph_pass_locked() {
    int32_t pending = 0;
    for (GlyphLabel& g : g_glyph_labels) {
        if (g.patched) continue;
        // The game has not loaded this text yet, or holds something else there; the row stays
        // pending for a later pass.
        if (!range_in_ram(g.addr, g.width) || !ram_equals(g.addr, g.src)) {
            ++pending;
            continue;
        }
        // Only whole codes are written, and the rest is filled with double-byte spaces (40 81).
        // Width 7 gives room 6: "OK" takes 4 bytes and one space follows.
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
    // At 0, run_passes skips this pass until a reload sets the count again.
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
        // Each character and control takes two bytes, so the cut below drops whole ones: "HELLO!"
        // makes 12 bytes and becomes "HELLO" over a 10-byte source.
        std::vector<uint8_t> out = encode_inplace(m.text);
        while (out.size() > srclen) out.resize(out.size() >= 2 ? out.size() - 2 : 0);
        // A one-byte source leaves no room for a code; the row is closed so that it does not stay
        // pending for good.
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
        // Waits for a double-byte space, low byte first, and puts the 0xFF 0xFF terminator in its
        // place.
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
        // Each pass locks for itself and reads its count under the lock, so a reload cannot come
        // between test and work.
        std::lock_guard<std::mutex> lock(g_mtx);
        if (count > 0) fn();
    };
    pass(g_glyph_pending, glyph_pass_locked);
    pass(g_msg_inplace_pending, inplace_pass_locked);
    pass(g_msg_sep_pending, separator_pass_locked);
}

}  // namespace

extern "C" void text_xlate_on_dispatch(CPUState* ctx, uint32_t pc) {
    const bool capture = g_capture_on.load(std::memory_order_relaxed);
    const bool apply = g_apply_armed.load(std::memory_order_relaxed);
    if ((!capture && !apply) || !g_psx_ram || !ctx) return;
    const uint64_t n = g_calls.fetch_add(1, std::memory_order_relaxed);
    // n is the count before this call, so the passes run on calls 0, 512, 1024 and so on, ahead of
    // the register checks.
    if (apply && n % 512 == 0) run_passes();
    for (int reg = 4; reg <= 7; ++reg) examine_register(ctx, reg, pc, capture, apply);
}
