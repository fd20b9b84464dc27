// input.cpp — the recompiler's readers: region description, ELF symbol table, listing, image.
//
// Region description, one directive a line ('#' starts a comment; numbers are C integers, so
// hexadecimal needs its 0x):
//   region rom|payload|kernel IMAGE_OFFSET SIZE RUN_ADDRESS
//   nocode RUN_ADDRESS          an entry that gets a dispatch row but no code
//   patch START END             a kernel RAM range [START, END) that games may change
//   restore FUNCTION            a function (by the number in its name) that reloads a saved
//                               register set; its jr ends with the state-restore escape
//   handwritten FUNCTION        a function whose native form is written by hand; the generated
//                               body is emitted under psx_lle_<prefix>_func_XXXXXXXX
//   jrtable JR TARGET...        the targets a jr (by its run address) can take, all inside its
//                               function (a jump table): the jr continues there directly
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "tools/recompiler/program.h"
#include "vessik_byte_order.h"

namespace {

// Opens in binary mode so that image and ELF bytes arrive untranslated. `out` is replaced only
// once the file has opened. On failure `err` gets the complete message, program name included,
// which main prints as it stands.
bool read_file(const std::string& path, std::vector<uint8_t>& out, std::string& err) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        err = "vessik-bios: cannot open " + path;
        return false;
    }
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) {
        err = "vessik-bios: cannot read " + path;
        return false;
    }
    return true;
}

bool read_text(const std::string& path, std::string& out, std::string& err) {
    std::vector<uint8_t> bytes;
    if (!read_file(path, bytes, err)) return false;
    out.assign(bytes.begin(), bytes.end());
    return true;
}

// Takes a whole token or nothing. Base 0 picks the base from the prefix, so "0x10" is 16, "10" is
// 10 and "010" is 8. `errno` is cleared first because strtoull reports overflow only there, and
// the '-' test is needed because strtoull accepts a sign and wraps the value. On failure `out`
// keeps its old value, which rc_parse_listing relies on.
bool parse_u32(const std::string& tok, uint32_t& out) {
    if (tok.empty()) return false;
    errno = 0;
    char* end = nullptr;
    const unsigned long long v = std::strtoull(tok.c_str(), &end, 0);
    if (errno != 0 || *end != '\0' || v > 0xFFFFFFFFull || tok[0] == '-') return false;
    out = static_cast<uint32_t>(v);
    return true;
}

std::string where(const std::string& origin, int line) {
    return "vessik-bios: " + origin + ":" + std::to_string(line) + ": ";
}

// Cuts the line at the first '#' and splits the rest at white space. Without a '#', find gives
// npos and substr keeps the whole line. A carriage return counts as white space, so files with
// CRLF line ends read the same. Blank and comment-only lines give an empty list, which the parsers
// skip.
std::vector<std::string> split_line(const std::string& raw) {
    std::string line = raw.substr(0, raw.find('#'));
    std::istringstream ss(line);
    std::vector<std::string> toks;
    for (std::string t; ss >> t;) toks.push_back(t);
    return toks;
}

}  // namespace

// Null when no region holds `pc`. The pointer refers to an element of this layout, so it must not
// outlive the layout.
const RcRegion* RcLayout::region_of(uint32_t pc) const {
    for (const RcRegion& r : regions)
        if (r.contains_pc(pc)) return &r;
    return nullptr;
}

// The first match is enough because rc_parse_layout refuses a second kernel region. A layout may
// have none, so callers must handle null.
const RcRegion* RcLayout::kernel() const {
    for (const RcRegion& r : regions)
        if (r.kind == RcRegionKind::Kernel) return &r;
    return nullptr;
}

const RcRegion* RcLayout::payload() const {
    for (const RcRegion& r : regions)
        if (r.kind == RcRegionKind::Payload) return &r;
    return nullptr;
}

