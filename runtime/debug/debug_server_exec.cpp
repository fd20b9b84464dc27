// debug_server_exec.cpp — the debug server's commands on interpreted guest code: the interpreter's
// counters, per-entry table and page bitmaps, its last refusal, its block, flow and instruction logs
// and their gate, the one-shot break range of written-RAM blocks, the cycle watch and the PC probes.
//
// The block observer and the state of the break, the watch and the probes are
// debug_block_observer.cpp; these handlers only set and format them.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/core/dirty_ram.h"
#include "runtime/core/dirty_ram_interp.h"
#include "runtime/debug/debug_block_observer.h"
#include "runtime/debug/debug_dump_text.h"
#include "runtime/debug/debug_server_commands.h"
#include "runtime/debug/debug_server_control.h"

extern "C" {
// The instruction-log gate the "dirty_insn_gate" command sets.
uint32_t g_insn_gate_lo = 0;
// Both gate bounds start at zero and have C linkage, so other units can refer to them by their
// plain names.
uint32_t g_insn_gate_hi = 0;
}

namespace {

// Whatever the parser leaves in v is dropped when it reports failure, so the caller gets exactly
// its fallback for an absent or unreadable argument.
uint32_t hex_arg_or(const char* line, const char* key, uint32_t fallback) {
    uint32_t v = fallback;
    return dump_arg_hex(line, key, &v) ? v : fallback;
}

// One entry takes at most 13 characters, comma included, so a string at the 65471 limit ends at
// 65484. The limit is on the whole reply, not on this array: if earlier parts have already passed
// it, nothing is appended and the array stays empty but well formed, since the caller writes the
// brackets.
void append_bitmap(std::string& s, uint32_t (*word)(uint32_t), uint32_t count) {
    for (uint32_t i = 0; i < count && s.size() <= 65471; ++i) text_appendf(s, "%s\"0x%08X\"", i ? "," : "", word(i));
}

}  // namespace

