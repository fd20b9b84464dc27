// The runtime menu model: sections and folders from item paths (first-seen order, bad paths on no
// page, depth and length limits), navigation (wraparound, skipping disabled rows, back out of
// folders), stepping values (toggles, ranges, choices with and without value tables), the window
// scale rule, the two-press confirmation, the status limit, open/close reports, the row view and
// null inputs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "runtime/ui/runtime_ui.h"

namespace {

// The host side of a model: values by key, and a record of the calls made.
struct Host {
    // Keyed by item key. A key missing here makes get_value fail, which is how a test stands for a
    // value the host can't read; a stored 0 is a readable value.
    std::map<std::string, int32_t> values;
    std::map<std::string, std::string> texts;
    std::map<std::string, bool> disabled;
    // The call logs keep order and repeats, so a test can prove that a call was made exactly once
    // or not at all. The entries in sets read "key=value", such as "r=55".
    std::vector<std::string> sets, actions, enabled_asks;
    std::vector<int> visibility;
    int changed = 0;
    // Makes set_value report failure, but only after the attempt has been logged.
    bool refuse_sets = false;

    static Host& of(void* user) { return *static_cast<Host*>(user); }
    // A std::string can't be built from a null pointer, so a null key gets a printable name
    // instead.
    static std::string key(const HolvanRuntimeUiItem* item) { return item->key ? item->key : "(null)"; }

    static int get_value(void* user, const HolvanRuntimeUiItem* item, int32_t* out) {
        // Looks up with find, not operator[], because operator[] would insert a 0 and turn an
        // unknown value into a known one. On failure *out is left untouched.
        auto& v = of(user).values;
        auto it = v.find(key(item));
        if (it == v.end()) return 0;
        *out = it->second;
        return 1;
    }
    static int set_value(void* user, const HolvanRuntimeUiItem* item, int32_t value) {
        Host& h = of(user);
        // Logged before the refusal check, so a refused value still shows up in sets while values
        // keeps the old number.
        h.sets.push_back(key(item) + "=" + std::to_string(value));
        if (h.refuse_sets) return 0;
        h.values[key(item)] = value;
        return 1;
    }
    static int action(void* user, const HolvanRuntimeUiItem* item) {
        of(user).actions.push_back(key(item));
        return 1;
    }
    static int enabled(void* user, const HolvanRuntimeUiItem* item) {
        Host& h = of(user);
        h.enabled_asks.push_back(key(item));
        // operator[] adds a missing key as false, so an item no test has mentioned counts as
        // enabled.
        return h.disabled[key(item)] ? 0 : 1;
    }
    static void on_changed(void* user) { of(user).changed++; }
    static void on_visibility(void* user, int open) { of(user).visibility.push_back(open); }
    static int get_text(void* user, const HolvanRuntimeUiItem* item, char* buf, size_t size) {
        auto& t = of(user).texts;
        auto it = t.find(key(item));
        if (it == t.end()) return 0;
        // snprintf cuts the text to size - 1 characters and always terminates it, so "Whirl" into
        // 4 bytes gives "Whi".
        std::snprintf(buf, size, "%s", it->second.c_str());
        return 1;
    }
    static int set_text(void* user, const HolvanRuntimeUiItem* item, const char* text) {
        of(user).texts[key(item)] = text;
        return 1;
    }

    // Wires every callback to this Host through the user pointer and borrows the items' storage.
    // The model hands back pointers into that array (tests compare them with &items[n]), so the
    // vector must neither grow nor go away while the model lives. The same holds for the Host,
    // since destroying an open menu still calls visibility.
    HolvanRuntimeUiConfig config(const std::vector<HolvanRuntimeUiItem>& items, uint8_t row_flags = 0) {
        HolvanRuntimeUiConfig c{};
        c.title = "Game menu";
        c.items = items.data();
        c.item_count = items.size();
        c.user = this;
        c.get_value = get_value;
        c.set_value = set_value;
        c.action = action;
        c.enabled = enabled;
        c.changed = on_changed;
        c.visibility = on_visibility;
        c.get_text = get_text;
        c.set_text = set_text;
        c.row_flags = row_flags;
        return c;
    }
};

// The label is the key, so row lists can be compared with keys directly. The defaults of 0 to 1 in
// steps of 1 suit a toggle; strings are stored as pointers, so the caller must keep them alive.
HolvanRuntimeUiItem item(const char* key, const char* path, int32_t kind, int32_t min = 0, int32_t max = 1,
                         int32_t step = 1) {
    HolvanRuntimeUiItem it{};
    it.key = key;
    it.path = path;
    it.label = key;
    it.kind = kind;
    it.min = min;
    it.max = max;
    it.step = step;
    return it;
}

// The labels of the rows the model shows now, folders marked with a trailing "/".
std::vector<std::string> rows(const HolvanRuntimeUi* ui) {
    std::vector<std::string> out;
    for (size_t i = 0; i < holvan_runtime_ui_view_row_count(ui); ++i) {
        // Inside a section, a row without an item is a folder. The in_section test keeps the rows
        // of the section list free of the slash.
        HolvanRuntimeUiRow r;
        // EXPECT rather than ASSERT, because a fatal assertion returns without a value and so
        // can't be used in a function that returns a vector.
        EXPECT_EQ(holvan_runtime_ui_view_row(ui, i, &r), 1);
        out.push_back(std::string(r.label) + (r.item || !ui->in_section ? "" : "/"));
    }
    return out;
}

// Owns one model and destroys it on leaving the scope, also when an ASSERT ends the test early.
// Declare it after the Host and the items, so that it goes first and the visibility report of a
// menu still open reaches a living Host. Copying is deleted because two owners would destroy the
// same model twice.
struct Model {
    HolvanRuntimeUi* ui;
    explicit Model(HolvanRuntimeUi* u) : ui(u) {}
    ~Model() { holvan_runtime_ui_destroy(ui); }
    Model(const Model&) = delete;
    Model& operator=(const Model&) = delete;
};

// Sends a press, never a release, and drops the result; tests that need either one call
// holvan_runtime_ui_handle_input themselves.
void press(HolvanRuntimeUi* ui, int input, int repeat = 0) { holvan_runtime_ui_handle_input(ui, input, 1, repeat); }

using V = std::vector<std::string>;

}  // namespace

