// The launcher look on a real GL 3.3 context (llvmpipe under xvfb-run): texture loading with its
// size limits and colour key, broken and foreign files, freeing; the artwork folder scan and the
// gallery; and golden screenshots of a kit page, the backdrop (styles 0 and 3, and the animated
// PlayStation 2 and GameCube scenes), the in-game menu in its two layouts and the gallery with
// fixture images.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <memory>

#include <imgui.h>
#include <imgui_internal.h>

#include "launcher/cover/launcher_cover.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/launcher_profiles.h"
#include "launcher/shell/launcher_gl.h"
#include "launcher/ui/hvui_kit.h"
#include "launcher/ui/launcher_artwork.h"
#include "launcher/ui/console_backdrops.h"
#include "launcher/ui/launcher_backdrop.h"
#include "launcher/ui/launcher_fonts.h"
#include "launcher/ui/runtime_ui_imgui.h"
#include "launcher_gl_harness.h"
#include "launcher_look_fixture.h"
#include "runtime/ui/runtime_ui.h"
#include "tests/support/switches.h"
#include "tests/support/test_files.h"

namespace fs = std::filesystem;

namespace {

// One GL screen for the whole test program: a context per test would cost more than the tests.
GlScreen& screen() {
    // Built on the first call and kept until the program exits. Since the tests share this
    // context, mouse position, fonts and textures left behind by one test are still there for the
    // next.
    static GlScreen s(800, 480);
    return s;
}

class GlTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp also keeps the test body from running, so a machine without a usable GL
        // context reports skipped tests, not failed ones.
        if (!screen().ok()) GTEST_SKIP() << screen().error();
    }
};

}  // namespace

// ---- Textures ----

class LauncherTextures : public GlTest {};

