// launcher_handoff.cpp — the launcher run at start-up and its results (see launcher_handoff.h).
#include "runtime/host/launcher_handoff.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <system_error>
#include <vector>

#include "launcher/host_bridge/game_info_bridge.h"
#include "launcher/host_bridge/player_settings.h"
#include "launcher/host_bridge/player_settings_apply.h"
#include "launcher/ui/launcher_run.h"
#include "launcher/ui/netplay_host_modal.h"
#include "runtime/config/env/env_record.h"
#include "runtime/config/game_toml_controller_edit.h"
#include "runtime/config/config_values.h"
#include "runtime/config/host_paths.h"
#include "runtime/debug/crash_handlers.h"
#include "runtime/debug/crash_trace.h"
#include "runtime/devices/sio.h"
#include "runtime/host/bios_resolution.h"
#include "runtime/host/codegen_setup.h"
#include "runtime/host/disc_launch.h"
#include "runtime/host/host_events.h"
#include "runtime/host/input_devices.h"
#include "runtime/host/launcher_media.h"
#include "runtime/host/netplay_launch.h"
#include "runtime/host/offline_input.h"
#include "runtime/host/pad_capture.h"
#include "runtime/host/path_sidecars.h"
#include "runtime/host/player_choices.h"
#include "runtime/host/regional.h"
#include "runtime/host/runtime_paths.h"
#include "runtime/host/startup.h"
#include "runtime/native/bios_module.h"
#include "runtime/native/bios_registry.h"
#include "runtime/netplay/lobby/lobby_caps.h"
#include "runtime/netplay/netplay_cards.h"
#include "runtime/platform/path.h"
#include "runtime/ui/host_volume.h"

namespace fs = std::filesystem;
using VessikV4::UserSettings;

int validated_pad_code(int code, int fallback) {
    const bool ok = code == 0 || (code >= 1 && code <= 26) || (code >= 100 && code <= 111) || code > 1000;
    return ok ? code : fallback;
}

int hotkey_pad_default(int hotkey) {
    static const int kSelectCombos[3] = {1272, 2040, 1528};
    if (hotkey < 0 || hotkey > 2) return 0;
    if (hotkey == g_title_direct_shortcut) return int(title_pad_default());
    return g_title_select_shortcuts ? kSelectCombos[hotkey] : 0;
}

bool parse_fov_scale(const EnvReal& scale, double& out) {
    if (!scale.ok || !std::isfinite(scale.value) || scale.value <= 0.0 || scale.value > 8.0) return false;
    out = scale.value;
    return true;
}