void debug_cmd_dirty_ram_stats(int id, const char* line) {
    // The mask drops the top three address bits, so the mirrored segments compare equal:
    // 0x80044580 and 0xA0044580 both become 0x00044580. The table's pc gets the same mask before
    // it is compared.
    const uint32_t lo = hex_arg_or(line, "lo", 0) & 0x1FFFFFFF;
    // The upper bound is exclusive. Without an argument it becomes 0x1FFFFFFF after masking.
    const uint32_t hi = hex_arg_or(line, "hi", 0xFFFFFFFFu) & 0x1FFFFFFF;
    const int skip = json_get_int(line, "skip", 0);
    std::string s;
    // Reserving the size up front avoids repeated reallocation. The two size limits used below,
    // 63487 for rows and 65471 for bitmap words, both lie under it.
    s.reserve(65536);
    text_appendf(s,
            "{\"id\":%d,\"ok\":true,\"blocks_run\":%llu,\"insns_run\":%llu,\"aborts\":%llu,\"guard_yields\":%llu,"
            "\"native_handoffs\":%llu,\"dirty_bitmap\":\"0x%08X\",\"per_pc\":[",
            id, (unsigned long long)g_dirty_ram_blocks_run, (unsigned long long)g_dirty_ram_insns_run,
            (unsigned long long)g_dirty_ram_aborts, (unsigned long long)g_dirty_ram_guard_yields,
            (unsigned long long)g_dirty_ram_native_handoffs, dirty_ram_get_bitmap());
    int matching = 0, emitted = 0;
    // The scan runs to the end of the table even when the reply has no room left, because
    // per_pc_matching must count the rows that were not sent too.
    for (uint32_t i = 0; i < kDirtyRamPcTableSize; ++i) {
        const DirtyRamPcEntry& e = g_dirty_ram_pc_table[i];
        const uint32_t phys = e.pc & 0x1FFFFFFF;
        // A zero pc or a zero hit count drops the slot before it is counted, so such slots do not
        // shift the paging.
        if (e.pc == 0 || e.hits == 0 || phys < lo || phys >= hi) continue;
        // The increment happens for each matching row, whether it is sent or not. With skip 2, the
        // rows that see 0 and 1 are passed over and the third is the first sent. Since the string
        // never shrinks, once the size test fails no later row gets in; the rows sent are
        // therefore contiguous and the next page starts at skip plus emitted. The limit leaves
        // 1984 characters below the bitmap limit, less what the last row overruns.
        if (matching++ < skip || s.size() > 63487) continue;
        // The comma depends on the rows emitted, not on the table index, as the first row sent can
        // come from any slot.
        text_appendf(s,
                "%s{\"pc\":\"0x%08X\",\"hits\":%llu,\"insns\":%llu,\"entries\":%llu,\"occ_crc\":\"0x%08X\","
                "\"occ_ok\":%u,\"ext_ra\":\"0x%08X\"}",
                emitted ? "," : "", e.pc, (unsigned long long)e.hits, (unsigned long long)e.insns,
                (unsigned long long)e.entries, e.unit_crc, unsigned(e.unit_valid), e.last_caller_ra);
        ++emitted;
    }
    // Reports the rows really passed over: skip 10 with 4 matches gives 4, and a negative skip
    // gives 0. A client finds what is left as matching minus skipped minus emitted.
    const int skipped = skip < 0 ? 0 : (skip < matching ? skip : matching);
    text_appendf(s, "],\"per_pc_matching\":%d,\"per_pc_skipped\":%d,\"per_pc_emitted\":%d,\"dirty_bitmap_words\":[",
            matching, skipped, emitted);
    const uint32_t words = dirty_ram_get_bitmap_word_count();
    append_bitmap(s, dirty_ram_get_bitmap_word, words);
    uint64_t mismatches = 0;
    // The order of the five words is fixed by the format below: range, length, mismatch address,
    // live value, reference value.
    uint32_t rec[5] = {};
    dirty_ram_text_exact_mismatch_stats(&mismatches, rec);
    text_appendf(s,
            "],\"text_native_blocked\":%llu,\"text_diverged_pages\":%u,\"text_exact_mismatches\":%llu,"
            "\"text_exact_last_range\":\"0x%08X\",\"text_exact_last_len\":%u,\"text_exact_last_mismatch\":\"0x%08X\","
            "\"text_exact_last_live\":%u,\"text_exact_last_ref\":%u,\"text_modified_bitmap_words\":[",
            (unsigned long long)dirty_ram_text_native_blocked(), dirty_ram_text_diverged_pages(),
            (unsigned long long)mismatches, rec[0], rec[1], rec[2], rec[3], rec[4]);
    append_bitmap(s, dirty_ram_text_modified_bitmap_word, words);
    s += "],\"text_diverged_bitmap_words\":[";
    // This bitmap comes last, so it is the first to lose words when the reply grows long.
    append_bitmap(s, dirty_ram_text_diverged_bitmap_word, words);
    // The closing text is added without a size test, so a shortened reply still ends as complete
    // JSON.
    s += "]}\n";
    debug_server_send_line(s.c_str());
}

void debug_cmd_dirty_ram_unsupported(int id, const char*) {
    const DirtyRamUnsupported& u = dirty_ram_last_unsupported();
    char reason[256];
    // A null reason becomes an empty string, and the text is escaped because it is placed between
    // JSON quotes.
    json_escape_string(reason, sizeof reason, u.reason ? u.reason : "");
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"aborts\":%llu,\"midblock\":%llu,\"entry\":\"0x%08X\","
                          "\"entry_ra\":\"0x%08X\",\"entry_sp\":\"0x%08X\",\"entry_insns\":%u,\"last_pc\":\"0x%08X\","
                          "\"last_insn\":\"0x%08X\",\"reason\":\"%s\"}\n",
                          id, (unsigned long long)g_dirty_ram_aborts, (unsigned long long)u.midblock_aborts, u.entry_pc,
                          u.entry_ra, u.entry_sp, unsigned(u.insns_before), u.pc, u.word, reason);
}

// No code of the interpreter writes a block, flow or instruction record: the logs answer with no
// record, in the shape a client reads.
void debug_cmd_dirty_block_log(int id, const char* line) {
    // The bounds select nothing here; they are echoed so that the client sees the range it asked
    // for, or the full range by default.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"available\":0,\"target_lo\":\"0x%08X\","
                          "\"target_hi\":\"0x%08X\",\"entries\":[],\"emitted\":0}\n",
                          id, hex_arg_or(line, "target_lo", 0), hex_arg_or(line, "target_hi", 0xFFFFFFFFu));
}

