// Loading and checking modules: every refusal with its text, what an accepted module registers,
// duplicates, stale and branch-likely candidates, tier order, BIOS-resident modules, shortfall
// suppression, validation and the warm-up.
#include <dlfcn.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "runtime/core/generated_code.h"
#include "runtime/core/memory.h"
#include "runtime/native/overlay_cache.h"
#include "runtime/native/overlay_loader.h"
#include "tests/overlay/overlay_test_tree.h"
#include "tests/support/forked_exit.h"
#include "tests/support/switches.h"
#include "tests/support/thread_sleep.h"

// The tests write modules with their manifests into a temporary cache tree, hand them to the
// loader and compare its return value, last message, counters and candidate tables with what is
// expected. load_one_dll_impl answers the number of candidates registered, 0 when nothing was
// loaded and -1 when the module is an alias of a loaded pair. Where a test needs cache records,
// warm-up or resident modules, files go in before init(), which scans the tree; a file added later
// has no record until the next scan. Loader state is global, so a test that runs several rounds
// resets it between them.
class OverlayModuleLoad : public OverlayTreeTest {
protected:
    // Needs a path ending in ".so": those three characters are replaced, so 00100000_00000001.so
    // gives 00100000_00000001.ranges beside it.
    std::string manifest_of(const std::string& module) const { return module.substr(0, module.size() - 3) + ".ranges"; }
    // Replaces each marker until none is left. The search starts from the front every time, so the
    // inserted paths must not contain a marker themselves.
    static std::string expand(std::string text, const std::string& path, const std::string& manifest) {
        for (size_t at; (at = text.find("{path}")) != std::string::npos;) text.replace(at, 6, path);
        for (size_t at; (at = text.find("{manifest}")) != std::string::npos;) text.replace(at, 10, manifest);
        return text;
    }
};

namespace {

constexpr uint32_t kInitMark = 0x1217C0DEu;  // what the fixture's overlay_init writes through slot 46

// A manifest without a pair id, which is what the fixture variant without the pair id export needs
// in order to load.
std::string without_pair(const std::vector<OvlFn>& fns) { return ovl_manifest(fns, nullptr, nullptr); }

}  // namespace

