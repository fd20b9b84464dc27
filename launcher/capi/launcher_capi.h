/* launcher_capi.h — the launcher's C interface: the two records the host hands to the launcher's
 * run-window call. `HolvanLauncherCSettings` holds the player's launcher choices (read at start,
 * written back at the end); `HolvanLauncherCGameInfo` describes the game and carries the host
 * services the launcher calls, among them the job callbacks its background job thread runs.
 *
 * One layout serves every console of the family, so many fields belong to other consoles and stay
 * 0 in this PlayStation build. The host zeroes both records before filling them: every field it
 * does not name is 0 or null. Texts are fixed NUL-terminated UTF-8 arrays and 32-bit integers
 * throughout; launcher_capi_layout.h pins every offset so that host and launcher never drift.
 * The launcher keeps no pointer to either record after the run-window call returns. */
#ifndef HOLVAN_LAUNCHER_CAPI_H
#define HOLVAN_LAUNCHER_CAPI_H

#include <stddef.h>
#include <stdint.h>

#include "launcher/capi/launcher_card_capi.h"
#include "launcher/capi/launcher_media_capi.h"
#include "launcher/capi/launcher_mod_capi.h"
#include "launcher/capi/launcher_netplay_capi.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
    HOLVAN_LAUNCHER_PLAYERS = 8,
    HOLVAN_LAUNCHER_BIND_ROWS = 24,
    HOLVAN_LAUNCHER_SHORTCUTS = 16,
    HOLVAN_LAUNCHER_PATH = 512
};

/* The player's launcher choices. The comment after a field names its key in the family's settings
 * file (section.key) where it has one. */
