// lan_lobby_state.cpp — the LAN lobby's room record, its file and the identity rules.
#include "runtime/netplay/adapter/lan_lobby.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "runtime/config/atomic_file.h"
#include "runtime/host/launcher_media.h"
#include "runtime/host/runtime_paths.h"
#include "runtime/netplay/adapter/netplay_adapter.h"
#include "runtime/netplay/lobby/lobby_client.h"
#include "runtime/netplay/lobby/user_protect.h"
#include "runtime/netplay/netplay_lan_join.h"
#include "runtime/platform/clock.h"
#include "runtime/platform/file.h"

// Keeps the LAN room record and decides which seat each player gets. A room this machine hosts or
// shares lives in a small text file, while a room on another machine lives in
// g_lnch_remote_lan_state; g_lnch_remote_lan chooses between them, so callers use the same read
// and write functions for both. Records pass through ae_np_lan_sync_legacy_names in both
// directions, which keeps the seat list and the separate host and guest names in agreement.
// Seating looks a player up by id first and adjusts the display name only afterwards.
bool g_lnch_hosting_lan = false;
bool g_lnch_joined_lan = false;
bool g_lnch_remote_lan = false;
AeLanLobbyState g_lnch_remote_lan_state;
std::string g_lnch_lan_endpoint;
int32_t g_lnch_lan_my_slot = -1;
uint32_t g_lnch_lan_session_id = 1;
std::string g_lnch_lan_player_id;
int32_t g_lnch_lan_latency_ms = -1;

namespace {

// While this is empty, ae_np_lan_file falls back to the executable's folder.
std::string g_lnch_lan_folder;

constexpr const char* kLanLobbyFileName = "netplay_lan_lobby.txt";
// A room file holds 14 short lines, 16 slot lines and one line of capabilities; anything larger
// is not one of ours.
constexpr uint64_t kLanLobbyFileLimit = 1u << 20;

// Reads the next line (without its line feed) into `line`; false at the end of the text.
bool next_line(std::string_view& text, std::string& line) {
    // At the end of the text `line` is left as it was, so a field whose line is absent keeps its
    // default.
    if (text.empty()) return false;
    const size_t end = text.find('\n');
    line.assign(text.substr(0, end));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    return true;
}

// A decimal number of the file, or `fallback` when the text is not one in range.
long long parse_number(const std::string& text, long long fallback) {
    if (text.empty()) return fallback;
    char* end = nullptr;
    errno = 0;
    const long long v = std::strtoll(text.c_str(), &end, 10);
    // errno catches a number too large for long long, and an unmoved `end` catches text with no
    // digits. Text after the digits is ignored: "12x" gives 12.
    if (errno != 0 || end == text.c_str()) return fallback;
    return v;
}

// Fills a local record and moves it out at the very end, so `out` is untouched when the file is
// missing, too large or has a password that cannot be opened. The order of the reads is the file
// format and must match write_file_state line for line.
bool read_file_state(AeLanLobbyState* out) {
    std::string text;
    if (!platform_file_read_all(std::filesystem::u8path(ae_np_lan_file()), text)) return false;
    if (text.size() > kLanLobbyFileLimit) return false;
    std::string_view rest = text;
    AeLanLobbyState s;
    std::string started, host_slot, password, session, line;
    next_line(rest, s.room_name);
    next_line(rest, s.game);
    next_line(rest, s.endpoint);
    next_line(rest, s.host_name);
    next_line(rest, s.guest_name);
    next_line(rest, started);
    next_line(rest, host_slot);
    next_line(rest, password);
    next_line(rest, session);
    if (!password.empty()) {
        std::string plain;
        // A sealed password that does not open rejects the whole record; otherwise the room would
        // look as if it had no password.
        if (hvnt_protect_open(password, &plain, nullptr) != 1) return false;
        s.password = std::move(plain);
    }
    s.started = started == "1";
    const long long hs = parse_number(host_slot, 0);
    s.host_slot = hs < 0 || hs > kAeLanMaxSlots ? 0 : static_cast<int32_t>(hs);
    const long long sid = parse_number(session, 0);
    // Session ids run from 1 to 4294967295. Zero, negative, larger or unreadable values become 1,
    // just as the writer stores 1 for 0.
    s.session_id = sid > 0 && sid <= 0xFFFFFFFFll ? static_cast<uint32_t>(sid) : 1;
    if (!next_line(rest, line)) {
        // The older two-player form ends after the session line.
        const int host = s.host_slot == 1 ? 1 : 0;
        s.names[host] = s.host_name;
        s.names[1 - host] = s.guest_name;
    } else {
        const long long n = parse_number(line, 2);
        // Checking the count before it is used keeps the two loops below inside the seat arrays. A
        // count out of range leaves the default number of slots.
        if (n >= 2 && n <= kAeLanMaxSlots) s.slots = static_cast<int32_t>(n);
        for (int i = 0; i < s.slots; ++i) next_line(rest, s.names[i]);
        for (int i = 0; i < s.slots; ++i) next_line(rest, s.player_ids[i]);
    }
    ae_np_lan_sync_legacy_names(&s);
    next_line(rest, s.match_caps_json);
    *out = std::move(s);
    return true;
}

// Writes the fields in the order read_file_state expects. The text is built in memory first and
// stored in one atomic replacement, so a reader does not meet half a record.
bool write_file_state(const AeLanLobbyState& s) {
    std::string password_line;
    if (!s.password.empty()) {
        std::string error;
        // If sealing fails, nothing is written: the password is not stored in clear and the room
        // is not stored without it.
        if (!hvnt_protect_seal(s.password, &password_line, &error)) {
            std::fprintf(stderr, "netplay: LAN room password not stored: %s\n", error.c_str());
            return false;
        }
    }
    std::ostringstream o;
    o << s.room_name << '\n' << s.game << '\n' << s.endpoint << '\n' << s.host_name << '\n'
      << s.guest_name << '\n' << (s.started ? "1" : "0") << '\n' << s.host_slot << '\n'
      << password_line << '\n' << (s.session_id != 0 ? s.session_id : 1u) << '\n' << s.slots << '\n';
    for (int i = 0; i < s.slots; ++i) o << s.names[i] << '\n';
    for (int i = 0; i < s.slots; ++i) o << s.player_ids[i] << '\n';
    // The capabilities come last because this line is optional; the reader then simply finds the
    // end of the text.
    if (!s.match_caps_json.empty()) o << s.match_caps_json << '\n';
    const std::string text = o.str();
    return holvan_atomic_file_store(ae_np_lan_file().c_str(), text.data(), text.size()) == 1;
}

}  // namespace

