// Golden screenshots of the other consoles' panels under test descriptions of the family: the battery
// save and password rows of a cartridge console, the Transfer Pak body beside the peripherals box of
// the Nintendo 64 port, the solar sensor and online-name panels of a Game Boy title, the
// Transfer Pak panel beside a fixed controller's card, the custom-content view with a review
// under way, and the ROM patch card beside the netplay room's cartridge library.
#include <gtest/gtest.h>

#include <imgui.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "launcher/model/launcher_model.h"
#include "launcher/model/launcher_custom_content.h"
#include "launcher/model/launcher_paks.h"
#include "launcher/model/launcher_patch.h"
#include "launcher/ui/custom_content_view.h"
#include "launcher/ui/hvui_kit.h"
#include "launcher/model/launcher_cards.h"
#include "launcher/ui/launcher_other_panels.h"
#include "launcher/ui/launcher_cartridges.h"
#include "launcher/ui/launcher_peripherals.h"
#include "launcher/ui/launcher_save_panel.h"
#include "tests/launcher/launcher_gl_harness.h"
#include "tests/launcher/launcher_model_fixture.h"
#include "tests/support/test_files.h"

namespace {

// Draws three frames in the theme and fonts of `system` and compares the last with the golden.
void expect_golden(GlScreen& screen, const char* system, const char* golden, const std::function<void()>& draw) {
    // The theme is a local, and g_th points at it for the length of the three frames. The draw
    // closures read g_th when they run, not when they are made, so it has to be set before the
    // first frame.
    LauncherTheme th{};
    launcher_theme_for_game(&th, system);
    g_th = &th;
    screen.use_launcher_fonts(system);
    // The pixels of the first two frames are dropped. ImGui sizes and places some content from
    // what it measured a frame earlier, so a picture of the first frame could differ from the
    // settled one.
    screen.frame(draw, 1.0);
    screen.frame(draw, 1.0);
    const std::vector<uint8_t> px = screen.frame(draw, 1.0);
    // Cleared before th goes out of scope, so that g_th does not point into a dead stack frame
    // once the test moves on.
    g_th = nullptr;
    const std::string why = golden_mismatch(golden, px, screen.width(), screen.height());
    EXPECT_TRUE(why.empty()) << why;
}

// A window of its own at (x, 0), drawn by `body`.
void window_at(const char* id, float x, float w, float h, const std::function<void()>& body) {
    // The SetNextWindow calls apply to the next Begin, so they must stay ahead of it. With y fixed
    // at 0, windows tile the screen only if each x is the sum of the widths to its left.
    ImGui::SetNextWindowPos(ImVec2(x, 0));
    ImGui::SetNextWindowSize(ImVec2(w, h));
    // Without NoSavedSettings ImGui could bring back a position from an ini file and move the
    // golden's pixels.
    ImGui::Begin(id, nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    body();
    ImGui::End();
}

TEST(BatterySave, ScreenSaveAndPasswordRows) {
    GlScreen screen(560, 170);
    // A machine that cannot give a GL screen skips the test instead of failing it, with the reason
    // in the log.
    if (!screen.ok()) GTEST_SKIP() << screen.error();
    TempDir dir("battery-screen");
    const std::string save = dir.write("Super Adventure (USA).srm", std::string(8192, '\0')).string();
    // Only the path is made up here; unlike the save, no password file is written, so the password
    // row is drawn for a file the test did not create.
    const std::string password = (dir / "password.txt").string();
    PsxHost host;
    host.info.system_name = "SUPER NINTENDO";
    std::unique_ptr<LauncherModel> m = built_model(&host.settings, &host.info);
    // The path strings are named locals declared ahead of the model, so the pointers from c_str()
    // hold through the drawing and the model's destruction. The size is set by hand and has to
    // agree with the 8192 bytes written above.
    m->native_save_path = save.c_str();
    m->native_save_size = 8192;
    std::snprintf(m->native_save_message, sizeof m->native_save_message, "%s", "Imported 8192 native save bytes.");
    m->password_text_path = password.c_str();
    m->password_text_label = "Continue code";
    expect_golden(screen, "SUPER NINTENDO", "battery_save_rows",
                  [&] { window_at("##save", 0, 560, 170, [&] { panel_save_draw(m.get(), g_th); }); });
}

// Gives the same cartridge whatever the two paths are and never opens a file. That lets the tests
// use a "ROM" holding just the text "cart", with the title in the picture coming from here.
int inspect_pocket(const char*, const char*, HolvanLauncherCTransferPakInfo* out) {
    std::snprintf(out->title, sizeof out->title, "%s", "Pocket Monsters Blue");
    std::snprintf(out->detail, sizeof out->detail, "%s", "POKEMON BLUE");
    std::snprintf(out->id, sizeof out->id, "%s", "01");
    out->picture = 2;
    return 1;
}

// Accepts any configuration and leaves the caller's text buffer unwritten.
int attach_ok(void*, int, const HolvanLauncherCPeripheralConfig*, char*, int) { return 1; }

// A four-player N64 model with `paks` pak ports whose cartridges `inspect` reads.
std::unique_ptr<LauncherModel> n64_model(PsxHost& host, int paks, HolvanLauncherTransferPakInspectFn inspect) {
    // The system name and player count go into the host's info before built_model gets its
    // address, while the pak fields are set on the finished model. Callers declare the host ahead
    // of the model, so the host is destroyed last.
    host.info.system_name = "NINTENDO 64";
    host.info.players = 4;
    std::unique_ptr<LauncherModel> m = built_model(&host.settings, &host.info);
    m->pak_count = paks;
    m->tpak_inspect = inspect;
    return m;
}

TEST(ControllerPaks, ScreenPeripheralsAndTransferPak) {
    GlScreen screen(760, 330);
    if (!screen.ok()) GTEST_SKIP() << screen.error();
    TempDir dir("paks-screen");
    const std::string rom = dir.write("blue.gb", "cart").string();
    PsxHost host;
    std::unique_ptr<LauncherModel> m = n64_model(host, 1, &inspect_pocket);
    m->tpak_supported = 1;
    // The cartridge goes in after the inspector and the support flag are set, so both are in place
    // whenever the model comes to read it.
    launcher_model_set_tpak_rom(m.get(), 0, rom.c_str());
    // The pairs are label and value: the config's option of 1 below names the disk drive.
    // option_count has to follow the length of this table, as a plain pointer carries no length.
    static const HolvanLauncherCPeripheralOption options[] = {{"Nothing attached", 0}, {"64DD disk drive", 1}};
    HolvanLauncherCPeripheral row{};
    row.label = "Expansion port";
    row.options = options;
    row.option_count = 2;
    row.attached = 1;
    row.config.option = 1;
    row.config.read_only = 1;
    std::snprintf(row.config.image, sizeof row.config.image, "%s", "/games/disks/Expansion Disk.ndd");
    std::snprintf(row.note, sizeof row.note, "%s", "The drive connects when the game starts.");
    // The model gets the address of a local, so the row has to stay alive and in place through all
    // the drawing below.
    m->peripheral_rows = &row;
    m->peripheral_count = 1;
    m->peripheral_attach = &attach_ok;
    // g_th is dereferenced inside the closures because it is null until expect_golden sets it. The
    // two windows cover 0 to 380 and 380 to 760, the full width of the screen.
    expect_golden(screen, "NINTENDO 64", "controller_paks_panels", [&] {
        window_at("##pak", 0, 380, 330, [&] { pak_body_transfer(m.get(), *g_th, 0); });
        window_at("##devices", 380, 380, 330, [&] { draw_peripherals(m.get(), *g_th); });
    });
}

// The host's catalog lists two cartridges; the second one's file is not at hand.
int catalog_entry(void* user, int index, char* name, int name_size, char* path, int path_size, int* present) {
    // A return of 0 means there is no entry at this index; the two valid ones are 0 and 1.
    if (index < 0 || index > 1) return 0;
    std::snprintf(name, size_t(name_size), "%s", index == 0 ? "Pocket Monsters Blue (Japan)" : "Pocket Monsters Red (Japan)");
    // The user pointer carries the path of the first cartridge's temporary file, which is not
    // known until the test runs. Entry 0 therefore has the very path the test puts in the port.
    std::snprintf(path, size_t(path_size), "%s", index == 0 ? static_cast<const char*>(user) : "/nowhere/red.gb");
    *present = index == 0;
    // The second cartridge also returns 1: it is a real entry of the list, and its missing file is
    // told through present alone.
    return 1;
}

TEST(ControllerPaks, ScreenCatalogCartridge) {
    GlScreen screen(760, 330);
    if (!screen.ok()) GTEST_SKIP() << screen.error();
    TempDir dir("paks-catalog-screen");
    const std::string rom = dir.write("blue.gb", "cart").string();
    const std::string save = dir.write("blue.sav", "save").string();
    PsxHost host;
    std::unique_ptr<LauncherModel> m = n64_model(host, 1, &inspect_pocket);
    m->tpak_supported = 1;
    HolvanLauncherCCartridgeCatalog catalog{};
    // The cast is needed because user is not a pointer to const; catalog_entry reads it back as
    // const char* and does not write through it.
    catalog.user = const_cast<char*>(rom.c_str());
    catalog.count = 2;
    catalog.entry = &catalog_entry;
    m->cartridge_catalog = &catalog;
    // The same string as the catalog's entry 0, so the port's cartridge and the listed one can be
    // matched by path.
    launcher_model_set_tpak_rom(m.get(), 0, rom.c_str());
    launcher_model_set_tpak_save(m.get(), 0, save.c_str());
    expect_golden(screen, "NINTENDO 64", "controller_paks_catalog", [&] {
        window_at("##chosen", 0, 380, 330, [&] { pak_body_transfer(m.get(), *g_th, 0); });
        // The available width is asked for inside the body, between Begin and End, where it means
        // the room in this window.
        window_at("##card", 380, 380, 330, [&] { draw_pak_card(m.get(), *g_th, 0, ImGui::GetContentRegionAvail().x); });
    });
}

TEST(OtherPanels, ScreenSolarAndIdentity) {
    GlScreen screen(760, 260);
    if (!screen.ok()) GTEST_SKIP() << screen.error();
    PsxHost host;
    host.info.system_name = "GAME BOY";
    host.info.solar_offered = 1;
    host.info.identity_panel = 1;
    host.info.identity_extra = "Other players see this name in the lobby.";
    std::snprintf(host.settings.solar_zip, sizeof host.settings.solar_zip, "%s", "90210");
    // A stored 0 would show the default of 900 W/m², so a different number makes the picture prove
    // that the setting itself is drawn.
    host.settings.solar_full_sun = 1000;
    std::snprintf(host.settings.identity_name, sizeof host.settings.identity_name, "%s", "Mika");
    std::unique_ptr<LauncherModel> m = built_model(&host.settings, &host.info);
    expect_golden(screen, "GAME BOY", "other_panels_solar_identity", [&] {
        window_at("##solar", 0, 420, 260, [&] { panel_solar_draw(m.get(), g_th); });
        window_at("##identity", 420, 340, 260, [&] { panel_identity_draw(m.get(), g_th); });
    });
}

int inspect_named(const char* rom, const char*, HolvanLauncherCTransferPakInfo* out) {
    // The search covers the whole path, directory included. For "…/blue.gb" it finds nothing and
    // the title is Blue; a temporary directory with "red" in its name would turn both cartridges
    // into Red.
    const bool red = std::string(rom).find("red") != std::string::npos;
    std::snprintf(out->title, sizeof out->title, "%s", red ? "Pocket Monsters Red" : "Pocket Monsters Blue");
    out->picture = red ? 1 : 2;
    return 1;
}

TEST(OtherPanels, ScreenTransferPaksAndFixedController) {
    GlScreen screen(1100, 330);
    if (!screen.ok()) GTEST_SKIP() << screen.error();
    TempDir dir("other-panels-screen");
    PsxHost host;
    std::unique_ptr<LauncherModel> m = n64_model(host, 4, &inspect_named);
    // With this flag off avail_tpak() is false, since the controller panel then shows the paks
    // itself.
    m->peripherals_only = 1;
    // The temporary string lives to the end of the statement, so the pointer is good for the
    // length of the call. Ports 0 and 2 get cartridges and ports 1 and 3 get none, which puts a
    // gap between the filled ports.
    launcher_model_set_tpak_rom(m.get(), 0, dir.write("blue.gb", "cart").string().c_str());
    launcher_model_set_tpak_rom(m.get(), 2, dir.write("red.gb", "cart").string().c_str());
    static const char* const kDevices[] = {"Built-in microphone", "Headset"};
    // Both values lie within what the card accepts, so drawing does not clamp them: 1 is the last
    // of two devices, "Headset", and 12 is below the gain limit of 30.
    int32_t selected = 1, gain = 12;
    HolvanLauncherCFixedController mic{};
    mic.name = "VOICE RECOGNITION UNIT";
    mic.caption = "Always in port 4";
    mic.description = "Speak into the chosen device to give commands.";
    mic.choice_label = "Microphone";
    mic.choices = kDevices;
    mic.choice_count = 2;
    mic.selected = &selected;
    mic.input_gain = &gain;
    expect_golden(screen, "NINTENDO 64", "other_panels_tpak_fixed", [&] {
        window_at("##tpak", 0, 720, 330, [&] { panel_tpak_draw(m.get(), g_th); });
        window_at("##fixed", 720, 380, 330,
                  [&] { draw_fixed_controller(mic, *g_th, ImGui::GetContentRegionAvail().x); });
    });
}

// A music importer waiting for the player's review, with one pack installed.
template <size_t N>
void put(char (&out)[N], const char* text) {
    // N is deduced from the array, so the bound follows the field's declared size and a bare
    // pointer does not compile. Longer text is cut and still terminated.
    std::snprintf(out, N, "%s", text);
}
// The lambdas capture nothing, which is what lets them become plain function pointers. They answer
// from constants and ignore the user pointer, so the provider can be returned by value.
HolvanLauncherCCustomContentProvider music_importer() {
    HolvanLauncherCCustomContentProvider p{};
    p.description = "Music packs replace the game's soundtrack with MSU-1 audio tracks.";
    p.type_count = [](void*) { return 2; };
    p.type_get = [](void*, int i, HolvanLauncherCCustomContentType* out) {
        put(out->id, i == 0 ? "msu_pack" : "msu_folder");
        // The index doubles as the flag: type 0 is a pack with folder 0, type 1 a folder with
        // folder 1.
        out->folder = i;
        return 1;
    };
    p.entry_count = [](void*) { return 1; };
    // The index is ignored because entry_count reports a single entry.
    p.entry_get = [](void*, int, HolvanLauncherCCustomContentEntry* out) {
        put(out->id, "orchestral");
        put(out->name, "Orchestral Arrangement");
        put(out->kind, "Music pack");
        put(out->description, "42 tracks, 1.2 GB");
        put(out->note, "Track 17 is shorter than the original.");
        out->note_warning = 1;
        out->removable = 1;
        return 1;
    };
    p.import_content = [](void*, const char*, const char*, const char*, const char*) { return 1; };
    p.status_get = [](void*, HolvanLauncherCCustomContentStatus* out) {
        // The status is the same on each call, so the importer stays in this state however often
        // it is polled.
        out->state = 4;
        put(out->details, "Forest Theme has 12 tracks. Check how they play, then choose Import.");
        return 1;
    };
    p.review_count = [](void*) { return 2; };
    // Row 0 is a choice with two options, row 1 a text with none. The note of row 0, "loop",
    // equals the value that option_get gives for option 1, labelled "Loop forever".
    p.review_get = [](void*, int i, HolvanLauncherCCustomContentReviewEntry* out) {
        put(out->id, i == 0 ? "loop" : "title");
        put(out->name, i == 0 ? "Loop mode" : "Pack title");
        put(out->note, i == 0 ? "loop" : "Forest Theme");
        // Row 0 leaves the description as the caller passed it.
        if (i == 1) put(out->description, "Shown in the sound menu.");
        out->kind = i == 0 ? 1 : 0;
        out->option_count = i == 0 ? 2 : 0;
        return 1;
    };
    p.option_get = [](void*, const char*, int i, HolvanLauncherCCustomContentOption* out) {
        put(out->value, i == 0 ? "once" : "loop");
        put(out->label, i == 0 ? "Play once" : "Loop forever");
        // The texts are written before the index is judged: for i = 2 the buffers hold "loop" but
        // the result is 0, so a caller has to go by the result. The review row's id is ignored,
        // which works because one row alone has options.
        return i < 2 ? 1 : 0;
    };
    p.review_submit = [](void*, const HolvanLauncherCCustomContentSummary*, int, LauncherModel*) { return 1; };
    p.review_cancel = [](void*) { return 1; };
    p.open_folder = [](void*, const char*) { return 1; };
    p.remove = [](void*, const HolvanLauncherCCustomContentEntry*) { return 1; };
    return p;
}

TEST(CustomContent, ScreenReviewAndInstalledPack) {
    GlScreen screen(640, 600);
    if (!screen.ok()) GTEST_SKIP() << screen.error();
    const HolvanLauncherCCustomContentProvider provider = music_importer();
    PsxHost host;
    host.info.system_name = "SUPER NINTENDO";
    // Set before the model is built from the info. The provider is declared ahead of the host and
    // the model, so it outlives both.
    host.info.custom_content = &provider;
    std::unique_ptr<LauncherModel> m = built_model(&host.settings, &host.info);
    // Brings the importer's state into the model before the first frame. The check after it stops
    // the test there if no review is ready, rather than reporting a confusing picture mismatch.
    launcher_model_custom_content_poll(m.get());
    ASSERT_TRUE(m->custom_review_ready);
    expect_golden(screen, "SUPER NINTENDO", "custom_content_review",
                  [&] { window_at("##content", 0, 640, 600, [&] { draw_custom_content(m.get(), *g_th); }); });
    // Released after the last frame, while the provider and host are still alive.
    launcher_model_release(m.get());
}

int fetch_cart(void*, int i, char* name, char* path, int32_t* verified) {
    if (i > 1) return 0;
    // The callback is given bare pointers without sizes, so 96 and 4096 have to fit the buffers of
    // whoever calls it.
    std::snprintf(name, 96, "%s", i == 0 ? "Pocket Monsters Blue" : "Pocket Monsters Red");
    std::snprintf(path, 4096, "%s", i == 0 ? "/gb/blue.gb" : "");
    *verified = i == 0;
    return 1;
}

TEST(CartridgeLibrary, ScreenPatchCardAndLibrary) {
    GlScreen screen(620, 460);
    if (!screen.ok()) GTEST_SKIP() << screen.error();
    HolvanLauncherCCartridgeLibrary library{};
    library.count = 2;
    library.fetch = &fetch_cart;
    library.selected_game = [](void*) { return 1; };
    // String literals last for the whole program, so the returned pointers stay valid after the
    // call.
    library.save_path = [](void*) -> const char* { return "/gb/saves/Pocket Monsters Blue.sav"; };
    library.footer = [](void*) -> const char* { return "2 of 4 players ready"; };
    PsxHost host;
    host.info.system_name = "NINTENDO 64";
    host.info.players = 4;
    host.info.rom_patch_offered = 1;
    host.info.rom_patch_note = "The patch applies to a copy; the cartridge image stays as it is.";
    // The library is a local handed over by address; it is declared before the host and the model
    // and so outlives them.
    host.info.cartridge_library = &library;
    std::unique_ptr<LauncherModel> m = built_model(&host.settings, &host.info);
    // The test writes no file at this path; the card is drawn for the name alone.
    launcher_model_set_rom_patch(m.get(), "/home/player/patches/translations/Adventure Translation v1.2.bps");
    expect_golden(screen, "NINTENDO 64", "cartridge_patch_and_library", [&] {
        // Both pieces share one window and flow downwards, so a change in the patch card's height
        // also moves the library in the golden.
        window_at("##patch", 0, 620, 460, [&] {
            draw_rom_patch(m.get(), *g_th);
            draw_cartridge_library(m.get(), false);
        });
    });
}

}  // namespace
