// lobby_client_caps_least.cpp — LEAST FORM of what the lobby client needs from the match
// capabilities, the BIOS settlement, the chat filter and the account, until those modules exist:
// a "match_caps" object is read for its relay and rollback choices only, no capabilities are ever
// written (a create or start with capabilities is refused), joins carry no mod offer, the session
// BIOS is left to the host's choice, chat text is shown unfiltered and hello carries no session.
#include <cctype>
#include <cstring>

#include "runtime/netplay/lobby/lobby_state.h"

void psx_lobby_set_local_match_caps(const PsxLobbyMatchCaps* caps) {
    if (caps) {
        g_lc.caps = *caps;
        return;
    }
    std::memset(&g_lc.caps, 0, sizeof(g_lc.caps));
    g_lc.caps.aspect_num = 4;
    g_lc.caps.aspect_den = 3;
    g_lc.caps.input_delay = 6;
    g_lc.caps.input_prediction = 10;
    g_lc.caps.guest_memcard = 1;
}

void parse_match_caps_object(const char* text, PsxLobbyMatchCaps* caps) {
    psx_lobby_set_local_match_caps(nullptr);
    *caps = g_lc.caps;
    const LobbyJson doc = LobbyJson::parse(text ? text : "", nullptr, false);
    char relay[12], relay_via[12];
    json_get_str(doc, "relay", relay, sizeof(relay));
    json_get_str(doc, "relay_via", relay_via, sizeof(relay_via));
    caps->relay_host = std::strcmp(relay, "host") == 0;
    caps->relay_via_ice = std::strcmp(relay_via, "ice") == 0;
    caps->force_input_relay = json_get_bool(doc, "force_input_relay");
    caps->force_turn = json_get_bool(doc, "force_turn");
    caps->rollback = json_get_bool(doc, "rollback");
    caps->bios_hle = json_get_bool(doc, "bios_hle", 1);
    caps->valid = 1;
}

int append_match_caps_json(char* buf, size_t size, const PsxLobbyMatchCaps*) {
    if (buf && size) buf[0] = '\0';
    return 0;
}

void lobby_read_need_mods(const LobbyJson&) { g_lc.need_mods_count = 0; }

int lobby_mod_offer_json(char* out, size_t size) {
    if (out && size) out[0] = '\0';
    return 0;
}

int lobby_settle_session_bios(PsxLobbyMatchCaps*) { return 0; }
void lobby_chat_filter_text(char*, size_t) {}
const char* lobby_account_session_token(void) { return ""; }

uint32_t lobby_parse_crc(const char* text) {
    if (!text) return 0;
    while (*text == ' ' || *text == '\t') ++text;
    uint32_t v = 0;
    for (int i = 0; i < 8; ++i) {
        const int c = static_cast<unsigned char>(text[i]);
        if (!std::isxdigit(c)) return 0;
        v = v << 4 | static_cast<uint32_t>(std::isdigit(c) ? c - '0' : std::tolower(c) - 'a' + 10);
    }
    for (const char* p = text + 8; *p; ++p)
        if (*p != ' ' && *p != '\t' && *p != '\n' && *p != '\r') return 0;
    return v;
}
