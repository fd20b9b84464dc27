// debug_server_native.cpp — the debug server's commands on native guest code: the overlay loader's
// switches (native execution, the barred-address list, shadow comparison, interrupt suppression,
// the candidate-selection probe), its state and counters, automatic capture and compilation, event
// stepping, dispatcher and segment-miss statistics, static
// code validity, direct memory access counts, the kernel bless check, and the dump of written RAM
// runs to files.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <new>
#include <string>

#include "runtime/core/dirty_ram.h"
#include "runtime/core/kernel_bless.h"
#include "runtime/core/memory.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/core/psx_segment_miss.h"
#include "runtime/core/static_code_validity.h"
#include "runtime/debug/debug_bios_calls.h"
#include "runtime/debug/debug_dump_text.h"
#include "runtime/debug/debug_server_commands.h"
#include "runtime/debug/debug_server_control.h"
#include "runtime/debug/fntrace.h"
#include "runtime/gpu/png_writer.h"
#include "runtime/mods/func_override.h"
#include "runtime/core/interrupt_check.h"
#include "runtime/native/autocompile_report.h"
#include "runtime/native/code_provider.h"
#include "runtime/native/overlay_autocapture.h"
#include "runtime/native/overlay_capture.h"
#include "runtime/native/overlay_dispatch.h"
#include "runtime/native/overlay_irq_gate.h"
#include "runtime/native/overlay_loader.h"
#include "runtime/native/overlay_publish.h"
#include "runtime/native/overlay_shadow.h"
#include "runtime/state/crc32.h"
#include "runtime/state/rewind.h"
#include "runtime/ui/rewind_strip.h"
#include "runtime/ui/savestate_menu_image.h"

namespace {

// The dispatch-check table: nothing fills it in this runtime.
uint32_t s_dispatch_unique[4096];
uint64_t g_dispatch_static_hits = 0;

}  // namespace

// The optional address is stored before the probe is read, so one request can both move the probe
// and read it back; without "addr" the command just reads.
void debug_cmd_overlay_cps_probe(int id, const char* line) {
    uint32_t addr = 0;
    if (dump_arg_hex(line, "addr", &addr)) overlay_loader_cps_probe_set(addr);
    uint32_t pc = 0, reached = 0, entry = 0;
    int ci = 0, ranges = 0, validation = 0, outcome = 0, containing = 0;
    // The getter hands back validation and outcome before containing, but the reply prints
    // containing first, as cands_in_range, and then validation as crc_matched. Keep the two orders
    // apart when adding a field.
    overlay_loader_cps_probe_get(&pc, &reached, &entry, &ci, &ranges, &validation, &outcome, &containing);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"probe_pc\":\"0x%08X\",\"count\":%u,\"chosen_addr\":\"0x%08X\","
                          "\"ci\":%d,\"chosen_nranges\":%d,\"cands_in_range\":%d,\"crc_matched\":%d,\"outcome\":%d}",
                          id, pc, reached, entry, ci, ranges, containing, validation, outcome);
}

// Clearing runs before adding, so a request with both "clear" and "addr" replaces the list with
// that single address. The list and hit count in the reply are read after both steps.
void debug_cmd_overlay_native_block(int id, const char* line) {
    if (json_get_int(line, "clear", 0)) overlay_loader_native_block_clear();
    uint32_t addr = 0;
    // The mask drops the three segment bits, so the cached and uncached views of one address
    // become the same entry: 0x80012340 and 0xA0012340 are both stored as 0x00012340.
    if (dump_arg_hex(line, "addr", &addr)) overlay_loader_native_block_add(addr & 0x1FFFFFFF);
    uint32_t list[64];
    // n is sent as the count and also bounds the loop over list, so this call must return the
    // number of words it copied, at most 64.
    const int n = overlay_loader_native_block_list(list, 64);
    ReplyText t;
    t.add("{\"id\":%d,\"ok\":true,\"count\":%d,\"hits\":%u,\"blocked\":[", id, n, overlay_loader_native_block_hits());
    for (int i = 0; i < n; ++i) t.add("%s\"0x%08X\"", i ? "," : "", list[i]);
    t.s += "]}";
    debug_server_send_line(t.s.c_str());
}

// As with the three switches that follow, the reply states the value just passed to the loader and
// does not read it back.
void debug_cmd_overlay_native_off(int id, const char*) {
    overlay_loader_set_native_exec(0);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"native_exec\":0}", id);
}
void debug_cmd_overlay_native_on(int id, const char*) {
    overlay_loader_set_native_exec(1);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"native_exec\":1}", id);
}
void debug_cmd_overlay_diff_off(int id, const char*) {
    overlay_loader_set_diff_mode(0);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"diff_mode\":0}", id);
}
void debug_cmd_overlay_diff_on(int id, const char*) {
    overlay_loader_set_diff_mode(1);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"diff_mode\":1}", id);
}

