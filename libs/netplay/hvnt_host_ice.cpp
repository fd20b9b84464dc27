// hvnt_host_ice.cpp — the host ICE hub (see hvnt_host_ice.h).
//
// Generations: a guest numbers its attempts 1..255 and stamps every signal with the number; the
// host takes the number from the guest's description, answers with it, and builds a fresh agent
// whenever a description brings a new number. A signal whose number differs from the entry's is
// from an attempt that no longer exists and is dropped.
#include "libs/netplay/hvnt_host_ice.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "libs/netplay/hvnt_platform.h"
#include "libs/netplay/hvnt_sig_hold.h"
#include "libs/netplay/hvnt_stun.h"
#include "runtime/config/env/env_record.h"

namespace {

// Maintains an ICE agent for each remote player of a lobby room and carries signals between those
// agents and the lobby. The update call matches the entries to the room, then polls each agent,
// exchanges pings and, on a guest, reports the path and retries failures. Incoming signals go
// straight to their entry, or into a hold that is replayed once a matching entry exists. Agents
// answer through a callback that uses the senders stored by the last active update. All state sits
// in the hub without a lock, so calls on one hub must not overlap.
constexpr const char* kPingTag = "HVNTHP1";
constexpr uint64_t kPingEveryMs = 1000;
constexpr uint64_t kCompleteWithinMs = 25000;
constexpr uint64_t kRebuildAfterMs = 20000;
constexpr uint64_t kDirectReportEveryMs = 45000;
constexpr uint64_t kHoldForMs = 30000;
constexpr uint16_t kStunPort = 3478;

enum Role { kIdle = 0, kHost = 1, kGuest = 2 };

}  // namespace

// All zero means a free slot. The agent keeps the entry's address as its callback argument, so an
// entry must stay at its place in the hub's array while it has an agent; never copy or move it.
struct HvntHostIcePeer {
    int in_use;
    HvntHostIce* hub;
    char player_id[64];
    int32_t seat;
    uint32_t revision;
    HvntIceAgent* agent;
    // 0 on the host until the guest's first description arrives; a guest starts at 1.
    int generation;
    uint64_t created_ms;
    char path[8];
    uint64_t next_direct_report;
    // 0 while no failure has been noted for the current agent, otherwise the earliest time for the
    // next rebuild.
    uint64_t next_rebuild;
    int rtt_ms;
    uint64_t next_ping;
};

// The room's strings are copied in, but the sender functions and `user` are kept as pointers and
// must stay valid until an update replaces them or the hub is destroyed.
struct HvntHostIce {
    int role;
    HvntHostIcePeer peers[HVNT_HOST_ICE_PEERS];
    HvntSigHold held;
    HvntHostIceSignalSender signal_sender;
    HvntHostIceReportSender report_sender;
    void* user;
    char stun_host[128];
    int stun_given;
    uint16_t stun_port;
    char bind_address[64];
    char host_player_id[64];
    uint32_t rejected;
    uint32_t reports_sent;
    char last_path[8];
    HvntHostIceClockFn clock;
    void* clock_user;
};

