// debug_server_sio.cpp — the controller port and memory-card commands: the port's registers,
// pacing and counters, its byte, interrupt, transaction and hand-off rings, the card images, and
// the card read summary and data-write recorders. The card trace ring, which the store hook feeds,
// lives with the hook (debug_server_traces.cpp).
//
// All read only, except the resets of the recorders. Long replies are built in one buffer and
// appended whole.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "runtime/core/card_data_writes.h"
#include "runtime/devices/card_read_summary.h"
#include "runtime/debug/debug_dump_text.h"
#include "runtime/debug/debug_server_commands.h"
#include "runtime/debug/debug_server_control.h"
#include "runtime/debug/fntrace.h"
#include "runtime/devices/memcard.h"
#include "runtime/devices/sio.h"

// ---- Port registers and the card recorders -----------------------------------------------------

void debug_cmd_sio_state(int id, const char*) {
    // %04X sets a minimum width and not a maximum, so the masks with 0xFFFF are what hold those
    // fields to four digits. The arguments are matched to the keys by position, so a new key needs
    // its value at the same place in the list.
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"sio_stat\":\"0x%04X\",\"sio_ctrl\":\"0x%04X\",\"sio_rx\":\"0x%02X\","
        "\"pad_buttons\":\"0x%04X\",\"mc_probes\":%u,\"mc_acks\":%u,\"mc_cmds\":%u,\"mc_reads\":%u,\"mc_read_done\":%u,"
        "\"mc_last_caller\":\"0x%08X\",\"mc_aborts\":%u,\"mc_abort_state\":%u,\"mc_abort_ctrl\":\"0x%04X\","
        "\"mc_max_state\":%u,\"tx_writes\":%u,\"tx_gated\":%u,\"last_ctrl_on_tx\":\"0x%04X\"}",
        id, unsigned(sio_peek_stat()), unsigned(sio_peek_ctrl()), unsigned(sio_peek_rx_data()),
        sio_get_pad_buttons() & 0xFFFF, sio_get_mc_probe_count(), sio_get_mc_ack_count(), sio_get_mc_cmd_count(),
        sio_get_mc_read_count(), sio_get_mc_read_done(), sio_get_mc_last_caller(), sio_get_mc_abort_count(),
        sio_get_mc_abort_state(), sio_get_mc_abort_ctrl() & 0xFFFF, sio_get_mc_max_state(), sio_get_tx_writes(),
        sio_get_tx_gated(), sio_get_last_ctrl_on_tx() & 0xFFFF);
}

void debug_cmd_card_read_summary(int id, const char*) {
    const CardReadSummaryEntry* entries = nullptr;
    const uint32_t count = card_read_summary_get(&entries);
    DumpText t(16 * 1024);
    if (!t.ok()) return debug_server_send_error(id, "oom");
    t.add("{\"id\":%d,\"ok\":true,\"count\":%u,\"cap\":%d,\"entries\":[", id, count, CARD_READ_SUMMARY_CAP);
    // Stops once more than 15871 of the 16384 bytes are used, which leaves room for the entry in
    // progress and the closing brackets. The count in the header is the recorder's own, so a
    // client must count the entries it received instead of relying on it.
    for (uint32_t i = 0; i < count && t.size() <= 15871; ++i) {
        const CardReadSummaryEntry& e = entries[i];
        // Sixteen bytes as two digits each, plus one terminator. Each snprintf writes a terminator
        // that the next pair overwrites, and the last one lands at index 32.
        char peek[33];
        for (int b = 0; b < 16; ++b) std::snprintf(peek + 2 * b, 3, "%02X", e.data_peek[b]);
        t.add("%s{\"seq\":%llu,\"cyc\":%llu,\"slot\":%u,\"cmd\":\"0x%02X\",\"sector\":%u,\"checksum\":\"0x%02X\","
              "\"data_idx\":%u,\"current_func\":\"0x%08X\",\"last_store_pc\":\"0x%08X\",\"dest_ram\":\"0x%08X\","
              "\"data_peek\":\"%s\"}",
              i ? "," : "", (unsigned long long)e.seq, (unsigned long long)e.cyc, e.slot, e.cmd, e.sector, e.checksum,
              e.data_idx, e.current_func, e.last_store_pc, e.dest_ram, peek);
    }
    t.add("]}");
    t.send();
}

