// crash_trace.cpp — the last-run report `psx_last_run_report.json` and the fatal halt.
//
// The report is built in one static 8 MiB buffer (no allocation on this path) and written twice: once
// with a checkpoint ("native_stack": null and the closing brace) so that a complete document is on
// disk before the riskier stack walk, and once complete. Guest memory is read directly, never through
// the bus. Members whose producing modules do not exist yet are written with the values the report
// gives for a producer that reports nothing ({} or null fragments, zero counters).
#include "runtime/debug/crash_trace.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "psx_cpu.h"
#include "vessik_build_identity.h"
#include "runtime/config/start_refusal.h"
#include "runtime/core/dirty_ram_interp.h"
#include "runtime/core/dispatcher.h"
#include "runtime/core/frame_count.h"
#include "runtime/core/generated_code.h"
#include "runtime/core/kernel_bless.h"
#include "runtime/core/memory.h"
#include "runtime/core/psx_segment_miss.h"
#include "runtime/core/scheduler.h"
#include "runtime/core/traps.h"
#include "runtime/debug/debug_hooks.h"
#include "runtime/debug/debug_server_control.h"
#include "runtime/native/autocompile_report.h"
#include "runtime/platform/local_time.h"
#include "runtime/platform/sleep.h"

extern "C" {
const char* g_psx_fatal_reason;
}

namespace {

constexpr size_t kReportBytes = 8 * 1024 * 1024;
constexpr size_t kReportLimit = kReportBytes - 1;  // an append must end at or before this position
constexpr const char* kReportFile = "psx_last_run_report.json";

char s_report[kReportBytes];
const char* s_exit_origin = "unknown";
bool s_halted;
char s_fatal_reason_copy[1024];
char s_refusal_json[7072];
char s_launcher_json[3904];
char s_compile_json[24576];

// ---- Appending ----------------------------------------------------------------------------------

// Formats into the remaining space; a piece that does not fit is dropped whole.
bool append_fmt(size_t* pos, const char* fmt, ...) {
    if (*pos >= kReportLimit) return false;
    va_list ap;
    va_start(ap, fmt);
    const int n = std::vsnprintf(s_report + *pos, kReportBytes - *pos, fmt, ap);
    va_end(ap);
    if (n < 0 || *pos + size_t(n) > kReportLimit) {
        s_report[*pos] = '\0';
        return false;
    }
    *pos += size_t(n);
    return true;
}

// Escapes `in` into `out` (size `cap`): backslash and quote gain a backslash; control characters are
// dropped, or replaced by a space with `space_controls`. A character is taken while the output holds
// at most cap - 3 characters, so an escape pair always fits and the text ends at cap - 1.
void escape_text(const char* in, char* out, size_t cap, bool space_controls) {
    size_t o = 0;
    for (const char* p = in ? in : ""; *p && o + 3 <= cap; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c < 0x20) {
            if (space_controls) out[o++] = ' ';
            continue;
        }
        if (c == '\\' || c == '"') out[o++] = '\\';
        out[o++] = char(c);
    }
    out[o] = '\0';
}

void write_report(size_t len) {
    std::FILE* f = std::fopen(kReportFile, "wb");
    if (!f) return;
    std::fwrite(s_report, 1, len, f);
    std::fclose(f);
}

// ---- Guest peeks --------------------------------------------------------------------------------

void append_ram_peek(size_t* pos, const char* key, uint32_t address, int length, int comma) {
    uint8_t bytes[64];
    const uint32_t got = crash_peek_guest(address, bytes, uint32_t(length) > sizeof bytes ? sizeof bytes : uint32_t(length));
    append_fmt(pos, "%s\"%s\":{\"addr\":\"0x%08X\",\"len\":%d,\"hex\":\"", comma ? "," : "", key, address, int(got));
    for (uint32_t i = 0; i < got; ++i) append_fmt(pos, "%02x", bytes[i]);
    append_fmt(pos, "\"}");
}

