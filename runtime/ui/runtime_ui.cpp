// runtime_ui.cpp — the runtime menu model (see runtime_ui.h).
//
// Sections: paths and pages. Lifecycle: create, destroy, open, close. Navigation: input, sections,
// folders. Values: enabled, adjust, text, status, confirmation. Views: rows and their value texts.
#include "runtime/ui/runtime_ui.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr const char* kDefaultSection = "Settings";

// ---- Paths and pages ----

// An item's path as filed: null or "" is the default section.
const char* item_path(const HolvanRuntimeUiItem& item) {
    return (item.path && item.path[0]) ? item.path : kDefaultSection;
}

// A path with a leading, doubled or trailing slash is on no page.
bool path_valid(const char* p) {
    if (p[0] == '/') return false;
    size_t n = std::strlen(p);
    // Reading p[n - 1] needs a non-empty path, which item_path ensures by replacing "" with the
    // default section. "Video/CRT" passes, while "/Video", "Video/" and "Video//CRT" do not.
    if (p[n - 1] == '/') return false;
    return std::strstr(p, "//") == nullptr;
}

size_t first_component_len(const char* p) {
    const char* slash = std::strchr(p, '/');
    // "Video/CRT" gives 5, and "Video" without a slash gives its whole length, also 5.
    return slash ? size_t(slash - p) : std::strlen(p);
}

// Copies up to size - 1 bytes of [s, s + n) and terminates (size 0: nothing).
void copy_cut(char* dst, size_t size, const char* s, size_t n) {
    if (!dst || size == 0) return;
    // A null source is treated as empty text, so the destination still ends up terminated. The cut
    // counts bytes, not characters.
    if (!s) n = 0;
    if (n > size - 1) n = size - 1;
    if (n) std::memcpy(dst, s, n);
    dst[n] = '\0';
}

void copy_text(char* dst, size_t size, const char* s) { copy_cut(dst, size, s, s ? std::strlen(s) : 0); }

// The current page's path: the section name, then "/" and the folder path inside a folder.
// Written into `buf` (192 + a section name fits in 512 only when names are short, so it is cut
// safely; a cut page path matches no item).
struct PagePath {
    char buf[512];
    size_t len;
};

bool page_path(const HolvanRuntimeUi* ui, PagePath& out) {
    // A model whose paths are all malformed has no sections, and then there is no page either.
    if (ui->section >= ui->section_count) return false;
    const char* name = ui->sections[ui->section];
    int n = ui->folder[0] ? std::snprintf(out.buf, sizeof out.buf, "%s/%s", name, ui->folder)
                          : std::snprintf(out.buf, sizeof out.buf, "%s", name);
    // snprintf returns the length it wanted to write, so a result of 512 or more means the path
    // was cut. Refusing it makes the page empty instead of matching on a truncated prefix.
    if (n < 0 || size_t(n) >= sizeof out.buf) return false;
    out.len = size_t(n);
    return true;
}

// One page row: an item filed exactly on the page, or a folder named by the component below it.
struct PageRow {
    const HolvanRuntimeUiItem* item;  // null for a folder
    const char* name;                 // the folder's name (not terminated)
    size_t name_len;
};

// Walks the current page's rows in order, calling `visit` (returning true to stop) for each.
template <typename Visit>
size_t walk_page(const HolvanRuntimeUi* ui, Visit visit) {
    PagePath page;
    if (!page_path(ui, page)) return 0;
    const HolvanRuntimeUiItem* items = ui->config.items;
    size_t rows = 0;
    for (size_t i = 0; i < ui->config.item_count; ++i) {
        const char* p = item_path(items[i]);
        // A shared prefix is not enough; the byte after it decides. On page "Video" the path
        // "Video" is an item row, "Video/CRT" gives the folder "CRT", and "Videos" is skipped.
        if (!path_valid(p) || std::strncmp(p, page.buf, page.len) != 0) continue;
        PageRow row{};
        if (p[page.len] == '\0') {
            row.item = &items[i];
        } else if (p[page.len] == '/') {
            // The name points into the item's own path and runs on past the folder name, so it has
            // to be used together with name_len.
            row.name = p + page.len + 1;
            row.name_len = first_component_len(row.name);
            // Only the first item that introduces a folder name gives its row.
            bool seen = false;
            // Earlier items are searched for the same folder on the same page. Three items under
            // "Video/CRT" thus give one folder row, placed where the first of them stands.
            // Comparing lengths first keeps "CRT" apart from "CRT2".
            for (size_t j = 0; j < i && !seen; ++j) {
                const char* q = item_path(items[j]);
                seen = path_valid(q) && std::strncmp(q, page.buf, page.len) == 0 && q[page.len] == '/' &&
                       first_component_len(q + page.len + 1) == row.name_len &&
                       std::memcmp(q + page.len + 1, row.name, row.name_len) == 0;
            }
            if (seen) continue;
        } else {
            continue;
        }
        // A stopped walk returns the rows visited so far, including this one. The full count comes
        // only from a visitor that never stops, as in page_row_count.
        if (visit(rows, row)) return rows + 1;
        ++rows;
    }
    return rows;
}

