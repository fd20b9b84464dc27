// freeze_heartbeat.cpp — the heartbeat thread, its file and the freeze dump writer (see
// freeze_heartbeat.h).
//
// Sections: 1. state, 2. sampling and the heartbeat text, 3. the dump writer, 4. the tick and the
// entry points. Every text is built in static buffers; the dump goes through a 64 KiB static buffer
// written with open/write, so the fatal dump works from a fault handler too.
#include "runtime/debug/freeze_heartbeat.h"

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>

#include "psx_cpu.h"
#include "runtime/config/env/env_record.h"
#include "runtime/core/dirty_ram_interp.h"
#include "runtime/core/frame_count.h"
#include "runtime/core/generated_code.h"
#include "runtime/core/guest_cycle_profile.h"
#include "runtime/core/interrupt_check.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/memory.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/core/traps.h"
#include "runtime/debug/crash_trace.h"
#include "runtime/debug/debug_server_control.h"
#include "runtime/debug/debug_server_traces.h"
#include "runtime/devices/mdec.h"
#include "runtime/devices/sio.h"
#include "runtime/devices/timers.h"
#include "runtime/gpu/gl/gpu_gl_renderer.h"
#include "runtime/platform/clock.h"
#include "runtime/platform/fault.h"
#include "runtime/platform/thread.h"
#include "vessik_byte_order.h"

namespace {

// =================================================================================================
// 1. State
// =================================================================================================
constexpr uint32_t kRingSize = 64;
// Samples handed to one classification, about two seconds at the 100 ms tick. It must not pass
// kRingSize, because classify_tick reaches this far back from the ring head.
constexpr uint32_t kWindow = 20;
// Ticks that a spin must stay pinned before it is reported. heartbeat_write repeats 20 and 40 as
// literals when it counts ended waits, so a change to kWindow or kSpinTicks has to be carried
// there too.
constexpr uint32_t kSpinTicks = 40;
constexpr const char* kHeartbeatFile = "psx_freeze_heartbeat.json";

// The label goes unescaped into the JSON texts and into the dump file name, so it must hold no
// quote, backslash or slash.
char s_backend[32] = "psx-runtime";
std::atomic<int> s_started{0};
HeartbeatSample s_ring[kRingSize];
// The head is the slot the next sample takes, so the newest sample lies one slot behind it. The
// count stops at kRingSize.
uint32_t s_ring_head, s_ring_count;
// The first counts samples in a row with the same function, store PC and interpreted instruction
// count. The second counts such runs that ended by themselves after 20 to 39 ticks.
uint32_t s_spin_pinned_ticks, s_spin_waits_ended;
bool s_have_previous;
HeartbeatSample s_previous;
FreezeDumpPolicy s_dump_policy;
std::atomic<int> s_paused{0};
// Set before the dump is attempted, so it names the last kind acted on even when no file came of
// it.
std::atomic<uint32_t> s_last_wedge_kind{0};
// 0 means that no dump was asked for.
uint64_t s_requested_dump_frame;
int s_requested_dumps, s_requested_dump_attempts;
bool s_requested_parsed;
std::atomic<int> s_fatal_dumped{0};
char s_text[65536];

// The gate around the static dump buffers (DumpOut::buf, s_dump_ring, s_cpu_members and
// s_dump_temp). freeze_dump_write touches them only while it holds this at 1.
std::atomic<int> s_dump_in_progress{0};
// The fatal paths of the crash trace reach the fatal dump through their hook, so that the crash
// trace alone does not link the detector and the devices it samples.
const bool s_fatal_hook_set = (g_psx_fatal_dump_hook = freeze_heartbeat_fatal_dump, true);
// Keeps two dumps of the same second apart by name. A number is used up by each attempt that
// passes the gate, including one that then fails.
std::atomic<uint32_t> s_dump_sequence{0};

// =================================================================================================
// 2. Sampling and the heartbeat text
// =================================================================================================
template <class T>
T relaxed(const T& word) {
    // Reads a plain variable that another thread may be writing, without tearing. It gives no
    // order between variables, so the fields of one sample may stem from slightly different
    // moments.
    return __atomic_load_n(&word, __ATOMIC_RELAXED);
}

// Appends to a fixed buffer and cuts off at its end. After any add, pos is at most size - 1 and is
// the length of the text without its terminator, so callers can pass it on as the byte count.
struct Text {
    char* buf;
    size_t size, pos;
    void add(const char* fmt, ...) __attribute__((format(printf, 2, 3))) {
        if (pos + 1 >= size) return;
        va_list ap;
        va_start(ap, fmt);
        const int n = std::vsnprintf(buf + pos, size - pos, fmt, ap);
        va_end(ap);
        if (n < 0) return;
        // vsnprintf returns the length the text would have had. With size 100, pos 90 and 20
        // characters, 110 is past the end, so pos becomes 99 and later adds return at once.
        pos = pos + size_t(n) < size ? pos + size_t(n) : size - 1;
    }
};

// Makes a reason fit to stand inside a JSON string. A null input gives an empty text; cap must be
// at least 1, since the terminator is always written.
void escape_reason(const char* in, char* out, size_t cap) {
    size_t o = 0;
    // Each character may take two bytes, and the terminator needs one more. With a cap of 384 the
    // last character is taken at offset 381, which leaves the terminator at 383 at worst and never
    // splits an escape.
    for (const char* p = in ? in : ""; *p && o + 3 <= cap; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c < 0x20) {
            out[o++] = ' ';
            continue;
        }
        if (c == '\\' || c == '"') out[o++] = '\\';
        out[o++] = char(c);
    }
    out[o] = '\0';
}

