// debug_server_rings.cpp — the debug server's commands on the runtime's event rings and guest-kernel
// records: the parity and device-event traces, the event ring, BIOS calls, unknown dispatches, the
// guest TTY, guest thread switches (and the thread, restore and saved-register traces, which no code
// records into), interrupts, event control blocks, VRAM transfer histories, the d44 ring, the
// capture freeze frame and the probe-trace ring.
//
// Replies that can be long are built in one buffer and appended to the reply whole.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "runtime/core/debug_services.h"
#include "runtime/core/dirty_ram_interp.h"
#include "runtime/core/dispatcher.h"
#include "runtime/core/event_ring.h"
#include "runtime/core/frame_count.h"
#include "runtime/core/guest_tty.h"
#include "runtime/core/interrupt_check.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/memory.h"
#include "runtime/core/memory_io.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/core/scheduler.h"
#include "runtime/core/traps.h"
#include "runtime/debug/debug_bios_calls.h"
#include "runtime/debug/debug_dump_text.h"
#include "runtime/debug/debug_server_commands.h"
#include "runtime/debug/debug_server_control.h"
#include "runtime/debug/debug_server_traces.h"
#include "runtime/core/device_trace.h"
#include "runtime/debug/fntrace.h"
#include "runtime/core/parity_trace.h"
#include "runtime/devices/sio.h"
#include "runtime/gpu/dma.h"
#include "runtime/gpu/gpu_diag.h"
#include "runtime/native/overlay_dispatch.h"

namespace {

void send_ok(int id) { debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id); }

}  // namespace

// ---- Parity and device-event traces --------------------------------------------------------------

void debug_cmd_parity_ctl(int id, const char* line) {
    // The reset comes before the arm setting, so one request with both clears the old records and
    // then starts recording.
    if (json_get_int(line, "reset", 0)) parity_trace_reset();
    const int arm = json_get_int(line, "arm", -1);
    // Values other than 0 and 1, including an absent arm, change nothing, so the command also
    // serves as a plain status query.
    if (arm == 0 || arm == 1) parity_trace_arm(arm);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"armed\":%d,\"frozen\":%d,\"total\":%llu}\n", id,
                          parity_trace_is_armed(), parity_trace_is_frozen(), (unsigned long long)parity_trace_total());
}

namespace {

// Decides which neighbouring records debug_cmd_parity_dump may merge. Only kind, epc, state and
// the w words count; seq, frame, cycle, pc, ra, sp, target, cur_tcb and the other arrays may
// differ and are lost for the merged ones.
bool same_state(const ParityRecord& a, const ParityRecord& b) {
    return a.kind == b.kind && a.epc == b.epc && a.state == b.state && std::memcmp(a.w, b.w, sizeof a.w) == 0;
}

void add_parity(ReplyText& t, const ParityRecord& r, uint32_t reps, bool first) {
    t.add("%s{\"seq\":%llu,\"frame\":%u,\"cycle\":%llu,\"reps\":%u,\"kind\":\"%s\",\"cur_tcb\":\"0x%08X\",\"pc\":\"0x%08X\","
          "\"ra\":\"0x%08X\",\"sp\":\"0x%08X\",\"epc\":\"0x%08X\",\"state\":\"0x%08X\",\"target\":\"0x%08X\",\"w\":[",
          first ? "" : ",", (unsigned long long)r.seq, r.frame, (unsigned long long)r.cycle, reps, parity_kind_str(r.kind),
          r.cur_tcb, r.pc, r.ra, r.sp, r.epc, r.state, r.target);
    for (int i = 0; i < 6; ++i) t.add("%s\"0x%08X\"", i ? "," : "", r.w[i]);
    t.s += "],\"wwpc\":[";
    for (int i = 0; i < 6; ++i) t.add("%s\"0x%08X\"", i ? "," : "", r.wwpc[i]);
    t.s += "],\"wwcy\":[";
    for (int i = 0; i < 6; ++i) t.add("%s%llu", i ? "," : "", (unsigned long long)r.wwcy[i]);
    t.s += "],\"wwf\":[";
    for (int i = 0; i < 6; ++i) t.add("%s%u", i ? "," : "", r.wwf[i]);
    t.s += "],\"wwt\":[";
    for (int i = 0; i < 6; ++i) t.add("%s\"0x%08X\"", i ? "," : "", r.wwt[i]);
    t.s += "]}";
}

}  // namespace

void debug_cmd_parity_dump(int id, const char* line) {
    const uint32_t want = uint32_t(dump_clamp(json_get_int(line, "count", int(kParityRing)), 1, int(kParityRing)));
    const bool transitions = json_get_int(line, "transitions", 0) != 0;
    // The non-throwing new gives null when memory is short, which becomes an error reply on the
    // next line instead of an exception out of the handler.
    std::unique_ptr<ParityRecord[]> recs(new (std::nothrow) ParityRecord[want]);
    if (!recs) return debug_server_send_error(id, "oom");
    const uint32_t n = parity_trace_get(recs.get(), want);
    ReplyText t;
    t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"armed\":%d,\"frozen\":%d,\"count\":%u,\"entries\":[", id,
          (unsigned long long)parity_trace_total(), parity_trace_is_armed(), parity_trace_is_frozen(), n);
    uint32_t emitted = 0;
    // The text may grow to 2048 bytes below 12 MiB before the last entry is begun. After such a
    // stop, or after merging, emitted is smaller than count.
    for (uint32_t i = 0; i < n && t.s.size() <= 0xBFF800; ++i) {
        // With transitions set, a run of equal kind 0 records becomes one entry. i moves to the
        // last record of the run, so that one is printed: if records 3, 4 and 5 match, record 5
        // appears with reps 3. Other kinds are never merged.
        uint32_t reps = 1;
        if (transitions)
            while (recs[i].kind == 0 && i + 1 < n && same_state(recs[i], recs[i + 1])) ++i, ++reps;
        add_parity(t, recs[i], reps, emitted == 0);
        ++emitted;
    }
    t.add("],\"emitted\":%u}\n", emitted);
    t.send();
}

