// wkrt_challenge.cpp — more cars in a challenge race.
#include "games/whirlkart/wkrt_challenge.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "games/whirlkart/wkrt_guest.h"
#include "runtime/mods/func_override.h"
#include "runtime/mods/mod_commands.h"
#include "runtime/mods/mod_guest_api.h"
#include "runtime/mods/mod_live_options.h"
#include "runtime/mods/mod_registry.h"
#include "runtime/mods/mod_runtime_hooks.h"

namespace {

// Also the prefix of each override's name, so the English cars hook registers as
// "wkrt.challenge:cars.eng".
constexpr const char* kPlugin = "wkrt.challenge";

// One build's race setup (cars function) and opponents setup, with the data both read.
struct ChallengeSite {
    const char* build;
    uint32_t cars_function;
    uint32_t mode;       // halfword, 0 in the challenge mode
    uint32_t state;      // pointer to the race state
    uint32_t car_count;  // word
    // The first four instruction words expected at the function's entry. The second holds the low
    // half of this build's mode address, so the guard also ties the row to its build.
    uint32_t cars_guard[4];
    uint32_t opponents_function;
    uint32_t opponents_guard[4];
};

// lui v0,0x800C; lhu v0,<mode>(v0); nop; bnez v0,... — the function opens by testing the mode.
constexpr ChallengeSite site(const char* build, uint32_t cars, uint32_t mode, uint32_t state, uint32_t count,
                             uint32_t opponents, uint32_t first_opponents_word) {
    // The load's offset is sign-extended, which is why the upper half is 0x800C and not 0x800B:
    // for "eng", 0x800C0000 plus 0xAA08 taken as -0x55F8 gives 0x800BAA08.
    return {build, cars, mode, state, count, {0x3C02800C, 0x94420000 | (mode & 0xFFFF), 0x00000000, 0x14400037},
            opponents, {first_opponents_word, 0x27BDFFB8, 0xAFBF0040, 0xAFB1003C}};
}

// Rows must stand in the order of the wkrt build indices, because registration walks them by
// number while the wrappers below pick them by name.
constexpr ChallengeSite k_sites[wkrt::kBuildCount] = {
    site("eng", 0x80077ED0, 0x800BAA08, 0x800BA404, 0x800BAA10, 0x8001D6DC, 0x8F8600A8),
    site("fra", 0x80077F94, 0x800BAAD4, 0x800BA4C8, 0x800BAADC, 0x8001D78C, 0x8F8600A8),
    site("ger", 0x80077F2C, 0x800BAA58, 0x800BA458, 0x800BAA60, 0x8001D734, 0x8F8600A0),
    site("ita", 0x80078210, 0x800BAD3C, 0x800BA73C, 0x800BAD44, 0x8001D8E0, 0x8F8600A0),
    site("spa", 0x80078120, 0x800BAC48, 0x800BA64C, 0x800BAC50, 0x8001D8D0, 0x8F8600A0),
};

// Words inside the functions, checked after they ran: the five-car default and the car count load.
constexpr uint32_t kCarsCheckOffset = 0x88, kCarsCheckWord = 0x34020005;  // ori v0,zero,5
// The low half is left zero here and filled from the row's car_count when compared; for "eng" the
// expected word is 0x8C42AA10.
constexpr uint32_t kOpponentsCheckOffset = 0x60, kOpponentsCheckOp = 0x8C420000;  // lw v0,<count>(v0)
// Race state: two bytes that are 0 in a single-player race, the player's class, and the car records.
constexpr uint32_t kStateClass = 110, kStateFlagA = 112, kStateFlagB = 113, kCarRecords = 0x2990, kCarRecordBytes = 16;
constexpr uint32_t kStockCars = 5, kMostCars = 8;

// Stays within 5 to 8 whatever the option says.
uint32_t s_cars = kMostCars;
uint64_t s_calls, s_changed, s_distinct;

void challenge_activate() {
    char text[16];
    psx_mod_current_option_value("cars", text, sizeof text);
    char* end = nullptr;
    const unsigned long cars = std::strtoul(text, &end, 10);
    // strtoul alone would accept leading spaces or a sign, so the first character must be a digit
    // and nothing may follow the number. "6" gives 6; "4", "9", "6x" and an empty text all fall
    // back to 8.
    const bool decimal = text[0] >= '0' && text[0] <= '9' && *end == '\0';
    s_cars = decimal && cars >= kStockCars && cars <= kMostCars ? static_cast<uint32_t>(cars) : kMostCars;
    s_calls = s_changed = s_distinct = 0;
}

bool single_race(uint32_t state) {
    return psx_mod_read_byte(state + kStateFlagA) == 0 && psx_mod_read_byte(state + kStateFlagB) == 0;
}

// Runs the stock setup first, then raises the count it left behind. Every path returns 1, with the
// original already run exactly once.
int cars_override(CPUState* cpu, const ChallengeSite& s) {
    func_override_call_original(cpu);
    ++s_calls;
    if (psx_mod_read_word(s.cars_function + kCarsCheckOffset) != kCarsCheckWord) return 1;
    if (psx_mod_read_half(s.mode) != 0) return 1;
    const uint32_t state = psx_mod_read_word(s.state);
    // Only a count of exactly five is replaced, so a setup that chose another number keeps it.
    if (!single_race(state) || psx_mod_read_word(s.car_count) != kStockCars) return 1;
    // With the option at 5 nothing is written and the setup does not count as changed.
    if (s_cars != kStockCars) {
        psx_mod_write_word(s.car_count, s_cars);
        ++s_changed;
    }
    return 1;
}

// The added opponents copy their own setting over the one the stock setup shares among them.
int opponents_override(CPUState* cpu, const ChallengeSite& s) {
    func_override_call_original(cpu);
    if (psx_mod_read_word(s.opponents_function + kOpponentsCheckOffset) != (kOpponentsCheckOp | (s.car_count & 0xFFFF)))
        return 1;
    const uint32_t state = psx_mod_read_word(s.state);
    const uint32_t n = psx_mod_read_word(s.car_count);
    // Five cars or fewer keep the stock settings. The upper bound also keeps the loop below within
    // eight records if the count word holds something unexpected.
    if (!single_race(state) || n < kStockCars + 1 || n > kMostCars) return 1;
    const uint32_t player_class = psx_mod_read_byte(state + kStateClass);
    // Record 0 is skipped. With eight cars, i runs from 1 to 7, and the records start at state +
    // 0x29A0 to state + 0x2A00.
    for (uint32_t i = 1; i < n; ++i) {
        const uint32_t record = state + kCarRecords + kCarRecordBytes * i;
        // Records are picked by comparing byte 1 with the player's class, not by their index; a
        // match has byte 3 copied over byte 2, and the others stay as the stock setup left them.
        if (psx_mod_read_byte(record + 1) >= player_class)
            psx_mod_write_byte(record + 2, static_cast<uint8_t>(psx_mod_read_byte(record + 3)));
    }
    // Counts setups that reached the loop, even when no record matched.
    ++s_distinct;
    return 1;
}

// An override receives only the CPU state, so each build needs its own wrapper to bind its row of
// k_sites.
int ov_eng(CPUState* cpu) { return cars_override(cpu, k_sites[wkrt::kEng]); }
int ov_fra(CPUState* cpu) { return cars_override(cpu, k_sites[wkrt::kFra]); }
int ov_ger(CPUState* cpu) { return cars_override(cpu, k_sites[wkrt::kGer]); }
int ov_ita(CPUState* cpu) { return cars_override(cpu, k_sites[wkrt::kIta]); }
int ov_spa(CPUState* cpu) { return cars_override(cpu, k_sites[wkrt::kSpa]); }
int on_eng(CPUState* cpu) { return opponents_override(cpu, k_sites[wkrt::kEng]); }
int on_fra(CPUState* cpu) { return opponents_override(cpu, k_sites[wkrt::kFra]); }
int on_ger(CPUState* cpu) { return opponents_override(cpu, k_sites[wkrt::kGer]); }
int on_ita(CPUState* cpu) { return opponents_override(cpu, k_sites[wkrt::kIta]); }
int on_spa(CPUState* cpu) { return opponents_override(cpu, k_sites[wkrt::kSpa]); }
// Both tables are indexed by the same build number as k_sites; an entry out of order would make a
// hook read another build's addresses.
constexpr FuncOverrideFn k_cars_overrides[wkrt::kBuildCount] = {ov_eng, ov_fra, ov_ger, ov_ita, ov_spa};
constexpr FuncOverrideFn k_opponents_overrides[wkrt::kBuildCount] = {on_eng, on_fra, on_ger, on_ita, on_spa};

// The three totals count from the last activation, and a reply longer than the capacity is cut
// short.
int challenge_stats(const char*, char* reply, uint32_t capacity) {
    std::snprintf(reply, capacity, "cars=%u setups=%llu changed=%llu distinct=%llu", s_cars,
                  static_cast<unsigned long long>(s_calls), static_cast<unsigned long long>(s_changed),
                  static_cast<unsigned long long>(s_distinct));
    return 0;
}

// Registers during static initialization; the comma discards the result, so a failure here goes
// unreported.
[[maybe_unused]] const bool registered = (wkrt_challenge_register(), true);

}  // namespace

// Combines results with &=, which does not short-circuit: one failed registration clears the
// result, but the remaining ones are still attempted.
extern "C" int wkrt_challenge_register(void) {
    int ok = psx_mod_register_activation_plugin(kPlugin, challenge_activate);
    char name[64];
    for (uint32_t b = 0; b < wkrt::kBuildCount; ++b) {
        const ChallengeSite& s = k_sites[b];
        // Guard bytes are little-endian words, as the host stores them.
        std::snprintf(name, sizeof name, "%s:cars.%s", kPlugin, s.build);
        ok &= psx_mod_register_function_override(name, s.cars_function, k_cars_overrides[b], s.cars_guard, 4, -1);
        std::snprintf(name, sizeof name, "%s:opponents.%s", kPlugin, s.build);
        ok &= psx_mod_register_function_override(name, s.opponents_function, k_opponents_overrides[b],
                                                 s.opponents_guard, 4, -1);
    }
    ok &= psx_mod_register_command("wkrt_challenge_stats", challenge_stats);
    return ok;
}