// Each row spoils one condition of a load that would otherwise succeed, and all rows share the
// same checks of what a refusal leaves behind. The test does not call init(), and its shortfall
// row expects a "rejecting" text, while ShortfallSuppressesForTheRun, which scans first, expects
// "suppressing".
TEST_F(OverlayModuleLoad, EveryRefusalLeavesItsTextAndUnloads) {
    const std::string good = ovl_manifest(ovl_fixture_fns());
    std::vector<OvlFn> with_missing = ovl_fixture_fns();
    ovl_put_function(0x104000, 8);
    // The fixture's exports end at func_80103000, so this fifth entry is listed but cannot be
    // found. One missing function refuses the whole module, although the other four are present.
    with_missing.push_back({0x80104000, {{0x80104000, 0x20}}});
    struct Case {
        const char* what;
        const char* fixture;
        std::string manifest;  // "" for none
        std::function<void(const std::string& path)> prepare;
        std::string text;  // {path}, {manifest}
        bool prefix_only = false;
    } cases[] = {
        {"no manifest", OVL_FIXTURE_GOOD, "", nullptr, "no/empty manifest {manifest} — DLL left to interpreter"},
        {"manifest of another segment", OVL_FIXTURE_KSEG1, ovl_manifest(ovl_fixture_fns(0xA0000000), "A0000000"), nullptr,
         "manifest {manifest} names segment 0xA0000000, not its directory's 0x80000000 -- DLL left to interpreter"},
        {"writable by others", OVL_FIXTURE_GOOD, good, [](const std::string& p) { ::chmod(p.c_str(), 0666); },
         "untrusted module {path} (mode 666) -- left to interpreter"},
        {"no shared object", OVL_FIXTURE_GOOD, good,
         [](const std::string& p) { std::filesystem::resize_file(p, 100); }, "dlopen({path}) failed: ", true},
        {"ABI 39", OVL_FIXTURE_ABI39, good, nullptr,
         "ABI/flavor mismatch: dll=0x27 runtime=0x28 — rejecting without pathname deletion: {path}"},
        {"no ABI export", OVL_FIXTURE_NO_ABI, good, nullptr,
         "ABI/flavor mismatch: dll=0x0 runtime=0x28 — rejecting without pathname deletion: {path}"},
        {"pair id export, none in the manifest", OVL_FIXTURE_GOOD, without_pair(ovl_fixture_fns()), nullptr,
         "DLL/manifest pair mismatch in {path} -- rejecting without deleting (publication may be in progress)"},
        {"pair id in the manifest, no export", OVL_FIXTURE_NO_PAIR, good, nullptr,
         "DLL/manifest pair mismatch in {path} -- rejecting without deleting (publication may be in progress)"},
        {"another pair id", OVL_FIXTURE_OTHER_PAIR, good, nullptr,
         "DLL/manifest pair mismatch in {path} -- rejecting without deleting (publication may be in progress)"},
        {"no overlay_init", OVL_FIXTURE_NO_INIT, good, nullptr, "no overlay_init in {path}"},
        {"a listed function not exported", OVL_FIXTURE_GOOD, ovl_manifest(with_missing), nullptr,
         "manifest/export mismatch in {path}: missing func_80104000 -- rejecting whole DLL"},
        {"no cycle flush", OVL_FIXTURE_NO_FLUSH, good, nullptr, "no ABI-v11 cycle flush export in {path}"},
        {"candidate shortfall", OVL_FIXTURE_GOOD, good, [](const std::string&) { overlay_loader_test_set_candidate_cap(3); },
         "*** CANDIDATE TABLE SHORTFALL (3): rejecting complete {path} pair (4 manifest candidates); native coverage "
         "is falling back to the interpreter"},
        {"module table full", OVL_FIXTURE_GOOD, good,
         [this](const std::string&) {
             // A filler module takes the single slot that the cap below leaves. It is in another
             // tier and lists one function, so it neither shares the tested module's path nor is
             // its twin. A failed ASSERT in here leaves the lambda, not the test.
             const std::string first = add("tcc", "", "00100000_0000F000.so", OVL_FIXTURE_GOOD, ovl_manifest(ovl_fixture_fns(0x80000000, 1)));
             ASSERT_EQ(load_one_dll_impl(first.c_str(), nullptr), 1);
             overlay_loader_test_set_dll_caps(0, 1);
         },
         "overlay DLL owner table full for {path}"},
        {"loaded-path table full", OVL_FIXTURE_GOOD, good,
         [this](const std::string&) {
             // Same arrangement as the row above, but the cap of 1 is now on the table of loaded
             // paths, so a different text is expected.
             const std::string first = add("tcc", "", "00100000_0000F001.so", OVL_FIXTURE_GOOD, ovl_manifest(ovl_fixture_fns(0x80000000, 1)));
             ASSERT_EQ(load_one_dll_impl(first.c_str(), nullptr), 1);
             overlay_loader_test_set_dll_caps(1, 0);
         },
         "*** LOADED-DLL TABLE FULL (1): refusing {path} -- its region stays interpreted. Raise MAX_LOADED_DLLS."},
    };
    // Gives each case a new file name, from 00100000_00000100.so upwards, so that no case rewrites
    // a module an earlier one mapped. The filler modules use F000 and F001 to stay clear of this
    // range.
    int n = 0;
    for (const Case& c : cases) {
        // Drops the caps and loaded modules of the row before. Without it, the filler of the
        // "module table full" row would still hold the one slot when the next row loads its own.
        overlay_loader_test_reset();
        char name[32];
        std::snprintf(name, sizeof name, "00100000_%08X.so", 0x100 + n++);
        const std::string path = add("gcc", "", name, c.fixture, c.manifest.empty() ? nullptr : c.manifest.c_str());
        if (c.prepare) c.prepare(path);
        // Read after prepare, because the two table rows have registered one candidate of their
        // filler by then.
        const int candidates_before = overlay_candidate_count();
        EXPECT_EQ(load_one_dll_impl(path.c_str(), nullptr), 0) << c.what;
        const std::string expected = expand(c.text, path, manifest_of(path));
        const std::string got = overlay_loader_last_msg();
        // What follows the prefix is the system loader's own wording, which differs between
        // systems.
        if (c.prefix_only) EXPECT_EQ(got.substr(0, expected.size()), expected) << c.what;
        else EXPECT_EQ(got, expected) << c.what;
        // A refused module must be unmapped and leave no candidates, but its file stays, since its
        // manifest may still be on the way. Its path is not recorded as loaded, so a later attempt
        // is not mistaken for a repeat.
        EXPECT_FALSE(ovl_module_mapped(path)) << c.what;
        EXPECT_TRUE(std::filesystem::exists(path)) << c.what;
        EXPECT_FALSE(overlay_loader_path_loaded(path.c_str())) << c.what;
        EXPECT_EQ(overlay_candidate_count(), candidates_before) << c.what;
    }
}

