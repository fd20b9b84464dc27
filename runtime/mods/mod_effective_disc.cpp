// mod_effective_disc.cpp — the effective disc (see mod_runtime_disc.h): sector patches, appended
// extents, CD audio tracks, disc change requests and the mounted disc.
#include "runtime/mods/mod_runtime_disc.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "runtime/devices/image_reader.h"
#include "runtime/mods/mod_runtime_record.h"
#include "runtime/platform/path.h"

namespace fs = std::filesystem;

namespace VessikV4 {
namespace {

// Produces the disc as the guest sees it by layering plan and plugin changes over the image, with
// all lists and flags kept in one shared RuntimeMods. build_disc_index files the plan's writes and
// overlays by sector; patch_committed_disc_sector then runs one or two passes over each sector
// handed to it. Sectors past the stock image come from appended extents, whose sorted order
// next_appended_lba preserves and find_disc_extent needs. The extern "C" entry points for sectors,
// extents and CD audio do nothing until disc patches are enabled. A failed guard latches patching
// off, while extents and audio tracks stay readable.
constexpr uint32_t kRecordBytes = 2336;
constexpr uint32_t kRawBytes = 2352;
constexpr uint32_t kUserBytes = 2048;
// Absolute time (LBA + 150) must stay below 100:00:00.
constexpr uint64_t kDataAreaEnd = 450000; // first + count + 150 at most this

// Both callbacks stay null until a resolver is set; the runtime then answers with its own disc
// path and index 0.
const char* (*g_mounted_disc_path)(void) = nullptr;
int (*g_mounted_disc_index)(void) = nullptr;

// Valid for 0 to 99: 59 becomes 0x59.
uint8_t bcd(uint32_t v) { return uint8_t(((v / 10) << 4) | (v % 10)); }

// Also establishes that the extent list is not empty, which mod_runtime_disc_sector_count needs
// before it calls back().
bool has_extents(const RuntimeMods& rt) {
    return rt.disc_patches_enabled && !rt.disc_extents.empty() && rt.stock_sector_count != 0;
}

// True only when the whole range lies in the sector. Guarded writes use this test, so one that
// straddles a sector boundary takes no part; byte patches and overlays are clipped instead.
bool inside(uint64_t pos, uint64_t end, uint64_t offset, uint64_t size) {
    return pos <= offset && offset + size <= end;
}

// Copies the part of [offset, offset + size) that falls in the sector [pos, end).
void copy_clipped(uint8_t* buf, uint64_t pos, uint64_t end, uint64_t offset, const std::vector<uint8_t>& bytes) {
    // For user sector 10, which spans 20480 to 22528, a 100-byte patch at 20400 gives from = 20480
    // and to = 20500: its last 20 bytes go to the start of the buffer.
    const uint64_t from = std::max(pos, offset), to = std::min(end, offset + bytes.size());
    if (from < to) std::memcpy(buf + (from - pos), bytes.data() + (from - offset), size_t(to - from));
}

// One pass over one address space; false when a guard failed (the latch is set then).
bool run_pass(RuntimeMods& rt, uint32_t lba, bool raw, uint8_t* buf, uint32_t length) {
    // The length doubles as the unit of the address space, so it must be 2352 for a raw pass and
    // 2048 for a user pass, or positions stop matching the plan's addresses.
    const uint64_t pos = uint64_t(lba) * length, end = pos + length;
    const ModPatchTarget kind = raw ? ModPatchTarget::disc_raw : ModPatchTarget::disc_user;
    // Byte patches go in before the guards are compared, so a guard on the same bytes must expect
    // the patched values.
    if (!raw)
        for (const ModDiscBytePatch& p : rt.disc_byte_patches) copy_clipped(buf, pos, end, p.offset, p.bytes);

    // The indexes are rebuilt wherever the plan is replaced, so every position names an entry.
    auto write_at = [&](uint64_t i) -> const ModResolution::Write* {
        const ModResolution::Write& w = rt.plan.writes[i];
        return w.target == kind && inside(pos, end, w.address, w.expected.size()) ? &w : nullptr;
    };
    const ModSectorIndex& writes = raw ? rt.raw_write_index : rt.user_write_index;
    if (auto it = writes.find(lba); it != writes.end()) {
        // All guards of the sector are checked before any write is applied. In a single loop, one
        // write could change bytes that a later guard still expects in their old state.
        for (uint64_t i : it->second) {
            const ModResolution::Write* w = write_at(i);
            if (w == nullptr || std::memcmp(buf + (w->address - pos), w->expected.data(), w->expected.size()) == 0)
                continue;
            std::fprintf(stderr,
                         "vessik: disc mod plan %s rejected at LBA %u+%zu (expected-byte guard failed; disc "
                         "overlay disabled)\n",
                         rt.plan.fingerprint.c_str(), lba, size_t(w->address - pos));
            // From here on patch_committed_disc_sector returns at once, so one mismatch stops
            // patching for every sector, not just this one.
            rt.disc_overlay_disabled = true;
            return false;
        }
        for (uint64_t i : it->second) {
            const ModResolution::Write* w = write_at(i);
            if (w == nullptr) continue;
            uint8_t* at = buf + (w->address - pos);
            if (w->fields.empty()) {
                // Never writes past the guarded range, even if the replacement is longer than the
                // expected bytes.
                std::memcpy(at, w->replace.data(), std::min(w->replace.size(), w->expected.size()));
                continue;
            }
            // With fields, only their bytes change and the rest of the guarded range stays as
            // read; a field that runs past that range is skipped.
            for (const ModResolution::Write::Field& f : w->fields)
                if (f.offset + f.bytes.size() <= w->expected.size()) std::memcpy(at + f.offset, f.bytes.data(), f.bytes.size());
        }
    }

    // Overlays have no guard and come last, so they win over writes and byte patches; among
    // overlapping overlays the later one in the plan wins.
    const ModSectorIndex& overlays = raw ? rt.raw_overlay_index : rt.user_overlay_index;
    if (auto it = overlays.find(lba); it != overlays.end())
        for (uint64_t j : it->second) copy_clipped(buf, pos, end, rt.plan.overlays[j].offset, rt.plan.overlays[j].bytes);
    return true;
}

// Byte 15 of a raw sector is the mode, and bit 0x20 of the submode byte at 18 marks Form 2.
bool mode2_form1(const uint8_t* raw) { return raw[15] == 2 && (raw[18] & 0x20) == 0; }

} // namespace

int (*g_disc_request_provider)(int*) = nullptr;
const ModResolution::Plugin* g_disc_request_owner = nullptr;

// The indexes hold positions in the plan's vectors, not copies, so this must run again whenever
// the plan changes. A write is filed under the sector where it starts, because it must lie within
// one sector; an overlay is filed under every sector it touches.
void build_disc_index(RuntimeMods& rt) {
    rt.raw_write_index.clear();
    rt.user_write_index.clear();
    rt.raw_overlay_index.clear();
    rt.user_overlay_index.clear();
    for (size_t i = 0; i < rt.plan.writes.size(); ++i) {
        const ModResolution::Write& w = rt.plan.writes[i];
        if (w.target == ModPatchTarget::disc_raw)
            rt.raw_write_index[uint32_t(w.address / kRawBytes)].push_back(i);
        else if (w.target == ModPatchTarget::disc_user)
            rt.user_write_index[uint32_t(w.address / kUserBytes)].push_back(i);
    }
    for (size_t j = 0; j < rt.plan.overlays.size(); ++j) {
        const ModResolution::Overlay& o = rt.plan.overlays[j];
        // Besides having nothing to copy, an empty overlay at offset 0 would make the last-byte
        // calculation below wrap.
        if (o.bytes.empty()) continue;
        const bool raw = o.target == ModPatchTarget::disc_raw;
        const uint64_t unit = raw ? kRawBytes : kUserBytes;
        ModSectorIndex& index = raw ? rt.raw_overlay_index : rt.user_overlay_index;
        // A user overlay of 200 bytes at offset 4000 ends at byte 4199, so it is filed under
        // sectors 1 and 2.
        for (uint64_t s = o.offset / unit; s <= (o.offset + o.bytes.size() - 1) / unit; ++s)
            index[uint32_t(s)].push_back(j);
    }
}

// Drops everything added on top of the plan. The plan, its indexes and the enable and failure
// flags stay untouched; the stock count returns to 0 and is taken from the image again at the next
// append.
void clear_disc_additions(RuntimeMods& rt) {
    rt.disc_extents.clear();
    rt.disc_byte_patches.clear();
    rt.disc_buffers.clear();
    rt.cdda_tracks.clear();
    rt.stock_sector_count = 0;
    g_disc_request_provider = nullptr;
    g_disc_request_owner = nullptr;
}

void patch_committed_disc_sector(RuntimeMods& rt, uint32_t lba, bool raw, uint8_t* buf, uint32_t length) {
    if (!rt.initialized || rt.disc_overlay_disabled || buf == nullptr || length == 0) return;
    // A failed guard must not leave the caller half a patched sector: keep the bytes as they came.
    uint8_t as_read[kRawBytes];
    // Only guarded writes can make a pass fail, so without any the copy is spared; a buffer longer
    // than a raw sector would not fit the saved copy.
    const bool guarded = (!rt.raw_write_index.empty() || !rt.user_write_index.empty()) && length <= kRawBytes;
    if (guarded) std::memcpy(as_read, buf, length);
    bool ok = run_pass(rt, lba, raw, buf, length);
    // A raw Mode 2 Form 1 sector gets a second pass for changes addressed in user data, which
    // starts at byte 24; 24 + 2048 = 2072 is the least length that holds it.
    if (ok && raw && length >= 2072 && mode2_form1(buf)) ok = run_pass(rt, lba, false, buf + 24, kUserBytes);
    // Also undoes a raw pass that succeeded before the user pass failed.
    if (!ok && guarded) std::memcpy(buf, as_read, length);
}

// Needs extents sorted by first LBA without overlap, so only the last one starting at or before
// `lba` can hold it. With extents of 10 sectors at 1000 and 5 at 1010, LBA 1012 falls in the
// second and 1015 in none.
const ModDiscExtent* find_disc_extent(const RuntimeMods& rt, uint32_t lba) {
    const auto it = std::upper_bound(rt.disc_extents.begin(), rt.disc_extents.end(), lba,
                                     [](uint32_t l, const ModDiscExtent& e) { return l < e.first_lba; });
    if (it == rt.disc_extents.begin()) return nullptr;
    const ModDiscExtent& e = *(it - 1);
    return lba - e.first_lba < e.count ? &e : nullptr;
}

bool open_effective_image(const RuntimeMods& rt, holvan_image::ImageReader& reader) {
    const fs::path& path = !rt.effective_disc_path.empty() ? rt.effective_disc_path : rt.stock_disc_path;
    return !path.empty() && reader.Open(platform_path_to_utf8(path));
}

// Only computes where an append would go: after the image's last sector the first time, then
// directly behind the last extent. The caller must record the extent and the stock count itself.
bool next_appended_lba(const RuntimeMods& rt, uint32_t count, uint32_t& first, uint32_t& stock_count) {
    if (rt.disc_extents.empty()) {
        holvan_image::ImageReader reader;
        if (!open_effective_image(rt, reader) || reader.TrackCount() > 98) return false;
        first = stock_count = reader.GetSectorCount();
    } else {
        first = rt.disc_extents.back().first_lba + rt.disc_extents.back().count;
        stock_count = rt.stock_sector_count;
    }
    // The sum is 64-bit, so a huge count cannot wrap. From LBA 300000, 149850 sectors just fit and
    // 149851 do not.
    return stock_count != 0 && uint64_t(first) + count + 150 <= kDataAreaEnd;
}

fs::path mounted_disc_path(const RuntimeMods& rt) {
    const fs::path& own = !rt.effective_disc_path.empty() ? rt.effective_disc_path : rt.stock_disc_path;
    if (g_mounted_disc_path == nullptr) return own;
    const char* answer = g_mounted_disc_path();
    // A single-disc session has no roster entry to name; it reads its own disc.
    if (answer == nullptr || *answer == '\0') return own;
    const fs::path path = platform_path_from_utf8(answer);
    if (!rt.effective_disc_path.empty() && !rt.stock_disc_path.empty()) {
        std::error_code ec;
        // The resolver may name the stock image while an effective one stands in for it; the
        // effective path must win then. If the comparison fails, the error code prevents a throw
        // and the answer is used as given.
        if (fs::equivalent(path, rt.stock_disc_path, ec) && !ec) return rt.effective_disc_path;
    }
    return path;
}

} // namespace VessikV4