// Shares its setter with overlay_irq_suppress_on: the first argument turns suppression on and the
// second carries the rate.
void debug_cmd_overlay_irq_ratelimit(int id, const char* line) {
    int n = json_get_int(line, "n", 1);
    // Zero is what overlay_irq_suppress_on passes for suppression without a rate, so zero and
    // negative requests are raised to 1 to keep the two modes distinct. A missing "n" is 1 as
    // well.
    if (n <= 0) n = 1;
    overlay_loader_set_irq_suppress(1, n);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"irq_suppress\":1,\"ratelimit\":%d}", id, n);
}
void debug_cmd_overlay_irq_suppress_on(int id, const char*) {
    overlay_loader_set_irq_suppress(1, 0);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"irq_suppress\":1}", id);
}
void debug_cmd_overlay_irq_suppress_off(int id, const char*) {
    int flag = 0, rate = 0;
    uint64_t suppressed = 0;
    // The counter has to be fetched before the switch is cleared on the next line, so that
    // was_suppressed gives the figure as it stood while the old setting was in force. The flag and
    // rate are fetched because the getter returns them together, and are not sent.
    overlay_loader_get_irq_suppress(&flag, &rate, &suppressed);
    overlay_loader_set_irq_suppress(0, 0);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"irq_suppress\":0,\"was_suppressed\":%llu}", id,
                          (unsigned long long)suppressed);
}

void debug_cmd_overlay_static_entries(int id, const char*) {
    debug_server_send_error(id, "no static overlay dispatcher linked (GAME_OVERLAY_STATIC_C unset)");
}

void debug_cmd_overlay_native_event_granularity(int id, const char* line) {
    char mode[32];
    if (!json_get_str(line, "mode", mode)) return debug_server_send_error(id, "missing mode (conservative|normal)");
    // The comparison is exact, so "conservative" picks the careful stepping and any other text,
    // "Conservative" included, picks normal. The reply is built from the stored flag rather than
    // the request, which lets a client notice a misspelt mode.
    g_event_step_conservative = std::strcmp(mode, "conservative") == 0 ? 1 : 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"event_granularity\":\"%s\"}", id,
                          g_event_step_conservative ? "conservative" : "normal");
}

// The reply is constant: an empty list with zero totals, in the usual shape, so a client that
// polls it can parse it without a special case.
void debug_cmd_dispatch_tail(int id, const char*) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"count\":0,\"addrs\":[]}", id);
}

void debug_cmd_dispatch_check(int id, const char* line) {
    char text[32];
    uint32_t addr = 0;
    // Base 0 lets the text choose its own notation: "0x1000" is hexadecimal, "4096" is decimal and
    // a leading 0 means octal. Without "addr" the lookup runs for address 0.
    if (json_get_str(line, "addr", text)) addr = uint32_t(std::strtoul(text, nullptr, 0));
    bool found = false;
    for (uint32_t k = 0; k < 4096; ++k) {
        // Linear probing in an open-addressed table. The shift drops the two low bits, which are
        // zero in a word-aligned address, and the modulo wraps the walk at the end: 0x80010008
        // gives 0x20004002 and so starts at slot 2. The outer loop stops after 4096 steps, so a
        // full table cannot hold it for ever.
        const uint32_t v = s_dispatch_unique[((addr >> 2) + k) % 4096];
        // Zero marks an empty slot and ends the search. It is tested before the match, so address
        // 0 is reported as not found.
        if (v == 0) break;
        if (v == addr) {
            found = true;
            break;
        }
    }
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"addr\":\"0x%08X\",\"found\":%s,\"total\":0}", id, addr,
                          found ? "true" : "false");
}

void debug_cmd_dispatch_stats(int id, const char*) {
    // The figures come from separate recorders: miss_total is a sequence number kept by the crash
    // trace, miss_unique is the count of distinct unknown dispatches, and the segment misses have
    // their own total and unique count.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"static_hits\":%llu,\"miss_total\":%llu,\"miss_unique\":%d,"
                          "\"segment_miss_total\":%llu,\"segment_miss_unique\":%u}",
                          id, (unsigned long long)g_dispatch_static_hits,
                          (unsigned long long)crash_trace_unknown_seq_get(), psx_unknown_dispatch_unique(),
                          (unsigned long long)psx_segment_miss_total(), psx_segment_miss_unique());
}