// The caller passes last for the final element because JSON allows no comma before the closing
// bracket.
void ring_element(Text& t, const HeartbeatSample& s, bool last) {
    t.add("    {\"wall\":%lld,\"frame\":%llu,\"cyc\":%llu,\"exc_re\":%llu,\"dirty_insns\":%llu,\"cur_fn\":\"0x%08X\","
          "\"store_pc\":\"0x%08X\",\"i_stat\":\"0x%08X\",\"sio_stat\":\"0x%04X\",\"sio_ctrl\":\"0x%04X\",\"in_exc\":%u,"
          "\"mc_max\":%u,\"t1_count\":%u,\"t1_irq_fired\":%llu,\"tcp_ms\":%llu}%s\n",
          (long long)s.wall, (unsigned long long)s.frame, (unsigned long long)s.cycles,
          (unsigned long long)s.reentry_blocks, (unsigned long long)s.interp_insns, s.current_fn, s.last_store_pc,
          s.i_stat, s.sio_stat, s.sio_ctrl, s.in_exception, s.mc_max_state, s.t1_count,
          (unsigned long long)s.t1_fired, (unsigned long long)s.tcp_stall_ms, last ? "" : ",");
}

void ring_elements(Text& t) {
    const uint32_t oldest = s_ring_count < kRingSize ? 0 : s_ring_head;
    for (uint32_t i = 0; i < s_ring_count; ++i) ring_element(t, s_ring[(oldest + i) % kRingSize], i + 1 == s_ring_count);
}

// Reads through crash_peek_guest and reports the count it returned, so "len" may be smaller than
// what was asked. Requests above 64 are cut to the local buffer, and a negative length turns into
// a huge unsigned one and is cut the same way.
void hb_append_ram_peek(Text& t, uint32_t address, int length) {
    uint8_t bytes[64];
    const uint32_t got = crash_peek_guest(address, bytes, uint32_t(length) > sizeof bytes ? sizeof bytes : uint32_t(length));
    t.add("{\"addr\":\"0x%08X\",\"len\":%d,\"hex\":\"", address, int(got));
    // Two digits and the terminator need three bytes, so the loop stops between bytes and not in
    // the middle of a pair.
    for (uint32_t i = 0; i < got && t.pos + 3 < t.size; ++i) t.add("%02x", bytes[i]);
    t.add("\"}");
}

// The CPU, scratchpad and RAM-peek members shared by the heartbeat and the dump files.
void hb_format_cpu_scratchpad(Text& t) {
    // The pointer may be null; every register then reads 0 and the members keep their shape.
    const CPUState* cpu = debug_cpu_ptr();
    const uint32_t sr = cpu ? cpu->cop0[PSX_COP0_SR] : 0;
    // Bit 0 of the status register is the current interrupt enable and bit 10 is the mask bit of
    // the console's hardware interrupt line. A value of 0x00000401 gives iec 1 and im2 1.
    t.add("  \"cpu\":{\"pc\":\"0x%08X\",\"hi\":\"0x%08X\",\"lo\":\"0x%08X\",\"sr\":\"0x%08X\",\"cause\":\"0x%08X\","
          "\"epc\":\"0x%08X\",\"iec\":%u,\"im2\":%u,\"gpr\":[",
          cpu ? cpu->next_pc : 0, cpu ? cpu->hi : 0, cpu ? cpu->lo : 0, sr, cpu ? cpu->cop0[PSX_COP0_CAUSE] : 0,
          cpu ? cpu->cop0[PSX_COP0_EPC] : 0, sr & 1, (sr >> 10) & 1);
    for (int i = 0; i < 32; ++i) t.add("%s\"0x%08X\"", i ? "," : "", cpu ? cpu->gpr[i] : 0);
    t.add("]},\n  \"scratchpad\":\"");
    // The 1024 bytes become 2048 digits; without a scratchpad pointer the string stays empty.
    if (const uint8_t* sp = memory_get_scratchpad_ptr())
        for (int i = 0; i < 1024 && t.pos + 3 < t.size; ++i) t.add("%02x", sp[i]);
    t.add("\",\n  \"ram_peeks\":{\"ra\":");
    // Register 31 is the return address and register 16 is s0. Both are rounded down to a word,
    // since a wedged program may hold anything there.
    const uint32_t ra = cpu ? cpu->gpr[31] & ~3u : 0;
    const uint32_t s0 = cpu ? cpu->gpr[16] & ~3u : 0;
    // Shows 32 bytes before the return address and 32 from it onward. An address below 32 is used
    // as it stands, because the subtraction would wrap to the top of the address space.
    hb_append_ram_peek(t, ra >= 32 ? ra - 32 : ra, 64);
    t.add(",\"s0\":");
    // 16 bytes before s0 and 32 from it, with the same care for small values.
    hb_append_ram_peek(t, s0 > 15 ? s0 - 16 : s0, 48);
    t.add(",\"jal_target\":");
    uint32_t target = 0;
    uint8_t w[4];
    // A MIPS call returns past its delay slot, so the calling instruction sits 8 bytes before ra.
    // The decode is skipped unless all four bytes could be read.
    if (ra >= 8 && crash_peek_guest(ra - 8, w, 4) == 4) {
        const uint32_t word = vessik_le32(w);
        // Opcodes 2 and 3 are j and jal: the low 26 bits times 4, with the top four address bits
        // taken from the caller. The word 0x0C004000 at 0x80020000 gives 0x00010000 and
        // 0x80000000, so the target is 0x80010000. A call through a register leaves the target at
        // 0.
        if ((word >> 26) == 2 || (word >> 26) == 3) target = ((word << 2) & 0x0FFFFFFC) | ((ra - 8) & 0xF0000000);
    }
    // With no target the length is 0, so the member is still present for a reader of the file.
    hb_append_ram_peek(t, target, target ? 64 : 0);
    t.add(",\"overlay_80165000\":");
    hb_append_ram_peek(t, 0x80165000, 64);
    t.add("}");
}

// =================================================================================================
// 3. The dump writer
// =================================================================================================
// Buffered output to a file descriptor from a static buffer; remembers a failed write.
// The most a dump may hold. The trace tails are capped (kDumpCaps) so that a dump stays well below
// it; one that would pass it is not written, rather than left cut off as a document no reader
// can parse.
constexpr size_t kDumpByteLimit = size_t(16) << 20;

