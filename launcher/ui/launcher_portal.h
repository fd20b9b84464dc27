// launcher_portal.h — the desktop's file chooser through the XDG desktop portal
// (org.freedesktop.portal.FileChooser on the session bus, through GIO): open a file, save under a
// name, choose a folder (OpenFile with the "directory" option). Used by launcher_files.cpp only.
// UI thread only: a call waits for the portal's answer, pumping its own GLib context.
#pragma once

#include <cstdint>

// Whether a portal owns its name on the session bus; asked once, then remembered until
// `launcher_portal_recheck`. No session bus address means no portal (nothing is autolaunched).
bool launcher_portal_available();
void launcher_portal_recheck();
// How long a call waits for the portal's answer (ms; default ten minutes: a player may browse).
void launcher_portal_set_timeout_ms(int ms);
// kind 0 open, 1 save, 2 folder. 1 chosen (the local path, UTF-8, in `out`), 0 cancelled, -1
// failed: no portal, no answer in time, or an answer that is no file:// URI of a UTF-8 path.
int launcher_portal_pick(int kind, const char* title, const char* const* patterns, int count, const char* filter_name,
                         const char* start_folder, char* out, uint64_t out_size);
// The local path of a file:// URI, percent-decoded; false for another scheme, a bad escape or text
// that is not UTF-8.
bool launcher_portal_uri_path(const char* uri, char* out, uint64_t out_size);