// Two reply forms share one head. Without a positive "tail" the client gets a summary with a count
// per row; with one it gets the latest single records, oldest first.
void debug_cmd_segment_misses(int id, const char* line) {
    const int tail = json_get_int(line, "tail", 0);
    const uint64_t total = psx_segment_miss_total();
    ReplyText t;
    t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"unique\":%u,", id, (unsigned long long)total, psx_segment_miss_unique());
    if (tail <= 0) {
        // Being static keeps these 4000 bytes off the stack, but it also means that calls share
        // the rows, so two threads must not run this command at the same time.
        static uint32_t pcs[200], homes[200], kinds[200];
        static uint64_t counts[200];
        const uint32_t n = psx_segment_miss_summary(pcs, homes, counts, kinds, 200);
        t.s += "\"summary\":[";
        // The length is tested before a row is added, so the text can pass the limit by the length
        // of one row, never by more.
        for (uint32_t i = 0; i < n && t.s.size() < 0x7FF90; ++i)
            t.add("%s{\"pc\":\"0x%08X\",\"home\":\"0x%08X\",\"count\":%llu,\"kind\":\"%s\"}", i ? "," : "", pcs[i], homes[i],
                  (unsigned long long)counts[i], psx_segment_miss_kind_name(int(kinds[i])));
    } else {
        uint64_t n = uint64_t(tail);
        // The request is cut to what was recorded and then to 4096 rows: with 10 misses recorded,
        // a tail of 50 becomes 10; with 5000 recorded, a tail of 9000 becomes 5000 and then 4096.
        if (n > total) n = total;
        if (n > 4096) n = 4096;
        t.add("\"tail\":%llu,\"entries\":[", (unsigned long long)n);
        // The size limit can end the list before n rows are out, while "tail" has already been
        // written with n, so a client should count the entries it received.
        for (uint64_t k = 0; k < n && t.s.size() < 0x7FF60; ++k) {
            // Zeroed for each row, so a field that the getter leaves alone prints as 0 and not as
            // the previous record's value.
            PsxSegmentMissRecord r{};
            // Records are addressed by their position since the start, not by ring slot. With a
            // total of 10 and n of 3 the loop asks for 7, 8 and 9.
            psx_segment_miss_get(&r, uint32_t(total - n + k));
            t.add("%s{\"seq\":%llu,\"pc\":\"0x%08X\",\"home\":\"0x%08X\",\"ra\":\"0x%08X\",\"sp\":\"0x%08X\",\"frame\":%u,"
                  "\"kind\":\"%s\"}",
                  k ? "," : "", (unsigned long long)r.seq, r.pc, r.home, r.ra, r.sp, r.frame,
                  psx_segment_miss_kind_name(int(r.kind)));
        }
    }
    // Closes the array and the object for both forms; each branch leaves its array open.
    t.s += "]}";
    debug_server_send_line(t.s.c_str());
}

void debug_cmd_static_call_stats(int id, const char*) {
    uint64_t s[5] = {};
    // The slots carry no names of their own: s[0] to s[4] are matched to the keys from
    // validity_queries to fast_misses by position alone. The last two figures in the reply come
    // from other counters and not from this array.
    psx_static_call_get_stats(s);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"validity_queries\":%llu,\"validity_hits\":%llu,"
                          "\"validity_verifies\":%llu,\"fast_entries\":%llu,\"fast_misses\":%llu,\"text_memcmp_calls\":%llu,"
                          "\"dispatch_iterations\":%llu}",
                          id, (unsigned long long)s[0], (unsigned long long)s[1], (unsigned long long)s[2],
                          (unsigned long long)s[3], (unsigned long long)s[4],
                          (unsigned long long)dirty_ram_text_compare_calls(), (unsigned long long)g_disp_tail_seq);
}

void debug_cmd_direct_memory_stats(int id, const char*) {
    uint64_t s[12] = {};
    psx_direct_memory_get_stats(s);
    // Indexed in step with the counters, so this order must follow the slots filled by
    // psx_direct_memory_get_stats: loads in 0 to 5, stores in 6 to 11. Slot 7, for instance, is
    // sent as store_inline_scratch.
    static const char* const kNames[12] = {"load_inline_ram",   "load_inline_scratch",  "load_helper_ram",
                                           "load_helper_scratch", "load_helper_mmio",   "load_helper_other",
                                           "store_inline_ram",  "store_inline_scratch", "store_helper_ram",
                                           "store_helper_scratch", "store_helper_mmio", "store_helper_other"};
    ReplyText t;
    t.add("{\"id\":%d,\"ok\":true,\"scope\":\"generated-native-span-accesses\",\"widths\":\"byte-half-word\"", id);
    for (int i = 0; i < 12; ++i) t.add(",\"%s\":%llu", kNames[i], (unsigned long long)s[i]);
    t.s += "}";
    debug_server_send_line(t.s.c_str());
}

