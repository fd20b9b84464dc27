// chat_filter.h — the chat word filter and the chat report body.
//
// Chat lines from the lobby server (room and server chat) and from the LAN lobby pass through the
// filter before they are stored for display. It masks listed words with one asterisk per code point
// and sees through case, accents, look-alike digits and symbols, full-width forms, letter repetition
// and filler punctuation inside a word. The list is built in (one UTF-8 entry per line; a leading
// "~" marks an entry that also matches inside longer words, the others match whole words only) and
// loaded on first use. HVNT_CHAT_FILTER starting with 0, F, N, f or n switches the filter off.
//
// The report builder writes the JSON body of a "chat_report" message, which the lobby client sends.
// Main thread (the lobby and LAN lobby pumps); no function blocks.
#pragma once

#include <cstddef>

// Masks listed words in the NUL-terminated UTF-8 `text` (at most `capacity` bytes, NUL included)
// in place; the number of masked matches, 0 when nothing changed. Malformed UTF-8 or a text of
// more than 1,024 code points is left as it is.
int hvnt_chat_filter_apply(char* text, size_t capacity);
// Copies `source` into `destination` (at most `capacity` - 1 bytes, cut before a character that
// would not fit whole; a null source gives an empty text) and filters the copy; the match count.
int hvnt_chat_filter_copy(const char* source, char* destination, size_t capacity);
// 1 when the filter is switched on and its list has entries.
int hvnt_chat_filter_enabled(void);
// The number of entries in the list.
int hvnt_chat_filter_word_count(void);

// Replaces the list with `list` (the built-in list's format), for tests and benchmarks; null
// goes back to the built-in list. The HVNT_CHAT_FILTER switch is read again.
void hvnt_chat_filter_set_list(const char* list);

// What a report says about where the lines were seen; a null text is written empty.
struct HvntChatReportContext {
    const char* game;
    const char* game_version;
    const char* platform;
    const char* server;
    const char* lobby;
    const char* scope;  // "lobby" in a room, "server" outside one
};

// Writes the report body for the messages `ids` (the first 16 non-empty ones) into `buffer`:
// its length, or 0 (with `buffer` empty) for a null buffer, a size below 64, no ids, or a body
// that does not fit. A null or empty reason is written as "other"; the note is cut to 500
// characters.
size_t hvnt_chat_report_build(char* buffer, size_t size, const char* const* ids, int id_count, const char* reason,
                              const char* note, const HvntChatReportContext* context);