void debug_cmd_card_read_summary_reset(int id, const char*) {
    card_read_summary_reset();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

void debug_cmd_mc_status(int id, const char*) {
    DumpText t(4096);
    if (!t.ok()) return debug_server_send_error(id, "alloc failed");
    t.add("{\"id\":%d,\"ok\":true", id);
    for (int slot = 0; slot < 2; ++slot) {
        // The defaults describe an absent, unmodified card without a path, and they are what gets
        // printed for values the call leaves untouched. A null path is printed as an empty string.
        const char* path = nullptr;
        uint8_t magic[2] = {};
        int present = 0, dirty = 0;
        memcard_debug_info(slot, &path, magic, &present, &dirty);
        char escaped[1024];
        json_escape_string(escaped, sizeof escaped, path ? path : "");
        // Printable bytes as themselves (a quote or backslash escaped), any other as a question mark.
        const auto shown = [](uint8_t b) { return b >= 32 && b <= 126 ? char(b) : '?'; };
        const char magic_text[3] = {shown(magic[0]), shown(magic[1]), '\0'};
        // Two characters that both need a backslash take four bytes and a terminator. The bytes
        // 0x00 0x22 show as a question mark and an escaped quote here, while magic_hex still gives
        // 0022.
        char magic_json[8];
        json_escape_string(magic_json, sizeof magic_json, magic_text);
        t.add(",\"slot%d\":{\"present\":%s,\"dirty\":%s,\"path\":\"%s\",\"magic\":\"%s\",\"magic_hex\":\"%02X%02X\","
              "\"flush_result\":%d}",
              slot, present ? "true" : "false", dirty ? "true" : "false", escaped, magic_json, magic[0], magic[1],
              memcard_last_flush_result(slot));
    }
    t.add("}");
    t.send();
}

void debug_cmd_sio_arm_audit(int id, const char*) {
    // Three devices with seven counters each, in the order of names. Device d starts at d * 7, so
    // the pad's ctrl_last is element 7 + 4 = 11. Another counter changes the array size, the
    // stride and the format together.
    uint32_t a[21] = {};
    sio_get_card_arm_audit(a);
    DumpText t(2048);
    if (!t.ok()) return debug_server_send_error(id, "alloc failed");
    t.add("{\"id\":%d,\"ok\":true,\"countdown_after_last_card\":%u,\"by_device\":{", id,
          sio_get_card_arm_countdown_after());
    static const char* const names[] = {"card", "pad", "none"};
    for (int d = 0; d < 3; ++d) {
        const uint32_t* r = a + d * 7;
        t.add("%s\"%s\":{\"tx_total\":%u,\"armed\":%u,\"no_ack\":%u,\"no_ackirqen\":%u,\"ctrl_last\":\"0x%04X\","
              "\"stat_pre_last\":\"0x%04X\",\"stat_post_last\":\"0x%04X\"}",
              d ? "," : "", names[d], r[0], r[1], r[2], r[3], r[4] & 0xFFFFu, r[5] & 0xFFFFu, r[6] & 0xFFFFu);
    }
    t.add("}}");
    t.send();
}

namespace {

// The modulus for both the byte ring and the interrupt ring, so it must equal the number of
// records the port really keeps in each. A different value would read the wrong slots or run past
// the end.
constexpr uint32_t kSioRing = 1048576;

const char* sio_irq_source(unsigned src) { return src == 1 ? "card" : src == 2 ? "pad" : "unknown"; }

// Shared by the trace and the window command, so both send the same shape. Both callers reserve
// 360 bytes for an entry; a new field has to fit in that or the figure must grow in both places.
void add_trace_entry(DumpText& t, const SioTraceEntry& e, bool first) {
    t.add("%s{\"seq\":%u,\"tx\":\"0x%02X\",\"rx\":\"0x%02X\",\"mc_pre\":%u,\"mc_post\":%u,\"dev_pre\":%u,\"dev_post\":%u,"
          "\"ctrl\":\"0x%04X\",\"func\":\"0x%08X\",\"abort\":%u,\"irq_cd\":%u,\"in_exc\":%u,\"ctr\":%u,\"sr\":\"0x%08X\","
          "\"slot0\":%u,\"slot1\":%u}",
          first ? "" : ",", e.seq, e.tx, e.rx, e.card_state_before, e.card_state_after, e.device_before, e.device_after,
          e.ctrl, e.guest_func, e.card_aborted, e.irq_countdown, e.in_exception, e.ram_7514, e.guest_sr,
          e.parked_state[0], e.parked_state[1]);
}

// The two interrupt commands reserve 320 bytes for an entry of this shape. The first flag means
// first written, not first scanned, because a filter may skip records before it.
void add_irq_entry(DumpText& t, const SioIrqEntry& e, bool first) {
    t.add("%s{\"seq\":%u,\"src\":\"%s\",\"slot\":%u,\"delay\":%u,\"byte_seq\":%u,\"mc_state\":%u,"
          "\"active_device\":%u,\"ctrl\":\"0x%04X\",\"func\":\"0x%08X\",\"counter_7514\":%u,"
          "\"i_stat_before\":\"0x%08X\",\"i_stat_after\":\"0x%08X\"}",
          first ? "" : ",", e.seq, sio_irq_source(e.source), e.port, e.delay, e.byte_seq, e.card_state,
          e.active_device, e.ctrl & 0xFFFFu, e.guest_func, e.ram_7514, e.i_stat_before, e.i_stat_after);
}

// The sequences a window command covers: centre - before (0 when before is not below the centre)
// to centre + after, both included; negative spans count as 0.
struct SeqWindow {
    uint64_t lo, hi;
    // The spans are clamped before the cast, and the sums are 64-bit, so large arguments cannot
    // wrap. Centre 5 with before 8 and after 16 gives 0 to 21; centre 100 gives 92 to 116.
    SeqWindow(uint64_t centre, int before, int after)
        : lo(uint64_t(std::max(before, 0)) < centre ? centre - uint64_t(std::max(before, 0)) : 0),
          hi(centre + uint64_t(std::max(after, 0))) {}
    bool has(uint64_t s) const { return lo <= s && s <= hi; }
};

}  // namespace

void debug_cmd_sio_trace(int id, const char* line) {
    const SioTraceEntry* ring = nullptr;
    uint32_t index = 0;
    const uint32_t total = sio_get_trace(&ring, &index);
    // The count is held between 1 and the ring's size and then cut to what has been recorded, so
    // before the ring fills no unwritten slot is shown.
    const uint32_t n = std::min<uint32_t>(uint32_t(dump_clamp(json_get_int(line, "count", 64), 1, int(kSioRing))),
                                          std::min(total, kSioRing));
    DumpText t(size_t(n) * 360 + 256);
    if (!t.ok()) return debug_server_send_error(id, "oom");
    t.add("{\"id\":%d,\"ok\":true,\"total\":%u,\"count\":%u,\"entries\":[", id, total, n);
    for (uint32_t i = 0; ring && i < n; ++i) {
        // index is the slot after the newest record, so this walks the newest n from oldest to
        // newest. With index 3 and n 5 the slots are 1048574, 1048575, 0, 1 and 2. Adding the ring
        // size before subtracting n keeps the unsigned sum from going below zero.
        add_trace_entry(t, ring[(index + kSioRing - n + i) % kSioRing], i == 0);
    }
    t.add("]}");
    t.send();
}

void debug_cmd_sio_irq_dump(int id, const char* line) {
    const int src = json_get_int(line, "src", -1);
    const SioIrqEntry* ring = nullptr;
    uint32_t index = 0;
    const uint32_t total = sio_get_irq_ring(&ring, &index);
    // n is the number of newest records examined, not matched: the source filter runs later. A
    // rare source may therefore need a larger count, and shown can exceed emitted.
    const uint32_t n = std::min<uint32_t>(uint32_t(dump_clamp(json_get_int(line, "count", 64), 1, int(kSioRing))),
                                          std::min(total, kSioRing));
    DumpText t(size_t(n) * 320 + 256);
    if (!t.ok()) return debug_server_send_error(id, "oom");
    t.add("{\"id\":%d,\"ok\":true,\"total\":%u,\"shown\":%u,\"src_filter\":%d,\"entries\":[", id, total, n, src);
    uint32_t emitted = 0;
    for (uint32_t i = 0; ring && i < n; ++i) {
        const SioIrqEntry& e = ring[(index + kSioRing - n + i) % kSioRing];
        if (src >= 0 && e.source != unsigned(src)) continue;
        // Counting written entries, not loop steps, puts the comma right when the filter drops the
        // first records.
        add_irq_entry(t, e, emitted++ == 0);
    }
    // The number of matches is known only after the loop, so this key follows the array.
    t.add("],\"emitted\":%u}", emitted);
    t.send();
}

void debug_cmd_card_data_writes(int id, const char* line) {
    const int count = dump_clamp(json_get_int(line, "count", 256), 1, CARD_DATA_WRITES_CAP);
    const CardDataWriteEntry* ring = nullptr;
    uint64_t sequence = 0;
    uint32_t head = 0;
    const uint32_t avail = card_data_writes_get(&ring, &sequence, &head);
    const uint32_t n = std::min<uint32_t>(uint32_t(count), avail);
    DumpText t(64 * 1024);
    if (!t.ok()) return debug_server_send_error(id, "oom");
    t.add("{\"id\":%d,\"ok\":true,\"total_seq\":%llu,\"avail\":%u,\"count\":%u,\"entries\":[", id,
          (unsigned long long)sequence, avail, n);
    // Stops with at least 512 of the 65536 bytes still free for the closing text. Entries run from
    // oldest to newest, so when the text fills up the newest are the ones left out, and count
    // still gives the number selected. A smaller count then reaches the end of the ring.
    for (uint32_t i = 0; ring && i < n && t.size() < 65024; ++i) {
        const CardDataWriteEntry& e = ring[(head + CARD_DATA_WRITES_CAP - n + i) % CARD_DATA_WRITES_CAP];
        t.add("%s{\"seq\":%llu,\"cyc\":%llu,\"addr\":\"0x%08X\",\"value\":\"0x%08X\",\"width\":%u,\"mc_state\":%u,"
              "\"mc_idx\":%u,\"slot\":%u,\"store_pc\":\"0x%08X\",\"func\":\"0x%08X\"}",
              i ? "," : "", (unsigned long long)e.seq, (unsigned long long)e.cyc, e.addr, e.value, e.width, e.mc_state,
              e.mc_idx, e.slot, e.store_pc, e.func);
    }
    t.add("]}");
    t.send();
}

void debug_cmd_card_data_writes_reset(int id, const char*) {
    card_data_writes_reset();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

// The port keeps no program-counter trace of its accesses, and nothing feeds the control-register
// and card-manager rings: these answer the empty shapes their clients read.
void debug_cmd_sio_pc_trace(int id, const char*) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[]}", id);
}