TEST_F(OverlayModuleLoad, AcceptedModuleRegistersItsFunctions) {
    ASSERT_EQ(init(), 0);
    EXPECT_TRUE(overlay_loader_active());
    const std::string path = add("gcc", "", "00100000_00000001.so", OVL_FIXTURE_GOOD, ovl_manifest(ovl_fixture_fns()));
    // Cleared first, so that the mark found later can have come from this load's overlay_init
    // alone.
    g_debug_last_store_pc = 0;
    const uint32_t generation = overlay_loader_generation();
    const uint32_t range_gen = overlay_range_candidate_generation();
    // The fixture exports five functions and the manifest lists four, so four are registered and
    // the fifth is counted in no_manifest.
    ASSERT_EQ(load_one_dll_impl(path.c_str(), nullptr), 4);
    // The module that does not list func_80103000 in its manifest still loads; that export counts.
    EXPECT_EQ(std::string(overlay_loader_last_msg()), "loaded " + path + " -> 4 candidates (1 no-manifest)");
    EXPECT_EQ(g_debug_last_store_pc, kInitMark);  // overlay_init got the record
    EXPECT_EQ(overlay_candidate_count(), 4);
    EXPECT_EQ(g_overlay_loader_stats.valid, 4);
    EXPECT_EQ(g_overlay_loader_stats.no_manifest, 1u);
    EXPECT_EQ(overlay_loader_dll_count(), 1);
    EXPECT_NE(overlay_loader_flush_fn(0), nullptr);
    // The loader generation moves once for the module, the range generation once for each of its
    // four candidates.
    EXPECT_EQ(overlay_loader_generation(), generation + 1);
    EXPECT_EQ(overlay_range_candidate_generation(), range_gen + 4);
    EXPECT_TRUE(overlay_loader_path_loaded(path.c_str()));
    EXPECT_TRUE(ovl_module_mapped(path));

    // Candidates come in the order of the module's export table; each entry finds its own.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    // RTLD_NOLOAD gives a handle only if the module is mapped already, so a null here would mean
    // the loader let it go. It also adds a reference, which the dlclose below returns.
    ASSERT_NE(handle, nullptr);
    const uint32_t entries[4] = {0x100000, 0x100100, 0x101000, 0x102000};
    int seen = 0;
    for (uint32_t entry : entries) {
        const int i = overlay_exact_first(entry);
        ASSERT_GE(i, 0) << entry;
        // Collects one bit per candidate index. The final value 0xF means that the four entries
        // found four different candidates, numbered 0 to 3; two entries sharing one would leave a
        // bit unset.
        seen |= 1 << i;
        const OverlayCandidate& c = *overlay_candidate(i);
        EXPECT_EQ(c.entry, entry);
        EXPECT_EQ(c.segment, 0x80000000u);
        char name[16];
        std::snprintf(name, sizeof name, "func_%08X", 0x80000000u | entry);
        // Compares with the dynamic linker's own answer, so a candidate bound to a neighbouring
        // export would fail here.
        EXPECT_EQ(reinterpret_cast<void*>(c.fn), dlsym(handle, name));
        EXPECT_EQ(c.state, OVERLAY_CAND_VALID);
        // 2 is the rank of the gcc tier; it decides the place in an entry's chain when several
        // modules cover the same address.
        EXPECT_EQ(c.priority, 2);
        EXPECT_EQ(c.dll, 0u);
        EXPECT_EQ(c.range_count, 1);
        EXPECT_EQ(c.range_start[0], entry);
        EXPECT_EQ(c.range_len[0], 0x40u);
        EXPECT_EQ(c.next, -1);
        EXPECT_TRUE(overlay_entry_bit_test(entry));
    }
    EXPECT_EQ(seen, 0xF);
    dlclose(handle);
    // The export missing from the manifest has no candidate: without listed ranges there would be
    // nothing to check its guest bytes against.
    EXPECT_EQ(overlay_exact_first(0x103000), -1);
    // A rebuild of the lazy index (the module is in no cache record) keeps its entries marked.
    rebuild_lazy_manifest_index();
    EXPECT_EQ(overlay_lazy_row_count(), 0);
    for (uint32_t entry : entries) EXPECT_TRUE(overlay_entry_bit_test(entry)) << entry;
    // Page 0x100 holds the first two functions' candidates, in registration order.
    const int a = overlay_exact_first(0x100000), b = overlay_exact_first(0x100100);
    // Pages are 4 KiB: 0x100000 and 0x100100 both shift down to page 0x100, while the other two
    // functions lie on pages 0x101 and 0x102.
    const OverlayPageLink* link = overlay_range_link(overlay_range_page_head(0x100));
    ASSERT_NE(link, nullptr);
    // Which of the two was registered first depends on the export table, so the test expects the
    // lower index first instead of a fixed function.
    EXPECT_EQ(link->item, std::min(a, b));
    ASSERT_NE(overlay_range_link(link->next), nullptr);
    EXPECT_EQ(overlay_range_link(link->next)->item, std::max(a, b));
    EXPECT_EQ(overlay_range_link(link->next)->next, -1);
    // Four candidates, each within one page, make four links.
    EXPECT_EQ(overlay_loader_range_link_count(), 4);
    EXPECT_FALSE(overlay_loader_range_index_overflow());
}

