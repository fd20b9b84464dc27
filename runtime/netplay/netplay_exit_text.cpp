// netplay_exit_text.cpp — exit reasons and start-failure sentences (see netplay_exit_text.h).
#include "runtime/netplay/netplay_exit_text.h"

#include <cstdio>
#include <cstring>

namespace {

// Turns a netplay end or start failure into what the player sees and the process reports. Reason
// keys are looked up by content in constant tables, giving a sentence and, separately, an exit
// code; a failed start is worded from its code, probe kind and system error. Two small helpers
// settle boot settings and time a boot mismatch. Nothing here keeps state between calls, so the
// functions can be called in any order.
struct ExitText {
    const char* key;
    const char* text;
};
constexpr ExitText kExitTexts[] = {
    {"netplay_boot_mismatch",
     "The match ended: the players' consoles started differently (different BIOS image or boot settings)."},
    {"netplay_peer_disconnect", "The match ended: the other player left or stopped responding."},
    {"netplay_load_failed", "The match ended: a player could not load the shared save state."},
    {"netplay_load_stall", "The match ended: loading the shared save state timed out."},
    {"netplay_cards_failed", "The match ended: the memory cards could not be synchronised."},
    {"netplay_link_stall", "The match ended: could not connect to the other player in time."},
    {"netplay_admit_stall", "The match ended: the players' games stopped running in step."},
    {"netplay_host_refused",
     "The match could not start: the players run different builds of the game. Both players need the same release."},
    {"netplay_content_mismatch",
     "The match could not start: the players' games differ (another build, disc or mods, or rollback against "
     "delay-sync). Both need the same release, disc, mode and mods."},
};

// Ends that refuse the match before it could be played: the peers differ in what they run.
constexpr const char* kRefusals[] = {"netplay_boot_mismatch", "netplay_host_refused", "netplay_content_mismatch",
                                     "netplay_host_profile_start_failed", "netplay_host_profile_unsettled"};
// Ends the player asked for.
constexpr const char* kPlayerEnds[] = {"sdl_window_close", "netplay_barrier_escape", "netplay_escape"};

// Compares contents, not pointers, so `key` must be non-null; netplay_exit_code checks that before
// calling.
bool listed(const char* key, const char* const* keys, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (!std::strcmp(keys[i], key)) return true;
    return false;
}

// Accepts 1 to 80 characters of printable ASCII; the 81st makes it fail. The cast matters where
// char is signed: a byte such as 0xC3 would otherwise compare as negative.
bool printable_short(const char* t) {
    if (!t || !*t) return false;
    size_t n = 0;
    for (; t[n]; ++n)
        if (n >= 80 || (unsigned char)t[n] < 0x20 || (unsigned char)t[n] > 0x7E) return false;
    return true;
}

}  // namespace