void debug_cmd_sio_pc_window(int id, const char* line) {
    const int byte_seq = json_get_int(line, "byte_seq", -1);
    // The argument is still required and echoed, so a client sees the same refusal as from the
    // interrupt window even though the list is empty.
    if (byte_seq < 0) return debug_server_send_error(id, "missing byte_seq");
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"available\":0,\"byte_seq\":%d,\"entries\":[],\"emitted\":0}",
                          id, byte_seq);
}

void debug_cmd_sio_ctrl_reg_trace(int id, const char*) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[]}", id);
}

void debug_cmd_sio_ctrl_reg_window(int id, const char* line) {
    const int byte_seq = json_get_int(line, "byte_seq", -1);
    // Checked in the same way as in the program-counter window, and a negative byte_seq is refused
    // like a missing one because the default is -1.
    if (byte_seq < 0) return debug_server_send_error(id, "missing byte_seq");
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"available\":0,\"byte_seq\":%d,\"entries\":[],\"emitted\":0}",
                          id, byte_seq);
}

// There is no ring to empty here, so this acknowledges the command and changes nothing.
void debug_cmd_sio_ctrl_reg_clear(int id, const char*) { debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id); }

void debug_cmd_card_mgr_trace(int id, const char*) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"oldest\":0,\"entries\":[]}", id);
}

