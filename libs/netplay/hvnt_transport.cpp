// hvnt_transport.cpp — LAN, LAN hub, ICE and ICE hub transports (see hvnt_transport.h).
//
// Sections: reset and start · raw receive per kind · receive through the link simulator · send ·
// adoption of pending peers.
#include "libs/netplay/hvnt_transport.h"

#include <cstring>

#include "libs/netplay/hvnt_address.h"
#include "libs/netplay/hvnt_protocol.h"
#include "vessik_byte_order.h"

namespace {

bool same_addr(const HvntSockAddr& a, const HvntSockAddr& b) {
    return a.family == b.family && a.port == b.port && a.addr == b.addr;
}

// Datagrams a listening transport sends a candidate for each one heard from it: enough to reach a
// peer that answers every 100 ms, and little for a forged source to draw towards someone else.
constexpr int32_t kCandidateGreetings = 4;

// ---- Reset and start ----

void reset(HvntTransport* t) {
    hvnt_os_socket_destroy(&t->socket);
    if (t->netsim) hvnt_netsim_destroy(t->netsim);
    const HvntNetsimClock clock = t->clock;
    void* const clock_user = t->clock_user;
    hvnt_transport_init(t);
    t->clock = clock;
    t->clock_user = clock_user;
}

// Resets the transport and binds its LAN socket to `bind_text`; kind 1 on success.
int lan_bind(HvntTransport* t, const char* bind_text) {
    if (!t || !bind_text) return -1;
    reset(t);
    if (hvnt_os_startup() != 0) return -1;
    char host[128];
    uint16_t port = 0;
    HvntSockAddr local{};
    if (hvnt_os_parse_hostport(bind_text, host, sizeof host, &port) != 0) return -1;
    if (hvnt_os_resolve_sockaddr(host, port, &local) != 0) return -1;
    // The match's socket shares its address (so that a restarted side binds again at once), which
    // would let it share it with another program too. A plain socket bound first says whether
    // someone holds the address (the start's failure text tries it again to say why).
    if (port != 0) {
        HvntSocket probe = hvnt_os_socket_create_dgram();
        const bool held = !hvnt_os_socket_valid(probe) || hvnt_os_bind(probe, &local) != 0;
        hvnt_os_socket_destroy(&probe);
        if (held) return -1;
    }
    HvntSocket s = hvnt_os_socket_create_dgram();
    if (!hvnt_os_socket_valid(s)) return -1;
    hvnt_os_setsockopt_reuseaddr(s, 1);
    hvnt_os_setsockopt_recvbuf(s, HVNT_TRANSPORT_RECV_BUFFER);
    if (hvnt_os_bind(s, &local) != 0 || hvnt_os_set_nonblocking(s) != 0) {
        hvnt_os_socket_destroy(&s);
        return -1;
    }
    t->socket = s;
    t->kind = HVNT_TRANSPORT_LAN;
    return 0;
}

// ---- Raw receive: one datagram of the transport's kind, without the simulator ----

// LAN point to point and LAN hub. Empty datagrams carry nothing and are passed over.
int raw_recv_lan(HvntTransport* t, uint8_t* buf, size_t capacity, HvntSockAddr* from) {
    for (;;) {
        int would_block = 0;
        const int n = hvnt_os_recvfrom(t->socket, buf, capacity, from, &would_block);
        if (n < 0) return would_block ? 0 : -1;
        if (n == 0) continue;
        if (!t->hub) {
            // A point-to-point transport with a peer hears only that peer.
            if (t->has_peer && !same_addr(*from, t->peer_addr)) continue;
            return n;
        }
        if (n >= HVNT_PROTO_HEADER_SIZE) {
            int registered = 0;
            for (int s = 0; s < HVNT_TRANSPORT_SEATS && !registered; ++s)
                registered = t->slot_active[s] && same_addr(t->slot_addr[s], *from);
            if (registered) {
                for (int s = 0; s < HVNT_TRANSPORT_SEATS; ++s)
                    if (t->slot_active[s] && !same_addr(t->slot_addr[s], *from))
                        hvnt_os_sendto(t->socket, buf, size_t(n), &t->slot_addr[s]);
            }
        }
        return n;
    }
}

int raw_recv_ice(HvntTransport* t, uint8_t* buf, size_t capacity) {
    if (!t->recv_hook) return -1;
    size_t len = 0;
    if (t->recv_hook(t->single_context, buf, capacity, &len) != 0) return 0;
    return int(len < capacity ? len : capacity);
}

// Reads the guests' agents in turn from the rotation seat, forwarding each datagram to every
// other guest. Datagrams shorter than a header are noise and passed over.
int raw_recv_ice_hub(HvntTransport* t, uint8_t* buf, size_t capacity) {
    if (!t->recv_hook) return -1;
    for (int i = 0; i < HVNT_TRANSPORT_SEATS; ++i) {
        const int seat = (t->rotation + i) % HVNT_TRANSPORT_SEATS;
        if (seat == 0 || !t->agents[seat]) continue;
        size_t len = 0;
        while (t->recv_hook(t->agents[seat], buf, capacity, &len) == 0) {
            if (len > capacity) len = capacity;
            if (len < HVNT_PROTO_HEADER_SIZE) continue;
            t->slot_active[seat] = 1;
            t->has_peer = 1;
            if (t->send_hook) {
                for (int other = 1; other < HVNT_TRANSPORT_SEATS; ++other)
                    if (other != seat && t->agents[other])
                        t->send_hook(t->agents[other], buf, len);
            }
            t->rotation = (seat + 1) % HVNT_TRANSPORT_SEATS;
            return int(len);
        }
    }
    return 0;
}

// Kinds 1 and 2; `from` is left with family 0 when the kind has no source address.
int raw_recv(HvntTransport* t, uint8_t* buf, size_t capacity, HvntSockAddr* from) {
    *from = HvntSockAddr{};
    switch (t->kind) {
    case HVNT_TRANSPORT_LAN:
        if (!hvnt_os_socket_valid(t->socket)) return -1;
        return raw_recv_lan(t, buf, capacity, from);
    case HVNT_TRANSPORT_ICE:
        return raw_recv_ice(t, buf, capacity);
    default:
        return 0;
    }
}

// Records the source of a datagram handed to the session, so that the session can adopt it once
// the datagram has proved to be ours.
void note_delivered(HvntTransport* t, const uint8_t* data, int n, const HvntSockAddr& from) {
    if (t->kind != HVNT_TRANSPORT_LAN || from.family == 0) return;
    if (!t->hub) {
        if (t->accept_first && !t->has_peer) {
            t->pending_addr = from;
            t->pending = 1;
        }
        return;
    }
    if (n < HVNT_PROTO_HEADER_SIZE) return;
    // START and DELAY_SYNC use byte 10 for something other than the sender seat.
    const uint16_t type = vessik_le16(data + 4);
    if (type == HVNT_MSG_START || type == HVNT_MSG_DELAY_SYNC) return;
    const int seat = data[10];
    if (seat >= HVNT_TRANSPORT_SEATS) return;
    t->pending_addr = from;
    t->pending_seat = seat;
    t->pending = 1;
}

int deliver_due(HvntTransport* t, uint8_t* buffer, size_t capacity) {
    HvntSockAddr from{};
    const int n = hvnt_netsim_due(t->netsim, buffer, capacity, &from);
    if (n > 0) note_delivered(t, buffer, n, from);
    return n;
}

}  // namespace

