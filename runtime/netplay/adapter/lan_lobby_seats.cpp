// lan_lobby_seats.cpp — inside a LAN room: seat moves and swaps, the room chat, and the per-slot
// records of what each player can run and brings.
//
// The host arbitrates everything: a guest asks for a seat or sends a chat line to the host, which
// changes the room (written before it is announced) or relays the line to every guest. The slot
// records live only in memory and follow their players when seats change.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "runtime/netplay/adapter/adapter_internal.h"
#include "runtime/netplay/adapter/lan_lobby_lines.h"
#include "runtime/netplay/adapter/lan_lobby_net.h"
#include "runtime/netplay/lobby/chat_filter.h"
#include "runtime/netplay/lobby/lobby_client.h"

// One record serves both directions: `pending` and the `from_*` fields hold an ask made to the
// local player, filled by handle_seat_move on the host and by SWAPASK on a guest, while the
// `request_*` fields follow the local player's own ask.
AeLanSwapState g_lnch_lan_swap;
AeLanChatEntry g_lnch_lan_chat[kAeLanChatLines] = {};
int32_t g_lnch_lan_chat_head = 0;
int32_t g_lnch_lan_chat_count = 0;
uint32_t g_lnch_lan_chat_seq = 0;
uint32_t g_lnch_lan_chat_seq_base = 0;

