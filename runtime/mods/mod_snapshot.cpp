// mod_snapshot.cpp — the snapshot registry, the MSNP blob and its layout cookie (see mod_snapshot.h).
#include "runtime/mods/mod_snapshot.h"

#include <cstdlib>
#include <cstring>

#include "runtime/mods/mod_netplay_profile.h"
#include "runtime/mods/mod_runtime_record.h"
#include "vessik_byte_order.h"

namespace {

// Lets modules register callbacks that save, check and restore their state, and packs the state of
// the active ones into one blob. Registrations go into a table sorted by name, which fixes the
// record order and the layout cookie whatever order modules register in. Capture asks for sizes,
// saves, and then passes its own result through validation. Validation and reading share one
// parser, which checks the whole structure before a payload callback runs. Observers sit in a
// separate table and are told about a loaded image.
constexpr uint32_t kMagic = 0x504E534Du; // "MSNP"
constexpr uint32_t kVersion = 1;
// Four 32-bit words: magic, version, record count and a zero. Each record adds 12 bytes (tag, name
// length, payload size), its name without a terminator and its payload. One provider with a
// 5-letter name and 20 bytes of state gives 16 + 12 + 5 + 20 = 53 bytes.
constexpr uint32_t kHeaderBytes = 16;
constexpr uint32_t kRecordHeaderBytes = 12;
constexpr uint32_t kMaxBlobBytes = 16u * 1024u * 1024u;
constexpr uint32_t kMaxEntries = 64;
constexpr uint32_t kMaxObservers = 64;
// psx_mod_snapshot_layout_cookie_matches tries every subset of these guards, so 8 of them mean at
// most 256 hashes.
constexpr uint32_t kMaxLegacyGuards = 8;
constexpr size_t kMaxName = 96;

// A provider has size, save, validate and load set. A guard has none of size, save and load; its
// tag and validate are both set or both absent. ready is optional for either kind.
struct SnapshotEntry {
    char name[kMaxName + 1];
    uint32_t name_length;
    uint32_t tag;
    uint32_t (*size)(void);
    int (*save)(void*, uint32_t);
    int (*validate)(const void*, uint32_t);
    void (*load)(const void*, uint32_t);
    int (*ready)(void);
    bool guard;
};

struct SnapshotObserver {
    char name[kMaxName + 1];
    PsxModSnapshotObserverFn callback;
};

SnapshotEntry s_registry[kMaxEntries];
uint32_t s_registry_count = 0;
uint32_t s_legacy_guards = 0;
SnapshotObserver s_observers[kMaxObservers];
uint32_t s_observer_count = 0;

// One parsed record: its entry's callbacks (copied, so a registration made from a callback cannot
// move them) and its payload inside the caller's buffer.
struct ParsedRecord {
    int (*validate)(const void*, uint32_t);
    void (*load)(const void*, uint32_t); // null for a legacy guard's record
    const uint8_t* payload;
    uint32_t size;
};

// Accepts 1 to 96 characters from the allowed set, with no dot at either end. length is meaningful
// only when the result is true.
bool valid_name(const char* name, size_t& length) {
    if (!name) return false;
    length = 0;
    for (const char* p = name; *p; ++p) {
        const char c = *p;
        const bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
        if (!ok || ++length > kMaxName) return false;
    }
    return length > 0 && name[0] != '.' && name[length - 1] != '.';
}

bool owner_active(const char* name) { return VessikV4::mod_runtime_snapshot_package_active(name); }

// With a common prefix the shorter name comes first, so ab precedes ab-c. This must agree with the
// strcmp order in insert_sorted, or parse_records would refuse captured blobs.
int name_compare(const char* a, uint32_t a_length, const char* b, uint32_t b_length) {
    const int c = std::memcmp(a, b, a_length < b_length ? a_length : b_length);
    if (c != 0) return c;
    return a_length < b_length ? -1 : a_length > b_length ? 1 : 0;
}

// Index of `name` in the registry, or -1.
int find_entry(const char* name, uint32_t length) {
    for (uint32_t i = 0; i < s_registry_count; ++i)
        if (s_registry[i].name_length == length && std::memcmp(s_registry[i].name, name, length) == 0) return int(i);
    return -1;
}

// The caller must have checked that a slot is free and the name is new. Later entries move up by
// one, so an index or reference into the table does not survive a registration.
void insert_sorted(const SnapshotEntry& entry) {
    uint32_t at = 0;
    while (at < s_registry_count && std::strcmp(s_registry[at].name, entry.name) < 0) ++at;
    for (uint32_t i = s_registry_count; i > at; --i) s_registry[i] = s_registry[i - 1];
    s_registry[at] = entry;
    ++s_registry_count;
}

bool is_provider(const SnapshotEntry& e) { return !e.guard; }

// Copies of the active providers in registry order; the count.
uint32_t collect_active_providers(SnapshotEntry* out) {
    // out needs room for kMaxEntries. Copies let capture go on with the same callbacks even if one
    // of them registers a new entry.
    uint32_t n = 0;
    for (uint32_t i = 0; i < s_registry_count; ++i)
        if (is_provider(s_registry[i]) && owner_active(s_registry[i].name)) out[n++] = s_registry[i];
    return n;
}

bool same_entry(const SnapshotEntry& a, const SnapshotEntry& b) {
    return a.name_length == b.name_length && a.tag == b.tag && a.size == b.size && a.save == b.save &&
           std::memcmp(a.name, b.name, a.name_length) == 0;
}

// Must apply the same test as collect_active_providers, since parse_records compares this count
// with the records that capture wrote.
uint32_t count_active_providers() {
    uint32_t n = 0;
    for (uint32_t i = 0; i < s_registry_count; ++i)
        if (is_provider(s_registry[i]) && owner_active(s_registry[i].name)) ++n;
    return n;
}

// Fills `records` (at most 64) from the blob; the record count, or -1 when the blob is invalid.
int parse_records(const uint8_t* blob, uint32_t size, ParsedRecord* records) {
    const uint32_t providers = count_active_providers();
    if (!blob || size < kHeaderBytes || size > kMaxBlobBytes) return -1;
    if (vessik_le32(blob) != kMagic || vessik_le32(blob + 4) != kVersion || vessik_le32(blob + 12) != 0) return -1;
    const uint32_t count = vessik_le32(blob + 8);
    // There may be more records than active providers, because guards with a tag may have records
    // too; fewer cannot be complete.
    if (count < 1 || count > kMaxEntries || count < providers) return -1;
    uint32_t at = kHeaderBytes;
    uint32_t counted = 0;
    const char* previous = nullptr;
    uint32_t previous_length = 0;
    for (uint32_t r = 0; r < count; ++r) {
        // at never exceeds size, so the subtraction cannot wrap. Adding a payload size read from
        // the blob to at could wrap and pass the test.
        if (size - at < kRecordHeaderBytes) return -1;
        const uint32_t tag = vessik_le32(blob + at);
        const uint32_t name_length = vessik_le32(blob + at + 4);
        const uint32_t payload = vessik_le32(blob + at + 8);
        at += kRecordHeaderBytes;
        if (name_length < 1 || name_length > kMaxName || size - at < name_length) return -1;
        const char* name = reinterpret_cast<const char*>(blob + at);
        const int index = find_entry(name, name_length);
        if (index < 0) return -1;
        const SnapshotEntry& e = s_registry[index];
        // A guard registered without a tag has no record format, so a record under its name is
        // refused.
        if (e.tag == 0 || e.tag != tag) return -1;
        // Names must rise strictly, which rules out duplicates. Together with the count at the
        // end, this means that each active provider appears exactly once.
        if (previous && name_compare(previous, previous_length, name, name_length) >= 0) return -1;
        if (is_provider(e)) {
            if (!owner_active(e.name)) return -1;
            ++counted;
        }
        at += name_length;
        if (size - at < payload) return -1;
        // The payload pointer refers into the blob, so the buffer must outlive the records.
        records[r] = {e.validate, e.load, blob + at, payload};
        at += payload;
        previous = name;
        previous_length = name_length;
    }
    if (counted != providers || at != size) return -1;
    return int(count);
}

constexpr uint32_t kFnvBasis = 0x811C9DC5u;
constexpr uint32_t kFnvPrime = 16777619u;

// FNV-1a over the names and tags of the counted entries, in registry order. Active providers count
// always; bit k of mask decides whether the k-th guard with a tag counts too.
uint32_t layout_cookie(uint32_t mask) {
    uint32_t hash = kFnvBasis;
    bool counted_any = false;
    uint32_t k = 0;
    for (uint32_t i = 0; i < s_registry_count; ++i) {
        const SnapshotEntry& e = s_registry[i];
        bool counted = false;
        if (e.guard) {
            if (e.tag == 0) continue;
            counted = (mask >> k & 1u) != 0;
            ++k;
        } else {
            counted = owner_active(e.name);
        }
        if (!counted) continue;
        counted_any = true;
        // The bound includes the terminating zero, which separates the name from the tag. A
        // 5-letter name takes 6 steps and its tag 4 more, low byte first on every host.
        for (uint32_t c = 0; c <= e.name_length; ++c) hash = (hash ^ uint8_t(e.name[c])) * kFnvPrime;
        for (int b = 0; b < 4; ++b) hash = (hash ^ uint8_t(e.tag >> (8 * b))) * kFnvPrime;
    }
    // Zero is reserved for a layout with nothing counted, so a real hash of zero becomes 1.
    if (!counted_any) return 0;
    return hash == 0 ? 1 : hash;
}

}  // namespace

