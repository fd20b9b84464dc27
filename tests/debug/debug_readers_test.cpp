// The request readers every command uses: integers with base prefixes, strings raw up to the quote
// or as bare tokens (a bare decimal turned into hex text), escaping for replies, word arrays, the
// command name and id of a request, the rule for client paths, and malformed requests to every
// command answered with well-formed replies.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>
#include <unistd.h>

#include "tests/debug/debug_fixture.h"

// The third argument comes back when the key is absent or its value holds no number, so -99 marks
// a failed read in the table. Prefixes follow C: 0x10 gives 16 and 010 gives 8. Repeated spaces
// and colons before the value are skipped, and a value beyond the range of int is pinned to the
// nearer limit, not wrapped.
TEST(DebugReaders, IntegersReadWithBasePrefixesQuotedOrNotAndSaturate) {
    struct Case {
        const char* line;
        int expected;
    } cases[] = {
        {R"({"id":7})", 7},
        {R"({"id":"12"})", 12},
        {R"({"id":0x10})", 16},
        {R"({"id":010})", 8},
        {R"({"id" : : -5})", -5},
        {R"({"id":"abc"})", -99},
        {R"({"id":true})", -99},
        {R"({"x":1})", -99},
        {R"({"id":99999999999})", INT_MAX},
        {R"({"id":-99999999999})", INT_MIN},
    };
    for (const Case& c : cases) EXPECT_EQ(json_get_int(c.line, "id", -99), c.expected) << c.line;
}

// Quoting changes the number a caller ends up with. Bare 128 is taken as decimal and handed on as
// "0x80", while quoted "128" stays as typed and is later read as hex 0x128. Raw also means a
// backslash protects nothing: the value a\"b ends at the inner quote and keeps the backslash.
TEST(DebugReaders, StringsAreRawUpToTheQuoteOrBareTokensWithDecimalsTurnedToHex) {
    struct Case {
        const char* line;
        const char* expected;  // null: key absent
    } cases[] = {
        {R"({"addr":128})", "0x80"},
        {R"({"addr":"128"})", "128"},
        {R"({"addr":"0x80010000","len":4})", "0x80010000"},
        {R"({"addr":2147549184})", "0x80010000"},
        {R"({"addr":99999999999})", "0xFFFFFFFF"},
        {R"({"addr":abc})", "abc"},
        {R"({"addr":,"x":1})", ""},
        {R"({"addr":"a\"b"})", "a\\"},
        {R"({"path":"C:\dir\x.png"})", "C:\\dir\\x.png"},
        {R"({"other":1})", nullptr},
    };
    for (const Case& c : cases) {
        // Filled in advance so that an absent key can be shown to leave the caller's buffer alone
        // as well as returning null.
        char out[64] = "untouched";
        // The row with "other" has no "path" either, so it is asked for "addr" and takes the
        // absent-key branch.
        const char* key = std::string(c.line).find("\"path\"") != std::string::npos ? "path" : "addr";
        const char* r = json_get_str(c.line, key, out);
        if (!c.expected) {
            EXPECT_EQ(r, nullptr) << c.line;
            EXPECT_STREQ(out, "untouched");
        } else {
            EXPECT_STREQ(r, c.expected) << c.line;
        }
    }
    // Fifteen letters, a to o, and the terminator fill the 16 bytes. A longer value is cut, not
    // refused.
    char small[16];
    EXPECT_STREQ(json_get_str(R"({"name":"abcdefghijklmnopqrstuvwxyz"})", "name", small), "abcdefghijklmno");
}

TEST(DebugReaders, EscapingQuotesBackslashesAndControlBytesAndCuttingBeforeAnEscape) {
    char out[64];
    json_escape_string(out, sizeof out, "a\"b\\c\n\x01\xC3\xA9");
    EXPECT_STREQ(out, "a\\\"b\\\\c\\u000A\\u0001\xC3\xA9");
    // Two letters, two bytes of escape and the terminator need 5 bytes. Writing half the escape
    // would leave a lone backslash that swallows the closing quote of the reply.
    json_escape_string(out, 4, "ab\"");  // the escape of the quote would not fit with the terminator
    EXPECT_STREQ(out, "ab");
    // The buffer still holds "ab" here, so the empty result shows that null input writes a
    // terminator.
    json_escape_string(out, sizeof out, nullptr);
    EXPECT_STREQ(out, "");
}