// Builds one item list that mixes good and malformed paths, then walks down into the deepest
// folder and back out, checking the visible rows and the stored position at each stop.
TEST(RuntimeMenuModel, SectionsAndFoldersComeFromThePaths) {
    Host h;
    // The order matters. "s.null" comes before "a.vol", which puts Settings ahead of Audio, and
    // "d.col" sits between the two Advanced items, which puts its folder row between them.
    // "bad.only" is the only item naming Hidden, so a section of that name would give away an
    // accepted bad path.
    std::vector<HolvanRuntimeUiItem> items = {
        item("d.top", "Display", HOLVAN_RUNTIME_UI_TOGGLE),
        item("d.adv", "Display/Advanced", HOLVAN_RUNTIME_UI_TOGGLE),
        item("d.col", "Display/Advanced/Colour", HOLVAN_RUNTIME_UI_TOGGLE),
        item("d.adv2", "Display/Advanced", HOLVAN_RUNTIME_UI_TOGGLE),
        item("bad.lead", "/Display", HOLVAN_RUNTIME_UI_TOGGLE),
        item("bad.double", "Display//Advanced", HOLVAN_RUNTIME_UI_TOGGLE),
        item("bad.trail", "Display/", HOLVAN_RUNTIME_UI_TOGGLE),
        item("bad.only", "/Hidden", HOLVAN_RUNTIME_UI_TOGGLE),
        item("s.null", nullptr, HOLVAN_RUNTIME_UI_ACTION),
        item("a.vol", "Audio", HOLVAN_RUNTIME_UI_RANGE, 0, 100),
        item("s.empty", "", HOLVAN_RUNTIME_UI_ACTION),
    };
    HolvanRuntimeUiConfig cfg = h.config(items);
    Model m(holvan_runtime_ui_create(&cfg));
    HolvanRuntimeUi* ui = m.ui;
    ASSERT_TRUE(ui);
    holvan_runtime_ui_open(ui);
    EXPECT_EQ(rows(ui), (V{"Display", "Settings", "Audio"})) << "first-seen order; bad paths make no section";

    holvan_runtime_ui_enter_section(ui, 0);
    EXPECT_EQ(rows(ui), (V{"d.top", "Advanced/"})) << "one folder row for two items below it";
    // Moves from row 0, "d.top", to row 1, the Advanced folder, so that accept enters the folder
    // instead of toggling an item. These two row numbers are what the back presses must restore
    // later.
    press(ui, HOLVAN_RUNTIME_UI_INPUT_DOWN);
    press(ui, HOLVAN_RUNTIME_UI_INPUT_ACCEPT);
    EXPECT_EQ(rows(ui), (V{"d.adv", "Colour/", "d.adv2"}));
    EXPECT_EQ(holvan_runtime_ui_page_entry_count(ui), 3u);
    // Starts as "x" so that the check for "Colour" proves the call wrote the name.
    char name[16] = "x";
    // A folder row returns null and fills in its name, and an index past the end returns null as
    // well. The null alone doesn't tell them apart; the entry count of 3 does.
    EXPECT_EQ(holvan_runtime_ui_page_entry(ui, 1, name, sizeof name), nullptr);
    EXPECT_STREQ(name, "Colour");
    EXPECT_EQ(holvan_runtime_ui_page_entry(ui, 3, name, sizeof name), nullptr);
    ASSERT_EQ(holvan_runtime_ui_enter_folder(ui, 1), 1);
    EXPECT_EQ(rows(ui), (V{"d.col"}));
    // The stored folder path is relative to the section, so "Display" is not part of it; only the
    // page title puts it in front.
    EXPECT_STREQ(ui->folder, "Advanced/Colour");
    char title[64];
    holvan_runtime_ui_page_title(ui, title, sizeof title);
    EXPECT_STREQ(title, "Display > Advanced > Colour");
    // The cut doesn't fill the buffer: "Display >" is 9 characters and takes 10 of the 14 bytes
    // with its terminator, where a plain cut would have given the 13 characters "Display > Adv".
    holvan_runtime_ui_page_title(ui, title, 14);
    EXPECT_STREQ(title, "Display >") << "cut with 4 bytes to spare";
    EXPECT_EQ(holvan_runtime_ui_enter_folder(ui, 0), 0) << "an item row is no folder";

    // Back restores each parent's row, then leaves the section, then closes.
    press(ui, HOLVAN_RUNTIME_UI_INPUT_BACK);
    // Row 1 is where Colour stood in the Advanced page. The next back gives row 1 again, this time
    // the place of Advanced in the section's own page.
    EXPECT_EQ(ui->row, 1u);
    EXPECT_STREQ(ui->folder, "Advanced");
    press(ui, HOLVAN_RUNTIME_UI_INPUT_BACK);
    EXPECT_EQ(ui->row, 1u);
    EXPECT_EQ(ui->folder_depth, 0u);
    press(ui, HOLVAN_RUNTIME_UI_INPUT_BACK);
    // Leaving the section is a step of its own: at folder depth 0 the menu is still in the
    // section, and only this third back shows the section list.
    EXPECT_EQ(ui->in_section, 0u);
    EXPECT_EQ(holvan_runtime_ui_view_selected_row(ui), 0u) << "the section used last stays selected";
    press(ui, HOLVAN_RUNTIME_UI_INPUT_BACK);
    EXPECT_EQ(holvan_runtime_ui_is_open(ui), 0);

    // The menu is closed by now, so these queries work from the items alone and don't need an open
    // page.
    EXPECT_EQ(holvan_runtime_ui_section_item_count(ui, 1), 2u) << "null and empty paths are Settings";
    // Compares addresses: the model returns the caller's own item, not a copy. Index 10 is
    // "s.empty", the second Settings item after "s.null".
    EXPECT_EQ(holvan_runtime_ui_section_item(ui, 1, 1), &items[10]);
    EXPECT_EQ(holvan_runtime_ui_section_item_count(ui, 0), 1u) << "only the items at the section's top";
    EXPECT_EQ(holvan_runtime_ui_section_item(ui, 0, 1), nullptr);
    // Opening by section name also opens a closed menu and goes straight to the section's rows,
    // past the section list.
    EXPECT_EQ(holvan_runtime_ui_open_section(ui, "Audio"), 1);
    EXPECT_EQ(holvan_runtime_ui_is_open(ui), 1);
    EXPECT_EQ(rows(ui), (V{"a.vol"}));
    EXPECT_EQ(holvan_runtime_ui_open_section(ui, "Hidden"), 0);
}

