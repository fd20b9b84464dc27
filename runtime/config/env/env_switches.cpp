// env_switches.cpp — the reader of the environment switches: the record it fills from the table,
// the rules it reads values with, the checks of the table, and the page written from it.
//
// Index: 1. Rows by name  2. The record  3. Rules  4. Checks  5. The page
#include "runtime/config/env/env_switches.h"

#include "vessik_assert.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <set>
#include <vector>

// =================================================================================================
// 1. Rows by name
// =================================================================================================

namespace {

// The rows by name, for a lookup that stays cheap.
const std::vector<const EnvSwitch*>& by_name() {
    // Built on the first call and kept. It holds pointers into the table, so the rows must stay
    // where they are, and it is sorted by strcmp because vessik_env_find searches it with the same
    // order.
    static const std::vector<const EnvSwitch*> index = [] {
        std::vector<const EnvSwitch*> rows;
        for (const EnvSwitch& row : vessik_env_switches()) rows.push_back(&row);
        std::sort(rows.begin(), rows.end(),
                  [](const EnvSwitch* a, const EnvSwitch* b) { return std::strcmp(a->name, b->name) < 0; });
        return rows;
    }();
    return index;
}

// A name the table lacks is said once, however often it is read.
void refuse(const char* name) {
    // Guards the set of names already reported, as switches may be read on several threads.
    static std::mutex lock;
    static std::set<std::string> said;
    const std::lock_guard<std::mutex> hold(lock);
    // insert() reports false for a name that is already there, so a second read of the same
    // unknown name ends here and prints nothing.
    if (!said.insert(name).second) return;
    std::fprintf(stderr, "vessik: the environment switch %s is not in the table of switches; read as unset\n", name);
    std::fflush(stderr);
}

// The row of `name`, or null after refusing it: where asserts are on that stops the program.
const EnvSwitch* row_or_refuse(const char* name) {
    const EnvSwitch* row = vessik_env_find(name);
    if (!row) {
        refuse(name);  // first, so that where asserts are on the stop names the switch
        VESSIK_ASSERT(false, "every environment switch the program reads is a row of the table");
    }
    // Null gets this far only where asserts are off; the readers then treat the switch as unset.
    return row;
}

}  // namespace

// Binary search over by_name(), on the exact, case-sensitive name. A null name gives null.
const EnvSwitch* vessik_env_find(const char* name) {
    if (!name) return nullptr;
    const auto& rows = by_name();
    const auto at = std::lower_bound(rows.begin(), rows.end(), name,
                                     [](const EnvSwitch* row, const char* key) { return std::strcmp(row->name, key) < 0; });
    // lower_bound gives the first row not below the name, which may be the end or just a
    // neighbour: with rows A and C, a search for B lands on C. Only the strcmp makes it a match.
    return at != rows.end() && std::strcmp((*at)->name, name) == 0 ? *at : nullptr;
}


// =================================================================================================
// 2. The record
// =================================================================================================

namespace {

// Constant-initialised, so that a fill from another file's static initialiser finds it ready.
EnvSwitchRecord s_record;
// Held around every fill_row, which writes a record and may append to texts(). It is not
// recursive, and the first vessik_env_record() call takes it too, so that call must come before
// locking here, never under the lock.
std::mutex s_fill_lock;

// Fills and refills are few (the start, the program's own changes, tests), so their texts are
// kept for the life of the process: a reader on another thread never sees one freed.
std::deque<std::string>& texts() {
    // A deque leaves its elements in place when it grows at the end, so the c_str() pointers held
    // by records stay valid. In a vector, short strings would move with their characters on a
    // reallocation. Being a local static, it also exists for a fill made from a static
    // initialiser.
    static std::deque<std::string>* kept = new std::deque<std::string>;  // never destroyed: read at exit too
    return *kept;
}

// A lasting copy of `text` (null stays null); the previous copy when the value has not changed.
const char* keep(const char* text, const char* previous) {
    if (!text) return nullptr;
    // Keeps the pointer stable across refills and stops unchanged values from piling up in
    // texts(). Only the field's current text is compared: a value that goes from A to B and back
    // to A is stored three times.
    if (previous && std::strcmp(previous, text) == 0) return previous;
    return texts().emplace_back(text).c_str();
}

// The row's field in `record` from `text`, under the fill lock.
void fill_row(EnvSwitchRecord* record, const EnvSwitch& row, const char* text) {
    // The field's old text has to be read before the fill overwrites it. So `record` must be
    // initialised: each field starts with null or a text that can still be read.
    void* field = row.slot.field(record);
    // Every field starts with its text (env_record.h).
    const char* previous = *static_cast<const char* const*>(field);
    // A null text passes through as well: keep() returns null and the fill resets the field to
    // unset.
    row.slot.fill(field, keep(text, previous));
}

// The caller holds s_fill_lock. The texts from getenv belong to the environment and may change
// with it, which is why fill_row stores copies.
void fill_all_locked() {
    for (const EnvSwitch& row : vessik_env_switches()) fill_row(&s_record, row, std::getenv(row.name));
}

}  // namespace