namespace VessikV4 {

bool mod_runtime_snapshot_package_active(const char* name) {
    if (!name) return false;
    const RuntimeMods& rt = mod_runtime_state();
    if (!rt.initialized || !rt.plan.ok || rt.netplay_own_features) return false;
    const VUDEdeNetplayProfile* profile = psx_mod_netplay_profile();
    // During netplay with a profile, only its simulation plugin counts as active and the plan's
    // package list is not consulted.
    if (profile && psx_mod_netplay_is_active())
        return profile->simulation_plugin && std::strcmp(profile->simulation_plugin, name) == 0;
    const size_t length = std::strlen(name);
    for (const auto& package : rt.plan.packages)
        if (package && package->id.size() == length && std::memcmp(package->id.data(), name, length) == 0) return true;
    return false;
}

}  // namespace VessikV4

extern "C" {

int psx_mod_register_snapshot_provider(const char* name, const VUDEdeSnapshotProvider* provider) {
    size_t length = 0;
    if (!valid_name(name, length) || !provider || provider->tag == 0 || !provider->size || !provider->save ||
        !provider->validate || !provider->load)
        return 0;
    // Providers and guards share one table, so a name can be used once across both.
    if (s_registry_count >= kMaxEntries || find_entry(name, uint32_t(length)) >= 0) return 0;
    SnapshotEntry e{};
    std::memcpy(e.name, name, length);
    e.name_length = uint32_t(length);
    e.tag = provider->tag;
    e.size = provider->size;
    e.save = provider->save;
    e.validate = provider->validate;
    e.load = provider->load;
    e.ready = provider->ready;
    insert_sorted(e);
    return 1;
}

int psx_mod_register_snapshot_guard(const char* name, PsxModSnapshotReadyFn ready, uint32_t tag,
                                    PsxModSnapshotValidateFn validate) {
    size_t length = 0;
    // Tag and validate must come together: a tag without a callback, or a callback without a tag,
    // is refused.
    if (!valid_name(name, length) || (tag != 0) != (validate != nullptr)) return 0;
    if (s_registry_count >= kMaxEntries || (tag != 0 && s_legacy_guards >= kMaxLegacyGuards)) return 0;
    if (find_entry(name, uint32_t(length)) >= 0) return 0;
    SnapshotEntry e{};
    std::memcpy(e.name, name, length);
    e.name_length = uint32_t(length);
    e.tag = tag;
    e.validate = validate;
    e.ready = ready;
    e.guard = true;
    insert_sorted(e);
    if (tag != 0) ++s_legacy_guards;
    return 1;
}

int psx_mod_register_snapshot_loaded_observer(const char* name, PsxModSnapshotObserverFn observer) {
    size_t length = 0;
    if (!valid_name(name, length) || !observer || s_observer_count >= kMaxObservers) return 0;
    // Only observer names are compared, so a provider may use the same name. One callback under
    // two names is accepted here, and psx_mod_snapshot_notify_loaded calls it once.
    for (uint32_t i = 0; i < s_observer_count; ++i)
        if (std::strcmp(s_observers[i].name, name) == 0) return 0;
    SnapshotObserver& o = s_observers[s_observer_count++];
    // A slot reused after a reset may still hold a longer name, so it is cleared before the copy.
    std::memset(o.name, 0, sizeof o.name);
    std::memcpy(o.name, name, length);
    o.callback = observer;
    return 1;
}

int psx_mod_snapshot_ready(void) {
    for (uint32_t i = 0; i < s_registry_count; ++i) {
        const SnapshotEntry& e = s_registry[i];
        // An entry whose owner is inactive cannot hold up a snapshot, nor can one without a ready
        // callback.
        if (e.ready && owner_active(e.name) && !e.ready()) return 0;
    }
    return 1;
}

// Returns 1 with a null blob and size 0 when there is nothing to save, and 0 on failure. On
// success the caller owns the blob, which comes from malloc and must be released with free.
int psx_mod_snapshot_capture(uint8_t** out_blob, uint32_t* out_size) {
    if (!out_blob || !out_size) return 0;
    *out_blob = nullptr;
    *out_size = 0;
    if (s_registry_count == 0) return 1;
    if (!psx_mod_snapshot_ready()) return 0;
    SnapshotEntry providers[kMaxEntries];
    uint32_t sizes[kMaxEntries];
    const uint32_t count = collect_active_providers(providers);
    if (count == 0) return 1;

    // 64 bits wide, because adding a 32-bit size could wrap a 32-bit total below the limit.
    uint64_t total = kHeaderBytes;
    for (uint32_t i = 0; i < count; ++i) {
        sizes[i] = providers[i].size();
        total += uint64_t(providers[i].name_length) + kRecordHeaderBytes + sizes[i];
        if (total > kMaxBlobBytes) return 0;
    }
    auto* blob = static_cast<uint8_t*>(std::malloc(size_t(total)));
    if (!blob) return 0;
    auto fail = [&] {
        std::free(blob);
        return 0;
    };
    vessik_put_le32(blob, kMagic);
    vessik_put_le32(blob + 4, kVersion);
    vessik_put_le32(blob + 8, count);
    vessik_put_le32(blob + 12, 0);
    uint64_t at = kHeaderBytes;
    for (uint32_t i = 0; i < count; ++i) {
        const SnapshotEntry& e = providers[i];
        // Asks again because saving an earlier provider may have changed this one's size, and the
        // space is already fixed.
        if (e.size() != sizes[i]) return fail();
        vessik_put_le32(blob + at, e.tag);
        vessik_put_le32(blob + at + 4, e.name_length);
        vessik_put_le32(blob + at + 8, sizes[i]);
        std::memcpy(blob + at + kRecordHeaderBytes, e.name, e.name_length);
        at += kRecordHeaderBytes + e.name_length;
        if (!e.save(blob + at, sizes[i])) return fail();
        at += sizes[i];
    }
    if (at != total) return fail();

    // A callback may have registered or changed what is active: the blob must still match.
    SnapshotEntry again[kMaxEntries];
    if (collect_active_providers(again) != count) return fail();
    if (!psx_mod_snapshot_ready()) return fail();
    for (uint32_t i = 0; i < count; ++i)
        if (!same_entry(again[i], providers[i]) || again[i].size() != sizes[i]) return fail();
    if (!psx_mod_snapshot_validate(blob, uint32_t(total))) return fail();
    *out_blob = blob;
    *out_size = uint32_t(total);
    return 1;
}

// Mask 0 leaves guards out, matching capture, which writes provider records only.
uint32_t psx_mod_snapshot_layout_cookie(void) { return layout_cookie(0); }

int psx_mod_snapshot_layout_cookie_matches(uint32_t cookie) {
    // With 2 guards the masks are 0 to 3: neither, the first, the second, both. Mask 0 gives the
    // value of psx_mod_snapshot_layout_cookie.
    const uint32_t masks = 1u << s_legacy_guards;
    for (uint32_t mask = 0; mask < masks; ++mask)
        if (layout_cookie(mask) == cookie) return 1;
    return 0;
}

int psx_mod_snapshot_validate(const uint8_t* data, uint32_t size) {
    ParsedRecord records[kMaxEntries];
    const int count = parse_records(data, size, records);
    if (count < 0) return 0;
    for (int i = 0; i < count; ++i)
        if (!records[i].validate(records[i].payload, records[i].size)) return 0;
    return 1;
}

// Checks the structure again but does not call the validate callbacks, so a payload has to be
// judged through psx_mod_snapshot_validate beforehand. Guard records have no load callback and are
// passed over.
int psx_mod_snapshot_read(const uint8_t* data, uint32_t size) {
    ParsedRecord records[kMaxEntries];
    const int count = parse_records(data, size, records);
    if (count < 0) return 0;
    for (int i = 0; i < count; ++i)
        if (records[i].load) records[i].load(records[i].payload, records[i].size);
    return 1;
}

void psx_mod_snapshot_notify_loaded(const uint8_t* image, size_t length) {
    if (!image || length == 0 || s_observer_count == 0) return;
    PsxModSnapshotObserverFn called[kMaxObservers];
    uint32_t called_count = 0;
    for (uint32_t i = 0; i < s_observer_count; ++i) {
        const SnapshotObserver& o = s_observers[i];
        if (!owner_active(o.name)) continue;
        bool seen = false;
        for (uint32_t k = 0; k < called_count; ++k) seen = seen || called[k] == o.callback;
        if (seen) continue;
        // Noted before the call, so a callback registered under several active names runs once, at
        // its first active registration. The list cannot overflow, as it has as many slots as the
        // observer table.
        called[called_count++] = o.callback;
        o.callback(image, uint32_t(length));
    }
}

// Resetting the counts is enough, since the loops stop at them and a new registration overwrites
// its slot.
void mod_snapshot_test_reset(void) {
    s_registry_count = 0;
    s_legacy_guards = 0;
    s_observer_count = 0;
}

}  // extern "C"
