// The start-from list in the whole program: a run of the save-state test disc saves the machine
// at a VBlank, the state is put in the game's slot 0, the list offers it, and choosing it hands
// the slot to the next run, which boots at the saved frame: its frames are, byte for byte, the
// first run's from the frame the save reported.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>

#include "launcher/model/launcher_model.h"
#include "launcher/model/launcher_start_from.h"
#include "tests/state/program_install.h"
#include "tests/support/test_files.h"
#include "vessik_byte_order.h"

namespace fs = std::filesystem;

namespace {

std::string frame(const std::string& folder, long k) {
    char name[32];
    std::snprintf(name, sizeof name, "/frame_%06ld.png", k);
    return folder + name;
}

TEST(StartFrom, ChosenSaveStateBootsAtTheSavedFrame) {
    ProgramInstall app(STATE_CHURN_DISC_DIR);
    const std::string saves = (app / "saves").string();
    const std::string cards = " --memcard-dir " + shell_quoted(saves);
    const ProgramRun first = app.run("first", "", "--capture-out first --capture-to 300 --capture-save-state 200:S.pst" + cards);
    ASSERT_EQ(first.code, 0) << first.out << first.err;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(first.out, m, std::regex("state saved to 'S.pst' \\(continues at frame ([0-9]+)\\)")))
        << first.out;
    const long k0 = std::stol(m[1]);

    // The state as the game's slot 0 of the built-in BIOS, named by the game's entry point. The
    // installed game's toolchain carries the code generator's header as it is shipped, and a state
    // this build wrote must count as made by that code generator.
    const std::vector<uint8_t> state = read_bytes(app / "S.pst");
    ASSERT_GE(state.size(), 36u);
    char name[64];
    std::snprintf(name, sizeof name, "vesbios/state_%08X_slot00.pst", vessik_le32(&state[12]));
    fs::copy_file(app / "S.pst", fs::path(saves) / name);
    const fs::path toolchain_include = app / "overlay_toolchain" / "include";
    fs::create_directories(toolchain_include);
    fs::copy_file(OVERLAY_CODEGEN_HASH_HEADER, toolchain_include / "overlay_codegen_hash.h");
    uint32_t installed = 0;
    ASSERT_EQ(psx_start_codegen_hash(app.dir().path().c_str(), &installed), 1);
    EXPECT_EQ(vessik_le32(&state[16]), installed);

    auto* model = new LauncherModel{};
    model->start_from_enabled = 1;
    psx_start_from_load(model, app.dir().path().c_str(), saves.c_str());
    ASSERT_EQ(launcher_model_start_count(model), 1);
    const LauncherStartEntry* entry = launcher_model_start_entry(model, 0);
    EXPECT_STREQ(entry->label, "Slot 1");
    EXPECT_EQ(entry->status, 1);
    model->start_selected = 0;
    ASSERT_EQ(psx_start_from_apply(model, 0), 0);
    const ProgramRun second = app.run("second", "", "--capture-out second --capture-to 60" + cards);
    psx_start_from_apply(model, 1);
    delete model;
    EXPECT_EQ(std::getenv("PSX_LOAD_SLOT"), nullptr);

    ASSERT_EQ(second.code, 0) << second.out << second.err;
    EXPECT_NE(second.out.find("PSX_LOAD_SLOT=0 staged"), std::string::npos) << second.out;
    EXPECT_NE(second.err.find("savestate: LOADED slot 0 -> resuming pc=0x"), std::string::npos) << second.err;
    for (long k = 0; k <= 60; ++k) {
        const std::vector<uint8_t> loaded = read_bytes(app / frame("second", k));
        ASSERT_FALSE(loaded.empty()) << "frame " << k;
        ASSERT_TRUE(loaded == read_bytes(app / frame("first", k0 + k))) << "frame " << k << " against " << k0 + k;
        // The picture moves every frame, so a frame off by one would not match.
        ASSERT_FALSE(loaded == read_bytes(app / frame("first", k0 + k + 1))) << "frame " << k;
    }
}

}  // namespace