void append_ram_peeks(size_t* pos, const CPUState* cpu) {
    const uint32_t ra = cpu ? cpu->gpr[31] & ~3u : 0;
    const uint32_t s0 = cpu ? cpu->gpr[16] & ~3u : 0;
    append_fmt(pos, "  \"ram_peeks\": {");
    append_ram_peek(pos, "ra", ra >= 32 ? ra - 32 : ra, 64, 0);
    append_ram_peek(pos, "s0", s0 > 15 ? s0 - 16 : s0, 48, 1);
    uint32_t target = 0;
    if (ra >= 8) {
        uint8_t w[4];
        if (crash_peek_guest(ra - 8, w, 4) == 4) {
            const uint32_t word = uint32_t(w[0]) | uint32_t(w[1]) << 8 | uint32_t(w[2]) << 16 | uint32_t(w[3]) << 24;
            if ((word >> 26) == 2 || (word >> 26) == 3) target = ((word << 2) & 0x0FFFFFFC) | ((ra - 8) & 0xF0000000);
        }
    }
    if (target)
        append_ram_peek(pos, "jal_target", target, 64, 1);
    else
        append_fmt(pos, ",\"jal_target\":{\"addr\":\"0x00000000\",\"len\":0,\"hex\":\"\"}");
    append_ram_peek(pos, "overlay_80165000", 0x80165000, 64, 1);
    const uint8_t* scratch = memory_get_scratchpad_ptr();
    append_fmt(pos, ",\"scratchpad\":{\"addr\":\"0x1F800000\",\"len\":%d,\"hex\":\"", scratch ? 1024 : 0);
    for (int i = 0; scratch && i < 1024; ++i) append_fmt(pos, "%02x", scratch[i]);
    append_fmt(pos, "\"}},\n");
}

// ---- Members ------------------------------------------------------------------------------------

void append_header(size_t* pos, const char* reason) {
    char when[64] = "";
    const std::time_t now = std::time(nullptr);
    if (std::tm utc{}; platform_utc_time(now, &utc)) std::strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%SZ", &utc);
    char escaped[384];
    escape_text(reason, escaped, sizeof escaped, false);
    if (!escaped[0]) std::strcpy(escaped, "(unknown)");
    // Why native code is not being made this session, if the automatic compiler knows; on one line.
    const char* degraded = autocompile_degraded_reason();
    char degraded_text[640];
    escape_text(degraded, degraded_text, sizeof degraded_text, true);
    const DirtyRamUnsupported& u = dirty_ram_last_unsupported();  // the interpreter's last refusal
    append_fmt(pos,
               "{\n  \"reason\": \"%s\",\n  \"exit_origin\": \"%s\",\n  \"autocompile_degraded\": %d,\n"
               "  \"autocompile_degraded_reason\": \"%s\",\n  \"build\": \"%s (%s %s)\",\n  \"timestamp\": \"%s\",\n"
               "  \"frame\": %llu,\n  \"dispatch_depth\": %d,\n  \"last_func_addr\": \"0x%08X\",\n"
               "  \"last_store_pc\": \"0x%08X\",\n  \"interp_unsupported\": {\n    \"midblock_count\": %llu,\n"
               "    \"pc\": \"0x%08X\",\n    \"insn\": \"0x%08X\",\n    \"reason\": \"%s\",\n"
               "    \"block_entry\": \"0x%08X\",\n    \"entry_ra\": \"0x%08X\",\n"
               "    \"entry_sp\": \"0x%08X\",\n    \"insns_into_block\": %llu\n  },\n",
               escaped, s_exit_origin, degraded ? 1 : 0, degraded_text,
               vessik_build_revision(),
               __DATE__, __TIME__, when, (unsigned long long)s_frame_count, g_psx_dispatch_depth,
               g_debug_current_func_addr, g_debug_last_store_pc, (unsigned long long)u.midblock_aborts, u.pc, u.word,
               u.reason ? u.reason : "(none)", u.entry_pc, u.entry_ra, u.entry_sp, (unsigned long long)u.insns_before);
}