namespace {

// N is deduced from the destination array, so the size cannot disagree with the buffer. Longer
// text is cut to N-1 bytes plus the terminator, and null gives an empty string.
template <size_t N>
void copy_text(char (&out)[N], const char* text) {
    std::snprintf(out, N, "%s", text != nullptr ? text : "");
}

// Text without leading digits reads as 0. That suits the yes/no fields, where a garbled value
// means no; a seat number needs its own check first, as 0 is a real seat.
long long number(const std::string& text) { return std::strtoll(text.c_str(), nullptr, 10); }

// The slot of a seated player id, or -1 (an empty id holds no slot).
int seated_slot(const AeLanLobbyState& room, const std::string& id) {
    if (id.empty()) return -1;
    const int slot = ae_np_lan_find_slot_by_id(room, id);
    return slot >= 0 && slot < kAeLanMaxSlots ? slot : -1;
}

// The local player's slot: the host slot when hosting, the seat when joined; -1 otherwise.
int local_slot() {
    // The host's seat is read from the room on each call because a swap can move it. The -1 of a
    // failed read is harmless to the callers: both store paths ignore a slot out of range.
    if (g_lnch_hosting_lan) {
        AeLanLobbyState room;
        return ae_np_read_lan_state(&room) ? room.host_slot : -1;
    }
    return g_lnch_joined_lan ? g_lnch_lan_my_slot : -1;
}

// The local offers into `slot`; each only when this player has made it.
void store_local_bios(int slot) {
    const PsxLobbyBiosOffer* bios = psx_lobby_bios_offer();
    if (bios != nullptr && bios->offered)
        ae_np_lan_store_slot_bios(slot, bios->prefer_vesbios, bios->can_vesbios, bios->can_scph1001, bios->retail_crc);
}

void store_local_card(int slot) {
    const PsxLobbyMemcardOffer* card = psx_lobby_memcard_offer();
    // The range is checked here because the record is written directly; the BIOS path leaves that
    // check to ae_np_lan_store_slot_bios.
    if (slot >= 0 && slot < kAeLanMaxSlots && card != nullptr && card->offered)
        g_lnch_lan_slot_memcard[slot] = {1, card->has_card ? 1 : 0, card->share ? 1 : 0};
}

// Announcements pass an empty id and name; the receiving guest recognises a system line by the
// empty name, so a player's line needs a name.
std::string chat_datagram(const char* id, const char* name, const std::string& text) {
    return std::string("ZENTAR5 CHAT\n") + id + "\n" + name + "\n" + text + "\n";
}

// "ZENTAR5 SEATMOVE": an empty seat is taken at once; an occupied one is asked for.
void handle_seat_move(const char* body, const HvntSockAddr& from) {
    AeLanLines lines(body);
    std::string id, target_text;
    if (!lines.line(&id) || !lines.tail(&target_text)) return;
    AeLanLobbyState room;
    if (!ae_np_read_lan_state(&room)) return;
    const int mine = seated_slot(room, id);
    // The id alone proves nothing, as any guest can write any id. The datagram must also come from
    // the address recorded for that seat, or one guest could move another.
    if (mine < 0 || !ae_np_lan_peer_is(mine, from)) return;
    // The seat must be written as a whole number: a garbled line must not read as seat 0.
    const bool whole = !target_text.empty() && target_text.size() <= 2 &&
                       target_text.find_first_not_of("0123456789") == std::string::npos;
    const long long target = whole ? number(target_text) : -1;
    // Guests repeat the request until it is settled, so a repeat can arrive after the move was
    // made; it then names the sender's own seat and ends here.
    if (target < 0 || target >= room.slots || target == mine) return;
    const int t = static_cast<int>(target);
    // An empty name marks a free seat. Taking it is an ordinary swap, which leaves the empty entry
    // in the seat the player came from.
    if (room.names[t].empty()) {
        ae_np_lan_swap_seats(mine, t);
    } else if (t == room.host_slot) {
        // The host's own player is asked through local state, with no datagram. No ask is recorded
        // either, since the records are consumed only by SWAPANS datagrams. A repeated request
        // just refreshes the same fields.
        g_lnch_lan_swap.pending = true;
        copy_text(g_lnch_lan_swap.from_id, id.c_str());
        copy_text(g_lnch_lan_swap.from_name, room.names[mine].c_str());
        g_lnch_lan_swap.from_slot = mine;
    } else if (t < kAeLanMaxSlots && g_lnch_lan_peer_ok[t]) {
        char text[224];
        std::snprintf(text, sizeof text, "ZENTAR5 SWAPASK\n%s\n%s\n%d\n", id.c_str(), room.names[mine].c_str(), mine);
        ae_np_lan_send_text(text, g_lnch_lan_peers[t]);
        // Without this record the occupant's SWAPANS would be ignored by take_swap_ask.
        ae_np_lan_note_swap_ask(id, room.player_ids[t]);
    }
}

// The swap asks the host passed on or made itself, one per asking player: an answer counts only
// for one of them, so a guest cannot answer a swap nobody asked for and take another's seat.
struct SwapAsk {
    std::string asking, answering;
};
// Oldest first and never more than kAeLanMaxSlots entries. Asks are kept by player id, not seat,
// so they stay valid when seats change in the meantime.
std::vector<SwapAsk> s_swap_asks;

// Both ids must match, and the record is removed on use, so a duplicated answer finds nothing. If
// A asks B and then C, the record names C, and a late answer from B is refused.
bool take_swap_ask(const std::string& asking, const std::string& answering) {
    for (auto it = s_swap_asks.begin(); it != s_swap_asks.end(); ++it) {
        if (it->asking == asking && it->answering == answering) {
            s_swap_asks.erase(it);
            return true;
        }
    }
    return false;
}

// "ZENTAR5 SWAPANS": the asked player's answer, from that player's own address.
void handle_swap_answer(const char* body, const HvntSockAddr& from) {
    AeLanLines lines(body);
    std::string answering, asking, accept;
    if (!lines.line(&answering) || !lines.line(&asking) || !lines.tail(&accept)) return;
    AeLanLobbyState room;
    if (!ae_np_read_lan_state(&room)) return;
    // The address is checked before the ask is taken; in the other order, an answer from the wrong
    // sender would use up the record and the real answer would be lost.
    if (!ae_np_lan_peer_is(seated_slot(room, answering), from)) return;
    if (!take_swap_ask(asking, answering)) return;
    ae_np_lan_host_seat_answer(answering.c_str(), asking.c_str(), number(accept) != 0);
}

// "ZENTAR5 CHATREQ": a guest's line, cleaned, logged and relayed to everyone.
void handle_chat_request(const char* body, const HvntSockAddr& from) {
    AeLanLines lines(body);
    std::string id, raw;
    if (!lines.line(&id) || !lines.tail(&raw)) return;
    // Cleaning comes before the empty test, so a line made only of dropped control bytes is not
    // relayed.
    const std::string text = ae_np_lan_clean_chat(raw);
    if (text.empty()) return;
    AeLanLobbyState room;
    if (!ae_np_read_lan_state(&room)) return;
    const int slot = seated_slot(room, id);
    if (!ae_np_lan_peer_is(slot, from)) return;
    // The name comes from the room, not from the datagram, so a guest cannot speak under another
    // name.
    ae_np_lan_chat_post(id.c_str(), room.names[slot].c_str(), text.c_str());
}

// "ZENTAR5 MEMCARD": a guest's card offer; kept in the host's memory only.
void handle_memcard(const char* body, const HvntSockAddr& from) {
    AeLanLines lines(body);
    std::string id, has_card, share;
    if (!lines.line(&id) || !lines.line(&has_card) || !lines.tail(&share)) return;
    AeLanLobbyState room;
    if (!ae_np_read_lan_state(&room)) return;
    const int slot = seated_slot(room, id);
    // The host's seat is excluded because its card record comes from the local offer, through
    // store_local_card.
    if (slot < 0 || slot == room.host_slot || !ae_np_lan_peer_is(slot, from)) return;
    g_lnch_lan_slot_memcard[slot] = {1, number(has_card) != 0 ? 1 : 0, number(share) != 0 ? 1 : 0};
    // The update carries the new record back to the guests; the sender's
    // ae_np_lan_check_memcard_record then finds it equal to its offer and stops sending.
    ae_np_lan_send_update_to_peers(room);
}

}  // namespace

