// The runtime menu's software renderer, in the launcher's PlayStation colours: the scale and panel
// geometry, the backdrop dim and panel blend, the 5 x 7 font (capitals for lower case, skipped
// bytes, the fallback glyph), the header's second line, rows and their selection, the footer hint,
// scrolling, disabled rows, the status countdown, the toast, the touch layout, refused targets, and
// pointer press/release pairs. A failing image case writes its PNG.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "launcher/launcher_theme.h"
#include "runtime/ui/runtime_ui.h"
#include "runtime/ui/runtime_ui_render.h"
#include "tests/ui/image_check.h"

namespace {

// The PlayStation theme's colours as the renderer converts them (each channel x 255, truncated).
constexpr uint32_t kPanel = 0xFF121725u, kHovered = 0xFF202C45u, kBorder = 0xFF283147u, kAccent2 = 0xFF2D7CFFu,
                   kText = 0xFFE8EBF5u, kMuted = 0xFF7D89A2u;
constexpr uint32_t kWhite = 0xFFFFFFFFu;

struct Values {
    int32_t toggle = 0, range = 5;
};

int get_value(void* user, const HolvanRuntimeUiItem* item, int32_t* out) {
    auto* v = static_cast<Values*>(user);
    *out = std::strcmp(item->key, "t") == 0 ? v->toggle : v->range;
    return 1;
}
int set_value(void* user, const HolvanRuntimeUiItem* item, int32_t value) {
    auto* v = static_cast<Values*>(user);
    (std::strcmp(item->key, "t") == 0 ? v->toggle : v->range) = value;
    return 1;
}

HolvanRuntimeUiItem item(const char* key, const char* path, const char* label, int32_t kind) {
    HolvanRuntimeUiItem it{};
    it.key = key;
    it.path = path;
    it.label = label;
    it.kind = kind;
    it.max = kind == HOLVAN_RUNTIME_UI_RANGE ? 100 : 1;
    it.step = 5;
    return it;
}

// Three sections; Display holds a toggle, a range and a folder.
const std::vector<HolvanRuntimeUiItem>& menu_items() {
    static const std::vector<HolvanRuntimeUiItem> items = {
        item("t", "Display", "Vsync", HOLVAN_RUNTIME_UI_TOGGLE), item("r", "Display", "Volume", HOLVAN_RUNTIME_UI_RANGE),
        item("f", "Display/More", "Deep", HOLVAN_RUNTIME_UI_TOGGLE), item("a", "Audio", "Mute", HOLVAN_RUNTIME_UI_TOGGLE),
        item("s", "System", "Quit", HOLVAN_RUNTIME_UI_ACTION)};
    return items;
}

// The items with "off" in their key are disabled.
int enabled(void*, const HolvanRuntimeUiItem* item) { return std::strstr(item->key, "off") == nullptr; }

struct Menu {
    Values values;
    HolvanRuntimeUi* ui = nullptr;
    explicit Menu(const char* title = "Game menu", uint32_t flags = 0, const std::vector<HolvanRuntimeUiItem>& items = menu_items(),
                  uint8_t row_flags = 0) {
        HolvanRuntimeUiConfig c{};
        c.title = title;
        c.items = items.data();
        c.item_count = items.size();
        c.user = &values;
        c.get_value = get_value;
        c.set_value = set_value;
        c.enabled = enabled;
        c.theme = "psx";
        c.flags = flags;
        c.row_flags = row_flags;
        ui = holvan_runtime_ui_create(&c);
        holvan_runtime_ui_open(ui);
    }
    ~Menu() { holvan_runtime_ui_destroy(ui); }
    Menu(const Menu&) = delete;
    Menu& operator=(const Menu&) = delete;
};

struct Image {
    int w, h;
    std::vector<uint32_t> px;
    Image(int width, int height, uint32_t fill = kWhite) : w(width), h(height), px(size_t(width) * height, fill) {}
    uint32_t at(int x, int y) const { return image_at(px.data(), w, x, y); }
    void draw(HolvanRuntimeUi* ui) { holvan_runtime_ui_render_argb8888(ui, px.data(), w, h, size_t(w) * 4); }
    std::string png(const std::string& name) const { return image_write_png(name, px.data(), w, h); }
    // Which pixels of the w x h block at (x, y) are `colour`, row by row.
    std::vector<bool> mask(int x, int y, int bw, int bh, uint32_t colour) const {
        std::vector<bool> out;
        for (int yy = y; yy < y + bh; ++yy)
            for (int xx = x; xx < x + bw; ++xx) out.push_back(at(xx, yy) == colour);
        return out;
    }
    // The w x h block at (x, y), row by row.
    std::vector<uint32_t> block(int x, int y, int bw, int bh) const {
        std::vector<uint32_t> out;
        for (int yy = y; yy < y + bh; ++yy)
            for (int xx = x; xx < x + bw; ++xx) out.push_back(at(xx, yy));
        return out;
    }
};

class RuntimeMenuRenderer : public ::testing::Test {
protected:
    void SetUp() override { holvan_runtime_ui_set_theme_source(launcher_theme_for_game); }
    void TearDown() override { holvan_runtime_ui_set_theme_source(nullptr); }
};

}  // namespace