// Acknowledges in the same way, with no state behind it.
void debug_cmd_card_mgr_clear(int id, const char*) { debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id); }

void debug_cmd_card_buffer_dump(int id, const char* line) {
    constexpr uint32_t kCard = 131072;
    const int slot = json_get_int(line, "slot", 0);
    if (slot != 0 && slot != 1) return debug_server_send_error(id, "bad slot");
    // The cast lets one comparison refuse both ends: -1 becomes 4294967295, which is above 131072.
    const uint32_t offset = uint32_t(json_get_int(line, "offset", 0));  // negative: huge, refused
    if (offset > kCard) return debug_server_send_error(id, "bad offset");
    int len = json_get_int(line, "len", 256);
    if (len <= 0) return debug_server_send_error(id, "bad len");
    // Cuts the length at the end of the card: offset 131000 with len 256 gives 72. The offset test
    // above lets 131072 itself through, so n can be 0, and the subtraction cannot wrap.
    uint32_t n = std::min(uint32_t(len), kCard - offset);
    std::vector<uint8_t> bytes;
    DumpText t(size_t(n) * 2 + 256);
    try {
        // At least one byte is allocated so that data() points at real storage even when n is 0.
        // That case skips the read below and ends in the "slot empty or read failed" reply.
        bytes.resize(n ? n : 1);
    } catch (const std::bad_alloc&) {
        return debug_server_send_error(id, "alloc failed");
    }
    if (!t.ok()) return debug_server_send_error(id, "alloc failed");
    // From here n is the count the read returned, so both the len key and the hex text describe
    // the bytes obtained and not those asked for. The reply buffer was sized for the larger
    // request.
    n = n ? memcard_debug_read_buffer(slot, offset, n, bytes.data()) : 0;
    if (n == 0) return debug_server_send_error(id, "slot empty or read failed");
    t.add("{\"id\":%d,\"ok\":true,\"slot\":%d,\"offset\":%u,\"len\":%u,\"hex\":\"", id, slot, offset, n);
    for (uint32_t i = 0; i < n; ++i) t.add("%02x", bytes[i]);
    t.add("\"}");
    t.send();
}


