// The launcher model's per-system extras under a test game description naming another console of
// the family: attaching devices (refused choices never reach the host, a host failure keeps the
// previous attachment), the offer-gated options, and that this program's console offers none.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "launcher/model/launcher_cards.h"
#include "launcher/model/launcher_setup.h"
#include "launcher/model/launcher_extras.h"
#include "launcher/model/launcher_model.h"
#include "tests/launcher/launcher_model_fixture.h"

namespace {

// Exercises the launcher model's calls and checks their return values together with the state they
// leave behind. The fixture builds a model from a host description, then hangs on it two device
// rows and the callback below, which counts its calls and answers with a result and text that each
// test picks. Tests that need other offers change the description or take another one and build
// the model again. The last test draws the rows in a window and clicks on them, so the same
// callback is reached through the screen.
struct AttachHost {
    int calls = 0;
    int succeed = 1;
    const char* message = nullptr;
    // Static, so that it fits a plain function pointer; the object comes back through `user`.
    // Without a message the error buffer is left untouched, which is how a test gets the model's
    // fallback text.
    static int attach(void* user, int, const HolvanLauncherCPeripheralConfig*, char* error, int error_size) {
        auto* self = static_cast<AttachHost*>(user);
        ++self->calls;
        if (self->message) std::snprintf(error, size_t(error_size), "%s", self->message);
        return self->succeed;
    }
};

// Option 0 is accepted with an empty image, while option 1 is refused without one.
constexpr HolvanLauncherCPeripheralOption kOptions[] = {{"None", 0}, {"Disk drive", 1}};

// `host` is declared before `m`, so the model built from pointers into it is destroyed first.
struct Peripherals : ::testing::Test {
    PsxHost host;
    std::unique_ptr<LauncherModel> m;
    HolvanLauncherCPeripheral rows[2]{};
    AttachHost attach;
    void SetUp() override {
        host.info.system_name = "NINTENDO 64";
        m = built_model(&host.settings, &host.info);
        // Both rows start attached, so a refused or failed call can be seen to leave the flag at
        // 1, and Play is held only once a test clears one.
        for (auto& r : rows) {
            r.options = kOptions;
            r.option_count = 2;
            r.attached = 1;
        }
        // The model points at the fixture's own array, so tests read results directly from `rows`.
        // A test that builds a new model does not carry this wiring over.
        m->peripheral_rows = rows;
        m->peripheral_count = 2;
        m->peripheral_attach = &AttachHost::attach;
        m->peripheral_user = &attach;
    }
    static HolvanLauncherCPeripheralConfig config(int option, const char* image) {
        HolvanLauncherCPeripheralConfig c{};
        c.option = option;
        std::snprintf(c.image, sizeof c.image, "%s", image);
        return c;
    }
};

TEST_F(Peripherals, RefusedChoicesNeverReachTheHost) {
    HolvanLauncherCPeripheralConfig unterminated = config(0, "");
    // Fills the terminator's place too. Option 0 with an empty image would be valid, so the
    // missing end of the string is the one reason for refusal.
    std::memset(unterminated.image, 'x', sizeof unterminated.image);
    // In order: a drive without an image, an option past the two in the list, a negative option,
    // and the image without an end.
    const HolvanLauncherCPeripheralConfig cases[] = {config(1, ""), config(2, "a.img"), config(-1, ""), unterminated};
    for (const auto& c : cases) {
        // Cleared for each case, so the text checked below must come from this call and not from
        // the case before.
        rows[0].error[0] = '\0';
        EXPECT_EQ(launcher_model_set_peripheral(m.get(), 0, &c), 0);
        EXPECT_STREQ(rows[0].error, "Select a valid device and image first.");
    }
    const HolvanLauncherCPeripheralConfig ok = config(0, "");
    // The choice itself is valid here, so the row number alone is refused: with two rows, 2 is one
    // past the end.
    EXPECT_EQ(launcher_model_set_peripheral(m.get(), 2, &ok), 0);
    EXPECT_EQ(launcher_model_set_peripheral(m.get(), -1, &ok), 0);
    EXPECT_EQ(launcher_model_set_peripheral(m.get(), 0, nullptr), 0);
    EXPECT_EQ(attach.calls, 0);
    EXPECT_EQ(rows[0].attached, 1);
}

TEST_F(Peripherals, AttachSuccessAndFailure) {
    const HolvanLauncherCPeripheralConfig disk = config(1, "/games/disk.ndd");
    EXPECT_EQ(launcher_model_set_peripheral(m.get(), 1, &disk), 1);
    EXPECT_EQ(rows[1].config.option, 1);
    EXPECT_STREQ(rows[1].config.image, "/games/disk.ndd");
    EXPECT_STREQ(rows[1].error, "");

    // A failure keeps the attached choice; the host's text or the fallback says why.
    attach.succeed = 0;
    // A valid choice, so it passes the checks and the host is what turns it down.
    const HolvanLauncherCPeripheralConfig none = config(0, "");
    EXPECT_EQ(launcher_model_set_peripheral(m.get(), 1, &none), 0);
    EXPECT_STREQ(rows[1].error, "The device could not be attached.");
    EXPECT_EQ(rows[1].config.option, 1);
    EXPECT_EQ(rows[1].attached, 1);
    attach.message = "Drive busy";
    EXPECT_EQ(launcher_model_set_peripheral(m.get(), 1, &none), 0);
    EXPECT_STREQ(rows[1].error, "Drive busy");
    // One success and two failures: all three choices were valid and reached the host.
    EXPECT_EQ(attach.calls, 3);

    // A device row left unattached holds Play.
    EXPECT_FALSE(launcher_model_peripherals_block_launch(m.get()));
    // Row 1 is still attached, so a single unattached row is enough.
    rows[0].attached = 0;
    EXPECT_TRUE(launcher_model_peripherals_block_launch(m.get()));
    EXPECT_EQ(launcher_model_can_launch(m.get()), 0);
}

TEST_F(Peripherals, OfferedOptionsAreClampedAndTrimmed) {
    // The offers are set before the new model is built from them.
    host.info.system_name = "GAME BOY";
    host.info.solar_offered = 1;
    host.info.msu1 = 1;
    host.info.integer_scale_offered = 1;
    host.info.hd_pack_offered = 1;
    host.info.virtual_stylus_offered = 1;
    m = built_model(&host.settings, &host.info);
    HolvanLauncherCSettings& s = m->settings;

    launcher_model_set_solar_zip(m.get(), "  12345\t ");
    EXPECT_STREQ(s.solar_zip, "12345");
    launcher_model_set_solar_zip(m.get(), "12345678901234567890");
    // Twenty digits are cut to the first fifteen.
    EXPECT_STREQ(s.solar_zip, "123456789012345");
    launcher_model_set_solar_country(m.get(), " DEUTSCHLAND ");
    // Blanks go first and the cut to seven characters comes after; the other way round, the
    // leading blank would use up one of the seven.
    EXPECT_STREQ(s.solar_country, "DEUTSCH");
    launcher_model_set_solar_country(m.get(), nullptr);
    EXPECT_STREQ(s.solar_country, "");
    // One input feeds both setters: the step is held to 0 to 8 and the full-sun value to 300 to
    // 1200. So 5 stays 5 as a step but becomes 300, and 700 becomes 8 but stays 700.
    const struct { int in, step, sun; } clamps[] = {{-3, 0, 300}, {100, 8, 300}, {5, 5, 300}, {5000, 8, 1200}, {700, 8, 700}};
    for (const auto& c : clamps) {
        launcher_model_set_solar_manual_step(m.get(), c.in);
        launcher_model_set_solar_full_sun(m.get(), c.in);
        EXPECT_EQ(s.solar_step, c.step) << c.in;
        EXPECT_EQ(s.solar_full_sun, c.sun) << c.in;
    }
    launcher_model_set_solar_source(m.get(), 7);
    EXPECT_EQ(s.solar_fixed, 1);

    launcher_model_toggle_virtual_stylus(m.get());  // from 0 (on)
    EXPECT_EQ(m->virtual_stylus, -1);
    EXPECT_EQ(launcher_model_virtual_stylus_enabled(m.get()), 0);
    launcher_model_toggle_virtual_stylus(m.get());
    // Switching back on stores 1, not the 0 it started from.
    EXPECT_EQ(m->virtual_stylus, 1);
    // A value outside -1 to 1 counts as on, so the next toggle switches it off.
    m->virtual_stylus = 5;
    launcher_model_toggle_virtual_stylus(m.get());
    EXPECT_EQ(m->virtual_stylus, -1);

    launcher_model_toggle_integer_scale(m.get());
    launcher_model_toggle_hdpack(m.get());
    launcher_model_toggle_msu1(m.get());
    EXPECT_EQ(s.integer_scaling, 1);
    EXPECT_EQ(s.hd_pack, 1);
    EXPECT_EQ(s.msu1_enabled, 1);

    // MSU-1 packs: only a listed name shorter than 64 characters can be chosen.
    const std::string long_name(64, 'p');
    const HolvanLauncherCMsu1Pack packs[] = {{"Orchestral", nullptr}, {long_name.c_str(), nullptr}};
    m->msu1_packs = packs;
    m->msu1_pack_count = 2;
    EXPECT_EQ(launcher_model_set_msu1_pack(m.get(), "Orchestral"), 1);
    EXPECT_STREQ(s.msu1_pack, "Orchestral");
    // This name is in the list, but its 64 characters reach the limit. "Rock" is short enough but
    // not listed. Neither refusal disturbs the earlier choice.
    EXPECT_EQ(launcher_model_set_msu1_pack(m.get(), long_name.c_str()), 0);
    EXPECT_EQ(launcher_model_set_msu1_pack(m.get(), "Rock"), 0);
    EXPECT_STREQ(s.msu1_pack, "Orchestral");
    // An empty name is accepted without being listed and clears the choice.
    EXPECT_EQ(launcher_model_set_msu1_pack(m.get(), ""), 1);
    EXPECT_STREQ(s.msu1_pack, "");
}

TEST_F(Peripherals, ThisConsoleOffersNone) {
    static PsxHost psx;  // this program's own description, outliving the model
    m = built_model(&psx.settings, &psx.info);
    // Copied before the setters run, so one comparison after them covers all the settings at once.
    const HolvanLauncherCSettings before = m->settings;
    launcher_model_set_solar_zip(m.get(), "12345");
    launcher_model_set_solar_full_sun(m.get(), 900);
    launcher_model_toggle_integer_scale(m.get());
    launcher_model_toggle_hdpack(m.get());
    launcher_model_toggle_msu1(m.get());
    launcher_model_toggle_virtual_stylus(m.get());
    // The empty name that clears the choice where packs are offered is refused here.
    EXPECT_EQ(launcher_model_set_msu1_pack(m.get(), ""), 0);
    EXPECT_EQ(std::memcmp(&before, &m->settings, sizeof before), 0);
    EXPECT_EQ(launcher_model_virtual_stylus_available(m.get()), 0);
    EXPECT_FALSE(launcher_model_native_save_offered(m.get()));
    EXPECT_EQ(launcher_model_native_save_path(m.get()), nullptr);
    EXPECT_FALSE(launcher_model_peripherals_block_launch(m.get()));
    HolvanLauncherCPeripheralConfig c{};
    // This model was given no rows, so even row 0 with a valid choice is refused.
    EXPECT_EQ(launcher_model_set_peripheral(m.get(), 0, &c), 0);
}

}  // namespace

