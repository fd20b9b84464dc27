// state.toml: the exact text written, round trips, load refusals, and a file that is never lost.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>
#include <sys/wait.h>
#include <unistd.h>

#include "runtime/mods/mod_package_manager.h"
#include "tests/mods/mod_store_fixture.h"

using namespace VessikV4;
using namespace mod_store;
namespace fs = std::filesystem;

TEST(ModState, GoldenFiles) {
    TempDir dir("mod-state");
    {
        ModPackageManager empty(dir.path());
        // With nothing selected, only the version line is written; no empty tables appear.
        ASSERT_TRUE(empty.save_state());
        EXPECT_EQ(read_file(dir / "state.toml"), "format_version = 2\n");
    }
    // This package has its option and patch at the top level and no features, so its enabled flag
    // and values are saved on the package itself. The one after it has features, and its state is
    // saved per feature.
    write_package(dir, "installed", "legacy.pack", "1.0.0",
                  "[[option]]\nid = \"volume.level\"\nlabel = \"V\"\ntype = \"integer\"\nmin = 0\nmax = 9\ndefault = 1\n"
                  "[[patch]]\ntarget = \"main_exe\"\naddress = 0\nexpected = \"00\"\nreplace = \"01\"\n");
    write_package(dir, "installed", "feat", "2.0.0", feature("on", true) + feature("off") + int_option("off", "n", 2));
    ModPackageManager m = scanned(dir);
    m.quick_mods["feat/on"] = false;
    m.sources["bios-image"] = dir / "bios.bin";
    m.selections["legacy.pack"].enabled = true;
    m.selections["legacy.pack"].values["volume.level"] = "3";
    ModSelection& f = m.selections["feat"];
    f.version = "2.0.0";
    f.enabled = true;                    // not written: the package has real features
    f.values["stray"] = "1";             // nor this
    // Indexing creates the entry without setting enabled. The package declares this feature as on
    // by default, so it is saved as enabled = true.
    f.features["on"];                    // no explicit state: saved with its default
    f.features["off"].enabled = false;
    f.features["off"].values["n"] = "4";
    f.features["off"].resources["r"] = "/x/y";
    ASSERT_TRUE(m.save_state());
    // The order is fixed: version, quick_mods, sources, the packages by id, then the features by
    // package and id. So feat comes before legacy.pack and "off" before "on", although they were
    // set the other way round. Things that are not set are left out: legacy.pack has no version
    // line and "on" has no values table.
    const std::string expected = "format_version = 2\n"
                                 "\n[quick_mods]\n\"feat/on\" = false\n"
                                 "\n[sources]\n\"bios-image\" = \"" + (dir / "bios.bin").string() + "\"\n"
                                 "\n[[package]]\nid = \"feat\"\nversion = \"2.0.0\"\n"
                                 "\n[[package]]\nid = \"legacy.pack\"\nenabled = true\n"
                                 "[package.values]\n\"volume.level\" = \"3\"\n"
                                 "\n[[feature]]\npackage_id = \"feat\"\nid = \"off\"\nenabled = false\n"
                                 "[feature.values]\n\"n\" = \"4\"\n[feature.resources]\n\"r\" = \"/x/y\"\n"
                                 "\n[[feature]]\npackage_id = \"feat\"\nid = \"on\"\nenabled = true\n";
    EXPECT_EQ(read_file(dir / "state.toml"), expected);

    ModPackageManager back = scanned(dir);
    std::string error;
    ASSERT_TRUE(back.load_state(&error)) << error;
    EXPECT_EQ(back.selections.at("legacy.pack").values.at("volume.level"), "3");
    // The default that was filled in on saving comes back as an explicit choice, so a loaded
    // selection is not identical to the one saved.
    EXPECT_EQ(back.selections.at("feat").features.at("on").enabled, std::optional<bool>(true));
    // The package's own flag was set before saving but never written, so it reads back as false.
    EXPECT_FALSE(back.selections.at("feat").enabled);
    EXPECT_EQ(back.sources, m.sources);
    EXPECT_EQ(back.quick_mods, m.quick_mods);
}

