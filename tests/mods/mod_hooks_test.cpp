// Plugin activation, hook dispatch, the function-override table and replacements, live options and
// the built-in plugins, over plans committed from small catalogs in a temporary mods folder.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "runtime/core/dispatcher.h"
#include "runtime/core/memory.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/core/psx_ram_geometry.h"
#include "runtime/mods/func_override.h"
#include "runtime/native/bios_registry.h"
#include "runtime/mods/mod_activation.h"
#include "runtime/mods/mod_commands.h"
#include "runtime/mods/mod_guest_api.h"
#include "runtime/mods/mod_hooks_internal.h"
#include "runtime/mods/mod_live_options.h"
#include "runtime/mods/mod_internal_resolution.h"
#include "runtime/mods/mod_plugins.h"
#include "runtime/mods/mod_registry.h"
#include "runtime/mods/mod_runtime.h"
#include "runtime/mods/mod_runtime_hooks.h"
#include "runtime/mods/mod_runtime_record.h"
#include "runtime/mods/mod_texture.h"
#include "runtime/host/session.h"
#include "runtime/netplay/netplay_hooks.h"
#include "tests/guest/guest_machine.h"
#include "tests/support/test_files.h"

namespace {

namespace fs = std::filesystem;
using VessikV4::RuntimeMods;

// Drives the mod runtime in one process, with this accessor giving the tests the same live state
// the runtime works on. A test registers callbacks under plugin ids, commits a plan built from
// small manifests, activates it, then calls the hook entry points by hand and compares return
// values, CPU registers and g_log. Commit and activation are separate steps, so a test can change
// the plan or netplay_own_features through this reference in between. Plugin tables, overrides,
// the netplay flag and guest memory are global, which is why the fixtures rebuild or clear them
// around each test.
RuntimeMods& rt() { return VessikV4::mod_runtime_state(); }

// What the callbacks of the test plugins saw, in order.
std::vector<std::string> g_log;

// One package of the catalog: its feature "f" contributes `plugins` (plugin id, netplay class or
// empty) and declares `options` (raw [[option]] bodies, feature and id included).
struct PackageSpec {
    // Serves as the manifest id, the display name and the folder name under mods/installed, so two
    // specs of one catalog need different ids or the second manifest overwrites the first.
    // Packages take part in id order, so a test picks ids such as "pa" and "pb" to fix the order
    // of its plugins.
    std::string id;
    // An empty second string leaves the netplay line out of the manifest instead of writing an
    // empty class.
    std::vector<std::pair<std::string, std::string>> plugins = {};
    // Appended after the plugin tables, so it has to start with a table header of its own; a bare
    // key would fall into whichever table came last.
    std::string extra = {};    // more manifest text
    // The committed plan keeps option values under this name, so a test that edits them must look
    // them up with the same one, as the speed plugin tests do with "cd-speed".
    std::string feature = "f"; // the one feature
};

// Whether 8 MiB of guest RAM are requested (the RAM size follows the request at once).
bool ram_8mb_requested() { return psx_ram_apply_size_request() == 0x7FFFFFu; }

// The plugins registered before main (the built-ins), taken before the first test runs: the
// fixture checks that its list of built-ins gives them all back.
std::vector<std::string> g_builtin_plugin_ids;
// Google Test runs an environment's SetUp once, after static initialisation and before the first
// test, so the list holds the registrations made before main and is taken before a fixture clears
// the registry.
struct BuiltinPluginIds : ::testing::Environment {
    void SetUp() override { g_builtin_plugin_ids = VessikV4::mod_registered_plugin_ids(); }
};
// The initialiser is what matters here: it hands the object to Google Test, which owns and deletes
// it. Nothing reads the variable, hence maybe_unused.
[[maybe_unused]] ::testing::Environment* const g_builtin_plugin_env = ::testing::AddGlobalTestEnvironment(new BuiltinPluginIds);

// Gives a test a registry holding just the built-ins, fresh guest memory and a zeroed CPU. The
// test then registers its own plugins and calls activate, or calls commit and activates by itself
// when something must change between the two.
class ModHooksFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // The registries only grow: the tests' own plugins and overrides of an earlier run go, the
        // built-ins stay as registered before main.
        VessikV4::mod_clear_plugins_for_tests();
        // Override records sit in a list of their own. One left from an earlier run would make the
        // same name and address be refused when the test registers them again.
        VessikV4::function_override_plugins().clear();
        // The clear above takes the built-ins out too, so their registration functions are called
        // again by hand. A new built-in needs its call added here, or the comparison below stops
        // the tests that use this fixture.
        psx_register_builtin_speed_plugins();
        psx_register_builtin_debug_plugin();
        psx_register_builtin_bezel_plugin();
        psx_register_builtin_ram_plugins();
        psx_register_builtin_hd_textures_plugin();
        psx_register_builtin_replay_plugin();
        ASSERT_EQ(VessikV4::mod_registered_plugin_ids(), g_builtin_plugin_ids) << "a built-in plugin is missing above";
        g_log.clear();
        disc = dir.write("disc.bin", std::string(4096, 'd'));
        // The BIOS image is 512 KiB of zero bytes, the size of the console's ROM, so no BIOS
        // routine is there to call. The test that runs guest code brings its own BIOS backend.
        memory_init(dir.write("bios.bin", std::string(512 * 1024, '\0')).c_str());
        std::memset(&cpu, 0, sizeof cpu);
        // The accessors go in after the memset, which would wipe them. Callbacks that read or
        // write through the CPU they are given, such as host_output, go through these pointers.
        cpu.read_word = psx_read_word;
        cpu.read_half = psx_read_half;
        cpu.read_byte = psx_read_byte;
        cpu.write_word = psx_write_word;
        cpu.write_half = psx_write_half;
        cpu.write_byte = psx_write_byte;
        // A return address other than zero lets a test clear next_pc, run a hook and tell
        // "returned to the caller" (0x80012340) from "left alone" (0).
        cpu.gpr[31] = 0x80012340;
        // The flag is global and a test that stops at a failed ASSERT does not reach its own
        // reset, so it is cleared on both sides of a test.
        g_psx_netplay_session_active = 0;
    }
    // Initialising from a folder with no packages and activating once more leaves no plan, so the
    // hooks and package overrides of this test go out while its temporary folder still exists.
    void TearDown() override {
        std::string e;
        VessikV4::mod_runtime_initialize(dir / "empty-mods", "", 0, {}, &e);
        mod_runtime_activate_plugins();
        g_psx_netplay_session_active = 0;
    }

    // Writes the catalog, enables every package and commits its plan (not yet activated).
    void commit(const std::vector<PackageSpec>& packages) {
        // Builds two kinds of file: a manifest for each package and one state.toml that enables
        // them. They must all be on disk before the runtime is initialised, because the catalog is
        // read from that folder.
        std::string state = "format_version = 2\n";
        for (const PackageSpec& p : packages) {
            std::string text = "format_version = 14\nid = \"" + p.id + "\"\nversion = \"1.0.0\"\nname = \"" + p.id +
                               "\"\n[[target]]\ngame_id = \"G\"\n[[feature]]\nid = \"" + p.feature +
                               "\"\nname = \"F\"\ndefault_enabled = true\n";
            for (const auto& [plugin, netplay] : p.plugins) {
                text += "[[plugin]]\nfeature = \"" + p.feature + "\"\nid = \"" + plugin + "\"\n";
                if (!netplay.empty()) text += "netplay = \"" + netplay + "\"\n";
            }
            text += p.extra;
            dir.write("mods/installed/" + p.id + "/1.0.0/manifest.toml", text);
            state += "[[package]]\nid = \"" + p.id + "\"\nenabled = true\n";
        }
        dir.write("mods/state.toml", state);
        std::string e;
        // The game id "G" is the one written into each [[target]] above. Initialising loads the
        // catalog and the commit then makes the plan for the same disc, so the two calls cannot
        // change places.
        ASSERT_TRUE(VessikV4::mod_runtime_initialize(dir / "mods", "G", 0, disc, &e)) << e;
        ASSERT_TRUE(VessikV4::mod_runtime_commit(disc, &e, true)) << e;
        ASSERT_TRUE(rt().plan.ok);
    }
    // The short way for tests that need nothing between the two steps. A test that sets
    // netplay_own_features or option values first calls commit and activates later.
    void activate(const std::vector<PackageSpec>& packages) {
        commit(packages);
        mod_runtime_activate_plugins();
    }
    // An option value of the committed plan, as the player's selection would hold it.
    void set_value(const std::string& package, const std::string& option, const std::string& value) {
        rt().plan.selections[package].features["f"].values[option] = value;
    }

    // Google Test builds a new fixture object for each test, so the mods folder, disc and BIOS
    // file written here are not shared between tests.
    TempDir dir;
    fs::path disc;
    CPUState cpu;
};