void debug_cmd_devtrace_ctl(int id, const char* line) {
    if (json_get_int(line, "reset", 0)) device_trace_reset();
    const int arm = json_get_int(line, "arm", -1);
    if (arm == 0 || arm == 1) device_trace_arm(arm);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"armed\":%d,\"total\":%llu}\n", id, device_trace_is_armed(),
                          (unsigned long long)device_trace_total());
}

void debug_cmd_devtrace_dump(int id, const char* line) {
    const uint32_t want = uint32_t(dump_clamp(json_get_int(line, "count", 65536), 1, int(kDeviceTraceRing)));
    // The cycle window includes cyc_lo and excludes cyc_hi, so adjoining windows do not return the
    // same event twice. The defaults apply no lower limit and the highest possible upper one.
    uint64_t lo = 0, hi = ~0ull;
    dump_arg_number(line, "cyc_lo", &lo);
    dump_arg_number(line, "cyc_hi", &hi);
    const int src = json_get_int(line, "src", -1);
    std::unique_ptr<DeviceTraceRecord[]> recs(new (std::nothrow) DeviceTraceRecord[want]);
    if (!recs) return debug_server_send_error(id, "oom");
    // count limits what is fetched, and the filters then work on that batch. A narrow src or cycle
    // range can thus print few events, or none, while count in the reply still gives the number
    // fetched.
    const uint32_t n = device_trace_get(recs.get(), want);
    ReplyText t;
    t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"armed\":%d,\"count\":%u,\"events\":[", id,
          (unsigned long long)device_trace_total(), device_trace_is_armed(), n);
    uint32_t emitted = 0;
    for (uint32_t i = 0; i < n && t.s.size() <= 0xBFFF00; ++i) {
        const DeviceTraceRecord& r = recs[i];
        if (r.cycle < lo || r.cycle >= hi || (src >= 0 && r.source != uint32_t(src))) continue;
        t.add("%s{\"seq\":%llu,\"cycle\":%llu,\"frame\":%u,\"srcn\":%u,\"src\":\"%s\",\"detail\":%u}", emitted ? "," : "",
              (unsigned long long)r.seq, (unsigned long long)r.cycle, r.frame, r.source, device_source_str(r.source),
              r.detail);
        ++emitted;
    }
    t.add("],\"emitted\":%u}\n", emitted);
    t.send();
}

// ---- Event ring ----------------------------------------------------------------------------------

void debug_cmd_event_ring_dump(int id, const char* line) {
    char path[256];
    if (!json_get_str(line, "path", path) || !path[0]) std::snprintf(path, sizeof path, "event_ring.json");
    // The check also covers the default name, which is a relative path and so lands in the
    // process's working directory.
    if (!debug_path_allowed(path)) return debug_server_send_error(id, "path refused");
    const int n = event_ring_dump_file(path);
    if (n < 0) return debug_server_send_error(id, "event_ring file open failed");
    // The path is sent back inside a JSON string, so it is escaped first. Even if each of its 255
    // characters were a quote or backslash, the doubled text would fit into 600 bytes.
    char echo[600];
    json_escape_string(echo, sizeof echo, path);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"file\":\"%s\",\"entries\":%d}", id, echo, n);
}

void debug_cmd_event_ring_tail(int id, const char* line) {
    const int n = dump_clamp(json_get_int(line, "n", 64), 1, 4000);
    // Each entry is allotted 256 bytes, plus two entries' worth for the text around them; the
    // largest request, 4000, thus allocates about 1 MB.
    const size_t size = size_t(n + 2) * 256;
    std::unique_ptr<char[]> buf(new (std::nothrow) char[size]);
    if (!buf) return debug_server_send_error(id, "alloc failed");
    event_ring_dump_json(buf.get(), size, n);
    ReplyText t;
    t.add("{\"id\":%d,\"ok\":true,\"ring\":", id);
    // The ring text is already JSON, so it is appended unquoted as the value of the ring member.
    t.s += buf.get();
    t.s += "}";
    t.send();
}

void debug_cmd_event_ring_clear(int id, const char*) {
    event_ring_clear();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"cleared\":true}", id);
}

// ---- BIOS calls, unknown dispatches, TTY ---------------------------------------------------------