TEST_F(RuntimeMenuRenderer, PanelScalesWithTheHeight) {
    struct Case {
        int w, h, d, panel_x, panel_w;
    };
    for (const Case c : {Case{640, 480, 2, 76, 488}, Case{640, 223, 1, 198, 244}, Case{640, 448, 2, 76, 488},
                         Case{640, 447, 1, 198, 244}, Case{200, 224, 1, 6, 188}, Case{1920, 1080, 4, 472, 976}}) {
        Menu m;
        Image img(c.w, c.h);
        img.draw(m.ui);
        const std::string name = "menu_panel_" + std::to_string(c.w) + "x" + std::to_string(c.h);
        const int y = c.h / 2, right = c.panel_x + c.panel_w;
        // The outline, d thick, in accent2 around the panel 6d below the top.
        EXPECT_EQ(img.at(c.panel_x, y), kAccent2) << img.png(name);
        EXPECT_EQ(img.at(c.panel_x + c.d - 1, y), kAccent2) << img.png(name);
        EXPECT_NE(img.at(c.panel_x + c.d, y), kAccent2) << img.png(name);
        EXPECT_NE(img.at(c.panel_x - 1, y), kAccent2) << img.png(name);
        EXPECT_EQ(img.at(right - 1, y), kAccent2) << img.png(name);
        EXPECT_NE(img.at(right, y), kAccent2) << img.png(name);
        EXPECT_EQ(img.at(c.w / 2, 6 * c.d), kAccent2) << img.png(name);
        EXPECT_NE(img.at(c.w / 2, 6 * c.d - 1), kAccent2) << img.png(name);
        EXPECT_EQ(img.at(c.w / 2, c.h - 6 * c.d - 1), kAccent2) << img.png(name);
        // The header rule, d high at 30d.
        EXPECT_EQ(img.at(c.w / 2, 30 * c.d), kBorder) << img.png(name);
        EXPECT_NE(img.at(c.w / 2, 31 * c.d), kBorder) << img.png(name);
    }
}