// The first call fills the record from the environment, later ones just return it. A change to the
// environment shows up only after a refill.
const EnvSwitchRecord& vessik_env_record() {
    // Initialisation of a local static runs once, and other threads that arrive meanwhile wait for
    // it, so no caller gets the record before its first fill is complete.
    static const bool filled = [] {
        const std::lock_guard<std::mutex> hold(s_fill_lock);
        fill_all_locked();
        return true;
    }();
    (void)filled;
    return s_record;
}

void vessik_env_refill() {
    // Lets the first fill happen before the lock is taken; inside the lock it would wait for a
    // mutex this thread already holds.
    vessik_env_record();
    const std::lock_guard<std::mutex> hold(s_fill_lock);
    fill_all_locked();
}

// Reads one switch again and leaves the other fields alone. An unknown name is ignored without the
// message or assert that row_or_refuse gives.
void vessik_env_refill_switch(const char* name) {
    const EnvSwitch* row = vessik_env_find(name);
    if (!row) return;
    // Before the lock, for the same reason as in vessik_env_refill.
    vessik_env_record();
    const std::lock_guard<std::mutex> hold(s_fill_lock);
    fill_row(&s_record, *row, std::getenv(row->name));
}

// Fills one field of the caller's record from `text` instead of the environment; a null text makes
// it unset. Returns false, with nothing changed, for an unknown name or a null record.
bool vessik_env_fill_switch(EnvSwitchRecord* record, const char* name, const char* text) {
    const EnvSwitch* row = vessik_env_find(name);
    if (!row || !record) return false;
    // Needed even for a record no other thread sees, because the kept texts are shared by all
    // records.
    const std::lock_guard<std::mutex> hold(s_fill_lock);
    fill_row(record, *row, text);
    return true;
}

namespace {

// Finds the field of `name` in the shared record and passes its row back, so that the caller can
// check the kind before casting. Both are null for a null name, which is not reported, and for an
// unknown one, which is.
const void* record_field(const char* name, const EnvSwitch** row) {
    *row = name ? row_or_refuse(name) : nullptr;
    // The cast is there because slot.field takes a mutable record; the result goes out as const
    // again.
    return *row ? (*row)->slot.field(const_cast<EnvSwitchRecord*>(&vessik_env_record())) : nullptr;
}

}  // namespace

// Works for a switch of any kind, since each field begins with its text. Null means unset or not
// in the table; a switch set to nothing gives an empty text.
const char* vessik_env_record_text(const char* name) {
    const EnvSwitch* row = nullptr;
    const void* field = record_field(name, &row);
    return field ? *static_cast<const char* const*>(field) : nullptr;
}

const EnvFlag* vessik_env_record_flag(const char* name) {
    const EnvSwitch* row = nullptr;
    const void* field = record_field(name, &row);
    // The kind is checked before the cast, as the bytes of another field type would be misread as
    // a flag. A field that is not null implies a row, so `row` can be followed here.
    return field && row->slot.reads == EnvSwitchType::flag ? static_cast<const EnvFlag*>(field) : nullptr;
}

