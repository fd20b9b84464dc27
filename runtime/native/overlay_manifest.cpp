// overlay_manifest.cpp — manifest parsing and the live-RAM checks of function ranges (see
// overlay_manifest.h).
#include "runtime/native/overlay_manifest.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "runtime/core/dirty_ram.h"
#include "runtime/core/memory.h"
#include "runtime/platform/file.h"
#include "runtime/state/crc32.h"
#include "vessik_byte_order.h"

namespace {

// The kind name follows directly after the trailing space. The array's size counts its terminating
// zero, which is why `line` subtracts one before comparing.
constexpr char kHeaderPrefix[] = "# vessik overlay provenance ";
constexpr size_t kMaxLine = 128;

// Newline is missing because lines are already split on it. Carriage return counts as space, so
// files with CRLF endings parse without special handling in the field reader.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r'; }

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// One line of a record, read field by field.
struct Fields {
    // Both pointers look into the caller's text, which must outlive this reader. `p` moves forward
    // as fields are taken and `end` stays fixed.
    const char* p;
    const char* end;

    // The next hex field of 1 to `max_digits` digits; false with the reason set.
    bool hex(int max_digits, uint64_t* value, const char** reason) {
        while (p < end && is_space(*p)) ++p;
        if (p == end) return *reason = "missing field", false;
        uint64_t v = 0;
        int digits = 0;
        for (; p < end && !is_space(*p); ++p, ++digits) {
            const int d = hex_digit(*p);
            if (d < 0) return *reason = "malformed hex field", false;
            // The digit is shifted in before the length test, so a 17th digit can push bits out of
            // `v`. That does no harm, because the next line refuses the field and `*value` is
            // written only on success. With a maximum of 8, the ninth digit arrives when `digits`
            // is 8 and is refused.
            v = (v << 4) | uint64_t(d);
            if (digits >= max_digits) return *reason = "over-long hex field", false;
        }
        *value = v;
        return true;
    }
    bool only_space_left() {
        while (p < end && is_space(*p)) ++p;
        return p == end;
    }
};

// Ranges are half-open, so neighbours that only touch do not overlap: 0x80010000 with length 0x10
// and a start of 0x80010010 give false. The sums are 64-bit so that an end past 0xFFFFFFFF cannot
// wrap to a small number.
bool ranges_overlap(uint32_t a, uint32_t a_len, uint32_t b, uint32_t b_len) {
    return uint64_t(a) < uint64_t(b) + b_len && uint64_t(b) < uint64_t(a) + a_len;
}

// The parse of one manifest; `fail` records the first broken rule.
struct Parser {
    OverlayManifest* out;
    OverlayManifestError* why;
    int line_no = 0;
    int headers = 0;
    bool seen_s = false, seen_p = false;

    // Returning false lets each rule end with `return fail(...)`. Parsing stops at the first
    // false, so a later error cannot overwrite the reason. `why` may be null.
    bool fail(int line, const char* reason) {
        if (why) *why = OverlayManifestError{line, reason};
        return false;
    }

    // Each letter has a fixed number of fields, and anything but space after them is an error.
    // State in `out` changes only after all the checks for that line have passed.
    bool record(char letter, Fields f) {
        const char* reason = "";
        uint64_t a = 0, b = 0;
        switch (letter) {
        case 'S':
            if (!f.hex(8, &a, &reason)) return fail(line_no, reason);
            if (!f.only_space_left()) return fail(line_no, "text after the fields");
            if (seen_s) return fail(line_no, "second S line");
            // Every F line is checked against `out->segment` as it is read, so a segment set later
            // would leave earlier entries checked against the wrong value.
            if (!out->entries.empty()) return fail(line_no, "S line after an F line");
            if (a != 0x00000000 && a != 0x80000000 && a != 0xA0000000) return fail(line_no, "unknown segment");
            seen_s = true;
            out->segment = uint32_t(a);
            return true;
        case 'P':
            if (!f.hex(16, &a, &reason)) return fail(line_no, reason);
            if (!f.only_space_left()) return fail(line_no, "text after the fields");
            if (seen_p) return fail(line_no, "second P line");
            seen_p = true;
            out->pair_id = a;
            out->has_pair_id = true;
            return true;
        case 'F': {
            if (!f.hex(8, &a, &reason) || !f.hex(8, &b, &reason)) return fail(line_no, reason);
            if (!f.only_space_left()) return fail(line_no, "text after the fields");
            if ((uint32_t(a) & kOverlaySegmentMask) != out->segment) return fail(line_no, "entry outside the segment");
            OverlayManifestEntry e{};
            e.entry = uint32_t(a);
            e.crc = uint32_t(b);
            e.valid = 1;
            // The new entry starts with no ranges. The R lines that follow attach to it until the
            // next F line.
            out->entries.push_back(e);
            return true;
        }
        default: {  // 'R'
            if (!f.hex(8, &a, &reason) || !f.hex(8, &b, &reason)) return fail(line_no, reason);
            if (!f.only_space_left()) return fail(line_no, "text after the fields");
            // Its fields have been checked by now, so a malformed R line is an error even here.
            if (out->entries.empty()) return true;  // a range before any function belongs to none
            OverlayManifestEntry& e = out->entries.back();
            if (b == 0) return fail(line_no, "empty range");
            // Must come before the writes below, because `range_count` is the index of the next
            // free array slot.
            if (e.range_count == kOverlayMaxRanges) return fail(line_no, "seventeenth range");
            e.range_start[e.range_count] = uint32_t(a);
            e.range_len[e.range_count] = uint32_t(b);
            ++e.range_count;
            return true;
        }
        }
    }

