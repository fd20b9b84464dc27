// The cache tree: what a scan indexes and in which order, the ABI sweep, the hash-mismatch warning,
// the inventory, refused untrusted files and folders, private cache folders, and the lazy index.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "runtime/core/dirty_ram.h"
#include "runtime/core/memory.h"
#include "runtime/native/overlay_backend.h"
#include "runtime/native/overlay_cache.h"
#include "runtime/native/overlay_loader.h"
#include "tests/overlay/overlay_test_tree.h"
#include "tests/support/switches.h"

class OverlayCacheTree : public OverlayTreeTest {};

namespace {

uint32_t mode_of(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0xFFFF;
}

}  // namespace

TEST_F(OverlayCacheTree, ScanOrderSegmentsAndTiers) {
    const std::string kseg0 = ovl_manifest(ovl_fixture_fns());
    add("tcc", "", "00100000_00000001.so", OVL_FIXTURE_GOOD, kseg0);
    add("gcc", "seg-kseg1", "00100000_00000003.so", OVL_FIXTURE_KSEG1, ovl_manifest(ovl_fixture_fns(0xA0000000), "A0000000"));
    add("gcc", "seg-kuseg", "00100000_00000002.so", OVL_FIXTURE_KUSEG, ovl_manifest(ovl_fixture_fns(0x00000000), "00000000"));
    add("gcc", "", "00100000_00000001_0000abcd.so", OVL_FIXTURE_GOOD, kseg0);
    add("gcc", "", "0010000_00000001.so", OVL_FIXTURE_GOOD, kseg0);  // outside the name grammar
    add("gcc", "seg-KUSEG", "00100000_00000004.so", OVL_FIXTURE_KUSEG, kseg0);  // not a folder the scan reads
    ASSERT_EQ(init(), 0);

    struct Expect {
        const char* tail;
        uint32_t segment, name_crc;
        uint8_t priority;
    } expect[] = {
        {"/gcc/linux-x64/cg18_fb52c83d_gc0badf00d_f0/00100000_00000001_0000abcd.so", 0x80000000, 1, 2},
        {"/gcc/linux-x64/cg18_fb52c83d_gc0badf00d_f0/seg-kuseg/00100000_00000002.so", 0x00000000, 2, 2},
        {"/gcc/linux-x64/cg18_fb52c83d_gc0badf00d_f0/seg-kseg1/00100000_00000003.so", 0xA0000000, 3, 2},
        {"/tcc/linux-x64/cg18_fb52c83d_gc0badf00d_f0/00100000_00000001.so", 0x80000000, 1, 1},
    };
    ASSERT_EQ(overlay_cache_count(), 4);
    for (int i = 0; i < 4; ++i) {
        const OverlayCacheRecord& rec = *overlay_cache_record(i);
        EXPECT_EQ(std::string(rec.path), root_ + "/" + game_ + expect[i].tail) << i;
        EXPECT_EQ(rec.segment, expect[i].segment) << i;
        EXPECT_EQ(rec.region, 0x00100000u);
        EXPECT_EQ(rec.name_crc, expect[i].name_crc);
        EXPECT_EQ(rec.priority, expect[i].priority);
        EXPECT_EQ(rec.manifest_entries, 4);
        EXPECT_EQ(rec.indexed_entries, 4);
        EXPECT_GT(rec.last_write, 0u);
        EXPECT_EQ(rec.loaded_stamp, -1);
    }
    EXPECT_EQ(overlay_lazy_row_count(), 16);
    EXPECT_FALSE(overlay_lazy_overflow());
    EXPECT_EQ(std::string(overlay_loader_arch_abi()), "linux-x64");
    EXPECT_EQ(overlay_loader_codegen_hash(), 0xFB52C83Du);
}

