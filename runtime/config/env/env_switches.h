// env_switches.h — the program's environment switches: one table, one reader.
//
// Every environment variable the program reads is a row of the table (its exact name, the kind of
// value it takes, what it is when unset, and what it does), and every read goes through the
// readers below, which refuse a name the table lacks: in Debug and test builds that is an assert;
// elsewhere it prints one line on standard error and reads the switch as unset. The table also
// writes the page of switches (docs/environment.md). Any thread; the table is constant and the
// readers change nothing.
#pragma once

#include <cstdint>
#include <span>
#include <string>

enum class EnvSwitchType : uint8_t {
    flag,     // on or off; what counts as on is said in its row
    integer,  // a whole number
    real,     // a decimal number
    text,     // a word or a list
    path,     // a file or folder
};

struct EnvSwitch {
    const char* name;      // as the player or a script sets it
    EnvSwitchType type;
    const char* fallback;  // what it is when unset, in words
    const char* what;      // one line of what it does
    const char* group;     // the part of the program that reads it (the page's sections)
};

// The rows, in the order the page lists them.
std::span<const EnvSwitch> vessik_env_switches();

// The row of `name`, or null when the table has none.
const EnvSwitch* vessik_env_find(const char* name);

// The switch's text as the environment holds it, or null when unset (or not in the table).
const char* vessik_env_text(const char* name);

// A flag read the common way: `fallback` when unset or empty, else on unless it starts with '0'.
bool vessik_env_flag(const char* name, bool fallback);

// A whole decimal number (an optional sign, then digits, nothing before or after them, within
// the range of long long): `fallback` when unset, empty or anything else.
long long vessik_env_int(const char* name, long long fallback);

// The same rule for a text already in hand: true with the number in `*out`, else false and `*out`
// untouched.
bool vessik_env_decimal(const char* text, long long* out);

// The word the page shows for a type ("flag", "integer", ...).
const char* vessik_env_type_name(EnvSwitchType type);

// The page of switches, docs/environment.md, written from the table.
std::string vessik_env_page();
