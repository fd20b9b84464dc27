// The plugin registry: ids, the address and duplicate rules of each hook kind, the queries, and
// the audit of manifests against the registered ids.
#include <gtest/gtest.h>

#include "runtime/mods/mod_plugin_audit.h"
#include "runtime/mods/mod_registry.h"
#include "tests/mods/mod_plan_fixture.h"

namespace {

using namespace VessikV4;

// Callbacks for registration tests: what counts is that they are not null, since a null callback
// is refused and leaves its id unregistered.
void nothing(void) {}
void guest(CPUState*, uint32_t) {}
int filter(CPUState*, uint32_t) { return 0; }
uint32_t remap(const CPUState*, uint32_t, uint32_t, uint32_t address) { return address; }

// Both reset callbacks append their letter here, so the text shows which of them ran and in what
// order.
std::string reset_log;
void reset_a(void) { reset_log += "a"; }
void reset_b(void) { reset_log += "b"; }

// The registry outlives a test and the tests reuse ids such as "t.a", so it is emptied on both
// sides; a leftover registration would turn an expected success into a duplicate.
class PluginRegistry : public ::testing::Test {
protected:
    void SetUp() override { mod_clear_plugins_for_tests(); }
    void TearDown() override { mod_clear_plugins_for_tests(); }
};

TEST_F(PluginRegistry, Ids) {
    struct Case {
        std::string id;
        bool ok;
    };
    // The length limit is 96 characters, and a dot is not required. Empty ids, upper case and a
    // dot at either end are refused, while digits, '-' and '_' pass.
    const Case cases[] = {
        {std::string(96, 'a'), true}, {std::string(97, 'a'), false}, {"", false},
        {"Psx.x", false},             {".psx", false},                {"psx.", false},
        {"psx.cd-speed", true},       {"wkrt.challenge", true},       {"a_b-9", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(mod_register_activation_plugin(c.id, nothing), c.ok) << c.id;
        // Asked after the registration too, so a refused id must also leave no trace in the
        // registry.
        EXPECT_EQ(mod_plugin_registered(c.id), c.ok) << c.id;
    }
    EXPECT_FALSE(mod_register_vblank_plugin("t.null", nullptr));
    EXPECT_FALSE(mod_plugin_registered("t.null"));
}

TEST_F(PluginRegistry, SingleCallbacksKeepTheFirst) {
    // Registered as b, then a, so that the "ab" below can come from the order of ids and not of
    // registration. Had the later reset_b replaced reset_a, the log would read "bb".
    EXPECT_TRUE(mod_register_session_reset_plugin("t.b", reset_b));
    EXPECT_TRUE(mod_register_session_reset_plugin("t.a", reset_a));
    EXPECT_FALSE(mod_register_session_reset_plugin("t.a", reset_b));
    EXPECT_EQ(psx_mod_register_session_reset_plugin(nullptr, reset_a), 0);
    reset_log.clear();
    mod_reset_plugin_sessions();
    EXPECT_EQ(reset_log, "ab"); // ascending ids, the first registration of t.a
    mod_invoke_activation_plugin("t.a"); // no activation callback: nothing happens
    mod_invoke_vblank_plugin("t.none");
}

TEST_F(PluginRegistry, AddressRulesOfEachHookKind) {
    struct Case {
        const char* what;
        // The registration runs when the loop calls this, not when the table is built, so the rows
        // take effect one after the other.
        bool (*registers)();
        bool ok;
    };
    // The rows share one registry and build on each other, so their order matters. 0x80010000 and
    // 0xA0010000 are the cached and uncached views of the same physical address 0x00010000: one
    // plugin may not hook it twice with an entry and a filter, but another plugin may. A guest
    // function address, by contrast, is taken for all plugins.
    const Case cases[] = {
        {"entry", [] { return mod_register_function_entry_plugin("t.a", 0x80010000, guest); }, true},
        {"filter at the entry's address, same plugin",
         [] { return mod_register_function_filter_plugin("t.a", 0xA0010000, filter); }, false},
        {"filter there, other plugin", [] { return mod_register_function_filter_plugin("t.b", 0x80010000, filter); },
         true},
        {"entry at 0", [] { return psx_mod_register_function_entry_plugin("t.a", 0, guest) == 1; }, false},
        {"guest function, first word of the range",
         [] { return mod_register_guest_function_plugin("t.a", 0x8F000000, guest); }, true},
        {"its uncached alias, other plugin",
         [] { return mod_register_guest_function_plugin("t.b", 0xAF000000, guest); }, false},
        {"guest function below the range", [] { return mod_register_guest_function_plugin("t.a", 0x8EFFFFFC, guest); },
         false},
        {"guest function not word-aligned", [] { return mod_register_guest_function_plugin("t.a", 0x8F000002, guest); },
         false},
        {"guest function in the kernel segment",
         [] { return mod_register_guest_function_plugin("t.a", 0xCF000000, guest); }, false},
        {"instruction at 0x00800000", [] { return mod_register_instruction_plugin("t.a", 0x80800000, 0, guest); }, false},
        {"instruction at the last RAM word", [] { return mod_register_instruction_plugin("t.a", 0x807FFFFC, 0, guest); },
         true},
        {"instruction there again", [] { return mod_register_instruction_plugin("t.a", 0x007FFFFC, 1, guest); }, false},
        {"memory-address hook on an ADDIU",
         [] { return mod_register_memory_address_plugin("t.a", 0x80001000, 0x24000000, remap); }, false},
        {"SW where the plugin has an instruction hook",
         [] { return mod_register_memory_address_plugin("t.a", 0x807FFFFC, 0xAC000000, remap); }, true},
        {"the same SW again",
         [] { return psx_mod_register_memory_address_plugin("t.a", 0x007FFFFC, 0xAC000000, remap) == 1; }, false},
        {"another word there", [] { return mod_register_memory_address_plugin("t.a", 0x807FFFFC, 0x8C000000, remap); },
         true},
    };
    for (const Case& c : cases) EXPECT_EQ(c.registers(), c.ok) << c.what;
    ASSERT_EQ(mod_guest_functions("t.a").size(), 1u);
    // Guest functions are kept as physical addresses: 0x8F000000 without its segment bits is
    // 0x0F000000.
    EXPECT_EQ(mod_guest_functions("t.a")[0].address, 0x0F000000u);
    EXPECT_EQ(mod_function_entry_hooks("t.a")[0].address, 0x80010000u); // kept as registered
    const auto hooks = mod_instruction_hooks("t.a");
    // The accepted rows at 0x807FFFFC: the instruction hook, the SW word 0xAC000000 and the LW
    // word 0x8C000000. A memory-address hook is a duplicate only with the same instruction word,
    // so the two words stand side by side, after the instruction hook.
    ASSERT_EQ(hooks.size(), 3u);
    EXPECT_EQ(hooks[0].address, 0x007FFFFCu);
    EXPECT_TRUE(hooks[0].instruction != nullptr && hooks[1].memory_address != nullptr);
    EXPECT_TRUE(mod_instruction_hooks("t.none").empty());
}

TEST_F(PluginRegistry, TheOverrideMarkerCountsButIsNotListed) {
    // A marker carries no callback: the id counts as registered, yet the id list and the PCM query
    // do not show it. Marking the same id twice is refused.
    EXPECT_TRUE(mod_register_function_override_marker("t.over"));
    EXPECT_FALSE(mod_register_function_override_marker("t.over"));
    EXPECT_TRUE(mod_register_pcm_plugin("t.pcm", [](int16_t*, uint32_t) {}));
    EXPECT_TRUE(mod_plugin_registered("t.over"));
    EXPECT_EQ(mod_registered_plugin_ids(), std::vector<std::string>{"t.pcm"});
    EXPECT_NE(mod_pcm_callback("t.pcm"), nullptr);
    EXPECT_EQ(mod_pcm_callback("t.over"), nullptr);
}

// ---- Audit ------------------------------------------------------------------------------------------

class PluginAudit : public PluginRegistry {};

// The plugin table names feature "f", which on_feature() declares ahead of it.
std::string with_plugin(const std::string& id) {
    return mod_plan_fixture::on_feature() + "[[plugin]]\nfeature = \"f\"\nid = \"" + id + "\"\n";
}

TEST_F(PluginAudit, NoRootsAFileAndAnUndeclaredId) {
    mod_register_activation_plugin("t.declared", nothing);
    mod_register_activation_plugin("t.undeclared", nothing);
    // With no roots nothing can be declared, so both registered ids come back as undeclared, in
    // ascending order.
    ModPluginAudit audit = mod_audit_registered_plugins({});
    EXPECT_EQ(audit.manifests, 0u);
    EXPECT_TRUE(audit.declared.empty() && audit.manifest_errors.empty());
    EXPECT_EQ(audit.undeclared, (std::vector<std::string>{"t.declared", "t.undeclared"}));

    TempDir dir;
    dir.write("one/a/manifest.toml", mod_plan_fixture::manifest("a", "1.0.0", with_plugin("t.declared")));
    dir.write("one/b/deeper/manifest.toml", mod_plan_fixture::manifest("b", "1.0.0", with_plugin("t.declared")));
    std::string future = mod_plan_fixture::manifest("c", "1.0.0", with_plugin("t.undeclared"));
    // The first "= 14" is in the format_version line, which manifest() writes first. The
    // unsupported manifest is the one place that declares "t.undeclared", so the id must still be
    // reported as undeclared.
    future.replace(future.find("= 14"), 4, "= 15");
    dir.write("two/c/manifest.toml", future);
    const std::string file = dir.write("plain.txt", "x").string();
    // A plain file stands between two folders to show that a bad root is reported and the walk
    // goes on. Errors follow the order of the roots, and "t.declared" is listed once although two
    // manifests name it.
    audit = mod_audit_registered_plugins({(dir / "one").string(), file, (dir / "two").string()});
    EXPECT_EQ(audit.manifests, 2u);
    EXPECT_EQ(audit.declared, std::vector<std::string>{"t.declared"});
    EXPECT_EQ(audit.undeclared, std::vector<std::string>{"t.undeclared"});
    ASSERT_EQ(audit.manifest_errors.size(), 2u);
    EXPECT_EQ(audit.manifest_errors[0], file + ": not a directory");
    EXPECT_EQ(audit.manifest_errors[1], (dir / "two/c/manifest.toml").string() + ": unsupported format_version");
}

} // namespace
