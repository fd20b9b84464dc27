// present_shot.h — window screenshot requests of the debug server, as the presentation serves them:
// a client asks for a shot of the window into a file; the next swap takes the request, writes the
// file and reports the outcome.
//
// LEAST FORM (present_shot_least.cpp), until the debug server has its shot command: a queue of one
// request that present_shot_request fills (tests, the server once it exists), and the outcome of the
// last shot with its sequence number.
#pragma once

#include <cstdint>

extern "C" {

// Replaces the pending request (null or "" drops it).
void present_shot_request(const char* path);
// 1 with the pending path copied into buf (terminated) and the request consumed; 0 when none is
// pending. A path that does not fit in size bytes is consumed and reported failed (a cut path would
// name another file).
int present_shot_take(char* buf, int size);
// The outcome of the shot taken last: 1 written, 0 failed.
void present_shot_done(int ok);
// The number of shots reported so far and the last outcome (-1 before any).
uint64_t present_shot_outcome(int* last_ok);

}  // extern "C"