size_t page_row_count(const HolvanRuntimeUi* ui) {
    return walk_page(ui, [](size_t, const PageRow&) { return false; });
}

bool page_row(const HolvanRuntimeUi* ui, size_t index, PageRow& out) {
    bool found = false;
    // Rows are not stored, so each lookup walks the page again. `out` is written only when the
    // index exists.
    walk_page(ui, [&](size_t n, const PageRow& row) {
        if (n != index) return false;
        out = row;
        found = true;
        return true;
    });
    return found;
}

// Folder rows count as enabled when the selection skips disabled rows.
bool row_usable(const HolvanRuntimeUi* ui, size_t index) {
    PageRow row{};
    if (!page_row(ui, index, row)) return false;
    // A folder has no item and is usable whatever its contents.
    return !row.item || holvan_runtime_ui_item_enabled(ui, row.item);
}

bool skip_disabled(const HolvanRuntimeUi* ui) { return (ui->config.row_flags & HOLVAN_RUNTIME_UI_ROW_SKIP_DISABLED) != 0; }

void select_first_row(HolvanRuntimeUi* ui) {
    // Row 0 stays selected when disabled rows are not skipped, and also when no row on the page is
    // usable.
    ui->row = 0;
    if (!skip_disabled(ui)) return;
    size_t n = page_row_count(ui);
    for (size_t i = 0; i < n; ++i) {
        if (row_usable(ui, i)) {
            ui->row = i;
            return;
        }
    }
}

// ---- Lifecycle ----

void clear_pointer(HolvanRuntimeUi* ui) {
    ui->pointer_down = 0;
    ui->pointer_target = 0;
    ui->pointer_row = 0;
}

void to_section_list(HolvanRuntimeUi* ui) {
    // ui->section is left alone, so the cursor in the list returns to the section that was last
    // used.
    ui->in_section = 0;
    ui->row = 0;
    ui->folder[0] = '\0';
    ui->folder_depth = 0;
}

void cancel_confirmation(HolvanRuntimeUi* ui) {
    // Without a pending confirmation the status is an ordinary message and is kept. With one, the
    // status is its prompt and goes away with it.
    if (!ui->confirm_item) return;
    ui->confirm_item = nullptr;
    ui->status[0] = '\0';
    ui->status_frames = 0;
}

void show_status(HolvanRuntimeUi* ui, const char* text, uint32_t frames) {
    // Setting the status also drops a pending confirmation, so code that arms one must assign
    // confirm_item after this call. The default duration is then replaced by `frames`, except for
    // empty text, which stays at 0.
    holvan_runtime_ui_set_status(ui, text);
    if (ui->status[0]) ui->status_frames = frames;
}

bool status_showing(const HolvanRuntimeUi* ui) { return ui->status_frames > 0; }

// ---- Values ----

const char* confirm_text_of(const HolvanRuntimeUi* ui, const HolvanRuntimeUiItem* item) {
    // confirm_texts runs parallel to config.items. An item from outside that array has no index in
    // it and so gets no confirmation text.
    if (!ui->confirm_texts || item < ui->config.items || item >= ui->config.items + ui->config.item_count)
        return nullptr;
    const char* text = ui->confirm_texts[item - ui->config.items];
    return (text && text[0]) ? text : nullptr;
}

