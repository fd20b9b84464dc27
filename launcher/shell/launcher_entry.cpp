// launcher_entry.cpp — holvan_launcher_run_window, the netplay hand-off and the small C functions
// of launcher_entry.h.
#include "launcher/shell/launcher_entry.h"
#include "launcher/ui/launcher_files.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "launcher/binds/launcher_binds.h"
#include "launcher/capi/launcher_mod_capi.h"
#include "launcher/capi/launcher_netplay_capi.h"
#include "launcher/launcher_i18n.h"
#include "launcher/launcher_theme.h"
#include "launcher/model/launcher_jobs.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/launcher_settings.h"
#include "launcher/shell/launcher_platform.h"
#include "launcher/shell/launcher_process.h"
#include "launcher/shell/launcher_settings_file.h"
#include "launcher/ui/launcher_backend.h"
#include "runtime/config/env/env_switches.h"

namespace {

char s_relaunch[512];

constexpr long kRecordLimit = 4L * 1024 * 1024;

// Copies `text` into `out` (when given), truncated to the size and always terminated.
void copy_out(char* out, size_t size, const char* text) {
    if (!out || size == 0) return;
    std::snprintf(out, size, "%s", text ? text : "");
}

// Length of the valid UTF-8 sequence at `s` (0 when it is not one).
size_t utf8_sequence(const unsigned char* s, size_t left) {
    const unsigned char c = s[0];
    size_t n;
    unsigned min;
    unsigned cp;
    if (c < 0x80) return 1;
    if (c >= 0xC2 && c <= 0xDF) n = 2, min = 0x80, cp = c & 0x1F;
    else if (c >= 0xE0 && c <= 0xEF) n = 3, min = 0x800, cp = c & 0x0F;
    else if (c >= 0xF0 && c <= 0xF4) n = 4, min = 0x10000, cp = c & 0x07;
    else return 0;
    if (n > left) return 0;
    for (size_t i = 1; i < n; ++i) {
        if ((s[i] & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (s[i] & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return n;
}

// Writes the status file next to the record through a temporary name, so the front end never
// reads half a file; a failure is reported, never silent.
void write_status(const char* record_path, bool ok, const char* why) {
    char path[1100];
    std::snprintf(path, sizeof path, "%s.status", record_path);
    const std::string tmp = std::string(path) + ".tmp";
    const std::string text = launcher_netplay_status_text(ok, why);
    FILE* f = std::fopen(tmp.c_str(), "wb");
    bool written = f && std::fwrite(text.data(), 1, text.size(), f) == text.size();
    if (f && std::fclose(f) != 0) written = false;
    if (written && std::rename(tmp.c_str(), path) == 0) return;
    std::remove(tmp.c_str());
    std::fprintf(stderr, "netplay handoff: cannot write the status file %s\n", path);
}

int netplay_handoff(const char* value, HolvanLauncherCSettings* settings, const HolvanLauncherCGameInfo* info,
                    const char* media_path, char* out, size_t out_size) {
    char record[1024];
    std::snprintf(record, sizeof record, "%s", value);
    setenv("HOLVAN_NETPLAY_LAUNCH", "", 1);  // child processes must not inherit it
    char why[512] = {};
    char reason[1200];
    auto fail = [&](const char* reason) {
        std::fprintf(stderr, "netplay handoff: %s\n", reason);
        write_status(record, false, reason);
        return 1;
    };
    const HolvanLauncherCNetplayCallbacks* np = info ? info->netplay : nullptr;
    if (!np || !np->ingest_launch || !np->fill_launch)
        return fail("this build of the game cannot start a match it did not negotiate itself; update the game");
    FILE* f = std::fopen(record, "rb");
    if (!f) {
        std::snprintf(reason, sizeof reason, "cannot read the launch record %s", record);
        return fail(reason);
    }
    long size = -1;
    if (std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
    std::string text;
    bool read_ok = size >= 0 && std::fseek(f, 0, SEEK_SET) == 0;
    if (read_ok && size > 0 && size <= kRecordLimit) {
        text.resize(size_t(size));
        read_ok = std::fread(text.data(), 1, text.size(), f) == text.size();
    }
    std::fclose(f);
    if (!read_ok) {
        std::snprintf(reason, sizeof reason, "cannot read the launch record %s", record);
        return fail(reason);
    }
    if (size == 0 || size > kRecordLimit) {
        std::snprintf(reason, sizeof reason, "the launch record %s is empty or too large", record);
        return fail(reason);
    }
    if (np->ingest_launch(np->user_data, text.c_str(), why, sizeof why) != 0) {
        why[sizeof why - 1] = 0;
        return fail(why[0] ? why : "the game refused the launch record");
    }
    HolvanLauncherCNetplayLaunch launch{};
    if (!np->fill_launch(np->user_data, &launch) || !launch.enabled) {
        const char* last = np->last_error ? np->last_error(np->user_data) : nullptr;
        const bool has = last && *last;
        std::snprintf(reason, sizeof reason, "the game could not settle the match%s%s", has ? ": " : "", has ? last : "");
        return fail(reason);
    }
    const HolvanLauncherCModProvider* mods = info->mod_provider;
    if (mods && mods->commit_netplay && !mods->commit_netplay(mods->user_data, media_path ? media_path : ""))
        return fail("the game's mods could not be cleared for the match");
    if (np->clear_launch_pending) np->clear_launch_pending(np->user_data);
    if (settings) settings->netplay_launch = launch;
    copy_out(out, out_size, media_path);
    std::fprintf(stderr, "netplay handoff: %s -> session %u, slot %d\n", record, unsigned(launch.session_id),
                 int(launch.local_slot));
    write_status(record, true, nullptr);
    return 0;
}

// launcher-window.ini in the folder of the host's config.ini; false when there is none.
bool window_ini_path(const HolvanLauncherCGameInfo* info, char* path, size_t size) {
    if (!info || !info->config_path || !*info->config_path) return false;
    const char* cfg = info->config_path;
    size_t dir = 0;
    for (size_t i = 0; cfg[i]; ++i)
        if (cfg[i] == '/' || cfg[i] == '\\') dir = i + 1;
    const int n = std::snprintf(path, size, "%.*slauncher-window.ini", int(dir), cfg);
    return n > 0 && size_t(n) < size;
}

}  // namespace

std::string launcher_netplay_status_text(bool ok, const char* why) {
    if (ok) return "{\"ok\":true}\n";
    std::string s = "{\"ok\":false,\"why\":\"";
    const auto* p = reinterpret_cast<const unsigned char*>(why ? why : "");
    size_t left = std::strlen(reinterpret_cast<const char*>(p));
    while (left) {
        const size_t n = utf8_sequence(p, left);
        if (n == 0) {
            s += "\xEF\xBF\xBD";
            ++p;
            --left;
            continue;
        }
        if (n == 1) {
            if (*p < 0x20) s += ' ';
            else {
                if (*p == '"' || *p == '\\') s += '\\';
                s += char(*p);
            }
        } else {
            s.append(reinterpret_cast<const char*>(p), n);
        }
        p += n;
        left -= n;
    }
    return s + "\"}\n";
}

extern "C" {

// The launcher's text lookup: this build has no catalogue, so every text is shown as it is, in
// English.
const char* launcher_i18n_text(const char* key) { return key ? key : ""; }
const char* launcher_i18n_language(void) { return "en"; }

void holvan_launcher_set_preserve_sdl(int preserve) { launcher_platform_set_quit_sdl(!preserve); }
void holvan_launcher_set_window_hidden(int hidden) { launcher_platform_set_hidden_window(hidden); }

int holvan_launcher_relaunch_exe(char* buffer, size_t size) {
    if (!buffer || size == 0 || !s_relaunch[0]) return 0;
    copy_out(buffer, size, s_relaunch);
    return 1;
}

int holvan_launcher_parse_cli_args(int* argc, char** argv) {
    if (!argc || !argv || *argc < 1) return 0;
    for (int i = 1; i < *argc; ++i)
        if (!argv[i]) return 0;
    int result = 0, kept = 1, i = 1;
    for (; i < *argc; ++i) {
        const char* a = argv[i];
        if (std::strcmp(a, "--") == 0) break;
        if (std::strcmp(a, "--launcher") == 0) result = 1;
        else if (std::strcmp(a, "--no-launcher") == 0 || std::strcmp(a, "--skip-launcher") == 0) result = 2;
        else argv[kept++] = argv[i];
    }
    for (; i < *argc; ++i) argv[kept++] = argv[i];
    argv[kept] = nullptr;
    *argc = kept;
    return result;
}

int holvan_launcher_cli_should_skip(int parsed, int host_skip) { return parsed == 2 || (host_skip && parsed != 1); }


int32_t holvan_launcher_run_window(const char* title, HolvanLauncherCSettings* settings,
                                   const HolvanLauncherCGameInfo* info, const char* assets_dir,
                                   const char* media_path, char* out, size_t out_size) {
    s_relaunch[0] = 0;
    if (launcher_file_picker_selftest()) return 2;
    const char* handoff = vessik_env_text("HOLVAN_NETPLAY_LAUNCH");
    if (handoff && *handoff) return netplay_handoff(handoff, settings, info, media_path, out, out_size);
    launcher_boot_timing_mark("hvui:run_window:enter");

    char ini[1024];
    const bool have_ini = window_ini_path(info, ini, sizeof ini);
    int width = 1100, height = 880;
    if (have_ini) launcher_window_ini_read(ini, &width, &height);

    LauncherPlatform platform{};
    if (!launcher_platform_open(&platform, title, width, height)) return 2;
    if (info) launcher_platform_set_icon(&platform, info->icon_path);
    // The model is large and lives for this call only.
    auto* model = new LauncherModel{};
    // Two sibling consoles keep these settings in config.ini; for every other console it reads nothing.
    if (!info || !info->game_running) launcher_settings_load(settings, info);
    launcher_model_init(model, settings, info, media_path);
    // The players' bindings (keybinds.ini, input.ini beside it) and the [KeyMap] hotkeys of the
    // configuration file; null paths mean the files in the working folder.
    launcher_binds_load(model, info ? info->config_path : nullptr, info ? info->keybinds_path : nullptr);
    const HolvanLauncherCSettings baseline = model->settings;  // what the settings file is compared to
    launcher_boot_timing_mark("hvui:model+binds_ready");

    if (!launcher_theme_game_overrides_loaded() && assets_dir && *assets_dir) {
        char folder[4096];
        if (launcher_assets_dir_resolve(assets_dir, folder, sizeof folder) > 0) {
            char path[4200];
            std::snprintf(path, sizeof path, "%s/theme_game.ini", folder);
            launcher_theme_load_game_overrides(path);
        }
    }
    LauncherTheme theme;
    launcher_theme_for_game(&theme, info ? info->system_id : nullptr);

    launcher_backend_set_assets_directory(assets_dir);
    launcher_backend_set_game_info(info);
    const int loop = launcher_backend_run(&platform, model, &theme);
    launcher_backend_set_game_info(nullptr);
    launcher_backend_set_assets_directory(nullptr);

    // A job still running is drained so that its result is committed with the rest.
    while (model->job_running) {
        launcher_model_poll_prepare_disc(model);
        if (model->job_running) SDL_Delay(10);
    }
    // Copied before release, which frees what the model owns; the settings stay in the record.
    std::string boot = launcher_model_effective_rom_path(model);
    const bool regional = model->regional_handoff != 0;
    const std::string rebuilt = model->rebuilt_program_path;
    launcher_model_release(model);

    if (have_ini && platform.logical_width >= 200 && platform.logical_width <= 16384 &&
        platform.logical_height >= 200 && platform.logical_height <= 16384)
        launcher_window_ini_write(ini, platform.logical_width, platform.logical_height);
    launcher_platform_close(&platform);
    launcher_boot_timing_mark("hvui:platform_closed");
    if (regional) {
        delete model;  // another executable takes the disc: nothing is committed
        return 4;
    }
    launcher_model_commit(model, settings);
    delete model;
    launcher_settings_save(settings, &baseline, info);
    if (loop == 1 || loop == 3) {
        if (boot.empty() && media_path) boot = media_path;
        copy_out(out, out_size, boot.c_str());
        if (loop == 1) return 0;
        std::snprintf(s_relaunch, sizeof s_relaunch, "%s", rebuilt.c_str());
        return 3;
    }
    if (settings) settings->netplay_launch = HolvanLauncherCNetplayLaunch{};
    return 1;
}

}  // extern "C"
