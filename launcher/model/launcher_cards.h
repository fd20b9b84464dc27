// launcher_cards.h — players and console ports, the PlayStation multitap, memory cards (the two
// console card files the host inspects, and host-managed card slots for the family's consoles
// that keep cards themselves), the blank card file, and the gate that decides whether Play may be
// pressed. Launcher thread only.
#pragma once

#include <cstdint>

struct LauncherModel;

// What a fixed controller's test reports (the host fills it; the launcher zeroes it first).
struct HolvanLauncherCFixedControllerStatus {
    int32_t testing;
    float level;  // 0..1
    char detail[512];
    char status[128];
};

// A controller the game always uses (a microphone, say); reached through the game description's
// `fixed_controller`. `kind` is the console port it sits in and `name` its card's title; the rest is
// what the controller card shows and lets the player choose (every member may be null or 0).
struct HolvanLauncherCFixedController {
    int32_t kind;
    const char* name;
    const char* caption;      // shown muted under the title
    const char* description;  // wrapped below the caption
    const char* image;        // asset name of the device picture
    const char* choice_label;
    const char* const* choices;  // device names the player picks from
    int32_t choice_count;
    int32_t* selected;  // the host's index of the chosen device
    void* user;
    // operation 0 query, 1 start the test, 2 stop it, on the chosen device.
    void (*test)(void* user, int operation, int device, HolvanLauncherCFixedControllerStatus* status);
    int32_t* input_gain;  // the host's microphone boost in dB, 0..30
};

int launcher_model_visible_player_count(const LauncherModel* m);
int launcher_model_player_tabs(const LauncherModel* m);
int launcher_model_player_tab(const LauncherModel* m);
void launcher_model_set_player_tab(LauncherModel* m, int tab);
// The console port of player `i`, -1 when the player has none.
int launcher_model_controller_port(const LauncherModel* m, int i);
const HolvanLauncherCFixedController* launcher_model_fixed_controller(const LauncherModel* m, int kind);
int launcher_model_dashboard_tabbed(const LauncherModel* m);
int launcher_model_netplay_room_max_players(const LauncherModel* m, int lan);

int launcher_model_multitap_available(const LauncherModel* m);
int launcher_model_multitap_enabled(const LauncherModel* m);
void launcher_model_toggle_multitap(LauncherModel* m);
int launcher_model_multitap_analog_available(const LauncherModel* m);
int launcher_model_multitap_analog_enabled(const LauncherModel* m);
void launcher_model_toggle_multitap_analog(LauncherModel* m);

int launcher_model_card_tabs(const LauncherModel* m);
int launcher_model_card_tab(const LauncherModel* m);
void launcher_model_set_card_tab(LauncherModel* m, int tab);
int launcher_model_memcard_slot_count(const LauncherModel* m, int n);
void launcher_model_toggle_memcard(LauncherModel* m, int slot);
// Asks the host what the slot's card file holds (the used-block mask, formatted or not).
void launcher_model_inspect_console_card(LauncherModel* m, int slot);
// Selects a card file for a slot and inspects it.
void launcher_model_set_memcard_path(LauncherModel* m, int slot, const char* path);
// Writes a blank card at `path` (never over an existing file) and selects it.
void launcher_model_new_memcard(LauncherModel* m, int slot, const char* path);
// Each card the slots show as enabled whose file is missing is made as New makes one (a fresh
// install's default cards), so that the card manager opens on them; an existing file is left alone.
void launcher_model_make_enabled_cards(LauncherModel* m);
// Bits 0..14: directory blocks 1..15 in use.
int launcher_model_memcard_blocks_used(const LauncherModel* m, int slot);

// Host card slots. `mode`: 0 select, 1 create, 2 import; 1 on success, 0 with `card_error[slot]`.
int launcher_model_select_card_path(LauncherModel* m, int slot, const char* path, int mode);
int launcher_model_import_card_path(LauncherModel* m, int slot, const char* path);
int launcher_model_host_card_slot_count(const LauncherModel* m);
int launcher_model_host_card_has_switch(const LauncherModel* m);
int launcher_model_host_card_enabled(const LauncherModel* m, int slot);
void launcher_model_toggle_host_card(LauncherModel* m, int slot);
void launcher_model_refresh_host_cards(LauncherModel* m);
// The first host slot that stops Play, or -1.
int launcher_model_host_card_blocking_slot(const LauncherModel* m);

// Whether Play may be pressed (the launch gate, over cards, paks, media and BIOS): launcher_setup.h.

enum { HOLVANUI_MEMCARD_SIZE = 131072 };
// Writes a blank, formatted card file; 0 on success, -1 on failure (also when the file exists).
int holvanui_memcard_format_file(const char* path);