// ---- Plugin activation ---------------------------------------------------------------------------

using ModActivation = ModHooksFixture;

// Logs the two counters as they stand while the callback runs. That is the one moment that shows
// overrides already armed (1) and entry hooks not yet live (0); afterwards both are in place.
void act_a() { g_log.push_back(std::string("act a, entry hooks ") + std::to_string(g_psx_mod_function_entry_hooks) +
                               ", overrides " + std::to_string(func_override_count())); }
void act_b() { g_log.push_back("act b"); }
// Session resets stay registered for the process: they log only for the test that watches them, so
// the other tests' logs hold the same when they run in one process.
bool g_log_resets;
void reset_a() { if (g_log_resets) g_log.push_back("reset a"); }
void reset_idle() { if (g_log_resets) g_log.push_back("reset idle"); }
void act_idle() { g_log.push_back("act idle"); }
void entry_a(CPUState*, uint32_t) { g_log.push_back("entry a"); }
void entry_b(CPUState*, uint32_t) { g_log.push_back("entry b"); }
int override_ok(CPUState*) { return 1; }

// Registers three plugins and selects two of them, then follows one activation from the resets to
// the live hooks, a second activation of the same plan, and a session without a plan.
TEST_F(ModActivation, TakesBackThenArmsThenCallsThenMakesHooksLive) {
    ASSERT_TRUE(VessikV4::mod_register_activation_plugin("t.act-a", act_a));
    ASSERT_TRUE(VessikV4::mod_register_session_reset_plugin("t.act-a", reset_a));
    ASSERT_TRUE(VessikV4::mod_register_function_entry_plugin("t.act-a", 0x80011000, entry_a));
    ASSERT_EQ(psx_mod_register_function_override("t.act-a:one", 0x80011100, override_ok, nullptr, 0, 0), 1);
    ASSERT_TRUE(VessikV4::mod_register_activation_plugin("t.act-b", act_b));
    // 0xA0011000 is the uncached mirror of 0x80011000. With the segment bits dropped both are
    // 0x00011000, so this hook and entry_a meet at one address.
    ASSERT_TRUE(VessikV4::mod_register_function_entry_plugin("t.act-b", 0xA0011000, entry_b));
    // Registered, never selected: its reset runs, its activation and hooks do not.
    ASSERT_TRUE(VessikV4::mod_register_session_reset_plugin("t.act-idle", reset_idle));
    ASSERT_TRUE(VessikV4::mod_register_activation_plugin("t.act-idle", act_idle));
    ASSERT_TRUE(VessikV4::mod_register_function_entry_plugin("t.act-idle", 0x80011000, entry_a));
    // Asks for the large RAM before activation, so the check further down can show that activation
    // withdraws a request left from earlier.
    psx_mod_set_main_ram_8mb(1);
    g_log_resets = true;

    activate({{"pa", {{"t.act-a", ""}}}, {"pb", {{"t.act-b", ""}}}});
    ASSERT_EQ(rt().plan.plugins.size(), 2u);
    ASSERT_EQ(rt().plan.plugins[0].id, "t.act-a") << "packages take part in id order";
    EXPECT_EQ(mod_runtime_activation_error(), nullptr);
    // Every reset before any activation; overrides armed and hooks not yet live during callbacks.
    const std::vector<std::string> expected = {"reset a", "reset idle", "act a, entry hooks 0, overrides 1", "act b"};
    EXPECT_EQ(g_log, expected);
    // Three entry hooks are registered but two count: the one of t.act-idle belongs to a plugin
    // that no package of the plan names.
    EXPECT_EQ(g_psx_mod_function_entry_hooks, 2);
    EXPECT_EQ(g_psx_mod_instruction_hooks, 0);
    EXPECT_FALSE(ram_8mb_requested()) << "the 8 MB request is withdrawn at activation";

    // Hooks at one address run in plan order (the second was registered through another segment).
    g_log.clear();
    // The caller may give the address without segment bits. The result 0 means that no hook
    // finished the function, so the guest code still runs.
    EXPECT_EQ(psx_mod_function_entry(&cpu, 0x00011000), 0);
    EXPECT_EQ(g_log, (std::vector<std::string>{"entry a", "entry b"}));

    // Twice is the same as once.
    mod_runtime_activate_plugins();
    // Activation takes the old hooks and overrides out before adding them, so the count stays 2
    // instead of growing to 4, and the override does not collide with itself.
    EXPECT_EQ(g_psx_mod_function_entry_hooks, 2);
    EXPECT_EQ(func_override_count(), 1);
    g_log.clear();
    EXPECT_EQ(psx_mod_function_entry(&cpu, 0x80011000), 0);
    EXPECT_EQ(g_log.size(), 2u);

    // A session without a plan keeps nothing of the last one live.
    std::string e;
    // A mods folder that does not exist is no error: the runtime initialises with an empty
    // catalog. Nothing is committed afterwards, so the activation below works without a plan.
    ASSERT_TRUE(VessikV4::mod_runtime_initialize(dir / "none", "G", 0, disc, &e)) << e;
    g_log.clear();
    mod_runtime_activate_plugins();
    EXPECT_EQ(g_psx_mod_function_entry_hooks, 0);
    EXPECT_EQ(func_override_count(), 0);
    // Resets run although there is no plan. That gives a plugin which took part in the last
    // session the chance to drop its state even when the next one does not select it.
    EXPECT_EQ(g_log, (std::vector<std::string>{"reset a", "reset idle"}));
    g_log_resets = false;
}

void act_c() { g_log.push_back("act c"); }

// Both overrides come down to physical address 0x00012000, so arming the second one fails. Arming
// is finished before the first activation callback, which lets a refusal undo the overrides
// already armed without a plugin having acted on them.
TEST_F(ModActivation, DuplicateOverrideAddressFailsBeforeAnyCallback) {
    ASSERT_TRUE(VessikV4::mod_register_activation_plugin("t.dup-a", act_c));
    ASSERT_TRUE(VessikV4::mod_register_activation_plugin("t.dup-b", act_c));
    ASSERT_EQ(psx_mod_register_function_override("t.dup-a:f", 0x80012000, override_ok, nullptr, 0, 0), 1);
    ASSERT_EQ(psx_mod_register_function_override("t.dup-b:g", 0xA0012000, override_ok, nullptr, 0, 0), 1);
    activate({{"qa", {{"t.dup-a", ""}}}, {"qb", {{"t.dup-b", ""}}}});
    ASSERT_NE(mod_runtime_activation_error(), nullptr);
    // The message names the second override in plan order, since t.dup-a:f had taken the address
    // first.
    EXPECT_STREQ(mod_runtime_activation_error(), "Cannot arm function override t.dup-b:g (registration error 3)");
    EXPECT_EQ(rt().error, mod_runtime_activation_error());
    EXPECT_FALSE(rt().plan.ok) << "the plan is no longer active";
    EXPECT_TRUE(g_log.empty()) << "no activation callback ran";
    EXPECT_EQ(func_override_count(), 0) << "the first override was taken out again";
    for (const auto& r : VessikV4::function_override_plugins()) EXPECT_FALSE(r.armed) << r.name;
}

// An armed override runs as its plugin's entry of the plan it was armed for: a new plan or a fresh
// runtime takes it out until the next activation arms it for the new plan.
TEST_F(ModActivation, ANewPlanDisarmsTheOverridesOfTheOldOne) {
    ASSERT_TRUE(VessikV4::mod_register_activation_plugin("t.replan", act_c));
    ASSERT_EQ(psx_mod_register_function_override("t.replan:f", 0x80012200, override_ok, nullptr, 0, 0), 1);
    // The same package list is committed twice, so the override goes out because there is a new
    // plan and not because its plugin is no longer selected.
    const std::vector<PackageSpec> plan = {{"rb", {{"t.replan", ""}}}};
    activate(plan);
    ASSERT_EQ(func_override_count(), 1);
    ASSERT_NE(g_psx_func_override_hook, nullptr);

    // No activation follows yet: the commit by itself has to empty the table and set the dispatch
    // hook back to null.
    commit(plan);
    EXPECT_EQ(func_override_count(), 0) << "a new plan";
    EXPECT_EQ(g_psx_func_override_hook, nullptr);
    mod_runtime_activate_plugins();
    ASSERT_EQ(func_override_count(), 1);

    std::string e;
    // Here not even a commit follows; initialising the runtime again is enough to take the
    // override out.
    ASSERT_TRUE(VessikV4::mod_runtime_initialize(dir / "mods", "G", 0, disc, &e)) << e;
    EXPECT_EQ(func_override_count(), 0) << "a fresh runtime";
    EXPECT_EQ(g_psx_func_override_hook, nullptr);
    for (const auto& r : VessikV4::function_override_plugins()) EXPECT_FALSE(r.armed) << r.name;
}