TEST_F(RuntimeMenuRenderer, BackdropDimsThePictureAndBlendsThePanel) {
    // Over white: outside the panel every channel is 255 - alpha, alpha = 130 x dim / 0.5882353
    // (truncated); inside, the panel blended at 238 x opacity over that, per channel
    // (a x colour + (255 - a) x old) / 255.
    struct Case {
        float dim, opacity;  // dim < 0: the default, 150 / 255
        uint32_t outside, inside;
    };
    const Case cases[] = {
        {-1.0f, 1.0f, 0xFF7D7D7Du, 0xFF191D2Au},  // alpha 130: red (238 x 18 + 17 x 125) / 255 = 25
        {1.0f, 1.0f, 0xFF232323u, 0xFF131724u},   // alpha 220
        {0.5f, 0.0f, 0xFF919191u, 0xFF919191u},   // alpha 110; a clear panel
        {0.0f, 0.5f, kWhite, 0xFF909299u},        // alpha 0; the panel at 119
    };
    for (const Case& c : cases) {
        Menu m;
        if (c.dim >= 0) holvan_runtime_ui_set_backdrop(m.ui, c.dim, c.opacity);
        Image img(640, 480);
        img.draw(m.ui);
        EXPECT_EQ(img.at(10, 240), c.outside) << c.dim << img.png("menu_dim");
        EXPECT_EQ(img.at(80, 240), c.inside) << c.dim << img.png("menu_dim");
    }
}

TEST_F(RuntimeMenuRenderer, TextUsesTheCapitalsFont) {
    // The title at (panel x + 8d, 14d) = (92, 28) in accent2; a glyph cell is 12 x 14 at d = 2.
    auto title_block = [](const char* title) {
        Menu m(title);
        Image img(640, 480);
        img.draw(m.ui);
        return img.block(92, 28, 36, 14);
    };
    const auto caps = title_block("AAB");
    EXPECT_EQ(title_block("aAb"), caps) << "lower case draws its capital";
    EXPECT_EQ(title_block("A\xC3" "AB"), caps) << "a byte of 128 or more is skipped without advancing";
    EXPECT_NE(title_block("A@B"), caps);
    EXPECT_EQ(title_block("A@B"), title_block("A~B")) << "both draw the fallback glyph";
    EXPECT_NE(title_block("A?B"), title_block("A@B")) << "the question mark has its own glyph";

    // "A" row by row: .###. / #...# x 2 / ##### / #...# x 3, each pixel a 2 x 2 block.
    Menu m("A");
    Image img(640, 480);
    img.draw(m.ui);
    const char* rows[7] = {".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"};
    for (int r = 0; r < 7; ++r)
        for (int c = 0; c < 5; ++c)
            for (int dy = 0; dy < 2; ++dy)
                for (int dx = 0; dx < 2; ++dx)
                    EXPECT_EQ(img.at(92 + 2 * c + dx, 28 + 2 * r + dy) == kAccent2, rows[r][c] == '#')
                        << r << "," << c << img.png("menu_glyph_a");
}

TEST_F(RuntimeMenuRenderer, RowsShowTheSelectionAndValues) {
    Menu m;
    Image list(640, 480);
    list.draw(m.ui);
    // d = 2, no subtitle: header 76, rows 30 high, bands from 70; the inner edges 92 and 548.
    EXPECT_EQ(list.at(84, 70), kHovered) << list.png("menu_rows_list");
    EXPECT_NE(list.at(84, 69), kHovered) << list.png("menu_rows_list");
    EXPECT_NE(list.at(84, 100), kHovered) << list.png("menu_rows_list");
    EXPECT_EQ(list.at(92, 76 + 6), kText) << "\"Display\": D's left column" << list.png("menu_rows_list");
    EXPECT_EQ(list.at(92, 106 + 6), kMuted) << "\"Audio\" unselected" << list.png("menu_rows_list");
    EXPECT_EQ(list.at(538 + 2, 76), kAccent2) << "the selected arrow" << list.png("menu_rows_list");
    EXPECT_EQ(list.at(538 + 2, 106), kMuted) << list.png("menu_rows_list");
    EXPECT_EQ(image_hash(list.px.data(), 640, 480), 11801021712236607965ull) << list.png("menu_rows_list");

    // Inside Display: "Vsync" selected with its value "Off" right-aligned in accent2.
    holvan_runtime_ui_handle_input(m.ui, HOLVAN_RUNTIME_UI_INPUT_ACCEPT, 1, 0);
    Image page(640, 480);
    page.draw(m.ui);
    EXPECT_EQ(page.at(548 - 36 + 2, 76), kAccent2) << "O of \"Off\"" << page.png("menu_rows_page");
    EXPECT_EQ(page.at(548 - 12, 106), kMuted) << "the unselected \"5\"" << page.png("menu_rows_page");
    EXPECT_EQ(image_hash(page.px.data(), 640, 480), 6006672863408728485ull) << page.png("menu_rows_page");
}

