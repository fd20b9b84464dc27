// netplay_match_end.h — how a netplay match ends on its own: the reason the player reads, the
// session's shutdown and the way back (to the lobby's loop, which without a launcher ends the run).
#pragma once

extern "C" {
// The reason key of the last match end ("" before any); its player text, or the key itself when
// the key has no text of its own.
const char* netplay_match_end_reason(void);
const char* netplay_match_end_text(void);
// Forgets the last match end once the lobby was given it, so that a later return to the room
// without a match end shows no old reason.
void netplay_match_end_clear(void);
// The process's exit code for the last match end of a command-line match (netplay_exit_code).
int netplay_match_end_exit_code(void);
// Ends the match like `netplay_soft_exit`, with `text` (when not empty) as the player's text in
// place of the key's own: a refusal's reason says more than its key.
void netplay_soft_exit_with_text(const char* reason, const char* text);
}