void debug_cmd_kernel_bless(int id, const char*) {
    uint64_t s[8] = {};
    // Key and slot are paired by position, from s[0] as entries to s[7] as patch_skips, so a
    // change to the slot order has to be made in the format text too.
    psx_kernel_bless_stats(s);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"entries\":%llu,\"clean\":%llu,\"mismatch\":%llu,\"native_hits\":%llu,"
                          "\"verifies\":%llu,\"invalidations\":%llu,\"patch_ranges\":%llu,\"patch_skips\":%llu}",
                          id, (unsigned long long)s[0], (unsigned long long)s[1], (unsigned long long)s[2],
                          (unsigned long long)s[3], (unsigned long long)s[4], (unsigned long long)s[5],
                          (unsigned long long)s[6], (unsigned long long)s[7]);
}

// The registered function overrides; once an entry takes the reply past 16,127 bytes it is the last
// one listed.
void debug_cmd_func_override(int id, const char*) {
    // This is the number registered, not the number listed: rows that cannot be read are skipped
    // and the size limit can end the loop early, so "overrides" may be shorter than "count".
    const int count = func_override_count();
    std::string t = "{\"id\":" + std::to_string(id) + ",\"ok\":true,\"count\":" + std::to_string(count) +
                    ",\"overrides\":[";
    for (int i = 0; i < count && t.size() <= 16127; ++i) {
        // The escaped copy is larger than the name because escaping lengthens the text: 63
        // characters that each need a backslash take 126.
        char name[64], escaped[160];
        uint32_t addr = 0;
        uint64_t calls = 0, misses = 0;
        int32_t guards = 0, credit = 0;
        if (!func_override_get_ex(i, name, sizeof name, &addr, &calls, &misses, &guards, &credit)) continue;
        json_escape_string(escaped, sizeof escaped, name);
        char credit_text[16];
        // A negative credit is sent as the string "self" and any other as a bare number, so -1
        // gives "self" and 40 gives 40. Clients must accept both types in this field.
        if (credit < 0) std::snprintf(credit_text, sizeof credit_text, "\"self\"");
        else std::snprintf(credit_text, sizeof credit_text, "%d", int(credit));
        // The comma depends on whether the array is still empty, not on i. If entry 0 was skipped
        // above, entry 1 still goes out without a leading comma and the reply stays valid JSON.
        text_appendf(t, "%s{\"id\":\"%s\",\"addr\":\"0x%08X\",\"calls\":%llu,\"guard_misses\":%llu,\"guarded\":%s,"
                        "\"credit\":%s}",
                     t.back() == '[' ? "" : ",", escaped, addr, (unsigned long long)calls,
                     (unsigned long long)misses, guards > 0 ? "true" : "false", credit_text);
    }
    t += "]}";
    debug_server_send_line(t.c_str());
}

