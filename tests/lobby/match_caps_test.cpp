// Tests of the match capabilities: the writer's clamps and whole failures, the reader's defaults
// and whole failure of the mods array, the standalone encode/decode pair, the room copy taken from
// server messages, the need-mods list and the offers.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include <nlohmann/json.hpp>

#include "runtime/netplay/lobby/lobby_caps.h"
#include "runtime/netplay/lobby/lobby_state.h"

namespace {


// A well-formed fingerprint: exactly 64 hex digits.
const std::string kFingerprint(64, 'a');

// A valid package that strains the writer: the name needs its quotes escaped, `feats` uses the
// permitted punctuation, and the size is above 2147483647, so a signed 32-bit step on the way
// would spoil it.
PsxLobbyModPkg package(const char* id, const char* name = "A \"quoted\" name") {
    PsxLobbyModPkg p{};
    std::snprintf(p.id, sizeof p.id, "%s", id);
    std::snprintf(p.ver, sizeof p.ver, "1.0.2");
    std::snprintf(p.name, sizeof p.name, "%s", name);
    std::snprintf(p.feats, sizeof p.feats, "hud=scale~2+mode~x,fast");
    p.builtin = 1;
    p.size = 4000000000u;
    return p;
}

// A valid record that starts from the defaults, so fields not set here, such as input_delay at 6,
// keep their default values. Getting those defaults resets the local capabilities, which the tests
// share.
PsxLobbyMatchCaps caps_with_mods(int count) {
    PsxLobbyMatchCaps c;
    psx_lobby_set_local_match_caps(nullptr);
    c = *psx_lobby_match_caps();
    c.valid = 1;
    c.bios_hle = 1;
    c.rollback = 1;
    std::snprintf(c.language, sizeof c.language, "ja");
    std::snprintf(c.session_bios, sizeof c.session_bios, "scph1001");
    c.session_bios_crc = 0x00ABCDEF;
    std::snprintf(c.mod_plan_fp, sizeof c.mod_plan_fp, "%s", kFingerprint.c_str());
    c.mod_count = count;
    // mod_count takes `count` as given, but the loop stops at the end of the array, so a count
    // above the limit can't write past it.
    for (int i = 0; i < count && i < PSX_LOBBY_MAX_MODS; ++i) {
        const std::string id = "pkg.mod-" + std::to_string(i);
        c.mods[i] = package(id.c_str());
    }
    return c;
}

// The writer's output as a string; empty stands for a record it refused.
std::string fragment(const PsxLobbyMatchCaps& c) {
    char buf[9615];
    return append_match_caps_json(buf, sizeof buf, &c) > 0 ? buf : "";
}

// The record starts zeroed, so a field that isn't zero afterwards was set by the reader, be it
// from the text or as a default.
PsxLobbyMatchCaps parse(const std::string& object_text) {
    PsxLobbyMatchCaps c{};
    parse_match_caps_object(object_text.c_str(), &c);
    return c;
}

TEST(MatchCaps, EncodeDecodeRoundTripsAFullRecord) {
    const PsxLobbyMatchCaps c = caps_with_mods(PSX_LOBBY_MAX_MODS);
    char buf[16384];
    ASSERT_EQ(psx_lobby_encode_match_caps(buf, sizeof buf, &c), 1);
    const LobbyJson doc = LobbyJson::parse(buf);
    // The standalone form wraps the record: "v" beside "match_caps" and nothing else.
    ASSERT_EQ(doc.size(), 2u);
    EXPECT_EQ(doc["v"], 1);
    // The CRC travels as eight lower-case hex digits, with leading zeros kept: 0x00ABCDEF becomes
    // "00abcdef".
    EXPECT_EQ(doc["match_caps"]["session_bios_crc"], "00abcdef");

    PsxLobbyMatchCaps back{};
    ASSERT_EQ(psx_lobby_decode_match_caps(buf, &back), 1);
    EXPECT_EQ(back.valid, 1);
    EXPECT_EQ(back.rollback, 1);
    EXPECT_EQ(back.input_delay, 6);
    EXPECT_STREQ(back.language, "ja");
    EXPECT_STREQ(back.session_bios, "scph1001");
    EXPECT_EQ(back.session_bios_crc, 0x00ABCDEFu);
    ASSERT_EQ(back.mod_count, PSX_LOBBY_MAX_MODS);
    // Index 11 is the last of the 12 packages, so a list cut short would show here.
    EXPECT_STREQ(back.mods[11].id, "pkg.mod-11");
    EXPECT_STREQ(back.mods[11].name, "A \"quoted\" name");
    EXPECT_STREQ(back.mods[11].feats, "hud=scale~2+mode~x,fast");
    EXPECT_EQ(back.mods[11].size, 4000000000u);
    EXPECT_EQ(back.mods[11].builtin, 1);

    // Too small a buffer writes nothing at all.
    EXPECT_EQ(psx_lobby_encode_match_caps(buf, 200, &c), 0);
    // `buf` still held the full document from above, so an empty string shows that a failed call
    // clears it.
    EXPECT_STREQ(buf, "");
}

TEST(MatchCaps, WriterCleansLanguageAndFailsWhole) {
    PsxLobbyMatchCaps c = caps_with_mods(0);
    // Unlike a bad package id, a bad language doesn't fail the record. Characters that aren't
    // allowed are dropped, and if none are left, as with "!?", "en" is written.
    std::snprintf(c.language, sizeof c.language, "en-US!");
    EXPECT_NE(fragment(c).find("\"language\":\"en-US\""), std::string::npos);
    std::snprintf(c.language, sizeof c.language, "!?");
    EXPECT_NE(fragment(c).find("\"language\":\"en\""), std::string::npos);

    struct Case {
        const char* what;
        void (*spoil)(PsxLobbyMatchCaps&);
    };
    // Each case spoils one thing in a record that would otherwise be written. The first fills all
    // 12 places and only then raises the count to 13, so it is the count alone that is refused.
    const Case failing[] = {
        {"13 mods", [](PsxLobbyMatchCaps& x) { x = caps_with_mods(PSX_LOBBY_MAX_MODS); x.mod_count = 13; }},
        {"a forbidden id character", [](PsxLobbyMatchCaps& x) { x.mods[1].id[2] = ' '; }},
        {"an empty id", [](PsxLobbyMatchCaps& x) { x.mods[0].id[0] = '\0'; }},
        {"a forbidden feature character", [](PsxLobbyMatchCaps& x) { x.mods[0].feats[0] = '!'; }},
        {"an unterminated language", [](PsxLobbyMatchCaps& x) { std::memset(x.language, 'e', sizeof x.language); }},
        {"not valid", [](PsxLobbyMatchCaps& x) { x.valid = 0; }},
    };
    for (const Case& f : failing) {
        // A fresh record each time, so no defect carries over into the next case.
        PsxLobbyMatchCaps x = caps_with_mods(2);
        f.spoil(x);
        EXPECT_EQ(fragment(x), "") << f.what;
        // The "x" makes it visible that a refused encode empties the buffer instead of leaving it
        // as it was.
        char buf[16384] = "x";
        EXPECT_EQ(psx_lobby_encode_match_caps(buf, sizeof buf, &x), 0) << f.what;
        EXPECT_STREQ(buf, "") << f.what;
    }
}

TEST(MatchCaps, WriterFingerprintBiosAndRelayParts) {
    PsxLobbyMatchCaps c = caps_with_mods(2);
    // A malformed fingerprint is written as an empty string and doesn't fail the record. With no
    // packages, as below, both the fingerprint and the list are left out.
    std::snprintf(c.mod_plan_fp, sizeof c.mod_plan_fp, "xyz");
    std::string text = fragment(c);
    EXPECT_NE(text.find("\"mod_plan_fp\":\"\",\"mods\":[{"), std::string::npos);
    c.mod_count = 0;
    text = fragment(c);
    EXPECT_EQ(text.find("mod_plan_fp"), std::string::npos);
    EXPECT_EQ(text.find("\"mods\""), std::string::npos);

    // An image name the writer doesn't know empties the CRC as well, although the record still
    // holds 0x00ABCDEF.
    std::snprintf(c.session_bios, sizeof c.session_bios, "other");
    EXPECT_NE(fragment(c).find("\"session_bios\":\"\",\"session_bios_crc\":\"\""), std::string::npos);

    c.relay_host = 1;
    c.relay_via_ice = 1;  // the record's own choice is not what is written
    // The preference outlives this test, so it is read first and put back at the end.
    const int pref = psx_lobby_relay_via_ice_pref();
    psx_lobby_set_relay_via_ice_pref(0);
    // The searched text runs straight from "relay" to "force_input_relay", so it only matches if
    // no "relay_via" was written between them.
    EXPECT_NE(fragment(c).find("\"input_prediction\":10,\"relay\":\"host\",\"force_input_relay\""), std::string::npos);
    psx_lobby_set_relay_via_ice_pref(1);
    const bool via_ice = fragment(c).find("\"relay\":\"host\",\"relay_via\":\"ice\",\"force_input_relay\"") != std::string::npos;
    EXPECT_EQ(via_ice, lobby_host_ice_available() != 0);  // only when this build can run the ICE hub
    psx_lobby_set_relay_via_ice_pref(pref);
}

TEST(MatchCaps, ReaderDefaultsAndClamps) {
    // One text with a different problem in almost every field. The reader settles each on its own:
    // here a bad value is clamped, cut or replaced and leaves the record valid.
    PsxLobbyMatchCaps c = parse(R"({"input_delay":99,"input_prediction":1,"bios_hle":0,"guest_memcard":false,
        "turbo_loads":1,"fast_boot":true,"aspect_num":"x","relay":"host","relay_via":"ice",
        "language":"a-very-long-language-code","session_bios":"vesbios","session_bios_crc":"37157331",
        "mod_plan_fp":"12G4"})");
    EXPECT_EQ(c.valid, 1);
    EXPECT_EQ(c.input_delay, 20);
    EXPECT_EQ(c.input_prediction, 2);
    EXPECT_EQ(c.bios_hle, 1);  // only a literal false clears it
    EXPECT_EQ(c.guest_memcard, 0);
    EXPECT_EQ(c.turbo_loads, 0);  // only a literal true sets it
    EXPECT_EQ(c.fast_boot, 1);
    // A key with the wrong type isn't treated as a missing one: the text "x" reads as 0, while a
    // missing aspect_num gives 4 and the missing aspect_den gives 3.
    EXPECT_EQ(c.aspect_num, 0);
    EXPECT_EQ(c.aspect_den, 3);
    EXPECT_EQ(c.relay_host, 1);
    EXPECT_EQ(c.relay_via_ice, 1);
    // Cut to the first 15 characters, not refused.
    EXPECT_STREQ(c.language, "a-very-long-lan");
    EXPECT_EQ(c.session_bios_crc, 0u);  // only read with the retail image
    EXPECT_STREQ(c.mod_plan_fp, "");

