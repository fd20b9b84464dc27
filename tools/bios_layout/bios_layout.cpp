// bios_layout.cpp — reading the BIOS layout table and writing what the build makes of it.
#include "tools/bios_layout/bios_layout.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include <toml.hpp>

namespace {

// The physical, image and run views of one address hang together through these constants. A ROM
// address becomes its KSEG1 address by setting 0xA0000000: 0x1FC00000 gives 0xBFC00000.
// bl_recompiler_layout spells the region offsets and sizes out again as literal text, so a change
// here has to be made there too.
constexpr uint32_t kRomPhys = 0x1FC00000, kKseg1 = 0xBFC00000;
constexpr uint32_t kShellPhys = 0x1FC0A500, kShellEnd = 0x1FC1E244, kShellRun = 0x80030000;
// The kernel fills 0x4BA0 - 0x500 = 0x46A0 bytes. Its image copy starts at offset 0x1E4D4 and so
// ends at 0x22B74, which is the fourth boundary below.
constexpr uint32_t kKernelLo = 0x500, kKernelHi = 0x4BA0, kKernelLoad = 0xBFC1E4D4;
constexpr uint32_t kImageSize = 0x80000;
// Image offsets at which one region ends and the next begins; no row runs across one.
constexpr uint32_t kBoundaries[] = {0xA500, 0x1E244, 0x1E4D4, 0x22B74, kImageSize};

// Output is cut at 511 characters, so content of open length, such as the bytes of a text or the
// words of a patch, is appended to a std::string piece by piece.
std::string fmt(const char* f, ...) {
    char buf[512];
    va_list ap;
    va_start(ap, f);
    std::vsnprintf(buf, sizeof buf, f, ap);
    va_end(ap);
    return buf;
}

// True for rows that mark a dispatch address. They get the section prefix 'f' in the linker
// script, and outside the ROM, shell and kernel code they may lie only in free ROM.
bool is_code_kind(BlKind k) { return k == BlKind::Function || k == BlKind::NoCode; }

const char* kind_name(BlKind k) {
    switch (k) {
    case BlKind::Function: return "fn";
    case BlKind::NoCode: return "nocode";
    case BlKind::Word: return "word";
    case BlKind::Byte: return "byte";
    case BlKind::Text: return "text";
    case BlKind::Table: return "table";
    case BlKind::Reserve: return "reserve";
    case BlKind::Data: return "data";
    }
    return "?";
}

// Accepts plain ASCII identifiers. The symbol is pasted unquoted into section names, linker
// expressions, assembly labels and macro names, where any other character would change the meaning
// of the generated text.
bool valid_symbol(const std::string& s) {
    if (s.empty() || (s[0] >= '0' && s[0] <= '9')) return false;
    return s.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_") == std::string::npos;
}

// The comparison is strict, so an offset that sits on a boundary gets the end of the region it
// opens: 0xA500 yields 0x1E244, not 0xA500.
uint32_t boundary_after(uint32_t offset) {
    for (uint32_t b : kBoundaries)
        if (b > offset) return b;
    return kImageSize;
}

// Parses a TOML text; false with the parser's message in why.
bool parse_toml(const std::string& text, const std::string& origin, toml::value& doc, std::string& why) {
    try {
        std::istringstream in(text);
        doc = toml::parse(in, origin);
        return true;
    } catch (const std::exception& e) {
        why = e.what();
        return false;
    }
}

}  // namespace

// RomData is also the answer for addresses outside the image, such as 0x4BA0 or 0. The result is
// therefore meaningful only after bl_parse has checked the address range. The kernel is recognised
// by its RAM address; the ROM addresses of its image copy count as RomData.
BlRegion BlRow::region() const {
    if (at >= kKernelLo && at < kKernelHi) return BlRegion::Kernel;
    if (at >= kShellPhys && at < kShellEnd) return BlRegion::Shell;
    if (at >= kRomPhys && at < kShellPhys) return BlRegion::Rom;
    return BlRegion::RomData;
}

uint32_t BlRow::size() const {
    switch (kind) {
    case BlKind::Function: return 0;
    case BlKind::NoCode: return 0;  // a dispatch row over data that other rows hold
    // A plain word row leaves words empty and still takes 4 bytes, hence the minimum of one. A
    // patch row with three words takes 12.
    case BlKind::Word: return 4 * uint32_t(std::max<size_t>(words.size(), 1));
    case BlKind::Byte: return 1;
    // The extra byte is the terminating NUL that bl_linker_script writes after the text.
    case BlKind::Text: return uint32_t(text.size()) + 1;
    case BlKind::Table: return 4 * count;
    case BlKind::Reserve: return 0;  // its content comes later; it only bounds the row before it
    case BlKind::Data: return 0;     // known after the link; the linker script checks its room
    }
    return 0;
}

