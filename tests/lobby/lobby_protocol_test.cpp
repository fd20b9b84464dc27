// The lobby protocol: member lookup by name in document order (never inside a string value),
// decoded escapes, the escaper that never cuts a UTF-8 character or an escape pair, the error
// handling inside and outside a room, and ops that match nothing.
#include <gtest/gtest.h>

#include <string>

#include "tests/lobby/lobby_fixture.h"

using namespace lobby_test;

namespace {

class LobbyProtocol : public LobbyClientTest {};

TEST_F(LobbyProtocol, MemberLookupIgnoresNamesInsideStringValues) {
    struct Case {
        const char* json;
        const char* key;
        const char* expected;  // null: no string value
    } cases[] = {
        {R"({"display_name":"session_id","session_id":"abc"})", "session_id", "abc"},
        {R"({"a":{"session_id":"inner"},"session_id":"outer"})", "session_id", "inner"},
        {R"({"text":"caf\u00e9 \"x\" \\ \/"})", "text", "caf\xc3\xa9 \"x\" \\ /"},
        {R"({"n":5})", "n", nullptr},
        {R"({"n":"5")", "n", nullptr},  // not JSON: no members
    };
    for (const auto& c : cases) {
        char out[64] = "unchanged";
        const int found = psx_lobby_json_str(c.json, c.key, out, sizeof(out));
        EXPECT_EQ(found, c.expected ? 1 : 0) << c.json;
        EXPECT_STREQ(out, c.expected ? c.expected : "") << c.json;
    }
    char out[8];
    EXPECT_EQ(psx_lobby_json_str(nullptr, "k", out, sizeof(out)), 0);
    EXPECT_EQ(psx_lobby_json_str("{}", "k", nullptr, 4), 0);
}

TEST_F(LobbyProtocol, ReadersGiveDefaultsAndCutWholeCharacters) {
    const char* json = R"({"i":42,"s":"7","b":true,"f":false,"name":"\u00e9\u00e9\u00e9"})";
    EXPECT_EQ(json_get_int(json, "i", -1), 42);
    EXPECT_EQ(json_get_int(json, "s", -1), 0);  // not a number
    EXPECT_EQ(json_get_int(json, "missing", -1), -1);
    EXPECT_EQ(json_get_bool(json, "b", 0), 1);
    EXPECT_EQ(json_get_bool(json, "f", 1), 0);
    EXPECT_EQ(json_get_bool(json, "i", 7), 7);
    char out[6];  // room for two of the three two-byte characters and a half
    ASSERT_NE(json_get_str(json, "name", out, sizeof(out)), nullptr);
    EXPECT_STREQ(out, "\xc3\xa9\xc3\xa9");
}

TEST_F(LobbyProtocol, EscaperKeepsPairsAndCharactersWhole) {
    struct Case {
        const char* text;
        size_t size;
        const char* expected;
    } cases[] = {
        {"a\"b\\c\nd\te\r", 64, "a\\\"b\\\\c\\nd\\te\\r"},
        {"x\x01y", 64, "xy"},
        {"ab\"", 5, "ab"},                          // the pair does not fit in size - 2
        {"a\xc3\xa9\xc3\xa9", 6, "a\xc3\xa9"},      // the second character would be cut
        {"\xe2\x82\xac\xe2\x82\xac", 7, "\xe2\x82\xac"},
    };
    for (const auto& c : cases) {
        char out[64];
        json_escape(c.text, out, c.size);
        EXPECT_STREQ(out, c.expected) << c.text;
    }
}

TEST_F(LobbyProtocol, ErrorsEndARoomOnlyForTheirCodes) {
    connect_welcomed();
    feed(R"({"op":"created","lobby_id":"L1"})");
    ASSERT_EQ(psx_lobby_join_info()->joined, 1);
    feed(R"({"op":"error","code":"something_else"})");
    EXPECT_EQ(psx_lobby_join_info()->joined, 1);
    EXPECT_STREQ(psx_lobby_join_info()->last_error, "something_else");
    feed(R"({"op":"error","code":"full"})");
    EXPECT_EQ(psx_lobby_join_info()->joined, 0);
    EXPECT_STREQ(psx_lobby_join_info()->last_error, "full");
}

TEST_F(LobbyProtocol, MalformedAndOverlongOpsAreIgnored) {
    connect_welcomed();
    const std::string long_op(32, 'w');
    feed(R"({"op":")" + long_op + R"(","player_id":"x"})");
    feed(R"({"op":"welcome","player_id":)");  // cut short
    feed(R"(["op","welcome"])");
    feed(R"({"player_id":"nobody"})");
    EXPECT_STREQ(psx_lobby_player_id(), "p-self");
    EXPECT_EQ(psx_lobby_connected(), 1);
}

}  // namespace