TEST_F(OverlayModuleLoad, ModuleWithoutFunctionExportsIsUnloaded) {
    // Its "func_" names are found (so no export is missing), but none is a function to register.
    ASSERT_EQ(init(), 0);
    const std::string path = add("gcc", "", "00100000_00000001.so", OVL_FIXTURE_DATA_FUNCS, ovl_manifest(ovl_fixture_fns()));
    const uint32_t generation = overlay_loader_generation();
    EXPECT_EQ(load_one_dll_impl(path.c_str(), nullptr), 0);
    // This path ends with the "loaded" text and a count of 0 instead of a refusal text. The
    // unlisted func_80103000 is not counted as no-manifest either, because it is data here as
    // well.
    EXPECT_EQ(std::string(overlay_loader_last_msg()), "loaded " + path + " -> 0 candidates (0 no-manifest)");
    EXPECT_FALSE(ovl_module_mapped(path));
    EXPECT_FALSE(overlay_loader_path_loaded(path.c_str()));
    // Nothing was registered, so the generation must not move, and the module's slot and flush
    // function are given back.
    EXPECT_EQ(overlay_loader_generation(), generation);
    EXPECT_EQ(overlay_loader_dll_count(), 0);
    EXPECT_EQ(overlay_loader_flush_fn(0), nullptr);
}

// Three files hold the same module and manifest. The second shares the first one's tier and
// becomes an alias; the third is in another tier and loads in full.
TEST_F(OverlayModuleLoad, DuplicatePairIsAnAlias) {
    ASSERT_EQ(init(), 0);
    const std::string manifest = ovl_manifest(ovl_fixture_fns());
    const std::string first = add("gcc", "", "00100000_00000001.so", OVL_FIXTURE_GOOD, manifest);
    const std::string second = add("gcc", "", "00100000_00000002.so", OVL_FIXTURE_GOOD, manifest);
    const std::string other_tier = add("tcc", "", "00100000_00000003.so", OVL_FIXTURE_GOOD, manifest);
    ASSERT_EQ(load_one_dll_impl(first.c_str(), nullptr), 4);
    const uint32_t generation = overlay_loader_generation();
    // -1 tells an alias apart from a refusal (0) and from a load (a positive count).
    EXPECT_EQ(load_one_dll_impl(second.c_str(), nullptr), -1);
    EXPECT_EQ(std::string(overlay_loader_last_msg()),
              "validated duplicate overlay pair in " + second + " -- reusing canonical candidate bundle");
    EXPECT_EQ(g_overlay_loader_stats.pair_aliases, 1u);
    EXPECT_EQ(overlay_candidate_count(), 4);
    // The generation moves although no candidate was added. The path now counts as loaded, but its
    // image is not kept and no second module slot is used.
    EXPECT_EQ(overlay_loader_generation(), generation + 1);
    EXPECT_TRUE(overlay_loader_path_loaded(second.c_str()));
    EXPECT_FALSE(ovl_module_mapped(second));
    EXPECT_EQ(overlay_loader_dll_count(), 1);
    // The same pair in another tier is another pair.
    EXPECT_EQ(load_one_dll_impl(other_tier.c_str(), nullptr), 4);
    // Four from the first module and four from the other tier; the alias added none.
    EXPECT_EQ(overlay_candidate_count(), 8);
}

// A function that fails the structural check is skipped; a module that could not register every
// function of its manifest is no canonical pair, so its twin loads in full instead of aliasing it.
TEST_F(OverlayModuleLoad, OnlyACompletePairIsReused) {
    ASSERT_EQ(init(), 0);
    std::vector<OvlFn> fns = ovl_fixture_fns();
    fns[0].ranges = {{0x80100000, 0x42}};  // a length of no whole words; only the last one is checked on parsing
    const std::string manifest = ovl_manifest(fns);
    const std::string first = add("gcc", "", "00100000_00000001.so", OVL_FIXTURE_GOOD, manifest);
    const std::string twin = add("gcc", "", "00100000_00000002.so", OVL_FIXTURE_GOOD, manifest);
    // Four functions are listed, but 0x42 is 66 bytes and no multiple of 4, so the first is
    // skipped and three are registered.
    ASSERT_EQ(load_one_dll_impl(first.c_str(), nullptr), 3);
    EXPECT_EQ(overlay_exact_first(0x100000), -1);
    EXPECT_EQ(load_one_dll_impl(twin.c_str(), nullptr), 3);
    // The twin returned 3 rather than -1: it was loaded on its own, which brings the candidates to
    // 6.
    EXPECT_EQ(g_overlay_loader_stats.pair_aliases, 0u);
    EXPECT_EQ(overlay_candidate_count(), 6);
}

TEST_F(OverlayModuleLoad, StaleBytesAndUnreproducibleBranchesRegisterStale) {
    ASSERT_EQ(init(), 0);
    std::vector<OvlFn> fns = ovl_fixture_fns();
    fns[0].crc_from_ram = false;  // compiled from other bytes
    fns[0].crc = 0x12345678;
    // The top six bits of 0x50400003 are 0x14, the opcode of BEQL. The word must be written before
    // ovl_manifest reads the bytes: the checksum then matches, and the instruction alone makes the
    // candidate stale.
    ovl_put_word(0x100100 + 8, 0x50400003);  // a BEQL in the second function, its CRC taken with it
    fns[2].ranges = {{0x80101000, 0x3C}};  // ends after "jr ra": its delay slot is outside
    const std::string path = add("gcc", "", "00100000_00000001.so", OVL_FIXTURE_GOOD, ovl_manifest(fns));
    // Stale candidates are registered and counted in the return value too, so 4 is expected
    // although one alone is valid. Such a candidate stays in the tables but may not run as it is.
    ASSERT_EQ(load_one_dll_impl(path.c_str(), nullptr), 4);
    const int32_t expected[4] = {OVERLAY_CAND_STALE, OVERLAY_CAND_STALE, OVERLAY_CAND_STALE, OVERLAY_CAND_VALID};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(overlay_candidate(overlay_exact_first(fns[size_t(i)].entry & 0x1FFFFFFF))->state, expected[i]) << i;
    EXPECT_EQ(g_overlay_loader_stats.valid, 1);
}