// ---- Windows of the byte and interrupt traces --------------------------------------------------

// The port numbers its bytes from 1, so byte s lies in slot (s - 1) mod the ring's size while it
// survives; the held bytes are the newest min(total, ring) up to total.
void debug_cmd_sio_trace_window(int id, const char* line) {
    const int seq = json_get_int(line, "seq", -1);
    if (seq < 0) return debug_server_send_error(id, "missing seq");
    const SeqWindow win(uint64_t(seq), json_get_int(line, "before", 8), json_get_int(line, "after", 16));
    const SioTraceEntry* ring = nullptr;
    // The ring index is not needed, because a byte's slot follows from its sequence number.
    const uint64_t total = sio_get_trace(&ring, nullptr);
    // With a total of 1048580 the oldest held byte is 1048580 - 1048576 + 1 = 5, in slot 4. An
    // oldest of 0 means that nothing has been recorded.
    const uint64_t oldest = total ? total - std::min<uint64_t>(total, kSioRing) + 1 : 0;
    const uint64_t first = std::max(oldest, win.lo), last = std::min(win.hi, total);
    // The range is tested before the subtraction, since last - first is unsigned and would wrap
    // for a window that lies wholly outside the held bytes. Seq 10 with the default spans and that
    // oldest of 5 gives 5 to 26, a span of 22.
    const uint64_t span = total && first <= last ? last - first + 1 : 0;
    DumpText t(size_t(span) * 360 + 256);
    if (!t.ok()) return debug_server_send_error(id, "oom");
    t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"oldest\":%llu,\"seq\":%d,\"entries\":[", id,
          (unsigned long long)total, (unsigned long long)oldest, seq);
    uint32_t emitted = 0;
    // The span test is needed for an empty trace: first and last can then both be 0, and the loop
    // would start at s = 0, where s - 1 wraps. With a nonzero total, s starts at 1 or higher.
    for (uint64_t s = first; ring && span && s <= last; ++s) {
        const SioTraceEntry& e = ring[(s - 1) % kSioRing];
        if (e.seq != uint32_t(s)) continue;  // overwritten
        add_trace_entry(t, e, emitted++ == 0);
    }
    t.add("],\"emitted\":%u}", emitted);
    t.send();
}