// Starts from neither on nor off, so nothing of an earlier value survives a refill. A rule may
// leave it that way: with env_flag_not_zero an empty value has a text but neither flag.
void env_fill(EnvFlag& field, const char* text, EnvFlagRule rule) {
    field = EnvFlag{text, false, false};
    if (text) rule(text, &field);
}

// `ok` tells whether the value counts. A `value` of 0 alone is not enough: it may be a "0" that
// was taken, a refused text or an unset switch.
void env_fill(EnvInt& field, const char* text, EnvIntRule rule) {
    field = EnvInt{text, false, 0};
    if (text) field.ok = rule(text, &field.value);
}

void env_fill(EnvReal& field, const char* text, EnvRealRule rule) {
    field = EnvReal{text, false, 0.0};
    if (text) field.ok = rule(text, &field.value);
}

// The rule is not called for an unset switch, so rules can read *text without a null check.
void env_fill(EnvText& field, const char* text, EnvTextRule rule) { field.text = text ? rule(text) : nullptr; }

// =================================================================================================
// 3. Rules
// =================================================================================================

namespace {

// For rules with a verdict on the text: exactly one of the two flags ends up true.
void decide(EnvFlag* flag, bool on) {
    flag->on = on;
    flag->off = !on;
}

// The *text test matters because strchr also finds the terminating null: without it an empty value
// would count as starting with one of the letters.
bool first_in(const char* text, const char* letters) { return *text && std::strchr(letters, *text); }

}  // namespace

void env_flag_not_zero(const char* text, EnvFlag* flag) {
    // "0", "00" and "0x1" are all off, as only the first character counts. An empty value leaves
    // both flags false, as if nothing had been chosen.
    if (*text) decide(flag, *text != '0');
}
// "10" is on here but off under env_flag_exactly_one.
void env_flag_one(const char* text, EnvFlag* flag) { decide(flag, *text == '1'); }
void env_flag_exactly_one(const char* text, EnvFlag* flag) { decide(flag, std::strcmp(text, "1") == 0); }
void env_flag_not_exactly_zero(const char* text, EnvFlag* flag) { decide(flag, std::strcmp(text, "0") != 0); }
// Never sets `off`, so this switch can only ask for on.
void env_flag_set_at_all(const char*, EnvFlag* flag) { flag->on = true; }
void env_flag_not_empty(const char* text, EnvFlag* flag) { decide(flag, *text != '\0'); }
// Does not use decide(), because a value such as "2" or "" must leave both flags false.
void env_flag_binary(const char* text, EnvFlag* flag) {
    flag->on = std::strcmp(text, "1") == 0;
    flag->off = std::strcmp(text, "0") == 0;
}
void env_flag_first_binary(const char* text, EnvFlag* flag) {
    flag->on = *text == '1';
    flag->off = *text == '0';
}
// " YES " is trimmed and lowered to "yes" and turns the flag on; any other word, and an empty or
// blank value, turns it off.
void env_flag_word(const char* text, EnvFlag* flag) {
    const char* b = text;
    const char* e = text + std::strlen(text);
    while (b < e && std::isspace(static_cast<unsigned char>(*b))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(e[-1]))) --e;
    std::string word(b, e);
    // Lowers A to Z only, so the result does not depend on the locale.
    for (char& c : word)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    decide(flag, word == "1" || word == "true" || word == "yes" || word == "on");
}
void env_flag_yes_letter(const char* text, EnvFlag* flag) { decide(flag, first_in(text, "1yYtToO")); }
void env_flag_y_or_one(const char* text, EnvFlag* flag) { decide(flag, first_in(text, "1yY")); }
void env_flag_no_letter(const char* text, EnvFlag* flag) { decide(flag, !first_in(text, "0FNfn")); }
void env_flag_not_zero_or_n(const char* text, EnvFlag* flag) { decide(flag, !first_in(text, "0Nn")); }
// The comparison is exact: "false" is off, while "False" and "00" are on.
void env_flag_not_zero_or_false(const char* text, EnvFlag* flag) {
    decide(flag, *text && std::strcmp(text, "0") != 0 && std::strcmp(text, "false") != 0);
}
void env_flag_not_off_word(const char* text, EnvFlag* flag) {
    // Empty means no choice here, whereas env_flag_word reads it as off.
    if (!*text) return;
    std::string word(text);
    for (char& c : word)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    decide(flag, word != "0" && word != "off" && word != "false" && word != "no");
}
void env_flag_nonzero_number(const char* text, EnvFlag* flag) {
    // A text with no leading number reads as 0, so "abc" is off; "0x10" is off too, since base 10
    // stops at the x.
    if (*text) decide(flag, static_cast<int>(std::strtol(text, nullptr, 10)) != 0);  // as atoi reads it
}