// Each module registers one function, so candidates 0 to 3 are tcc_old, gcc, tcc_new and other, in
// load order. The chain 1, 2, 0, 3 puts gcc first, then the newer tcc module before the older, and
// the unknown tier last even though it was loaded last.
TEST_F(OverlayModuleLoad, HigherTierFirstThenNewest) {
    ASSERT_EQ(init(), 0);
    const std::vector<OvlFn> fns = ovl_fixture_fns(0x80000000, 1);
    const std::string tcc_old = add("tcc", "", "00100000_00000001.so", OVL_FIXTURE_GOOD, ovl_manifest(fns));
    const std::string gcc = add("gcc", "", "00100000_00000001.so", OVL_FIXTURE_GOOD, ovl_manifest(fns));
    // Needs a pair id of its own: with the same pair as tcc_old, in the same tier, it would be
    // taken as an alias and register nothing.
    const std::string tcc_new = add("tcc", "", "00100000_00000002.so", OVL_FIXTURE_OTHER_PAIR, ovl_manifest(fns, nullptr, "99"));
    const std::string other = add("other", "", "00100000_00000003.so", OVL_FIXTURE_OTHER_PAIR, ovl_manifest(fns, nullptr, "99"));
    ASSERT_EQ(load_one_dll_impl(tcc_old.c_str(), nullptr), 1);
    ASSERT_EQ(load_one_dll_impl(gcc.c_str(), nullptr), 1);
    ASSERT_EQ(load_one_dll_impl(tcc_new.c_str(), nullptr), 1);
    ASSERT_EQ(load_one_dll_impl(other.c_str(), nullptr), 1);
    std::vector<int> chain;
    for (int c = overlay_exact_first(0x100000); c >= 0; c = overlay_candidate(c)->next) chain.push_back(c);
    EXPECT_EQ(chain, (std::vector<int>{1, 2, 0, 3}));
    EXPECT_EQ(overlay_candidate(1)->priority, 2);
    EXPECT_EQ(overlay_candidate(3)->priority, 0);
}

TEST_F(OverlayModuleLoad, BiosResidentModulesLoadAtInitialisation) {
    const std::string resident = add("gcc", "", "00100000_00000001.so", OVL_FIXTURE_GOOD, ovl_manifest(ovl_fixture_fns()));
    const std::string plain = add("gcc", "seg-kuseg", "00100000_00000002.so", OVL_FIXTURE_KUSEG,
                                  ovl_manifest(ovl_fixture_fns(0), "00000000"));
    // The marker sits beside the module: cutting the 7 characters of ".ranges" leaves the common
    // stem. The marker text is the second line here, so a line before it must not hide it.
    tmp_.write(manifest_of(resident).substr(0, manifest_of(resident).size() - 7) + ".resident",
               "built by the BIOS module step\nvessik bios resident shard v1\n");
    // A marker file with other text does not count; its presence alone must not make the module
    // resident.
    tmp_.write(manifest_of(plain).substr(0, manifest_of(plain).size() - 7) + ".resident", "some other text\n");
    // This one call scans the tree and loads the resident module, so the files and markers have to
    // be written before it.
    ASSERT_EQ(init(), 0);
    EXPECT_EQ(std::string(overlay_loader_last_msg()), "preloaded 1 exact-guarded BIOS resident shard(s), 4 candidates");
    EXPECT_EQ(overlay_candidate_count(), 4);
    EXPECT_TRUE(overlay_loader_path_loaded(resident.c_str()));
    EXPECT_FALSE(overlay_loader_path_loaded(plain.c_str()));
    EXPECT_TRUE(overlay_cache_record_loaded(overlay_cache_find(resident.c_str())));
    EXPECT_FALSE(overlay_cache_record(overlay_cache_find(plain.c_str()))->bios_resident);
    // Once loaded, it is not loaded again.
    load_bios_resident_shards();
    EXPECT_EQ(overlay_candidate_count(), 4);
    // Every scan reads the markers again: one written since makes its module BIOS-resident.
    tmp_.write(manifest_of(plain).substr(0, manifest_of(plain).size() - 7) + ".resident", "vessik bios resident shard v1");
    scan_cache_dir();
    // The scan updates the flag in the record but does not load the module; the explicit load that
    // follows still finds four functions to register.
    EXPECT_TRUE(overlay_cache_record(overlay_cache_find(plain.c_str()))->bios_resident);
    // The KUSEG module loads with its segment.
    ASSERT_EQ(load_one_dll_impl(plain.c_str(), nullptr), 4);
    const int kuseg = overlay_exact_first(0x100000);  // same tier: the newest first
    // Indices 0 to 3 belong to the resident module, so 4 or more means the KUSEG module's
    // candidate is at the head.
    EXPECT_GE(kuseg, 4);
    EXPECT_EQ(overlay_candidate(kuseg)->segment, 0u);
    EXPECT_EQ(overlay_candidate(kuseg)->entry, 0x100000u);
    // Chains are keyed by physical address, so the KUSEG and KSEG0 functions at 0x100000 share
    // one. The segment kept in the candidate tells them apart.
    EXPECT_EQ(overlay_candidate(overlay_candidate(kuseg)->next)->segment, 0x80000000u);
}

