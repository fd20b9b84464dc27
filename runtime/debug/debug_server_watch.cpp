// debug_server_watch.cpp — the debug server's commands on the interpreter's watches: the call-depth
// probe at the interpreted/compiled boundary, the call/return window, the register-snapshot watches
// and the instruction-log freeze.
//
// The return-address load, s3 smear and freeze-on-target watches are settings only: no code of the
// interpreter takes their snapshots, so they report "valid" 0 and zero registers.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "runtime/core/interp_probes.h"
#include "runtime/debug/debug_dump_text.h"
#include "runtime/debug/debug_server_commands.h"
#include "runtime/debug/debug_server_control.h"
#include "runtime/debug/fntrace.h"

namespace {

// One layout serves two watches, so a and b change meaning with the owner: the return-address
// watch prints them as "before_ra" and "src_addr", the freeze snapshot prints a as "tcb" and
// leaves b out.
struct RegSnapshot {
    uint32_t valid, pc, insn, a, b;
    uint32_t gpr[32];
};
uint32_t s_ra_load_watch = 0;
RegSnapshot s_ra_load{};
// The window counts as armed only while lo is below hi, so the zero start values mean off.
uint32_t s_s3_lo = 0, s_s3_hi = 0, s_s3_excl = 0;
uint32_t s_freeze_on_target = 0;
RegSnapshot s_freeze_snap{};

// Appends all 32 registers to head and closes two braces. The caller's head must therefore end
// inside an open "regs" object, itself inside the reply object.
void send_snapshot(const char* head, const RegSnapshot& r) {
    static const char* const kNames[32] = {"zero", "at", "v0", "v1", "a0", "a1", "a2", "a3", "t0", "t1", "t2",
                                           "t3",   "t4", "t5", "t6", "t7", "s0", "s1", "s2", "s3", "s4", "s5",
                                           "s6",   "s7", "t8", "t9", "k0", "k1", "gp", "sp", "fp", "ra"};
    std::string s = head;
    char buf[64];
    // The name table follows the MIPS register numbers, so gpr[29] is printed as "sp" and gpr[31]
    // as "ra"; reordering it would mislabel values.
    for (int i = 0; i < 32; ++i) {
        std::snprintf(buf, sizeof buf, "%s\"%s\":\"0x%08X\"", i ? "," : "", kNames[i], r.gpr[i]);
        s += buf;
    }
    s += "}}\n";
    debug_server_send_line(s.c_str());
}

}  // namespace

void debug_cmd_xprobe(int id, const char*) {
    // Static because 56,000 bytes are a lot for a stack; the contents are rewritten on each
    // request.
    static char report[56000];
    dirty_ram_xprobe_json(report, sizeof report);
    std::string s = "{\"id\":" + std::to_string(id) + ",\"ok\":true,\"xprobe\":";
    // The report is spliced in unquoted as the value of "xprobe", so it has to be a complete JSON
    // value.
    s += report;
    s += "}";
    debug_server_send_line(s.c_str());
}

void debug_cmd_xprobe_arm(int id, const char* line) {
    const int trip = json_get_int(line, "frame_trip", 0), kb = json_get_int(line, "stk_kb", 0),
              warmup = json_get_int(line, "warmup", 0);
    // All three settings are passed every time. An argument left out arms with 0 and does not keep
    // its earlier value.
    dirty_ram_xprobe_arm(trip, kb, warmup);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame_trip\":%d,\"stk_kb\":%d,\"warmup\":%d}", id, trip, kb, warmup);
}

void debug_cmd_xprobe_watch(int id, const char* line) {
    char targets[512];
    // No "targets" leaves the list as it is and only reports it; an empty string is passed on as
    // null.
    if (json_get_str(line, "targets", targets)) dirty_ram_xprobe_watch_set(targets[0] ? targets : nullptr);
    const int n = dirty_ram_xprobe_watch_count();
    char list[768];
    size_t pos = 0;
    list[0] = 0;
    // An entry takes at most 13 characters, so starting at 743 or less always fits in the 768
    // bytes. That allows 58 addresses; "count" still gives the full number when the list stops
    // early.
    for (int i = 0; i < n && pos <= 743; ++i) {
        uint32_t pc = 0;
        dirty_ram_xprobe_watch_get(i, &pc);
        pos += size_t(std::snprintf(list + pos, sizeof list - pos, "%s\"0x%08X\"", i ? "," : "", pc));
    }
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"count\":%d,\"watching\":[%s]%s}", id, n, list,
                          n ? ""
                            : ",\"note\":\"no targets watched - the xprobe watched dump will be empty regardless of what "
                              "the game calls; pass targets=0x... to watch\"");
}