bool same_key(const HolvanRuntimeUiItem* a, const HolvanRuntimeUiItem* b) {
    if (!a || !b) return false;
    // Two items without keys count as the same, while an item with a key never matches one
    // without.
    if (!a->key || !b->key) return !a->key && !b->key;
    return std::strcmp(a->key, b->key) == 0;
}

bool key_is(const HolvanRuntimeUiItem* item, const char* key) { return item->key && std::strcmp(item->key, key) == 0; }

// The choice index of a value: its place in the value table, or value - min.
long long choice_index(const HolvanRuntimeUiItem* item, int32_t value, long long n) {
    if (item->choice_values) {
        for (long long i = 0; i < n; ++i)
            if (item->choice_values[i] == value) return i;
        return -1;
    }
    // Without a table the result may lie outside 0..n - 1, so value_text checks it before using it
    // as an index. The 64-bit subtraction cannot overflow for 32-bit values.
    return (long long)value - item->min;
}

long long choice_total(const HolvanRuntimeUiItem* item) {
    // Without a choice count the range is inclusive at both ends: min 1 and max 4 give 4 choices.
    return item->choice_count ? (long long)item->choice_count : (long long)item->max - item->min + 1;
}

// The next value of a toggle, range or choice stepped by `up` (+1) or not (-1); false when the
// step gives nothing.
bool stepped_value(const HolvanRuntimeUiItem* item, int32_t value, bool up, int repeat, int32_t& out) {
    switch (item->kind) {
    case HOLVAN_RUNTIME_UI_TOGGLE:
        // A toggle flips in either direction but ignores key repeat, so holding the key does not
        // make it switch back and forth.
        if (repeat) return false;
        out = value ? 0 : 1;
        return true;
    case HOLVAN_RUNTIME_UI_RANGE: {
        long long step = item->step < 1 ? 1 : item->step;
        // The sum is made in 64 bits and then clamped, so a value near the 32-bit limit does not
        // overflow. With max 100 and step 5, 98 stepped up gives 100.
        long long v = (long long)value + (up ? step : -step);
        if (v > item->max) v = item->max;
        if (v < item->min) v = item->min;
        out = int32_t(v);
        return true;
    }
    case HOLVAN_RUNTIME_UI_CHOICE: {
        long long n = choice_total(item);
        if (n < 1) return false;
        if (item->choice_values) {
            long long i = choice_index(item, value, n);
            // A current value missing from the table is treated as the first entry, so stepping up
            // gives entry 1 and stepping down gives the last one.
            if (i < 0) i = 0;
            // Adding n - 1 instead of subtracting 1 keeps the operand of % from going negative.
            i = (i + (up ? 1 : n - 1)) % n;
            out = item->choice_values[i];
        } else {
            long long r = ((long long)value - item->min + (up ? 1 : -1)) % n;
            // In C++ the remainder keeps the sign of the dividend. With min 1 and n 4, stepping
            // down from 1 gives -1, corrected to 3, so the value wraps to 4. Stepping up from 4
            // gives 0 and wraps to 1.
            if (r < 0) r += n;
            out = int32_t(item->min + r);
        }
        return true;
    }
    default:
        return false;
    }
}

void value_text(const HolvanRuntimeUi* ui, const HolvanRuntimeUiItem* item, char* buf, size_t size) {
    if (item->kind == HOLVAN_RUNTIME_UI_ACTION) {
        copy_text(buf, size, ">");
        return;
    }
    if (item->kind == HOLVAN_RUNTIME_UI_TEXT) {
        holvan_runtime_ui_current_text(ui, item, buf, size);
        return;
    }
    int32_t v = 0;
    // A value that cannot be read shows as "?", the same mark as a choice with no label for its
    // value. A choice item without labels falls through to the plain number.
    if (!holvan_runtime_ui_current_value(ui, item, &v)) {
        copy_text(buf, size, "?");
        return;
    }
    if (item->kind == HOLVAN_RUNTIME_UI_TOGGLE) {
        copy_text(buf, size, v ? "On" : "Off");
    } else if (item->kind == HOLVAN_RUNTIME_UI_CHOICE && item->choices) {
        long long n = item->choice_count ? (long long)item->choice_count : choice_total(item);
        long long i = choice_index(item, v, n);
        copy_text(buf, size, (i >= 0 && i < n && item->choices[i]) ? item->choices[i] : "?");
    } else {
        std::snprintf(buf, size, "%d", int(v));
    }
}

}  // namespace

