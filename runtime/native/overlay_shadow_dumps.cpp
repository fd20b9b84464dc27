// overlay_shadow_dumps.cpp — the loader's JSON dumps and status queries (see overlay_shadow.h).
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "runtime/native/overlay_cache.h"
#include "runtime/native/overlay_dispatch.h"
#include "runtime/native/overlay_loader.h"
#include "runtime/native/overlay_manifest.h"
#include "runtime/native/overlay_shadow.h"

namespace {

using ull = unsigned long long;

// One JSON text in a caller's buffer: an opening text, records separated by commas, and a closing
// text known in advance. A record goes in only when it and the closing text still fit (with the
// terminating NUL), and none once fewer than `budget` bytes remain; a buffer too small for the
// opening and closing texts gets the empty text.
class JsonDump {
public:
    JsonDump(char* buffer, size_t size, size_t budget) : buf_(buffer), size_(buffer ? size : 0), budget_(budget) {
        if (size_) buf_[0] = '\0';
    }
    bool begin(const char* open, const char* close) {
        const size_t n = std::strlen(open);
        close_len_ = std::strlen(close);
        if (close_len_ >= sizeof close_ || n + close_len_ + 1 > size_) return false;
        std::memcpy(close_, close, close_len_);
        std::memcpy(buf_, open, n);
        pos_ = n;
        open_ = true;
        return true;
    }
    bool room() const { return open_ && size_ - pos_ >= budget_; }
    // False when the record does not fit before the closing text.
    bool add(const char* record, size_t n) {
        const size_t comma = items_ ? 1 : 0;
        if (!open_ || pos_ + comma + n + close_len_ + 1 > size_) return false;
        if (comma) buf_[pos_++] = ',';
        std::memcpy(buf_ + pos_, record, n);
        pos_ += n;
        ++items_;
        return true;
    }
    int finish() {
        if (!open_) return 0;
        std::memcpy(buf_ + pos_, close_, close_len_);
        pos_ += close_len_;
        buf_[pos_] = '\0';
        return int(pos_);
    }

private:
    char* buf_;
    size_t size_, budget_, pos_ = 0, close_len_ = 0;
    char close_[192];
    bool open_ = false;
    int items_ = 0;
};

// A formatted text of at most N-1 characters; its length, or 0 when it would not fit.
template <size_t N>
size_t format(char (&out)[N], const char* fmt, ...) __attribute__((format(printf, 2, 3)));
template <size_t N>
size_t format(char (&out)[N], const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    const int n = std::vsnprintf(out, N, fmt, args);
    va_end(args);
    return n > 0 && size_t(n) < N ? size_t(n) : 0;
}

// The CRC of a function's ranges now, and whether it is the expected one (0 and no match when a
// range lies outside RAM).
struct LiveCheck {
    uint32_t live = 0;
    int match = 0;
};
LiveCheck live_check(const uint32_t* starts, const uint32_t* lengths, int count, uint32_t expected) {
    LiveCheck c;
    if (overlay_ranges_live_crc(starts, lengths, count, &c.live)) c.match = c.live == expected;
    else c.live = 0;
    return c;
}

const char* const kRegNames[32] = {"zero", "at", "v0", "v1", "a0", "a1", "a2", "a3", "t0", "t1", "t2",
                                   "t3",   "t4", "t5", "t6", "t7", "s0", "s1", "s2", "s3", "s4", "s5",
                                   "s6",   "s7", "t8", "t9", "k0", "k1", "gp", "sp", "fp", "ra"};

void copy_text(char* out, size_t size, const char* text) {
    if (!out || size == 0) return;
    std::snprintf(out, size, "%s", text ? text : "");
}

}  // namespace

