// launcher_model.h — the launcher model: the whole state of one launcher window.
//
// `LauncherModel` holds a working copy of the player's launcher settings, a copy of the host's game
// description and callbacks (borrowed: the host keeps them alive for the window, the model never
// frees them), the system profile that shapes the screens, and the media, setup, controller,
// memory-card, netplay and view state. The run-window call owns one on its stack: `launcher_model_init`
// builds it, the screens read it and call `launcher_model_*` operations every frame (UI thread only),
// `launcher_model_commit` writes the settings back and `launcher_model_release` frees what it owns.
// Every operation takes the model first and does nothing (or answers its neutral value) for null.
//
// One record type and one table of system profiles serve the family of consoles the launcher is
// shared by; the host's system name picks the row ("PLAYSTATION" for this program).
//
// Settings accessors: launcher_settings.h. Checksums: holvanui_checksum.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "launcher/capi/launcher_capi.h"
#include "launcher/model/launcher_custom_content_records.h"
#include "launcher/model/launcher_keymap_record.h"

// ---- System profiles ----

struct LauncherButtonDesc {
    const char* name;  // label of the controller button
};

struct LauncherPadMode {
    int32_t id;
    const char* label;
    int32_t button_count;
};

// One read-only row per console family.
struct LauncherSystemProfile {
    const char* id;  // "psx" enables the PlayStation-only behaviour
    const LauncherButtonDesc* buttons;
    int32_t button_count;
    const char* pad_image;
    const char* pad_image_analog;
    const char* pad_image_digital;
    int32_t max_players;  // 0: no limit of its own
    int32_t controller_layout;
    const LauncherPadMode* pad_modes;
    int32_t pad_mode_count;
    int32_t default_pad_mode;
    const int32_t* bind_order;
    int32_t bind_order_rows;
    int32_t bind_order_cols;
    int32_t paks;
    int32_t tabbed_dashboard;
    int32_t save_kind;  // 0 none, 1 battery save, 2 memory cards, 3 host memory-card slots
    int32_t card_slots;
    int (*card_preview)(const struct LauncherModel* m, int slot);
    int32_t ws_cells;
    int32_t display_controls;
    int32_t verify_disc;
    int (*verify_hook)(struct LauncherModel* m, const char* path);
    int32_t verdict_block;
    uint32_t hotkey_mask;  // bit i: kHotkeyNames[i] offered
    const char* const* dashboard_panels;  // null-terminated
    const char* const* settings_panels;
    const char* const* controller_panels;
    const char* const* screen_kinds;  // null: kScreenKindNames
    int32_t screen_kind_count;
    const char* const* file_patterns;
    int32_t file_pattern_count;
    const char* file_filter_label;
    const char* const* renderer_labels;  // null: "Software", "OpenGL"
    int32_t audio_controls;
    const char* brand_image;
    const char* wordmark_image;
    int32_t start_from;
};

extern const LauncherSystemProfile kLauncherProfiles[];
extern const int kLauncherProfileCount;  // 22
// Finding a row: launcher_profiles.h.

// ---- Name tables shared by the screens ----

extern const char* const kViewNames[11];
extern const char* const kSrcNames[5];
extern const char* const kHotkeyNames[21];
extern const char* const kScreenKindNames[4];
extern const int32_t kInterpFpsTable[7];
extern const char* const kP1Defaults[12];

enum {
    LAUNCHER_VIEW_DASHBOARD = 0,
    LAUNCHER_VIEW_SETTINGS = 1,
    LAUNCHER_VIEW_CONTROLLER = 2,
    LAUNCHER_VIEW_NETPLAY = 3,
    LAUNCHER_VIEW_MODS = 4,
    LAUNCHER_VIEW_ASSIST = 5,
    LAUNCHER_VIEW_CREDITS = 6,
    LAUNCHER_VIEW_LOBBY = 7,
    LAUNCHER_VIEW_NETPLAY_MODE = 8,
    LAUNCHER_VIEW_SIGN_IN = 9,
    LAUNCHER_VIEW_CUSTOM_CONTENT = 10,
};

// ---- Host services of the family's other systems ----
//
// This host's game description does not carry these (its media are discs and it keeps its cards
// itself), so init leaves the model's copies empty; a host of the family sets them on the model.