void debug_cmd_bioscall_dump(int id, const char* line) {
    // Without a positive tail the reply lists totals per call; with one it lists individual
    // records from the ring. The table and index filters apply to both forms.
    const int tail = json_get_int(line, "tail", 0);
    const int index = json_get_int(line, "index", -1);
    uint64_t table = 0;
    // Presence is kept apart from the value, so that table 0 can be asked for and is not mistaken
    // for "no filter".
    const bool by_table = dump_arg_number(line, "table", &table);
    auto pass = [&](uint32_t t, uint32_t i) {
        return (index < 0 || i == uint32_t(index)) && (!by_table || t == uint32_t(table));
    };
    ReplyText t;
    t.s.reserve(1 << 16);
    const uint64_t total = psx_bioscall_total();
    if (tail <= 0) {
        t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"unique\":%d,\"counts\":[", id, (unsigned long long)total,
              psx_bioscall_unique());
        bool first = true;
        const BiosCallCount* c = psx_bioscall_counts();
        // The count table is walked slot by slot, where a zero count marks an unused slot. Because
        // slots can be skipped, the comma hangs on a flag and not on k.
        for (uint32_t k = 0; k < kBiosCallUnique && t.s.size() <= 0x1FFF00; ++k) {
            if (!c[k].count || !pass(c[k].table, c[k].index)) continue;
            t.add("%s{\"table\":\"0x%08X\",\"index\":%u,\"count\":%llu}", first ? "" : ",", c[k].table, c[k].index,
                  (unsigned long long)c[k].count);
            first = false;
        }
        t.s += "]}";
        return t.send();
    }
    uint64_t n = uint64_t(tail);
    if (n > kBiosCallRing) n = kBiosCallRing;
    // Limiting n to total keeps total - n from wrapping: a tail of 100 with 30 calls recorded
    // gives n 30 and starts at record 0.
    if (n > total) n = total;
    t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"tail\":%llu,\"entries\":[", id, (unsigned long long)total,
          (unsigned long long)n);
    bool first = true;
    for (uint64_t s = total - n; s < total && t.s.size() <= 0x1FFE00; ++s) {
        const BiosCallRecord& r = *psx_bioscall_get(s);
        // Filtering happens inside the chosen window, so tail in the reply is the number of
        // records looked at, not the number printed.
        if (!pass(r.table, r.index)) continue;
        t.add("%s{\"seq\":%llu,\"table\":\"0x%08X\",\"index\":%u,\"func\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\","
              "\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"ra\":\"0x%08X\",\"current_func\":\"0x%08X\",\"in_exc\":%u,\"frame\":%u}",
              first ? "" : ",", (unsigned long long)r.seq, r.table, r.index, r.func, r.a0, r.a1, r.a2, r.a3, r.ra,
              r.current_func, unsigned(r.in_exc), r.frame);
        first = false;
    }
    t.s += "]}";
    t.send();
}

void debug_cmd_unknown_dispatch_log(int id, const char* line) {
    const int tail = json_get_int(line, "tail", 0);
    const uint64_t total = crash_trace_unknown_seq_get();
    ReplyText t;
    t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"unique\":%d,", id, (unsigned long long)total,
          psx_unknown_dispatch_unique());
    if (tail <= 0) {
        t.s += "\"summary\":[";
        // The pointer is not const because the selection below uses the counters themselves as its
        // working state.
        UnknownDispatchCount* c = psx_unknown_dispatch_counts();
        for (int listed = 0; listed < 200 && t.s.size() <= 0x1FFF80; ++listed) {
            int best = -1;
            // Each round scans the whole table for the largest remaining count. Slots with phys 0
            // or count 0 are ignored, and the strict comparison gives ties to the lower slot.
            for (uint32_t k = 0; k < kUnknownUnique; ++k)
                if (c[k].phys && c[k].count && (best < 0 || c[k].count > c[best].count)) best = int(k);
            if (best < 0) break;
            t.add("%s{\"phys\":\"0x%08X\",\"count\":%llu}", listed ? "," : "", c[best].phys,
                  (unsigned long long)c[best].count);
            // Zeroing removes the entry from the next round but destroys the live counter. The
            // recount after the loop must therefore run before this branch returns, or later
            // summaries would lack every entry listed here.
            c[best].count = 0;
        }
        t.s += "]}";
        // Later summaries count what the ring still holds.
        psx_unknown_dispatch_recount();
        return t.send();
    }
    uint64_t n = uint64_t(tail);
    // n may exceed neither the ring, whose older records have been overwritten, nor total, from
    // which it is subtracted.
    if (n > kUnknownRing) n = kUnknownRing;
    if (n > total) n = total;
    t.add("\"tail\":%llu,\"entries\":[", (unsigned long long)n);
    for (uint64_t s = total - n; s < total && t.s.size() <= 0x1FFF00; ++s) {
        const UnknownDispatchRecord r = crash_trace_unknown_get(uint32_t(s));
        // No record is skipped in this loop, so comparing s with the start is enough to place the
        // commas; adding a filter would require a separate flag.
        t.add("%s{\"seq\":%llu,\"addr\":\"0x%08X\",\"phys\":\"0x%08X\",\"ra\":\"0x%08X\",\"a0\":\"0x%08X\","
              "\"a1\":\"0x%08X\",\"frame\":%u}",
              s == total - n ? "" : ",", (unsigned long long)r.seq, r.addr, r.phys, r.ra, r.a0, r.a1, r.frame);
    }
    t.s += "]}";
    t.send();
}

void debug_cmd_chain_trace(int id, const char*) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[]}", id);
}

void debug_cmd_guest_tty_dump(int id, const char* line) {
    const int tail = dump_clamp(json_get_int(line, "tail", 4096), 0, 65536);
    // The extra byte keeps the vector non-empty, so data() is a usable pointer even for a tail of
    // 0.
    std::vector<char> bytes(size_t(tail) + 1);
    uint64_t total = 0;
    const size_t n = tail ? psx_guest_tty_snapshot(bytes.data(), size_t(tail), &total) : 0;
    // A tail of 0 still asks for the snapshot, with no room for bytes, just to learn the total.
    if (!tail) psx_guest_tty_snapshot(bytes.data(), 0, &total);
    ReplyText t;
    t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"tail\":%zu,\"hex\":\"", id, (unsigned long long)total, n);
    static const char kHex[] = "0123456789abcdef";
    for (size_t i = 0; i < n; ++i) {
        // The cast matters where char is signed: byte 0xE9 would be -23, and shifted right by 4 it
        // would index kHex at -2. Unsigned, it prints as e9. Hex lets arbitrary guest bytes travel
        // inside a JSON string.
        const unsigned char b = static_cast<unsigned char>(bytes[i]);
        t.s += kHex[b >> 4];
        t.s += kHex[b & 15];
    }
    t.s += "\"}";
    t.send();
}

// ---- Guest threads -------------------------------------------------------------------------------