TEST(ModState, AnyTextRoundTrips) {
    TempDir dir("mod-state");
    // Holds a quote, a backslash, line feed, carriage return, tab, a control byte, delete, a zero
    // byte and a two-byte UTF-8 letter. The zero is appended as a char because building a string
    // from a literal stops at the first one.
    const std::string tricky = std::string("q\" b\\ lf\n cr\r tab\t one\x01 del\x7f nul") + '\0' + "end \xc3\xa9";
    ModPackageManager m(dir.path());
    m.selections["p"].features["f"].values["o"] = tricky; // package values are written for legacy packages only
    m.selections["p"].features["f"].resources["r"] = tricky;
    // Here the text is a key rather than a value, so keys need the same escaping.
    m.quick_mods[tricky] = true;
    ASSERT_TRUE(m.save_state());
    // No package "p" is installed in this folder; loading keeps its selection all the same.
    ModPackageManager back(dir.path());
    std::string error;
    ASSERT_TRUE(back.load_state(&error)) << error << "\n" << read_file(dir / "state.toml");
    EXPECT_EQ(back.selections.at("p").features.at("f").values.at("o"), tricky);
    EXPECT_EQ(back.selections.at("p").features.at("f").resources.at("r"), tricky);
    EXPECT_EQ(back.quick_mods.count(tricky), 1u);
}

TEST(ModState, LoadRefusalsNameTheFileAndLoadNothing) {
    TempDir dir("mod-state");
    const std::string path = (dir / "state.toml").string() + ": ";
    // A valid package placed ahead of the bad part. By the time the loader meets the error it may
    // have read this one, so the check for empty maps shows that a refused file leaves nothing
    // half loaded.
    const std::string pkg = "[[package]]\nid = \"p\"\n";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"format_version = 3\n" + pkg, "unsupported state format_version"},
        {"format_version = 2\n[sources]\nx = 1\n", "invalid shared source binding"},
        {"format_version = 2\n[sources]\n\"Bad\" = \"/x\"\n", "invalid shared source binding"},
        {"format_version = 2\n[[package]]\nid = \"Bad\"\n", "invalid state package id"},
        {"format_version = 2\n" + pkg + "[package.values]\nv = 1.5\n", "state option values must be scalar"},
        {"format_version = 2\n" + pkg + "[[feature]]\npackage_id = \"p\"\nid = \"F\"\nenabled = true\n",
         "invalid state feature identity"},
        {"format_version = 2\n" + pkg + "[[feature]]\npackage_id = \"p\"\nid = \"f\"\nenabled = true\n[feature.values]\nv = 1.5\n",
         "state feature option values must be scalar"},
        {"format_version = 2\n" + pkg + "[[feature]]\npackage_id = \"p\"\nid = \"f\"\nenabled = true\n[feature.resources]\n\"R\" = \"x\"\n",
         "invalid state feature resource id"},
        {"format_version = 2\n" + pkg + "[[feature]]\npackage_id = \"p\"\nid = \"f\"\nenabled = true\n[feature.resources]\nr = 1\n",
         "state feature resource paths must be strings"},
    };
    for (const auto& [text, message] : cases) {
        dir.write("state.toml", text);
        ModPackageManager m(dir.path());
        std::string error;
        EXPECT_FALSE(m.load_state(&error)) << text;
        // The whole message is compared, path first, so a change of wording in the loader has to
        // be made here as well.
        EXPECT_EQ(error, path + message) << text;
        EXPECT_TRUE(m.selections.empty() && m.quick_mods.empty() && m.sources.empty()) << text;
    }
    // A syntax error, a missing version and a package without an id. Only the start of the message
    // is checked: rfind with position 0 finds the path only at the very beginning.
    for (const char* text : {"format_version = ", "[[package]]\nid = \"p\"\n", "format_version = 2\n[[package]]\n"}) {
        dir.write("state.toml", text);
        ModPackageManager m(dir.path());
        std::string error;
        EXPECT_FALSE(m.load_state(&error)) << text;
        EXPECT_EQ(error.rfind(path, 0), 0u) << error;
    }
    // Version 1 ignores features; a feature alone creates its package's selection; odd quick entries skip.
    dir.write("state.toml", "format_version = 1\n[quick_mods]\n\"a/b\" = \"yes\"\n\"a/c\" = true\n" + pkg +
                                "[[feature]]\npackage_id = \"p\"\nid = \"f\"\nenabled = true\n");
    ModPackageManager v1(dir.path());
    ASSERT_TRUE(v1.load_state());
    EXPECT_TRUE(v1.selections.at("p").features.empty());
    // "a/b" holds a string where a boolean belongs and is skipped without failing the load; "a/c"
    // is the entry that remains.
    EXPECT_EQ(v1.quick_mods.size(), 1u);
    dir.write("state.toml", "format_version = 2\n[[feature]]\npackage_id = \"q\"\nid = \"f\"\nenabled = true\n");
    ASSERT_TRUE(v1.load_state());
    // The package named by the feature has no table of its own, so its selection is created with
    // enabled false while the feature itself is on.
    EXPECT_FALSE(v1.selections.at("q").enabled);
    EXPECT_EQ(v1.selections.at("q").features.at("f").enabled, std::optional<bool>(true));
}