namespace {

// ---- settings ----

const char* env_bind() {
    // Read once, on the first call; later changes to the setting have no effect in this process.
    // The same holds for env_no_stun.
    static const char* value = vessik_env_record().netplay.hvnt_host_ice_bind.text;
    return value ? value : "";
}

bool env_no_stun() {
    static const bool value = vessik_env_record().netplay.hvnt_host_ice_no_stun.on;
    return value;
}

uint64_t now_ms(const HvntHostIce* hub) {
    return hub->clock ? hub->clock(hub->clock_user) : hvnt_os_monotonic_ms();
}

// Stored ids hold at most 63 characters, so comparing 63 lets a longer id match its own truncated
// copy. Two ids that differ only after that count as the same player.
bool same_id(const char* a, const char* b) { return std::strncmp(a, b, 63) == 0; }

// ---- peer entries ----

void clear_peer(HvntHostIcePeer* p) {
    hvnt_ice_agent_destroy(p->agent);
    std::memset(p, 0, sizeof *p);
}

void reset_peers(HvntHostIce* hub) {
    for (HvntHostIcePeer& p : hub->peers) clear_peer(&p);
    hvnt_sig_hold_clear(&hub->held);
}

HvntHostIcePeer* find_peer(HvntHostIce* hub, const char* id) {
    for (HvntHostIcePeer& p : hub->peers)
        if (p.in_use && same_id(p.player_id, id)) return &p;
    return nullptr;
}

const HvntHostIcePeer* find_peer(const HvntHostIce* hub, const char* id) {
    return find_peer(const_cast<HvntHostIce*>(hub), id);
}

void emit_to_lobby(const HvntIceSignal* signal, void* user) {
    const HvntHostIcePeer* p = static_cast<const HvntHostIcePeer*>(user);
    // Only what the other side needs leaves the hub; other kinds end here.
    if (signal->kind != HVNT_ICE_SIG_LOCAL_DESCRIPTION &&
        signal->kind != HVNT_ICE_SIG_LOCAL_CANDIDATE && signal->kind != HVNT_ICE_SIG_GATHERING_DONE)
        return;
    // A signal stamped 0 would match no guest attempt, as those are numbered from 1, so nothing is
    // sent before the host has taken a number.
    if (p->generation <= 0 || !p->hub->signal_sender) return;
    // Kind k travels as lobby type 130 + k; hvnt_host_ice_sig_is_ours accepts 131 to 136, which
    // are kinds 1 to 6.
    p->hub->signal_sender(p->player_id, int(signal->kind) + 130, p->generation, signal->text,
                          p->hub->user);
}

// Replaces the entry's agent with a fresh, gathering one. False leaves the entry without agent.
bool build_agent(HvntHostIcePeer* p, bool controlling, uint64_t now) {
    HvntHostIce* hub = p->hub;
    // The pointer is nulled at once so that each failure exit leaves an entry that plainly has no
    // agent, which drive_peer and the signal routing check for.
    hvnt_ice_agent_destroy(p->agent);
    p->agent = nullptr;

    char default_host[128] = "";
    uint16_t default_port = 0;
    HvntIceConfig config{};
    if (hub->stun_given) {
        config.stun_host = hub->stun_host;
        config.stun_port = hub->stun_port ? hub->stun_port : kStunPort;
    } else {
        hvnt_stun_default_server(default_host, sizeof default_host, &default_port);
        config.stun_host = default_host;
        config.stun_port = default_port ? default_port : kStunPort;
    }
    // Overrides both choices above, a server named by the room included.
    if (env_no_stun()) config.stun_host = nullptr;
    // The room's bind address wins over the environment setting.
    config.bind_address = hub->bind_address[0] ? hub->bind_address : env_bind();
    config.controlling = controlling ? 1 : 0;

    p->agent = hvnt_ice_agent_create(&config, emit_to_lobby, p);
    if (!p->agent) return false;
    // A new attempt starts with fresh timers and no path, so its first outcome is reported at once
    // even if the previous attempt ended the same way. The generation is left to the caller.
    p->path[0] = '\0';
    p->created_ms = now;
    p->rtt_ms = -1;
    p->next_ping = 0;
    p->next_direct_report = 0;
    p->next_rebuild = 0;
    if (hvnt_ice_agent_start_gathering(p->agent) != 0) {
        hvnt_ice_agent_destroy(p->agent);
        p->agent = nullptr;
        return false;
    }
    return true;
}

// Delivers one signal to the entry under the generation rules.
void apply_signal(HvntHostIcePeer* p, const HvntIceSignal* signal, uint64_t now) {
    if (p->hub->role == kHost && signal->kind == HVNT_ICE_SIG_REMOTE_DESCRIPTION) {
        // 0 is no valid attempt, and an equal number is a repeat of a description already taken.
        // Any other number counts as new, lower ones too, so the wrap from 255 to 1 works.
        if (signal->flag == 0 || signal->flag == p->generation) return;
        // At generation 0 the agent built with the entry is still unused and is kept. Description
        // 1 therefore adopts it, description 2 replaces it, and a candidate stamped 1 arriving
        // afterwards is dropped. A failed rebuild keeps the old number, so the same description
        // can trigger another try.
        if (p->generation != 0 && !build_agent(p, false, now)) return;  // the guest restarted
        p->generation = signal->flag;
    } else if (signal->flag != p->generation) {
        return;
    }
    // drive_peer freezes an agent once it has completed, and later signals are then ignored.
    if (p->agent && !hvnt_ice_agent_is_frozen(p->agent)) hvnt_ice_agent_push_signal(p->agent, signal);
}

// Applies the signals held for this player that name the entry's present seat. Nothing is removed
// during the loop, so the indexes stay steady; the drop at the end discards all of the player's
// records, those for other seats too.
void replay_held(HvntHostIcePeer* p, uint64_t now) {
    HvntSigHold* held = &p->hub->held;
    char id[64];
    std::memcpy(id, p->player_id, sizeof id);
    const int count = hvnt_sig_hold_count(held, id);
    for (int i = 0; i < count; ++i) {
        const HvntSigHoldRecord* r = hvnt_sig_hold_get(held, id, i);
        if (r && r->seat == p->seat && p->in_use) apply_signal(p, &r->signal, now);
    }
    hvnt_sig_hold_drop(held, id);
}

// ---- pings ----

void take_sample(int sample, void* user) {
    HvntHostIcePeer* p = static_cast<HvntHostIcePeer*>(user);
    // The first sample is taken as it is; later ones count for a quarter, and the + 2 rounds to
    // nearest. 40 followed by 43 gives (120 + 43 + 2) / 4 = 41.
    p->rtt_ms = p->rtt_ms < 0 ? sample : (3 * p->rtt_ms + sample + 2) / 4;
}

// ---- path reports (guest) ----

bool send_report(HvntHostIce* hub, const char* json) {
    return hub->report_sender && hub->report_sender(json, hub->user) == 0;
}

// Called only after the lobby accepted a report, so the counter counts delivered ones. The hub's
// copy of the path outlives the entry and is cleared on a role change.
void set_path(HvntHostIcePeer* p, const char* path) {
    std::snprintf(p->path, sizeof p->path, "%s", path);
    std::snprintf(p->hub->last_path, sizeof p->hub->last_path, "%s", path);
    ++p->hub->reports_sent;
}

// Reports at once when the path was not "direct" before, then again every 45 seconds. A refused
// send changes neither path nor timer, so the next update tries again.
void report_direct(HvntHostIcePeer* p, uint64_t now) {
    HvntHostIce* hub = p->hub;
    if (std::strcmp(p->path, "direct") == 0 && now < p->next_direct_report) return;
    if (!hub->report_sender) return;
    char type[16] = "";
    hvnt_ice_agent_selected_info(p->agent, type, sizeof type, nullptr, 0, nullptr, 0);
    // The candidate type goes into the JSON only when it is one of these three words; otherwise
    // the field is left out.
    const bool named = std::strcmp(type, "host") == 0 || std::strcmp(type, "srflx") == 0 ||
                       std::strcmp(type, "prflx") == 0;
    char json[96];
    if (named)
        std::snprintf(json, sizeof json, "{\"op\":\"path_report\",\"path\":\"%s\",\"ice\":\"%s\"}",
                      "direct", type);
    else
        std::snprintf(json, sizeof json, "{\"op\":\"path_report\",\"path\":\"%s\"}", "direct");
    if (!send_report(hub, json)) return;
    set_path(p, "direct");
    p->next_direct_report = now + kDirectReportEveryMs;
}

// Works in two steps across updates. The first call after a failure tries to report it and sets
// the rebuild time; later calls wait for that time. An agent built at 0 ms that never completes is
// given up just after 25000 ms and replaced about 20000 ms later.
void guest_retry(HvntHostIcePeer* p, uint64_t now) {
    if (p->next_rebuild == 0) {
        if (std::strcmp(p->path, "fail") != 0 &&
            send_report(p->hub, "{\"op\":\"path_report\",\"path\":\"fail\"}"))
            set_path(p, "fail");
        p->next_rebuild = now + kRebuildAfterMs;
        return;
    }
    if (now < p->next_rebuild) return;
    // The new agent's first signals already carry the next generation, so the host rebuilds too.
    const int previous = p->generation;
    // Wraps from 255 to 1, passing over 0, which the host ignores.
    p->generation = previous >= 255 ? 1 : previous + 1;
    if (!build_agent(p, true, now)) {
        // Restored so that the next try uses the same new number instead of skipping one.
        p->generation = previous;
        p->next_rebuild = now + kRebuildAfterMs;  // try again later
    }
}

void drive_peer(HvntHostIcePeer* p, uint64_t now) {
    HvntHostIce* hub = p->hub;
    if (!p->agent) {
        // A guest entry is without an agent after a failed rebuild; the timer set then leads to
        // the next attempt.
        if (hub->role == kGuest && p->next_rebuild) guest_retry(p, now);
        return;
    }
    // Polled before the state is read, so that a completion or failure found by this poll is acted
    // on in the same pass.
    hvnt_ice_agent_poll(p->agent);
    const int state = hvnt_ice_agent_state(p->agent);
    if (state == HVNT_ICE_COMPLETED) {
        hvnt_ice_agent_freeze(p->agent);
        hvnt_ice_ping_take(p->agent, kPingTag, now, take_sample, p);
        if (now >= p->next_ping) {
            hvnt_ice_ping_send(p->agent, kPingTag, 'P', now, 0);
            p->next_ping = now + kPingEveryMs;
        }
    }
    // The host neither reports nor retries by itself; it rebuilds when a guest's description
    // brings a new generation.
    if (hub->role != kGuest) return;
    if (state == HVNT_ICE_COMPLETED)
        report_direct(p, now);
    else if (state == HVNT_ICE_FAILED || now - p->created_ms > kCompleteWithinMs)
        guest_retry(p, now);
}

bool row_counts(const HvntHostIcePeerRow& row) {
    return row.player_id && row.player_id[0] && row.seat >= 0;
}

}  // namespace