TEST_F(OverlayCacheTree, AbiSweepDropsStaleModulesOnce) {
    const std::string manifest = ovl_manifest(ovl_fixture_fns());
    const std::string stale = add("gcc", "", "00100000_00000027.so", OVL_FIXTURE_ABI39, manifest);
    add("gcc", "", "00100000_00000028.so", OVL_FIXTURE_GOOD, manifest);
    ASSERT_EQ(init(), 0);
    const std::string dir = folder("gcc");
    EXPECT_EQ(overlay_cache_count(), 1);
    EXPECT_EQ(overlay_cache_find(stale.c_str()), -1);
    EXPECT_TRUE(std::filesystem::exists(stale));  // the file stays on disk
    EXPECT_TRUE(std::filesystem::exists(dir + "/.abi_00000028.ok"));
    EXPECT_EQ(mode_of(dir + "/.abi_00000028.ok") & 0022, 0u);
    EXPECT_FALSE(ovl_module_mapped(stale));

    // With its marker, the folder is not swept again: a stale module added later stays indexed and
    // is refused when it is loaded.
    overlay_loader_test_reset();
    const std::string later = add("gcc", "", "00100000_00000039.so", OVL_FIXTURE_ABI39, manifest);
    ASSERT_EQ(init(), 0);
    EXPECT_EQ(overlay_cache_count(), 3);
    EXPECT_GE(overlay_cache_find(later.c_str()), 0);
    EXPECT_EQ(load_one_dll_impl(later.c_str(), nullptr), 0);
    EXPECT_EQ(std::string(overlay_loader_last_msg()),
              "ABI/flavor mismatch: dll=0x27 runtime=0x28 — rejecting without pathname deletion: " + later);
}

TEST_F(OverlayCacheTree, SweepReport) {
    const std::string manifest = ovl_manifest(ovl_fixture_fns());
    add("tcc", "seg-kuseg", "00100000_00000001.so", OVL_FIXTURE_NO_ABI, manifest);
    add("tcc", "seg-kuseg", "00100000_00000002.so", OVL_FIXTURE_KUSEG, manifest);
    const std::string dir = folder("tcc", "seg-kuseg");
    scan_one_cache_dir(dir.c_str(), 1);
    abi_preflight_sweep(dir.c_str());
    EXPECT_EQ(std::string(overlay_loader_last_msg()), "abi preflight: rejected 1 stale DLL(s), kept 1 in " + dir);
    EXPECT_EQ(overlay_cache_count(), 1);
    // A rescan finds the swept file again (the folder now has its marker, so the loader refuses it
    // when it is loaded); the other is indexed already.
    EXPECT_EQ(psx_overlay_posix_scan_cache_dir(dir.c_str(), 1), 1);
}

TEST_F(OverlayCacheTree, HashMismatchWarningWhenNothingIsIndexed) {
    const std::string other = root_ + "/" + game_ + "/gcc/linux-x64/cg18_fb52c83d_gcdeadbeef_f0";
    ASSERT_TRUE(overlay_cache_create_folder(other.c_str()));
    std::filesystem::copy_file(OVL_FIXTURE_GOOD, other + "/00100000_00000001.so");
    ASSERT_TRUE(overlay_cache_create_folder((root_ + "/" + game_ + "/gcc/linux-x64/cg17_empty").c_str()));
    ASSERT_EQ(init(), 0);
    EXPECT_EQ(overlay_cache_count(), 0);
    // The report is longer than the last-message buffer, which keeps its first 255 characters.
    const std::string report =
        "*** OVERLAY CACHE HASH MISMATCH: this build reads gcc/cg18_fb52c83d_gc0badf00d_f0 but shards exist "
        "under gcc/cg18_fb52c83d_gcdeadbeef_f0. The autocompile is writing to a DIFFERENT codegen/config hash "
        "than this runtime reads -> ALL overlays run INTERPRETED (slow). Fix overlay_autocompile_cmd's "
        "--recompiler/--runtime-include to match THIS build's framework.";
    EXPECT_EQ(std::string(overlay_loader_last_msg()), report.substr(0, 255));
    char name[64];
    ASSERT_EQ(psx_overlay_posix_find_other_cache_tag("gcc", name, sizeof name), 1);
    EXPECT_STREQ(name, "cg18_fb52c83d_gcdeadbeef_f0");
    EXPECT_EQ(psx_overlay_posix_find_other_cache_tag("tcc", name, sizeof name), 0);

    // With a module indexed where this build reads, the other folder is no cause for a warning.
    overlay_loader_test_reset();
    add("gcc", "", "00100000_00000001.so", OVL_FIXTURE_GOOD, ovl_manifest(ovl_fixture_fns()));
    ASSERT_EQ(init(), 0);
    EXPECT_EQ(overlay_cache_count(), 1);
    EXPECT_EQ(std::string(overlay_loader_last_msg()).find("HASH MISMATCH"), std::string::npos) << overlay_loader_last_msg();
}

