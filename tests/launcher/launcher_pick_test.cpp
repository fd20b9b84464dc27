// The launcher's pickers: the extension rules of the desktop dialogs, pick routing (one callback on
// every road that finishes, none for a replaced request), the built-in browser on temp trees
// (filters, order, folder requests, relative names, overwrite, start folder, the listing cache)
// and folder URLs.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "launcher/model/launcher_model.h"
#include "launcher/ui/launcher_dir_url.h"
#include "launcher/ui/launcher_files.h"
#include "launcher/ui/launcher_pick.h"
#include "launcher/ui/launcher_portal.h"
#include "launcher_ui_drive.h"
#include "tests/support/switches.h"
#include "tests/support/test_files.h"

namespace fs = std::filesystem;

namespace {

void touch(const fs::path& p) { std::ofstream(p) << "x"; }

// Sets or clears an environment variable for one test and restores it after.
class EnvGuard {
public:
    EnvGuard(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) had_ = true, old_ = old;
        if (value) set_switch(name, value);
        else set_switch(name, nullptr);
    }
    ~EnvGuard() {
        if (had_) set_switch(name_, old_.c_str());
        else set_switch(name_, nullptr);
    }

private:
    const char* name_;
    bool had_ = false;
    std::string old_;
};

// A browser on the headless context with the result of its callback.
struct Browser {
    int calls = 0;
    bool got_null = false;
    std::string result;
    UiDrive ui{[](const LauncherTheme* th) {
        ImGui::Begin("browser");
        draw_builtin_rom_picker_contents(nullptr, th, false);
        ImGui::End();
    }};
    void open(int kind, std::vector<std::string> filters, const std::string& start, const char* name = "") {
        PickRequest r;
        r.kind = kind;
        r.filters = std::move(filters);
        r.filter_name = name;
        r.start_path = start;
        r.on_done = [this](const char* p) {
            ++calls;
            got_null = p == nullptr;
            result = p ? p : "";
        };
        open_builtin_picker(nullptr, std::move(r));
        ui.show();
    }
    std::vector<std::string> rows() const {
        std::vector<std::string> out;
        for (const PickerEntry& e : g_picker.entries) out.push_back((e.is_dir ? "[D]" : "") + fs::path(e.path).filename().string());
        return out;
    }
    // Sets the file field as if typed; the field lets go of the keyboard first, because an active
    // text field keeps its own copy of the text.
    void select(const std::string& text) {
        ImGui::ClearActiveID();
        std::snprintf(g_picker.selection, sizeof g_picker.selection, "%s", text.c_str());
    }
};

// These cases stand for a machine without a desktop portal: no session bus is reached.
class NoSessionBus : public ::testing::Environment {
public:
    void SetUp() override {
        set_switch("DBUS_SESSION_BUS_ADDRESS", nullptr);
        launcher_portal_recheck();
    }
};
const auto* const g_no_bus = ::testing::AddGlobalTestEnvironment(new NoSessionBus);

}  // namespace

TEST(NativeFileDialogs, ExtensionListAndCaption) {
    struct Case {
        std::vector<const char*> patterns;
        const char* name;
        const char* caption;
    } cases[] = {
        {{"*.cue", "*.CUE", "*.bin"}, nullptr, ".cue, .bin"},
        {{"*.cue", "*"}, nullptr, ".cue (other filenames also shown)"},
        {{"*"}, nullptr, "Any file"},
        {{}, nullptr, "Any file"},
        {{"*.cue", "*.bin"}, "Disc images", "Disc images (.cue, .bin)"},
        {{"cue", nullptr, ""}, nullptr, "cue"},
    };
    for (const Case& c : cases) {
        const int n = int(c.patterns.size());
        EXPECT_EQ(launcher_picker_filter_caption(c.name, n ? c.patterns.data() : nullptr, n), c.caption);
    }
    const char* cue[] = {"*.cue"};
    EXPECT_TRUE(launcher_picker_extension_accepted("C:\\games/GAME.CUE", cue, 1));
    EXPECT_FALSE(launcher_picker_extension_accepted("/g/README", cue, 1));
    const char* plain[] = {"cue"};
    EXPECT_FALSE(launcher_picker_extension_accepted("/g/a.cue", plain, 1));
    const char* any[] = {"*.cue", "*"};
    EXPECT_TRUE(launcher_picker_extension_accepted("/g/notes.txt", any, 2));
    EXPECT_TRUE(launcher_picker_extension_accepted("/g/notes.txt", nullptr, 0));
    // A long list is cut inside 511 bytes and never inside a character.
    std::vector<std::string> many;
    for (int i = 0; i < 200; ++i) many.push_back("*.\xC3\x84" + std::to_string(i));
    std::vector<const char*> ptrs;
    for (const std::string& s : many) ptrs.push_back(s.c_str());
    const std::string list = launcher_picker_extension_list(ptrs.data(), int(ptrs.size()));
    EXPECT_LE(list.size(), 511u);
    EXPECT_EQ(launcher_utf8_cut(list, list.size()), list);
    EXPECT_EQ(launcher_utf8_cut("a\xC3\x84", 2), "a");
}

