// The launcher's texts as a player meets them. A text field takes every key a slow frame gathered
// (the launcher's loop under load): the frame's SDL events go through the launcher's event queue
// (launcher_pointer.h) into a text field on the headless ImGui context, keyed by SDL scancodes as
// the SDL backend keys them, and the field ends with what the keys typed. The Hotkeys page shows a
// hotkey's two keys whole; the PGXP page puts no heading over nothing.
#include <gtest/gtest.h>

#include <SDL.h>
#include <imgui.h>

#include <cstring>
#include <string>
#include <vector>

#include "launcher/model/launcher_model.h"
#include "launcher/ui/launcher_hotkeys.h"
#include "launcher/ui/launcher_pointer.h"
#include "launcher/ui/settings_view.h"
#include "tests/launcher/imgui_headless.h"
#include "tests/launcher/launcher_model_fixture.h"
#include "tests/launcher/launcher_ui_drive.h"
#include "tests/launcher/settings_fake_provider.h"

namespace {

SDL_Event key(Uint32 type, SDL_Scancode code, Uint16 mods = 0, bool repeat = false) {
    SDL_Event e{};
    e.type = type;
    e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.key.repeat = repeat ? 1 : 0;
    e.key.keysym.scancode = code;
    e.key.keysym.mod = mods;
    return e;
}

SDL_Event text(const char* t) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    std::snprintf(e.text.text, sizeof e.text.text, "%s", t);
    return e;
}

// A letter typed as SDL sends it: its press, its text, its release.
std::vector<SDL_Event> typed(SDL_Scancode code, const char* t) {
    return {key(SDL_KEYDOWN, code), text(t), key(SDL_KEYUP, code)};
}

std::vector<SDL_Event> tapped(SDL_Scancode code, int times = 1) {
    std::vector<SDL_Event> out;
    for (int i = 0; i < times; ++i) {
        out.push_back(key(SDL_KEYDOWN, code));
        out.push_back(key(SDL_KEYUP, code));
    }
    return out;
}