void debug_cmd_thread_ctx_ring(int id, const char* line) {
    const uint64_t total = g_thread_ctx_ring_seq;
    // The ring has 256 entries, indexed by sequence number modulo 256, so older switches are gone
    // and available tells how many can still be read.
    const uint64_t available = total < 256 ? total : 256;
    uint64_t n = uint64_t(dump_clamp(json_get_int(line, "count", 64), 0, 256));
    // A count of 0 is allowed and returns just the totals. The cap keeps the loop start from
    // wrapping below zero.
    if (n > available) n = available;
    ReplyText t;
    t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"entries\":[", id, (unsigned long long)total,
          (unsigned long long)available);
    for (uint64_t s = total - n; s < total; ++s) {
        const PsxThreadCtxRingEntry& e = g_thread_ctx_ring[s % 256];
        t.add("%s{\"seq\":%u,\"frame\":%u,\"op\":\"%s\",\"tcb\":\"0x%08X\",\"resume_pc\":\"0x%08X\",\"sp\":\"0x%08X\","
              "\"ra\":\"0x%08X\",\"sr\":\"0x%08X\",\"epc\":\"0x%08X\"}",
              s == total - n ? "" : ",", e.seq, e.frame, e.kind ? "restore" : "save", e.tcb, e.resume_pc, e.sp, e.ra,
              e.sr, e.epc);
    }
    t.s += "]}";
    t.send();
}

// The thread-event, restore and saved-register traces have no recorder in this runtime (the
// thread-switch hooks record nothing): their readers answer empty windows and their clear commands
// only confirm.
void debug_cmd_thread_trace(int id, const char*) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[],\"emitted\":0,\"oldest_seq\":0}",
                          id);
}
void debug_cmd_restore_trace(int id, const char*) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[]}", id);
}
void debug_cmd_restore_trace_window(int id, const char* line) {
    const int byte_seq = json_get_int(line, "byte_seq", -1);
    // The argument is still required, so a malformed request gets an error rather than an empty
    // window.
    if (byte_seq < 0) return debug_server_send_error(id, "missing byte_seq");
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"available\":0,\"byte_seq\":%d,\"entries\":[],\"emitted\":0}",
                          id, byte_seq);
}
void debug_cmd_sreg_trace_dump(int id, const char*) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"available\":0,\"oldest_seq\":0,\"entries\":[],\"emitted\":0}",
                          id);
}
void debug_cmd_sreg_trace_find(int id, const char*) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"found\":false,\"total\":0,\"entries\":[]}", id);
}
void debug_cmd_sreg_trace_stats(int id, const char*) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"available\":0,\"capacity\":262144}", id);
}
void debug_cmd_trace_clear(int id, const char*) { send_ok(id); }

// ---- Interrupts, event control blocks, VRAM transfers --------------------------------------------

void debug_cmd_irq_state(int id, const char*) {
    const CPUState* c = debug_server_cpu();
    // Without a CPU state the status register is reported as 0, which also makes the three bits
    // taken from it read 0.
    const uint32_t sr = c ? c->cop0[PSX_COP0_SR] : 0;
    // pending is the set of requested and unmasked interrupts; the CPU takes them only if IEc and
    // IM2 are set too. They are bits 0 and 10 of the status register and BEV is bit 22, so
    // 0x00400401 shows all three as 1.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"i_stat\":\"0x%08X\",\"i_mask\":\"0x%08X\",\"pending\":\"0x%08X\","
                          "\"cop0_sr\":\"0x%08X\",\"IEc\":%u,\"IM2\":%u,\"BEV\":%u,\"dpcr\":\"0x%08X\",\"dicr\":\"0x%08X\"}",
                          id, i_stat, i_mask, i_stat & i_mask, sr, sr & 1, (sr >> 10) & 1, (sr >> 22) & 1, dma_get_dpcr(),
                          dma_get_dicr());
}

