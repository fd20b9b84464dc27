// debug_server_services.cpp — the debug server's commands on other runtime services: the block and
// function lockstep checks, in-game text translation, persistent game options, the runtime menu,
// data shards, the mods' commands and counters, resident packs and the netplay session. Each embeds
// what its service reports.
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "runtime/config/game_options.h"
#include "runtime/core/data_shards.h"
#include "runtime/core/frame_count.h"
#include "runtime/core/lockstep.h"
#include "runtime/debug/debug_server_commands.h"
#include "runtime/debug/debug_dump_text.h"
#include "runtime/debug/debug_server_control.h"
#include "runtime/mods/mod_commands.h"
#include "runtime/mods/mod_resident.h"
#include "runtime/netplay/netplay_diag.h"
#include "runtime/netplay/netplay_frame_commit.h"
#include "runtime/netplay/netplay_hooks.h"
#include "runtime/netplay/netplay_recovery.h"
#include "runtime/netplay/netplay_session.h"
#include "runtime/ui/disc_tray.h"
#include "runtime/ui/menus.h"
#include "runtime/ui/text_xlate.h"

namespace {

// The value goes in unescaped, so it must already be complete JSON. A null or empty one is sent as
// the literal null, which keeps the reply parseable when a service wrote nothing into its buffer.
void send_wrapped(int id, const char* key, const char* value) {
    std::string s = "{\"id\":" + std::to_string(id) + ",\"ok\":true,\"" + key + "\":";
    s += value && value[0] ? value : "null";
    s += "}";
    debug_server_send_line(s.c_str());
}

// Shared body of the two lockstep commands, which differ only in the reply key, the buffer size
// and the functions passed in. Settings are applied before the report is taken, so the reply
// describes the state after the change, and a request without settings only reads.
template <typename SetRecordOnly, typename SetWindow, typename Json>
void lockstep_cmd(int id, const char* line, const char* key, size_t size, SetRecordOnly record_only, SetWindow window,
                  Json json) {
    const int lo = json_get_int(line, "lo", -1), hi = json_get_int(line, "hi", -1),
              ro = json_get_int(line, "record_only", -1);
    // A missing or negative field means "leave as it is". The window needs both ends: lo=100
    // without hi changes nothing.
    if (ro >= 0) record_only(ro);
    if (lo >= 0 && hi >= 0) window(uint32_t(lo), uint32_t(hi));
    std::unique_ptr<char[]> buf(new (std::nothrow) char[size]);
    // The settings above have already taken effect here, so this error refers to the report alone.
    if (!buf) return debug_server_send_error(id, "alloc failed");
    buf[0] = 0;
    json(buf.get(), size);
    send_wrapped(id, key, buf.get());
}

const char* flag(int on) { return on ? "true" : "false"; }

// A report written by `fill` (1 when the whole text fitted) into the first of `sizes` that holds it;
// empty when none does.
template <typename Fill>
std::string sized_report(std::initializer_list<size_t> sizes, Fill fill, bool* alloc_failed) {
    *alloc_failed = false;
    // Sizes must be listed in ascending order, since the first fit wins. Each buffer is freed at
    // the end of its pass, so two are never held at once.
    for (const size_t size : sizes) {
        std::unique_ptr<char[]> buf(new (std::nothrow) char[size]);
        if (!buf) {
            *alloc_failed = true;
            return {};
        }
        buf[0] = 0;
        // Returning the pointer builds a std::string from it, and that copy is made before the
        // buffer is released. Text that did not fit is discarded whole, never returned cut short.
        if (fill(buf.get(), uint32_t(size))) return buf.get();
    }
    // Reached with alloc_failed still false, which is how callers tell a report that is too large
    // from a failed allocation.
    return {};
}

}  // namespace

void debug_cmd_lockstep(int id, const char* line) {
    lockstep_cmd(id, line, "lockstep", 4096, ls_set_record_only, [](uint32_t lo, uint32_t hi) { ls_set_window(lo, hi); },
                 ls_get_diverge_json);
}