// The flag is set after the commit, so the plan itself is accepted and the refusal comes from
// arming. The error number is 2 here, against 3 for an address that is already taken, and again no
// activation callback runs.
TEST_F(ModActivation, OwnViewPlanCannotArmOverrides) {
    ASSERT_TRUE(VessikV4::mod_register_activation_plugin("t.own", act_c));
    ASSERT_EQ(psx_mod_register_function_override("t.own:h", 0x80012100, override_ok, nullptr, 0, 0), 1);
    commit({{"ra", {{"t.own", ""}}}});
    rt().netplay_own_features = true;
    mod_runtime_activate_plugins();
    EXPECT_STREQ(mod_runtime_activation_error(), "Cannot arm function override t.own:h (registration error 2)");
    EXPECT_TRUE(g_log.empty());
}

// A session whose plugins cannot be activated does not start, and says why in the activation's
// own words.
TEST_F(ModActivation, ARefusedActivationStopsTheSessionWithItsReason) {
    ASSERT_TRUE(VessikV4::mod_register_activation_plugin("t.refused", act_c));
    ASSERT_EQ(psx_mod_register_function_override("t.refused:h", 0x80012300, override_ok, nullptr, 0, 0), 1);
    commit({{"rr", {{"t.refused", ""}}}});
    rt().netplay_own_features = true;
    ::testing::internal::CaptureStderr();
    // Runs the activation as part of the session start. A refusal gives false and puts the
    // activation's message on stderr with "vessik: " in front.
    const bool started = begin_session_mods(false);
    const std::string err = ::testing::internal::GetCapturedStderr();
    rt().netplay_own_features = false;
    EXPECT_FALSE(started);
    EXPECT_NE(err.find("vessik: Cannot arm function override t.refused:h (registration error 2)\n"), std::string::npos)
        << err;
}

// ---- Hook dispatch -------------------------------------------------------------------------------

using ModHookDispatch = ModHooksFixture;

// Asks to end the guest function from inside its entry hook. When that is accepted, the dispatcher
// skips the remaining hooks and next_pc becomes the return address.
void finish_first(CPUState* c, uint32_t) {
    g_log.push_back(psx_mod_finish_function(c) ? "first finished" : "first could not finish");
}
void never_second(CPUState*, uint32_t) { g_log.push_back("second"); }
// A filter that returns 0 lets the call go on: hooks after it still run and the guest function is
// not finished.
int filter_no(CPUState*, uint32_t) {
    g_log.push_back("filter");
    return 0;
}
// Finishing is accepted just for the CPU the running hook was called with. c + 1 points one past
// the fixture's CPU, where no CPUState lives, so it serves purely as an address that does not
// match.
void entry_plain(CPUState* c, uint32_t) {
    g_log.push_back("plain");
    EXPECT_EQ(psx_mod_finish_function(nullptr), 0);
    EXPECT_EQ(psx_mod_finish_function(c + 1), 0) << "another context";
}

// Uses two addresses with opposite outcomes: at 0x80013000 the first hook finishes the function
// and the second must stay silent, at 0x80013010 no hook finishes it and both run.
TEST_F(ModHookDispatch, FinishingHookStopsLaterHooksOthersLeaveTheFunction) {
    ASSERT_TRUE(VessikV4::mod_register_function_entry_plugin("t.fin-a", 0x80013000, finish_first));
    ASSERT_TRUE(VessikV4::mod_register_function_entry_plugin("t.fin-b", 0x80013000, never_second));
    ASSERT_TRUE(VessikV4::mod_register_function_entry_plugin("t.fin-b", 0x80013010, entry_plain));
    // Registered after entry_plain, yet logged before it, so the order of registration does not
    // decide which of the two runs first.
    ASSERT_TRUE(VessikV4::mod_register_function_filter_plugin("t.fin-a", 0x80013010, filter_no));
    activate({{"sa", {{"t.fin-a", ""}}}, {"sb", {{"t.fin-b", ""}}}});

    cpu.next_pc = 0;
    // The result 1 tells the dispatcher not to run the guest function, and next_pc has moved from
    // 0 to the return address 0x80012340.
    EXPECT_EQ(psx_mod_function_entry(&cpu, 0x80013000), 1);
    EXPECT_EQ(cpu.next_pc, cpu.gpr[31]);
    EXPECT_EQ(g_log, (std::vector<std::string>{"first finished"}));

    g_log.clear();
    cpu.next_pc = 0;
    EXPECT_EQ(psx_mod_function_entry(&cpu, 0x80013010), 0);
    EXPECT_EQ(cpu.next_pc, 0u);
    EXPECT_EQ(g_log, (std::vector<std::string>{"filter", "plain"}));
    EXPECT_EQ(rt().current_plugin, nullptr) << "the context is restored after every callback";
    // The lookup ignores the segment, so the uncached mirror of 0x80013010 is found, but it is
    // exact to the word: four bytes further on there is no hook.
    EXPECT_EQ(psx_mod_function_entry_has_hook(0xA0013010), 1);
    EXPECT_EQ(psx_mod_function_entry_has_hook(0x80013014), 0);
}

uint32_t g_hook_seen_pc;
// Leaves the pc behind as proof that it ran; the test sets g_hook_seen_pc to 0 before each call,
// so 0 afterwards means the hook was skipped.
void count_word(CPUState* c, uint32_t pc) {
    g_hook_seen_pc = pc;
    EXPECT_EQ(psx_mod_finish_function(c), 0) << "no current CPU in an instruction hook";
    c->gpr[0] = 7; // put back to zero after the hook
}
// The value of a mod statistics counter, 0 while it does not exist.
uint64_t counter_value(const char* name) {
    const char* names[128];
    uint64_t values[128];
    // The arrays have room for 128 counters and the loop stops there whatever number comes back,
    // so it reads no entry beyond them.
    const int n = psx_mod_counters_snapshot(names, values, nullptr, 128, nullptr);
    for (int i = 0; i < n && i < 128; ++i)
        if (std::strcmp(names[i], name) == 0) return values[i];
    return 0;
}
// Added to 0x80100000 this gives 0x80100002, which a word load cannot use because it is not a
// multiple of four. The shift by four below gives the valid 0x80100004.
uint32_t shift_by_two(const CPUState*, uint32_t, uint32_t, uint32_t a) { return a + 2; }
uint32_t shift_by_four(const CPUState*, uint32_t, uint32_t, uint32_t a) { return a + 4; }

