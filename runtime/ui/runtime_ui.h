// runtime_ui.h — the runtime menu model: a small retained model of an in-game settings menu that
// any renderer can draw (the software renderer of runtime_ui_render.h, the launcher's ImGui one).
//
// The caller hands in a flat list of items; each is filed under a slash-separated path whose first
// component is its section ("Display", "Display/Advanced/Colour"). The model keeps the sections
// in the order their first item names them, the folders below them, a selection, a status line, a
// two-press confirmation, a text editor, backdrop settings and a toast. Values are read and written
// through the caller's callbacks, dispatched on each item's stable key, so the model never calls
// the emulator and keeps no global state: one process may hold several models.
//
// Callers: the in-game menu provider and the fallback runtime menu (through their hosts), the
// standard settings pages (runtime_ui_standard.h), the renderers. Plain C linkage so the launcher
// can link it as it is. Every function takes the model first and ignores a null model (returning 0
// or null); out-of-range indexes, full folder stacks, over-long paths and refused callbacks are
// ignored or return 0, silently. The model has no lock: its owner serialises every call.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

enum HolvanRuntimeUiKind : int32_t {
    HOLVAN_RUNTIME_UI_TOGGLE = 0,
    HOLVAN_RUNTIME_UI_RANGE = 1,
    HOLVAN_RUNTIME_UI_CHOICE = 2,
    HOLVAN_RUNTIME_UI_ACTION = 3,
    HOLVAN_RUNTIME_UI_TEXT = 4,
};

// Menu inputs, numbered alike for keyboard, gamepad and debug-server input.
enum HolvanRuntimeUiInput : int32_t {
    HOLVAN_RUNTIME_UI_INPUT_TOGGLE = 0,
    HOLVAN_RUNTIME_UI_INPUT_BACK = 1,
    HOLVAN_RUNTIME_UI_INPUT_UP = 2,
    HOLVAN_RUNTIME_UI_INPUT_DOWN = 3,
    HOLVAN_RUNTIME_UI_INPUT_LEFT = 4,
    HOLVAN_RUNTIME_UI_INPUT_RIGHT = 5,
    HOLVAN_RUNTIME_UI_INPUT_ACCEPT = 6,
};

// Config flags: the touch layout (on-screen -/+ boxes and Back, Up, Down, Close buttons).
inline constexpr uint32_t HOLVAN_RUNTIME_UI_FLAG_TOUCH = 1u;
// Row flags: moving the selection skips disabled rows.
inline constexpr uint8_t HOLVAN_RUNTIME_UI_ROW_SKIP_DISABLED = 1u;

inline constexpr size_t HOLVAN_RUNTIME_UI_MAX_FOLDER_DEPTH = 8;
inline constexpr uint32_t HOLVAN_RUNTIME_UI_STATUS_FRAMES = 180;  // a status set by the caller
inline constexpr uint32_t HOLVAN_RUNTIME_UI_NOTE_FRAMES = 90;     // "Saved" and "Done"

// One row of the menu; caller-owned and read-only for the model.
struct HolvanRuntimeUiItem {
    const char* key;    // stable identifier the callbacks dispatch on, e.g. "display.fullscreen"
    const char* path;   // "Section[/Folder...]"; null or "" files it under "Settings"; a leading,
                        // doubled or trailing slash puts it on no page
    const char* label;  // text of the row
    const char* help;   // hint while the row is selected (may be null)
    int32_t kind;       // HolvanRuntimeUiKind
    int32_t min, max, step;  // range bounds and step (below 1 counts as 1); a choice without a value
                             // table has the value min + i for choice i
    const char* const* choices;    // choice labels (may be null)
    size_t choice_count;           // 0: max - min + 1 choices for stepping
    const int32_t* choice_values;  // the value of each choice (may be null)
};

