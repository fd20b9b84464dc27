// netplay_diag.h — read-only views of a running netplay session: the JSON-lines diagnostics file
// "saves/netplay/net_diag.jsonl" (PSX_NET_DIAG switches it on, PSX_NET_DIAG_HZ sets its rate: one
// summary line, then one status line per interval), the one-line link text, the text saying what
// frame admission waits for, and the topology snapshot the debug server reads. Nothing here changes
// the session. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "runtime/config/env/env_record.h"

extern "C" {

// One step of the diagnostics file; the session pump and the admission poll call it.
void psx_netplay_diag_tick(void);
// Closes the diagnostics file and forgets its counters (the shutdown calls it).
void psx_netplay_diag_reset(void);
// The start's topology words: label (at most 23 characters), configured flag and the counts.
void psx_netplay_diag_set_topology(const char* arch, int configured, int player_count, int max_players);
// Copies the topology label into `buf` (cut to `size`), stores the counts (null pointers are
// skipped) and returns the configured flag. The label is "off" until a session was configured.
int psx_netplay_diag_snapshot(char* buf, size_t size, int* max_players, int* player_count);
// "inactive" without a session, else the ICE state, path, addresses and receive counters.
void psx_netplay_link_diag(char* buf, size_t size);
// What frame admission waits for ("inactive" without a session), and the session's tick and the
// peer's lead (0 without a session). Every output may be null.
void psx_netplay_admit_wait_info(char* buf, size_t size, uint32_t* sim_tick, uint32_t* remote_lead);
// The NAT class of the running link's ICE path ("lan" when the link is not ICE).
const char* np_diag_ice_nat(const char* path);

// ---- the pure pieces behind them ----
// The NAT class of `path` on a link that is ICE (`ice` set) or not.
const char* np_diag_nat_class(int ice, const char* path);
// The status interval for a PSX_NET_DIAG_HZ value: 500 ms unset, empty or unreadable, 1000 ms for
// 0, else 1000 / min(value, 30).
uint32_t np_diag_interval_ms(const EnvInt& hz);
// `in` escaped for a JSON string into `out`: a quote or backslash gets a backslash, control
// characters are dropped, at most `field` characters are written (an escape pair that does not
// fit ends the text). `out` holds field + 1 bytes. Returns the length written.
size_t np_diag_escape(char* out, size_t field, const char* in);
// The rollback engine's phase name ("rb_live" .. "rb_abort", "rb_phase_%d" above 7) into `buf`.
const char* np_diag_rb_phase_name(uint32_t phase, char* buf, size_t size);

// Everything the wait text is chosen from.
struct NpDiagWait {
    const char* stall_name;  // the session's last admission stall
    uint32_t barrier_state;  // save/load barrier state, 0 idle
    uint32_t xfer_done, xfer_total;
    int savestate_pending, ready_seen, load_applied;
    int guest_memcard, cards_synced;
    int content_on, content_mismatch, content_settled;
    int gate_open;
    const char* gate_text;
    int rollback, rb_episode_active;
    uint32_t rb_phase;
    const char* sched_tag;
};
// The wait text (at most size - 1 characters) for `w`.
void np_diag_compose_wait(const NpDiagWait* w, char* buf, size_t size);

// The link words and counters of one summary or status line.
struct NpDiagLine {
    uint32_t t_ms;
    int active, ice, ice_hub, have_turn, is_host, slot, input_delay, input_relay;
    uint32_t session_id;
    uint64_t frames;
    const char* match;
    const char* lobby_server;
    const char* lobby_id;
    const char* bind;
    const char* peer;
    const char* stun_host;
    const char* turn_host;
    uint32_t stun_port, turn_port;
};
struct HvntSessionStats;
void np_diag_write_summary(FILE* f, const NpDiagLine* line, const HvntSessionStats* st);
void np_diag_write_status(FILE* f, const NpDiagLine* line, const HvntSessionStats* st);

}  // extern "C"
