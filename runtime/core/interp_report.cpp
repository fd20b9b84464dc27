// interp_report.cpp — the interpreter coverage report and the preload fold at the game's entry.
#include "runtime/core/interp_report.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "runtime/core/dirty_ram_interp_neighbours.h"

namespace {

// Sums up interpreted guest code as JSON, with work done before the game's entry kept apart from
// work done after it. At that entry the running counters are copied into the preload summary, then
// the per-address table is added to it and its counts are cleared, after which the summary is
// closed. The running counters are never reset here, so the report subtracts the summary's copies
// to get the share since entry. The report reads only its input struct, not `s_preload`, so the
// caller has to fetch a copy of the summary and pass it in.
PsxInterpPreload s_preload;

// Indexed by reason, so the order must match the order in which the loader hook fills its miss
// arrays.
constexpr const char* kMissNames[kPsxInterpMissReasons] = {
    "miss_cached", "no_unit", "stale_bytes", "outside_window", "device_touch",
    "native_off",  "diff_gate", "rank",      "bad_entry",      "mod_entry_hook",
};
constexpr const char* kPlaceNames[3] = {"kernel", "text", "overlay"};

// The kernel test comes first and both upper bounds are exclusive, so a PC equal to `text_hi`
// gives 2, as does one between the kernel and the text. Addresses are compared as given, with no
// segment bits masked off: with `kernel_end` 0x10000, 0x0000FFFC gives 0 but 0x8000FFFC does not.
int place_of(uint32_t pc, uint32_t kernel_end, uint32_t text_lo, uint32_t text_hi) {
    if (pc < kernel_end) return 0;
    if (pc >= text_lo && pc < text_hi) return 1;
    return 2;
}

// Positional initialisation: the order must follow the fields of `PsxInterpCounters`.
PsxInterpCounters current_counters() {
    return {g_dirty_ram_blocks_run, g_dirty_ram_insns_run, g_dirty_ram_aborts, g_dirty_ram_guard_yields,
            g_dirty_ram_native_handoffs};
}

struct PlaceSums {
    uint32_t addresses[3] = {};
    uint64_t hits[3] = {};
    uint64_t entries[3] = {};
};

// `v` holds the five counters in the field order of `PsxInterpCounters`; `tail` is the comma
// needed when another member follows.
void put_counters(char* buf, int size, int* pos, const char* name, const uint64_t v[5], const char* tail) {
    put(buf, size, pos,
        "    \"%s\": {\"blocks_run\": %llu, \"insns_run\": %llu, \"aborts\": %llu, \"guard_yields\": %llu, "
        "\"native_handoffs\": %llu}%s\n",
        name, (unsigned long long)v[0], (unsigned long long)v[1], (unsigned long long)v[2],
        (unsigned long long)v[3], (unsigned long long)v[4], tail);
}

void put_misses(char* buf, int size, int* pos, const char* name, const uint64_t above[10],
                const uint64_t kernel[10], const char* tail) {
    put(buf, size, pos, "    \"%s\": {", name);
    const uint64_t* sets[2] = {above, kernel};
    const char* set_names[2] = {"above_kernel", "kernel"};
    for (int s = 0; s < 2; ++s) {
        put(buf, size, pos, "%s\"%s\": {", s ? ", " : "", set_names[s]);
        for (int i = 0; i < kPsxInterpMissReasons; ++i) {
            put(buf, size, pos, "%s\"%s\": %llu", i ? ", " : "", psx_interp_miss_reason_name(i),
                (unsigned long long)sets[s][i]);
        }
        put(buf, size, pos, "}");
    }
    put(buf, size, pos, "}%s\n", tail);
}

// Ends without a newline or comma, because both uses sit in the middle of the `per_address`
// object.
void put_places(char* buf, int size, int* pos, const uint32_t addresses[3], const uint64_t hits[3],
                const uint64_t entries[3]) {
    put(buf, size, pos, "{");
    for (int p = 0; p < 3; ++p) {
        put(buf, size, pos, "%s\"%s\": {\"addresses\": %u, \"hits\": %llu, \"entries\": %llu}", p ? ", " : "",
            kPlaceNames[p], addresses[p], (unsigned long long)hits[p], (unsigned long long)entries[p]);
    }
    put(buf, size, pos, "}");
}

}  // namespace