// One row of the table of known cartridge dumps; texts are hex digits in any case, or empty.
struct HolvanLauncherCRomDump {
    const char* name;
    const char* sha256;
    const char* sha1;
    const char* crc32;
    uint32_t supported;  // the game accepts this dump
    const char* note;    // appended to the "wrong medium" message
};

// What a host memory-card slot holds.
struct LauncherHostCardInfo {
    uint32_t ok;  // usable; 0 or 1
    int32_t capacity;
    int32_t used;  // 0..capacity
    char note[160];
};

// A host that manages memory-card slots itself. Every call answers 0 on success and otherwise
// writes at most 255 characters into `error`.
struct LauncherHostCards {
    const void* present;  // non-null when usable
    int32_t slot_count;   // 1 or 2
    void* user;
    int (*select)(void* user, int slot, const char* path, char* error, int error_size);
    int (*create)(void* user, int slot, const char* path, char* error, int error_size);
    int32_t needs_enable;  // the slots have an on/off switch
    int (*inspect)(void* user, int slot, const char* path, LauncherHostCardInfo* out);
    int (*default_path)(void* user, int slot, char* out, int out_size, char* error, int error_size);
    int (*import)(void* user, int slot, const char* source, char* out, int out_size, char* error, int error_size);
};

// An attachable device (owned by the host; the launcher writes into the row).
struct HolvanLauncherCPeripheralOption {
    const char* label;
    int32_t needs_image;  // the option needs an image file
};
struct HolvanLauncherCPeripheralConfig {
    int32_t option;     // index into the row's options
    int32_t read_only;  // the image is attached read-only
    char image[1024];   // path, NUL-terminated
};
struct HolvanLauncherCPeripheral {
    const char* label;  // null: "Device"
    const HolvanLauncherCPeripheralOption* options;
    int32_t option_count;
    HolvanLauncherCPeripheralConfig config;  // the attached choice
    int32_t attached;                         // `config` is attached
    char note[160];
    char error[256];  // the last attach error
};
// Attaches `config` to `row`; non-zero on success, otherwise it may write a message to `error`.
typedef int (*HolvanLauncherPeripheralAttachFn)(void* user, int row, const HolvanLauncherCPeripheralConfig* config,
                                                char* error, int error_size);
// Names the save file for a medium; null or empty when it has none.
typedef const char* (*HolvanLauncherNativeSavePathFn)(void* user, const char* media_path);
// One MSU-1 audio pack the host found (16 bytes; the name comes first).
struct HolvanLauncherCMsu1Pack {
    const char* name;
    const void* host;
};

// What the host's inspection of a Transfer Pak cartridge and save found (zeroed before each call).
struct HolvanLauncherCTransferPakInfo {
    int32_t reserved;
    char title[96];
    char detail[32];
    char id[16];
    int32_t picture;  // 0..4 once clamped
    int32_t rom_refused;
    int32_t save_refused;
    char message[192];
};
// Inspects a cartridge and its save (null when none); non-zero when it filled `out`.
typedef int (*HolvanLauncherTransferPakInspectFn)(const char* rom, const char* save,
                                                  HolvanLauncherCTransferPakInfo* out);
// The host's Game Boy cartridge set of a netplay room (launcher/ui/launcher_cartridges.h draws it).
// Every call takes `user` first and every member may be null except `fetch`; `ready` stays the
// ninth pointer-sized member, where hosts of the family put it.
struct HolvanLauncherCCartridgeLibrary {
    void* user;
    int32_t count;
    // Non-zero when `index` exists; `name` takes 96 bytes, `path` 4,096.
    int (*fetch)(void* user, int index, char* name, char* path, int32_t* verified);
    void (*set_path)(void* user, int index, const char* path);
    int (*selected_game)(void* user);  // 1-based cartridge the player brings, 0 none
    void (*select_game)(void* user, int index);
    const char* (*save_path)(void* user);
    void (*set_save_path)(void* user, const char* path);
    int (*ready)(void* user);  // the room's cartridges are ready
    const char* (*footer)(void* user);
    int (*busy)(void* user);  // the library must not be changed now
    const char* note;
    int32_t transfer_pak;  // the save is a Transfer Pak cartridge save
    const char* (*summary)(void* user);  // when present, replaces the game and save choosers
};
// The Game Boy cartridges an N64 host knows, offered in the Transfer Pak's cartridge list.
struct HolvanLauncherCCartridgeCatalog {
    void* user;
    int32_t count;
    // The index-th cartridge: its name, its file and whether that file is present; 0 when the
    // catalog lists no such entry.
    int (*entry)(void* user, int index, char* name, int name_size, char* path, int path_size, int* present);
    // Non-zero when `path` is that cartridge.
    int (*match)(void* user, int index, const char* path);
    // The text shown for a file that is not the cartridge, or null.
    const char* (*error_text)(void* user, const HolvanLauncherCCartridgeCatalog* catalog);
};

