// The regional step of start-up, run as a child process in a package folder: catalogue refusals,
// the probe, and a remembered disc handed to the other executable with the arguments unchanged.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "runtime/core/psx_sha256_file.h"
#include "runtime/devices/disc_identity.h"
#include "tests/disc_fixtures/disc_fixtures.h"
#include "tests/support/test_files.h"

namespace fs = std::filesystem;

namespace {

// One throwaway package folder per instance: a copy of the real executable, a stub backend and a
// disc image, but no catalogue, which a test writes itself. `dir` has to stay the first member,
// because the initializers of the three paths below it call `dir.path()`.
struct Package {
    TempDir dir;
    fs::path exe = dir.path() / "whirlkart";
    fs::path other = dir.path() / "other";
    fs::path disc = dir.path() / "disc.iso";
    // Taken from the finished disc image in the constructor, so a test that rewrites `disc`
    // afterwards would leave these values stale.
    std::string serial, sha;
    int64_t size = 0;

    Package() {
        fs::copy_file(WHIRLKART_EXE, exe);
        disc_fixtures::write_bytes(disc, disc_fixtures::iso_image());
        // The stub backend writes each argument on its own line, then a marker line.
        dir.write("other", "#!/bin/sh\nd=$(dirname \"$0\")\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$d/args.tmp\"\n"
                           "mv \"$d/args.tmp\" \"$d/args.txt\"\n");
        // The stub needs its execute bit to be started as a program;
        // BackendThatCannotStartIsReported takes it away again. The stub fills args.tmp and then
        // renames it, so a test polling for args.txt doesn't see a half-written record.
        fs::permissions(other, fs::perms::owner_all);
        const VessikV4::DiscIdentity id = VessikV4::identify_disc(disc, "", 0, false, false, nullptr);
        serial = id.serial;
        uint8_t d[32];
        EXPECT_EQ(psx_sha256_file(disc, d), PSX_FILE_HASH_OK);
        static const char* k = "0123456789abcdef";
        // High nibble first, two lowercase digits per byte: 0x3a appends "3a".
        for (uint8_t b : d) sha += k[b >> 4], sha += k[b & 15];
        size = int64_t(fs::file_size(disc));
    }
    // An empty `id` means the disc's own serial. Hash and size are those of the one disc whatever
    // the id, so two entries can differ in id and backend alone.
    std::string profile(const std::string& backend, const std::string& id = "") const {
        return "[[profile]]\nid = '" + (id.empty() ? serial : id) + "'\nsha256 = '" + sha + "'\nsize = " +
               std::to_string(size) + "\nbackend = '" + backend + "'\n";
    }
    struct Result {
        int code;
        std::string out, err;
    };
    // Goes through the shell, so each argument is quoted to arrive as a single word. The
    // redirections come after the `cd`, which puts run.out and run.err inside the package, where a
    // second run would overwrite them.
    Result run(const std::vector<std::string>& args) const {
        std::string cmd = "cd " + shell_quoted(dir.path().string()) + " && " + shell_quoted(exe.string());
        for (const std::string& a : args) cmd += " " + shell_quoted(a);
        cmd += " > run.out 2> run.err";
        const int status = std::system(cmd.c_str());
        // A child that didn't exit normally, for example one killed by a signal, gives -1, which
        // no real exit code can equal.
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_file(dir / "run.out"), read_file(dir / "run.err")};
    }
};

