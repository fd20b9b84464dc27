// launcher_profiles.cpp — the table of system profiles and the name tables the launcher screens
// share. Data only: a profile row is picked by the host's system name, and every branch the rows
// enable is driven by these columns, not by code per console.
#include "launcher/model/launcher_profiles.h"

#include <cstring>

#include "launcher/model/launcher_model.h"

namespace {

// The PlayStation pad: the first twelve rows carry player 1's default keys (kP1Defaults).
// In the row order of the PlayStation binding stores (keybinds.ini, input.ini): a button's index is
// its binding row.
constexpr LauncherButtonDesc kPsxPadButtons[24] = {
    {"Up"},           {"Down"},         {"Left"},         {"Right"},         {"Triangle"},     {"Circle"},
    {"Cross"},        {"Square"},       {"L1"},           {"L2"},            {"R1"},           {"R2"},
    {"L3"},           {"R3"},           {"Start"},        {"Select"},        {"L-Stick Up"},   {"L-Stick Down"},
    {"L-Stick Left"}, {"L-Stick Right"}, {"R-Stick Up"},  {"R-Stick Down"},  {"R-Stick Left"}, {"R-Stick Right"},
};
// The other consoles' pads are described by their own binding stores; the rows only need a name per
// button slot.
constexpr LauncherButtonDesc kGenericButtons[24] = {
    {"Button 1"},  {"Button 2"},  {"Button 3"},  {"Button 4"},  {"Button 5"},  {"Button 6"},
    {"Button 7"},  {"Button 8"},  {"Button 9"},  {"Button 10"}, {"Button 11"}, {"Button 12"},
    {"Button 13"}, {"Button 14"}, {"Button 15"}, {"Button 16"}, {"Button 17"}, {"Button 18"},
    {"Button 19"}, {"Button 20"}, {"Button 21"}, {"Button 22"}, {"Button 23"}, {"Button 24"},
};

// The last column is a button count; here it equals the psx row's 24.
constexpr LauncherPadMode kPsxPadModes[] = {{1, "Auto", 24}};
// The 3-button pad has four directions, A, B, C and Start, which makes 8; the 6-button pad adds X,
// Y, Z and Mode, which makes 12. The larger count is the genesis row's button count.
constexpr LauncherPadMode kGenesisPadModes[] = {{0, "3-Button", 8}, {1, "6-Button", 12}};

// Panel lists carry no count in the profile, so each must end with nullptr for a reader to find
// its end.
constexpr const char* kPsxDashboard[] = {"game", "controller", "save", nullptr};
constexpr const char* kPsxSettings[] = {"video", "audio", "input", "system", "hotkeys", nullptr};
// The family's other consoles add the panels of what some of their games have (Transfer Paks, an
// online name, a solar sensor); each shows only where the game description offers it.
constexpr const char* kFamilyDashboard[] = {"game", "controller", "tpak", "identity", "save", nullptr};
constexpr const char* kFamilySettings[] = {"video", "audio", "input", "system", "solar", "hotkeys", nullptr};
// Shared by the whole table: row() sets it and no helper replaces it, so a change here reaches
// each console.
constexpr const char* kCommonController[] = {"players", "bindings", nullptr};

// No nullptr at the end: screens() takes the count from the array type, 7 here and 5 for
// kGbaScreens, and a terminator would be counted as a screen.
constexpr const char* kGbScreens[] = {"DMG",           "Game Boy Pocket", "Game Boy Light", "Black & White",
                                      "Amber (Phosphor)", "Super Game Boy", "Super Game Boy (No Border)"};
constexpr const char* kGbaScreens[] = {"Raw", "Unlit", "Frontlit", "Backlit", "Classic"};
// Ends with nullptr because nes_row() stores the pointer without a count.
constexpr const char* kNesRenderers[] = {"Software", "Hardware", nullptr};

// File patterns are counted by row() from the array type, so these lists take no terminator
// either. Some patterns, such as "*.bin" and "*.chd", occur in several lists, so an extension
// alone does not identify a console.
constexpr const char* kPatSaturn[] = {"*.cue"};
constexpr const char* kPatSmsgg[] = {"*.sms", "*.gg"};
constexpr const char* kPat3do[] = {"*.chd"};
constexpr const char* kPatCdi[] = {"*.cue", "*.bin"};
constexpr const char* kPatVb[] = {"*.vb", "*.vboy", "*.bin"};
constexpr const char* kPatDcBios[] = {"*.bin"};
constexpr const char* kPatDc[] = {"*.gdi", "*.chd", "*.cdi"};
constexpr const char* kPat3ds[] = {"*.3ds", "*.cci"};
constexpr const char* kPatWii[] = {"*.wad"};
constexpr const char* kPatGc[] = {"*.iso", "*.gcm"};
constexpr const char* kPatNds[] = {"*.nds", "*.srl"};
constexpr const char* kPatGb[] = {"*.gb", "*.gbc", "*.sgb"};
constexpr const char* kPatGenesis[] = {"*.bin", "*.md", "*.gen", "*.smd"};
constexpr const char* kPatNes[] = {"*.nes"};
constexpr const char* kPatN64[] = {"*.z64", "*.n64", "*.v64"};
constexpr const char* kPatGba[] = {"*.gba", "*.agb", "*.bin"};
constexpr const char* kPatVita[] = {"*.vpk", "*.zip", "*.rar", "*.pup"};
constexpr const char* kPatPsp[] = {"*.iso", "*.prx"};
// Used by both the ps2 and psx rows; an added pattern needs both rows' filter labels changed too,
// since they spell the patterns out.
constexpr const char* kPatDisc[] = {"*.cue", "*.bin", "*.car", "*.chd"};
constexpr const char* kPatSnes[] = {"*.sfc", "*.smc", "*.fig", "*.swc"};

// Fullscreen, Fast-forward, Volume up, Volume down, FPS readout, Rewind, Save states menu, Game
// menu, Fast-forward toggle, Quick save, Quick load.
constexpr uint32_t kPsxHotkeys = (1u << 0) | (1u << 4) | (1u << 7) | (1u << 8) | (1u << 9) | (1u << 14) |
                                 (1u << 15) | (1u << 16) | (1u << 17) | (1u << 18) | (1u << 19);

// Builds a row with the settings most consoles share; the helpers below then replace single
// columns. `pats` is taken by reference to an array so that N is deduced and the count cannot
// drift from the list. The row keeps the pointers it is given, so the arrays and strings must have
// static lifetime, as those here do.
template <size_t N>
constexpr LauncherSystemProfile row(const char* id, int buttons, int players, int save, const char* const (&pats)[N],
                                    const char* filter_label, const char* brand) {
    // Value-initialised, so columns not assigned below, such as `paks`, `renderer_labels` and
    // `screen_kinds`, keep their defaults. A constexpr function also needs this before it may
    // return the object.
    LauncherSystemProfile p{};
    p.id = id;
    // This table has 24 entries, so `buttons` must not exceed 24; the ps2 and psx rows use the
    // full range.
    p.buttons = kGenericButtons;
    p.button_count = buttons;
    p.pad_image = "pad.tga";
    p.max_players = players;
    p.save_kind = save;
    p.card_slots = 1;
    // Bit k stands for kHotkeyNames[k]. The default has bits 0, 4, 7 to 9 and 14 to 19, which is
    // 0xfc391.
    p.hotkey_mask = kPsxHotkeys;
    p.dashboard_panels = kFamilyDashboard;
    p.settings_panels = kFamilySettings;
    p.controller_panels = kCommonController;
    p.file_patterns = pats;
    p.file_pattern_count = int32_t(N);
    p.file_filter_label = filter_label;
    p.audio_controls = 1;
    p.brand_image = brand;
    return p;
}
// Replaces the mask instead of adding to it. The 3do row's 0x1e7 has bits 0 to 2 and 5 to 8:
// Fullscreen, Reset, Pause, the two window sizes and the two volume keys; Rewind, bit 14 of the
// default, is therefore gone. Like the next two helpers it takes and returns a copy, so calls can
// be nested, as the gba row does.
constexpr LauncherSystemProfile hotkeys(LauncherSystemProfile p, uint32_t mask) {
    p.hotkey_mask = mask;
    return p;
}
template <size_t N>
constexpr LauncherSystemProfile screens(LauncherSystemProfile p, const char* const (&kinds)[N]) {
    p.screen_kinds = kinds;
    p.screen_kind_count = int32_t(N);
    return p;
}
// row() has already set 1, so this is needed just where a console has another number, as the
// gamecube row does with 2.
constexpr LauncherSystemProfile card_slots(LauncherSystemProfile p, int slots) {
    p.card_slots = slots;
    return p;
}
// Starts from the common row and then overrides it, so the assignments must follow the row() call.
// The panel lists chosen here leave out "tpak", "identity" and "solar", which the common lists
// include.
constexpr LauncherSystemProfile psx_row() {
    LauncherSystemProfile p = row("psx", 24, 8, 2, kPatDisc, "Disc images (*.cue, *.bin, *.car, *.chd)", "brand_psx.tga");
    p.buttons = kPsxPadButtons;
    p.dashboard_panels = kPsxDashboard;
    p.settings_panels = kPsxSettings;
    p.pad_image_analog = "pad_analog.tga";
    p.pad_image_digital = "pad_digital.tga";
    p.controller_layout = 2;
    p.pad_modes = kPsxPadModes;
    // Set by hand, unlike the pattern and screen counts, so it must be changed together with
    // kPsxPadModes. The same holds for the Genesis count of 2.
    p.pad_mode_count = 1;
    p.default_pad_mode = 0;
    p.tabbed_dashboard = 1;
    p.card_slots = 2;
    p.verify_disc = 1;
    return p;
}
constexpr LauncherSystemProfile genesis_row() {
    LauncherSystemProfile p = row("genesis", 12, 6, 1, kPatGenesis, "Genesis ROMs", "brand_genesis.tga");
    p.pad_modes = kGenesisPadModes;
    p.pad_mode_count = 2;
    p.default_pad_mode = 1;
    return p;
}
constexpr LauncherSystemProfile n64_row() {
    LauncherSystemProfile p = row("n64", 18, 4, 1, kPatN64, "Nintendo 64 ROMs", "brand_n64.tga");
    // The n64 row alone sets this column. For the other rows the pak operations have no ports to
    // work on unless the host supplies a pak count.
    p.paks = 1;
    p.wordmark_image = "wordmark_n64.tga";
    return p;
}
constexpr LauncherSystemProfile nes_row() {
    LauncherSystemProfile p = row("nes", 8, 4, 1, kPatNes, "NES ROMs", "brand_nes.tga");
    p.renderer_labels = kNesRenderers;
    return p;
}

}  // namespace