extern "C" {

void hvnt_transport_init(HvntTransport* t) {
    if (!t) return;
    std::memset(t, 0, sizeof *t);
    t->socket = HVNT_INVALID_SOCKET;
}

void hvnt_transport_shutdown(HvntTransport* t) {
    if (t) reset(t);
}

void hvnt_transport_set_clock(HvntTransport* t, HvntNetsimClock clock, void* user) {
    if (!t) return;
    t->clock = clock;
    t->clock_user = user;
    if (t->netsim) hvnt_netsim_set_clock(t->netsim, clock, user);
}

int hvnt_transport_start_lan(HvntTransport* t, const char* bind_text, const char* peer_text) {
    if (lan_bind(t, bind_text) != 0) return -1;
    if (!peer_text || !*peer_text) {
        t->accept_first = 1;
        return 0;
    }
    HvntSockAddr peer{};
    if (hvnt_endpoint_resolve(peer_text, &peer) != 0) {
        reset(t);
        return -1;
    }
    t->peer_addr = peer;
    t->has_peer = 1;
    return 0;
}

int hvnt_transport_start_lan_hub(HvntTransport* t, const char* bind_text) {
    if (lan_bind(t, bind_text) != 0) return -1;
    t->hub = 1;
    t->accept_first = 0;
    return 0;
}

int hvnt_transport_start_ice_hub(HvntTransport* t, HvntTransportSendHook send_hook,
                                 HvntTransportRecvHook recv_hook, void* const* agents) {
    if (!t || !send_hook || !recv_hook || !agents) return -1;
    reset(t);
    int any = 0;
    for (int s = 1; s < HVNT_TRANSPORT_SEATS; ++s) {
        t->agents[s] = agents[s];
        any |= agents[s] != nullptr;
    }
    if (!any) {
        reset(t);
        return -1;
    }
    t->kind = HVNT_TRANSPORT_ICE_HUB;
    t->hub = 1;
    t->send_hook = send_hook;
    t->recv_hook = recv_hook;
    return 0;
}

// ---- Receive ----

int hvnt_transport_recv(HvntTransport* t, uint8_t* buffer, size_t capacity) {
    if (!t || !buffer || !capacity) return -1;
    if (t->kind == HVNT_TRANSPORT_NONE) return 0;
    // The simulator never applies to an ICE hub: its datagrams are forwarded as they come.
    if (t->kind == HVNT_TRANSPORT_ICE_HUB) return raw_recv_ice_hub(t, buffer, capacity);
    if (!t->netsim_tried) {
        t->netsim = hvnt_netsim_create();
        if (t->netsim && t->clock) hvnt_netsim_set_clock(t->netsim, t->clock, t->clock_user);
        t->netsim_tried = 1;
    }
    HvntSockAddr from{};
    if (!t->netsim) {
        const int n = raw_recv(t, buffer, capacity, &from);
        if (n > 0) note_delivered(t, buffer, n, from);
        return n;
    }
    hvnt_netsim_heartbeat(t->netsim);
    uint8_t scratch[HVNT_NETSIM_SLOT_BYTES];
    for (;;) {
        const int n = raw_recv(t, scratch, sizeof scratch, &from);
        if (n == 0) return deliver_due(t, buffer, capacity);
        if (n < 0) {
            const int due = deliver_due(t, buffer, capacity);
            return due > 0 ? due : -1;
        }
        if (hvnt_netsim_hold(t->netsim, scratch, size_t(n), from.family ? &from : nullptr))
            continue;
        // The hold table is full: this one goes through undelayed, if it fits.
        if (size_t(n) > capacity) return deliver_due(t, buffer, capacity);
        std::memcpy(buffer, scratch, size_t(n));
        note_delivered(t, buffer, n, from);
        return n;
    }
}

// ---- Send ----

int hvnt_transport_send(HvntTransport* t, const void* data, size_t length) {
    if (!t || !data || !length) return -1;
    switch (t->kind) {
    case HVNT_TRANSPORT_LAN: {
        if (!hvnt_os_socket_valid(t->socket)) return -1;
        if (!t->hub && t->has_peer) return hvnt_os_sendto(t->socket, data, length, &t->peer_addr);
        if (!t->hub) {
            // The listener's side of the handshake, with every source that may be the peer.
            int result = -1;
            for (HvntLanCandidate& c : t->candidates) {
                if (!c.used || c.budget <= 0) continue;
                --c.budget;
                c.greeted = 1;
                const int r = hvnt_os_sendto(t->socket, data, length, &c.addr);
                result = r >= 0 ? r : result < 0 ? 0 : result;
            }
            return result;
        }
        int result = 0;
        for (int s = 1; s < HVNT_TRANSPORT_SEATS; ++s) {
            if (!t->slot_active[s]) continue;
            const int r = hvnt_os_sendto(t->socket, data, length, &t->slot_addr[s]);
            if (r >= 0) result = r;
        }
        return result;
    }
    case HVNT_TRANSPORT_ICE:
        if (!t->send_hook) return -1;
        return t->send_hook(t->single_context, data, length);
    case HVNT_TRANSPORT_ICE_HUB: {
        if (!t->send_hook) return -1;
        int result = 0;
        for (int s = 1; s < HVNT_TRANSPORT_SEATS; ++s) {
            if (!t->agents[s]) continue;
            const int r = t->send_hook(t->agents[s], data, length);
            if (r >= 0) result = r;
        }
        return result;
    }
    default:
        return -1;
    }
}

// ---- Adoption ----

int hvnt_transport_sender_linked(const HvntTransport* t) {
    return !t || t->kind != HVNT_TRANSPORT_LAN || t->hub || !t->accept_first || t->has_peer;
}

void hvnt_transport_accept_pending_peer(HvntTransport* t) {
    if (!t || t->kind != HVNT_TRANSPORT_LAN || !t->pending) return;
    if (!t->hub) {
        if (!t->accept_first || t->has_peer) return;
        t->pending = 0;
        HvntLanCandidate* known = nullptr;
        for (HvntLanCandidate& c : t->candidates)
            if (c.used && same_addr(c.addr, t->pending_addr)) known = &c;
        // Heard again after this side sent to it: it got the datagram, so it is where it says.
        if (known && known->greeted) {
            t->peer_addr = t->pending_addr;
            t->has_peer = 1;
            std::memset(t->candidates, 0, sizeof t->candidates);
            return;
        }
        if (!known) {
            for (HvntLanCandidate& c : t->candidates)
                if (!known && !c.used) known = &c;
            // All in use: the slots are taken over in turn, so no source holds one for good.
            if (!known) {
                known = &t->candidates[t->candidate_next];
                t->candidate_next = (t->candidate_next + 1) % HVNT_TRANSPORT_CANDIDATES;
            }
            *known = HvntLanCandidate{};
            known->addr = t->pending_addr;
            known->used = 1;
        }
        known->budget = kCandidateGreetings;
        return;
    }
    const int seat = t->pending_seat;
    t->slot_addr[seat] = t->pending_addr;
    t->slot_active[seat] = 1;
    t->has_peer = 1;
    t->pending = 0;
}

}  // extern "C"