#include "launcher/ui/launcher_peripherals.h"
#include "tests/launcher/launcher_ui_drive.h"

namespace {

TEST_F(Peripherals, BoxShowsTheImageAndEjects) {
    std::snprintf(rows[1].config.image, sizeof rows[1].config.image, "%s", "/games/disks/Expansion.ndd");
    rows[1].config.option = 1;
    rows[0].label = "Controller port";
    std::snprintf(rows[0].error, sizeof rows[0].error, "%s", "No drive found.");
    rows[1].options = nullptr;  // skipped while it has no options
    // The drawing reads the model and rows afresh at each show, so a change made between two shows
    // appears in the second.
    UiDrive ui([&](const LauncherTheme* th) {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(420, 400));
        ImGui::Begin("box", nullptr, ImGuiWindowFlags_NoSavedSettings);
        draw_peripherals(m.get(), *th);
        ImGui::End();
    });
    ui.show();
    EXPECT_TRUE(ui.has("Controller port"));
    EXPECT_TRUE(ui.has("No drive found."));
    EXPECT_FALSE(ui.has("Expansion.ndd"));
    rows[1].options = kOptions;
    ui.show();
    EXPECT_TRUE(ui.has("Expansion.ndd"));
    EXPECT_TRUE(ui.has("Device"));
    ASSERT_TRUE(ui.click("Eject"));
    // Ejecting goes through the host callback like any other choice, and the row takes option 0
    // with no image only after the host agreed.
    EXPECT_EQ(attach.calls, 1);
    EXPECT_EQ(rows[1].config.option, 0);
    EXPECT_STREQ(rows[1].config.image, "");
    // Drawn again because the click changed the row; with option 0 there is nothing left to eject.
    ui.show();
    EXPECT_FALSE(ui.item("Eject"));

    // This program's host describes no devices: nothing is drawn.
    m->peripheral_rows = nullptr;
    // The row count is still 2, so the null row pointer alone must keep the section out.
    ui.show();
    EXPECT_FALSE(ui.has("Peripherals"));
}

}  // namespace