    bool line(const char* p, const char* end) {
        ++line_no;
        // The limit leaves out the carriage return, so 128 characters followed by CRLF still pass.
        const char* cr = static_cast<const char*>(std::memchr(p, '\r', size_t(end - p)));
        if (size_t((cr ? cr : end) - p) > kMaxLine) return fail(line_no, "line over 128 characters");
        // This applies to comment lines as well, so a zero or non-ASCII byte anywhere in the file
        // refuses the manifest.
        for (const char* q = p; q < end; ++q)
            if (*q == '\0' || static_cast<unsigned char>(*q) >= 0x80) return fail(line_no, "byte outside plain text");
        const size_t prefix = sizeof kHeaderPrefix - 1;
        // The header must start in the first column. It is tested before the record letters
        // because it would otherwise be skipped as a comment.
        if (size_t(end - p) >= prefix && std::memcmp(p, kHeaderPrefix, prefix) == 0) {
            const char* rest = p + prefix;
            const char* rest_end = end > rest && end[-1] == '\r' ? end - 1 : end;
            const std::string kind(rest, rest_end);
            // A second header makes the kind unknown even when both name the same kind. An unknown
            // kind does not fail the parse; it is left for the caller to judge.
            if (++headers > 1) out->kind = OVERLAY_KIND_UNKNOWN;
            else if (kind == "hosted-v1") out->kind = OVERLAY_KIND_HOSTED;
            else if (kind == "orphan-v1") out->kind = OVERLAY_KIND_ORPHAN;
            else out->kind = OVERLAY_KIND_UNKNOWN;
            return true;
        }
        const char* q = p;
        while (q < end && is_space(*q)) ++q;
        if (q == end) return true;
        const char letter = *q;
        // The letter must stand alone: "Foo" is skipped as text, while a bare "F" goes on to
        // `record` and fails there with a missing field.
        if ((letter != 'S' && letter != 'P' && letter != 'F' && letter != 'R') || (q + 1 < end && !is_space(q[1])))
            return true;  // a comment or other text
        return record(letter, Fields{q + 1, end});
    }

