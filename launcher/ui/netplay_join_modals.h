// netplay_join_modals.h — the view router's netplay modals: "Network Settings" (the lobby
// server's address), "Join Lobby" (the password of a locked room) and "Join Direct" (a LAN or
// Direct IP room by address). Each shows while its model flag is set and clears it when done.
// UI thread only.
#pragma once

struct LauncherModel;
struct LauncherTheme;

void draw_netplay_join_modals(LauncherModel* m, const LauncherTheme& th);
// Whether Join Direct may be pressed: a host and a port of 1..65535.
bool np_direct_join_ready(const LauncherModel* m);