// "12px" gives 12 and "abc" gives 0, and both are taken; only an empty text is refused.
bool env_int_leading(const char* text, long long* value) {
    *value = std::strtoll(text, nullptr, 10);
    return *text != '\0';
}

// Base 0 goes by the prefix: "0x1F" is 31 and "017" is 15, but "08" is 0, because 8 is no octal
// digit and the reading stops there.
bool env_int_leading_any_base(const char* text, long long* value) {
    *value = std::strtoll(text, nullptr, 0);
    return *text != '\0';
}

// The 64 bits are stored as they are: "0xFFFFFFFFFFFFFFFF" and "-1" both end up as -1 in `*value`,
// so the reader must cast back to unsigned.
bool env_int_leading_any_base_unsigned(const char* text, long long* value) {
    *value = static_cast<long long>(std::strtoull(text, nullptr, 0));
    return *text != '\0';
}


bool env_int_whole_spaced(const char* text, long long* value) {
    if (!*text) return false;
    char* end = nullptr;
    // strtoll sets errno when a number is out of range but does not clear it on success, so an old
    // ERANGE would refuse a good value.
    errno = 0;
    const long long n = std::strtoll(text, &end, 10);
    // Also catches a text without digits: strtoll then leaves `end` at the start, and the text is
    // not empty. " 42" is taken; "42 " and "abc" are not.
    if (*end || errno == ERANGE) return false;
    *value = n;
    return true;
}

bool env_int_whole_any_base(const char* text, long long* value) {
    if (!*text) return false;
    char* end = nullptr;
    const long long n = std::strtoll(text, &end, 0);
    // "0x10" gives 16. A bare "0x" is refused: only its 0 is a number, and `end` stops at the x.
    if (end == text || *end) return false;
    *value = n;
    return true;
}

// strtoull accepts a minus and wraps, so "-1" becomes 18446744073709551615, stored as -1.
bool env_int_unsigned_whole(const char* text, long long* value) {
    if (!*text) return false;
    char* end = nullptr;
    const unsigned long long n = std::strtoull(text, &end, 10);
    if (end == text || *end) return false;
    *value = static_cast<long long>(n);
    return true;
}

bool env_int_unsigned_whole_no_minus(const char* text, long long* value) {
    return *text != '-' && env_int_unsigned_whole(text, value);
}

// "12px" gives 12; "px" is refused and leaves `*value` untouched.
bool env_int_unsigned_leading(const char* text, long long* value) {
    if (!*text) return false;
    char* end = nullptr;
    const unsigned long long n = std::strtoull(text, &end, 10);
    if (end == text) return false;
    *value = static_cast<long long>(n);
    return true;
}

bool env_int_digit_first(const char* text, long long* value) {
    // This one test rules out blanks, signs and the empty text, whose terminator lies below '0';
    // strtoull alone would skip blanks and accept a sign.
    if (*text < '0' || *text > '9') return false;
    *value = static_cast<long long>(std::strtoull(text, nullptr, 10));
    return true;
}

bool env_int_digits(const char* text, long long* value) {
    if (!*text) return false;
    unsigned long long n = 0;
    for (const char* p = text; *p; ++p) {
        // Another digit could carry the number past 64 bits.
        if (*p < '0' || *p > '9' || n > 1844674407370955160ull) return false;
        // Cannot wrap: after the check above the most it can reach is 1844674407370955160 * 10 + 9
        // = 18446744073709551609, below the 64-bit limit of 18446744073709551615.
        n = n * 10 + unsigned(*p - '0');
    }
    *value = static_cast<long long>(n);
    return true;
}