TEST(Regional, CatalogueRefusals) {
    struct Case {
        const char* label;
        std::string catalogue;  // {self}/{other} stand for the two profiles
        const char* error;
    };
    const Case cases[] = {
        {"undeclared executable", "other", "Executable not declared in regional catalog"},
        {"escaping backend", "self|../escape", "Profile backend escapes package"},
        {"absolute backend", "self|/bin/sh", "Profile backend must be relative"},
        {"duplicate backend through another form", "self|other|./other", "Duplicate regional profile"},
        {"duplicate serial", "self|other=same", "Duplicate regional profile"},
    };
    for (const Case& c : cases) {
        Package p;
        std::string text;
        size_t start = 0;
        int n = 0;
        // The bound is inclusive and the last item sets `start` to size + 1 to end the loop.
        // "self|../escape" has 14 characters: the first pass finds the bar at 4 and moves to 5,
        // the second finds none and sets 15.
        while (start <= c.catalogue.size()) {
            const size_t bar = c.catalogue.find('|', start);
            std::string item = c.catalogue.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
            start = bar == std::string::npos ? c.catalogue.size() + 1 : bar + 1;
            // Each item gets its own id by default, so "self|other|./other" yields the disc's
            // serial, SLUS-99991 and SLUS-99992, and only the backends can clash. In
            // "self|other=same" both ids are the serial and the backends differ.
            std::string id = "SLUS-9999" + std::to_string(n++);
            if (item == "other=same") item = "other", id = p.serial;
            if (item == "self") item = "whirlkart", id = p.serial;
            text += p.profile(item, id);
        }
        p.dir.write("regional-launch.toml", text);
        const Package::Result r = p.run({"--headless"});
        EXPECT_EQ(r.code, 1) << c.label << "\n" << r.err;
        EXPECT_NE(r.err.find(std::string("regional launcher: ") + c.error), std::string::npos) << c.label << "\n" << r.err;
    }
}

TEST(Regional, ProbePrintsOneLineAndWritesNothing) {
    Package p;
    ASSERT_FALSE(p.serial.empty());
    // Both entries carry the same hash and size, so only the id tells which one belongs to this
    // disc.
    p.dir.write("regional-launch.toml", p.profile("whirlkart", "SLUS-99999") + p.profile("other"));
    const Package::Result r = p.run({"--regional-probe", "--disc", p.disc.string()});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "regional profile=" + p.serial + " backend=other\n");
    EXPECT_FALSE(fs::exists(p.dir / "europe-selection.toml"));
    EXPECT_FALSE(fs::exists(p.dir / "args.txt"));
}

TEST(Regional, RememberedDiscStartsTheOtherBackendWithTheArgumentsUnchanged) {
    Package p;
    p.dir.write("regional-launch.toml", p.profile("whirlkart", "SLUS-99999") + p.profile("other"));
    p.dir.write("europe-selection.toml", "profile = '" + p.serial + "'\ndisc = '" + p.disc.string() + "'\n");
    const std::vector<std::string> forwarded = {"--flag", "two words", "say \"hi\"", "trail\\\\", "--disc"};
    std::vector<std::string> args = {"--game", "game.toml"};
    args.insert(args.end(), forwarded.begin(), forwarded.end());
    const Package::Result r = p.run(args);
    EXPECT_EQ(r.code, 0) << r.err;
    // The detached child writes its record on its own time: wait for it, a bounded number of polls.
    for (int i = 0; i < 500 && !fs::exists(p.dir / "args.txt"); ++i) usleep(10000);
    // The remembered disc is expected in front, `--game` and its value are gone, and the rest
    // keeps its order, including the final `--disc` that has no value.
    std::vector<std::string> want = {"--disc", p.disc.string()};
    want.insert(want.end(), forwarded.begin(), forwarded.end());
    std::string expected;
    for (const std::string& a : want) expected += a + "\n";
    EXPECT_EQ(read_file(p.dir / "args.txt"), expected);
    // The choice is remembered for the next plain start.
    EXPECT_NE(read_file(p.dir / "europe-selection.toml").find(p.disc.string()), std::string::npos);
}

// A backend that cannot be started ends the start with code 1 and says why; nothing is remembered.
TEST(Regional, BackendThatCannotStartIsReported) {
    Package p;
    // With no execute bit set for anyone, starting the file fails even for root.
    fs::permissions(p.other, fs::perms::owner_read | fs::perms::owner_write);
    p.dir.write("regional-launch.toml", p.profile("whirlkart", "SLUS-99999") + p.profile("other"));
    const Package::Result r = p.run({"--disc", p.disc.string()});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("regional launcher: cannot start " + p.other.string() + ": "), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(p.dir / "europe-selection.toml"));
}

TEST(Regional, NoCatalogueLeavesTheStartAlone) {
    Package p;
    const Package::Result r = p.run({"--regional-probe", "--headless", "--bios", (p.dir / "none.bin").string()});
    // Catalogue refusals also exit with 1, so the message below is what shows that the start got
    // past the regional step.
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("start refused (no_bios)"), std::string::npos) << r.err;
}

}  // namespace