void ae_np_lan_set_folder(const std::string& folder) { g_lnch_lan_folder = folder; }

// Tries the folder that was set, then the executable's folder, then the current one. The
// error_code form of current_path keeps a failure from throwing.
std::string ae_np_lan_file() {
    std::filesystem::path dir = std::filesystem::u8path(g_lnch_lan_folder);
    if (dir.empty()) dir = exe_dir_from_argv(g_lnch_argv0.c_str());
    if (dir.empty()) {
        std::error_code ec;
        dir = std::filesystem::current_path(ec);
    }
    return (dir / kLanLobbyFileName).string();
}

// Clamps the slot count first, since the host seat is checked against it and then used as an
// index. The host's seat name wins over host_name, which only fills an empty seat. guest_name
// becomes the first occupied seat that is not the host's: with host seat 1 and the names "",
// "Ann", "", "Bob" it is "Bob".
void ae_np_lan_sync_legacy_names(AeLanLobbyState* s) {
    if (s->slots < 2) s->slots = 2;
    if (s->slots > kAeLanMaxSlots) s->slots = kAeLanMaxSlots;
    if (s->host_slot < 0 || s->host_slot >= s->slots) s->host_slot = 0;
    std::string& host = s->names[s->host_slot];
    if (!host.empty()) s->host_name = host;
    else if (!s->host_name.empty()) host = s->host_name;
    s->guest_name.clear();
    for (int i = 0; i < s->slots; ++i) {
        if (i != s->host_slot && !s->names[i].empty()) {
            s->guest_name = s->names[i];
            break;
        }
    }
}

// Works on a copy, so the caller's record is not normalised. For a remote room only the copy in
// memory changes and the file stays as it is.
bool ae_np_write_lan_state(const AeLanLobbyState& state) {
    AeLanLobbyState s = state;
    ae_np_lan_sync_legacy_names(&s);
    if (g_lnch_remote_lan) {
        g_lnch_remote_lan_state = std::move(s);
        return true;
    }
    return write_file_state(s);
}

bool ae_np_read_lan_state(AeLanLobbyState* out) {
    if (g_lnch_remote_lan) {
        *out = g_lnch_remote_lan_state;
        ae_np_lan_sync_legacy_names(out);
        // An empty endpoint means there is no room. `out` has already been filled by then, so
        // callers must go by the result.
        return !out->endpoint.empty();
    }
    if (!read_file_state(out)) return false;
    return !out->endpoint.empty();
}

// Clears the remote flag for one call so that the read goes to the file even while a remote room
// is active, then puts it back. The room counts only if its game matches this one.
bool ae_np_read_lan_file_state(AeLanLobbyState* out) {
    const bool remote = g_lnch_remote_lan;
    g_lnch_remote_lan = false;
    const bool ok = ae_np_read_lan_state(out);
    g_lnch_remote_lan = remote;
    return ok && netplay_lan_game_ok(ae_np_lan_game_name().c_str(), out->game.c_str()) == 1;
}

