// launcher_model_init.cpp — building the launcher model from the host's records, the validation of
// the copied settings, the password save of a sibling title, commit and release.
//
// Init cannot fail: missing host data takes defaults, an out-of-range setting is corrected
// silently, unreadable password files leave the password empty. The order of the steps matters:
// the second validation group needs the profile row, the media step needs the validated settings,
// and setup gating needs the media and BIOS state.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <system_error>

#include "launcher/model/launcher_bios_status.h"
#include "launcher/model/launcher_custom_content.h"
#include "launcher/model/launcher_cards.h"
#include "launcher/model/launcher_media.h"
#include "launcher/model/launcher_paks.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/launcher_profiles.h"
#include "launcher/model/launcher_settings.h"
#include "launcher/model/model_text.h"
#include "runtime/platform/environment.h"
#include "runtime/platform/path.h"

namespace fs = std::filesystem;

namespace {

// The check value of the password record: a multiply-and-XOR chain over the twelve digits. Reading
// and writing use these two constants. The check only catches a damaged or hand-edited record; it
// hides nothing (the digits are a game's continue code, stored as they stand because the title's
// own save holds them that way), so the constants are part of the saved format, not a key.
constexpr uint8_t kPasswordCheckSeed = 0x5A;
constexpr uint8_t kPasswordCheckMultiplier = 31;
// Record layout, shared by launcher_model_password_reload and launcher_model_password_commit:
// bytes 0 to 7 hold this mark with its closing zero, byte 8 the version, bytes 9 to 20 the twelve
// digits, byte 21 the check value. Changing the length of the mark moves everything after it,
// while the other offsets are written as plain numbers in both functions.
constexpr char kPasswordMagic[8] = {'Q', 'R', 'T', 'P', 'A', 'S', 'S', '\0'};
constexpr uint8_t kPasswordVersion = 1;

// The lower bound is tested first and an inverted range is not detected: with hi below lo, a small
// value gives lo and the rest give hi. An index limit built as count - 1 therefore makes sense
// only once the count is known to be at least 1.
int clampi(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }
// Any nonzero value, negative ones included, becomes 1, so the model's flags can be compared and
// counted as plain 0 or 1.
uint8_t flag(int32_t v) { return v ? 1 : 0; }

// The array is taken by reference so that a braced list can be passed directly and its length is
// deduced. The search is linear, so the values need no particular order.
template <size_t N>
bool one_of(int v, const int (&set)[N]) {
    return std::find(std::begin(set), std::end(set), v) != std::end(set);
}

// Every text array of a settings record cut at its last byte, so that a host record with an
// unterminated text can be read like any other.
void terminate_texts(HolvanLauncherCSettings& s) {
    // The reference keeps the array type, which makes sizeof the full buffer size; a decayed
    // pointer would give the pointer's size instead. The index counts bytes, so this suits char
    // arrays alone. A new text member of the settings needs its own line below.
    auto end = [](auto& arr) { arr[sizeof arr - 1] = '\0'; };
    end(s.msu1_dir);
    end(s.bios_path);
    for (auto& t : s.memcard_path) end(t);
    end(s.audio_device);
    for (auto& t : s.tpak_rom) end(t);
    for (auto& t : s.tpak_save) end(t);
    end(s.msu1_pack);
    end(s.hd_pack_dir);
    end(s.netplay_name);
    end(s.netplay_launch.bind);
    end(s.netplay_launch.peer);
    for (auto& t : s.guid) end(t);
    end(s.solar_zip);
    end(s.solar_country);
    end(s.identity_name);
    end(s.shader);
    end(s.rom_patch_path);
    end(s.rom_patch_source);
    end(s.rom_patch_sha1);
    end(s.rom_patch_crc32);
    end(s.renderer_id);
    for (auto& t : s.identity) end(t);
    for (auto& t : s.pad_name) end(t);
}

// The test is a real open, so a file that exists but may not be read counts as absent. The stream
// closes again on return.
bool opens_for_reading(const char* path) {
    if (launcher_text_empty(path)) return false;
    std::ifstream in(platform_path_from_utf8(path), std::ios::binary);
    return bool(in);
}

// The flag is static, so the warning appears at most once per process, however many models are
// initialised.
void warn_code_page_once() {
    static std::once_flag once;
    std::call_once(once, [] {
        std::string name;
        if (!platform_text_encoding_utf8(&name))
            std::fprintf(stderr,
                         "[launcher] process code page is %s, not UTF-8; paths with non-ASCII characters may not "
                         "open\n",
                         name.c_str());
    });
}

// The directory part of the host's config path (with its separator), else the current directory.
// Paths here are POSIX: only '/' separates, a backslash is part of a name.
void fill_user_dir(LauncherModel* m, const char* config_path) {
    // Cleared first, so that each early return below leaves an empty text and not half a path.
    // Example: "/home/a/game.cfg" gives "/home/a/", while "game.cfg" has no separator and falls
    // through to the current directory.
    m->user_dir[0] = '\0';
    if (launcher_text_empty(config_path)) return;
    const char* sep = std::strrchr(config_path, '/');
    if (sep) {
        // The extra one keeps the separator itself: for "/game.cfg" the separator is at offset 0,
        // n is 1 and the result is "/".
        const size_t n = size_t(sep - config_path) + 1;
        // A directory that does not fit is dropped whole, since a truncated path would name a
        // different place. The return below also applies then, so the current directory does not
        // step in for it.
        if (n <= sizeof m->user_dir - 1) {
            std::memcpy(m->user_dir, config_path, n);
            m->user_dir[n] = '\0';
        }
        return;
    }
    // With an error code passed in, current_path reports a failure such as a deleted working
    // directory through ec and does not throw a filesystem error.
    std::error_code ec;
    std::string cwd = platform_path_to_utf8(fs::current_path(ec));
    if (ec || cwd.empty()) return;
    // The root directory already ends in a separator, so a second one is added to other paths
    // alone.
    if (cwd.back() != '/') cwd += '/';
    if (cwd.size() <= sizeof m->user_dir - 1) launcher_text_copy(m->user_dir, cwd.c_str());
}

// The result is an exclusive upper index into kInterpFpsTable, used by
// launcher_model_validate_settings_second, which starts at index 1 and accepts 0 separately. A 60
// Hz display gives 1, so nothing but 0 passes; 144 Hz gives 4, so entries 1 to 3 pass. An unknown
// rate (zero or less) is treated like a display of 240 to 359 Hz.
int interp_choices_for(int hz) {
    if (hz <= 0) return 6;
    if (hz < 90) return 1;
    if (hz < 120) return 2;
    if (hz < 144) return 3;
    if (hz < 165) return 4;
    if (hz < 240) return 5;
    if (hz < 360) return 6;
    return 7;
}

// The game description, group by group. Flags become 0/1, lists without their array get
// count 0.
void copy_game_info(LauncherModel* m, const HolvanLauncherCGameInfo& g) {
    // Texts, lists and callbacks from the host are kept as pointers, not copied, so the host's
    // storage has to outlive the model. Fields that are not assigned here keep the zero that
    // launcher_model_init wrote beforehand.
    m->title = g.title ? g.title : "Unknown Game";
    m->region_text = g.short_title ? g.short_title : "";
    m->system_label = g.system_name;
    m->setup_file_name = g.setup_file_name;

    m->msu1_offered = flag(g.msu1);
    m->solar_offered = flag(g.solar_offered);
    m->identity_offered = flag(g.identity_panel);
    // The host passes an untyped pointer here, and the cast cannot check it: it has to point to a
    // terminated text.
    m->identity_note = static_cast<const char*>(g.identity_extra);
    m->game_running = flag(g.game_running);
    m->card_service = g.card_service;
    m->integer_scale_offered = flag(g.integer_scale_offered);
    m->hdpack_offered = flag(g.hd_pack_offered);
    m->zapper_offered = flag(g.zapper_offered);
    m->password_text_path = g.password_text_path;
    m->password_record_path = g.password_record_path;
    m->password_file_size = g.password_file_size;
    m->password_record_offset = g.password_record_offset;

    m->disc_verify = g.verify_disc;
    m->card_inspect = g.inspect_memcard;
    m->bios_verify = g.verify_bios;
    m->persist_setup = g.persist_setup;
    m->persist_setup_discs = g.persist_setup_discs;
    m->persist_setup_user = g.persist_setup_user;
    m->setup_mode = flag(g.setup_offered);
    m->setup_requested = flag(g.force_setup);
    // The code-generation group only for a host that runs setup.
    if (g.setup_offered || g.setup_host) {
        // When the condition fails, the whole group stays null or 0. That leaves
        // toolchain_required at 0, which sends settle_setup down its short path.
        m->prepare_disc = g.prepare_disc;
        m->prepare_generate = g.generate;
        m->prepare_uses_media = flag(g.prepare_disc || g.generate_uses_selected_media);
        m->disc_code_native = g.disc_code_native;
        m->rebuild = g.rebuild;
        m->bios_prepare = g.prepare_bios;
        m->bios_prepare_title = g.prepare_bios_title;
        m->bios_prepare_note = g.prepare_bios_note;
        m->bios_prepare_button = g.prepare_bios_button;
        m->bios_prepare_progress_text = g.prepare_bios_progress_text;
        m->bios_prepare_done_text = g.prepare_bios_done_text;
        m->generate_label = g.generate_label;
        m->generate_progress_text = g.generate_progress_text;
        m->generate_done_text = g.generate_done_text;
        m->rebuild_label = g.rebuild_label;
        m->rebuild_detail = g.rebuild_detail;
        m->rebuild_progress_text = g.rebuild_progress_text;
        m->rebuild_exit_text = g.rebuild_exit_text;
        m->generate_available = flag(g.generate_available);
        m->rebuild_after_generate = flag(g.rebuild_available);
        m->restart_after_rebuild = flag(g.rebuild_quits);
        // Setup waits for Generate only when the host requires it and can run it.
        m->setup_requires_generate = flag(g.generate_required && g.generate_available);
        m->toolchain_required = flag(g.toolchain_required);
        m->rebuild_offered = flag(g.rebuild_offered);
        m->toolchain_is_ready = g.toolchain_is_ready;
        m->ensure_toolchain = g.ensure_toolchain;
        m->toolchain_update_query = g.toolchain_update_available;
        m->toolchain_text = g.toolchain_repair_note;
    }
    m->pgo_optimize = g.pgo_optimize;
    m->pgo_progress_text = g.pgo_progress_text;
    m->pgo_exit_text = g.pgo_exit_text;
    m->fmv_timing_optimize = g.fmv_timing;
    m->fmv_timing_progress_text = g.fmv_timing_progress_text;
    m->fmv_timing_exit_text = g.fmv_timing_exit_text;
    m->job_user = g.job_user;

    fill_user_dir(m, g.config_path);
    m->cartridge_library = g.cartridge_library;
    m->setup_host = g.setup_host;

    // For renderers one of the two arrays is enough to make a list, unlike the internal
    // resolutions below, which need labels, values and a positive count together before anything
    // is stored.
    const bool renderer_list = g.renderer_labels || g.renderer_ids;
    m->renderer_labels = g.renderer_labels;
    m->renderer_ids = g.renderer_ids;
    m->renderer_count = renderer_list ? std::max(0, g.renderer_count) : 0;
    m->renderer_note = g.renderer_note;
    if (g.internal_resolution_labels && g.internal_resolution_values && g.internal_resolution_count > 0) {
        m->internal_resolution_labels = g.internal_resolution_labels;
        m->internal_resolution_values = g.internal_resolution_values;
        m->internal_resolution_count = g.internal_resolution_count;
    }
    m->internal_resolution_note = g.internal_resolution_note;
    m->keyboard_mouse_offered = flag(g.keyboard_mouse_offered);
    m->mouse_offered = flag(g.mouse_offered || g.mouse_source_offered);
    m->lightgun_offered = flag(g.guncon_source_offered);
    m->negcon_offered = flag(g.negcon_mode_offered);
    m->gyro_offered = flag(g.gyro_offered);
    m->sharp_scaling_offered = flag(g.scaling_filter_offered);
    m->affine_filter_offered = flag(g.affine_filter_offered);
    m->frame_blend_offered = flag(g.frame_blend_offered);
    m->run_ahead_offered = flag(g.run_ahead_offered);
    m->record_replay_offered = flag(g.record_replay_offered);
    m->record_replay_tooltip = g.record_replay_tooltip;
    m->shader_offered = flag(g.shader_offered);
    // The flag alone is not enough: without a callback table netplay counts as not offered. The
    // later steps test netplay_offered before they touch the table, so the pointer is stored just
    // in that case.
    m->netplay_offered = flag(g.netplay_available && g.netplay);
    if (m->netplay_offered) {
        m->netplay = g.netplay;
        if (g.netplay_modes) {
            m->netplay_modes = g.netplay_modes;
            // The count bounds the saved netplay view in launcher_model_validate_settings_first. A
            // host without a mode list leaves it at 0, and the saved view then falls back to 0.
            m->netplay_mode_count = clampi(g.netplay_mode_count, 0, 16);
        }
    }
    m->set_lobby_view = g.set_netplay_lobby_view;
    m->mod_provider = g.mod_provider;
    m->custom_content = static_cast<const HolvanLauncherCCustomContentProvider*>(g.custom_content);
    m->music_choice = static_cast<const HolvanLauncherCMusicChoiceProvider*>(g.music_choice);

    m->rom_patch_offered = flag(g.rom_patch_offered);
    m->rom_patch_note = g.rom_patch_note;
    m->patch_cache_dir = g.patch_cache_dir;
    m->expected_patched_sha1 = g.expected_patched_sha1;

    if (g.aspect_labels) {
        m->view_mode_labels = g.aspect_labels;
        m->view_mode_count = std::max(0, g.view_mode_count);
    }
    if (g.display_layout_labels) {
        m->display_layout_labels = g.display_layout_labels;
        m->display_layout_count = std::max(0, g.display_layout_count);
    }
    m->adaptive_view_offered = flag(g.adaptive_view_offered);
    m->virtual_stylus_offered = flag(g.virtual_stylus_offered);
    m->bindings_enabled = flag(g.keyboard_binds);
    m->host_bindings = m->bindings_enabled;
    m->extra_button_names = g.extra_button_names;
    m->extra_button_count = g.extra_button_names ? std::max(0, g.extra_button_count) : 0;
    m->host_shortcut_labels = g.host_shortcut_labels;
    m->host_shortcut_count = g.host_shortcut_labels ? clampi(g.host_shortcut_count, 0, 16) : 0;
    // The host counts shortcuts from 1, the model from 0, and -1 means none. With five shortcuts,
    // 3 becomes 2, while 0 and 6 become -1. The line needs host_shortcut_count, so it has to stay
    // below it.
    m->direct_shortcut = g.direct_shortcut >= 1 && g.direct_shortcut <= m->host_shortcut_count ? g.direct_shortcut - 1 : -1;
    // A minimum below 1 counts as unset and becomes 2. The maximum is then raised to at least the
    // minimum, so the pair is a valid range for the clamp of the saved speed: 0 and 0 from the
    // host give 2 and 2.
    m->fast_forward_min = g.fast_forward_min < 1 ? 2 : g.fast_forward_min;
    m->fast_forward_max = std::max(g.fast_forward_max, m->fast_forward_min);
    m->fast_forward_scale = g.fast_forward_steps >= 1 && g.fast_forward_steps <= 1000 ? g.fast_forward_steps : 1;

    // Zero means the host said nothing and gives 2 players; other values are held to 1 to 8, so -3
    // gives 1 and 12 gives 8. settle_players may still change the number once the profile is
    // known.
    m->players = g.players == 0 ? 2 : clampi(g.players, 1, 8);
    m->port_mask = g.port_mask;
    m->fixed_controller = g.fixed_controller;
    m->card_slot_limit = g.memcard_slots;
    m->rom_crc32_set = flag(g.rom_crc32_set);
    m->rom_crc32 = g.rom_crc32;
    m->rom_sha256_hex = g.rom_sha256_hex;
    m->rom_sha1_hex = g.rom_sha1_hex;

    m->widescreen_offered = flag(g.view_mode_flag);
    m->window_size_offered = flag(g.window_size_offered);
    m->renderer_offered = flag(g.renderer_choice);
    m->internal_resolution_offered = flag(g.internal_resolution_offered);
    m->antialias_offered = flag(g.antialias_offered);
    m->texture_filter_offered = flag(g.texture_filter_offered);
    m->screen_kind_offered = flag(g.screen_kind_offered);
    m->frame_interp_offered = flag(g.offer_frame_interpolation);
    m->audio_controls_offered = flag(g.audio_controls_offered);
    m->skip_fmv_offered = flag(g.skip_fmv_offered);
    m->deadzone_offered = flag(g.deadzone_offered);
    m->bios_selectable = flag(g.bios_selectable);
    m->bios_applies = m->bios_selectable;
    m->rewind_offered = flag(g.rewind_offered);
    m->vsync_offered = flag(g.vsync_offered);
    m->vrr_offered = flag(g.vrr_offered);
    m->hides_linear_filter = flag(g.linear_filtering_hidden);
    // The one flag here with its sense reversed: the host states that the controls exist, the
    // model stores that they are hidden. A host that leaves the field at 0 hides them.
    m->hides_smooth_motion = !g.render_pipeline_controls;
    m->scanlines_offered = flag(g.scanlines_offered);
    m->fmv_filter_offered = flag(g.fmv_filter_offered);
    m->automatic_quality_offered = flag(g.automatic_quality_offered);
    m->render_pipeline_offered = flag(g.offer_render_pipeline);
    m->pad_type_select = flag(g.pad_type_rows);
    m->analog_pad = flag(g.multitap_analog_flag);
    m->analog_policy = clampi(g.multitap_analog_mode, 0, 2);
    m->host_input = flag(g.host_input);
    m->aspect_flags = g.aspect_choices;
    // A filter count without its value array is no list at all.
    if (g.texture_filter_names && g.texture_filter_values && g.texture_filter_count > 0) {
        m->texture_filter_names = g.texture_filter_names;
        m->texture_filter_values = g.texture_filter_values;
        m->texture_filter_count = g.texture_filter_count;
    }
    m->interp_fps_choices = interp_choices_for(g.display_refresh_hz);
    m->media_noun = g.media_noun ? g.media_noun : "ROM";
    m->rom_patterns = g.rom_patterns;
    // The list ends at its first null pointer. The limit of 32 is tested before the entry is read,
    // so a list without a terminator is not followed any further.
    m->rom_pattern_count = 0;
    while (g.rom_patterns && m->rom_pattern_count < 32 && g.rom_patterns[m->rom_pattern_count]) ++m->rom_pattern_count;
    m->rom_filter_label = g.rom_filter_label;
    if (g.language_labels && g.language_count >= 1) {
        m->language_names = g.language_labels;
        m->language_count = g.language_count;
    }

    // The disc set: the leading rows with a file name, at most 8.
    if (g.discs) {
        int n = 0;
        // A disc count of zero or less makes the loop end at once. A gap ends the set too: with
        // names in rows 0, 1 and 3 the count is 2 and row 3 is not used.
        const int limit = std::min(g.disc_count, 8);
        while (n < limit && !launcher_text_empty(g.discs[n].path)) ++n;
        // Without a usable row the roster stays null and the count 0, from which the first
        // validation derives a disc selection of -1.
        if (n > 0) {
            m->disc_roster = g.discs;
            m->disc_count = n;
        }
    }
}

// The host's system name decides; when no profile matches it, the options the host offers serve as
// a hint. Without a game description the fallback is "snes". The steps that follow read m->profile
// without testing it, so both fallback ids must stay resolvable.
void select_profile(LauncherModel* m, const HolvanLauncherCGameInfo* g) {
    const LauncherSystemProfile* p = launcher_profile_for_name(m->system_label);
    if (!p) {
        const bool psx_like = g && (g->pad_type_rows || g->window_size_offered || g->renderer_choice ||
                                    g->bios_selectable || g->internal_resolution_offered);
        p = launcher_profile_by_id(psx_like ? "psx" : "snes");
    }
    m->profile = p;
}

// Extra binding rows for rows whose controller has free button slots.
void take_extra_buttons(LauncherModel* m) {
    const LauncherSystemProfile* p = m->profile;
    // These two profiles take no extra rows, whatever the host names.
    const bool row_accepts = std::strcmp(p->id, "psx") != 0 && std::strcmp(p->id, "genesis") != 0;
    if (m->bindings_enabled && m->extra_button_names && m->extra_button_count > 0 && row_accepts &&
        p->button_count != 24) {
        // A controller has 24 button slots in all, its own buttons first. With 20 buttons of its
        // own and 6 extra names, 4 extra rows remain and the last two names are dropped.
        m->extra_button_count = std::min(m->extra_button_count, 24 - p->button_count);
        m->start_from_enabled = p->start_from ? 1 : 0;
    } else {
        // The count is cleared together with the names, because default_button_labels adds it to
        // the profile's own buttons.
        m->extra_button_names = nullptr;
        m->extra_button_count = 0;
        m->start_from_enabled = 0;
    }
}

// Players and the netplay room's seats.
void settle_players(LauncherModel* m, const HolvanLauncherCGameInfo* g) {
    // A positive override replaces the host's count and is not held to the profile's maximum, just
    // to 8. Otherwise the profile can lower the number but not raise it.
    if (g && g->player_override > 0)
        m->players = std::min(g->player_override, 8);
    else if (m->profile->max_players > 0)
        m->players = std::min(m->players, m->profile->max_players);
    const HolvanLauncherCNetplayCallbacks* np = m->netplay_offered ? m->netplay : nullptr;
    // Zero stands for no answer yet. The host may name the room size, and an answer of 1 or less
    // is ignored since a room needs two seats. Without an answer the player count decides: 1
    // player gives 2 seats, 4 players give 4.
    int seats = 0;
    if (np && np->room_max_players) {
        const int answer = np->room_max_players(np->user_data, 0, m->players);
        if (answer > 1) seats = std::min(answer, 8);
    }
    if (!seats) seats = m->players == 1 ? 2 : std::min(m->players, 8);
    m->room_seats = std::max(seats, 2);
    if (np && np->max_players_set) {
        const int answer = np->max_players_set(np->user_data, m->room_seats);
        // A negative answer leaves rollback at the value from netplay_screen_defaults, which is
        // why that step has to run before this one.
        if (answer >= 0) m->rollback = answer ? 1 : 0;
    }
}

// The controller type of every port.
void settle_pad_modes(LauncherModel* m) {
    if (!m->pad_type_select) return;
    HolvanLauncherCSettings& s = m->settings;
    const LauncherSystemProfile* p = m->profile;
    // Without selectable analog pads the saved choices do not count: all ports take the host's one
    // policy, already held to 0 to 2.
    if (!m->analog_pad) {
        for (int32_t& mode : s.player_sources) mode = m->analog_policy;
        return;
    }
    const bool psx = std::strcmp(p->id, "psx") == 0;
    for (int i = 0; i < 8; ++i) {
        int32_t& mode = s.player_sources[i];
        // Mode 3 is accepted before the profile's list is consulted, so it survives even if the
        // list does not name it. On another profile, or when the host does not offer it, it is
        // handled like any other value below.
        if (mode == 3 && m->negcon_offered && psx) continue;
        if (p->pad_modes && p->pad_mode_count > 0) {
            bool listed = false;
            for (int k = 0; k < p->pad_mode_count; ++k) listed = listed || p->pad_modes[k].id == mode;
            // A mode the profile does not list becomes the first listed one, so the order of that
            // table sets the default.
            if (!listed) mode = p->pad_modes[0].id;
            continue;
        }
        // Without a mode table, 0 and 3 become 1. The source test comes second so that it wins: a
        // port with source 1 ends at mode 2 whatever was saved.
        if (mode == 0 || mode == 3) mode = 1;
        if (s.source[i] == 1) mode = 2;
    }
}

void netplay_names(LauncherModel* m) {
    HolvanLauncherCSettings& s = m->settings;
    // The launch request is not carried over from the host's record; the model starts with an
    // empty one.
    std::memset(&s.netplay_launch, 0, sizeof s.netplay_launch);
    const HolvanLauncherCNetplayCallbacks* np = m->netplay_offered ? m->netplay : nullptr;
    // A saved name wins; the host's player name fills an empty one alone. It is written into the
    // settings, so a commit hands it back to the host. The two lobby texts are derived from it
    // afterwards: "Ann" gives the room name "Ann's Lobby", and no name leaves the room name empty.
    if (!s.netplay_name[0] && np && np->player_name) launcher_text_copy(s.netplay_name, np->player_name(np->user_data));
    launcher_text_copy(m->lobby_player_name, s.netplay_name);
    if (np && np->default_url) launcher_text_copy(m->lobby_url, np->default_url(np->user_data));
    if (s.netplay_name[0]) std::snprintf(m->lobby_room_name, sizeof m->lobby_room_name, "%s's Lobby", s.netplay_name);
}

void netplay_screen_defaults(LauncherModel* m) {
    launcher_text_copy(m->lobby_port_text, "7777");
    launcher_text_copy(m->lobby_public_address, "Detecting...");
    launcher_text_copy(m->lan_host_text, "127.0.0.1");
    launcher_text_copy(m->lan_port_text, "7777");
    // Zero would mean the first room of the list, so the cleared model needs an explicit -1 for no
    // selection.
    m->selected_room = -1;
    m->input_delay = 6;
    m->input_prediction = 10;
    // A starting value: settle_players and netplay_at_start overwrite it when the host's callbacks
    // give an answer.
    m->rollback = 1;
}

void select_media(LauncherModel* m, const HolvanLauncherCGameInfo* g, const char* initial) {
    // With a locked selection the given path is taken as it is, without the open test and without
    // looking at remembered files.
    if (g && g->disc_selection_locked) {
        launcher_model_set_rom(m, initial);
    } else if (opens_for_reading(initial)) {
        launcher_model_set_rom(m, initial);
    } else {
        // The files the setup and the last close wrote (working folder, then the executable's).
        const char* sidecar = launcher_text_empty(m->setup_file_name) ? "rom.cfg" : m->setup_file_name;
        std::string name;
        // The search goes from the host's own file name to rom.cfg and then disc.cfg, and stops at
        // the first that yields a name. The comparisons keep a file from being tried twice when
        // the host's name is one of the two standard ones.
        if (!lm_try_cached_rom_name(sidecar, name) && std::strcmp(sidecar, "rom.cfg") != 0)
            lm_try_cached_rom_name("rom.cfg", name);
        if (name.empty() && std::strcmp(sidecar, "disc.cfg") != 0) lm_try_cached_rom_name("disc.cfg", name);
        // If no remembered name turns up, the initial path is passed on although it did not open,
        // so launcher_model_set_rom is called exactly once on each way through.
        launcher_model_set_rom(m, name.empty() ? initial : name.c_str());
    }
    if (g) {
        m->media_locked = flag(g->disc_selection_locked);
        m->artwork_dir = g->regional_artwork_dir;
        m->quick_controls = flag(g->quick_controls);
    }
}

void inspect_console_cards(LauncherModel* m) {
    for (int slot = 0; slot < 2; ++slot) launcher_model_inspect_console_card(m, slot);
}

// Must run before the BIOS refresh, netplay_at_start and settle_setup, since those write some of
// the same fields; run later, it would throw away the netplay view or an opened wizard. The values
// that matter most are those that differ from the cleared model: setup step 1, automatic download
// on, built-in BIOS accepted and progress -1.
void reset_view_and_jobs(LauncherModel* m) {
    m->view = LAUNCHER_VIEW_DASHBOARD;
    m->exit_request = 0;
    m->config_player = 0;
    m->setup_wizard_open = 0;
    m->setup_step = 1;
    m->toolchain_auto_download = 1;
    m->toolchain_use_system = 0;
    m->toolchain_ready = 0;
    m->toolchain_update_available = 0;
    m->toolchain_update_skipped = 0;
    m->toolchain_current_version[0] = m->toolchain_latest_version[0] = m->toolchain_zip[0] = '\0';
    m->bios_needs_prepare = 0;
    m->builtin_bios_ok = 1;
    m->bios_confirm_pending = 0;
    m->bios_pending_path[0] = '\0';
    m->setup_resume_after_job = 0;
    m->bios_trial = 0;
    m->bios_previous_path[0] = '\0';
    m->bios_play_prompt = 0;
    m->job_running = 0;
    m->spinner_phase = 0;
    m->job_progress = -1.0f;
    m->job_title[0] = m->job_status[0] = m->job_error[0] = '\0';
    m->sources_ready = 0;
    m->rebuilt_program_path[0] = '\0';
}

void netplay_at_start(LauncherModel* m, const HolvanLauncherCGameInfo& g) {
    const HolvanLauncherCNetplayCallbacks* np = m->netplay_offered ? m->netplay : nullptr;
    if (g.lan_enabled && np) {
        // The host is told about the lobby view just when it is not already shown; the flag is set
        // afterwards so that the call is not repeated.
        if (!m->lobby_view_shown && m->set_lobby_view) m->set_lobby_view(1);
        m->lobby_view_shown = 1;
        m->view = LAUNCHER_VIEW_NETPLAY;
        m->netplay_mode = 1;  // a LAN start lists LAN rooms
        m->lobby_list_open = 1;
        // The endpoint, rollback and input delay are taken over only if the host is already in a
        // lobby. Otherwise the screen defaults set earlier in init remain.
        if (np->in_lobby && np->in_lobby(np->user_data)) {
            if (!launcher_text_empty(g.lan_endpoint)) {
                launcher_text_copy(m->lan_endpoint_text, g.lan_endpoint);
                m->lan_endpoint_set = 1;
            }
            if (np->rollback_get) m->rollback = np->rollback_get(np->user_data) ? 1 : 0;
            if (np->input_delay_get) {
                const int delay = np->input_delay_get(np->user_data);
                // A delay below 2 is not used and gives 6, the same number as the screen default;
                // 2 and above pass unchanged.
                m->input_delay = delay < 2 ? 6 : delay;
            }
        }
    }
    // This applies to a normal start as well, not just to a LAN start: the panel is closed unless
    // the host reports that it is in a lobby.
    if (m->cartridge_library && np && np->in_lobby && !np->in_lobby(np->user_data)) m->cartridge_panel_open = 0;
}

void settle_setup(LauncherModel* m) {
    if (m->setup_mode) {
        // A BIOS that merely has to be prepared does not count as unsettled, so on its own it does
        // not open the wizard.
        const bool bios_unsettled = m->bios_selectable && !m->bios_ok && !m->bios_needs_prepare;
        if (!m->media_selected || bios_unsettled || m->setup_requested) m->setup_wizard_open = 1;
    }
    // A host that needs no toolchain is treated as if it had one ready, so nothing later waits for
    // it.
    if (!m->toolchain_required) {
        m->setup_step = 1;
        m->toolchain_ready = 1;
        return;
    }
    m->toolchain_update_available = 0;
    // A missing callback means not ready, so a host that requires a toolchain has to supply the
    // query.
    m->toolchain_ready = m->toolchain_is_ready && m->toolchain_is_ready() ? 1 : 0;
    if (m->toolchain_ready) {
        if (m->toolchain_update_query &&
            m->toolchain_update_query(m->toolchain_current_version, int(sizeof m->toolchain_current_version),
                                      m->toolchain_latest_version, int(sizeof m->toolchain_latest_version)))
            m->toolchain_update_available = 1;
        // The host's query fills both buffers, and a version text that uses the full size may
        // arrive without its end mark. The last byte is set even when the query reports no update,
        // because it may have written anyway.
        m->toolchain_current_version[sizeof m->toolchain_current_version - 1] = '\0';
        m->toolchain_latest_version[sizeof m->toolchain_latest_version - 1] = '\0';
    } else if (m->toolchain_text) {
        const char* text = m->toolchain_text();
        if (!launcher_text_empty(text)) launcher_text_copy(m->job_status, text);
    }
    // Step 0 is the toolchain step, and it is reached just when the wizard is open, Generate is
    // required and the toolchain is missing or has an update that was not skipped. The skip flag
    // doubles as the step number: 0 stays at the toolchain, 1 goes past it. In init it was just
    // reset, so a found update leads to step 0.
    if (!m->setup_wizard_open || !m->setup_requires_generate)
        m->setup_step = 1;
    else if (!m->toolchain_ready)
        m->setup_step = 0;
    else if (m->toolchain_update_available)
        m->setup_step = m->toolchain_update_skipped;
    else
        m->setup_step = 1;
}

void default_button_labels(LauncherModel* m) {
    // Rows past the profile's own buttons belong to the extra buttons, so take_extra_buttons has
    // to have settled their count. The limit of 24 is the width of the label arrays' use here.
    const int rows = std::min(m->profile->button_count + m->extra_button_count, 24);
    for (int p = 0; p < 8; ++p)
        for (int i = 0; i < rows; ++i) {
            // Just the first player gets key names, and those for the first twelve rows;
            // everything else starts as unbound.
            launcher_text_copy(m->key_labels[p][i], p == 0 && i < 12 ? kP1Defaults[i] : "(unbound)");
            launcher_text_copy(m->key_alt_labels[p][i], "(unbound)");
            launcher_text_copy(m->pad_labels[p][i], "(unbound)");
            launcher_text_copy(m->pad_alt_labels[p][i], "(unbound)");
        }
    std::memset(m->trailing_labels, 0, sizeof m->trailing_labels);
}

}  // namespace