TEST_F(RuntimeMenuRenderer, HeaderTakesASecondLineWhenTheTitlesDoNotFit) {
    // d = 2: the inner width 456 holds title and subtitle side by side while 12 x characters + 8
    // does not pass it; otherwise the header rule (and every row) moves down 10d, from 60 to 80.
    // Inside a folder the page title stands in the subtitle's place.
    const std::string t18(18, 'T'), t19(19, 'T'), t24(24, 'T'), t37(37, 'T'), t38(38, 'T'), s19(19, 'S');
    struct Case {
        const char* what;
        std::string title;
        const char* subtitle;
        bool in_folder;
        int rule_y;
    };
    const Case cases[] = {
        {"short title alone", "Game menu", nullptr, false, 60},
        {"both fit", "Game menu", "Whirlkart", false, 60},
        {"18 + 19 characters fit", t18, s19.c_str(), false, 60},
        {"19 + 19 do not", t19, s19.c_str(), false, 80},
        {"a 37-character title alone fits", t37, nullptr, false, 60},
        {"a 38-character title alone does not", t38, nullptr, false, 80},
        {"the section's top shows the model's subtitle", t24, nullptr, false, 60},
        {"a folder shows \"Display > More\"", t24, nullptr, true, 80},
    };
    for (const Case& c : cases) {
        Menu m(c.title.c_str());
        m.ui->config.subtitle = c.subtitle;
        holvan_runtime_ui_open_section(m.ui, "Display");
        if (c.in_folder) {
            ASSERT_EQ(holvan_runtime_ui_enter_folder(m.ui, 2), 1);
        }
        Image img(640, 480);
        img.draw(m.ui);
        const int other = c.rule_y == 60 ? 80 : 60;
        EXPECT_EQ(img.at(320, c.rule_y), kBorder) << c.what << img.png("menu_header");
        EXPECT_NE(img.at(320, other), kBorder) << c.what << img.png("menu_header");
        EXPECT_EQ(img.at(84, c.rule_y + 10), kHovered) << c.what << ": the first band below the rule";
        EXPECT_NE(img.at(84, c.rule_y + 9), kHovered) << c.what;
    }
}

TEST_F(RuntimeMenuRenderer, FooterHintFollowsTheSelection) {
    // The hint at (inner left, footer y + 3d) = (92, 418) in text_muted, cut at the inner right
    // edge like the title: compared with the same text drawn as a title at (92, 28) in accent2.
    auto title_mask = [](const char* text) {
        Menu m(text);
        Image img(640, 480);
        img.draw(m.ui);
        return img.mask(92, 28, 456, 14, kAccent2);
    };
    HolvanRuntimeUiItem helped = item("t", "Display", "Vsync", HOLVAN_RUNTIME_UI_TOGGLE);
    helped.help = "Wait for the display";
    const std::vector<HolvanRuntimeUiItem> items = {helped, item("r", "Display", "Volume", HOLVAN_RUNTIME_UI_RANGE),
                                                    item("f", "Display/More", "Deep", HOLVAN_RUNTIME_UI_TOGGLE)};
    // A hint wider than the panel shows its first whole clauses, never one cut in the middle.
    struct Case {
        bool in_section;
        size_t row;
        const char* hint;
    };
    for (const Case c : {Case{false, 0, "UP/DOWN SELECT  ENTER OPEN  ESC CLOSE"}, Case{true, 0, "Wait for the display"},
                         Case{true, 1, "UP/DOWN SELECT  LEFT/RIGHT CHANGE"}, Case{true, 2, "ENTER OPEN  ESC BACK"}}) {
        Menu m("Game menu", 0, items);
        if (c.in_section) holvan_runtime_ui_open_section(m.ui, "Display");
        m.ui->row = c.row;
        Image img(640, 480);
        img.draw(m.ui);
        EXPECT_EQ(img.mask(92, 418, 456, 14, kMuted), title_mask(c.hint)) << c.hint << img.png("menu_hint");
        EXPECT_EQ(img.at(320, 404), kBorder) << "the footer rule at footer y - 4d";
    }
}