TEST(RuntimeMenuModel, FolderDepthAndPathLengthAreLimited) {
    Host h;
    const std::string long_name(185, 'x');
    // Section S followed by nine folders, one more than can be entered. Each page on the way holds
    // a single folder row, so row 0 is always the next step down.
    const std::string deep = "S/1/2/3/4/5/6/7/8/9";
    // Named strings, because the items keep only the c_str() pointers and a temporary would leave
    // them dangling. Both paths share the 185-character folder and differ by one character in the
    // last one, to land on either side of the length limit.
    const std::string fits = "W/" + long_name + "/abcde", wide = "W/" + long_name + "/abcdef";
    std::vector<HolvanRuntimeUiItem> items = {item("deep", deep.c_str(), HOLVAN_RUNTIME_UI_TOGGLE),
                                              item("fits", fits.c_str(), HOLVAN_RUNTIME_UI_TOGGLE),
                                              item("wide", wide.c_str(), HOLVAN_RUNTIME_UI_TOGGLE)};
    HolvanRuntimeUiConfig cfg = h.config(items);
    Model m(holvan_runtime_ui_create(&cfg));
    HolvanRuntimeUi* ui = m.ui;
    holvan_runtime_ui_open_section(ui, "S");
    for (int depth = 1; depth <= 8; ++depth) ASSERT_EQ(holvan_runtime_ui_enter_folder(ui, 0), 1) << depth;
    EXPECT_EQ(holvan_runtime_ui_enter_folder(ui, 0), 0) << "depth 8 is the limit";
    // Accept on the folder row must respect the same limit as the direct call, and leave depth and
    // path as they were.
    press(ui, HOLVAN_RUNTIME_UI_INPUT_ACCEPT);
    EXPECT_EQ(ui->folder_depth, 8u);
    EXPECT_STREQ(ui->folder, "1/2/3/4/5/6/7/8");

    // Works from deep inside another section: the old folder path is dropped, so row 0 here is the
    // long folder of W.
    holvan_runtime_ui_open_section(ui, "W");
    ASSERT_EQ(holvan_runtime_ui_enter_folder(ui, 0), 1) << "185 characters";
    // Row 1 is "abcdef". The refusal has to leave the path whole, which the length of 185 on the
    // next check shows, so that row 0 can still be entered from the same page.
    EXPECT_EQ(holvan_runtime_ui_enter_folder(ui, 1), 0) << "185 + 1 + 6 = 192 passes 191";
    EXPECT_EQ(std::strlen(ui->folder), 185u);
    ASSERT_EQ(holvan_runtime_ui_enter_folder(ui, 0), 1) << "185 + 1 + 5 = 191 fits";
    EXPECT_EQ(std::strlen(ui->folder), 191u);
    // 191 characters and the terminator at index 191 make 192 bytes in use.
    EXPECT_EQ(ui->folder[191], '\0');
}