typedef struct HolvanLauncherCSettings {
    int32_t output_method;        /* Graphics.OutputMethod: 0 "SDL", 1 "SDL-Software", 2 "OpenGL" */
    int32_t window_scale;         /* Graphics.WindowScale: 1..8 */
    int32_t fullscreen;           /* Graphics.Fullscreen: 0 off, 1 borderless, 2 exclusive */
    int32_t ignore_aspect_ratio;  /* Graphics.IgnoreAspectRatio */
    int32_t linear_filtering;     /* Graphics.LinearFiltering */
    int32_t widescreen;           /* view mode of the PlayStation display */
    int32_t enable_audio;         /* Sound.EnableAudio */
    int32_t audio_freq;           /* Sound.AudioFreq */
    int32_t volume;               /* Sound.Volume: 0..100 */
    int32_t source[8];            /* Controller.SourceP1..8: 0 none, 1 keyboard, 2 gamepad, 3 mouse, 4 GunCon */
    int32_t deadzone[8];          /* GamepadMap.Deadzone, DeadzoneP2..8: 0..100 */
    int32_t skip_launcher;        /* General.SkipLauncher */
    int32_t msu1_enabled;         /* Sound.Msu1Enabled (SNES) */
    char msu1_dir[512];           /* Sound.Msu1Dir (SNES) */
    int32_t player_sources[8];    /* per port, chosen on the player panel: the controller type (pad mode),
                                   * a profile pad-mode id, 1 analog, 2 digital, 3 NeGcon */
    int32_t view_mode;            /* Graphics.DisplayAspect / Graphics.ViewMode */
    int32_t window_size;          /* window width 960, 1280, 1600 or 1920 */
    int32_t renderer;             /* renderer index */
    int32_t supersampling;        /* 1..4 */
    int32_t anti_aliasing;        /* 0, 2, 4, 8 */
    int32_t texture_filter;
    int32_t screen_kind;
    int32_t frame_interpolation;
    int32_t interpolation_fps;    /* 0 follows the display, else a frame rate of the choice table */
    int32_t spu_high_quality;
    int32_t skip_fmv;
    int32_t turbo_loads;
    int32_t language;             /* index into the game's language list */
    char bios_path[512];          /* empty: the built-in VesBIOS */
    char memcard_path[2][512];
    int32_t memcard_enabled[2];
    char audio_device[128];
    /* Other consoles' state: controller paks, the MSU-1 pack, seat pad slots. */
    char tpak_rom[4][512];
    char tpak_save[4][512];
    int32_t pak_override[4];
    char msu1_pack[64];
    int32_t pad_slot[8];
    int32_t mouse_source;         /* player 1's keyboard includes the mouse */
    float mouse_sensitivity;      /* 0.01..0.5 */
    int32_t mouse_invert_x;
    int32_t mouse_invert_y;
    int32_t mouse_binds[3];
    int32_t integer_scaling;
    int32_t hd_pack;
    char hd_pack_dir[512];
    int32_t widescreen_cells;     /* 1..16, 0 meaning 8 */
    int32_t adaptive_view;
    char netplay_name[64];
    HolvanLauncherCNetplayLaunch netplay_launch; /* zeroed by the launcher's init and when it quits */
    char guid[8][40];             /* Controller.GuidP1..8 */
    float gyro_sensitivity;       /* 0.25..4.0 */
    int32_t scaling_filter;       /* sharp fractional scaling */
    int32_t affine_filter;
    char solar_zip[16];           /* Game Boy solar sensor */
    char solar_country[8];
    int32_t solar_fixed;
    int32_t solar_step;
    int32_t solar_full_sun;
    int32_t display_layout;
    int32_t multitap;
    int32_t multitap_analog;
    int32_t assist_tools_enabled;
    int32_t key_binds[8][24];     /* BindingsP1..8.Key0..23: 0 unbound, 513..517 mouse, else a scancode */
    int32_t pad_binds[8][24];     /* BindingsP1..8.Pad0..23 */
    int32_t fast_forward_speed;
    int32_t shortcut_keys[16];    /* HostShortcuts.Key0..15 */
    int32_t shortcut_pads[16];    /* HostShortcuts.Pad0..15 */
    int32_t rewind_depth;         /* Rewind.Depth */
    int32_t rewind_interval;      /* Rewind.Interval */
    char identity_name[64];
    char shader[512];             /* Graphics.Shader */
    int32_t fmv_filter;           /* 1 nearest, 2 bilinear, 3 sharp, 4 bicubic */
    int32_t vsync;                /* Graphics.VSync: 1 on, 2 off, 3 adaptive, 4 VRR */
    int32_t rom_patch_enabled;    /* ROM patch (other consoles) */
    char rom_patch_path[512];
    char rom_patch_source[512];
    char rom_patch_sha1[41];
    char rom_patch_crc32[9];
    int32_t rewind_enabled;       /* Rewind.Enabled */
    int32_t disc_number;          /* selected disc, 1-based */
    int32_t frame_blend;          /* Graphics.FrameBlend */
    int32_t run_ahead;            /* General.RunAhead: 0..4 */
    char renderer_id[64];         /* Graphics.Renderer */
    int32_t pad_instance_tag[8];  /* gamepad instance id + 1 last given to the player; not stored */
    int32_t scanlines;
    int32_t scanline_intensity;   /* 1..100 */
    int32_t netplay_view;         /* chosen netplay mode / display size */
    int32_t internal_resolution;  /* Graphics.InternalResolution: -1 automatic */
    int32_t host_zapper_mouse;    /* 1 on, -1 off, 0 the host's default */
    int32_t host_zapper_crosshair;
    int32_t render_pipeline[4];
    int32_t shortcut_mode;        /* 0 hold, 1 toggle */
    int32_t automatic_quality;
    int32_t record_replay;
    char identity[8][65];         /* Controller.IdentityP1..8 */
    char pad_name[8][64];         /* Controller.NameP1..8 */
} HolvanLauncherCSettings;

/* A job the launcher's job thread runs: input text (such as the disc path), two text buffers with
 * their sizes, a progress function and its user data; nonzero on success. */
typedef int (*HolvanLauncherJobFn)(const char* input, char* text1, int text1_size, char* text2, int text2_size,
                                   HolvanLauncherProgressFn progress, void* user);
typedef int (*HolvanLauncherEnsureToolchainFn)(int mode, const char* text, char* error, int error_size,
                                               HolvanLauncherProgressFn progress, void* user);
typedef void (*HolvanLauncherPersistSetupFn)(void* user, const char* disc_path, const char* text);
typedef void (*HolvanLauncherPersistDiscsFn)(void* user, const HolvanLauncherCDisc* discs, int count,
                                             const char* text);


/* The game description, read-only for the launcher. "Other consoles" marks fields this host leaves
 * zero. */