// Each step multiplies, keeps the low byte and XORs in one digit. With a first digit of 1: 90 * 31
// is 2790, its low byte is 230, and XOR 1 gives 231. Because the multiplier is odd, different
// values stay different through the later steps, so a single changed digit always changes the
// result. Digits are the numbers 1 to 8, not their characters.
uint8_t launcher_password_check(const uint8_t digits[12]) {
    uint8_t c = kPasswordCheckSeed;
    for (int i = 0; i < 12; ++i) c = uint8_t(uint8_t(c * kPasswordCheckMultiplier) ^ digits[i]);
    return c;
}

// Covers the settings that depend on the host's description alone, so it can run before a profile
// is chosen. It expects copy_game_info to have filled the counts and limits, and the host's key
// defaults to be in place.
void launcher_model_validate_settings_first(LauncherModel* m) {
    if (!m) return;
    HolvanLauncherCSettings& s = m->settings;
    if (s.netplay_view < 0 || s.netplay_view >= m->netplay_mode_count) s.netplay_view = 0;
    // The saved disc number counts from 1 and the selection from 0: number 5 in a set of two gives
    // index 1, and 0 gives index 0. Without a disc set the index is -1. The saved number itself is
    // not changed.
    m->disc_selected = m->disc_count > 0 ? clampi(s.disc_number - 1, 0, m->disc_count - 1) : -1;
    if (!one_of(s.rewind_depth, {50, 100, 150, 200})) s.rewind_depth = 50;
    if (!one_of(s.rewind_interval, {1, 4, 8, 12, 15, 30})) s.rewind_interval = 15;
    if (m->rom_patch_offered) {
        // A patch cannot be enabled without a path. If the host does not offer patches at all, the
        // path is dropped as well.
        if (!s.rom_patch_path[0]) s.rom_patch_enabled = 0;
    } else {
        s.rom_patch_enabled = 0;
        s.rom_patch_path[0] = '\0';
    }
    // These three are emptied whether or not patches are offered, so no value from an earlier run
    // is carried into the model.
    s.rom_patch_source[0] = s.rom_patch_sha1[0] = s.rom_patch_crc32[0] = '\0';
    s.shortcut_mode = s.shortcut_mode ? 1 : 0;
    // Zero or less means unset and takes the minimum, anything else is held to the range: with
    // limits 2 and 8, 0 gives 2 and 12 gives 8.
    s.fast_forward_speed =
        s.fast_forward_speed <= 0 ? m->fast_forward_min : clampi(s.fast_forward_speed, m->fast_forward_min, m->fast_forward_max);
    // Here a stored 0 means unset and is replaced by the host's default. Testing the key array
    // covers the pad array too, as init stores the two together or not at all.
    if (m->host_key_defaults) {
        for (int i = 0; i < m->host_shortcut_count; ++i) {
            m->shortcut_key_defaults[i] = m->host_key_defaults[i];
            m->shortcut_pad_defaults[i] = m->host_pad_defaults[i];
            if (s.shortcut_keys[i] == 0) s.shortcut_keys[i] = m->shortcut_key_defaults[i];
            if (s.shortcut_pads[i] == 0) s.shortcut_pads[i] = m->shortcut_pad_defaults[i];
        }
    } else {
        // Without defaults from the host, the bindings found at the start serve as the defaults.
        // They are copied before the player can edit anything, so the pair of arrays keeps the
        // starting state.
        std::memcpy(m->shortcut_key_defaults, s.shortcut_keys, sizeof m->shortcut_key_defaults);
        std::memcpy(m->shortcut_pad_defaults, s.shortcut_pads, sizeof m->shortcut_pad_defaults);
    }
}

