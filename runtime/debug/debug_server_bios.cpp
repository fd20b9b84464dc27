// debug_server_bios.cpp — the debug server's commands on the BIOS side of the execution core: the
// BIOS HLE's summary and call ring, the active BIOS image, and the two load-acceleration switches
// (the VSync-query HLE and idle-loop skipping).
#include <cstdarg>
#include <cstdio>
#include <string>

#include "runtime/core/bios_hle.h"
#include "runtime/core/idle_skip.h"
#include "runtime/core/load_accel.h"
#include "runtime/core/memory.h"
#include "runtime/debug/debug_dump_text.h"
#include "runtime/debug/debug_server_commands.h"
#include "runtime/debug/debug_server_control.h"
#include "runtime/native/bios_registry.h"

namespace {

}  // namespace

// Answers in one of two forms. With neither a positive tail nor a since of 0 or more it sends only
// the summary, and fn and route have no effect; otherwise it lists ring entries, and since wins
// when both are given. The filters apply after the range is chosen, so tail 10 with a fn looks at
// the last 10 entries and may list none of them.
void debug_cmd_hle_dump(int id, const char* line) {
    const int tail = json_get_int(line, "tail", 0), fn = json_get_int(line, "fn", -1),
              route = json_get_int(line, "route", -1), since = json_get_int(line, "since", -1);
    // Read once, so the range, the loop bound and the reported total agree with each other.
    // Entries are numbered below this value.
    const uint64_t total = psx_hle_ring_seq();
    std::string s;
    if (tail <= 0 && since < 0) {
        char backend[128];
        json_escape_string(backend, sizeof backend, psx_bios_hle_backend_name());
        text_appendf(s, "{\"id\":%d,\"ok\":true,\"backend\":\"%s\",\"boot_skip\":%d,\"boot_turbo_active\":%d,\"total\":%llu}", id,
             backend, psx_bios_hle_boot_skip_enabled(), psx_bios_hle_boot_turbo_active(), (unsigned long long)total);
        debug_server_send_line(s.c_str());
        return;
    }
    uint64_t start;
    if (since >= 0) {
        start = uint64_t(since);
        // Entries older than the ring's size are gone, so an early start moves up to the oldest
        // one kept: with a total 100 above the size, since 5 becomes 100. Testing total first
        // keeps the unsigned subtraction from wrapping while the ring is not yet full. A since
        // beyond total is kept and gives an empty list.
        if (total > PSX_HLE_RING_SIZE && start < total - PSX_HLE_RING_SIZE) start = total - PSX_HLE_RING_SIZE;
    } else {
        uint64_t n = uint64_t(tail);
        if (n > PSX_HLE_RING_SIZE) n = PSX_HLE_RING_SIZE;
        // Needed for the subtraction below: tail 50 with a total of 3 gives n 3 and start 0, where
        // 3 - 50 would wrap to a huge start.
        if (n > total) n = total;
        start = total - n;
    }
    text_appendf(s, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"start\":%llu,\"entries\":[", id, (unsigned long long)total,
         (unsigned long long)start);
    bool first = true, truncated = false;
    for (uint64_t q = start; q < total; ++q) {
        const PsxHleRingEntry* e = psx_hle_ring_entry(q);
        // A negative fn or route means no filter; the sign test comes before the cast, which would
        // turn -1 into 0xFFFFFFFF and match almost nothing.
        if (!e || (fn >= 0 && e->function != uint32_t(fn)) || (route >= 0 && e->handled != uint32_t(route))) continue;
        // Bounds the reply at 512 bytes under 8 MiB. The test comes before the append, so the text
        // can still pass this mark by one entry and the closing members.
        if (s.size() > 0x7FFE00) {
            truncated = true;
            break;
        }
        text_appendf(s,
             "%s{\"seq\":%llu,\"cycle\":%llu,\"cycle_last\":%llu,\"vec\":\"0x%X\",\"fn\":\"0x%02X\",\"a0\":\"0x%08X\","
             "\"a1\":\"0x%08X\",\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"ra\":\"0x%08X\",\"v0\":\"0x%08X\",\"repeat\":%u,"
             "\"tcb\":\"0x%08X\",\"exc\":%u,\"route\":%u}",
             first ? "" : ",", (unsigned long long)e->seq, (unsigned long long)e->first_cycle,
             (unsigned long long)e->last_cycle, e->vector, e->function, e->a[0], e->a[1], e->a[2], e->a[3], e->ra,
             e->result, e->repeat, e->tcb, unsigned(e->in_exception ? 1 : 0), unsigned(e->handled));
        // Cleared only once an entry is written, so entries skipped by the filters leave no stray
        // comma at the head of the array.
        first = false;
    }
    text_appendf(s, "],\"truncated\":%d}", truncated ? 1 : 0);
    debug_server_send_line(s.c_str());
}