std::vector<SDL_Event> operator+(std::vector<SDL_Event> a, const std::vector<SDL_Event>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A text field with the keyboard's focus, fed one slow frame's events and then as many empty frames
// as the queue needs (and `more` besides); the field's text at the end.
std::string field_after(const char* start, const std::vector<SDL_Event>& slow_frame, int more = 0) {
    ImGuiHeadless gui(400, 200);
    ImGuiIO& io = ImGui::GetIO();
    // The SDL backend's key map: ImGui reads the keys by their scancodes.
    const struct {
        ImGuiKey key;
        SDL_Scancode code;
    } kMap[] = {{ImGuiKey_Tab, SDL_SCANCODE_TAB},           {ImGuiKey_LeftArrow, SDL_SCANCODE_LEFT},
                {ImGuiKey_RightArrow, SDL_SCANCODE_RIGHT},  {ImGuiKey_UpArrow, SDL_SCANCODE_UP},
                {ImGuiKey_DownArrow, SDL_SCANCODE_DOWN},    {ImGuiKey_PageUp, SDL_SCANCODE_PAGEUP},
                {ImGuiKey_PageDown, SDL_SCANCODE_PAGEDOWN}, {ImGuiKey_Home, SDL_SCANCODE_HOME},
                {ImGuiKey_End, SDL_SCANCODE_END},           {ImGuiKey_Insert, SDL_SCANCODE_INSERT},
                {ImGuiKey_Delete, SDL_SCANCODE_DELETE},     {ImGuiKey_Backspace, SDL_SCANCODE_BACKSPACE},
                {ImGuiKey_Space, SDL_SCANCODE_SPACE},       {ImGuiKey_Enter, SDL_SCANCODE_RETURN},
                {ImGuiKey_Escape, SDL_SCANCODE_ESCAPE},     {ImGuiKey_KeyPadEnter, SDL_SCANCODE_KP_ENTER},
                {ImGuiKey_A, SDL_SCANCODE_A},               {ImGuiKey_C, SDL_SCANCODE_C},
                {ImGuiKey_V, SDL_SCANCODE_V},               {ImGuiKey_X, SDL_SCANCODE_X},
                {ImGuiKey_Y, SDL_SCANCODE_Y},               {ImGuiKey_Z, SDL_SCANCODE_Z}};
    for (const auto& k : kMap) io.KeyMap[k.key] = k.code;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s", start);
    bool focus = true;
    const auto draw = [&] {
        ImGui::Begin("field");
        if (focus) ImGui::SetKeyboardFocusHere();
        focus = false;
        ImGui::InputText("##field", buf, sizeof buf);
        ImGui::End();
    };
    gui.frame(draw);  // the field takes the focus with its text selected: End puts the cursor after it
    gui.frame(draw);
    io.KeysDown[SDL_SCANCODE_END] = true;
    gui.frame(draw);
    io.KeysDown[SDL_SCANCODE_END] = false;
    gui.frame(draw);
    LauncherPointer queue;
    std::vector<SDL_Event> incoming = slow_frame;
    for (int frame = 0; frame < 200; ++frame) {
        std::vector<SDL_Event> all = launcher_pointer_take_held(&queue);
        all.insert(all.end(), incoming.begin(), incoming.end());
        incoming.clear();
        for (const SDL_Event& e : all)
            if (!launcher_pointer_event(&queue, e)) launcher_pointer_key(&queue, e);
        launcher_pointer_apply(&queue, io);
        gui.frame(draw);
        if (queue.held.empty() && frame >= more) break;
    }
    return buf;
}

TEST(LauncherTexts, ATextFieldTakesEveryKeyASlowFrameGathered) {
    const Uint16 ctrl = KMOD_LCTRL;
    struct Case {
        const char* name;
        const char* start;
        std::vector<SDL_Event> keys;
        const char* after;
    } cases[] = {
        {"three quick Backspaces", "abcd", tapped(SDL_SCANCODE_BACKSPACE, 3), "a"},
        {"Ctrl+A, then a letter over the selection", "abcd",
         std::vector<SDL_Event>{key(SDL_KEYDOWN, SDL_SCANCODE_LCTRL, ctrl), key(SDL_KEYDOWN, SDL_SCANCODE_A, ctrl),
                                key(SDL_KEYUP, SDL_SCANCODE_A, ctrl), key(SDL_KEYUP, SDL_SCANCODE_LCTRL, 0)} +
             typed(SDL_SCANCODE_X, "x"),
         "x"},
        {"Ctrl let go before the A", "abcd",
         std::vector<SDL_Event>{key(SDL_KEYDOWN, SDL_SCANCODE_LCTRL, ctrl), key(SDL_KEYDOWN, SDL_SCANCODE_A, ctrl),
                                key(SDL_KEYUP, SDL_SCANCODE_LCTRL, 0), key(SDL_KEYUP, SDL_SCANCODE_A, 0)} +
             typed(SDL_SCANCODE_X, "x"),
         "x"},
        {"letters and a Backspace between them", "ab",
         typed(SDL_SCANCODE_C, "c") + tapped(SDL_SCANCODE_BACKSPACE) + typed(SDL_SCANCODE_D, "d"), "abd"},
        {"Left twice, then a letter", "abcd", tapped(SDL_SCANCODE_LEFT, 2) + typed(SDL_SCANCODE_X, "x"), "abxcd"},
        {"a word typed fast", "", typed(SDL_SCANCODE_H, "h") + typed(SDL_SCANCODE_I, "i") + typed(SDL_SCANCODE_SPACE, " ") +
                                     typed(SDL_SCANCODE_Y, "y") + typed(SDL_SCANCODE_O, "o"),
         "hi yo"},
    };
    for (const Case& c : cases) EXPECT_EQ(field_after(c.start, c.keys), c.after) << c.name;
}

// A Backspace held for a second (its press, and the repeats SDL sends while it is down) deletes one
// character at once and more as ImGui repeats it.
TEST(LauncherTexts, AHeldKeyKeepsRepeating) {
    std::vector<SDL_Event> held = {key(SDL_KEYDOWN, SDL_SCANCODE_BACKSPACE)};
    for (int i = 0; i < 10; ++i) held.push_back(key(SDL_KEYDOWN, SDL_SCANCODE_BACKSPACE, 0, true));
    const std::string start(40, 'a');
    const std::string after = field_after(start.c_str(), held, 60);
    EXPECT_LT(after.size(), start.size() - 5) << "deleted " << start.size() - after.size();
    EXPECT_GT(after.size(), 0u);
}

// Every key button of the Hotkeys page is as wide as its text needs: Fullscreen's two keys
// ("Alt+Return, Ctrl+F") show whole beside the one-key hotkeys.
TEST(LauncherTexts, TheHotkeysPageShowsEachKeyWhole) {
    PsxHost host;
    auto m = built_model(&host.settings, &host.info);
    for (const auto& [index, keys] : std::vector<std::pair<int, const char*>>{{0, "Alt+Return, Ctrl+F"}, {4, "F"}})
        std::snprintf(m->keymap.hotkey_labels[index], sizeof m->keymap.hotkey_labels[index], "%s", keys);
    UiDrive ui([&](const LauncherTheme* th) {
        ImGui::Begin("hotkeys");
        panel_hotkeys_draw(m.get(), th);
        ImGui::End();
    });
    ui.show();
    for (const int index : {0, 4}) {
        const std::string id = "hotkey:" + std::to_string(index);
        float w = 0, h = 0;
        ASSERT_TRUE(launcher_debug_item_size(id.c_str(), &w, &h)) << id;
        const float needed = ImGui::CalcTextSize(m->keymap.hotkey_labels[index]).x + 2 * ImGui::GetStyle().FramePadding.x;
        EXPECT_GE(w, needed) << m->keymap.hotkey_labels[index];
        EXPECT_GE(w, 130.0f) << "never narrower than the page's key buttons";
    }
}

// The PGXP page's second card is the PGXP package's: its heading "PGXP CPU AND CULLING" stands over
// the package's rows, and is left out where the package is not installed.
TEST(LauncherTexts, ThePgxpPageHasNoHeadingOverNothing) {
    struct Case {
        const char* name;
        bool package;
    } cases[] = {{"without the PGXP package", false}, {"with it", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeProvider fake;
        FakeFeature& page = fake.add("psx.runtime.settings", "pgxp", "PGXP", "PGXP");
        page.options = {fake_bool("video.pgxp", "false", "PGXP")};
        if (c.package) fake.add("psx.enhancement.pgxp", "pgxp", "PGXP CPU propagation");
        PsxHost host;
        host.info.mod_provider = &fake.table;
        auto m = built_model(&host.settings, &host.info);
        UiDrive ui([&](const LauncherTheme* th) {
            ImGui::SetNextWindowSize(ImVec2(1100, 800));
            ImGui::Begin("pgxp");
            draw_psx_settings_page(m.get(), *th, 2);
            ImGui::End();
        });
        ui.show();
        // The card (its heading is drawn letter by letter into it) and the package's own row.
        EXPECT_EQ(ImGuiHeadless::window("PGXP CPU") != nullptr, c.package);
        EXPECT_EQ(ui.has("PGXP CPU propagation"), c.package) << ui.shown();
    }
}

}  // namespace