    // An empty object is a valid record made of defaults only.
    c = parse("{}");
    EXPECT_EQ(c.valid, 1);
    EXPECT_EQ(c.bios_hle, 1);
    EXPECT_EQ(c.input_delay, 6);
    EXPECT_EQ(c.input_prediction, 10);
    EXPECT_EQ(c.guest_memcard, 1);
    EXPECT_EQ(c.aspect_num, 4);
}

TEST(MatchCaps, ReaderFailsWholeOnABadMod) {
    // 4294967295 is the largest size 32 bits hold; the case with one more is refused.
    const std::string good = R"({"id":"a.b","ver":"1","name":"n","feats":"","builtin":true,"size":4294967295})";
    struct Case {
        std::string mods;
        int expected;  // mod count, or -1 for a malformed array
    };
    // One bad entry refuses the whole array, even after a good one. An entry needs an `id` of
    // permitted characters, a `size` must be a whole number from 0 to 4294967295, and a name with
    // a control character or of 64 characters is refused, not cut.
    const Case cases[] = {
        {"[" + good + "]", 1},
        {"[]", 0},
        {R"([{"id":"a.b","size":4294967296}])", -1},
        {R"([{"id":"a.b","size":-1}])", -1},
        {R"([{"id":"a.b","size":1.5}])", -1},
        {R"([{"id":"a b"}])", -1},
        {R"([{"ver":"1"}])", -1},
        {R"([{"id":5}])", -1},
        {R"([{"id":"a.b","name":"bell\u0007"}])", -1},
        {"[" + good + ",3]", -1},
        {R"({"id":"a.b"})", -1},
        {"[" + std::string(R"({"id":"a.b","name":")") + std::string(64, 'n') + "\"}]", -1},
    };
    for (const Case& k : cases) {
        const PsxLobbyMatchCaps c = parse(R"({"mods":)" + k.mods + "}");
        EXPECT_EQ(c.valid, k.expected >= 0 ? 1 : 0) << k.mods;
        // A refused array leaves a count of 0, so the good entry read before a bad one isn't
        // counted.
        EXPECT_EQ(c.mod_count, k.expected >= 0 ? k.expected : 0) << k.mods;
    }
    std::string thirteen = "[";
    // Thirteen good entries, one above the limit of 12: the list is refused, not shortened.
    for (int i = 0; i < 13; ++i) thirteen += (i ? "," : "") + good;
    EXPECT_EQ(parse(R"({"mods":)" + thirteen + "]}").valid, 0);

    // A text that is not an object reads as no capabilities.
    EXPECT_EQ(parse("[1]").valid, 0);
    psx_lobby_set_local_match_caps(nullptr);
    // The reset record is not what "{}" reads as: it is not valid and its bios_hle is 0, where the
    // reader gives 1 for both. The input delay of 6 is the same.
    EXPECT_EQ(psx_lobby_match_caps()->valid, 0);
    EXPECT_EQ(psx_lobby_match_caps()->input_delay, 6);
    EXPECT_EQ(psx_lobby_match_caps()->bios_hle, 0);
}