void append_thread_members(size_t* pos) {
    uint32_t cth[6];
    psx_changethread_in_handler_stats(cth);
    uint32_t brk[3];
    psx_break_guest_vector_stats(brk);
    if (autocompile_report_json(s_compile_json, sizeof s_compile_json) < 2) std::strcpy(s_compile_json, "{}");
    append_fmt(pos,
               "  \"overlay_compile\": %s,\n  \"changethread_in_handler\": {\n    \"switches\": %u,\n"
               "    \"same_thread\": %u,\n    \"not_taken\": %u,\n    \"first_epc\": \"0x%08X\",\n"
               "    \"first_frame\": %u,\n    \"first_target\": \"0x%08X\"\n  },\n"
               "  \"break_guest_vector\": {\n    \"count\": %u,\n    \"first_pc\": \"0x%08X\",\n"
               "    \"first_code\": \"0x%05X\"\n  },\n",
               s_compile_json, cth[0], cth[1], cth[2], cth[3], cth[5], cth[4], brk[0], brk[1], brk[2]);
}

// Why the last start was refused and the launcher's last status lines, as start-up recorded them;
// each null when nothing is recorded. No producer records a disc warning yet.
void append_start_members(size_t* pos) {
    psx_start_refusal_json(s_refusal_json, sizeof s_refusal_json);
    psx_start_launcher_status_json(s_launcher_json, sizeof s_launcher_json);
    append_fmt(pos, "  \"start_refused\": %s,\n  \"launcher_status\": %s,\n  \"disc_warning\": null,\n",
               s_refusal_json[0] ? s_refusal_json : "null", s_launcher_json[0] ? s_launcher_json : "null");
}

void append_kbless(size_t* pos) {
    uint32_t count = 0, capacity = 0;
    const int fits = psx_kernel_bless_table_fits(&count, &capacity);
    uint64_t k[8], p[5];
    psx_kernel_bless_stats(k);
    psx_kernel_bless_paranoid_stats(p);
    append_fmt(pos,
               "  \"kbless\": {\n    \"table_entries\": %u,\n    \"capacity\": %u,\n    \"disabled_by_overflow\": %d,\n"
               "    \"state\": %d,\n    \"clean\": %llu,\n    \"mismatch\": %llu,\n    \"native_hits\": %llu,\n"
               "    \"verifies\": %llu,\n    \"invalidations\": %llu,\n    \"paranoid\": %llu,\n"
               "    \"paranoid_checks\": %llu,\n    \"paranoid_bytes\": %llu,\n    \"paranoid_stale_clean\": %llu,\n"
               "    \"paranoid_stale_mismatch\": %llu\n  },\n",
               count, capacity, fits ? 0 : 1, psx_kernel_bless_state(), (unsigned long long)k[1],
               (unsigned long long)k[2], (unsigned long long)k[3], (unsigned long long)k[4], (unsigned long long)k[5],
               (unsigned long long)p[0], (unsigned long long)p[1], (unsigned long long)p[2], (unsigned long long)p[3],
               (unsigned long long)p[4]);
}

void append_cpu(size_t* pos, const CPUState* cpu) {
    if (!cpu) {
        append_fmt(pos, "  \"cpu\": null,\n");
        return;
    }
    const uint32_t sr = cpu->cop0[PSX_COP0_SR];
    append_fmt(pos,
               "  \"cpu\": {\n    \"pc\": \"0x%08X\",\n    \"hi\": \"0x%08X\",\n    \"lo\": \"0x%08X\",\n"
               "    \"sr\": \"0x%08X\",\n    \"cause\": \"0x%08X\",\n    \"epc\": \"0x%08X\",\n    \"iec\": %u,\n"
               "    \"im2\": %u,\n    \"gpr\": [",
               cpu->next_pc, cpu->hi, cpu->lo, sr, cpu->cop0[PSX_COP0_CAUSE], cpu->cop0[PSX_COP0_EPC], sr & 1,
               (sr >> 10) & 1);
    for (int i = 0; i < 32; ++i) append_fmt(pos, "%s\"0x%08X\"", i ? "," : "", cpu->gpr[i]);
    append_fmt(pos, "]\n  },\n");
}