TEST(NativeFileDialogs, NoDesktopServiceAndTheOpener) {
    EXPECT_EQ(launcher_native_file_picker_available(), 0);
    char buf[8] = "junk";
    EXPECT_EQ(launcher_try_pick_file(nullptr, nullptr, 0, nullptr, buf, sizeof buf), -1);
    EXPECT_EQ(buf[0], 0);
    EXPECT_EQ(launcher_try_pick_folder_in(nullptr, nullptr, nullptr, 0), -1);
    EXPECT_EQ(launcher_pick_folder(nullptr, buf, sizeof buf), 0);
    {
        EnvGuard g("HOLVAN_UI_PICKER_SELFTEST", "false");
        EXPECT_EQ(launcher_file_picker_selftest(), 0);
    }
    static std::vector<std::string> opened;
    launcher_set_url_opener([](const char* url) {
        opened.push_back(url);
        return 1;
    });
    EXPECT_EQ(launcher_open_url("https://example.org/x"), 1);
    EXPECT_EQ(launcher_open_url("file:///tmp"), 1);
    EXPECT_EQ(launcher_open_url("javascript:alert(1)"), 0);
    EXPECT_EQ(launcher_open_url("/bin/sh"), 0);
    launcher_set_url_opener(nullptr);
    EXPECT_EQ(opened, (std::vector<std::string>{"https://example.org/x", "file:///tmp"}));
}

TEST(PickRouting, WithoutDesktopDialogTheBrowserTakesTheRequest) {
    TempDir dir("pick-route");
    touch(dir.path() / "a.cue");
    int calls = 0;
    const char* seen = "unset";
    ui_pick_file(nullptr, nullptr, {"*.cue"}, "Disc images", [&](const char* p) {
        ++calls;
        seen = p;
    });
    ASSERT_TRUE(g_picker.is_open);
    EXPECT_FALSE(g_picker.embedded);
    EXPECT_STREQ(g_picker.title, "Select file");
    EXPECT_EQ(g_picker.filter_label, "Disc images (.cue)");
    EXPECT_EQ(calls, 0);  // the browser finishes on a later frame
    builtin_picker_finish(nullptr);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(seen, nullptr);
    EXPECT_FALSE(g_picker.is_open);

    // A second opening drops the first callback uncalled; only the second is called.
    int first = 0, second = 0;
    ui_pick_folder(nullptr, "Pick", [&](const char*) { ++first; });
    ui_pick_save_file(nullptr, "Save", {}, nullptr, [&](const char*) { ++second; });
    EXPECT_EQ(g_picker.kind, 1);
    builtin_picker_finish("/x");
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);

    // An unknown kind goes to the browser too, with the default title.
    PickRequest odd;
    odd.kind = 7;
    ui_pick(nullptr, std::move(odd));
    EXPECT_STREQ(g_picker.title, "Select file");
    builtin_picker_finish(nullptr);  // an empty callback is dropped silently
}