extern "C" {

int overlay_loader_dump_shadow(char* buffer, size_t size) {
    const OverlayShadowStats& s = g_overlay_shadow_stats;
    JsonDump out(buffer, size, 200);
    char open[512];
    if (!format(open,
                "{\"diff_mode\":%d,\"shadow_calls\":%llu,\"divergences\":%llu,\"skipped_device\":%llu,"
                "\"interior_gated\":%llu,\"in_shadow\":%d,\"native_exec\":%d,\"escapes\":%llu,\"escapes_native\":%llu,"
                "\"records\":[",
                overlay_shadow_diff_mode(), ull(s.comparisons), ull(s.divergences), ull(s.skipped),
                ull(s.interior_gated), overlay_shadow_running(), overlay_loader_get_native_exec(), ull(s.escapes),
                ull(s.escapes_native)) ||
        !out.begin(open, "]}"))
        return 0;
    int count = 0;
    const OverlayDivergence* records = overlay_shadow_divergences(&count);
    for (int i = 0; i < count && out.room(); ++i) {
        const OverlayDivergence& d = records[i];
        char rec[640];
        const size_t n = format(
            rec,
            "{\"seq\":%llu,\"addr\":\"0x%08X\",\"kind\":%d,\"index\":%d,\"reg\":%d,\"reg_native\":\"0x%08X\","
            "\"reg_interp\":\"0x%08X\",\"hi\":%d,\"lo\":%d,\"ram_off\":%lld,\"ram_native\":\"0x%08X\","
            "\"ram_interp\":\"0x%08X\",\"cycle_native\":%llu,\"cycle_interp\":%llu,\"trace_ops\":%u,\"replay_ops\":%u,"
            "\"trace_kind\":%d,\"trace_pc\":\"0x%08X\",\"trace_addr\":\"0x%08X\",\"trace_expected\":\"0x%08X\","
            "\"trace_actual\":\"0x%08X\"}",
            ull(d.seq), d.entry, d.kind, d.index, d.reg, d.reg_native, d.reg_interp, d.hi, d.lo,
            static_cast<long long>(d.ram_off), d.ram_native, d.ram_interp, ull(d.cycles_native), ull(d.cycles_interp),
            d.trace_ops, d.replay_ops, d.trace_kind, d.trace_pc, d.trace_addr, d.trace_expected, d.trace_actual);
        if (!n || !out.add(rec, n)) break;
    }
    return out.finish();
}

int overlay_loader_dump_shadow_detail(char* buffer, size_t size) {
    const OverlayFirstDivergence& f = g_overlay_first_divergence;
    JsonDump out(buffer, size, 0);
    char open[96], close[192];
    if (!format(open, "{\"captured\":%d,\"addr\":\"0x%08X\",\"regs\":[", f.captured, f.entry) ||
        !format(close,
                "],\"hi\":{\"native\":\"0x%08X\",\"interp\":\"0x%08X\"},"
                "\"lo\":{\"native\":\"0x%08X\",\"interp\":\"0x%08X\"}}",
                f.native_hi, f.interp_hi, f.native_lo, f.interp_lo) ||
        !out.begin(open, close))
        return 0;
    for (int r = 0; r < 32; ++r) {
        if (f.native_gpr[r] == f.interp_gpr[r]) continue;
        char rec[128];
        const size_t n = format(rec, "{\"r\":%d,\"name\":\"%s\",\"native\":\"0x%08X\",\"interp\":\"0x%08X\"}", r,
                                kRegNames[r], f.native_gpr[r], f.interp_gpr[r]);
        if (!n || !out.add(rec, n)) break;
    }
    return out.finish();
}

int overlay_loader_dump_native_ring(char* buffer, size_t size) {
    const OverlayDispatchStats& s = g_overlay_dispatch_stats;
    JsonDump out(buffer, size, 140);
    char open[256];
    if (!format(open,
                "{\"native_exec\":%d,\"calls_total\":%llu,\"would_run\":%llu,\"in_progress\":\"0x%08X\","
                "\"recent\":[",
                overlay_loader_get_native_exec(), ull(s.calls_started), ull(s.would_run),
                overlay_loader_native_inprogress()) ||
        !out.begin(open, "]}"))
        return 0;
    uint32_t position = 0;
    const OverlayNativeCall* ring = overlay_native_ring(&position);
    for (int k = 1; k <= kOverlayNativeRing && out.room(); ++k) {
        const OverlayNativeCall& e = ring[(position - uint32_t(k)) & (kOverlayNativeRing - 1)];
        if (e.seq == 0) break;
        char rec[160];
        const size_t n =
            format(rec, "{\"addr\":\"0x%08X\",\"crc\":\"0x%08X\",\"frame\":%u,\"seq\":%llu,\"returned\":%u}", e.pc,
                   e.crc, e.frame, ull(e.seq), e.returned);
        if (!n || !out.add(rec, n)) break;
    }
    return out.finish();
}

namespace {

// The members both candidate dumps share, from "state" to "diff_passes".
size_t candidate_fields(char (&rec)[320], const char* head, const OverlayCandidate& c, const char* tail) {
    const LiveCheck live = live_check(c.range_start, c.range_len, c.range_count, c.crc);
    return format(rec,
                  "%s\"state\":%d,\"nranges\":%d,\"crc\":\"0x%08X\",\"live\":\"0x%08X\",\"match\":%d,\"val_gen\":%u,"
                  "\"gen\":%u,\"dll\":%u,\"diff_passes\":%u%s}",
                  head, c.state, c.range_count, c.crc, live.live, live.match, c.gen_sum,
                  overlay_ranges_pagegen_sum(c.range_start, c.range_len, c.range_count), c.dll, c.diff_passes, tail);
}

}  // namespace

int overlay_loader_dump_candidates(char* buffer, size_t size) {
    JsonDump out(buffer, size, 160);
    if (!out.begin("[", "]")) return 0;
    for (int i = 0; i < overlay_candidate_count() && out.room(); ++i) {
        const OverlayCandidate& c = *overlay_candidate(i);
        char head[48], rec[320];
        format(head, "{\"addr\":\"0x%08X\",", c.entry);
        const size_t n = candidate_fields(rec, head, c, "");
        if (!n || !out.add(rec, n)) break;
    }
    return out.finish();
}

int overlay_loader_dump_candidates_at(uint32_t pc, char* buffer, size_t size) {
    const uint32_t phys = pc & kOverlayPhysMask;
    JsonDump out(buffer, size, 180);
    if (!out.begin("[", "]")) return 0;
    for (int i = overlay_exact_first(phys); i >= 0 && out.room(); i = overlay_candidate(i)->next) {
        const OverlayCandidate& c = *overlay_candidate(i);
        if (c.entry != phys) continue;
        char head[96], tail[32], rec[320];
        format(head, "{\"index\":%d,\"addr\":\"0x%08X\",\"seg\":\"0x%08X\",", i, c.entry, c.segment);
        format(tail, ",\"device_touch\":%d", c.device_touch);
        const size_t n = candidate_fields(rec, head, c, tail);
        if (!n || !out.add(rec, n)) break;
    }
    return out.finish();
}

int overlay_loader_dump_lazy_at(uint32_t pc, char* buffer, size_t size) {
    const uint32_t phys = pc & kOverlayPhysMask;
    JsonDump out(buffer, size, 320);
    char open[64];
    if (!format(open, "{\"recovered_region\":\"0x%08X\",\"entries\":[", overlay_region_base(phys)) ||
        !out.begin(open, "]}"))
        return 0;
    for (int row = overlay_lazy_hash_head(phys); row >= 0 && out.room();) {
        const OverlayLazyRow& r = *overlay_lazy_row(row);
        const int li = row;
        row = r.next_same_hash;
        if ((r.fn.entry & kOverlayPhysMask) != phys) continue;
        const OverlayCacheRecord& rec = *overlay_cache_record(r.cache_index);
        const char* slash = std::strrchr(rec.path, '/');
        const bool contains = overlay_entry_contains(r.fn, phys);
        const LiveCheck live = live_check(r.fn.range_start, r.fn.range_len, r.fn.range_count, r.fn.crc);
        char text[1024];
        const size_t n = format(text,
                                "{\"li\":%d,\"ci\":%d,\"region\":\"0x%08X\",\"entry\":\"0x%08X\",\"file\":\"%s\","
                                "\"funcs\":%d,\"indexed\":%d,\"loaded\":%d,\"crc\":\"0x%08X\",\"live\":\"0x%08X\","
                                "\"match\":%d,\"contains\":%d}",
                                li, r.cache_index, rec.region, r.fn.entry, slash ? slash + 1 : rec.path,
                                rec.manifest_entries, rec.indexed_entries, overlay_cache_record_loaded(r.cache_index),
                                r.fn.crc, live.live, live.match, contains ? 1 : 0);
        if (!n || !out.add(text, n)) break;
    }
    return out.finish();
}

void overlay_loader_get_status(int* active, uint32_t* valid, uint32_t* regions_tried, char* cache_root,
                               size_t root_size, char* game_id, size_t game_size, uint32_t* regions, int capacity,
                               int* regions_copied, uint32_t* last_crc, int* last_file_found) {
    int count = 0;
    const uint32_t* tried = overlay_dispatch_regions(&count);
    if (active) *active = overlay_loader_active();
    if (valid) *valid = overlay_loader_registered_count();
    if (regions_tried) *regions_tried = uint32_t(count);
    copy_text(cache_root, root_size, overlay_cache_root());
    copy_text(game_id, game_size, overlay_cache_game_id());
    int copied = 0;
    for (; regions && copied < count && copied < capacity; ++copied) regions[copied] = tried[copied];
    if (regions_copied) *regions_copied = copied;
    if (last_crc) *last_crc = g_overlay_loader_stats.last_crc;
    if (last_file_found) *last_file_found = g_overlay_dispatch_stats.last_file_found;
}

void overlay_loader_get_counters(uint32_t* dlls, uint64_t* invalidations, uint32_t* no_manifest, uint64_t* native,
                                 uint64_t* interpreted, uint64_t* blocked_stale, uint32_t* selfmod_pc,
                                 uint32_t* selfmod_address, uint32_t* selfmod_size, uint32_t* dlls_again,
                                 uint64_t* revalidations) {
    const OverlayDispatchStats& d = g_overlay_dispatch_stats;
    if (dlls) *dlls = uint32_t(overlay_loader_dll_count());
    if (invalidations) *invalidations = g_overlay_loader_stats.invalidations;
    if (no_manifest) *no_manifest = g_overlay_loader_stats.no_manifest;
    if (native) *native = d.native;
    if (interpreted) *interpreted = d.interpreted;
    if (blocked_stale) *blocked_stale = d.blocked_stale;
    if (selfmod_pc) *selfmod_pc = d.selfmod_pc;
    if (selfmod_address) *selfmod_address = d.selfmod_address;
    if (selfmod_size) *selfmod_size = d.selfmod_size;
    if (dlls_again) *dlls_again = uint32_t(overlay_loader_dll_count());
    if (revalidations) *revalidations = d.revalidations;
}

void overlay_loader_get_reload_debug(uint32_t* valid, uint32_t* selfmod, uint32_t* candidates, uint32_t* dlls,
                                     uint32_t* last_crc, uint64_t* rehashes, uint64_t* rehash_misses,
                                     uint32_t* last_crc_again) {
    const OverlayLoaderStats& s = g_overlay_loader_stats;
    if (valid) *valid = overlay_loader_registered_count();
    if (selfmod) *selfmod = g_overlay_dispatch_stats.selfmod_blacklisted;
    if (candidates) *candidates = uint32_t(overlay_candidate_count());
    if (dlls) *dlls = uint32_t(overlay_loader_dll_count());
    if (last_crc) *last_crc = s.last_crc;
    if (rehashes) *rehashes = s.rehashes;
    if (rehash_misses) *rehash_misses = s.rehash_misses;
    if (last_crc_again) *last_crc_again = s.last_crc;
}

void overlay_loader_get_load_timing(uint64_t* total_us, uint64_t* largest_us, uint64_t* last_us) {
    const OverlayLoaderStats& s = g_overlay_loader_stats;
    if (total_us) *total_us = s.load_us_total;
    if (largest_us) *largest_us = s.load_us_max;
    if (last_us) *last_us = s.load_us_last;
}

uint64_t overlay_loader_gen_fastpath(void) { return g_overlay_loader_stats.gen_fastpath; }
int overlay_loader_lazy_manifest_count(void) { return overlay_lazy_row_count(); }
int overlay_loader_lazy_manifest_overflow(void) { return overlay_lazy_overflow(); }
uint64_t overlay_loader_candidate_overflow(void) { return g_overlay_loader_stats.candidate_overflow; }
uint32_t overlay_loader_pair_aliases(void) { return g_overlay_loader_stats.pair_aliases; }

uint32_t psx_overlay_resident_crc_at(uint32_t, uint32_t* word) {
    if (word) *word = 0;
    return g_overlay_loader_stats.last_crc;
}

int overlay_loader_has_cached_crc(uint32_t region, uint32_t name_crc) {
    for (int ci = 0; ci < overlay_cache_count(); ++ci) {
        const OverlayCacheRecord& rec = *overlay_cache_record(ci);
        if (rec.region != region || rec.name_crc != name_crc || !rec.manifest_parsed || rec.load_failed ||
            rec.manifest_entries <= 0 || rec.indexed_entries != rec.manifest_entries)
            continue;
        bool all = true;
        for (int row = overlay_lazy_module_head(ci); row >= 0 && all;) {
            const OverlayLazyRow& r = *overlay_lazy_row(row);
            all = overlay_ranges_match(r.fn.range_start, r.fn.range_len, r.fn.range_count, r.fn.crc, nullptr);
            row = r.next_same_module;
        }
        if (all) return 1;
    }
    return 0;
}

}  // extern "C"