void debug_cmd_sio_irq_window(int id, const char* line) {
    const int byte_seq = json_get_int(line, "byte_seq", -1);
    if (byte_seq < 0) return debug_server_send_error(id, "missing byte_seq");
    const SeqWindow win(uint64_t(byte_seq), json_get_int(line, "before", 8), json_get_int(line, "after", 16));
    const int src = json_get_int(line, "src", -1);
    const SioIrqEntry* ring = nullptr;
    uint32_t index = 0;
    const uint32_t total = sio_get_irq_ring(&ring, &index);
    const uint32_t available = std::min(total, kSioRing);
    // Interrupt records carry the sequence number of a byte but are not placed by it, so a slot
    // cannot be computed and the held records are scanned. One test serves both passes, which must
    // agree for the buffer to be large enough.
    const auto wanted = [&](const SioIrqEntry& e) {
        return win.has(e.byte_seq) && (src < 0 || e.source == unsigned(src));
    };
    uint32_t n = 0;
    // The first pass adds 1 for each match, and the reply is sized from that. Room for a full ring
    // would be 1048576 * 320 = 335544320 bytes, even for a window that matches a handful of
    // records.
    for (uint32_t i = 0; ring && i < available; ++i) n += wanted(ring[(index + kSioRing - available + i) % kSioRing]);
    DumpText t(size_t(n) * 320 + 256);
    if (!t.ok()) return debug_server_send_error(id, "oom");
    t.add("{\"id\":%d,\"ok\":true,\"total\":%u,\"available\":%u,\"byte_seq\":%d,\"src_filter\":%d,\"entries\":[", id,
          total, available, byte_seq, src);
    uint32_t emitted = 0;
    for (uint32_t i = 0; ring && i < available; ++i) {
        const SioIrqEntry& e = ring[(index + kSioRing - available + i) % kSioRing];
        if (wanted(e)) add_irq_entry(t, e, emitted++ == 0);
    }
    t.add("],\"emitted\":%u}", emitted);
    t.send();
}

// ---- Burst statistics and pacing ---------------------------------------------------------------

void debug_cmd_sio_burst_stats(int id, const char*) {
    SioBurstStats b{};
    sio_get_burst_stats(&b);
    // Codes other than 1, 2 and 3 read as "n/a", including the 0 that the zeroed structure starts
    // with.
    const char* reason = b.last_break_reason == 1   ? "idle"
                         : b.last_break_reason == 2 ? "mode_clear"
                         : b.last_break_reason == 3 ? "capped"
                                                    : "n/a";
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"calls\":%llu,\"iters_total\":%llu,\"iter_max\":%llu,\"break_idle\":%llu,"
                          "\"break_mode_clear\":%llu,\"break_capped\":%llu,\"fires_in_burst\":%llu,\"last_iters\":%llu,"
                          "\"last_break_reason\":\"%s\"}",
                          id, (unsigned long long)b.calls, (unsigned long long)b.iters_total,
                          (unsigned long long)b.iter_max, (unsigned long long)b.break_idle,
                          (unsigned long long)b.break_mode_clear, (unsigned long long)b.break_capped,
                          (unsigned long long)b.fires_in_burst, (unsigned long long)b.last_iters, reason);
}