// Table order (not the order names are matched in; see kNameOrder below).
const LauncherSystemProfile kLauncherProfiles[] = {
    row("saturn", 13, 2, 0, kPatSaturn, "Saturn discs", "brand_saturn.tga"),
    row("smsgg", 7, 1, 0, kPatSmsgg, "Master System / Game Gear ROMs", "brand_smsgg.tga"),
    hotkeys(row("3do", 11, 1, 1, kPat3do, "3DO discs", "brand_3do.tga"), 0x1e7),
    row("cdi", 6, 1, 0, kPatCdi, "CD-i discs", "brand_cdi.tga"),
    hotkeys(row("vb", 14, 4, 1, kPatVb, "Virtual Boy ROMs", "brand_vb.tga"), 0x7ff),
    row("dreamcast-bios", 15, 4, 3, kPatDcBios, "Dreamcast BIOS images", "brand_dreamcast.tga"),
    row("dreamcast", 15, 4, 3, kPatDc, "Dreamcast discs", "brand_dreamcast.tga"),
    row("3ds", 16, 1, 0, kPat3ds, "Nintendo 3DS images", "brand_3ds.tga"),
    row("wii", 15, 4, 0, kPatWii, "Wii packages", "brand_wii.tga"),
    card_slots(row("gamecube", 22, 4, 3, kPatGc, "GameCube discs", "brand_gamecube.tga"), 2),
    row("nds", 12, 1, 0, kPatNds, "Nintendo DS ROMs", "brand_nds.tga"),
    screens(row("gbc", 8, 1, 1, kPatGb, "Game Boy ROMs", "brand_gbc.tga"), kGbScreens),
    screens(row("gb", 8, 1, 1, kPatGb, "Game Boy ROMs", "brand_gb.tga"), kGbScreens),
    genesis_row(),
    nes_row(),
    n64_row(),
    hotkeys(screens(row("gba", 10, 1, 1, kPatGba, "Game Boy Advance ROMs", "brand_gba.tga"), kGbaScreens), 0x3f5),
    row("psvita", 20, 1, 0, kPatVita, "PlayStation Vita packages", "brand_psvita.tga"),
    row("psp", 12, 1, 0, kPatPsp, "PSP images", "brand_psp.tga"),
    row("ps2", 24, 2, 0, kPatDisc, "Disc images (*.cue, *.bin, *.car, *.chd)", "brand_ps2.tga"),
    psx_row(),
    hotkeys(row("snes", 12, 8, 1, kPatSnes, "Super Nintendo ROMs", "brand_snes.tga"), 0xc7ff),
};
// Taken from the array itself, so adding a row needs no second edit.
const int kLauncherProfileCount = int(sizeof kLauncherProfiles / sizeof kLauncherProfiles[0]);