// ---- The start-from list (launcher_start_from.h) ----

enum : int {
    LAUNCHER_START_ENTRIES = 48,
    LAUNCHER_START_KIND_STATE = 1,
    LAUNCHER_START_KIND_REPLAY = 2,
};

struct LauncherStartEntry {
    int32_t kind;    // 1 save state, 2 replay
    int32_t slot;    // 0..11; -1 for a replay
    int32_t disc;    // disc number of the state's name, 0 when none (and for replays)
    int32_t status;  // 0 not determined, 1 same code generator, 2 another one
    uint8_t power_on;  // replay recorded from power-on
    int32_t frames;    // replay length
    int64_t mtime;     // seconds
    char label[96];    // "Slot N" (slot + 1); a replay's title, "Replay from power-on" or "Replay"
    char path[512];
    char thumb_path[512];  // empty: no thumbnail
    int32_t thumb_offset;  // byte offset of the 4-byte pixels in thumb_path
    int32_t thumb_width, thumb_height;
};

struct LauncherStartSummary {
    int32_t codegen_known;         // the installed game's code-generator hash was found
    int32_t other_states_skipped;  // states of another BIOS folder or another game
    int32_t states_dropped;        // states beyond the 24 kept
    int32_t replays_dropped;       // replays beyond the 24 kept
};

// ---- The model ----

// Plain record, zero-filled by init; texts are fixed arrays, always NUL-terminated.
struct LauncherModel {
    // Game identity.
    const char* title;
    const char* region_text;
    const char* system_label;
    const char* setup_file_name;

    // Peripheral and page offers; the password save of a sibling title.
    uint8_t msu1_offered;
    uint8_t solar_offered;
    uint8_t game_running;
    uint8_t integer_scale_offered;
    uint8_t hdpack_offered;
    uint8_t zapper_offered;
    uint8_t zapper_mouse;
    uint8_t identity_offered;   // the dashboard's online-name panel
    uint8_t peripherals_only;   // the controller panel shows only the peripherals box
    const char* identity_note;  // shown under the online name, or null
    uint8_t zapper_crosshair;
    const char* password_text_path;
    const char* password_record_path;
    const char* password_text_label;    // what the password row calls each source; null: none
    const char* password_record_label;
    int32_t password_file_size;
    int32_t password_record_offset;
    char password[128];
    // Attachable devices, the native save and the MSU-1 packs (launcher_extras.h).
    HolvanLauncherCPeripheral* peripheral_rows;
    int32_t peripheral_count;
    HolvanLauncherPeripheralAttachFn peripheral_attach;
    void* peripheral_user;
    const char* native_save_path;
    HolvanLauncherNativeSavePathFn native_save_path_call;
    void* native_save_user;
    size_t native_save_size;  // expected size of an imported save; 0 accepts any
    char native_save_message[256];
    const HolvanLauncherCMsu1Pack* msu1_packs;
    int32_t msu1_pack_count;

    // Memory-card inspection of the two console cards.
    uint16_t card_used_mask[2];
    uint8_t card_fresh[2];
    uint8_t card_formatted[2];
    uint8_t card_inspected[2];
    char card_error[2][256];  // per slot: the last host card-slot failure
    // The host's memory-card service for the manager (used only at version 1); null here.
    const HolvanCardService* card_service;