struct HolvanRuntimeUiConfig {
    const char* title;     // menu title ("Settings" when null)
    const char* subtitle;  // second header line (may be null)
    const HolvanRuntimeUiItem* items;
    size_t item_count;
    void* user;  // passed first to every callback
    // Current value of a toggle, range or choice; 0 = unknown.
    int (*get_value)(void* user, const HolvanRuntimeUiItem* item, int32_t* out);
    // Applies a value; 0 = refused.
    int (*set_value)(void* user, const HolvanRuntimeUiItem* item, int32_t value);
    // Runs an action; nonzero = done.
    int (*action)(void* user, const HolvanRuntimeUiItem* item);
    // Whether the item can be used; null = always.
    int (*enabled)(void* user, const HolvanRuntimeUiItem* item);
    // After every accepted value or text.
    void (*changed)(void* user);
    // When the menu opens (1) and closes (0).
    void (*visibility)(void* user, int open);
    // The current text of a text item; 0 = unknown.
    int (*get_text)(void* user, const HolvanRuntimeUiItem* item, char* buf, size_t size);
    // Applies a text; 0 = refused.
    int (*set_text)(void* user, const HolvanRuntimeUiItem* item, const char* text);
    const char* theme;        // theme name for the renderers' colours, e.g. "psx"
    const char* accept_hint;  // button hints for the renderers, e.g. "Enter / Cross"
    const char* back_hint;
    uint32_t flags;     // HOLVAN_RUNTIME_UI_FLAG_*
    uint8_t row_flags;  // HOLVAN_RUNTIME_UI_ROW_*
};

// The model: a heap record, zero-filled at creation, owned by whoever created it. Renderers read
// it; everyone else changes it only through the functions below.
struct HolvanRuntimeUi {
    HolvanRuntimeUiConfig config;  // a copy; the strings and items stay the caller's
    char** sections;               // distinct first path components, in the order of their first item
    size_t section_count;
    size_t section;  // the current section
    size_t row;      // the selected row of the current page
    uint32_t open;
    uint32_t in_section;  // 0 while the section list is shown
    // The pointer gesture (runtime_ui_render.h): a press waiting for its release.
    int32_t pointer_down;
    int32_t pointer_target;
    size_t pointer_row;
    char folder[192];  // the folder path inside the section, "" at its top
    size_t folder_depth;
    size_t folder_rows[HOLVAN_RUNTIME_UI_MAX_FOLDER_DEPTH];  // the parent's row when each folder was entered
    uint32_t status_frames;  // frames left to show the status; renderers count it down
    float status_fade;       // for renderers that fade the status; 0 whenever a status is set
    char status[48];
    // Arrays the model frees when destroyed (set by holvan_runtime_ui_create_standard).
    HolvanRuntimeUiItem* owned_items;
    const char** owned_choice_labels;
    int32_t* owned_choice_values;
    const char** confirm_texts;  // one per item (may be null): the action needs two presses
    const HolvanRuntimeUiItem* confirm_item;  // the item awaiting its second press
    uint32_t text_editing;
    char text[128];  // the text editor's contents
    float backdrop_dim;      // 0..1, initially 150 / 255
    float backdrop_opacity;  // 0..1, initially 1
    char toast_title[96];
    char toast_body[320];  // lines separated by "\n"
};

// One row as renderers show it.
struct HolvanRuntimeUiRow {
    const HolvanRuntimeUiItem* item;  // null for a section or folder row
    char label[96];
    char value[96];
    int32_t enabled;
};

// Null for a null config, no items or no memory.
HolvanRuntimeUi* holvan_runtime_ui_create(const HolvanRuntimeUiConfig* config);
// Reports a close through `visibility` when open, then frees everything the model owns.
void holvan_runtime_ui_destroy(HolvanRuntimeUi* ui);

// Opening shows the section list with the section used last; closing drops text editing and a
// pending confirmation.
void holvan_runtime_ui_open(HolvanRuntimeUi* ui);
void holvan_runtime_ui_close(HolvanRuntimeUi* ui);
int holvan_runtime_ui_is_open(const HolvanRuntimeUi* ui);

// A menu input (HolvanRuntimeUiInput); 1 when the menu consumed it (every input while open; only
// a pressed toggle while closed, which opens it).
int holvan_runtime_ui_handle_input(HolvanRuntimeUi* ui, int input, int pressed, int repeat);