// Each file is loaded into a texture that already holds 99s, so a refused file passes only if the
// loader resets the size and id to 0 and does not merely return early.
TEST_F(LauncherTextures, SizeLimitsBrokenAndForeignFiles) {
    TempDir dir("launcher-tex");
    // The pair straddles the limit: 4096 a side is still accepted, and one column more is refused.
    write_picture(dir / "max.png", 4096, 4096, PictureKind::png);
    write_picture(dir / "over.png", 4097, 4096, PictureKind::png);
    write_picture(dir / "pic.jpg", 100, 60, PictureKind::jpeg);
    write_picture(dir / "pic.tga", 30, 20, PictureKind::tga);
    write_picture(dir / "pic.bmp", 30, 20, PictureKind::bmp);  // a kind the decoder could read, but not art
    std::vector<uint8_t> broken = read_bytes(dir / "pic.jpg");
    std::fill(broken.begin() + 200, broken.end(), 0x00);  // header kept, data gone
    dir.write_bytes("broken.jpg", broken);
    dir.write("text.png", "this is not a picture at all");
    struct Case {
        const char* file;
        int w, h;
    };
    const Case cases[] = {{"max.png", 4096, 4096}, {"over.png", 0, 0}, {"pic.jpg", 100, 60}, {"pic.tga", 30, 20},
                          {"broken.jpg", 0, 0},    {"text.png", 0, 0}, {"pic.bmp", 0, 0},   {"missing.png", 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        LauncherTexture t{99, 99, 99};
        launcher_texture_load(&t, (dir / c.file).string().c_str());
        EXPECT_EQ(t.width, c.w);
        EXPECT_EQ(t.height, c.h);
        // An id must exist exactly when a size is expected; a sized texture without an id, or the
        // reverse, fails here.
        EXPECT_EQ(t.id != 0, c.w != 0);
        launcher_texture_free(&t);
    }
    // The same file rules hold for the loader that returns pixels in memory without making a
    // texture. Its buffer goes back through launcher_image_free, and a refused or empty path gives
    // a null pointer.
    int w = 0, h = 0;
    uint8_t* px = launcher_image_load_rgba((dir / "pic.tga").string().c_str(), &w, &h);
    ASSERT_NE(px, nullptr);
    EXPECT_EQ(w, 30);
    launcher_image_free(px);
    EXPECT_EQ(launcher_image_load_rgba((dir / "pic.bmp").string().c_str(), &w, &h), nullptr);
    EXPECT_EQ(launcher_image_load_rgba("", &w, &h), nullptr);
}

TEST_F(LauncherTextures, ColourKeyToleranceIsInclusive) {
    // Top-left key (100, 100, 100); the other pixels differ by 24 and 25 in one channel.
    uint8_t px[4 * 4] = {100, 100, 100, 255, 124, 100, 100, 255, 100, 75, 100, 255, 100, 100, 100, 255};
    // The key is the first pixel's colour, and a match sets alpha to 0. With tolerance 24, red 124
    // is off by 24 and goes, green 75 is off by 25 and stays. The distance counts in both
    // directions, and the key pixel itself turns transparent too.
    launcher_image_colorkey(px, 4, 1, 24);
    EXPECT_EQ(px[3], 0);
    EXPECT_EQ(px[7], 0);
    EXPECT_EQ(px[11], 255);
    EXPECT_EQ(px[15], 0);
    uint8_t exact[8] = {10, 10, 10, 255, 11, 10, 10, 255};
    launcher_image_colorkey(exact, 2, 1, -5);  // negative counts as 0
    EXPECT_EQ(exact[3], 0);
    EXPECT_EQ(exact[7], 255);

    TempDir dir("launcher-key");
    write_picture(dir / "keyed.png", 16, 16, PictureKind::png, 0x000000);
    LauncherTexture t;
    // Only the path from file through keying to a texture is checked here; the pixel results are
    // covered by the in-memory cases above.
    launcher_texture_load_colorkey(&t, (dir / "keyed.png").string().c_str(), 24);
    ASSERT_NE(t.id, 0u);
    launcher_texture_free(&t);
}

TEST_F(LauncherTextures, FromRgbaAndFreeingTwice) {
    const uint8_t px[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
    LauncherTexture t;
    launcher_texture_from_rgba(&t, px, 2, 2);
    ASSERT_NE(t.id, 0u);
    // The name is copied because freeing sets t.id to 0, and the copy is what lets glIsTexture
    // confirm that GL really deleted the texture.
    const GLuint id = t.id;
    EXPECT_TRUE(glIsTexture(id));
    launcher_texture_free(&t);
    EXPECT_EQ(t.id, 0u);
    // Freeing clears the id but leaves the size, so code that asks whether a texture is present
    // has to test the id, not the width.
    EXPECT_EQ(t.width, 2);
    EXPECT_FALSE(glIsTexture(id));
    launcher_texture_free(&t);  // a second free deletes nothing
    launcher_texture_free(nullptr);
    // A zero side or null pixels must end in an empty texture, even though `t` was in use before.
    launcher_texture_from_rgba(&t, px, 0, 2);
    EXPECT_EQ(t.id, 0u);
    launcher_texture_from_rgba(&t, nullptr, 2, 2);
    EXPECT_EQ(t.width, 0);
}

// ---- Artwork ----

class ArtworkGallery : public ::testing::Test {
protected:
    // The loaded gallery pictures live outside the fixture, so they are released after each test;
    // otherwise the next test would start with the pictures and counts of this one.
    void TearDown() override { launcher_artwork_release(); }
};

// All the files hold PNG data whatever their names say, so the result depends on names alone. The
// order is front, back, disc, then the rest, with letter case ignored; the text file, the
// subfolder and the link are left out.
TEST_F(ArtworkGallery, ScanOrdersByKindThenBytesAndSkipsOthers) {
    TempDir dir("artwork");
    const fs::path disc = dir / "SLUS-01189";
    for (const char* n : {"zz.jpeg", "disc.tga", "Back.PNG", "front_hd.jpg", "notes.txt"})
        write_picture(disc / n, 8, 8, PictureKind::png);
    write_picture(disc / "sub" / "front.png", 8, 8, PictureKind::png);
    // If links were followed, this one would come first in the list: it has the front rank, and
    // "a_" sorts before "front_hd.jpg".
    fs::create_symlink(disc / "front_hd.jpg", disc / "a_front_link.png");
    const auto list = launcher_artwork::scan(dir.path(), "SLUS-01189");
    std::vector<std::string> names;
    for (const auto& p : list) names.push_back(p.filename().string());
    EXPECT_EQ(names, (std::vector<std::string>{"front_hd.jpg", "Back.PNG", "disc.tga", "zz.jpeg"}));

    // A name holding both words counts as front, so the front test wins over back. A name with
    // none of the known words gets 3, the last rank.
    EXPECT_EQ(launcher_artwork::rank("backfront.png"), 0);
    EXPECT_EQ(launcher_artwork::rank("a.png"), 3);
    EXPECT_EQ(launcher_artwork::rank("/x/DISC2.png"), 2);
    // A serial becomes a folder name, so these must give an empty list: too long at 65 characters,
    // a space, a path separator, a leading dot, and nothing at all.
    for (const std::string& bad : {std::string(65, 'A'), std::string("SLUS 01189"), std::string("SLUS/01189"),
                                  std::string(".hidden"), std::string("")}) {
        fs::create_directories(dir / "x");
        EXPECT_TRUE(launcher_artwork::scan(dir.path(), bad).empty()) << bad;
    }
    // A missing artwork folder is an ordinary empty result, not an exception.
    EXPECT_TRUE(launcher_artwork::scan(dir / "missing", "SLUS-01189").empty());
}

namespace {

// A model with only what the art area reads: the disc serial, the artwork folder, the user folder.
struct ArtModel {
    std::unique_ptr<LauncherModel> m = std::make_unique<LauncherModel>();
    std::string art_dir;
    // Zeroing the whole model makes its text fields empty and its pointers null, so a test sets
    // only what it needs. artwork_dir points into art_dir, so an ArtModel has to stay where it was
    // built: moving it could leave that pointer dangling.
    ArtModel(const fs::path& art, const char* serial) : art_dir(art.string()) {
        std::memset(static_cast<void*>(m.get()), 0, sizeof(LauncherModel));
        std::snprintf(m->disc_serial, sizeof m->disc_serial, "%s", serial);
        m->artwork_dir = art_dir.c_str();
    }
};

}  // namespace

TEST_F(ArtworkGallery, GalleryStepsWrapsAndRebuildsOnANewSerial) {
    if (!screen().ok()) GTEST_SKIP() << screen().error();
    TempDir dir("gallery");
    // The blue values carry the test: front gives 0xE0 to 0xFF and back 0x20 to 0x3F once noise is
    // added, so the limits 0xC0 and 0x60 below tell them apart at any pixel.
    write_picture(dir / "SLUS-00001" / "front.png", 64, 96, PictureKind::png, 0x2020E0);
    write_picture(dir / "SLUS-00001" / "back.png", 64, 96, PictureKind::png, 0x202020);
    write_picture(dir / "SLUS-00002" / "front.png", 64, 96, PictureKind::png, 0x3030C0);
    ArtModel art(dir.path(), "SLUS-00001");
    GlScreen& s = screen();
    s.use_launcher_fonts("psx");  // the launcher's style: window padding 24
    auto draw = [&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(800, 480));
        ImGui::Begin("page", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        draw_artwork_gallery(art.m.get(), 300, 300);
        ImGui::End();
    };
    // The picture's middle: the box starts at the window padding (24, 24), 300 high.
    auto blue_mid = [&](const std::vector<uint8_t>& px) { return px[(size_t(24 + 150) * s.width() + 174) * 4 + 2]; };
    // The sample is at (174, 174): padding 24 plus half of the 300 box in both directions. The + 2
    // in the index picks the blue byte of the RGBA pixel.
    EXPECT_GT(blue_mid(s.frame(draw)), 0xC0);  // front first
    EXPECT_EQ(launcher_artwork_loaded_count(), 2u);
    ImGuiIO& io = ImGui::GetIO();
    // A click takes two frames, one with the button down and one with it up, and the pointer must
    // stay on the arrow for both. Stepping left from the first of two pictures lands on the last.
    io.MousePos = ImVec2(24 + 6, 24 + 150 + 6);  // the left arrow
    io.MouseDown[0] = true;
    s.frame(draw);
    io.MouseDown[0] = false;
    s.frame(draw);
    // This is ImGui's position for "no mouse". It keeps hover colours out of the sampled frame and
    // out of later tests on the shared screen.
    io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
    EXPECT_LT(blue_mid(s.frame(draw)), 0x60);  // wrapped round to the back
    // The serial changes in place inside the same model, and the next draw has to notice it by
    // itself: the two old pictures are dropped and the one of the new disc is loaded.
    std::snprintf(art.m->disc_serial, sizeof art.m->disc_serial, "SLUS-00002");
    s.frame(draw);
    EXPECT_EQ(launcher_artwork_loaded_count(), 1u);
    // The space makes the serial invalid, so the scan finds nothing and the old picture must go as
    // well.
    std::snprintf(art.m->disc_serial, sizeof art.m->disc_serial, "bad serial");
    s.frame(draw);
    EXPECT_EQ(launcher_artwork_loaded_count(), 0u);
}

TEST_F(ArtworkGallery, SavedCoverLoadsOnlyWhenItPassesTheCheck) {
    if (!screen().ok()) GTEST_SKIP() << screen().error();
    TempDir dir("cover-show");
    ArtModel art(dir.path(), "SLUS-01189");
    // The zeroed model has an empty user_dir, which must not lead to a load.
    cover_show(art.m.get());  // no user folder: nothing
    EXPECT_EQ(g_boxart.id, 0u);
    std::snprintf(art.m->user_dir, sizeof art.m->user_dir, "%s/", dir.path().string().c_str());
    write_picture(dir / "launcher-cover.jpg", 40, 40, PictureKind::jpeg);  // under 64 pixels a side
    cover_show(art.m.get());
    EXPECT_EQ(g_boxart.id, 0u);
    write_picture(dir / "launcher-cover.jpg", 120, 160, PictureKind::jpeg);
    cover_show(art.m.get());
    EXPECT_NE(g_boxart.id, 0u);
    EXPECT_EQ(g_boxart.width, 120);
    // The id is kept to show that the failed load below leaves this very texture in place, not a
    // new one of the same size.
    const uint32_t first = g_boxart.id;
    dir.write("launcher-cover.jpg", "<html>no picture</html>");
    cover_show(art.m.get());
    EXPECT_EQ(g_boxart.id, first);  // a bad file leaves the cover alone
}

TEST_F(ArtworkGallery, FetchControlOnlyWithoutAnyArt) {
    if (!screen().ok()) GTEST_SKIP() << screen().error();
    TempDir dir("cover-control");
    ArtModel art(dir.path(), "SLUS-01189");
    std::snprintf(art.m->user_dir, sizeof art.m->user_dir, "%s/", dir.path().string().c_str());
    const char* tmpl = "https://covers.example/{serial}.jpg";
    GlScreen& s = screen();
    ImGuiID control = 0, last = 0;
    auto draw = [&](const char* t) {
        // `t` is captured by value because it is a parameter of the outer lambda and is gone when
        // the returned one runs; the rest outlives the frames and is captured by reference.
        return [&, t] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(800, 480));
            ImGui::Begin("page", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
            // The id is asked for between Begin and End because ImGui hashes it with the current
            // window, and the same label outside the page would give another id.
            control = ImGui::GetID("##cover_fetch");
            draw_artwork_gallery(art.m.get(), 300, 300);
            draw_cover_controls(art.m.get(), t, ImVec2(300, 100), 300);
            last = GImGui->LastItemData.ID;  // the control, when it was drawn
            ImGui::End();
        };
    };
    s.frame(draw(tmpl));
    EXPECT_EQ(last, control);  // offered: no art, a good template
    s.frame(draw("https://covers.example/none.jpg"));
    EXPECT_NE(last, control);  // a template without {serial}
    // With a box-art texture (the default box art, say) the control is not offered.
    const uint8_t px[4] = {255, 255, 255, 255};
    // The artwork folder is still empty and the template is good again, so the texture in g_boxart
    // is the only reason left to hide the control.
    launcher_texture_from_rgba(&g_boxart, px, 1, 1);
    s.frame(draw(tmpl));
    EXPECT_NE(last, control);
}

// Runs the whole fetch: the selected disc has no serial, so the first disc is verified for one, a
// click starts the job, the script on PATH answers in place of curl, and the next drawn frame
// shows the saved cover.
TEST_F(ArtworkGallery, FetchOfASecondDiscLooksUpTheFirstDiscsSerial) {
    if (!screen().ok()) GTEST_SKIP() << screen().error();
    TempDir dir("cover-second-disc");
    write_fake_curl(dir.path());
    // Copied into a string because changing PATH may invalidate the pointer from getenv. The body
    // uses EXPECT throughout: a failed ASSERT would return before PATH is put back on the last
    // line.
    const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    set_switch("PATH", (dir / "bin").string().c_str());
    ArtModel art(dir.path(), "");  // the second disc has no serial of its own
    std::snprintf(art.m->user_dir, sizeof art.m->user_dir, "%s/", dir.path().string().c_str());
    art.m->profile = launcher_profile_by_id("psx");
    art.m->disc_count = 2;
    // The index counts from 0, so 1 is the second disc, while disc_paths[0] is the first.
    art.m->disc_selected = 1;
    std::snprintf(art.m->disc_paths[0], sizeof art.m->disc_paths[0], "/discs/one.cue");
    // Answers for the first disc alone, so a lookup that asked about the selected disc would get
    // no serial. The underscore form is deliberate input: the job must report it as SLUS-00002,
    // the spelling the fake curl knows.
    art.m->disc_verify = [](const char* path, HolvanLauncherCDiscVerify* out) {
        if (std::strcmp(path, "/discs/one.cue") != 0) return 0;
        std::snprintf(out->serial, sizeof out->serial, "SLUS_00002");
        return 1;
    };
    GlScreen& s = screen();
    auto draw = [&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(800, 480));
        ImGui::Begin("page", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        draw_artwork_gallery(art.m.get(), 300, 300);
        draw_cover_controls(art.m.get(), "https://covers.example/{serial}.png", ImVec2(300, 100), 300);
        ImGui::End();
    };
    ImGuiIO& io = ImGui::GetIO();
    // A frame before the click lets ImGui lay the page out, since it finds the hovered window from
    // what earlier frames submitted.
    s.frame(draw);
    // 15 pixels right and down from the (300, 100) handed to draw_cover_controls.
    io.MousePos = ImVec2(315, 115);
    io.MouseDown[0] = true;
    s.frame(draw);
    io.MouseDown[0] = false;
    s.frame(draw);
    io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
    // The job runs beside the test, so it is polled every 10 ms, up to 1000 times or about 10
    // seconds. If it is still running then, the check below fails and the test does not hang.
    for (int i = 0; i < 1000 && launcher_cover_job_poll(nullptr) == LAUNCHER_COVER_RUNNING; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    char serial[16] = {};
    // Polling does not use up the result: the loop has already seen it, this call reads it again
    // with the serial, and the draw below still finds it.
    EXPECT_EQ(launcher_cover_job_poll(serial), LAUNCHER_COVER_SAVED);
    EXPECT_STREQ(serial, "SLUS-00002");
    s.frame(draw);  // takes the finished job and shows the saved cover
    EXPECT_NE(g_boxart.id, 0u);
    // 128 is the width of the fixture picture, which shows that the cover came from the script's
    // answer.
    EXPECT_EQ(g_boxart.width, 128);
    set_switch("PATH", old_path.c_str());
}

// ---- Golden screens ----

namespace {

// menu_value finds items by their position in this array, so inserting or reordering entries also
// changes the values shown in the golden menu pictures.
const HolvanRuntimeUiItem kMenuItems[] = {
    {"display.fullscreen", "Display", "Fullscreen", nullptr, HOLVAN_RUNTIME_UI_TOGGLE, 0, 1, 1, nullptr, 0, nullptr},
    {"display.window_scale", "Display", "Window scale", "Size of the window on the desktop.", HOLVAN_RUNTIME_UI_RANGE,
     1, 4, 1, nullptr, 0, nullptr},
    {"display.filter", "Display/Advanced", "Filter", nullptr, HOLVAN_RUNTIME_UI_CHOICE, 0, 2, 1, nullptr, 0, nullptr},
    {"input.gyro_sensitivity", "Input", "Gyro", nullptr, HOLVAN_RUNTIME_UI_RANGE, 50, 300, 10, nullptr, 0, nullptr},
    {"system.reset", "System", "Reset", nullptr, HOLVAN_RUNTIME_UI_ACTION, 0, 0, 1, nullptr, 0, nullptr},
};

// Compares addresses, not ids, which works only while the menu passes back pointers into
// kMenuItems. The values fit the ranges: 2 within 1 to 4 and 150 within 50 to 300. Filter and
// Reset fall through to 1.
int menu_value(void*, const HolvanRuntimeUiItem* item, int32_t* out) {
    *out = item == &kMenuItems[0] ? 0 : item == &kMenuItems[1] ? 2 : item == &kMenuItems[3] ? 150 : 1;
    return 1;
}

// The caller owns the result and must end it with holvan_runtime_ui_destroy. The menu is opened
// and its first section entered, so the first rendered frame already shows items.
HolvanRuntimeUi* make_menu() {
    HolvanRuntimeUiConfig c{};
    c.title = "Settings";
    c.subtitle = "Test Game";
    c.items = kMenuItems;
    c.item_count = sizeof kMenuItems / sizeof kMenuItems[0];
    c.get_value = menu_value;
    c.theme = "psx";
    c.accept_hint = "Enter / Cross";
    c.back_hint = "Esc / Circle";
    HolvanRuntimeUi* ui = holvan_runtime_ui_create(&c);
    holvan_runtime_ui_open(ui);
    holvan_runtime_ui_enter_section(ui, 0);
    return ui;
}

// Lays out the kit's widgets on one page for a golden picture. The widgets flow one below another,
// so a change in one's height moves those after it and alters more of the picture than that
// widget.
void kit_page(const LauncherTheme& th) {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(800, 480));
    ImGui::Begin("kit", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    eyebrow_tracked("SYSTEM");
    row_label("Region", th);
    ImGui::TextUnformatted("NTSC-U");
    ImGui::BeginTable("kv", 3);
    kv_row("BIOS", "built-in", th, true, true, nullptr);
    kv_row("Disc", "not verified", th, true, false, nullptr);
    ImGui::EndTable();
    draw_dot(true, hvui_color(th.good), hvui_color(th.text_muted));
    draw_dot(false, hvui_color(th.good), hvui_color(th.text_muted));
    ImGui::NewLine();
    hvui_separator_text("Players", th);
    const char* labels[4] = {"Player 1", "Player 2", "Player 3", "Player 4"};
    const bool occupied[4] = {true, false, true, false};
    const HvuiTabIcon icons[4] = {HVUI_TAB_DOT, HVUI_TAB_GAMEPAD, HVUI_TAB_NONE, HVUI_TAB_DOT};
    hvui_tab_rows("tabs", 4, 1, labels, occupied, 590, dash_tabs_look(th), 4, 0, icons);
    char elided[320];
    // The text is cut from the left to fit 300 pixels, so the file name at the end stays readable.
    elide_left("/home/player/games/a-rather-long-folder-name/Game (Disc 1).cue", 300, elided, sizeof elided);
    ImGui::TextUnformatted(elided);
    // The placeholder is centred in its 200-wide box, wider than the item it leaves.
    const float x = ImGui::GetCursorPosX();
    hero_boxart_centered(LauncherTexture{0, 0, 0}, 150, 200);
    // The offset is counted from the saved x plus the full 200 box, because a plain SameLine would
    // start at the narrower item just drawn and overlap the box.
    ImGui::SameLine(x + 200 + th.space_md);
    ImGui::BeginGroup();
    neon_cta("##play", "PLAY", ImVec2(220, 56), true, true);
    neon_cta("##off", "Disabled", ImVec2(220, 44), false, false);
    hvui_text_link("Open the game folder", th);
    ImGui::EndGroup();
    ImGui::End();
}

}  // namespace

class LauncherLookScreens : public GlTest {
protected:
    // The time is passed in, not read from a clock, so animated scenes repeat exactly.
    // golden_mismatch returns an empty text on a match and otherwise the reason; EXPECT lets a
    // test go on to its next picture.
    void check(const std::string& name, const std::function<void()>& draw, double time = 1.0, int display_w = 0) {
        GlScreen& s = screen();
        // Two frames: the first settles window sizes and fitted children.
        s.frame(draw, time, display_w);
        const std::vector<uint8_t> px = s.frame(draw, time, display_w);
        const std::string why = golden_mismatch(name, px, s.width(), s.height());
        EXPECT_TRUE(why.empty()) << name << ": " << why;
    }
    void TearDown() override {
        // g_th points at a theme local to the test body, which is already destroyed here, so the
        // pointer must not survive into another test.
        g_th = nullptr;
        launcher_artwork_release();
    }
};

TEST_F(LauncherLookScreens, KitPage) {
    screen().use_launcher_fonts("psx");
    LauncherTheme th;
    launcher_theme_for_game(&th, "psx");
    g_th = &th;
    check("kit_page", [&] { kit_page(th); });
}

TEST_F(LauncherLookScreens, BackdropStyles) {
    screen().use_launcher_fonts(nullptr);
    LauncherTheme plain;
    launcher_theme_for_game(&plain, nullptr);  // style 0 with scanlines
    g_th = &plain;
    // A light panel under the backdrop's foreground lines shows them (over the dark gradient they
    // are too faint to tell).
    check("backdrop_default", [&] {
        // Order matters: the panel joins the background list after the backdrop, so it covers the
        // gradient yet stays below what is drawn in the foreground list.
        draw_crt_background(ImVec2(0, 0), ImVec2(800, 480));
        ImGui::GetBackgroundDrawList()->AddRectFilled(ImVec2(500, 100), ImVec2(760, 380), hvui_color(plain.text));
    });
    LauncherTheme swirl;
    launcher_theme_for_game(&swirl, "dreamcast");  // style 3, no scanlines
    g_th = &swirl;
    check("backdrop_swirl", [] { draw_crt_background(ImVec2(0, 0), ImVec2(800, 480)); }, 20.0);
}

TEST_F(LauncherLookScreens, InGameMenuLayouts) {
    screen().use_launcher_fonts("psx");
    HolvanRuntimeUi* ui = make_menu();
    // 800 wide: a 752 window, two panes. 600 wide: a 552 window, below 640, one pane.
    check("ingame_menu_two_pane", [&] { holvan_runtime_ui_render_imgui(ui); });
    // The same menu object is drawn again at another width, so the layout has to be chosen per
    // frame and not once at creation.
    check("ingame_menu_one_pane", [&] { holvan_runtime_ui_render_imgui(ui); }, 1.0, 600);
    holvan_runtime_ui_destroy(ui);
}

TEST_F(LauncherLookScreens, GalleryWithFixtureImages) {
    screen().use_launcher_fonts("psx");
    LauncherTheme th;
    launcher_theme_for_game(&th, "psx");
    g_th = &th;
    TempDir dir("gallery-screen");
    // front.png ranks before back.png, so it is the picture on show whatever order the folder
    // lists the files in.
    write_picture(dir / "SLUS-01189" / "front.png", 120, 160, PictureKind::png, 0xC04040);
    write_picture(dir / "SLUS-01189" / "back.png", 120, 160, PictureKind::png, 0x40C040);
    ArtModel art(dir.path(), "SLUS-01189");
    check("gallery", [&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(800, 480));
        ImGui::Begin("page", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        draw_artwork_gallery(art.m.get(), 320, 360);
        ImGui::End();
    });
}

// ---- Console-styled backdrops ----

class ConsoleBackdrops : public GlTest {
protected:
    void TearDown() override { g_th = nullptr; }
    // Draws twice at the same time and returns the second frame, giving the tests raw pixels to
    // compare with each other where no golden file is needed.
    std::vector<uint8_t> shot(const std::function<void()>& draw, double time) {
        screen().frame(draw, time, 0);
        return screen().frame(draw, time, 0);
    }
    void check(const std::string& name, const std::function<void()>& draw, double time) {
        const std::vector<uint8_t> px = shot(draw, time);
        const std::string why = golden_mismatch(name, px, screen().width(), screen().height());
        EXPECT_TRUE(why.empty()) << name << ": " << why;
    }
};

TEST_F(ConsoleBackdrops, CameraSinksOneUnitThenOnlySways) {
    using ps2_background_detail::camera_at;
    const ImVec2 o(0, 0), size(800, 480);
    // The height falls from 33.6 to 32.6 over the first 6 seconds, with half the drop done at 3,
    // and then holds. The yaw at 500 differs from that at 6, so the sway goes on.
    EXPECT_NEAR(camera_at(o, size, 0).height, 33.6f, 1e-4f);
    EXPECT_NEAR(camera_at(o, size, 3).height, 33.1f, 1e-4f);
    EXPECT_NEAR(camera_at(o, size, 6).height, 32.6f, 1e-4f);
    EXPECT_NEAR(camera_at(o, size, 500).height, 32.6f, 1e-4f);
    EXPECT_NE(camera_at(o, size, 500).yaw_sin, camera_at(o, size, 6).yaw_sin);
    // A time that is not a number must count as 0; a NaN let through would spread into each
    // projected point.
    EXPECT_EQ(camera_at(o, size, NAN).height, camera_at(o, size, 0).height);
    // The look-at point sits in the middle of the area.
    const ImVec2 mid = camera_at(ImVec2(10, 20), size, 4).project({0, 2.6f, 0});
    // The expected point is the origin plus half the size: 10 + 400 and 20 + 240. The non-zero
    // origin shows that the offset is applied.
    EXPECT_NEAR(mid.x, 410, 1e-3f);
    EXPECT_NEAR(mid.y, 260, 1e-3f);
}

TEST_F(ConsoleBackdrops, ColumnTableIsNinetyDistinctCells) {
    // Two separate calls must agree, since the scene has to look the same from one frame or run to
    // the next.
    const auto a = ps2_background_detail::column_table(), b = ps2_background_detail::column_table();
    bool seen[120] = {};
    for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].cell, b[i].cell);
        // An ASSERT, because the cell indexes seen[] on the next lines and a value of 120 or more
        // would read past its end.
        ASSERT_LT(a[i].cell, 120u);
        EXPECT_FALSE(seen[a[i].cell]) << a[i].cell;
        seen[a[i].cell] = true;
        EXPECT_GE(a[i].height, 3.3f);
        EXPECT_LE(a[i].height, 11.9f);
    }
}