extern "C" {

// Returns static text the caller must not free, or null for a null or unlisted key. A key can have
// an exit code without having a sentence here.
const char* netplay_exit_reason_text(const char* key) {
    if (!key) return nullptr;
    for (const ExitText& e : kExitTexts)
        if (!std::strcmp(e.key, key)) return e.text;
    return nullptr;
}

// The order of the tests decides the result. A null, empty or player-requested end gives 0 even
// before the start, and a refusal wins over `started`. "netplay_peer_disconnect" gives
// kNetplayExitNeverStarted when `started` is 0, but 0 once it is set. An unknown key after the
// start counts as diverged.
int netplay_exit_code(const char* key, int started) {
    if (!key || !*key || listed(key, kPlayerEnds, sizeof kPlayerEnds / sizeof *kPlayerEnds)) return 0;
    if (listed(key, kRefusals, sizeof kRefusals / sizeof *kRefusals)) return kNetplayExitRefused;
    if (!started || !std::strcmp(key, "netplay_link_stall")) return kNetplayExitNeverStarted;
    // A peer that leaves a match that was being played ends it as a match ends.
    if (!std::strcmp(key, "netplay_peer_disconnect")) return 0;
    return kNetplayExitDiverged;
}

void netplay_start_failure_text(int code, int has_netplay, const char* endpoint, const char* peer, int probe_kind,
                                int sys_error, const char* sys_text, char* out, size_t out_size) {
    if (!out || out_size == 0) return;
    const char* ep = endpoint ? endpoint : "";
    const char* pe = peer ? peer : "";
    char host[64] = "", port[64] = "";
    if (const char* colon = std::strrchr(ep, ':')) {
        const size_t hn = size_t(colon - ep);
        // 63 characters plus the terminator fill `host`; a longer host leaves both parts empty.
        if (hn <= 63) {
            std::memcpy(host, ep, hn);
            host[hn] = '\0';
            if (!host[0]) std::snprintf(host, sizeof host, "0.0.0.0");
            std::snprintf(port, sizeof port, "%s", colon + 1);
        }
    }
    // Large enough for the longest accepted text: 80 characters, the fixed words and an
    // 11-character number stay below 128.
    char suffix[128];
    if (printable_short(sys_text)) std::snprintf(suffix, sizeof suffix, "(system error %d: %s)", sys_error, sys_text);
    else std::snprintf(suffix, sizeof suffix, "(system error %d)", sys_error);

    if (!has_netplay) {
        std::snprintf(out, out_size, "This build has no netplay: it was built without the netplay library.");
    } else if (code == -3) {
        // The same failure has a different number on each platform, so each test lists the POSIX
        // variants beside the Winsock one (10000 and up).
        const int e = sys_error;
        if (probe_kind == 1 && (e == 13 || e == 10013))
            std::snprintf(out, out_size,
                          "Netplay could not open UDP port %.5s on %.15s (system error %d). The operating system does "
                          "not allow this port. Choose another port and start again.",
                          port, host, e);
        else if (probe_kind == 1 && (e == 48 || e == 98 || e == 10048))
            std::snprintf(out, out_size,
                          "Netplay could not open UDP port %.5s on %.15s (system error %d). Another program or the "
                          "operating system holds that port. Choose another port and start again.",
                          port, host, e);
        else if (probe_kind == 1 && (e == 49 || e == 99 || e == 10049))
            std::snprintf(out, out_size,
                          "Netplay could not listen on %.15s (system error %d). That address is not one of this "
                          "computer's addresses. Check the listen address and start again.",
                          host, e);
        else if (probe_kind == 1)
            std::snprintf(out, out_size, "Netplay could not open UDP port %.5s on %.15s %s.", port, host, suffix);
        else if (probe_kind == 3)
            std::snprintf(out, out_size, "Netplay could not open a network socket %s.", suffix);
        else if (probe_kind == 2)
            std::snprintf(out, out_size, "Netplay could not start: \"%.60s\" is not an address and a port to listen on.",
                          ep);
        else if (probe_kind == 4)
            std::snprintf(out, out_size, "Netplay could not start: the other player's address \"%.60s\" could not be used.",
                          pe);
        else
            std::snprintf(out, out_size, "Netplay could not start its connection on %.60s.", ep);
    } else if (code == -4) {
        std::snprintf(out, out_size, "Netplay could not start the online connection.");
    } else {
        std::snprintf(out, out_size, "Netplay could not start (code %d).", code);
    }
}

// Makes the player's settings equal the game's and returns 1 if that changed any of them. A null
// argument returns 0 and writes nothing.
int netplay_boot_mode_settle(const NetplayBootMode* game, NetplayBootMode* player) {
    if (!game || !player) return 0;
    const NetplayBootMode g{game->kernel_hle ? 1 : 0, game->keep_intro ? 1 : 0, game->third ? 1 : 0};
    // Must be computed before `*player` is overwritten. Fields compare as truth values, so 2
    // against 1 is no difference, though the player's field still becomes 1.
    const bool differed = (player->kernel_hle != 0) != (g.kernel_hle != 0) ||
                          (player->keep_intro != 0) != (g.keep_intro != 0) || (player->third != 0) != (g.third != 0);
    *player = g;
    return differed ? 1 : 0;
}

// A `since_ms` of 0 means no mismatch is being timed. Unsigned subtraction survives the clock's
// wrap: from 0xFFFFFF00 to 0x100 is 512 ms, which meets a hold of 500.
int netplay_boot_mismatch_final(uint32_t since_ms, uint32_t now_ms, uint32_t hold_ms) {
    return since_ms != 0 && now_ms - since_ms >= hold_ms ? 1 : 0;
}

}  // extern "C"