    // Host job callbacks.
    HolvanDiscVerifyFn disc_verify;
    HolvanMemcardInspectFn card_inspect;
    HolvanBiosVerifyFn bios_verify;
    HolvanLauncherPersistSetupFn persist_setup;
    HolvanLauncherPersistDiscsFn persist_setup_discs;
    void* persist_setup_user;
    HolvanPrepareDiscFn prepare_disc;
    HolvanLauncherJobFn prepare_generate;
    uint8_t prepare_uses_media;  // the prepare job takes the selected media (no file pick of its own)
    int32_t (*disc_code_native)(const char* disc_path);  // the host's answer (HolvanLauncherCGameInfo)
    int8_t media_native;         // its answer for `media_native_path`
    char media_native_path[512];
    HolvanLauncherJobFn rebuild;
    HolvanLauncherJobFn pgo_optimize;
    HolvanLauncherJobFn fmv_timing_optimize;
    HolvanBiosPrepareFn bios_prepare;
    const char* bios_prepare_title;
    const char* bios_prepare_note;
    const char* bios_prepare_button;
    const char* bios_prepare_progress_text;
    const char* bios_prepare_done_text;
    const char* generate_label;
    const char* generate_progress_text;
    const char* generate_done_text;
    const char* rebuild_label;
    const char* rebuild_detail;
    const char* rebuild_progress_text;
    const char* rebuild_exit_text;
    const char* pgo_progress_text;
    const char* pgo_exit_text;
    const char* fmv_timing_progress_text;
    const char* fmv_timing_exit_text;
    int (*toolchain_is_ready)(void);
    HolvanLauncherEnsureToolchainFn ensure_toolchain;
    int (*toolchain_update_query)(char* current, int current_size, char* latest, int latest_size);
    const char* (*toolchain_text)(void);
    void* job_user;
    uint8_t setup_mode;
    uint8_t setup_requested;
    uint8_t generate_available;
    uint8_t rebuild_after_generate;
    uint8_t restart_after_rebuild;
    uint8_t setup_requires_generate;
    uint8_t toolchain_required;
    uint8_t rebuild_offered;

    // Directory of the host's configuration path, with a trailing '/'.
    char user_dir[512];

    // Controller paks and the cartridge library (other consoles; launcher_paks.h).
    int32_t pak_count;  // 0..4
    const void* cartridge_library;  // a HolvanLauncherCCartridgeLibrary, or null
    const HolvanLauncherCCartridgeCatalog* cartridge_catalog;  // the Transfer Pak's list, or null
    HolvanLauncherTransferPakInspectFn tpak_inspect;
    uint8_t tpak_supported;
    uint8_t tpak_info_valid[4];
    uint8_t tpak_rom_readable[4];
    uint8_t tpak_save_readable[4];
    HolvanLauncherCTransferPakInfo tpak_info[4];
    char tpak_refusal[4][192];

    // Option lists and offer flags.
    const char* const* renderer_labels;
    const char* const* renderer_ids;
    int32_t renderer_count;
    const char* renderer_note;
    const char* const* internal_resolution_labels;
    const int32_t* internal_resolution_values;
    int32_t internal_resolution_count;
    const char* internal_resolution_note;
    uint8_t keyboard_mouse_offered;
    uint8_t mouse_offered;
    uint8_t lightgun_offered;
    uint8_t negcon_offered;
    uint8_t gyro_offered;
    uint8_t sharp_scaling_offered;
    uint8_t affine_filter_offered;
    uint8_t frame_blend_offered;
    uint8_t run_ahead_offered;
    uint8_t record_replay_offered;
    uint8_t shader_offered;
    uint8_t netplay_offered;
    uint8_t lobby_view_shown;  // set_lobby_view was last told 1
    const char* record_replay_tooltip;
    const HolvanLauncherCNetplayCallbacks* netplay;
    void (*set_lobby_view)(int shown);
    const char* const* netplay_modes;
    int32_t netplay_mode_count;  // 0..16
    const HolvanLauncherCModProvider* mod_provider;
    // Custom content (launcher_custom_content.h): the host's providers, the last status read,
    // and the review, whose two arrays the model owns.
    const HolvanLauncherCCustomContentProvider* custom_content;
    const HolvanLauncherCMusicChoiceProvider* music_choice;
    HolvanLauncherCCustomContentStatus custom_status;
    char custom_content_message[256];
    uint8_t custom_review_ready;
    int32_t custom_review_count;
    HolvanLauncherCCustomContentReviewEntry* custom_review_entries;
    HolvanLauncherCCustomContentSummary* custom_review_summaries;
    // The host's music pack file and music folder types: a pick of either imports at once.
    const char* custom_music_file_type;
    const char* custom_music_folder_type;
    // The picked import the player is naming (the view router's "Import custom content").
    char custom_pending_type[96];
    char custom_pending_path[1024];
    char custom_pending_name[128];
    uint8_t custom_naming_open;

