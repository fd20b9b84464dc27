// Whirlkart's widescreen, challenge and zoom modules, each on a fixture image of one language
// build: guest RAM holding, at that build's fixed addresses, the words its hooks check (and enough
// code behind the overridden functions to run them), activated through a committed plan.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "runtime/core/dispatcher.h"
#include "runtime/core/memory.h"
#include "runtime/gpu/widescreen/ws_config.h"
#include "runtime/mods/func_override.h"
#include "runtime/mods/mod_activation.h"
#include "runtime/mods/mod_commands.h"
#include "runtime/mods/mod_guest_api.h"
#include "runtime/mods/mod_runtime.h"
#include "runtime/mods/mod_runtime_hooks.h"
#include "runtime/mods/mod_runtime_record.h"
#include "runtime/mods/mod_widescreen.h"
#include "runtime/native/bios_registry.h"
#include "runtime/netplay/netplay_hooks.h"
#include "tests/guest/guest_machine.h"
#include "tests/support/test_files.h"

namespace {

enum Build { kEng, kFra, kGer, kIta, kSpa };
const char* const kBuildNames[] = {"ENG", "FRA", "GER", "ITA", "SPA"};

// Each build's addresses and words, as the game has them.
struct BuildImage {
    uint32_t window_site, window_word, gp_offset;
    uint32_t race_guard, race_guard_word, race_flag, race_tick;
    uint32_t cars, mode, state_ptr, car_count, opponents, opponents_word;
    uint32_t projection, camera_return;
};
const BuildImage kImages[] = {
    {0x8004B858, 0x8F900F3C, 0xDAC, 0x8004EBF4, 0x0C013B8F, 0x800BAA3E, 0x800BB1E4, 0x80077ED0, 0x800BAA08,
     0x800BA404, 0x800BAA10, 0x8001D6DC, 0x8F8600A8, 0x8008613C, 0x800216AC},
    {0x8004B908, 0x8F900F40, 0xDB0, 0x8004ECA4, 0x0C013BBB, 0x800BAB0A, 0x800BB2AC, 0x80077F94, 0x800BAAD4,
     0x800BA4C8, 0x800BAADC, 0x8001D78C, 0x8F8600A8, 0x80086200, 0x8002175C},
    {0x8004B8B0, 0x8F900F24, 0xD94, 0x8004EC4C, 0x0C013BA5, 0x800BAA8E, 0x800BB228, 0x80077F2C, 0x800BAA58,
     0x800BA458, 0x800BAA60, 0x8001D734, 0x8F8600A0, 0x80086198, 0x80021704},
    {0x8004BA5C, 0x8F900F04, 0xD74, 0x8004EDF8, 0x0C013C10, 0x800BAD72, 0x800BB4EC, 0x80078210, 0x800BAD3C,
     0x800BA73C, 0x800BAD44, 0x8001D8E0, 0x8F8600A0, 0x8008647C, 0x800218B0},
    {0x8004BA4C, 0x8F900F08, 0xD78, 0x8004EDE8, 0x0C013C0C, 0x800BAC7E, 0x800BB400, 0x80078120, 0x800BAC48,
     0x800BA64C, 0x800BAC50, 0x8001D8D0, 0x8F8600A0, 0x8008638C, 0x800218A0},
};

constexpr uint32_t kGp = 0x80100000;        // the game's gp in the fixture
constexpr uint32_t kViewport = 0x80120000;  // the viewport record the window site loads
constexpr uint32_t kRaceState = 0x80130000; // the race state the challenge data points at
constexpr uint32_t kJrRa = 0x03E00008, kNop = 0;
constexpr uint32_t kH = 26;                 // GTE control register of the projection distance

// A BIOS whose dispatch call is the dispatcher's own: enough to run the fixtures' RAM code.
uintptr_t dispatch_through_ram(CPUState* c, uint32_t pc, uint32_t return_pc) {
    psx_dispatch_impl(c, pc, return_pc);
    return 0;
}
const PsxBiosBackend kBios = {nullptr, nullptr, dispatch_through_ram, nullptr, 0, 0, nullptr, 0, 0};

struct Viewport {
    int16_t x0, y0, x1, y1, width, height;
};

class GameModules : public ::testing::Test {
protected:
    void SetUp() override {
        memory_init(dir.write("bios.bin", std::string(512 * 1024, '\0')).c_str());
        machine = std::make_unique<guest_test::GuestMachine>();
        saved_bios = psx_bios_active;
        psx_bios_active = &kBios;
        g_psx_netplay_session_active = 0;
        gpu_ws_set_margin_override(53);
        cpu().gpr[28] = kGp;
        cpu().gpr[29] = 0x801FFF00;
    }
    void TearDown() override {
        std::string e;
        VessikV4::mod_runtime_initialize(dir / "empty-mods", "", 0, {}, &e);
        mod_runtime_activate_plugins();
        gpu_ws_set_margin_override(-1);
        g_psx_netplay_session_active = 0;
        psx_bios_active = saved_bios;
    }