// Starts from an empty layout and stops at the first error, leaving in `out` what was read up to
// then. Regions are checked as they are read, each against the earlier ones. Patch ranges and
// no-code entries are checked after the last line, so they may stand above the region they refer
// to. The addresses of restore, handwritten and jrtable are stored here without being compared
// with the regions.
bool rc_parse_layout(const std::string& text, const std::string& origin, RcLayout& out,
                     std::string& err) {
    out = RcLayout{};
    std::istringstream in(text);
    int line_no = 0;
    for (std::string raw; std::getline(in, raw);) {
        ++line_no;
        const std::vector<std::string> t = split_line(raw);
        if (t.empty()) continue;
        // `n` runs parallel to `t`: n[i] is the value of token i, and word tokens keep 0. In a
        // region line the kind is t[1], so the numbers start at n[2]; in the other directives they
        // start at n[1].
        std::vector<uint32_t> n(t.size(), 0);
        const size_t first_number = t[0] == "region" ? 2 : 1;
        for (size_t i = first_number; i < t.size(); ++i) {
            if (!parse_u32(t[i], n[i])) {
                err = where(origin, line_no) + "'" + t[i] + "' is not a number";
                return false;
            }
        }
        // `count` includes the directive word, while the message counts only the values after it:
        // want(5) reports "takes 4 values".
        auto want = [&](size_t count) {
            if (t.size() == count) return true;
            err = where(origin, line_no) + "'" + t[0] + "' takes " + std::to_string(count - 1) +
                  " values";
            return false;
        };
        if (t[0] == "region") {
            if (!want(5)) return false;
            RcRegion r;
            if (t[1] == "rom") r.kind = RcRegionKind::Rom;
            else if (t[1] == "payload") r.kind = RcRegionKind::Payload;
            else if (t[1] == "kernel") r.kind = RcRegionKind::Kernel;
            else {
                err = where(origin, line_no) + "unknown region kind '" + t[1] +
                      "' (rom, payload or kernel)";
                return false;
            }
            r.image_offset = n[2];
            r.size = n[3];
            r.run_base = n[4];
            // The size is compared with the space left after the offset, which cannot wrap because
            // the offset was tested first. For offset 0x7FFF0 and size 0x20 only 0x10 bytes are
            // left, so the region is refused. ORing the three values tests their low two bits in
            // one step.
            if (r.size == 0 || r.image_offset >= kRcImageSize || r.size > kRcImageSize - r.image_offset ||
                (r.image_offset | r.size | r.run_base) & 3) {
                err = where(origin, line_no) + "region must be word-aligned, non-empty and inside the 512 KiB image";
                return false;
            }
            if (r.kind == RcRegionKind::Rom && r.run_base != kRcRomKseg1 + r.image_offset) {
                err = where(origin, line_no) + "ROM code runs at its KSEG1 address (0xBFC00000 + offset)";
                return false;
            }
            // The mask drops the segment bits, so 0x80030000 and 0xA0030000 both become RAM
            // 0x30000. Addresses from 0xC0000000 up are refused first, because the mask would turn
            // them into plausible RAM addresses too.
            if (r.kind != RcRegionKind::Rom &&
                (r.run_base >= 0xC0000000u || (r.run_base & 0x1FFFFFFF) + uint64_t(r.size) > 0x00800000)) {
                err = where(origin, line_no) + "RAM code must run inside the 8 MiB RAM window";
                return false;
            }
            for (const RcRegion& o : out.regions) {
                // Both ranges are half-open, so regions that merely touch are accepted: one ending
                // at 0x18000 and one starting there do not overlap. The image test also keeps
                // bytes that run from RAM from being listed a second time as ROM code.
                const bool image_overlap = r.image_offset < o.image_offset + o.size && o.image_offset < r.image_offset + r.size;
                const bool run_overlap = r.run_base < o.run_base + o.size && o.run_base < r.run_base + r.size;
                if (image_overlap || run_overlap) {
                    err = where(origin, line_no) + "region overlaps an earlier one";
                    return false;
                }
                // kernel() and payload() return the first region of their kind, so a second one
                // would go unnoticed there. ROM code may be split over several regions.
                if (r.kind != RcRegionKind::Rom && r.kind == o.kind) {
                    err = where(origin, line_no) + "only one " + t[1] + " region is allowed";
                    return false;
                }
            }
            // The dispatcher folds RAM PCs into table keys by the fixed BIOS layout: payload RAM
            // 0x30000..0x43D43 is keyed by image address (+0x1FBDA500), the kernel's image copy
            // by its RAM address (-0x1FC1DFD4). Code placed otherwise would never be found.
            const uint32_t ram = r.run_base & 0x1FFFFFFF;
            // Worked through: a payload at 0x80030000 has RAM address 0x30000, whose key is
            // 0x30000 + 0x1FBDA500 = 0x1FC0A500. That is image offset 0xA500, the only offset
            // accepted for this run address.
            if (r.kind == RcRegionKind::Payload &&
                (ram < 0x30000 || ram + uint64_t(r.size) > 0x43D44 || kRcRomPhys + r.image_offset != ram + 0x1FBDA500u)) {
                err = where(origin, line_no) + "the payload must run inside RAM 0x30000..0x43D43 at image offset RAM - 0x25B00";
                return false;
            }
            // The same test with the kernel's distance: code at RAM 0x500 must come from image
            // offset 0x500 + 0x1DFD4 = 0x1E4D4.
            if (r.kind == RcRegionKind::Kernel &&
                (ram < 0x500 || ram + uint64_t(r.size) > 0x4BA0 || kRcRomPhys + r.image_offset != ram + 0x1FC1DFD4u)) {
                err = where(origin, line_no) + "the kernel must run inside RAM 0x500..0x4B9F at image offset RAM + 0x1DFD4";
                return false;
            }
            out.regions.push_back(r);
        } else if (t[0] == "nocode") {
            if (!want(2)) return false;
            out.no_code.push_back(n[1]);
        } else if (t[0] == "patch") {
            if (!want(3)) return false;
            if (n[2] <= n[1] || ((n[1] | n[2]) & 3)) {
                err = where(origin, line_no) + "a patch range is a non-empty word-aligned [start, end)";
                return false;
            }
            out.patch_ranges.emplace_back(n[1], n[2]);
        } else if (t[0] == "restore") {
            if (!want(2)) return false;
            out.restore_state.insert(n[1]);
        } else if (t[0] == "jrtable") {
            if (t.size() < 3) {
                err = where(origin, line_no) + "'jrtable' takes the jr's address and at least one target";
                return false;
            }
            // n[1] is the jr and the targets follow from n[2]. A later line for the same jr
            // replaces the earlier list instead of adding to it.
            out.jr_tables[n[1]].assign(n.begin() + 2, n.end());
        } else if (t[0] == "handwritten") {
            if (!want(2)) return false;
            out.hand_written.insert(n[1]);
        } else {
            err = where(origin, line_no) + "unknown directive '" + t[0] + "'";
            return false;
        }
    }
    if (out.regions.empty()) {
        err = "vessik-bios: " + origin + ": no code region described";
        return false;
    }
    // Sorting by start address lets the loop below find any overlap by comparing neighbours only,
    // whatever order the file gives the ranges in.
    std::sort(out.patch_ranges.begin(), out.patch_ranges.end());
    const RcRegion* kernel = out.kernel();
    for (size_t i = 0; i < out.patch_ranges.size(); ++i) {
        const auto [s, e] = out.patch_ranges[i];
        // `e` is exclusive, so the last word of the range is at e - 4, and a range may end exactly
        // where the kernel region ends. Line checks already made the range non-empty and
        // word-aligned, so e - 4 is never below `s`. Without a kernel region any patch line is an
        // error.
        if (!kernel || !kernel->contains_pc(s) || !kernel->contains_pc(e - 4)) {
            err = "vessik-bios: " + origin + ": patch ranges must lie inside the kernel region";
            return false;
        }
        if (i > 0 && s < out.patch_ranges[i - 1].second) {
            err = "vessik-bios: " + origin + ": patch ranges overlap";
            return false;
        }
    }
    for (uint32_t pc : out.no_code) {
        if (!out.region_of(pc) || (pc & 3)) {
            err = "vessik-bios: " + origin + ": no-code entry 0x" + [&] {
                char b[16];
                std::snprintf(b, sizeof b, "%08X", pc);
                return std::string(b);
            }() + " lies in no region";
            return false;
        }
    }
    return true;
}