// An instruction hook is tied to an address and an instruction word. It runs only when the word
// just fetched and the word now in memory both equal the registered one, so code loaded over the
// address does not trigger it.
TEST_F(ModHookDispatch, InstructionHooksNeedTheWordFetchedAndInMemory) {
    constexpr uint32_t kLw = 0x8C820000; // lw v0, 0(a0)
    constexpr uint32_t kSw = 0xAC820000; // sw v0, 0(a0)
    psx_host_write_word(0x80014000, kLw);
    psx_host_write_word(0x80014004, kSw);
    ASSERT_TRUE(VessikV4::mod_register_instruction_plugin("t.ins", 0x80014000, kLw, count_word));
    ASSERT_TRUE(VessikV4::mod_register_memory_address_plugin("t.ins", 0x80014000, kLw, shift_by_two));
    ASSERT_TRUE(VessikV4::mod_register_memory_address_plugin("t.ins2", 0x80014004, kSw, shift_by_four));
    activate({{"ta", {{"t.ins", ""}, {"t.ins2", ""}}}});
    // The counter covers both kinds: one instruction hook and two memory-address hooks.
    EXPECT_EQ(g_psx_mod_instruction_hooks, 3);

    g_hook_seen_pc = 0;
    psx_mod_instruction(&cpu, 0x80014000, kSw);
    EXPECT_EQ(g_hook_seen_pc, 0u) << "another word was fetched";
    psx_mod_instruction(&cpu, 0x80014000, kLw);
    EXPECT_EQ(g_hook_seen_pc, 0x80014000u);
    EXPECT_EQ(cpu.gpr[0], 0u);
    // The call below still passes the registered word as fetched while memory holds 0, which
    // separates the memory comparison from the comparison of the fetched word.
    psx_host_write_word(0x80014000, 0);
    g_hook_seen_pc = 0;
    psx_mod_instruction(&cpu, 0x80014000, kLw);
    EXPECT_EQ(g_hook_seen_pc, 0u) << "memory no longer holds the word";
    // The word goes back because the memory-address checks below use hooks that also want it in
    // memory.
    psx_host_write_word(0x80014000, kLw);

    // The counter belongs to the process and may already stand above zero, so the test compares it
    // with this earlier reading.
    const uint64_t misaligned = counter_value("mod.memory_address.bad_alignment");
    EXPECT_EQ(psx_mod_memory_address(&cpu, 0x80014000, kLw, 0x80100000), 0x80100000u) << "misaligned result ignored";
    EXPECT_EQ(counter_value("mod.memory_address.bad_alignment"), misaligned + 1) << "and counted";
    EXPECT_EQ(psx_mod_memory_address(&cpu, 0x80014004, kSw, 0x80100000), 0x80100004u);
    EXPECT_EQ(psx_mod_memory_address(&cpu, 0x80014004, kLw, 0x80100000), 0x80100000u) << "other word";

    // The cases cover an empty range that starts on a hook (1), a range reaching over one (1), a
    // range past both (0), addresses at 0xC0000000 (1) and a range starting on the second hook
    // (1). No hook was registered at 0xC0000000, so an answer of 1 does not prove that there is
    // one; 0 is the answer that rules hooks out.
    struct Range {
        uint32_t begin, end;
        int hook;
    } ranges[] = {{0x80014000, 0x80014000, 1}, {0x80013FF0, 0x80014004, 1}, {0x80014008, 0x80015000, 0},
                  {0xC0000000, 0xC0000010, 1}, {0x80014004, 0x80014008, 1}};
    for (const Range& r : ranges)
        EXPECT_EQ(psx_mod_instruction_range_has_hook(r.begin, r.end), r.hook) << std::hex << r.begin;
    // Names a hook the caller deals with by itself, by address, word and function. It covers the
    // instruction hook at 0x80014000 but not the memory-address hook at the same place, so the
    // range still counts as unhandled.
    const PsxModHandledInstructionHook handled{0x80014000, kLw, count_word};
    EXPECT_EQ(psx_mod_instruction_range_has_unhandled_hook(0x80014000, 0x80014004, &handled, 1), 1)
        << "the memory-address hook there is never handled";
    // A null list with a count of 1 must be taken as an empty list and not be read.
    EXPECT_EQ(psx_mod_instruction_range_has_unhandled_hook(0x80014000, 0x80014004, nullptr, 1), 1);
}

// Works on the real CPU, so the caller sees the 42 in v0. The hook below gets a copy, and its 99
// must not come through.
void guest_fn(CPUState* c, uint32_t) {
    g_log.push_back("guest fn");
    EXPECT_EQ(rt().current_cpu, c);
    c->gpr[2] = 42;
}
uint32_t g_copy_read;
// Runs in a host-output scope, where the hook may look at the guest but not change it: it gets its
// own copy of the CPU, its stores are dropped and it cannot finish the function.
void host_output(CPUState* c, uint32_t) {
    g_log.push_back("host output");
    EXPECT_EQ(psx_mod_host_output_scope(), 1);
    EXPECT_EQ(mod_hooks_in_host_output(), 1);
    EXPECT_EQ(psx_mod_finish_function(c), 0);
    // Reads before it writes. Memory holds the bytes 44 33 22 11 from 0x80015000 on, so the
    // halfword at the odd address 0x80015001 is 0x2233, and the sum with the full word is
    // 0x11225577.
    g_copy_read = c->read_word(0x80015000) + c->read_half(0x80015001);
    c->write_word(0x80015000, 0xDEADBEEF);
    c->write_byte(0x80015000, 0x55);
    c->gpr[2] = 99;
}
void local_only(CPUState*, uint32_t) { g_log.push_back("local only"); }
void instr_any(CPUState*, uint32_t) { g_log.push_back("instruction"); }

// First dispatches a guest function under an ordinary plan, then turns on the own-view restriction
// and offers four hooks. Just the entry hook of the "host_output" plugin may run.
TEST_F(ModHookDispatch, GuestFunctionsAndTheOwnViewRestriction) {
    // With the segment dropped this is 0x0F000010, far beyond the 8 MiB the machine's RAM can
    // reach, so there is no guest code at the address and the plugin's function is all that can
    // answer.
    ASSERT_TRUE(VessikV4::mod_register_guest_function_plugin("t.view", 0x8F000010, guest_fn));
    ASSERT_TRUE(VessikV4::mod_register_function_entry_plugin("t.view", 0x80015100, host_output));
    ASSERT_TRUE(VessikV4::mod_register_function_entry_plugin("t.local", 0x80015100, local_only));
    // The hook below asks for the word 0, a nop, so memory is set to exactly that. When the hook
    // stays silent later, the restriction is the reason and not a word that differs.
    psx_host_write_word(0x80015200, 0x00000000);
    ASSERT_TRUE(VessikV4::mod_register_instruction_plugin("t.local", 0x80015200, 0, instr_any));
    psx_host_write_word(0x80015000, 0x11223344);
    activate({{"ua", {{"t.view", "host_output"}}}, {"ub", {{"t.local", "local_view"}}}});

    cpu.next_pc = 0;
    EXPECT_EQ(psx_mod_dispatch_guest_function(&cpu, 0x8F000010), 1);
    // A guest function returns like a real one: next_pc takes the caller's return address. The
    // address four bytes further on has no function and is declined with 0.
    EXPECT_EQ(cpu.next_pc, cpu.gpr[31]);
    EXPECT_EQ(cpu.gpr[2], 42u);
    EXPECT_EQ(psx_mod_dispatch_guest_function(&cpu, 0x8F000014), 0);

    g_log.clear();
    rt().netplay_own_features = true;
    // A value that neither callback writes: 42 would show that guest_fn ran, 99 that the copy's
    // registers reached the real CPU.
    cpu.gpr[2] = 1;
    EXPECT_EQ(psx_mod_dispatch_guest_function(&cpu, 0x8F000010), 0) << "outside a local-view scope";
    psx_mod_instruction(&cpu, 0x80015200, 0);
    EXPECT_EQ(psx_mod_function_entry(&cpu, 0x80015100), 0);
    // One entry for three calls: the guest function was declined, the instruction hook skipped,
    // and the "local_view" hook left out although it sits at the same address as the one that ran.
    EXPECT_EQ(g_log, (std::vector<std::string>{"host output"}));
    EXPECT_EQ(psx_read_word(0x80015000), 0x11223344u) << "the copy's writes are dropped";
    EXPECT_EQ(g_copy_read, 0x11223344u + 0x2233u) << "the copy reads guest memory (unaligned halves too)";
    EXPECT_EQ(cpu.gpr[2], 1u) << "the copy's registers are its own";
    EXPECT_EQ(psx_mod_host_output_scope(), 0);
    rt().netplay_own_features = false;
}

// What the guest interface gave a host-output hook under the own-view plan.
struct GuestApiSeen {
    uint32_t ram_word, io_word;
    uint64_t io_loads;
    int host_write, dma_write, spu_upload, load_image, call, guest_memory, packet_memory;
};
GuestApiSeen g_api_seen;

uint64_t io_word_loads() {
    uint64_t s[3][4][3];
    psx_memory_get_width_stats(s);
    return s[1][2][2];
}

void host_output_guest_api(CPUState* c, uint32_t) {
    const uint8_t bytes[8] = {9, 9, 9, 9, 9, 9, 9, 9};
    // The load counter is read before and after the two reads, so the difference shows whether the
    // I/O read reached a device, whatever the total was.
    const uint64_t loads = io_word_loads();
    g_api_seen.ram_word = psx_mod_read_word(0x80015000);
    g_api_seen.io_word = psx_mod_read_word(0x1F801070);
    g_api_seen.io_loads = io_word_loads() - loads;
    // From here on each call tries to change the guest by another way: stores, block and DMA
    // writes, a sound upload, an image load, a guest call and two allocations.
    psx_mod_write_word(0x80015000, 0xDEADBEEF);
    psx_mod_write_code_word(0x80015004, 0xDEADBEEF);
    g_api_seen.host_write = psx_mod_host_write_ram(0x80015000, bytes, 8);
    g_api_seen.dma_write = psx_mod_dma_write_ram(0x80015000, bytes, 8, -1);
    g_api_seen.spu_upload = psx_mod_spu_upload(0x1000, 0x80015000, 8, 1);
    g_api_seen.load_image = psx_mod_psyq_load_image(0, 0, 2, 1, 0x80015000);
    g_api_seen.call = int(psx_mod_call_guest(c, 0x80015100, 0x80012340, 1, 2, 3, 4));
    // The allocators return an address, and comparing it with 0 turns that into a flag like the
    // other results, where 0 means refused.
    g_api_seen.guest_memory = psx_mod_alloc_guest_memory(16, 4) != 0;
    g_api_seen.packet_memory = psx_mod_alloc_texture_packet_memory(64, 4) != 0;
}

