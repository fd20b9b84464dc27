// main.cpp — the process entry of whirlkart: it offers the netplay adapter's table to the launcher,
// and its mod commit and rematch steps to the session (the adapter stands beside the host, so the
// host cannot reach it itself); everything else it does is the start-up module's.
#include "runtime/host/netplay_launch.h"
#include "runtime/host/startup.h"
#include "runtime/netplay/adapter/netplay_adapter.h"

int main(int argc, char** argv) {
    ae_np_offer_to_launcher();
    g_netplay_mod_commit = netplay_commit_mods;
    g_netplay_rematch = {ae_np_prepare_lobby_rematch, ae_np_leave_automatch_room_after_match, [] {
                             if (g_lnch_netplay_callbacks.leave) g_lnch_netplay_callbacks.leave(nullptr);
                         }};
    return whirlkart_main(argc, argv);
}
