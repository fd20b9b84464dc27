// env_switches.h — the program's environment switches: one table, one reader.
//
// Every environment variable the program reads is a row of the table: its exact name, the kind of
// value it takes, what it is when unset, what it does, and where the reader puts it: a field of
// the switch record (env_record.h) and the rule that reads the value into it. The reader fills the
// record from the environment once, at start-up, and modules read the fields. The table also
// writes the page of switches (docs/environment.md) and is checked against itself: a row's type is
// the kind of field its rule fills, and the rows fill every field of the record once. Any thread;
// the table is constant.
#pragma once

#include "runtime/config/env/env_record.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

enum class EnvSwitchType : uint8_t {
    flag,     // on or off; what counts as on is said in its row
    integer,  // a whole number
    real,     // a decimal number
    text,     // a word or a list
    path,     // a file or folder
};

// Where the reader puts a row's value: the field ("gpu.gl_max_dim"), its kind (from the field's own
// type), its size, its place in a record, and the fill of that field from a text (null: unset) by
// the row's rule.
struct EnvSlot {
    const char* where;
    EnvSwitchType reads;
    size_t size;
    void* (*field)(EnvSwitchRecord* record);
    void (*fill)(void* field, const char* text);
};

struct EnvSwitch {
    const char* name;      // as the player or a script sets it
    EnvSwitchType type;    // what the page says it takes; the kind its slot reads
    const char* fallback;  // what it is when unset, in words
    const char* what;      // one line of what it does
    const char* group;     // the part of the program that reads it (the page's sections)
    EnvSlot slot;
};

// The rows, in the order the page lists them.
std::span<const EnvSwitch> vessik_env_switches();

// The row of `name`, or null when the table has none.
const EnvSwitch* vessik_env_find(const char* name);

// The word the page shows for a type ("flag", "integer", ...).
const char* vessik_env_type_name(EnvSwitchType type);

// The page of switches, docs/environment.md, written from the table.
std::string vessik_env_page();

// What is wrong with `rows` as a table: a row whose type is not the kind of field it fills ("X is
// declared integer but read as a flag"); for the whole table also two rows filling one field, a
// field no row fills, and a page section spread over two groups of the record. Empty when sound.
std::vector<std::string> vessik_env_type_problems(std::span<const EnvSwitch> rows);
std::vector<std::string> vessik_env_layout_problems(std::span<const EnvSwitch> rows);

// =================================================================================================
// The rules. A rule reads a value that is set (it may be empty); the reader calls none for an
// unset switch. Each says exactly what it takes, so that a switch keeps the reading it always had.
// =================================================================================================

// Flags: set `on`, `off`, both or neither.
using EnvFlagRule = void (*)(const char* text, EnvFlag* flag);
void env_flag_not_zero(const char* text, EnvFlag* flag);           // not empty: off when it starts with 0, else on
void env_flag_one(const char* text, EnvFlag* flag);                // on when it starts with 1, else off
void env_flag_exactly_one(const char* text, EnvFlag* flag);        // on when exactly "1", else off
void env_flag_not_exactly_zero(const char* text, EnvFlag* flag);   // off when exactly "0", else on (empty too)
void env_flag_set_at_all(const char* text, EnvFlag* flag);         // on when set, even to an empty value
void env_flag_not_empty(const char* text, EnvFlag* flag);          // on when not empty (even "0"), else off
void env_flag_binary(const char* text, EnvFlag* flag);             // on for exactly "1", off for exactly "0"
void env_flag_first_binary(const char* text, EnvFlag* flag);       // on when it starts with 1, off with 0
void env_flag_word(const char* text, EnvFlag* flag);               // on for 1, true, yes, on (any case, blanks around)
void env_flag_yes_letter(const char* text, EnvFlag* flag);         // on when it starts with 1, y, t or o (either case)
void env_flag_y_or_one(const char* text, EnvFlag* flag);           // on when it starts with 1, y or Y, else off
void env_flag_no_letter(const char* text, EnvFlag* flag);          // off when it starts with 0, f or n (F, N), else on
void env_flag_not_zero_or_n(const char* text, EnvFlag* flag);      // off when it starts with 0, n or N, else on
void env_flag_not_zero_or_false(const char* text, EnvFlag* flag);  // off when empty, "0" or "false", else on
void env_flag_not_off_word(const char* text, EnvFlag* flag);       // not empty: off for 0, off, false, no (any case)
void env_flag_nonzero_number(const char* text, EnvFlag* flag);     // not empty: on when its leading number is not 0

