/*
 * Turns the generator's output, line by line, into a note to show and a note about the last error.
 * cli_tail_note takes a line starting with a brace as an event and has json_get_string pull out
 * its message; other lines are used whole. Both notes live in the caller's buffer, split at
 * kCliNoteHalf, and a line without error words leaves the earlier error standing.
 */
#include "runtime/native/codegen_output.h"

#include <cstring>
#include <string>

int json_get_string(const char* line, const char* key, char* out, size_t cap, bool tight) {
    if (!line || !key || !out || cap == 0) return 0;
    const std::string quoted = std::string("\"") + key + "\"";
    // A hit not followed by a colon is a value and not the key, so the search goes on: in
    // {"a":"message","message":"x"} the second hit counts.
    for (const char* at = std::strstr(line, quoted.c_str()); at; at = std::strstr(at + 1, quoted.c_str())) {
        const char* p = at + quoted.size();
        while (!tight && (*p == ' ' || *p == '\t')) ++p;
        if (*p != ':') continue;
        ++p;
        while (!tight && (*p == ' ' || *p == '\t')) ++p;
        if (*p != '"') continue;
        ++p;
        size_t n = 0;
        while (*p && *p != '"') {
            if (*p == '\\' && p[1]) ++p;
            if (n + 1 < cap) out[n++] = *p;
            ++p;
        }
        out[n] = 0;
        return n > 0 ? 1 : 0;
    }
    return 0;
}

static bool has_error_word(const char* text) {
    for (const char* w : {"rror", "ailed", "FAILED", "Traceback", "fatal", "Fatal"})
        if (std::strstr(text, w)) return true;
    return false;
}

static void set_note(char* half, const char* text) {
    const size_t n = strnlen(text, kCliNoteHalf - 1);
    std::memcpy(half, text, n);
    half[n] = 0;
}

void cli_tail_note(char out[2 * kCliNoteHalf], const char* line) {
    if (!line || !*line) return;
    char* shown = out;
    char* error = out + kCliNoteHalf;
    if (line[0] == '{') {
        char message[kCliNoteHalf];
        if (!json_get_string(line, "message", message, sizeof message)) return;
        set_note(shown, message);
        if (std::strstr(line, "\"event\":\"error\"") || has_error_word(message)) set_note(error, message);
        return;
    }
    set_note(shown, line);
    if (has_error_word(line)) set_note(error, line);
}
