// launcher_ui_bench — the CPU side of launcher frames (NewFrame to Render, no GPU): a visual-kit
// page (KitFrame) and the in-game menu over the runtime menu model (InGameMenuFrame), in frames
// per second as items_per_second; and the font build with the Latin, Japanese and symbol faces at
// scale 1 (FontBuild, builds per second as items_per_second).
#include <benchmark/benchmark.h>

#include <string>

#include <imgui.h>

#include "launcher/shell/launcher_emoji.h"
#include "launcher/ui/hvui_kit.h"
#include "launcher/ui/launcher_backdrop.h"
#include "launcher/ui/launcher_fonts.h"
#include "launcher/ui/runtime_ui_imgui.h"
#include "runtime/ui/runtime_ui.h"
#include "tests/launcher/imgui_headless.h"

namespace {

// Times a kit page, the in-game menu, the font build and emoji text, each on its own 1280 by 720
// headless context. They share one font loader, which runs after the context and theme exist;
// three benchmarks call it once before timing, while the font build makes that call the timed
// work. The menu draws from a constant item table and a getter that gives one fixed answer, so it
// needs no running game.
const std::string kFonts = LAUNCHER_FONT_DIR;

void launcher_fonts(const LauncherTheme& th) {
    apply_scale(th, 1.0f, (kFonts + "/LatoLatin-Regular.ttf").c_str(), (kFonts + "/NotoSansJP-Subset.ttf").c_str(),
                (kFonts + "/NotoSansSymbols2-Regular.ttf").c_str(), nullptr);
}

// Puts one page together from many kit widgets, so a frame's cost covers the kit broadly and not a
// single widget. The background is drawn before Begin and so lies outside the window.
void kit_page(const LauncherTheme& th) {
    draw_crt_background(ImVec2(0, 0), ImGui::GetIO().DisplaySize);
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
    ImGui::Begin("kit", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    eyebrow_tracked("SYSTEM");
    for (const char* key : {"Volume", "Renderer", "Internal resolution", "VSync"}) {
        // The key is both the label and the button's ImGui identity, so the four keys have to
        // differ within this window.
        row_label_right(key, th, 200);
        ImGui::Button(key, ImVec2(200, 0));
    }
    // ImGui wants EndTable only when BeginTable returned true, so both rows and the end call stay
    // inside the branch.
    if (ImGui::BeginTable("kv", 3)) {
        kv_row("BIOS", "built-in", th, true, true, nullptr);
        kv_row("Disc", "not verified", th, true, false, nullptr);
        ImGui::EndTable();
    }
    const char* labels[4] = {"Player 1", "Player 2", "Player 3", "Player 4"};
    const bool occupied[4] = {true, false, true, false};
    hvui_tab_rows("tabs", 4, 1, labels, occupied, 600, dash_tabs_look(th), 4, 0, nullptr);
    char elided[320];
    elide_left("/home/player/games/a-rather-long-folder-name/Game (Disc 1).cue", 300, elided, sizeof elided);
    ImGui::TextUnformatted(elided);
    hero_boxart_centered(LauncherTexture{0, 0, 0}, 200, 200);
    neon_cta("##play", "PLAY", ImVec2(240, 56), true, true);
    ImGui::End();
}

void KitFrame(benchmark::State& state) {
    ImGuiHeadless gui(1280, 720);
    LauncherTheme th;
    launcher_theme_for_game(&th, "psx");
    g_th = &th;
    // Loaded once ahead of the loop, so the frames use the real faces without paying for the
    // build.
    launcher_fonts(th);
    for (auto _ : state) gui.frame([&] { kit_page(th); });
    state.SetItemsProcessed(state.iterations());
    // The theme lives on this function's stack, so the global pointer is cleared before it goes
    // away.
    g_th = nullptr;
}
BENCHMARK(KitFrame);

const char* const kChoices[] = {"Nearest", "Linear", "Sharp"};
// Mixes toggles, ranges, a choice, a text field and an action across several sections. The
// filter's bounds 0 to 2 are indices into kChoices, and the 3 after that array is its length, so a
// new choice means changing both numbers.
const HolvanRuntimeUiItem kItems[] = {
    {"display.fullscreen", "Display", "Fullscreen", nullptr, HOLVAN_RUNTIME_UI_TOGGLE, 0, 1, 1, nullptr, 0, nullptr},
    {"display.window_scale", "Display", "Window scale", "Size of the window on the desktop.",
     HOLVAN_RUNTIME_UI_RANGE, 1, 4, 1, nullptr, 0, nullptr},
    {"display.filter", "Display", "Filter", nullptr, HOLVAN_RUNTIME_UI_CHOICE, 0, 2, 1, kChoices, 3, nullptr},
    {"display.crt", "Display/Advanced", "CRT", nullptr, HOLVAN_RUNTIME_UI_TOGGLE, 0, 1, 1, nullptr, 0, nullptr},
    {"audio.volume", "Audio", "Volume", nullptr, HOLVAN_RUNTIME_UI_RANGE, 0, 100, 5, nullptr, 0, nullptr},
    {"system.name", "System", "Name", nullptr, HOLVAN_RUNTIME_UI_TEXT, 0, 0, 1, nullptr, 0, nullptr},
    {"system.reset", "System", "Reset", nullptr, HOLVAN_RUNTIME_UI_ACTION, 0, 0, 1, nullptr, 0, nullptr},
};

// Gives the same answer for every item. 1 lies within the bounds of each toggle, range and choice
// in the table; for the filter it selects Linear.
int value(void*, const HolvanRuntimeUiItem*, int32_t* out) {
    *out = 1;
    return 1;
}

void InGameMenuFrame(benchmark::State& state) {
    ImGuiHeadless gui(1280, 720);
    LauncherTheme th;
    launcher_theme_for_game(&th, "psx");
    launcher_fonts(th);
    HolvanRuntimeUiConfig c{};
    c.items = kItems;
    // Taken from the array itself, so it follows the table when items are added; it is 7 now.
    c.item_count = sizeof kItems / sizeof kItems[0];
    c.get_value = value;
    c.theme = "psx";
    HolvanRuntimeUi* ui = holvan_runtime_ui_create(&c);
    // Opening the menu, entering the first section and raising the toast happen once, in this
    // order, so the loop times rendering alone.
    holvan_runtime_ui_open(ui);
    holvan_runtime_ui_enter_section(ui, 0);
    holvan_runtime_ui_set_toast(ui, "Saved", "Slot 1");
    for (auto _ : state) gui.frame([&] { holvan_runtime_ui_render_imgui(ui); });
    state.SetItemsProcessed(state.iterations());
    holvan_runtime_ui_destroy(ui);
}
BENCHMARK(InGameMenuFrame);

// Every iteration loads all three faces again on the same context, so the builds after the first
// replace fonts that are already there.
void FontBuild(benchmark::State& state) {
    ImGuiHeadless gui(1280, 720);
    LauncherTheme th;
    launcher_theme_for_game(&th, "psx");
    for (auto _ : state) launcher_fonts(th);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(FontBuild)->Unit(benchmark::kMillisecond);

// A chat line with emoji whose sprites exist turned into display text: the cost every shown
// line pays each frame.
void EmojiDisplayLine(benchmark::State& state) {
    ImGuiHeadless gui(1280, 720);
    LauncherTheme th;
    launcher_theme_for_game(&th, "psx");
    // The emoji font is named before the other fonts are built and before the first conversion,
    // which needs it to make sprites.
    holvan_emoji_set_font((kFonts + "/NotoColorEmoji.ttf").c_str());
    launcher_fonts(th);
    const std::string line = "gg \xF0\x9F\x98\x80 well played \xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD see you "
                             "\xF0\x9F\x8E\xAE tomorrow, same room?";
    char out[256];
    emoji_display(line.c_str(), out, sizeof out);  // makes the sprites
    for (auto _ : state) {
        emoji_display(line.c_str(), out, sizeof out);
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(state.iterations());
    // Counts the bytes of the input line, not of the display text written to out; the items above
    // count whole lines.
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(line.size()));
}
BENCHMARK(EmojiDisplayLine);

}  // namespace