TEST_F(RuntimeMenuRenderer, LongPagesScrollToTheSelection) {
    // d = 2: (412 - 76) / 30 = 11 rows show; row 15 selected shows rows 5..15, itself last.
    std::vector<std::string> labels;
    for (int i = 0; i < 20; ++i) labels.push_back("Row " + std::to_string(i));
    std::vector<HolvanRuntimeUiItem> items;
    for (const auto& l : labels) items.push_back(item("r", "Long", l.c_str(), HOLVAN_RUNTIME_UI_RANGE));
    Menu m("Game menu", 0, items);
    holvan_runtime_ui_open_section(m.ui, "Long");
    for (int i = 0; i < 15; ++i) holvan_runtime_ui_handle_input(m.ui, HOLVAN_RUNTIME_UI_INPUT_DOWN, 1, 0);
    Image img(640, 480);
    img.draw(m.ui);
    EXPECT_EQ(img.at(84, 70 + 10 * 30), kHovered) << img.png("menu_scroll");
    EXPECT_NE(img.at(84, 70), kHovered) << img.png("menu_scroll");
    // Hit-testing scrolls alike: the top band is row 5, the last row 15.
    auto click = [&](int y) {
        holvan_runtime_ui_handle_pointer(m.ui, 640, 480, 320, y, 1);
        holvan_runtime_ui_handle_pointer(m.ui, 640, 480, 320, y, 0);
    };
    click(85);
    EXPECT_EQ(m.ui->row, 5u);
    holvan_runtime_ui_handle_input(m.ui, HOLVAN_RUNTIME_UI_INPUT_DOWN, 1, 0);  // 6: no scroll back
    click(85);
    EXPECT_EQ(m.ui->row, 0u) << "with row 6 selected the list starts at 0 again";
}

TEST_F(RuntimeMenuRenderer, DisabledRowsAreMutedAndSkippedByThePointer) {
    const std::vector<HolvanRuntimeUiItem> items = {item("t", "Display", "Vsync", HOLVAN_RUNTIME_UI_TOGGLE),
                                                    item("r.off", "Display", "Blur", HOLVAN_RUNTIME_UI_RANGE)};
    struct Case {
        uint8_t row_flags;
        size_t row_after_click;  // a click on the disabled row 1
    };
    for (const Case c : {Case{0, 1}, Case{HOLVAN_RUNTIME_UI_ROW_SKIP_DISABLED, 0}}) {
        Menu m("Game menu", 0, items, c.row_flags);
        holvan_runtime_ui_open_section(m.ui, "Display");
        holvan_runtime_ui_handle_pointer(m.ui, 640, 480, 320, 115, 1);
        holvan_runtime_ui_handle_pointer(m.ui, 640, 480, 320, 115, 0);
        EXPECT_EQ(m.ui->row, c.row_after_click) << int(c.row_flags);
        EXPECT_EQ(m.values.range, 5) << "a disabled row is not stepped";
        // Selected but disabled: the label's B in text_muted, its value "5" too.
        m.ui->row = 1;
        Image img(640, 480);
        img.draw(m.ui);
        EXPECT_EQ(img.at(92, 106), kMuted) << img.png("menu_disabled");
        EXPECT_EQ(img.at(548 - 12, 106), kMuted) << img.png("menu_disabled");
        EXPECT_EQ(img.at(84, 100), kHovered) << "the band still marks the selection";
    }
}