// One line of the guest's interrupt, exception, port and interpreter state with a histogram of the
// functions entered last. The interrupt-slice, null-PC, nesting-gate and interpreter sentinel
// counters are not kept by this core: they read 0.
void debug_cmd_freeze_check(int id, const char* line) {
    int window = json_get_int(line, "window", 256);
    window = window < 1 ? 1 : window > 65536 ? 65536 : window;
    uint64_t checks = 0, cool = 0, exc_entries = 0, reentries = 0;
    uint32_t dispatches = 0;
    int in_exc = 0;
    psx_get_freeze_diag(&checks, &dispatches, &in_exc, &cool, &exc_entries, &reentries);
    uint32_t sio_pending = 0, sio_countdown = 0, sio_stat = 0, sio_ctrl = 0, sio_card = 0;
    sio_get_freeze_diag(&sio_pending, &sio_countdown, &sio_stat, &sio_ctrl, &sio_card);
    const SioIrqEntry* sio_ring = nullptr;
    uint32_t sio_index = 0;
    // Only the returned total goes into the reply; the ring pointer and index are fetched because
    // the call takes them.
    const uint32_t sio_irq_total = sio_get_irq_ring(&sio_ring, &sio_index);

    // The window: the newest records of the call-entry ring, oldest first.
    struct Place {
        uint32_t func, count;
    };
    Place hist[16];
    int used = 0;
    uint32_t lo = 0, hi = 0, walked = 0;
    const uint64_t total = fntrace_call_entry_total();
    // If fewer records exist than the window asks for, the walk starts at 0 instead of subtracting
    // below zero. walked then holds the true number and is reported as recent_total.
    for (uint64_t seq = uint64_t(window) < total ? total - uint64_t(window) : 0; seq < total; ++seq, ++walked) {
        const uint32_t f = fntrace_call_entry_func(seq);
        // The first record sets both bounds. Without the walked test the minimum would stay at its
        // initial 0.
        if (walked == 0 || f < lo) lo = f;
        if (walked == 0 || f > hi) hi = f;
        int k = 0;
        while (k < used && hist[k].func != f) ++k;
        if (k < used) {
            ++hist[k].count;
        } else if (used < 16) {
            hist[used++] = {f, 1};
        } else {
            // With all 16 places taken, the one with the lowest count is sought, the lower index
            // winning a tie.
            int low = 0;
            for (int j = 1; j < 16; ++j)
                if (hist[j].count < hist[low].count) low = j;
            // Only a function seen once is displaced; if the lowest count is 2 or more, the new
            // function is left out. The histogram is therefore an approximation that favours
            // frequent functions, and its counts can add up to less than recent_total.
            if (hist[low].count <= 1) hist[low] = {f, 1};
        }
    }
    // Only the used places are sorted, since the others were never set. The stable sort keeps
    // equal counts in place order.
    std::stable_sort(hist, hist + used, [](const Place& a, const Place& b) { return a.count > b.count; });

    char buf[8192];
    // Format and arguments match by position and width alone. Counters this core does not keep are
    // passed as 0u or 0ull to suit their %u, %08X or %llu, so a new field needs its argument at
    // the same place in both lists.
    int n = std::snprintf(
        buf, sizeof buf,
        "{\"id\":%d,\"ok\":true,\"current_func\":\"0x%08X\",\"last_store_pc\":\"0x%08X\",\"total_checks\":%llu,"
        "\"dispatch_count\":%u,\"in_exception\":%d,\"post_exception_cooldown\":%d,\"exception_entries\":%llu,"
        "\"exception_reentry_blocks\":%llu,\"sio_irq_pending\":%d,\"sio_irq_countdown\":%d,\"sio_stat\":\"0x%04X\","
        "\"sio_ctrl\":\"0x%04X\",\"sio_card_active\":%d,\"i_stat\":\"0x%08X\",\"i_mask\":\"0x%08X\","
        "\"async_rfe_resume_pc\":\"0x%08X\",\"dirty_safe_resume_pc\":\"0x%08X\",\"async_rfe_set\":%llu,"
        "\"async_rfe_fire\":%llu,\"reach_dirty\":%llu,\"reach_traps\":%llu,\"reach_async\":\"0x%08X\","
        "\"dirty_ram_blocks\":%llu,\"dirty_ram_insns\":%llu,\"dirty_ram_aborts\":%llu,\"dirty_ram_guard_yields\":%llu,"
        "\"slice_fired\":%llu,\"slice_irq_taken\":%llu,\"slice_block\":\"0x%08X\",\"slice_first_pc\":\"0x%08X\","
        "\"slice_first_insn\":\"0x%08X\",\"slice_committed\":\"0x%08X\",\"slice_istat\":\"0x%08X\","
        "\"slice_imask\":\"0x%08X\",\"slice_sr\":\"0x%08X\",\"slice_entry_deliverable\":%u,\"fn_entry_total\":%llu,"
        "\"sio_irq_total\":%u,\"sio_byte_seq\":%u,\"mc_max_state\":%d,\"mc_aborts\":%d,\"mc_read_done\":%d,"
        "\"tx_writes\":%d,\"psx_cycle_count\":%llu,\"frame_count\":%llu,\"paused\":%d,\"step_count\":%d,\"run_to\":%u,"
        "\"client_connected\":%d,\"window\":%d,\"recent_func_min\":\"0x%08X\",\"recent_func_max\":\"0x%08X\","
        "\"recent_total\":%u,\"pczero_count\":%llu,\"pczero_addr\":\"0x%08X\",\"pczero_ra\":\"0x%08X\","
        "\"pczero_in_exc\":%u,\"pczero_async_rfe\":\"0x%08X\",\"pczero_dirty_safe\":\"0x%08X\",\"nestgate_depth\":%llu,"
        "\"nestgate_rfepend\":%llu,\"nestgate_escreason\":%llu,\"nestgate_iec\":%llu,\"hist\":[",
        id, g_debug_current_func_addr, g_debug_last_store_pc, (unsigned long long)checks, dispatches, in_exc, int(cool),
        (unsigned long long)exc_entries, (unsigned long long)reentries, int(sio_pending), int(sio_countdown),
        sio_stat & 0xFFFF, sio_ctrl & 0xFFFF, int(sio_card), i_stat, i_mask, g_async_rfe_resume_pc, 0u, 0ull,
        (unsigned long long)g_async_rfe_fire_count, 0ull, (unsigned long long)g_sentinel_reach_traps,
        g_sentinel_reach_async, (unsigned long long)g_dirty_ram_blocks_run, (unsigned long long)g_dirty_ram_insns_run,
        (unsigned long long)g_dirty_ram_aborts, (unsigned long long)g_dirty_ram_guard_yields, 0ull, 0ull, 0u, 0u, 0u,
        0u, 0u, 0u, 0u, 0u, (unsigned long long)total, sio_irq_total, sio_get_seq(), int(sio_get_mc_max_state()),
        int(sio_get_mc_abort_count()), int(sio_get_mc_read_done()), int(sio_get_tx_writes()),
        (unsigned long long)psx_get_cycle_count(), (unsigned long long)frame_count_now(), 0, 0, 0u, 0, window, lo, hi,
        walked, 0ull, 0u, 0u, 0u, 0u, 0u, 0ull, 0ull, 0ull, 0ull);
    if (n < 0) n = 0;
    // snprintf returns the length the text would have had, which may exceed the buffer. Without
    // this cap buf + n could point past the end and the remaining size would wrap.
    if (n > int(sizeof buf) - 1) n = int(sizeof buf) - 1;
    // At n 8127 there are still 65 bytes left, more than the longest histogram entry needs, so
    // each entry begun is written whole.
    for (int k = 0; k < used && n <= 8127; ++k)
        n += std::snprintf(buf + n, sizeof buf - size_t(n), "%s{\"func\":\"0x%08X\",\"count\":%u}", k ? "," : "",
                           hist[k].func, hist[k].count);
    if (n < int(sizeof buf) - 3) std::snprintf(buf + n, sizeof buf - size_t(n), "]}");
    debug_server_send_line(buf);
}