TEST(DebugReaders, WordArraysStopBeforeTheBufferEnds) {
    const uint32_t words[3] = {0x1, 0xDEADBEEF, 0x80010000};
    char buf[64];
    size_t pos = 0;
    append_word_array(buf, sizeof buf, &pos, words, 3);
    EXPECT_STREQ(buf, R"(["0x00000001","0xDEADBEEF","0x80010000"])");
    EXPECT_EQ(pos, std::strlen(buf));
    // The full text is 40 characters: three quoted words of 12, two commas and two brackets. With
    // its terminator it needs 41 bytes, so this buffer is one short and the array has to end
    // early, yet still with its bracket.
    char tight[40];
    // Writing starts at pos and moves it on, so it must return to 0 for a new buffer. Left at 40,
    // it would already stand at the end of this one.
    pos = 0;
    append_word_array(tight, sizeof tight, &pos, words, 3);
    EXPECT_EQ(tight[pos - 1], ']');
    EXPECT_LT(pos, sizeof tight);
}

// Digits are hex with or without the prefix, so "128" gives 0x128. Too many digits saturate at
// 0xFFFFFFFF, but a prefix with no digit after it is refused.
TEST(DebugReaders, HexArgumentsTakeAnOptionalPrefixAndSaturate) {
    uint32_t v = 0;
    EXPECT_TRUE(debug_parse_hex_u32("0x80010000", &v));
    EXPECT_EQ(v, 0x80010000u);
    EXPECT_TRUE(debug_parse_hex_u32("128", &v));
    EXPECT_EQ(v, 0x128u);
    EXPECT_TRUE(debug_parse_hex_u32("123456789ABC", &v));
    EXPECT_EQ(v, 0xFFFFFFFFu);
    EXPECT_FALSE(debug_parse_hex_u32("zz", &v));
    EXPECT_FALSE(debug_parse_hex_u32("0x", &v));
}

TEST(DebugReaders, TheCommandIsCmdOrTheBareLineAndNamesAreCaseSensitive) {
    EXPECT_EQ(debug_request(R"({"cmd":"no_such","id":3})"), "{\"id\":3,\"ok\":false,\"error\":\"unknown command\"}\n");
    EXPECT_EQ(debug_request(R"({"cmd":"PING","id":4})"), "{\"id\":4,\"ok\":false,\"error\":\"unknown command\"}\n");
    // A bare line is the command itself once trailing blanks and the carriage return are dropped,
    // and its id is 0. The expected 0 also relies on turbo being off when this test runs.
    EXPECT_EQ(debug_request("turbo_state  \r"), "{\"id\":0,\"ok\":true,\"enabled\":0}\n");
    EXPECT_EQ(debug_request(R"({"cmd":"turbo_state","id":"12"})"), "{\"id\":12,\"ok\":true,\"enabled\":0}\n");
    EXPECT_EQ(debug_request(""), "") << "an empty line runs nothing";
    // This name is known, so there is no "unknown command" line, but it sends no reply at all. The
    // malformed-request test below makes an exception for it.
    EXPECT_EQ(debug_request(R"({"cmd":"synth_recurse","id":1})"), "");
    const std::string ping = debug_request("ping");
    // rfind from position 0 can match just at the start, which makes it a prefix test. The frame
    // number after it varies, so it is left out of the comparison.
    EXPECT_EQ(ping.rfind("{\"id\":0,\"ok\":true,\"frame\":", 0), 0u) << ping;
    EXPECT_NE(ping.find("\"segment_miss_total\":"), std::string::npos) << ping;
}