    // ROM patch (other consoles).
    uint8_t rom_patch_offered;
    const char* rom_patch_note;
    const char* patch_cache_dir;
    const char* expected_patched_sha1;
    char patched_media_path[512];
    char patched_sha1[41];
    char patch_status[256];

    // Assists, shortcuts and bindings.
    const char* const* view_mode_labels;
    int32_t view_mode_count;
    const char* const* display_layout_labels;
    int32_t display_layout_count;
    uint8_t adaptive_view_offered;
    uint8_t virtual_stylus_offered;
    int32_t virtual_stylus;  // 0 or more: the virtual stylus is on; negative: off
    uint8_t bindings_enabled;
    uint8_t start_from_enabled;
    const char* const* extra_button_names;
    int32_t extra_button_count;
    const char* const* host_shortcut_labels;
    int32_t host_shortcut_count;  // 0..16
    int32_t direct_shortcut;      // -1 none
    const int32_t* host_key_defaults;  // the host's shortcut defaults (both or neither)
    const int32_t* host_pad_defaults;
    int32_t shortcut_key_defaults[16];
    int32_t shortcut_pad_defaults[16];
    int32_t fast_forward_min;
    int32_t fast_forward_max;
    int32_t fast_forward_scale;

    // Players and media identification.
    int32_t players;  // 1..8
    uint32_t port_mask;
    const void* fixed_controller;
    int32_t card_slot_limit;
    int32_t rom_crc32_set;
    uint32_t rom_crc32;
    const char* rom_sha256_hex;
    const char* rom_sha1_hex;

    // Display and feature offers read by the settings accessors.
    uint8_t widescreen_offered;
    uint8_t window_size_offered;
    uint8_t renderer_offered;
    uint8_t internal_resolution_offered;
    uint8_t antialias_offered;
    uint8_t texture_filter_offered;
    uint8_t screen_kind_offered;
    uint8_t frame_interp_offered;
    uint8_t audio_controls_offered;
    uint8_t skip_fmv_offered;
    uint8_t deadzone_offered;
    uint8_t bios_selectable;
    uint8_t rewind_offered;
    uint8_t vsync_offered;
    uint8_t vrr_offered;
    uint8_t hides_linear_filter;  // the host shows no generic linear-filtering switch
    uint8_t hides_smooth_motion;  // the host offers no smooth-motion switch
    uint8_t scanlines_offered;
    uint8_t fmv_filter_offered;
    uint8_t automatic_quality_offered;
    uint8_t render_pipeline_offered;
    uint8_t pad_type_select;
    uint8_t analog_pad;
    uint8_t host_input;
    int32_t analog_policy;  // 0..2
    int32_t aspect_flags;
    const char* const* texture_filter_names;
    const int32_t* texture_filter_values;
    int32_t texture_filter_count;
    int32_t interp_fps_choices;  // 1..7 leading kInterpFpsTable entries
    const char* media_noun;
    const char* const* rom_patterns;  // the host's game-file patterns (null: the profile's)
    int32_t rom_pattern_count;
    const char* rom_filter_label;
    const char* const* language_names;
    int32_t language_count;

    // Never null after init.
    const LauncherSystemProfile* profile;

    // Media state, discs and disc verification.
    uint8_t media_selected;
    uint8_t media_locked;
    uint8_t quick_controls;
    int32_t media_state;  // 1 verified, 2 not verified, 3 wrong, 4 not recognised, 5 archive, 6 unreadable
    char media_path[512];
    char media_message[1024];
    char media_sha256_hex[65];
    char media_sha1_hex[41];
    char media_crc32_hex[9];
    char media_dump_name[128];
    const char* artwork_dir;
    const HolvanLauncherCDisc* disc_roster;
    int32_t disc_count;  // 0..8
    int32_t disc_selected;
    char disc_paths[8][512];
    char disc_labels[8][32];
    char disc_serial[16];
    char disc_region[8];
    int32_t disc_verdict;
    int32_t disc_roster_state;
    char disc_roster_serials[96];
    char disc_note[256];
    uint8_t disc_netplay_ok;
    char disc_note_last[256];
    int32_t disc_note_reveals;