void debug_cmd_irq_exc_stats(int id, const char*) {
    // Interrupt bits 0 to 10, then software exceptions.
    static const char* const kNames[12] = {"vblank", "gpu",  "cdrom", "dma", "tmr0",     "tmr1",
                                           "tmr2",   "sio0", "sio1",  "spu", "lightpen", "sw"};
    // Zero-initialised, so any field the call does not fill is reported as 0.
    PsxInterruptDeliveryDiag d{};
    psx_interrupt_delivery_diag(&d);
    ReplyText t;
    t.add("{\"id\":%d,\"ok\":true,\"cycle\":%llu,\"frame\":%llu,\"deliveries\":%llu,\"exits\":%llu,"
          "\"exc_cycles\":%llu,\"src\":{",
          id, (unsigned long long)psx_get_cycle_count(), (unsigned long long)frame_count_now(),
          (unsigned long long)g_irqctx_seq, (unsigned long long)d.exits, (unsigned long long)d.handler_cycles);
    // The position in kNames is the index into both per-source arrays, so the order of the names
    // must follow the order in which the sources are counted.
    for (int i = 0; i < 12; ++i)
        t.add("%s\"%s\":{\"n\":%llu,\"cyc\":%llu}", i ? "," : "", kNames[i], (unsigned long long)d.per_source[i],
              (unsigned long long)d.per_source_cycles[i]);
    t.s += "}}";
    t.send();
}

void debug_cmd_imask_trace(int id, const char* line) {
    int head = 0, total = 0;
    const PsxImaskTraceEntry* ring = memory_get_imask_trace(&head, &total);
    int n = json_get_int(line, "count", 64);
    const int cap = total < int(PSX_IMASK_TRACE_SIZE) ? total : int(PSX_IMASK_TRACE_SIZE);
    // With nothing recorded the clamp is skipped, because its range would run from 1 to 0.
    n = total <= 0 ? 0 : dump_clamp(n, 1, cap);
    const bool only_b7c = json_get_int(line, "only_b7c", 0) != 0;
    ReplyText t;
    t.add("{\"id\":%d,\"ok\":true,\"bit7_sets\":%u,\"bit7_clears\":%u,\"total\":%d,\"count\":%d,\"entries\":[", id,
          memory_get_imask_bit7_set_count(), memory_get_imask_bit7_clear_count(), total, n);
    bool first = true;
    for (int k = 0; k < n && ring; ++k) {
        // head is the slot after the newest entry, so this runs oldest first and ends at head - 1.
        // A negative difference wraps as an unsigned number and still lands on the right slot if
        // the size is a power of two: with 256 slots, head 2 and n 5, -3 becomes slot 253.
        const PsxImaskTraceEntry& e = ring[uint32_t(head - n + k) % PSX_IMASK_TRACE_SIZE];
        // Skipped entries still count in the reply's count, which is the number examined; the
        // separate first flag keeps the commas right.
        if (only_b7c && !e.bit7_cleared) continue;
        t.add("%s{\"old\":\"0x%03X\",\"new\":\"0x%03X\",\"func\":\"0x%08X\",\"pc\":\"0x%08X\",\"w\":%u,\"b7s\":%u,"
              "\"b7c\":%u,\"exc\":%u}",
              first ? "" : ",", e.old_mask, e.new_mask, e.func_key, e.store_pc, e.width_bits, e.bit7_set,
              e.bit7_cleared, e.in_exception);
        first = false;
    }
    t.s += "]}";
    t.send();
}

void debug_cmd_irqctx_ring(int id, const char* line) {
    const int frame_lo = json_get_int(line, "frame_lo", -1), frame_hi = json_get_int(line, "frame_hi", -1);
    // The upper limit equals the ring length used in the modulo below, so the window never reaches
    // back to overwritten entries.
    uint64_t n = uint64_t(dump_clamp(json_get_int(line, "count", 128), 1, 4096));
    const uint64_t total = g_irqctx_seq;
    if (n > total) n = total;
    ReplyText t;
    t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"entries\":[", id, (unsigned long long)total);
    uint32_t emitted = 0;
    for (uint64_t s = total - n; s < total; ++s) {
        const PsxIrqCtxEntry& e = g_irqctx_ring[s % 4096];
        // The frame range is inclusive and a negative bound is off. It narrows the newest n
        // records and does not search further back, so an older frame needs a larger count.
        if ((frame_lo >= 0 && e.frame < uint32_t(frame_lo)) || (frame_hi >= 0 && e.frame > uint32_t(frame_hi))) continue;
        // Several reply keys differ from the fields behind them: take_pc is interrupted_pc,
        // real_epc is epc, d44 is guest_79d44, and the keys ending in _saved in the second part
        // are the registers at entry.
        t.add("%s{\"seq\":%llu,\"cycle\":%llu,\"frame\":%u,\"vblank\":%u,\"d44\":\"0x%08X\",\"cdrom_active\":%u,"
              "\"dma_depth\":%d,\"sr\":\"0x%08X\",\"istat\":\"0x%08X\",\"imask\":\"0x%08X\",\"take_pc\":\"0x%08X\","
              "\"real_epc\":\"0x%08X\",\"exit_pc\":\"0x%08X\",\"exit_reason\":%u,\"same_thread\":%u,\"restored\":%u,",
              emitted ? "," : "", (unsigned long long)e.seq, (unsigned long long)e.cycle_entry, e.frame, e.vblank_pending,
              e.guest_79d44, e.cd_dma_active, int32_t(e.dma_exec_depth), e.sr, e.i_stat, e.i_mask, e.interrupted_pc, e.epc,
              e.exit_pc, e.escape_reason, e.same_thread, e.restored);
        t.add("\"v0_exit\":\"0x%08X\",\"v0_saved\":\"0x%08X\",\"v1_exit\":\"0x%08X\",\"v1_saved\":\"0x%08X\","
              "\"ra_exit\":\"0x%08X\",\"ra_saved\":\"0x%08X\",\"redirects\":%u,\"entry_sp\":\"0x%08X\",\"pump_site\":%u,"
              "\"exit_cycle\":%llu}",
              e.v0_exit, e.v0_entry, e.v1_exit, e.v1_entry, e.ra_exit, e.ra_entry, e.restore_escapes, e.sp_entry,
              e.pump_site, (unsigned long long)e.cycle_exit);
        ++emitted;
    }
    t.add("],\"emitted\":%u}", emitted);
    t.send();
}

