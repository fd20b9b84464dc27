// In-game text translation in the whole program: `whirlkart` copied beside a "translations" folder
// whose table translates the test disc's first line; the BIOS's printf then prints the encoded
// translation on the tty.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "tests/support/test_files.h"

namespace {

// Starts the real program headless on the test disc in a folder of its own and hands back its
// stderr, where both the tty lines and the translator's messages are looked for. The first run
// finds a table keyed by the hex of the source line's bytes; the second has no table and shows
// that the same line then passes unchanged. The table must be written before the run, because the
// program starts with that folder as its working directory.
std::string run(const TempDir& dir) {
    link_or_copy(WHIRLKART_EXE, dir / "whirlkart");
    const std::string cmd = "cd " + shell_quoted(dir.path().string()) +
                            " && env -u DISPLAY -u PSX_LANG -u PSX_XLATE_LE timeout 200 ./whirlkart --headless "
                            "--no-launcher --bios " + std::string(VESBIOS_IMAGE_FILE) + " --game " + HELLO_DISC_DIR + "/game.toml --disc " +
                            HELLO_DISC_DIR + "/hello.iso --exit-at-frame 120 > run.out 2> run.err";
    const int status = std::system(cmd.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << read_file(dir / "run.err");
    return read_file(dir / "run.err");
}

TEST(XlateRuntime, TheProgramPrintsTheTranslatedLine) {
    std::string hex;
    for (unsigned char c : std::string("hello disc: first line\n")) {
        static const char* d = "0123456789abcdef";
        hex += d[c >> 4];
        hex += d[c & 15];
    }
    TempDir dir("xlate-boot");
    dir.write("translations/hello.toml", "[[entry]]\nsrc_hex = \"" + hex + "\"\nen = \"HELLO\"\n");
    const std::string err = run(dir);
    EXPECT_NE(err.find("[xlate] loaded 1 entries"), std::string::npos) << err;
    // HELLO is expected in full-width Shift-JIS letters, two bytes each: A is 0x8260, so H, seven
    // letters on, is 0x8267 and O is 0x826E.
    EXPECT_NE(err.find("tty: \x82\x67\x82\x64\x82\x6B\x82\x6B\x82\x6E"), std::string::npos) << err;
    EXPECT_EQ(err.find("tty: hello disc: first line\n"), std::string::npos) << err;

    TempDir plain("xlate-boot-plain");
    const std::string untouched = run(plain);
    EXPECT_NE(untouched.find("tty: hello disc: first line\n"), std::string::npos) << untouched;
    EXPECT_EQ(untouched.find("[xlate]"), std::string::npos);
}

}  // namespace