    HolvanLauncherCSettings settings;
    HolvanLauncherCSettings defaults;
    uint8_t has_defaults;
    uint8_t restore_defaults_request;

    // View state.
    int32_t view;
    int32_t exit_request;  // 0 none, 2 regional hand-off, 3 relaunch after a rebuild
    int32_t exit_code;     // the frame loop's result: 0 none, 1 play, 2 quit, 3 play after a rebuild
    char launch_message[256];  // why the last start did not happen
    uint8_t skip_confirm;      // "Skip the launcher on boot?" is asked
    int32_t config_player;
    int32_t player_tab;
    int32_t card_tab;

    // Setup, BIOS and job display.
    uint8_t setup_wizard_open;
    uint8_t toolchain_auto_download;
    uint8_t toolchain_use_system;
    uint8_t toolchain_ready;
    uint8_t toolchain_update_available;
    uint8_t toolchain_update_skipped;
    uint8_t bios_ok;
    uint8_t bios_needs_prepare;
    uint8_t builtin_bios_ok;
    uint8_t bios_confirm_pending;
    uint8_t setup_resume_after_job;
    uint8_t bios_trial;
    uint8_t bios_play_prompt;
    uint8_t job_running;
    uint8_t sources_ready;
    uint8_t regional_handoff;
    int32_t setup_step;
    float spinner_phase;  // 0..1
    float job_progress;
    char toolchain_current_version[64];
    char toolchain_latest_version[64];
    char toolchain_zip[512];
    char bios_pending_path[512];
    char bios_previous_path[512];
    char bios_message[256];  // status line under the BIOS field
    char job_title[128];
    char job_status[256];
    char job_error[640];
    char rebuilt_program_path[1024];

    // Netplay screen state.
    char lobby_player_name[64];
    char lobby_url[256];
    char lobby_room_name[96];
    char lobby_port_text[16];
    char lobby_public_address[64];
    char lan_host_text[64];
    char lan_port_text[16];
    char lan_endpoint_text[96];
    uint8_t lan_endpoint_set;
    uint8_t lobby_list_open;
    uint8_t cartridge_panel_open;
    uint8_t rollback;
    int32_t selected_room;
    int32_t input_delay;
    int32_t input_prediction;
    int32_t room_seats;  // 2..8: the seats of a room this side hosts
    // The netplay screens (launcher/ui/netplay_*.h): the lobby list, the host modal, the prompts and
    // the room's modals. `lobby_player_name` is the player's name, `lobby_room_name` the room to
    // host, `lobby_public_address` and `lobby_port_text` the address and port it advertises,
    // `selected_room` the list row, `lan_endpoint_text` the room's address, `lobby_list_open` that
    // the room list was asked for.
    int32_t netplay_mode;  // 0 not chosen, 1 LAN / Direct IP, 2 online
    char np_status[256];   // the one-line outcome of the last netplay action
    char name_edit[64];
    uint8_t name_prompt_open;
    uint8_t player_name_prompted;
    char player_modal_error[128];
    char lobby_name_error[128];
    uint8_t host_modal_open;
    uint8_t host_lan;  // the room to host is a LAN / Direct IP room
    char preferred_ip[64];
    char host_password[64];
    int32_t local_address_count;  // 0..8
    HolvanLauncherCNetplayLocalAddress local_addresses[8];
    uint8_t lan_room;          // this side is in a LAN / Direct IP room
    int32_t room_max_players;  // the seats of the current room, 0 when not in one
    char join_password[64];
    uint8_t join_password_open;
    uint8_t lobby_settings_open;
    uint8_t lobby_mods_open;
    uint8_t network_settings_open;
    char network_url_edit[256];
    uint8_t direct_join_open;  // the Join Direct modal; its address is lan_host_text:lan_port_text
    char join_error[256];      // the last failure of the Join Lobby and Join Direct modals
    uint8_t ruleset_picker_open;  // the "Automatch" queue picker is wanted
    uint8_t manual_input_delay;  // the player set the input delay (else it follows the latency)
    char server_chat_input[256];
    int32_t server_chat_seen_seq;
    uint8_t server_chat_focus;
    // More of the netplay screens' state (texts NUL-terminated and cut to fit; modals open while
    // their flag is set). Netplay is offered while `netplay_offered` is set.
    char lan_endpoint[96];
    uint8_t manual_input_prediction;
    char public_ip[64];
    uint8_t public_ip_queried;
    uint8_t force_input_relay;
    uint8_t force_turn;
    char relay_status[200];
    int32_t lobby_side_tab;  // 0 cartridges, 1 chat
    int32_t netplay_view;
    const char* const* netplay_view_names;
    int32_t netplay_view_count;
    // The room's chat.
    char chat_input[256];
    int32_t chat_seen_seq;
    int32_t chat_latest_seq;
    uint8_t chat_focus;
    // The report modal, the moderation list and the automatch offer.
    uint8_t moderation_list_open;
    uint8_t report_open;
    char report_message_id[40];
    char report_player[64];
    int32_t report_reason;  // index of the reason; anything outside 0..6 reads as 0
    char report_note[512];
    char report_error[160];
    uint8_t match_found_shown;  // the "Match found" popup was opened for the current offer