// Shell rows are shifted to where the shell is copied in RAM: 0x1FC0B000 is 0xB00 past the shell's
// start and runs at 0x80030B00. Kernel rows already carry their RAM address, and the rest runs in
// place through KSEG1.
uint32_t BlRow::run() const {
    switch (region()) {
    case BlRegion::Kernel: return at;
    case BlRegion::Shell: return at - kShellPhys + kShellRun;
    default: return at | 0xA0000000u;
    }
}

// Differs from run() for kernel and shell, which are stored in ROM but run elsewhere. Kernel
// address 0x600 is 0x100 past the kernel's start, so its bytes lie at 0xBFC1E5D4. Shell rows load
// at the KSEG1 form of their own ROM address.
uint32_t BlRow::load() const {
    if (region() == BlRegion::Kernel) return at - kKernelLo + kKernelLoad;
    return at | 0xA0000000u;
}

// Scans all rows instead of taking the following one, because the neighbour may be a no-code row,
// which bounds nothing, or a patch inside the routine's own slot.
uint32_t BlLayout::next_fixed(size_t index) const {
    const uint32_t off = rows[index].image_offset();
    // A routine's own code holds the patch words that lie inside it.
    const bool routine = rows[index].kind == BlKind::Function && !rows[index].sym.empty();
    uint32_t next = boundary_after(off);
    for (const BlRow& r : rows)
        if (r.kind != BlKind::NoCode && !(routine && !r.words.empty()) && r.image_offset() > off &&
            r.image_offset() < next)
            next = r.image_offset();
    // The search works on image offsets, the result is a run address. The distance is the same in
    // both, since a region is one contiguous block and the boundary keeps the search inside it.
    // For a shell routine at 0x1FC0A500 followed by a row at 0x1FC0A540 the result is 0x80030000 +
    // 0x40 = 0x80030040.
    return next - off + rows[index].run();
}

// At most one routine can match, because every function row ends the slot of the one before it.
// Routines without a symbol do not count: they emit no code that could write the patch words, so
// the linker script then has to emit them itself.
const BlRow* BlLayout::routine_holding(const BlRow& patch) const {
    for (size_t i = 0; i < rows.size(); ++i) {
        const BlRow& f = rows[i];
        if (f.kind == BlKind::Function && !f.sym.empty() && f.region() == patch.region() && f.at < patch.at &&
            patch.run() < next_fixed(i))
            return &f;
    }
    return nullptr;
}

// Data rows have symbols too but are not found here. An empty sym would match the first routine
// that has none yet, so callers pass a non-empty name. The first match is enough, since bl_parse
// refuses a name used twice.
const BlRow* BlLayout::function(const std::string& sym) const {
    for (const BlRow& r : rows)
        if (r.kind == BlKind::Function && r.sym == sym) return &r;
    return nullptr;
}

