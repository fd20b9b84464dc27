// cdrom_roster_least.cpp — LEAST FORM of the drive's disc roster (see cdrom_roster.h).
#include "runtime/devices/cdrom_roster.h"

#include <cstring>
#include <string>
#include <vector>

namespace {
// Keeps its own copies of the disc paths and answers queries by 1-based disc number. Each set call
// replaces the earlier list, and nothing here opens an image.
constexpr int kMaxDiscs = 8;
constexpr size_t kMaxPath = 1024;
std::vector<std::string> s_roster;
int s_selected = 0;
std::vector<int32_t> s_scope_tokens;
}  // namespace

extern "C" {

void cdrom_disc_roster_set(const char* const* paths, int count, int selected) {
    s_roster.clear();
    for (int i = 0; paths && i < count && int(s_roster.size()) < kMaxDiscs; ++i)
        if (paths[i] && std::strlen(paths[i]) < kMaxPath) s_roster.emplace_back(paths[i]);
    // Checked against the paths kept, so when one of three paths was skipped, a `selected` of 3
    // becomes 0.
    s_selected = selected >= 1 && selected <= int(s_roster.size()) ? selected : 0;
}

int cdrom_disc_roster_count(void) { return int(s_roster.size()); }

const char* cdrom_disc_roster_path(int disc) {
    return disc >= 1 && disc <= int(s_roster.size()) ? s_roster[size_t(disc - 1)].c_str() : nullptr;
}

int cdrom_disc_selected(void) { return s_selected; }

void cdrom_disc_scope_tokens_set(const int32_t* tokens, int count) {
    // Null tokens or a count of 0 or less make an empty range, which clears the list.
    s_scope_tokens.assign(tokens, tokens + (tokens && count > 0 ? count : 0));
}

}  // extern "C"