    CPUState& cpu() { return machine->cpu; }
    void poke(uint32_t address, uint32_t word) { machine->write_word(address, word); }
    uint32_t peek(uint32_t address) { return machine->read_word(address); }

    // The build's code at its sites, the viewport record behind gp and a race state.
    void lay_out(Build b, Viewport v = {0, 0, 320, 240, 320, 240}) {
        const BuildImage& im = kImages[b];
        poke(im.window_site, im.window_word);
        poke(kGp + im.gp_offset, kViewport);
        set_viewport(v);
        poke(im.race_guard, im.race_guard_word);
        // Race setup: lui v0,0x800C; lhu v0,mode(v0); nop; bnez v0,+0x37; nop; jr ra; nop ... ori v0,zero,5
        machine->load_words(im.cars,
                            {0x3C02800C, 0x94420000 | (im.mode & 0xFFFF), kNop, 0x14400037, kNop, kJrRa, kNop});
        machine->load_words(im.cars + 0x10 + 0x37 * 4, {kJrRa, kNop});
        poke(im.cars + 0x88, 0x34020005);
        // Opponents setup: its four opening words, then addiu sp,sp,72; jr ra; nop ... lw v0,count(v0)
        machine->load_words(im.opponents,
                            {im.opponents_word, 0x27BDFFB8, 0xAFBF0040, 0xAFB1003C, 0x27BD0048, kJrRa, kNop});
        poke(im.opponents + 0x60, 0x8C420000 | (im.car_count & 0xFFFF));
        poke(im.state_ptr, kRaceState);
        // Projection: ctc2 a0,$26; jr ra; nop; ctc2 a0,$27 — and the race camera's call of it.
        machine->load_words(im.projection, {0x48C4D000, kJrRa, kNop, 0x48C4D800});
        poke(im.camera_return - 8, 0x0C000000 | ((im.projection >> 2) & 0x03FFFFFF));
        poke(im.camera_return - 4, 0x34040100);
    }
    void set_viewport(const Viewport& v) {
        psx_mod_write_half(kViewport + 0, uint16_t(v.x0));
        psx_mod_write_half(kViewport + 2, uint16_t(v.y0));
        psx_mod_write_half(kViewport + 4, uint16_t(v.x1));
        psx_mod_write_half(kViewport + 6, uint16_t(v.y1));
        psx_mod_write_half(kViewport + 8, uint16_t(v.width));
        psx_mod_write_half(kViewport + 10, uint16_t(v.height));
    }
    Viewport viewport() {
        auto h = [](uint32_t a) { return int16_t(psx_mod_read_half(a)); };
        return {h(kViewport), h(kViewport + 2), h(kViewport + 4), h(kViewport + 6), h(kViewport + 8), h(kViewport + 10)};
    }