void debug_cmd_lockstep_func(int id, const char* line) {
    lockstep_cmd(id, line, "lockstep_func", 8192, ls_func_set_record_only, ls_func_set_window, ls_get_func_json);
}

void debug_cmd_xlate(int id, const char* line) {
    char sub[32];
    // A missing or empty "sub" falls back to the stats report.
    if (!json_get_str(line, "sub", sub) || !sub[0]) std::snprintf(sub, sizeof sub, "stats");
    // One mebibyte is too much to place on the stack, so the buffer is on the heap and a failed
    // allocation is answered with an error.
    std::unique_ptr<char[]> buf(new (std::nothrow) char[1 << 20]);
    if (!buf) return debug_server_send_error(id, "alloc failed");
    buf[0] = 0;
    text_xlate_debug_json(sub, buf.get(), 1 << 20);
    send_wrapped(id, "xlate", buf.get());
}

void debug_cmd_game_options(int id, const char*) {
    char buf[3072];
    buf[0] = 0;
    game_options_debug_json(buf, sizeof buf);
    send_wrapped(id, "go", buf);
}

// Performs at most one menu operation, then replies with the state that results. A failed or
// unknown operation still gets the full reply, with ok set to false.
void debug_cmd_runtime_menu(int id, const char* line) {
    char op[32];
    const bool has_op = json_get_str(line, "op", op) != nullptr;
    bool ok = true;
    if (has_op && std::strcmp(op, "open") == 0) {
        ok = psx_runtime_menu_open() != 0;
    } else if (has_op && std::strcmp(op, "close") == 0) {
        psx_runtime_menu_close();
    } else if (has_op && std::strcmp(op, "select") == 0) {
        ok = psx_runtime_menu_select_disc(json_get_int(line, "n", 0)) != 0;
    } else if (has_op && std::strcmp(op, "insert") == 0) {
        ok = psx_runtime_menu_insert() != 0;
    } else if (has_op && std::strcmp(op, "input") == 0) {
        const int button = json_get_int(line, "button", -1);
        // Buttons outside 0 to 6, including the -1 of a missing field, never reach the menu.
        if (button >= 0 && button <= 6) psx_runtime_menu_input(button, 0);
    } else if (has_op && std::strcmp(op, "status") != 0) {
        ok = false;
    }
    const PsxDiscTrayEvent* log = nullptr;
    const uint64_t events = psx_disc_tray_log(&log);
    // The log is indexed as a ring of 32 entries while the event count keeps growing: after 33
    // events the newest is at (33 - 1) % 32 = 0. The test for zero events must come first, because
    // events - 1 would wrap around.
    const int last = events && log ? log[(events - 1) % 32].result : 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":%s,\"open\":%s,\"selected\":%d,\"mounted\":%d,\"tray_events\":%llu,"
                          "\"last_result\":%d}",
                          id, ok ? "true" : "false", psx_runtime_menu_is_open() ? "true" : "false",
                          psx_runtime_menu_selected_disc(), psx_disc_tray_mounted_disc(), (unsigned long long)events, last);
}

void debug_cmd_data_shards(int id, const char* line) {
    const int enable = json_get_int(line, "enable", -1);
    // Other values, including the default -1, leave the setting alone. The switch comes before the
    // statistics are read, so they are taken after it.
    if (enable == 0 || enable == 1) ds_set_enabled(enable);
    char stats[4096];
    stats[0] = 0;
    ds_stats_json(stats, sizeof stats);
    const size_t n = std::strlen(stats);
    std::string s = "{\"id\":" + std::to_string(id) + ",\"ok\":true";
    // The statistics are bare members without enclosing braces, pasted straight into the reply
    // object. The comma is added only when there is text, as a trailing one would make the JSON
    // invalid.
    if (n) s += "," + std::string(stats, n);
    s += "}";
    debug_server_send_line(s.c_str());
}

