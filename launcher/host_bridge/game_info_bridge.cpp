// game_info_bridge.cpp — the PlayStation port's launcher game description (see
// game_info_bridge.h).
#include "launcher/host_bridge/game_info_bridge.h"
#include "launcher/host_bridge/card_service.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "launcher/host_bridge/player_settings.h"
#include "launcher/host_bridge/player_settings_apply.h"
#include "runtime/host/launcher_media.h"
#include "runtime/host/pad_capture.h"
#include "runtime/host/regional.h"
#include "runtime/host/window_icon.h"
#include "runtime/native/bios_registry.h"
#include "runtime/platform/path.h"

// Builds the record that describes this title to the launcher, from start-up globals, a console
// profile and per-title arguments. The globals are read while a fill runs, so they must be set
// before it starts. A fill applies the profile row first and then overwrites parts of it, which
// makes the order of assignments significant. The record mostly holds pointers, into static tables
// and strings here or into the caller's memory, so those must outlive it. Mod lookups go through
// the same wrapped provider the record receives, while the device-text functions work on their
// arguments alone.
int g_title_direct_shortcut = -1;
bool g_launcher_offer_frame_interpolation = true;
bool g_launcher_offer_render_pipeline = true;
bool g_launcher_quick_controls = false;
std::string g_launcher_config_path;
std::string g_launcher_keybinds_path;
const HolvanLauncherCModProvider* g_launcher_mod_base_provider = nullptr;
const HolvanLauncherCNetplayCallbacks* (*g_launcher_netplay_table)() = nullptr;

const char* const kPsxRendererLabels[3] = {"Software", "OpenGL (Recommended)", "Vulkan"};
const char* const kPsxHostShortcutLabels[4] = {"Rewind", "Save states", "Fast-forward", "Fast-forward toggle"};

namespace {

// The record points at these two arrays, so they live outside the fill. A later fill rewrites
// pad_defaults in place, and a record filled earlier sees the new numbers.
int32_t key_defaults[4] = {0, 0, 0, 0};
int32_t pad_defaults[4] = {0, 0, 0, 0};
// Keeps the text behind regional_artwork_dir alive. The next fill assigns it again, so a pointer
// taken from an older record must not be used after that.
std::string regional_artwork;

// Gives the record a single form for absent text: null, never "". The string overload returns a
// pointer into its argument, so pass a string that outlives the record and not a temporary.
const char* or_null(const char* text) { return text && *text ? text : nullptr; }
const char* or_null(const std::string& text) { return text.empty() ? nullptr : text.c_str(); }

// For comparison only; text to be stored goes through trim_launcher_device, which keeps the letter
// case. The unsigned char cast matters because tolower is undefined for negative char values,
// which UTF-8 bytes can be.
std::string lower_trimmed(const std::string& text) {
    std::string t = VessikV4::trim_launcher_device(text);
    for (char& c : t) c = char(std::tolower(static_cast<unsigned char>(c)));
    return t;
}

}  // namespace

// A null on either side is unequal, even to another null. A prefix does not match: "ps" against
// "ps2" ends by comparing NUL with '2'. Folding A-Z by hand keeps the result independent of the
// locale.
bool lps_streq_ci(const char* a, const char* b) {
    if (!a || !b) return false;
    for (;; ++a, ++b) {
        char x = *a, y = *b;
        if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
        if (x != y) return false;
        if (!x) return true;
    }
}

