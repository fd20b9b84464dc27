// debug_server_services.cpp — the debug server's commands on other runtime services: the block and
// function lockstep checks, in-game text translation, persistent game options, the runtime menu and
// data shards. Each embeds what its service reports.
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "runtime/config/game_options.h"
#include "runtime/core/data_shards.h"
#include "runtime/core/lockstep.h"
#include "runtime/debug/debug_server_commands.h"
#include "runtime/debug/debug_server_control.h"
#include "runtime/ui/disc_tray.h"
#include "runtime/ui/menus.h"
#include "runtime/ui/text_xlate.h"

namespace {

void send_wrapped(int id, const char* key, const char* value) {
    std::string s = "{\"id\":" + std::to_string(id) + ",\"ok\":true,\"" + key + "\":";
    s += value && value[0] ? value : "null";
    s += "}";
    debug_server_send_line(s.c_str());
}

template <typename SetRecordOnly, typename SetWindow, typename Json>
void lockstep_cmd(int id, const char* line, const char* key, size_t size, SetRecordOnly record_only, SetWindow window,
                  Json json) {
    const int lo = json_get_int(line, "lo", -1), hi = json_get_int(line, "hi", -1),
              ro = json_get_int(line, "record_only", -1);
    if (ro >= 0) record_only(ro);
    if (lo >= 0 && hi >= 0) window(uint32_t(lo), uint32_t(hi));
    std::unique_ptr<char[]> buf(new (std::nothrow) char[size]);
    if (!buf) return debug_server_send_error(id, "alloc failed");
    buf[0] = 0;
    json(buf.get(), size);
    send_wrapped(id, key, buf.get());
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
    if (!json_get_str(line, "sub", sub) || !sub[0]) std::snprintf(sub, sizeof sub, "stats");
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
        if (button >= 0 && button <= 6) psx_runtime_menu_input(button, 0);
    } else if (has_op && std::strcmp(op, "status") != 0) {
        ok = false;
    }
    const PsxDiscTrayEvent* log = nullptr;
    const uint64_t events = psx_disc_tray_log(&log);
    const int last = events && log ? log[(events - 1) % 32].result : 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":%s,\"open\":%s,\"selected\":%d,\"mounted\":%d,\"tray_events\":%llu,"
                          "\"last_result\":%d}",
                          id, ok ? "true" : "false", psx_runtime_menu_is_open() ? "true" : "false",
                          psx_runtime_menu_selected_disc(), psx_disc_tray_mounted_disc(), (unsigned long long)events, last);
}

void debug_cmd_data_shards(int id, const char* line) {
    const int enable = json_get_int(line, "enable", -1);
    if (enable == 0 || enable == 1) ds_set_enabled(enable);
    char stats[4096];
    stats[0] = 0;
    ds_stats_json(stats, sizeof stats);
    const size_t n = std::strlen(stats);
    std::string s = "{\"id\":" + std::to_string(id) + ",\"ok\":true";
    if (n) s += "," + std::string(stats, n);
    s += "}";
    debug_server_send_line(s.c_str());
}
