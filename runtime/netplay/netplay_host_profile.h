// netplay_host_profile.h — host capability records, their PCAP wire form, and the common selection
// of a qualified host simulation profile.
//
// Rollback only works when every peer simulates bit for bit alike, so a title ships a catalogue of
// host profiles qualified on certain architectures, CPU features and backends. Each peer describes
// its host in a `PsxHostCaps` (CPU, backends, executable hash, the catalogue profiles it may run),
// the records travel in the PCAP form through the host start gate, every peer runs the same
// selection over all records and proves by a digest that it picked the same profile.
//
// Start-up builds and offers the local record; the netplay registration validates it; the gate
// encodes, decodes, selects and confirms. Plain computation over caller-owned records, main thread;
// nothing is logged, every call answers with its result code.
#pragma once

#include <cstdint>

extern "C" {

enum {
    PSX_HOST_MAX_OFFERS = 8,
    PSX_HOST_MAX_RULES = 8,
    PSX_HOST_RULE_ENTRIES = 4,
    PSX_HOST_PCAP_HEADER = 56,
    PSX_HOST_PCAP_OFFER = 72,
    PSX_HOST_PCAP_MAX = PSX_HOST_PCAP_HEADER + PSX_HOST_PCAP_OFFER * PSX_HOST_MAX_OFFERS,
};

// Rule flags.
enum {
    PSX_HOST_RULE_NO_FEATURES = 1u,  // needs no measured CPU features
    PSX_HOST_RULE_LOOPBACK = 2u,     // only for a direct run of two processes on 127.0.0.1
    PSX_HOST_RULE_OBSERVERS = 4u,    // observers may take part
};

// The host CPU: architecture code 0..7 (this program reports 2, x86-64) and its feature bits
// (0..6 SSE2..AVX-512F, 7 NEON, 8 AltiVec, 9..10 LSX/LASX).
struct PsxHostCpuInfo {
    uint32_t arch;
    uint32_t features_known;
    uint64_t features;
};

struct PsxHostOffer {
    char profile_id[32];
    uint32_t revision;
    uint32_t backend;
    uint8_t qualification_sha256[32];
};

// The capability record of one host; its first three fields are a `PsxHostCpuInfo`.
struct PsxHostCaps {
    uint32_t arch;
    uint32_t features_known;
    uint64_t features;
    int32_t compiled_backends;
    int32_t available_backends;
    uint32_t offer_count;
    uint8_t executable_sha256[32];
    PsxHostOffer offers[PSX_HOST_MAX_OFFERS];
};

struct PsxHostRuleEntry {
    uint32_t backend;
    uint32_t arch_mask;
    uint64_t required_features;
};

// One catalogue entry as a title hands it out (the layout is fixed: game modules fill it).
struct PsxHostProfileRule {
    char profile_id[32];
    uint32_t revision;
    uint32_t priority;
    uint32_t flags;
    uint32_t entry_count;
    uint8_t qualification_sha256[32];
    PsxHostRuleEntry entries[PSX_HOST_RULE_ENTRIES];
};

struct PsxHostRuleList {
    const PsxHostProfileRule* rules;
    uint32_t count;
};

struct PsxHostMatch {
    char profile_id[32];
    uint32_t revision;
    uint32_t flags;
    uint8_t qualification_sha256[32];
    uint8_t digest[32];
    int32_t selected;
    int32_t failed;
    int32_t peer_count;
    uint32_t confirmed_mask;
};

// 1 and a valid record without offers; 0 with the record zeroed (also for null CPU record or hash).
int psx_host_caps_init(PsxHostCaps* caps, const PsxHostCpuInfo* cpu, int32_t compiled_backends,
                       int32_t available_backends, const uint8_t executable_sha256[32]);
// Adds `rule` as an offer for `backend` when the host qualifies; 1 added, 0 unchanged.
int psx_host_caps_offer(PsxHostCaps* caps, const PsxHostProfileRule* rule, int32_t backend);
// 1 when the record is valid and every offer is backed by a rule the host qualifies for.
int psx_host_caps_validate(const PsxHostCaps* caps, const PsxHostRuleList* rules);
// The PCAP size written (or that would be written, for a null buffer); 0 for an invalid record or
// a capacity too small.
uint32_t psx_host_caps_encode(const PsxHostCaps* caps, uint8_t* out, uint64_t capacity);
// 1 and the decoded valid record; 0 with `out` zeroed.
int psx_host_caps_decode(PsxHostCaps* out, const uint8_t* data, uint64_t length);

void psx_host_match_init(PsxHostMatch* match);
// 1 selected; 0 bad input; -1 no common profile; -2 executable hashes differ; -3 the match already
// holds a selection or has failed.
int psx_host_match_select(PsxHostMatch* match, const PsxHostCaps* participants, uint32_t count,
                          const PsxHostRuleList* rules, const uint8_t session_value[32]);
// 1 when `digest` equals the selection digest (participant's bit set); a differing digest marks
// the match failed for good.
int psx_host_match_confirm(PsxHostMatch* match, uint32_t participant, const uint8_t digest[32]);
int psx_host_match_ready(const PsxHostMatch* match);

// The content identity bound to the executable: 64 lower-case hex digits and NUL, or 0 with an
// empty output. `out` may be the same buffer as `content_hex`.
int psx_host_required_content_identity(const char* content_hex, const uint8_t executable_sha256[32],
                                       char out[65]);

}  // extern "C"

// Shared with the host gate: a valid rule list (1..8 valid rules, distinct identifiers).
bool psx_host_rule_list_valid(const PsxHostRuleList* rules);
// Shared with the content negotiation: a 32-byte digest as text. Parsing takes exactly 64 hex
// digits of either case (false otherwise, `out` then unspecified); formatting writes 64 lower-case
// digits and NUL.
bool psx_host_hex32_parse(const char* text, uint8_t out[32]);
void psx_host_hex32_format(const uint8_t digest[32], char out[65]);
