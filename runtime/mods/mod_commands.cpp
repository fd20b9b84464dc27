// mod_commands.cpp — the mod command registry and the statistics counters (see mod_commands.h).
#include "runtime/mods/mod_commands.h"

#include <cstring>
#include <mutex>

#include "runtime/mods/mod_runtime_hooks.h"

namespace psx {

// Slots 0 to count-1 are filled and each holds a different name, because registration searches
// before it appends. No entry is removed, so a slot keeps its name once filled.
struct ModCommandRegistry {
    static constexpr uint32_t kCapacity = 16;
    // Counts the terminating NUL, so a name has at most 63 bytes of text.
    static constexpr size_t kNameBytes = 64;
    struct Entry {
        char name[kNameBytes];
        PsxModCommandFn fn;
    };
    std::mutex mutex;
    Entry entries[kCapacity] = {};
    uint32_t count = 0;

    // Takes no lock itself: callers hold `mutex`, which one thread must not lock twice.
    Entry* find(const char* name) {
        for (uint32_t i = 0; i < count; ++i)
            if (std::strcmp(entries[i].name, name) == 0) return &entries[i];
        return nullptr;
    }
};

// Built on the first call, so a registration made during static initialisation works whatever the
// order of the source files.
ModCommandRegistry& mod_command_registry() {
    static ModCommandRegistry registry;
    return registry;
}

}  // namespace psx

namespace {

constexpr uint32_t kCounterCapacity = 128;

struct Counter {
    const char* name;
    uint64_t value;
    uint64_t last_vblank;
};

Counter s_counters[kCounterCapacity];
uint32_t s_counter_count = 0;
uint64_t s_counter_overflow = 0;

}  // namespace

extern "C" {

int psx_mod_register_command(const char* name, PsxModCommandFn fn) {
    using Registry = psx::ModCommandRegistry;
    if (!name || !*name || std::strlen(name) >= Registry::kNameBytes || !fn) return 0;
    Registry& r = psx::mod_command_registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    // Searched before the capacity test, so replacing a function still works with all 16 slots
    // taken.
    if (Registry::Entry* e = r.find(name)) {
        e->fn = fn;
        return 1;
    }
    if (r.count >= Registry::kCapacity) return 0;
    Registry::Entry& e = r.entries[r.count++];
    // Fits because the length test above left room for the NUL.
    std::strcpy(e.name, name);
    e.fn = fn;
    return 1;
}

int psx_mod_run_command(const char* name, const char* args, char* reply, uint32_t capacity) {
    if (!reply || capacity == 0) return -1;
    // Copied out under the lock and called after its release, so a command may itself register or
    // run commands without deadlock. A function that another thread replaces in between can still
    // run this once.
    PsxModCommandFn fn = nullptr;
    if (name) {
        psx::ModCommandRegistry& r = psx::mod_command_registry();
        std::lock_guard<std::mutex> lock(r.mutex);
        if (const psx::ModCommandRegistry::Entry* e = r.find(name)) fn = e->fn;
    }
    reply[0] = '\0';
    if (!fn) return -1;
    const int result = fn(args ? args : "", reply, capacity);
    reply[capacity - 1] = '\0';
    return result;
}

int psx_mod_command_registered(const char* name) {
    if (!name) return 0;
    psx::ModCommandRegistry& r = psx::mod_command_registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    return r.find(name) ? 1 : 0;
}

void psx_mod_counter_add(const char* name, uint32_t delta) {
    if (!name || !*name) return;
    for (uint32_t i = 0; i < s_counter_count; ++i) {
        Counter& c = s_counters[i];
        // Pointer equality spares the text compare when the same literal comes in again.
        if (c.name == name || std::strcmp(c.name, name) == 0) {
            c.value += delta;
            c.last_vblank = g_mod_vblanks;
            return;
        }
    }
    if (s_counter_count >= kCounterCapacity) {
        s_counter_overflow += delta;
        return;
    }
    s_counters[s_counter_count++] = Counter{name, delta, g_mod_vblanks};
}

int psx_mod_counters_snapshot(const char** names, uint64_t* values, uint64_t* last_vblanks, uint32_t capacity,
                              uint64_t* overflow) {
    const uint32_t n = capacity < s_counter_count ? capacity : s_counter_count;
    for (uint32_t i = 0; i < n; ++i) {
        if (names) names[i] = s_counters[i].name;
        if (values) values[i] = s_counters[i].value;
        if (last_vblanks) last_vblanks[i] = s_counters[i].last_vblank;
    }
    if (overflow) *overflow = s_counter_overflow;
    // The number held, not the number copied: with 40 counters and a capacity of 16, 16 are
    // written and 40 is returned.
    return int(s_counter_count);
}

}  // extern "C"
