// replay_session_internal.h — what the recording and playback halves of the replay session share:
// the state word, the last result, the host record and the message helpers.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "runtime/state/replay_session.h"

namespace replay_session_detail {

extern int s_state;
extern int s_result;

const ReplayHost& host();
// On-screen text through the host, formatted.
void osd(int ms, const char* format, ...) __attribute__((format(printf, 2, 3)));
// A line on standard output, flushed.
void out(const char* format, ...) __attribute__((format(printf, 1, 2)));
// A line on standard error, flushed.
void err(const char* format, ...) __attribute__((format(printf, 1, 2)));
void copy_text(char* out, size_t size, const char* text);

// The playback half: its shutdown (result 0, no message).
void playback_shutdown();
int playback_boundary(uint16_t live_buttons, const uint8_t live_sticks[4], uint16_t* out_buttons,
                      uint8_t out_sticks[4]);

}  // namespace replay_session_detail