void ae_np_lan_atexit_cleanup() {
    // Only the host removes the file, so a guest's exit leaves the room in place. Clearing the
    // flag makes a second call do nothing.
    if (!g_lnch_hosting_lan) return;
    platform_file_remove(ae_np_lan_file().c_str());
    g_lnch_hosting_lan = false;
}

// Control bytes, line feeds among them, become spaces, so the name stays on one line; it is then
// cut to 63 bytes.
std::string ae_np_lan_game_name() {
    std::string name = g_lnch_netplay_game_name.empty() ? "PSX" : g_lnch_netplay_game_name;
    for (char& c : name) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F) c = ' ';
    }
    if (name.size() > 63) name.resize(63);
    return name;
}

// The first id chosen is kept for the rest of the process, even if an account id turns up later,
// because seats are recognised by it.
const std::string& ae_np_lan_local_player_id() {
    if (!g_lnch_lan_player_id.empty()) return g_lnch_lan_player_id;
    const char* account = psx_lobby_player_id();
    if (account != nullptr && account[0] != '\0') {
        g_lnch_lan_player_id = account;
        return g_lnch_lan_player_id;
    }
    // Only has to differ between processes: the clock, this process's address layout and the
    // high-resolution counter, stirred by a 64-bit LCG.
    uint64_t x = platform_clock_ms() ^ (static_cast<uint64_t>(reinterpret_cast<uintptr_t>(&g_lnch_lan_player_id)) << 32) ^
                 (platform_clock_ticks() << 17);
    unsigned char b[16];
    for (unsigned char& byte : b) {
        x = x * 0x5851F42D4C957F2DULL + 1;
        // Takes the top byte of each step, since the low bits of such a generator repeat with
        // short periods.
        byte = static_cast<unsigned char>(x >> 56);
    }
    // 32 hexadecimal digits, four hyphens and the terminator make 37.
    char text[37];
    std::snprintf(text, sizeof text, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x",
                  b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13],
                  b[14], b[15]);
    g_lnch_lan_player_id = text;
    return g_lnch_lan_player_id;
}

// With "Ann" and "Ann (2)" already seated, another "Ann" becomes "Ann (3)". `skip_slot` leaves out
// the player's own seat, so a returning player does not collide with their own name; -1 checks
// every seat.
std::string ae_np_lan_unique_display_name(const AeLanLobbyState& state, const char* name, int skip_slot) {
    const std::string base = name != nullptr && name[0] != '\0' ? name : "Player";
    const auto collides = [&](const std::string& candidate) {
        for (int i = 0; i < state.slots && i < kAeLanMaxSlots; ++i)
            if (i != skip_slot && state.names[i] == candidate) return true;
        return false;
    };
    if (!collides(base)) return base;
    for (int n = 2; n <= 64; ++n) {
        std::string candidate = base + " (" + std::to_string(n) + ")";
        if (candidate.size() > 95) candidate.resize(95);
        if (!collides(candidate)) return candidate;
    }
    // Reached when the plain name and the numbers 2 to 64 are all taken.
    return base + " (" + ae_np_lan_local_player_id().substr(0, 8) + ")";
}

int ae_np_lan_find_slot_by_id(const AeLanLobbyState& state, const std::string& player_id) {
    for (int i = 0; i < state.slots && i < kAeLanMaxSlots; ++i)
        if (state.player_ids[i] == player_id) return i;
    return -1;
}

int ae_np_lan_find_guest_slot_by_name(const AeLanLobbyState& state, const std::string& name) {
    for (int i = 0; i < state.slots && i < kAeLanMaxSlots; ++i)
        if (i != state.host_slot && state.names[i] == name) return i;
    return -1;
}

int ae_np_lan_seat_guest(AeLanLobbyState* state, const char* player_id, const char* name) {
    // An empty id would match the first seat that has none, so it is refused before the search.
    if (player_id == nullptr || player_id[0] == '\0') return -1;
    // A player who already holds a seat keeps it and only the name is refreshed. The host's id
    // cannot take a guest seat.
    const int held = ae_np_lan_find_slot_by_id(*state, player_id);
    if (held >= 0) {
        if (held == state->host_slot) return -1;
        state->names[held] = ae_np_lan_unique_display_name(*state, name, held);
        return held;
    }
    for (int i = 0; i < state->slots && i < kAeLanMaxSlots; ++i) {
        // A seat is free when its name is empty; its id is not looked at and is overwritten.
        if (i == state->host_slot || !state->names[i].empty()) continue;
        state->player_ids[i] = player_id;
        state->names[i] = ae_np_lan_unique_display_name(*state, name, -1);
        return i;
    }
    return -1;
}
