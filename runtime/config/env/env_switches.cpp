// env_switches.cpp — the reader of the environment switches and the page written from their table.
#include "runtime/config/env/env_switches.h"

#include "vessik_assert.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <vector>

namespace {

// The rows by name, for a lookup that stays cheap on the paths that read a switch every frame.
const std::vector<const EnvSwitch*>& by_name() {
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
    static std::mutex lock;
    static std::set<std::string> said;
    const std::lock_guard<std::mutex> hold(lock);
    if (!said.insert(name).second) return;
    std::fprintf(stderr, "vessik: the environment switch %s is not in the table of switches; read as unset\n", name);
    std::fflush(stderr);
}

// Markdown table cells hold no '|'.
std::string cell(const char* text) {
    std::string out;
    for (const char* p = text; *p; ++p) {
        if (*p == '|') out += '\\';
        out += *p;
    }
    return out;
}

}  // namespace

const EnvSwitch* vessik_env_find(const char* name) {
    if (!name) return nullptr;
    const auto& rows = by_name();
    const auto at = std::lower_bound(rows.begin(), rows.end(), name,
                                     [](const EnvSwitch* row, const char* key) { return std::strcmp(row->name, key) < 0; });
    return at != rows.end() && std::strcmp((*at)->name, name) == 0 ? *at : nullptr;
}

const char* vessik_env_text(const char* name) {
    if (!name) return nullptr;
    if (!vessik_env_find(name)) {
        refuse(name);  // first, so that where asserts are on the stop names the switch
        VESSIK_ASSERT(false, "every environment switch the program reads is a row of the table");
        return nullptr;
    }
    return std::getenv(name);
}

bool vessik_env_flag(const char* name, bool fallback) {
    const char* v = vessik_env_text(name);
    return v && *v ? *v != '0' : fallback;
}

bool vessik_env_decimal(const char* text, long long* out) {
    if (!text || !out) return false;
    const char* digits = text + (*text == '-' || *text == '+');
    if (*digits < '0' || *digits > '9') return false;
    char* end = nullptr;
    errno = 0;
    const long long n = std::strtoll(text, &end, 10);
    if (errno != 0 || *end != '\0') return false;
    *out = n;
    return true;
}

long long vessik_env_int(const char* name, long long fallback) {
    long long n = fallback;
    vessik_env_decimal(vessik_env_text(name), &n);
    return n;
}

const char* vessik_env_type_name(EnvSwitchType type) {
    switch (type) {
        case EnvSwitchType::flag: return "flag";
        case EnvSwitchType::integer: return "integer";
        case EnvSwitchType::real: return "real";
        case EnvSwitchType::text: return "text";
        case EnvSwitchType::path: return "path";
    }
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