TEST(DebugReaders, AReplyOverTheBudgetEndsWithTheTruncationLineAndCountsADrop) {
    // Checks use the difference from this value, since earlier requests in the process may already
    // have counted drops.
    const int drops = debug_server_get_tcp_drops();
    // pad_status is one line of about 600 bytes: it cannot fit a 400-byte budget.
    const std::string r = debug_request(R"({"cmd":"pad_status","id":9})", 400);
    // The oversized reply is replaced as a whole, not cut, so the client still gets one parsable
    // line with its own id.
    EXPECT_EQ(r, "{\"id\":9,\"ok\":false,\"error\":\"reply truncated\"}\n");
    EXPECT_EQ(debug_server_get_tcp_drops(), drops + 1);
    const std::string fits = debug_request(R"({"cmd":"pad_status","id":9})");
    EXPECT_EQ(fits.find("reply truncated"), std::string::npos);
    EXPECT_EQ(debug_server_get_tcp_drops(), drops + 1);
}

TEST(DebugReaders, ClientPathsMustStayInsideTheWorkingOrTheTemporaryFolder) {
    namespace fs = std::filesystem;
    const std::string cwd = fs::current_path().string(), tmp = fs::temp_directory_path().string();
    struct Case {
        // A std::string, because some rows are joined at run time from the two folder names.
        std::string path;
        bool allowed;
    } cases[] = {
        {"shot.png", true},
        {"sub/shot.png", true},
        {"../shot.png", false},
        {"sub/../../shot.png", false},
        {cwd + "/shot.png", true},
        {tmp + "/vessik/shot.png", true},
        {tmp + "/../etc/passwd", false},
        {"/etc/passwd", false},
        {"", false},
    };
    // Rows need not exist on disk: "sub" is never created here, yet a file in it is allowed. What
    // counts is where the path ends up, so "sub/../../shot.png" is refused for climbing one level
    // above the start, and the temporary folder followed by ".." for leaving it despite its
    // prefix.
    for (const Case& c : cases) EXPECT_EQ(debug_path_allowed(c.path.c_str()) != 0, c.allowed) << c.path;
    // Links are followed: one planted in the temporary folder (or the working folder) that leads
    // outside both, or nowhere, is refused; one that stays inside is not.
    const fs::path dir = fs::temp_directory_path() / ("vessik_path_rule_" + std::to_string(getpid()));
    // The process id keeps test runs going on at the same time from using each other's links.
    const std::string cwd_link = "vessik_path_link_" + std::to_string(getpid());
    // Clears leftovers of a run that had the same id, as creating a link that already exists would
    // throw.
    fs::remove_all(dir);
    fs::create_directories(dir / "real");
    fs::create_directory_symlink("/usr", dir / "out");
    fs::create_symlink("/nonexistent-vessik-dir/x.png", dir / "dangling");
    fs::create_directory_symlink(dir / "real", dir / "inside");
    fs::create_directory_symlink("/usr", cwd_link);
    EXPECT_FALSE(debug_path_allowed((dir / "out" / "x.png").c_str()));
    EXPECT_FALSE(debug_path_allowed((dir / "dangling").c_str()));
    EXPECT_FALSE(debug_path_allowed((cwd_link + "/x.png").c_str()));
    EXPECT_TRUE(debug_path_allowed((dir / "inside" / "x.png").c_str()));
    // Both removals delete links themselves and do not follow them, so /usr is left alone.
    fs::remove(cwd_link);
    fs::remove_all(dir);
    // The reader stops at the escaped quote, so the path checked is /etc/x and a backslash, still
    // outside both folders.
    const std::string r = debug_request(R"({"cmd":"screenshot_file","id":2,"path":"/etc/x\"y.png"})");
    EXPECT_EQ(r, "{\"id\":2,\"ok\":false,\"error\":\"path refused\"}\n");
}