void put(char* buffer, int size, int* pos, const char* format, ...) {
    // Failure is sticky, so callers can chain calls and test the position once at the end.
    if (*pos < 0) return;
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(buffer + *pos, static_cast<size_t>(size - *pos), format, args);
    va_end(args);
    // `vsnprintf` returns the length the full text needs, without its terminator. With size 8 and
    // *pos 5, three bytes are left: two characters fit, while n == 3 already counts as overflow.
    if (n < 0 || n >= size - *pos) {
        *pos = -1;
        return;
    }
    *pos += n;
}

extern "C" {

// `misses` holds twice `kPsxInterpMissReasons` values, those above the kernel first. Values are
// copied, not added, so a repeated call before closing replaces the earlier ones; a null argument
// leaves its part as it was.
void psx_interp_preload_counters(PsxInterpPreload* preload, const PsxInterpCounters* counters,
                                 const uint64_t* misses) {
    // The counters keep running after entry; copying them into a closed summary would move the
    // baseline and shrink every "after entry" figure.
    if (!preload || preload->closed) return;
    if (counters) preload->counters = *counters;
    if (misses) {
        std::memcpy(preload->miss_above_kernel, misses, sizeof preload->miss_above_kernel);
        std::memcpy(preload->miss_kernel, misses + kPsxInterpMissReasons, sizeof preload->miss_kernel);
    }
}

// Adds to the sums already in `preload` and does not test `closed` itself, so the caller must pass
// a summary that has not been folded into before.
void psx_interp_preload_close(DirtyRamPcEntry* table, uint32_t count, uint32_t kernel_end, uint32_t text_lo,
                              uint32_t text_hi, uint64_t frame, PsxInterpPreload* preload) {
    if (!preload) return;
    for (uint32_t i = 0; table && i < count; ++i) {
        DirtyRamPcEntry& e = table[i];
        if (e.pc == 0 || e.hits == 0) continue;
        const int p = place_of(e.pc, kernel_end, text_lo, text_hi);
        ++preload->addresses[p];
        preload->hits[p] += e.hits;
        preload->entries[p] += e.entries;
        // The PC survives the reset, so the slot keeps its address while counting restarts from
        // zero. With zero hits, both this loop and the report skip it.
        const uint32_t pc = e.pc;
        e = DirtyRamPcEntry{};
        e.pc = pc;
    }
    preload->closed = 1;
    preload->frame = frame;
}

void dirty_ram_pc_table_game_load(void) {
    const PsxInterpCounters counters = current_counters();
    uint64_t misses[2 * kPsxInterpMissReasons] = {};
    // Without the loader hook the miss counts stay zero.
    if (g_psx_native_hooks.loader_get_miss_reasons)
        g_psx_native_hooks.loader_get_miss_reasons(misses, misses + kPsxInterpMissReasons);
    // This must come before the close, since a closed summary no longer accepts counters.
    psx_interp_preload_counters(&s_preload, &counters, misses);
    // Folds once: a second pass would count the game's own entries as preload and wipe them from
    // the table.
    if (!s_preload.closed) {
        psx_interp_preload_close(g_dirty_ram_pc_table, kDirtyRamPcTableSize, 0x10000, g_text_image_lo,
                                 g_overlay_region_floor, static_cast<uint32_t>(s_frame_count), &s_preload);
    }
}

void dirty_ram_pc_table_preload(PsxInterpPreload* out) {
    if (out) *out = s_preload;
}

// Gives 0 while the preload is open, and also when the counter has dropped below its baseline,
// where the unsigned subtraction would wrap. Closed, 150 against 100 gives 50 and 90 against 100
// gives 0.
uint64_t psx_interp_after_entry(uint64_t current, uint64_t preload_value, int closed) {
    return closed && current >= preload_value ? current - preload_value : 0;
}

const char* psx_interp_miss_reason_name(int index) {
    return index >= 0 && index < kPsxInterpMissReasons ? kMissNames[index] : "unknown";
}

// Returns the length without the terminator, or -1 for bad arguments or a buffer that is too
// small. The opening brace has no indent and no newline follows the closing one, so the object can
// be placed after a key.
int psx_interp_report_json(char* buf, int size, const PsxInterpReportInput* in) {
    if (!buf || !in || size < 1) return -1;
    buf[0] = '\0';

    // Walk the table: sums by place and the 32 hottest entries (by hits, ties by lower PC).
    constexpr int kHottest = 32;
    PlaceSums sums;
    // Points into the input table, which must stay unchanged until the entries are printed; only
    // the first `hot_count` elements are set.
    const DirtyRamPcEntry* hot[kHottest];
    int hot_count = 0;
    auto hotter = [](const DirtyRamPcEntry* a, const DirtyRamPcEntry* b) {
        return a->hits != b->hits ? a->hits > b->hits : a->pc < b->pc;
    };
    for (uint32_t i = 0; in->table && i < in->table_size; ++i) {
        const DirtyRamPcEntry* e = &in->table[i];
        if (e->pc == 0 || e->hits == 0) continue;
        const int p = place_of(e->pc, in->kernel_end, in->text_lo, in->text_hi);
        ++sums.addresses[p];
        sums.hits[p] += e->hits;
        sums.entries[p] += e->entries;
        // With the list full, an entry that does not beat the last one cannot belong in it.
        if (hot_count == kHottest && !hotter(e, hot[kHottest - 1])) continue;
        // Insertion from the end: a full list gives up its last element. With hits 9, 5, 3 and a
        // new 7, the 3 and the 5 move down and 7 lands at index 1.
        int k = hot_count < kHottest ? hot_count++ : kHottest - 1;
        while (k > 0 && hotter(e, hot[k - 1])) {
            hot[k] = hot[k - 1];
            --k;
        }
        hot[k] = e;
    }

    const PsxInterpPreload& pre = in->preload;
    const int closed = pre.closed;
    // `cur` and `pre_v` must list the counters in the same order, as they are subtracted by index
    // and printed by `put_counters`.
    const uint64_t cur[5] = {in->counters.blocks_run, in->counters.insns_run, in->counters.aborts,
                             in->counters.guard_yields, in->counters.native_handoffs};
    const uint64_t pre_v[5] = {pre.counters.blocks_run, pre.counters.insns_run, pre.counters.aborts,
                               pre.counters.guard_yields, pre.counters.native_handoffs};
    uint64_t after[5];
    for (int i = 0; i < 5; ++i) after[i] = psx_interp_after_entry(cur[i], pre_v[i], closed);

    int pos = 0;
    put(buf, size, &pos, "{\n");
    put(buf, size, &pos,
        "    \"text_guard\": {\"armed\": %d, \"lo\": \"0x%08X\", \"hi\": \"0x%08X\", \"native_blocked\": %llu, "
        "\"diverged_pages\": %u, \"exact_mismatches\": %llu, \"last_mismatch\": {\"range\": \"0x%08X\", "
        "\"len\": %u, \"at\": \"0x%08X\", \"live_byte\": %u, \"image_byte\": %u}},\n",
        in->tg_armed, in->tg_lo, in->tg_hi, (unsigned long long)in->tg_native_blocked, in->tg_diverged_pages,
        (unsigned long long)in->tg_exact_mismatches, in->tg_mismatch_range, in->tg_mismatch_len,
        in->tg_mismatch_at, in->tg_mismatch_live, in->tg_mismatch_image);
    put(buf, size, &pos, "    \"ranges\": {\"kernel_end\": \"0x%08X\", \"text_lo\": \"0x%08X\", \"text_hi\": \"0x%08X\"},\n",
        in->kernel_end, in->text_lo, in->text_hi);
    put_counters(buf, size, &pos, "interpreter", cur, ",");
    put_counters(buf, size, &pos, "interpreter_after_game_entry", after, ",");

    const uint32_t addresses = sums.addresses[0] + sums.addresses[1] + sums.addresses[2];
    put(buf, size, &pos, "    \"per_address\": {\"table_size\": %u, \"addresses\": %u, \"by_place\": ", in->table_size,
        addresses);
    put_places(buf, size, &pos, sums.addresses, sums.hits, sums.entries);
    put(buf, size, &pos, ", \"preload\": {\"game_started\": %d, \"frame\": %llu, \"addresses\": %u, \"by_place\": ",
        closed, (unsigned long long)pre.frame, pre.addresses[0] + pre.addresses[1] + pre.addresses[2]);
    put_places(buf, size, &pos, pre.addresses, pre.hits, pre.entries);
    // Until the game's entry, everything counted so far is preload, so the current counters stand
    // in for the summary's.
    const uint64_t* pre_shown = closed ? pre_v : cur;
    put(buf, size, &pos,
        ", \"interpreter\": {\"blocks_run\": %llu, \"insns_run\": %llu, \"aborts\": %llu, \"guard_yields\": %llu, "
        "\"native_handoffs\": %llu}}, \"hottest_max\": %d, \"hottest\": [",
        (unsigned long long)pre_shown[0], (unsigned long long)pre_shown[1], (unsigned long long)pre_shown[2],
        (unsigned long long)pre_shown[3], (unsigned long long)pre_shown[4], kHottest);
    for (int i = 0; i < hot_count; ++i) {
        const DirtyRamPcEntry* e = hot[i];
        put(buf, size, &pos,
            "%s\n      {\"pc\": \"0x%08X\", \"place\": \"%s\", \"hits\": %llu, \"entries\": %llu, \"insns\": %llu, "
            "\"last_caller_ra\": \"0x%08X\", \"unit_crc\": \"0x%08X\", \"unit_valid\": %u}",
            i ? "," : "", e->pc, kPlaceNames[place_of(e->pc, in->kernel_end, in->text_lo, in->text_hi)],
            (unsigned long long)e->hits, (unsigned long long)e->entries, (unsigned long long)e->insns,
            e->last_caller_ra, e->unit_crc, e->unit_valid);
    }
    // Closes the array and the `per_address` object; an empty list stays on one line.
    put(buf, size, &pos, hot_count ? "\n    ]},\n" : "]},\n");

    uint64_t after_above[10], after_kernel[10];
    for (int i = 0; i < kPsxInterpMissReasons; ++i) {
        after_above[i] = psx_interp_after_entry(in->miss_above_kernel[i], pre.miss_above_kernel[i], closed);
        after_kernel[i] = psx_interp_after_entry(in->miss_kernel[i], pre.miss_kernel[i], closed);
    }
    put_misses(buf, size, &pos, "loader_miss", in->miss_above_kernel, in->miss_kernel, ",");
    put_misses(buf, size, &pos, "loader_miss_after_game_entry", after_above, after_kernel, ",");
    // The last member, hence the empty tail: JSON allows no trailing comma.
    put_misses(buf, size, &pos, "loader_miss_preload", closed ? pre.miss_above_kernel : in->miss_above_kernel,
               closed ? pre.miss_kernel : in->miss_kernel, "");
    put(buf, size, &pos, "  }");

    // Overflow leaves cut-off text behind, so the buffer is emptied to keep a partial object from
    // being used.
    if (pos < 0) {
        buf[0] = '\0';
        return -1;
    }
    return pos;
}

}  // extern "C"