// The first matching alias group wins. Start from a zeroed record: applying "gba" and then "gb" to
// the same one would leave bios_selectable at 1, because the "gb" row does not mention it.
void launcher_profile_apply(HolvanLauncherCGameInfo* g, const char* console) {
    if (!g) return;
    // Aliases match as whole words, never as prefixes. A null console matches no group and so
    // reaches the fallback at the end.
    const auto is = [&](std::initializer_list<const char*> names) {
        for (const char* n : names)
            if (lps_streq_ci(console, n)) return true;
        return false;
    };
    // Stores the pointers without copying, so pass string literals. A null id is allowed and
    // leaves the system without one.
    const auto row = [&](const char* label, const char* id, const char* noun) {
        g->system_name = label;
        g->system_id = id;
        g->media_noun = noun;
    };
    if (is({"saturn", "sega saturn"})) {
        row("SEGA SATURN", "saturn", "Disc");
        g->players = 2, g->bios_selectable = 1;
    } else if (is({"cdi", "cd-i"})) {
        row("PHILIPS CD-I", "cdi", "Disc");
        g->players = 1, g->bios_selectable = 1, g->keyboard_binds = 1;
    } else if (is({"psp"})) {
        row("PSP", "psp", "Game / VSH");
        g->players = 1;
    } else if (is({"psvita", "vita", "playstationvita"})) {
        row("PLAYSTATION VITA", nullptr, "Backup");
        g->players = 1, g->view_mode_flag = 0, g->keyboard_binds = 1, g->deadzone_offered = 1;
        g->pad_type_rows = 0, g->window_size_offered = 0;
    } else if (is({"ps2", "playstation2"})) {
        row("PLAYSTATION 2", "ps2", "Disc");
        g->players = 2, g->pad_type_rows = 1, g->multitap_analog_flag = 0, g->multitap_analog_mode = 1;
        g->deadzone_offered = 1, g->bios_selectable = 0;
        g->view_mode_flag = g->aspect_choices = g->window_size_offered = g->renderer_choice = 0;
        g->internal_resolution_offered = g->antialias_offered = g->texture_filter_offered = 0;
        g->screen_kind_offered = g->offer_frame_interpolation = g->audio_controls_offered = 0;
        g->skip_fmv_offered = g->rewind_offered = g->fmv_filter_offered = 0;
    } else if (is({"psx", "ps1", "playstation"})) {
        row("PLAYSTATION", "psx", "Disc");
        g->pad_type_rows = 1, g->multitap_analog_flag = 1, g->bios_selectable = 1, g->deadzone_offered = 1;
        g->window_size_offered = 1, g->renderer_choice = 1, g->vsync_offered = 1, g->frame_blend_offered = 1;
        g->view_mode_flag = g->aspect_choices = g->internal_resolution_offered = g->antialias_offered = 0;
        g->texture_filter_offered = g->screen_kind_offered = g->offer_frame_interpolation = 0;
        g->audio_controls_offered = g->skip_fmv_offered = g->rewind_offered = g->fmv_filter_offered = 0;
        g->scanlines_offered = 0;
        g->linear_filtering_hidden = 1, g->render_pipeline_controls = 1;
    } else if (is({"snes", "sfc", "supernintendo"})) {
        row("SUPER NINTENDO", nullptr, "ROM");
        g->view_mode_flag = 1;
    } else if (is({"gba", "gameboyadvance"})) {
        row("GAME BOY ADVANCE", "gba", "ROM");
        g->players = 1, g->screen_kind_offered = 1, g->bios_selectable = 1, g->integer_scale_offered = 1;
        g->scanlines_offered = 1;
    } else if (is({"n64", "nintendo64"})) {
        row("NINTENDO 64", "n64", "ROM");
        g->renderer_choice = 1, g->internal_resolution_offered = 1, g->antialias_offered = 1;
    } else if (is({"nes", "famicom", "nintendoentertainmentsystem"})) {
        row("NINTENDO ENTERTAINMENT SYSTEM", "nes", "ROM");
        g->integer_scale_offered = 1, g->hd_pack_offered = 1, g->renderer_choice = 1;
    } else if (is({"genesis", "megadrive", "md", "segagenesis"})) {
        row("SEGA GENESIS", "genesis", "ROM");
        g->view_mode_flag = 1, g->pad_type_rows = 1, g->multitap_analog_flag = 1;
    } else if (is({"gbc", "gameboycolor", "cgb"})) {
        row("GAME BOY COLOR", "gbc", "ROM");
        g->players = 1, g->screen_kind_offered = 1;
    } else if (is({"gb", "gameboy", "dmg"})) {
        row("GAME BOY", "gb", "ROM");
        g->players = 1, g->screen_kind_offered = 1;
    } else if (is({"nds", "nintendods", "ds"})) {
        // These arrays are static because the record keeps their addresses after the function
        // returns. Labels, keys and pads run in parallel, so an added shortcut needs an entry in
        // each and a higher count.
        static const char* const kStylusLabels[2] = {"Virtual Stylus", "Virtual Stylus Tap"};
        static const int32_t kStylusKeys[2] = {43, 0};
        static const int32_t kStylusPads[2] = {109, 1};
        row("NINTENDO DS", "nds", "ROM");
        g->players = 1, g->internal_resolution_offered = 1, g->antialias_offered = 1, g->bios_selectable = 1;
        g->virtual_stylus_offered = 1, g->keyboard_binds = 1;
        g->host_shortcut_labels = kStylusLabels, g->host_shortcut_count = 2;
        g->key_defaults = kStylusKeys, g->pad_defaults = kStylusPads;
    } else if (is({"gamecube", "gcn"})) {
        row("NINTENDO GAMECUBE", "gamecube", "disc image");
        g->bios_selectable = 1;
    } else if (is({"wii", "nintendowii"})) {
        row("NINTENDO WII", nullptr, "Game");
        g->keyboard_binds = 1;
    } else if (is({"3ds", "nintendo3ds", "ctr"})) {
        row("NINTENDO 3DS", nullptr, "Cartridge");
        g->players = 1, g->bios_selectable = 0;
    } else if (is({"3do"})) {
        row("3DO", nullptr, "Disc");
        g->players = 1, g->bios_selectable = 1, g->aspect_choices = 1;
    } else if (is({"dreamcast", "dc"})) {
        row("SEGA DREAMCAST", "dreamcast", "Disc");
        g->players = 4, g->bios_selectable = 1, g->deadzone_offered = 1, g->internal_resolution_offered = 1;
        g->keyboard_binds = 1;
    } else if (is({"smsgg", "sms", "gg"})) {
        // Three aliases share this row, but only "gg" gives GAME GEAR; "sms" and "smsgg" both give
        // MASTER SYSTEM.
        row(lps_streq_ci(console, "gg") ? "GAME GEAR" : "MASTER SYSTEM", nullptr, "ROM");
        g->players = 1;
    } else if (is({"vb", "virtualboy"})) {
        row("VIRTUAL BOY", "vb", "ROM");
    } else {
        // An unknown console keeps whatever system_name the record already had; only the id and
        // the noun are reset.
        g->system_id = nullptr;
        g->media_noun = "ROM";
    }
}