void debug_cmd_dirty_flow_log(int id, const char* line) { debug_cmd_dirty_block_log(id, line); }

// Any non-zero changed_only is echoed as 1.
void debug_cmd_dirty_insn_log(int id, const char* line) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"available\":0,\"pc_lo\":\"0x%08X\","
                          "\"pc_hi\":\"0x%08X\",\"changed_only\":%d,\"entries\":[],\"emitted\":0}\n",
                          id, hex_arg_or(line, "pc_lo", 0), hex_arg_or(line, "pc_hi", 0xFFFFFFFFu),
                          json_get_int(line, "changed_only", 0) ? 1 : 0);
}

namespace {

// Writes an empty JSON array to the requested file, so a client that loads the dump gets a valid
// document with no entries.
void dump_empty_log(int id, const char* line, const char* fallback) {
    char path[512];
    // An absent and an empty path are treated alike. The fallback is a bare file name, so it
    // resolves against the working directory.
    if (!json_get_str(line, "path", path) || !path[0]) std::snprintf(path, sizeof path, "%s", fallback);
    // The check covers the fallback as well, and it has to come before the open, because mode "w"
    // truncates an existing file at once.
    if (!debug_path_allowed(path)) {
        debug_server_send_error(id, "path refused");
        return;
    }
    FILE* f = std::fopen(path, "w");
    if (!f) {
        debug_server_send_error(id, "open failed");
        return;
    }
    std::fputs("[]\n", f);
    std::fclose(f);
    // The path holds at most 511 characters. Even if each were a quote or backslash, escaped to
    // two, the result is 1022 plus the terminator and fits.
    char echo[1100];
    json_escape_string(echo, sizeof echo, path);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"file\":\"%s\",\"entries\":0}\n", id, echo);
}

}  // namespace

void debug_cmd_dirty_insn_dump_file(int id, const char* line) { dump_empty_log(id, line, "dirty_insn_log.json"); }
void debug_cmd_dirty_block_dump_file(int id, const char* line) { dump_empty_log(id, line, "dirty_block_log.json"); }

// The parse results are ignored, so leaving out a bound is not an error. The reply prints the
// globals as they stand afterwards.
void debug_cmd_dirty_insn_gate(int id, const char* line) {
    dump_arg_hex(line, "lo", &g_insn_gate_lo);
    dump_arg_hex(line, "hi", &g_insn_gate_hi);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"gate_lo\":\"0x%08X\",\"gate_hi\":\"0x%08X\"}\n", id, g_insn_gate_lo,
                          g_insn_gate_hi);
}

// Both bounds are required and are compared as sent, without the segment mask: 0x80044580 to
// 0x80044584 is accepted, equal bounds are refused. The break is armed after all three checks, so
// a refused request does not touch the one already set.
void debug_cmd_dirty_break_range(int id, const char* line) {
    uint32_t lo = 0, hi = 0;
    if (!dump_arg_hex(line, "lo", &lo)) return debug_server_send_error(id, "missing lo");
    if (!dump_arg_hex(line, "hi", &hi)) return debug_server_send_error(id, "missing hi");
    if (lo >= hi) return debug_server_send_error(id, "invalid range");
    dirty_break_arm(lo, hi);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"active\":true,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\"}", id, lo, hi);
}

void debug_cmd_dirty_break_clear(int id, const char*) {
    dirty_break_disarm();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

// The values come straight from the observer's state, except "paused", which is a constant in the
// format.
void debug_cmd_dirty_break_state(int id, const char*) {
    const DirtyBreakState& b = *dirty_break_state();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"active\":%s,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\",\"hits\":%llu,"
                          "\"target\":\"0x%08X\",\"ra\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"a2\":\"0x%08X\","
                          "\"a3\":\"0x%08X\",\"sp\":\"0x%08X\",\"frame\":%u,\"paused\":false}",
                          id, b.active ? "true" : "false", b.lo, b.hi, (unsigned long long)b.hits, b.target, b.ra, b.a0,
                          b.a1, b.a2, b.a3, b.sp, b.frame);
}

