// lobby_room_least.h — the least of the netplay mode page's helpers that the lobby room calls (the
// match launch, the lobby error line, the local memory-card answer and the copyable read-only
// field), so that the room works before that module lands. The mode page's own module replaces
// this file and its .cpp; until then the error line only shows the lobby's text as it stands.
#pragma once

#include <cstddef>

#include "launcher/capi/launcher_netplay_capi.h"

struct LauncherModel;

// Ends the launcher with Play when the room's pending start can be honoured.
void np_try_launch(LauncherModel* m);
// Takes one pending lobby error into the model's `np_status`.
void np_ingest_last_error(LauncherModel* m, const HolvanLauncherCNetplayCallbacks* cb);
// -1 unless the system is "psx"; else 1 when the player can bring memory card 1 to a match, or 0.
int np_local_memcard_has_card(const LauncherModel* m);
// A read-only text field whose text can be selected and copied; `width` below 0 fills the row.
void np_copyable_readonly_input(const char* id, char* text, size_t size, float width);