// The most entries each trace tail gives a dump, in the order of the "caps" member: write trace of
// all stores, filtered write trace, frame history, SIO PC, thread, restore, call entry, dirty block.
constexpr uint32_t kDumpCaps[8] = {16384, 4096, 3600, 65536, 65536, 65536, 16384, 262144};

// A failure is remembered for the rest of the dump, so callers write on without checking and
// freeze_dump_write looks at it once at the end. The buffer is shared by all instances, so there
// may be only one at a time; the s_dump_in_progress gate sees to that.
struct DumpOut {
    int fd = -1;
    size_t used = 0, total = 0;
    bool failed = false;
    static char buf[65536];
    // The fill count is cleared even after a failure, so put always finds room afterwards. The
    // last partial buffer reaches the file only through an explicit call before the close.
    void flush() {
        if (used && !failed && !platform_fault_write_fd(fd, buf, used)) failed = true;
        used = 0;
    }
    void put(const char* text, size_t n) {
        // The size counts even what is dropped, and passing the limit is treated like a failed
        // write: the temporary file is removed in the end.
        total += n;
        if (total > kDumpByteLimit) failed = true;
        if (failed) return;
        // Text of any length is split over buffer fills. With 65000 bytes used and 1000 to add,
        // 536 are copied, the buffer is flushed and the other 464 follow.
        while (n) {
            if (used == sizeof buf) flush();
            const size_t c = n < sizeof buf - used ? n : sizeof buf - used;
            std::memcpy(buf + used, text, c);
            used += c;
            text += c;
            n -= c;
        }
    }
    void add(const char* fmt, ...) __attribute__((format(printf, 2, 3))) {
        // One call yields at most 1023 characters, and the rest would be cut without an error.
        // Longer texts, such as the ring and the CPU members, must go through put.
        char line[1024];
        va_list ap;
        va_start(ap, fmt);
        const int n = std::vsnprintf(line, sizeof line, fmt, ap);
        va_end(ap);
        if (n > 0) put(line, size_t(n) < sizeof line ? size_t(n) : sizeof line - 1);
    }
};
char DumpOut::buf[65536];
// Lets the trace writers, which take a plain function and a context pointer, write into the same
// buffer and under the same size limit.
void dump_sink(void* ctx, const char* text, size_t n) { static_cast<DumpOut*>(ctx)->put(text, n); }
char s_cpu_members[6144];
// The dump being written under its temporary name ("" when none), and the working folder the
// dumps go to, as last seen (for the line that says where a dump went).
char s_dump_temp[140];
char s_dump_folder[1024];

// It goes through std::filesystem and a std::string, which may allocate, so the fatal dump does
// not call it and relies on the folder remembered earlier.
void remember_dump_folder() {
    std::error_code ec;
    const std::string folder = std::filesystem::current_path(ec).string();
    // A failed lookup or a path too long for the buffer leaves the previous folder in place.
    if (!ec && folder.size() < sizeof s_dump_folder) std::snprintf(s_dump_folder, sizeof s_dump_folder, "%s", folder.c_str());
}

// One line on standard error, written with write(2) so that the fatal dump may say it too.
void say_where(const char* name, uint32_t kind) {
    char line[1400];
    const int n = std::snprintf(line, sizeof line, "vessik: freeze dump (%s) written to %s%s%s\n",
                                freeze_wedge_kind_name(kind), s_dump_folder, s_dump_folder[0] ? "/" : "", name);
    if (n > 0) platform_fault_write_fd(2, line, size_t(n) < sizeof line ? size_t(n) : sizeof line - 1);
}

// At the end of the process a dump still being written is given a moment to finish; one that does
// not is removed, so that no cut-off file is left.
void settle_dump_at_exit() {
    // Waits up to 200 times 10 ms, so a dump that hangs delays the exit by about two seconds.
    for (int i = 0; i < 200 && s_dump_in_progress.load(std::memory_order_acquire); ++i) platform_fault_sleep_ms(10);
    // The name is empty before the file is begun and after it is renamed or removed, so a finished
    // dump is not touched here.
    if (s_dump_in_progress.load(std::memory_order_acquire) && s_dump_temp[0]) platform_fault_remove(s_dump_temp);
}
// Allows 320 bytes for each sample. A field added to ring_element has to fit in that, because Text
// cuts off at the end without an error.
char s_dump_ring[kRingSize * 320 + 64];

// One capture of the main thread as a JSON array; the thread is stopped only while the addresses
// are copied, and every lookup and format happens after it runs again.
void main_stack_json(DumpOut& out) {
    // When the calling thread is itself the capture target, nothing is captured and the array is
    // empty.
    uintptr_t frames[128];
    const int n = platform_capture_target_is_caller() ? 0 : platform_capture_stack(frames, 128);
    out.add("[");
    for (int i = 0; i < n; ++i) {
        out.add("%s{\"depth\":%u,\"addr\":\"0x%016llX\"", i ? "," : "", unsigned(i), (unsigned long long)frames[i]);
        char name[511];
        uintptr_t start = 0;
        // The symbol members appear only when the lookup succeeds. The displacement is the
        // distance from the start of the symbol to the captured address.
        if (platform_symbol_of_address(frames[i], name, sizeof name, &start)) {
            // Cut to 510 characters; quotes, backslashes and control characters become underscores.
            for (char* p = name; *p; ++p)
                if (*p == '"' || *p == '\\' || static_cast<unsigned char>(*p) < 0x20) *p = '_';
            out.add(",\"symbol\":\"%s\",\"displacement\":%llu", name, (unsigned long long)(frames[i] - start));
        }
        char path[260];
        uintptr_t base = 0;
        // The address relative to the module base stays comparable between runs that load the
        // module elsewhere. The folder part of the path is dropped, and the file name is cut to 95
        // characters.
        if (platform_module_of_address(frames[i], path, sizeof path, &base) && path[0]) {
            const char* slash = std::strrchr(path, '/');
            char name[96];
            size_t k = 0;
            for (const char* p = slash ? slash + 1 : path; *p && k < sizeof name - 1; ++p, ++k)
                name[k] = (*p == '"' || *p == '\\' || static_cast<unsigned char>(*p) < 0x20) ? '_' : *p;
            name[k] = '\0';
            out.add(",\"module\":\"%s\",\"rva\":\"0x%llX\"", name, (unsigned long long)(frames[i] - base));
        }
        out.add("}");
    }
    out.add("]");
}