// Works through a table of five slots: a takes 4, b needs 4 and is suppressed, c takes the last
// one, and d needs 2 and is suppressed too.
TEST_F(OverlayModuleLoad, ShortfallSuppressesForTheRun) {
    const std::string a = add("gcc", "", "00100000_00000001.so", OVL_FIXTURE_GOOD, ovl_manifest(ovl_fixture_fns()));
    const std::string b = add("gcc", "", "00100000_00000002.so", OVL_FIXTURE_OTHER_PAIR, ovl_manifest(ovl_fixture_fns(), nullptr, "99"));
    const std::string c = add("gcc", "", "00100000_00000003.so", OVL_FIXTURE_NO_PAIR,
                              without_pair(ovl_fixture_fns(0x80000000, 1)));
    const std::string d = add("tcc", "", "00100000_00000004.so", OVL_FIXTURE_GOOD, ovl_manifest(ovl_fixture_fns(0x80000000, 2)));
    // Runs after the four modules are written, so each has a cache record. The suppression is kept
    // in that record.
    ASSERT_EQ(init(), 0);
    // Published anew since the scan: its manifest now lists four functions, its record two.
    tmp_.write(manifest_of(d), ovl_manifest(ovl_fixture_fns()));
    overlay_loader_test_set_candidate_cap(5);
    ASSERT_EQ(load_one_dll_impl(a.c_str(), nullptr), 4);
    EXPECT_EQ(load_one_dll_impl(b.c_str(), nullptr), 0);
    const std::string suppressed_b = "*** CANDIDATE TABLE SHORTFALL (5): suppressing " + b +
                                     " (4 manifest candidates, 1 slots remain); native coverage is falling back to the "
                                     "interpreter";
    EXPECT_EQ(std::string(overlay_loader_last_msg()), suppressed_b);
    EXPECT_TRUE(overlay_cache_record(overlay_cache_find(b.c_str()))->suppressed);
    // Counts the candidates that found no room, not the modules: the four of b.
    EXPECT_EQ(g_overlay_loader_stats.candidate_overflow, 4u);
    EXPECT_FALSE(ovl_module_mapped(b));
    // Suppressed for the rest of the run, even with room: refused at once, nothing new reported.
    overlay_loader_test_set_candidate_cap(0);
    // A cap of 0 lifts the test's limit, so b would fit now. The refusal therefore comes from its
    // record, and the unchanged message shows that it was not reported twice.
    EXPECT_EQ(load_one_dll_impl(b.c_str(), nullptr), 0);
    EXPECT_EQ(std::string(overlay_loader_last_msg()), suppressed_b);
    overlay_loader_test_set_candidate_cap(5);
    ASSERT_EQ(load_one_dll_impl(c.c_str(), nullptr), 1);
    // The table is full now: a record needs its indexed count, not what its manifest lists today.
    EXPECT_EQ(load_one_dll_impl(d.c_str(), nullptr), 0);
    EXPECT_EQ(std::string(overlay_loader_last_msg()),
              "*** CANDIDATE TABLE SHORTFALL (5): suppressing " + d +
                  " (2 manifest candidates, 0 slots remain); native coverage is falling back to the interpreter");
    // 4 for b and 2 for d; the second attempt at b added nothing.
    EXPECT_EQ(g_overlay_loader_stats.candidate_overflow, 6u);
}