namespace {

// `id` must equal the id of a row in kLauncherProfiles; otherwise the name would match and the
// lookup would still return null. Several names may share one id, as "GENESIS" and "SEGA 32X" do.
struct NameRow {
    const char* name;
    const char* id;
};
// The order system names are matched in; the first whole match wins ("PLAYSTATION VITA" and
// "PLAYSTATION 2" before "PLAYSTATION", "GAME BOY ADVANCE" and "GAME BOY COLOR" before "GAME BOY").
constexpr NameRow kNameOrder[] = {
    {"saturn", "saturn"},
    {"sega saturn", "saturn"},
    {"PHILIPS CD-I", "cdi"},
    {"PLAYSTATION VITA", "psvita"},
    {"psp", "psp"},
    {"PLAYSTATION 2", "ps2"},
    {"DREAMCAST BIOS", "dreamcast-bios"},
    {"PLAYSTATION", "psx"},
    {"SUPER NINTENDO", "snes"},
    {"NINTENDO 64", "n64"},
    {"SEGA GENESIS", "genesis"},
    {"GENESIS", "genesis"},
    {"SEGA 32X", "genesis"},
    {"GAME BOY ADVANCE", "gba"},
    {"NINTENDO ENTERTAINMENT SYSTEM", "nes"},
    {"NINTENDO", "nes"},
    {"FAMICOM", "nes"},
    {"FAMICOM DISK SYSTEM", "nes"},
    {"GAME BOY COLOR", "gbc"},
    {"GAME BOY", "gb"},
    {"NINTENDO DS", "nds"},
    {"NINTENDO GAMECUBE", "gamecube"},
    {"NINTENDO WII", "wii"},
    {"NINTENDO 3DS", "3ds"},
    {"3DO", "3do"},
    {"MASTER SYSTEM", "smsgg"},
    {"GAME GEAR", "smsgg"},
    {"SEGA DREAMCAST", "dreamcast"},
    {"VIRTUAL BOY", "vb"},
};

// Folds A to Z by hand, so the result does not depend on the C locale; other bytes must match
// exactly. Neither pointer may be null. If one string is shorter, its NUL differs from the other's
// character and the loop stops there, so nothing is read past either end.
bool same_ignoring_ascii_case(const char* a, const char* b) {
    for (;; ++a, ++b) {
        unsigned char x = static_cast<unsigned char>(*a), y = static_cast<unsigned char>(*b);
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
        if (x != y) return false;
        if (!x) return true;
    }
}

}  // namespace

