// The game menu's hints as a player reads them: the fallback game menu with a host, opened on its
// Display page, shows each row's help text whole, on two lines where one is too short, and its
// semicolon as a semicolon. Each hint line is compared, pixel for pixel, with the same words drawn
// as a menu's title in the same font.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "launcher/launcher_theme.h"
#include "runtime/ui/menus.h"
#include "runtime/ui/runtime_ui.h"
#include "runtime/ui/runtime_ui_render.h"

namespace {

constexpr int kW = 640, kH = 480;

// The text pixels of a w x h region at (x, y): those unlike the region's background, read just left
// of it.
std::vector<bool> text_mask(const uint32_t* px, int x, int y, int w, int h) {
    const uint32_t bg = px[size_t(y) * kW + size_t(x - 2)];
    std::vector<bool> mask;
    for (int r = y; r < y + h; ++r)
        for (int c = x; c < x + w; ++c) mask.push_back(px[size_t(r) * kW + size_t(c)] != bg);
    return mask;
}

// `text` drawn as the title of an open menu (at the inner left edge, 14d down: (92, 28) here).
std::vector<bool> title_mask(const char* text) {
    HolvanRuntimeUiItem row{"r", "Page", "Row", nullptr, HOLVAN_RUNTIME_UI_ACTION, 0, 0, 1, nullptr, 0, nullptr};
    HolvanRuntimeUiConfig config{};
    config.title = text;
    config.items = &row;
    config.item_count = 1;
    HolvanRuntimeUi* ui = holvan_runtime_ui_create(&config);
    holvan_runtime_ui_open(ui);
    std::vector<uint32_t> px(size_t(kW) * kH, 0xFF10151Cu);
    holvan_runtime_ui_render_argb8888(ui, px.data(), kW, kH, size_t(kW) * 4);
    holvan_runtime_ui_destroy(ui);
    return text_mask(px.data(), 92, 28, 456, 14);
}

const RuntimeMenuHost kHost = {
    nullptr, [](void*, int, int* out) { return *out = 1, 1; }, [](void*, int, int) { return 1; },
    [](void*, int) { return 1; }};

size_t set_pixels(const std::vector<bool>& mask) {
    size_t n = 0;
    for (const bool v : mask) n += v;
    return n;
}

TEST(LauncherTexts, TheGameMenusHintsAreWholeAndShowTheirSemicolon) {
    // The menus draw in the launcher's colours, as the program's start sets them up.
    holvan_runtime_ui_set_theme_source(launcher_theme_for_game);
    // A character the font has no glyph for ("~") shows the question-mark-like fallback.
    ASSERT_GT(set_pixels(title_mask("~")), 0u);
    EXPECT_NE(title_mask(";"), title_mask("~")) << "the semicolon has a glyph of its own";
    psx_runtime_menu_set_host(&kHost);
    psx_runtime_menu_init();
    ASSERT_EQ(psx_runtime_menu_open(), 1);
    psx_runtime_menu_input(6, 0);  // open the Display page: Fullscreen, then Window size
    struct Case {
        const char* row;
        const char* first;
        const char* second;
    } cases[] = {
        {"Fullscreen", "Windowed, borderless or exclusive", "fullscreen."},
        {"Window size", "Window width in steps of 320 pixels;", "windowed mode only."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        const uint32_t* px = nullptr;
        int w = 0, h = 0;
        ASSERT_EQ(psx_runtime_menu_overlay_image(&px, &w, &h), 1);
        ASSERT_EQ(w, kW);
        // The hint's lines at (inner left, footer y + 3d) and 9d below.
        ASSERT_GT(set_pixels(title_mask(c.second)), 0u);
        EXPECT_EQ(text_mask(px, 92, 418, 456, 14), title_mask(c.first));
        EXPECT_EQ(text_mask(px, 92, 436, 456, 14), title_mask(c.second));
        psx_runtime_menu_input(3, 0);  // the next row
    }
    psx_runtime_menu_close();
    psx_runtime_menu_set_host(nullptr);
    psx_runtime_menu_reset();
    holvan_runtime_ui_set_theme_source(nullptr);
}

}  // namespace