TEST(PickRouting, RomRequestTitleFiltersAndStartPath) {
    TempDir dir("pick-rom");
    const fs::path hint = dir.path() / "hint.cue";
    touch(hint);
    const char* pats[] = {"*.cue", nullptr, "*.bin"};
    {
        EnvGuard g("HOLVAN_DISC_HINT", hint.c_str());
        PickRequest r = rom_pick_request(nullptr, "", pats, 3, nullptr, true);
        EXPECT_EQ(r.title, "Select game file");
        EXPECT_EQ(r.filters, (std::vector<std::string>{"*.cue", "*.bin"}));
        EXPECT_EQ(r.start_path, hint.string());
        EXPECT_TRUE(r.embedded);
    }
    {
        EnvGuard g("HOLVAN_DISC_HINT", dir.path().c_str());  // a folder does not count
        PickRequest r = rom_pick_request(nullptr, "Pick", nullptr, 4, "Discs", false);
        EXPECT_EQ(r.title, "Pick");
        EXPECT_TRUE(r.filters.empty());
        EXPECT_EQ(r.filter_name, "Discs");
        EXPECT_TRUE(r.start_path.empty());
    }
    PickRequest moved = rom_pick_request(nullptr, "T", pats, 1, "D", false);
    PickRequest to(std::move(moved));
    EXPECT_TRUE(moved.title.empty() && moved.filters.empty() && !moved.on_done);
    EXPECT_EQ(to.title, "T");
}

TEST(BuiltinBrowser, FiltersOrderAndTies) {
    TempDir dir("browser-list");
    for (const char* f : {"GAME.CUE", "track.BIN", "notes.txt", "b.cue", "B.cue", "a.cue"}) touch(dir.path() / f);
    fs::create_directory(dir.path() / "zdir");
    fs::create_directory(dir.path() / "Adir");
    Browser b;
    b.open(0, {"*.cue", "*.bin"}, dir.path().string());
    EXPECT_TRUE(b.ui.has("Showing: .cue, .bin"));
    const std::vector<std::string> want = {"[D]Adir", "[D]zdir", "a.cue", "B.cue", "b.cue", "GAME.CUE", "track.BIN"};
    EXPECT_EQ(b.rows(), want);
    b.ui.frame();
    EXPECT_EQ(b.rows(), want);  // the same order every frame

    Browser any;
    any.open(0, {}, dir.path().string());
    EXPECT_TRUE(any.ui.has("Showing: Any file"));
    EXPECT_EQ(any.rows().size(), 8u);
    builtin_picker_finish(nullptr);
}

TEST(BuiltinBrowser, FolderRequestUpAndHome) {
    TempDir dir("browser-folder");
    fs::create_directory(dir.path() / "sub");
    touch(dir.path() / "file.cue");
    Browser b;
    b.open(2, {}, (dir.path() / "file.cue").string());
    EXPECT_EQ(b.rows(), (std::vector<std::string>{"[D]sub"}));
    EXPECT_EQ(g_picker.selection[0], 0);  // a folder request keeps no file
    EXPECT_FALSE(b.ui.item("##builtin_picker_selected"));
    EXPECT_TRUE(b.ui.has("Use this folder"));
    ASSERT_TRUE(b.ui.click("##builtin_picker_confirm"));
    EXPECT_EQ(b.calls, 1);
    EXPECT_EQ(b.result, dir.path().string());

    b.open(2, {}, "/");
    ASSERT_TRUE(b.ui.click("Up"));
    EXPECT_STREQ(g_picker.folder, "/");  // the root has no parent
    {
        EnvGuard g("HOME", nullptr);
        ASSERT_TRUE(b.ui.click("Home"));
        EXPECT_STREQ(g_picker.folder, "/");
    }
    {
        EnvGuard g("HOME", dir.path().c_str());
        ASSERT_TRUE(b.ui.click("Home"));
        EXPECT_EQ(g_picker.folder, dir.path().string());
    }
    ASSERT_TRUE(b.ui.click("Cancel"));
    EXPECT_EQ(b.calls, 2);
    EXPECT_TRUE(b.got_null);
}