TEST_F(RuntimeMenuRenderer, StatusCountsDownAndToastsStack) {
    Menu m;
    holvan_runtime_ui_set_status(m.ui, "SAVED");
    m.ui->status_frames = 2;
    // Normal layout: right-aligned at panel y + panel height - 12d = 444.
    for (int frame = 0; frame < 3; ++frame) {
        Image img(640, 480);
        img.draw(m.ui);
        const bool shown = frame < 2;
        // The D of "SAVED" (60 wide, from 488): its top left pixel, else the bare panel.
        EXPECT_EQ(img.at(536, 444), shown ? kAccent2 : 0xFF191D2Au) << frame << img.png("menu_status");
        EXPECT_EQ(m.ui->status_frames, uint32_t(shown ? 1 - frame : 0)) << frame;
    }

    // A title and ten body lines: the title and 7 lines, 9d x 8 + 6d high, here while closed.
    holvan_runtime_ui_close(m.ui);
    holvan_runtime_ui_set_toast(m.ui, "T", "L0\nL1\nL2\nL3\nL4\nL5\nL6\nL7\nL8\nL9");
    Image img(640, 480);
    img.draw(m.ui);
    const int d = 2, bw = 2 * 6 * d + 8 * d, bx = (640 - bw) / 2, bh = 9 * d * 8 + 6 * d;
    EXPECT_EQ(img.at(bx, 4 * d + 10), kAccent2) << img.png("menu_toast");
    EXPECT_EQ(img.at(bx - 1, 4 * d + 10), kWhite) << "nothing but the toast while closed" << img.png("menu_toast");
    EXPECT_EQ(img.at(bx + 1, 4 * d + 10), 0xFF292D3Au) << "panel at alpha 230 over white" << img.png("menu_toast");
    EXPECT_EQ(img.at(320, 4 * d + bh - 1), kAccent2) << img.png("menu_toast");
    EXPECT_EQ(img.at(320, 4 * d + bh), kWhite) << img.png("menu_toast");
    EXPECT_EQ(img.at(bx + 4 * d + 2, 8 * d), kAccent2) << "the title's T" << img.png("menu_toast");
    EXPECT_EQ(img.at(bx + 4 * d, 17 * d + 9 * d * 6), kText) << "L6, the last line shown" << img.png("menu_toast");
    EXPECT_EQ(image_hash(img.px.data(), 640, 480), 7062181471396016949ull) << img.png("menu_toast");

    // Without a title the first line is a body line, in text.
    holvan_runtime_ui_set_toast(m.ui, nullptr, "L0");
    Image body(640, 480);
    body.draw(m.ui);
    EXPECT_EQ(body.at(bx + 4 * d, 8 * d), kText) << "L0's L" << body.png("menu_toast_body");
}

TEST_F(RuntimeMenuRenderer, TouchLayoutHasBoxesAndButtons) {
    Menu m("Game menu", HOLVAN_RUNTIME_UI_FLAG_TOUCH);
    holvan_runtime_ui_open_section(m.ui, "Display");
    Image img(640, 480);
    img.draw(m.ui);
    // Rows 52 high from 70; the plus box at inner right - 44 = 504, 4 below the band's top.
    EXPECT_EQ(img.at(504, 74), kBorder) << img.png("menu_touch");
    EXPECT_EQ(img.at(547, 117), kBorder) << img.png("menu_touch");
    EXPECT_NE(img.at(504, 73), kBorder) << img.png("menu_touch");
    // Buttons: 108 wide from 92, 116 apart, at footer y + d = 406.
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(img.at(92 + i * 116, 406), kBorder) << i << img.png("menu_touch");
        EXPECT_EQ(img.at(92 + i * 116 + 107, 449), kBorder) << i << img.png("menu_touch");
    }
    EXPECT_EQ(image_hash(img.px.data(), 640, 480), 14421512781265310613ull) << img.png("menu_touch");
    // The status sits below the buttons, at footer y + 24d = 452: the D of "SAVED" from 536.
    holvan_runtime_ui_set_status(m.ui, "SAVED");
    Image status(640, 480);
    status.draw(m.ui);
    EXPECT_EQ(status.at(536, 452), kAccent2) << status.png("menu_touch_status");
    EXPECT_NE(status.at(536, 451), kAccent2) << status.png("menu_touch_status");
}