using namespace VessikV4;

namespace {

const ModCddaTrack* find_track(const RuntimeMods& rt, uint32_t lba) {
    for (const ModCddaTrack& t : rt.cdda_tracks)
        if (lba >= t.first_lba && lba - t.first_lba < t.count) return &t;
    return nullptr;
}

} // namespace

extern "C" {

uint32_t mod_runtime_disc_extent_start(void) {
    const RuntimeMods& rt = mod_runtime_state();
    return rt.disc_patches_enabled && !rt.disc_extents.empty() ? rt.stock_sector_count : 0;
}

uint32_t mod_runtime_disc_sector_count(uint32_t n) {
    const RuntimeMods& rt = mod_runtime_state();
    if (!has_extents(rt)) return n;
    const ModDiscExtent& last = rt.disc_extents.back();
    return std::max(n, last.first_lba + last.count);
}

int mod_runtime_read_disc_extent(uint32_t lba, int raw, uint8_t* dst, uint32_t capacity) {
    const RuntimeMods& rt = mod_runtime_state();
    if (dst == nullptr || capacity < (raw ? kRawBytes : kUserBytes) || !has_extents(rt)) return 0;
    const ModDiscExtent* e = find_disc_extent(rt, lba);
    if (e == nullptr) return 0;
    // Records carry no sync or header, so a user read skips just the 8 subheader bytes, while a
    // raw read must build the first 16 bytes itself.
    const uint8_t* record = e->records + size_t(lba - e->first_lba) * kRecordBytes;
    if (!raw) {
        std::memcpy(dst, record + 8, kUserBytes);
        return 1;
    }
    dst[0] = 0x00;
    std::memset(dst + 1, 0xFF, 10);
    dst[11] = 0x00;
    // The header holds absolute minute, second and frame in BCD: LBA 300000 gives 300150, that is
    // 66:42:00, stored as 0x66 0x42 0x00.
    const uint32_t msf = lba + 150;
    dst[12] = bcd(msf / 4500);
    dst[13] = bcd(msf / 75 % 60);
    dst[14] = bcd(msf % 75);
    dst[15] = 2;
    std::memcpy(dst + 16, record, kRecordBytes);
    return 1;
}

void mod_runtime_patch_disc_sector(uint32_t lba, int raw, uint8_t* data, uint32_t length) {
    RuntimeMods& rt = mod_runtime_state();
    if (rt.disc_patches_enabled) patch_committed_disc_sector(rt, lba, raw != 0, data, length);
}

// The extra one stands for data track 1, so added audio tracks are numbered from 2; 0 means that
// no tracks were added.
int mod_runtime_cdda_track_count(void) {
    const RuntimeMods& rt = mod_runtime_state();
    return rt.disc_patches_enabled && !rt.cdda_tracks.empty() ? 1 + int(rt.cdda_tracks.size()) : 0;
}

// Index 0 asks for the end of the last track. With two added tracks, 2 and 3 give their starts,
// while 1 and 4 give 0.
uint32_t mod_runtime_cdda_track_start(int index) {
    const RuntimeMods& rt = mod_runtime_state();
    if (!rt.disc_patches_enabled || rt.cdda_tracks.empty()) return 0;
    if (index == 0) return rt.cdda_tracks.back().first_lba + rt.cdda_tracks.back().count;
    if (index >= 2 && size_t(index - 2) < rt.cdda_tracks.size()) return rt.cdda_tracks[size_t(index - 2)].first_lba;
    return 0;
}

// A result of 1 means `dst` holds the sector. A result of 2 means `dst` is untouched and the
// caller must read *image_lba from the image: a track at 5000 with source 200 maps LBA 5010 to
// 210.
int mod_runtime_read_cdda_sector(uint32_t lba, uint8_t* dst, uint32_t capacity, uint32_t* image_lba) {
    const RuntimeMods& rt = mod_runtime_state();
    if (dst == nullptr || image_lba == nullptr || capacity < kRawBytes || !rt.disc_patches_enabled) return 0;
    const ModCddaTrack* t = find_track(rt, lba);
    if (t == nullptr) return 0;
    if (t->frames != nullptr) {
        std::memcpy(dst, t->frames + size_t(lba - t->first_lba) * kRawBytes, kRawBytes);
        return 1;
    }
    *image_lba = t->source_lba + (lba - t->first_lba);
    return 2;
}

void mod_runtime_enable_disc_patches(void) { mod_runtime_state().disc_patches_enabled = true; }

void mod_runtime_set_mounted_disc_resolver(const char* (*path)(void), int (*index)(void)) {
    g_mounted_disc_path = path;
    g_mounted_disc_index = index;
}

int psx_mod_mounted_disc(void) { return g_mounted_disc_index ? g_mounted_disc_index() : 0; }

} // extern "C"