// Works in three stages: collect rows group by group, sort them by image offset, then check each
// row against its neighbours. The later checks rely on the sorted order. After a failure out may
// hold part of the table and must not be used.
bool bl_parse(const std::string& text, const std::string& origin, BlLayout& out, std::string& err) {
    out = BlLayout{};
    // Returns false after setting err, so a row reader can end with `condition || fail(...)`,
    // which reports and rejects in one expression.
    auto fail = [&](const std::string& what) {
        err = "bios layout: " + origin + ": " + what;
        return false;
    };
    toml::value doc;
    std::string why;
    if (!parse_toml(text, origin, doc, why)) return fail(why);
    static const std::set<std::string> kTop = {"free_rom", "fn", "nocode", "word", "byte", "text", "table", "patch",
                                               "reserve", "data"};
    // nocode and reserve have no entry because their items are bare integers. A table with keys in
    // one of those groups makes kKeys.at throw, which the catch below turns into an ordinary
    // failure.
    static const std::map<std::string, std::set<std::string>> kKeys = {
        {"fn", {"at", "sym", "far", "restore", "jrtable", "handwritten"}},
        {"data", {"at", "sym"}},
        {"word", {"at", "value", "code", "name"}},
        {"byte", {"at", "value", "name"}},
        {"text", {"at", "value", "name"}},
        {"table", {"at", "count", "fill", "code", "name", "vector"}},
        {"patch", {"start", "words"}},
    };
    try {
        for (const auto& [key, v] : doc.as_table()) {
            (void)v;
            if (!kTop.count(key)) return fail("unknown key '" + key + "'");
        }
        // free_rom is mandatory: toml::find throws when the key is missing, and that also ends in
        // the catch below.
        const auto& fr = toml::find<std::vector<uint32_t>>(doc, "free_rom");
        if (fr.size() != 2 || fr[0] >= fr[1]) return fail("free_rom is [first, end) of free ROM");
        out.free_lo = fr[0] - kRomPhys;
        out.free_hi = fr[1] - kRomPhys;
        if (out.free_lo < 0x22B74 || out.free_hi > kImageSize) return fail("free_rom must lie in 0x1FC22B74..0x1FC80000");

        // Reads one array of the table. An absent group counts as success. make fills a fresh row
        // and has set err itself when it returns false, so the caller just passes the false on.
        auto each = [&](const char* group, auto&& make) -> bool {
            if (!doc.contains(group)) return true;
            for (const toml::value& item : toml::find<toml::array>(doc, group)) {
                if (item.is_table())
                    for (const auto& [k, v] : item.as_table()) {
                        (void)v;
                        if (!kKeys.at(group).count(k)) return fail(std::string("unknown key '") + k + "' in " + group);
                    }
                BlRow r;
                if (!make(item, r)) return false;
                out.rows.push_back(r);
            }
            return true;
        };
        // The && chain stops at the first group that fails, which keeps that group's message in
        // err. The order of the groups does not matter to the result, because the rows are sorted
        // afterwards.
        const bool ok =
            each("fn", [&](const toml::value& t, BlRow& r) {
                r.kind = BlKind::Function;
                r.at = toml::find<uint32_t>(t, "at");
                r.sym = toml::find_or<std::string>(t, "sym", "");
                r.far = toml::find_or<bool>(t, "far", false);
                if (!r.sym.empty() && !valid_symbol(r.sym)) return fail("'" + r.sym + "' is not a symbol");
                if (r.far && r.sym.empty()) return fail(fmt("fn 0x%08X: far needs a sym", r.at));
                // The entry of a far routine is a MIPS j, which keeps the top four bits of the
                // program counter. ROM at 0xBFC..... can reach free ROM that way; the shell at
                // 0x8003.... and the kernel in low RAM cannot.
                if (r.far && r.region() != BlRegion::Rom)
                    return fail(fmt("fn 0x%08X: only ROM routines continue in free ROM", r.at));
                r.restore = toml::find_or<bool>(t, "restore", false);
                if (r.restore && r.sym.empty()) return fail(fmt("fn 0x%08X: restore needs a sym", r.at));
                r.hand_written = toml::find_or<bool>(t, "handwritten", false);
                if (r.hand_written && r.sym.empty()) return fail(fmt("fn 0x%08X: handwritten needs a sym", r.at));
                r.jr_table = toml::find_or<std::vector<uint32_t>>(t, "jrtable", {});
                // The first element is the address of the jr itself, so two elements are the least
                // that name one target.
                if (!r.jr_table.empty() && (r.sym.empty() || r.jr_table.size() < 2))
                    return fail(fmt("fn 0x%08X: jrtable needs a sym, the jr and its targets", r.at));
                return true;
            }) &&
            each("data", [&](const toml::value& t, BlRow& r) {
                r.kind = BlKind::Data;
                r.at = toml::find<uint32_t>(t, "at");
                r.sym = toml::find<std::string>(t, "sym");
                if (!valid_symbol(r.sym)) return fail("'" + r.sym + "' is not a symbol");
                return r.region() != BlRegion::Kernel || fail(fmt("data 0x%08X: data rows are ROM data", r.at));
            }) &&
            each("nocode", [&](const toml::value& t, BlRow& r) {
                r.kind = BlKind::NoCode;
                // A negative number becomes 0, which the range check after the sort rejects as
                // outside the image. Cast directly, it could wrap round to an address that looks
                // valid.
                r.at = t.as_integer() < 0 ? 0 : uint32_t(t.as_integer());
                return true;
            }) &&
            each("reserve", [&](const toml::value& t, BlRow& r) {
                r.kind = BlKind::Reserve;
                r.at = t.as_integer() < 0 ? 0 : uint32_t(t.as_integer());
                return true;
            }) &&
            each("word", [&](const toml::value& t, BlRow& r) {
                r.kind = BlKind::Word;
                r.at = toml::find<uint32_t>(t, "at");
                const toml::value& v = toml::find(t, "value");
                // The value is either a number or the name of a routine. For a name, value stays 0
                // and the linker fills in the address; that the name has an fn row is checked once
                // all rows are known.
                if (v.is_string()) r.value_sym = v.as_string();
                else r.value = uint32_t(v.as_integer());
                // A word that names a function holds a code address by nature, so the flag need
                // not be given in the table.
                r.code = toml::find_or<bool>(t, "code", false) || !r.value_sym.empty();
                r.name = toml::find_or<std::string>(t, "name", "");
                return true;
            }) &&
            each("byte", [&](const toml::value& t, BlRow& r) {
                r.kind = BlKind::Byte;
                r.at = toml::find<uint32_t>(t, "at");
                r.value = toml::find<uint32_t>(t, "value");
                r.name = toml::find_or<std::string>(t, "name", "");
                return r.value <= 0xFF || fail(fmt("byte 0x%08X: value above 0xFF", r.at));
            }) &&
            each("text", [&](const toml::value& t, BlRow& r) {
                r.kind = BlKind::Text;
                r.at = toml::find<uint32_t>(t, "at");
                r.text = toml::find<std::string>(t, "value");
                r.name = toml::find_or<std::string>(t, "name", "");
                // The row adds its own terminator, and an inner NUL would end the text early for
                // code that reads up to the first one.
                return r.text.find('\0') == std::string::npos || fail(fmt("text 0x%08X holds a NUL", r.at));
            }) &&
            each("table", [&](const toml::value& t, BlRow& r) {
                r.kind = BlKind::Table;
                r.at = toml::find<uint32_t>(t, "at");
                r.count = toml::find<uint32_t>(t, "count");
                r.value = toml::find<uint32_t>(t, "fill");
                r.code = toml::find_or<bool>(t, "code", false);
                r.name = toml::find_or<std::string>(t, "name", "");
                r.vector = toml::find_or<std::string>(t, "vector", "");
                // Gives a service table one empty entry per word, meaning "use the fill".
                // bl_parse_services depends on this size when it stores by service number.
                if (!r.vector.empty()) r.entries.assign(r.count, "");
                return r.count > 0 || fail(fmt("table 0x%08X: no words", r.at));
            }) &&
            each("patch", [&](const toml::value& t, BlRow& r) {
                // A patch becomes a Word row with several values and, in addition, a [start, end)
                // pair for the recompiler. Three words from 0x650 give the range 0x650..0x65C.
                r.kind = BlKind::Word;
                r.at = toml::find<uint32_t>(t, "start");
                r.words = toml::find<std::vector<uint32_t>>(t, "words");
                if (r.region() != BlRegion::Kernel || r.words.empty())
                    return fail(fmt("patch 0x%08X: a patch range is kernel words", r.at));
                out.patches.emplace_back(r.at, r.at + 4 * uint32_t(r.words.size()));
                return true;
            });
        if (!ok) return false;
    } catch (const std::exception& e) {
        return fail(e.what());
    }

    // Sorting by image offset puts kernel rows after the shell although their RAM addresses are
    // far smaller: 0x500 sorts as 0x1E4D4.
    std::sort(out.rows.begin(), out.rows.end(),
              [](const BlRow& a, const BlRow& b) { return a.image_offset() < b.image_offset(); });
    // Symbols and header names share one set, so a datum cannot take the name of a routine either.
    std::set<std::string> names;
    for (size_t i = 0; i < out.rows.size(); ++i) {
        const BlRow& r = out.rows[i];
        const uint32_t phys_end = r.region() == BlRegion::Kernel ? kKernelHi : kRomPhys + kImageSize;
        // Has to come before the room check below: next_fixed subtracts offsets and assumes that
        // the row lies inside the image.
        if ((r.at < kRomPhys && r.region() != BlRegion::Kernel) || r.at >= phys_end)
            return fail(fmt("%s 0x%08X lies outside the image", kind_name(r.kind), r.at));
        // Code outside the three code regions is accepted in free ROM alone; data rows may also
        // lie in the ROM data around it.
        if (r.region() == BlRegion::RomData && is_code_kind(r.kind) && !(r.image_offset() >= out.free_lo &&
                                                                         r.image_offset() < out.free_hi))
            return fail(fmt("%s 0x%08X lies outside the code regions", kind_name(r.kind), r.at));
        // Bytes and texts may start anywhere, and a reserve only marks an address. The other kinds
        // hold MIPS words or code, which need addresses divisible by 4.
        if ((r.kind != BlKind::Byte && r.kind != BlKind::Text && r.kind != BlKind::Reserve && (r.at & 3)))
            return fail(fmt("%s 0x%08X is not word-aligned", kind_name(r.kind), r.at));
        // A no-code row may share its address with a row of another kind, since it adds a dispatch
        // entry and no bytes. Two no-code rows, or two rows of other kinds, may not. Comparing
        // with the previous row needs the sort above.
        if (i > 0 && out.rows[i - 1].image_offset() == r.image_offset() &&
            (r.kind != BlKind::NoCode) == (out.rows[i - 1].kind != BlKind::NoCode))
            return fail(fmt("two rows at 0x%08X", r.at));
        // The text "ABC" takes 4 bytes and fits when the next row starts 4 bytes on, but not 3.
        // Function and data rows report size 0 and pass here; bl_check and the linker script's
        // ASSERT measure them after the link.
        const uint32_t room = out.next_fixed(i) - r.run();
        if (r.size() > room)
            return fail(fmt("%s 0x%08X%s%s: %u bytes, room for %u before the next fixed address", kind_name(r.kind),
                            r.at, r.name.empty() ? "" : " ", r.name.c_str(), r.size(), room));
        for (const std::string* n : {&r.sym, &r.name})
            if (!n->empty() && !names.insert(*n).second) return fail("the name '" + *n + "' is used twice");
    }
    // A routine's name in the address header, VB_F_<sym>, must not be a named datum's VB_<name>.
    // (It cannot be another row's VB_F_<entry>: a symbol never starts with a digit.)
    for (const BlRow& r : out.rows)
        if (r.kind == BlKind::Function && !r.sym.empty() && names.count("F_" + r.sym))
            return fail(fmt("fn 0x%08X: the name VB_F_%s is taken", r.at, r.sym.c_str()));
    // value_sym may name a routine anywhere in the table, so it is resolved against the complete
    // row list.
    for (const BlRow& r : out.rows)
        if (!r.value_sym.empty() && !out.function(r.value_sym))
            return fail(fmt("word 0x%08X names '%s', which is no fn row", r.at, r.value_sym.c_str()));
    std::sort(out.patches.begin(), out.patches.end());
    return true;
}