// Runs one page of rows through each case: enter it, go up once, return to the start, go down
// twice. Entering matters too, since with the skip flag the first selected row is the first
// enabled one.
TEST(RuntimeMenuModel, SelectionWrapsAndSkipsDisabledRows) {
    struct Case {
        const char* name;
        uint8_t row_flags;
        std::vector<std::string> disabled;
        size_t first;         // row selected on entering
        size_t after_up;      // from there
        size_t after_2_down;  // from there
    };
    // Rows 0 to 3 are r0 to r3 and row 4 is the folder. In "skip", up from 1 passes disabled row 0
    // and wraps to 4, while two downs pass 2, stop at 3, then reach 4. With r3 disabled as well,
    // the first down lands on 4 and the second wraps past 0 to 1.
    const Case cases[] = {
        {"plain", 0, {}, 0, 4, 2},
        {"disabled rows are selectable without the flag", 0, {"r0", "r2"}, 0, 4, 2},
        {"skip", HOLVAN_RUNTIME_UI_ROW_SKIP_DISABLED, {"r0", "r2"}, 1, 4, 4},
        {"the folder row counts as enabled", HOLVAN_RUNTIME_UI_ROW_SKIP_DISABLED, {"r0", "r2", "r3"}, 1, 4, 1},
        {"all disabled: the selection stays", HOLVAN_RUNTIME_UI_ROW_SKIP_DISABLED, {"r0", "r1", "r2", "r3", "f"}, 0, 0, 0},
    };
    for (const Case& c : cases) {
        Host h;
        for (const auto& k : c.disabled) h.disabled[k] = true;
        // A folder row counts as enabled whatever is inside it, so a page holding one can't be all
        // disabled. The case with five disabled keys therefore moves "f" to section Q, which
        // leaves P with four item rows and nowhere to go.
        std::vector<HolvanRuntimeUiItem> items = {
            item("r0", "P", HOLVAN_RUNTIME_UI_TOGGLE), item("r1", "P", HOLVAN_RUNTIME_UI_TOGGLE),
            item("r2", "P", HOLVAN_RUNTIME_UI_TOGGLE), item("r3", "P", HOLVAN_RUNTIME_UI_TOGGLE),
            item("f", c.disabled.size() == 5 ? "Q" : "P/Sub", HOLVAN_RUNTIME_UI_TOGGLE)};
        HolvanRuntimeUiConfig cfg = h.config(items, c.row_flags);
        Model m(holvan_runtime_ui_create(&cfg));
        HolvanRuntimeUi* ui = m.ui;
        holvan_runtime_ui_open(ui);
        press(ui, HOLVAN_RUNTIME_UI_INPUT_ACCEPT);
        EXPECT_EQ(ui->row, c.first) << c.name;
        const size_t start = ui->row;
        press(ui, HOLVAN_RUNTIME_UI_INPUT_UP);
        EXPECT_EQ(ui->row, c.after_up) << c.name;
        // Puts the selection back so that the two downs don't depend on where up ended.
        ui->row = start;
        press(ui, HOLVAN_RUNTIME_UI_INPUT_DOWN);
        press(ui, HOLVAN_RUNTIME_UI_INPUT_DOWN);
        EXPECT_EQ(ui->row, c.after_2_down) << c.name;
    }

    // The section list wraps too.
    Host h;
    std::vector<HolvanRuntimeUiItem> items = {item("a", "A", 0), item("b", "B", 0), item("c", "C", 0)};
    HolvanRuntimeUiConfig cfg = h.config(items);
    Model m(holvan_runtime_ui_create(&cfg));
    holvan_runtime_ui_open(m.ui);
    press(m.ui, HOLVAN_RUNTIME_UI_INPUT_UP);
    EXPECT_EQ(holvan_runtime_ui_view_selected_row(m.ui), 2u);
    press(m.ui, HOLVAN_RUNTIME_UI_INPUT_DOWN);
    EXPECT_EQ(holvan_runtime_ui_view_selected_row(m.ui), 0u);
}

