// The code generator's output: string values of its JSON events and the notes kept for the player.
#include <gtest/gtest.h>

#include <string>

#include "runtime/native/codegen_output.h"

TEST(CodegenOutput, ReadsStringValuesByKey) {
    struct Row {
        const char* line;
        const char* key;
        int found;
        // The expected content of the buffer after the call, also where found is 0. A missing key
        // and a number leave the earlier "keep" in place, while an empty string value returns 0 as
        // well but clears the buffer.
        const char* value;
    } rows[] = {
        {R"({"event":"log","message":"Build failed"})", "message", 1, "Build failed"},
        {R"({"message" : "a \"quoted\" \\ word"})", "message", 1, R"(a "quoted" \ word)"},
        {R"({"message":""})", "message", 0, ""},
        {R"({"message":12,"x":"message"})", "message", 0, "keep"},
        {R"({"xmessage":"no"})", "message", 0, "keep"},
        {R"({"note":"message","message":"second"})", "message", 1, "second"},
        {R"({"message":"unterminated)", "message", 1, "unterminated"},
    };
    for (const Row& r : rows) {
        char out[64] = "keep";
        EXPECT_EQ(json_get_string(r.line, r.key, out, sizeof out), r.found) << r.line;
        EXPECT_STREQ(out, r.value) << r.line;
    }
    // Seven characters and the terminator fit, so the value is cut to "v1.0.15"; a cut value still
    // counts as found.
    char small[8];
    EXPECT_EQ(json_get_string(R"({"tag":"v1.0.15-long-suffix"})", "tag", small, sizeof small), 1);
    EXPECT_STREQ(small, "v1.0.15");
}

TEST(CodegenOutput, KeepsTheLastShownAndErrorLines) {
    // One buffer carries both notes: the last shown line in the first half, the last error line
    // from kCliNoteHalf on.
    char note[2 * kCliNoteHalf] = {};
    const char* shown = note;
    const char* error = note + kCliNoteHalf;
    cli_tail_note(note, "generating 12 files");
    EXPECT_STREQ(shown, "generating 12 files");
    EXPECT_STREQ(error, "");
    // A log event with this message fills both halves, whereas the plain line "done" further down
    // changes only the first.
    cli_tail_note(note, R"({"event":"log","message":"Build failed"})");
    EXPECT_STREQ(shown, "Build failed");
    EXPECT_STREQ(error, "Build failed");
    cli_tail_note(note, R"({"event":"error","message":"disc unreadable"})");
    EXPECT_STREQ(error, "disc unreadable");
    cli_tail_note(note, R"({"event":"progress","fraction":0.5})");  // no message: unchanged
    cli_tail_note(note, "");
    EXPECT_STREQ(shown, "disc unreadable");
    cli_tail_note(note, "Traceback (most recent call last):");
    EXPECT_STREQ(error, "Traceback (most recent call last):");
    cli_tail_note(note, "done");
    EXPECT_STREQ(shown, "done");
    EXPECT_STREQ(error, "Traceback (most recent call last):");
    // The overlong line is cut to kCliNoteHalf - 1 characters and must not run over into the error
    // half behind it.
    const std::string long_line(2000, 'x');
    cli_tail_note(note, long_line.c_str());
    EXPECT_EQ(std::string(shown), long_line.substr(0, kCliNoteHalf - 1));
    EXPECT_STREQ(error, "Traceback (most recent call last):");
}