extern "C" {

int hvnt_host_ice_available(void) { return 1; }

HvntHostIce* hvnt_host_ice_create(void) {
    // Zeroed memory is already a valid idle hub: role kIdle, every entry free, and no clock set,
    // which makes now_ms use the system's monotonic time.
    HvntHostIce* hub = static_cast<HvntHostIce*>(std::calloc(1, sizeof(HvntHostIce)));
    return hub;
}

void hvnt_host_ice_destroy(HvntHostIce** hub) {
    if (!hub || !*hub) return;
    reset_peers(*hub);
    std::free(*hub);
    *hub = nullptr;
}

void hvnt_host_ice_destroy_agent(HvntIceAgent* agent) { hvnt_ice_agent_destroy(agent); }

// Best set before the first update: stored times are compared with the new clock, and if it runs
// behind the old one, the unsigned age of an agent wraps to a huge value and looks like a timeout.
void hvnt_host_ice_set_clock(HvntHostIce* hub, HvntHostIceClockFn clock, void* user) {
    if (!hub) return;
    hub->clock = clock;
    hub->clock_user = user;
}

// Must be called regularly, with or without room changes, because polling, pings, timeouts and
// retries advance only here.
void hvnt_host_ice_update(HvntHostIce* hub, const HvntHostIceRoom* room) {
    if (!hub) return;
    // Leaving the room also discards held signals, and the idle role makes later ones be rejected.
    if (!room || !room->active || room->peer_count <= 0 || !room->peers) {
        reset_peers(hub);
        hub->role = kIdle;
        return;
    }
    const uint64_t now = now_ms(hub);
    const int role = room->is_host ? kHost : kGuest;
    if (role != hub->role) {
        reset_peers(hub);
        hub->last_path[0] = '\0';
        hub->role = role;
    }

    // Stored before any agent is built below, since build_agent and the signal callback read them
    // from the hub. Changed STUN or bind settings reach only agents built from now on.
    hub->signal_sender = room->signal_sender;
    hub->report_sender = room->report_sender;
    hub->user = room->user;
    hub->stun_given = room->stun_host != nullptr;
    std::snprintf(hub->stun_host, sizeof hub->stun_host, "%s", room->stun_host ? room->stun_host : "");
    hub->stun_port = room->stun_port;
    std::snprintf(hub->bind_address, sizeof hub->bind_address, "%s",
                  room->bind_address ? room->bind_address : "");
    // On a guest the first row is the host, the one player whose signals are accepted.
    std::snprintf(hub->host_player_id, sizeof hub->host_player_id, "%s",
                  role == kGuest && room->peers[0].player_id ? room->peers[0].player_id : "");

    const int rows = room->peer_count < HVNT_HOST_ICE_PEERS ? room->peer_count : HVNT_HOST_ICE_PEERS;
    // Entries follow the room: gone players lose their agents, moved ones replay what is held.
    for (HvntHostIcePeer& p : hub->peers) {
        if (!p.in_use) continue;
        const HvntHostIcePeerRow* listed = nullptr;
        // Searches every row, not just the first `rows`, so a player who moved down a long list
        // keeps the agent.
        for (int i = 0; i < room->peer_count && !listed; ++i)
            if (row_counts(room->peers[i]) && same_id(room->peers[i].player_id, p.player_id))
                listed = &room->peers[i];
        if (!listed) {
            clear_peer(&p);
        } else if (listed->seat != p.seat || room->room_revision != p.revision) {
            p.seat = listed->seat;
            p.revision = room->room_revision;
            replay_held(&p, now);
            // A new seat or room revision makes the path report due again, even within the 45
            // seconds.
            p.next_direct_report = 0;
        }
    }
    // Runs after the removals, so slots freed above can be filled in the same update. The
    // find_peer check also keeps a player listed twice from getting two entries.
    for (int i = 0; i < rows; ++i) {
        const HvntHostIcePeerRow& row = room->peers[i];
        if (!row_counts(row) || find_peer(hub, row.player_id)) continue;
        HvntHostIcePeer* p = nullptr;
        for (HvntHostIcePeer& free_one : hub->peers) {
            if (!free_one.in_use) {
                p = &free_one;
                break;
            }
        }
        if (!p) break;
        std::memset(p, 0, sizeof *p);
        p->in_use = 1;
        p->hub = hub;
        std::snprintf(p->player_id, sizeof p->player_id, "%s", row.player_id);
        p->seat = row.seat;
        p->revision = room->room_revision;
        // Set before the agent is built, because signals it emits are stamped with this number.
        p->generation = role == kGuest ? 1 : 0;
        if (!build_agent(p, role == kGuest, now))
            clear_peer(p);
        else
            replay_held(p, now);
    }

    for (HvntHostIcePeer& p : hub->peers)
        if (p.in_use) drive_peer(&p, now);
    // Expiry comes last, giving new or moved entries the chance to take their held signals first.
    hvnt_sig_hold_expire(&hub->held, now, kHoldForMs);
}

int hvnt_host_ice_sig_is_ours(int type) { return type >= 131 && type <= 136 ? 1 : 0; }

int hvnt_host_ice_push_signal(HvntHostIce* hub, const char* from, int32_t seat, int type, int flag,
                              const char* text) {
    if (!hub) return -1;
    uint32_t kind = 0;
    // An unknown type leaves `kind` at 0, which the check below rejects.
    switch (type) {
        case HVNT_HOST_ICE_SIG_DESCRIPTION: kind = HVNT_ICE_SIG_REMOTE_DESCRIPTION; break;
        case HVNT_HOST_ICE_SIG_CANDIDATE: kind = HVNT_ICE_SIG_REMOTE_CANDIDATE; break;
        case HVNT_HOST_ICE_SIG_GATHERING_DONE: kind = HVNT_ICE_SIG_GATHERING_DONE; break;
        default: break;
    }
    if (hub->role == kIdle || !from || !from[0] || seat < 0 || kind == 0 || flag < 0 ||
        flag > 255 || (hub->role == kGuest && !same_id(from, hub->host_player_id))) {
        ++hub->rejected;
        return -1;
    }
    HvntIceSignal* signal = static_cast<HvntIceSignal*>(std::calloc(1, sizeof(HvntIceSignal)));
    if (!signal) return -1;
    signal->kind = kind;
    signal->flag = uint8_t(flag);
    signal->slot = HVNT_ICE_SLOT_NONE;
    std::snprintf(signal->text, sizeof signal->text, "%s", text ? text : "");

    const uint64_t now = now_ms(hub);
    int result = 0;
    HvntHostIcePeer* p = find_peer(hub, from);
    // Held when the player has no entry or agent yet, or when the seat differs, as the signal may
    // precede the room update that explains it. On the direct route the result is 0 even if the
    // generation rules then drop the signal.
    if (!p || !p->agent || p->seat != seat)
        result = hvnt_sig_hold_push(&hub->held, from, seat, signal, now);
    else
        apply_signal(p, signal, now);
    std::free(signal);
    return result;
}

// -1 also stands for an agent that has no ping sample yet.
int hvnt_host_ice_peer_rtt_ms(const HvntHostIce* hub, int32_t seat) {
    if (!hub) return -1;
    for (const HvntHostIcePeer& p : hub->peers)
        if (p.in_use && p.agent && p.seat == seat) return p.rtt_ms;
    return -1;
}

void hvnt_host_ice_status(const HvntHostIce* hub, HvntHostIceStatus* status) {
    if (!status) return;
    std::memset(status, 0, sizeof *status);
    if (!hub) return;
    status->role = hub->role;
    for (const HvntHostIcePeer& p : hub->peers) {
        if (!p.in_use) continue;
        HvntHostIceStatusRow& row = status->rows[status->listed_peers++];
        std::snprintf(row.player_id, sizeof row.player_id, "%s", p.player_id);
        row.seat = p.seat;
        row.generation = p.generation;
        row.ice_state = p.agent ? hvnt_ice_agent_state(p.agent) : 0;
        if (row.ice_state == HVNT_ICE_COMPLETED) {
            char type[16] = "";
            hvnt_ice_agent_selected_info(p.agent, type, sizeof type, nullptr, 0, nullptr, 0);
            std::snprintf(row.path_type, sizeof row.path_type, "%.7s", type);
            ++status->completed_peers;
        }
    }
    status->held_dropped = hub->held.dropped;
    status->rejected_signals = hub->rejected;
    status->path_reports_sent = hub->reports_sent;
    std::snprintf(status->last_path, sizeof status->last_path, "%s", hub->last_path);
}

int hvnt_host_ice_held_count(const HvntHostIce* hub, const char* player_id) {
    return hub ? hvnt_sig_hold_count(&hub->held, player_id) : 0;
}

int hvnt_host_ice_peer_completed(const HvntHostIce* hub, const char* player_id) {
    if (!hub || !player_id) return 0;
    const HvntHostIcePeer* p = find_peer(hub, player_id);
    return p && p->agent && hvnt_ice_agent_state(p->agent) == HVNT_ICE_COMPLETED ? 1 : 0;
}

// Ownership passes to the caller, who ends it with hvnt_host_ice_destroy_agent. While the room
// still lists the player, the next update makes a new entry with another agent.
HvntIceAgent* hvnt_host_ice_take_completed(HvntHostIce* hub, const char* player_id) {
    if (!hvnt_host_ice_peer_completed(hub, player_id)) return nullptr;
    HvntHostIcePeer* p = find_peer(hub, player_id);
    HvntIceAgent* agent = p->agent;
    // Detached first, because the callback's argument is the entry that is about to be zeroed.
    hvnt_ice_agent_set_emit(agent, nullptr, nullptr);
    hvnt_ice_agent_freeze(agent);
    // Nulled so that clear_peer does not destroy the agent being handed over.
    p->agent = nullptr;
    clear_peer(p);
    return agent;
}

}  // extern "C"
