// Tests of the BIOS settlement the hand-off and the match start settle through: the table of
// offers and results, the refusal sentences, and the CRC texts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/netplay/netplay_bios.h"

namespace {

// CRCs of two different dumps. The first is one the code knows as SCPH-1001, the second has no
// known name and is described by its digits.
constexpr uint32_t k1001 = 0x37157331u;
constexpr uint32_t kOther = 0x12345678u;

// The braces fill the struct by position, so the values must keep its field order. Fields one and
// three are fixed at 1 here; vesbios_only clears the third and kNoOffer clears both.
NetplayBiosOffer retail(uint32_t crc, bool vesbios = true, bool prefer = false, bool host = false) {
    return {1, vesbios ? 1 : 0, 1, prefer ? 1 : 0, crc, host ? 1 : 0};
}
NetplayBiosOffer vesbios_only(bool can = true) { return {1, can ? 1 : 0, 0, 0, 0, 0}; }
constexpr NetplayBiosOffer kNoOffer = {0, 0, 0, 0, 0, 0};

TEST(LobbyHandoff, BiosSettlementTable) {
    struct Case {
        const char* what;
        std::vector<NetplayBiosOffer> offers;
        // Order is kind, crc, first, second. Kind 0 settles on VesBIOS, 1 on the dump with that
        // crc, 2 refuses. On a refusal first and second are indices into offers, or -1 when
        // unused: the player without a dump sits at index 1, which gives {2, 0, 1, -1}.
        NetplayBiosSettlement expected;
    };
    const Case cases[] = {
        {"same dump, nobody prefers VesBIOS", {retail(k1001), retail(k1001)}, {1, k1001, -1, -1}},
        {"same dump, one prefers VesBIOS", {retail(k1001), retail(k1001, true, true)}, {0, 0, -1, -1}},
        {"the host wants its dump", {retail(k1001, true, false, true), retail(k1001, true, true)}, {1, k1001, -1, -1}},
        {"different dumps, VesBIOS for all", {retail(k1001), retail(kOther)}, {0, 0, -1, -1}},
        {"different dumps, one without VesBIOS", {retail(k1001), retail(kOther, false)}, {2, 0, 0, 1}},
        {"no offer beside one without VesBIOS", {kNoOffer, retail(k1001, false)}, {2, 0, 0, -1}},
        {"a player without a dump", {retail(k1001, false), vesbios_only()}, {2, 0, 1, -1}},
        {"a single dump", {retail(k1001, false)}, {1, k1001, -1, -1}},
        {"a single VesBIOS", {vesbios_only()}, {0, 0, -1, -1}},
        {"nobody", {}, {0, 0, -1, -1}},
    };
    for (const Case& c : cases) {
        // No row expects a 9, so a field that the settlement leaves unwritten fails the
        // comparison.
        NetplayBiosSettlement out{9, 9, 9, 9};
        netplay_bios_settle(&out, c.offers.data(), static_cast<int32_t>(c.offers.size()));
        EXPECT_EQ(out.kind, c.expected.kind) << c.what;
        EXPECT_EQ(out.crc, c.expected.crc) << c.what;
        EXPECT_EQ(out.first, c.expected.first) << c.what;
        EXPECT_EQ(out.second, c.expected.second) << c.what;
    }
    EXPECT_STREQ(netplay_bios_token(0), "vesbios");
    EXPECT_STREQ(netplay_bios_token(1), "scph1001");
    EXPECT_STREQ(netplay_bios_token(2), "");
}

TEST(LobbyHandoff, BiosRefusalSentences) {
    const NetplayBiosOffer pair[] = {retail(k1001), retail(kOther, false)};
    NetplayBiosSettlement s{};
    netplay_bios_settle(&s, pair, 2);
    char text[256];
    netplay_bios_describe_refusal(&s, pair, 2, text, sizeof text);
    EXPECT_STREQ(text,
                 "Players use different BIOS images (SCPH-1001 and BIOS 12345678), and not everyone has VesBIOS. "
                 "Use the same BIOS dump.");
    // The missing offer at index 0 gives first 0 and second -1, which selects the sentence about
    // one player instead of the one naming two images.
    const NetplayBiosOffer lone[] = {kNoOffer, retail(k1001, false)};
    netplay_bios_settle(&s, lone, 2);
    netplay_bios_describe_refusal(&s, lone, 2, text, sizeof text);
    EXPECT_STREQ(text,
                 "A player has no usable BIOS dump for this game (or an older build), and not everyone has VesBIOS.");
    // A count of 1 takes just the first offer of the pair, which settles on its dump. With nothing
    // refused, the call must overwrite the sentence still in text with an empty string.
    netplay_bios_settle(&s, pair, 1);
    netplay_bios_describe_refusal(&s, pair, 1, text, sizeof text);
    EXPECT_STREQ(text, "");
}

TEST(LobbyHandoff, BiosCrcTexts) {
    struct Case {
        const char* text;
        uint32_t crc;
    };
    // Whitespace around the digits is accepted, but there must be exactly eight: seven, nine or a
    // trailing x give 0, as do empty and null texts.
    const Case cases[] = {
        {" 8d8cb7e4\r\n", 0x8D8CB7E4u}, {"\t8D8CB7E4", 0x8D8CB7E4u}, {"8d8cb7e", 0}, {"8d8cb7e44", 0},
        {"8d8cb7e4x", 0}, {"", 0}, {nullptr, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(netplay_bios_parse_crc(c.text), c.crc) << (c.text ? c.text : "null");
    // Starts non-empty so that the check below proves the call for CRC 0 wrote an empty string.
    char text[16] = "x";
    netplay_bios_format_crc(0, text, sizeof text);
    EXPECT_STREQ(text, "");
    // The leading zeros must stay, since the parser above refuses anything shorter than eight
    // digits.
    netplay_bios_format_crc(0x00ABCDEF, text, sizeof text);
    EXPECT_STREQ(text, "00abcdef");
    netplay_bios_describe_crc(0xD786F0B9u, text, sizeof text);
    EXPECT_STREQ(text, "SCPH-5552");
}

}  // namespace