TEST_F(ModHookDispatch, TheGuestInterfaceInsideAHostOutputHookReadsAndChangesNothing) {
    ASSERT_TRUE(VessikV4::mod_register_function_entry_plugin("t.viewapi", 0x80015300, host_output_guest_api));
    psx_host_write_word(0x80015000, 0x11223344);
    psx_host_write_word(0x80015004, 0x55667788);
    activate({{"uc", {{"t.viewapi", "host_output"}}}});
    g_api_seen = {};
    // The restriction is on just for the one entry call, so the reads further down see guest
    // memory in the ordinary way.
    rt().netplay_own_features = true;
    EXPECT_EQ(psx_mod_function_entry(&cpu, 0x80015300), 0);
    rt().netplay_own_features = false;
    // The other results are expected to be 0, which is also what g_api_seen was cleared to. This
    // value shows that the callback really ran.
    EXPECT_EQ(g_api_seen.ram_word, 0x11223344u) << "RAM is read through the peek";
    EXPECT_EQ(g_api_seen.io_word, 0u) << "I/O registers are not read";
    EXPECT_EQ(g_api_seen.io_loads, 0u) << "no load reached the devices";
    EXPECT_EQ(psx_read_word(0x80015000), 0x11223344u);
    EXPECT_EQ(psx_read_word(0x80015004), 0x55667788u);
    EXPECT_EQ(g_api_seen.host_write, 0);
    EXPECT_EQ(g_api_seen.dma_write, 0);
    EXPECT_EQ(g_api_seen.spu_upload, 0);
    EXPECT_EQ(g_api_seen.load_image, 0);
    EXPECT_EQ(g_api_seen.call, 0);
    EXPECT_EQ(g_api_seen.guest_memory, 0);
    EXPECT_EQ(g_api_seen.packet_memory, 0);
}

void pcm_a(int16_t* s, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) s[i] = int16_t(s[i] + 1);
}
// Adding one and doubling do not commute: the sample 4 becomes 10 when pcm_a goes first and 9 when
// pcm_b does, so the result shows the order.
void pcm_b(int16_t* s, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) s[i] = int16_t(s[i] * 2);
}
// Reads the id through current_plugin without a null test, since the runtime sets it to the
// callback's plugin for the length of the call.
void vblank_a() { g_log.push_back("vblank " + rt().current_plugin->id); }

TEST_F(ModHookDispatch, PcmInPlanOrderAndVBlanksOfActivePlugins) {
    ASSERT_TRUE(VessikV4::mod_register_pcm_plugin("t.pcm-a", pcm_a));
    ASSERT_TRUE(VessikV4::mod_register_pcm_plugin("t.pcm-b", pcm_b));
    ASSERT_TRUE(VessikV4::mod_register_vblank_plugin("t.pcm-b", vblank_a));
    activate({{"va", {{"t.pcm-a", ""}}}, {"vb", {{"t.pcm-b", ""}}}});
    int16_t samples[4] = {1, 2, 3, 4};
    mix_plugin_pcm(samples, 4);
    EXPECT_EQ(samples[3], 10) << "(4 + 1) * 2: in plan order on one buffer";
    const uint64_t before = g_mod_vblanks;
    mod_runtime_on_vblank();
    // The count goes up with each VBlank whether or not callbacks run: it reaches before + 2 below
    // although the second VBlank calls nobody.
    EXPECT_EQ(g_mod_vblanks, before + 1);
    EXPECT_EQ(g_log, (std::vector<std::string>{"vblank t.pcm-b"}));
    rt().netplay_own_features = true;
    mod_runtime_on_vblank();
    EXPECT_EQ(g_log.size(), 1u) << "no VBlank callbacks under the own-view plan";
    EXPECT_EQ(g_mod_vblanks, before + 2);
    rt().netplay_own_features = false;
}

void throws_in_entry(CPUState*, uint32_t) { throw std::runtime_error("boom"); }
// An instruction hook may not redirect the guest. An entry hook that wants the function to return
// uses psx_mod_finish_function for that.
void moves_pc(CPUState* c, uint32_t) { c->next_pc = 0x80000000; }
int throws_in_replacement(CPUState*, uint32_t) { throw std::runtime_error("bust"); }

// A callback may not unwind through the dispatcher or the interpreter: the run stops, saying who.
TEST_F(ModHookDispatch, ThrowingCallbackOrMovedPcStopsTheRunNamingThePlugin) {
    // In this style the child process runs the test again from its start up to the death
    // statement, with its own fixture. What it registers or changes there does not reach this
    // process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ASSERT_TRUE(VessikV4::mod_register_function_entry_plugin("t.throws", 0x80016000, throws_in_entry));
    // The word is "addiu v0, zero, 1". It has to be in memory, or moves_pc would be skipped and
    // the run would not stop.
    psx_host_write_word(0x80016100, 0x24020001);
    ASSERT_TRUE(VessikV4::mod_register_instruction_plugin("t.throws", 0x80016100, 0x24020001, moves_pc));
    activate({{"wa", {{"t.throws", ""}}}});
    const fs::path here = dir.path();
    // The child has to leave through exit with status 1 and print the message on stderr. A crash
    // or an exception that escapes would not match. Its working folder is the temporary one, so
    // files it writes by relative path stay out of the source tree.
    EXPECT_EXIT(
        {
            fs::current_path(here);
            psx_mod_function_entry(&cpu, 0x80016000);
        },
        ::testing::ExitedWithCode(1), "mod plugin \"t.throws\" failed in a callback: boom");
    EXPECT_EXIT(
        {
            fs::current_path(here);
            psx_mod_instruction(&cpu, 0x80016100, 0x24020001);
        },
        ::testing::ExitedWithCode(1), "\"t.throws\" changed the next PC in its instruction hook at 0x80016100");
    // Hooks of no plugin: the game's netplay hooks and function replacements.
    EXPECT_EXIT(
        {
            fs::current_path(here);
            psx_game_register_netplay_function_entry(0x80016200, throws_in_entry);
            g_psx_netplay_session_active = 1;
            psx_mod_function_entry(&cpu, 0x80016200);
        },
        ::testing::ExitedWithCode(1), "a mod hook of no plugin failed in a callback: boom");
    // The replacement is set inside the death statement, so the table of this process stays empty.
    EXPECT_EXIT(
        {
            fs::current_path(here);
            psx_mod_set_function_replacement(0x80016300, throws_in_replacement);
            psx_mod_try_function_replacement(&cpu, 0x80016300);
        },
        ::testing::ExitedWithCode(1), "a mod hook of no plugin failed in a callback: bust");
}

// ---- Function overrides and replacements ---------------------------------------------------------

class FuncOverride : public ModHooksFixture {
protected:
    // The base fixture goes first, since it sets up the registries and the memory that guards are
    // compared with; then the override table is emptied, so that index 0 is the first entry a test
    // adds.
    void SetUp() override {
        ModHooksFixture::SetUp();
        func_override_clear_for_tests();
    }
    void TearDown() override {
        // Entries added straight to the table belong to no package, and taking the package entries
        // back leaves them in place, so this fixture removes them itself. Replacements have a
        // table of their own and are cleared separately.
        func_override_clear_for_tests();
        psx_mod_clear_function_replacements();
        ModHooksFixture::TearDown();
    }
};

int g_override_calls;
// Returning 1 means the host function did the work and the guest function is skipped. The one
// below returns 0, which hands the call back to the guest code.
int counted_override(CPUState*) {
    ++g_override_calls;
    return 1;
}
int declining_override(CPUState*) { return 0; }