namespace {

constexpr size_t kOutSize = 1024;

template <size_t N>
void put_text(char (&out)[N], const std::string& text) {
    std::snprintf(out, N, "%s", text.c_str());
}
// A text of the launcher's record, read no further than its array even when it lacks its NUL.
template <size_t N>
std::string record_text(const char (&in)[N]) {
    return std::string(in, strnlen(in, N));
}

// The weakly canonical form of an existing file, the host-absolute form when that fails.
fs::path canonical_or_absolute(const fs::path& p) {
    std::error_code ec;
    fs::path c = fs::weakly_canonical(p, ec);
    if (!ec) return c;
    return VessikV4::host_absolute(p, ec);
}

bool file_exists(const fs::path& p) {
    std::error_code ec;
    return !p.empty() && fs::exists(p, ec);
}

// The resolved BIOS when it exists (canonical), else empty.
fs::path existing_bios(const std::string& text, const char* argv0) {
    const fs::path r = resolve_bios_path(text.c_str(), argv0);
    return file_exists(r) ? canonical_or_absolute(r) : fs::path();
}

int window_scale_for(int width) {
    if (width >= 1280) return 4;
    const int q = width / 320;
    return q < 2 ? 1 : q;
}

int vsync_choice(int vsync) {
    switch (vsync) {
    case 0: return 2;
    case -1: return 3;
    case 2: return 4;
    default: return 1;
    }
}

// Why a settings file could not be written, for the player's log line (from the permission bits,
// which also hold for a process that may write anyway).
std::string save_failure_reason(const fs::path& path) {
    std::error_code ec;
    const auto writable = [&](const fs::path& p) {
        const fs::perms perms = fs::status(p, ec).permissions();
        return ec || (perms & fs::perms::owner_write) != fs::perms::none;
    };
    if (fs::exists(path, ec) && !writable(path)) return "the file is read-only";
    if (!writable(path.parent_path().empty() ? fs::path(".") : path.parent_path())) return "the folder is read-only";
    return "the file could not be written";
}

// Before the snapshot replaces settings.toml: every key of the player's file that the launcher did
// not change stays. The snapshot is made from the session, which does not carry all of the file
// (players 3 to 5, the timing section, the adaptive view, the disc selection, the migration mark),
// nor the remembered disc when --disc or another program's own disc stood in for it. Each setting
// the snapshot lacks is taken from the file as it stands, except the BIOS, which the launcher
// leaves out on purpose (VesBIOS chosen, or a remembered image that is gone), and the retired
// skip-FMV and turbo-load values, which a launcher save drops. A close changes no disc, so there
// the file's disc stays even when the session ran another one. A file that cannot be read adds
// nothing.
void keep_players_settings(UserSettings& snap, const fs::path& path, bool closed) {
    UserSettings file;
    try {
        file = VessikV4::load_user_settings(path);
    } catch (const std::exception&) {
        return;
    }
    if (file.parse_failed) return;
    if (closed) {
        if (file.has_disc_path) snap.has_disc_path = true, snap.disc_path = file.disc_path;
        if (file.has_disc_selected) snap.has_disc_selected = true, snap.disc_selected = file.disc_selected;
    }
    file.has_bios_path = file.has_auto_skip_fmv = file.has_turbo_loads = false;
    VessikV4::fill_absent_user_settings(snap, file);
}

// Saves settings.toml; a failure is told on standard error and the start goes on.
void save_settings_reporting(const fs::path& path, const UserSettings& snapshot) {
    if (VessikV4::save_user_settings(path, snapshot)) return;
    std::fprintf(stderr, "vessik: could not save %s (%s); the launcher's changes are not kept\n",
                 platform_path_to_utf8(path).c_str(), save_failure_reason(path).c_str());
}

// A retail BIOS can be chosen when a selectable backend is registered or none is (a build that
// generates its BIOS), else when BIOS modules can be built here.
bool retail_bios_choice() {
    if (psx_bios_has_selectable() || psx_bios_registry_at(0) == nullptr) return true;
    return psx_bios_module_supported(s_bios_exe_dir.c_str());
}

// --- Before the window ----------------------------------------------------------------------------

void settle_snapshot_bios(const StartOptions& o, const char* argv0, bool retail_choice, UserSettings& snap) {
    const auto set = [&](const fs::path& p) {
        snap.has_bios_path = !p.empty();
        snap.bios_path = p;
    };
    if (o.bios_selected && retail_choice && !o.bios_path.empty()) set(platform_path_from_utf8(o.bios_path));
    if (!snap.has_bios_path && retail_choice) set(read_cached_path(argv0, "bios.cfg"));
    if (snap.has_bios_path) {
        set(existing_bios(platform_path_to_utf8(snap.bios_path), argv0));
        if (!retail_choice || snap.has_bios_path) return;
    } else if (!retail_choice) {
        return;
    }
    std::error_code ec;
    if (fs::exists(sidecar_cfg_path(argv0, "bios.cfg"), ec)) return;  // VesBIOS was chosen before
    const fs::path found = discover_retail_bios_near(argv0);
    if (found.empty()) return;
    set(found);
    write_cached_path(argv0, "bios.cfg", found);
    std::fprintf(stderr, "vessik: setup adopted retail BIOS %s\n", platform_path_to_utf8(found).c_str());
}

void fill_settings_record(const UserSettings& snap, const SessionSetup& s, HolvanLauncherCSettings& r) {
    r.output_method = 2;
    r.window_scale = window_scale_for(snap.window_width);
    r.fullscreen = snap.fullscreen;
    const bool wide = snap.aspect_width == 16 && snap.aspect_height == 9;
    r.ignore_aspect_ratio = r.widescreen = wide ? 1 : 0;
    r.enable_audio = 1;
    r.audio_freq = 44100;
    r.volume = host_volume_get();
    put_text(r.audio_device, snap.has_audio_device ? snap.audio_device : std::string());
    for (int p = 0; p < 2; ++p) {
        r.source[p] = VessikV4::launcher_source_from_device(snap.device[p], true, true);
        r.deadzone[p] = (snap.player_deadzone[p] * 100 + 16383) / 32767;
        r.player_sources[p] = snap.mode[p];
        const std::string lower = VessikV4::ascii_lower(VessikV4::trim_launcher_device(snap.device[p]));
        if (r.source[p] == 2 && lower != "auto" && lower != "gamepad" && lower != "controller")
            put_text(r.guid[p], snap.device[p]);
    }
    r.skip_launcher = snap.skip_launcher;
    const int num = snap.aspect_width, den = snap.aspect_height;
    r.view_mode = num * 9 == den * 21 ? 2 : (num == 16 && den == 9) ? 1 : 0;
    r.window_size = snap.window_width;
    int renderer = snap.renderer;
    if (renderer < 0 || renderer > 1 + (s.launcher_vulkan_available ? 1 : 0)) renderer = 1;
    if (renderer == 0 && !player_renderer_named()) renderer = 1;
    r.renderer = renderer;
    r.frame_interpolation = snap.frame_interpolation;
    r.interpolation_fps = snap.frame_interpolation_fps;
    r.skip_fmv = snap.auto_skip_fmv;
    r.turbo_loads = snap.turbo_loads;
    r.language = 0;
    for (size_t i = 0; i < s.languages.size(); ++i)
        if (s.languages[i].first == snap.language) r.language = int32_t(i);
    put_text(r.bios_path, snap.has_bios_path ? platform_path_to_utf8(snap.bios_path) : std::string());
    const fs::path cards[2] = {snap.has_card1 ? snap.card1 : s.memcard_folder / "card1.mcd",
                               snap.has_card2 ? snap.card2 : s.memcard_folder / "card2.mcd"};
    for (int c = 0; c < 2; ++c) put_text(r.memcard_path[c], platform_path_to_utf8(cards[c]));
    r.memcard_enabled[0] = snap.enable1 ? 1 : -1;
    r.memcard_enabled[1] = snap.enable2 ? 1 : -1;
    put_text(r.netplay_name, snap.has_player_name ? snap.player_name : std::string());
    r.multitap = snap.multitap;
    r.multitap_analog = snap.multitap_analog;
    r.fast_forward_speed = int32_t(std::lround(snap.fast_forward_speed * 10.0));
    const int pads[4] = {snap.rewind_pad, snap.save_state_menu_pad, snap.fast_forward_pad,
                         snap.fast_forward_toggle_pad};
    for (int i = 0; i < 4; ++i) r.shortcut_pads[i] = validated_pad_code(pads[i], hotkey_pad_default(i));
    r.vsync = vsync_choice(snap.vsync);
    r.disc_number = s.disc_slot;
    r.render_pipeline[0] = snap.render_thread;
    r.render_pipeline[1] = snap.present_thread;
    r.render_pipeline[2] = snap.frame_generation;
    r.shortcut_mode = snap.fast_forward_toggle ? 1 : 0;
}

// The setup checks; returns whether the first-run setup is needed.
bool run_setup_checks(const SessionSetup& s, const char* argv0, HolvanLauncherCSettings& r, std::string& disc_text) {
    bool bios_verified = false;
    HolvanLauncherCBiosVerify verify{};
    if (r.bios_path[0] && ae_bios_verify(r.bios_path, &verify) && verify.ok) {
        if (const fs::path again = existing_bios(record_text(r.bios_path), argv0); !again.empty())
            put_text(r.bios_path, platform_path_to_utf8(again));
        bios_verified = true;
    } else {
        r.bios_path[0] = '\0';
        verify = {};
        bios_verified = ae_bios_verify("", &verify) && verify.ok;
    }
    bool setup_needed = true;
    if (!disc_text.empty()) {
        const fs::path disc = platform_path_from_utf8(disc_text);
        if (!file_exists(disc)) {
            disc_text.clear();
        } else {
            const DiscValidation v = validate_disc_image(disc, s.game_id);
            if (v.opened && v.has_filesystem && v.serial_ok && v.wrong_disc.empty())
                setup_needed = !bios_verified;
            else
                disc_text.clear();
        }
    }
    return setup_needed;
}

// --- After the window ---------------------------------------------------------------------------

// The room's session BIOS, when its capabilities name one, is handed to the netplay adapter.
void hand_over_room_session_bios() {
    const PsxLobbyMatchCaps* caps = psx_lobby_match_caps();
    if (!caps || !caps->valid) return;
    if (caps->session_bios[0] != '\0' && g_netplay_session_bios.set)
        g_netplay_session_bios.set(record_text(caps->session_bios).c_str(), caps->session_bios_crc);
}

// A lobby match's capabilities override the player's choices for the match only: multitap analog
// (never with pads forced digital), the aspect and the language the room set. The player's own
// values are set aside, so that no save writes the room's over them.
void run_match_on_room_caps(SessionSetup& s) {
    const PsxLobbyMatchCaps* caps = psx_lobby_match_caps();
    if (!caps || !caps->valid) return;
    s.players_own = {true, s.aspect_num, s.aspect_den, s.language, s.multitap_analog};
    s.multitap_analog = !s.force_digital_pads && caps->multitap_analog != 0;
    sio_set_multitap_analog(s.multitap_analog ? 1 : 0);
    if (caps->aspect_num != 0) s.aspect_num = caps->aspect_num;
    if (caps->aspect_den != 0) s.aspect_den = caps->aspect_den;
    if (caps->language[0] != '\0') s.language = record_text(caps->language);
}

// Once the room's match is over, the session holds the player's own values again.
void end_match_on_room_caps(SessionSetup& s) {
    SessionSetup::PlayersOwn& own = s.players_own;
    if (!own.held) return;
    s.aspect_num = own.aspect_num, s.aspect_den = own.aspect_den;
    s.language = own.language;
    s.multitap_analog = own.multitap_analog;
    own.held = false;
}

void read_back(const HolvanLauncherCSettings& r, bool play, const std::string& out_disc, const char* argv0,
               SessionSetup& s, UserSettings& snap) {
    snap.has_player_name = true;
    snap.player_name = record_text(r.netplay_name);
    if (play) {
        if (!out_disc.empty()) {
            snap.has_disc_path = true;
            snap.disc_path = platform_path_from_utf8(out_disc);
        }
        if (s.disc_roster.size() >= 2 && r.disc_number > 0) {
            s.disc_slot = r.disc_number;
            snap.has_disc_selected = true;
            snap.disc_selected = r.disc_number;
        }
    }
    snap.has_fullscreen = true;
    snap.fullscreen = r.fullscreen;
    snap.has_skip_launcher = true;
    snap.skip_launcher = r.skip_launcher != 0;
    snap.has_aspect_ratio = true;
    snap.aspect_width = r.view_mode == 1 ? 16 : r.view_mode == 2 ? 21 : 4;
    snap.aspect_height = r.view_mode == 1 || r.view_mode == 2 ? 9 : 3;
    for (int p = 0; p < 2; ++p) {
        const int source = r.source[p];
        s.player_gamepad[p] = source == 2 ? r.pad_slot[p] : 0;
        std::string device;
        switch (source) {
        case 4: device = "guncon"; break;
        case 3: device = "mouse"; break;
        case 1: device = "keyboard"; break;
        case 0: device = VessikV4::launcher_device_from_source(0, snap.device[p], true, true); break;
        default: {
            const std::string name = record_text(r.guid[p]);
            const int kind = VessikV4::launcher_source_from_device(snap.device[p], false, false);
            device = !name.empty() ? name : (kind == 0 || kind == 1) ? "gamepad" : snap.device[p];
        }
        }
        int mode = r.player_sources[p];
        if (g_mod_controller_mode_override[p] >= 0) mode = g_mod_controller_mode_override[p];
        else if (s.lock_mode) mode = s.game_pad_mode[p];
        const int deadzone = std::clamp(r.deadzone[p], 0, 100) * 32767 / 100;
        s.pad_device[size_t(p)] = snap.device[p] = device;
        s.pad_mode[size_t(p)] = snap.mode[p] = mode;
        s.pad_deadzone[size_t(p)] = snap.player_deadzone[p] = deadzone;
        snap.has_device[p] = snap.has_mode[p] = snap.has_player_deadzone[p] = true;
    }
    snap.has_deadzone = true;
    s.deadzone = snap.deadzone = snap.player_deadzone[0];
    snap.has_render_thread = snap.has_present_thread = snap.has_frame_generation = true;
    snap.render_thread = r.render_pipeline[0] != 0;
    snap.present_thread = r.render_pipeline[1] != 0;
    snap.frame_generation = r.render_pipeline[2] != 0;
    snap.has_window_width = true;
    snap.window_width = r.window_size;
    snap.has_renderer = true;
    snap.renderer = r.renderer;
    static const int kVsync[] = {1, 0, -1, 2};
    if (r.vsync >= 1 && r.vsync <= 4) {
        s.vsync = snap.vsync = kVsync[r.vsync - 1];
        snap.has_vsync = true;
    }
    snap.has_frame_interpolation = snap.has_frame_interpolation_fps = true;
    snap.frame_interpolation = r.frame_interpolation != 0;
    snap.frame_interpolation_fps = r.interpolation_fps;
    int32_t* const pads[4] = {&snap.rewind_pad, &snap.save_state_menu_pad, &snap.fast_forward_pad,
                              &snap.fast_forward_toggle_pad};
    bool* const has[4] = {&snap.has_rewind_pad, &snap.has_save_state_menu_pad, &snap.has_fast_forward_pad,
                          &snap.has_fast_forward_toggle_pad};
    for (int i = 0; i < 4; ++i) {
        *pads[i] = validated_pad_code(r.shortcut_pads[i], hotkey_pad_default(i));
        *has[i] = true;
    }
    snap.has_fast_forward_speed = snap.has_fast_forward_mode = true;
    snap.fast_forward_speed = psx_fast_forward_preference(r.fast_forward_speed / 10.0);
    snap.fast_forward_toggle = r.shortcut_mode != 0;
    snap.auto_skip_fmv = r.skip_fmv != 0;  // legacy values: kept, never written
    snap.turbo_loads = r.turbo_loads != 0;
    host_volume_set(r.volume);
    snap.has_volume = true;
    snap.volume = host_volume_get();
    snap.has_audio_device = true;
    s.audio_device = snap.audio_device = record_text(r.audio_device);
    const std::string bios = record_text(r.bios_path);
    if (retail_bios_choice() && !bios.empty()) {
        const fs::path found = existing_bios(bios, argv0);
        snap.has_bios_path = true;
        snap.bios_path = found.empty() ? platform_path_from_utf8(bios) : found;
    } else {
        snap.has_bios_path = false;
        snap.bios_path.clear();
    }
    snap.has_enable1 = snap.has_enable2 = snap.has_multitap = true;
    snap.enable1 = r.memcard_enabled[0] > 0;
    snap.enable2 = r.memcard_enabled[1] > 0;
    snap.multitap = r.multitap != 0;
    g_offline_pad_count = s.players <= 0 ? 1 : s.players > 2 ? 2 : s.players;
    const bool analog = s.force_digital_pads ? false : r.multitap_analog != 0;
    snap.has_multitap_analog = true;
    s.multitap_analog = snap.multitap_analog = analog;
    sio_set_multitap_analog(analog ? 1 : 0);
    if (!s.game_config_path.empty() && !s.force_digital_pads)
        VessikV4::upsert_game_toml_controller_bool(platform_path_from_utf8(s.game_config_path), "multitap_analog",
                                                   analog);
    if (r.memcard_path[0][0]) snap.has_card1 = true, snap.card1 = platform_path_from_utf8(record_text(r.memcard_path[0]));
    if (r.memcard_path[1][0]) snap.has_card2 = true, snap.card2 = platform_path_from_utf8(record_text(r.memcard_path[1]));
    if (!s.languages.empty() && r.language >= 0 && size_t(r.language) < s.languages.size()) {
        snap.has_language = true;
        snap.language = s.languages[size_t(r.language)].first;
    }
    if (r.netplay_launch.enabled) hand_over_room_session_bios();
}

// What the launcher showed only because this run was told so is not saved over the player's own
// when it comes back as shown: the cards in the folder --memcard-dir named, and the vsync and
// render threads the PSX_VSYNC, PSX_RENDER_THREAD and PSX_PRESENT_THREAD switches set. A value the
// player picked in the launcher is saved.
void leave_what_the_run_was_told_unsaved(const StartOptions& o, const HolvanLauncherCSettings& shown,
                                         const HolvanLauncherCSettings& r, UserSettings& snap) {
    if (o.memcard_dir) {
        bool* const has[2] = {&snap.has_card1, &snap.has_card2};
        for (int c = 0; c < 2; ++c)
            if (record_text(r.memcard_path[c]) == record_text(shown.memcard_path[c])) *has[c] = false;
    }
    const EnvHostSwitches& env = vessik_env_record().host;
    if (env.vsync.set() && r.vsync == shown.vsync) snap.has_vsync = false;
    if (env.render_thread.set() && r.render_pipeline[0] == shown.render_pipeline[0]) snap.has_render_thread = false;
    if (env.present_thread.set() && r.render_pipeline[1] == shown.render_pipeline[1]) snap.has_present_thread = false;
}

enum class MatchBios { none, chosen, refused };

// The BIOS a lobby match boots with, when its room names one: the built-in image, or a retail image
// of the room's CRC-32 found on this computer. The player's own choice stays as it is; a retail
// image that cannot be found refuses the start, since peers on different images fall out of step.
MatchBios settle_match_session_bios(HolvanLauncherCSettings& r, const UserSettings& snap, const char* argv0,
                                    fs::path& out) {
    const NetplaySessionBiosHooks& h = g_netplay_session_bios;
    if (!r.netplay_launch.enabled || !h.token || !h.crc) return MatchBios::none;
    const std::string token = h.token();
    if (token.empty()) return MatchBios::none;
    const uint32_t crc = h.crc();
    const int seq = s_player_message_seq;
    const std::string typed = record_text(r.bios_path);
    const char* label = nullptr;
    if (!resolve_match_session_bios_path(token.c_str(), crc, snap.has_bios_path ? snap.bios_path : fs::path(),
                                         typed.c_str(), argv0, out, &label))
        return MatchBios::none;
    if (token == "scph1001" && out.empty()) {
        std::fprintf(stderr,
                     "vessik: session BIOS scph1001 (crc %08x) required but no validated dump found \xE2\x80\x94 "
                     "aborting launch (mixed BIOS images would desync)\n",
                     unsigned(crc));
        char text[240];
        std::snprintf(text, sizeof text,
                      "This match uses a retail PlayStation BIOS (CRC32 %08X), and no such BIOS file was found on "
                      "this computer, so the match cannot start. Players on different BIOS images do not stay in "
                      "step.",
                      unsigned(crc));
        refuse_start("netplay_session_bios", "Match could not start", text, seq);
        if (h.clear_pending_launch) h.clear_pending_launch();
        r.netplay_launch = HolvanLauncherCNetplayLaunch{};
        if (h.set) h.set("", 0);
        return MatchBios::refused;
    }
    if (out.empty())
        std::printf("vessik: netplay session BIOS = VesBIOS (match only; preference unchanged)\n");
    else
        std::printf("vessik: netplay session BIOS = %s (%s; match only; preference unchanged)\n",
                    label ? label : "retail", platform_path_to_utf8(out).c_str());
    return MatchBios::chosen;
}

// Play: the snapshot becomes the session's state, the BIOS and disc are remembered, and the
// settings are saved.
// `session_bios`, when not null, is the BIOS a lobby match boots with (empty: the built-in image).
void apply_play(StartOptions& o, SessionSetup& s, UserSettings& snap, const char* argv0, const fs::path& settings,
                const fs::path* session_bios) {
    player_settings_merge(snap);
    apply_extra_player_settings(snap, s.keep_bios_intro, s.audio_buffer_ms);
    apply_player_precision_settings(snap, s);
    if (snap.has_fov_scale) s.fov_scale = snap.fov_scale;
    // An invalid value was told about when the settings were applied at start.
    if (const EnvReal& env = vessik_env_record().host.gte_fov_scale; env.set()) parse_fov_scale(env, s.fov_scale);
    if (snap.has_low_latency_input) s.low_latency_input = snap.low_latency_input;
    if (snap.has_mouse_sensitivity) g_mouse_sensitivity = snap.mouse_sensitivity;
    if (snap.has_mouse_capture) g_mouse_capture_wanted = snap.mouse_capture;
    if (snap.has_memcard_dir && !o.memcard_dir) s.memcard_folder = anchor_on_exe_dir(argv0, snap.memcard_dir);
    snap.renderer = player_renderer_choose(snap.renderer, true);
    s.auto_skip_fmv = false;
    s.render_thread = snap.render_thread;
    s.present_thread = snap.present_thread;
    s.frame_interpolation = false;
    if (snap.has_vsync) s.vsync = snap.vsync;
    if (snap.has_fast_boot) s.fast_boot = snap.fast_boot;
    if (snap.has_bios_hle) s.bios_hle = snap.bios_hle;
    s.fullscreen = snap.fullscreen;
    s.frame_interpolation_fps = snap.frame_interpolation_fps;
    s.aspect_num = snap.aspect_width;
    s.aspect_den = snap.aspect_height;
    s.hotkey_pad_rewind = snap.rewind_pad;
    s.hotkey_pad_save_state_menu = snap.save_state_menu_pad;
    s.hotkey_pad_fast_forward = snap.fast_forward_pad;
    s.hotkey_pad_fast_forward_toggle = snap.fast_forward_toggle_pad;
    s.fast_forward_preference =
        std::isfinite(snap.fast_forward_speed) ? psx_fast_forward_preference(snap.fast_forward_speed) : 4.0;
    s.fast_forward_toggle_mode = snap.fast_forward_toggle;
    bool chosen = false;
    if (snap.has_bios_path) {
        o.bios_path = platform_path_to_utf8(snap.bios_path);
        write_cached_path(argv0, "bios.cfg", snap.bios_path);
        chosen = true;
    } else {
        write_cached_path(argv0, "bios.cfg", fs::path());
        o.bios_path = kBuiltinBiosRelative;
    }
    if (session_bios) {
        o.bios_path = session_bios->empty() ? std::string(kBuiltinBiosRelative) : platform_path_to_utf8(*session_bios);
        chosen = true;
    }
    if (snap.has_disc_path) {
        snap.disc_path = normalize_disc_path_for_launch(snap.disc_path);
        s.disc_file = snap.disc_path;
        write_cached_path(argv0, "disc.cfg", snap.disc_path);
    }
    s.card1_enabled = snap.enable1;
    s.card2_enabled = snap.enable2;
    if (snap.has_card1) s.card1_path = anchor_card_path(argv0, snap.card1);
    if (snap.has_card2) s.card2_path = anchor_card_path(argv0, snap.card2);
    if (snap.has_language) s.language = snap.language;
    s.window_width = snap.window_width;
    player_settings_merge(snap);
    keep_players_settings(snap, settings, false);
    save_settings_reporting(settings, snap);
    o.bios_selected = chosen;
}

}  // namespace