namespace {

// Assembles a little-endian word from four byte reads, so the address need not be aligned: bytes
// 78 56 34 12 give 0x12345678.
uint32_t guest_word(uint32_t addr) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= uint32_t(psx_read_byte(addr + uint32_t(i))) << (8 * i);
    return v;
}

// Event-control-block snapshots: the ring exists for the protocol, nothing takes snapshots into it.
uint64_t s_evcb_ring_seq = 0;

}  // namespace

void debug_cmd_evcb_snapshot(int id, const char*) {
    // The pointer is needed for the registers printed below, so without a CPU state the command
    // stops with an error before it reads any guest memory.
    const CPUState* c = debug_server_cpu();
    if (!c) return debug_server_send_error(id, "no cpu ptr");
    const uint32_t base = guest_word(0x80000120), bytes = guest_word(0x80000124);
    // The table is divided into blocks of 28 bytes and at most 32 are shown. 448 bytes give 16
    // blocks, 923 give 32, and from 924 on, where the division would give 33, the count stays at
    // 32.
    const uint32_t count = bytes > 923 ? 32 : bytes / 28;
    ReplyText t;
    t.add("{\"id\":%d,\"ok\":true,\"snapshot\":{\"seq\":18446744073709551615,\"fn_entry_seq\":18446744073709551615,"
          "\"tag\":\"entry\",\"evcb_base\":\"0x%08X\",\"evcb_total_bytes\":%u,",
          id, base, bytes);
    // Masking drops the segment bits and leaves an offset into RAM, so a base of 0x8000E028
    // becomes 0xE028. This keeps a wild value in the guest's table pointer within bounds.
    const uint32_t at = base & g_psx_ram_mask & 0x7FFFFF;
    // Counts the blocks that lie wholly inside RAM: a table starting 40 bytes before the end holds
    // one, as a second would need 56. entry_count reports this number, while evcb_total_bytes
    // stays as the guest has it.
    uint32_t held = 0;
    while (held < count && at + 28 * (held + 1) <= g_psx_ram_size) ++held;
    t.add("\"entry_count\":%u,\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"v0\":\"0x%08X\",\"counter_7514\":%u,"
          "\"flag_755A\":\"0x%08X\",\"flag_75C0\":\"0x%08X\",\"frame\":%u,\"entries\":[",
          held, c->gpr[4], c->gpr[5], c->gpr[2], guest_word(0x80007514), uint32_t(psx_read_byte(0x8000755A)),
          guest_word(0x800075C0), uint32_t(frame_count_now()));
    for (uint32_t i = 0; i < held; ++i) {
        // The offset is placed back into the cached segment at 0x80000000 for reading. The five
        // words printed are the first 20 bytes of each 28-byte block.
        const uint32_t b = 0x80000000u | (at + 28 * i);
        t.add("%s{\"i\":%u,\"class\":\"0x%08X\",\"status\":\"0x%08X\",\"spec\":\"0x%08X\",\"mode\":\"0x%08X\","
              "\"fhandler\":\"0x%08X\"}",
              i ? "," : "", i, guest_word(b), guest_word(b + 4), guest_word(b + 8), guest_word(b + 12), guest_word(b + 16));
    }
    t.s += "]}}";
    t.send();
}

void debug_cmd_evcb_walk_dump(int id, const char*) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"entry_count\":0,\"exit_count\":0,\"shown\":0,"
                          "\"snapshots\":[]}",
                          id, (unsigned long long)s_evcb_ring_seq);
}

void debug_cmd_evcb_walk_stats(int id, const char*) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"entry_count\":0,\"exit_count\":0,\"unwound_count\":0,"
                          "\"pending_active\":0,\"ring_cap\":4096,\"max_entries\":32}",
                          id, (unsigned long long)s_evcb_ring_seq);
}

void debug_cmd_c0_history(int id, const char*) {
    const uint64_t total = gpu_get_c0_total();
    // At most 256 reads are reported. count is fixed before the loop, so when the text limit ends
    // the loop early the array holds fewer elements than count says.
    const uint64_t count = total < 256 ? total : 256;
    ReplyText t;
    t.add("{\"id\":%d,\"ok\":true,\"count\":%llu,\"total\":%llu,\"reads\":[", id, (unsigned long long)count,
          (unsigned long long)total);
    for (uint64_t i = 0; i < count && t.s.size() < 65236; ++i) {
        // The history call's outputs start at zero because its result is not checked; whatever it
        // leaves unset prints as 0 and not as stray stack contents.
        uint16_t x = 0, y = 0, w = 0, h = 0;
        uint32_t func = 0, sp = 0, s1 = 0, fw0 = 0, fw1 = 0, reads = 0;
        gpu_get_c0_history(int32_t(i), &x, &y, &w, &h, &func, &sp, &s1, &fw0, &fw1, &reads);
        t.add("%s{\"i\":%llu,\"frame\":%u,\"x\":%u,\"y\":%u,\"w\":%u,\"h\":%u,\"func\":\"0x%08X\",\"sp\":\"0x%08X\","
              "\"s1\":\"0x%08X\",\"fw0\":\"0x%08X\",\"fw1\":\"0x%08X\",\"reads\":%u}",
              i ? "," : "", (unsigned long long)i, gpu_get_c0_frame(int32_t(i)), x, y, w, h, func, sp, s1, fw0, fw1, reads);
    }
    t.s += "]}";
    t.send();
}

