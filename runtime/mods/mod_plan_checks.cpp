// Patch writes and the plan checks of the resolver (see mod_plan_rules.h).
#include <algorithm>
#include <limits>

#include "runtime/mods/mod_plan_rules.h"
#include "runtime/mods/mod_selection_rules.h"

namespace VessikV4::mod_plan {

namespace {

using Bytes = std::vector<std::uint8_t>;

// End of a span, saturated so that a span at the top of the address space never wraps.
std::uint64_t span_end(std::uint64_t begin, std::uint64_t count) {
    // Tests the room left above `begin` before adding. With begin 0xFFFFFFFFFFFFFFFC and count 8
    // the room is 3, so the result is the largest 64-bit value and not the wrapped sum 4.
    return count > std::numeric_limits<std::uint64_t>::max() - begin ? std::numeric_limits<std::uint64_t>::max()
                                                                     : begin + count;
}

std::string owner(const std::string& package, const std::string& feature) { return package + "/" + feature; }

// The option's effective value plus `addend`; false when it is not a canonical integer or the sum
// overflows.
bool option_number(const ModPackage& package, const ModSelection& selection, const std::string& feature,
                   const std::string& option, std::int64_t addend, std::int64_t& out) {
    std::int64_t value = 0;
    if (!parse_canonical_int64(mod_rules::effective_option_value(package, selection, feature, option), value))
        return false;
    // The builtin returns true on overflow and still stores the wrapped sum, so `out` means
    // something only when this function returns true.
    return !__builtin_add_overflow(value, addend, &out);
}

// Guards the casts to uint32_t in build_patch_write, which would otherwise silently drop the high
// bits or turn -1 into 0xFFFFFFFF.
bool fits_u32(std::int64_t value) { return value >= 0 && value <= 0xFFFFFFFFll; }

// Records one disagreement twice, as a plain error and as a structured diagnostic with the same
// message. `text` must bring its own spaces: " collides at " gives "a/x collides at plugin:p with
// b/y". The message is built before `resource` is moved into the record.
void report(ModResolution& plan, std::string resource, const std::string& text, const std::string& package,
            const std::string& feature, const std::string& other_package, const std::string& other_feature) {
    ModResolution::Diagnostic d;
    d.message = owner(package, feature) + text + resource + " with " + owner(other_package, other_feature);
    d.resource = std::move(resource);
    d.package = package;
    d.feature = feature;
    d.other_package = other_package;
    d.other_feature = other_feature;
    plan.errors.push_back(d.message);
    plan.diagnostics.push_back(std::move(d));
}

// Accepts two shapes: a whole replacement exactly as long as the guard, or sparse fields with
// `replace` empty. The later checks index guards and payloads by address without bounds tests, so
// check_writes runs this on a write before comparing it.
bool valid_write(const Write& w) {
    if (w.expected.empty()) return false;
    // A saturated end makes this difference smaller than the size. That also refuses a guard
    // ending exactly at the top: 4 bytes from 0xFFFFFFFFFFFFFFFC give 3, not 4.
    if (span_end(w.address, w.expected.size()) - w.address != w.expected.size()) return false; // wraps
    if (w.fields.empty()) return w.replace.size() == w.expected.size();
    if (!w.replace.empty()) return false;
    // Fields must be in ascending order and may touch but not overlap: 2 bytes at offset 0 allow
    // the next field at 2, not at 1. The offset is tested against the guard size before the
    // subtraction, which therefore cannot wrap.
    std::uint64_t next = 0;
    for (const Write::Field& f : w.fields) {
        if (f.bytes.empty() || f.offset < next || f.offset > w.expected.size() ||
            f.bytes.size() > w.expected.size() - f.offset)
            return false;
        next = f.offset + f.bytes.size();
    }
    return true;
}

// The first address where the two guards, over their common range, differ.
bool guard_mismatch(const Write& a, const Write& b, std::uint64_t& address) {
    // Guards of 8 bytes at 0x100 and 0x104 are compared over 0x104 to 0x107 only. Guards that are
    // apart give begin >= end, so the loop does not run and the result is false.
    const std::uint64_t begin = std::max(a.address, b.address);
    const std::uint64_t end = std::min(span_end(a.address, a.expected.size()), span_end(b.address, b.expected.size()));
    for (std::uint64_t x = begin; x < end; ++x) {
        if (a.expected[x - a.address] != b.expected[x - b.address]) {
            address = x;
            return true;
        }
    }
    return false;
}

// The first address in the common range of a payload and a run of bytes where they differ.
bool bytes_mismatch(std::uint64_t a_begin, const std::uint8_t* a, std::size_t a_count, std::uint64_t b_begin,
                    const std::uint8_t* b, std::size_t b_count, std::uint64_t& address) {
    const std::uint64_t begin = std::max(a_begin, b_begin);
    const std::uint64_t end = std::min(span_end(a_begin, a_count), span_end(b_begin, b_count));
    for (std::uint64_t x = begin; x < end; ++x) {
        if (a[x - a_begin] != b[x - b_begin]) {
            address = x;
            return true;
        }
    }
    return false;
}

// Spans are half-open, so neighbours that merely touch do not intersect, and neither does an empty
// span, even one placed inside another.
bool spans_intersect(std::uint64_t a_begin, std::uint64_t a_count, std::uint64_t b_begin, std::uint64_t b_count) {
    return std::max(a_begin, b_begin) < std::min(span_end(a_begin, a_count), span_end(b_begin, b_count));
}

// The first plugin with an id stays. A repeat from the same package and feature is dropped
// silently, while one from another owner is reported. `p` is moved only when accepted, so its
// fields are still intact for the report.
void check_plugins(ModResolution& plan) {
    std::vector<ModResolution::Plugin> accepted;
    for (ModResolution::Plugin& p : plan.plugins) {
        const auto same = std::find_if(accepted.begin(), accepted.end(),
                                       [&](const ModResolution::Plugin& a) { return a.id == p.id; });
        if (same == accepted.end()) {
            accepted.push_back(std::move(p));
            continue;
        }
        if (same->package != p.package || same->feature != p.feature)
            report(plan, "plugin:" + p.id, " collides at ", p.package, p.feature, same->package, same->feature);
    }
    plan.plugins = std::move(accepted);
}

// Takes the writes in plan order and compares each with those already accepted, so the earlier
// write stays and the later one is blamed. A refused write is left out and so causes no further
// reports against the writes after it.
void check_writes(ModResolution& plan) {
    std::vector<Write> accepted;
    for (Write& w : plan.writes) {
        if (!valid_write(w)) {
            plan.errors.push_back(owner(w.package, w.feature) + ": resolver emitted invalid write");
            continue;
        }
        bool keep = true;
        for (const Write& a : accepted) {
            // Owned bytes lie inside the guard, so writes whose guards are apart cannot meet.
            if (a.target != w.target || !spans_intersect(a.address, a.expected.size(), w.address, w.expected.size()))
                continue;
            if (a.address == w.address && a.expected == w.expected && a.replace == w.replace && a.fields == w.fields) {
                keep = false; // the same write from another owner: the first one stays
                break;
            }
            std::uint64_t at = 0;
            // Guards are compared before payloads: two writes that expect different bytes at one
            // address cannot both match the same original data, even if the bytes they own are
            // apart.
            if (guard_mismatch(w, a, at)) {
                report(plan, overlap_resource(w.target, at), " has an incompatible guard at ", w.package, w.feature,
                       a.package, a.feature);
                keep = false;
                break;
            }
            // Overlap alone is no conflict. Writes that put equal bytes at the shared addresses
            // are both kept; only a differing byte refuses the later one.
            if (writes_overlap(a, w) && write_overlap_mismatch(a, w, at)) {
                report(plan, overlap_resource(w.target, at), " collides at ", w.package, w.feature, a.package,
                       a.feature);
                keep = false;
                break;
            }
        }
        if (keep) accepted.push_back(std::move(w));
    }
    plan.writes = std::move(accepted);
}

// Compares each overlay with the writes first and then with the overlays accepted so far. It
// relies on `plan.writes` already being reduced to valid writes by check_writes.
void check_overlays(ModResolution& plan) {
    std::vector<ModResolution::Overlay> accepted;
    for (ModResolution::Overlay& o : plan.overlays) {
        bool keep = true;
        for (const Write& w : plan.writes) {
            if (w.target != o.target) continue;
            std::uint64_t at = 0;
            bool differs = false;
            // The visitor cannot be stopped early, so `differs` keeps later spans from overwriting
            // the address in `at`. Only owned bytes are compared; guard bytes that a sparse write
            // leaves alone may differ from the overlay.
            for_each_owned_span(w, [&](std::uint64_t begin, const std::uint8_t* bytes, std::size_t count) {
                if (!differs)
                    differs = bytes_mismatch(o.offset, o.bytes.data(), o.bytes.size(), begin, bytes, count, at);
            });
            if (differs) {
                report(plan, overlap_resource(o.target, at), " collides at ", o.package, o.feature, w.package,
                       w.feature);
                keep = false;
                break;
            }
        }
        for (size_t i = 0; keep && i < accepted.size(); ++i) {
            const ModResolution::Overlay& a = accepted[i];
            if (a.target != o.target || !spans_intersect(a.offset, a.bytes.size(), o.offset, o.bytes.size())) continue;
            // The digest counts too: overlays with equal offset and bytes but different
            // `expected_sha256` are not duplicates, and since their bytes agree both are kept.
            if (a.offset == o.offset && a.bytes == o.bytes && a.expected_sha256 == o.expected_sha256) {
                keep = false; // the same overlay twice
                break;
            }
            std::uint64_t at = 0;
            if (bytes_mismatch(o.offset, o.bytes.data(), o.bytes.size(), a.offset, a.bytes.data(), a.bytes.size(),
                               at)) {
                report(plan, overlap_resource(o.target, at), " collides at ", o.package, o.feature, a.package,
                       a.feature);
                keep = false;
            }
        }
        if (keep) accepted.push_back(std::move(o));
    }
    plan.overlays = std::move(accepted);
}

} // namespace

// Writes the value in little-endian order: 0x1234 as u16le gives 34 12, while 70000 exceeds 0xFFFF
// and is refused. On refusal `out` is untouched. build_patch_write splits the LUI/ORI encoding
// itself and does not send it here.
bool encode_unsigned_value(ModValueEncoding encoding, std::int64_t value, Bytes& out) {
    std::size_t width = 0;
    std::uint64_t largest = 0;
    switch (encoding) {
    case ModValueEncoding::u8: width = 1, largest = 0xFF; break;
    case ModValueEncoding::u16le: width = 2, largest = 0xFFFF; break;
    case ModValueEncoding::u32le: width = 4, largest = 0xFFFFFFFFu; break;
    case ModValueEncoding::mips_lui_ori_u32: width = 8, largest = 0xFFFFFFFFu; break;
    }
    if (value < 0 || static_cast<std::uint64_t>(value) > largest) return false;
    out.assign(width, 0);
    for (std::size_t i = 0; i < width && i < 4; ++i) out[i] = static_cast<std::uint8_t>(value >> (8 * i));
    return true;
}

// Appends at most one write. Three forms are tried in turn: sparse fields, a constant replacement,
// and a replacement derived from an option. An option that cannot be encoded adds one error and no
// write; a value that needs no change adds neither.
void build_patch_write(const ModPackage& package, const ModSelection& selection, const ModPatch& patch,
                       std::vector<Write>& writes, std::vector<std::string>& errors) {
    Write w;
    w.target = patch.target;
    w.address = patch.address;
    w.expected = patch.expected;
    w.package = package.id;
    w.feature = patch.feature;

    if (!patch.fields.empty()) {
        const auto refuse = [&](const std::string& option) {
            errors.push_back(owner(package.id, patch.feature) + ": could not encode sparse field option " + option);
        };
        std::vector<Write::Field> pieces;
        for (const ModPatchField& field : patch.fields) {
            if (!field.replace.empty()) {
                pieces.push_back({field.offset, field.replace});
                continue;
            }
            if (field.option.empty()) continue;
            std::int64_t value = 0;
            if (!option_number(package, selection, patch.feature, field.option, field.addend, value))
                return refuse(field.option);
            if (field.encoding == ModValueEncoding::mips_lui_ori_u32) {
                if (!fits_u32(value)) return refuse(field.option);
                const auto u = static_cast<std::uint32_t>(value);
                // For 0x80123456 the LUI immediate gets 12 80 and the ORI immediate, one
                // instruction later, gets 56 34. ORI zero-extends its immediate, so the high half
                // needs no carry correction. Bytes 2-3 and 6-7 hold the opcodes and registers and
                // are not owned.
                pieces.push_back({field.offset, {std::uint8_t(u >> 16), std::uint8_t(u >> 24)}});
                pieces.push_back({field.offset + 4, {std::uint8_t(u), std::uint8_t(u >> 8)}});
                continue;
            }
            Bytes bytes;
            if (!encode_unsigned_value(field.encoding, value, bytes)) return refuse(field.option);
            if (!bytes.empty()) pieces.push_back({field.offset, std::move(bytes)});
        }
        for (Write::Field& piece : pieces) {
            // A piece that writes what the guard already holds owns nothing.
            const bool inside = piece.offset <= w.expected.size() && piece.bytes.size() <= w.expected.size() - piece.offset;
            if (inside && std::equal(piece.bytes.begin(), piece.bytes.end(), w.expected.begin() + piece.offset)) continue;
            w.fields.push_back(std::move(piece));
        }
        // Without fields the write would be taken for a whole replacement with an empty `replace`,
        // which valid_write refuses.
        if (w.fields.empty()) return;
        // valid_write needs ascending offsets, but pieces follow the manifest order: a LUI/ORI
        // field at 0 followed by a one-byte field at 2 yields 0, 4, 2.
        std::stable_sort(w.fields.begin(), w.fields.end(),
                         [](const Write::Field& a, const Write::Field& b) { return a.offset < b.offset; });
        writes.push_back(std::move(w));
        return;
    }

    if (patch.replace_from.empty()) {
        w.replace = patch.replace;
        writes.push_back(std::move(w));
        return;
    }

    const std::string text = mod_rules::effective_option_value(package, selection, patch.feature, patch.replace_from);
    // Compares the option's text before `addend` is applied, so a default of "0" with an addend of
    // 5 yields no write at all, not a write of 5.
    if (patch.omit_when_default) {
        const ModOption* option = find_option(package, patch.feature, patch.replace_from);
        if (option != nullptr && text == option->default_value) return;
    }
    const auto refuse = [&] {
        errors.push_back(owner(package.id, patch.feature) + ": could not encode replace_from option " +
                         patch.replace_from);
    };
    std::int64_t value = 0;
    if (!option_number(package, selection, patch.feature, patch.replace_from, patch.addend, value)) return refuse();
    // Starts from the guard, so bytes the value does not cover are written back unchanged. The
    // write still owns all of them, unlike the sparse form.
    w.replace = w.expected;
    if (patch.encoding == ModValueEncoding::mips_lui_ori_u32) {
        // The LUI immediate (bytes 0-1) takes the high half, the ORI immediate (bytes 4-5) the low.
        if (!fits_u32(value) || w.replace.size() < 8) return refuse();
        const auto u = static_cast<std::uint32_t>(value);
        w.replace[0] = std::uint8_t(u >> 16);
        w.replace[1] = std::uint8_t(u >> 24);
        w.replace[4] = std::uint8_t(u);
        w.replace[5] = std::uint8_t(u >> 8);
    } else {
        Bytes bytes;
        // In a 4-byte guard a u16le value fits at `value_offset` 2 but is refused at 3. The offset
        // is tested first so that the subtraction cannot wrap.
        if (!encode_unsigned_value(patch.encoding, value, bytes) || patch.value_offset > w.replace.size() ||
            bytes.size() > w.replace.size() - patch.value_offset)
            return refuse();
        std::copy(bytes.begin(), bytes.end(), w.replace.begin() + static_cast<std::ptrdiff_t>(patch.value_offset));
    }
    // A value already in place needs no write, unless the patch insists on writing its default.
    if (w.replace == w.expected && !patch.omit_when_default) return;
    writes.push_back(std::move(w));
}

// Defines ownership for the overlap checks: a whole replacement owns its full range, a sparse
// write only its fields. The pointers refer into `write`, so they are valid only while it is
// unchanged.
void for_each_owned_span(const Write& write,
                         const std::function<void(std::uint64_t, const std::uint8_t*, std::size_t)>& fn) {
    if (write.fields.empty()) {
        fn(write.address, write.replace.data(), write.replace.size());
        return;
    }
    for (const Write::Field& f : write.fields) fn(write.address + f.offset, f.bytes.data(), f.bytes.size());
}

// Two sparse writes may share one guard without overlapping, for example when one owns bytes 0-1
// and the other bytes 2-3.
bool writes_overlap(const Write& a, const Write& b) {
    bool overlap = false;
    for_each_owned_span(a, [&](std::uint64_t a_begin, const std::uint8_t*, std::size_t a_count) {
        for_each_owned_span(b, [&](std::uint64_t b_begin, const std::uint8_t*, std::size_t b_count) {
            overlap = overlap || spans_intersect(a_begin, a_count, b_begin, b_count);
        });
    });
    return overlap;
}

// Both writes must have passed valid_write, since the guards are indexed by address. `address` is
// set only on true and is the first difference in span order.
bool write_overlap_mismatch(const Write& accepted, const Write& incoming, std::uint64_t& address) {
    bool found = false;
    for_each_owned_span(accepted, [&](std::uint64_t a_begin, const std::uint8_t* a_bytes, std::size_t a_count) {
        for_each_owned_span(incoming, [&](std::uint64_t b_begin, const std::uint8_t* b_bytes, std::size_t b_count) {
            // A return leaves only the current callback, so `found` is what makes the remaining
            // span pairs do nothing.
            if (found) return;
            const std::uint64_t begin = std::max(a_begin, b_begin);
            const std::uint64_t end = std::min(span_end(a_begin, a_count), span_end(b_begin, b_count));
            for (std::uint64_t x = begin; x < end; ++x) {
                const bool same_guard = accepted.expected[x - accepted.address] == incoming.expected[x - incoming.address];
                if (!same_guard || a_bytes[x - a_begin] != b_bytes[x - b_begin]) {
                    address = x;
                    found = true;
                    return;
                }
            }
        });
    });
    return found;
}

// Writes must come before overlays, because overlays are compared with the writes that were
// accepted. Plugins depend on neither.
void check_plan(ModResolution& plan) {
    check_plugins(plan);
    check_writes(plan);
    check_overlays(plan);
}

} // namespace VessikV4::mod_plan
