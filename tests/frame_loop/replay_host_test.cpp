// The replay host's texts and checks on the real devices: the settings text applies key by key and
// lists what it cannot switch, the product text's lines, default recording names within one second,
// the input contract that refuses a busy player 2, and the built-in replay plugin.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "runtime/devices/cdrom.h"
#include "runtime/devices/sio.h"
#include "runtime/host/replay_host.h"
#include "runtime/mods/mod_plugins.h"
#include "runtime/mods/mod_registry.h"
#include "runtime/state/crc32.h"
#include "runtime/state/replay_frontend.h"
#include "runtime/state/savestate_store.h"
#include "tests/support/switches.h"
#include "tests/support/test_files.h"

namespace {

// Drives the replay host through its free functions, then reads the outcome back from the
// controller ports, the CD-ROM rate, the text buffers and the front-end configuration. That state
// is process-wide, so a test sets the devices it depends on before checking them, and some put
// them back at the end. Several output buffers start out as "stale", so an empty result passes
// only if the callee really wrote an empty string.
std::string settings_list(const char* text) {
    char list[512] = "stale";
    replay_settings_apply_text(text, list, sizeof list);
    return list;
}

TEST(ReplayHost, SettingsApplyKeyByKeyAndListWhatCannotBeSwitched) {
    sio_init();
    cdrom_set_instant_rate(40);
    sio_set_pad_connected(1, 1);
    sio_set_pad_analog(1, 1, 0x80, 0x80, 0x80, 0x80);
    // The four different values act as a marker. If p2_analog=1 below were applied again with
    // centred sticks, the 10 read back afterwards would be lost.
    sio_set_pad_sticks(1, 10, 20, 30, 40);
    // Only future_key may come back. mods=none asks for nothing that has to be switched, and the
    // empty line and the line without an equals sign are skipped without being reported.
    EXPECT_EQ(settings_list("cd_instant_rate=0\np2_analog=1\np1_connected=1\nfuture_key=3\nmods=none\nno equals\n\n"
                            "p2_config_capable=0"),
              "future_key");
    EXPECT_EQ(cdrom_get_instant_rate(), 40) << "a rate of 0 leaves the rate alone";
    uint8_t sticks[4];
    sio_get_pad_sticks(1, sticks);
    EXPECT_EQ(sticks[0], 10) << "port 2 already analog: not set again";
    EXPECT_EQ(sio_get_pad_connected(0), 1);
    EXPECT_EQ(sio_get_pad_config_capable(1), 0) << "a last line without its newline counts";
    // A named mod is reported as the words "enabled mods" and not by its key. Entries follow the
    // order of the text, joined by a comma and a space.
    EXPECT_EQ(settings_list("mods=some-mod\nalso=1\n"), "enabled mods, also");
    EXPECT_EQ(settings_list("cd_instant_rate=25\np2_analog=0\n"), "");
    EXPECT_EQ(cdrom_get_instant_rate(), 25);
    EXPECT_EQ(sio_get_pad_analog(1), 0);

    // The text reads back what it applied.
    char text[1024];
    replay_settings_text(text, sizeof text);
    EXPECT_NE(std::strstr(text, "cd_instant_rate=25\n"), nullptr) << text;
    EXPECT_NE(std::strstr(text, "p1_connected=1\n"), nullptr) << text;
    EXPECT_NE(std::strstr(text, "mods=none\n"), nullptr) << text;
    // A backward search from position 0 can match only at the very start, so this requires
    // cd_speed to be the first line.
    EXPECT_EQ(std::string(text).rfind("cd_speed=", 0), 0u) << text;
}

TEST(ReplayHost, ProductLinesAndBootNames) {
    TempDir dir;
    const std::string bios = dir.write("bios7.bin", std::string(512, 'b')).string();
    replay_host_session_start("SLUS 000.01", "", "", nullptr);
    char product[1025];
    replay_product_text(product, sizeof product);
    EXPECT_EQ(std::strstr(product, "bios_crc32="), nullptr) << "no BIOS path, no line";
    EXPECT_NE(std::strstr(product, "\ncodegen="), nullptr) << product;
    EXPECT_NE(std::strstr(product, "renderer=software\n"), nullptr) << product;
    EXPECT_NE(std::string(product).find("platform=linux-x64\n"), std::string::npos);
    EXPECT_EQ(std::string(product).rfind("exe_sha256=", 0), 0u) << product;

    // A second session start replaces the empty BIOS path of the first, so the product text must
    // now gain its checksum line: eight lowercase hex digits, padded with zeros. The expected
    // value is computed from the same 512 bytes that were written to the file.
    replay_host_session_start("SLUS 000.01", "", bios.c_str(), nullptr);
    replay_product_text(product, sizeof product);
    const std::string data(512, 'b');
    char line[32];
    std::snprintf(line, sizeof line, "bios_crc32=%08x\n", crc32_compute(data.data(), data.size()));
    EXPECT_NE(std::strstr(product, line), nullptr) << product;

    // No save folder: no default name. With one: the serial's other characters become "_", and a
    // second recording in the same second gets "-1".
    char path[1024] = "stale";
    savestate_configure("", 0, 0, "vesbios", 0);
    replay_boot_path(path, sizeof path);
    EXPECT_STREQ(path, "");
    savestate_configure(dir.path().c_str(), 0x1234, 0x80010000, "vesbios", 0);
    // The clock may tick between the two calls, giving two unrelated names. That is no failure by
    // itself, so up to three pairs are tried and the first that shares a second ends the test.
    for (int attempt = 0; attempt < 3; ++attempt) {
        char first[1024], second[1024];
        replay_boot_path(first, sizeof first);
        // The first name must exist on disk before the second is requested, or nothing would force
        // the two apart. The helper gets a path relative to its folder, hence the conversion.
        dir.write(std::filesystem::path(first).lexically_relative(dir.path()), "x");
        replay_boot_path(second, sizeof second);
        const std::string a = first, b = second;
        // The serial comes from the session started above: in SLUS 000.01 both the space and the
        // dot become underscores.
        ASSERT_NE(a.find("/replays/SLUS_000_01-boot-"), std::string::npos) << a;
        ASSERT_EQ(a.substr(a.size() - 7), ".psxrpl");
        if (a.substr(0, a.size() - 7) + "-1.psxrpl" == b) return;  // same second
    }
    ADD_FAILURE() << "no two names fell within one second";
}

TEST(ReplayHost, InputContractRefusesAPlayerTwoWhoHoldsAButton) {
    sio_init();
    sio_set_pad_connected(0, 1);
    uint64_t profile = 0;
    char reason[128];
    ASSERT_EQ(replay_sio_input_contract(&profile, reason, sizeof reason), 1) << reason;
    const uint64_t one_pad = profile;
    sio_set_pad_connected(1, 1);
    // Pad bits are low while a button is pressed, so 0xFFFF means nothing is held. A connected but
    // idle second pad is accepted.
    sio_set_pad_state_slot(1, 0xFFFF);
    ASSERT_EQ(replay_sio_input_contract(&profile, reason, sizeof reason), 1) << reason;
    EXPECT_NE(profile, one_pad) << "a second pad changes the profile";
    // 0xFFBF is 0xFFFF with bit 6 cleared, so exactly one button is down, which is enough for a
    // refusal.
    sio_set_pad_state_slot(1, 0xFFBF);
    EXPECT_EQ(replay_sio_input_contract(&profile, reason, sizeof reason), 0);
    EXPECT_STREQ(reason, "Player 2 input is not recorded");
    // The button is released first so that the next refusal can come only from the stick, where a
    // single axis at 0x20 is away from the 0x80 centre.
    sio_set_pad_state_slot(1, 0xFFFF);
    sio_set_pad_analog(1, 1, 0x80, 0x80, 0x80, 0x80);
    sio_set_pad_sticks(1, 0x80, 0x20, 0x80, 0x80);
    EXPECT_EQ(replay_sio_input_contract(&profile, reason, sizeof reason), 0);
    EXPECT_STREQ(reason, "Player 2 input is not recorded");
    // Port 2's stick is still off centre here, so getting the layout reason shows that it takes
    // precedence over the player 2 reason.
    sio_set_pads_swapped(1);
    EXPECT_EQ(replay_sio_input_contract(&profile, reason, sizeof reason), 0);
    EXPECT_STREQ(reason, "this controller layout is not supported");
    sio_set_pads_swapped(0);
    sio_init();
}

TEST(ReplayHost, ThePlayableReplaysPluginTurnsRecordingOnAndOff) {
    psx_register_builtin_replay_plugin();
    ASSERT_TRUE(VessikV4::mod_plugin_registered("psx.playable-replays"));
    // The reset gives a known off state whatever ran earlier in the process. Activation then
    // raises the request, and the next reset drops it again.
    VessikV4::mod_reset_plugin_sessions();
    EXPECT_EQ(replay_recording_requested(), 0);
    VessikV4::mod_invoke_activation_plugin("psx.playable-replays");
    EXPECT_EQ(replay_recording_requested(), 1);
    VessikV4::mod_reset_plugin_sessions();
    EXPECT_EQ(replay_recording_requested(), 0);
    // Activating an id that was never registered must neither request recording nor register the
    // id as a side effect.
    VessikV4::mod_invoke_activation_plugin("psx.other");
    EXPECT_EQ(replay_recording_requested(), 0);
    EXPECT_FALSE(VessikV4::mod_plugin_registered("psx.other"));
}

// Sets one environment variable for the scope (null: unset), restoring what was there.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        // The old value is copied into a string at once, because the pointer from getenv may stop
        // being valid when the environment changes.
        if (const char* old = std::getenv(name)) old_ = old;
        if (value)
            set_switch(name, value);
        else
            set_switch(name, nullptr);
    }
    ~ScopedEnv() {
        if (old_)
            set_switch(name_, old_->c_str());
        else
            set_switch(name_, nullptr);
    }