TEST(MatchCaps, DecodeRefusesMissingOrMismatchedFingerprints) {
    PsxLobbyMatchCaps out{};
    // A marker that no failing call may overwrite. It is checked after all four, and before the
    // one call that succeeds and fills `out`.
    out.aspect_num = 77;
    const std::string mod = R"("mods":[{"id":"a.b"}])";
    // With packages in the list the fingerprint must have all 64 digits; 63 refuse the whole
    // decode. The accepted call at the end shows that capital digits count.
    EXPECT_EQ(psx_lobby_decode_match_caps(("{\"match_caps\":{\"mod_plan_fp\":\"" + std::string(63, 'f') + "\"," + mod + "}}").c_str(), &out), 0);
    EXPECT_EQ(psx_lobby_decode_match_caps("{\"v\":1}", &out), 0);
    EXPECT_EQ(psx_lobby_decode_match_caps("{\"match_caps\":[1]}", &out), 0);
    EXPECT_EQ(psx_lobby_decode_match_caps("{\"match_caps\":{", &out), 0);
    EXPECT_EQ(out.aspect_num, 77);
    EXPECT_EQ(psx_lobby_decode_match_caps(("{\"match_caps\":{\"mod_plan_fp\":\"" + std::string(64, 'F') + "\"," + mod + "}}").c_str(), &out), 1);
    EXPECT_EQ(out.mod_count, 1);
}