// Every run of written RAM pages from "lo" on, each to "<dir>/<CRC-32>.bin". The reply stays within
// 64 KiB: runs beyond what fits are still written but not listed, and "truncated" says so.
void debug_cmd_overlay_dump(int id, const char* line) {
    char lo_text[32], dir[512];
    uint32_t lo = 0x98000;
    // "lo" is read as text in base 0, so it may be hexadecimal or decimal; a missing or empty
    // value keeps the default start.
    if (json_get_str(line, "lo", lo_text) && lo_text[0]) lo = uint32_t(std::strtoul(lo_text, nullptr, 0));
    if (!json_get_str(line, "dir", dir) || !dir[0]) std::snprintf(dir, sizeof dir, "overlays");
    // The check comes before the folder is created, so a refused path leaves nothing behind on
    // disk.
    if (!debug_path_allowed(dir)) return debug_server_send_error(id, "path refused");
    // Passing an error code makes create_directories report a failure through it instead of
    // throwing out of the command handler.
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    const uint32_t pages = dirty_ram_get_bitmap_word_count() * 32;
    // One bit stands for one 4096-byte page, 32 to a word, lowest bit first. Page 152, where the
    // default start of 0x98000 falls, is bit 24 of word 4.
    auto marked = [](uint32_t p) { return (dirty_ram_get_bitmap_word(p / 32) >> (p % 32)) & 1u; };
    const uint8_t* ram = memory_get_ram_ptr();
    ReplyText t;
    t.add("{\"id\":%d,\"ok\":true,\"regions\":[", id);
    int listed = 0;
    bool truncated = false;
    // The segment bits are removed and the address is rounded down to its page, so 0x80098000 and
    // 0x98800 both start at page 152. The loop has no step of its own; both paths through the body
    // move p forward.
    for (uint32_t p = (lo & 0x1FFFFFFF) / 4096; p < pages;) {
        if (!marked(p)) {
            ++p;
            continue;
        }
        // Page p is known to be marked, so the scan takes in at least that page and the run is
        // never empty. Marked pages 152 to 154 give address 0x98000 and size 0x3000.
        uint32_t end = p;
        while (end < pages && marked(end)) ++end;
        const uint32_t addr = p * 4096, size = (end - p) * 4096;
        // The bitmap counts pages in whole words and may reach beyond the RAM in use. A run that
        // would end past the RAM size is left out whole, neither written nor listed, so the
        // checksum and the write stay inside the buffer.
        if (ram && addr + size <= g_psx_ram_size) {
            // The file is named after its content, so dumping unchanged memory again rewrites the
            // same file, and two runs with equal bytes share one.
            const uint32_t crc = crc32_compute(ram + addr, size);
            char name[16], path[600];
            std::snprintf(name, sizeof name, "%08X.bin", crc);
            std::snprintf(path, sizeof path, "%s/%s", dir, name);
            if (FILE* f = std::fopen(path, "wb")) {
                std::fwrite(ram + addr, 1, size, f);
                std::fclose(f);
            }
            // A row takes fewer than 100 characters, so the 200 held back cover one more row and
            // the closing text, and the finished reply stays under 65,536 bytes.
            if (t.s.size() < 65536 - 200) {
                t.add("%s{\"addr\":\"0x%08X\",\"size\":%u,\"crc32\":\"0x%08X\",\"file\":\"%s\"}", listed ? "," : "",
                      addr, size, crc, name);
                ++listed;
            } else {
                truncated = true;
            }
        }
        // Continues at the first unmarked page after the run, so no page is dumped twice.
        p = end;
    }
    // The key is present just when rows were left out; a client should read its absence as a
    // complete list.
    t.add("]%s}", truncated ? ",\"truncated\":1" : "");
    debug_server_send_line(t.s.c_str());
}

void debug_cmd_overlay_rescan(int id, const char*) {
    overlay_loader_rescan();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

void debug_cmd_autocompile_run(int id, const char*) {
    const CodeProvider* p = code_provider_active();
    // There may be no active provider, and a provider may lack a request function or a name. In
    // those cases nothing is called, "started" is 0 and "backend" is an empty string.
    const int started = p && p->request ? p->request() : 0;
    char name[128];
    json_escape_string(name, sizeof name, p && p->name ? p->name : "");
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"started\":%d,\"backend\":\"%s\"}", id, started, name);
}

// Automatic capture (its gates and back-off), then the automatic compiler's own status object.
void debug_cmd_autocompile_status(int id, const char*) {
    int enabled = 0, active = 0, write_state = 0, job_pending = 0, provider_pending = 0;
    uint32_t triggers = 0, backoff = 0, futile = 0, job_attempts = 0, provider_attempts = 0;
    uint64_t pressure = 0;
    overlay_autocapture_get_status(&enabled, &triggers, &pressure);
    overlay_autocapture_get_futility(&backoff, &futile);
    overlay_autocapture_get_gates(&active, &write_state, &job_pending, &job_attempts, &provider_pending,
                                  &provider_attempts);
    const uint64_t since = overlay_autocapture_ms_since_sample();
    // Capture that is on but has not sampled for more than 30 s is stuck behind one of its gates.
    const int wedged = enabled && since > 30000 ? 1 : 0;
    // The compiler's status arrives as finished JSON text and is placed in the reply without
    // escaping, so that function must produce a complete object.
    char compile[4096];
    const int n = autocompile_status_json(compile, sizeof compile);
    ReplyText t;
    t.add("{\"id\":%d,\"ok\":true,\"autocapture_enabled\":%d,\"triggers\":%u,\"futile_skips\":%u,\"backoff_mult\":%u,"
          "\"last_pressure\":%llu,\"last_insns_pressure\":%llu,",
          id, enabled, triggers, futile, backoff, (unsigned long long)pressure,
          (unsigned long long)overlay_autocapture_last_insns_delta());
    t.add("\"autocapture\":{\"wedged\":%d,\"gate\":\"%s\",\"ms_since_sample\":%llu,\"capture_active\":%d,"
          "\"write_state\":%d,\"write_job_pending\":%d,\"write_job_attempts\":%u,\"provider_pending\":%d,"
          "\"provider_attempts\":%u},\"compile\":",
          wedged, overlay_autocapture_gate_name(), (unsigned long long)since, active, write_state, job_pending,
          job_attempts, provider_pending, provider_attempts);
    // An object cut short by the buffer would not parse: null stands in for it.
    t.s += n > 0 && size_t(n) < sizeof compile ? compile : "null";
    t.s += '}';
    t.send();
}