// ---- PC probes -----------------------------------------------------------------------------------

namespace {

// The preset lists of "qv_intro" (guest virtual addresses): 2 to 5 by number, list 1 for any other
// value.
const uint32_t kPreset1[] = {0x80044580, 0x80044C80, 0x80044CB0, 0x80044CDC, 0x80044D10,
                             0x80044D18, 0x80044DA4, 0x80044E58, 0x80044EC8};
const uint32_t kPreset2[] = {0x80044580, 0x800440A0, 0x80044120, 0x80044154,
                             0x800441A8, 0x800441C0, 0x80044268, 0x80044DA4};
const uint32_t kPreset3[] = {0x8006A52C, 0x8006A564, 0x8006A57C, 0x8006A590,
                             0x8006A5B4, 0x8006A610, 0x8006A69C, 0x8006A6B8};
const uint32_t kPreset4[] = {0x8006A608, 0x80023094, 0x80053E10, 0x800440A0, 0x80044580,
                             0x800441A8, 0x80052F98, 0x800444EC, 0x80044DA4};
const uint32_t kPreset5[] = {0x8006AAF0, 0x8006AB58, 0x8006ACE0, 0x8006A52C,
                             0x8006A608, 0x8006AE90, 0x8006AD20, 0x80044580};

// The list length is deduced from the array, so the presets may differ in size; lists 1 and 4 hold
// nine addresses, the others eight.
template <size_t N>
void add_all(const uint32_t (&list)[N]) {
    for (uint32_t pc : list) pc_probe_add(pc);
}

}  // namespace

void debug_cmd_pc_probe_arm(int id, const char* line) {
    // The reset must come before the sample limit and the addresses are set. It also runs before
    // any argument is read, so a request that ends in the error below has already reset the
    // earlier probes.
    pc_probe_reset();
    const int n = json_get_int(line, "n", 32);
    // The limit is clamped to 1 through 64 before the unsigned cast, so a negative n cannot turn
    // into a huge value: -5 gives 1, 200 gives 64, and no argument gives 32.
    pc_probe_set_sample_max(uint32_t(n < 1 ? 1 : n > 64 ? 64 : n));
    const int qv = json_get_int(line, "qv_intro", 0);
    switch (qv) {
    // Zero is also the value for an absent argument, so a request with just "pcs" adds no preset.
    case 0: break;
    case 2: add_all(kPreset2); break;
    case 3: add_all(kPreset3); break;
    case 4: add_all(kPreset4); break;
    case 5: add_all(kPreset5); break;
    default: add_all(kPreset1); break;
    }
    char pcs[512];
    // These addresses are added to the chosen preset, not used in place of it.
    if (json_get_str(line, "pcs", pcs) && pcs[0]) pc_probe_parse_list(pcs);
    // Arming fails when neither source produced a probe, for example when qv_intro is zero and pcs
    // is empty.
    if (!pc_probe_arm_if_any()) return debug_server_send_error(id, "pc_probe_arm needs pcs=... and/or qv_intro=1..5");
    const PcProbeState& p = *pc_probe_state();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"armed\":1,\"n_pcs\":%d,\"sample_max\":%u,\"qv_intro\":%d}", id, p.n,
                          p.sample_max, qv);
}

