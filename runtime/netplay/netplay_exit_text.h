// netplay_exit_text.h — the player's sentences for a match that could not start or ended on its
// own, and two small decisions start-up makes around a netplay boot. Pure functions.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

// The text of an exit key ("netplay_peer_disconnect", ...); null for a null or unknown key.
const char* netplay_exit_reason_text(const char* key);
// The exit code of a match from the command line that ended with `key`; `started` is whether its
// first frame was played. 0 for no key, an end the player asked for (Escape, the window closed) and
// a peer that left a match being played; otherwise a code that says how the match failed.
enum : int {
    kNetplayExitRefused = 10,       // the peers differ: another disc, build or match setting
    kNetplayExitNeverStarted = 11,  // no peer came, or it went before the first frame
    kNetplayExitDiverged = 12,      // the games stopped running in step, or a shared load failed
};
int netplay_exit_code(const char* key, int started);
// The sentence for a failed psx_netplay_start: code, whether the build has netplay, the listen and
// peer endpoints, the socket-probe kind (0 ok, 1 bind failed, 2 listen endpoint unparsable, 3 no
// socket, 4 peer unparsable), its system error number and text. Always terminated; nothing for a
// null buffer or size 0.
void netplay_start_failure_text(int code, int has_netplay, const char* endpoint, const char* peer, int probe_kind,
                                int sys_error, const char* sys_text, char* out, size_t out_size);

struct NetplayBootMode {
    int32_t kernel_hle;
    int32_t keep_intro;
    int32_t third;
};
// Copies the game's three boot flags (as 0/1) over the player's; 1 when any differed.
int netplay_boot_mode_settle(const NetplayBootMode* game, NetplayBootMode* player);
// 1 when since_ms is not 0 and now_ms - since_ms (unsigned) >= hold_ms.
int netplay_boot_mismatch_final(uint32_t since_ms, uint32_t now_ms, uint32_t hold_ms);

}  // extern "C"