TEST(DebugReaders, MalformedRequestsToEveryCommandGetWellFormedReplies) {
    namespace fs = std::filesystem;
    // Every command but "quit" (which ends the process), each given cut, empty, out-of-range,
    // escaped and binary arguments; files a command writes under its default name land in a
    // scratch folder.
    const char* const names[] = {
        "ping", "synth_recurse", "pause", "continue", "step", "run_to_frame", "read_ram", "dump_ram", "mem_words",
        "write_ram", "write_bulk", "get_registers", "savestate", "savestate_status", "snapshot_status", "turbo",
        "turbo_state", "rewind_status", "set_input", "press", "clear_input", "pad_status", "input_route_append",
        "input_route_start", "input_route_stop", "input_route_clear", "input_route_status", "host_key",
        "host_button", "host_mouse", "host_pause", "debug_key", "menu_host", "screenshot", "screenshot_file",
        "screenshot_hires", "screenshot_wide_hires", "wide_shot", "wide_full", "dump_buffer", "host_osd_shot",
        "present_shot", "present_shot_seq"};
    // The @ stands for the command name. Raw literals send backslashes as written, and ordinary
    // literals are spliced in where a real control or non-UTF-8 byte is wanted.
    const std::string shapes[] = {
        R"({"cmd":"@")",
        R"({"cmd":"@","id":})",
        R"({"cmd":"@","id":"x","addr":,"len":,"count":,"hex":,"buttons":,"frames":,"port":,"slot":,"op":,"path":,"name":,"key":,"on":,"y":})",
        R"({"cmd":"@","id":99999999999999999999,"addr":"0xFFFFFFFFFFFF","len":-2147483648,"count":2147483647,"hex":"0","buttons":-1,"frames":-1,"port":-7,"slot":-1,"op":"LOAD","y":-2147483648,"x":-2147483648,"base_x":2147483647,"key":-1,"on":9,"at_frame":-5,"after_load":7,"connected":5})",
        R"({"cmd":"@","id":-1,"addr":"\\\"","hex":"\u0022","name":"\"\\)" "\x01" R"(","op":"\\","buttons":"zz","layer":"host\"","path":"a\"b\\c.png"})",
        std::string("{\"cmd\":\"@\",\"addr\":\"\x7f\xff\xfe\",\"hex\":\"\x01\x02\",\"path\":\"") + std::string(600, 'x') +
            "\"}",
        R"({"cmd":"@","addr":"80000000","len":2147483647,"count":-5,"frames":2147483647,"buttons":"0xFFFFFFFFF"})",
    };
    const fs::path cwd = fs::current_path();
    const fs::path scratch = fs::temp_directory_path() / ("vessik_fuzz_" + std::to_string(getpid()));
    fs::create_directories(scratch);
    // Relative and default file names resolve against the working folder, so this must come before
    // the first request.
    fs::current_path(scratch);
    for (const char* name : names)
        for (const std::string& shape : shapes) {
            std::string line = shape;
            line.replace(line.find('@'), 1, name);
            const std::string reply = debug_request(line);
            ASSERT_NE(reply, "<not run>") << line;
            if (std::string(name) == "synth_recurse") {
                EXPECT_EQ(reply, "") << line;
                continue;
            }
            // This has to be an ASSERT: back() on an empty string below is undefined.
            ASSERT_FALSE(reply.empty()) << line;
            EXPECT_EQ(reply.back(), '\n') << line;
            size_t at = 0;
            // Each pass takes the text up to the next newline. A tail without one would be missed
            // here, which is why the last character is checked first.
            for (size_t nl; (nl = reply.find('\n', at)) != std::string::npos; at = nl + 1) {
                const std::string one = reply.substr(at, nl - at);
                if (one.empty()) continue;  // some replies end with an empty line
                EXPECT_EQ(one.rfind("{\"id\":", 0), 0u) << line << "\n" << one;
                // The parser also rejects invalid UTF-8, so a reply that echoed the 0xFF byte of a
                // request unchanged would fail here.
                EXPECT_TRUE(nlohmann::json::accept(one)) << line << "\n" << one.substr(0, 300);
            }
        }
    // The working folder is restored before the scratch folder is deleted, so the process does not
    // stand in a removed directory.
    fs::current_path(cwd);
    fs::remove_all(scratch);
    // The requests above may leave a route, held buttons or turbo switched on. These three undo
    // that for later tests, such as the one that expects turbo_state to report 0.
    debug_request(R"({"cmd":"input_route_clear"})");
    debug_request(R"({"cmd":"clear_input"})");
    debug_request(R"({"cmd":"turbo","enabled":0})");
}