void ae_np_lan_note_swap_ask(const std::string& asking_id, const std::string& answering_id) {
    // A new ask replaces the player's earlier one, so each asking id has at most one entry and
    // repeats do not grow the list.
    for (SwapAsk& ask : s_swap_asks) {
        if (ask.asking == asking_id) {
            ask.answering = answering_id;
            return;
        }
    }
    // When full, the oldest ask is dropped; an answer to it no longer counts until the asker's
    // request is passed on again.
    if (s_swap_asks.size() >= size_t(kAeLanMaxSlots)) s_swap_asks.erase(s_swap_asks.begin());
    s_swap_asks.push_back({asking_id, answering_id});
}

void ae_np_lan_guest_swap_pump() {
    constexpr uint32_t kRepeatMs = 1000;
    AeLanSwapState& s = g_lnch_lan_swap;
    if (s.request_state != 1 || s.request_slot < 0) return;
    // The room update alone can settle the request, so a lost SWAPRES does not leave the player
    // waiting.
    if (g_lnch_lan_my_slot == s.request_slot) {
        s.request_state = 2;
        return;
    }
    const uint32_t now = ae_np_now_ms();
    // Unsigned subtraction stays right when the tick wraps: sent at 0xFFFFFF00 and now 0x00000300
    // gives 0x400, or 1024 ms, so the request is due.
    if (now - s.request_sent_ms < kRepeatMs) return;
    // Stamped whether or not the send succeeds, so a failed send is also retried only after a
    // second.
    s.request_sent_ms = now;
    ae_np_lan_send_to_host(ae_np_lan_seat_move_datagram(s.request_slot));
}

std::string ae_np_lan_seat_move_datagram(int slot) {
    return "ZENTAR5 SEATMOVE\n" + ae_np_lan_local_player_id() + "\n" + std::to_string(slot) + "\n";
}

bool ae_np_lan_swap_seats(int a, int b) {
    AeLanLobbyState room;
    if (!ae_np_read_lan_state(&room)) return false;
    if (a < 0 || b < 0 || std::max(a, b) >= room.slots || a == b) return false;
    std::swap(room.names[a], room.names[b]);
    std::swap(room.player_ids[a], room.player_ids[b]);
    // The `else` matters: with the host in seat 0 and a swap of 0 and 2, the first test sets 2,
    // and an independent second test would set it back to 0.
    if (room.host_slot == a) room.host_slot = b;
    else if (room.host_slot == b) room.host_slot = a;
    std::swap(g_lnch_lan_peers[a], g_lnch_lan_peers[b]);
    std::swap(g_lnch_lan_peer_ok[a], g_lnch_lan_peer_ok[b]);
    // The measurement moves with its address. Left behind, its key would no longer match the
    // seat's peer and the next probe would reset it.
    std::swap(g_lnch_lan_rtt[a], g_lnch_lan_rtt[b]);
    std::swap(g_lnch_lan_slot_bios[a], g_lnch_lan_slot_bios[b]);
    std::swap(g_lnch_lan_slot_memcard[a], g_lnch_lan_slot_memcard[b]);
    room.started = false;
    ae_np_lan_sync_legacy_names(&room);
    // The room is sent only once it is written, so guests are not told of a seating that the lobby
    // file lacks.
    if (!ae_np_write_lan_state(room)) return false;
    ae_np_lan_send_update_to_peers(room);
    return true;
}

