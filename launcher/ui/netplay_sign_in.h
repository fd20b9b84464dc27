// netplay_sign_in.h — online play's account and automatch screens: the sign-in page (the view
// LAUNCHER_VIEW_SIGN_IN) that sends the player to the browser to sign in with Discord and moves
// on to the lobby list by itself once signed in, and the two popups the view router draws every
// frame: "Automatch" (the server's queues, open while the model's `ruleset_picker_open` is set)
// and "Match found" (follows the table's automatch state: opens once per offer, closes itself
// when the offer is gone).
//
// The page's one piece of state is when it began waiting for the browser; the rest lives in the
// model and the host. UI thread only, inside an ImGui frame.
#pragma once

#include "launcher/launcher_theme.h"

struct LauncherModel;

void draw_netplay_signin_page(LauncherModel* m, const LauncherTheme& th);
void draw_netplay_automatch_modal(LauncherModel* m, const LauncherTheme& th);

// Enters the automatch queue `ruleset_id`; a refusal writes the server's reason (or a plain one)
// into `np_status`, success empties it. Also used by the footer.
void np_automatch_queue(LauncherModel* m, const char* ruleset_id);

// The sign-in page's waiting start (seconds of the UI clock, 0 when not waiting); tests reset it.
void np_signin_reset();