void debug_cmd_mod_cmd(int id, const char* line) {
    char name[64], args[1024];
    if (!json_get_str(line, "name", name) || !name[0]) return debug_server_send_error(id, "name required");
    // Arguments are optional; without them the command receives an empty string.
    if (!json_get_str(line, "args", args)) args[0] = '\0';
    // Checking registration first gives an unknown name its own error. Once a command has run, ok
    // is true and its own outcome is in "result".
    if (!psx_mod_command_registered(name)) return debug_server_send_error(id, "unknown mod command");
    char reply[1024];
    const int result = psx_mod_run_command(name, args, reply, sizeof reply);
    // Quotes and backslashes escaped, line feeds as \n, other control characters dropped.
    std::string text;
    // The limit is tested before each character, which adds at most two, so the text can reach
    // 2046. That is exactly 1023 characters all doubled, so a reply that fits its buffer is not
    // cut by escaping.
    for (const char* p = reply; *p && text.size() < 2045; ++p) {
        // Without the unsigned conversion, bytes from 0x80 up could compare as negative and be
        // dropped as control characters, damaging UTF-8 text.
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c == '"' || c == '\\') text += '\\', text += char(c);
        else if (c == '\n') text += "\\n";
        else if (c >= 0x20) text += char(c);
    }
    debug_server_send_line(("{\"id\":" + std::to_string(id) + ",\"ok\":true,\"result\":" + std::to_string(result) +
                            ",\"reply\":\"" + text + "\"}")
                               .c_str());
}

void debug_cmd_mod_counters(int id, const char*) {
    constexpr uint32_t kMost = 128;
    const char* names[kMost] = {};
    uint64_t values[kMost] = {}, last[kMost] = {}, overflow = 0;
    const int held = psx_mod_counters_snapshot(names, values, last, kMost, &overflow);
    ReplyText t;
    t.add("{\"id\":%d,\"ok\":true,\"frame\":%llu,\"counters\":[", id, (unsigned long long)frame_count_now());
    // The second bound keeps the loop inside the arrays even if the snapshot returns a count above
    // their capacity.
    for (int i = 0; i < held && i < int(kMost); ++i) {
        std::string name;
        // A null name becomes an empty one. Quotes, backslashes and control characters are
        // dropped, not escaped, and the name stops at 94 characters.
        for (const char* p = names[i] ? names[i] : ""; *p && name.size() < 94; ++p)
            if (*p != '"' && *p != '\\' && static_cast<unsigned char>(*p) >= 0x20) name += *p;
        t.add("%s{\"name\":\"%s\",\"count\":%llu,\"last_frame\":%llu}", i ? "," : "", name.c_str(),
              (unsigned long long)values[i], (unsigned long long)last[i]);
    }
    t.add("],\"overflow\":%llu}", (unsigned long long)overflow);
    t.send();
}

void debug_cmd_resident_status(int id, const char*) {
    bool alloc_failed = false;
    // Starts at 4 KiB and grows fourfold up to 4 MiB, so the report is produced again on each
    // retry.
    const std::string packs = sized_report({4u << 10, 16u << 10, 64u << 10, 256u << 10, 1u << 20, 4u << 20},
                                           psx_resident_status_json, &alloc_failed);
    // Tested before the empty check, because a failed allocation also returns an empty string.
    if (alloc_failed) return debug_server_send_error(id, "alloc failed");
    if (packs.empty()) return debug_server_send_error(id, "resident status too large");
    send_wrapped(id, "packs", packs.c_str());
}

void debug_cmd_resident_events(int id, const char* line) {
    const int lo = json_get_int(line, "frame_lo", 0), hi = json_get_int(line, "frame_hi", -1),
              count = json_get_int(line, "count", 4096);
    // The count is later converted to unsigned, where -1 would turn into 4294967295, so zero and
    // negatives are refused here.
    if (count <= 0) return debug_server_send_error(id, "count must be positive");
    // A negative lower frame is raised to 0, and a negative or missing upper one means no upper
    // limit.
    const uint64_t first = lo < 0 ? 0 : uint64_t(lo), last = hi < 0 ? UINT64_MAX : uint64_t(hi);
    bool alloc_failed = false;
    const std::string events = sized_report(
        {64u << 10, 256u << 10, 1u << 20, 4u << 20, 16u << 20},
        [&](char* buf, uint32_t size) { return psx_resident_events_json(buf, size, first, last, uint32_t(count)); },
        &alloc_failed);
    if (alloc_failed) return debug_server_send_error(id, "alloc failed");
    // The reply drops the report's opening brace and reuses its closing one: {"a":1} for id 7
    // becomes {"id":7,"ok":true,"a":1}. Anything under two characters cannot be an object.
    if (events.size() < 2) return debug_server_send_error(id, "resident events too large");
    // The object's members follow the envelope.
    debug_server_send_line(("{\"id\":" + std::to_string(id) + ",\"ok\":true," + events.substr(1)).c_str());
}