TEST(BuiltinBrowser, OpenTakesRelativeNamesFromTheWorkingFolder) {
    TempDir dir("browser-open");
    fs::create_directory(dir.path() / "listed");
    touch(dir.path() / "listed" / "game.cue");
    touch(dir.path() / "cwd.cue");
    const fs::path old = fs::current_path();
    fs::current_path(dir.path());
    Browser b;
    b.open(0, {"*.cue"}, (dir.path() / "listed" / "game.cue").string());
    EXPECT_EQ(g_picker.selection, (dir.path() / "listed" / "game.cue").string());  // the start file is preset
    EXPECT_EQ(g_picker.folder, (dir.path() / "listed").string());
    b.select("game.cue");  // not in the working folder
    ASSERT_TRUE(b.ui.click("##builtin_picker_confirm"));
    EXPECT_EQ(b.calls, 0);
    EXPECT_STREQ(g_picker.message, "Select an existing file matching: .cue");
    b.select("cwd.cue");
    ASSERT_TRUE(b.ui.click("##builtin_picker_confirm"));
    fs::current_path(old);
    EXPECT_EQ(b.calls, 1);
    EXPECT_EQ(b.result, "cwd.cue");
}

TEST(BuiltinBrowser, SaveJoinsTheListedFolderAndAsksBeforeOverwriting) {
    TempDir dir("browser-save");
    touch(dir.path() / "old.sav");
    Browser b;
    b.open(1, {}, dir.path().string());
    b.select("");
    ASSERT_TRUE(b.ui.click("##builtin_picker_confirm"));
    EXPECT_STREQ(g_picker.message, "Type a file name to save as.");
    b.select("missing/x.sav");
    ASSERT_TRUE(b.ui.click("##builtin_picker_confirm"));
    EXPECT_STREQ(g_picker.message, "That folder does not exist.");
    b.select("old.sav");
    ASSERT_TRUE(b.ui.click("##builtin_picker_confirm"));
    EXPECT_STREQ(g_picker.message, "That file already exists. Press Overwrite to replace it.");
    EXPECT_TRUE(b.ui.has("Overwrite"));
    EXPECT_EQ(b.calls, 0);
    // Editing the name disarms it.
    ASSERT_TRUE(b.ui.click("##builtin_picker_selected"));
    b.ui.type("x");
    EXPECT_FALSE(g_picker.overwrite_armed);
    b.select("old.sav");
    ASSERT_TRUE(b.ui.click("##builtin_picker_confirm"));
    ASSERT_TRUE(b.ui.click("##builtin_picker_confirm"));
    EXPECT_EQ(b.calls, 1);
    EXPECT_EQ(b.result, (dir.path() / "old.sav").string());

    b.open(1, {}, dir.path().string());
    b.select("new.sav");
    ASSERT_TRUE(b.ui.click("##builtin_picker_confirm"));
    EXPECT_EQ(b.result, (dir.path() / "new.sav").string());
}

TEST(BuiltinBrowser, MessagesAndTheListingCache) {
    TempDir dir("browser-cache");
    Browser b;
    b.open(0, {}, dir.path().string());
    EXPECT_TRUE(b.rows().empty());
    touch(dir.path() / "late.bin");
    // The folder's modification time changed: the next frame lists the new file. The time is moved
    // on by hand, as a coarse file-system clock may not have ticked since the listing.
    const fs::path folder = dir.path();
    fs::last_write_time(folder, fs::last_write_time(folder) + std::chrono::seconds(2));
    b.ui.frame();
    EXPECT_EQ(b.rows(), (std::vector<std::string>{"late.bin"}));
    // A folder that does not exist: the list empties and says so.
    std::snprintf(g_picker.folder, sizeof g_picker.folder, "%s", (dir.path() / "gone").c_str());
    b.ui.show();
    EXPECT_TRUE(b.rows().empty());
    EXPECT_TRUE(b.ui.has("Unable to open this folder.")) << b.ui.shown();
    // Over-long start texts are cut inside their buffers.
    PickRequest r;
    r.title = std::string(200, 't');
    open_builtin_picker(nullptr, std::move(r));
    EXPECT_EQ(std::strlen(g_picker.title), 95u);
    builtin_picker_finish(nullptr);
}