extern "C" {

// ---- Lifecycle ----

HolvanRuntimeUi* holvan_runtime_ui_create(const HolvanRuntimeUiConfig* config) {
    if (!config || !config->items || config->item_count == 0) return nullptr;
    auto* ui = static_cast<HolvanRuntimeUi*>(std::calloc(1, sizeof(HolvanRuntimeUi)));
    if (!ui) return nullptr;
    // Only the struct is copied. The items, their strings and the user pointer still belong to the
    // caller and must outlive the model. The zeroed allocation is what makes a new model closed,
    // at section 0 and outside any folder.
    ui->config = *config;
    ui->backdrop_dim = 150.0f / 255.0f;
    ui->backdrop_opacity = 1.0f;
    // An item introduces at most one section, so item_count slots are enough.
    ui->sections = static_cast<char**>(std::calloc(config->item_count, sizeof(char*)));
    if (!ui->sections) {
        std::free(ui);
        return nullptr;
    }
    // Sections appear in the order in which items first name them, and an item with a malformed
    // path creates none.
    for (size_t i = 0; i < config->item_count; ++i) {
        const char* p = item_path(config->items[i]);
        if (!path_valid(p)) continue;
        size_t n = first_component_len(p);
        bool seen = false;
        for (size_t s = 0; s < ui->section_count && !seen; ++s)
            seen = std::strlen(ui->sections[s]) == n && std::memcmp(ui->sections[s], p, n) == 0;
        if (seen) continue;
        char* name = static_cast<char*>(std::malloc(n + 1));
        if (!name) {
            holvan_runtime_ui_destroy(ui);
            return nullptr;
        }
        std::memcpy(name, p, n);
        name[n] = '\0';
        // The count grows only after the name is stored, so destroying a half-built model after a
        // failed allocation frees exactly the names made so far.
        ui->sections[ui->section_count++] = name;
    }
    return ui;
}

void holvan_runtime_ui_destroy(HolvanRuntimeUi* ui) {
    if (!ui) return;
    // The owner hears that an open menu has gone before anything is freed, so the callback still
    // runs with the model intact.
    if (ui->open && ui->config.visibility) ui->config.visibility(ui->config.user, 0);
    for (size_t s = 0; s < ui->section_count; ++s) std::free(ui->sections[s]);
    std::free(ui->sections);
    std::free(ui->owned_items);
    std::free(ui->owned_choice_labels);
    std::free(ui->owned_choice_values);
    // Only the array is freed, not the strings it points to.
    std::free(ui->confirm_texts);
    std::free(ui);
}

void holvan_runtime_ui_open(HolvanRuntimeUi* ui) {
    if (!ui) return;
    to_section_list(ui);
    // Opening a menu that is already open just returns it to the section list. The visibility
    // callback is not called a second time.
    if (ui->open) return;
    clear_pointer(ui);
    // The flag changes before the callback runs, so holvan_runtime_ui_is_open already answers 1
    // inside it. Closing follows the same order and answers 0.
    ui->open = 1;
    if (ui->config.visibility) ui->config.visibility(ui->config.user, 1);
}

void holvan_runtime_ui_close(HolvanRuntimeUi* ui) {
    if (!ui) return;
    // Text editing and a pending confirmation end even when the menu is already closed, so neither
    // can carry over into the next opening.
    ui->text_editing = 0;
    cancel_confirmation(ui);
    if (!ui->open) return;
    ui->folder[0] = '\0';
    clear_pointer(ui);
    ui->open = 0;
    ui->in_section = 0;
    ui->folder_depth = 0;
    if (ui->config.visibility) ui->config.visibility(ui->config.user, 0);
}

int holvan_runtime_ui_is_open(const HolvanRuntimeUi* ui) { return ui && ui->open ? 1 : 0; }

// ---- Navigation ----

int holvan_runtime_ui_handle_input(HolvanRuntimeUi* ui, int input, int pressed, int repeat) {
    if (!ui) return 0;
    // Any input drops a pointer press in progress, because the row it began on may no longer be in
    // the same place.
    clear_pointer(ui);
    if (!ui->open) {
        // A closed menu takes only a fresh toggle press. The 0 tells the caller that the input was
        // not used.
        if (input != HOLVAN_RUNTIME_UI_INPUT_TOGGLE || !pressed || repeat) return 0;
        holvan_runtime_ui_open(ui);
        return 1;
    }
    // While open, the menu claims all input, including releases and unknown codes, by returning 1
    // without acting on it.
    if (!pressed || input < 0 || input > HOLVAN_RUNTIME_UI_INPUT_ACCEPT) return 1;
    switch (input) {
    case HOLVAN_RUNTIME_UI_INPUT_TOGGLE:
        if (!repeat) holvan_runtime_ui_close(ui);
        break;
    case HOLVAN_RUNTIME_UI_INPUT_BACK:
        if (repeat) break;
        // Back climbs one level at a time: from a folder to its parent, from the section's top
        // page to the section list, and from there out of the menu.
        if (!ui->in_section) {
            holvan_runtime_ui_close(ui);
        } else if (ui->folder_depth == 0) {
            holvan_runtime_ui_leave_section(ui);
        } else {
            holvan_runtime_ui_leave_folder(ui);
        }
        break;
    case HOLVAN_RUNTIME_UI_INPUT_UP:
    case HOLVAN_RUNTIME_UI_INPUT_DOWN: {
        const bool down = input == HOLVAN_RUNTIME_UI_INPUT_DOWN;
        if (!ui->in_section) {
            size_t n = ui->section_count;
            // With three sections, moving up from 0 gives (0 + 2) % 3 = 2. The inner % brings an
            // index outside the list back into range first.
            if (n) ui->section = (ui->section % n + (down ? 1 : n - 1)) % n;
            break;
        }
        size_t n = page_row_count(ui);
        if (n == 0) break;
        size_t r = ui->row % n;
        // One full circle is the limit, which ends at the starting row. If no row is usable, the
        // selection stays where it was.
        for (size_t tries = 0; tries < n; ++tries) {
            r = (r + (down ? 1 : n - 1)) % n;
            if (!skip_disabled(ui) || row_usable(ui, r)) {
                ui->row = r;
                break;
            }
        }
        break;
    }
    case HOLVAN_RUNTIME_UI_INPUT_ACCEPT:
        if (ui->in_section) {
            // Accept counts as activation and also carries a step of +1, so it moves a toggle or
            // choice forward as well as running actions. Left and right pass activate 0, which
            // folders, actions and text items ignore.
            holvan_runtime_ui_adjust_current(ui, +1, 1, repeat);
        } else if (!repeat) {
            holvan_runtime_ui_enter_section(ui, ui->section);
        }
        break;
    case HOLVAN_RUNTIME_UI_INPUT_LEFT:
    case HOLVAN_RUNTIME_UI_INPUT_RIGHT:
        if (ui->in_section)
            holvan_runtime_ui_adjust_current(ui, input == HOLVAN_RUNTIME_UI_INPUT_RIGHT ? +1 : -1, 0, repeat);
        break;
    }
    return 1;
}

void holvan_runtime_ui_enter_section(HolvanRuntimeUi* ui, size_t index) {
    if (!ui || index >= ui->section_count) return;
    ui->section = index;
    ui->in_section = 1;
    // The folder must be cleared before the first row is selected, since it is part of the page
    // path that the selection walks.
    ui->folder[0] = '\0';
    ui->folder_depth = 0;
    select_first_row(ui);
}

int holvan_runtime_ui_open_section(HolvanRuntimeUi* ui, const char* name) {
    if (!ui || !name) return 0;
    for (size_t s = 0; s < ui->section_count; ++s) {
        if (std::strcmp(ui->sections[s], name) != 0) continue;
        // Opening comes first because it resets the view to the section list and would undo the
        // entry into the section.
        holvan_runtime_ui_open(ui);
        holvan_runtime_ui_enter_section(ui, s);
        return 1;
    }
    return 0;
}

void holvan_runtime_ui_leave_section(HolvanRuntimeUi* ui) {
    if (!ui) return;
    to_section_list(ui);
}

int holvan_runtime_ui_enter_folder(HolvanRuntimeUi* ui, size_t row) {
    // The depth limit keeps the push onto folder_rows below within bounds.
    if (!ui || !ui->in_section || ui->folder_depth >= HOLVAN_RUNTIME_UI_MAX_FOLDER_DEPTH) return 0;
    PageRow r{};
    if (!page_row(ui, row, r) || r.item) return 0;
    size_t old = std::strlen(ui->folder);
    size_t len = old + (old ? 1 : 0) + r.name_len;
    // The length is checked before anything changes, so a folder whose path does not fit leaves
    // the view untouched. Entering "CRT" from "A" needs 1 + 1 + 3 = 5 bytes and the terminator.
    if (len > sizeof ui->folder - 1) return 0;
    ui->row = row;
    // The row in the parent page is remembered, so holvan_runtime_ui_leave_folder can put the
    // cursor back on this folder.
    ui->folder_rows[ui->folder_depth++] = row;
    if (old) ui->folder[old++] = '/';
    std::memcpy(ui->folder + old, r.name, r.name_len);
    ui->folder[len] = '\0';
    select_first_row(ui);
    return 1;
}

int holvan_runtime_ui_leave_folder(HolvanRuntimeUi* ui) {
    if (!ui || ui->folder_depth == 0) return 0;
    // Cutting at the last slash turns "A/CRT" into "A". Without a slash the folder was directly
    // below the section, so the path becomes empty.
    char* slash = std::strrchr(ui->folder, '/');
    if (slash) {
        *slash = '\0';
    } else {
        ui->folder[0] = '\0';
    }
    ui->row = ui->folder_rows[--ui->folder_depth];
    return 1;
}

// ---- Pages ----

size_t holvan_runtime_ui_page_entry_count(const HolvanRuntimeUi* ui) { return ui ? page_row_count(ui) : 0; }

const HolvanRuntimeUiItem* holvan_runtime_ui_page_entry(const HolvanRuntimeUi* ui, size_t row, char* name,
                                                        size_t size) {
    if (!ui) return nullptr;
    PageRow r{};
    if (!page_row(ui, row, r)) return nullptr;
    // Null is returned both for a folder and for a missing row. Only a folder writes `name`, so
    // the caller has to tell the two apart through it or by checking the row count.
    if (!r.item) copy_cut(name, size, r.name, r.name_len);
    return r.item;
}

void holvan_runtime_ui_page_title(const HolvanRuntimeUi* ui, char* buf, size_t size) {
    if (!buf || size == 0) return;
    buf[0] = '\0';
    if (!ui || ui->section >= ui->section_count || size <= 4) return;
    const size_t room = size - 4;  // bytes usable, terminator included
    size_t len = 0;
    auto put = [&](const char* s, size_t n) {
        // Text stops at room - 1 bytes, which leaves space for the terminator. A 16-byte buffer
        // has room 12 and holds at most 11 characters; a buffer of 4 bytes or fewer gets an empty
        // title.
        for (size_t i = 0; i < n && len + 1 < room; ++i) buf[len++] = s[i];
    };
    const char* name = ui->sections[ui->section];
    put(name, std::strlen(name));
    // Each folder component is added after " > ", so section "Video" with folder "CRT/Masks" reads
    // "Video > CRT > Masks".
    for (const char* f = ui->folder; ui->folder[0] && *f;) {
        size_t n = first_component_len(f);
        put(" > ", 3);
        put(f, n);
        f += n;
        if (*f == '/') ++f;
    }
    buf[len] = '\0';
}

size_t holvan_runtime_ui_section_item_count(const HolvanRuntimeUi* ui, size_t section) {
    if (!ui || section >= ui->section_count) return 0;
    size_t n = 0;
    // Only items filed directly under the section are counted; those inside its folders are not.
    // holvan_runtime_ui_section_item uses the same test, so its valid indices run from 0 to this
    // count less one.
    for (size_t i = 0; i < ui->config.item_count; ++i)
        n += std::strcmp(item_path(ui->config.items[i]), ui->sections[section]) == 0;
    return n;
}

const HolvanRuntimeUiItem* holvan_runtime_ui_section_item(const HolvanRuntimeUi* ui, size_t section, size_t n) {
    if (!ui || section >= ui->section_count) return nullptr;
    for (size_t i = 0; i < ui->config.item_count; ++i) {
        if (std::strcmp(item_path(ui->config.items[i]), ui->sections[section]) != 0) continue;
        if (n-- == 0) return &ui->config.items[i];
    }
    return nullptr;
}

// ---- Views ----

size_t holvan_runtime_ui_view_row_count(const HolvanRuntimeUi* ui) {
    if (!ui) return 0;
    return ui->in_section ? page_row_count(ui) : ui->section_count;
}

size_t holvan_runtime_ui_view_selected_row(const HolvanRuntimeUi* ui) {
    if (!ui) return 0;
    return ui->in_section ? ui->row : ui->section;
}

int holvan_runtime_ui_view_row(const HolvanRuntimeUi* ui, size_t index, HolvanRuntimeUiRow* out) {
    if (!ui || !out) return 0;
    // Zeroing first means that section and folder rows have a null item and an empty value, and
    // that a failed lookup leaves no old data in `out`.
    std::memset(out, 0, sizeof *out);
    if (!ui->in_section) {
        if (index >= ui->section_count) return 0;
        copy_text(out->label, sizeof out->label, ui->sections[index]);
        out->enabled = 1;
        return 1;
    }
    PageRow r{};
    if (!page_row(ui, index, r)) return 0;
    if (!r.item) {
        copy_cut(out->label, sizeof out->label, r.name, r.name_len);
        out->enabled = 1;
        return 1;
    }
    out->item = r.item;
    copy_text(out->label, sizeof out->label, r.item->label);
    out->enabled = holvan_runtime_ui_item_enabled(ui, r.item);
    value_text(ui, r.item, out->value, sizeof out->value);
    return 1;
}

// ---- Values ----

int holvan_runtime_ui_item_enabled(const HolvanRuntimeUi* ui, const HolvanRuntimeUiItem* item) {
    if (!ui || !item) return 0;
    // The window size means nothing while the picture fills the screen.
    if (key_is(item, "display.window_scale")) {
        // The fullscreen item's value is read directly, not its enabled state, so this cannot
        // recurse. A non-zero value disables the row without asking the callback. If the value
        // cannot be read, the callback decides.
        for (size_t i = 0; i < ui->config.item_count; ++i) {
            const HolvanRuntimeUiItem* other = &ui->config.items[i];
            int32_t v = 0;
            if (key_is(other, "display.fullscreen") && holvan_runtime_ui_current_value(ui, other, &v) && v != 0)
                return 0;
        }
    }
    return ui->config.enabled ? (ui->config.enabled(ui->config.user, item) ? 1 : 0) : 1;
}

int holvan_runtime_ui_current_value(const HolvanRuntimeUi* ui, const HolvanRuntimeUiItem* item, int32_t* out) {
    if (!ui || !item || !out || !ui->config.get_value) return 0;
    return ui->config.get_value(ui->config.user, item, out) ? 1 : 0;
}

void holvan_runtime_ui_adjust_current(HolvanRuntimeUi* ui, int delta, int activate, int repeat) {
    if (!ui || !ui->in_section) return;
    PageRow r{};
    if (!page_row(ui, ui->row, r)) return;
    if (!r.item) {
        if (activate && !repeat && ui->folder_depth < HOLVAN_RUNTIME_UI_MAX_FOLDER_DEPTH)
            holvan_runtime_ui_enter_folder(ui, ui->row);
        return;
    }
    const HolvanRuntimeUiItem* item = r.item;
    if (!holvan_runtime_ui_item_enabled(ui, item)) return;
    switch (item->kind) {
    case HOLVAN_RUNTIME_UI_ACTION: {
        if (!activate || repeat) return;
        const char* confirm = confirm_text_of(ui, item);
        // The first press shows the prompt and arms the item. A second press on the same item runs
        // the action only while that prompt is still showing; otherwise it prompts again.
        if (confirm && !(ui->confirm_item == item && status_showing(ui))) {
            show_status(ui, confirm, HOLVAN_RUNTIME_UI_STATUS_FRAMES);
            ui->confirm_item = item;
            return;
        }
        ui->confirm_item = nullptr;
        // An action that returns 0 keeps whatever status it set itself, such as an error message.
        if (ui->config.action && ui->config.action(ui->config.user, item))
            show_status(ui, "Done", HOLVAN_RUNTIME_UI_NOTE_FRAMES);
        return;
    }
    case HOLVAN_RUNTIME_UI_TEXT:
        if (!activate || repeat) return;
        // The edit buffer is filled with the stored text before editing is switched on, so editing
        // begins from the current value.
        holvan_runtime_ui_current_text(ui, item, ui->text, sizeof ui->text);
        ui->text_editing = 1;
        return;
    default: {
        int32_t value = 0, next = 0;
        if (!ui->config.set_value || delta == 0 || !holvan_runtime_ui_current_value(ui, item, &value)) return;
        // An unchanged value is not written. Holding right on a range already at its maximum
        // therefore gives neither a "Saved" note nor a call to `changed`.
        if (!stepped_value(item, value, delta > 0, repeat, next) || next == value) return;
        if (!ui->config.set_value(ui->config.user, item, next)) return;
        show_status(ui, "Saved", HOLVAN_RUNTIME_UI_NOTE_FRAMES);
        if (ui->config.changed) ui->config.changed(ui->config.user);
        return;
    }
    }
}

// ---- Text ----

void holvan_runtime_ui_current_text(const HolvanRuntimeUi* ui, const HolvanRuntimeUiItem* item, char* buf,
                                    size_t size) {
    if (!buf || size == 0) return;
    buf[0] = '\0';
    if (!ui || !item || !ui->config.get_text) return;
    // A failed read discards whatever the callback wrote. The last byte is then set to zero, so
    // the result is terminated even if the callback filled the whole buffer.
    if (!ui->config.get_text(ui->config.user, item, buf, size)) buf[0] = '\0';
    buf[size - 1] = '\0';
}

int holvan_runtime_ui_commit_text(HolvanRuntimeUi* ui, const HolvanRuntimeUiItem* item, const char* text) {
    if (!ui || !item || !ui->config.set_text || !ui->config.set_text(ui->config.user, item, text ? text : ""))
        return 0;
    show_status(ui, "Saved", HOLVAN_RUNTIME_UI_NOTE_FRAMES);
    if (ui->config.changed) ui->config.changed(ui->config.user);
    return 1;
}

int holvan_runtime_ui_wants_text_input(const HolvanRuntimeUi* ui) { return ui && ui->open && ui->text_editing ? 1 : 0; }

// ---- Status and confirmation ----

void holvan_runtime_ui_set_status(HolvanRuntimeUi* ui, const char* text) {
    if (!ui) return;
    copy_text(ui->status, sizeof ui->status, text);
    ui->status_fade = 0.0f;
    // A new message replaces the confirmation prompt, so the pending confirmation has to go too; a
    // press could otherwise confirm something no longer on screen.
    ui->confirm_item = nullptr;
    ui->status_frames = ui->status[0] ? HOLVAN_RUNTIME_UI_STATUS_FRAMES : 0;
}

int holvan_runtime_ui_confirm(HolvanRuntimeUi* ui, const HolvanRuntimeUiItem* item, const char* text) {
    if (!ui) return 0;
    // The first call shows the prompt, arms the item and returns 0. A repeated call for the same
    // key while the prompt is showing disarms it and returns 1. A different key starts over with
    // its own prompt.
    if (ui->confirm_item && same_key(ui->confirm_item, item) && status_showing(ui)) {
        ui->confirm_item = nullptr;
        return 1;
    }
    show_status(ui, text ? text : "Press again to confirm", HOLVAN_RUNTIME_UI_STATUS_FRAMES);
    // Assigned after show_status, which clears it. A null item leaves nothing armed, so it can
    // never be confirmed.
    ui->confirm_item = item;
    return 0;
}

// ---- Backdrop and toast ----

void holvan_runtime_ui_set_backdrop(HolvanRuntimeUi* ui, float dim, float opacity) {
    if (!ui) return;
    auto clamp01 = [](float v) { return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; };  // NaN gives 0
    ui->backdrop_dim = clamp01(dim);
    ui->backdrop_opacity = clamp01(opacity);
}

void holvan_runtime_ui_set_toast(HolvanRuntimeUi* ui, const char* title, const char* body) {
    if (!ui) return;
    // Null text is copied as empty, so passing null for both title and body hides the toast.
    copy_text(ui->toast_title, sizeof ui->toast_title, title);
    copy_text(ui->toast_body, sizeof ui->toast_body, body);
}

int holvan_runtime_ui_toast_visible(const HolvanRuntimeUi* ui) {
    return ui && (ui->toast_title[0] || ui->toast_body[0]) ? 1 : 0;
}

}  // extern "C"