TEST_F(FuncOverride, TableLimitsAliasesAndNames) {
    // The address is tested without its segment: 0x80000000 comes down to 0, which is not
    // accepted.
    EXPECT_EQ(func_override_add("zero", 0x80000000, counted_override, 0), FUNC_OVERRIDE_INVALID);
    EXPECT_EQ(func_override_add("bad cycles", 0x80020000, counted_override, -2), FUNC_OVERRIDE_INVALID);
    // A guard count of 1 with no guard words is refused when the entry is added, before a dispatch
    // could read through the null pointer.
    EXPECT_EQ(func_override_add_guarded("no guard", 0x80020000, counted_override, nullptr, 1, 0), FUNC_OVERRIDE_INVALID);
    const std::string seventy(70, 'n');
    EXPECT_EQ(func_override_add(seventy.c_str(), 0x80020000, counted_override, 0), FUNC_OVERRIDE_OK);
    EXPECT_EQ(func_override_add("alias", 0xA0020000, counted_override, 0), FUNC_OVERRIDE_DUPLICATE);
    char name[80];
    uint32_t address = 0;
    ASSERT_EQ(func_override_get(0, name, sizeof name, &address, nullptr), 1);
    // A stored name keeps at most 63 characters; the 70 given here are cut without an error.
    EXPECT_EQ(std::string(name), seventy.substr(0, 63));
    EXPECT_EQ(address, 0x00020000u);
    char small[4];
    ASSERT_EQ(func_override_get(0, small, sizeof small, nullptr, nullptr), 1);
    // A buffer of four bytes gets three characters and the terminating NUL, and the call still
    // succeeds.
    EXPECT_STREQ(small, "nnn");
    EXPECT_EQ(func_override_get(1, name, sizeof name, nullptr, nullptr), 0);
    // Starts at 1 because one entry is already in. The shared name "x" shows that names may
    // repeat; addresses may not, so each entry lies four bytes after the last.
    for (uint32_t i = 1; i < FUNC_OVERRIDE_CAPACITY; ++i)
        ASSERT_EQ(func_override_add("x", 0x80020000 + 4 * i, counted_override, 0), FUNC_OVERRIDE_OK);
    EXPECT_EQ(func_override_add("129th", 0x80030000, counted_override, 0), FUNC_OVERRIDE_FULL);
    EXPECT_EQ(func_override_add("129th at 0", 0x80000000, counted_override, 0), FUNC_OVERRIDE_FULL)
        << "a full table is reported before the address test";
}

// Follows two entries through dispatch: one with two guard words and a cost of 100 cycles, one
// whose host function declines. Calls, misses and the cycle clock are checked after each change to
// memory.
TEST_F(FuncOverride, GuardsMissesCyclesAndInstall) {
    psx_host_write_word(0x80021000, 0x27BDFFE8);
    psx_host_write_word(0x80021004, 0xAFBF0010);
    // The same two words were just written to guest memory. They are compared on dispatch, so the
    // override acts just while the code it was made for is loaded.
    const uint32_t guards[2] = {0x27BDFFE8, 0xAFBF0010};
    ASSERT_EQ(func_override_add_guarded("g", 0x80021000, counted_override, guards, 2, 100), FUNC_OVERRIDE_OK);
    ASSERT_EQ(func_override_add("d", 0x80021100, declining_override, 50), FUNC_OVERRIDE_OK);
    EXPECT_EQ(g_psx_func_override_hook, nullptr) << "added entries wait for the install";
    func_override_install();
    ASSERT_NE(g_psx_func_override_hook, nullptr);

    g_override_calls = 0;
    // The cycle clock runs on through the process, so the charge is measured as a difference.
    uint64_t clock = psx_get_cycle_count();
    EXPECT_EQ(g_psx_func_override_hook(&cpu, 0x00021000), 1);
    EXPECT_EQ(psx_get_cycle_count() - clock, 100u);
    clock = psx_get_cycle_count();
    EXPECT_EQ(g_psx_func_override_hook(&cpu, 0x00021100), 0);
    EXPECT_EQ(psx_get_cycle_count(), clock) << "nothing is charged when the host function declines";

    psx_host_write_word(0x80021004, 0); // other code at the address now
    // A guard mismatch hands the call to the guest code and counts as a miss, not as a call: after
    // these two the entry stands at one call and two misses.
    EXPECT_EQ(g_psx_func_override_hook(&cpu, 0x00021000), 0);
    EXPECT_EQ(g_psx_func_override_hook(&cpu, 0x00021000), 0);
    uint64_t calls = 0, misses = 0;
    int32_t count = 0, cycles = 0;
    ASSERT_EQ(func_override_get_ex(0, nullptr, 0, nullptr, &calls, &misses, &count, &cycles), 1);
    EXPECT_EQ(calls, 1u);
    EXPECT_EQ(misses, 2u);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(cycles, 100);
    psx_host_write_word(0x80021004, 0xAFBF0010);
    // Misses do not retire the entry; once the expected word is back the override runs again.
    EXPECT_EQ(g_psx_func_override_hook(&cpu, 0x00021000), 1);
    EXPECT_EQ(g_override_calls, 2);

    func_override_call_original(&cpu); // outside an override: nothing
    EXPECT_EQ(func_override_active(), 0);
    // The result is the number of package entries taken out. There are none, so the table keeps
    // its two entries and the hook stays installed.
    EXPECT_EQ(func_override_reset_package_armed(), 0) << "no package entries";
    EXPECT_NE(g_psx_func_override_hook, nullptr);
}

int replaced_one(CPUState* c, uint32_t) {
    c->gpr[31] = 0; // whatever it does to ra, the caller's return address is used
    return 1;
}
int replaced_two(CPUState*, uint32_t) { return 2; }
int replaced_none(CPUState*, uint32_t) { return 0; }

// Goes through the replacement table first, including its 64 slots, and then through the records
// plugins leave for overrides that are armed at activation.
TEST_F(FuncOverride, ReplacementsAndPluginRecords) {
    EXPECT_EQ(psx_mod_set_function_replacement(0, replaced_one), 0);
    // A function starts on a word boundary, so an address ending in 2 is refused.
    EXPECT_EQ(psx_mod_set_function_replacement(0x80022002, replaced_one), 0);
    ASSERT_EQ(psx_mod_set_function_replacement(0x80022000, replaced_one), 1);
    ASSERT_EQ(psx_mod_set_function_replacement(0x80022010, replaced_two), 1);
    ASSERT_EQ(psx_mod_set_function_replacement(0x80022020, replaced_none), 1);
    // A null function removes the entry. The lookup of 0x80022020 below runs after its entry has
    // moved, and through the uncached mirror.
    EXPECT_EQ(psx_mod_set_function_replacement(0x80022000, nullptr), 1) << "the third moves into the first slot";
    EXPECT_EQ(g_psx_mod_function_replacements, 2);
    cpu.next_pc = 0;
    EXPECT_EQ(psx_mod_try_function_replacement(&cpu, 0x80022000), 0);
    EXPECT_EQ(psx_mod_try_function_replacement(&cpu, 0xA0022020), 0) << "declined: the interpreter runs it";
    EXPECT_EQ(psx_mod_set_function_replacement(0x80022010, replaced_one), 1) << "replaces the function";
    // Kept before the call because replaced_one sets ra to 0. The dispatcher must use the address
    // it had on entry, not the one left behind.
    const uint32_t ra = cpu.gpr[31];
    EXPECT_EQ(psx_mod_try_function_replacement(&cpu, 0x80022010), 1);
    EXPECT_EQ(cpu.next_pc, ra);
    EXPECT_EQ(psx_mod_set_function_replacement(0x80022030, nullptr), 1) << "nothing to remove";
    // Two entries remain from above, so 62 more fill the 64 slots and the next new address is
    // refused.
    for (uint32_t i = 0; i < 62; ++i) ASSERT_EQ(psx_mod_set_function_replacement(0x80023000 + 4 * i, replaced_two), 1);
    EXPECT_EQ(psx_mod_set_function_replacement(0x80024000, replaced_two), 0) << "64 slots";

    const size_t before = VessikV4::function_override_plugins().size();
    // The name has the form "plugin:hook" and neither side of the colon may be empty. The calls
    // after it fail for an unaligned address, a guard count without guard bytes and a cycle count
    // of -2.
    EXPECT_EQ(psx_mod_register_function_override("t.rec:", 0x80025000, override_ok, nullptr, 0, 0), 0);
    EXPECT_EQ(psx_mod_register_function_override(":x", 0x80025000, override_ok, nullptr, 0, 0), 0);
    EXPECT_EQ(psx_mod_register_function_override("t.rec:x", 0x80025002, override_ok, nullptr, 0, 0), 0);
    EXPECT_EQ(psx_mod_register_function_override("t.rec:x", 0x80025000, override_ok, nullptr, 1, 0), 0);
    EXPECT_EQ(psx_mod_register_function_override("t.rec:x", 0x80025000, override_ok, nullptr, 0, -2), 0);
    // Guard bytes come in memory order and are counted in words: E8 FF BD 27 is one little-endian
    // word, 0x27BDFFE8.
    const uint8_t guard[4] = {0xE8, 0xFF, 0xBD, 0x27};
    EXPECT_EQ(psx_mod_register_function_override("t.rec:x", 0x80025000, override_ok, guard, 1, 0), 1);
    // The same name at the same address is refused; the next line shows the same name accepted at
    // another address.
    EXPECT_EQ(psx_mod_register_function_override("t.rec:x", 0x80025000, override_ok, nullptr, 0, 0), 0);
    EXPECT_EQ(psx_mod_register_function_override("t.rec:x", 0x80025100, override_ok, nullptr, 0, 0), 1);
    const auto& records = VessikV4::function_override_plugins();
    // Two of the registrations succeeded, and the refused ones left no record behind.
    ASSERT_EQ(records.size(), before + 2);
    EXPECT_EQ(records[before].plugin_id, "t.rec");
    EXPECT_EQ(records[before].guard_words[0], 0x27BDFFE8u);
    // Registering an override is enough to make the plugin id known; t.rec has no activation
    // callback.
    EXPECT_TRUE(VessikV4::mod_plugin_registered("t.rec"));
}