void launcher_model_validate_settings_second(LauncherModel* m) {
    if (!m || !m->profile) return;
    HolvanLauncherCSettings& s = m->settings;
    if (m->sharp_scaling_offered) {
        s.linear_filtering = s.linear_filtering ? 1 : 0;
        s.scaling_filter = s.scaling_filter ? 1 : 0;
        // The two filters exclude each other, and linear filtering wins when both are set.
        if (s.linear_filtering) s.scaling_filter = 0;
    }
    if (m->frame_blend_offered) s.frame_blend = s.frame_blend ? 1 : 0;
    if (m->run_ahead_offered) s.run_ahead = clampi(s.run_ahead, 0, 4);
    // Recording is forced off when it is not offered or when the game is already running.
    s.record_replay = m->record_replay_offered && !m->game_running && s.record_replay > 0 ? 1 : 0;
    // With labels the mode is an index into them. Without labels and without aspect flags the
    // saved value is left alone.
    if (m->view_mode_labels && m->view_mode_count > 0) {
        s.view_mode = clampi(s.view_mode, 0, m->view_mode_count - 1);
    } else if (m->aspect_flags) {
        // Modes 1 and 2 are allowed by the flag bits 2 and 4, and mode 0 needs no bit. Larger
        // values are read as 2, and a refused 2 falls back to 1 if that is allowed, else to 0.
        // With flags 2, a saved 5 gives 1; with flags 4, a saved 1 gives 0.
        const int v = s.view_mode;
        if (v <= 0)
            s.view_mode = 0;
        else if (m->aspect_flags & (1 << std::min(v, 2)))
            s.view_mode = std::min(v, 2);
        else if ((m->aspect_flags & 2) && v != 1)
            s.view_mode = 1;
        else
            s.view_mode = 0;
    }
    s.display_layout = m->display_layout_count > 0 ? clampi(s.display_layout, 0, m->display_layout_count - 1) : 0;
    // The game menu's window sizes (1x to 4x the console's width) stay too, so that a size chosen
    // there is still the player's after a start through the launcher.
    if (m->window_size_offered && !one_of(s.window_size, {320, 640, 960, 1280, 1600, 1920})) s.window_size = 960;
    if (m->internal_resolution_offered) {
        s.supersampling = clampi(s.supersampling, 1, 4);
        launcher_model_apply_internal_resolution_settings(m);
    }
    if (m->screen_kind_offered) s.screen_kind = clampi(s.screen_kind, 0, launcher_model_screen_kind_count(m) - 1);
    if (m->texture_filter_offered) s.texture_filter = launcher_model_normalize_texture_filter(m, s.texture_filter);
    if (m->fmv_filter_offered && (s.fmv_filter < 1 || s.fmv_filter > 4)) s.fmv_filter = 4;
    launcher_model_apply_renderer_settings(m);
    if (m->frame_interp_offered) {
        // Zero is accepted without a look at the table. A rate that the display's share of the
        // table does not contain becomes 0, so a setting saved on a faster display is dropped
        // here.
        bool kept = s.interpolation_fps == 0;
        for (int i = 1; i < m->interp_fps_choices && !kept; ++i) kept = s.interpolation_fps == kInterpFpsTable[i];
        if (!kept) s.interpolation_fps = 0;
    } else {
        s.interpolation_fps = 0;
    }
    // The upper limit depends on variable refresh: value 4 is valid only where that is offered,
    // and otherwise resets to 1.
    if (m->vsync_offered && (s.vsync < 1 || s.vsync > (m->vrr_offered ? 4 : 3))) s.vsync = 1;
    if (m->language_count > 0) s.language = clampi(s.language, 0, m->language_count - 1);
    if (m->deadzone_offered) {
        // Integer division rounds down to a step of 5 before the limit applies: 23 gives 20 and 58
        // gives 55, then 50. The first value is also written to the second, so the pair stays
        // equal.
        const int dz = clampi(s.deadzone[0] / 5 * 5, 0, 50);
        s.deadzone[0] = s.deadzone[1] = dz;
    }
    if (m->keyboard_mouse_offered) {
        // NaN reads as unset, like a value of zero or less.
        if (!(s.mouse_sensitivity > 0.0f)) {
            // A sensitivity above zero is the sign that the mouse was set up before. Without it
            // the whole group is replaced, including the first port's input source, inversion and
            // buttons, since zeros there cannot be told from real choices. With it, the
            // sensitivity alone is limited.
            s.source[0] = 1;
            s.mouse_source = 1;
            s.mouse_sensitivity = 0.06f;
            s.mouse_invert_x = 0;
            s.mouse_invert_y = 1;
            s.mouse_binds[0] = 0;
            s.mouse_binds[1] = 2;
            s.mouse_binds[2] = -1;
        } else {
            s.mouse_sensitivity = std::clamp(s.mouse_sensitivity, 0.01f, 0.5f);
        }
    }
    // Like the mouse value, a sensitivity that is NaN or not above zero counts as unset and
    // becomes 1; others are held to 0.25 to 4.
    if (m->gyro_offered)
        s.gyro_sensitivity = !(s.gyro_sensitivity > 0.0f) ? 1.0f : std::clamp(s.gyro_sensitivity, 0.25f, 4.0f);
    // Zero means unset and gives 8; a negative value gives 1 and 20 gives 16.
    if (m->profile->ws_cells) s.widescreen_cells = s.widescreen_cells == 0 ? 8 : clampi(s.widescreen_cells, 1, 16);
}