    // Controller labels, per player (index 0 is player 1) and button row: key, alternate key, pad
    // and alternate pad texts (launcher_binds.h rebuilds them from the stores), then seven trailing
    // groups of three texts.
    char key_labels[8][24][32];
    char key_alt_labels[8][24][32];
    char pad_labels[8][24][32];
    char pad_alt_labels[8][24][32];
    char trailing_labels[7][3][32];
    char camera_labels[12][32];  // the NES camera keys

    // ---- Media identification and selection (launcher_media.h) ----
    const HolvanLauncherCRomDump* known_dumps;
    int32_t known_dump_count;
    const char* dump_hint;
    int (*describe_unknown)(void* user, const uint8_t* data, size_t size, char* text, int text_size);
    int (*read_media)(void* user, const char* path, uint8_t** data, size_t* size, char* error, int error_size);
    void (*free_media)(void* user, uint8_t* data);
    void* media_user;
    int (*media_changed)(const char* path);  // null path: no verified medium
    uint8_t host_persists_setup;
    const void* setup_host;  // only tested for null
    char media_size_text[48];
    char media_name[128];
    uint8_t crc_ok, sha256_ok, sha1_ok;
    uint8_t disc_recognized;
    uint8_t disc_refused;
    int32_t disc_netplay_info;
    int32_t disc_number_selected;
    char disc_fingerprint[65];
    int32_t start_selected;  // -1 none
    // The start-from list (launcher_start_from.h).
    LauncherStartEntry start_entries[LAUNCHER_START_ENTRIES];
    int32_t start_count;
    LauncherStartSummary start_summary;
    const char* msu1_patch_path;
    uint8_t msu1_patch_prompt;
    uint8_t msu1_patch_done;

    // ---- BIOS choice (launcher_bios.h) ----
    uint8_t bios_applies;
    uint8_t bios_known;
    uint8_t bios_not_needed;
    uint8_t bios_rejected;
    int (*bios_verify_for_media)(void* user, const char* path, const char* media, HolvanLauncherCBiosVerify* out);
    void* bios_verify_user;
    const void* bios_fallback;  // only tested for null

    // ---- Background jobs (launcher_jobs.h) ----
    int (*dlc_import)(void* user, const char* path, char* error, int error_size);
    void (*disc_prepared)(const char* path);  // told the prepared disc before it is selected
    void* dlc_user;
    uint8_t dlc_busy;
    uint8_t dlc_failed;
    uint8_t pgo_confirm_pending;
    uint8_t fmv_timing_confirm_pending;
    char mods_message[256];
    char dlc_message[256];
    char dlc_installed_path[512];

    // ---- Setup gating and launch (launcher_setup.h) ----
    char revealed_error[640];
    int32_t reveal_frames;
    int32_t launch_state;  // 0 idle, 1 requested, 2 announced, 3 due or launched