// The title, region and language labels are stored by pointer, so the caller must keep them alive
// as long as the record is in use. player_count and pad_mode are passed on unchecked, while the
// lock and lobby arguments are reduced to 0 or 1.
void ae_fill_psx_launcher_game_info(HolvanLauncherCGameInfo* g, const char* title, const char* region,
                                    int player_count, int vulkan_offered, int lock_mode, int lock_device,
                                    int pad_mode, const char* const* language_labels, int language_count,
                                    int lan_lobby) {
    if (!g) return;
    // Must run before the assignments below, which undo part of it. The profile row turns
    // frame_blend_offered and render_pipeline_controls on, for example, and this function turns
    // both off again; the reverse order would bring them back.
    launcher_profile_apply(g, "psx");
    // Every image the runtime boots, plain ISO images among them (the profile's list leaves them out).
    static const char* const kBootableDiscs[] = {"*.cue", "*.bin", "*.img", "*.iso", "*.car", "*.chd", nullptr};
    g->rom_patterns = kBootableDiscs;
    g->rom_filter_label = "Disc image";
    g->mouse_source_offered = g->guncon_source_offered = g->negcon_mode_offered = 1;
    g->vrr_offered = 1;
    g->offer_frame_interpolation = g_launcher_offer_frame_interpolation;
    g->audio_controls_offered = g->fmv_filter_offered = g->scanlines_offered = g->rewind_offered = 0;
    g->frame_blend_offered = 0;
    g->linear_filtering_hidden = 1;  // the picture's own filters stand in for the generic switch
    g->render_pipeline_controls = 0;  // no smooth-motion switch
    g->internal_resolution_offered = g->antialias_offered = g->texture_filter_offered = 0;
    g->screen_kind_offered = 0;

    const std::filesystem::path& root = VessikV4::regional::root;
    // The empty check matters: appending to an empty root would give the relative path "artwork",
    // resolved against the working directory, instead of no folder.
    regional_artwork = root.empty() ? std::string() : platform_path_to_utf8(root / "artwork");
    g->regional_artwork_dir = or_null(regional_artwork);

    g->title = or_null(title);
    g->short_title = or_null(region);
    g->disc_selection_locked = VessikV4::regional::disc_selection_locked;
    g->quick_controls = g_launcher_quick_controls;
    g->keybinds_path = or_null(g_launcher_keybinds_path);
    g->config_path = or_null(g_launcher_config_path);

    g->rom_crc32_set = 0;
    g->view_mode_flag = 0;
    g->players = player_count;
    g->memcard_slots = 2;
    g->msu1 = 0;
    // The BIOS registry's answer replaces the fixed 1 from the profile row.
    g->bios_selectable = psx_bios_has_selectable() ? 1 : 0;
    // Inverted on purpose of meaning: any nonzero lock_mode gives 0, and only an unlocked mode
    // gives 1.
    g->multitap_analog_flag = 1 - (lock_mode ? 1 : 0);
    g->multitap_analog_mode = pad_mode;
    g->host_input = lock_device ? 1 : 0;
    g->aspect_choices = 0;
    // No mod runtime yet: no netplay profile, so no lobby-view filter.
    g->set_netplay_lobby_view = nullptr;

    g->keyboard_binds = 1;
    g->renderer_labels = kPsxRendererLabels;
    // Vulkan stands last in the label table, so leaving it out only takes a shorter count and the
    // other indexes keep their meaning.
    g->renderer_count = vulkan_offered ? 3 : 2;
    g->host_shortcut_labels = kPsxHostShortcutLabels;
    g->host_shortcut_count = 4;
    g->fast_forward_steps = 10;
    g->fast_forward_min = 10;
    g->fast_forward_max = 50;

    // Shortcut defaults: with Select shortcuts on and no direct shortcut the launcher keeps its own.
    const int direct = g_title_direct_shortcut;
    const bool select = g_title_select_shortcuts != 0;
    // Three cases write defaults: a direct shortcut with Select shortcuts, a direct shortcut
    // without them, and neither. The last hands over four zeros, which differs from leaving the
    // pointers unset as happens when only Select shortcuts are on.
    if (direct >= 0 || !select) {
        static const int32_t kSelectCombos[4] = {1272, 2040, 1528, 0};
        // With direct = 1, button number 4 and Select shortcuts on, the result is {1272, 1016,
        // 1528, 0}: entry 1 becomes 1000 + (1 << 4) and the others keep their combination. With
        // Select shortcuts off the others become 0.
        for (int i = 0; i < 4; ++i)
            pad_defaults[i] = i == direct ? 1000 + (1 << g_title_direct_button) : select ? kSelectCombos[i] : 0;
        g->key_defaults = key_defaults;
        g->pad_defaults = pad_defaults;
        // Stored one higher than the index, so shortcut 0 becomes 1 and stays distinct from the 0
        // of a zeroed record.
        if (direct >= 0) g->direct_shortcut = direct + 1;
    }

    g->offer_render_pipeline = g_launcher_offer_render_pipeline;
    g->record_replay_offered = 0;
    g->skip_fmv_offered = 0;
    // Labels and count are offered together or not at all, so a null table never travels with a
    // positive count, nor a table with a zero or negative one.
    const bool languages = language_labels && language_count > 0;
    g->language_labels = languages ? language_labels : nullptr;
    g->language_count = languages ? language_count : 0;

    g->verify_disc = ae_disc_verify;
    g->inspect_memcard = ae_memcard_inspect;
    g->card_service = psx_card_service();
    g->mod_provider = ae_launcher_mod_provider();
    g->verify_bios = ae_bios_verify;
    g->icon_path = psx_window_icon_path(g_lnch_argv0.c_str());

    // Netplay is offered whenever the netplay adapter is part of this program: a match always has
    // two seats, one per computer, whatever the game's own player count.
    g->netplay = g_launcher_netplay_table ? g_launcher_netplay_table() : nullptr;
    // Derived from the pointer just stored, so the global and the record's own flag cannot
    // disagree about whether a table exists.
    g_lnch_netplay_available = g->netplay != nullptr;
    g->netplay_available = g->netplay ? 1 : 0;
    g->lan_enabled = lan_lobby ? 1 : 0;
    g->lan_endpoint = nullptr;
}

