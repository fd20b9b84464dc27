// lobby_account_least.cpp — LEAST FORM of the account's side of the lobby client until the account
// module is written: nobody is signed in, so hello carries no session.
#include "runtime/netplay/lobby/lobby_state.h"

const char* lobby_account_session_token(void) { return ""; }