void debug_cmd_overlay_capture_dump(int id, const char*) {
    overlay_capture_write_json();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"capture_entries\":%u}", id, overlay_capture_count());
}

void debug_cmd_overlay_fp_dump(int id, const char* line) {
    char path[512];
    // An empty path counts as missing, and the default name passes through the same permission
    // check as a path from the client.
    if (!json_get_str(line, "path", path) || !path[0]) std::snprintf(path, sizeof path, "overlay_fp.json");
    if (!debug_path_allowed(path)) return debug_server_send_error(id, "path refused");
    const int entries = overlay_loader_write_fp_file(path);
    // Twice the path length and more: 511 characters that each gain a backslash come to 1022,
    // which still fits.
    char echo[1100];
    json_escape_string(echo, sizeof echo, path);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"file\":\"%s\",\"entries\":%d}", id, echo, entries);
}

namespace {

// A loader dump written into a buffer of `size` bytes and spliced in whole under `key`; "oom" when
// the buffer cannot be had. A dump that wrote nothing splices null, so the reply stays JSON.
void send_loader_dump(int id, const char* key, size_t size, const std::function<int(char*, size_t)>& dump) {
    // The buffers run up to 2 MiB, so the allocation is asked to return null on failure; the
    // client then gets an error reply instead of an exception leaving the handler.
    std::unique_ptr<char[]> buf(new (std::nothrow) char[size]);
    if (!buf) return debug_server_send_error(id, "oom");
    // The new block is not initialised. The zero makes a buffer that the dump never touched read
    // as empty in the test below.
    buf[0] = 0;
    const int n = dump(buf.get(), size);
    // Guarantees an end to the string even if the dump filled the buffer to its last byte, since
    // the text is appended as a C string.
    buf[size - 1] = 0;
    std::string s;
    // The extra 64 bytes cover the opening fields and the closing brace, so appending a full
    // buffer does not make the string grow and copy itself.
    s.reserve(size + 64);
    char head[96];
    // The key goes into the JSON unescaped, so callers must pass a plain literal, as the four
    // commands below do.
    std::snprintf(head, sizeof head, "{\"id\":%d,\"ok\":true,\"%s\":", id, key);
    s += head;
    s += n > 0 && buf[0] ? buf.get() : "null";
    s += '}';
    debug_server_send_line(s.c_str());
}

}  // namespace

void debug_cmd_overlay_shadow_detail(int id, const char*) {
    send_loader_dump(id, "detail", 8 * 1024, overlay_loader_dump_shadow_detail);
}

void debug_cmd_overlay_shadow_dump(int id, const char*) {
    send_loader_dump(id, "shadow", 256 * 1024, overlay_loader_dump_shadow);
}

void debug_cmd_overlay_native_ring(int id, const char*) {
    // While the reply is built, the dump buffer and the string reserved from it exist together, so
    // this largest dump briefly needs about 4 MiB. Both are freed when the helper returns.
    send_loader_dump(id, "ring", 2 * 1024 * 1024, overlay_loader_dump_native_ring);
}

// Without "pc" the whole candidate table is dumped. With it, the dump is limited to that address,
// and "lazy" then chooses which of the two per-address dumps is used; "lazy" without "pc" has no
// effect.
void debug_cmd_overlay_candidates(int id, const char* line) {
    uint32_t pc = 0;
    const bool at = dump_arg_hex(line, "pc", &pc);
    const bool lazy = json_get_int(line, "lazy", 0) != 0;
    // Capturing by reference is sound because the helper calls the function before it returns and
    // does not keep it.
    send_loader_dump(id, "candidates", 64 * 1024, [&](char* buf, size_t size) {
        if (!at) return overlay_loader_dump_candidates(buf, size);
        return lazy ? overlay_loader_dump_lazy_at(pc, buf, size) : overlay_loader_dump_candidates_at(pc, buf, size);
    });
}