// Turns each listed service into a linker value in the entries of its table row. It needs the rows
// bl_parse has checked, because addresses and symbols are looked up there. Entries stored before a
// failure stay in l, so a layout that failed here must not be used.
bool bl_parse_services(const std::string& text, const std::string& origin, BlLayout& l, std::string& err) {
    auto fail = [&](const std::string& what) {
        err = "bios services: " + origin + ": " + what;
        return false;
    };
    toml::value doc;
    std::string why;
    if (!parse_toml(text, origin, doc, why)) return fail(why);
    // The pointers lead into l.rows and stay valid because nothing below adds or removes rows.
    std::map<std::string, BlRow*> tables;
    for (BlRow& r : l.rows)
        if (r.kind == BlKind::Table && !r.vector.empty()) tables[r.vector] = &r;
    try {
        for (const auto& [vector, list] : doc.as_table()) {
            const auto t = tables.find(vector);
            if (t == tables.end()) return fail("no service table for the vector '" + vector + "'");
            BlRow& table = *t->second;
            // Kept per vector: the same number may occur once in each of them.
            std::set<uint32_t> seen;
            for (const toml::value& item : list.as_array()) {
                for (const auto& [k, v] : item.as_table()) {
                    (void)v;
                    if (k != "n" && k != "fn" && k != "job") return fail("unknown key '" + k + "' in " + vector);
                }
                const uint32_t n = toml::find<uint32_t>(item, "n");
                const std::string where = fmt("%s 0x%02X", vector.c_str(), n);
                // Guards the index into entries, which has exactly count elements.
                if (n >= table.count) return fail(fmt("%s: the table has %u entries", where.c_str(), table.count));
                if (!seen.insert(n).second) return fail(where + " is listed twice");
                // The description is required but goes no further; it reaches none of the
                // generated files.
                if (toml::find<std::string>(item, "job").empty()) return fail(where + ": say what the service does");
                const toml::value& fn = toml::find(item, "fn");
                if (fn.is_string()) {
                    const std::string sym = fn.as_string();
                    if (!valid_symbol(sym)) return fail(where + ": '" + sym + "' is not a symbol");
                    const BlRow* row = l.function(sym);
                    // With an fn row, the table gets the fixed entry address. For a far routine
                    // that is the slot holding the jump, while the bare symbol would be its body
                    // in free ROM. Without a row, the symbol is left for the linker to resolve.
                    table.entries[n] = row ? fmt("0x%08X", row->run()) : sym;
                    continue;
                }
                const uint32_t at = uint32_t(fn.as_integer());
                // The list gives physical entry numbers, so the match is on at, and the table word
                // then gets the run address: 0x1FC0B000 is stored as 0x80030B00.
                const auto row = std::find_if(l.rows.begin(), l.rows.end(), [&](const BlRow& r) {
                    return r.kind == BlKind::Function && r.at == at;
                });
                if (row == l.rows.end()) return fail(fmt("%s: 0x%08X is no routine entry of the layout", where.c_str(), at));
                table.entries[n] = fmt("0x%08X", row->run());
                // A routine without a symbol has an address but no code. The set holds each
                // address once even if several services share it.
                if (row->sym.empty()) l.unwritten_services.insert(row->run());
            }
        }
    } catch (const std::exception& e) {
        return fail(e.what());
    }
    return true;
}