// Each case gets a fresh Host and a model with a single item, sends one input and checks what
// reached the host: at most one set_value call, with changed and the "Saved" status following it.
TEST(RuntimeMenuModel, StepsTogglesRangesAndChoices) {
    static const char* const kLabels[] = {"Low", "Mid", "High"};
    static const int32_t kValues[] = {10, 20, 40};
    HolvanRuntimeUiItem toggle = item("t", "P", HOLVAN_RUNTIME_UI_TOGGLE);
    HolvanRuntimeUiItem range = item("r", "P", HOLVAN_RUNTIME_UI_RANGE, 0, 100, 5);
    // A step of 0 would never move the value, so it is taken as 1 and 3 becomes 4.
    HolvanRuntimeUiItem range0 = item("r0", "P", HOLVAN_RUNTIME_UI_RANGE, 1, 8, 0);
    // Has no labels or value table, so the choice runs over the numbers 1 to 4 and wraps at both
    // ends, unlike a range, which stops at them.
    HolvanRuntimeUiItem choice = item("c", "P", HOLVAN_RUNTIME_UI_CHOICE, 1, 4);
    HolvanRuntimeUiItem table = item("v", "P", HOLVAN_RUNTIME_UI_CHOICE, 0, 2);
    table.choices = kLabels;
    // With a value table the host stores the table's value, not the index. From 20, at index 1,
    // right goes to index 2 and sets 40; the unlisted 33 is taken as index 0, so right sets 20.
    table.choice_values = kValues;
    table.choice_count = 3;
    struct Case {
        const char* name;
        const HolvanRuntimeUiItem* item;
        int32_t value;
        int input, repeat;
        // For instance, 97 + 5 = 102 is clamped to "r=100", while a range already at 100 gives ""
        // because the value wouldn't change.
        const char* set;  // the set_value call expected, or "" for none
    };
    const Case cases[] = {
        {"toggle on accept", &toggle, 0, HOLVAN_RUNTIME_UI_INPUT_ACCEPT, 0, "t=1"},
        {"toggle on left", &toggle, 1, HOLVAN_RUNTIME_UI_INPUT_LEFT, 0, "t=0"},
        {"toggle ignores a repeat", &toggle, 0, HOLVAN_RUNTIME_UI_INPUT_RIGHT, 1, ""},
        {"range steps", &range, 50, HOLVAN_RUNTIME_UI_INPUT_RIGHT, 1, "r=55"},
        {"range clamps", &range, 97, HOLVAN_RUNTIME_UI_INPUT_RIGHT, 0, "r=100"},
        {"range at max calls nothing", &range, 100, HOLVAN_RUNTIME_UI_INPUT_ACCEPT, 0, ""},
        {"range down clamps", &range, 3, HOLVAN_RUNTIME_UI_INPUT_LEFT, 0, "r=0"},
        {"step 0 counts as 1", &range0, 3, HOLVAN_RUNTIME_UI_INPUT_RIGHT, 0, "r0=4"},
        {"choice 4 -> 1 on right", &choice, 4, HOLVAN_RUNTIME_UI_INPUT_RIGHT, 0, "c=1"},
        {"choice 1 -> 4 on left", &choice, 1, HOLVAN_RUNTIME_UI_INPUT_LEFT, 0, "c=4"},
        {"table steps by index", &table, 20, HOLVAN_RUNTIME_UI_INPUT_RIGHT, 0, "v=40"},
        {"table wraps", &table, 40, HOLVAN_RUNTIME_UI_INPUT_RIGHT, 0, "v=10"},
        {"table wraps down", &table, 10, HOLVAN_RUNTIME_UI_INPUT_LEFT, 0, "v=40"},
        {"unknown value counts as the first", &table, 33, HOLVAN_RUNTIME_UI_INPUT_RIGHT, 0, "v=20"},
    };
    for (const Case& c : cases) {
        Host h;
        h.values[c.item->key] = c.value;
        std::vector<HolvanRuntimeUiItem> items = {*c.item};
        HolvanRuntimeUiConfig cfg = h.config(items);
        Model m(holvan_runtime_ui_create(&cfg));
        holvan_runtime_ui_open_section(m.ui, "P");
        press(m.ui, c.input, c.repeat);
        // Compares the whole log, so a second call or an unexpected one fails as surely as a
        // missing one.
        EXPECT_EQ(h.sets, c.set[0] ? V{c.set} : V{}) << c.name;
        EXPECT_EQ(h.changed, c.set[0] ? 1 : 0) << c.name;
        EXPECT_STREQ(m.ui->status, c.set[0] ? "Saved" : "") << c.name;
        EXPECT_EQ(m.ui->status_frames, c.set[0] ? 90u : 0u) << c.name;
    }

    // A refused value, an unreadable value and a missing set_value change nothing.
    Host h;
    std::vector<HolvanRuntimeUiItem> items = {range};
    HolvanRuntimeUiConfig cfg = h.config(items);
    Model m(holvan_runtime_ui_create(&cfg));
    holvan_runtime_ui_open_section(m.ui, "P");
    // "r" has no value yet, so the step stops at the failed read and never reaches set_value. Once
    // 5 is stored, the next press does try 5 + 5 = 10, and the refusal then holds back both
    // changed and the status.
    press(m.ui, HOLVAN_RUNTIME_UI_INPUT_RIGHT);
    EXPECT_TRUE(h.sets.empty()) << "get_value failed";
    h.values["r"] = 5;
    h.refuse_sets = true;
    press(m.ui, HOLVAN_RUNTIME_UI_INPUT_RIGHT);
    EXPECT_EQ(h.sets, V{"r=10"});
    EXPECT_EQ(h.changed, 0);
    EXPECT_STREQ(m.ui->status, "");
}

// The rule belongs to the model and goes by the item keys: any nonzero "display.fullscreen"
// disables "display.window_scale" before the host is asked. A fullscreen value that can't be read
// doesn't disable it.
TEST(RuntimeMenuModel, WindowScaleIsDisabledWhileFullscreen) {
    std::vector<HolvanRuntimeUiItem> items = {item("display.fullscreen", "Display", HOLVAN_RUNTIME_UI_CHOICE, 0, 2),
                                              item("display.window_scale", "Display", HOLVAN_RUNTIME_UI_RANGE, 1, 8)};
    struct Case {
        int32_t fullscreen;
        bool known;
        int enabled;
        // Whether the host's enabled callback is reached; false when the model settles the answer
        // itself.
        bool asked;
    };
    for (const Case c : {Case{0, true, 1, true}, Case{1, true, 0, false}, Case{2, true, 0, false},
                         Case{0, false, 1, true}}) {
        Host h;
        if (c.known) h.values["display.fullscreen"] = c.fullscreen;
        h.values["display.window_scale"] = 2;
        HolvanRuntimeUiConfig cfg = h.config(items);
        Model m(holvan_runtime_ui_create(&cfg));
        EXPECT_EQ(holvan_runtime_ui_item_enabled(m.ui, &items[1]), c.enabled) << c.fullscreen;
        // Checked before the section is opened, because later calls may ask the host again and the
        // count must cover just the one query above.
        EXPECT_EQ(h.enabled_asks.size(), c.asked ? 1u : 0u) << c.fullscreen;
        // Stepping a disabled row does nothing.
        holvan_runtime_ui_open_section(m.ui, "Display");
        // Selects the window scale row directly, without the skip flag, so a disabled row can be
        // the current one when right is pressed. Enabled, 2 steps to 3; disabled, it stays 2.
        m.ui->row = 1;
        press(m.ui, HOLVAN_RUNTIME_UI_INPUT_RIGHT);
        EXPECT_EQ(h.values["display.window_scale"], c.enabled ? 3 : 2) << c.fullscreen;
    }
}