// The && stops at the first step that fails, so `err` describes that step. The path doubles as the
// origin shown in line errors.
bool rc_read_layout(const std::string& path, RcLayout& out, std::string& err) {
    std::string text;
    return read_text(path, text, err) && rc_parse_layout(text, path, out, err);
}

// Keeps the entries in file order, without sorting them or merging duplicates. Numbers are always
// hexadecimal here, with or without 0x, unlike in the region description: "100" means 0x100.
bool rc_parse_listing(const std::string& text, const std::string& origin,
                      std::vector<RcFunctionEntry>& out, std::string& err) {
    out.clear();
    std::istringstream in(text);
    int line_no = 0;
    for (std::string raw; std::getline(in, raw);) {
        ++line_no;
        const std::vector<std::string> t = split_line(raw);
        if (t.empty()) continue;
        RcFunctionEntry e;
        auto hex = [](const std::string& s, uint32_t& v) {
            return parse_u32(s.rfind("0x", 0) == 0 || s.rfind("0X", 0) == 0 ? s : "0x" + s, v);
        };
        if (!hex(t[0], e.pc)) {
            err = where(origin, line_no) + "'" + t[0] + "' is not a hexadecimal address";
            return false;
        }
        size_t next = 1;
        // `next` is the index where the name should stand. In "80030000 main" the second token is
        // no number, so `next` stays 1 and "main" is the name; in "80030000 40 main" it becomes 2.
        // A name made only of hexadecimal digits, such as "add", is read as a size unless a size
        // stands before it.
        if (t.size() > 1 && hex(t[1], e.size)) next = 2;
        if (t.size() > next) e.name = t[next];
        if (t.size() > next + 1) {
            err = where(origin, line_no) + "expected ADDRESS [SIZE] [NAME]";
            return false;
        }
        out.push_back(e);
    }
    return true;
}

bool rc_read_listing(const std::string& path, std::vector<RcFunctionEntry>& out, std::string& err) {
    std::string text;
    return read_text(path, text, err) && rc_parse_listing(text, path, out, err);
}

