// Start refusals, launcher notes, path stripping and their JSON form.
#include "runtime/config/start_refusal.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Exercises the start-refusal store through its C functions: a refusal is set, read back as a kind
// and as JSON, and cleared by a reset that clears the launcher notes too. The calls take no
// handle, so the state is shared by the whole process; tests that set it run in the fixture, which
// resets it on both sides. Folder stripping is tested on its own and again through the messages
// and notes that pass through it.
std::string strip(const char* text, std::size_t capacity = 1024) {
    // The '#' filling makes a missing terminator visible: the leftover characters would end up in
    // the compared string.
    std::string buf(capacity, '#');
    psx_start_refusal_without_folders(buf.data(), capacity, text);
    return buf.c_str();
}

std::string refusal_json(std::size_t size = 4096) {
    std::string buf(size, '#');
    const std::size_t n = psx_start_refusal_json(buf.data(), size);
    EXPECT_EQ(n, std::string(buf.c_str()).size());
    return buf.c_str();
}

class StartRefusal : public ::testing::Test {
protected:
    void SetUp() override { psx_start_refusal_reset(); }
    void TearDown() override { psx_start_refusal_reset(); }
};

} // namespace

TEST(StartRefusalFolders, PathsLoseTheirFolders) {
    struct Case {
        const char* in;
        const char* out;
    };
    // Text between two drive paths goes with the folders, so "C:\a\b.bin to D:\c\d.bin" leaves
    // just "d.bin".
    const Case cases[] = {
        {"Could not open C:\\Games\\X\\SCPH1001.BIN (5)", "Could not open SCPH1001.BIN (5)"},
        {"Copy C:\\a\\b.bin to D:\\c\\d.bin", "Copy d.bin"},
        {"and/or", "and/or"},
        {"(see /x)", "(see /x)"},
        {"file at /home/u/game.cue", "file at game.cue"},
        {"\\\\server\\share\\disc.cue", "disc.cue"},
        {"path=/srv/a/b.iso", "path=b.iso"},
        {"'/srv/a/b.iso'", "'b.iso'"},
        {"ABC:\\x\\y", "ABC:\\x\\y"}, // a drive letter glued to a word is no drive
        {"// not/a path", "// not/a path"},
        {"line one\n\nsee /a/b/c.txt\n", "line one\n\nsee c.txt\n"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(strip(c.in), c.out) << c.in;
    EXPECT_EQ(strip(nullptr), "");
    // Nine bytes hold eight characters and the terminator, so "file at game.cue" is cut after
    // "file at ".
    EXPECT_EQ(strip("file at /home/u/game.cue", 9), "file at ");
    psx_start_refusal_without_folders(nullptr, 10, "x"); // ignored
}

TEST_F(StartRefusal, FirstRefusalWinsUntilReset) {
    EXPECT_EQ(psx_start_refusal_kind(), nullptr);
    // An empty kind counts as no refusal and leaves the place free for the next one.
    psx_start_refusal_set("", "t", "m");
    EXPECT_EQ(psx_start_refusal_kind(), nullptr);
    psx_start_refusal_set("no_disc", "No disc selected", "Pick C:\\Games\\game.cue");
    psx_start_refusal_set("no_bios", "No PlayStation BIOS selected", nullptr);
    EXPECT_STREQ(psx_start_refusal_kind(), "no_disc");
    EXPECT_EQ(refusal_json(), "{\"kind\": \"no_disc\", \"title\": \"No disc selected\", "
                              "\"message\": \"Pick game.cue\"}");
    psx_start_refusal_reset();
    psx_start_refusal_set("no_bios", nullptr, nullptr);
    EXPECT_STREQ(psx_start_refusal_kind(), "no_bios");
    EXPECT_EQ(refusal_json(), "{\"kind\": \"no_bios\", \"title\": \"\", \"message\": \"\"}");

    psx_start_refusal_reset();
    // Overlong text is cut, not refused: 47 of 60 characters of the kind stay, and 95 of 200 of
    // the title.
    const std::string long_kind(60, 'k');
    psx_start_refusal_set(long_kind.c_str(), std::string(200, 't').c_str(), "m");
    EXPECT_EQ(std::string(psx_start_refusal_kind()), long_kind.substr(0, 47));
    EXPECT_NE(refusal_json().find("\"title\": \"" + std::string(95, 't') + "\", "), std::string::npos);
}

TEST_F(StartRefusal, Json) {
    EXPECT_EQ(refusal_json(), "null");
    // "null" needs five bytes with its terminator, so four give an empty string.
    EXPECT_EQ(refusal_json(4), "");
    // Tab and 0x01 turn into spaces and the carriage return goes. Valid UTF-8 passes through,
    // while the lone E9 and the encoded surrogate ED A0 80 are escaped byte by byte.
    psx_start_refusal_set("video_init", "Game\twindow\r\n\"could\" not \\open",
                          "caf\xC3\xA9 \xE9 \xE2\x82\xAC \xED\xA0\x80 \x01");
    EXPECT_EQ(refusal_json(),
              "{\"kind\": \"video_init\", \"title\": \"Game window\\n\\\"could\\\" not \\\\open\", "
              "\"message\": \"caf\xC3\xA9 \\u00e9 \xE2\x82\xAC \\u00ed\\u00a0\\u0080  \"}");
    EXPECT_EQ(refusal_json(9), "null");

    psx_start_refusal_reset();
    psx_start_refusal_set("mods", "Mods could not be applied", std::string(200, 'm').c_str());
    EXPECT_EQ(refusal_json(64), "null");
    const std::string exact = refusal_json();
    // The terminator needs one byte beyond the text; without it the whole record gives way to
    // "null", never to cut JSON.
    EXPECT_EQ(refusal_json(exact.size() + 1), exact);
    EXPECT_EQ(refusal_json(exact.size()), "null");

    char none[1] = {'#'};
    EXPECT_EQ(psx_start_refusal_json(none, 0), 0u);
    EXPECT_EQ(none[0], '#');
}

TEST_F(StartRefusal, LauncherNotes) {
    char buf[256];
    EXPECT_EQ(psx_start_launcher_status_json(buf, sizeof buf), 4u);
    EXPECT_STREQ(buf, "null");
    psx_start_note_launcher("bios", "BIOS ok: /home/p/bios/scph1001.bin");
    psx_start_note_launcher("other", "ignored");
    psx_start_note_launcher(nullptr, "ignored");
    psx_start_launcher_status_json(buf, sizeof buf);
    EXPECT_STREQ(buf, "{\"bios\": \"BIOS ok: scph1001.bin\", \"disc\": \"\"}");
    psx_start_note_launcher("disc", "Disc: game.cue");
    // Unlike a refusal, a later note replaces the earlier one.
    psx_start_note_launcher("bios", "later note");
    psx_start_launcher_status_json(buf, sizeof buf);
    EXPECT_STREQ(buf, "{\"bios\": \"later note\", \"disc\": \"Disc: game.cue\"}");
    psx_start_refusal_reset();
    psx_start_launcher_status_json(buf, sizeof buf);
    EXPECT_STREQ(buf, "null");
}