typedef struct HolvanLauncherCGameInfo {
    const char* title;        /* "Unknown Game" when null */
    const char* short_title;  /* second text beside the title; empty when null */
    int32_t rom_crc32_set;    /* cartridge fingerprint (other consoles) */
    uint32_t rom_crc32;
    const char* rom_sha1_hex;
    const char* rom_sha256_hex;
    const char* rom_name;
    int64_t rom_size;
    int32_t rom_media;        /* 1 for cartridge consoles */
    int32_t players;          /* 0 means 2 */
    int32_t msu1;
    const char* const* rom_patterns; /* the game-file pickers' patterns, ended by a null; null: the profile's */
    const char* rom_filter_label;
    const char* system_name;  /* "PLAYSTATION" */
    const char* system_id;    /* "psx" */
    const char* config_path;
    const char* keybinds_path;
    int32_t pad_type_rows;        /* the "Type" and "Input" rows and the pad-mode rules apply */
    int32_t multitap_analog_flag; /* the pads have modes */
    int32_t multitap_analog_mode; /* 0..2: default pad type of every port */
    int32_t host_input;
    int32_t aspect_choices;       /* bit 1: 16:9, bit 2: 21:9 */
    int32_t window_size_offered;
    int32_t renderer_choice;
    int32_t internal_resolution_offered;
    int32_t antialias_offered;
    int32_t texture_filter_offered;
    int32_t screen_kind_offered;
    int32_t offer_frame_interpolation;
    int32_t audio_controls_offered;
    int32_t skip_fmv_offered;
    int32_t spu_offered;          /* not read */
    int32_t reserved0;
    int32_t bios_selectable;
    int32_t deadzone_offered;
    const char* media_noun;       /* "ROM" when null */
    const char* const* language_labels;
    int32_t language_count;
    HolvanDiscVerifyFn verify_disc;
    HolvanMemcardInspectFn inspect_memcard;
    const char* boxart_path;
    const char* const* aspect_labels;  /* view-mode labels */
    int32_t view_mode_count;
    int32_t view_mode_flag;
    const char* const* audio_labels;
    int32_t audio_count;
    const char* const* renderer_labels;
    int32_t renderer_count;
    const char* const* renderer_ids;
    const char* renderer_note;
    const void* pak_table;        /* controller paks (other consoles) */
    const void* pak_inspect;
    int32_t keyboard_mouse_offered;
    int32_t mouse_offered;
    int32_t integer_scale_offered;
    int32_t hd_pack_offered;
    const char* password_text_path;    /* a sibling title's password save */
    const char* password_record_path;
    int32_t password_file_size;        /* 0: 2,048 bytes */
    int32_t password_record_offset;
    int32_t zapper_offered;
    int32_t solar_offered;
    int32_t adaptive_view_offered;
    int32_t netplay_available;
    const HolvanLauncherCNetplayCallbacks* netplay;
    int32_t lan_enabled;
    const char* lan_endpoint;
    int32_t force_setup;
    HolvanBiosVerifyFn verify_bios;
    HolvanLauncherJobFn generate_alt;
    const char* rebuild_label;
    const char* rebuild_detail;
    void* job_user;
    HolvanLauncherPersistSetupFn persist_setup;
    void* persist_setup_user;
    const HolvanLauncherCModProvider* mod_provider;
    int32_t gyro_offered;
    int32_t scaling_filter_offered;
    int32_t affine_filter_offered;
    const char* const* display_layout_labels;
    int32_t display_layout_count;
    int32_t generate_available;
    const char* generate_label;
    const char* generate_progress_text;
    const char* generate_done_text;
    HolvanLauncherJobFn generate;
    HolvanLauncherJobFn rebuild;
    int32_t rebuild_available;
    int32_t rebuild_quits;
    const char* rebuild_progress_text;
    const char* rebuild_exit_text;
    HolvanLauncherJobFn pgo_optimize;
    const char* pgo_progress_text;
    const char* pgo_exit_text;
    HolvanLauncherJobFn fmv_timing;
    const char* fmv_timing_progress_text;
    const char* fmv_timing_exit_text;
    int32_t toolchain_required;
    int32_t rebuild_offered;
    int (*toolchain_is_ready)(void);
    HolvanLauncherEnsureToolchainFn ensure_toolchain;
    int32_t reserved1;
    int32_t rewind_offered;
    int32_t vsync_offered;
    int32_t setup_offered;        /* this executable is the first-run setup host */
    int (*toolchain_update_available)(char* current, int current_size, char* latest, int latest_size);
    const char* (*toolchain_repair_note)(void);
    const void* aspect_extra[2];
    int32_t assist_tools;
    const char* assist_text;
    const char* credits_text;
    int32_t keyboard_binds;       /* the host keeps the players' bindings in the settings record */
    const char* const* host_shortcut_labels;
    int32_t host_shortcut_count;  /* at most 16 used */
    int32_t identity_panel;
    const void* identity_extra;   /* the online-name panel's note (a const char*), other consoles */
    int32_t shader_offered;
    int32_t fmv_filter_offered;
    const int32_t* key_defaults;  /* default keys of the host shortcuts */
    const int32_t* pad_defaults;  /* default pads of the host shortcuts */
    int32_t fast_forward_min;
    int32_t fast_forward_max;
    int32_t rom_patch_offered;    /* ROM patches (other consoles) */
    const char* rom_patch_note;
    const char* patch_cache_dir;
    const char* expected_patched_sha1;
    const HolvanLauncherCDisc* discs;
    int32_t disc_count;
    const char* icon_path;
    HolvanLauncherPersistDiscsFn persist_setup_discs;
    int32_t virtual_stylus_offered;
    int32_t frame_blend_offered;
    int32_t run_ahead_offered;
    int32_t aspect_offered;
    int32_t game_running;
    int32_t other_flag;
    int32_t scanlines_offered;
    const char* const* netplay_modes;
    int32_t netplay_mode_count;
    const void* media_picker;
    const void* bios_picker;
    int (*bios_applies)(void* user);
    const char* (*bios_status_text)(void* user);
    const char* const* internal_resolution_labels;
    const int32_t* internal_resolution_values;
    int32_t internal_resolution_count;
    const char* internal_resolution_note;
    int32_t offer_render_pipeline;
    void (*set_netplay_lobby_view)(int shown);
    HolvanBiosPrepareFn prepare_bios;
    const char* prepare_bios_title;
    const char* prepare_bios_note;
    const char* prepare_bios_button;
    const char* prepare_bios_progress_text;
    const char* prepare_bios_done_text;
    int32_t direct_shortcut;      /* shortcut number + 1 */
    const char* const* texture_filter_names;
    const int32_t* texture_filter_values;
    int32_t texture_filter_count;
    int32_t rom2_crc32_set;       /* second cartridge (other consoles) */
    uint32_t rom2_crc32;
    int32_t fast_forward_steps;
    int32_t disc_selection_locked;
    const char* regional_artwork_dir;
    int32_t quick_controls;
    int32_t linear_filtering_hidden;  /* the display rows leave out the generic linear-filtering switch */
    const HolvanCardService* card_service;
    int32_t vsync_override_row;
    int32_t render_pipeline_controls; /* the render pipeline rows include the smooth-motion switch */
    int32_t memcard_slots;
    const void* other_console_extra[4];
    int32_t mouse_source_offered;
    int32_t guncon_source_offered;
    int32_t negcon_mode_offered;
    int32_t automatic_quality_offered;
    int32_t record_replay_offered;
    const char* record_replay_tooltip;
    const void* fixed_controller;
    const void* assist_defaults;
    const void* cartridge_library;
    /* Peripherals, downloadable content, custom content and the rest. */
    const void* peripherals;
    int32_t peripheral_count;
    int32_t vrr_offered;
    int32_t display_refresh_hz;
    uint32_t port_mask;
    int32_t player_override;
    int32_t extra_button_count;
    const char* const* extra_button_names;
    const void* setup_host;       /* only tested for null */
    const void* custom_content;
    const void* music_choice;
    HolvanPrepareDiscFn prepare_disc;
    const char* setup_file_name;  /* media sidecar name; "rom.cfg" when null */
    const HolvanLauncherCSettings* default_settings;
    /* The code-generation host's first-run setup (the host fills them before the launcher runs). */
    int32_t codegen_host_linked;
    int32_t setup_required;
    int32_t generate_required;
    int32_t rebuild_after_generate;   /* run the rebuild job right after a successful Generate */
    int32_t relaunch_after_rebuild;   /* end with the play-after-rebuild result after the rebuild */
    const char* generate_title;
    const char* generate_status_text;
    HolvanLauncherJobFn prepare_generate;
    const char* generate_action_label;
    const char* generate_action_hint;
    HolvanLauncherJobFn rebuild_game;
    const char* rebuild_status_text;
    const char* pgo_status_text;
    int32_t generate_uses_selected_media; /* the generate job takes the disc chosen in setup */
    /* 1 when this build's game code was compiled from the boot executable of the disc at the path, 0
       when the disc boots another (its code plays interpreted), -1 when the build has none or the
       disc cannot be read. */
    int32_t (*disc_code_native)(const char* disc_path);
} HolvanLauncherCGameInfo;

#ifdef __cplusplus
}
#endif

#endif