TEST_F(OverlayCacheTree, InventoryOnStandardError) {
    add("gcc", "", "00010000_00000001.so", OVL_FIXTURE_GOOD, ovl_manifest(ovl_fixture_fns(0x80000000, 3)));
    const std::string bios = add("gcc", "", "00010000_00000002.so", OVL_FIXTURE_GOOD, ovl_manifest(ovl_fixture_fns(0x80000000, 2)));
    tmp_.write(std::filesystem::path(bios).replace_extension(".resident"), "vessik bios resident shard v1\n");
    set_switch("PSX_OVERLAY_CACHE_INVENTORY", "1");
    testing::internal::CaptureStderr();
    ASSERT_EQ(init(), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err,
              "overlay cache scan: 2 shared library file(s) indexed [arch=linux-x64]\n"
              "  [0] 00010000_00000001.so (region=0x00010000, functions=3)\n"
              "  [1] 00010000_00000002.so (region=0x00010000, functions=2, BIOS-resident)\n");
    overlay_loader_test_reset();
    set_switch("PSX_OVERLAY_CACHE_INVENTORY", "0");
    testing::internal::CaptureStderr();
    ASSERT_EQ(init(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(OverlayCacheTree, RefusesWhatOthersCouldChange) {
    const std::string manifest = ovl_manifest(ovl_fixture_fns());
    const std::string shared = add("gcc", "", "00100000_00000001.so", OVL_FIXTURE_GOOD, manifest);
    const std::string own = add("gcc", "", "00100000_00000002.so", OVL_FIXTURE_GOOD, manifest);
    ASSERT_EQ(::chmod(shared.c_str(), 0666), 0);
    ASSERT_EQ(init(), 0);
    EXPECT_EQ(overlay_cache_count(), 1);
    EXPECT_EQ(overlay_cache_find(shared.c_str()), -1);
    EXPECT_GE(overlay_cache_find(own.c_str()), 0);
    EXPECT_FALSE(ovl_module_mapped(shared));  // nothing of it ran, not even in the ABI sweep
    overlay_loader_report("%s", "");
    EXPECT_EQ(load_one_dll_impl(shared.c_str(), nullptr), 0);
    EXPECT_EQ(std::string(overlay_loader_last_msg()), "untrusted module " + shared + " (mode 666) -- left to interpreter");
    EXPECT_FALSE(ovl_module_mapped(shared));

    // A folder on the way up to the cache root that others may write: nothing in it is indexed.
    overlay_loader_test_reset();
    const std::string kuseg = add("gcc", "seg-kuseg", "00100000_00000003.so", OVL_FIXTURE_KUSEG,
                                  ovl_manifest(ovl_fixture_fns(0), "00000000"));
    const std::string game_dir = root_ + "/" + game_;
    ASSERT_EQ(::chmod(game_dir.c_str(), 0777), 0);
    ASSERT_EQ(init(), 0);
    EXPECT_EQ(overlay_cache_count(), 0);
    EXPECT_EQ(std::string(overlay_loader_last_msg()), "untrusted module " + game_dir + " (mode 777) -- left to interpreter");
    EXPECT_FALSE(ovl_module_mapped(kuseg));
    EXPECT_FALSE(std::filesystem::exists(folder("gcc", "seg-kuseg") + "/.abi_00000028.ok"));  // never swept
    ::chmod(game_dir.c_str(), 0700);

    // Writable by the player's own primary group is the player's.
    overlay_loader_test_reset();
    struct stat st;
    ASSERT_EQ(::stat(own.c_str(), &st), 0);
    if (st.st_gid == ::getgid()) {
        ASSERT_EQ(::chmod(own.c_str(), 0775), 0);
        ASSERT_EQ(init(), 0);
        EXPECT_GE(overlay_cache_find(own.c_str()), 0);
    }

    // Writable by another group is not: its members could change it. The file is given a group the
    // player belongs to besides the primary one (any group, for the superuser).
    gid_t other = ::getgid();
    if (::geteuid() == 0) {
        other = ::getgid() + 1;
    } else {
        gid_t groups[64];
        const int n = ::getgroups(64, groups);
        for (int i = 0; i < n; ++i)
            if (groups[i] != ::getgid()) other = groups[i];
    }
    if (other != ::getgid()) {
        overlay_loader_test_reset();
        ASSERT_EQ(::chown(own.c_str(), uid_t(-1), other), 0);
        ASSERT_EQ(::chmod(own.c_str(), 0775), 0);
        ASSERT_EQ(init(), 0);
        EXPECT_EQ(overlay_cache_find(own.c_str()), -1);
        EXPECT_EQ(load_one_dll_impl(own.c_str(), nullptr), 0);
        EXPECT_EQ(std::string(overlay_loader_last_msg()), "untrusted module " + own + " (mode 775) -- left to interpreter");
        overlay_loader_test_reset();
        ASSERT_EQ(::chmod(own.c_str(), 0755), 0);
        ASSERT_EQ(init(), 0);
        EXPECT_GE(overlay_cache_find(own.c_str()), 0) << "another group that may only read it is fine";
    }
}

// A module that is a link is judged where it leads: in a folder anyone may write, outside the
// cache, it is refused before it is mapped, though the link itself sits in a private folder.
class ModuleTrustCanonical : public OverlayTreeTest {};

TEST_F(ModuleTrustCanonical, AnOverlayLinkedIntoASharedFolderIsNeverMapped) {
    const std::string manifest = ovl_manifest(ovl_fixture_fns());
    const std::string path = add("gcc", "", "00100000_00000001.so", OVL_FIXTURE_GOOD, manifest);
    const std::string shared = tmp_.path().string() + "/shared";
    std::filesystem::create_directories(shared + "/inner");
    ASSERT_EQ(::chmod(shared.c_str(), 0777), 0);
    ASSERT_EQ(::chmod((shared + "/inner").c_str(), 0700), 0);
    const std::string real = shared + "/inner/module.so";
    std::filesystem::rename(path, real);
    std::filesystem::create_symlink(real, path);
    ASSERT_EQ(init(), 0);
    overlay_loader_report("%s", "");
    EXPECT_EQ(load_one_dll_impl(path.c_str(), nullptr), 0);
    EXPECT_EQ(std::string(overlay_loader_last_msg()), "untrusted module " + shared + " (mode 777) -- left to interpreter");
    EXPECT_FALSE(ovl_module_mapped(real));
    // The same module with the shared folder closed again is the player's.
    overlay_loader_test_reset();
    ASSERT_EQ(::chmod(shared.c_str(), 0700), 0);
    ASSERT_EQ(init(), 0);
    EXPECT_NE(load_one_dll_impl(path.c_str(), nullptr), 0) << overlay_loader_last_msg();
}

TEST_F(OverlayCacheTree, CacheFoldersArePrivate) {
    const mode_t old_mask = ::umask(0);
    const std::string deep = root_ + "/a/b/c";
    EXPECT_TRUE(overlay_cache_create_folder(deep.c_str()));
    EXPECT_TRUE(overlay_cache_create_folder(deep.c_str()));  // an existing folder is fine
    for (const std::string& f : {root_ + "/a", root_ + "/a/b", deep}) EXPECT_EQ(mode_of(f), 0700u) << f;
    ASSERT_EQ(init(), 0);  // the data-shard folder the loader makes is a cache folder too
    EXPECT_EQ(mode_of(root_ + "/" + game_), 0700u);
    EXPECT_EQ(mode_of(root_ + "/" + game_ + "/datashards"), 0700u);
    ::umask(old_mask);
    tmp_.write("file", "x");
    EXPECT_FALSE(overlay_cache_create_folder((tmp_.path() / "file").c_str()));
}

TEST_F(OverlayCacheTree, ManifestReportsAndTheLazyIndex) {
    // A KSEG1 manifest outside seg-kseg1 adds no rows.
    const std::string kseg1 = add("gcc", "", "00100000_00000001.so", OVL_FIXTURE_KSEG1,
                                  ovl_manifest(ovl_fixture_fns(0xA0000000), "A0000000"));
    ASSERT_EQ(init(), 0);
    const std::string manifest = kseg1.substr(0, kseg1.size() - 3) + ".ranges";
    EXPECT_EQ(std::string(overlay_loader_last_msg()),
              "manifest " + manifest + " names segment 0xA0000000, its directory 0x80000000 -- left to the interpreter");
    EXPECT_EQ(overlay_lazy_row_count(), 0);
    EXPECT_EQ(overlay_cache_record(0)->manifest_parsed, 0);

    // A manifest that breaks a rule is refused whole, with one message naming the line.
    overlay_loader_test_reset();
    const std::string broken = add("gcc", "", "00100000_00000002.so", OVL_FIXTURE_GOOD, "F 80100000 1\nR 80100000 0\n");
    ASSERT_EQ(init(), 0);
    EXPECT_EQ(std::string(overlay_loader_last_msg()),
              "manifest " + broken.substr(0, broken.size() - 3) + ".ranges rejected at line 2 (empty range) -- left to the interpreter");

    // Rows by entry hash, by module and by page, and the entry bits.
    overlay_loader_test_reset();
    std::vector<OvlFn> fns = ovl_fixture_fns();
    fns[3].ranges = {{0x80102000, 0x20}, {0x80104000, 0x1800}};  // two ranges, three pages
    const std::string path = add("gcc", "", "00100000_00000003.so", OVL_FIXTURE_GOOD, ovl_manifest(fns));
    ASSERT_EQ(init(), 0);
    ASSERT_EQ(overlay_lazy_row_count(), 4);
    const int ci = overlay_cache_find(path.c_str());
    ASSERT_GE(ci, 0);
    int in_module = 0;
    for (int row = overlay_lazy_module_head(ci); row >= 0; row = overlay_lazy_row(row)->next_same_module) ++in_module;
    EXPECT_EQ(in_module, 4);
    int row = overlay_lazy_hash_head(0x80101000);
    while (row >= 0 && overlay_lazy_row(row)->fn.entry != 0x80101000) row = overlay_lazy_row(row)->next_same_hash;
    ASSERT_GE(row, 0);
    EXPECT_EQ(overlay_lazy_row(row)->state, OVERLAY_LAZY_UNTESTED);
    EXPECT_EQ(overlay_lazy_row_validate(row), 1);
    EXPECT_EQ(overlay_lazy_row(row)->state, OVERLAY_LAZY_MATCH);
    for (uint32_t page : {0x102u, 0x104u, 0x105u}) {
        const int link = overlay_lazy_page_head(page);
        ASSERT_GE(link, 0) << page;
        EXPECT_EQ(overlay_lazy_row(overlay_lazy_link(link)->item)->fn.entry, 0x80102000u);
        EXPECT_EQ(overlay_lazy_link(link)->next, -1);
    }
    EXPECT_EQ(overlay_lazy_page_head(0x103), -1);
    EXPECT_EQ(overlay_lazy_link_count(), 6);
    EXPECT_TRUE(overlay_entry_bit_test(0x100100));
    EXPECT_FALSE(overlay_entry_bit_test(0x100104));
    EXPECT_FALSE(overlay_entry_bit_test(0x103000));  // exported, but no manifest lists it
    EXPECT_FALSE(overlay_cache_record(ci)->bios_resident);
    // The rows' ranges are watched: a store there moves their page generation.
    const uint32_t before = overlay_watch_pagegen_sum(0x104000, 4);
    psx_write_word(0x80104010, 1);
    EXPECT_NE(overlay_watch_pagegen_sum(0x104000, 4), before);
}

// A page list holds an item once however its ranges meet there, also when they cover many pages.
TEST(OverlayPageIndex, LinksAnItemOncePerPage) {
    std::vector<int32_t> head(kOverlayPages, -1), tail(kOverlayPages, -1);
    std::vector<OverlayPageLink> links(256);
    int used = 0;
    const OverlayPageIndex index{head.data(), tail.data(), links.data(), &used, int(links.size())};
    // 80 pages from 0x100000, then a second range in the last of them and the page after it.
    const uint32_t starts[2] = {0x80100000, 0x8014F800}, lengths[2] = {0x4F800, 0x1000};
    ASSERT_TRUE(overlay_page_index_link(index, 7, starts, lengths, 2));
    EXPECT_EQ(used, 81);
    for (uint32_t page : {0x100u, 0x14Fu, 0x150u}) {
        ASSERT_GE(head[page], 0) << page;
        EXPECT_EQ(links[size_t(head[page])].item, 7) << page;
        EXPECT_EQ(links[size_t(head[page])].next, -1) << page;
    }
    // The next item joins the pages behind it, oldest first; a pool that runs out says so.
    const uint32_t one = 0x8014F000, len = 4;
    ASSERT_TRUE(overlay_page_index_link(index, 8, &one, &len, 1));
    EXPECT_EQ(links[size_t(links[size_t(head[0x14F])].next)].item, 8);
    used = int(links.size());
    EXPECT_FALSE(overlay_page_index_link(index, 9, &one, &len, 1));
}

TEST_F(OverlayCacheTree, OverLongRootIsRefused) {
    const std::string long_root = root_ + "/" + std::string(520, 'r');
    EXPECT_NE(overlay_loader_init(long_root.c_str(), game_.c_str(), config_hash_), 0);
    EXPECT_FALSE(overlay_loader_active());
    EXPECT_NE(std::string(overlay_loader_last_msg()).find("too long"), std::string::npos);
}