// Covers both ways to a confirmation: the texts set per item, which accept checks before running
// an action, and holvan_runtime_ui_confirm, which a caller asks directly.
TEST(RuntimeMenuModel, ConfirmTextsNeedTwoPresses) {
    Host h;
    std::vector<HolvanRuntimeUiItem> items = {item("quit", "System", HOLVAN_RUNTIME_UI_ACTION),
                                              item("launcher", "System", HOLVAN_RUNTIME_UI_ACTION),
                                              item("resume", "System", HOLVAN_RUNTIME_UI_ACTION)};
    HolvanRuntimeUiConfig cfg = h.config(items);
    Model m(holvan_runtime_ui_create(&cfg));
    HolvanRuntimeUi* ui = m.ui;
    // One entry per item in item order. calloc leaves the third entry null, so "resume" has no
    // text and needs no second press. The test doesn't free the array after handing it over.
    ui->confirm_texts = static_cast<const char**>(std::calloc(3, sizeof(char*)));
    ui->confirm_texts[0] = "Press again to quit";
    ui->confirm_texts[1] = "Press again for the launcher";
    holvan_runtime_ui_open_section(ui, "System");

    press(ui, HOLVAN_RUNTIME_UI_INPUT_ACCEPT);
    EXPECT_STREQ(ui->status, "Press again to quit");
    EXPECT_EQ(ui->status_frames, 180u);
    EXPECT_TRUE(h.actions.empty());
    press(ui, HOLVAN_RUNTIME_UI_INPUT_ACCEPT, 1);
    EXPECT_TRUE(h.actions.empty()) << "a repeat runs nothing";
    // One frame left still counts as pending; the confirmation lapses only when the count reaches
    // 0.
    ui->status_frames = 1;  // the last frame of the text
    press(ui, HOLVAN_RUNTIME_UI_INPUT_ACCEPT);
    EXPECT_EQ(h.actions, V{"quit"});
    EXPECT_STREQ(ui->status, "Done");
    EXPECT_EQ(ui->status_frames, 90u);

    // Arming one, then pressing another arms that one instead.
    h.actions.clear();
    // The selection moves by writing row directly, so the only inputs between the two quit presses
    // are accepts. Only one item can be armed at a time, so arming the launcher replaces quit and
    // the return to row 0 has to arm quit afresh.
    ui->row = 0;
    press(ui, HOLVAN_RUNTIME_UI_INPUT_ACCEPT);
    ui->row = 1;
    press(ui, HOLVAN_RUNTIME_UI_INPUT_ACCEPT);
    EXPECT_STREQ(ui->status, "Press again for the launcher");
    ui->row = 0;
    press(ui, HOLVAN_RUNTIME_UI_INPUT_ACCEPT);
    EXPECT_TRUE(h.actions.empty()) << "quit was no longer armed";
    // Quit is the armed item at this point, yet with no frames left the press arms it again
    // instead of running it.
    ui->status_frames = 0;  // the text ran out
    press(ui, HOLVAN_RUNTIME_UI_INPUT_ACCEPT);
    EXPECT_TRUE(h.actions.empty()) << "an expired text arms again";
    EXPECT_EQ(ui->confirm_item, &items[0]);
    // An action without a text runs at once; left and right run nothing.
    ui->row = 2;
    press(ui, HOLVAN_RUNTIME_UI_INPUT_RIGHT);
    EXPECT_TRUE(h.actions.empty());
    press(ui, HOLVAN_RUNTIME_UI_INPUT_ACCEPT);
    EXPECT_EQ(h.actions, V{"resume"});

    // The callers' form: by key, the second call within the text's time says yes.
    HolvanRuntimeUiItem copy = items[2];
    EXPECT_EQ(holvan_runtime_ui_confirm(ui, &items[2], nullptr), 0);
    EXPECT_STREQ(ui->status, "Press again to confirm");
    // Asking about another item replaces the pending one, so this first call says no even though
    // the text of items[2] is still showing.
    EXPECT_EQ(holvan_runtime_ui_confirm(ui, &items[1], "other"), 0);
    EXPECT_EQ(holvan_runtime_ui_confirm(ui, &items[1], "other"), 1);
    EXPECT_EQ(holvan_runtime_ui_confirm(ui, &items[2], "x"), 0);
    EXPECT_EQ(holvan_runtime_ui_confirm(ui, &copy, "x"), 1) << "the same key";
    // Closing drops a pending confirmation and its text.
    EXPECT_EQ(holvan_runtime_ui_confirm(ui, &items[2], "x"), 0);
    holvan_runtime_ui_close(ui);
    EXPECT_EQ(ui->confirm_item, nullptr);
    EXPECT_STREQ(ui->status, "");
}