    // Commits a plan with the module's plugin and the option value, and activates it.
    void activate(const std::string& plugin, const std::string& option = "", const std::string& value = "") {
        dir.write("mods/installed/wk/1.0.0/manifest.toml",
                  "format_version = 14\nid = \"wk\"\nversion = \"1.0.0\"\nname = \"wk\"\n[[target]]\ngame_id = \"G\"\n"
                  "[[feature]]\nid = \"f\"\nname = \"F\"\ndefault_enabled = true\n[[plugin]]\nfeature = \"f\"\nid = \"" +
                      plugin + "\"\n");
        dir.write("mods/state.toml", "format_version = 2\n[[package]]\nid = \"wk\"\nenabled = true\n");
        const auto disc = dir.write("disc.bin", std::string(4096, 'd'));
        std::string e;
        ASSERT_TRUE(VessikV4::mod_runtime_initialize(dir / "mods", "G", 0, disc, &e)) << e;
        ASSERT_TRUE(VessikV4::mod_runtime_commit(disc, &e, true)) << e;
        if (!option.empty()) VessikV4::mod_runtime_state().plan.selections["wk"].features["f"].values[option] = value;
        mod_runtime_activate_plugins();
        ASSERT_EQ(mod_runtime_activation_error(), nullptr);
    }

    // What the interpreter does at every build's window site: the hook runs where the word matches.
    void run_window_sites() {
        for (const BuildImage& im : kImages) psx_mod_instruction(&cpu(), im.window_site, im.window_word);
    }
    // The dispatcher reaching a guest function: 1 when an override handled it.
    int call(uint32_t function, uint32_t a0 = 0, uint32_t ra = 0x80010000) {
        cpu().gpr[4] = a0;
        cpu().gpr[31] = ra;
        return g_psx_func_override_hook ? g_psx_func_override_hook(&cpu(), function & 0x1FFFFFFF) : 0;
    }
    std::string command(const char* name, int* result = nullptr) {
        char reply[256];
        const int r = psx_mod_run_command(name, "", reply, sizeof reply);
        if (result) *result = r;
        return reply;
    }
    uint64_t guard_misses() {
        uint64_t total = 0;
        for (int i = 0; i < func_override_count(); ++i) {
            uint64_t misses = 0;
            func_override_get_ex(i, nullptr, 0, nullptr, nullptr, &misses, nullptr, nullptr);
            total += misses;
        }
        return total;
    }

