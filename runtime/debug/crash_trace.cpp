// crash_trace.cpp — the last-run report `psx_last_run_report.json` and the fatal halt.
//
// The report is built in one static 8 MiB buffer (no allocation on this path) and written twice: once
// with a checkpoint ("native_stack": null and the closing brace) so that a complete document is on
// disk before the riskier stack walk, and once complete. Guest memory is read directly, never through
// the bus. Members whose producing modules do not exist yet are written with the values the report
// gives for a producer that reports nothing ({} or null fragments, zero counters).
#include "runtime/debug/crash_trace.h"

#include <atomic>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "psx_cpu.h"
#include "vessik_build_identity.h"
#include "runtime/config/start_refusal.h"
#include "runtime/core/dirty_ram.h"
#include "runtime/core/dirty_ram_interp.h"
#include "runtime/core/dispatcher.h"
#include "runtime/core/frame_count.h"
#include "runtime/core/generated_code.h"
#include "runtime/core/interp_probes.h"
#include "runtime/core/interp_report.h"
#include "runtime/core/kernel_bless.h"
#include "runtime/core/memory.h"
#include "runtime/core/psx_segment_miss.h"
#include "runtime/core/scheduler.h"
#include "runtime/core/traps.h"
#include "runtime/devices/cdrom.h"
#include "runtime/debug/crash_handlers.h"
#include "runtime/debug/debug_hooks.h"
#include "runtime/debug/debug_server_control.h"
#include "runtime/native/autocompile_report.h"
#include "runtime/native/overlay_dispatch.h"
#include "runtime/native/overlay_loader.h"
#include "runtime/native/overlay_shadow.h"
#include "runtime/netplay/netplay_session.h"
#include "runtime/platform/fault.h"
#include "runtime/platform/local_time.h"
#include "runtime/platform/sleep.h"
#include "vessik_byte_order.h"