namespace {

// Opened in binary so the parser sees the bytes as they are in the file. An empty file is not an
// error here; it yields an empty text, which bl_parse then rejects for its missing free_rom.
bool read_text(const std::string& path, std::string& text, std::string& err) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        err = "bios layout: cannot read " + path;
        return false;
    }
    std::ostringstream s;
    s << in.rdbuf();
    text = s.str();
    return true;
}

}  // namespace

bool bl_read(const std::string& path, BlLayout& out, std::string& err) {
    std::string text;
    if (!read_text(path, text, err) || !bl_parse(text, path, out, err)) return false;
    const bool has_services =
        std::any_of(out.rows.begin(), out.rows.end(), [](const BlRow& r) { return !r.vector.empty(); });
    if (!has_services) return true;
    const std::string services = (std::filesystem::path(path).parent_path() / "services.toml").string();
    return read_text(services, text, err) && bl_parse_services(text, services, out, err);
}

std::string bl_linker_script(const BlLayout& l) {
    std::string s =
        "/* Generated from bios/layout.toml: one output section per routine and datum at its fixed\n"
        "   address. Kernel and shell are linked at their RAM run addresses and loaded into the image\n"
        "   with AT(). Routine sizes are checked against their slots after the link. */\n"
        "OUTPUT_ARCH(mips)\nSECTIONS\n{\n";
    std::string far_bodies;
    for (const BlRow& r : l.rows) {
        // Opens the section and leaves its brace for the case below to close. A shell routine at
        // 0x1FC0B000 gives `.f_1FC0B000 0x80030B00 : AT(0xBFC0B000) {`. KEEP in the cases below
        // holds a section even when the linker drops unreferenced ones.
        const std::string head = fmt("  .%c_%08X 0x%08X : AT(0x%08X) { ", is_code_kind(r.kind) ? 'f' : 'd', r.at,
                                     r.run(), r.load());
        switch (r.kind) {
        case BlKind::Function:
            if (r.sym.empty()) continue;
            // A far routine is split in two: its __entry section from bl_far_entries takes the
            // fixed address, and its body is gathered for .rom_free.
            if (r.far) {
                s += head + "KEEP(*(.text." + r.sym + "__entry)) }\n";
                far_bodies += "    KEEP(*(.text." + r.sym + "))\n";
            } else {
                s += head + "KEEP(*(.text." + r.sym + ")) }\n";
            }
            break;
        case BlKind::NoCode: continue;  // the image's word there is whatever surrounds it
        case BlKind::Reserve: continue;
        case BlKind::Data:
            s += head + "KEEP(*(.rodata." + r.sym + ")) }\n";
            // The size of a data section is known only to the linker, so the room is written into
            // the script as an assertion. The index comes from pointer arithmetic, which works
            // because r refers to the element inside l.rows and is not a copy.
            s += fmt("  ASSERT(SIZEOF(.d_%08X) <= 0x%X, \"data %s (0x%08X) does not fit before the next fixed "
                     "address\")\n",
                     r.at, l.next_fixed(&r - l.rows.data()) - r.run(), r.sym.c_str(), r.at);
            break;
        case BlKind::Word:
            // Emitting these words as well would put a second section over the routine's own
            // bytes.
            if (!r.words.empty() && l.routine_holding(r)) continue;  // the routine writes them
            s += head;
            // Three forms share this case: an address the linker resolves, one plain value, or the
            // list of patch words, which the loop below writes and which is empty for the first
            // two.
            if (!r.value_sym.empty()) s += "LONG(" + r.value_sym + ") ";
            else if (r.words.empty()) s += fmt("LONG(0x%08X) ", r.value);
            for (uint32_t w : r.words) s += fmt("LONG(0x%08X) ", w);
            s += "}\n";
            break;
        case BlKind::Byte: s += head + fmt("BYTE(0x%02X) }\n", r.value); break;
        case BlKind::Text:
            s += head;
            // Writing numbers avoids any quoting of the text. The cast to unsigned char keeps
            // bytes above 0x7F from being sign-extended.
            for (unsigned char c : r.text) s += fmt("BYTE(0x%02X) ", c);
            s += "BYTE(0) }\n";
            break;
        case BlKind::Table:
            s += head;
            // Tables without a vector have no entries at all, so the size test comes first and the
            // fill is used for each word.
            for (uint32_t k = 0; k < r.count; ++k)
                s += k < r.entries.size() && !r.entries[k].empty() ? "LONG(" + r.entries[k] + ") "
                                                                   : fmt("LONG(0x%08X) ", r.value);
            s += "}\n";
            break;
        }
    }
    // Link and load address are equal because this code runs in place from ROM.
    s += fmt("  .rom_free 0x%08X : AT(0x%08X)\n  {\n", kKseg1 + l.free_lo, kKseg1 + l.free_lo);
    s += far_bodies;
    // The linker gives an input section to the first pattern that matches. The routine and data
    // sections above are therefore taken already, and this wildcard collects what remains of the
    // ROM objects. Moving it ahead of the rows would pull routines away from their fixed
    // addresses.
    s += "    */obj/rom_*.o(.text .text.* .rodata .rodata.*)\n  }\n";
    s += fmt("  ASSERT(ADDR(.rom_free) + SIZEOF(.rom_free) <= 0x%08X, \"free ROM is full\")\n", kKseg1 + l.free_hi);
    // Works by the same first-match rule: whatever the rows above did not claim from the kernel
    // and shell objects lands here and fails the link. It must stay behind the rows.
    s += "  /* Kernel and shell code runs from RAM copies: every routine has a row of its own. */\n"
         "  .unplaced 0 : AT(0) { */obj/k_*.o(.text .text.* .rodata .rodata.*) */obj/sh_*.o(.text .text.* .rodata .rodata.*) }\n"
         "  ASSERT(SIZEOF(.unplaced) == 0, \"kernel or shell code or read-only data without a row in bios/layout.toml\")\n";
  s += "  /* Guest variables are the fixed RAM words the BIOS names: no initialised or zeroed data. */\n"
         "  .forbidden 0 : AT(0) { *(.data .data.* .sdata .sdata.* .bss .bss.* .sbss .sbss.* COMMON) }\n"
         "  ASSERT(SIZEOF(.forbidden) == 0, \"BIOS sources must not define .data or .bss\")\n"
         "  /DISCARD/ : { *(.MIPS.abiflags) *(.reginfo) *(.pdr) *(.comment) *(.gnu.attributes) *(.note.*)"
         " *(.mdebug.*) *(.MIPS.options) }\n}\n";
    return s;
}

