// text_xlate_internal.h — state and helpers that the translation tables and the run-time hook share.
// Not for other modules: they use text_xlate.h.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "runtime/ui/text_xlate.h"

namespace xlate {

enum class Term : uint32_t { None = 0, Nul = 1, Ffff = 2 };

struct XlateEntry {
    std::string text;
    Term term = Term::Nul;
};

struct GlyphLabel {
    uint32_t addr = 0;
    uint32_t width = 0;
    std::vector<uint8_t> src;
    std::string text;
    bool patched = false;
};

struct VramPatch {
    int32_t x = 0, y = 0, w = 0, h = 0;
    std::vector<uint16_t> src;
    std::vector<uint16_t> dst;
    uint64_t applied = 0;
};

struct MsgInplace {
    uint32_t ram_addr = 0;
    std::vector<uint8_t> src;
    std::string text;
    Term term = Term::Nul;
    bool patched = false;
};

struct MsgSep {
    uint32_t addr = 0;
    bool done = false;
};

struct CaptureRecord {
    uint8_t bytes[96] = {};
    uint8_t stored_len = 0;
    uint16_t len = 0;
    uint32_t addr = 0, pc = 0, ra = 0;
    uint64_t count = 0;
    Term term = Term::Nul;
    bool xl = false;
};

// Module state (the two switches are the dispatcher's, dispatcher.h). Everything but the switches
// and the counters is guarded by g_mtx.
extern std::string g_dir;
extern std::string g_lang;
extern std::mutex g_mtx;
extern std::unordered_map<uint64_t, XlateEntry> g_table;
extern std::vector<GlyphLabel> g_glyph_labels;
extern int32_t g_glyph_pending;
extern std::vector<VramPatch> g_vram_patches;
extern int32_t g_vram_patch_n;
extern std::vector<MsgInplace> g_msg_inplace;
extern int32_t g_msg_inplace_pending;
extern std::vector<MsgSep> g_msg_seps;
extern int32_t g_msg_sep_pending;
extern std::unordered_map<uint64_t, CaptureRecord> g_inv;

constexpr size_t kInventoryLimit = 60000;
// Hook calls made while a switch was on, and arguments redirected.
extern std::atomic<uint64_t> g_calls;
extern std::atomic<uint64_t> g_hits;

// Writes the patches whose source pixels are in VRAM now: those wholly inside the rectangle, or
// all of them. Returns how many were written; the caller holds g_mtx.
int vram_patches_apply_locked(int x, int y, int w, int h, bool all);

// FNV-1a 64 over the bytes, from this module's own offset basis.
uint64_t text_hash(const uint8_t* data, size_t n);
// Strict hexadecimal pairs, high digit first; any non-digit gives an empty result, an odd last
// character is ignored.
std::vector<uint8_t> hex_to_bytes(std::string_view hex);
// Pixels of four digits each, low byte first; an odd or zero number of bytes gives nothing.
std::vector<uint16_t> hex_to_halfwords(std::string_view hex);

// Lenient UTF-8 decoding: a malformed lead or a sequence running past the end gives the
// double-byte space's code point stand-in (kBadCodePoint) and consumes one byte.
constexpr uint32_t kBadCodePoint = 0xFFFFFFFFu;
std::vector<uint32_t> decode_utf8_lenient(std::string_view text);
// The base mapping of a code point to the game's double-byte code (0x8140 for anything unknown).
uint16_t sj_code(uint32_t code_point);
// Redirect encoding, first stage: codes in the PSX_XLATE_LE byte order; line feed, form feed and
// carriage return stay single bytes 0x0A, 0x0C, 0x0D.
void sj_transcode(std::string_view utf8, std::vector<uint8_t>& out);
// In-place messages: codes low byte first; line feed 0xFE 0xFF, form feed 0x30 0xFC, carriage
// return 0x10 0xFC.
std::vector<uint8_t> encode_inplace(std::string_view utf8);

// Rebuilds every table from g_dir (caller holds g_mtx) and prints the summary line.
void load_tables_locked();

}  // namespace xlate
