// The --netplay-query answer, read back with a JSON parser.
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "tests/netplay_adapter/adapter_fixture.h"

namespace {

using NetplayQuery = AdapterTest;

// Binary mode keeps line endings as written, so answers can be compared byte for byte. A file that
// cannot be opened reads as an empty string, not as an error.
std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Writes `query`, answers it and returns the answer text.
std::string answer(const TempDir& dir, const std::string& query, int* result = nullptr) {
    const std::filesystem::path path = dir.write("query.json", query);
    const int r = ae_np_answer_query(path.string().c_str(), nullptr, "");
    if (result != nullptr) *result = r;
    return read_text(path.string() + ".answer");
}

TEST_F(NetplayQuery, IdentityWithoutADiscSaysSo) {
    // Starts at -1 so that the 0 expected below can only have come from the call.
    int result = -1;
    const std::string text = answer(dir_, R"({"handoff_query":"identity"})", &result);
    EXPECT_EQ(result, 0);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    const nlohmann::json j = nlohmann::json::parse(text);
    EXPECT_EQ(j["v"], 1);
    EXPECT_EQ(j["engine"], "vessik");
    EXPECT_EQ(j["handoff"], 1);
    EXPECT_EQ(j["join_fields"]["disc_fp"], "");
    EXPECT_EQ(j["disc_ok"], false);
    EXPECT_EQ(j["disc_detail"], "");
    // ready and start are optional in this answer; only their type is checked when they are
    // present.
    if (j.contains("ready")) {
        EXPECT_TRUE(j["ready"].is_object());
    }
    if (j.contains("start")) {
        EXPECT_TRUE(j["start"].is_object());
    }
    EXPECT_FALSE(j.contains("error"));
}

TEST_F(NetplayQuery, UnknownOrUnreadableQueriesAreAnsweredUnknown) {
    // The four cases are an unknown name, text that is not JSON, an empty file and a name of the
    // wrong type. All must give the same bytes.
    for (const char* query : {R"({"handoff_query":"teleport"})", "not json at all {{{", "", R"({"handoff_query":7})"}) {
        const std::string text = answer(dir_, query);
        EXPECT_EQ(text, "{\"v\":1,\"engine\":\"vessik\",\"handoff\":1,\"error\":\"unknown query\"}\n") << query;
    }
    // A query file that does not exist at all still gets an answer beside it.
    const std::string missing = (dir_ / "absent.json").string();
    EXPECT_EQ(ae_np_answer_query(missing.c_str(), nullptr, nullptr), 0);
    EXPECT_NE(read_text(missing + ".answer").find("unknown query"), std::string::npos);
}

TEST_F(NetplayQuery, SettleWithoutARoomReportsAnError) {
    const nlohmann::json j = nlohmann::json::parse(answer(dir_, R"({"handoff_query":"settle"})"));
    ASSERT_TRUE(j.contains("error"));
    EXPECT_FALSE(j["error"].get<std::string>().empty());
    EXPECT_FALSE(j.contains("start"));
}

TEST_F(NetplayQuery, AnswerThatCannotBeWrittenGivesOne) {
    // The query cannot be read here either, but the previous test shows that this alone still
    // returns 0; the 1 comes from the answer having no folder to go to.
    const std::string path = (dir_ / "no-such-folder" / "query.json").string();
    EXPECT_EQ(ae_np_answer_query(path.c_str(), nullptr, ""), 1);
}

TEST_F(NetplayQuery, EscapingKeepsTheJsonWhole) {
    std::string out;
    // Backslash and quote are escaped, the tab and the 0x01 byte each become a space, and the two
    // UTF-8 bytes pass through unchanged. Parsing therefore gives back spaces where the control
    // characters were.
    ae_np_json_escaped(&out, "a\\b\"c\td\x01\xc3\xa9");
    EXPECT_EQ(out, "\"a\\\\b\\\"c d \xc3\xa9\"");
    EXPECT_EQ(nlohmann::json::parse(out).get<std::string>(), "a\\b\"c d \xc3\xa9");
}

}  // namespace