// The base is chosen anew on each call, so one installed later takes effect at the next call. With
// the empty base the launcher still gets the player-settings pages, since the wrapper adds them
// itself.
const HolvanLauncherCModProvider* ae_launcher_mod_provider() {
    return player_settings_provider(g_launcher_mod_base_provider ? g_launcher_mod_base_provider
                                                                 : player_settings_empty_base_provider());
}

// Scans in provider order and stops at the first match. Entries the provider fails to deliver are
// skipped, and `out` is written only on success.
int ae_mod_package_get_by_id(const char* id, HolvanLauncherCModPackage* out) {
    const HolvanLauncherCModProvider* p = ae_launcher_mod_provider();
    if (!p || !p->package_count || !p->package_get || !id || !*id || !out) return 0;
    const int count = p->package_count(p->user_data);
    for (int i = 0; i < count; ++i) {
        // Zeroed afresh for each entry, so text from the previous package cannot take part in the
        // comparison.
        HolvanLauncherCModPackage pkg{};
        // strncmp stops at the array's size, so an id field without a terminator is not read past
        // its end. The strlen test then rejects an `id` too long for the field, which could
        // otherwise match on its first bytes alone.
        if (p->package_get(p->user_data, i, &pkg) && std::strncmp(pkg.id, id, sizeof pkg.id) == 0 &&
            std::strlen(id) < sizeof pkg.id) {
            *out = pkg;
            return 1;
        }
    }
    return 0;
}

