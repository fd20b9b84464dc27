// Tests of the chat filter (folding, word boundaries, repetitions and fillers, malformed text, the
// environment switch) over a small list of its own, one check of the built-in list, and the chat
// report body.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "runtime/netplay/lobby/chat_filter.h"
#include "tests/support/switches.h"

namespace {

// A small list: whole words "dang", "gronk", "сука", "glass" (double letter) and the substring "frak".
constexpr const char* kList = "dang\ngronk\n~frak\n\xD1\x81\xD1\x83\xD0\xBA\xD0\xB0\nglass\n";

// The filter's list and the HVNT_CHAT_FILTER switch outlive a single test, so both are put into a
// known state before each test and given back after it.
class ChatFilter : public ::testing::Test {
protected:
    void SetUp() override {
        set_switch("HVNT_CHAT_FILTER", nullptr);
        hvnt_chat_filter_set_list(kList);
    }
    void TearDown() override {
        set_switch("HVNT_CHAT_FILTER", nullptr);
        // A null list brings the built-in one back, so tests that run later do not inherit this
        // small list.
        hvnt_chat_filter_set_list(nullptr);
    }
    static std::string filtered(const std::string& text, int* matches = nullptr) {
        // The filter masks in place, so the text goes into a writable buffer of exactly its own
        // bytes plus the terminator. The result is read up to the first NUL because masking can
        // shorten it: the accented case is 6 bytes long and becomes 4 stars.
        std::vector<char> buffer(text.begin(), text.end());
        buffer.push_back('\0');
        const int n = hvnt_chat_filter_apply(buffer.data(), buffer.size());
        if (matches) *matches = n;
        return buffer.data();
    }
};

TEST_F(ChatFilter, MasksWhatFoldingSeesThrough) {
    struct Case {
        const char* text;
        const char* expected;
        int matches;
    };
    // One star stands for each character covered, not for each byte or each letter of the entry.
    // Four full-width characters (12 bytes) give 4 stars, and "g.rr.o.n.k" gives 10 because the
    // fillers and the repeated r inside the match are masked too. A repetition is absorbed, but a
    // double letter of the entry itself is required, so "glas" stays.
    const Case cases[] = {
        {"oh dang it", "oh **** it", 1},
        {"\xEF\xBC\xA4\xEF\xBC\x94\xEF\xBC\xAE\xEF\xBC\xA7!", "****!", 1},  // full-width D4NG
        {"d\xC3\xA2\xC3\xB1g", "****", 1},                                       // accents
        {"daaaang dang", "******* ****", 2},                                     // repetition absorbed
        {"xdangx", "xdangx", 0},                                                 // glued whole word
        {"xfrakx", "x****x", 1},                                                 // substring entry
        {"hey g.rr.o.n.k!", "hey **********!", 1},                               // fillers and a repeat
        {"g.r.o.n.", "g.r.o.n.", 0},                                             // filler run to the end
        {"\xD0\xA1\xD0\xA3\xD0\x9A\xD0\x90", "****", 1},                         // Cyrillic capitals
        {"glass glas", "***** glas", 1},                                         // the entry's own double letter
        {"dangerous danger", "dangerous danger", 0},
    };
    for (const Case& c : cases) {
        int n = -1;
        EXPECT_EQ(filtered(c.text, &n), c.expected) << c.text;
        EXPECT_EQ(n, c.matches) << c.text;
    }
}

TEST_F(ChatFilter, LeavesMalformedAndOverlongTextsAlone) {
    int n = -1;
    // The last byte opens a two-byte character that never ends. The whole text is then left as it
    // is, including the "dang" before it that would match by itself.
    EXPECT_EQ(filtered("dang \xC3", &n), "dang \xC3");
    EXPECT_EQ(n, 0);
    EXPECT_EQ(filtered("dang \xED\xA0\x80", &n), "dang \xED\xA0\x80");  // a surrogate
    std::string long_text = "dang";
    // 4 letters and 1,020 spaces make exactly 1,024 code points, the longest text still filtered;
    // the added "x" takes it one past that.
    long_text.append(1020, ' ');
    EXPECT_EQ(filtered(long_text + "x", &n), long_text + "x");  // 1,025 code points
    EXPECT_EQ(filtered(long_text, &n).substr(0, 4), "****");    // 1,024 are filtered
}

TEST_F(ChatFilter, CopyCutsAtACharacterAndFiltersTheCopy) {
    // Five bytes and the terminator fit. "dang" takes four and the accented letter needs two, so
    // the copy stops before that letter rather than after its first byte, and the word then ends
    // the text and is masked.
    char out[6];
    EXPECT_EQ(hvnt_chat_filter_copy("dang\xC3\xA9 more", out, sizeof out), 1);
    EXPECT_STREQ(out, "****");
    // A null source counts as no text: the buffer still receives an empty string, so the old stars
    // must be gone.
    EXPECT_EQ(hvnt_chat_filter_copy(nullptr, out, sizeof out), 0);
    EXPECT_STREQ(out, "");
}

TEST_F(ChatFilter, ListLoadingAndTheEnvironmentSwitch) {
    // Only two entries come out of these lines. The space, carriage return, tab and invalid byte
    // drop out of "dang" and "heck", while the blank line and the lone "~" add nothing.
    hvnt_chat_filter_set_list("da ng\r\n\n\xFFhe\tck\n~\n");
    EXPECT_EQ(hvnt_chat_filter_word_count(), 2);
    EXPECT_EQ(filtered("heck dang"), "**** ****");

    // The list is loaded again after each change of the switch, so the checks do not depend on the
    // switch being noticed between loads.
    set_switch("HVNT_CHAT_FILTER", "false");
    hvnt_chat_filter_set_list(kList);
    EXPECT_EQ(hvnt_chat_filter_enabled(), 0);
    EXPECT_EQ(filtered("oh dang"), "oh dang");
    set_switch("HVNT_CHAT_FILTER", "yes");
    hvnt_chat_filter_set_list(kList);
    EXPECT_EQ(hvnt_chat_filter_enabled(), 1);

    hvnt_chat_filter_set_list(nullptr);
    EXPECT_GT(hvnt_chat_filter_word_count(), 200);
    EXPECT_EQ(filtered("what the FUUUCK"), "what the ******");
}

TEST_F(ChatFilter, BuildsTheReportBody) {
    const HvntChatReportContext context{"Whirlkart", "1.2", "psx", "lobby.example", "room-7", "lobby"};
    std::vector<std::string> id_texts;
    std::vector<const char*> ids;
    for (int i = 0; i < 20; ++i) id_texts.push_back(i == 1 ? "" : "m" + std::to_string(i));
    // The pointers are taken only once id_texts is complete, since a growing vector moves its
    // strings and would leave earlier pointers dangling.
    for (const std::string& s : id_texts) ids.push_back(s.c_str());
    char buffer[2048];
    // Of the 20 ids the empty one at index 1 is skipped and the list stops at 16 entries, so it
    // runs m0, m2 to m16. The null reason is written as "other".
    const size_t n = hvnt_chat_report_build(buffer, sizeof buffer, ids.data(), 20, nullptr, "said \"x\"\n\x01",
                                            &context);
    const std::string expected =
        "{\"op\":\"chat_report\",\"v\":1,\"reason\":\"other\",\"note\":\"said \\\"x\\\"\\n\\u0001\","
        "\"game\":\"Whirlkart\",\"game_version\":\"1.2\",\"platform\":\"psx\",\"server\":\"lobby.example\","
        "\"lobby\":\"room-7\",\"scope\":\"lobby\",\"mids\":[\"m0\",\"m2\",\"m3\",\"m4\",\"m5\",\"m6\",\"m7\","
        "\"m8\",\"m9\",\"m10\",\"m11\",\"m12\",\"m13\",\"m14\",\"m15\",\"m16\"]}";
    EXPECT_EQ(std::string(buffer), expected);
    EXPECT_EQ(n, expected.size());

    // A note of 700 characters is cut to 500, and the null context is accepted.
    const std::string note(700, 'n');
    ASSERT_GT(hvnt_chat_report_build(buffer, sizeof buffer, ids.data(), 1, "spam", note.c_str(), nullptr), 0u);
    EXPECT_NE(std::string(buffer).find("\"note\":\"" + std::string(500, 'n') + "\""), std::string::npos);

    // A report without a usable message id is not built.
    const char* empty[] = {"", nullptr};
    EXPECT_EQ(hvnt_chat_report_build(buffer, sizeof buffer, empty, 2, "spam", "", &context), 0u);
    // A body that does not fit gives 0 and an empty string, never a cut piece of JSON: 63 bytes
    // are too few even with an empty note, and 200 cannot hold the 500 characters kept of the long
    // one.
    EXPECT_EQ(hvnt_chat_report_build(buffer, 63, ids.data(), 1, "spam", "", &context), 0u);
    EXPECT_EQ(hvnt_chat_report_build(buffer, 200, ids.data(), 20, "spam", note.c_str(), &context), 0u);
    EXPECT_STREQ(buffer, "");
}

}  // namespace