void ae_np_lan_host_seat_answer(const char* answering_id, const char* asking_id, bool accept) {
    AeLanLobbyState room;
    if (!ae_np_read_lan_state(&room)) return;
    const std::string asking = asking_id != nullptr ? asking_id : "";
    // Seats are looked up from the ids now, as either player may have moved or left since the ask;
    // a missing one gives -1 and no swap.
    const int answering_slot = seated_slot(room, answering_id != nullptr ? answering_id : "");
    const int asking_slot = seated_slot(room, asking);
    // The swap runs only for an accepted answer with both players seated. A swap that fails is
    // reported to the asker just like a refusal.
    const bool swapped = accept && answering_slot >= 0 && asking_slot >= 0 &&
                         ae_np_lan_swap_seats(answering_slot, asking_slot);
    if (asking == ae_np_lan_local_player_id()) {
        g_lnch_lan_swap.request_state = swapped ? 2 : -1;
        return;
    }
    // Read again because the swap moved the asker: one who asked from seat 2 for seat 1 now has
    // its address in entry 1.
    if (!ae_np_read_lan_state(&room)) return;
    const int now = seated_slot(room, asking);
    if (now >= 0 && g_lnch_lan_peer_ok[now])
        ae_np_lan_send_text(swapped ? "ZENTAR5 SWAPRES\n1\n" : "ZENTAR5 SWAPRES\n0\n", g_lnch_lan_peers[now]);
}

void ae_np_lan_chat_push(const char* player_id, const char* name, const char* text, int system) {
    int index;
    // While there is room the line goes after the newest; once full, it overwrites the oldest.
    // After 65 lines from an empty log, entry 0 holds the newest, head is 1, the count 64 and
    // seq_base 1, so count + seq_base equals seq, 65.
    if (g_lnch_lan_chat_count < kAeLanChatLines) {
        index = (g_lnch_lan_chat_head + g_lnch_lan_chat_count) % kAeLanChatLines;
        ++g_lnch_lan_chat_count;
    } else {
        index = g_lnch_lan_chat_head;
        g_lnch_lan_chat_head = (g_lnch_lan_chat_head + 1) % kAeLanChatLines;
        ++g_lnch_lan_chat_seq_base;
    }
    AeLanChatEntry& e = g_lnch_lan_chat[index];
    e = AeLanChatEntry{};
    copy_text(e.player_id, player_id);
    copy_text(e.name, name);
    copy_text(e.text, text);
    // Filtering works in place on the stored copy, after the cut to the entry's size, and leaves
    // the caller's text unchanged.
    if (!system) hvnt_chat_filter_apply(e.text, sizeof e.text);
    ++g_lnch_lan_chat_seq;
    e.system = system ? 1 : 0;
}

void ae_np_lan_chat_announce(const char* name, const char* what) {
    char line[224];
    std::snprintf(line, sizeof line, "%s %s", name != nullptr ? name : "", what != nullptr ? what : "");
    if (line[0] == '\0') return;
    ae_np_lan_chat_push("", "", line, 1);
    ae_np_lan_send_to_peers(chat_datagram("", "", line));
}

void ae_np_lan_send_to_peers(const std::string& text) {
    for (int slot = 0; slot < kAeLanMaxSlots; ++slot)
        if (g_lnch_lan_peer_ok[slot]) ae_np_lan_send_text(text, g_lnch_lan_peers[slot]);
}

void ae_np_lan_chat_post(const char* player_id, const char* name, const char* text) {
    // The filter touches only the log entry; the datagram carries the text as given, and each
    // guest filters it in its own ae_np_lan_chat_push.
    ae_np_lan_chat_push(player_id, name, text, 0);
    std::string datagram = chat_datagram(player_id, name, text);
    if (datagram.size() >= 448) datagram.resize(447);  // the wire form's buffer
    ae_np_lan_send_to_peers(datagram);
}

std::string ae_np_lan_clean_chat(std::string_view text) {
    std::string out;
    for (const char c : text) {
        // 255 bytes and the terminator exactly fill AeLanChatEntry::text.
        if (out.size() >= 255) break;
        if (c == '\r' || c == '\n') out += ' ';
        else if (static_cast<unsigned char>(c) >= 0x20) out += c;
    }
    return out;
}

void ae_np_lan_clear_slot_bios(int slot) {
    if (slot < 0 || slot >= kAeLanMaxSlots) return;
    g_lnch_lan_slot_bios[slot] = AeLanSlotBios{};
    g_lnch_lan_slot_memcard[slot] = AeLanSlotMemcard{};
}