TEST_F(OverlayModuleLoad, ValidationAgainstLiveBytes) {
    ASSERT_EQ(init(), 0);
    const std::string path = add("gcc", "", "00100000_00000001.so", OVL_FIXTURE_GOOD, ovl_manifest(ovl_fixture_fns()));
    ASSERT_EQ(load_one_dll_impl(path.c_str(), nullptr), 4);
    const int first = overlay_exact_first(0x100000), second = overlay_exact_first(0x100100),
              third = overlay_exact_first(0x101000);
    // Nothing was stored since the load, so the page generations still match and no checksum is
    // computed: 4 fast answers, 0 rehashes.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(overlay_candidate_validate(i), OVERLAY_VALID_FAST);
    EXPECT_EQ(g_overlay_loader_stats.gen_fastpath, 4u);
    EXPECT_EQ(g_overlay_loader_stats.rehashes, 0u);

    // A guest store into the second function: it goes stale; the first, on the same page, has its
    // bytes read again and stays valid; the others keep the fast path.
    const uint32_t old_word = psx_read_word(0x80100110);
    // Stores through the guest memory interface, so that the change of the page is noticed.
    // 0x100110 lies inside the second function (0x100100 to 0x10013F) and on the first one's page,
    // but not on the third's.
    psx_write_word(0x80100110, old_word ^ 0x10000);
    EXPECT_EQ(overlay_candidate_validate(first), OVERLAY_VALID_REHASH);
    EXPECT_EQ(overlay_candidate_validate(second), OVERLAY_STALE_REHASH);
    EXPECT_EQ(overlay_candidate_validate(third), OVERLAY_VALID_FAST);
    EXPECT_EQ(overlay_candidate(second)->state, OVERLAY_CAND_STALE);
    EXPECT_EQ(g_overlay_loader_stats.valid, 3);
    EXPECT_EQ(g_overlay_loader_stats.invalidations, 1u);
    // The first and second function were each read again, and one of the two no longer matched.
    EXPECT_EQ(g_overlay_loader_stats.rehashes, 2u);
    EXPECT_EQ(g_overlay_loader_stats.rehash_misses, 1u);
    EXPECT_EQ(g_overlay_loader_stats.last_crc, ovl_ram_crc({{0x80100100, 0x40}}));
    EXPECT_EQ(overlay_candidate_validate(second), OVERLAY_STALE_FAST);  // nothing changed since
    // Putting the old word back is a store as well, so the page counts as changed again. The bytes
    // are read once more, match, and the stale candidate becomes valid without loading the module
    // again.
    psx_write_word(0x80100110, old_word);
    EXPECT_EQ(overlay_candidate_validate(second), OVERLAY_REVALIDATED);
    EXPECT_EQ(g_overlay_loader_stats.valid, 4);
    EXPECT_EQ(overlay_candidate_validate(second), OVERLAY_VALID_FAST);
}

// A process leaving through exit (a refused start, a fatal stop) while the warm-up waits for its
// start is not held up until then.
TEST_F(OverlayModuleLoad, LeavingThroughExitDoesNotWaitForTheWarmUp) {
    if (!thread_sleep_supported()) GTEST_SKIP() << "needs /proc to see the thread asleep";
    set_switch("PSX_OVERLAY_IMAGE_WARM", "1");
    // The delay of 5000 ms is longer than the 2500 ms given to the child, so an exit that waited
    // for the warm-up would run over the limit.
    overlay_loader_test_set_warm_delay_ms(5000);
    add("gcc", "", "00010000_00000001.so", OVL_FIXTURE_GOOD, ovl_manifest(ovl_fixture_fns(0x80000000, 2)));
    EXPECT_EQ(exit_code_of_forked(
                  [this] {
                      // init() runs inside the child because a fork carries over the calling
                      // thread alone; a warm-up started in the parent would not exist there. The
                      // failure codes leave through _Exit, which skips the exit handlers this test
                      // is about.
                      if (init() != 0) std::_Exit(3);
                      uint32_t pending = 0;
                      overlay_image_warm_counts(&pending, nullptr);
                      if (pending == 0) std::_Exit(4);  // no warm-up waiting: nothing shown
                      // Without this the child could leave before the thread has reached its
                      // delay, and the test would pass without showing anything.
                      if (!thread_sleep_await_others(1, std::chrono::seconds(2))) std::_Exit(5);
                  },
                  2500),
              0)
        << "3: no init; 4: no warm-up pending; 5: the warm-up never went to sleep on its delay";
}

// Session end lets the warm-up go: it returns at once, and a warm-up still waiting out its delay
// stops without mapping anything.
TEST_F(OverlayModuleLoad, SessionEndLetsTheWarmUpGoAndStop) {
    set_switch("PSX_OVERLAY_IMAGE_WARM", "1");
    overlay_loader_test_set_warm_delay_ms(5000);
    const std::string boot = add("gcc", "", "00010000_00000001.so", OVL_FIXTURE_GOOD, ovl_manifest(ovl_fixture_fns(0x80000000, 2)));
    ASSERT_EQ(init(), 0);
    uint32_t pending = 0;
    overlay_image_warm_counts(&pending, nullptr);
    // Makes sure that a module is waiting for the warm-up; otherwise the shutdown would have
    // nothing to stop.
    ASSERT_EQ(pending, 1u);
    const auto start = std::chrono::steady_clock::now();
    overlay_image_warm_shutdown();
    // The shutdown does not wait for the thread, so its effect is polled for, at most 200 times 10
    // ms. That is about 2 s, well before the 5 s delay would run out by itself.
    for (int i = 0; i < 200 && pending; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        overlay_image_warm_counts(&pending, nullptr);
    }
    EXPECT_EQ(pending, 0u) << "the warm-up stopped";
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2500)) << "not after its delay";
    // 2 is the state of a mapped image, as in the next test; the thread must have stopped on its
    // way there.
    EXPECT_NE(overlay_image_warm_state(overlay_cache_find(boot.c_str())), 2) << "nothing mapped";
    overlay_loader_test_warm_join();  // nothing left to join
}

