// netplay_host_profile.cpp — capability records, PCAP, offers and the common profile selection.
#include "runtime/netplay/netplay_host_profile.h"

#include <cstring>

#include "runtime/state/psx_sha256.h"
#include "vessik_byte_order.h"

namespace {

// Turns raw host data into checked records, moves them to and from a fixed byte layout, and picks
// the one profile that all participants can run. The static validators come first in nearly every
// public call, so later code can index offers and shift by architecture without further range
// checks. A match runs one way: init, one successful select, then a confirm for each participant,
// until ready reports true. Records, rules and match belong to the caller; the only shared state
// here is constant tables, so equal inputs give equal results on every peer.
constexpr uint32_t kPcapMagic = 0x50414350u;  // "PCAP" as little-endian bytes
constexpr uint8_t kPcapVersion = 1;
constexpr uint64_t kFeatureLimit = 2048;

// Feature bits each architecture code admits.
constexpr uint64_t kArchFeatures[8] = {0, 0x7F, 0x7F, 0x80, 0x80, 0x100, 0x600, 0};

bool all_zero(const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (p[i]) return false;
    return true;
}

// 1..31 characters of a-z 0-9 . _ -, NUL-terminated, the rest of the field zero.
bool id_valid(const char* field) {
    size_t len = 0;
    while (len < 32 && field[len]) {
        const char c = field[len];
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-'))
            return false;
        ++len;
    }
    // Length 32 means no NUL was found inside the field, so such an identifier could not be read
    // as a C string.
    if (len == 0 || len == 32) return false;
    // The zero tail makes equal names equal in all 32 bytes. The memcmp lookups and the digest
    // over the whole field rely on that.
    for (size_t i = len; i < 32; ++i)
        if (field[i]) return false;
    return true;
}

// Exactly one backend bit: 3 is legal as a set in the capability record, but not in a rule entry
// or an offer.
bool single_backend(uint32_t b) { return b == 1 || b == 2; }

bool rule_valid(const PsxHostProfileRule& r) {
    if (!id_valid(r.profile_id) || r.revision == 0 || r.flags > 7) return false;
    // Checked before the loop, because the count bounds the index into the fixed entries array.
    if (r.entry_count < 1 || r.entry_count > PSX_HOST_RULE_ENTRIES) return false;
    if (all_zero(r.qualification_sha256, 32)) return false;
    for (uint32_t i = 0; i < r.entry_count; ++i) {
        const PsxHostRuleEntry& e = r.entries[i];
        if (!single_backend(e.backend) || e.arch_mask < 1 || e.arch_mask > 255) return false;
        if (e.required_features >= kFeatureLimit) return false;
        if ((r.flags & PSX_HOST_RULE_NO_FEATURES) && e.required_features) return false;
        // One entry per backend. With only two legal backend values, a valid rule therefore holds
        // at most two entries.
        for (uint32_t j = 0; j < i; ++j)
            if (r.entries[j].backend == e.backend) return false;
    }
    return true;
}

bool caps_valid(const PsxHostCaps& c) {
    // The architecture bound must come first: the code indexes kArchFeatures below and is a shift
    // count in entry_qualifies.
    if (c.arch > 7 || c.features_known > 1 || c.features >= kFeatureLimit) return false;
    // Unknown features must be sent as zero, so a record cannot carry bits it says were not
    // measured.
    if (!c.features_known && c.features) return false;
    // Example: architecture 2 admits 0x7F, so feature 0x80 leaves 0x80 after masking and the
    // record is refused.
    if (c.features & ~kArchFeatures[c.arch]) return false;
    if (c.compiled_backends < 1 || c.compiled_backends > 3) return false;
    // Available must be a subset of compiled: compiled 1 with available 3 leaves 2 and fails. A
    // negative value fails too, as its high bits lie outside 1..3. Zero passes, but then no offer
    // can be valid.
    if (c.available_backends & ~c.compiled_backends) return false;
    if (c.offer_count > PSX_HOST_MAX_OFFERS || all_zero(c.executable_sha256, 32)) return false;
    for (uint32_t i = 0; i < c.offer_count; ++i) {
        const PsxHostOffer& o = c.offers[i];
        if (!id_valid(o.profile_id) || o.revision == 0 || all_zero(o.qualification_sha256, 32))
            return false;
        if (!single_backend(o.backend) || !(uint32_t(c.available_backends) & o.backend)) return false;
        // A profile may be offered once, so a lookup by identifier finds a single revision and
        // backend.
        for (uint32_t j = 0; j < i; ++j)
            if (std::memcmp(c.offers[j].profile_id, o.profile_id, 32) == 0) return false;
    }
    return true;
}

bool entry_qualifies(const PsxHostCaps& c, const PsxHostRuleEntry& e, uint32_t backend) {
    // The mask has one bit per architecture code: mask 0x04 admits code 2 only.
    if (e.backend != backend || !((e.arch_mask >> c.arch) & 1u)) return false;
    // An entry without requirements accepts a host whose features are unknown; otherwise every
    // required bit must be present, and extra host bits do no harm.
    return e.required_features == 0 ||
           (c.features_known == 1 && (c.features & e.required_features) == e.required_features);
}

bool rule_qualifies(const PsxHostCaps& c, const PsxHostProfileRule& r, uint32_t backend) {
    for (uint32_t i = 0; i < r.entry_count; ++i)
        if (entry_qualifies(c, r.entries[i], backend)) return true;
    return false;
}

// Returns a pointer into the caller's catalogue, valid only as long as that array is.
const PsxHostProfileRule* find_rule(const PsxHostRuleList& list, const char* id) {
    for (uint32_t i = 0; i < list.count; ++i)
        if (std::memcmp(list.rules[i].profile_id, id, 32) == 0) return &list.rules[i];
    return nullptr;
}

// An offer backed by its rule: same revision and hash, backend available, an entry qualifies.
bool offer_backed(const PsxHostCaps& c, const PsxHostOffer& o, const PsxHostProfileRule& r) {
    return o.revision == r.revision &&
           std::memcmp(o.qualification_sha256, r.qualification_sha256, 32) == 0 &&
           (uint32_t(c.available_backends) & o.backend) && rule_qualifies(c, r, o.backend);
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

bool psx_host_hex32_parse(const char* text, uint8_t out[32]) {
    if (!text) return false;
    for (int i = 0; i < 64; ++i) {
        const int v = hex_value(text[i]);  // the terminator stops a short text here
        if (v < 0) return false;
        // The even digit assigns the whole byte and the odd one fills its low half, so `out` needs
        // no clearing: "a5" gives 0xA0, then 0xA5.
        out[i / 2] = uint8_t(i & 1 ? out[i / 2] | v : v << 4);
    }
    return text[64] == '\0';
}

void psx_host_hex32_format(const uint8_t digest[32], char out[65]) {
    static const char kHex[] = "0123456789abcdef";
    for (int i = 0; i < 32; ++i) {
        out[2 * i] = kHex[digest[i] >> 4];
        out[2 * i + 1] = kHex[digest[i] & 15];
    }
    out[64] = '\0';
}

bool psx_host_rule_list_valid(const PsxHostRuleList* list) {
    if (!list || !list->rules || list->count < 1 || list->count > PSX_HOST_MAX_RULES) return false;
    for (uint32_t i = 0; i < list->count; ++i) {
        if (!rule_valid(list->rules[i])) return false;
        for (uint32_t j = 0; j < i; ++j)
            if (std::memcmp(list->rules[j].profile_id, list->rules[i].profile_id, 32) == 0)
                return false;
    }
    return true;
}

extern "C" {

int psx_host_caps_init(PsxHostCaps* caps, const PsxHostCpuInfo* cpu, int32_t compiled_backends,
                       int32_t available_backends, const uint8_t executable_sha256[32]) {
    if (!caps) return 0;
    // Cleared before the inputs are read, so neither `cpu` nor the hash may point into `caps`.
    // This also sets the offer count to zero.
    std::memset(caps, 0, sizeof *caps);
    if (!cpu || !executable_sha256) return 0;
    caps->arch = cpu->arch;
    caps->features_known = cpu->features_known;
    caps->features = cpu->features;
    caps->compiled_backends = compiled_backends;
    caps->available_backends = available_backends;
    std::memcpy(caps->executable_sha256, executable_sha256, 32);
    if (caps_valid(*caps)) return 1;
    std::memset(caps, 0, sizeof *caps);
    return 0;
}

int psx_host_caps_offer(PsxHostCaps* caps, const PsxHostProfileRule* rule, int32_t backend) {
    if (!caps || !rule || !caps_valid(*caps) || !rule_valid(*rule)) return 0;
    if (!(backend & caps->available_backends)) return 0;
    const PsxHostRuleEntry* chosen = nullptr;
    // Entries name a single backend, so a combined value such as 3 may pass the availability test
    // above but matches no entry here.
    for (uint32_t i = 0; i < rule->entry_count && !chosen; ++i)
        if (entry_qualifies(*caps, rule->entries[i], uint32_t(backend))) chosen = &rule->entries[i];
    if (!chosen || caps->offer_count >= PSX_HOST_MAX_OFFERS) return 0;
    // Refused even when the earlier offer names the other backend; a host commits to one backend
    // per profile.
    for (uint32_t i = 0; i < caps->offer_count; ++i)
        if (std::memcmp(caps->offers[i].profile_id, rule->profile_id, 32) == 0) return 0;
    // The record stays valid without a second check: the rule supplied a valid identifier,
    // revision and hash, and the backend is single and available.
    PsxHostOffer& o = caps->offers[caps->offer_count++];
    std::memcpy(o.profile_id, rule->profile_id, 32);
    o.revision = rule->revision;
    o.backend = uint32_t(backend);
    std::memcpy(o.qualification_sha256, rule->qualification_sha256, 32);
    return 1;
}

int psx_host_caps_validate(const PsxHostCaps* caps, const PsxHostRuleList* rules) {
    // Validity only covers the record's own shape; the loop below ties each offer to the
    // catalogue, where a different revision or hash is enough to refuse it.
    if (!caps || !caps_valid(*caps) || !psx_host_rule_list_valid(rules)) return 0;
    for (uint32_t i = 0; i < caps->offer_count; ++i) {
        const PsxHostOffer& o = caps->offers[i];
        const PsxHostProfileRule* r = find_rule(*rules, o.profile_id);
        if (!r || !offer_backed(*caps, o, *r)) return 0;
    }
    return 1;
}

uint32_t psx_host_caps_encode(const PsxHostCaps* caps, uint8_t* out, uint64_t capacity) {
    if (!caps || !caps_valid(*caps)) return 0;
    // Example: two offers take 56 + 2 * 72 = 200 bytes.
    const uint32_t size = PSX_HOST_PCAP_HEADER + PSX_HOST_PCAP_OFFER * caps->offer_count;
    if (!out) return size;
    if (capacity < size) return 0;
    std::memset(out, 0, size);
    vessik_put_le32(out, kPcapMagic);
    out[4] = kPcapVersion;
    // The narrowing casts lose nothing, since caps_valid limits these three values to 7, 1 and 8.
    out[5] = uint8_t(caps->arch);
    out[6] = uint8_t(caps->features_known);
    out[7] = uint8_t(caps->offer_count);
    vessik_put_le64(out + 8, caps->features);
    vessik_put_le32(out + 16, uint32_t(caps->compiled_backends));
    vessik_put_le32(out + 20, uint32_t(caps->available_backends));
    std::memcpy(out + 24, caps->executable_sha256, 32);
    for (uint32_t i = 0; i < caps->offer_count; ++i) {
        uint8_t* p = out + PSX_HOST_PCAP_HEADER + PSX_HOST_PCAP_OFFER * i;
        const PsxHostOffer& o = caps->offers[i];
        std::memcpy(p, o.profile_id, 32);
        vessik_put_le32(p + 32, o.revision);
        vessik_put_le32(p + 36, o.backend);
        std::memcpy(p + 40, o.qualification_sha256, 32);
    }
    return size;
}

int psx_host_caps_decode(PsxHostCaps* out, const uint8_t* data, uint64_t length) {
    if (!out) return 0;
    // Clearing comes before reading, so `data` must not overlap `out`.
    std::memset(out, 0, sizeof *out);
    if (!data || length < PSX_HOST_PCAP_HEADER || length > PSX_HOST_PCAP_MAX) return 0;
    // Only whole offers are accepted: 200 bytes leave 144, which is two offers, and byte 7 must
    // then also say 2. The maximum length above keeps the count within the offers array.
    if ((length - PSX_HOST_PCAP_HEADER) % PSX_HOST_PCAP_OFFER) return 0;
    const uint32_t n = uint32_t((length - PSX_HOST_PCAP_HEADER) / PSX_HOST_PCAP_OFFER);
    if (vessik_le32(data) != kPcapMagic || data[4] != kPcapVersion || data[7] != n) return 0;
    // Built in a local record, so the caller never sees fields that failed validation.
    PsxHostCaps c{};
    c.arch = data[5];
    c.features_known = data[6];
    c.offer_count = n;
    c.features = vessik_le64(data + 8);
    // A wire value above the signed range turns negative here and is refused by the 1..3 test in
    // caps_valid.
    c.compiled_backends = int32_t(vessik_le32(data + 16));
    c.available_backends = int32_t(vessik_le32(data + 20));
    std::memcpy(c.executable_sha256, data + 24, 32);
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t* p = data + PSX_HOST_PCAP_HEADER + PSX_HOST_PCAP_OFFER * i;
        PsxHostOffer& o = c.offers[i];
        std::memcpy(o.profile_id, p, 32);
        o.revision = vessik_le32(p + 32);
        o.backend = vessik_le32(p + 36);
        std::memcpy(o.qualification_sha256, p + 40, 32);
    }
    if (!caps_valid(c)) return 0;
    *out = c;
    return 1;
}

void psx_host_match_init(PsxHostMatch* match) {
    if (match) std::memset(match, 0, sizeof *match);
}

int psx_host_match_select(PsxHostMatch* match, const PsxHostCaps* participants, uint32_t count,
                          const PsxHostRuleList* rules, const uint8_t session_value[32]) {
    if (!match) return 0;
    // One selection per match; only psx_host_match_init makes it usable again. The results 0, -1
    // and -2 leave the match untouched, so select may be called again after them.
    if (match->selected || match->failed) return -3;
    if (count < 2 || count > 9 || !participants || !session_value || all_zero(session_value, 32))
        return 0;
    if (!psx_host_rule_list_valid(rules)) return 0;
    // Must precede the offer loops, which trust each record's offer count.
    for (uint32_t i = 0; i < count; ++i)
        if (!caps_valid(participants[i])) return 0;
    // Comparing with the first record is enough to prove all hashes equal, and lets the digest
    // below use that one hash for everybody.
    for (uint32_t i = 1; i < count; ++i)
        if (std::memcmp(participants[i].executable_sha256, participants[0].executable_sha256, 32))
            return -2;

    const PsxHostProfileRule* best = nullptr;
    for (uint32_t r = 0; r < rules->count; ++r) {
        const PsxHostProfileRule& rule = rules->rules[r];
        bool common = true;
        for (uint32_t i = 0; i < count && common; ++i) {
            const PsxHostCaps& c = participants[i];
            const PsxHostOffer* offer = nullptr;
            for (uint32_t k = 0; k < c.offer_count && !offer; ++k)
                if (std::memcmp(c.offers[k].profile_id, rule.profile_id, 32) == 0) offer = &c.offers[k];
            // Each participant is tested with the backend of its own offer, so peers on different
            // backends can share a profile whose rule has an entry for both.
            common = offer && offer_backed(c, *offer, rule);
        }
        if (!common) continue;
        // Highest priority wins and the smaller identifier breaks a tie, so catalogue order has no
        // effect: "b" at 5, "a" at 5 and "c" at 9 give "c"; without "c", "a" wins.
        if (!best || rule.priority > best->priority ||
            (rule.priority == best->priority &&
             std::memcmp(rule.profile_id, best->profile_id, 32) < 0))
            best = &rule;
    }
    if (!best) return -1;

    static const char kDomain[] = "psx-qualified-host-profile-v1";
    uint8_t tail[12];
    // Written as little-endian bytes so that the hash input does not depend on the host's byte
    // order.
    vessik_put_le32(tail, best->revision);
    vessik_put_le32(tail + 4, best->flags);
    vessik_put_le32(tail + 8, count);
    hvmod_sha256_ctx ctx;
    psx_sha256_init(&ctx);
    // The terminating NUL is left out. Every part has a fixed width, so the order and sizes below
    // are an agreement between peers: changing either gives a different digest and confirmation
    // fails.
    psx_sha256_update(&ctx, kDomain, sizeof kDomain - 1);
    // Binds the digest to this session; the same profile chosen under another session value gives
    // another digest.
    psx_sha256_update(&ctx, session_value, 32);
    psx_sha256_update(&ctx, participants[0].executable_sha256, 32);
    psx_sha256_update(&ctx, best->profile_id, 32);
    psx_sha256_update(&ctx, tail, sizeof tail);
    psx_sha256_update(&ctx, best->qualification_sha256, 32);
    psx_sha256_final(&ctx, match->digest);

    std::memcpy(match->profile_id, best->profile_id, 32);
    match->revision = best->revision;
    match->flags = best->flags;
    std::memcpy(match->qualification_sha256, best->qualification_sha256, 32);
    match->selected = 1;
    match->peer_count = int32_t(count);
    // No participant counts as confirmed yet, the local one included; each bit has to come through
    // psx_host_match_confirm.
    match->confirmed_mask = 0;
    return 1;
}

int psx_host_match_confirm(PsxHostMatch* match, uint32_t participant, const uint8_t digest[32]) {
    if (!match || !digest || !match->selected || match->failed) return 0;
    // An index out of range is refused without failing the match, and it keeps the shift below
    // within bits 0..8.
    if (participant >= uint32_t(match->peer_count)) return 0;
    // A wrong digest fails the match even if this participant confirmed earlier, and a later
    // correct one is refused. Repeating a correct digest changes nothing.
    if (std::memcmp(digest, match->digest, 32) != 0) {
        match->failed = 1;
        return 0;
    }
    match->confirmed_mask |= 1u << participant;
    return 1;
}

int psx_host_match_ready(const PsxHostMatch* match) {
    if (!match || !match->selected || match->failed) return 0;
    if (match->peer_count < 2 || match->peer_count > 9) return 0;
    // Example: three peers need mask 7; with 5 set, participant 1 is still missing and the match
    // is not ready.
    const uint32_t all = (1u << match->peer_count) - 1;
    return (match->confirmed_mask & all) == all ? 1 : 0;
}

int psx_host_required_content_identity(const char* content_hex, const uint8_t executable_sha256[32],
                                       char out[65]) {
    if (!out) return 0;
    uint8_t content[32];
    // Parsed before anything is written: `out` may be the input text.
    if (!executable_sha256 || all_zero(executable_sha256, 32) ||
        !psx_host_hex32_parse(content_hex, content)) {
        out[0] = '\0';
        return 0;
    }
    static const char kDomain[] = "psx-required-hostgate-v1";
    uint8_t digest[32];
    hvmod_sha256_ctx ctx;
    psx_sha256_init(&ctx);
    psx_sha256_update(&ctx, kDomain, sizeof kDomain - 1);
    // The parsed bytes are hashed, not the text, so upper-case and lower-case input give the same
    // identity.
    psx_sha256_update(&ctx, content, 32);
    psx_sha256_update(&ctx, executable_sha256, 32);
    psx_sha256_final(&ctx, digest);
    psx_host_hex32_format(digest, out);
    return 1;
}

}  // extern "C"
