// lobby_disc_least.cpp — LEAST FORM of the lobby's disc announcement (see lobby_disc.h).
#include "runtime/netplay/lobby_disc.h"

namespace {
std::string s_disc_fp;
}

void psx_lobby_set_disc_fp(const std::string& fingerprint) { s_disc_fp = fingerprint; }
const std::string& psx_lobby_disc_fp() { return s_disc_fp; }