TEST_F(RuntimeMenuRenderer, RefusedTargetsStayUntouched) {
    Menu m;
    Image img(16, 16, 0x12345678u);
    holvan_runtime_ui_render_argb8888(nullptr, img.px.data(), 16, 16, 64);
    holvan_runtime_ui_render_argb8888(m.ui, nullptr, 16, 16, 64);
    holvan_runtime_ui_render_argb8888(m.ui, img.px.data(), 0, 16, 64);
    holvan_runtime_ui_render_argb8888(m.ui, img.px.data(), 16, -1, 64);
    holvan_runtime_ui_render_argb8888(m.ui, img.px.data(), 16, 16, 60);
    holvan_runtime_ui_render_argb8888(m.ui, img.px.data(), 15, 16, 62);
    holvan_runtime_ui_set_theme_source(nullptr);
    holvan_runtime_ui_render_argb8888(m.ui, img.px.data(), 16, 16, 64);
    for (uint32_t p : img.px) ASSERT_EQ(p, 0x12345678u);
    holvan_runtime_ui_set_theme_source(launcher_theme_for_game);
    // A padded stride leaves the padding alone; a tiny target draws clipped.
    Image padded(20, 16, 0x12345678u);
    holvan_runtime_ui_render_argb8888(m.ui, padded.px.data(), 16, 16, 80);
    for (int y = 0; y < 16; ++y)
        for (int x = 16; x < 20; ++x) ASSERT_EQ(padded.at(x, y), 0x12345678u);
    EXPECT_NE(padded.at(0, 0), 0x12345678u);
    Image one(1, 1);
    one.draw(m.ui);
}

TEST_F(RuntimeMenuRenderer, PointerActsOnReleaseOverItsPress) {
    constexpr int W = 640, H = 480;
    auto row_y = [](int k) { return 85 + 30 * k; };  // normal layout, d = 2
    Menu m;
    HolvanRuntimeUi* ui = m.ui;
    // A release on another row than the press does nothing.
    EXPECT_EQ(holvan_runtime_ui_handle_pointer(ui, W, H, 320, row_y(1), 1), 1);
    EXPECT_EQ(holvan_runtime_ui_handle_pointer(ui, W, H, 320, row_y(2), 0), 1);
    EXPECT_EQ(ui->in_section, 0u);
    // A press while another is held is ignored: the release over the first press acts.
    holvan_runtime_ui_handle_pointer(ui, W, H, 320, row_y(1), 1);
    holvan_runtime_ui_handle_pointer(ui, W, H, 320, row_y(2), 1);
    holvan_runtime_ui_handle_pointer(ui, W, H, 320, row_y(1), 0);
    EXPECT_EQ(ui->in_section, 1u);
    EXPECT_EQ(ui->section, 1u) << "Audio";
    // A cancelled press does nothing on release.
    holvan_runtime_ui_leave_section(ui);
    holvan_runtime_ui_handle_pointer(ui, W, H, 320, row_y(0), 1);
    holvan_runtime_ui_handle_pointer(ui, W, H, 320, row_y(0), -1);
    holvan_runtime_ui_handle_pointer(ui, W, H, 320, row_y(0), 0);
    EXPECT_EQ(ui->in_section, 0u);
    // Outside the panel is no target.
    holvan_runtime_ui_handle_pointer(ui, W, H, 10, row_y(0), 1);
    holvan_runtime_ui_handle_pointer(ui, W, H, 10, row_y(0), 0);
    EXPECT_EQ(ui->in_section, 0u);

    auto click = [&](int x, int y) {
        holvan_runtime_ui_handle_pointer(ui, W, H, x, y, 1);
        holvan_runtime_ui_handle_pointer(ui, W, H, x, y, 0);
    };
    struct Step {
        const char* what;
        int x, y;
        size_t row;
        int32_t toggle, range;
        size_t depth;
    };
    // Inside Display (rows Vsync, Volume, More/): a toggle flips, a range is only selected, a
    // folder is entered.
    click(320, row_y(0));
    const Step steps[] = {
        {"toggle row", 320, row_y(0), 0, 1, 5, 0},
        {"range row", 320, row_y(1), 1, 1, 5, 0},
        {"folder row", 320, row_y(2), 0, 1, 5, 1},
    };
    for (const Step& s : steps) {
        click(s.x, s.y);
        EXPECT_EQ(ui->row, s.row) << s.what;
        EXPECT_EQ(m.values.toggle, s.toggle) << s.what;
        EXPECT_EQ(m.values.range, s.range) << s.what;
        EXPECT_EQ(ui->folder_depth, s.depth) << s.what;
    }

    holvan_runtime_ui_close(ui);
    EXPECT_EQ(holvan_runtime_ui_handle_pointer(ui, W, H, 320, row_y(0), 1), 0) << "closed";
    EXPECT_EQ(holvan_runtime_ui_handle_pointer(nullptr, W, H, 0, 0, 1), 0);
}

