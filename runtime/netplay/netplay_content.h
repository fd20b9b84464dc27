// netplay_content.h — content identity negotiation, the host start gate's pump, and the host
// profile registration of start-up.
//
// Before any frame is admitted every participant must run the same content. Each side's 32-byte
// content identity travels in four parts ("PMD1") over the session's rollback-sync messages of
// sub-kind 4; the pump tracks which seats showed a matching identity and which saw everyone, and
// reports a mismatch once. The same pump drives the host start gate (its packets share sub-kind
// 4) and holds back other rollback-sync traffic while the gate is closed.
//
// Start-up registers the local host capability record and the title's rules once
// (`psx_netplay_host_profile_register`); the netplay start binds the session
// (`np_content_start`), which also arms the gate when a profile is registered; the session pump
// calls `np_content_pump`. Main thread only.
#pragma once

#include <cstdint>

#include "runtime/netplay/netplay_config.h"
#include "runtime/netplay/netplay_host_gate.h"
#include "runtime/netplay/netplay_host_profile.h"

typedef struct HvntSession HvntSession;

extern "C" {

enum { NP_CONTENT_PMD1 = 0x504D4431u, NP_CONTENT_SUBKIND = 4, NP_CONTENT_MISMATCH_FLAG = 0x80 };

// Clears the negotiation; an empty identity leaves it off (1); 64 hex digits (either case) and a
// seat mask below 512 turn it on (1); anything else gives 0.
int np_content_init(const char* identity_hex, uint32_t seat_mask, uint32_t local_seat);
// The per-pump step; called on every session pump before admission is tried.
void np_content_pump(void);
// The rollback controller's path for sub-kind 4 messages it drained itself: 1 when the gate or
// the negotiation took it, 0 when the caller keeps it.
int psx_netplay_content_note(uint32_t a0, uint32_t a1, uint32_t a2, uint32_t a3, uint8_t a4,
                             uint8_t kind, uint8_t flags);

// The content identity a start negotiates: SHA-256 over "psx-session-execution-v1:", this build's
// identity and the lower-cased `content_hex` (empty or 64 hex digits), passed through the title
// profile and, with a registered host profile, bound to the executable. 1 and 64 lower-case hex
// digits; 0 with an empty output for a malformed content text or a title profile's refusal; -1 when
// the host profile cannot bind it (a start refuses those apart).
int np_content_session_identity(const char* content_hex, char out[65]);
// Binds `session` for the pumps and starts the negotiation (`np_content_init`, or the observer's
// form for seat 9) with `identity_hex` (normally from `np_content_session_identity`); clears the
// gate bookkeeping and, when a host profile is registered, arms the gate with it and the identity's
// bytes as the match value (a player draws a fresh nonce). Returns np_content_init's result, or 0
// when the gate could not be armed (its refusal is reported once and kept); a failed start leaves
// no session bound. A null session ends the binding (shutdown).
int np_content_start(HvntSession* session, int rollback_mode, const char* identity_hex,
                     uint32_t seat_mask, uint32_t local_seat);
// 1 when negotiation is on, not mismatched and every expected seat matched and acknowledged.
int np_content_settled(void);
// 1 once a peer's identity differed (until the next start).
int np_content_mismatch(void);
// The process's host start gate (armed by `np_content_start`).
NpHostGate* np_content_host_gate(void);

// Start-up's registration of the host capability record and the catalogue rules: 0 while a
// session is bound, on null arguments (which unregister), an invalid record or one without offers.
int psx_netplay_host_profile_register(const PsxHostCaps* caps, const PsxHostRuleList* rules);
// "host_profile_not_required", "host_profile_ready", or the gate's refusal or waiting text.
const char* psx_netplay_host_profile_status(void);
int psx_netplay_host_profile_ready(void);
int psx_netplay_host_profile_failed(void);
// 1 and the selection when the gate's match holds one and no refusal is held.
int psx_netplay_host_profile_selection(PsxHostMatch* out);
// 1 with the guest cycle count and simulation tick at which the gate first opened.
int psx_netplay_host_profile_initial_settlement(uint64_t* cycles, uint32_t* tick);
// 1 while a host profile is registered; 1 when the registered profile allows only loopback play.
int psx_netplay_host_profile_registered(void);
int psx_netplay_host_profile_loopback_only(void);
// 1 when `cfg` describes a direct run between two processes on numeric loopback endpoints.
int psx_netplay_direct_loopback_scope(const PsxNetplayConfig* cfg);

}  // extern "C"
