// netplay_recovery.cpp — see netplay_recovery.h.
#include "runtime/netplay/netplay_recovery.h"

#include <cstdio>
#include <cstring>

#include "runtime/netplay/netplay_log.h"

namespace {

// Counts recoveries in one process-wide record that lasts until the next reset. Each note shortens
// its reason to a cause, raises the total of its kind, finds or adds the cause in that kind's
// table, then logs the result. Realignments and heals share the code but keep separate totals and
// tables.
PsxNetplayRecoveryCounts s_counts;

bool cut_here(char c) { return (c >= '0' && c <= '9') || c == '=' || c == '(' || c == ':' || c == ';'; }

// Counts `cause` in the table; the entry it counted under.
const PsxNetplayRecoveryCause& count(PsxNetplayRecoveryCause* causes, uint32_t* used, const char* cause) {
    for (uint32_t i = 0; i < *used; ++i)
        if (std::strcmp(causes[i].text, cause) == 0) {
            ++causes[i].count;
            return causes[i];
        }
    PsxNetplayRecoveryCause* slot = &causes[PSX_NETPLAY_RECOVERY_CAUSES - 1];
    if (*used < PSX_NETPLAY_RECOVERY_CAUSES) {
        slot = &causes[(*used)++];
        // The count was already advanced above, so 8 here means the last entry was just taken: it
        // is stored as "other", and later new causes fall through to that same slot.
        std::snprintf(slot->text, sizeof slot->text, "%s", *used == PSX_NETPLAY_RECOVERY_CAUSES ? "other" : cause);
    }
    ++slot->count;
    return *slot;
}

void note(const char* kind, uint32_t tick, const char* reason, uint32_t* total, PsxNetplayRecoveryCause* causes,
          uint32_t* used) {
    char cause[48];
    psx_netplay_recovery_cause_of(reason, cause);
    ++*total;
    const PsxNetplayRecoveryCause& counted = count(causes, used, cause);
    // Logs the entry's own text, so a cause that found no entry shows as "other" while the full
    // reason stays beside it.
    np_log_line("vessik: rb recovery %s #%u tick=%u cause=\"%s\" reason=\"%s\" (realignments=%u heals=%u)", kind,
                *total, tick, counted.text, reason ? reason : "", s_counts.realignments, s_counts.heals);
}

}  // namespace

extern "C" {

void psx_netplay_recovery_counts(PsxNetplayRecoveryCounts* out) {
    if (out) *out = s_counts;
}

void psx_netplay_recovery_reset(void) { s_counts = PsxNetplayRecoveryCounts{}; }

void psx_netplay_recovery_note_realignment(uint32_t tick, const char* reason) {
    note("realignment", tick, reason, &s_counts.realignments, s_counts.realignment_causes,
         &s_counts.realignment_cause_count);
}

void psx_netplay_recovery_note_heal(uint32_t tick, const char* reason) {
    note("heal", tick, reason, &s_counts.heals, s_counts.heal_causes, &s_counts.heal_cause_count);
}

void psx_netplay_recovery_cause_of(const char* reason, char out[48]) {
    // For "verify timeout tick=12" the scan stops at '=', then "tick" and the blank before it are
    // dropped, which leaves "verify timeout".
    size_t n = 0;
    // A null reason leaves n at 0, so the loops below never read through it.
    if (reason)
        while (reason[n] && n < 47 && !cut_here(reason[n])) ++n;
    while (n > 0 && (reason[n - 1] == ' ' || reason[n - 1] == '-' || reason[n - 1] == ',')) --n;
    // A cause that ends on a key ("sim", "tick") lost its number: the key goes with it.
    while (n > 0 && reason[n - 1] != ' ' && reason[n] == '=') {
        while (n > 0 && reason[n - 1] != ' ') --n;
        while (n > 0 && reason[n - 1] == ' ') --n;
    }
    if (n == 0) {
        std::snprintf(out, 48, "other");
        return;
    }
    // n is at most 47 here, which leaves room for the terminator.
    std::memcpy(out, reason, n);
    out[n] = '\0';
}

}  // extern "C"