bool env_int_leading_digits(const char* text, long long* value) {
    long long n = 0;
    // Once another digit might overflow, `n` stays as it is and the remaining digits are dropped:
    // nineteen nines give eighteen. The limit is 922337203685477579, and ten times that plus 9
    // still fits a long long.
    for (const char* p = text; *p >= '0' && *p <= '9'; ++p) n = n > (0x7FFFFFFFFFFFFFFFll - 9) / 10 ? n : n * 10 + (*p - '0');
    *value = n;
    return true;
}

// "abc" is taken as 0; env_real_number refuses it.
bool env_real_leading(const char* text, double* value) {
    *value = std::strtod(text, nullptr);
    return *text != '\0';
}

// The number is rounded to float first, so "0.1" arrives as about 0.10000000149, not as the
// nearest double.
bool env_real_leading_float(const char* text, double* value) {
    *value = std::strtof(text, nullptr);
    return *text != '\0';
}

bool env_real_number(const char* text, double* value) {
    char* end = nullptr;
    *value = std::strtod(text, &end);
    // strtod leaves `end` at the start when it finds no number. What follows the number is not
    // looked at: "1.5x" gives 1.5.
    return end != text;
}

// "1.5 " is taken and "1.5x" refused; `*value` is written only when the text is taken.
bool env_real_whole(const char* text, double* value) {
    char* end = nullptr;
    const double v = std::strtod(text, &end);
    if (end == text) return false;
    while (*end && std::isspace(static_cast<unsigned char>(*end))) ++end;
    if (*end) return false;
    *value = v;
    return true;
}

const char* env_text_as_is(const char* text) { return text; }

bool env_int_whole(const char* text, long long* value) {
    // Steps over one sign at most and demands a digit next, because strtoll would skip blanks by
    // itself: " 5", "-" and "+-5" all fail here.
    const char* digits = text + (*text == '-' || *text == '+');
    if (*digits < '0' || *digits > '9') return false;
    char* end = nullptr;
    errno = 0;
    const long long n = std::strtoll(text, &end, 10);
    if (errno != 0 || *end != '\0') return false;
    *value = n;
    return true;
}

// =================================================================================================
// 4. Checks
// =================================================================================================

std::vector<std::string> vessik_env_type_problems(std::span<const EnvSwitch> rows) {
    // slot.reads comes from the type of the record field, row.type is written by hand in the
    // table; a row is reported when they disagree.
    std::vector<std::string> out;
    for (const EnvSwitch& row : rows)
        if (row.type != row.slot.reads)
            out.push_back(std::string(row.name) + " (" + row.slot.where + ") is declared " +
                          vessik_env_type_name(row.type) + " but read as " +
                          (row.slot.reads == EnvSwitchType::integer ? "an " : "a ") +
                          vessik_env_type_name(row.slot.reads));
    return out;
}