// Writes the sections that bl_linker_script places for far rows, so both must build the name in
// the same way: .text.<sym>__entry. With noreorder the assembler emits the two instructions
// exactly as written.
std::string bl_far_entries(const BlLayout& l) {
    std::string s = "# Generated from bios/layout.toml: the entry of each routine that continues in free ROM.\n"
                    "\t.set noreorder\n";
    for (const BlRow& r : l.rows) {
        if (r.kind != BlKind::Function || !r.far) continue;
        const std::string e = r.sym + "__entry";
        // The nop fills the delay slot of the jump, which runs before the jump takes effect. The
        // entry is thus 8 bytes long, and .size records that for the room check in bl_check.
        s += "\t.section .text." + e + ",\"ax\",@progbits\n\t.globl " + e + "\n\t.type " + e + ", @function\n" + e +
             ":\n\tj " + r.sym + "\n\tnop\n\t.size " + e + ", .-" + e + "\n";
    }
    return s;
}

// Each region line gives image offset, size and run address. The fixed lines repeat the constants
// at the top of the file: 0x0A500 + 0x13D44 = 0x1E244 is the shell's end, and 0x1E4D4 + 0x046A0 =
// 0x22B74 the kernel's.
std::string bl_recompiler_layout(const BlLayout& l) {
    std::string s = "# Generated from bios/layout.toml: the code regions of the built-in BIOS.\n"
                    "region rom     0x00000 0x0A500 0xBFC00000\n"
                    "region payload 0x0A500 0x13D44 0x80030000\n"
                    "region kernel  0x1E4D4 0x046A0 0x00000500\n";
    s += fmt("region rom     0x%05X 0x%05X 0x%08X   # free ROM: helpers and far bodies\n", l.free_lo,
             l.free_hi - l.free_lo, kKseg1 + l.free_lo);
    for (const BlRow& r : l.rows)
        if (r.kind == BlKind::NoCode) s += fmt("nocode 0x%08X\n", r.run());
    for (uint32_t pc : l.unwritten_services) s += fmt("nocode 0x%08X   # a service without code yet\n", pc);
    for (const auto& [a, b] : l.patches) s += fmt("patch 0x%04X 0x%04X\n", a, b);
    // restore and handwritten lines carry the physical entry number, whereas nocode lines carry
    // the run address. For the shell address 0x1FC0B000 that is 0x1FC0B000 against 0x80030B00.
    for (const BlRow& r : l.rows)
        if (r.kind == BlKind::Function && r.restore) s += fmt("restore 0x%08X\n", r.at);
    for (const BlRow& r : l.rows)
        if (r.kind == BlKind::Function && r.hand_written) s += fmt("handwritten 0x%08X\n", r.at);
    for (const BlRow& r : l.rows) {
        if (r.jr_table.empty()) continue;
        s += "jrtable";
        // These are written as the table gives them, since jrtable already lists run addresses.
        for (uint32_t a : r.jr_table) s += fmt(" 0x%08X", a);
        s += "\n";
    }
    return s;
}