int g_scoped_plugin_ok;
// Checks the scope from the inside: a package's override runs with its plugin and CPU set as
// current, and counts as both an active override and an active function entry.
int scoped_override(CPUState* c) {
    g_scoped_plugin_ok = rt().current_plugin != nullptr && rt().current_plugin->id == "t.scoped" && rt().current_cpu == c;
    EXPECT_EQ(func_override_active(), 1);
    EXPECT_EQ(psx_mod_function_entry_active(), 1);
    return 1;
}

TEST_F(FuncOverride, ArmedPluginOverridesRunAsTheirPlugin) {
    ASSERT_EQ(psx_mod_register_function_override("t.scoped:s", 0x80026000, scoped_override, nullptr, 0, 0), 1);
    activate({{"xa", {{"t.scoped", ""}}}});
    ASSERT_EQ(func_override_count(), 1);
    // Activation installed the dispatch hook itself; only entries added by hand need
    // func_override_install.
    ASSERT_NE(g_psx_func_override_hook, nullptr);
    g_scoped_plugin_ok = 0;
    EXPECT_EQ(g_psx_func_override_hook(&cpu, 0x00026000), 1);
    EXPECT_EQ(g_scoped_plugin_ok, 1);
    EXPECT_EQ(rt().current_plugin, nullptr);
    // The one entry came from a package, so it is taken out. That empties the table, and the hook
    // goes back to null.
    EXPECT_EQ(func_override_reset_package_armed(), 1);
    EXPECT_EQ(g_psx_func_override_hook, nullptr);
}

// The override of `ones`: runs the guest function itself, then reports what it saw.
struct CallOriginal {
    // Taken while the override is still running, so they show the registers as the guest function
    // handed them back.
    uint32_t v0_after, ra_after;
};
CallOriginal g_call_original;
int calls_original(CPUState* c) {
    func_override_call_original(c);
    g_call_original = {c->gpr[2], c->gpr[31]};
    return 1;
}

// A BIOS whose dispatch call is the dispatcher's own: enough to run RAM code from host code.
uintptr_t dispatch_through_ram(CPUState* c, uint32_t pc, uint32_t return_pc) {
    psx_dispatch_impl(c, pc, return_pc);
    return 0;
}

// The override calls the guest function it stands in for. That inner dispatch reaches the same
// address, so it has to be let through once, or the override would call itself without end.
TEST_F(FuncOverride, CallOriginalRunsTheGuestFunctionOnce) {
    // Only the dispatch entry is filled in. The object is static because psx_bios_active points to
    // it while the guest code runs.
    static const PsxBiosBackend kBios = {nullptr, nullptr, dispatch_through_ram, nullptr, 0, 0, nullptr, 0, 0};
    // The active BIOS is global, so the earlier pointer is kept and put back at the end of the
    // test.
    const PsxBiosBackend* const saved_bios = psx_bios_active;
    psx_bios_active = &kBios;
    guest_test::GuestMachine m;
    constexpr uint32_t kOnes = 0x80027000;
    // addiu v0, v0, 1; jr ra; ori ra, zero, 0x1234 (the delay slot leaves ra changed)
    m.load_words(kOnes, {0x24420001, 0x03E00008, 0x341F1234});
    ASSERT_EQ(func_override_add("ones", kOnes, calls_original, 0), FUNC_OVERRIDE_OK);
    func_override_install();
    m.cpu.gpr[2] = 10;
    m.cpu.gpr[31] = 0x80027100;
    g_call_original = {};
    // The hook takes the physical address, here 0x00027000.
    EXPECT_EQ(g_psx_func_override_hook(&m.cpu, kOnes & 0x1FFFFFFF), 1);
    EXPECT_EQ(g_call_original.v0_after, 11u) << "the guest function ran exactly once";
    // The delay slot writes 0x1234 to ra after the jump has read it, so the function returns
    // correctly but with ra changed. The call has to put the caller's value back.
    EXPECT_EQ(g_call_original.ra_after, 0x80027100u) << "with the return address unchanged";
    EXPECT_EQ(func_override_active(), 0);
    uint64_t calls = 0;
    ASSERT_EQ(func_override_get(0, nullptr, 0, nullptr, &calls), 1);
    EXPECT_EQ(calls, 1u) << "the original's own dispatch is let through, not overridden again";
    psx_bios_active = saved_bios;
}

// ---- Live options --------------------------------------------------------------------------------

using ModLiveOptions = ModHooksFixture;

std::string g_seen_value;
// Returning 0 turns the new value down, 1 accepts it. Both listeners log, so a test can see who
// was asked.
int reject_change(const char*, const char* value) {
    g_log.push_back(std::string("reject ") + value);
    return 0;
}
// Reads the option back while the change is still being decided. The listener already sees the new
// value, which is why a refusal by all of them has to undo it.
int accept_change(const char* option, const char* value) {
    char now[32];
    psx_mod_current_option_value(option, now, sizeof now);
    g_log.push_back(std::string("accept ") + value + " reads " + now);
    return 1;
}

// Goes into a manifest as extra text and names the feature "f", so it fits packages that keep the
// default feature name.
const std::string kLevelOption =
    "[[option]]\nfeature = \"f\"\nid = \"level\"\nlabel = \"L\"\ntype = \"integer\"\nmin = 0\nmax = 9\ndefault = 1\n";

// Three packages carry the same option: "la" has two listeners, "lc" has none, and "lh" has one
// and is marked host-only.
TEST_F(ModLiveOptions, AcceptRejectAndRestore) {
    char value[16];
    // A listener needs a plugin id and a function; either one missing is refused.
    EXPECT_EQ(psx_mod_register_option_changed_plugin("", accept_change), 0);
    EXPECT_EQ(psx_mod_register_option_changed_plugin("t.live-b", nullptr), 0);
    ASSERT_EQ(psx_mod_register_option_changed_plugin("t.live-a", reject_change), 1);
    ASSERT_EQ(psx_mod_register_option_changed_plugin("t.live-b", accept_change), 1);
    EXPECT_EQ(psx_mod_option_live_capable("la", "f"), 0) << "no plan";
    EXPECT_EQ(psx_mod_set_option_live("la", "f", "level", "3"), 0);
    EXPECT_EQ(psx_mod_option_value("la", "f", "level", value, sizeof value), 0);

    ASSERT_TRUE(VessikV4::mod_register_activation_plugin("t.live-a", act_c));
    ASSERT_TRUE(VessikV4::mod_register_activation_plugin("t.live-b", act_c));
    ASSERT_TRUE(VessikV4::mod_register_activation_plugin("t.live-c", act_c));
    ASSERT_TRUE(VessikV4::mod_register_activation_plugin("t.live-h", act_c));
    ASSERT_EQ(psx_mod_register_option_changed_plugin("t.live-h", accept_change), 1);
    activate({{"la", {{"t.live-a", ""}, {"t.live-b", ""}}, kLevelOption},
              {"lc", {{"t.live-c", ""}}, kLevelOption},
              {"lh", {{"t.live-h", "host_only"}}, kLevelOption}});
    EXPECT_EQ(psx_mod_option_live_capable("la", "f"), 1);
    EXPECT_EQ(psx_mod_option_live_capable("lc", "f"), 0);
    EXPECT_EQ(psx_mod_set_option_live("lc", "f", "level", "3"), 0) << "no plugin of the feature listens";
    EXPECT_EQ(psx_mod_option_live_host_only("la", "f"), 0);
    EXPECT_EQ(psx_mod_option_live_host_only("lh", "f"), 1);

    ASSERT_EQ(psx_mod_option_value("la", "f", "level", value, sizeof value), 1);
    EXPECT_STREQ(value, "1");
    // A size of 1 holds the NUL and nothing else. The call fails, but the buffer is left as an
    // empty string and not with its old content.
    EXPECT_EQ(psx_mod_option_value("la", "f", "level", value, 1), 0) << "no room for the NUL";
    EXPECT_STREQ(value, "");
    g_log.clear();
    // The first listener's refusal does not end the round: the second is asked as well, and one
    // acceptance is enough to keep the value.
    EXPECT_EQ(psx_mod_set_option_live("la", "f", "level", "5"), 1);
    EXPECT_EQ(g_log, (std::vector<std::string>{"reject 5", "accept 5 reads 5"}));
    ASSERT_EQ(psx_mod_option_value("la", "f", "level", value, sizeof value), 1);
    EXPECT_STREQ(value, "5");

    // Every listener rejecting: the earlier override is back.
    ASSERT_EQ(psx_mod_register_option_changed_plugin("t.live-b", reject_change), 1);
    EXPECT_EQ(psx_mod_set_option_live("la", "f", "level", "7"), 0);
    ASSERT_EQ(psx_mod_option_value("la", "f", "level", value, sizeof value), 1);
    // The value goes back to the 5 accepted before, not to the manifest's default of 1.
    EXPECT_STREQ(value, "5");

    // Under netplay a feature that is not host-only is refused before anything else.
    g_psx_netplay_session_active = 1;
    g_log.clear();
    // A refusal because of netplay is -1, apart from the 0 for a change nobody accepts. The empty
    // log shows that no listener was asked.
    EXPECT_EQ(psx_mod_set_option_live("la", "f", "level", "2"), -1);
    EXPECT_TRUE(g_log.empty());
    EXPECT_EQ(psx_mod_set_option_live("lh", "f", "level", "2"), 1) << "a host-only feature follows the usual rules";
    g_psx_netplay_session_active = 0;
    ASSERT_EQ(psx_mod_register_option_changed_plugin("t.live-b", accept_change), 1);
}