// Follows one menu through its life: status text while closed, opening, text editing, closing and
// destruction, with the visibility log growing by one entry for each real change.
TEST(RuntimeMenuModel, StatusOpenCloseAndTextEditing) {
    Host h;
    HolvanRuntimeUiItem name = item("name", "P", HOLVAN_RUNTIME_UI_TEXT);
    std::vector<HolvanRuntimeUiItem> items = {name};
    HolvanRuntimeUiConfig cfg = h.config(items);
    Model m(holvan_runtime_ui_create(&cfg));
    HolvanRuntimeUi* ui = m.ui;

    const std::string sixty(60, 'S');
    // 60 characters are cut to 47. A status set this way stays for 180 frames, against 90 for the
    // menu's own "Saved", and a null text clears it at once.
    holvan_runtime_ui_set_status(ui, sixty.c_str());
    EXPECT_EQ(std::strlen(ui->status), 47u);
    EXPECT_EQ(ui->status_frames, 180u);
    holvan_runtime_ui_set_status(ui, nullptr);
    EXPECT_EQ(ui->status_frames, 0u);

    // Closed: only a pressed, unrepeated toggle opens.
    EXPECT_EQ(holvan_runtime_ui_handle_input(ui, HOLVAN_RUNTIME_UI_INPUT_ACCEPT, 1, 0), 0);
    EXPECT_EQ(holvan_runtime_ui_handle_input(ui, HOLVAN_RUNTIME_UI_INPUT_TOGGLE, 1, 1), 0);
    EXPECT_EQ(holvan_runtime_ui_handle_input(ui, HOLVAN_RUNTIME_UI_INPUT_TOGGLE, 0, 0), 0);
    EXPECT_EQ(holvan_runtime_ui_handle_input(ui, HOLVAN_RUNTIME_UI_INPUT_TOGGLE, 1, 0), 1);
    EXPECT_EQ(h.visibility, (std::vector<int>{1}));
    holvan_runtime_ui_open(ui);
    EXPECT_EQ(h.visibility, (std::vector<int>{1})) << "opening an open menu reports nothing";
    EXPECT_EQ(holvan_runtime_ui_handle_input(ui, 7, 1, 0), 1) << "open: every input is the menu's";
    EXPECT_EQ(holvan_runtime_ui_handle_input(ui, HOLVAN_RUNTIME_UI_INPUT_TOGGLE, 0, 0), 1);
    EXPECT_EQ(holvan_runtime_ui_is_open(ui), 1);

    // Text: accept fills the editor from the host; a commit applies it.
    press(ui, HOLVAN_RUNTIME_UI_INPUT_ACCEPT);
    h.texts["name"] = "Kart";
    press(ui, HOLVAN_RUNTIME_UI_INPUT_ACCEPT);
    EXPECT_EQ(holvan_runtime_ui_wants_text_input(ui), 1);
    EXPECT_STREQ(ui->text, "Kart");
    HolvanRuntimeUiRow row;
    ASSERT_EQ(holvan_runtime_ui_view_row(ui, 0, &row), 1);
    EXPECT_STREQ(row.value, "Kart");
    // A commit goes through set_text and then, like an accepted step, reports changed once and
    // shows "Saved".
    EXPECT_EQ(holvan_runtime_ui_commit_text(ui, &items[0], "Whirl"), 1);
    EXPECT_EQ(h.texts["name"], "Whirl");
    EXPECT_STREQ(ui->status, "Saved");
    EXPECT_EQ(h.changed, 1);
    // Room for 3 characters and the terminator, so "Whirl" comes back as "Whi".
    char buf[4];
    holvan_runtime_ui_current_text(ui, &items[0], buf, sizeof buf);
    EXPECT_STREQ(buf, "Whi");

    press(ui, HOLVAN_RUNTIME_UI_INPUT_TOGGLE, 1);
    EXPECT_EQ(holvan_runtime_ui_is_open(ui), 1) << "a repeated toggle does not close";
    // Closing also ends the text editing, so the host isn't left collecting text for a menu that
    // is gone.
    press(ui, HOLVAN_RUNTIME_UI_INPUT_TOGGLE);
    EXPECT_EQ(holvan_runtime_ui_is_open(ui), 0);
    EXPECT_EQ(holvan_runtime_ui_wants_text_input(ui), 0);
    EXPECT_EQ(ui->text_editing, 0u);
    EXPECT_EQ(h.visibility, (std::vector<int>{1, 0}));

    // Destroying an open menu reports the close.
    holvan_runtime_ui_open(ui);
    holvan_runtime_ui_destroy(ui);
    // Model's destructor would otherwise destroy the same model a second time; a null pointer is
    // ignored.
    m.ui = nullptr;
    EXPECT_EQ(h.visibility, (std::vector<int>{1, 0, 1, 0}));
}