AeLanSlotBios ae_np_lan_make_slot_bios(int prefer_vesbios, int can_vesbios, int can_scph1001, uint32_t crc) {
    if (can_scph1001) return {1, prefer_vesbios ? 1 : 0, can_vesbios ? 1 : 0, 1, crc};
    // Without the retail BIOS the CRC is discarded and VesBIOS forced on: (0, 0, 0, crc) gives {1,
    // 0, 1, 0, 0}, with the preference kept as stated.
    return {1, prefer_vesbios ? 1 : 0, 1, 0, 0};
}

void ae_np_lan_store_slot_bios(int slot, int prefer_vesbios, int can_vesbios, int can_scph1001, uint32_t crc) {
    if (slot < 0 || slot >= kAeLanMaxSlots) return;
    g_lnch_lan_slot_bios[slot] = ae_np_lan_make_slot_bios(prefer_vesbios, can_vesbios, can_scph1001, crc);
}

void ae_np_lan_sync_slot_offers(int slot) {
    store_local_bios(slot);
    store_local_card(slot);
}

void ae_np_lan_sync_local_slot_bios() { store_local_bios(local_slot()); }

void ae_np_lan_sync_local_slot_memcard() { store_local_card(local_slot()); }

bool ae_np_lan_send_memcard_offer_to_host() {
    const PsxLobbyMemcardOffer* card = psx_lobby_memcard_offer();
    char text[192];
    std::snprintf(text, sizeof text, "ZENTAR5 MEMCARD\n%s\n%d\n%d\n", ae_np_lan_local_player_id().c_str(),
                  card != nullptr && card->has_card ? 1 : 0, card != nullptr && card->share ? 1 : 0);
    return ae_np_lan_send_to_host(text);
}

void ae_np_lan_check_memcard_record() {
    const PsxLobbyMemcardOffer* card = psx_lobby_memcard_offer();
    const int slot = g_lnch_lan_my_slot;
    if (card == nullptr || !card->offered || slot < 0 || slot >= kAeLanMaxSlots) return;
    const AeLanSlotMemcard& held = g_lnch_lan_slot_memcard[slot];
    // An unknown record always triggers a send. Flags are compared as true or false, so 2 and 1
    // count as equal. If the offer is lost, the next room update shows the difference again and it
    // is resent.
    if (!held.known || (held.has_card != 0) != (card->has_card != 0) || (held.share != 0) != (card->share != 0))
        ae_np_lan_send_memcard_offer_to_host();
}

// True means the tag was recognised, even when the handler dropped the datagram as malformed or
// from the wrong address.
bool ae_np_lan_host_seats_dispatch(std::string_view tag, const char* body, const HvntSockAddr& from) {
    if (tag == "ZENTAR5 SEATMOVE") handle_seat_move(body, from);
    else if (tag == "ZENTAR5 SWAPANS") handle_swap_answer(body, from);
    else if (tag == "ZENTAR5 CHATREQ") handle_chat_request(body, from);
    else if (tag == "ZENTAR5 MEMCARD") handle_memcard(body, from);
    else return false;
    return true;
}

bool ae_np_lan_guest_seats_dispatch(std::string_view tag, const char* body) {
    AeLanLines lines(body);
    if (tag == "ZENTAR5 SWAPASK") {
        std::string id, name, slot;
        if (!lines.line(&id) || !lines.line(&name) || !lines.tail(&slot)) return true;
        g_lnch_lan_swap.pending = true;
        copy_text(g_lnch_lan_swap.from_id, id.c_str());
        copy_text(g_lnch_lan_swap.from_name, name.c_str());
        g_lnch_lan_swap.from_slot = static_cast<int32_t>(std::clamp<long long>(number(slot), -1, kAeLanMaxSlots - 1));
    } else if (tag == "ZENTAR5 SWAPRES") {
        std::string result;
        if (lines.tail(&result)) {
            g_lnch_lan_swap.request_state = number(result) != 0 ? 2 : -1;
            // Clearing the asked seat together with the state ends the repeats in
            // ae_np_lan_guest_swap_pump.
            g_lnch_lan_swap.request_slot = -1;
        }
    } else if (tag == "ZENTAR5 CHAT") {
        std::string id, name, text;
        if (!lines.line(&id) || !lines.line(&name) || !lines.tail(&text) || text.empty()) return true;
        ae_np_lan_chat_push(id.c_str(), name.c_str(), text.c_str(), name.empty() ? 1 : 0);
    } else {
        return false;
    }
    return true;
}