extern "C" {
const char* g_psx_fatal_reason;
void (*g_psx_fatal_dump_hook)(const char* reason);
int (*g_psx_stack_profile_json)(char* buf, int size);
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
char s_signal_reason[64];
char s_stack_profile_json[24576];
char s_ce_profile_json[49152];
char s_re954_json[8192];
char s_xprobe_json[56000];
// The thread writing the report (its id + 1, 0 for none): the first dying thread owns the buffers.
std::atomic<uint64_t> s_writer{0};
std::atomic<int> s_dying{0};
std::atomic<int> s_interrupt{0};
// Set while a fault handler writes the report: the producers that allocate are left out.
std::atomic<bool> s_in_fault{false};
void (*s_checkpoint_hook)(void);
// The interrupted stack of an abort, whose report carries no fault record: the walk starts there
// rather than on the handler's alternate stack.
const PlatformFaultRecord* s_abort_stack;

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

// open/write/close from the static buffer, so that the report is written from a fault handler too.
void write_report(size_t len) { platform_fault_write_file(kReportFile, s_report, len, false); }

uint64_t self_id() {
    static thread_local char marker;
    return uint64_t(reinterpret_cast<uintptr_t>(&marker)) + 1;
}

// Takes the report's buffers for the calling thread (again, when it holds them); waits up to 2 s for
// another thread to finish. False when it did not finish.
bool take_writer(bool* nested) {
    const uint64_t me = self_id();
    *nested = s_writer.load(std::memory_order_acquire) == me;
    if (*nested) return true;
    for (int i = 0; i < 2000; ++i) {
        uint64_t expected = 0;
        if (s_writer.compare_exchange_strong(expected, me, std::memory_order_acquire)) return true;
        platform_fault_sleep_ms(1);
    }
    return false;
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
            const uint32_t word = vessik_le32(w);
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
    // Calendar arithmetic rather than the C library's conversions, which take the time-zone lock and
    // may read zone files (a fault handler writes this report too).
    if (now != std::time_t(-1)) {
        const PlatformUtcFields f = platform_utc_fields(int64_t(now));
        std::snprintf(when, sizeof when, "%04lld-%02d-%02dT%02d:%02d:%02dZ", (long long)f.year, f.month, f.day, f.hour,
                      f.minute, f.second);
    }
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
    // The compiler's report allocates; a fault may have struck inside the allocator, so a report
    // written from a fault handler goes without it.
    if (s_in_fault.load(std::memory_order_relaxed) || autocompile_report_json(s_compile_json, sizeof s_compile_json) < 2)
        std::strcpy(s_compile_json, "{}");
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

// The interpreter coverage report's input, filled here from the live counters (static: the report
// may be written from a fault handler, which must not allocate).
PsxInterpReportInput s_interp_input;
char s_interp_json[16384];

void fill_interp_input(PsxInterpReportInput* in) {
    *in = PsxInterpReportInput{};
    in->tg_armed = dirty_ram_text_image_range(&in->tg_lo, &in->tg_hi);
    in->tg_native_blocked = dirty_ram_text_native_blocked();
    in->tg_diverged_pages = dirty_ram_text_diverged_pages();
    uint32_t last[5] = {};
    dirty_ram_text_exact_mismatch_stats(&in->tg_exact_mismatches, last);
    in->tg_mismatch_range = last[0];
    in->tg_mismatch_len = last[1];
    in->tg_mismatch_at = last[2];
    in->tg_mismatch_live = last[3];
    in->tg_mismatch_image = last[4];
    in->kernel_end = 0x10000;
    in->text_lo = g_text_image_lo;
    in->text_hi = g_overlay_region_floor;
    in->counters = {g_dirty_ram_blocks_run, g_dirty_ram_insns_run, g_dirty_ram_aborts, g_dirty_ram_guard_yields,
                    g_dirty_ram_native_handoffs};
    in->table = g_dirty_ram_pc_table;
    in->table_size = kDirtyRamPcTableSize;
    overlay_loader_get_miss_reasons(in->miss_above_kernel, in->miss_kernel);
    dirty_ram_pc_table_preload(&in->preload);
}

// The interpreted dispatches before the game's entry: the loader counts each dispatch it leaves to
// the interpreter under one miss reason, so the reasons' sum in the preload summary is that count
// at the entry. Until the entry is reached every dispatch so far is a boot one.
uint64_t interpreted_before_entry(const PsxInterpPreload& preload, uint64_t interpreted) {
    if (!preload.closed) return interpreted;
    uint64_t sum = 0;
    for (int i = 0; i < kPsxInterpMissReasons; ++i) sum += preload.miss_above_kernel[i] + preload.miss_kernel[i];
    return sum;
}

void append_overlay_loader(size_t* pos) {
    const int frozen = overlay_loader_load_frozen() ? 1 : 0;
    const int resimulating = psx_netplay_is_resimulating() ? 1 : 0;
    int active = 0, file_found = 0;
    uint32_t valid = 0, regions = 0, last_crc = 0, loads = 0;
    overlay_loader_get_status(&active, &valid, &regions, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, &last_crc,
                              &file_found);
    uint64_t invalidations = 0, native = 0, interpreted = 0, stale = 0, revalidations = 0;
    overlay_loader_get_counters(&loads, &invalidations, nullptr, &native, &interpreted, &stale, nullptr, nullptr,
                                nullptr, nullptr, &revalidations);
    PsxInterpPreload preload;
    dirty_ram_pc_table_preload(&preload);
    const uint64_t before_entry = interpreted_before_entry(preload, interpreted);
    append_fmt(pos,
               "  \"overlay_loader\": {\n    \"inprogress\": \"0x%08X\",\n    \"load_freeze\": %d,\n"
               "    \"resimulating\": %d,\n    \"loads_allowed\": %d,\n    \"active\": %d,\n    \"valid_count\": %u,\n"
               "    \"registered\": %u,\n    \"regions_checked\": %u,\n    \"last_crc\": \"0x%08X\",\n"
               "    \"last_file_found\": %d,\n    \"loads\": %u,\n    \"invalidations\": %llu,\n    \"revalidations\": %llu,\n"
               "    \"stale_blocked\": %llu,\n    \"disp_native\": %llu,\n    \"disp_interp\": %llu,\n"
               "    \"disp_interp_preload\": %llu,\n    \"disp_interp_after_game_entry\": %llu\n  },\n",
               overlay_loader_get_inprogress(), frozen, resimulating, frozen || resimulating ? 0 : 1, active, valid,
               overlay_loader_registered_count(), regions, last_crc, file_found, loads,
               (unsigned long long)invalidations, (unsigned long long)revalidations, (unsigned long long)stale,
               (unsigned long long)native, (unsigned long long)interpreted, (unsigned long long)before_entry,
               (unsigned long long)psx_interp_after_entry(interpreted, before_entry, preload.closed));
}

void append_device_members(size_t* pos) {
    uint32_t read_starts = 0, silent_reads = 0, silent_run_max = 0;
    cdrom_silent_read_stats(&read_starts, &silent_reads, &silent_run_max);
    append_fmt(pos, "  \"cdrom\": {\"read_starts\":%u,\"silent_reads\":%u,\"silent_run_max\":%u},\n", read_starts,
               silent_reads, silent_run_max);
    append_overlay_loader(pos);
    fill_interp_input(&s_interp_input);
    if (psx_interp_report_json(s_interp_json, sizeof s_interp_json, &s_interp_input) > 0)
        append_fmt(pos, "  \"interp_detail\": %s,\n", s_interp_json);
    else
        append_fmt(pos, "  \"interp_detail\": {},\n");
    append_fmt(pos,
               "  \"recursion_func\": \"0x00000000\",\n"
               "  \"recent_fn\": {\n    \"total\": 0,\n    \"count\": 0,\n    \"addrs\": []\n  },\n");
    // The watched routines' re-entry records carry their own keys, indentation and commas.
    if (dirty_ram_re954_json(s_re954_json, sizeof s_re954_json) > 0) append_fmt(pos, "%s", s_re954_json);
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
    const uint64_t shown = unknown < 50 ? unknown : 50;
    append_fmt(pos, "  \"unknown_dispatch_tail\": {\n    \"total\": %llu,\n    \"count\": %llu,\n    \"entries\": [",
               (unsigned long long)unknown, (unsigned long long)shown);
    for (uint64_t s = unknown - shown; s < unknown; ++s) {
        const UnknownDispatchRecord r = crash_trace_unknown_get(uint32_t(s));
        append_fmt(pos,
                   "%s{\"seq\":%llu,\"addr\":\"0x%08X\",\"phys\":\"0x%08X\",\"ra\":\"0x%08X\",\"a0\":\"0x%08X\","
                   "\"a1\":\"0x%08X\",\"frame\":%u}",
                   s == unknown - shown ? "" : ",", (unsigned long long)r.seq, r.addr, r.phys, r.ra, r.a0, r.a1, r.frame);
    }
    append_fmt(pos, "]\n  },\n");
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

// Whether the 8 bytes at sp may be read: the map is asked once per 4 KiB page (`*known_to` is the
// end of the pages found readable so far).
bool stack_slot_readable(uintptr_t sp, uintptr_t* known_to) {
    if (sp + 8 <= *known_to) return true;
    const uintptr_t page = sp & ~uintptr_t(4095);
    if (!platform_memory_readable(page, 4096)) return false;
    *known_to = page + 4096;
    return true;
}

// The file name of a module path, escaped like a reason.
void module_file_name(const char* path, char* out, size_t cap) {
    const char* slash = std::strrchr(path, '/');
    escape_text(slash ? slash + 1 : path, out, cap, false);
}

// "seh": the fault's record, the module that holds the faulting address and the return addresses
// found on the faulting thread's stack.
void append_seh(size_t* pos, const PlatformFaultRecord* r) {
    const char* access = "?";
    if (r->code == 0xC0000005u)
        access = r->access == kPlatformFaultRead ? "read" : r->access == kPlatformFaultWrite ? "write" : "execute";
    char path[260] = "";
    uintptr_t base = 0;
    const bool known = platform_module_of_address(r->pc, path, sizeof path, &base);
    char module[520];
    escape_text(path, module, sizeof module, false);
    append_fmt(pos,
               "  \"seh\": {\n    \"code\": \"0x%08lX\",\n    \"address\": \"%p\",\n    \"access\": \"%s\",\n"
               "    \"fault_addr\": \"0x%p\",\n    \"rip\": \"0x%llX\",\n    \"rsp\": \"0x%llX\",\n"
               "    \"stack_base\": \"0x%llX\",\n    \"stack_limit\": \"0x%llX\",\n    \"thread_id\": %llu,\n"
               "    \"registers\": {\"rax\":\"0x%llX\",\"rcx\":\"0x%llX\",\"rdx\":\"0x%llX\",\"r8\":\"0x%llX\",\"r9\":\"0x%llX\"},\n"
               "    \"module\": \"%s\",\n    \"module_base\": \"%p\",\n    \"module_offset\": \"0x%llX\",\n"
               "    \"stack_scan\": [",
               (unsigned long)r->code, reinterpret_cast<void*>(r->pc), access,
               reinterpret_cast<void*>(r->code == 0xC0000005u ? r->fault_addr : 0), (unsigned long long)r->pc,
               (unsigned long long)r->sp, (unsigned long long)r->stack_base, (unsigned long long)r->stack_limit,
               (unsigned long long)r->thread_id, (unsigned long long)r->regs[0], (unsigned long long)r->regs[1],
               (unsigned long long)r->regs[2], (unsigned long long)r->regs[3], (unsigned long long)r->regs[4],
               known ? module : "", known ? reinterpret_cast<void*>(base) : nullptr,
               (unsigned long long)(known ? r->pc - base : 0));
    // Slots that hold return addresses into the executable's code (the executable is the module
    // this scan can name without a symbol engine).
    uintptr_t lo = 0, hi = 0;
    const uintptr_t image = platform_image_base();
    char exe_path[260] = "", exe_name[520] = "";
    uintptr_t exe_base = image;
    if (platform_image_text(&lo, &hi)) {
        platform_module_of_address(image + lo, exe_path, sizeof exe_path, &exe_base);
        module_file_name(exe_path, exe_name, sizeof exe_name);
    }
    int elements = 0;
    uintptr_t sp = r->sp & ~uintptr_t(7), readable_to = 0;
    for (int slot = 0; slot < 512 && elements < 24 && hi && r->stack_base && sp + 8 <= r->stack_base &&
                       stack_slot_readable(sp, &readable_to);
         ++slot, sp += 8) {
        const uintptr_t v = platform_stack_word(sp);
        if (v <= 0xFFFF || v < image + lo || v >= image + hi) continue;
        append_fmt(pos, "%s\n      {\"module\": \"%s\", \"offset\": \"0x%llX\"}", elements ? "," : "", exe_name,
                   (unsigned long long)(v - exe_base));
        ++elements;
    }
    append_fmt(pos, "\n    ]\n  },\n");
}

// Whether the bytes before v look like a call instruction that returns to v.
bool after_call(uintptr_t v) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(v);
    if (p[-5] == 0xE8) return true;
    if (p[-3] == 0xFF && ((p[-2] >= 0xD0 && p[-2] <= 0xD7) || (p[-2] >= 0x10 && p[-2] <= 0x17))) return true;
    if (p[-6] == 0xFF && p[-5] == 0x15) return true;
    if (p[-4] == 0xFF && p[-3] >= 0x50 && p[-3] <= 0x57) return true;
    return false;
}

// "native_stack": the runs of return addresses into the executable's code found on the stack, from
// the fault's stack pointer (or this frame) up to the thread's stack base.
void append_native_stack(size_t* pos, const PlatformFaultRecord* r) {
    const uintptr_t base = platform_image_base();
    uintptr_t lo = 0, hi = 0;
    const bool text = platform_image_text(&lo, &hi);
    append_fmt(pos, "  \"native_stack\": {\n    \"module_base\": \"0x%llX\",\n    \"text_lo_rva\": \"0x%llX\",\n"
                    "    \"text_hi_rva\": \"0x%llX\",\n    \"frames\": [",
               (unsigned long long)base, (unsigned long long)lo, (unsigned long long)hi);
    if (!r) r = s_abort_stack;
    volatile uintptr_t here = 0;
    uintptr_t sp = r ? r->sp & ~uintptr_t(7) : reinterpret_cast<uintptr_t>(&here) & ~uintptr_t(7);
    uintptr_t stack_base = r ? r->stack_base : 0, stack_limit = 0;
    if (!r) {
        platform_thread_stack_bounds(&stack_base, &stack_limit);
        // Not on the thread's own stack (a fiber's, a handler's): no walk.
        if (sp < stack_limit || sp >= stack_base) stack_base = 0;
    }
    uint32_t hist_rva[24], hist_n[24];
    int hist = 0, runs = 0;
    uint64_t total = 0;
    uint32_t run_rva = 0;
    int run_n = 0;
    uintptr_t readable_to = 0;
    for (; text && stack_base && sp + 8 <= stack_base && total < 300000 && stack_slot_readable(sp, &readable_to); sp += 8) {
        const uintptr_t v = platform_stack_word(sp);
        if (v < base + lo + 7 || v >= base + hi || !after_call(v)) continue;
        ++total;
        const uint32_t rva = uint32_t(v - base);
        if (run_n && rva != run_rva) {
            if (runs < 256) append_fmt(pos, "%s{\"rva\":\"0x%X\",\"n\":%d}", runs ? "," : "", run_rva, run_n), ++runs;
            run_n = 0;
        }
        run_rva = rva;
        ++run_n;
        int h = 0;
        while (h < hist && hist_rva[h] != rva) ++h;
        if (h < hist) ++hist_n[h];
        else if (hist < 24) hist_rva[hist] = rva, hist_n[hist++] = 1;
    }
    if (run_n && runs < 256) append_fmt(pos, "%s{\"rva\":\"0x%X\",\"n\":%d}", runs ? "," : "", run_rva, run_n), ++runs;
    append_fmt(pos, "],\n    \"total_frames\": %llu,\n    \"runs_emitted\": %d,\n    \"histogram\": [",
               (unsigned long long)total, runs);
    for (int h = 0; h < hist; ++h) append_fmt(pos, "%s{\"rva\":\"0x%X\",\"n\":%u}", h ? "," : "", hist_rva[h], hist_n[h]);
    append_fmt(pos, "]\n  },\n");
}

// ---- Handlers -----------------------------------------------------------------------------------

void on_fault(const PlatformFaultRecord* r) {
    // The first dying thread owns the report and the dump; another waits for it, then ends.
    if (s_dying.exchange(1) != 0 && s_writer.load() != self_id()) {
        platform_fault_sleep_ms(2000);
        platform_exit_now(128 + r->signal);
    }
    s_in_fault.store(true);
    const char* reason;
    if (r->signal == SIGABRT) {
        std::snprintf(s_signal_reason, sizeof s_signal_reason, "signal_%d", r->signal);
        reason = s_signal_reason;
        s_abort_stack = r;
        psx_crash_trace_dump(reason, nullptr);
        s_abort_stack = nullptr;
    } else {
        reason = "seh";
        psx_crash_trace_dump(reason, const_cast<PlatformFaultRecord*>(r));
    }
    if (!g_psx_fatal_reason) g_psx_fatal_reason = reason;
    if (g_psx_fatal_dump_hook) g_psx_fatal_dump_hook(reason);
    // Say why on standard error too (the report may sit in a folder nobody looks at).
    char line[160];
    const int n = std::snprintf(line, sizeof line, "vessik: crashed with signal %d (%s); see %s\n", r->signal, reason,
                                kReportFile);
    if (n > 0) platform_fault_write_fd(2, line, size_t(n) < sizeof line ? size_t(n) : sizeof line - 1);
}

void on_interrupt(int sig) {
    if (s_interrupt.exchange(sig) != 0) platform_exit_now(128 + sig);  // a second signal: at once
    s_exit_origin = sig == SIGINT ? "signal_sigint" : sig == SIGTERM ? "signal_sigterm" : "signal_soft";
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
    bool nested = false;
    if (!take_writer(&nested)) return 0;
    const PlatformFaultRecord* fault = static_cast<const PlatformFaultRecord*>(exception_info);
    size_t pos = 0;
    s_report[0] = '\0';
    const CPUState* cpu = debug_cpu_ptr();
    append_header(&pos, reason);
    append_thread_members(&pos);
    append_start_members(&pos);
    if (fault) append_seh(&pos, fault);
    append_kbless(&pos);
    append_cpu(&pos, cpu);
    append_ram_peeks(&pos, cpu);
    append_device_members(&pos);
    if (g_psx_stack_profile_json && g_psx_stack_profile_json(s_stack_profile_json, sizeof s_stack_profile_json) > 0)
        append_fmt(&pos, "  \"stack_profile\": %s,\n", s_stack_profile_json);
    if (dirty_ram_xprobe_json(s_xprobe_json, sizeof s_xprobe_json) > 0)
        append_fmt(&pos, "  \"xprobe\": %s,\n", s_xprobe_json);
    if (ce_profile_json(s_ce_profile_json, sizeof s_ce_profile_json) > 0)
        append_fmt(&pos, "  \"ce_profile\": %s,\n", s_ce_profile_json);

    // Checkpoint: a complete document on disk before the stack walk.
    const int cp = std::snprintf(s_report + pos, kReportBytes - pos, "  \"native_stack\": null\n}\n");
    if (cp > 0 && pos + size_t(cp) <= kReportLimit) write_report(pos + size_t(cp));
    s_report[pos] = '\0';
    if (s_checkpoint_hook) s_checkpoint_hook();

    append_native_stack(&pos, fault);
    append_tails(&pos);
    append_fmt(&pos, "]\n  }\n}\n");
    write_report(pos);
    if (!nested) s_writer.store(0, std::memory_order_release);
    return 1;
}

void psx_atexit_handler(void) {
    // The fatal path has written its report already; keep it.
    if (!g_psx_fatal_reason) psx_crash_trace_dump("atexit", nullptr);
}

// psx_fatal_halt_telling, through the services record: the report once, then the end of the run
// or the post-mortem wait.
static void halt_with_report(const char* message, const char* player_line) {
    if (!s_halted) {
        s_halted = true;
        std::snprintf(s_fatal_reason_copy, sizeof s_fatal_reason_copy, "%s", message ? message : "(fatal)");
        g_psx_fatal_reason = s_fatal_reason_copy;
        psx_crash_trace_dump(g_psx_fatal_reason, nullptr);
        if (g_psx_fatal_dump_hook) g_psx_fatal_dump_hook(g_psx_fatal_reason);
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
        // Ctrl+C or a termination ends the post-mortem wait; the report stays the fatal one.
        if (const int sig = s_interrupt.load()) std::exit(128 + sig);
        platform_sleep_ns(1000000);
    }
}

void psx_crash_trace_install_handlers(void) {
    platform_fault_install(on_fault, on_interrupt);
    std::atexit(psx_atexit_handler);
}

int ce_profile_json(char* buf, int size) {
    // A fixed record: this build keeps no per-frame "ce" entries.
    if (!buf || size <= 0) return 0;
    const int a = std::snprintf(buf, size_t(size),
                                "{\"cur_frame\":%u,\"cur_entries\":%u,\"cur_max_kb\":%u,\"trip\":{\"frame\":%u,\"kb\":%u,"
                                "\"base\":\"0x%llX\",\"dealloc\":\"0x%llX\",\"sp\":\"0x%llX\"},\"frames\":[",
                                4294967295u, 0u, 0u, 0u, 0u, 0ull, 0ull, 0ull);
    if (a < 0 || a + 3 > size) return 0;
    const int b = std::snprintf(buf + a, size_t(size - a), "]}");
    return a + b;
}

void psx_crash_trace_set_checkpoint_hook(void (*hook)(void)) { s_checkpoint_hook = hook; }

int psx_crash_trace_interrupt_pending(void) { return s_interrupt.load(std::memory_order_relaxed); }

void psx_crash_trace_finish_interrupt(void (*shutdown)(void)) {
    const int sig = s_interrupt.load();
    if (!sig) return;
    if (shutdown) shutdown();
    std::fflush(stdout);
    std::exit(128 + sig);
}

}  // extern "C"

namespace {
// The fatal halt's report and the fail-fast report, through the services record, in place before
// main runs.
[[maybe_unused]] const bool s_services_registered = [] {
    DebugServices s{};
    s.fatal_halt = halt_with_report;
    s.crash_trace_dump = psx_crash_trace_dump;
    debug_services_register(&s);
    return true;
}();
}  // namespace