TEST(ModState, UnreadableFileIsMovedAsideBeforeTheNextSave) {
    TempDir dir("mod-state");
    // The value tru is not valid TOML, so the load fails on a file that may still hold settings
    // worth keeping by hand.
    dir.write("state.toml", "format_version = 2\n[[package]]\nid = \"p\"\nenabled = tru\n");
    ModPackageManager m(dir.path());
    EXPECT_FALSE(m.load_state());
    m.selections["q"].enabled = true;
    // The notice about the move goes to stderr, and it has to name the new file so that the user
    // can find it.
    testing::internal::CaptureStderr();
    ASSERT_TRUE(m.save_state());
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("state.toml.bad"), std::string::npos) << said;
    EXPECT_EQ(read_file(dir / "state.toml.bad"), "format_version = 2\n[[package]]\nid = \"p\"\nenabled = tru\n");
    EXPECT_NE(read_file(dir / "state.toml").find("id = \"q\""), std::string::npos);
    // The file in place is now one the manager wrote itself, so a second save must replace it and
    // not move it aside too.
    ASSERT_TRUE(m.save_state()); // once only
    EXPECT_FALSE(fs::exists(dir / "state.toml.bad.1"));

    // A folder in the file's place is kept the same way.
    TempDir other("mod-state");
    // Writing a file below state.toml turns that name into a folder, which can be neither read nor
    // replaced as a file.
    other.write("state.toml/keep.txt", "mine");
    ModPackageManager n(other.path());
    std::string error;
    EXPECT_FALSE(n.load_state(&error));
    EXPECT_EQ(error.rfind((other / "state.toml").string() + ": ", 0), 0u) << error;
    testing::internal::CaptureStderr();
    ASSERT_TRUE(n.save_state(&error)) << error;
    // Ends the capture begun above, which would otherwise go on swallowing stderr; the text is not
    // needed here.
    testing::internal::GetCapturedStderr();
    // The folder is moved whole, so what was inside it is still there under the new name.
    EXPECT_EQ(read_file(other / "state.toml.bad/keep.txt"), "mine");
    EXPECT_EQ(read_file(other / "state.toml"), "format_version = 2\n");
}

TEST(ModState, KilledWhileSavingLeavesTheOldOrTheNewFile) {
    TempDir dir("mod-state");
    ModPackageManager a(dir.path());
    ModPackageManager b(dir.path());
    // Two large states of different length take a while to write, and a file cut short or mixed
    // from both would equal neither text.
    for (int i = 0; i < 2000; ++i) a.selections["pkg" + std::to_string(i)].version = "1.0.0";
    for (int i = 0; i < 1500; ++i) b.selections["other" + std::to_string(i)].version = "2.0.0";
    ASSERT_TRUE(a.save_state());
    const std::string text_a = read_file(dir / "state.toml");
    ASSERT_TRUE(b.save_state());
    const std::string text_b = read_file(dir / "state.toml");
    for (int round = 0; round < 5; ++round) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The child swaps between the two states, so nearly every moment falls within some
            // save. fork gave it copies of both managers, and the parent's stay as they were.
            // _exit keeps the child from returning into the test runner and from flushing output
            // buffers copied from the parent.
            for (int i = 0; i < 100000; ++i) (i % 2 == 0 ? a : b).save_state();
            _exit(0);
        }
        // Waits 20, 35, 50, 65 and 80 milliseconds in the five rounds, so the kill lands at
        // different points of the saving. SIGKILL can't be caught, which leaves the child no
        // chance to tidy up.
        usleep(20000 + 15000 * round);
        kill(child, SIGKILL);
        int status = 0;
        // Has to come before the read: once the child is reaped, nothing else can change the file.
        waitpid(child, &status, 0);
        const std::string now = read_file(dir / "state.toml");
        EXPECT_TRUE(now == text_a || now == text_b) << "round " << round << ": " << now.size() << " bytes";
    }
    // The next load clears the temporaries the killed saves left; only the file itself stays.
    ModPackageManager c(dir.path());
    std::string error;
    ASSERT_TRUE(c.load_state(&error)) << error;
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.path())) names.push_back(entry.path().filename().string());
    // Directory order is unspecified, but with a single name expected the list needs no sorting.
    EXPECT_EQ(names, std::vector<std::string>{"state.toml"});
}
