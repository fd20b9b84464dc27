// Publication of modules compiled while the game runs, rescans and code units: containment in the
// canonical cache root, one commit per prepared module, admission during replays, the observer.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "runtime/native/overlay_cache.h"
#include "runtime/native/overlay_dispatch.h"
#include "runtime/native/overlay_loader.h"
#include "runtime/native/overlay_publish.h"
#include "tests/overlay/overlay_test_tree.h"

namespace {

// Global because the observer is a plain function without a context argument; the fixture empties
// it before each test.
std::vector<std::pair<int, std::string>> g_events;
// The name is copied, so an event stays valid after the callback returns. A null unit is stored as
// an empty string.
void observe(int kind, const char* unit) { g_events.emplace_back(kind, unit ? unit : ""); }

// The loader and the event list are process-wide state, so each test has to start with no events
// and leave no observer behind.
class OverlayPublish : public OverlayTreeTest {
protected:
    void SetUp() override {
        OverlayTreeTest::SetUp();
        g_events.clear();
    }
    void TearDown() override {
        // The observer goes before the base class tears down, so nothing done there can still
        // append events.
        overlay_loader_set_code_observer(nullptr);
        OverlayTreeTest::TearDown();
    }
    // The unit of a module in the gcc code folder.
    std::string unit(const std::string& name) const {
        // Cuts off the root, the game folder and the slash after each. With root "/r" and game
        // "G", "/r/G/gcc/linux-x64/x.so" becomes "gcc/linux-x64/x.so". The folder must lie
        // directly under root and game, or the cut falls in the wrong place.
        const std::string path = folder("gcc") + "/" + name;
        return path.substr(root_.size() + 1 + game_.size() + 1);
    }
    std::string add_good(const char* name) {
        return add("gcc", "", name, OVL_FIXTURE_GOOD, ovl_manifest(ovl_fixture_fns()));
    }
};

TEST_F(OverlayPublish, PreparedModuleCommitsOnceAndTellsTheObserver) {
    ASSERT_EQ(init(), 0);
    const std::string path = add_good("00100000_00000001.so");
    overlay_loader_set_code_observer(observe);
    // Publication has two steps: prepare checks the path and opens the module, and commit
    // registers its functions. Only the commit reports to the observer.
    OverlayPreparedModule* record = overlay_loader_prepare_published(path.c_str());
    ASSERT_NE(record, nullptr) << overlay_loader_last_msg();
    // The result is the number of functions registered, so 0 below means the second commit added
    // nothing.
    EXPECT_EQ(overlay_loader_commit_published(record), 4) << overlay_loader_last_msg();
    ASSERT_EQ(g_events.size(), 1u);
    EXPECT_EQ(g_events[0].first, 'L');
    // The observer receives the unit, relative to the game folder, and not the full path that was
    // published.
    EXPECT_EQ(g_events[0].second, unit("00100000_00000001.so"));
    // The same path again: nothing registered, and the second handle goes.
    record = overlay_loader_prepare_published(path.c_str());
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(overlay_loader_commit_published(record), 0);
    EXPECT_EQ(overlay_loader_loaded_path_count(), 1);
    EXPECT_EQ(g_events.size(), 1u);
}

TEST_F(OverlayPublish, PathsOutsideTheCanonicalRootOrBadlyNamedAreRefused) {
    ASSERT_EQ(init(), 0);
    const std::string inside = add_good("00100000_00000001.so");
    const std::string dir = folder("gcc");
    // Outside the root under a good name, and a link in the cache leading there.
    const std::string outside = (tmp_.path() / "00100000_00000002.so").string();
    std::filesystem::copy_file(OVL_FIXTURE_GOOD, outside);
    // The link has a valid name and sits in the right folder, so only resolving it reveals that
    // the module lies outside the root.
    ASSERT_EQ(::symlink(outside.c_str(), (dir + "/00100000_00000003.so").c_str()), 0);
    // A sibling folder whose name starts with the root's.
    const std::string sibling = root_ + "x";
    ASSERT_TRUE(overlay_cache_create_folder(sibling.c_str()));
    std::filesystem::copy_file(OVL_FIXTURE_GOOD, sibling + "/00100000_00000004.so");
    std::filesystem::copy_file(inside, dir + "/not_a_module.so");
    // The last two entries are a well-formed name for which no file exists and an empty path.
    const std::vector<std::string> refused = {outside, dir + "/00100000_00000003.so", sibling + "/00100000_00000004.so",
                                              dir + "/not_a_module.so", dir + "/00100000_00000009.so", ""};
    for (const std::string& p : refused) EXPECT_EQ(overlay_loader_prepare_published(p.c_str()), nullptr) << p;
    // A null result is not enough: mapping a shared library already runs its initialisers, so the
    // refusal has to come before the module is opened.
    EXPECT_FALSE(ovl_module_mapped(outside));
    EXPECT_EQ(overlay_loader_prepare_published(nullptr), nullptr);
    // A module that someone else may write is never mapped.
    ASSERT_EQ(::chmod(dir.c_str(), 0777), 0);
    EXPECT_EQ(overlay_loader_prepare_published(inside.c_str()), nullptr);
    // With the folder's mode restored the same path is accepted, so the mode was the reason for
    // the refusal.
    ASSERT_EQ(::chmod(dir.c_str(), 0700), 0);
    OverlayPreparedModule* prepared = overlay_loader_prepare_published(inside.c_str());
    EXPECT_NE(prepared, nullptr);
    // A prepared module that will not be committed is given back through discard.
    overlay_loader_discard_prepared(prepared);
}

TEST_F(OverlayPublish, SealedSessionOrInactiveLoaderPreparesNothing) {
    const std::string path = add_good("00100000_00000001.so");
    EXPECT_EQ(overlay_loader_prepare_published(path.c_str()), nullptr);  // not initialised
    ASSERT_EQ(init(), 0);
    // An interpreted session blocks both ways in, publication and rescan, until it is switched off
    // again.
    ASSERT_EQ(overlay_loader_session_set_interpreted(1), 1);
    EXPECT_EQ(overlay_loader_prepare_published(path.c_str()), nullptr);
    EXPECT_EQ(overlay_loader_rescan(), 0);
    ASSERT_EQ(overlay_loader_session_set_interpreted(0), 1);
    OverlayPreparedModule* record = overlay_loader_prepare_published(path.c_str());
    ASSERT_NE(record, nullptr);
    // The freeze starts after a successful prepare, so the commit has to test for it itself. The
    // record is used up either way and needs no discard here.
    overlay_loader_set_load_freeze(1);  // a frozen loader discards what is committed
    EXPECT_EQ(overlay_loader_commit_published(record), 0);
    overlay_loader_set_load_freeze(0);
    EXPECT_EQ(overlay_loader_loaded_path_count(), 0);
}

TEST_F(OverlayPublish, RescanIndexesNewModulesAndTellsTheObserverInOrder) {
    // Added before initialisation, so it is indexed there and causes no event; only the two later
    // modules reach the observer.
    add_good("00100000_00000001.so");
    ASSERT_EQ(init(), 0);
    ASSERT_EQ(overlay_cache_count(), 1);
    add_good("00100000_00000002.so");
    add_good("00100000_00000003.so");
    overlay_loader_set_code_observer(observe);
    const uint32_t generation = overlay_loader_generation();
    // The result is 1 although two modules are new, so it says that something changed and not how
    // much.
    ASSERT_EQ(overlay_loader_rescan(), 1);
    EXPECT_EQ(overlay_cache_count(), 3);
    EXPECT_NE(overlay_loader_generation(), generation);
    // One 'I' for each newly indexed unit comes first, then a single 'R' without a unit closes the
    // rescan.
    const std::vector<std::pair<int, std::string>> want = {
        {'I', unit("00100000_00000002.so")}, {'I', unit("00100000_00000003.so")}, {'R', ""}};
    EXPECT_EQ(g_events, want);

    int count = 0;
    // The text covers the whole index, including the module found at initialisation, with a line
    // feed after each unit. The caller owns the buffer and frees it.
    char* lines = overlay_loader_code_set_lines(&count);
    ASSERT_NE(lines, nullptr);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(std::string(lines), unit("00100000_00000001.so") + "\n" + unit("00100000_00000002.so") + "\n" +
                                      unit("00100000_00000003.so") + "\n");
    std::free(lines);
}

TEST_F(OverlayPublish, AdmissionHoldsBackAllButListedUnits) {
    const std::string first = add_good("00100000_00000001.so");
    const std::string second = add("gcc", "", "00100000_00000002.so", OVL_FIXTURE_OTHER_PAIR, ovl_manifest(ovl_fixture_fns(), nullptr, "99"));
    ASSERT_EQ(init(), 0);
    // Admission starts with an empty list, so from here on nothing may load until it is named.
    overlay_loader_admit_begin();
    // A unit as another platform names it is admitted as this host's.
    std::string foreign = unit("00100000_00000001.so");
    // The platform tag "linux-x64" is nine characters long and the suffix ".so" three; both are
    // swapped to give the name a Windows host would use.
    foreign.replace(foreign.find("linux-x64"), 9, "win-x64");
    foreign.replace(foreign.size() - 3, 3, ".dll");
    ASSERT_EQ(overlay_loader_admit(foreign.c_str()), 1);
    EXPECT_EQ(overlay_loader_admit(""), 0);
    // Loading on demand sees only admitted units.
    const int first_row = overlay_lazy_module_head(overlay_cache_find(first.c_str()));
    const int second_row = overlay_lazy_module_head(overlay_cache_find(second.c_str()));
    ASSERT_GE(first_row, 0);
    ASSERT_GE(second_row, 0);
    // Splits the entry into its segment, the top three bits, and its physical address: 0x80100000
    // gives 0x80000000 and 0x00100000.
    auto loadable = [](int row) {
        const uint32_t entry = overlay_lazy_row(row)->fn.entry;
        return lazy_is_loadable(row, entry & 0xE0000000u, entry & 0x1FFFFFFFu, 0, 0);
    };
    EXPECT_EQ(loadable(first_row), 1);
    EXPECT_EQ(loadable(second_row), 0);

    OverlayPreparedModule* record = overlay_loader_prepare_published(first.c_str());
    ASSERT_NE(record, nullptr);
    // Even a listed unit is held back on this route, and -2 keeps that apart from 0, where nothing
    // was registered.
    EXPECT_EQ(overlay_loader_commit_published(record), -2);  // the compiler's publication is held back
    EXPECT_FALSE(overlay_loader_path_loaded(first.c_str()));
    // The ordinary rescan does nothing while admission is on; the replay uses its own variant,
    // which still runs.
    EXPECT_EQ(overlay_loader_rescan(), 0);
    EXPECT_EQ(overlay_loader_admit_rescan(), 1);

    // Three results matter to callers: 1 for loaded, -1 for present but not admitted, and 0, as
    // for the dotted unit in the next test.
    EXPECT_EQ(overlay_loader_load_unit(unit("00100000_00000002.so").c_str()), -1);  // present, not admitted
    EXPECT_EQ(overlay_loader_load_unit(foreign.c_str()), 1);
    EXPECT_EQ(overlay_loader_load_unit(foreign.c_str()), 1);  // already loaded
    EXPECT_EQ(overlay_loader_loaded_path_count(), 1);
    // Ending admission lifts the restriction, so the second unit, never listed, becomes loadable
    // again without another rescan.
    overlay_loader_admit_end();
    EXPECT_EQ(overlay_loader_admit("gcc/x"), 0);  // admission off
    EXPECT_EQ(loadable(second_row), 1);
    EXPECT_EQ(overlay_loader_load_unit(unit("00100000_00000002.so").c_str()), 1);
}

TEST_F(OverlayPublish, UnitsConvertAndDotDotIsNeverPresent) {
    struct Case {
        const char* unit;
        const char* local;
    };
    const Case cases[] = {
        {"gcc/win-x64/cg/00100000_00000001.dll", "gcc/linux-x64/cg/00100000_00000001.so"},
        {"gcc/macos-arm64/cg/seg-kuseg/00100000_00000001.so", "gcc/linux-x64/cg/seg-kuseg/00100000_00000001.so"},
        {"gcc/linux-x64/cg/00100000_00000001.so", "gcc/linux-x64/cg/00100000_00000001.so"},
        {"gcc/win-/cg/a.dll", "gcc/win-/cg/a.dll"},        // tag too short
        {"gcc/linux/cg/a.so", "gcc/linux/cg/a.so"},        // not a platform tag
        {"gcc/win-x64/cg/a.ranges", "gcc/win-x64/cg/a.ranges"},  // not a module
        {"a.dll", "a.dll"},
    };
    char out[768];
    // Only the platform tag and the module suffix are rewritten; folders such as seg-kuseg stay. A
    // name that does not qualify is copied unchanged and still returns 1, so success does not mean
    // that something was converted.
    for (const Case& c : cases) {
        ASSERT_EQ(overlay_loader_unit_local(c.unit, out, sizeof out), 1) << c.unit;
        EXPECT_STREQ(out, c.local) << c.unit;
    }
    // A result that does not fit in the buffer is refused, not cut, unlike the unit line below.
    EXPECT_EQ(overlay_loader_unit_local(cases[0].unit, out, 10), 0);

    add_good("00100000_00000001.so");
    ASSERT_EQ(init(), 0);
    const std::string u = unit("00100000_00000001.so");
    EXPECT_EQ(overlay_loader_unit_present(u.c_str()), 1);
    // This path leads to the same existing file, so the refusal rests on the ".." component in the
    // text and not on where it ends up.
    const std::string dotted = "gcc/linux-x64/../linux-x64/" + u.substr(std::string("gcc/linux-x64/").size());
    EXPECT_EQ(overlay_loader_unit_present(dotted.c_str()), 0);
    EXPECT_EQ(overlay_loader_load_unit(dotted.c_str()), 0);

    const std::string long_path = "/x/" + game_ + "/" + std::string(800, 'a');
    // The unit is what follows the game folder. Its 800 characters are cut to 767 plus the
    // terminating NUL, and the result 1 reports the cut.
    EXPECT_EQ(overlay_loader_unit_line(long_path.c_str(), out, sizeof out), 1);  // cut
    EXPECT_EQ(std::string(out).size(), 767u);
    // Backslashes become slashes, so units look the same whichever platform wrote the path; 0
    // means that nothing was cut.
    EXPECT_EQ(overlay_loader_unit_line(("C:\\c\\" + game_ + "\\gcc\\b.dll").c_str(), out, sizeof out), 0);
    EXPECT_STREQ(out, "gcc/b.dll");
}

}  // namespace