void launcher_model_init(LauncherModel* m, const HolvanLauncherCSettings* settings, const HolvanLauncherCGameInfo* info,
                         const char* initial_media) {
    if (!m) return;
    // Clearing by bytes requires the model to stay a plain struct without members that have
    // constructors. A model that was in use has to be released first, because this overwrites what
    // it holds without freeing anything.
    std::memset(m, 0, sizeof *m);
    m->start_selected = -1;
    warn_code_page_once();
    // Without a description the values match what copy_game_info would derive from an empty one.
    // The user directory stays empty in this case, since it is filled from the description.
    if (!info) {
        m->title = "Unknown Game";
        m->region_text = "";
        m->players = 2;
        m->media_noun = "ROM";
        m->direct_shortcut = -1;
        m->fast_forward_min = 2;
        m->fast_forward_max = 2;
        m->fast_forward_scale = 1;
        m->interp_fps_choices = 6;
    } else {
        copy_game_info(m, *info);
        // Both arrays are required, because the first validation tests one pointer and then reads
        // both.
        if (info->key_defaults && info->pad_defaults) {
            m->host_key_defaults = info->key_defaults;
            m->host_pad_defaults = info->pad_defaults;
        }
    }
    if (settings) {
        // The model works on its own copy; the host's record is not touched before
        // launcher_model_commit. Without a record the settings are all zero, and the validation
        // turns them into usable values.
        std::memcpy(&m->settings, settings, sizeof m->settings);
        reinterpret_cast<char*>(&m->settings)[sizeof m->settings - 1] = '\0';
        terminate_texts(m->settings);
    }
    launcher_model_validate_settings_first(m);
    netplay_names(m);
    netplay_screen_defaults(m);
    if (info && info->default_settings) {
        // The host's default settings are kept as given, with their texts terminated but their
        // values not run through the validation.
        std::memcpy(&m->defaults, info->default_settings, sizeof m->defaults);
        terminate_texts(m->defaults);
        m->has_defaults = 1;
    }
    select_profile(m, info);
    take_extra_buttons(m);
    settle_players(m, info);
    settle_pad_modes(m);
    launcher_model_validate_settings_second(m);
    select_media(m, info, initial_media);
    launcher_model_password_reload(m);
    launcher_model_inspect_paks(m);
    inspect_console_cards(m);
    reset_view_and_jobs(m);
    m->custom_status.progress = -1;
    launcher_model_custom_content_poll(m);
    // Clearing the callbacks makes a toolchain that is not required look absent to whoever tests
    // the pointers, even if the host supplied them.
    if (!m->toolchain_required) {
        m->toolchain_is_ready = nullptr;
        m->ensure_toolchain = nullptr;
        m->toolchain_update_query = nullptr;
        m->toolchain_text = nullptr;
    }
    launcher_model_refresh_bios_status(m);
    if (info) netplay_at_start(m, *info);
    // Comes after the media selection and the BIOS refresh, whose results decide whether the
    // wizard opens.
    settle_setup(m);
    default_button_labels(m);
}

