// text_xlate_tables.cpp — the translation tables: choosing the language, reading the TOML files of
// the translations folder into the in-memory tables, and encoding translations into the game's
// double-byte codes.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <toml.hpp>

#include "runtime/config/env/env_record.h"
#include "runtime/config/toml_lookup.h"
#include "runtime/ui/text_xlate.h"
#include "runtime/ui/text_xlate_internal.h"
#include "vessik_byte_order.h"

namespace xlate {

// Fills the translation tables from the TOML files and encodes translated text for the game.
// text_xlate_init and text_xlate_set_language settle the language under g_mtx, then
// load_tables_locked clears all tables, reads the files in name order with one reader per kind of
// row, sets the pending counts and arms the hook last. For encoding, decode_utf8_lenient feeds
// sj_code, and sj_transcode or encode_inplace puts the codes in byte order. The state defined here
// is shared with the run-time hook and the debug answer.
std::string g_dir;
std::string g_lang = "en";
std::mutex g_mtx;
std::unordered_map<uint64_t, XlateEntry> g_table;
std::vector<GlyphLabel> g_glyph_labels;
// Labels not yet written to guest RAM. The run-time pass works only while this is above 0; the
// message and separator counts below serve their passes likewise.
int32_t g_glyph_pending = 0;
std::vector<VramPatch> g_vram_patches;
int32_t g_vram_patch_n = 0;
std::vector<MsgInplace> g_msg_inplace;
int32_t g_msg_inplace_pending = 0;
std::vector<MsgSep> g_msg_seps;
int32_t g_msg_sep_pending = 0;
// Survives a reload: load_tables_locked only refreshes each record's xl flag.
std::unordered_map<uint64_t, CaptureRecord> g_inv;

// Gives both the table's keys and the hashes of records found in RAM, so the two sides must pass
// the same bytes, without a terminator.
uint64_t text_hash(const uint8_t* data, size_t n) {
    uint64_t h = 0x14650FB0739D0383ull;
    for (size_t i = 0; i < n; ++i) {
        h ^= data[i];
        h *= 0x100000001B3ull;
    }
    return h;
}

namespace {

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::vector<uint8_t> hex_to_bytes(std::string_view hex) {
    std::vector<uint8_t> out;
    out.reserve(hex.size() / 2);
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        const int hi = hex_digit(hex[i]), lo = hex_digit(hex[i + 1]);
        if (hi < 0 || lo < 0) return {};
        out.push_back(uint8_t(hi << 4 | lo));
    }
    return out;
}

std::vector<uint16_t> hex_to_halfwords(std::string_view hex) {
    const std::vector<uint8_t> b = hex_to_bytes(hex);
    if (b.empty() || (b.size() & 1)) return {};
    std::vector<uint16_t> out(b.size() / 2);
    // The digits 4081 thus give the pixel 0x8140.
    for (size_t i = 0; i < out.size(); ++i) out[i] = vessik_le16(&b[2 * i]);
    return out;
}

std::vector<uint32_t> decode_utf8_lenient(std::string_view text) {
    std::vector<uint32_t> out;
    out.reserve(text.size());
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    const size_t n = text.size();
    for (size_t i = 0; i < n;) {
        const uint8_t c = s[i];
        size_t more = 0;
        uint32_t cp = 0;
        if (c < 0x80) {
            out.push_back(c);
            ++i;
            continue;
        }
        if (c >= 0xC0 && c <= 0xDF) {
            more = 1;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            more = 2;
            cp = c & 0x0F;
        }
        if (more == 0 || i + more >= n) {
            out.push_back(kBadCodePoint);
            ++i;
            continue;
        }
        // Each trail byte adds its low six bits: E3 81 82 goes from 0x3 to 0xC1 to 0x3042.
        for (size_t k = 1; k <= more; ++k) cp = cp << 6 | (s[i + k] & 0x3F);
        out.push_back(cp);
        i += more + 1;
    }
    return out;
}

uint16_t sj_code(uint32_t cp) {
    // Full-width forms are folded onto ASCII first: U+FF21 becomes 0x41 and then 0x8260, the same
    // as a plain A.
    if (cp >= 0xFF01 && cp <= 0xFF5E) cp -= 0xFEE0;
    // kBadCodePoint ends here too, so malformed input shows as a space.
    if (cp > 0x7E) return 0x8140;
    // Letters and digits lie in unbroken runs, so an offset is enough: C gives 0x8262.
    if (cp >= 'A' && cp <= 'Z') return uint16_t(0x8260 + (cp - 'A'));
    if (cp >= 'a' && cp <= 'z') return uint16_t(0x8281 + (cp - 'a'));
    if (cp >= '0' && cp <= '9') return uint16_t(0x824F + (cp - '0'));
    // Punctuation follows no such order and needs a list. Whatever has no case, the space
    // included, gives 0x8140.
    switch (cp) {
    case 0x21: return 0x8149;
    case 0x22: return 0x8168;
    case 0x24: return 0x8190;
    case 0x25: return 0x8193;
    case 0x26: return 0x8195;
    case 0x27: return 0x8166;
    case 0x28: return 0x8169;
    case 0x29: return 0x816A;
    case 0x2A: return 0x8196;
    case 0x2B: return 0x817B;
    case 0x2C: return 0x8143;
    case 0x2D: return 0x817C;
    case 0x2E: return 0x8144;
    case 0x2F: return 0x815E;
    case 0x3A: return 0x8146;
    case 0x3B: return 0x8147;
    case 0x3C: return 0x8183;
    case 0x3D: return 0x8181;
    case 0x3E: return 0x8184;
    case 0x3F: return 0x8148;
    case 0x40: return 0x8197;
    case 0x5B: return 0x816D;
    case 0x5D: return 0x816E;
    case 0x5F: return 0x8151;
    default: return 0x8140;
    }
}

namespace {

bool redirect_low_byte_first() {
    // Read on first use and then kept, so a later change of the setting has no effect.
    static const bool le = vessik_env_record().ui.xlate_le.on;
    return le;
}

// 0x8260 is written as 60 82 when low_first is set, else as 82 60.
void put_code(std::vector<uint8_t>& out, uint16_t code, bool low_first) {
    if (low_first) {
        out.push_back(uint8_t(code));
        out.push_back(uint8_t(code >> 8));
    } else {
        out.push_back(uint8_t(code >> 8));
        out.push_back(uint8_t(code));
    }
}

}  // namespace

void sj_transcode(std::string_view utf8, std::vector<uint8_t>& out) {
    const bool le = redirect_low_byte_first();
    for (uint32_t cp : decode_utf8_lenient(utf8)) {
        // Left as single bytes because their final form depends on the record's terminator, which
        // examine_register knows and this function does not.
        if (cp == 0x0A || cp == 0x0C || cp == 0x0D) {
            out.push_back(uint8_t(cp));
            continue;
        }
        put_code(out, sj_code(cp), le);
    }
}

std::vector<uint8_t> encode_inplace(std::string_view utf8) {
    std::vector<uint8_t> out;
    for (uint32_t cp : decode_utf8_lenient(utf8)) {
        if (cp == 0x0A) {
            out.insert(out.end(), {0xFE, 0xFF});
        } else if (cp == 0x0C) {
            out.insert(out.end(), {0x30, 0xFC});
        } else if (cp == 0x0D) {
            out.insert(out.end(), {0x10, 0xFC});
        } else {
            // Low byte first whatever PSX_XLATE_LE says, as that setting concerns redirected
            // copies only. An A and a line feed give 60 82 FE FF.
            put_code(out, sj_code(cp), true);
        }
    }
    return out;
}

namespace {

// Lookups in one row, each falling back to its default when the key is missing or of another type.
struct Row {
    // A reference into the parsed document: a Row must not outlive it.
    const toml::table& t;