TEST(RuntimeMenuModel, RowValuesBackdropAndToast) {
    static const char* const kLabels[] = {"Windowed", "Borderless", "Exclusive"};
    Host h;
    HolvanRuntimeUiItem choice = item("c", "P", HOLVAN_RUNTIME_UI_CHOICE, 0, 2);
    // Labels without a value table: the value itself is the label's index, so 0 to 2 have a label,
    // and both 3 and -1 show "?".
    choice.choices = kLabels;
    choice.choice_count = 3;
    std::vector<HolvanRuntimeUiItem> items = {item("a", "P", HOLVAN_RUNTIME_UI_ACTION),
                                              item("t", "P", HOLVAN_RUNTIME_UI_TOGGLE),
                                              item("u", "P", HOLVAN_RUNTIME_UI_RANGE, 0, 9),
                                              choice,
                                              item("n", "P", HOLVAN_RUNTIME_UI_RANGE, -5, 5)};
    HolvanRuntimeUiConfig cfg = h.config(items);
    Model m(holvan_runtime_ui_create(&cfg));
    holvan_runtime_ui_open_section(m.ui, "P");
    struct Case {
        size_t row;
        int32_t value;  // INT32_MIN: unknown
        const char* text;
    };
    // The action row shows ">" whatever its value is. The last case shows that a negative number
    // in a range of -5 to 5 is a normal value, not an unknown one.
    const Case cases[] = {{0, 0, ">"},       {1, 1, "On"},        {1, 0, "Off"},        {2, INT32_MIN, "?"},
                          {3, 1, "Borderless"}, {3, 3, "?"}, {3, -1, "?"}, {4, -3, "-3"}};
    for (const Case& c : cases) {
        const char* key = items[c.row].key;
        if (c.value == INT32_MIN) {
            // Erasing makes get_value fail, which a stored number can't do. It's also needed
            // because all cases share one Host and an earlier value for the key would stay.
            h.values.erase(key);
        } else {
            h.values[key] = c.value;
        }
        HolvanRuntimeUiRow row;
        ASSERT_EQ(holvan_runtime_ui_view_row(m.ui, c.row, &row), 1);
        EXPECT_STREQ(row.value, c.text) << c.row << " " << c.value;
        EXPECT_EQ(row.item, &items[c.row]);
    }
    HolvanRuntimeUiRow row;
    // The page has five rows, 0 to 4, so 5 is the first index past the end.
    EXPECT_EQ(holvan_runtime_ui_view_row(m.ui, 5, &row), 0);

    EXPECT_FLOAT_EQ(m.ui->backdrop_dim, 150.0f / 255.0f);
    EXPECT_FLOAT_EQ(m.ui->backdrop_opacity, 1.0f);
    // Both numbers are clamped to 0 through 1, so 1.5 becomes 1 and -0.5 becomes 0. The limits are
    // exact floats, which is why plain equality is enough here.
    holvan_runtime_ui_set_backdrop(m.ui, 1.5f, -0.5f);
    EXPECT_EQ(m.ui->backdrop_dim, 1.0f);
    EXPECT_EQ(m.ui->backdrop_opacity, 0.0f);

    EXPECT_EQ(holvan_runtime_ui_toast_visible(m.ui), 0);
    const std::string body(400, 'b');
    // A body alone is enough to show the toast, and 400 characters are cut to 319. An empty title
    // with a null body hides it again.
    holvan_runtime_ui_set_toast(m.ui, nullptr, body.c_str());
    EXPECT_EQ(holvan_runtime_ui_toast_visible(m.ui), 1);
    EXPECT_EQ(std::strlen(m.ui->toast_body), 319u);
    holvan_runtime_ui_set_toast(m.ui, "", nullptr);
    EXPECT_EQ(holvan_runtime_ui_toast_visible(m.ui), 0);
}

TEST(RuntimeMenuModel, NullAndEmptyInputsAreIgnored) {
    HolvanRuntimeUiConfig cfg{};
    EXPECT_EQ(holvan_runtime_ui_create(nullptr), nullptr);
    EXPECT_EQ(holvan_runtime_ui_create(&cfg), nullptr);
    HolvanRuntimeUiItem one = item("k", "P", 0);
    // Items are now set but item_count is still 0, so this checks the count apart from the null
    // pointer above.
    cfg.items = &one;
    EXPECT_EQ(holvan_runtime_ui_create(&cfg), nullptr) << "zero items";

    // No callbacks at all: nothing reads, nothing breaks.
    cfg.item_count = 1;
    Model m(holvan_runtime_ui_create(&cfg));
    ASSERT_TRUE(m.ui);
    holvan_runtime_ui_open_section(m.ui, "P");
    for (int input = 0; input <= 6; ++input) press(m.ui, input);
    HolvanRuntimeUiRow row;
    // Opened again so that the row read below doesn't depend on where the run of inputs left the
    // menu.
    holvan_runtime_ui_open_section(m.ui, "P");
    ASSERT_EQ(holvan_runtime_ui_view_row(m.ui, 0, &row), 1);
    // Without get_value the value is unknown, which looks the same as a failed read.
    EXPECT_STREQ(row.value, "?");
    EXPECT_EQ(holvan_runtime_ui_commit_text(m.ui, &one, "x"), 0);

    // Every call below must accept a missing model: those with a result return 0, the others do
    // nothing.
    HolvanRuntimeUi* none = nullptr;
    holvan_runtime_ui_destroy(none);
    holvan_runtime_ui_open(none);
    holvan_runtime_ui_close(none);
    EXPECT_EQ(holvan_runtime_ui_is_open(none), 0);
    EXPECT_EQ(holvan_runtime_ui_handle_input(none, 0, 1, 0), 0);
    EXPECT_EQ(holvan_runtime_ui_open_section(none, "P"), 0);
    EXPECT_EQ(holvan_runtime_ui_enter_folder(none, 0), 0);
    EXPECT_EQ(holvan_runtime_ui_leave_folder(none), 0);
    EXPECT_EQ(holvan_runtime_ui_page_entry_count(none), 0u);
    EXPECT_EQ(holvan_runtime_ui_view_row_count(none), 0u);
    EXPECT_EQ(holvan_runtime_ui_view_row(none, 0, &row), 0);
    EXPECT_EQ(holvan_runtime_ui_view_row(m.ui, 0, nullptr), 0);
    EXPECT_EQ(holvan_runtime_ui_item_enabled(none, &one), 0);
    EXPECT_EQ(holvan_runtime_ui_confirm(none, &one, nullptr), 0);
    // Starts as "x" because the title call still has to write an empty string without a model, so
    // a caller never prints stale text.
    char buf[8] = "x";
    holvan_runtime_ui_page_title(none, buf, sizeof buf);
    EXPECT_STREQ(buf, "");
    holvan_runtime_ui_set_status(none, "x");
    holvan_runtime_ui_set_toast(none, "x", "y");
    holvan_runtime_ui_set_backdrop(none, 0, 0);
    holvan_runtime_ui_adjust_current(none, 1, 1, 0);
    EXPECT_EQ(holvan_runtime_ui_toast_visible(none), 0);
}
