// hvnt_text.h — line splitting for the library's text datagrams (the LAN room beacon and the RTT
// probe), which end every line with a line feed and may come with carriage returns too.
#pragma once

extern "C" {

// Splits the NUL-terminated `text` in place at its line feeds into at most `max_lines` lines,
// each with its trailing carriage returns removed; `lines` receives them and the count is
// returned. What follows the last line taken is left alone; an empty text has no lines.
int hvnt_text_split_lines(char* text, const char** lines, int max_lines);

}  // extern "C"