    const toml::value* get(const std::string& key) const {
        const auto it = t.find(key);
        return it == t.end() ? nullptr : &it->second;
    }
    bool has(const std::string& key) const { return get(key) != nullptr; }
    std::string str(const std::string& key, const std::string& fallback = {}) const {
        const toml::value* v = get(key);
        return v && v->is_string() ? v->as_string().str : fallback;
    }
    bool has_str(const std::string& key) const {
        const toml::value* v = get(key);
        return v && v->is_string();
    }
    int64_t integer(const std::string& key, int64_t fallback) const {
        const toml::value* v = get(key);
        return v && v->is_integer() ? int64_t(v->as_integer()) : fallback;
    }
    // The current language's own value when the key exists (even empty), else `en`.
    std::string translation(const std::string& lang) const {
        // An empty string under the language's own key comes back empty, and the readers then skip
        // the row instead of falling back to English.
        if (!lang.empty() && has(lang)) return str(lang);
        return str("en");
    }
};

const toml::array* array_of(const toml::value& doc, const char* key) {
    if (!doc.is_table()) return nullptr;
    const auto& t = doc.as_table();
    const auto it = t.find(key);
    if (it == t.end() || !it->second.is_array()) return nullptr;
    return &it->second.as_array();
}

template <typename Fn>
void for_each_row(const toml::value& doc, const char* key, Fn&& fn) {
    // A missing key, or one that is no array, simply means no rows.
    const toml::array* rows = array_of(doc, key);
    if (!rows) return;
    for (const toml::value& r : *rows)
        if (r.is_table()) fn(Row{r.as_table()});
}

// Figures for the summary line only. They count rows read, so entries can exceed the table's size
// when sources repeat.
struct LoadCounts {
    size_t entries = 0, glyphs = 0, patches = 0, inplace = 0;
};

void read_entries(const toml::value& doc, LoadCounts& c) {
    for_each_row(doc, "entry", [&](const Row& r) {
        if (!r.has_str("src_hex")) return;
        std::vector<uint8_t> src = hex_to_bytes(r.str("src_hex"));
        std::string text = r.translation(g_lang);
        if (src.empty() || text.empty()) return;
        const std::string term_key = r.str("term", "nul");
        const Term term = (term_key == "ffff" || term_key == "FFFF") ? Term::Ffff
                          : term_key == "none"                       ? Term::None
                                                                     : Term::Nul;
        // Assignment lets a later row with the same source replace an earlier one. text is copied
        // here because the in-place message below moves it away.
        g_table[text_hash(src.data(), src.size())] = XlateEntry{text, term};
        ++c.entries;
        const uint32_t addr = uint32_t(r.integer("ram_addr", 0));
        // A row with an address serves twice: for redirected arguments and as a message to
        // overwrite in RAM.
        if (addr != 0) {
            g_msg_inplace.push_back(MsgInplace{addr, std::move(src), std::move(text), term, false});
            ++c.inplace;
        }
    });
}

void read_glyph_labels(const toml::value& doc, LoadCounts& c) {
    for_each_row(doc, "glyph_label", [&](const Row& r) {
        if (!r.has("addr") || !r.has_str("src_hex")) return;
        std::vector<uint8_t> src = hex_to_bytes(r.str("src_hex"));
        std::string text = r.translation(g_lang);
        const uint32_t addr = uint32_t(r.integer("addr", 0));
        const int64_t width = r.integer("width", int64_t(src.size()));
        // A width below the source length is refused, because the run-time pass checks only
        // `width` bytes against RAM before it compares the whole source.
        if (src.empty() || text.empty() || addr == 0 || width <= 0 || width > int64_t(UINT32_MAX) ||
            uint64_t(width) < src.size())
            return;
        g_glyph_labels.push_back(GlyphLabel{addr, uint32_t(width), std::move(src), std::move(text), false});
        ++c.glyphs;
    });
}

void read_vram_patches(const toml::value& doc, LoadCounts& c) {
    for_each_row(doc, "vram_patch", [&](const Row& r) {
        if (!r.has_str("src_hex")) return;
        // Signed 32-bit as the rectangle is kept; anything outside that range cannot fit VRAM.
        auto i32 = [&](const char* key, int64_t fallback) {
            // The -1 then fails the tests below. Values held to 32 bits also keep x + w and y + h
            // from overflowing.
            const int64_t v = r.integer(key, fallback);
            return v < INT32_MIN || v > INT32_MAX ? int64_t(-1) : v;
        };
        const int64_t x = i32("x", -1), y = i32("y", -1), w = i32("w", 0), h = i32("h", 0);
        // VRAM is 1024 by 512 pixels of 16 bits: x 1000 with w 24 just fits, w 25 does not.
        if (x < 0 || y < 0 || w < 1 || h < 1 || x + w > 1024 || y + h > 512) return;
        const std::string own = g_lang + "_hex";
        // A key for the current language is used even when its value proves unusable; the row is
        // then dropped and English is not tried.
        const std::string dst_key = r.has(own) ? own : "en_hex";
        if (!r.has_str(dst_key)) return;
        VramPatch p;
        p.x = int32_t(x), p.y = int32_t(y), p.w = int32_t(w), p.h = int32_t(h);
        p.src = hex_to_halfwords(r.str("src_hex"));
        p.dst = hex_to_halfwords(r.str(dst_key));
        const size_t n = size_t(w * h);
        // Source and replacement must each cover the rectangle exactly: 2 by 2 pixels need 16 hex
        // digits.
        if (p.src.size() != n || p.dst.size() != n) return;
        g_vram_patches.push_back(std::move(p));
        ++c.patches;
    });
}

void read_msg_seps(const toml::value& doc) {
    for_each_row(doc, "msg_sep", [&](const Row& r) {
        if (!r.has("addr")) return;
        const uint32_t addr = uint32_t(r.integer("addr", 0));
        if (addr != 0) g_msg_seps.push_back(MsgSep{addr, false});
    });
}

}  // namespace

void load_tables_locked() {
    // Everything is emptied before the folder is looked at, so the early return below leaves no
    // stale rows behind.
    g_table.clear();
    for (auto& kv : g_inv) kv.second.xl = false;
    g_glyph_labels.clear();
    g_vram_patches.clear();
    g_msg_inplace.clear();
    g_msg_seps.clear();
    g_glyph_pending = g_vram_patch_n = g_msg_inplace_pending = g_msg_sep_pending = 0;

    namespace fs = std::filesystem;
    std::error_code ec;
    if (g_dir.empty() || !fs::is_directory(fs::path(g_dir), ec)) {
        g_apply_armed.store(false);
        return;
    }
    // For these languages nothing is applied, but entries are still read, so that captured texts
    // can be marked as translated.
    const bool active = !(g_lang.empty() || g_lang == "jp" || g_lang == "off");

    // Sorted by name, so that the same duplicate row wins on every machine.
    std::vector<fs::path> files;
    // The error_code forms do not throw for file system errors; a failure ends the walk and the
    // files found so far are used.
    for (fs::directory_iterator it(fs::path(g_dir), ec), end; !ec && it != end; it.increment(ec)) {
        // Separate from ec, so that a failed check of one file does not stop the walk.
        std::error_code fec;
        if (it->path().extension() == ".toml" && fs::is_regular_file(it->path(), fec)) files.push_back(it->path());
    }
    std::sort(files.begin(), files.end());

    LoadCounts c;
    size_t parsed = 0;
    for (const fs::path& f : files) {
        toml::value doc;
        try {
            doc = VessikV4::toml_lookup::parse_file(f);
        } catch (...) {
            continue;  // unreadable or not TOML: skipped without a word
        }
        read_entries(doc, c);
        if (active) {
            read_glyph_labels(doc, c);
            read_vram_patches(doc, c);
            read_msg_seps(doc);
        }
        ++parsed;
    }
    // Freshly loaded rows are all unpatched, so each count starts at the table's full size.
    g_glyph_pending = int32_t(g_glyph_labels.size());
    g_vram_patch_n = int32_t(g_vram_patches.size());
    g_msg_inplace_pending = int32_t(g_msg_inplace.size());
    g_msg_sep_pending = int32_t(g_msg_seps.size());
    // Stored only once tables and counts are complete. With no rows at all it stays off, and the
    // dispatcher need not call the hook for translation.
    g_apply_armed.store(active && (!g_table.empty() || !g_glyph_labels.empty() || !g_vram_patches.empty() ||
                                   !g_msg_inplace.empty() || !g_msg_seps.empty()));
    // Captures made before this load are matched against the new table.
    for (auto& kv : g_inv) kv.second.xl = g_table.count(kv.first) != 0;
    std::fprintf(stderr,
                 "[xlate] loaded %zu entries + %zu glyph-labels + %zu vram-patches + %zu msg-inplace from %zu "
                 "file(s) in %s (lang=%s apply=%s)\n",
                 c.entries, c.glyphs, c.patches, c.inplace, parsed, g_dir.c_str(), g_lang.c_str(),
                 g_apply_armed.load() ? "on" : "off");
}

}  // namespace xlate

