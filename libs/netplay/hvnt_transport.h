// hvnt_transport.h — the transports that carry netplay datagrams between this process and its
// peers.
//
// The session embeds exactly one `HvntTransport` and uses init, a start call, send, receive,
// accept-pending-peer and shut-down. Four kinds:
//   1 LAN: one UDP socket, either point to point (one peer address, given when dialling or adopted
//     from the first valid datagram when listening) or a hub (the host registers each guest's
//     address for its seat and forwards every datagram from a registered guest to the others;
//     at most 7 guests);
//   2 a single ICE agent, reached through two hooks the session installs (it sets the kind, the
//     context and the hooks itself after `hvnt_transport_init`);
//   3 an ICE hub: one agent per guest seat 1..7, forwarding between guests.
// The transport reads nothing of a datagram but its length and, on a LAN hub, the type and sender
// seat of the header. It never adopts a sender on its own judgement: the session calls
// `hvnt_transport_accept_pending_peer` once a datagram from it decoded with the session's id. A
// listening LAN transport adopts a sender only once it has answered: each valid sender becomes a
// candidate, the listener's own datagrams go to its candidates (a few for each datagram heard from
// one), and the candidate that is heard again after it was sent to becomes the peer. So a copy of
// a peer's opening datagram, sent from elsewhere first, does not take the seat.
// Receiving may pass through the link simulator (hvnt_netsim.h) when the environment asks for it;
// it is created at the first receive after each start (never for an ICE hub).
//
// All calls come from the session on the emulation thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "libs/netplay/hvnt_netsim.h"
#include "libs/netplay/hvnt_platform.h"

extern "C" {

#define HVNT_TRANSPORT_SEATS 8
#define HVNT_TRANSPORT_RECV_BUFFER 262144
#define HVNT_TRANSPORT_CANDIDATES 8

enum HvntTransportKind {
    HVNT_TRANSPORT_NONE = 0,
    HVNT_TRANSPORT_LAN = 1,
    HVNT_TRANSPORT_ICE = 2,
    HVNT_TRANSPORT_ICE_HUB = 3,
};

// Sends one datagram through an agent: the length sent, or a negative value.
typedef int (*HvntTransportSendHook)(void* context, const void* data, size_t length);
// Takes one queued datagram from an agent (cut to `capacity`): 0 and its length when one was
// taken, anything else when none was.
typedef int (*HvntTransportRecvHook)(void* context, void* buffer, size_t capacity, size_t* length);

// A source a listening LAN transport has heard from while it had no peer.
typedef struct HvntLanCandidate {
    HvntSockAddr addr;
    int32_t used;
    int32_t greeted;  // the listener has sent it a datagram since it was first heard
    int32_t budget;   // datagrams still to send it before it must be heard again
} HvntLanCandidate;

typedef struct HvntTransport {
    int32_t kind;
    HvntSocket socket;          // LAN only
    HvntSockAddr peer_addr;     // LAN point to point: the one peer
    HvntSockAddr pending_addr;  // LAN: source of the latest delivered, not yet accepted datagram
    int32_t has_peer;           // point to point: peer_addr is set; hubs: a guest has been heard
    int32_t pending;
    int32_t pending_seat;  // LAN hub: the sender seat that datagram named
    int32_t accept_first;  // LAN listening side
    HvntLanCandidate candidates[HVNT_TRANSPORT_CANDIDATES];  // LAN listening side, before a peer
    int32_t candidate_next;  // the slot a new candidate takes when all are used
    int32_t hub;           // forward between guests (LAN hub, ICE hub)
    int32_t slot_active[HVNT_TRANSPORT_SEATS];
    HvntSockAddr slot_addr[HVNT_TRANSPORT_SEATS];  // LAN hub: each guest's address
    HvntTransportSendHook send_hook;
    HvntTransportRecvHook recv_hook;
    void* single_context;                 // kind 2: the agent
    void* agents[HVNT_TRANSPORT_SEATS];   // kind 3: the agent of each guest seat (slot 0 unused)
    int32_t rotation;                     // kind 3: the seat read first next time
    HvntNetsim* netsim;
    int32_t netsim_tried;
    HvntNetsimClock clock;  // the link simulator's clock (null: monotonic); kept across resets
    void* clock_user;
} HvntTransport;

// Zeroes the record (socket invalid) and closes nothing: the record may be fresh memory, whose
// socket field means nothing yet. Call it once before anything else, and again only on a
// transport that is reset (never started, or after hvnt_transport_shutdown), e.g. before making it
// a single-agent transport; on a started one its socket and link simulator would be lost. The
// start calls reset the transport themselves.
void hvnt_transport_init(HvntTransport* t);
// Closes the socket, clears kind, flags, hooks, agents and tables, releases the link simulator.
void hvnt_transport_shutdown(HvntTransport* t);
// The clock the link simulator times its delays by (null: the monotonic clock). Starts and
// shut-downs keep it; hvnt_transport_init clears it.
void hvnt_transport_set_clock(HvntTransport* t, HvntNetsimClock clock, void* user);
// A LAN socket bound to `bind_text` (host:port). A null or empty `peer_text` listens (the first
// valid sender that answers is adopted through accept_pending_peer); otherwise it must be host:port
// with a nonzero port that resolves. 0 or -1 (the transport then stays reset).
int hvnt_transport_start_lan(HvntTransport* t, const char* bind_text, const char* peer_text);
// A LAN hub bound to `bind_text`. 0 or -1.
int hvnt_transport_start_lan_hub(HvntTransport* t, const char* bind_text);
// An ICE hub over the agents of seats 1..7 of `agents` (slot 0 ignored). -1 when an argument is
// null or every agent is.
int hvnt_transport_start_ice_hub(HvntTransport* t, HvntTransportSendHook send_hook,
                                 HvntTransportRecvHook recv_hook, void* const* agents);
// Sends one datagram to the peer, to every guest (hubs) or through the agent; a listening LAN
// transport without a peer sends it to each candidate with datagrams left (-1 when there is none).
// The length sent (hubs and candidates: the last non-negative result, 0 when none succeeded or no
// guest is registered), or -1.
int hvnt_transport_send(HvntTransport* t, const void* data, size_t length);
// One received datagram: its length, 0 when none is waiting, -1 on a receive error (a datagram
// longer than `capacity` included) or bad arguments.
int hvnt_transport_recv(HvntTransport* t, uint8_t* buffer, size_t capacity);
// Whether the latest delivered datagram came from a peer this transport links with: always, but on
// a listening LAN transport that has not adopted its peer yet (its sender is then one of the
// candidates, which the session hears only once the transport has adopted it).
int hvnt_transport_sender_linked(const HvntTransport* t);
// Adopts the source of the latest delivered datagram: as the peer of a listening LAN transport
// when it is a candidate that has been sent to since it was first heard (otherwise it becomes, or
// stays, a candidate), or as the address of the seat it named on a LAN hub.
void hvnt_transport_accept_pending_peer(HvntTransport* t);

}  // extern "C"