void debug_cmd_callret_watch(int id, const char* line) {
    uint32_t lo = 0, hi = 0;
    const bool has_lo = dump_arg_hex(line, "lo", &lo), has_hi = dump_arg_hex(line, "hi", &hi);
    // The order of the cases matters: disarm wins over any window given with it, then comes a full
    // window, then lo alone. A request with none of these, or with hi alone, falls through to the
    // dump.
    if (json_get_int(line, "disarm", 0)) {
        callret_set_window(0, 0);
        return debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"armed\":false,\"lo\":\"0x00000000\",\"hi\":\"0x00000000\"}\n",
                                     id);
    }
    if (has_lo && has_hi) {
        callret_set_window(lo, hi);
        // Asked after the set, because an empty window such as lo equal to hi is accepted yet
        // records nothing; the note in the reply says so.
        const bool armed = callret_armed();
        return debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\",\"armed\":%s%s}\n", id, lo,
                                     hi, armed ? "true" : "false",
                                     armed ? "" : ",\"note\":\"empty window (hi <= lo) - NOT recording\"");
    }
    if (has_lo && lo != 0)
        return debug_server_send_fmt(
            "{\"id\":%d,\"ok\":false,\"error\":\"lo without hi\",\"armed\":%s,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\","
            "\"note\":\"pass BOTH lo and hi (hi > lo) to arm, or disarm=true to stop; window left unchanged\"}\n",
            id, callret_armed() ? "true" : "false", g_callret_lo, g_callret_hi);
    // Only lo equal to 0 gets here, since a nonzero lo without hi was answered above.
    if (has_lo) {
        callret_set_window(0, 0);
        return debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"armed\":false,\"lo\":\"0x00000000\",\"hi\":\"0x00000000\","
                                     "\"note\":\"disarmed (legacy lo=0 spelling; prefer disarm=true)\"}\n",
                                     id);
    }
    const uint64_t total = callret_seq();
    // The sequence number keeps counting past the ring's size, so only the newest kCallRetRing
    // records can still be read.
    const uint64_t n = total < uint64_t(kCallRetRing) ? total : uint64_t(kCallRetRing);
    std::string s;
    char buf[1024];
    std::snprintf(buf, sizeof buf, "{\"id\":%d,\"ok\":true,\"armed\":%s,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\",\"total\":%llu,\"entries\":[",
                  id, callret_armed() ? "true" : "false", g_callret_lo, g_callret_hi, (unsigned long long)total);
    s += buf;
    const CallRetRecord* ring = callret_ring();
    for (uint64_t q = total - n; q < total; ++q) {
        // The mask works as a remainder only while kCallRetRing is a power of two. With a ring of
        // 8 and a total of 10, q runs from 2 to 9 and reads slots 2 to 7, then 0 and 1, which is
        // oldest first.
        const CallRetRecord& r = ring[q & uint64_t(kCallRetRing - 1)];
        std::snprintf(buf, sizeof buf,
                      "%s{\"cyc\":%llu,\"f\":%u,\"pc\":\"0x%08X\",\"tgt\":\"0x%08X\",\"path\":%u,\"sp_b\":\"0x%08X\","
                      "\"ra_b\":\"0x%08X\",\"s0_b\":\"0x%08X\",\"s3_b\":\"0x%08X\",\"pc_a\":\"0x%08X\",\"ra_a\":\"0x%08X\","
                      "\"sp_a\":\"0x%08X\",\"s0_a\":\"0x%08X\",\"s3_a\":\"0x%08X\",\"v0_a\":\"0x%08X\",\"bail\":%u,\"rfe\":%u,"
                      "\"esc\":%u,\"in_exc\":%u,\"dstatic\":%u,\"dblocks\":%u,\"dexc\":%u,\"last_func\":\"0x%08X\"}",
                      q == total - n ? "" : ",", (unsigned long long)r.cyc, r.f, r.pc, r.tgt, r.path, r.sp_b, r.ra_b, r.s0_b,
                      r.s3_b, r.pc_a, r.ra_a, r.sp_a, r.s0_a, r.s3_a, r.v0_a, unsigned(r.bail), unsigned(r.rfe), r.esc,
                      unsigned(r.in_exc), unsigned(r.dstatic), unsigned(r.dblocks), unsigned(r.dexc), r.last_func);
        s += buf;
    }
    s += "]}";
    debug_server_send_line(s.c_str());
}

