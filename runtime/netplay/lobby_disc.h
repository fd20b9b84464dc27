// lobby_disc.h — what the lobby client announces about this player's disc for matchmaking.
//
// LEAST FORM (lobby_disc_least.cpp) until the lobby client is written: the fingerprint is kept for
// the client to announce. Main thread.
#pragma once

#include <string>

// Sets the disc TOC fingerprint (64 hex digits, or empty) the lobby client announces.
void psx_lobby_set_disc_fp(const std::string& fingerprint);
const std::string& psx_lobby_disc_fp();