TEST_F(OverlayModuleLoad, WarmUpMapsBootModulesAhead) {
    set_switch("PSX_OVERLAY_IMAGE_WARM", "1");
    overlay_loader_test_set_warm_delay_ms(0);
    const std::string boot = add("gcc", "", "00010000_00000001.so", OVL_FIXTURE_GOOD, ovl_manifest(ovl_fixture_fns(0x80000000, 2)));
    const std::string big = add("gcc", "", "00010000_00000002.so", OVL_FIXTURE_OTHER_PAIR, ovl_manifest(ovl_fixture_fns(), nullptr, "99"));
    const std::string later = add("gcc", "", "00100000_00000003.so", OVL_FIXTURE_NO_PAIR, without_pair(ovl_fixture_fns(0x80000000, 1)));
    ASSERT_EQ(init(), 0);
    // The warm-up runs on its own thread, so the states below are settled only after the join.
    overlay_loader_test_warm_join();
    const int ci = overlay_cache_find(boot.c_str());
    EXPECT_EQ(overlay_image_warm_state(ci), 2);
    EXPECT_EQ(overlay_image_warm_state(overlay_cache_find(big.c_str())), 2);  // 4 functions: still few enough
    EXPECT_EQ(overlay_image_warm_state(overlay_cache_find(later.c_str())), 0);  // not the boot region
    // Starts at 9 so that the 0 expected below must have been written by the call.
    uint32_t pending = 9, mapped = 0;
    overlay_image_warm_counts(&pending, &mapped);
    EXPECT_EQ(pending, 0u);
    EXPECT_EQ(mapped, 2u);
    EXPECT_TRUE(ovl_module_mapped(boot));
    EXPECT_EQ(overlay_candidate_count(), 0);  // mapped, not loaded: only the emulation thread loads
    // The emulation thread loads it itself and then gives the warm image back.
    overlay_image_warm_cancel(ci);
    // Loading works the same with a warm image present: both functions are registered as usual.
    ASSERT_EQ(load_one_dll_impl(boot.c_str(), nullptr), 2);
    overlay_image_warm_release(ci);
    EXPECT_EQ(overlay_image_warm_state(ci), 0);
    // The loader holds its own reference to the module, so giving back the warm one does not unmap
    // it. The big module below was never loaded, and its release drops the last reference.
    EXPECT_TRUE(ovl_module_mapped(boot));
    // Released without a load, the image goes.
    overlay_image_warm_release(overlay_cache_find(big.c_str()));
    EXPECT_FALSE(ovl_module_mapped(big));

    // The first time the candidate table is full, every warm image is given back, not only the
    // refused record's: none of them can be loaded any more.
    overlay_loader_test_reset();
    overlay_loader_test_set_warm_delay_ms(0);
    // A third module for the boot region, written before init() so that the new scan finds it
    // together with boot and big.
    const std::string boot2 = add("gcc", "", "00010000_00000004.so", OVL_FIXTURE_NO_PAIR,
                                  without_pair(ovl_fixture_fns(0x80000000, 2)));
    ASSERT_EQ(init(), 0);
    overlay_loader_test_warm_join();
    // Both must be warm before the table fills, or finding them released afterwards would prove
    // nothing.
    ASSERT_EQ(overlay_image_warm_state(overlay_cache_find(big.c_str())), 2);
    ASSERT_EQ(overlay_image_warm_state(overlay_cache_find(boot2.c_str())), 2);
    // One slot is left for candidates. The module called later takes it, so boot2 with its two
    // functions is the first to find the table full.
    overlay_loader_test_set_candidate_cap(1);
    ASSERT_EQ(load_one_dll_impl(later.c_str(), nullptr), 1);
    EXPECT_EQ(load_one_dll_impl(boot2.c_str(), nullptr), 0);
    // big was not refused itself; it is checked to show that the release covers other records'
    // images too.
    for (const std::string& path : {big, boot2}) {
        EXPECT_EQ(overlay_image_warm_state(overlay_cache_find(path.c_str())), 0) << path;
        EXPECT_FALSE(ovl_module_mapped(path)) << path;
    }

    overlay_loader_test_reset();
    // Turns the warm-up off by value; the switch is still set, so its mere presence must not start
    // it.
    set_switch("PSX_OVERLAY_IMAGE_WARM", "no");
    ASSERT_EQ(init(), 0);
    overlay_loader_test_warm_join();
    EXPECT_EQ(overlay_image_warm_state(overlay_cache_find(boot.c_str())), 0);
}