// The members come from the caller's snapshot where it has them. The rest are read while the dump
// is written and may be a little newer than the snapshot.
void dump_header(DumpOut& out, const HeartbeatSample& s, uint32_t kind) {
    out.add("{\n  \"backend\":\"%s\",\n  \"wall_clock_epoch\":%lld,\n  \"frame_count\":%llu,\n  \"psx_cycle_count\":%llu,\n"
            "  \"current_func\":\"0x%08X\",\n  \"last_store_pc\":\"0x%08X\",\n  \"total_checks\":%llu,\n"
            "  \"dispatch_count\":%u,\n  \"in_exception\":%u,\n  \"exception_entries\":%llu,\n"
            "  \"exception_reentry_blocks\":%llu,\n",
            s_backend, (long long)s.wall, (unsigned long long)s.frame, (unsigned long long)s.cycles, s.current_fn,
            s.last_store_pc, (unsigned long long)s.total_checks, s.dispatch_count, s.in_exception,
            (unsigned long long)s.exception_entries, (unsigned long long)s.reentry_blocks);
    out.add("  \"sio_stat\":\"0x%04X\",\n  \"sio_ctrl\":\"0x%04X\",\n  \"sio_card_active\":%u,\n  \"i_stat\":\"0x%08X\",\n"
            "  \"i_mask\":\"0x%08X\",\n  \"mc_max_state\":%u,\n  \"tx_writes\":%u,\n",
            s.sio_stat, s.sio_ctrl, s.sio_card_active, s.i_stat, s.i_mask, s.mc_max_state, s.tx_writes);
    out.add("  \"dirty_ram_blocks\":%llu,\n  \"dirty_ram_insns\":%llu,\n  \"dirty_pump_max_gap_insns\":%llu,\n"
            "  \"dirty_pump_count\":%llu,\n  \"tcp_send_stall_ms\":%llu,\n  \"tcp_clients_dropped\":%d,\n",
            (unsigned long long)relaxed(g_dirty_ram_blocks_run), (unsigned long long)relaxed(g_dirty_ram_insns_run),
            (unsigned long long)relaxed(g_dirty_ram_max_insns_between_pumps),
            (unsigned long long)relaxed(g_dirty_ram_irq_pumps), (unsigned long long)debug_server_get_tcp_stall_ms(),
            debug_server_get_tcp_drops());
    // No bail counters are kept by this build's execution core.
    out.add("  \"bail_first\":0,\n  \"bail_resolved\":0,\n  \"bail_flattened\":0,\n  \"bail_anomaly\":0,\n"
            "  \"present_slow_count\":%u,\n  \"present_vsync_disabled\":%d,\n  \"wedge_kind\":%u,\n"
            "  \"wedge_kind_name\":\"%s\",\n",
            psx_present_slow_count(), psx_present_vsync_disabled(), kind, freeze_wedge_kind_name(kind));
    // These are the limits set for each trace, not the number of entries that follow. Three of
    // them belong to members that are written empty here, so the counts must be taken from the
    // arrays.
    out.add("  \"caps\":{\"wtrace_all\":%u,\"wtrace\":%u,\"frames\":%u,\"sio_pc\":%u,\"thread\":%u,\"restore\":%u,"
            "\"fn_entry\":%u,\"dirty_block\":%u},\n",
            kDumpCaps[0], kDumpCaps[1], kDumpCaps[2], kDumpCaps[3], kDumpCaps[4], kDumpCaps[5], kDumpCaps[6],
            kDumpCaps[7]);
}

}  // namespace