void append_device_members(size_t* pos) {
    append_fmt(pos,
               "  \"cdrom\": {\"read_starts\":0,\"silent_reads\":0,\"silent_run_max\":0},\n"
               "  \"overlay_loader\": {\n    \"inprogress\": \"0x00000000\",\n    \"load_freeze\": 0,\n"
               "    \"resimulating\": 0,\n    \"loads_allowed\": 1,\n    \"active\": 0,\n    \"valid_count\": 0,\n"
               "    \"registered\": 0,\n    \"regions_checked\": 0,\n    \"last_crc\": \"0x00000000\",\n"
               "    \"last_file_found\": 0,\n    \"loads\": 0,\n    \"invalidations\": 0,\n    \"revalidations\": 0,\n"
               "    \"stale_blocked\": 0,\n    \"disp_native\": 0,\n    \"disp_interp\": 0,\n"
               "    \"disp_interp_preload\": 0,\n    \"disp_interp_after_game_entry\": 0\n  },\n"
               "  \"interp_detail\": {},\n  \"recursion_func\": \"0x00000000\",\n"
               "  \"recent_fn\": {\n    \"total\": 0,\n    \"count\": 0,\n    \"addrs\": []\n  },\n");
}

void append_tails(size_t* pos) {
    const uint64_t total = crash_trace_dispatch_seq_get();
    const uint64_t count = total < 256 ? total : 256;
    append_fmt(pos, "  \"dispatch_tail\": {\n    \"total\": %llu,\n    \"count\": %llu,\n    \"addrs\": [",
               (unsigned long long)total, (unsigned long long)count);
    for (uint64_t k = 0; k < count; ++k)
        append_fmt(pos, "%s\"0x%08X\"", k ? "," : "", crash_trace_dispatch_ring_get(total - count + k));
    append_fmt(pos, "]\n  },\n");
    const uint64_t unknown = crash_trace_unknown_seq_get();
    append_fmt(pos, "  \"unknown_dispatch_tail\": {\n    \"total\": %llu,\n    \"count\": 0,\n    \"entries\": []\n  },\n",
               (unsigned long long)unknown);
    uint32_t pcs[50], homes[50], kinds[50];
    uint64_t counts[50];
    const uint32_t n = psx_segment_miss_summary(pcs, homes, counts, kinds, 50);
    append_fmt(pos, "  \"segment_misses\": {\n    \"total\": %llu,\n    \"unique\": %u,\n    \"top\": [",
               (unsigned long long)psx_segment_miss_total(), psx_segment_miss_unique());
    for (uint32_t i = 0; i < n; ++i)
        append_fmt(pos, "%s{\"pc\":\"0x%08X\",\"home\":\"0x%08X\",\"count\":%llu,\"kind\":\"%s\"}", i ? "," : "", pcs[i],
                   homes[i], (unsigned long long)counts[i], psx_segment_miss_kind_name(int(kinds[i])));
    append_fmt(pos, "]\n  },\n");
    append_fmt(pos, "  \"dirty_block_tail\": {\n    \"total\": 0,\n    \"count\": 0,\n    \"entries\": [");
}

}  // namespace