// Sets the built-in description of the BIOS image beside the word sum of the loaded one. Only the
// two word sums decide match; crc32 and sha256 are reported without being compared.
void debug_cmd_bios_info(int id, const char*) {
    const PsxBiosImage& b = psx_bios_image;
    char label[128], sha[160];
    // A null id or hash becomes an empty string, and both are escaped because they go between
    // quotes in the reply.
    json_escape_string(label, sizeof label, b.image_id ? b.image_id : "");
    json_escape_string(sha, sizeof sha, b.sha256 ? b.sha256 : "");
    const uint32_t loaded = memory_get_bios_checksum();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"image_id\":\"%s\",\"sha256\":\"%s\",\"crc32\":\"%08X\",\"size\":%u,"
                          "\"bundled\":%u,\"kbless_ram_lo\":\"0x%X\",\"kbless_ram_hi\":\"0x%X\",\"kbless_rom_off\":\"0x%X\","
                          "\"shell_entry_phys\":\"0x%X\",\"deliver_event_ret\":\"0x%X\",\"image_wordsum\":\"%08X\","
                          "\"loaded_wordsum\":\"%08X\",\"match\":%d}",
                          id, label, sha, b.crc32, b.size, b.bundled, b.kbless_ram_lo, b.kbless_ram_hi, b.kbless_rom_off,
                          b.shell_entry_phys, b.deliver_event_ret, b.image_wordsum, loaded,
                          loaded == b.image_wordsum ? 1 : 0);
}

void debug_cmd_vsync_query_hle(int id, const char* line) {
    const int enable = json_get_int(line, "enable", -1), horizon = json_get_int(line, "horizon", -1),
              extra = json_get_int(line, "extra", -1);
    // Each switch moves only on an explicit 0 or 1. An absent field reads as -1 and leaves it
    // alone, and so does a value such as 2, without an error.
    if (enable == 0 || enable == 1) psx_vsync_query_hle_set_enabled(enable);
    if (horizon == 0 || horizon == 1) psx_vsync_query_hle_set_horizon_enabled(horizon);
    if (extra == 0 || extra == 1) psx_vsync_query_hle_set_extra_horizon_enabled(extra);
    char stats[4096];
    const int n = psx_vsync_query_hle_stats_json(stats, sizeof stats);
    // The statistics' members follow the envelope directly.
    std::string s = "{\"id\":" + std::to_string(id) + ",\"ok\":true";
    // A result of 0 or less, or one that does not fit the buffer, leaves the statistics out; the
    // reply stays valid JSON with no dangling comma and still says ok.
    if (n > 0 && size_t(n) < sizeof stats) s += "," + std::string(stats, size_t(n));
    s += "}";
    debug_server_send_line(s.c_str());
}

void debug_cmd_idle_skip(int id, const char* line) {
    const int enable = json_get_int(line, "enable", -1);
    // Applied before the state is read, so the reply shows the setting now in force.
    if (enable == 0 || enable == 1) g_idle_skip_enabled = enable;
    // Zeroed first so that the reply holds defined values whatever the detector fills in.
    uint32_t anchor = 0, streak = 0, quantum = 0, edges = 0, shape = 0;
    psx_idle_skip_detector_state(&anchor, &streak, &quantum, &edges, &shape);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"enabled\":%d,\"skips\":%llu,\"cycles_skipped\":%llu,"
                          "\"last_pc\":\"0x%08X\",\"last_quantum\":%u,\"anchor\":\"0x%08X\",\"streak\":%u,\"quantum\":%u,"
                          "\"edges\":%u,\"shape\":%u}",
                          id, g_idle_skip_enabled, (unsigned long long)g_idle_skip_count,
                          (unsigned long long)g_idle_skip_cycles, g_idle_skip_last_pc, g_idle_skip_last_quantum, anchor,
                          streak, quantum, edges, shape);
}