extern "C" {

// A name that does not fit gives 0 and an empty buffer, never a cut name that could match another
// dump. Label "demo", epoch 1000 and sequence 2 give psx_freeze_dump_demo_1000_2.json.
int freeze_dump_format_path(char* buf, uint32_t size, const char* label, int64_t epoch, uint32_t seq) {
    if (!buf || size == 0) return 0;
    const int n = std::snprintf(buf, size, "psx_freeze_dump_%s_%lld_%u.json", label ? label : "", (long long)epoch, seq);
    if (n < 0 || uint32_t(n) >= size) {
        buf[0] = '\0';
        return 0;
    }
    return 1;
}

// The number the next attempt will take, which is also how many attempts have passed the gate so
// far.
uint32_t freeze_dump_sequence(void) { return s_dump_sequence.load(); }

// Takes the same gate as a real dump, so freeze_dump_write returns 0 while it is held. Releasing
// does not check who holds it, so call it with 0 only after a hold that returned 1.
int freeze_dump_hold_for_tests(int hold) {
    if (!hold) {
        s_dump_in_progress.store(0);
        return 1;
    }
    int expected = 0;
    return s_dump_in_progress.compare_exchange_strong(expected, 1) ? 1 : 0;
}

// Returns 1 only when the whole file was written, closed and renamed. A null snapshot, a dump
// already running, a name that does not fit and any file error give 0.
int freeze_dump_write(const HeartbeatSample* snapshot, uint32_t kind) {
    if (!snapshot) return 0;
    int expected = 0;
    // A second caller gives up instead of waiting. A fault handler that interrupted a dump on its
    // own thread would otherwise wait for itself forever.
    if (!s_dump_in_progress.compare_exchange_strong(expected, 1, std::memory_order_acquire)) return 0;
    const uint32_t seq = s_dump_sequence.fetch_add(1);
    char name[128];
    int ok = 0;
    if (freeze_dump_format_path(name, sizeof name, s_backend, snapshot->wall, seq) &&
        std::snprintf(s_dump_temp, sizeof s_dump_temp, "%s.tmp", name) < int(sizeof s_dump_temp)) {
        // Written under a temporary name and moved into place whole: a run that ends mid-dump
        // leaves no cut-off dump behind (the exit step removes the temporary file).
        DumpOut out;
        // The temporary name has no folder of its own, so it lies beside the final one and the
        // rename stays within one folder.
        out.fd = platform_fault_open_write(s_dump_temp);
        if (out.fd >= 0) {
            dump_header(out, *snapshot, kind);
            out.add("  \"heartbeat_ring\":\n[\n");
            // The ring is formatted into its own buffer first and handed over by put, since a
            // single add could not carry it.
            Text ring{s_dump_ring, sizeof s_dump_ring, 0};
            ring_elements(ring);
            out.put(s_dump_ring, ring.pos);
            out.add("  ],\n");
            // The execution traces' tails. The port's PC trace, the guest thread and restore traces
            // and the dirty-block ring have no recorder in this program: their members are empty.
            out.add("  \"wtrace_all\":");
            debug_server_freeze_dump_wtrace_all_json(dump_sink, &out, kDumpCaps[0]);
            out.add(",\n  \"wtrace\":");
            debug_server_freeze_dump_wtrace_json(dump_sink, &out, kDumpCaps[1]);
            out.add(",\n  \"frame_history\":");
            debug_server_freeze_dump_frame_history_json(dump_sink, &out, kDumpCaps[2]);
            out.add(",\n");
            for (const char* member : {"sio_pc_trace", "thread_trace", "restore_trace"}) out.add("  \"%s\":[],\n", member);
            out.add("  \"fn_entry\":");
            debug_server_freeze_dump_fn_entry_json(dump_sink, &out, kDumpCaps[6]);
            out.add(",\n  \"dirty_block\":[],\n");
            // The heartbeat thread can capture the target's stack, but a dump made on the target
            // thread itself cannot and leaves both stack members empty.
            const bool other_thread = !platform_capture_target_is_caller();
            out.add("  \"main_stack\":");
            // A hard freeze gets a single capture. The three kinds tested further down get several
            // instead, to show where the thread spends its time.
            if (kind == kWedgeHardFreeze && other_thread) main_stack_json(out);
            else out.add("[]");
            out.add(",\n  \"main_stack_samples\":[");
            // Eight captures with seven pauses of 2 ms between them span at least 14 ms.
            if ((kind == kWedgeReentryStorm || kind == kWedgeSlowFrames || kind == kWedgeSpinFreeze) && other_thread) {
                for (int i = 0; i < 8; ++i) {
                    if (i) {
                        out.add(",");
                        platform_fault_sleep_ms(2);
                    }
                    main_stack_json(out);
                }
            }
            out.add("]");
            // hb_format_cpu_scratchpad leaves no comma after its last member, so the closing brace
            // can follow directly. It must stay the last group in the document.
            Text cpu{s_cpu_members, sizeof s_cpu_members, 0};
            hb_format_cpu_scratchpad(cpu);
            out.add("\n,\n");
            out.put(s_cpu_members, cpu.pos);
            out.add("\n}\n");
            out.flush();
            // The close is checked too, because a write error may show only then. The rename comes
            // last, so the final name never stands for an incomplete file.
            const bool closed = platform_fault_close_fd(out.fd);
            if (!out.failed && closed && platform_fault_rename(s_dump_temp, name)) ok = 1;
            else platform_fault_remove(s_dump_temp);
        }
        // Cleared before the gate opens, so that the exit step cannot act on the name of a dump
        // that is already settled.
        s_dump_temp[0] = '\0';
    }
    if (ok) {
        // The folder as it is now (a fatal dump, on a dying thread, says the one last seen).
        if (kind != kWedgeFatal) remember_dump_folder();
        say_where(name, kind);
    }
    // Pairs with the acquire at the top: the next writer sees the static buffers as this one left
    // them. It must stay after the last use of them.
    s_dump_in_progress.store(0, std::memory_order_release);
    return ok;
}

// Gathers the counters of the devices and the execution core without stopping the emulation. It is
// used by each tick and by the fatal dump.
void freeze_heartbeat_sample(HeartbeatSample* s) {
    *s = HeartbeatSample{};
    s->cycles = psx_get_cycle_count();
    s->frame = relaxed(s_frame_count);
    s->current_fn = relaxed(g_debug_current_func_addr);
    s->last_store_pc = relaxed(g_debug_last_store_pc);
    // The getters fill wider local variables, which are then narrowed into the sample. The
    // cooldown, pending and countdown values are fetched because the calls require them and are
    // not kept.
    int in_exc = 0;
    uint64_t cooldown = 0;
    psx_get_freeze_diag(&s->total_checks, &s->dispatch_count, &in_exc, &cooldown, &s->exception_entries,
                        &s->reentry_blocks);
    s->in_exception = in_exc ? 1 : 0;
    uint32_t pending = 0, countdown = 0, stat = 0, ctrl = 0;
    sio_get_freeze_diag(&pending, &countdown, &stat, &ctrl, &s->sio_card_active);
    s->sio_stat = uint16_t(stat);
    s->sio_ctrl = uint16_t(ctrl);
    s->mc_max_state = uint8_t(sio_get_mc_max_state());
    s->tx_writes = sio_get_tx_writes();
    s->interp_insns = relaxed(g_dirty_ram_insns_run);
    s->i_stat = relaxed(i_stat);
    s->i_mask = relaxed(i_mask);
    s->wall = int64_t(std::time(nullptr));
    s->tcp_stall_ms = debug_server_get_tcp_stall_ms();
    uint32_t count = 0, target = 0, mode = 0;
    timers_get_debug(1, &count, &target, &mode, &s->t1_fired);
    s->t1_count = uint16_t(count);
    s->gcp_total = guest_cycle_profile_total();
    // Spans are measured on this clock and not on the wall time, which may be set back or forward
    // while the program runs.
    s->mono_ms = platform_clock_ms();
    // The result is not checked. If the field stays 0 in both samples, the test in classify_tick
    // for a greater CPU time fails and the starvation rule is not applied.
    platform_capture_target_cpu_ns(&s->main_cpu_ns);
}

namespace {

// =================================================================================================
// 4. The tick
// =================================================================================================
int gcp_sample_fn(uint64_t seq, uint32_t* fn, uint32_t* skip) {
    // Adapter through which freeze_window_fn_diversity walks the cycle profile. It returns 0 for
    // an entry the profile cannot give, and marks entries taken inside an exception to be skipped.
    PsxGuestCycleSample s{};
    if (!guest_cycle_profile_get(seq, &s)) return 0;
    *fn = s.fn;
    *skip = s.in_exception & 1;
    return 1;
}

// Works in two passes. The first classifies without function diversity (-1); only if it says spin
// is the diversity measured from the profile and the window judged again, so the profile walk is
// not paid on normal ticks.
uint32_t classify_tick() {
    if (s_ring_count < kWindow) return kWedgeNone;
    WedgeSample w[kWindow];
    for (uint32_t i = 0; i < kWindow; ++i) {
        // Adding kRingSize first keeps the unsigned index from wrapping below zero. With the head
        // at 5, the window runs from slot 49 through 63 and on from 0 to 4, oldest first.
        const HeartbeatSample& s = s_ring[(s_ring_head + kRingSize - kWindow + i) % kRingSize];
        w[i] = WedgeSample{s.frame, s.reentry_blocks, s.interp_insns, s.current_fn, s.last_store_pc};
    }
    uint32_t kind = freeze_wedge_classify(w, kWindow, -1, mdec_recently_active);
    const HeartbeatSample& oldest = s_ring[(s_ring_head + kRingSize - kWindow) % kRingSize];
    const HeartbeatSample& newest = s_ring[(s_ring_head + kRingSize - 1) % kRingSize];
    // Slow frames while the emulation thread was mostly off the processor: a busy machine held the
    // game back; nothing in it wedged.
    if (kind == kWedgeSlowFrames && newest.mono_ms > oldest.mono_ms && newest.main_cpu_ns > oldest.main_cpu_ns &&
        freeze_window_starved(newest.mono_ms - oldest.mono_ms, newest.main_cpu_ns - oldest.main_cpu_ns))
        return kWedgeNone;
    if (kind != kWedgeSpinFreeze) return kind;
    // The profile totals stored in the oldest and newest samples bound the entries recorded during
    // the window. The profile's own oldest entry is passed along because older ones may already be
    // gone.
    const int distinct = freeze_window_fn_diversity(oldest.gcp_total, newest.gcp_total, guest_cycle_profile_oldest(), gcp_sample_fn);
    kind = freeze_wedge_classify(w, kWindow, distinct, mdec_recently_active);
    if (kind != kWedgeSpinFreeze) return kind;
    // A spin stands only after 4 seconds pinned, and never while a movie decodes.
    if (s_spin_pinned_ticks < kSpinTicks || s_ring_count < kSpinTicks) return kWedgeNone;
    // Looks back over the full 40 ticks rather than the 20 of the window, so that a movie anywhere
    // in the pinned span counts.
    const HeartbeatSample& back = s_ring[(s_ring_head + kRingSize - kSpinTicks) % kRingSize];
    // Counts both ends: frames 1000 to 1239 give 240. A frame counter that went backwards gives 1
    // instead of a huge difference, and the call below caps the value to 32 bits.
    const uint64_t frames = back.frame > newest.frame ? 1 : newest.frame - back.frame + 1;
    if (mdec_recently_active(frames > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(frames))) return kWedgeNone;
    return kWedgeSpinFreeze;
}

// Part of the members come from the sample and part are read again here, so a counter such as
// total_checks may be ahead of the newest ring element.
void heartbeat_text(const HeartbeatSample& s) {
    Text t{s_text, sizeof s_text, 0};
    uint64_t total_checks = 0, cooldown = 0, entries = 0, reentry = 0;
    uint32_t dispatch = 0;
    int in_exc = 0;
    psx_get_freeze_diag(&total_checks, &dispatch, &in_exc, &cooldown, &entries, &reentry);
    uint32_t pending = 0, countdown = 0, stat = 0, ctrl = 0, card = 0;
    sio_get_freeze_diag(&pending, &countdown, &stat, &ctrl, &card);
    uint32_t t1_count = 0, t1_target = 0, t1_mode = 0;
    uint64_t t1_fired = 0;
    timers_get_debug(1, &t1_count, &t1_target, &t1_mode, &t1_fired);
    uint32_t b_ra = 0, b_pc = 0, b_sp = 0, b_gsp = 0, b_unique = 0;
    uint64_t b_count = 0;
    psx_bail_ledger_top(&b_ra, &b_pc, &b_sp, &b_gsp, &b_count, &b_unique);
    char fatal[384] = "";
    // The global is read once, so the null test and the escaping use the same pointer even if a
    // fatal path sets it meanwhile.
    const char* reason = g_psx_fatal_reason;
    if (reason) escape_reason(reason, fatal, sizeof fatal);
    t.add("{\n  \"backend\":\"%s\",\n  \"wall_clock_epoch\":%lld,\n  \"frame_count\":%llu,\n  \"psx_cycle_count\":%llu,\n"
          "  \"current_func\":\"0x%08X\",\n  \"last_store_pc\":\"0x%08X\",\n  \"total_checks\":%llu,\n"
          "  \"dispatch_count\":%u,\n  \"in_exception\":%d,\n  \"post_exception_cooldown\":%llu,\n"
          "  \"exception_entries\":%llu,\n  \"exception_reentry_blocks\":%llu,\n  \"sio_irq_pending\":%u,\n"
          "  \"sio_irq_countdown\":%u,\n  \"sio_stat\":\"0x%04X\",\n  \"sio_ctrl\":\"0x%04X\",\n  \"sio_card_active\":%u,\n"
          "  \"i_stat\":\"0x%08X\",\n  \"i_mask\":\"0x%08X\",\n  \"mc_max_state\":%u,\n  \"tx_writes\":%u,\n",
          s_backend, (long long)s.wall, (unsigned long long)s.frame, (unsigned long long)s.cycles, s.current_fn,
          s.last_store_pc, (unsigned long long)total_checks, dispatch, in_exc, (unsigned long long)cooldown,
          (unsigned long long)entries, (unsigned long long)reentry, pending, countdown, stat & 0xFFFF, ctrl & 0xFFFF, card,
          s.i_stat, s.i_mask, s.mc_max_state, s.tx_writes);
    // Bits 8 and 9 of the timer mode select the clock source and bit 4 enables the interrupt on
    // target. A mode of 0x0110 gives source 1 and interrupt on target 1.
    t.add("  \"dirty_ram_blocks\":%llu,\n  \"dirty_ram_insns\":%llu,\n  \"dirty_pump_max_gap_insns\":%llu,\n"
          "  \"dirty_pump_count\":%llu,\n  \"t1_count\":%u,\n  \"t1_target\":%u,\n  \"t1_mode\":\"0x%04X\",\n"
          "  \"t1_clock_src\":%u,\n  \"t1_irq_on_target\":%u,\n  \"t1_irq_fired\":%llu,\n",
          (unsigned long long)relaxed(g_dirty_ram_blocks_run), (unsigned long long)s.interp_insns,
          (unsigned long long)relaxed(g_dirty_ram_max_insns_between_pumps),
          (unsigned long long)relaxed(g_dirty_ram_irq_pumps), t1_count, t1_target, t1_mode & 0xFFFF,
          (t1_mode >> 8) & 3, (t1_mode >> 4) & 1, (unsigned long long)t1_fired);
    // The first bail, the return-address tripwire and the interrupt delivery counters are not kept
    // by this build's execution core: their members read 0.
    t.add("  \"bail_top_site_ra\":\"0x%08X\",\n  \"bail_top_wild_pc\":\"0x%08X\",\n  \"bail_top_site_sp\":\"0x%08X\",\n"
          "  \"bail_top_guest_sp\":\"0x%08X\",\n  \"bail_top_count\":%llu,\n  \"bail_unique_keys\":%u,\n"
          "  \"bail_first_site_ra\":\"0x00000000\",\n  \"bail_first_wild_pc\":\"0x00000000\",\n  \"bail_first_frame\":0,\n"
          "  \"bail_first_in_exc\":0,\n  \"ra_tw_latched\":0,\n  \"ra_tw_site\":0,\n  \"ra_tw_pc\":\"0x00000000\",\n"
          "  \"ra_tw_prev_ra\":\"0x00000000\",\n  \"ra_tw_frame\":0,\n  \"ra_tw_in_exc\":0,\n  \"ra_tw_sp\":\"0x00000000\",\n"
          "  \"vblank_raise_count\":0,\n  \"vblank_deliver_count\":0,\n  \"vblank_ack_count\":0,\n  \"irq_deliver_count\":0,\n",
          b_ra, b_pc, b_sp, b_gsp, (unsigned long long)b_count, b_unique);
    const FreezeDumpPolicy& p = s_dump_policy;
    t.add("  \"tcp_send_stall_ms\":%llu,\n  \"tcp_clients_dropped\":%d,\n  \"bail_first\":0,\n  \"bail_resolved\":0,\n"
          "  \"bail_flattened\":0,\n  \"bail_anomaly\":0,\n  \"automatic_freeze_dumps\":%u,\n  \"failed_freeze_dumps\":%u,\n"
          "  \"suppressed_freeze_events\":%u,\n  \"automatic_freeze_dump_limit\":4,\n  \"spin_pinned_ticks\":%u,\n"
          "  \"spin_waits_ended\":%u,\n  \"refilled_freeze_dump_slots\":%u,\n  \"requested_dump_frame\":%llu,\n"
          "  \"requested_dumps\":%d,\n",
          (unsigned long long)s.tcp_stall_ms, debug_server_get_tcp_drops(), p.dumps_written, p.dumps_failed,
          p.events_suppressed, s_spin_pinned_ticks, s_spin_waits_ended, p.refill_other + p.refill_hard,
          (unsigned long long)s_requested_dump_frame, s_requested_dumps);
    if (reason) t.add("  \"fatal\":\"%s\",\n", fatal);
    else t.add("  \"fatal\":null,\n");
    t.add("  \"ring\":[\n");
    ring_elements(t);
    t.add("  ],\n");
    // pos never passes size - 1, so the subtraction cannot wrap. With fewer than 64 bytes left the
    // CPU group is replaced by a short null member.
    if (t.size - t.pos >= 64) hb_format_cpu_scratchpad(t);
    else t.add("  \"cpu\":null");
    t.add("\n}\n");
    // The whole text is written anew on each tick, and its length comes from pos, so the
    // terminator is not part of the file.
    platform_fault_write_file(kHeartbeatFile, s_text, t.pos, true);
}

// The 100 ms pause comes after the work, so a tick takes a little longer than that, and one that
// writes a dump takes much longer. Durations counted in ticks are therefore lower bounds.
void heartbeat_thread() {
    platform_thread_set_name("psx-heartbeat");
    platform_fault_prepare_thread();
    platform_thread_watch_unlocked_begin();  // for the thread's life: it never returns
    for (;;) {
        heartbeat_write();
        platform_fault_sleep_ms(100);
    }
}

}  // namespace

// The request is read once. A nonzero reparse reads it again and also clears the success mark and
// the attempts, so a request that was already served can fire again.
void hb_requested_dump_init(int reparse) {
    if (s_requested_parsed && !reparse) return;
    s_requested_parsed = true;
    s_requested_dump_frame = 0;
    s_requested_dumps = 0;
    s_requested_dump_attempts = 0;
    const EnvInt& v = vessik_env_record().debug.dump_at_frame;  // digits alone
    if (!v.given()) return;
    const uint64_t frame = uint64_t(v.value);
    // Text that is not a number and the value 0 are both refused with a message, since 0 stands
    // for no request in s_requested_dump_frame.
    if (!v.ok || frame < 1) {
        std::fprintf(stderr, "[freeze] PSX_DUMP_AT_FRAME is not a frame count of 1 or more; no dump is requested\n");
        return;
    }
    s_requested_dump_frame = frame;
}

uint64_t freeze_heartbeat_requested_frame(void) { return s_requested_dump_frame; }

// One tick: sample, ring, pin counter, classification and dump, requested dump, then the heartbeat
// file. The ring and the counters have no lock, so ticks must not run on two threads at once.
int heartbeat_write(void) {
    HeartbeatSample s;
    freeze_heartbeat_sample(&s);
    // Stored before anything is judged, so that the window and the ring in a dump include the
    // present sample.
    s_ring[s_ring_head] = s;
    s_ring_head = (s_ring_head + 1) % kRingSize;
    if (s_ring_count < kRingSize) ++s_ring_count;
    const bool paused = s_paused.load(std::memory_order_relaxed) != 0;
    if (!paused) {
        // All three values must stand still. A changed store PC or a single interpreted
        // instruction is enough to end the run.
        const bool same = s_have_previous && s.current_fn == s_previous.current_fn &&
                          s.last_store_pc == s_previous.last_store_pc && s.interp_insns == s_previous.interp_insns;
        if (!same) {
            // A run of 25 ticks that then moves on is counted as a wait that ended. One of 45 is
            // not, since it had already passed the spin limit.
            if (s_spin_pinned_ticks >= 20 && s_spin_pinned_ticks < 40) ++s_spin_waits_ended;
            // The present sample is the first of its own run, so the counter equals the number of
            // samples with these values.
            s_spin_pinned_ticks = 1;
        } else if (s_spin_pinned_ticks < 0xFFFFFFFFu) {
            // The test above holds the counter at its maximum; wrapping to 0 would look like a
            // fresh run.
            ++s_spin_pinned_ticks;
        }
        s_previous = s;
        s_have_previous = true;
    }
    if (paused) {
        // Held on purpose: no window spans a pause.
        s_ring_count = 0;
        s_spin_pinned_ticks = 0;
        // The first sample after the pause then starts a run of 1 even if the program has not
        // moved since before it.
        s_have_previous = false;
        s_last_wedge_kind.store(0);
    } else {
        // The policy sees every unpaused tick, kWedgeNone included, and decides whether this one
        // gets a dump. The outcome is handed back so that it can count written and failed dumps.
        const uint32_t kind = classify_tick();
        if (freeze_dump_policy_observe(&s_dump_policy, kind, g_psx_fatal_reason != nullptr)) {
            s_last_wedge_kind.store(kind);
            freeze_dump_policy_record_result(&s_dump_policy, freeze_dump_write(&s, kind));
        }
    }
    // Stands outside the pause branch, so a requested dump is also written while paused. The
    // comparison is not for equality because frames pass between ticks: a request for 300 with
    // ticks at 297 and 303 is served at 303. After three failed attempts it is dropped.
    if (s_requested_dump_frame && !s_requested_dumps && s.frame >= s_requested_dump_frame && !g_psx_fatal_reason &&
        s_requested_dump_attempts < 3) {
        s_last_wedge_kind.store(kWedgeRequested);
        if (freeze_dump_write(&s, kWedgeRequested)) s_requested_dumps = 1;
        else ++s_requested_dump_attempts;
    }
    // Comes last so that the file shows the dump counts and the pin counter as this tick left
    // them.
    heartbeat_text(s);
    return 1;
}

// The label, folder, request and capture target are all set before the thread exists, because the
// thread reads them without a lock. An empty or null label keeps the default, and a longer one is
// cut to 31 characters.
void freeze_heartbeat_start(const char* label) {
    if (s_started.load()) return;
    if (label && *label) std::snprintf(s_backend, sizeof s_backend, "%s", label);
    remember_dump_folder();
    std::atexit(settle_dump_at_exit);
    hb_requested_dump_init(0);
    platform_capture_set_target();
    // std::thread reports failure by throwing. The program then runs on without a heartbeat, and
    // since s_started stays 0 a later call tries again.
    try {
        std::thread(heartbeat_thread).detach();
        s_started.store(1);
    } catch (...) {
        std::fprintf(stderr, "vessik: the freeze heartbeat thread could not be started\n");
    }
}

int freeze_heartbeat_started(void) { return s_started.load(); }

// Takes effect at the next tick, which empties the window. The heartbeat file is still written
// while paused.
int freeze_heartbeat_set_paused(int paused) {
    s_paused.store(paused ? 1 : 0);
    return s_paused.load();
}

int freeze_heartbeat_paused(void) { return s_paused.load(); }

void freeze_heartbeat_fatal_dump(const char*) {
    // The exchange lets just the first caller through, so a fault raised while the fatal dump is
    // being made does not start another one.
    if (s_fatal_dumped.exchange(1)) return;
    HeartbeatSample s;
    freeze_heartbeat_sample(&s);
    s_last_wedge_kind.store(kWedgeFatal);
    freeze_dump_write(&s, kWedgeFatal);
}

// Hands out the live policy and not a copy. The heartbeat thread changes it without a lock.
FreezeDumpPolicy* freeze_heartbeat_policy(void) { return &s_dump_policy; }
uint32_t freeze_heartbeat_last_wedge_kind(void) { return s_last_wedge_kind.load(); }

// Does not touch the dump sequence, the requested dump or the mark that a fatal dump was made, so
// these carry over from one test to the next.
void freeze_heartbeat_reset_for_tests(void) {
    s_ring_head = s_ring_count = 0;
    s_spin_pinned_ticks = s_spin_waits_ended = 0;
    s_have_previous = false;
    s_dump_policy = FreezeDumpPolicy{};
    s_paused.store(0);
    s_last_wedge_kind.store(0);
}

}  // extern "C"