void debug_cmd_ra_load_watch(int id, const char* line) {
    // A new value drops the old snapshot, which belonged to the previous one. Without a value the
    // command only reports.
    if (dump_arg_hex(line, "value", &s_ra_load_watch)) s_ra_load.valid = 0;
    char head[512];
    std::snprintf(head, sizeof head,
                  "{\"id\":%d,\"ok\":true,\"watch\":\"0x%08X\",\"valid\":%u,\"load_pc\":\"0x%08X\",\"insn\":\"0x%08X\","
                  "\"before_ra\":\"0x%08X\",\"src_addr\":\"0x%08X\",\"regs\":{",
                  id, s_ra_load_watch, s_ra_load.valid, s_ra_load.pc, s_ra_load.insn, s_ra_load.a, s_ra_load.b);
    send_snapshot(head, s_ra_load);
}

void debug_cmd_s3_smear_watch(int id, const char* line) {
    uint32_t lo = 0;
    // lo opens a new window, so hi and excl are cleared first and anything not given stays 0; lo
    // alone leaves the watch unarmed. hi or excl without lo is ignored.
    if (dump_arg_hex(line, "lo", &lo)) {
        s_s3_lo = lo;
        s_s3_hi = 0;
        s_s3_excl = 0;
        dump_arg_hex(line, "hi", &s_s3_hi);
        dump_arg_hex(line, "excl", &s_s3_excl);
    }
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"armed\":%s,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\",\"excl\":\"0x%08X\","
                          "\"valid\":0,\"pc\":\"0x00000000\",\"insn\":\"0x00000000\",\"s3_old\":\"0x00000000\","
                          "\"s3_new\":\"0x00000000\",\"call_target\":\"0x00000000\",\"frame\":0}\n",
                          id, s_s3_lo < s_s3_hi ? "true" : "false", s_s3_lo, s_s3_hi, s_s3_excl);
}

void debug_cmd_insn_freeze(int id, const char* line) {
    uint32_t addr = 0, hits = 0, count = 0;
    int frozen = 0;
    // Fetched only for the address, which stays in use when the request names none.
    dirty_ram_log_freeze_get(&addr, &hits, &count, &frozen);
    uint32_t given = 0;
    // Keeps the low 29 bits, so the cached and uncached views of one location give the same
    // address: 0x80012340 and 0xA0012340 both become 0x00012340.
    if (dump_arg_hex(line, "addr", &given)) addr = given & 0x1FFFFFFF;
    const int nth = json_get_int(line, "nth", 1);
    // This arms again on every call, even one without arguments, and a missing "nth" means 1, not
    // the earlier count.
    dirty_ram_log_freeze_arm(addr, uint32_t(nth));
    g_insn_log_frozen = 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"freeze_addr\":\"0x%08X\",\"nth\":%u}\n", id, addr, uint32_t(nth));
}

void debug_cmd_insn_freeze_status(int id, const char*) {
    uint32_t addr = 0, hits = 0, count = 0;
    int frozen = 0;
    dirty_ram_log_freeze_get(&addr, &hits, &count, &frozen);
    // Two flags can stop the log, the one returned by the probe and the global g_insn_log_frozen,
    // and either makes "frozen" 1. The value read as hits is the armed count, hence its place
    // under "nth".
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"freeze_addr\":\"0x%08X\",\"nth\":%u,\"count\":%u,\"frozen\":%d,"
                          "\"insn_log_seq\":%llu}\n",
                          id, addr, hits, count, frozen || g_insn_log_frozen ? 1 : 0,
                          (unsigned long long)dirty_ram_log_marker_seq());
}

void debug_cmd_insn_freeze_target(int id, const char* line) {
    // Without a target the stored one stays, but the global freeze flag and the snapshot's valid
    // mark are cleared all the same.
    dump_arg_hex(line, "target", &s_freeze_on_target);
    g_insn_log_frozen = 0;
    s_freeze_snap.valid = 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"freeze_on_target\":\"0x%08X\"}\n", id, s_freeze_on_target);
}

void debug_cmd_insn_freeze_snapshot(int id, const char*) {
    char head[512];
    std::snprintf(head, sizeof head,
                  "{\"id\":%d,\"ok\":true,\"valid\":%u,\"pc\":\"0x%08X\",\"insn\":\"0x%08X\",\"tcb\":\"0x%08X\","
                  "\"target\":\"0x%08X\",\"regs\":{",
                  id, s_freeze_snap.valid, s_freeze_snap.pc, s_freeze_snap.insn, s_freeze_snap.a, s_freeze_on_target);
    send_snapshot(head, s_freeze_snap);
}