std::vector<std::string> vessik_env_layout_problems(std::span<const EnvSwitch> rows) {
    std::vector<std::string> out;
    // Only its addresses matter: each slot is asked for its field in this record, and the distance
    // from the start is the field's offset.
    static EnvSwitchRecord probe;
    const char* base = reinterpret_cast<const char*>(&probe);
    // The groups as byte ranges of the record, in their order.
    const std::pair<const char*, size_t> groups[] = {
        {"host", sizeof probe.host},         {"core", sizeof probe.core},       {"native", sizeof probe.native},
        {"gpu", sizeof probe.gpu},           {"devices", sizeof probe.devices}, {"state", sizeof probe.state},
        {"ui", sizeof probe.ui},             {"mods", sizeof probe.mods},       {"netplay", sizeof probe.netplay},
        {"launcher", sizeof probe.launcher}, {"debug", sizeof probe.debug},     {"system", sizeof probe.system},
    };
    // Adds up the group sizes until the offset falls inside one: with groups of 100 and 50 bytes,
    // offset 120 is in the second. This holds only while `groups` follows the record's order and
    // no padding lies between them. An offset past the last group gives the number of groups.
    const auto group_of = [&](size_t at) {
        size_t start = 0;
        for (size_t g = 0; g < std::size(groups); ++g) {
            if (at < start + groups[g].second) return g;
            start += groups[g].second;
        }
        return std::size(groups);
    };
    struct Span {
        size_t at, size;
        const char* name;
    };
    std::vector<Span> spans;
    std::vector<std::pair<std::string, size_t>> section_group;  // a page section and its group
    for (const EnvSwitch& row : rows) {
        const size_t at = size_t(static_cast<const char*>(row.slot.field(&probe)) - base);
        spans.push_back({at, row.slot.size, row.name});
        const size_t g = group_of(at);
        // The first row of a page section settles which group the section belongs to, and later
        // rows are held against it. Two sections may share one group.
        bool seen = false;
        for (const auto& [section, group] : section_group) {
            if (section == row.group && group != g)
                out.push_back(std::string(row.name) + " is in the page section \"" + row.group +
                              "\" but fills another group of the record");
            seen = seen || section == row.group;
        }
        if (!seen) section_group.emplace_back(row.group, g);
    }
    // In offset order, one pass that compares neighbours finds both overlaps and gaps.
    std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.at < b.at; });
    // The end of the bytes covered so far. After fields at 0 and 16 of 16 bytes each it is 32:
    // another row at 16 starts below it and shares a field, while a next row at 48 leaves a gap.
    // Padding between fields would be reported as a gap too.
    size_t next = 0;
    for (const Span& s : spans) {
        if (s.at < next) out.push_back(std::string(s.name) + " fills a field another row fills");
        if (s.at > next) out.push_back("a field before " + std::string(s.name) + "'s is filled by no row");
        // The maximum, so that a short field inside a longer one does not move the end back.
        next = std::max(next, s.at + s.size);
    }
    // Needs the whole table: a part of it, or no rows at all, is reported here or as a gap above.
    if (next != sizeof(EnvSwitchRecord)) out.push_back("the fields at the end of the record are filled by no row");
    return out;
}

// =================================================================================================
// 5. The page
// =================================================================================================

namespace {

// Markdown table cells hold no '|'.
std::string cell(const char* text) {
    std::string out;
    for (const char* p = text; *p; ++p) {
        // An unescaped '|' would end the cell early; "a|b" becomes "a\|b".
        if (*p == '|') out += '\\';
        out += *p;
    }
    return out;
}

}  // namespace

const char* vessik_env_type_name(EnvSwitchType type) {
    switch (type) {
        case EnvSwitchType::flag: return "flag";
        case EnvSwitchType::integer: return "integer";
        case EnvSwitchType::real: return "real";
        case EnvSwitchType::text: return "text";
        case EnvSwitchType::path: return "path";
    }
    // Reached only by a value that is none of the enumerators.
    return "text";
}

std::string vessik_env_page() {
    std::string page =
        "# Environment switches\n"
        "\n"
        "Every environment variable the program reads, by the part of the program that reads it. The\n"
        "settings pages and the command line are the player's way to choose; these switches are for\n"
        "diagnostics, tuning and scripts, and override single settings where they say so. A flag is on\n"
        "when set to a value that does not start with 0, unless its row says otherwise.\n"
        "\n"
        "This page is written from the program's table of switches (runtime/config/env/): the\n"
        "EnvTable tests fail when the two differ, and `vessik-env-page > docs/environment.md` (built\n"
        "in build/runtime/config/env/) writes it anew.\n";
    const char* group = nullptr;
    for (const EnvSwitch& row : vessik_env_switches()) {
        // A new heading and table start whenever the group differs from the row before, so the
        // rows of a group must stand together in the table or its heading appears twice. The texts
        // are compared, as equal names may have different addresses.
        if (!group || std::strcmp(group, row.group) != 0) {
            group = row.group;
            page += "\n## ";
            page += group;
            page += "\n\n| Switch | Type | Unset | What it does |\n|---|---|---|---|\n";
        }
        page += "| `";
        page += row.name;
        page += "` | ";
        page += vessik_env_type_name(row.type);
        page += " | ";
        page += cell(row.fallback);
        page += " | ";
        page += cell(row.what);
        page += " |\n";
    }
    return page;
}