// Writes nothing but macros, so that the assembler's preprocessor can read the header as well.
// Words, bytes, texts and tables appear by name only; a row of these kinds without a name leaves
// no trace here.
std::string bl_address_header(const BlLayout& l) {
    std::string s = "/* Generated from bios/layout.toml: the fixed addresses of the built-in BIOS, as the code\n"
                    "   uses them while it runs (ROM KSEG1, kernel RAM, shell KSEG0). C and assembly. */\n"
                    "#pragma once\n";
    for (const BlRow& r : l.rows) {
        // The macro name carries the physical number, its value the run address: VB_F_1FC0B000 is
        // 0x80030B00. A no-code row that shares a routine's address repeats the same definition,
        // which the preprocessor accepts because both are identical.
        if (r.kind == BlKind::Function || r.kind == BlKind::NoCode) s += fmt("#define VB_F_%08X 0x%08X\n", r.at, r.run());
        if (r.kind == BlKind::Function && !r.sym.empty()) s += fmt("#define VB_F_%s 0x%08X\n", r.sym.c_str(), r.run());
        if (r.kind == BlKind::Reserve || r.kind == BlKind::Data) s += fmt("#define VB_D_%08X 0x%08X\n", r.at, r.run());
        if (!r.name.empty()) s += fmt("#define VB_%s 0x%08X\n", r.name.c_str(), r.run());
        if (r.kind == BlKind::Table && !r.name.empty()) s += fmt("#define VB_%s_COUNT %u\n", r.name.c_str(), r.count);
    }
    return s;
}