// All or nothing: the starting length is remembered, and one option that does not fit removes
// those already appended. "x" with options a=1 and b=2 becomes "x=a~1+b~2".
void ae_append_feature_options(char* buffer, const HolvanLauncherCModProvider* provider,
                               const HolvanLauncherCModFeature* feature) {
    // The size of the caller's whole array, terminator included. The function receives only a
    // pointer, so a smaller array would be overrun.
    constexpr size_t kSize = 384;
    if (!buffer || !provider || !provider->feature_option_get || !feature) return;
    const size_t start = std::strlen(buffer);
    size_t len = start;
    bool first = true;
    for (int i = 0; i < feature->option_count; ++i) {
        // Options that cannot be read or have an empty id are skipped without clearing `first`, so
        // "=" still precedes the first option actually written.
        HolvanLauncherCModOption opt{};
        if (!provider->feature_option_get(provider->user_data, feature->package_id, feature->id, i, &opt) || !opt.id[0])
            continue;
        // Sizes are unsigned, so subtracting without the check would wrap to a huge room when the
        // text already fills the buffer.
        const size_t room = len < kSize ? kSize - len : 0;
        const int n = room ? std::snprintf(buffer + len, room, "%s%s~%s", first ? "=" : "+", opt.id, opt.value) : -1;
        // snprintf returns the length it wanted, without the NUL. At len 380 the room is 4, and
        // "=a~1" returns 4, which counts as not fitting because the terminator has no place.
        if (n < 0 || size_t(n) >= room) {
            buffer[start] = '\0';
            return;
        }
        len += size_t(n);
        first = false;
    }
}

namespace VessikV4 {

// Both loops are bounded by each other's end, so text made only of white space gives an empty
// string.
std::string trim_launcher_device(const std::string& device) {
    size_t b = 0, e = device.size();
    while (b < e && std::isspace(static_cast<unsigned char>(device[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(device[e - 1]))) --e;
    return device.substr(b, e - b);
}

// Any name not listed here counts as a gamepad, since pads are stored under their own device
// names. A mouse or GunCon the title does not allow gives 0 instead of falling through to 2.
int launcher_source_from_device(const std::string& device, bool mouse_allowed, bool guncon_allowed) {
    const std::string d = lower_trimmed(device);
    if (d.empty() || d == "none") return 0;
    if (d == "keyboard") return 1;
    if (d == "mouse") return mouse_allowed ? 3 : 0;
    if (d == "guncon") return guncon_allowed ? 4 : 0;
    return 2;
}

// The order of the tests carries the rules. A stored "guncon" survives kind 0 or 4 when the title
// does not allow the GunCon, so running such a title does not erase the player's choice.
std::string launcher_device_from_source(int kind, const std::string& stored, bool mouse_allowed,
                                        bool guncon_allowed) {
    const std::string d = lower_trimmed(stored);
    if (kind == 4 && guncon_allowed) return "guncon";
    if (kind == 3 && mouse_allowed) return "mouse";
    if ((kind == 4 || kind <= 0) && !guncon_allowed && d == "guncon") return "guncon";
    if (kind == 1) return "keyboard";
    // A stored pad name is kept with its letter case. Text that means something else, such as
    // "keyboard" or "mouse", is replaced by the generic "gamepad", because passing false twice
    // makes mouse and GunCon count as non-pads.
    if (kind == 2 || kind > 4)
        return launcher_source_from_device(stored, false, false) == 2 ? trim_launcher_device(stored) : "gamepad";
    // When the mouse is allowed, arriving here means no device was chosen. When it is not, a
    // stored "mouse" is kept, as for the GunCon above.
    if (mouse_allowed) return "none";
    return d == "mouse" ? "mouse" : "none";
}

}  // namespace VessikV4