// The loader's state, counters, reload checks, interrupt-gate diagnostics and warm-up counts in one
// object. Its texts are bounded (cache folder 767 characters, game id 63, last message 511, at most
// eight region addresses), so the reply stays within 4 KiB.
void debug_cmd_overlay_loader_status(int id, const char*) {
    int active = 0, copied = 0, file_found = 0;
    uint32_t registered = 0, tried = 0, last_crc = 0, regions[8] = {};
    char root[1024] = "", game[128] = "";
    overlay_loader_get_status(&active, &registered, &tried, root, sizeof root, game, sizeof game, regions, 8, &copied,
                              &last_crc, &file_found);
    char root_text[768], game_text[64], msg_text[512];
    json_escape_string(root_text, sizeof root_text, root);
    json_escape_string(game_text, sizeof game_text, game);
    json_escape_string(msg_text, sizeof msg_text, overlay_loader_last_msg());
    ReplyText t;
    t.add("{\"id\":%d,\"ok\":true,\"active\":%d,\"registered\":%u,\"regions_checked\":%u,\"last_crc\":\"0x%08X\","
          "\"file_found\":%d,\"cache_dir\":\"%s\",\"game_id\":\"%s\",\"last_msg\":\"%s\"",
          id, active, registered, tried, last_crc, file_found, root_text, game_text, msg_text);
    if (tried > 0) {
        // Sized at 13 characters a word, which is what a quoted address of the form 0x%08X and its
        // comma take, with 32 more for the brackets and the end of the string.
        char list[8 * 13 + 32];
        size_t pos = 0;
        append_word_array(list, sizeof list, &pos, regions, size_t(copied));
        t.add(",\"checked\":%s", list);
    }

    uint32_t dlls = 0, no_manifest = 0, write_pc = 0, write_addr = 0, write_size = 0, loads = 0;
    uint64_t invalidations = 0, native = 0, interpreted = 0, stale = 0, revalidations = 0;
    // Several of these go out under other names: dlls as regions, no_manifest as
    // unregistered_funcs and interpreted as dispatch_interp_fallback. Follow the argument order,
    // not the local names, when changing the reply.
    overlay_loader_get_counters(&dlls, &invalidations, &no_manifest, &native, &interpreted, &stale, &write_pc,
                                &write_addr, &write_size, &loads, &revalidations);
    t.add(",\"regions\":%u,\"loads\":%u,\"invalidations\":%llu,\"revalidations\":%llu,\"unregistered_funcs\":%u,"
          "\"dispatch_native\":%llu,\"dispatch_interp_fallback\":%llu,\"stale_blocked\":%llu,"
          "\"last_write_pc\":\"0x%08X\",\"last_write_addr\":\"0x%08X\",\"last_write_size\":%u",
          dlls, loads, (unsigned long long)invalidations, (unsigned long long)revalidations, no_manifest,
          (unsigned long long)native, (unsigned long long)interpreted, (unsigned long long)stale, write_pc,
          write_addr, write_size);

    uint32_t valid = 0, selfmod = 0, candidates = 0, modules = 0, crc_live = 0, crc_again = 0;
    uint64_t rehashes = 0, rehash_misses = 0;
    // The reply keeps the getter's order but not the local names: selfmod is sent as
    // r0_writes_since_invalid, candidates as r0_fn_lo and modules as r0_fn_hi.
    overlay_loader_get_reload_debug(&valid, &selfmod, &candidates, &modules, &crc_live, &rehashes, &rehash_misses,
                                    &crc_again);
    t.add(",\"r0_valid\":%u,\"r0_writes_since_invalid\":%u,\"r0_fn_lo\":\"0x%08X\",\"r0_fn_hi\":\"0x%08X\","
          "\"r0_crc_live\":\"0x%08X\",\"reval_attempts\":%llu,\"reval_crc_miss\":%llu,\"last_reval_crc\":\"0x%08X\"",
          valid, selfmod, candidates, modules, crc_live, (unsigned long long)rehashes,
          (unsigned long long)rehash_misses, crc_again);
    t.add(",\"gen_fastpath\":%llu,\"range_links\":%d,\"range_index_overflow\":%d,\"lazy_manifests\":%d,"
          "\"lazy_manifest_overflow\":%d,\"candidate_overflow\":%llu,\"pair_aliases\":%u,"
          "\"segment_alias_interp\":%llu,\"segment_native\":%llu",
          (unsigned long long)overlay_loader_gen_fastpath(), overlay_loader_range_link_count(),
          overlay_loader_range_index_overflow(), overlay_loader_lazy_manifest_count(),
          overlay_loader_lazy_manifest_overflow(), (unsigned long long)overlay_loader_candidate_overflow(),
          overlay_loader_pair_aliases(), (unsigned long long)overlay_loader_segment_alias_interp(),
          (unsigned long long)overlay_loader_segment_native());

    PsxInterruptDeliveryDiag d{};
    psx_interrupt_delivery_diag(&d);
    t.add(",\"irq_need_defer\":%llu,\"irq_need_delivery\":%llu,\"irq_skip_none\":%llu,\"irq_skip_sr\":%llu,"
          "\"irq_skip_cooldown\":%llu,\"irq_skip_nested\":%llu",
          (unsigned long long)d.need_deferred, (unsigned long long)d.need_irq, (unsigned long long)d.skip_nothing,
          (unsigned long long)d.skip_disabled, (unsigned long long)d.skip_cooldown,
          (unsigned long long)d.skip_nested);

    uint64_t ci[6] = {};
    // The six slots are passed in the order in which the ci_ keys are printed, so ci[0] is
    // ci_skip_unit and ci[5] is ci_enter.
    overlay_loader_get_ci_skip_diag(&ci[0], &ci[1], &ci[2], &ci[3], &ci[4], &ci[5]);
    t.add(",\"ci_skip_unit\":%llu,\"ci_skip_supp\":%llu,\"ci_skip_none\":%llu,\"ci_skip_sr\":%llu,"
          "\"ci_skip_deliv\":%llu,\"ci_enter\":%llu,\"call_unit_depth\":%d",
          (unsigned long long)ci[0], (unsigned long long)ci[1], (unsigned long long)ci[2], (unsigned long long)ci[3],
          (unsigned long long)ci[4], (unsigned long long)ci[5], overlay_loader_call_unit_depth());

    // The warm-up counts modules it has mapped ahead of the emulation thread, and jobs still queued.
    uint32_t warm_pending = 0, warm_mapped = 0;
    overlay_image_warm_counts(&warm_pending, &warm_mapped);
    // Ends with the brace that closes the whole object, so new fields must be added before this
    // call. The getter returns pending first, while the reply prints the mapped count first.
    t.add(",\"image_warm_loaded\":%u,\"image_warm_pending\":%u}", warm_mapped, warm_pending);
    t.send();
}

