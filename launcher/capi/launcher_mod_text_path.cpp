// launcher_mod_text_path.cpp — the text-path registry: a singly linked list appended at the tail,
// entries allocated zeroed one by one and freed when removed.
#include "launcher/capi/launcher_mod_text_path.h"

#include <cstring>
#include <new>

namespace {

// Keeps one process-wide list of the mod text options that hold file paths, and passes a picked
// path on to its provider. Register, get and unregister share that list, where provider, package,
// feature and option together form the key. Register and get run key_ok before find, because find
// compares with strcmp and needs terminated, non-null ids. Setting a value does not consult the
// list; it goes straight to the provider's callbacks.
constexpr size_t kIdCap = 96;

struct TextPathEntry {
    // Compared by address only, so unregistering must pass the same pointer that was registered.
    const HolvanLauncherCModProvider* provider;
    char package_id[kIdCap];
    char feature_id[kIdCap];
    char option_id[kIdCap];
    HolvanLauncherCModTextPath spec;
    TextPathEntry* next;
};

TextPathEntry* g_head = nullptr;
int g_count = 0;

// Length below `cap`, or cap when the text has no NUL within it.
size_t bounded_len(const char* s, size_t cap) {
    size_t n = 0;
    while (n < cap && s[n]) ++n;
    return n;
}

// The refusals shared by register and get: a provider, a package id and an option id, each id
// shorter than 96 bytes; a null feature id is "".
bool key_ok(const HolvanLauncherCModProvider* provider, const char* package_id, const char*& feature_id,
            const char* option_id) {
    // The parameter is a reference, so the caller's own pointer is replaced too; its later find
    // and strlen calls then never see null.
    if (!feature_id) feature_id = "";
    if (!provider || !package_id || !*package_id || !option_id || !*option_id) return false;
    return bounded_len(package_id, kIdCap) < kIdCap && bounded_len(feature_id, kIdCap) < kIdCap &&
           bounded_len(option_id, kIdCap) < kIdCap;
}

bool spec_ok(const HolvanLauncherCModTextPath& spec) {
    // The cast also refuses negative counts: -1 becomes 4294967295, which is above 8.
    if (uint32_t(spec.pattern_count) > 8) return false;
    if (bounded_len(spec.description, sizeof spec.description) == sizeof spec.description) return false;
    for (int i = 0; i < spec.pattern_count; ++i) {
        const size_t n = bounded_len(spec.patterns[i], sizeof spec.patterns[i]);
        // A length equal to the array size means no terminator was found; an empty pattern is
        // refused as well.
        if (n == 0 || n == sizeof spec.patterns[i]) return false;
    }
    return true;
}

TextPathEntry** find(const HolvanLauncherCModProvider* provider, const char* package_id, const char* feature_id,
                     const char* option_id) {
    // The result is the address of the pointer leading to the entry, either g_head or a previous
    // next, so the caller can unlink the first entry like any other.
    for (TextPathEntry** link = &g_head; *link; link = &(*link)->next) {
        const TextPathEntry& e = **link;
        if (e.provider == provider && std::strcmp(e.package_id, package_id) == 0 &&
            std::strcmp(e.feature_id, feature_id) == 0 && std::strcmp(e.option_id, option_id) == 0)
            return link;
    }
    return nullptr;
}

void store_spec(TextPathEntry& e, const HolvanLauncherCModTextPath& spec) {
    // The copies below leave out the terminator, so these zeros supply it. Without them, "rom"
    // stored over "images" would read "romges".
    std::memset(&e.spec, 0, sizeof e.spec);
    std::memcpy(e.spec.description, spec.description, bounded_len(spec.description, sizeof spec.description));
    e.spec.pattern_count = spec.pattern_count;
    for (int i = 0; i < spec.pattern_count; ++i)
        std::memcpy(e.spec.patterns[i], spec.patterns[i], bounded_len(spec.patterns[i], sizeof spec.patterns[i]));
}

}  // namespace

extern "C" int holvan_launcher_register_mod_text_path_v1(const HolvanLauncherCModProvider* provider,
                                                         const char* package_id, const char* feature_id,
                                                         const char* option_id, const HolvanLauncherCModTextPath* spec) {
    if (!key_ok(provider, package_id, feature_id, option_id)) return 0;
    // Checked before the list is touched, so a refused update leaves the existing entry as it was.
    if (spec && !spec_ok(*spec)) return 0;
    TextPathEntry** link = find(provider, package_id, feature_id, option_id);
    // A null spec means removal, which succeeds even when no such entry exists.
    if (!spec) {
        if (link) {
            TextPathEntry* gone = *link;
            *link = gone->next;
            delete gone;
            --g_count;
        }
        return 1;
    }
    // An update keeps the entry's place in the order and, coming before the limit check, still
    // works when the list is full.
    if (link) {
        store_spec(**link, *spec);
        return 1;
    }
    if (g_count >= LAUNCHER_MOD_TEXT_PATH_MAX) return 0;
    TextPathEntry* e = new (std::nothrow) TextPathEntry{};
    if (!e) return 0;
    e->provider = provider;
    // key_ok has held each id to 95 bytes at most, and the zeroed entry already contains the
    // terminator that strlen leaves out.
    std::memcpy(e->package_id, package_id, std::strlen(package_id));
    std::memcpy(e->feature_id, feature_id, std::strlen(feature_id));
    std::memcpy(e->option_id, option_id, std::strlen(option_id));
    store_spec(*e, *spec);
    TextPathEntry** tail = &g_head;
    while (*tail) tail = &(*tail)->next;
    *tail = e;
    ++g_count;
    return 1;
}

extern "C" int holvan_launcher_get_mod_text_path_v1(const HolvanLauncherCModProvider* provider, const char* package_id,
                                                    const char* feature_id, const char* option_id,
                                                    HolvanLauncherCModTextPath* out) {
    // Cleared before any check, so a refused key or a missing entry leaves an empty record and no
    // stale text.
    if (out) std::memset(out, 0, sizeof *out);
    if (!key_ok(provider, package_id, feature_id, option_id)) return 0;
    TextPathEntry** link = find(provider, package_id, feature_id, option_id);
    if (!link) return 0;
    if (out) *out = (*link)->spec;
    return 1;
}

extern "C" void holvan_launcher_unregister_mod_text_paths(const HolvanLauncherCModProvider* provider) {
    for (TextPathEntry** link = &g_head; *link;) {
        // After a removal the link stays put, because it already leads to the next entry; this way
        // two neighbours of the same provider both go.
        if ((*link)->provider == provider) {
            TextPathEntry* gone = *link;
            *link = gone->next;
            delete gone;
            --g_count;
        } else {
            link = &(*link)->next;
        }
    }
}

int launcher_mod_text_path_set(const HolvanLauncherCModProvider* provider, const char* package_id,
                               const char* feature_id, const char* option_id, const char* value) {
    if (!provider || !package_id || !option_id || !value) return 0;
    if (bounded_len(value, 128) >= 128) return 0;
    if (feature_id && *feature_id) {
        // A feature option never falls back to the package setter, which would write to a
        // different option.
        if (!provider->feature_set_option) return 0;
        return provider->feature_set_option(provider->user_data, package_id, feature_id, option_id, value) ? 1 : 0;
    }
    if (!provider->set_option) return 0;
    return provider->set_option(provider->user_data, package_id, option_id, value) ? 1 : 0;
}

int launcher_mod_text_path_count() { return g_count; }
