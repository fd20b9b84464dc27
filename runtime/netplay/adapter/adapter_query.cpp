// adapter_query.cpp — the answer to a --netplay-query file: the facts another front end running
// the lobby conversation needs from the game (disc identity, ready and start messages).
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "runtime/host/launcher_media.h"
#include "runtime/netplay/adapter/adapter_internal.h"
#include "runtime/netplay/adapter/netplay_adapter.h"
#include "runtime/netplay/lobby/lobby_client.h"
#include "runtime/netplay/lobby/lobby_handoff.h"

namespace {

// Reads a query file holding JSON, answers its one question and writes the answer to a second file
// beside it. Control runs through ae_np_answer_query, which picks out the question and the disc
// path, refreshes the BIOS offer and then appends fields to one string. An identity question
// collects the disc verdict, a ready message and a start message. A settle question first replays
// the queried room into the lobby client, and only then works out the capabilities and the session
// BIOS. Messages from the lobby client go in as raw JSON, while plain texts pass through the
// escaper.
constexpr size_t kMessageBytes = 9647;

std::string read_all(const char* path) {
    // A file that cannot be opened gives the same empty string as an empty file; the caller has no
    // separate error for it.
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void verify_disc(const std::string& path, HolvanLauncherCDiscVerify* out) {
    *out = HolvanLauncherCDiscVerify{};
    if (!path.empty()) ae_disc_verify(path.c_str(), out);
}

void append_start(std::string* answer, const PsxLobbyMatchCaps& caps) {
    // Static storage keeps this large buffer off the stack, but each call overwrites it, so the
    // text is copied into the answer at once.
    static char message[kMessageBytes];
    // Zero means success here. On failure the "start" field is left out entirely, which keeps the
    // answer valid JSON.
    if (psx_lobby_start_message(&caps, message, sizeof message) == 0) *answer += std::string(",\"start\":") + message;
}

}  // namespace

void ae_np_json_escaped(std::string* out, const char* value) {
    *out += '"';
    for (const char* p = value; *p != '\0'; ++p) {
        // With a signed char, byte 0xC3 would be -61 and fall under the 0x20 test below, turning
        // UTF-8 letters into spaces.
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c == '"' || c == '\\') {
            *out += '\\';
            *out += static_cast<char>(c);
        } else {
            *out += c < 0x20 ? ' ' : static_cast<char>(c);
        }
    }
    *out += '"';
}

int ae_np_answer_query(const char* query_path, const HolvanLauncherCSettings* settings, const char* default_disc) {
    if (query_path == nullptr) return 1;
    const std::string query = read_all(query_path);
    char kind[32] = "", disc[1024] = "";
    psx_lobby_json_str(query.c_str(), "handoff_query", kind, sizeof kind);
    psx_lobby_json_str(query.c_str(), "handoff_disc", disc, sizeof disc);
    // The disc named in the query wins over the caller's default; with neither, the path is empty
    // and verify_disc skips the check.
    const std::string disc_path = disc[0] != '\0' ? disc : (default_disc != nullptr ? default_disc : "");

    std::string answer = "{\"v\":1,\"engine\":\"vessik\",\"handoff\":1";
    ae_np_refresh_bios_offer(settings != nullptr && settings->bios_path[0] != '\0' ? settings->bios_path : nullptr);
    const std::string question = kind;
    if (question == "identity") {
        HolvanLauncherCDiscVerify verdict;
        verify_disc(disc_path, &verdict);
        verdict.toc_fingerprint[64] = '\0';
        verdict.detail[159] = '\0';
        answer += ",\"join_fields\":{\"disc_fp\":";
        ae_np_json_escaped(&answer, verdict.toc_fingerprint);
        answer += "}";
        answer += verdict.netplay_ok ? ",\"disc_ok\":true" : ",\"disc_ok\":false";
        answer += ",\"disc_detail\":";
        ae_np_json_escaped(&answer, verdict.detail);
        static char message[kMessageBytes];
        if (psx_lobby_ready_message(1, message, sizeof message) == 0) answer += std::string(",\"ready\":") + message;
        PsxLobbyMatchCaps caps;
        ae_netplay_caps_from_settings(&caps, settings);
        append_start(&answer, caps);
    } else if (question == "settle") {
        char why[256] = "";
        bool settled = psx_lobby_replay_room(query.c_str(), why, sizeof why) == 0;
        PsxLobbyMatchCaps caps;
        if (settled) {
            if (ae_np_content_negotiation()) {
                HolvanLauncherCDiscVerify unused;
                verify_disc(disc_path, &unused);
            }
            ae_netplay_caps_from_settings(&caps, settings);
            if (g_lnch_guest_memcard) {
                caps.guest_memcard_active = ae_np_lobby_guest_card_active() ? 1 : 0;
                std::printf("vessik: lobby guest memcard (P2 card as slot 2) = %s\n",
                            caps.guest_memcard_active ? "on" : "off");
            }
            // Only a result of 1 counts as failure, and a recorded mod plan error also blocks the
            // start even when the BIOS was settled.
            settled = psx_lobby_settle_session_bios(caps.session_bios, sizeof caps.session_bios, &caps.session_bios_crc,
                                                    why, sizeof why) != 1 &&
                      g_lnch_mod_plan_error.empty();
        }
        if (settled) {
            append_start(&answer, caps);
        } else {
            answer += ",\"error\":";
            // The first known reason wins: the lobby client's text, then the mod plan error, then
            // a fixed sentence, so the error is not empty.
            ae_np_json_escaped(&answer, why[0] != '\0'                    ? why
                                        : !g_lnch_mod_plan_error.empty() ? g_lnch_mod_plan_error.c_str()
                                                                         : "the match cannot be settled");
        }
    } else {
        answer += ",\"error\":\"unknown query\"";
    }
    answer += "}\n";

    // A query at q.json is answered in q.json.answer, and truncation discards an earlier answer.
    // An unknown question still returns 0, since its error travels inside the file.
    std::ofstream out(std::string(query_path) + ".answer", std::ios::binary | std::ios::trunc);
    if (!out) return 1;
    out.write(answer.data(), static_cast<std::streamsize>(answer.size()));
    out.flush();
    return out ? 0 : 1;
}