void debug_cmd_pace_state(int id, const char*) {
    // The port fills this array by position, and the indexes used below are the whole contract
    // between the two. Elements left at 0 would read as "access_legacy" and owner "none".
    int64_t p[16] = {};
    sio_get_pace_state(p);
    const char* owner = p[7] == 0 ? "none" : p[7] == 1 ? "card" : p[7] == 2 ? "pad" : "unknown";
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"sio_model\":\"%s\",\"sio_quantum_cycles\":%lld,\"timing_active\":%u,\"shift_active\":%lld,"
        "\"shift_remaining\":%lld,\"tx_buffered\":%lld,\"ack_active\":%lld,\"ack_remaining\":%lld,\"bus_owner\":\"%s\","
        "\"bus_byte_index\":%lld,\"tx_writes_buffered\":%lld,\"tx_writes_dropped_busy\":%lld,"
        "\"tx_writes_dropped_cross_device\":%lld,\"tx_buffer_promoted\":%lld,\"tx_buffer_promoted_during_card\":%lld,"
        "\"pad_byte_processed_in_card_data\":%lld,\"cross_device_pad_during_card\":%lld}",
        id, p[0] ? "cycle_paced" : "access_legacy", (long long)p[1], sio_get_timing_active(), (long long)p[2],
        (long long)p[3], (long long)p[4], (long long)p[5], (long long)p[6], owner, (long long)p[8], (long long)p[9],
        (long long)p[10], (long long)p[11], (long long)p[12], (long long)p[13], (long long)p[14], (long long)p[15]);
}

// ---- Card transactions and hand-offs ----------------------------------------------------

namespace {

const char* txn_end_name(unsigned reason) {
    static const char* const names[] = {"open",        "success",       "abort_reselect", "abort_reset",
                                        "abort_slot",  "abort_bad_cmd", "abort_other",    "card_rejected"};
    // The bound must match the length of the table. A code beyond it is printed as "unknown" and
    // does not index past the end.
    return reason < 8 ? names[reason] : "unknown";
}

// Room one transaction object needs: its fixed keys and two arrays of up to 256 quoted bytes.
size_t card_txn_json_size(const SioCardTxn& r) { return 512 + size_t(std::min<uint16_t>(r.bytes, 256)) * 14; }

void add_byte_array(DumpText& t, const uint8_t* bytes, uint32_t n) {
    t.add("[");
    for (uint32_t i = 0; i < n; ++i) t.add("%s\"0x%02X\"", i ? "," : "", bytes[i]);
    t.add("]");
}

}  // namespace

// One transaction object, appended to the reply being built.
void emit_card_txn_json(DumpText& t, const SioCardTxn& r, bool live, bool first) {
    // The caller must have reserved card_txn_json_size for this record. live marks a transaction
    // still in progress. The cast of sector keeps it to four hex digits.
    t.add("%s{\"txn_seq\":%u,\"slot\":%u,\"cmd\":\"0x%02X\",\"sector\":\"0x%04X\",\"bytes\":%u,\"acks\":%u,"
          "\"start_byte_seq\":%u,\"end_byte_seq\":%u,\"start_func\":\"0x%08X\",\"end_func\":\"0x%08X\","
          "\"end_reason\":\"%s\",\"terminal_state\":%u,\"live\":%s,\"tx\":",
          first ? "" : ",", r.seq, r.port, r.command, unsigned(uint16_t(r.sector)), r.bytes, r.acked, r.byte_seq_open,
          r.byte_seq_last, r.func_open, r.func_close, txn_end_name(r.end_reason), r.card_state, live ? "true" : "false");
    // The arrays stop at 256 bytes while the bytes key keeps the full count, so a client can tell
    // that a long transaction was cut.
    const uint32_t shown = std::min<uint32_t>(r.bytes, 256);
    add_byte_array(t, r.tx, shown);
    t.add(",\"rx\":");
    add_byte_array(t, r.rx, shown);
    t.add("}");
}

