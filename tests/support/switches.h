// switches.h — setting the program's environment switches from a test.
//
// The program reads its switches once, at start-up, into a record (runtime/config/env/env_record.h).
// A test that sets or removes one in its own process afterwards refills that record, so that the
// module it starts next sees the value as a freshly started program would (scoped_env.h sets one
// for a stretch of a test).
#pragma once

#include "runtime/config/env/env_record.h"

#include <cstdlib>
#include <initializer_list>
#include <utility>

// Sets `name` to `value` (null: removes it) and refills the record of switches.
inline void set_switch(const char* name, const char* value) {
    if (value) setenv(name, value, 1);
    else unsetenv(name);
    vessik_env_refill();
}

// The record the reader fills from these values (a name, then its text or null) alone, as from
// an environment holding only them: for code that takes a field.
inline EnvSwitchRecord switches_from(std::initializer_list<std::pair<const char*, const char*>> values) {
    EnvSwitchRecord record{};
    for (const auto& [name, text] : values) vessik_env_fill_switch(&record, name, text);
    return record;
}
