// launcher_run.cpp — the host's launcher run and the kept relaunch path of launcher_run.h.
#include "launcher/ui/launcher_run.h"

#include <SDL.h>

#include <cstdio>
#include <string>

#include "launcher/binds/launcher_binds.h"
#include "launcher/launcher_theme.h"
#include "launcher/model/launcher_jobs.h"
#include "launcher/model/launcher_media.h"
#include "launcher/model/launcher_model.h"
#include "launcher/shell/launcher_platform.h"
#include "launcher/shell/launcher_process.h"
#include "launcher/shell/launcher_settings_file.h"
#include "launcher/ui/launcher_assets.h"
#include "launcher/ui/launcher_backend.h"
#include "launcher/ui/launcher_files.h"
#include "runtime/config/env/env_record.h"

namespace {

// The rebuilt program of the last run that ended in "play after a rebuild" (holvan_launcher_relaunch_exe).
char s_relaunch[512];

// Copies `text` into `out` (when given), truncated to the size and always terminated.
void copy_out(char* out, size_t size, const char* text) {
    if (!out || size == 0) return;
    std::snprintf(out, size, "%s", text ? text : "");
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

extern "C" int holvan_launcher_relaunch_exe(char* buffer, size_t size) {
    if (!buffer || size == 0 || !s_relaunch[0]) return 0;
    copy_out(buffer, size, s_relaunch);
    return 1;
}

// The host's one launcher run: the window, the model and the bindings over the frame loop of
// launcher_backend.h, then the drained job and the commit.
extern "C" int32_t holvan_launcher_run_window(const char* title, HolvanLauncherCSettings* settings,
                                              const HolvanLauncherCGameInfo* info, const char* assets_dir,
                                              const char* media_path, char* out, size_t out_size) {
    s_relaunch[0] = 0;
    if (launcher_file_picker_selftest()) return 2;
    if (const char* handoff = vessik_env_record().launcher.holvan_netplay_launch.value_or(nullptr))
        return launcher_netplay_handoff(handoff, settings, info, media_path, out, out_size);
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