void launcher_model_commit(LauncherModel* m, HolvanLauncherCSettings* settings) {
    // The whole record goes back, so the host also receives the corrections made by the validation
    // and the texts that were emptied at the start, not just what the player changed.
    if (!m || !settings) return;
    lm_persist_cart_rom(m);
    std::memcpy(settings, &m->settings, sizeof *settings);
}

void launcher_model_release(LauncherModel* m) {
    // The custom-content review buffers are the only heap blocks a model owns.
    launcher_model_custom_content_drop_review(m);
}

// The binary record takes precedence: once its path is set, the text file is not consulted, even
// if the record is missing or damaged. Each failure returns with the password already emptied, so
// a stale one is not left on screen.
void launcher_model_password_reload(LauncherModel* m) {
    if (!m) return;
    m->password[0] = '\0';
    if (!launcher_text_empty(m->password_record_path)) {
        std::ifstream in(platform_path_from_utf8(m->password_record_path), std::ios::binary);
        if (!in) return;
        // An offset of zero or less means the start of the file, in agreement with the limit in
        // launcher_model_password_commit.
        if (m->password_record_offset > 0) in.seekg(m->password_record_offset);
        uint8_t rec[LAUNCHER_PASSWORD_RECORD_SIZE];
        in.read(reinterpret_cast<char*>(rec), sizeof rec);
        // A file that ends inside the record sets the stream's fail state, so rec is not examined
        // unless it was filled completely.
        if (!in || in.gcount() != std::streamsize(sizeof rec)) return;
        if (std::memcmp(rec, kPasswordMagic, sizeof kPasswordMagic) != 0 || rec[8] != kPasswordVersion) return;
        const uint8_t* d = rec + 9;
        // The digits are checked for range before the check value is compared, so the text built
        // below has one character per digit and a fixed form such as "1234-5678-1234".
        for (int i = 0; i < 12; ++i)
            if (d[i] < 1 || d[i] > 8) return;
        if (launcher_password_check(d) != rec[21]) return;
        std::snprintf(m->password, sizeof m->password, "%u%u%u%u-%u%u%u%u-%u%u%u%u", d[0], d[1], d[2], d[3], d[4], d[5],
                      d[6], d[7], d[8], d[9], d[10], d[11]);
        return;
    }
    if (!launcher_text_empty(m->password_text_path)) {
        std::ifstream in(platform_path_from_utf8(m->password_text_path), std::ios::binary);
        std::string line;
        // The file is read in binary mode, so a line written with CR LF keeps its CR, which the
        // next loop removes. Just the first line counts.
        if (!in || !std::getline(in, line)) return;
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
        launcher_text_copy(m->password, line.c_str());
    }
}