TEST(MatchCaps, AKeySpelledInAValueIsNotTheKey) {
    // A plain search for the word would stop at the language's value, which comes first; the 4 is
    // only found if keys and values are told apart.
    EXPECT_EQ(parse(R"({"language":"input_delay","input_delay":4})").input_delay, 4);
}

TEST(MatchCaps, NeedModsAndOffers) {
    handle_server_json(
        R"({"op":"error","code":"need_mods","need_mods":[{"id":"x.y","ver":"2"},{"id":"z"}],"can_transfer":true})");
    ASSERT_EQ(psx_lobby_need_mods_count(), 2);
    PsxLobbyModPkg p{};
    // The index counts from 0, so 1 is the second entry and 2 is already past the end, which
    // returns 0. A null output returns 0 too, even for an index that exists.
    EXPECT_EQ(psx_lobby_need_mods_get(1, &p), 1);
    EXPECT_STREQ(p.id, "z");
    EXPECT_EQ(psx_lobby_need_mods_get(2, &p), 0);
    EXPECT_EQ(psx_lobby_need_mods_get(0, nullptr), 0);
    EXPECT_EQ(psx_lobby_need_mods_can_transfer(), 0);
    // The new list replaces the old one even when it can't be read: one bad id leaves 0 entries,
    // not the two from before.
    handle_server_json(R"({"op":"error","code":"need_mods","need_mods":[{"id":"bad id"}]})");
    EXPECT_EQ(psx_lobby_need_mods_count(), 0);
    // Puts one entry back, so the next message has something to clear: an error with another code
    // empties the list.
    handle_server_json(R"({"op":"error","code":"need_mods","need_mods":[{"id":"z"}]})");
    EXPECT_EQ(psx_lobby_need_mods_count(), 1);
    handle_server_json(R"({"op":"error","code":"full"})");
    EXPECT_EQ(psx_lobby_need_mods_count(), 0);

    PsxLobbyModOffer offer{};
    // The setter clamps the count of its copy to 0 to 12, so -3 becomes 0 and 40 becomes 12.
    offer.count = -3;
    psx_lobby_set_mod_offer(&offer);
    EXPECT_EQ(psx_lobby_mod_offer()->count, 0);
    offer.count = 40;
    psx_lobby_set_mod_offer(&offer);
    EXPECT_EQ(psx_lobby_mod_offer()->count, 12);

    PsxLobbyBiosOffer bios{1, 0, 0, 0, 0};
    psx_lobby_set_bios_offer(&bios);
    EXPECT_EQ(psx_lobby_bios_offer()->can_vesbios, 1);
    // Null withdraws the offer.
    psx_lobby_set_bios_offer(nullptr);
    EXPECT_EQ(psx_lobby_bios_offer()->offered, 0);

    // Starts as "x" so that the empty string below shows the call wrote to it even though there
    // was no failure to report.
    char text[8] = "x";
    EXPECT_EQ(psx_lobby_mod_xfer_failed(text, sizeof text), 0);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(psx_lobby_mod_xfer_start(), -1);
}

}  // namespace