    // The rules over the whole file, once every line is read.
    bool finish() {
        if (out->entries.empty()) return fail(0, "no F line");
        std::vector<uint32_t> entries;
        entries.reserve(out->entries.size());
        for (const OverlayManifestEntry& e : out->entries) {
            if (e.range_count == 0) return fail(0, "function without ranges");
            // Entry and ranges are compared as physical addresses, because they may be written
            // with different segment bits.
            const uint32_t entry = e.entry & kOverlayPhysMask;
            bool inside = false;
            for (int r = 0; r < e.range_count; ++r) {
                const uint32_t start = e.range_start[r] & kOverlayPhysMask;
                // The mask requires the start itself to lie below 8 MiB within its segment, and
                // the sum then checks the end. A range may end exactly at the limit: 0x807FFFF0
                // with length 0x10 passes, with 0x14 it fails.
                if ((e.range_start[r] & 0x1F800000) != 0 || uint64_t(start) + e.range_len[r] > kOverlayRamLimit)
                    return fail(0, "range beyond 8 MiB");
                if (entry >= start && uint64_t(entry) < uint64_t(start) + e.range_len[r]) inside = true;
            }
            if (!inside) return fail(0, "entry outside its ranges");
            entries.push_back(entry);
        }
        // Sorting brings equal entries together, so one pass over neighbours finds any duplicate.
        std::sort(entries.begin(), entries.end());
        if (std::adjacent_find(entries.begin(), entries.end()) != entries.end()) return fail(0, "two functions share an entry");
        if (!man_structurally_valid(&out->entries.back())) return fail(0, "last function fails the structural check");
        return true;
    }
};

enum : uint8_t { kPlain = 0, kBranch = 1, kRefused = 2 };

// What a word is to the delay-slot rule: a plain instruction, a branch or jump, or a branch that
// compiled code does not reproduce (branch-likely, coprocessor, unknown REGIMM).
inline uint8_t branch_class(uint32_t word) {
    // Opcodes 0 (SPECIAL), 1 (REGIMM), 2-7 (J .. BGTZ), 16-19 (COPz) and 20-23 (branch-likely).
    constexpr uint64_t kMaybe = 0xFF00FFull;
    // The opcode is at most 63, so it can index a 64-bit mask. A load word has opcode 35, whose
    // bit is clear, and leaves at once as plain; this keeps the common case short when whole
    // functions are scanned.
    const uint32_t op = word >> 26;
    if (!((kMaybe >> op) & 1)) return kPlain;
    switch (op) {
    case 0: {
        const uint32_t funct = word & 63;
        return funct == 8 || funct == 9 ? kBranch : kPlain;  // JR, JALR
    }
    case 1: {
        const uint32_t rt = (word >> 16) & 31;
        return rt == 0 || rt == 1 || rt == 16 || rt == 17 ? kBranch : kRefused;  // BLTZ, BGEZ, BLTZAL, BGEZAL
    }
    // Only the branch form of a coprocessor opcode is refused. Register moves such as MTC0 share
    // the opcode and stay plain.
    case 16: case 17: case 18: case 19: return ((word >> 21) & 31) == 8 ? kRefused : kPlain;  // BCzF/BCzT
    case 20: case 21: case 22: case 23: return kRefused;
    // Only opcodes 2 to 7 get here, since the mask has already returned for those without a case.
    default: return kBranch;
    }
}

}  // namespace

// `out` is reset first and filled as lines are read, so after a failure it may hold part of the
// manifest and only the return value tells whether to use it. Empty text fails with "no F line".
bool parse_manifest_text(const char* text, size_t length, OverlayManifest* out, OverlayManifestError* why) {
    *out = OverlayManifest{};
    Parser parser{out, why};
    const char* p = text;
    const char* end = text + length;
    while (p < end) {
        const char* nl = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)));
        const char* line_end = nl ? nl : end;
        if (!parser.line(p, line_end)) return false;
        // A last line without a newline is still parsed, and a final newline does not produce an
        // extra empty line.
        p = nl ? nl + 1 : end;
    }
    return parser.finish();
}

bool parse_manifest(const char* path, OverlayManifest* out, OverlayManifestError* why) {
    std::string text;
    if (!path || !platform_file_read_all(path, text)) {
        *out = OverlayManifest{};
        // The third value is set to true only here, which separates an unreadable file from one
        // that breaks a rule.
        if (why) *why = OverlayManifestError{0, "cannot be read", true};
        return false;
    }
    return parse_manifest_text(text.data(), text.size(), out, why);
}

// Stricter than the parser's own range loop: it also demands word alignment, ranges written in the
// 0x80000000 segment and no overlap between them. The entry may use any of the three segments.
// Null gives 0.
int man_structurally_valid(const OverlayManifestEntry* e) {
    if (!e || !e->valid || e->range_count < 1 || e->range_count > kOverlayMaxRanges) return 0;
    const uint32_t segment = e->entry & kOverlaySegmentMask;
    if (segment != 0x00000000 && segment != 0x80000000 && segment != 0xA0000000) return 0;
    const uint32_t entry = e->entry & kOverlayPhysMask;
    if ((entry & 3) || entry >= kOverlayRamLimit) return 0;
    bool inside = false;
    for (int r = 0; r < e->range_count; ++r) {
        const uint32_t start = e->range_start[r], len = e->range_len[r];
        if (start < 0x80000000 || start > 0x807FFFFF || (start & 3) || (len & 3) || len < 4) return 0;
        const uint32_t phys = start - 0x80000000;
        if (uint64_t(phys) + len > kOverlayRamLimit) return 0;
        // Comparing with earlier ranges only is enough to test each pair once.
        for (int o = 0; o < r; ++o)
            if (ranges_overlap(start, len, e->range_start[o], e->range_len[o])) return 0;
        // The last acceptable entry is the range's final word: physical start 0x10000 with length
        // 0x20 allows 0x10000 to 0x1001C.
        if (entry >= phys && entry <= phys + len - 4) inside = true;
    }
    return inside ? 1 : 0;
}