    // ---- Host memory-card slots (launcher_cards.h) ----
    const LauncherHostCards* host_cards;
    uint8_t single_player_ui;
    uint8_t card_info_valid[2];
    LauncherHostCardInfo card_info[2];

    // ---- Controllers (launcher_controllers.h) ----
    // The per-player source, device and binding fields live in `settings` (source, deadzone,
    // player_sources = the pad mode, guid, pad_slot = instance id + 1, identity, pad_name,
    // key_binds, pad_binds); these are rebuilt by every matching pass.
    int32_t pad_current[8];  // instance id matched in the latest pass; 0 none
    char pad_label[8][64];   // what the screens show for a gamepad player
    // The host keeps the bindings itself (game info `keyboard_binds`): on the family's Wii and
    // GameCube ports they live in settings.key_binds / pad_binds instead of the binding files.
    uint8_t host_bindings;

    // ---- Binding capture (launcher_capture.h) ----
    uint8_t capture_active;    // a button or shortcut capture runs
    int32_t capture_index;     // button row 0..23 or shortcut 0..15
    int32_t capture_slot;      // 0 primary key, 1 alternate key
    uint8_t capture_pad;       // the capture takes a gamepad input, not a key
    uint8_t capture_mouse_ok;  // mouse buttons may be captured as keys
    uint8_t shortcut_capture;  // the capture is for a host shortcut
    uint8_t map_all_active;
    uint8_t map_all_pad;
    int32_t map_all_step;      // 0..23 in kPsxGamepadBindOrder
    uint8_t hotkey_capture;
    int32_t hotkey_index;      // 0..20 (kHotkeyNames)
    uint8_t camera_capture;
    int32_t camera_index;      // 0..11
    uint8_t shortcut_keys_fixed;   // the host fixes every shortcut key
    uint32_t shortcut_fixed_mask;  // bit i: shortcut i has a fixed key

    // ---- Host hotkeys and assist keys of config.ini [KeyMap] (launcher_binds.h loads them) ----
    LauncherKeyMap keymap;

    // ---- Mods view (launcher/ui/launcher_mods.h) ----
    // Set by a host that opened the launcher over itself: Play and closing commit mods directly.
    uint8_t host_managed;
    uint8_t mods_page;             // 0 Features, 1 Installed packages
    int32_t mod_feature_selected;  // provider index
    int32_t mod_package_selected;  // provider index
    char mod_search[96];           // shared by both pages
};

// The start-from list's entry `index` and its selection (-1 none); null and -1 while the list is
// off. Inline here so disc selection can honour the chosen start without the list's module.
inline const LauncherStartEntry* launcher_model_start_entry(const LauncherModel* m, int index) {
    return m && m->start_from_enabled && index >= 0 && index < m->start_count ? &m->start_entries[index] : nullptr;
}
inline int launcher_model_start_selected(const LauncherModel* m) {
    return m && m->start_from_enabled && m->start_selected >= 0 && m->start_selected < m->start_count
               ? m->start_selected
               : -1;
}

// Builds the model. `settings`, `info` and `initial_media` may each be null.
void launcher_model_init(LauncherModel* m, const HolvanLauncherCSettings* settings, const HolvanLauncherCGameInfo* info,
                         const char* initial_media);
// Copies the working settings back over the host's record (when given).
void launcher_model_commit(LauncherModel* m, HolvanLauncherCSettings* settings);
// Frees what the model owns; safe on null.
void launcher_model_release(LauncherModel* m);
// Re-reads the password from the record or text file; empty when nothing valid is found.
void launcher_model_password_reload(LauncherModel* m);
// Validates and stores an entered password, then reloads it.
void launcher_model_password_commit(LauncherModel* m, const char* text);
// Applies the first and the second validation group to the working settings (init runs them).
void launcher_model_validate_settings_first(LauncherModel* m);
void launcher_model_validate_settings_second(LauncherModel* m);

// The password record: magic, version, twelve digits 1..8 and a check value.
enum { LAUNCHER_PASSWORD_RECORD_SIZE = 22, LAUNCHER_PASSWORD_FILE_SIZE = 2048 };
uint8_t launcher_password_check(const uint8_t digits[12]);