private:
    // Only the pointer is kept, so the name must outlive the object; the callers here pass string
    // literals.
    const char* name_;
    // Empty means the variable was unset, which is not the same as set to an empty string. The
    // destructor needs the difference to restore either case.
    std::optional<std::string> old_;
};

TEST(ReplayHost, FrontEndNumbersThatDoNotParseCountAsAbsent) {
    struct Case {
        const char* value;
        int64_t at, frames;  // what PSX_REPLAY_RECORD_AT and PSX_REPLAY_RECORD_FRAMES read as
    };
    // The number must be the whole text: trailing letters, an inner space, an exponent or a hex
    // prefix make it absent, as does a value too large for 64 bits. Absent reads as -1 for the
    // start and 0 for the frames, while "0" and "-4" pass through unchanged.
    const Case cases[] = {
        {nullptr, -1, 0},  {"", -1, 0},        {"300", 300, 300},       {"0", 0, 0},
        {"-4", -4, -4},    {"12x", -1, 0},     {"x12", -1, 0},          {"1e3", -1, 0},
        {"6 0", -1, 0},    {"0x10", -1, 0},    {"99999999999999999999", -1, 0},
    };
    for (const Case& c : cases) {
        const ScopedEnv at("PSX_REPLAY_RECORD_AT", c.value), frames("PSX_REPLAY_RECORD_FRAMES", c.value);
        const ReplayFrontendConfig config = replay_frontend_config_from_startup();
        EXPECT_EQ(config.record_at, c.at) << (c.value ? c.value : "(unset)");
        EXPECT_EQ(config.record_limit, c.frames) << (c.value ? c.value : "(unset)");
    }

    // The switches are on only as the single character 1; record-on falls back to the policy flag.
    replay_recording_request(1);
    // The policy flag is 1 here, so a result of 1 shows the fallback; a value taken as off would
    // give 0.
    for (const char* boot : {"2", "10", "", "on"}) {
        const ScopedEnv b("PSX_REPLAY_RECORD_BOOT", boot);
        EXPECT_EQ(replay_frontend_config_from_startup().record_on, 1) << boot;
    }
    {
        // A single 0 is a valid answer, so it overrides the flag instead of falling back to it.
        const ScopedEnv b("PSX_REPLAY_RECORD_BOOT", "0");
        EXPECT_EQ(replay_frontend_config_from_startup().record_on, 0);
    }
    // With the flag back at 0, record_on can become 1 only through the variable. "11" begins with
    // 1 but still leaves exit_at_end off.
    replay_recording_request(0);
    {
        const ScopedEnv b("PSX_REPLAY_RECORD_BOOT", "1"), exit("PSX_REPLAY_EXIT_AT_END", "11");
        const ReplayFrontendConfig config = replay_frontend_config_from_startup();
        EXPECT_EQ(config.record_on, 1);
        EXPECT_EQ(config.exit_at_end, 0);
    }
}

}  // namespace