UserSettings launcher_snapshot(const SessionSetup& s) {
    UserSettings u;
    u.has_volume = true, u.volume = host_volume_get();
    if (!s.audio_device.empty()) u.has_audio_device = true, u.audio_device = s.audio_device;
    u.has_vsync = true, u.vsync = s.vsync;
    u.has_renderer = true, u.renderer = player_renderer();
    u.has_render_thread = true, u.render_thread = s.render_thread;
    u.has_present_thread = true, u.present_thread = s.present_thread;
    u.has_frame_generation = true, u.frame_generation = false;
    u.fast_boot = s.fast_boot, u.has_fast_boot = s.fast_boot_from_settings;
    u.bios_hle = s.bios_hle, u.has_bios_hle = s.bios_hle_from_settings;
    u.auto_skip_fmv = s.auto_skip_fmv;
    u.has_fullscreen = true, u.fullscreen = s.fullscreen;
    u.has_frame_interpolation = true, u.frame_interpolation = s.frame_interpolation;
    u.has_frame_interpolation_fps = true, u.frame_interpolation_fps = s.frame_interpolation_fps;
    u.has_aspect_ratio = true, u.aspect_width = s.aspect_num, u.aspect_height = s.aspect_den;
    u.has_rewind_pad = true, u.rewind_pad = s.hotkey_pad_rewind;
    u.has_save_state_menu_pad = true, u.save_state_menu_pad = s.hotkey_pad_save_state_menu;
    u.has_fast_forward_pad = true, u.fast_forward_pad = s.hotkey_pad_fast_forward;
    u.has_fast_forward_toggle_pad = true, u.fast_forward_toggle_pad = s.hotkey_pad_fast_forward_toggle;
    u.has_fast_forward_speed = true, u.fast_forward_speed = s.fast_forward_preference;
    u.has_fast_forward_mode = true, u.fast_forward_toggle = s.fast_forward_toggle_mode;
    u.has_skip_launcher = true, u.skip_launcher = s.skip_launcher_setting;
    if (!s.player_name.empty()) u.has_player_name = true, u.player_name = s.player_name;
    if (!s.lobby_url.empty()) u.has_lobby_url = true, u.lobby_url = s.lobby_url;
    if (!s.disc_file.empty()) u.has_disc_path = true, u.disc_path = s.disc_file;
    u.has_enable1 = true, u.enable1 = s.card1_enabled;
    u.has_enable2 = true, u.enable2 = s.card2_enabled;
    u.has_multitap = true, u.multitap = s.multitap;
    u.has_multitap_analog = true, u.multitap_analog = s.multitap_analog;
    u.has_memcard_dir = !s.memcard_folder.empty(), u.memcard_dir = s.memcard_folder;
    if (!s.card1_path.empty()) u.has_card1 = true, u.card1 = s.card1_path;
    if (!s.card2_path.empty()) u.has_card2 = true, u.card2 = s.card2_path;
    u.has_mouse_sensitivity = true, u.mouse_sensitivity = g_mouse_sensitivity;
    u.has_mouse_capture = true, u.mouse_capture = g_mouse_capture_wanted;
    u.has_language = true, u.language = s.language;
    for (int p = 0; p < 2; ++p) {
        u.has_device[p] = true, u.device[p] = s.pad_device[size_t(p)];
        u.has_mode[p] = true, u.mode[p] = s.pad_mode[size_t(p)];
        u.has_player_deadzone[p] = true, u.player_deadzone[p] = session_deadzone(s, p);
    }
    u.has_deadzone = true, u.deadzone = u.player_deadzone[0];
    u.has_window_width = true, u.window_width = s.window_width;
    return u;
}