using namespace xlate;

namespace {

// Null when PSX_LANG is not set; both callers then turn to their argument.
const char* env_lang() { return vessik_env_record().ui.lang.value_or(nullptr); }

}  // namespace

extern "C" void text_xlate_init(const char* dir, const char* lang) {
    std::lock_guard<std::mutex> lock(g_mtx);
    // With neither source given, the language stays as it was, "en" at start-up.
    if (const char* e = env_lang())
        g_lang = e;
    else if (lang && *lang)
        g_lang = lang;
    if (dir && *dir) g_dir = (std::filesystem::path(dir) / "translations").string();
    const EnvFlag& capture = vessik_env_record().ui.xlate_capture;
    // When the variable is neither on nor off, the capture switch keeps its present value.
    if (capture.off) g_capture_on.store(false);
    if (capture.on) g_capture_on.store(true);
    load_tables_locked();
}

extern "C" void text_xlate_set_language(const char* lang) {
    const char* e = env_lang();
    // A null argument becomes the empty language, which turns translation off.
    const std::string want = e ? e : (lang ? lang : "");
    std::lock_guard<std::mutex> lock(g_mtx);
    // Compared under the lock, since g_lang is shared. Returning here also keeps the patched marks
    // of the loaded rows.
    if (want == g_lang) return;
    g_lang = want;
    load_tables_locked();
}
