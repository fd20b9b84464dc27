// codegen_output.h — reading the code generator's output lines.
//
// The code generator prints plain lines and JSON events, one per line. The host keeps the last
// line worth showing and the last error line for the player, and reads single string values of
// the events by a bounded text search (no JSON parser: a line is never trusted to be well formed).
#pragma once

#include <cstddef>

// Finds "key" (in double quotes) followed by a colon and an opening double quote (spaces allowed
// between), and copies the value up to the closing quote into `out` (at most cap - 1 characters;
// a backslash and the character after it become that character). 1 when a non-empty value was
// found; a found empty value empties `out`; without the key `out` is left as it was. `tight` allows
// nothing between the key, the colon and the opening quote.
int json_get_string(const char* line, const char* key, char* out, size_t cap, bool tight = false);

// The two notes of `cli_tail_note`: the last line worth showing and the last error line.
constexpr size_t kCliNoteHalf = 480;
// Updates `out` (2 x 480 bytes: shown line, then error line) with one output line.
void cli_tail_note(char out[2 * kCliNoteHalf], const char* line);