// ---- Built-in plugins ----------------------------------------------------------------------------

struct SetterCall {
    std::string what;
    uint32_t a, b;
};
std::vector<SetterCall> g_setter_calls;
// Stands in for the host's disc speed setter and only records the two arguments. The result 1
// reports success to the plugin.
int fake_disc_speed(uint32_t d, uint32_t b) {
    g_setter_calls.push_back({"disc", d, b});
    return 1;
}
int fake_load(uint32_t m, uint32_t r) {
    g_setter_calls.push_back({"load", m, r});
    return 1;
}
int fake_bezel(const char*) {
    g_setter_calls.push_back({"bezel", 0, 0});
    return 1;
}

class BuiltinPlugins : public ModHooksFixture {
protected:
    void SetUp() override {
        ModHooksFixture::SetUp();
        // Static because the plugins get a pointer to the table and use it for the whole test;
        // TearDown takes it away again.
        static const ModBuiltinHostSetters kFakes = {fake_disc_speed, fake_load, fake_bezel};
        mod_builtin_set_host_setters(&kFakes);
        g_setter_calls.clear();
    }
    void TearDown() override {
        mod_builtin_set_host_setters(nullptr);
        ModHooksFixture::TearDown();
    }
};

// Each row gives option texts and the two numbers the disc setter should receive. "instant" counts
// only as "true", so "yes" falls through to the multiplier. There " +6" reads as 6, while "8x" and
// "-3" are not accepted and give the default 4. With instant on, the divisor is 0 whatever the
// multiplier says, and the budget is 32 unless one is set.
TEST_F(BuiltinPlugins, SpeedPluginsReadTheirOptions) {
    struct Case {
        const char* instant;
        const char* budget;
        const char* multiplier;
        uint32_t divisor, instant_budget;
    } cases[] = {
        {"true", nullptr, nullptr, 0, 32}, {"true", "500", nullptr, 0, 500}, {"true", "12", "8", 0, 12},
        {"yes", nullptr, "8x", 4, 0},      {"false", nullptr, "8", 8, 0},    {"false", nullptr, " +6", 6, 0},
        {"false", nullptr, "-3", 4, 0},
    };
    commit({{"psx.enhancement.cd-speed", {{"psx.cd-speed", ""}}, "", "cd-speed"}});
    for (const Case& c : cases) {
        auto& values = rt().plan.selections["psx.enhancement.cd-speed"].features["cd-speed"].values;
        // Starts each row from nothing, so an option the row leaves out is really absent and the
        // plugin uses its default.
        values.clear();
        values["instant"] = c.instant;
        if (c.budget) values["instant_budget"] = c.budget;
        if (c.multiplier) values["multiplier"] = c.multiplier;
        g_setter_calls.clear();
        // The plan was committed once; activating again makes the plugin read the changed values,
        // with one setter call each time.
        mod_runtime_activate_plugins();
        ASSERT_EQ(g_setter_calls.size(), 1u) << c.instant;
        EXPECT_EQ(g_setter_calls[0].what, "disc");
        EXPECT_EQ(g_setter_calls[0].a, c.divisor) << c.instant << " " << (c.multiplier ? c.multiplier : "");
        EXPECT_EQ(g_setter_calls[0].b, c.instant_budget) << c.instant;
    }
}

TEST_F(BuiltinPlugins, FastLoadingUncappedIgnoresTheMultiplier) {
    commit({{"psx.enhancement.fast-loading", {{"psx.fast-loading", ""}}, "", "fast-loading"}});
    // A reference into the live plan, so the edits between the three activations are what the
    // plugin reads next.
    auto& values = rt().plan.selections["psx.enhancement.fast-loading"].features["fast-loading"].values;
    values["uncapped"] = "true";
    values["multiplier"] = "9";
    mod_runtime_activate_plugins();
    values["uncapped"] = "false";
    mod_runtime_activate_plugins();
    values.erase("multiplier");
    mod_runtime_activate_plugins();
    ASSERT_EQ(g_setter_calls.size(), 3u);
    // Uncapped passes 0 and leaves the 9 aside. Turning it off brings the 9 into use, and removing
    // the option gives the default 4.
    EXPECT_EQ(g_setter_calls[0].a, 0u);
    EXPECT_EQ(g_setter_calls[1].a, 9u);
    EXPECT_EQ(g_setter_calls[2].a, 4u);
    for (const SetterCall& c : g_setter_calls) EXPECT_EQ(c.b, 0u);
}

TEST_F(BuiltinPlugins, RamBezelAndTexturePackWithoutResources) {
    // No options are given, so the bezel has no picture and the texture plugin no folder. Both
    // have to report that and carry on, without making the activation fail.
    commit({{"pk", {{"psx.8mb-ram", ""}, {"psx.bezel", ""}, {"psx.hd-textures", ""}}}});
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    mod_runtime_activate_plugins();
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    // Activation withdraws earlier requests for the large RAM before plugins run, so this one was
    // made by the plugin during the activation.
    EXPECT_TRUE(ram_8mb_requested()) << "the 8 MB plugin asks for it";
    EXPECT_NE(out.find("vessik: bezel artwork enabled with no image selected"), std::string::npos) << out;
    EXPECT_TRUE(g_setter_calls.empty()) << "no picture is set without one";
    EXPECT_NE(err.find("vessik: HD textures require a selected pack folder"), std::string::npos) << err;
    // The RAM size is global. Resetting the request and applying it returns to the normal size for
    // the tests that follow.
    psx_ram_reset_size_request();
    psx_ram_apply_size_request();
}

TEST_F(BuiltinPlugins, InternalResolutionAcceptsZeroAndTheRange) {
    struct Case {
        uint32_t height;
        int ok;
    } cases[] = {{0, 1}, {120, 1}, {8192, 1}, {119, 0}, {8193, 0}};
    // The rows sit on both edges of the range: 120 and 8192 are accepted, 119 and 8193 are not,
    // and 0 is allowed apart from the range.
    for (const Case& c : cases) {
        // Puts a known height in first, so a refused value can be seen to leave the 720 untouched.
        psx_mod_set_internal_resolution(720);
        EXPECT_EQ(psx_mod_set_internal_resolution(c.height), c.ok) << c.height;
        EXPECT_EQ(psx_mod_internal_resolution_request(), c.ok ? c.height : 720u) << c.height;
    }
    // The request outlives the test, so it is put back to 0.
    psx_mod_internal_resolution_reset();
    EXPECT_EQ(psx_mod_internal_resolution_request(), 0u);
}

} // namespace