// ---- d44 ring, capture freeze, probe trace -------------------------------------------------------

void debug_cmd_d44_ring(int id, const char*) {
    const uint64_t total = g_d44_seq;
    const uint64_t n = total < uint64_t(PSX_D44_RING_SIZE) ? total : uint64_t(PSX_D44_RING_SIZE);
    ReplyText t;
    t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"entries\":[", id, (unsigned long long)total);
    // Entries run from the oldest held to the newest and stop once the text reaches 7936 bytes, so
    // in a long ring it is the newest ones that are left out.
    for (uint64_t s = total - n; s < total && t.s.size() < 7936; ++s) {
        const PsxD44Entry& e = g_d44_ring[s % PSX_D44_RING_SIZE];
        t.add("%s{\"seq\":%llu,\"frame\":%u,\"old\":\"0x%08X\",\"new\":\"0x%08X\",\"store_pc\":\"0x%08X\",\"dma_depth\":%d,"
              "\"dma_ch\":%d,\"dma_madr\":\"0x%08X\",\"dma_bcr\":\"0x%08X\"}",
              s == total - n ? "" : ",", (unsigned long long)e.seq, e.frame, e.old_value, e.new_value, e.store_pc,
              e.dma_exec_depth, e.dma_channel, e.dma_madr, e.dma_bcr);
    }
    t.s += "]}";
    t.send();
}

void debug_cmd_capture_freeze(int id, const char* line) {
    const int frame = json_get_int(line, "frame", -1);
    // Frame 0 switches the freeze off, since the frozen test needs a nonzero value. A negative or
    // absent frame leaves the setting alone and just reports it.
    if (frame >= 0) g_capture_freeze_frame = uint32_t(frame);
    const uint32_t cur = uint32_t(frame_count_now());
    // frozen turns 1 on the chosen frame itself: with freeze_frame 500 it is 0 at frame 499 and 1
    // from 500 on.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"freeze_frame\":%u,\"cur_frame\":%u,\"frozen\":%d}", id,
                          g_capture_freeze_frame, cur, g_capture_freeze_frame && g_capture_freeze_frame <= cur ? 1 : 0);
}

// The probe-trace ring: no component records into it; its reader and clear keep their protocol.
namespace {
uint64_t s_probe_trace_seq = 0;
}

void debug_cmd_probe_trace(int id, const char*) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":0,\"entries\":[", id,
                          (unsigned long long)s_probe_trace_seq);
    debug_server_send_line("]}");
}

void debug_cmd_probe_clear(int id, const char*) {
    s_probe_trace_seq = 0;
    send_ok(id);
}

void debug_cmd_a0_history(int id, const char*) {
    const int32_t count = gpu_get_a0_count();
    ReplyText t;
    t.add("{\"id\":%d,\"ok\":true,\"count\":%d,\"uploads\":[", id, count);
    // The limit sits 500 bytes below 64 KiB, a wider margin than in debug_cmd_c0_history, because
    // each entry here also carries ten stack words.
    for (int32_t i = 0; i < count && t.s.size() < 65036; ++i) {
        uint16_t x = 0, y = 0, w = 0, h = 0;
        uint32_t fw0 = 0, fw1 = 0, words = 0, func = 0, sp = 0, ra = 0, s1 = 0, s2 = 0, a0 = 0, a1 = 0, frame = 0;
        uint32_t stk[10] = {};
        // A failed lookup ends the list instead of being skipped, so the index alone is enough to
        // place the commas.
        if (!gpu_get_a0_history(i, &x, &y, &w, &h, &fw0, &fw1, &words)) break;
        // The two further lookups are unchecked; their outputs were zeroed above, so an upload
        // without this extra data prints zeros.
        gpu_get_a0_extra(i, &func, &sp, &ra, &s1, stk);
        gpu_get_a0_src(i, &s2, &a0, &a1, &frame);
        t.add("%s{\"i\":%d,\"x\":%u,\"y\":%u,\"w\":%u,\"h\":%u,\"fw0\":\"0x%08X\",\"fw1\":\"0x%08X\",\"words\":%u,"
              "\"func\":\"0x%08X\",\"sp\":\"0x%08X\",\"ra\":\"0x%08X\",\"s1\":\"0x%08X\",\"s2\":\"0x%08X\",\"a0\":\"0x%08X\","
              "\"a1\":\"0x%08X\",\"frame\":%u,\"stk\":[",
              i ? "," : "", i, x, y, w, h, fw0, fw1, words, func, sp, ra, s1, s2, a0, a1, frame);
        for (int k = 0; k < 10; ++k) t.add("%s\"0x%08X\"", k ? "," : "", stk[k]);
        t.s += "]}";
    }
    t.s += "]}";
    t.send();
}

namespace {
// The event ring's overlay column, through the services record, in place before main runs.
[[maybe_unused]] const bool s_services_registered = [] {
    // The record is value-initialised, so members other than overlay_in_progress are not left
    // indeterminate. The bool exists only so that its initialiser runs this registration during
    // static initialisation.
    DebugServices s{};
    s.overlay_in_progress = overlay_loader_get_inprogress;
    debug_services_register(&s);
    return true;
}();
}  // namespace