// Walks the section headers and takes the defined functions of each symbol table found. Offsets
// and sizes come from the file, so each is checked against the buffer before it is followed.
bool rc_parse_elf_functions(const std::vector<uint8_t>& b, const std::string& origin,
                            std::vector<RcFunctionEntry>& out, std::string& err) {
    out.clear();
    auto fail = [&](const char* why) {
        err = "vessik-bios: " + origin + ": " + why;
        return false;
    };
    // 52 bytes is the size of a 32-bit ELF header, so the fixed-offset header reads below stay
    // inside the buffer.
    if (b.size() < 52 || std::memcmp(b.data(), "\x7F" "ELF", 4) != 0) return fail("not an ELF file");
    if (b[4] != 1 || b[5] != 1) return fail("not a 32-bit little-endian ELF file");
    if (vessik_le16(&b[18]) != 8) return fail("not a MIPS ELF file");
    const uint32_t shoff = vessik_le32(&b[32]);
    const uint16_t shentsize = vessik_le16(&b[46]);
    const uint16_t shnum = vessik_le16(&b[48]);
    if (shnum == 0) return fail("no section headers");
    // A 32-bit section header has 40 bytes, and the reads below go up to byte 39. The product is
    // widened because two 16-bit values multiply as int and could overflow it.
    if (shentsize < 40 || shoff > b.size() || uint64_t(shnum) * shentsize > b.size() - shoff)
        return fail("section headers lie outside the file");
    auto sh = [&](uint32_t i) { return &b[shoff + uint64_t(i) * shentsize]; };
    // Written as a subtraction because off + size can wrap: 0xFFFFFFF0 + 0x20 gives 0x10 in 32
    // bits and would look valid.
    auto inside = [&](uint32_t off, uint32_t size) { return off <= b.size() && size <= b.size() - off; };
    bool found = false;
    for (uint32_t i = 0; i < shnum; ++i) {
        const uint8_t* s = sh(i);
        if (vessik_le32(s + 4) != 2) continue;  // SHT_SYMTAB
        found = true;
        const uint32_t off = vessik_le32(s + 16), size = vessik_le32(s + 20), link = vessik_le32(s + 24);
        const uint32_t entsize = vessik_le32(s + 36);
        // The minimum of 16 bytes covers the fields read from each symbol, and it also rules out
        // an entry size of 0, with which the loop below would not advance.
        if (entsize < 16 || !inside(off, size)) return fail("symbol table lies outside the file");
        if (link >= shnum) return fail("symbol table names no string table");
        const uint8_t* st = sh(link);
        const uint32_t str_off = vessik_le32(st + 16), str_size = vessik_le32(st + 20);
        if (!inside(str_off, str_size)) return fail("string table lies outside the file");
        // A partial entry at the end is ignored: size 40 with 16-byte entries gives the symbols at
        // 0 and 16.
        for (uint32_t o = 0; o + entsize <= size; o += entsize) {
            const uint8_t* sym = &b[off + o];
            const uint32_t name = vessik_le32(sym), value = vessik_le32(sym + 4), sym_size = vessik_le32(sym + 8);
            const uint8_t info = sym[12];
            const uint16_t shndx = vessik_le16(sym + 14);
            // The low four bits hold the symbol type and the high four the binding, so local and
            // global functions are both taken. Two names for one address give two entries.
            if ((info & 0xF) != 2 || shndx == 0) continue;  // STT_FUNC, defined
            RcFunctionEntry e;
            e.pc = value;
            e.size = sym_size;
            // The length is bounded by the rest of the string table, so a name without a
            // terminator ends there. A name offset beyond the table leaves the name empty but
            // keeps the function.
            if (name < str_size) {
                const char* p = reinterpret_cast<const char*>(&b[str_off + name]);
                e.name.assign(p, strnlen(p, str_size - name));
            }
            out.push_back(e);
        }
    }
    if (!found) return fail("no symbol table (was the program stripped?)");
    return true;
}

bool rc_read_elf_functions(const std::string& path, std::vector<RcFunctionEntry>& out, std::string& err) {
    std::vector<uint8_t> bytes;
    return read_file(path, bytes, err) && rc_parse_elf_functions(bytes, path, out, err);
}

// The exact size matters beyond this check: rc_parse_layout tests regions against kRcImageSize
// without seeing the image, so the regions it accepts fit the bytes read here.
bool rc_read_image(const std::string& path, std::vector<uint8_t>& out, std::string& err) {
    if (!read_file(path, out, err)) return false;
    if (out.size() != kRcImageSize) {
        err = "vessik-bios: " + path + ": a BIOS image is exactly 524288 bytes, this one has " +
              std::to_string(out.size());
        return false;
    }
    return true;
}