void ae_hvui_set_sidecar_paths(const char* argv0) {
    const fs::path exe_dir = exe_dir_from_argv(argv0);
    g_launcher_keybinds_path = platform_path_to_utf8(exe_dir / "keybinds.ini");
    g_launcher_config_path = platform_path_to_utf8(exe_dir / "config.ini");
}

int launcher_handoff(StartOptions& o, SessionSetup& s, const char* argv0, const std::function<void()>& before_exit,
                     bool netplay_page) {
    // The process ends here: the caller's exit steps first, then the code.
    const auto end_here = [&](int code) {
        if (before_exit) before_exit();
        return code;
    };
    const fs::path exe_dir = exe_dir_from_argv(argv0);
    const fs::path settings_path = exe_dir / "settings.toml";
    // The launcher shows the player's own values, whatever the room of the last match set.
    end_match_on_room_caps(s);
    UserSettings snap = launcher_snapshot(s);
    // What the player kept in the game's menus since the session's choices were set (a lobby
    // match's room opens the launcher again) is shown, and so kept by its answer.
    player_settings_take_kept(snap);
    // The folder --memcard-dir names is for this run; settings.toml keeps the player's own.
    if (o.memcard_dir) snap.has_memcard_dir = false;
    settle_snapshot_bios(o, argv0, retail_bios_choice(), snap);

    if (o.disc_path && *o.disc_path) {
        const fs::path d = normalize_disc_path_for_launch(platform_path_from_utf8(o.disc_path));
        if (file_exists(d)) s.disc_file = d;
    }
    std::string disc_text = platform_path_to_utf8(s.disc_file);
    const std::string title = (s.game_name.empty() ? std::string("PSX") : s.game_name) + " - Launcher";

    HolvanLauncherCSettings record{};
    fill_settings_record(snap, s, record);

    g_lnch_expected_serial = s.game_id;
    g_lnch_expected_crc = s.disc_crc;
    g_lnch_has_crc = s.has_disc_crc;
    g_lnch_argv0 = argv0 ? argv0 : "";

    ae_hvui_set_sidecar_paths(argv0);

    HolvanLauncherCGameInfo info{};
    std::vector<const char*> language_labels;
    for (const auto& l : s.languages) language_labels.push_back(l.second.c_str());
    const std::string region = !s.game_region.empty() ? s.game_region : region_label_from_serial(s.game_id);
    ae_fill_psx_launcher_game_info(&info, s.game_name.empty() ? nullptr : s.game_name.c_str(),
                                   region.empty() ? nullptr : region.c_str(), s.players,
                                   s.launcher_vulkan_available ? 1 : 0, s.lock_mode ? 1 : 0, s.lock_device ? 1 : 0,
                                   s.game_pad_mode[0], language_labels.empty() ? nullptr : language_labels.data(),
                                   int(language_labels.size()), netplay_page ? 1 : 0);
    std::vector<std::string> disc_paths;
    std::vector<HolvanLauncherCDisc> discs;
    if (s.disc_roster.size() >= 2) {
        for (const fs::path& d : s.disc_roster) disc_paths.push_back(platform_path_to_utf8(normalize_disc_path_for_launch(d)));
        for (size_t i = 0; i < disc_paths.size(); ++i) {
            HolvanLauncherCDisc d{};
            d.number = int32_t(i + 1);
            d.path = disc_paths[i].c_str();
            discs.push_back(d);
        }
        info.discs = discs.data();
        info.disc_count = int32_t(discs.size());
    }
    if (!launcher_prepare_disc_root(exe_dir).empty()) info.prepare_disc = ae_prepare_disc;

    const bool setup_needed = run_setup_checks(s, argv0, record, disc_text);
    info.force_setup = setup_needed ? 1 : 0;
    psx_game_codegen_setup_apply(&info);
    // Without a usable disc the launcher opens on its first-run setup, which asks for one; not in
    // a build whose generated sources are present (the rebuilt game), whose launcher opens on its
    // home with the disc that setup left beside it.
    const bool sources_present = info.generate_available && !info.setup_required;
    if (disc_text.empty() && !sources_present) info.setup_offered = info.force_setup = 1;
    g_lnch_can_regen = info.generate_available != 0 || psx_bios_registry_at(0) == nullptr;
    const bool modules = psx_bios_module_supported(psx_path::utf8(exe_dir).c_str());
    info.bios_selectable = (psx_bios_has_selectable() || g_lnch_can_regen || modules) ? 1 : 0;
    if (modules && !info.generate_available) {
        info.prepare_bios = ae_bios_prepare;
        info.prepare_bios_title = "Prepare this BIOS";
        info.prepare_bios_note = "This BIOS is not part of the build yet. Preparing it compiles a backend from your "
                                 "own image on this machine, once (about a minute); no disc or rebuild is needed. Or "
                                 "use VesBIOS to play now.";
        info.prepare_bios_button = "Prepare BIOS";
        info.prepare_bios_progress_text = "Compiling your BIOS for this build…";
        info.prepare_bios_done_text = "BIOS ready — continue to the launcher.";
    }
    launcher_boot_timing_mark("host:setup_checks_done");
    g_offline_pad_count = s.players <= 0 ? 1 : s.players > 2 ? 2 : s.players;

    // The baseline and the stored values of the settings pages.
    player_settings_configure(settings_path, player_settings_baseline(s.fast_boot, s.bios_hle, s.keep_bios_intro,
                                                                      s.audio_buffer_ms, s.memcard_folder));

    // A netplay query is answered in place of the window; the process ends with the answer's result.
    if (o.netplay_query_path) {
        if (!g_netplay_answer_query) {
            std::fprintf(stderr, "vessik: --netplay-query needs netplay, which this build does not have\n");
            return end_here(1);
        }
        return end_here(g_netplay_answer_query(o.netplay_query_path, &record, disc_text.c_str()));
    }

    // The launcher's netplay files lie in the save folder's netplay folder, where a match keeps its
    // guest saves, not in whatever folder the program was started from.
    char netplay_folder[1024];
    if (np_sandbox_dir(psx_path::utf8(s.memcard_folder).c_str(), netplay_folder, sizeof netplay_folder))
        np_set_network_settings_folder(netplay_folder);

    char out[kOutSize] = {};
    launcher_boot_timing_mark("host:before_run_window");
    const std::string exe_text = platform_path_to_utf8(exe_dir);
    // An interrupt or termination signal closes the launcher window; the process then ends here.
    holvan_launcher_set_stop_query(psx_crash_trace_interrupt_pending);
    const HolvanLauncherCSettings shown = record;
    const int result = holvan_launcher_run_window(title.c_str(), &record, &info, exe_text.c_str(), disc_text.c_str(),
                                                  out, sizeof out);
    launcher_boot_timing_mark("host:after_run_window");
    holvan_launcher_set_stop_query(nullptr);
    if (psx_crash_trace_interrupt_pending()) {
        // The signal ended the launcher: the caller's exit steps, then 128 + the signal.
        if (before_exit) before_exit();
        psx_crash_trace_finish_interrupt(nullptr);
    }
    const std::string out_disc(out, strnlen(out, sizeof out));

    switch (result) {
    case 4:
        if (before_exit) before_exit();  // the other program starts only after it
        return VessikV4::regional::handoff();
    case 0:
    case 1: {
        read_back(record, result == 0, out_disc, argv0, s, snap);
        leave_what_the_run_was_told_unsaved(o, shown, record, snap);
        fs::path session_bios;
        const MatchBios match_bios = settle_match_session_bios(record, snap, argv0, session_bios);
        if (match_bios == MatchBios::refused) return end_here(1);
        if (result == 1) {
            player_settings_merge(snap);
            keep_players_settings(snap, settings_path, true);
            save_settings_reporting(settings_path, snap);
            std::printf("vessik: launcher closed; exiting.\n");
            psx_crash_trace_set_exit_origin("launcher_closed");
            return end_here(0);
        }
        apply_play(o, s, snap, argv0, settings_path, match_bios == MatchBios::chosen ? &session_bios : nullptr);
        if (record.netplay_launch.enabled) run_match_on_room_caps(s);
        netplay_config_from_launch(o.netplay, record.netplay_launch, s.players);
        return kLauncherHandoffGoOn;
    }
    case 3:
        // What the player chose in this launcher is the rebuilt game's to start with (it reads the
        // same settings file): saved as when the launcher closes, with the disc the setup took.
        read_back(record, true, out_disc, argv0, s, snap);
        player_settings_merge(snap);
        keep_players_settings(snap, settings_path, false);
        save_settings_reporting(settings_path, snap);
        std::fprintf(stderr, "vessik: the launcher asked to relaunch after a rebuild; handing over.\n");
        psx_crash_trace_set_exit_origin("setup_relaunch");
        if (before_exit) before_exit();  // the overlay worker is joined before the process ends
        psx_game_codegen_relaunch_or_exit(out_disc.empty() ? disc_text.c_str() : out_disc.c_str());
    default: return kLauncherHandoffGoOn;
    }
}