    TempDir dir;
    std::unique_ptr<guest_test::GuestMachine> machine;
    const PsxBiosBackend* saved_bios = nullptr;
};

bool operator==(const Viewport& a, const Viewport& b) { return std::memcmp(&a, &b, sizeof a) == 0; }
std::ostream& operator<<(std::ostream& o, const Viewport& v) {
    return o << "{" << v.x0 << "," << v.y0 << "," << v.x1 << "," << v.y1 << "," << v.width << "," << v.height << "}";
}

// ---- Widescreen ------------------------------------------------------------------------------------

TEST_F(GameModules, WidescreenWidensOnlyTheRunningBuildsViewport) {
    activate("wkrt.widescreen");
    for (const Build b : {kEng, kFra, kGer, kIta, kSpa}) {
        SCOPED_TRACE(kBuildNames[b]);
        machine = std::make_unique<guest_test::GuestMachine>();
        cpu().gpr[28] = kGp;
        lay_out(b);
        run_window_sites();
        EXPECT_EQ(viewport(), (Viewport{-53, 0, 373, 240, 426, 240})) << "widened once, by its own site alone";
        run_window_sites();
        EXPECT_EQ(viewport(), (Viewport{-53, 0, 373, 240, 426, 240})) << "a widened record is left alone";
    }
    EXPECT_EQ(command("wkrt_widescreen_stats").substr(0, 26), "{\"widened\":5,\"declined\":5,");

    // Shapes the module does not know leave the record as it was.
    for (const Viewport& v : {Viewport{0, 0, 700, 240, 700, 240}, Viewport{0, 0, 200, 240, 200, 240},
                              Viewport{8, 0, 320, 240, 320, 240}}) {
        set_viewport(v);
        run_window_sites();
        EXPECT_EQ(viewport(), v);
    }
    poke(kGp + kImages[kSpa].gp_offset, 0x1F801000);  // not a RAM pointer
    run_window_sites();
    int result = 0;
    const std::string stats = command("wkrt_widescreen_stats", &result);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(stats, "{\"widened\":5,\"declined\":9,\"margin\":53,\"race_scene\":1,\"shutter\":0}");
}

TEST_F(GameModules, WidescreenGuardWordsOfAnotherBuildChangeNothing) {
    activate("wkrt.widescreen");
    lay_out(kGer);
    poke(kImages[kGer].window_site, kImages[kEng].window_word);  // another build's code at the site
    const Viewport before = viewport();
    run_window_sites();
    EXPECT_EQ(viewport(), before);
    EXPECT_EQ(command("wkrt_widescreen_stats").substr(0, 26), "{\"widened\":0,\"declined\":0,")
        << "no hook ran at all";
}

TEST_F(GameModules, WidescreenShutterFollowsTheRaceAndItsEnd) {
    activate("wkrt.widescreen", "aspect", "fit");
    lay_out(kFra);
    const BuildImage& im = kImages[kFra];
    auto race_frame = [&] {
        run_window_sites();
        mod_runtime_on_vblank();
        return psx_mod_widescreen_shutter();
    };
    for (uint32_t i = 1; i < 20; ++i) ASSERT_EQ(race_frame(), 3277 * i);
    EXPECT_EQ(race_frame(), 0x10000u) << "fully open after 20 VBlanks";

    // The race is decided: open for 295 ticks, closing over the next 24, shut at 320.
    psx_mod_write_half(im.race_flag, 1);
    struct Case {
        uint16_t tick;
        uint32_t shutter;
    };
    for (const Case& c : {Case{1000, 0x10000}, Case{1295, 0x10000}, Case{1296, 62914}, Case{1319, 2621},
                          Case{1320, 0}}) {
        psx_mod_write_half(im.race_tick, c.tick);
        EXPECT_EQ(race_frame(), c.shutter) << "tick " << c.tick;
    }

    // A new race reopens it; leaving the race closes it by 3277 per VBlank.
    psx_mod_write_half(im.race_flag, 0);
    for (int i = 0; i < 20; ++i) race_frame();
    ASSERT_EQ(psx_mod_widescreen_shutter(), 0x10000u);
    // The window site ran 1 VBlank ago; it counts as on screen up to 4 VBlanks after.
    for (int i = 0; i < 3; ++i) mod_runtime_on_vblank();
    EXPECT_EQ(psx_mod_widescreen_shutter(), 0x10000u) << "a race counts as on screen for 4 VBlanks";
    mod_runtime_on_vblank();
    EXPECT_EQ(psx_mod_widescreen_shutter(), 0x10000u - 3277);
    for (int i = 0; i < 20; ++i) mod_runtime_on_vblank();
    EXPECT_EQ(psx_mod_widescreen_shutter(), 0u);
    EXPECT_NE(command("wkrt_widescreen_stats").find("\"race_scene\":0"), std::string::npos);
}

// ---- Challenge -------------------------------------------------------------------------------------

TEST_F(GameModules, ChallengeCarsFollowTheOption) {
    struct Case {
        const char* value;
        uint32_t cars;
    };
    for (const Case& c : {Case{"6", 6}, Case{"8", 8}, Case{"9", 8}, Case{"", 8}, Case{"5", 5}, Case{"6x", 8}}) {
        SCOPED_TRACE(std::string("cars = \"") + c.value + "\"");
        activate("wkrt.challenge", "cars", c.value);
        lay_out(kIta);
        poke(kImages[kIta].car_count, 5);
        EXPECT_EQ(call(kImages[kIta].cars), 1);
        EXPECT_EQ(peek(kImages[kIta].car_count), c.cars);
        EXPECT_EQ(command("wkrt_challenge_stats"), "cars=" + std::to_string(c.cars) +
                                                       " setups=1 changed=" + (c.cars == 5 ? "0" : "1") +
                                                       " distinct=0");
    }
}

TEST_F(GameModules, ChallengeLeavesOtherRacesAndOtherBuildsAlone) {
    activate("wkrt.challenge", "cars", "7");
    lay_out(kEng);
    const BuildImage& im = kImages[kEng];
    poke(im.car_count, 5);
    psx_mod_write_half(im.mode, 1);  // not the challenge mode
    EXPECT_EQ(call(im.cars), 1) << "the game's function ran and the call was handled";
    EXPECT_EQ(peek(im.car_count), 5u);
    psx_mod_write_half(im.mode, 0);
    psx_mod_write_byte(kRaceState + 113, 1);  // a two-player race
    EXPECT_EQ(call(im.cars), 1);
    EXPECT_EQ(peek(im.car_count), 5u);
    psx_mod_write_byte(kRaceState + 113, 0);
    poke(im.cars + 0x88, 0x34020004);  // the function's own word is not the one known
    EXPECT_EQ(call(im.cars), 1);
    EXPECT_EQ(peek(im.car_count), 5u);
    EXPECT_EQ(command("wkrt_challenge_stats"), "cars=7 setups=3 changed=0 distinct=0");

    // Another build's code at every function: no override runs, nothing changes, the misses count.
    const uint64_t misses = guard_misses();
    for (const Build other : {kFra, kGer, kIta, kSpa}) {
        EXPECT_EQ(call(kImages[other].cars), 0);
        EXPECT_EQ(call(kImages[other].opponents), 0);
    }
    poke(im.cars + 4, 0x94420000 | (kImages[kFra].mode & 0xFFFF));
    EXPECT_EQ(call(im.cars), 0);
    EXPECT_EQ(guard_misses(), misses + 9);
    EXPECT_EQ(peek(im.car_count), 5u);
    EXPECT_EQ(command("wkrt_challenge_stats"), "cars=7 setups=3 changed=0 distinct=0");
}

TEST_F(GameModules, ChallengeOpponentsOfALargerRaceGetTheirOwnSetting) {
    activate("wkrt.challenge", "cars", "6");
    lay_out(kSpa);
    const BuildImage& im = kImages[kSpa];
    poke(im.car_count, 6);
    psx_mod_write_byte(kRaceState + 110, 3);  // the player's class
    for (uint32_t i = 0; i < 8; ++i) {
        const uint32_t record = kRaceState + 0x2990 + 16 * i;
        psx_mod_write_byte(record + 1, i == 2 ? 2 : 3);  // record 2 is of a lower class
        psx_mod_write_byte(record + 2, 0xEE);
        psx_mod_write_byte(record + 3, uint8_t(0x10 + i));
    }
    const uint32_t sp = cpu().gpr[29];
    EXPECT_EQ(call(im.opponents), 1);
    EXPECT_EQ(cpu().gpr[29], sp) << "the game's function ran to its end";
    for (uint32_t i = 0; i < 8; ++i) {
        const bool copied = i >= 1 && i <= 5 && i != 2;
        EXPECT_EQ(psx_mod_read_byte(kRaceState + 0x2990 + 16 * i + 2), copied ? 0x10 + i : 0xEEu) << "record " << i;
    }
    EXPECT_EQ(command("wkrt_challenge_stats"), "cars=6 setups=0 changed=0 distinct=1");
    poke(im.car_count, 5);  // a stock race
    EXPECT_EQ(call(im.opponents), 1);
    EXPECT_EQ(command("wkrt_challenge_stats"), "cars=6 setups=0 changed=0 distinct=1");
}

// ---- Zoom ------------------------------------------------------------------------------------------

TEST_F(GameModules, ZoomSetsTheRaceCamerasDistance) {
    activate("wkrt.zoom", "start", "close");
    lay_out(kGer);
    const BuildImage& im = kImages[kGer];
    run_window_sites();  // a race is on screen
    EXPECT_EQ(call(im.projection, 256, im.camera_return), 1);
    EXPECT_EQ(cpu().gte_ctrl[kH] & 0xFFFF, 320u) << "the game's function set the close camera's H";
    EXPECT_EQ(viewport(), (Viewport{0, 0, 320, 240, 320, 240})) << "the close camera keeps the viewport";

    // Other callers, other distances and other call sites keep theirs.
    EXPECT_EQ(call(im.projection, 256, 0x80030000), 1);
    EXPECT_EQ(cpu().gte_ctrl[kH] & 0xFFFF, 256u);
    EXPECT_EQ(call(im.projection, 300, im.camera_return), 1);
    EXPECT_EQ(cpu().gte_ctrl[kH] & 0xFFFF, 300u);
    EXPECT_EQ(call(im.projection, 256, kImages[kEng].camera_return), 1);
    EXPECT_EQ(cpu().gte_ctrl[kH] & 0xFFFF, 256u);
    // Under netplay, and once the race is gone, the camera is the game's own.
    g_psx_netplay_session_active = 1;
    EXPECT_EQ(call(im.projection, 256, im.camera_return), 1);
    EXPECT_EQ(cpu().gte_ctrl[kH] & 0xFFFF, 256u);
    g_psx_netplay_session_active = 0;
    for (int i = 0; i < 5; ++i) mod_runtime_on_vblank();
    EXPECT_EQ(call(im.projection, 256, im.camera_return), 1);
    EXPECT_EQ(cpu().gte_ctrl[kH] & 0xFFFF, 256u);
    EXPECT_EQ(command("wkrt_zoom_stats"), "level=close h=320 race=0 set=1 scaled=0 declined=0 switches=0");
    // Another build's function: the guard keeps the override out.
    EXPECT_EQ(call(kImages[kIta].projection, 256, kImages[kIta].camera_return), 0);
}

TEST_F(GameModules, ZoomFarEnlargesTheViewportAndTheButtonCyclesLevels) {
    activate("wkrt.zoom");  // no option: far
    lay_out(kEng);
    run_window_sites();
    // H 192: B = 120 * 256 / 192 = 160, T = (53 + 160) * 256 / 192 = 284
    EXPECT_EQ(viewport(), (Viewport{160 - 284, 120 - 160, 160 + 284, 120 + 160, 568, 320}));
    EXPECT_EQ(command("wkrt_zoom_stats"), "level=far h=192 race=1 set=0 scaled=1 declined=0 switches=0");

    // The select button (bit 0 of the pad halfword, active low), held from activation: released,
    // pressed, held — one change, spread over 12 window-site runs.
    auto frame = [&](bool select_down) {
        set_viewport({0, 0, 320, 240, 320, 240});
        psx_mod_write_half(0x800139FA, select_down ? 0xFFFE : 0xFFFF);
        run_window_sites();
    };
    frame(true);
    frame(false);
    frame(true);  // far -> close: H 192 -> 320
    EXPECT_NE(command("wkrt_zoom_stats").find("h=202 "), std::string::npos) << "192 + 128 * 1 / 12";
    for (int i = 0; i < 11; ++i) frame(true);
    EXPECT_EQ(command("wkrt_zoom_stats").substr(0, 16), "level=close h=32");
    EXPECT_EQ(viewport(), (Viewport{0, 0, 320, 240, 320, 240})) << "close changes only the projection";
    frame(false);
    frame(true);  // close -> normal
    frame(false);
    frame(true);  // normal -> far
    for (int i = 0; i < 12; ++i) frame(false);
    const std::string stats = command("wkrt_zoom_stats");
    EXPECT_EQ(stats.substr(0, 14), "level=far h=19") << stats;
    EXPECT_NE(stats.find("switches=3"), std::string::npos) << stats;

    // The pause byte holds the level whatever the button does.
    psx_mod_write_byte(0x800139F8, 1);
    frame(false);
    frame(true);
    EXPECT_NE(command("wkrt_zoom_stats").find("level=far"), std::string::npos);
    psx_mod_write_byte(0x800139F8, 0);

    // A record widened by the widescreen module is scaled from its native width; unknown shapes and
    // netplay leave it alone.
    psx_mod_write_half(0x800139FA, 0xFFFF);
    set_viewport({-53, 0, 373, 240, 426, 240});
    run_window_sites();
    EXPECT_EQ(viewport(), (Viewport{160 - 284, 120 - 160, 160 + 284, 120 + 160, 568, 320}));
    for (const Viewport& v : {Viewport{-50, 0, 373, 240, 426, 240}, Viewport{0, 0, 320, 100, 320, 100},
                              Viewport{0, 4, 320, 240, 320, 240}}) {
        set_viewport(v);
        run_window_sites();
        EXPECT_EQ(viewport(), v);
    }
    g_psx_netplay_session_active = 1;
    set_viewport({0, 0, 320, 240, 320, 240});
    run_window_sites();
    EXPECT_EQ(viewport(), (Viewport{0, 0, 320, 240, 320, 240}));
    EXPECT_NE(command("wkrt_zoom_stats").find("declined=3 "), std::string::npos);
}

}  // namespace