// The reply is one JSON object sent in pieces: head, slots, samples, tail. Once the head is out
// there must be no early return or error reply, or the client is left with an unclosed object.
void debug_cmd_pc_probe_dump(int id, const char*) {
    const PcProbeState& p = *pc_probe_state();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"armed\":%d,\"n_pcs\":%d,\"sample_max\":%u,\"samples_n\":%u,\"slots\":[",
                          id, p.armed, p.n, p.sample_max, p.sample_n);
    for (int i = 0; i < p.n; ++i) {
        const PcProbeSlot& s = p.slots[i];
        debug_server_send_fmt("%s{\"pc\":\"0x%08X\",\"count\":%llu,\"t0_zero\":%u,\"t0_nonzero\":%u,\"last_t0\":\"0x%08X\","
                              "\"last_fp\":\"0x%08X\",\"last_v0\":\"0x%08X\",\"last_mode\":\"0x%08X\",\"last_depth\":\"0x%08X\","
                              "\"last_ot_base\":\"0x%08X\",\"last_ot_index\":\"0x%08X\",\"last_frame\":%u}",
                              i ? "," : "", s.pc, (unsigned long long)s.count, s.t0_zero, s.t0_nonzero, s.last_t0,
                              s.last_fp, s.last_v0, s.last_mode, s.last_depth, s.last_ot_base, s.last_ot_index,
                              s.last_frame);
    }
    debug_server_send_line("],\"samples\":[");
    // The second test keeps the index within kPcProbeSamples whatever the counter says. The head
    // prints the raw counter, so the list can be shorter than samples_n if the counter goes past
    // that size.
    for (uint32_t i = 0; i < p.sample_n && i < uint32_t(kPcProbeSamples); ++i) {
        const PcProbeSample& s = p.samples[i];
        debug_server_send_fmt("%s{\"pc\":\"0x%08X\",\"frame\":%u,\"t0\":\"0x%08X\",\"fp\":\"0x%08X\",\"v0\":\"0x%08X\","
                              "\"mode\":\"0x%08X\",\"depth\":\"0x%08X\",\"ot_base\":\"0x%08X\",\"ot_index\":\"0x%08X\"}",
                              i ? "," : "", s.pc, s.frame, s.t0, s.fp, s.v0, s.mode, s.depth, s.ot_base, s.ot_index);
    }
    debug_server_send_line("]}");
}

void debug_cmd_pc_probe_clear(int id, const char*) {
    pc_probe_reset();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

// ---- Cycle watch ---------------------------------------------------------------------------------

void debug_cmd_cyc_watch(int id, const char* line) {
    char text[64];
    uint32_t pc = 0;
    // The anchor has no default. An absent or unreadable pc is answered with an error before
    // arming, so the current watch stays as it was.
    if (!json_get_str(line, "pc", text) || !debug_parse_hex_u32(text, &pc))
        return debug_server_send_error(id, "cyc_watch requires pc");
    // An absent end is passed as zero and an absent n as 16.
    cyc_watch_arm(pc, hex_arg_or(line, "end", 0), json_get_int(line, "n", 16));
    const CycWatchState& w = *cyc_watch_state();
    // The addresses and the hit limit are read back from the watch state, so the client sees what
    // was stored, not what it sent. "region" is derived: 1 when the physical end is non-zero,
    // otherwise 0.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"anchor\":\"0x%08X\",\"anchor_phys\":\"0x%08X\",\"end\":\"0x%08X\","
                          "\"end_phys\":\"0x%08X\",\"region\":%d,\"max_hits\":%u}",
                          id, w.anchor_raw, w.anchor_phys, w.end_raw, w.end_phys, w.end_phys ? 1 : 0, w.max_hits);
}

void debug_cmd_cyc_watch_dump(int id, const char*) {
    const CycWatchState& w = *cyc_watch_state();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"anchor\":\"0x%08X\",\"anchor_phys\":\"0x%08X\",\"end\":\"0x%08X\","
                          "\"end_phys\":\"0x%08X\",\"region\":%d,\"armed\":%d,\"max_hits\":%u,\"hits\":%u,\"entries\":[",
                          id, w.anchor_raw, w.anchor_phys, w.end_raw, w.end_phys, w.end_phys ? 1 : 0, w.armed, w.max_hits,
                          w.hits);
    // The hit counter may exceed the ring size, so the loop takes the smaller of the two; the head
    // still reports the full count.
    const uint32_t n = w.hits < kCycWatchRing ? w.hits : kCycWatchRing;
    for (uint32_t i = 0; i < n; ++i) {
        // Entries are sent in slot order from zero; each one's hit_index lets a client tell which
        // hit it was.
        const CycWatchHit& h = w.ring[i];
        debug_server_send_fmt("%s{\"hit_index\":%u,\"pc\":\"0x%08X\",\"cycles\":%llu}", i ? "," : "", h.hit_index, h.pc,
                              (unsigned long long)h.cycles);
    }
    debug_server_send_line("]}");
}

void debug_cmd_cyc_watch_clear(int id, const char*) {
    cyc_watch_clear();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}