std::string bl_rows_header(const BlLayout& l) {
    std::string s = "// Generated from bios/layout.toml: every row of the layout table, for the image tests.\n"
                    "#pragma once\n#include <cstdint>\n\nstruct VbLayoutRow {\n"
                    "    char kind;  // f function, n no-code, w word(s), b byte, t text, T table, r reserved, d data\n"
                    "    uint32_t at, run, load, room;\n    const char* sym;  // function symbol, \"\" = later\n"
                    "    bool far;\n    uint32_t value;  // word, byte, table fill\n"
                    "    const char* value_sym;\n    bool code;\n    const char* text;\n    uint32_t count;\n"
                    "    uint32_t words[12];\n    uint32_t word_count;\n};\n\ninline const VbLayoutRow kVbLayoutRows[] = {\n";
    for (size_t i = 0; i < l.rows.size(); ++i) {
        const BlRow& r = l.rows[i];
        // Indexed by the numeric value of BlKind, so the letters must follow the order of that
        // enum. A new kind needs a letter at the same position.
        static const char kinds[] = {'f', 'n', 'w', 'b', 't', 'T', 'r', 'd'};
        std::string text = "\"";
        // Each byte becomes a hex escape in a string piece of its own, and the compiler joins the
        // pieces: "AB" is written as "\x41""\x42""". No character of the text needs separate
        // quoting.
        for (unsigned char c : r.text) text += fmt("\\x%02X\"\"", c);
        text += "\"";
        // The generated struct has space for twelve words, so a longer patch row would give a
        // header that does not compile. Shorter lists leave the rest zero, and word_count tells
        // how many are real.
        std::string words = "{";
        for (uint32_t w : r.words) words += fmt("0x%08Xu, ", w);
        words += "}";
        s += fmt("    {'%c', 0x%08Xu, 0x%08Xu, 0x%08Xu, %uu, \"%s\", %s, 0x%08Xu, \"%s\", %s, ", kinds[int(r.kind)], r.at,
                 r.run(), r.load(), l.next_fixed(i) - r.run(), r.sym.c_str(), r.far ? "true" : "false", r.value,
                 r.value_sym.c_str(), r.code ? "true" : "false");
        s += text + fmt(", %uu, ", r.count) + words + fmt(", %zuu},\n", r.words.size());
    }
    s += "};\n";
    return s;
}

// Gathers the faults of all rows instead of stopping at the first, with at most one line per row.
// Data rows are left out, as the linker script asserts their size.
bool bl_check(const BlLayout& l, const std::vector<BlSymbol>& symbols, std::string& err) {
    std::map<std::string, BlSymbol> by_name;
    for (const BlSymbol& s : symbols) by_name[s.name] = s;
    err.clear();
    for (size_t i = 0; i < l.rows.size(); ++i) {
        const BlRow& r = l.rows[i];
        if (r.kind != BlKind::Function || r.sym.empty()) continue;
        const uint32_t room = l.next_fixed(i) - r.run();
        // For a near routine the entry and the body are the same symbol. A far one needs both: the
        // entry is checked for address and room, the body for existence and size.
        const std::string entry = r.far ? r.sym + "__entry" : r.sym;
        auto e = by_name.find(entry);
        auto body = by_name.find(r.sym);
        if (e == by_name.end() || body == by_name.end()) {
            err += fmt("bios layout: %s (0x%08X): no such function in the BIOS sources\n", r.sym.c_str(), r.at);
            continue;
        }
        if (e->second.pc != r.run()) {
            err += fmt("bios layout: %s: linked at 0x%08X, its entry is 0x%08X\n", entry.c_str(), e->second.pc, r.run());
            continue;
        }
        // A size of 0 would pass the room check below whatever the routine's real length, so a
        // symbol without one is a fault of its own.
        if (body->second.size == 0) {
            err += fmt("bios layout: %s: the symbol has no size (give it .size)\n", r.sym.c_str());
            continue;
        }
        // For a far routine this measures the 8-byte jump. The space its body takes is covered by
        // the "free ROM is full" assertion in the linker script.
        if (e->second.size > room)
            err += fmt("bios layout: %s (0x%08X): %u bytes, room for %u before the next fixed address; "
                       "mark its row far = true to continue in free ROM\n",
                       r.sym.c_str(), r.at, e->second.size, room);
    }
    // Drops the newline after the last fault; an empty err means the link passed.
    if (!err.empty()) err.pop_back();
    return err.empty();
}
