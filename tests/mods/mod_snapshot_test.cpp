// The mod snapshot registry and its MSNP blob: capture and load, the size limit, providers that
// change under the capture, malformed blobs, legacy guards and their cookies, activity and the
// registry's limits. Every test starts with an empty registry.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "runtime/mods/mod_package.h"
#include "runtime/mods/mod_runtime_record.h"
#include "runtime/mods/mod_snapshot.h"
#include "vessik_byte_order.h"

namespace {

using Bytes = std::vector<uint8_t>;
using VessikV4::ModPackage;
using VessikV4::RuntimeMods;

// A provider with a block of bytes of its own; N keeps the functions apart.
template <int N>
struct Block {
    // No function here takes a context argument, so the block's state has to be static. Each N has
    // its own copy, and nothing resets it between tests, so each test takes numbers that no other
    // test uses.
    static inline Bytes data;
    static inline int size_calls = 0;
    static inline bool grow_on_second_size = false;
    static inline bool save_fails = false;
    static inline bool refuse = false;
    static inline bool busy = false;
    static inline int loads = 0;
    // Once grow_on_second_size is set, the first counted call tells the true size and later ones a
    // byte more: two bytes of data give 2, then 3. Set size_calls to 0 beforehand, or the first
    // call already gives the larger figure.
    static uint32_t size() {
        ++size_calls;
        return uint32_t(data.size()) + (grow_on_second_size && size_calls > 1 ? 1 : 0);
    }
    // The size passed in must still equal the data's size, so a caller that holds a stale figure
    // gets 0 and nothing is copied. The copy is skipped for zero bytes because an empty vector's
    // data() may be null.
    static int save(void* dst, uint32_t n) {
        if (save_fails || n != data.size()) return 0;
        if (n) std::memcpy(dst, data.data(), n);
        return 1;
    }
    static int validate(const void*, uint32_t) { return refuse ? 0 : 1; }
    static void load(const void* src, uint32_t n) {
        ++loads;
        data.assign(static_cast<const uint8_t*>(src), static_cast<const uint8_t*>(src) + n);
    }
    static int ready() { return busy ? 0 : 1; }
    static VUDEdeSnapshotProvider provider(uint32_t tag) { return {tag, size, save, validate, load, ready}; }
};

// Owns the buffer that a capture hands out and releases it with free, so the capture has to
// allocate with malloc or a relative of it. A capture that leaves the pointer null needs no
// special case, since free accepts null.
struct Blob {
    uint8_t* data = nullptr;
    uint32_t size = 0;
    ~Blob() { std::free(data); }
    Bytes bytes() const { return data ? Bytes(data, data + size) : Bytes(); }
};

struct Record {
    uint32_t tag;
    std::string name;
    Bytes payload;
};

// Builds the expected blob without help from the registry. The header is four little-endian words,
// 16 bytes; each record is 12 bytes of tag, name length and payload length, then the name without
// a terminator, then the payload. So {0xB1, "rt.b", {1, 2, 3}} takes 12 + 4 + 3 = 19 bytes.
// Leaving out count writes the true number of records; a value given there is written as it is,
// which lets a test make the header disagree with what follows.
Bytes build(const std::vector<Record>& records, uint32_t count = ~0u) {
    Bytes b;
    // Low byte first, this word comes out as the letters M, S, N, P.
    vessik_append_le32(b, 0x504E534D);
    vessik_append_le32(b, 1);
    vessik_append_le32(b, count == ~0u ? uint32_t(records.size()) : count);
    vessik_append_le32(b, 0);
    for (const Record& r : records) {
        vessik_append_le32(b, r.tag);
        vessik_append_le32(b, uint32_t(r.name.size()));
        vessik_append_le32(b, uint32_t(r.payload.size()));
        b.insert(b.end(), r.name.begin(), r.name.end());
        b.insert(b.end(), r.payload.begin(), r.payload.end());
    }
    return b;
}

bool valid(const Bytes& b) { return psx_mod_snapshot_validate(b.data(), uint32_t(b.size())) == 1; }

// Works out the expected layout cookie on its own: 32-bit FNV-1a over each name, a zero byte that
// ends the name, and the tag's four bytes, lowest first. The order of the entries changes the
// result, so pass them in name order. Zero is kept for the empty list; a hash that happens to be 0
// becomes 1.
uint32_t fnv(const std::vector<std::pair<std::string, uint32_t>>& entries) {
    if (entries.empty()) return 0;
    uint32_t h = 0x811C9DC5u;
    for (const auto& [name, tag] : entries) {
        for (char c : name) h = (h ^ uint8_t(c)) * 16777619u;
        h = (h ^ 0u) * 16777619u;
        for (int i = 0; i < 4; ++i) h = (h ^ uint8_t(tag >> (8 * i))) * 16777619u;
    }
    return h ? h : 1;
}

// The installed plan names the active owners.
class ModSnapshot : public ::testing::Test {
protected:
    void SetUp() override {
        mod_snapshot_test_reset();
        // Leaves a good plan with no packages, so a provider that a test registers stays inactive
        // until the test installs its name.
        install({});
    }
    void TearDown() override {
        // The runtime state is one object for the whole process, so what a test put there has to
        // be taken out again.
        RuntimeMods& rt = VessikV4::mod_runtime_state();
        rt.plan = {};
        rt.initialized = false;
        rt.netplay_own_features = false;
    }
    // Replaces the whole plan, so the owners given are the only active ones afterwards. An owner
    // is active when a package's id equals the name it was registered under. Registering and
    // activating are separate steps, which is how a test gets a provider that is registered but
    // inactive.
    static void install(const std::vector<std::string>& owners) {
        RuntimeMods& rt = VessikV4::mod_runtime_state();
        rt.initialized = true;
        rt.netplay_own_features = false;
        rt.plan = {};
        rt.plan.ok = true;
        for (const std::string& id : owners) {
            auto p = std::make_shared<ModPackage>();
            p->id = id;
            rt.plan.packages.push_back(p);
        }
    }
};

TEST_F(ModSnapshot, CaptureAndReadRoundTripTheActiveProvidersInNameOrder) {
    auto b = Block<1>::provider(0xB1), a = Block<2>::provider(0xA2), off = Block<3>::provider(0xC3);
    // rt.b goes in before rt.a, so the order expected in the blob can't be the order of
    // registration.
    ASSERT_EQ(psx_mod_register_snapshot_provider("rt.b", &b), 1);
    ASSERT_EQ(psx_mod_register_snapshot_provider("rt.a", &a), 1);
    ASSERT_EQ(psx_mod_register_snapshot_provider("rt.off", &off), 1);
    install({"rt.a", "rt.b"});
    Block<1>::data = {1, 2, 3};
    Block<2>::data = {};  // a zero-length payload is a valid record
    Block<3>::data = {9};

    Blob blob;
    ASSERT_EQ(psx_mod_snapshot_capture(&blob.data, &blob.size), 1);
    // 16 bytes of header, 16 for rt.a with its empty payload and 19 for rt.b make 51. The
    // registered but inactive rt.off leaves no record.
    EXPECT_EQ(blob.bytes(), build({{0xA2, "rt.a", {}}, {0xB1, "rt.b", {1, 2, 3}}}));
    const uint32_t cookie = psx_mod_snapshot_layout_cookie();
    // The cookie covers names and tags but no payload, so changing a provider's data does not
    // change it.
    EXPECT_EQ(cookie, fnv({{"rt.a", 0xA2}, {"rt.b", 0xB1}}));
    EXPECT_EQ(psx_mod_snapshot_layout_cookie_matches(cookie), 1);
    EXPECT_EQ(psx_mod_snapshot_layout_cookie_matches(cookie ^ 1), 0);

    // Overwrites the captured value, so the bytes 1, 2, 3 can only come back through the read.
    Block<1>::data = {7};
    ASSERT_EQ(psx_mod_snapshot_validate(blob.data, blob.size), 1);
    ASSERT_EQ(psx_mod_snapshot_read(blob.data, blob.size), 1);
    EXPECT_EQ(Block<1>::data, (Bytes{1, 2, 3}));
    EXPECT_EQ(Block<3>::loads, 0);

    // A provider that is not ready holds the snapshot off; a refused payload fails validation.
    Block<1>::busy = true;
    EXPECT_EQ(psx_mod_snapshot_ready(), 0);
    // The outputs start out non-null and nonzero so that the checks can tell a capture that clears
    // them on failure from one that leaves them alone. The pointer is to a local, which is why no
    // Blob holds it: that would free it.
    uint8_t stale = 0;
    uint8_t* held = &stale;
    uint32_t held_size = 1;
    EXPECT_EQ(psx_mod_snapshot_capture(&held, &held_size), 0);
    EXPECT_EQ(held, nullptr);
    EXPECT_EQ(held_size, 0u);
    Block<1>::busy = false;
    // Block 2 belongs to rt.a, whose payload is empty, so a provider's validator must be asked
    // about zero-length records as well.
    Block<2>::refuse = true;
    EXPECT_FALSE(valid(build({{0xA2, "rt.a", {}}, {0xB1, "rt.b", {1, 2, 3}}})));
    Block<2>::refuse = false;
}

TEST_F(ModSnapshot, TheBlobMayBeSixteenMebibytesAndNotAByteMore) {
    auto p = Block<10>::provider(0x10);
    ASSERT_EQ(psx_mod_register_snapshot_provider("big", &p), 1);
    install({"big"});
    constexpr uint32_t kLimit = 16u * 1024u * 1024u;
    // Leaves room for the blob header, the record header and the three letters of "big": 16777216
    // - 31 = 16777185 bytes of payload, which makes the blob exactly the limit.
    Block<10>::data.assign(kLimit - 16 - 12 - 3, 0x5A);
    Blob blob;
    ASSERT_EQ(psx_mod_snapshot_capture(&blob.data, &blob.size), 1);
    EXPECT_EQ(blob.size, kLimit);
    Bytes over = blob.bytes();
    EXPECT_TRUE(valid(over));
    over.push_back(0);
    // Offset 24 is the low byte of the first record's payload length. It goes from 0xE1 to 0xE2
    // without a carry, so the length agrees with the added byte and the size limit is the only
    // reason left to refuse the blob.
    over[16 + 8] += 1;  // the payload's size says so too
    EXPECT_FALSE(valid(over));

    // The same one byte too many, this time on the capture side, which has to refuse and leave
    // both outputs empty.
    Block<10>::data.push_back(0);
    Blob too_big;
    EXPECT_EQ(psx_mod_snapshot_capture(&too_big.data, &too_big.size), 0);
    EXPECT_EQ(too_big.data, nullptr);
    EXPECT_EQ(too_big.size, 0u);
    Block<10>::data.clear();
}

TEST_F(ModSnapshot, AProviderThatChangesUnderTheCaptureFailsItWithoutABlob) {
    auto p = Block<20>::provider(0x20);
    ASSERT_EQ(psx_mod_register_snapshot_provider("shifty", &p), 1);
    install({"shifty"});
    Block<20>::data = {1, 2};
    Block<20>::grow_on_second_size = true;
    // With the count at zero, the capture sees 2 first and 3 when it asks again. It has to ask
    // more than once to notice: save compares the size with the real data and would accept the
    // first answer.
    Block<20>::size_calls = 0;
    Blob blob;
    EXPECT_EQ(psx_mod_snapshot_capture(&blob.data, &blob.size), 0);
    EXPECT_EQ(blob.data, nullptr);
    Block<20>::grow_on_second_size = false;
    Block<20>::save_fails = true;
    EXPECT_EQ(psx_mod_snapshot_capture(&blob.data, &blob.size), 0);
    EXPECT_EQ(blob.data, nullptr);
    Block<20>::save_fails = false;
    // The same provider is captured once it behaves again, so the earlier failures must leave
    // nothing behind. Reusing the Blob is fine because both failures left its pointer null.
    EXPECT_EQ(psx_mod_snapshot_capture(&blob.data, &blob.size), 1);
    EXPECT_NE(blob.data, nullptr);
}

TEST_F(ModSnapshot, MalformedBlobsAreRefusedAndLoadNothing) {
    auto a = Block<30>::provider(0x30), b = Block<31>::provider(0x31), off = Block<32>::provider(0x32);
    ASSERT_EQ(psx_mod_register_snapshot_provider("mf.a", &a), 1);
    ASSERT_EQ(psx_mod_register_snapshot_provider("mf.b", &b), 1);
    ASSERT_EQ(psx_mod_register_snapshot_provider("mf.off", &off), 1);
    // With neither tag nor validator this is a valid registration, but it gives no right to a
    // record in a blob, as the case without a tag below shows.
    ASSERT_EQ(psx_mod_register_snapshot_guard("mf.plain-guard", nullptr, 0, nullptr), 1);
    install({"mf.a", "mf.b"});
    const Record ra{0x30, "mf.a", {1}}, rb{0x31, "mf.b", {2}};
    // The cases are variations of this pair. If it were not accepted first, a refusal below would
    // prove nothing about the change made.
    ASSERT_TRUE(valid(build({ra, rb})));

    Bytes truncated = build({ra, rb});
    truncated.pop_back();
    Bytes trailing = build({ra, rb});
    trailing.push_back(0);
    // Offsets 0, 4 and 12 are the low bytes of the magic, the version and the reserved word, which
    // has to be zero.
    Bytes bad_magic = build({ra, rb});
    bad_magic[0] = 'X';
    Bytes bad_version = build({ra, rb});
    bad_version[4] = 2;
    Bytes reserved = build({ra, rb});
    reserved[12] = 1;
    Bytes long_name = build({ra, rb});
    // Offset 20 is the low byte of the first name's length. The whole blob is 16 + 2 * 17 = 50
    // bytes, so a name of 200 would run past its end.
    long_name[16 + 4] = 200;  // name length past the end
    const struct {
        const char* what;
        Bytes blob;
    } cases[] = {
        {"missing active record", build({ra})},
        {"unregistered name", build({ra, rb, {0x40, "mf.zz", {}}})},
        {"wrong tag", build({ra, {0x99, "mf.b", {2}}})},
        {"repeated name", build({ra, ra, rb})},
        {"out of order", build({rb, ra})},
        {"inactive provider", build({ra, rb, {0x32, "mf.off", {}}})},
        {"guard without a tag", build({ra, rb, {0, "mf.plain-guard", {}}})},
        {"count of zero", build({}, 0)},
        {"count above the records", build({ra, rb}, 3)},
        {"count of 65", build({ra, rb}, 65)},
        {"truncated", truncated},
        {"trailing byte", trailing},
        {"magic", bad_magic},
        {"version", bad_version},
        {"reserved word", reserved},
        {"name past the end", long_name},
        {"short header", Bytes{'M', 'S', 'N', 'P'}},
    };
    Block<30>::loads = 0;
    for (const auto& c : cases) {
        EXPECT_FALSE(valid(c.blob)) << c.what;
        // The read gets each bad blob too, because it has to do the checking itself. In the wrong
        // tag case mf.a is sound and comes first, so a read that loaded records while checking
        // them would already have raised the load count.
        EXPECT_EQ(psx_mod_snapshot_read(c.blob.data(), uint32_t(c.blob.size())), 0) << c.what;
    }
    EXPECT_EQ(Block<30>::loads, 0);
    EXPECT_EQ(psx_mod_snapshot_validate(nullptr, 16), 0);
}

int s_legacy_validations = 0;
int legacy_validate(const void*, uint32_t) { return ++s_legacy_validations, 1; }

TEST_F(ModSnapshot, LegacyGuardsAcceptTheirRecordsAndCookiesWithNoneEitherOrBoth) {
    auto p = Block<40>::provider(0x40);
    ASSERT_EQ(psx_mod_register_snapshot_provider("lg.now", &p), 1);
    ASSERT_EQ(psx_mod_register_snapshot_guard("lg.old1", nullptr, 0x51, legacy_validate), 1);
    ASSERT_EQ(psx_mod_register_snapshot_guard("lg.old2", nullptr, 0x52, legacy_validate), 1);
    // A tag and a validator go together: either one alone is refused, while both make a legacy
    // guard and neither makes a plain one.
    EXPECT_EQ(psx_mod_register_snapshot_guard("lg.half", nullptr, 0x53, nullptr), 0);
    EXPECT_EQ(psx_mod_register_snapshot_guard("lg.half", nullptr, 0, legacy_validate), 0);
    EXPECT_EQ(psx_mod_register_snapshot_guard("lg.now", nullptr, 0, nullptr), 0);  // name taken
    install({"lg.now"});

    const uint32_t none = fnv({{"lg.now", 0x40}});
    // Registered legacy guards stay out of the current cookie, which covers just the active
    // provider.
    EXPECT_EQ(psx_mod_snapshot_layout_cookie(), none);
    // With two legacy guards there are four acceptable cookies: neither, the first, the second, or
    // both, each together with the active provider and hashed in name order.
    for (uint32_t cookie : {none, fnv({{"lg.now", 0x40}, {"lg.old1", 0x51}}), fnv({{"lg.now", 0x40}, {"lg.old2", 0x52}}),
                            fnv({{"lg.now", 0x40}, {"lg.old1", 0x51}, {"lg.old2", 0x52}})})
        EXPECT_EQ(psx_mod_snapshot_layout_cookie_matches(cookie), 1) << cookie;
    // The active provider can't be left out: a cookie of a legacy guard alone fails, and so does
    // 0, which stands for nothing active.
    EXPECT_EQ(psx_mod_snapshot_layout_cookie_matches(fnv({{"lg.old1", 0x51}})), 0);
    EXPECT_EQ(psx_mod_snapshot_layout_cookie_matches(0), 0);

    Block<40>::data = {4};
    // lg.old2 is not in the installed plan, yet its record is accepted because the name and tag
    // 0x52 match a legacy guard. Its validator runs once for that one record, and lg.now still
    // gets its payload of 5.
    const Bytes old = build({{0x40, "lg.now", {5}}, {0x52, "lg.old2", {6, 6}}});
    s_legacy_validations = 0;
    ASSERT_TRUE(valid(old));
    EXPECT_EQ(s_legacy_validations, 1);
    ASSERT_EQ(psx_mod_snapshot_read(old.data(), uint32_t(old.size())), 1);
    EXPECT_EQ(Block<40>::data, (Bytes{5}));
    EXPECT_FALSE(valid(build({{0x40, "lg.now", {5}}, {0x53, "lg.old2", {}}})));  // tag differs
}

TEST_F(ModSnapshot, NothingIsActiveUnderTheOwnFeaturesPlanOrWithoutAPlan) {
    auto p = Block<50>::provider(0x50);
    ASSERT_EQ(psx_mod_register_snapshot_provider("own.a", &p), 1);
    install({"own.a"});
    EXPECT_NE(psx_mod_snapshot_layout_cookie(), 0u);
    // The first pass sets the own-features flag, the second marks the plan as not ok; the install
    // at the end of the loop undoes either. Both times the capture succeeds with a null pointer
    // and size 0, so the return value, not the pointer, tells an empty snapshot from a failed one.
    for (int variant = 0; variant < 2; ++variant) {
        RuntimeMods& rt = VessikV4::mod_runtime_state();
        if (variant == 0) rt.netplay_own_features = true;
        else rt.plan.ok = false;
        Blob blob;
        EXPECT_EQ(psx_mod_snapshot_capture(&blob.data, &blob.size), 1);
        EXPECT_EQ(blob.data, nullptr);
        EXPECT_EQ(blob.size, 0u);
        EXPECT_EQ(psx_mod_snapshot_layout_cookie(), 0u);
        EXPECT_EQ(psx_mod_snapshot_layout_cookie_matches(0), 1);
        // The provider is still registered, but a record for it is refused while it is inactive.
        EXPECT_FALSE(valid(build({{0x50, "own.a", {}}})));
        install({"own.a"});
    }
}

int s_observed = 0;
void observer(const void*, uint32_t) { ++s_observed; }
int s_inactive_observed = 0;
void inactive_observer(const void*, uint32_t) { ++s_inactive_observed; }

TEST_F(ModSnapshot, AnObserverUnderTwoNamesIsToldOncePerLoadedImage) {
    ASSERT_EQ(psx_mod_register_snapshot_loaded_observer("ob.one", observer), 1);
    ASSERT_EQ(psx_mod_register_snapshot_loaded_observer("ob.two", observer), 1);
    ASSERT_EQ(psx_mod_register_snapshot_loaded_observer("ob.off", inactive_observer), 1);
    // A name can be taken once, even when the second call brings a different function.
    EXPECT_EQ(psx_mod_register_snapshot_loaded_observer("ob.one", inactive_observer), 0);
    install({"ob.one", "ob.two"});
    const uint8_t image[4] = {1, 2, 3, 4};
    psx_mod_snapshot_notify_loaded(image, sizeof image);
    // An image of zero bytes is not announced, so the two calls add up to a single notification.
    psx_mod_snapshot_notify_loaded(image, 0);
    EXPECT_EQ(s_observed, 1);
    EXPECT_EQ(s_inactive_observed, 0);
}

// Registers `prefix`0, 1, ... until the first refusal (at most 100); how many were taken.
int fill(const std::string& prefix, const std::function<int(const std::string&, int)>& add) {
    // The index doubles as the name's suffix, and the index refused equals the number accepted:
    // refusal at 8 means 0 to 7 went in. The cap of 100 ends the loop if nothing is ever refused,
    // so callers check for a result below it.
    int i = 0;
    while (i < 100 && add(prefix + std::to_string(i), i)) ++i;
    return i;
}

// Fills the registry: keep it last. Exact counts when it runs alone, as under CTest.
TEST_F(ModSnapshot, NamesAndTheRegistryAreBounded) {
    // Counts the tests selected for this process; at 1, no other test has registered anything
    // here.
    const bool alone = ::testing::UnitTest::GetInstance()->test_to_run_count() == 1;
    auto p = Block<60>::provider(0x60);
    // 96 characters is the longest name accepted; one more is refused. The one that succeeds keeps
    // a place in the registry, which the exact count below subtracts.
    const std::string longest(96, 'n');
    for (const char* bad : {"Upper", ".lead", "trail.", "", "sp ace", "sl/ash"})
        EXPECT_EQ(psx_mod_register_snapshot_provider(bad, &p), 0) << bad;
    EXPECT_EQ(psx_mod_register_snapshot_provider((longest + "n").c_str(), &p), 0);
    EXPECT_EQ(psx_mod_register_snapshot_provider(longest.c_str(), &p), 1);
    // Copies, so that each lacks one required thing while p stays usable for the later calls.
    VUDEdeSnapshotProvider no_tag = p, no_load = p;
    no_tag.tag = 0;
    no_load.load = nullptr;
    EXPECT_EQ(psx_mod_register_snapshot_provider("lim.no-tag", &no_tag), 0);
    EXPECT_EQ(psx_mod_register_snapshot_provider("lim.no-load", &no_load), 0);
    EXPECT_EQ(psx_mod_register_snapshot_provider("lim.null", nullptr), 0);

    const int legacy = fill("lim.legacy", [](const std::string& n, int i) {
        return psx_mod_register_snapshot_guard(n.c_str(), nullptr, 0x700 + i, legacy_validate);
    });
    EXPECT_LE(legacy, 8);
    if (alone) {
        EXPECT_EQ(legacy, 8);
    }
    const int plain = fill("lim.plain", [](const std::string& n, int) {
        return psx_mod_register_snapshot_guard(n.c_str(), nullptr, 0, nullptr);
    });
    EXPECT_GE(plain, 1);  // the legacy refusal was the legacy limit, not a full registry
    EXPECT_LT(plain, 100);
    if (alone) {
        // Providers and both kinds of guard share 64 places: one went to the longest name and
        // eight to legacy guards, which leaves 55.
        EXPECT_EQ(plain, 64 - 1 - 8);
    }
    EXPECT_EQ(psx_mod_register_snapshot_provider("lim.sixty-fifth", &p), 0);

    // Observers have a limit of their own: they are still accepted here although the provider
    // above was just refused for lack of room.
    const int observers = fill("lim.obs", [](const std::string& n, int) {
        return psx_mod_register_snapshot_loaded_observer(n.c_str(), observer);
    });
    EXPECT_LT(observers, 100);
    if (alone) {
        EXPECT_EQ(observers, 64);
    }
}

}  // namespace
