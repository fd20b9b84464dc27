// Host capability records: validity, offers, the PCAP form, the common selection and the required
// content identity.
#include <gtest/gtest.h>

#include <vector>

#include "runtime/netplay/netplay_host_profile.h"
#include "tests/netplay/host_fixture.h"

using namespace host_test;

namespace {

// Compares raw bytes, padding included, so a refused record passes only when the whole struct was
// cleared and not just its named fields.
bool all_zero(const PsxHostCaps& c) {
    const auto* p = reinterpret_cast<const uint8_t*>(&c);
    for (size_t i = 0; i < sizeof c; ++i)
        if (p[i]) return false;
    return true;
}

// Rows with ok 1 must give a record with no offers yet; rows with ok 0 must return 0 and leave the
// record zeroed.
TEST(HostCaps, InitChecksEveryFieldRule) {
    struct Case {
        const char* what;
        PsxHostCpuInfo cpu;
        // Bit masks, where the available backends must be a subset of the compiled ones. Compiled
        // 3 with available 1 passes; compiled 2 with available 3 fails, because bit 0 was never
        // compiled in.
        int32_t compiled, available;
        // Repeated over all 32 bytes of the hash, so 0x00 gives the all-zero hash, which is
        // refused.
        uint8_t exe;
        int ok;
    } cases[] = {
        {"x86-64 with SSE..AVX-512F", {2, 1, 0x7F}, 2, 2, 0xE1, 1},
        {"features unknown", {2, 0, 0}, 3, 1, 0xE1, 1},
        {"no backend available", {2, 1, 0x01}, 2, 0, 0xE1, 1},
        {"NEON bit on x86-64", {2, 1, 0x80}, 2, 2, 0xE1, 0},
        {"bits while features unknown", {2, 0, 0x01}, 2, 2, 0xE1, 0},
        {"NEON on 64-bit ARM", {4, 1, 0x80}, 2, 2, 0xE1, 1},
        {"feature bit 11", {6, 1, 0x800}, 2, 2, 0xE1, 0},
        {"architecture 8", {8, 0, 0}, 2, 2, 0xE1, 0},
        {"features_known 2", {2, 2, 0}, 2, 2, 0xE1, 0},
        {"no compiled backend", {2, 1, 1}, 0, 0, 0xE1, 0},
        {"compiled mask 4", {2, 1, 1}, 4, 4, 0xE1, 0},
        {"available not compiled", {2, 1, 1}, 2, 3, 0xE1, 0},
        {"zero executable hash", {2, 1, 1}, 2, 2, 0x00, 0},
    };
    for (const Case& c : cases) {
        uint8_t hash[32];
        fill(hash, 32, c.exe);
        PsxHostCaps caps;
        // Start from junk, so that the zeros after a refusal and the zero offer count after a
        // success must have been written by the call itself.
        fill(reinterpret_cast<uint8_t*>(&caps), sizeof caps, 0xCC);
        EXPECT_EQ(psx_host_caps_init(&caps, &c.cpu, c.compiled, c.available, hash), c.ok) << c.what;
        if (!c.ok) EXPECT_TRUE(all_zero(caps)) << c.what;
        else EXPECT_EQ(caps.offer_count, 0u) << c.what;
    }
    PsxHostCaps caps;
    // One nonzero byte is enough for a valid hash, which leaves the null pointer as the sole
    // reason for each refusal below.
    uint8_t hash[32] = {1};
    PsxHostCpuInfo cpu{2, 0, 0};
    EXPECT_EQ(psx_host_caps_init(&caps, nullptr, 2, 2, hash), 0);
    EXPECT_EQ(psx_host_caps_init(&caps, &cpu, 2, 2, nullptr), 0);
    EXPECT_EQ(psx_host_caps_init(nullptr, &cpu, 2, 2, hash), 0);
}

TEST(HostCaps, RuleListValidity) {
    struct Case {
        const char* what;
        const char* id;  // written over the whole field (no terminator beyond 31 characters)
        size_t id_len;
        uint32_t flags;
        uint64_t required;
        uint32_t entry_count;
        bool ok;
    } cases[] = {
        {"plain", "wkrt.x86_64.enhanced", 20, 0, 0, 1, true},
        {"31 characters", "abcdefghijklmnopqrstuvwxyz01234", 31, 0, 0, 1, true},
        {"32 characters", "abcdefghijklmnopqrstuvwxyz012345", 32, 0, 0, 1, false},
        {"empty", "", 0, 0, 0, 1, false},
        {"upper case", "Wkrt", 4, 0, 0, 1, false},
        {"space", "a b", 3, 0, 0, 1, false},
        {"flags 8", "a", 1, 8, 0, 1, false},
        {"no-features flag with requirements", "a", 1, 1, 0x01, 1, false},
        {"requirements without the flag", "a", 1, 0, 0x3F, 1, true},
        {"feature bit 11", "a", 1, 0, 0x800, 1, false},
        {"no entries", "a", 1, 0, 0, 0, false},
        {"five entries", "a", 1, 0, 0, 5, false},
    };
    for (const Case& c : cases) {
        PsxHostProfileRule r = rule("x");
        // The copy below brings no terminator along, and bytes left over from the old name would
        // make the identifier invalid, so the field is cleared first.
        std::memset(r.profile_id, 0, 32);
        std::memcpy(r.profile_id, c.id, c.id_len);
        r.flags = c.flags;
        r.entries[0].required_features = c.required;
        r.entry_count = c.entry_count;
        // Reached by the five-entry row alone. The second entry gets a backend of its own, so it
        // does not repeat the first one's.
        if (c.entry_count > 1) r.entries[1] = {1, 0x04, 0};
        const PsxHostRuleList list{&r, 1};
        EXPECT_EQ(psx_host_rule_list_valid(&list), c.ok) << c.what;
    }
    PsxHostProfileRule garbage = rule("abc");
    // The name ends at index 3 and a string function would stop there, so the validity check has
    // to look at the whole 32-byte field.
    garbage.profile_id[5] = 'x';  // a byte after the terminator
    PsxHostRuleList list{&garbage, 1};
    EXPECT_FALSE(psx_host_rule_list_valid(&list));

    PsxHostProfileRule twins[2] = {rule("same"), rule("same")};
    list = {twins, 2};
    EXPECT_FALSE(psx_host_rule_list_valid(&list));
    PsxHostProfileRule two_backends = rule("b");
    two_backends.entry_count = 2;
    // The entry admits only architecture bit 0x10, but that does not excuse the repeat: a backend
    // may appear in one entry of a rule at most.
    two_backends.entries[1] = {2, 0x10, 0};
    list = {&two_backends, 1};
    EXPECT_FALSE(psx_host_rule_list_valid(&list)) << "the same backend twice";
    list = {twins, 0};
    EXPECT_FALSE(psx_host_rule_list_valid(&list));
}

// An offer needs an available backend and an entry for that backend which admits the host's
// architecture and whose required features are all known to be present. A refused offer leaves the
// count as it was.
TEST(HostCaps, OffersNeedAQualifyingEntry) {
    PsxHostCaps c = caps();
    const PsxHostProfileRule plain = rule("plain");
    EXPECT_EQ(psx_host_caps_offer(&c, &plain, 2), 1);
    EXPECT_EQ(psx_host_caps_offer(&c, &plain, 2), 0) << "the same rule twice";
    EXPECT_EQ(c.offer_count, 1u);

    // Bit n of the mask admits architecture n: 0x10 is bit 4, 64-bit ARM, while this host is
    // architecture 2 and needs 0x04.
    const PsxHostProfileRule arm = rule("arm", 100, 0x10);
    // Differs from the avx2 rule below only in name and feature bit. The host has 0x20 but not
    // 0x40, so this one is refused and that one accepted.
    const PsxHostProfileRule avx512 = rule("avx512", 100, 0x04, 0, 0x40);
    const PsxHostProfileRule avx2 = rule("avx2", 100, 0x04, 0, 0x20);
    PsxHostProfileRule backend1 = rule("backend1");
    backend1.entries[0].backend = 1;
    EXPECT_EQ(psx_host_caps_offer(&c, &arm, 2), 0) << "architecture not admitted";
    EXPECT_EQ(psx_host_caps_offer(&c, &avx512, 2), 0) << "feature missing";
    EXPECT_EQ(psx_host_caps_offer(&c, &backend1, 2), 0) << "no entry for the backend";
    EXPECT_EQ(psx_host_caps_offer(&c, &plain, 1), 0) << "backend not available";
    EXPECT_EQ(psx_host_caps_offer(&c, &avx2, 2), 1);

    // With features_known 0 the empty feature word means unknown. A rule that requires a feature
    // cannot qualify, while one that requires none still does.
    PsxHostCpuInfo unknown{2, 0, 0};
    PsxHostCaps u{};
    psx_host_caps_init(&u, &unknown, 2, 2, c.executable_sha256);
    EXPECT_EQ(psx_host_caps_offer(&u, &avx2, 2), 0) << "features unknown";
    EXPECT_EQ(psx_host_caps_offer(&u, &plain, 2), 1);

    PsxHostCaps full = caps();
    std::vector<PsxHostProfileRule> nine;
    // The names r0 to r8 are all different, so the ninth is turned away because the record is full
    // and not as a duplicate.
    for (int i = 0; i < 9; ++i) nine.push_back(rule(("r" + std::to_string(i)).c_str()));
    for (int i = 0; i < 8; ++i) EXPECT_EQ(psx_host_caps_offer(&full, &nine[size_t(i)], 2), 1);
    EXPECT_EQ(psx_host_caps_offer(&full, &nine[8], 2), 0) << "a ninth offer";
    EXPECT_EQ(full.offer_count, 8u);
}

// Every offer must find a rule of the same identifier, revision and qualification hash in the
// list. The altered records below are copies of the valid one, so each breaks in a single place.
TEST(HostCaps, ValidateAgainstTheCatalogue) {
    PsxHostProfileRule rules[2] = {rule("one"), rule("two")};
    const PsxHostRuleList list{rules, 2};
    PsxHostCaps c = caps_offering(rules, 2);
    EXPECT_EQ(psx_host_caps_validate(&c, &list), 1);
    const PsxHostCaps none = caps();
    EXPECT_EQ(psx_host_caps_validate(&none, &list), 1) << "no offers";

    // Same array but a count of 1, so the offer of "two" has no rule to match.
    const PsxHostRuleList only_one{rules, 1};
    EXPECT_EQ(psx_host_caps_validate(&c, &only_one), 0) << "offer without its rule";
    PsxHostCaps bumped = c;
    bumped.offers[1].revision = 2;
    EXPECT_EQ(psx_host_caps_validate(&bumped, &list), 0) << "revision differs";
    PsxHostCaps rehashed = c;
    rehashed.offers[0].qualification_sha256[3] ^= 1;
    EXPECT_EQ(psx_host_caps_validate(&rehashed, &list), 0) << "qualification hash differs";
    PsxHostCaps twin = c;
    std::memcpy(twin.offers[1].profile_id, twin.offers[0].profile_id, 32);
    EXPECT_EQ(psx_host_caps_validate(&twin, &list), 0) << "the same identifier twice";
    EXPECT_EQ(psx_host_caps_validate(&c, nullptr), 0);
}

TEST(HostCaps, PcapRoundTripAndSizes) {
    PsxHostProfileRule rules[3] = {rule("c.rule"), rule("a.rule"), rule("b.rule")};
    const PsxHostCaps c = caps_offering(rules, 3);
    ASSERT_EQ(c.offer_count, 3u);
    // A null buffer of size 0 asks for the length: a 56-byte header plus 72 bytes per offer, here
    // 56 + 216 = 272.
    EXPECT_EQ(psx_host_caps_encode(&c, nullptr, 0), 56u + 72u * 3);
    std::vector<uint8_t> buf(56 + 72 * 3);
    EXPECT_EQ(psx_host_caps_encode(&c, buf.data(), buf.size() - 1), 0u) << "one byte short";
    ASSERT_EQ(psx_host_caps_encode(&c, buf.data(), buf.size()), buf.size());
    EXPECT_EQ(std::memcmp(buf.data(), "PCAP", 4), 0);
    EXPECT_EQ(buf[4], 1);
    EXPECT_EQ(buf[7], 3);
    // The offers were added as c, a, b. An encoder that sorted them would put a.rule at byte 56,
    // where the first offer starts.
    EXPECT_EQ(std::memcmp(buf.data() + 56, "c.rule", 6), 0) << "offers keep their order";

    PsxHostCaps back;
    ASSERT_EQ(psx_host_caps_decode(&back, buf.data(), buf.size()), 1);
    // The comparison covers the full struct, so decoding must also set the unused offer slots and
    // not just the three in use.
    EXPECT_EQ(std::memcmp(&back, &c, sizeof c), 0);

    PsxHostCaps bad = c;
    // The NEON bit is not allowed on this architecture. The record is checked even when only the
    // length is asked for.
    bad.features = 0x80;
    EXPECT_EQ(psx_host_caps_encode(&bad, nullptr, 0), 0u) << "invalid record";
}

TEST(HostCaps, DecodeRefusesMalformedRecords) {
    PsxHostProfileRule r = rule("one");
    const PsxHostCaps c = caps_offering(&r, 1);
    std::vector<uint8_t> good(56 + 72);
    ASSERT_EQ(psx_host_caps_encode(&c, good.data(), good.size()), good.size());
    struct Case {
        const char* what;
        // The length handed to the decoder, kept apart from the size of the buffer behind it.
        size_t length;
        size_t at;
        uint8_t value;
    } cases[] = {
        {"one byte short", good.size() - 1, 0, 'P'},
        {"header only with n 1", 56, 0, 'P'},
        {"version 2", good.size(), 4, 2},
        {"n 9", good.size(), 7, 9},
        {"n 0 for one offer", good.size(), 7, 0},
        {"bad magic", good.size(), 0, 'Q'},
        {"NEON bit on x86-64", good.size(), 8, 0x80},
        {"offer backend 3", good.size(), 56 + 36, 3},
        {"offer revision 0", good.size(), 56 + 32, 0},
    };
    for (const Case& k : cases) {
        std::vector<uint8_t> data = good;
        // Leaves at least 8 spare bytes behind the record, so a decoder that reads past a short
        // length stays inside the buffer and the test fails on its result instead.
        data.resize(std::max(data.size(), k.length) + 8);
        // The two rows about length write 'P' over the 'P' already there, so their bytes stay
        // intact and only the length is wrong.
        data[k.at] = k.value;
        // The revision takes four bytes and the row sets just one of them; the other three are
        // cleared so that the whole value is 0.
        if (k.what == std::string("offer revision 0")) data[56 + 33] = data[56 + 34] = data[56 + 35] = 0;
        PsxHostCaps out;
        fill(reinterpret_cast<uint8_t*>(&out), sizeof out, 0xAA);
        EXPECT_EQ(psx_host_caps_decode(&out, data.data(), k.length), 0) << k.what;
        EXPECT_TRUE(all_zero(out)) << k.what;
    }
    EXPECT_EQ(psx_host_caps_decode(nullptr, good.data(), good.size()), 0);
}

// Selection over two hosts offering every rule they qualify for.
struct Selection {
    std::vector<PsxHostProfileRule> rules;
    PsxHostCaps hosts[2];
    // Must start zeroed: once a selection has succeeded, another run on the same match returns -3,
    // so each scenario uses its own Selection.
    PsxHostMatch match{};
    uint8_t session[32];
    Selection() { fill(session, 32, 0x5A); }
    // Rebuilds both hosts from the rules and so overwrites hosts set by hand. Tests in which the
    // hosts differ fill them and call run() instead.
    int select() {
        hosts[0] = caps_offering(rules.data(), uint32_t(rules.size()));
        hosts[1] = caps_offering(rules.data(), uint32_t(rules.size()));
        return run();
    }
    // Returns 1 when a rule was selected, 0 for bad input, -1 when the offers share no usable
    // rule, -2 when the executable hashes differ and -3 when the match was used before.
    int run() {
        const PsxHostRuleList list{rules.data(), uint32_t(rules.size())};
        return psx_host_match_select(&match, hosts, 2, &list, session);
    }
};

TEST(HostCaps, SelectionPrefersPriorityThenTheSmallerName) {
    Selection tie;
    // The expected winner sits in the middle, so taking the first or the last of equal priorities
    // would fail.
    tie.rules = {rule("zeta", 100), rule("alpha", 100), rule("mid", 100)};
    ASSERT_EQ(tie.select(), 1);
    EXPECT_EQ(id_of(tie.match.profile_id), "alpha");
    EXPECT_EQ(tie.match.peer_count, 2);
    EXPECT_EQ(tie.match.confirmed_mask, 0u);

    Selection ranked;
    // By name alone alpha would win, so this shows that priority 100 against 50 is weighed before
    // the name.
    ranked.rules = {rule("alpha", 50), rule("zeta", 100)};
    ASSERT_EQ(ranked.select(), 1);
    EXPECT_EQ(id_of(ranked.match.profile_id), "zeta");
    Selection reversed;
    reversed.rules = {rule("zeta", 100), rule("alpha", 50)};
    ASSERT_EQ(reversed.select(), 1);
    EXPECT_EQ(id_of(reversed.match.profile_id), "zeta");
    EXPECT_EQ(std::memcmp(ranked.match.digest, reversed.match.digest, 32), 0)
        << "the digest names the selection, not the catalogue order";

    Selection other_session;
    other_session.rules = ranked.rules;
    // A single flipped bit in the session value, with the same rules and the same winner, must
    // change the digest; a digest from one session therefore does not fit another.
    other_session.session[0] ^= 1;
    ASSERT_EQ(other_session.select(), 1);
    EXPECT_NE(std::memcmp(ranked.match.digest, other_session.match.digest, 32), 0);
}

TEST(HostCaps, SelectionRefusals) {
    Selection revision;
    revision.rules = {rule("only")};
    revision.hosts[0] = caps_offering(revision.rules.data(), 1);
    PsxHostProfileRule newer = rule("only", 100, 0x04, 0, 0, 2);
    revision.hosts[1] = caps_offering(&newer, 1);
    EXPECT_EQ(revision.run(), -1) << "an offer of revision 2 against revision 1";

    Selection artifact;
    artifact.rules = {rule("only")};
    artifact.hosts[0] = caps_offering(artifact.rules.data(), 1, 0xE1);
    // If offers were compared first, the empty list would give -1 and hide the differing
    // executables.
    artifact.hosts[1] = caps(0xE2);  // no offers at all: the hash is checked first
    EXPECT_EQ(artifact.run(), -2);

    Selection input;
    input.rules = {rule("only")};
    fill(input.session, 32, 0);
    EXPECT_EQ(input.select(), 0) << "zero session value";
    const PsxHostRuleList list{input.rules.data(), 1};
    // A valid session value again, so that the host count is the only thing wrong in the two calls
    // below.
    fill(input.session, 32, 1);
    EXPECT_EQ(psx_host_match_select(&input.match, input.hosts, 1, &list, input.session), 0);
    // The array holds two records, so a count of 10 must be refused before any record beyond them
    // is read.
    EXPECT_EQ(psx_host_match_select(&input.match, input.hosts, 10, &list, input.session), 0);
}

TEST(HostCaps, ConfirmationsAndThePoisonedMatch) {
    Selection s;
    s.rules = {rule("only")};
    ASSERT_EQ(s.select(), 1);
    EXPECT_EQ(psx_host_match_ready(&s.match), 0);
    EXPECT_EQ(psx_host_match_confirm(&s.match, 0, s.match.digest), 1);
    // An index out of range is refused without harm to the match: participant 1 can still confirm
    // below and make it ready.
    EXPECT_EQ(psx_host_match_confirm(&s.match, 2, s.match.digest), 0) << "no third participant";
    EXPECT_EQ(psx_host_match_ready(&s.match), 0);
    EXPECT_EQ(psx_host_match_confirm(&s.match, 1, s.match.digest), 1);
    EXPECT_EQ(psx_host_match_ready(&s.match), 1);
    EXPECT_EQ(s.run(), -3) << "already selected";

    Selection poisoned;
    poisoned.rules = {rule("only")};
    ASSERT_EQ(poisoned.select(), 1);
    uint8_t wrong[32];
    std::memcpy(wrong, poisoned.match.digest, 32);
    // One bit in the last byte, so a comparison that covers only part of the digest would miss it.
    wrong[31] ^= 1;
    // A wrong digest spoils the match for good. Correct digests from either participant are
    // refused afterwards, it never becomes ready, and selecting again gives -3, so a new attempt
    // needs a new match.
    EXPECT_EQ(psx_host_match_confirm(&poisoned.match, 1, wrong), 0);
    EXPECT_EQ(psx_host_match_confirm(&poisoned.match, 0, poisoned.match.digest), 0);
    EXPECT_EQ(psx_host_match_confirm(&poisoned.match, 1, poisoned.match.digest), 0);
    EXPECT_EQ(psx_host_match_ready(&poisoned.match), 0);
    EXPECT_EQ(poisoned.run(), -3);
}

TEST(HostCaps, RequiredContentIdentity) {
    uint8_t exe[32];
    fill(exe, 32, 0xE1);
    const std::string lower(64, 'a');
    // The same hash in the other letter case must give the same identity, or two hosts that write
    // it differently would not agree.
    const std::string upper(64, 'A');
    char a[65], b[65];
    ASSERT_EQ(psx_host_required_content_identity(lower.c_str(), exe, a), 1);
    ASSERT_EQ(psx_host_required_content_identity(upper.c_str(), exe, b), 1);
    EXPECT_STREQ(a, b);
    EXPECT_EQ(std::strlen(a), 64u);
    for (char c : std::string(a)) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'));

    char in_place[65];
    std::memcpy(in_place, lower.c_str(), 65);
    // Input and output are the same buffer, so the text must be read completely before the first
    // output character is written.
    ASSERT_EQ(psx_host_required_content_identity(in_place, exe, in_place), 1);
    EXPECT_STREQ(in_place, a);

    // One digit short, one too many, and the right length with a last character that is not
    // hexadecimal.
    for (const std::string& bad : {std::string(63, 'a'), std::string(65, 'a'), std::string(63, 'a') + "g"}) {
        // Filled beforehand, so the empty string after a refusal must come from the call.
        char out[65] = "x";
        EXPECT_EQ(psx_host_required_content_identity(bad.c_str(), exe, out), 0) << bad;
        EXPECT_STREQ(out, "");
    }
    uint8_t zero[32] = {};
    char out[65] = "x";
    EXPECT_EQ(psx_host_required_content_identity(lower.c_str(), zero, out), 0);
    EXPECT_STREQ(out, "");
}

}  // namespace