// Writes the password and then reads it back through launcher_model_password_reload. For the
// binary record the text is parsed completely before the file is opened, so a wrong entry leaves
// both the file and the shown password as they were.
void launcher_model_password_commit(LauncherModel* m, const char* text) {
    if (!m) return;
    if (!launcher_text_empty(m->password_record_path)) {
        uint8_t digits[12];
        int n = 0;
        for (const char* c = text ? text : ""; *c; ++c) {
            // Spaces, tabs, line ends and hyphens are skipped, so "1234-5678-1234" and
            // "123456781234" give the same record. Any other character, 0 and 9 included, rejects
            // the whole text.
            if (*c >= '1' && *c <= '8') {
                if (n == 12) return;  // more than twelve digits
                digits[n++] = uint8_t(*c - '0');
            } else if (!std::strchr(" \t\r\n-", *c)) {
                return;
            }
        }
        if (n != 12) return;
        const fs::path path = platform_path_from_utf8(m->password_record_path);
        // Opening for both reading and writing neither creates nor empties a file, which preserves
        // whatever else it holds around the record.
        std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
        if (!f) {
            f.clear();
            // The truncating mode is what creates a missing file, since the first mode requires
            // one to exist. It is used just after the first attempt has failed.
            f.open(path, std::ios::in | std::ios::out | std::ios::binary | std::ios::trunc);
        }
        if (!f) return;
        const int64_t offset = std::max<int64_t>(0, m->password_record_offset);
        const int64_t file_size = m->password_file_size > 0 ? m->password_file_size : LAUNCHER_PASSWORD_FILE_SIZE;
        // The file must reach its configured size and also the end of the record, whichever is
        // larger, so an offset near or past the configured size makes the file grow.
        const int64_t want = std::max<int64_t>(file_size, offset + LAUNCHER_PASSWORD_RECORD_SIZE);
        f.seekg(0, std::ios::end);
        const int64_t have = int64_t(f.tellg());
        if (have < want) {
            f.seekp(0, std::ios::end);
            // A failed size query gives -1 and is counted as 0. Just the missing part is appended
            // as zeros: 10 bytes present and 128 wanted add 118. A file that is already long
            // enough is not shortened.
            const std::string zeros(size_t(want - std::max<int64_t>(have, 0)), '\0');
            f.write(zeros.data(), std::streamsize(zeros.size()));
        }
        uint8_t rec[LAUNCHER_PASSWORD_RECORD_SIZE];
        std::memcpy(rec, kPasswordMagic, sizeof kPasswordMagic);
        rec[8] = kPasswordVersion;
        std::memcpy(rec + 9, digits, 12);
        rec[21] = launcher_password_check(digits);
        // The padding left the write position at the end of the file, so the stream has to return
        // to the record's place.
        f.seekp(offset);
        f.write(reinterpret_cast<const char*>(rec), sizeof rec);
        // Closing flushes the buffered bytes; the reload opens the file anew and would otherwise
        // read the old content.
        f.close();
        // Reading back puts the password into its grouped form and shows what the file really
        // holds, not what was typed.
        launcher_model_password_reload(m);
        return;
    }
    if (!launcher_text_empty(m->password_text_path)) {
        // The text form is not checked for digits or length, and the file is replaced as a whole.
        // The added line end is what the reload strips again; a text with several lines comes back
        // as its first line alone.
        std::ofstream out(platform_path_from_utf8(m->password_text_path), std::ios::binary | std::ios::trunc);
        if (!out) return;
        out << (text ? text : "") << '\n';
        out.close();
        launcher_model_password_reload(m);
    }
}