// Whole numbers: true when the text is taken, with the number in `*value`.
using EnvIntRule = bool (*)(const char* text, long long* value);
// The leading number after blanks and a sign (0 when there is none, the range's end when it is
// beyond), taken when the text is not empty: what atoi and strtol read. Base 10, then C's bases
// (0x1F, 017), then C's bases as strtoull reads them (a negative number wraps around).
bool env_int_leading(const char* text, long long* value);
bool env_int_leading_any_base(const char* text, long long* value);
bool env_int_leading_any_base_unsigned(const char* text, long long* value);
// A sign or none, then digits, nothing before or after them, within the range of long long.
bool env_int_whole(const char* text, long long* value);
bool env_int_whole_spaced(const char* text, long long* value);    // blanks, a sign, digits, nothing after, in range
bool env_int_whole_any_base(const char* text, long long* value);  // blanks, a sign, a number in C's bases, nothing after
// Blanks, a sign and digits with nothing after, read as strtoul reads them (a negative number
// wraps around); then the same refusing a leading minus.
bool env_int_unsigned_whole(const char* text, long long* value);
bool env_int_unsigned_whole_no_minus(const char* text, long long* value);
bool env_int_unsigned_leading(const char* text, long long* value);  // strtoull's leading number, at least one digit
bool env_int_digit_first(const char* text, long long* value);       // starts with a digit: strtoull's leading number
// Only digits, up to 18446744073709551609 (the number's bits in `*value`: read it unsigned).
bool env_int_digits(const char* text, long long* value);
bool env_int_leading_digits(const char* text, long long* value);  // the digits it starts with (0 for none), any text

// Decimal numbers: `*value` is what strtod (strtof) reads, 0 when no number starts the text, for
// any text; taken when the text is not empty (what atof reads), or only when a number starts it.
using EnvRealRule = bool (*)(const char* text, double* value);
bool env_real_leading(const char* text, double* value);
bool env_real_leading_float(const char* text, double* value);
bool env_real_number(const char* text, double* value);
bool env_real_whole(const char* text, double* value);  // a number with nothing but blanks after it

// Texts and paths, as they stand.
using EnvTextRule = const char* (*)(const char* text);
const char* env_text_as_is(const char* text);

// =================================================================================================
// Slots: the table names a field of the record and a rule; the field's type must be the rule's.
// =================================================================================================

void env_fill(EnvFlag& field, const char* text, EnvFlagRule rule);
void env_fill(EnvInt& field, const char* text, EnvIntRule rule);
void env_fill(EnvReal& field, const char* text, EnvRealRule rule);
void env_fill(EnvText& field, const char* text, EnvTextRule rule);

template <class F>
constexpr EnvSwitchType env_kind_of() {
    if constexpr (std::is_same_v<F, EnvFlag>) return EnvSwitchType::flag;
    else if constexpr (std::is_same_v<F, EnvInt>) return EnvSwitchType::integer;
    else if constexpr (std::is_same_v<F, EnvReal>) return EnvSwitchType::real;
    else if constexpr (std::is_same_v<F, EnvPath>) return EnvSwitchType::path;
    else {
        static_assert(std::is_same_v<F, EnvText>, "a switch field is EnvFlag, EnvInt, EnvReal, EnvText or EnvPath");
        return EnvSwitchType::text;
    }
}

// The slot of field `Field` of group `Group` of the record (named `where`), read by `Rule`.
template <auto Group, auto Field, auto Rule>
constexpr EnvSlot env_slot(const char* where) {
    using F = std::remove_cvref_t<decltype(std::declval<EnvSwitchRecord&>().*Group.*Field)>;
    return {where, env_kind_of<F>(), sizeof(F),
            [](EnvSwitchRecord* record) -> void* { return &((record->*Group).*Field); },
            [](void* field, const char* text) { env_fill(*static_cast<F*>(field), text, Rule); }};
}