void debug_cmd_overlay_status(int id, const char*) {
    int open = 0, slot = 0, unavailable = 0;
    // The slot is sent whether or not the menu is open, so a client has to look at save_menu_open
    // before giving it a meaning.
    psx_savestate_menu_get_state(&open, &slot, &unavailable);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"save_menu_open\":%s,\"save_slot\":%d,\"save_unavailable\":%s,"
                          "\"rewind_open\":%s,\"rewind_blocked\":%s}",
                          id, open ? "true" : "false", slot, unavailable ? "true" : "false",
                          psx_rewind_is_open() ? "true" : "false", psx_rewind_title_blocked() ? "true" : "false");
}

// The current picture of the save-state menu or the rewind strip, as an RGB PNG at the client's path.
void debug_cmd_overlay_image(int id, const char* line) {
    char panel[64], path[1024];
    if (!json_get_str(line, "panel", panel) || !panel[0] || !json_get_str(line, "path", path) || !path[0])
        return debug_server_send_error(id, "panel and path required");
    const bool saves = std::strcmp(panel, "save_states") == 0;
    if (!saves && std::strcmp(panel, "rewind") != 0)
        return debug_server_send_error(id, "panel must be save_states or rewind");
    if (!debug_path_allowed(path)) return debug_server_send_error(id, "path refused");
    const uint32_t* pixels = nullptr;
    int w = 0, h = 0;
    // Both sources lend a pointer to their own pixels; it is never freed here and is converted
    // before the command returns.
    const int open = saves ? psx_savestate_menu_overlay_image(&pixels, &w, &h) : psx_rewind_overlay_image(&pixels, &w, &h);
    // Dimensions outside 1 to 2048 get the same answer as a closed panel. The upper limit also
    // bounds the RGB copy below to 2048 x 2048 x 3 bytes, which is 12 MiB.
    if (!open || !pixels || w < 1 || w > 2048 || h < 1 || h > 2048)
        return debug_server_send_error(id, "overlay is not open");
    const uint64_t count = uint64_t(w) * uint64_t(h);
    std::unique_ptr<uint8_t[]> rgb(new (std::nothrow) uint8_t[count * 3]);
    if (!rgb) return debug_server_send_error(id, "overlay allocation failed");
    png_xrgb_to_rgb(pixels, count, rgb.get());
    // Opened after the picture has been fetched and converted, so a closed panel or a failed
    // allocation does not leave an empty file or wipe an older one.
    FILE* f = std::fopen(path, "wb");
    if (!f) return debug_server_send_error(id, "overlay PNG write failed");
    const int written = png_write_channels(f, rgb.get(), unsigned(w), unsigned(h));
    // fclose stands first in the condition so that it runs even when the PNG writer failed. Its
    // result matters as well, because buffered data may not reach the disk until the file is
    // closed.
    if (std::fclose(f) != 0 || !written) return debug_server_send_error(id, "overlay PNG write failed");
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"width\":%d,\"height\":%d}", id, w, h);
}