TEST_F(RuntimeMenuRenderer, TouchPointerStepsAndPressesButtons) {
    constexpr int W = 640, H = 480;
    Menu m("Game menu", HOLVAN_RUNTIME_UI_FLAG_TOUCH);
    HolvanRuntimeUi* ui = m.ui;
    auto click = [&](int x, int y) {
        holvan_runtime_ui_handle_pointer(ui, W, H, x, y, 1);
        holvan_runtime_ui_handle_pointer(ui, W, H, x, y, 0);
    };
    holvan_runtime_ui_open_section(ui, "Display");
    // Row 1 (Volume, "5"): band from 122, boxes 44 high 4 below; plus at 504, the value "5" 12
    // wide ending 8d before it at 488, the minus box 8d left of that at 416.
    click(530, 150);
    EXPECT_EQ(m.values.range, 10);
    EXPECT_EQ(ui->row, 1u);
    click(440, 150);
    EXPECT_EQ(m.values.range, 5);
    click(300, 150);
    EXPECT_EQ(m.values.range, 5) << "the rest of a range row only selects it";
    // Buttons Back, Up, Down, Close at x 92 + 116 i, y 406..449.
    click(92 + 116 * 1 + 50, 420);
    EXPECT_EQ(ui->row, 0u) << "Up";
    click(92 + 116 * 2 + 50, 420);
    EXPECT_EQ(ui->row, 1u) << "Down";
    click(92 + 50, 420);
    EXPECT_EQ(ui->in_section, 0u) << "Back";
    click(92 + 116 * 3 + 50, 420);
    EXPECT_EQ(holvan_runtime_ui_is_open(ui), 0) << "Close";
}

TEST_F(RuntimeMenuRenderer, TheModelsThemeNamePicksThePalette) {
    // The panel outline is accent2: the PlayStation blue for names beginning "ps" in any case, the
    // default violet otherwise.
    struct Case {
        const char* theme;
        uint32_t accent2;
    };
    for (const Case c : {Case{"psx", kAccent2}, Case{"PS1", kAccent2}, Case{"pS", kAccent2},
                         Case{"snes", 0xFF9A5CFFu}, Case{"p", 0xFF9A5CFFu}, Case{nullptr, 0xFF9A5CFFu}}) {
        Menu m;
        m.ui->config.theme = c.theme;
        Image img(640, 480);
        img.draw(m.ui);
        EXPECT_EQ(img.at(76, 240), c.accent2) << (c.theme ? c.theme : "(null)");
    }
    EXPECT_EQ(launcher_theme_for_game(nullptr, "psx"), nullptr);
}