void holvan_runtime_ui_enter_section(HolvanRuntimeUi* ui, size_t index);
// Opens the menu inside the named section; 0 when there is none of that name.
int holvan_runtime_ui_open_section(HolvanRuntimeUi* ui, const char* name);
void holvan_runtime_ui_leave_section(HolvanRuntimeUi* ui);
// Enters the folder row `row` of the current page; 0 when it is none, at depth 8, or when the
// folder path would pass 191 characters.
int holvan_runtime_ui_enter_folder(HolvanRuntimeUi* ui, size_t row);
// Back to the parent folder with its row selected again; 0 at the section's top.
int holvan_runtime_ui_leave_folder(HolvanRuntimeUi* ui);

// The rows of the current page (section and folder): items filed exactly there, and one folder
// row for each name below it, in the order of the items that produce them.
size_t holvan_runtime_ui_page_entry_count(const HolvanRuntimeUi* ui);
// The item of a row, or null for a folder row (its name goes into `name`) or a row out of range.
const HolvanRuntimeUiItem* holvan_runtime_ui_page_entry(const HolvanRuntimeUi* ui, size_t row, char* name,
                                                        size_t size);
// "Section > Folder > Sub", cut to leave 4 bytes of the buffer spare.
void holvan_runtime_ui_page_title(const HolvanRuntimeUi* ui, char* buf, size_t size);
// The items filed exactly at a section's top.
size_t holvan_runtime_ui_section_item_count(const HolvanRuntimeUi* ui, size_t section);
const HolvanRuntimeUiItem* holvan_runtime_ui_section_item(const HolvanRuntimeUi* ui, size_t section, size_t n);

// What a renderer shows: the sections at the section list, the page rows inside one.
size_t holvan_runtime_ui_view_row_count(const HolvanRuntimeUi* ui);
size_t holvan_runtime_ui_view_selected_row(const HolvanRuntimeUi* ui);
int holvan_runtime_ui_view_row(const HolvanRuntimeUi* ui, size_t index, HolvanRuntimeUiRow* out);

// "display.window_scale" is disabled while "display.fullscreen" reads nonzero; otherwise the
// `enabled` callback decides.
int holvan_runtime_ui_item_enabled(const HolvanRuntimeUi* ui, const HolvanRuntimeUiItem* item);
int holvan_runtime_ui_current_value(const HolvanRuntimeUi* ui, const HolvanRuntimeUiItem* item, int32_t* out);
// Steps, flips or runs the selected row (delta -1 or +1; `activate` runs actions, enters folders
// and starts text editing).
void holvan_runtime_ui_adjust_current(HolvanRuntimeUi* ui, int delta, int activate, int repeat);

// The item's text (empty when unknown; always terminated).
void holvan_runtime_ui_current_text(const HolvanRuntimeUi* ui, const HolvanRuntimeUiItem* item, char* buf,
                                    size_t size);
int holvan_runtime_ui_commit_text(HolvanRuntimeUi* ui, const HolvanRuntimeUiItem* item, const char* text);
int holvan_runtime_ui_wants_text_input(const HolvanRuntimeUi* ui);

// Up to 47 characters for 180 frames (none when empty); forgets a pending confirmation.
void holvan_runtime_ui_set_status(HolvanRuntimeUi* ui, const char* text);
// Two-press confirmation for callers: 1 when the item (by key) was pending and its text still
// shows; otherwise shows `text` ("Press again to confirm" when null), makes it pending, 0.
int holvan_runtime_ui_confirm(HolvanRuntimeUi* ui, const HolvanRuntimeUiItem* item, const char* text);

// Both clamped to 0..1.
void holvan_runtime_ui_set_backdrop(HolvanRuntimeUi* ui, float dim, float opacity);
// Title up to 95 characters, body up to 319 ("\n" between lines); empty both to hide it.
void holvan_runtime_ui_set_toast(HolvanRuntimeUi* ui, const char* title, const char* body);
int holvan_runtime_ui_toast_visible(const HolvanRuntimeUi* ui);

}  // extern "C"
