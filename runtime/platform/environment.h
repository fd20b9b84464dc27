// environment.h — the process environment as a list.
//
// The configuration digest of the replay and state identity hashes every `PSX_*` entry of the
// environment, so it needs them all, not one by name. Any thread; the list is a copy.
#pragma once

#include <string>
#include <vector>

// Every entry as the environment holds it ("NAME=value"), in the environment's own order.
std::vector<std::string> platform_environment_entries();

// Whether the text encoding the user's environment names for the process is UTF-8 (the locale's
// character set here, read without changing the process's own locale; the ANSI code page on
// Windows). `name` (may be null) receives the encoding's name, such as "ANSI_X3.4-1968".
bool platform_text_encoding_utf8(std::string* name);

// Sets (or, with a null value, removes) one variable of this process's environment, which the
// children started later inherit: true on success. The record of switches (env_record.h) then
// holds the new value: this is how the program changes a switch. Not for use while other threads
// read it.
bool platform_environment_set(const char* name, const char* value);

// The user's folder for temporary files, ending in a separator: $TMPDIR when set, else the
// system's. Empty when neither is known.
std::string platform_temp_folder();