// The ranges are hashed as one stream in the order given, so the same ranges in another order
// generally give a different CRC. A range outside RAM sets `*crc` to 0 and returns false; `crc`
// must not be null.
bool overlay_ranges_live_crc(const uint32_t* starts, const uint32_t* lengths, int count, uint32_t* crc) {
    const uint8_t* ram = memory_get_ram_ptr();
    uint32_t c = 0xFFFFFFFFu;
    for (int r = 0; r < count; ++r) {
        if (!ram || !overlay_range_in_ram(starts[r], lengths[r])) {
            *crc = 0;
            return false;
        }
        c = crc32_update(c, ram + (starts[r] & kOverlayPhysMask & g_psx_ram_mask), lengths[r]);
    }
    *crc = c ^ 0xFFFFFFFFu;
    return true;
}

// Returns 1 only when each branch in the ranges is followed by a plain instruction that the ranges
// also cover, so that the CRC vouches for the delay slot too.
int ranges_delay_slots_hashed(const uint32_t* starts, const uint32_t* lengths, int count) {
    if (count < 1 || count > kOverlayMaxRanges) return 0;
    const uint8_t* ram = memory_get_ram_ptr();
    if (!ram) return 0;
    // All ranges are checked before any word is read, because the search for a delay slot below
    // may read from a range that the main loop has not reached yet.
    for (int r = 0; r < count; ++r) {
        const uint32_t phys = starts[r] & kOverlayPhysMask;
        if (lengths[r] < 4 || ((phys | lengths[r]) & 3) || !overlay_range_in_ram(phys, lengths[r])) return 0;
    }
    for (int r = 0; r < count; ++r) {
        const uint32_t phys = starts[r] & kOverlayPhysMask;
        const uint8_t* base = ram + (phys & g_psx_ram_mask);
        const uint32_t words = lengths[r] / 4;
        for (uint32_t i = 0; i < words; ++i) {
            const uint8_t cls = branch_class(vessik_le32(base + 4 * i));
            if (cls == kPlain) continue;
            if (cls == kRefused) return 0;
            // For a range at 0x10000 of length 8 with a branch in its second word, `i` is 1 and
            // the slot is 0x10008. That lies past the range, so another range must contain it or
            // the answer is 0.
            const uint32_t slot = phys + 4 * (i + 1);
            if (slot >= 0x7FFFFC) return 0;
            uint32_t slot_word;
            if (i + 1 < words) {
                slot_word = vessik_le32(base + 4 * (i + 1));
            } else {
                // The delay slot continues in another range, or the function is cut after a branch.
                int in = -1;
                for (int o = 0; o < count && in < 0; ++o) {
                    const uint32_t s = starts[o] & kOverlayPhysMask;
                    if (slot >= s && slot - s < lengths[o]) in = o;
                }
                if (in < 0) return 0;
                slot_word = vessik_le32(ram + (slot & g_psx_ram_mask));
            }
            // A branch in the delay slot of another branch is refused, whichever of the two branch
            // classes it has.
            if (branch_class(slot_word) != kPlain) return 0;
        }
    }
    return 1;
}

// `crc` and `rule` may both be null. `*crc` receives the live value even on a mismatch, while
// `*rule` is left untouched then, so a cached answer survives a period of stale bytes.
bool overlay_ranges_match(const uint32_t* starts, const uint32_t* lengths, int count, uint32_t expected,
                          uint32_t* crc, int8_t* rule) {
    uint32_t live = 0;
    const bool in_ram = overlay_ranges_live_crc(starts, lengths, count, &live);
    if (crc) *crc = live;
    // The flag is needed besides the comparison: a range outside RAM reports CRC 0, which would
    // otherwise match an expected CRC of 0.
    if (!in_ram || live != expected) return false;
    // Bytes that give the expected CRC are taken to be the bytes the function was compiled from (that
    // is what the CRC is for), so the rule's answer on them never changes: work it out once.
    if (rule && *rule >= 0) return *rule != 0;
    const int holds = ranges_delay_slots_hashed(starts, lengths, count);
    if (rule) *rule = int8_t(holds);
    return holds != 0;
}