void debug_cmd_card_txn_dump(int id, const char* line) {
    constexpr uint32_t kTxnCap = 65536;
    const int slot = json_get_int(line, "slot", -1);
    const SioCardTxn* ring = nullptr;
    uint32_t index = 0;
    int open = 0;
    const uint32_t total = sio_get_card_txns(&ring, &index, &open);
    const uint32_t n = std::min<uint32_t>(uint32_t(dump_clamp(json_get_int(line, "count", 16), 1, int(kTxnCap))),
                                          std::min(total, kTxnCap));
    const SioCardTxn* live = sio_get_card_txn_live();
    // Record 0 is the oldest of the n selected. The lambda does not check ring or i, so its users
    // test both first.
    const auto record = [&](uint32_t i) -> const SioCardTxn& { return ring[(index + kTxnCap - n + i) % kTxnCap]; };
    const auto wanted = [&](const SioCardTxn& r) { return slot < 0 || r.port == unsigned(slot); };
    // The size is added up from the records themselves, because transactions differ greatly in
    // length: a full ring at the 4096-byte maximum would need 256 MiB. The live record is counted
    // even if the slot filter later drops it.
    size_t size = 256 + (live ? card_txn_json_size(*live) : 0);
    for (uint32_t i = 0; ring && i < n; ++i)
        if (wanted(record(i))) size += card_txn_json_size(record(i));
    DumpText t(size);
    if (!t.ok()) return debug_server_send_error(id, "oom");
    t.add("{\"id\":%d,\"ok\":true,\"total_closed\":%u,\"open\":%d,\"slot_filter\":%d,\"count\":%u,\"entries\":[", id, total,
          open, slot, n);
    uint32_t emitted = 0;
    for (uint32_t i = 0; ring && i < n; ++i)
        if (wanted(record(i))) emit_card_txn_json(t, record(i), false, emitted++ == 0);
    // The open transaction is not in the ring and is newer than the closed ones, so it goes last.
    // It is outside count, which means emitted can be one more than count.
    if (live && wanted(*live)) emit_card_txn_json(t, *live, true, emitted++ == 0);
    t.add("],\"emitted\":%u}", emitted);
    t.send();
}

void debug_cmd_card_handoff(int id, const char* line) {
    uint32_t index = 0, recorded = 0;
    const SioCardHandoff* ring = sio_get_card_handoff(&index, &recorded);
    const uint32_t cap = sio_card_handoff_cap();
    // Signed 64-bit values let a negative count stay negative through the comparison; it then
    // shows nothing, where the other dumps raise it to 1. A capacity of 0 also gives 0 entries, so
    // the remainder by cap below is not reached.
    const int64_t n = std::min<int64_t>({json_get_int(line, "count", 64), int64_t(cap), int64_t(recorded)});
    const uint32_t shown = n > 0 && ring ? uint32_t(n) : 0;
    DumpText t(size_t(shown) * 256 + 256);
    if (!t.ok()) return debug_server_send_error(id, "oom");
    t.add("{\"id\":%d,\"ok\":true,\"armed\":%d,\"total\":%u,\"count\":%u,\"entries\":[", id, sio_card_handoff_armed(),
          recorded, shown);
    static const char* const kinds[] = {"?", "probe_abort", "b7_set", "b7_clear", "tx", "card_ack"};
    for (uint32_t i = 0; i < shown; ++i) {
        // The same walk from oldest to newest, with a capacity the port reports. For a cap of 8,
        // index 2 and 3 shown, the slots are 7, 0 and 1.
        const SioCardHandoff& h = ring[(index + cap - shown + i) % cap];
        t.add("%s{\"kind\":\"%s\",\"byte\":\"0x%02X\",\"imask\":\"0x%03X\",\"pc\":\"0x%08X\",\"func\":\"0x%08X\","
              "\"ctrl\":\"0x%04X\",\"stat\":\"0x%04X\",\"card_state\":%u,\"cyc\":%llu}",
              i ? "," : "", h.kind <= 5 ? kinds[h.kind] : "?", h.byte, h.imask & 0x7FFu, h.last_store_pc, h.guest_func,
              h.ctrl & 0xFFFFu, h.stat, h.card_state, (unsigned long long)h.cycle);
    }
    t.add("]}");
    t.send();
}
