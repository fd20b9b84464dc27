// netplay_match_end.h — how a netplay match ends on its own: the reason the player reads, the
// session's shutdown and the way back (to the lobby's loop, which without a launcher ends the run).
#pragma once

extern "C" {
// The reason key of the last match end ("" before any); its player text, or the key itself when
// the key has no text of its own.
const char* netplay_match_end_reason(void);
const char* netplay_match_end_text(void);
}
