// netplay_diag.cpp — the diagnostics file, the link line, the admission wait text and the topology
// snapshot of a running netplay session (netplay_diag.h).
#include "runtime/netplay/netplay_diag.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "libs/netplay/hvnt_ice_agent.h"
#include "libs/netplay/hvnt_session.h"
#include "runtime/config/env/env_record.h"
#include "runtime/core/host_time.h"
#include "runtime/netplay/netplay_config.h"
#include "runtime/netplay/netplay_driver_state.h"
#include "runtime/netplay/netplay_ice.h"
#include "runtime/netplay/netplay_session.h"

namespace {

// Turns the state of a running session into text: JSON lines in a file, a one-line link
// description and a name for whatever holds up admission. `psx_netplay_diag_tick` drives the file:
// it fetches the session statistics, builds a line from `g_np`, writes one summary for each start
// generation and then status lines at the chosen interval. The two writers and
// `np_diag_compose_wait` work from their arguments alone. The topology values stand apart and are
// merely stored and read back.
constexpr const char* kDiagPath = "saves/netplay/net_diag.jsonl";

FILE* g_diag_file = nullptr;
// The start generation the open file belongs to; a different one in `g_np` makes the tick close
// the file and begin again.
uint32_t g_diag_file_session = 0;
int g_diag_summary_written = 0;
// 0 means nothing was written yet, so the tick stores 1 when the clock itself reads 0.
uint32_t g_diag_last_write_ms = 0;
int g_diag_mkdir_done = 0;
int g_diag_switch = -1;  // -1 until PSX_NET_DIAG was read
// 0 means not worked out yet. `np_diag_interval_ms` returns 33 to 1000, so no real interval is
// mistaken for it.
uint32_t g_diag_interval_ms = 0;

char g_np_diag_arch[24] = "off";
int g_np_diag_configured = 0;
int g_np_diag_player_count = 0;
int g_np_diag_max_players = 0;

const char* text_or(const char* text, const char* fallback) { return text && text[0] ? text : fallback; }

// The setting is looked up once and kept for the life of the process; `psx_netplay_diag_reset`
// does not make it be read again.
bool diag_on() {
    if (g_diag_switch < 0) g_diag_switch = vessik_env_record().netplay.net_diag.on ? 1 : 0;
    return g_diag_switch == 1;
}

uint32_t diag_interval() {
    if (g_diag_interval_ms == 0) g_diag_interval_ms = np_diag_interval_ms(vessik_env_record().netplay.net_diag_hz);
    return g_diag_interval_ms;
}

bool link_is_ice(const NpDiagLine* line) { return line->ice || line->ice_hub; }

// The path shown in the ICE fields of both lines.
const char* ice_path(const NpDiagLine* line, const HvntSessionStats* st) {
    if (!link_is_ice(line)) return "lan";
    // Failure is tested before the path, so a path left in the statistics is not shown for a link
    // that has failed. Without a path, a connected agent gives "unknown" and one still working
    // gives "pending".
    if (st->ice_state == HVNT_ICE_FAILED) return "failed";
    if (st->path[0]) return st->path;
    if (st->ice_state == HVNT_ICE_CONNECTED || st->ice_state == HVNT_ICE_COMPLETED) return "unknown";
    return "pending";
}

const char* ice_state_text(uint32_t state) {
    const char* name = hvnt_ice_state_name(int(state));
    // A state without a proper name is written as "idle", so the field is never empty.
    return name && std::strcmp(name, "unknown") != 0 ? name : "idle";
}

const char* transport_text(const NpDiagLine* line) {
    if (!line->active) return "none";
    // The hub is tested first, so it wins when both flags are set.
    return line->ice_hub ? "ice_hub" : line->ice ? "ice" : "lan";
}

// Holds one escaped value for the length of a print call. The limit is clamped to 279 characters,
// which leaves room for the terminator.
struct Escaped {
    char text[280];
    Escaped(const char* in, size_t field) { np_diag_escape(text, field < sizeof text ? field : sizeof text - 1, in); }
};

// The text fields are borrowed from `g_np` rather than copied, so the line is to be used at once
// and not kept.
NpDiagLine current_line() {
    NpDiagLine line{};
    line.t_ms = uint32_t(psx_host_mono_ms());
    line.active = g_np.active;
    line.ice = g_np.via_ice;
    line.ice_hub = g_np.via_ice_hub;
    line.have_turn = g_np.have_turn;
    line.is_host = g_np.is_host;
    line.slot = g_np.local_seat;
    line.input_delay = g_np.input_delay;
    line.session_id = g_np.effective_session_id;
    line.frames = g_np.frames;
    line.input_relay = g_np.input_relay;
    line.match = g_np.path_kind;
    line.lobby_server = g_np.lobby_url;
    line.lobby_id = g_np.room_id;
    line.bind = g_np.bind;
    line.peer = g_np.peer;
    // A hub run without `ice` skips this, so its server fields stay null or zero; `np_diag_escape`
    // turns the null texts into empty strings.
    if (line.ice) np_ice_servers(&line.stun_host, &line.stun_port, &line.turn_host, &line.turn_port);
    return line;
}

}  // namespace