namespace {

// {"cause":count,...} of the first `n` recorded causes.
std::string recovery_causes_json(const PsxNetplayRecoveryCause* causes, uint32_t n) {
    std::string out = "{";
    // The count comes from the caller's structure, so it is also held to the size of the cause
    // table.
    for (uint32_t i = 0; i < n && i < PSX_NETPLAY_RECOVERY_CAUSES; ++i) {
        // Leaves room for every byte of the cause to double when escaped, plus a small margin.
        char text[2 * sizeof causes[i].text + 8];
        json_escape_string(text, sizeof text, causes[i].text);
        if (i) out += ',';
        out += '"';
        out += text;
        out += "\":" + std::to_string(causes[i].count);
    }
    return out + "}";
}

}  // namespace

void debug_cmd_netplay_status(int id, const char*) {
    // The starting values are what the reply shows for anything the calls below leave unwritten.
    // The two escaped buffers are more than twice the size of their sources.
    char architecture[32] = "", stall[64] = "", arch_text[80], stall_text[160];
    int max_players = 0, players = 0;
    uint32_t tick = 0, remote_lead = 0, desync_tick = 0, local_hash = 0, remote_hash = 0;
    psx_netplay_diag_snapshot(architecture, sizeof architecture, &max_players, &players);
    psx_netplay_admit_wait_info(stall, sizeof stall, &tick, &remote_lead);
    // A difference in the inputs both confirmed, or else in the machine states the peers committed.
    const int desync = psx_netplay_input_desync(&desync_tick, &local_hash, &remote_hash) ||
                       psx_netplay_core_divergence(&desync_tick, &local_hash, &remote_hash);
    json_escape_string(arch_text, sizeof arch_text, architecture);
    json_escape_string(stall_text, sizeof stall_text, stall);
    PsxNetplayRecoveryCounts recovery{};
    psx_netplay_recovery_counts(&recovery);
    // Held in named strings because the reply is formatted from their c_str() pointers, which must
    // stay valid until it has been sent.
    const std::string realignment_causes =
        recovery_causes_json(recovery.realignment_causes, recovery.realignment_cause_count);
    const std::string heal_causes = recovery_causes_json(recovery.heal_causes, recovery.heal_cause_count);
    // The remote lead is stored unsigned but printed as signed, so 4294967295 appears as -1, a
    // peer that is one behind.
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"active\":%s,\"host\":%s,\"rollback\":%s,\"architecture\":\"%s\",\"max_players\":%d,"
        "\"players\":%d,\"tick\":%u,\"resolved_through\":%u,\"stall\":\"%s\",\"remote_lead\":%d,\"desync\":%d,"
        "\"desync_tick\":%u,\"local_hash\":%u,\"remote_hash\":%u,\"recovery_realignments\":%u,\"recovery_heals\":%u,"
        "\"recovery_realignment_causes\":%s,\"recovery_heal_causes\":%s}",
        id, flag(psx_netplay_active()), flag(psx_netplay_is_host()), flag(psx_netplay_rollback_mode()), arch_text,
        max_players, players, tick, psx_netplay_resolved_through(), stall_text, int32_t(remote_lead), desync ? 1 : 0,
        desync_tick, local_hash, remote_hash, recovery.realignments, recovery.heals, realignment_causes.c_str(),
        heal_causes.c_str());
}