// Ids are matched exactly, including case: "psx" is found and "PSX" is not. The result points into
// the static table, so it stays valid and must not be freed; an unknown id gives null.
const LauncherSystemProfile* launcher_profile_by_id(const char* id) {
    if (!id) return nullptr;
    for (const LauncherSystemProfile& p : kLauncherProfiles)
        if (std::strcmp(p.id, id) == 0) return &p;
    return nullptr;
}

// Compares whole strings without trimming or prefix matching: "PlayStation" gives the psx row,
// while "PlayStation Portable" gives null. No two names in kNameOrder are equal when case is
// ignored, so at most one row can match. Ids are not tried as names, so "snes" gives null, whereas
// "psp" works because it is listed as a name as well.
const LauncherSystemProfile* launcher_profile_for_name(const char* system_name) {
    if (!system_name || !*system_name) return nullptr;
    for (const NameRow& r : kNameOrder)
        if (same_ignoring_ascii_case(system_name, r.name)) return launcher_profile_by_id(r.id);
    return nullptr;
}

const char* const kViewNames[11] = {"Dashboard",   "Settings", "Controller",   "Netplay", "Mods",          "Assist Tools",
                                    "Credits",     "Lobby",    "Netplay mode", "Sign in", "Custom Content"};
const char* const kSrcNames[5] = {"None", "Keyboard", "Gamepad", "PS1 Mouse", "GunCon"};
// The position of a name is its bit number in a profile's `hotkey_mask`. Inserting or reordering
// entries would change what the masks above mean, so new names belong at the end.
const char* const kHotkeyNames[21] = {
    "Fullscreen",      "Reset",          "Pause",           "Pause (dimmed)",      "Fast-forward",
    "Window bigger",   "Window smaller", "Volume up",       "Volume down",         "FPS readout",
    "Toggle renderer", "Solar level up", "Solar level down", "Resume live solar",  "Rewind",
    "Save states menu", "Game menu",     "Fast-forward toggle", "Quick save",      "Quick load",
    "Screenshot"};
const char* const kScreenKindNames[4] = {"Raw", "CRT", "Composite", "Trinitron"};
const int32_t kInterpFpsTable[7] = {0, 90, 120, 144, 165, 240, 360};
// Runs parallel to the first twelve entries of kPsxPadButtons: the arrow keys sit at 0 to 3, as
// Up, Down, Left and Right do there. Reordering one table means reordering the other.
const char* const kP1Defaults[12] = {"Up", "Down", "Left", "Right", "X", "Z", "S", "A", "D", "C", "Enter", "RShift"};