TEST_F(ConsoleBackdrops, PlayStation2StartupScene) {
    screen().use_launcher_fonts(nullptr);
    LauncherTheme th;
    launcher_theme_for_game(&th, "ps2");
    // Stops at once if the theme picks another backdrop, as the golden comparisons below would
    // then report a confusing mismatch.
    ASSERT_EQ(th.backdrop_style, 1);
    g_th = &th;
    const auto scene = [] { draw_crt_background(ImVec2(0, 0), ImVec2(800, 480)); };
    check("backdrop_ps2_start", scene, 0.0);
    // 9.5 lies after the 6 second camera descent, so the two pictures cover the start and the
    // settled view.
    check("backdrop_ps2_later", scene, 9.5);
    // A time that is not finite draws the scene as at 0; an empty area draws nothing.
    const auto at_zero = shot([] { draw_ps2_startup_background(ImGui::GetBackgroundDrawList(), ImVec2(0, 0), ImVec2(800, 480), 0); }, 1);
    EXPECT_TRUE(at_zero == shot([] {
        draw_ps2_startup_background(ImGui::GetBackgroundDrawList(), ImVec2(0, 0), ImVec2(800, 480), NAN);
    }, 1));
    // An empty frame is the reference for "draws nothing": an area of width 0 must leave the
    // pixels equal to it.
    const auto blank = shot([] {}, 1);
    EXPECT_TRUE(blank == shot([] { draw_ps2_startup_background(ImGui::GetBackgroundDrawList(), ImVec2(0, 0), ImVec2(0, 480), 2); }, 1));
    // Guards the comparisons above: if the scene drew nothing at all, they would hold for two
    // blank pictures.
    EXPECT_FALSE(blank == at_zero);
}

TEST_F(ConsoleBackdrops, GameCubeGlassCube) {
    screen().use_launcher_fonts(nullptr);
    LauncherTheme th;
    launcher_theme_for_game(&th, "gamecube");
    // The style is checked first for the same reason as in the PlayStation 2 test; the scene
    // moves, so the picture is tied to time 1.0.
    ASSERT_EQ(th.backdrop_style, 2);
    g_th = &th;
    check("backdrop_gamecube", [] { draw_crt_background(ImVec2(0, 0), ImVec2(800, 480)); }, 1.0);
}