extern "C" {

// Sorts the link by how it gets through: a relayed path is "turn", and either reflexive kind is
// "stun". A missing path counts as pending; any other word, including the "unknown" from
// `ice_path`, ends as "unknown".
const char* np_diag_nat_class(int ice, const char* path) {
    if (!ice) return "lan";
    if (!path || !path[0] || std::strcmp(path, "pending") == 0) return "pending";
    if (std::strcmp(path, "failed") == 0) return "failed";
    if (std::strcmp(path, "relay") == 0) return "turn";
    if (std::strcmp(path, "srflx") == 0 || std::strcmp(path, "prflx") == 0) return "stun";
    if (std::strcmp(path, "host") == 0) return "host";
    return "unknown";
}

const char* np_diag_ice_nat(const char* path) { return np_diag_nat_class(g_np.via_ice || g_np.via_ice_hub, path); }

// Converts a rate into milliseconds and caps it at 30 a second: 4 gives 250, and 60 is treated as
// 30 and gives 33. Zero means one line a second; a negative or unreadable value falls back to 500.
uint32_t np_diag_interval_ms(const EnvInt& hz) {
    const long long value = hz.value;
    if (!hz.ok || value < 0) return 500;
    if (value == 0) return 1000;
    return uint32_t(1000 / (value < 30 ? value : 30));
}

// `field` does not count the terminator, so `out` needs field + 1 bytes. Control characters are
// dropped, which keeps each record on one line.
size_t np_diag_escape(char* out, size_t field, const char* in) {
    size_t n = 0;
    for (const char* p = in ? in : ""; *p; ++p) {
        // Unsigned, so that bytes from 128 up pass through; as negative values they would be
        // dropped by the control character test.
        const unsigned char c = (unsigned char)*p;
        if (c < 32) continue;
        const bool pair = c == '"' || c == '\\';
        // An escape is written whole or not at all, so a cut never leaves a lone backslash that
        // would swallow the closing quote. With field 3, the input ab"c gives just ab.
        if (n + (pair ? 2 : 1) > field) break;
        if (pair) out[n++] = '\\';
        out[n++] = char(c);
    }
    out[n] = '\0';
    return n;
}

const char* np_diag_rb_phase_name(uint32_t phase, char* buf, size_t size) {
    // Indexed by the phase number, so the order must follow it. Phase 3 gives "rb_replay"; phase 8
    // is past the end and gives "rb_phase_8".
    static const char* const kNames[] = {"rb_live",   "rb_seal",     "rb_baseline", "rb_replay",
                                         "rb_verify", "rb_tip_hold", "rb_commit",   "rb_abort"};
    if (phase < sizeof kNames / sizeof kNames[0])
        std::snprintf(buf, size, "%s", kNames[phase]);
    else
        std::snprintf(buf, size, "rb_phase_%u", unsigned(phase));
    return buf;
}

// Works in layers, each later one replacing the text before it: the barrier state, then content
// agreement, then a closed gate. Rollback details are used only if the text is still empty, and
// the stall name comes last. Barrier state 3 with 2 of 5 done gives "mc_xfer_2/5", but a content
// mismatch turns that into "content_mismatch".
void np_diag_compose_wait(const NpDiagWait* w, char* buf, size_t size) {
    if (!buf || size == 0) return;
    const char* stall = text_or(w->stall_name, "unknown");
    char text[96] = "";
    const bool counts = w->xfer_total != 0;
    auto with_counts = [&](const char* stem) {
        // Without a total there is no progress to show, and the bare stem is printed instead of
        // "_0/0".
        if (counts)
            std::snprintf(text, sizeof text, "%s_%u/%u", stem, unsigned(w->xfer_done), unsigned(w->xfer_total));
        else
            std::snprintf(text, sizeof text, "%s", stem);
    };
    switch (w->barrier_state) {
    case 1: with_counts("mc_upload"); break;
    case 2: std::snprintf(text, sizeof text, "mc_probe"); break;
    case 3: with_counts("mc_xfer"); break;
    case 4: std::snprintf(text, sizeof text, "save_coord"); break;
    case 5: std::snprintf(text, sizeof text, "save_probe"); break;
    case 6: with_counts("save_xfer"); break;
    case 7: std::snprintf(text, sizeof text, "load_probe"); break;
    case 8: with_counts("load_xfer"); break;
    case 9:
        std::snprintf(text, sizeof text, "%s+%s", w->savestate_pending ? "load_applying" : "load_apply_done", stall);
        break;
    case 10:
        std::snprintf(text, sizeof text, "%s+%s",
                      w->ready_seen      ? "load_ready_admit"
                      : w->load_applied ? "load_ready_wait_peer"
                                        : "load_ready",
                      stall);
        break;
    default:
        // Reached with no barrier step in progress. Just a guest whose cards are not synced yet
        // gets a text here; otherwise it stays empty for the layers below.
        if (w->guest_memcard && !w->cards_synced) {
            if (counts) with_counts("mc_guest_recv");
            else std::snprintf(text, sizeof text, "mc_guest_wait");
        }
        break;
    }
    if (w->content_on) {
        // Mismatch is tested first because mismatched content does not settle either, and the
        // plain agreement text would hide the real cause.
        if (w->content_mismatch) std::snprintf(text, sizeof text, "content_mismatch");
        else if (!w->content_settled) std::snprintf(text, sizeof text, "content_agreement");
    }
    if (!w->gate_open) std::snprintf(text, sizeof text, "%s", text_or(w->gate_text, "host_profile_agreement"));
    if (!text[0] && w->rollback) {
        if (w->rb_episode_active) np_diag_rb_phase_name(w->rb_phase, text, sizeof text);
        const bool idle = w->barrier_state == 0 || w->barrier_state > 10;
        // The scheduler's tag is a fallback for when no rollback episode supplied a phase name.
        if (!text[0] && idle && w->sched_tag && w->sched_tag[0]) std::snprintf(text, sizeof text, "%s", w->sched_tag);
    }
    std::snprintf(buf, size, "%s", text[0] ? text : stall);
}

void np_diag_write_summary(FILE* f, const NpDiagLine* line, const HvntSessionStats* st) {
    const char* path = ice_path(line, st);
    // Each value needs its own object, since all of them must stay alive until the print call has
    // read them. The limits also bound the length of the record.
    const Escaped lobby(line->lobby_server, 278), room(line->lobby_id, 78), bind(line->bind, 78),
        peer(line->peer, 78), stun(line->stun_host, 138), turn(line->turn_host, 138), local(st->local_addr, 118),
        remote(st->remote_addr, 118), match(text_or(line->match, "unknown"), 78), path_text(path, 78);
    std::fprintf(f,
                 "{\"type\":\"summary\",\"t_ms\":%u,\"match\":\"%s\",\"lobby_server\":\"%s\",\"lobby_id\":\"%s\","
                 "\"is_host\":%d,\"slot\":%d,\"session_id\":%u,\"input_delay\":%d,\"force_input_relay\":%d,"
                 "\"transport\":\"%s\",\"bind\":\"%s\",\"peer\":\"%s\",\"turn_configured\":%d,\"stun_host\":\"%s\","
                 "\"stun_port\":%u,\"turn_host\":\"%s\",\"turn_port\":%u,\"ice_state\":\"%s\",\"ice_path\":\"%s\","
                 "\"ice_nat\":\"%s\",\"ice_local\":\"%s\",\"ice_remote\":\"%s\"}\n",
                 unsigned(line->t_ms), match.text, lobby.text, room.text, line->is_host, line->slot,
                 unsigned(line->session_id), line->input_delay, line->input_relay, link_is_ice(line) ? "ice" : "lan",
                 bind.text, peer.text, line->have_turn, stun.text, unsigned(line->stun_port), turn.text,
                 unsigned(line->turn_port), ice_state_text(st->ice_state), path_text.text,
                 np_diag_nat_class(link_is_ice(line), path), local.text, remote.text);
}

void np_diag_write_status(FILE* f, const NpDiagLine* line, const HvntSessionStats* st) {
    const char* path = ice_path(line, st);
    const bool ice = link_is_ice(line);
    // Reads the raw path, so the failed state has to be excluded separately: a relay path that
    // lingers after a failure gives 0.
    const int turn = ice && st->ice_state != HVNT_ICE_FAILED && std::strcmp(st->path, "relay") == 0;
    const Escaped local(st->local_addr, 118), remote(st->remote_addr, 118), path_text(path, 78);
    std::fprintf(f,
                 "{\"t_ms\":%u,\"slot\":%d,\"transport\":\"%s\",\"ice_state\":\"%s\",\"ice_path\":\"%s\","
                 "\"ice_nat\":\"%s\",\"turn\":%d,\"ice_local\":\"%s\",\"ice_remote\":\"%s\",\"running\":%d,"
                 "\"sim_tick\":%u,\"frames_finished\":%u,\"delay\":%u,\"stall\":\"%s\",\"stall_ms\":%u,"
                 "\"stall_max_ms\":%u,\"stall_streaks\":%u,\"consec_stalls\":%u,\"admit_ok\":%u,\"remote_lead\":%d,"
                 "\"remote_wire\":%u,\"peer_rx_age_ms\":%llu,\"peer_gone\":%d,\"desync\":%d,\"desync_tick\":%u,"
                 "\"state_busy\":%d,\"state_op\":%u,\"pkts_rx\":%u,\"input_sends\":%u}\n",
                 unsigned(line->t_ms), line->slot, transport_text(line), ice_state_text(st->ice_state), path_text.text,
                 np_diag_nat_class(ice, path), turn, local.text, remote.text, int(st->running), unsigned(st->sim_tick),
                 unsigned(line->frames), unsigned(st->delay), text_or(hvnt_admit_stall_name(int(st->last_stall)), "unknown"),
                 unsigned(st->stall_ms), unsigned(st->stall_max_ms), unsigned(st->stall_episodes),
                 unsigned(st->stall_count), unsigned(st->admitted), int(st->remote_lead), unsigned(st->remote_tip),
                 (unsigned long long)st->rx_age_ms, int(st->peer_bye), int(st->input_desync),
                 unsigned(st->desync_tick), int(st->state_busy), unsigned(st->xfer_kind), unsigned(st->rx_datagrams),
                 unsigned(st->input_datagrams));
}

void psx_netplay_diag_tick(void) {
    if (!diag_on() || !g_np.active || !g_np.session) return;
    HvntSessionStats st{};
    hvnt_session_get_stats(g_np.session, &st);
    // Over one ICE agent the summary waits until the path is known, the agent connected or failed.
    if (!g_diag_summary_written && g_np.via_ice && st.ice_state != HVNT_ICE_FAILED) {
        const bool unknown = !st.path[0] || std::strcmp(st.path, "pending") == 0 || std::strcmp(st.path, "unknown") == 0;
        // Leaves before the file is opened, so status lines are held back along with the summary.
        // A connected agent goes on even with an unknown path, as waiting longer might never end.
        if (unknown && st.ice_state != HVNT_ICE_CONNECTED && st.ice_state != HVNT_ICE_COMPLETED) return;
    }
    const uint32_t interval = diag_interval();
    const uint32_t now = uint32_t(psx_host_mono_ms());
    const bool file_current = g_diag_file && g_diag_file_session == g_np.start_generation;
    // The interval applies only between status lines of the current file. A new generation or a
    // summary still owed is written at once, and a failed open is tried again on the next tick.
    if (file_current && g_diag_summary_written && g_diag_last_write_ms != 0 && now - g_diag_last_write_ms < interval)
        return;
    g_diag_last_write_ms = now ? now : 1;
    if (!g_diag_mkdir_done) {
        // Set before the attempt, so the directory is tried once per process. An error is not
        // reported here; it shows up as a failed open below.
        g_diag_mkdir_done = 1;
        std::error_code ec;
        std::filesystem::create_directories("saves/netplay", ec);
    }
    // Closing the old file lets the block below reopen the same path with "w", which empties it.
    // The file therefore holds the latest start only.
    if (g_diag_file && g_diag_file_session != g_np.start_generation) {
        std::fclose(g_diag_file);
        g_diag_file = nullptr;
    }
    if (!g_diag_file) {
        g_diag_file = std::fopen(kDiagPath, "w");
        if (!g_diag_file) return;
        // Asks for line buffering, so that records can be followed while the session runs. It must
        // come before the first write to the stream.
        std::setvbuf(g_diag_file, nullptr, _IOLBF, 4096);
        g_diag_file_session = g_np.start_generation;
        // Cleared with every newly opened file, so that its first record is a summary.
        g_diag_summary_written = 0;
        std::fprintf(stderr, "psx_netplay: diag writing %s (PSX_NET_DIAG_HZ interval %ums)\n", kDiagPath,
                     unsigned(interval));
    }
    NpDiagLine line = current_line();
    if (!g_diag_summary_written) {
        np_diag_write_summary(g_diag_file, &line, &st);
        g_diag_summary_written = 1;
    }
    np_diag_write_status(g_diag_file, &line, &st);
}

// Closes the file and forgets its session, so the next tick that writes starts the file afresh.
// The switch, the interval and the directory flag are kept.
void psx_netplay_diag_reset(void) {
    if (g_diag_file) std::fclose(g_diag_file);
    g_diag_file = nullptr;
    g_diag_file_session = 0;
    g_diag_summary_written = 0;
    g_diag_last_write_ms = 0;
}

void psx_netplay_diag_set_topology(const char* arch, int configured, int player_count, int max_players) {
    // Copied, so the caller's text need not outlive the call. It is cut to 23 characters, and a
    // null or empty name becomes "off".
    std::snprintf(g_np_diag_arch, sizeof g_np_diag_arch, "%s", text_or(arch, "off"));
    g_np_diag_configured = configured;
    g_np_diag_player_count = player_count;
    g_np_diag_max_players = max_players;
}

// Each output may be null and is then skipped; the configured flag is returned either way.
int psx_netplay_diag_snapshot(char* buf, size_t size, int* max_players, int* player_count) {
    if (buf && size) std::snprintf(buf, size, "%s", g_np_diag_arch);
    if (max_players) *max_players = g_np_diag_max_players;
    if (player_count) *player_count = g_np_diag_player_count;
    return g_np_diag_configured;
}

void psx_netplay_link_diag(char* buf, size_t size) {
    if (!buf || size == 0) return;
    if (!g_np.active || !g_np.session) {
        std::snprintf(buf, size, "inactive");
        return;
    }
    HvntSessionStats st{};
    hvnt_session_get_stats(g_np.session, &st);
    // The failed state is the highest value given a name here; anything above it prints as "?".
    const char* state = st.ice_state <= HVNT_ICE_FAILED ? hvnt_ice_state_name(int(st.ice_state)) : "?";
    // Empty texts are printed as "-", so every field keeps a visible value.
    std::snprintf(buf, size, "ice=%s path=%s local=%s remote=%s rx=%u recv_drops=%u rx_age_ms=%llu", state,
                  text_or(st.path, "-"), text_or(st.local_addr, "-"), text_or(st.remote_addr, "-"),
                  unsigned(st.rx_datagrams), unsigned(st.recv_drops), (unsigned long long)st.rx_age_ms);
}

}  // extern "C"