// The browser shows the state of what it shows now: a folder typed letter by letter that opens in
// the end shows no refusal of its first letters, a refusal is cleared by another folder, the
// launcher's disc is offered as the file only to a picker of discs, and a caption names its
// extensions once.
TEST(PickerState, NoStaleRefusalOrFile) {
    TempDir dir("picker-state");
    touch(dir.path() / "game.cue");
    Browser b;
    b.open(0, {}, dir.path().string());
    const std::string typed = dir.path().string();
    std::snprintf(g_picker.folder, sizeof g_picker.folder, "%s", (typed + "/ga").c_str());  // half typed
    b.ui.show();
    EXPECT_TRUE(b.ui.has("Unable to open this folder."));
    std::snprintf(g_picker.folder, sizeof g_picker.folder, "%s", typed.c_str());
    b.ui.show();
    EXPECT_EQ(b.rows(), (std::vector<std::string>{"game.cue"}));
    EXPECT_FALSE(b.ui.has("Unable to open this folder.")) << b.ui.shown();
    // A refusal of the confirm button is forgotten once another folder is shown.
    b.select("");
    ASSERT_TRUE(b.ui.click("##builtin_picker_confirm"));
    EXPECT_TRUE(b.ui.has("Select an existing file"));
    ASSERT_TRUE(b.ui.click("Up"));
    b.ui.show();
    EXPECT_FALSE(b.ui.has("Select an existing file")) << b.ui.shown();
    builtin_picker_finish(nullptr);

    LauncherModel m{};
    std::snprintf(m.media_path, sizeof m.media_path, "%s", (dir.path() / "game.cue").c_str());
    for (const auto& [filter, offered] : {std::pair<const char*, bool>{"*.vudede", false}, {"*.cue", true}}) {
        PickRequest r;
        r.filters = {filter};
        open_builtin_picker(&m, std::move(r));
        EXPECT_EQ(std::string(g_picker.selection), offered ? m.media_path : "") << filter;
        EXPECT_EQ(std::string(g_picker.folder), dir.path().string()) << filter;  // its folder either way
        builtin_picker_finish(nullptr);
    }
    const char* const vudede[] = {"*.vudede"};
    EXPECT_EQ(launcher_picker_filter_caption("Vessik mod package (.vudede)", vudede, 1), "Vessik mod package (.vudede)");
    EXPECT_EQ(launcher_picker_filter_caption("Vessik mod package", vudede, 1), "Vessik mod package (.vudede)");
}

TEST(FolderUrl, PathUrls) {
    struct Case {
        const char* path;
        const char* url;
    } cases[] = {
        {"C:\\Games\\My Disc", "file:///C:/Games/My%20Disc"},
        {"\\\\server\\share\\dir", "file://server/share/dir"},
        {"/home/user", "file:///home/user"},
        {"/x/\xC3\x84", "file:///x/%C3%84"},
        {"/x/100%", "file:///x/100%25"},
        {"C:", "file:///C%3A"},
        {"", "file:///"},
    };
    for (const Case& c : cases) EXPECT_EQ(launcher_directory_path_url(c.path), c.url) << c.path;
}

TEST(FolderUrl, FolderChecks) {
    TempDir dir("folder-url");
    touch(dir.path() / "file");
    std::string url, err;
    EXPECT_TRUE(launcher_directory_url(dir.path().c_str(), url, err));
    EXPECT_EQ(url, "file://" + dir.path().string());
    EXPECT_TRUE(err.empty());
    EXPECT_FALSE(launcher_directory_url((dir.path() / "file").c_str(), url, err));
    EXPECT_EQ(err, "The selected folder does not exist.");
    EXPECT_TRUE(url.empty());
    EXPECT_FALSE(launcher_directory_url((dir.path() / "missing").c_str(), url, err));
    EXPECT_EQ(err, std::error_code(ENOENT, std::generic_category()).message());
    EXPECT_FALSE(launcher_directory_url(nullptr, url, err));
    EXPECT_EQ(err, "No folder selected.");
    EXPECT_FALSE(launcher_directory_url("", url, err));
    // A broken sequence, an overlong slash, a surrogate and a code point above U+10FFFF.
    for (const char* bad : {"/tmp/\xC3(", "/tmp/\xE0\x80\xAF", "/tmp/\xED\xA0\x80", "/tmp/\xF4\x90\x80\x80"}) {
        EXPECT_FALSE(launcher_directory_url(bad, url, err)) << bad;
        EXPECT_EQ(err.rfind("Invalid folder path: ", 0), 0u) << err;
    }
}