extern "C" {

void psx_crash_trace_set_exit_origin(const char* origin) {
    if (origin) s_exit_origin = origin;
}

const char* psx_crash_trace_exit_origin(void) { return s_exit_origin; }

uint32_t crash_peek_guest(uint32_t address, void* dst, uint32_t length) {
    const uint32_t phys = address & 0x1FFFFFFF;
    uint8_t* out = static_cast<uint8_t*>(dst);
    if (phys >= 0x1F800000 && phys <= 0x1F8003FF) {
        const uint8_t* scratch = memory_get_scratchpad_ptr();
        if (!scratch) return 0;
        const uint32_t n = length < 0x1F800400 - phys ? length : 0x1F800400 - phys;
        std::memcpy(out, scratch + (phys - 0x1F800000), n);
        return n;
    }
    if (phys & 0x1F800000) return 0;  // I/O, BIOS, cache control: nothing without the bus
    if (!g_psx_ram) return 0;
    const uint32_t off = phys & g_psx_ram_mask;
    if (off >= g_psx_ram_size) return 0;
    const uint32_t n = length < g_psx_ram_size - off ? length : g_psx_ram_size - off;
    std::memcpy(out, g_psx_ram + off, n);
    return n;
}

int psx_crash_trace_dump(const char* reason, void* exception_info) {
    (void)exception_info;  // the platform's fault record; its "seh" member comes with the handlers
    size_t pos = 0;
    s_report[0] = '\0';
    const CPUState* cpu = debug_cpu_ptr();
    append_header(&pos, reason);
    append_thread_members(&pos);
    append_start_members(&pos);
    append_kbless(&pos);
    append_cpu(&pos, cpu);
    append_ram_peeks(&pos, cpu);
    append_device_members(&pos);

    // Checkpoint: a complete document on disk before the stack walk.
    const int cp = std::snprintf(s_report + pos, kReportBytes - pos, "  \"native_stack\": null\n}\n");
    if (cp > 0 && pos + size_t(cp) <= kReportLimit) write_report(pos + size_t(cp));
    s_report[pos] = '\0';

    append_fmt(&pos,
               "  \"native_stack\": {\n    \"module_base\": \"0x0\",\n    \"text_lo_rva\": \"0x0\",\n"
               "    \"text_hi_rva\": \"0x0\",\n    \"frames\": [],\n    \"total_frames\": 0,\n    \"runs_emitted\": 0,\n"
               "    \"histogram\": []\n  },\n");
    append_tails(&pos);
    append_fmt(&pos, "]\n  }\n}\n");
    write_report(pos);
    return 1;
}

void psx_atexit_handler(void) {
    // The fatal path has written its report already; keep it.
    if (!g_psx_fatal_reason) psx_crash_trace_dump("atexit", nullptr);
}

void psx_fatal_halt(const char* message) { psx_fatal_halt_telling(message, nullptr); }

void psx_fatal_halt_telling(const char* message, const char* player_line) {
    if (!s_halted) {
        s_halted = true;
        std::snprintf(s_fatal_reason_copy, sizeof s_fatal_reason_copy, "%s", message ? message : "(fatal)");
        g_psx_fatal_reason = s_fatal_reason_copy;
        psx_crash_trace_dump(g_psx_fatal_reason, nullptr);
    }
    int running = 0;
    unsigned port = 0;
    debug_server_get_status(&running, &port, nullptr);
    if (!running) {
        // The reports above go to files in the working folder, which a read-only folder loses: say
        // why on the console too (without doubling a line break the reason ends with).
        const char* reason = player_line ? player_line : g_psx_fatal_reason;
        const size_t n = std::strlen(reason);
        std::fprintf(stderr, "vessik: halted: %.*s\n", int(n && reason[n - 1] == '\n' ? n - 1 : n), reason);
        std::fflush(stderr);
        std::exit(1);
    }
    std::fprintf(stderr,
                 "FATAL: %s \xE2\x80\x94 emulation halted; TCP debug server stays live on port %u for post-mortem ring "
                 "queries.\n",
                 g_psx_fatal_reason, port);
    std::fflush(stderr);
    for (;;) {
        debug_server_poll();
        platform_sleep_ns(1000000);
    }
}

}  // extern "C"
