// BIOS modules: the known images, the cache path, every load check with fixture modules, and the
// acquisition with a scripted builder in a test toolchain (its command line, progress, failures).
// The backend registry only grows and a loaded module stays for the process, so every test that
// loads or registers one runs in a process of its own.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "psx_overlay_callbacks.h"
#include "runtime/core/dirty_ram.h"
#include "runtime/core/dirty_ram_interp.h"
#include "runtime/core/dispatcher.h"
#include "runtime/core/frame_count.h"
#include "runtime/core/interrupt_check.h"
#include "runtime/core/kernel_bless.h"
#include "runtime/core/psx_segment_miss.h"
#include "runtime/core/traps.h"
#include "runtime/debug/debug_hooks.h"
#include "runtime/debug/fntrace.h"
#include "runtime/mods/mod_runtime_hooks.h"
#include "runtime/native/bios_module.h"
#include "runtime/native/bios_registry.h"
#include "runtime/native/overlay_callbacks.h"
#include "tests/bios_module/bios_module_toolchain.h"
#include "tests/disc_identity/bios_test_images.h"
#include "tests/support/fresh_process.h"
#include "tests/support/switches.h"
#include "tests/support/test_files.h"

namespace fs = std::filesystem;

namespace {

// Drives the module loader from the outside: forged images and copied fixture modules go in, and
// the returned backend, the reason text, the registry count and the process's own mappings are
// checked. An acquisition goes from the image's size and CRC to the registry, then to the cache
// file, then to a build, and the later stages end in the same loader that other tests call
// directly. The registry starts with one built-in backend, so counts here begin at 1. Tests whose
// modules are all refused leave it unchanged and can share a process.
constexpr uint32_t kScph1001 = 0x37157331u;

std::string read_text(const fs::path& p) {
    std::ifstream f(p);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// For modules that must be refused: a load that succeeds fails the test here. The buffer starts as
// "unchanged", so a refusal that writes no reason shows up when the caller compares the text.
std::string load_reason(const fs::path& module) {
    char reason[256] = "unchanged";
    EXPECT_EQ(psx_bios_module_load(module.string().c_str(), reason, sizeof reason), nullptr) << module;
    return reason;
}

// The count includes the descriptor that the directory walk itself holds, so only the difference
// between two counts means anything.
size_t open_descriptors() {
    size_t n = 0;
    for (const auto& e : fs::directory_iterator("/proc/self/fd")) n += e.path().filename() != "." ? 1 : 0;
    return n;
}

// RTLD_NOLOAD gives a handle only when the file is already mapped, so asking never loads it. The
// handle is still a reference and must be closed, or the question itself would keep the module in
// memory.
bool module_mapped(const fs::path& module) {
    void* h = dlopen(module.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (h) dlclose(h);
    return h != nullptr;
}

// A copy of a fixture module in a folder of its own (distinct files load as distinct modules).
fs::path copy_fixture(const TempDir& d, const char* fixture, const std::string& name) {
    const fs::path to = d / name;
    fs::create_directories(to.parent_path());
    // The copy takes over the fixture's permission bits, and the tests on writable files build on
    // them.
    fs::copy_file(fixture, to, fs::copy_options::overwrite_existing);
    return to;
}

// Returns the absolute path under root. Callers that place a fixture there turn it back into a
// path relative to the temporary folder, because copy_fixture joins its name to that folder.
std::string cache_path(const fs::path& root, uint32_t crc = kScph1001, const char* profile = "SCPH1001") {
    char path[1400];
    EXPECT_EQ(psx_bios_module_cache_path(root.string().c_str(), profile, crc, path, sizeof path), 1);
    return path;
}

// The test toolchain beside an executable in the temporary folder.
struct TestToolchain : BiosModuleTestToolchain {
    TestToolchain(const TempDir& d, bool with_tcc)
        : BiosModuleTestToolchain(d.path(), BM_SCRIPTED_BUILDER, BM_FIXTURE_GOOD, with_tcc) {}
};

// Records the hook's calls in order. The text is copied into a string, so the list doesn't depend
// on the caller's buffer after the call. The object is registered by address and must outlive the
// registration, so the test clears the hook before it ends.
struct Progress {
    std::vector<std::pair<float, std::string>> calls;
    static void hook(void* user, float fraction, const char* text) {
        static_cast<Progress*>(user)->calls.emplace_back(fraction, text);
    }
};

// The reason is overwritten on success too; it then holds whatever the call left in the buffer,
// which starts empty.
const PsxBiosBackend* acquire(const fs::path& image, const fs::path& root, int allow, std::string* reason) {
    char buf[640] = "";
    const PsxBiosBackend* b = psx_bios_module_acquire(image.string().c_str(), root.string().c_str(), allow, buf, sizeof buf);
    *reason = buf;
    return b;
}

// ---------------------------------------------------------------------------------------------

TEST(BiosModuleKnown, FourRowsBySizeAndCrc) {
    struct Case {
        uint32_t crc, size;
        const char* label;
    };
    // The rows with 524287 and 524289 bytes carry a known CRC, so they show that the size must
    // match exactly and the CRC alone doesn't decide.
    const Case cases[] = {
        {0x37157331u, 524288, "SCPH-1001"}, {0xFF3EEB8Cu, 524288, "SCPH-5500"},
        {0x8D8CB7E4u, 524288, "SCPH-5501"}, {0xD786F0B9u, 524288, "SCPH-5552"},
        {0x37157331u, 524287, nullptr},     {0x37157331u, 524289, nullptr},
        {0x12345678u, 524288, nullptr},
    };
    for (const Case& c : cases) {
        const char* got = psx_bios_module_known_id(c.crc, c.size);
        if (c.label) EXPECT_STREQ(got, c.label) << std::hex << c.crc;
        else EXPECT_EQ(got, nullptr) << std::hex << c.crc << " " << std::dec << c.size;
    }
}

TEST(BiosModuleKnown, AcquireRefusesUnreadableAndUnknownImages) {
    TempDir d;
    const fs::path empty = d.write("empty.bin", "");
    const fs::path unknown = d.write_bytes("unknown.bin", fake_bios(4));
    std::vector<uint8_t> longer = bios_with_crc(2, kScph1001);
    longer.push_back(0);
    const fs::path too_long = d.write_bytes("long.bin", longer);
    // Seeking before the only write leaves a hole, so the file is large without its data being
    // written. It gets the message of a missing file, not the one for an unknown image, so the
    // limit applies before any lookup by CRC.
    const fs::path huge = d / "huge.bin";
    { std::ofstream(huge).seekp((8 << 20)) << 'x'; }  // 8 MiB + 1 byte
    struct Case {
        fs::path image;
        const char* reason;
    };
    const Case cases[] = {
        {d / "missing.bin", "cannot read the BIOS file"},
        {empty, "cannot read the BIOS file"},
        {huge, "cannot read the BIOS file"},
        {unknown, "no shipped profile matches this image (size/CRC)"},
        {too_long, "no shipped profile matches this image (size/CRC)"},  // 524,289 bytes, CRC unknown
    };
    for (const Case& c : cases) {
        std::string reason;
        // Building is allowed and the folder has no toolchain, yet the reason is about the image:
        // the image is judged before a toolchain is looked for.
        EXPECT_EQ(acquire(c.image, d.path(), 1, &reason), nullptr) << c.image;
        EXPECT_EQ(reason, c.reason) << c.image;
        EXPECT_FALSE(psx_bios_module_is_cached(c.image.string().c_str(), d.path().string().c_str()));
    }
}

TEST(BiosModuleCache, PathFormatAndLimit) {
    char path[1400];
    ASSERT_EQ(psx_bios_module_cache_path("/r", "SCPH1001", kScph1001, path, sizeof path), 1);
    // The folder name contains fb52c83d, the host hash that the loader's refusals print, so
    // modules for different hashes don't share a folder. The CRC is written as eight upper-case
    // hex digits.
    EXPECT_STREQ(path, "/r/cache/bios/linux-x64/bm3_fb52c83d_f0/SCPH1001_37157331.so");
    ASSERT_EQ(psx_bios_module_cache_path("/r", "SCPH5552", 0xD786F0B9u, path, sizeof path), 1);
    EXPECT_STREQ(path, "/r/cache/bios/linux-x64/bm3_fb52c83d_f0/SCPH5552_D786F0B9.so");
    // The path must be shorter than 1400 bytes, whatever the buffer.
    const size_t fixed = std::strlen("/cache/bios/linux-x64/bm3_fb52c83d_f0/SCPH1001_37157331.so");
    std::vector<char> big(4096);
    // The fixed part is 58 characters long, so a root of 1341 gives a path of 1399 and is
    // accepted, while 1342 gives 1400 and is refused. The 4096-byte buffer has room for both, so
    // the refusal comes from the limit and not from the buffer.
    const std::string fits(1399 - fixed, 'a'), over(1400 - fixed, 'a');
    EXPECT_EQ(psx_bios_module_cache_path(fits.c_str(), "SCPH1001", kScph1001, big.data(), big.size()), 1);
    EXPECT_EQ(std::strlen(big.data()), 1399u);
    EXPECT_EQ(psx_bios_module_cache_path(over.c_str(), "SCPH1001", kScph1001, big.data(), big.size()), 0);
    EXPECT_EQ(psx_bios_module_cache_path("/r", "SCPH1001", kScph1001, path, 20), 0);  // buffer too small

    TempDir d;
    const fs::path image = d.write_bytes("scph1001.bin", bios_with_crc(1, kScph1001));
    std::string reason;
    EXPECT_EQ(acquire(image, over, 1, &reason), nullptr);
    EXPECT_EQ(reason, "cache path too long");
    // An empty root is refused with the same text as one that is too long.
    EXPECT_EQ(acquire(image, "", 1, &reason), nullptr);
    EXPECT_EQ(reason, "cache path too long");
    // The image alone doesn't count as cached; the answer changes once a module file is at the
    // expected path.
    EXPECT_FALSE(psx_bios_module_is_cached(image.string().c_str(), d.path().string().c_str()));
    copy_fixture(d, BM_FIXTURE_GOOD, fs::relative(cache_path(d.path()), d.path()).string());
    EXPECT_TRUE(psx_bios_module_is_cached(image.string().c_str(), d.path().string().c_str()));
}

TEST(BiosModuleCache, CachedModuleLoadsAndSecondAcquisitionIsUntouched) {
    RUN_IN_FRESH_PROCESS();
    TempDir d;
    const fs::path image = d.write_bytes("scph1001.bin", bios_with_crc(1, kScph1001));
    const fs::path cached = copy_fixture(d, BM_FIXTURE_GOOD, fs::relative(cache_path(d.path()), d.path()).string());
    std::string reason;
    // Building is not allowed in this call, so a backend can only come from the cached file.
    const PsxBiosBackend* b = acquire(image, d.path(), 0, &reason);  // no build needed
    ASSERT_NE(b, nullptr) << reason;
    EXPECT_EQ(psx_bios_find("SCPH-1001"), b);
    EXPECT_EQ(psx_bios_has_selectable(), 1);
    EXPECT_EQ(std::string(psx_bios_module_last_message()),
              "loaded " + cached.string() + " (SCPH-1001, CRC 37157331)");
    fs::remove(cached);
    EXPECT_EQ(acquire(image, d.path(), 0, &reason), b);  // registered: the cache is not consulted
    // Two entries: the built-in backend and this one. The second acquisition returned the same
    // pointer and added nothing.
    EXPECT_EQ(psx_bios_registry_seeded_count(), 2u);
}

TEST(BiosModuleCache, RejectedCachedModuleIsDeleted) {
    TempDir d;
    const fs::path image = d.write_bytes("scph1001.bin", bios_with_crc(1, kScph1001));
    // This copy is at the right path but answers ABI 2, so only loading it can tell that it is
    // unusable.
    const fs::path cached = copy_fixture(d, BM_FIXTURE_ABI2, fs::relative(cache_path(d.path()), d.path()).string());
    std::string reason;
    EXPECT_EQ(acquire(image, d.path(), 0, &reason), nullptr);
    // The caller only learns that there is no module. Why the cached file was turned down goes to
    // the last message, which is checked below.
    EXPECT_EQ(reason, "not built yet");
    // The file is deleted even though this call may not build, so the next call doesn't meet the
    // same rejected module again.
    EXPECT_FALSE(fs::exists(cached));
    EXPECT_EQ(std::string(psx_bios_module_last_message()),
              "cached module " + cached.string() + " rejected: ABI tag 00000002 != host 00000003 (rebuilding)");
    EXPECT_EQ(acquire(image, d.path(), 0, &reason), nullptr);  // nothing cached, building not allowed
    EXPECT_EQ(reason, "not built yet");
    EXPECT_EQ(acquire(image, d.path(), 1, &reason), nullptr);  // allowed, but no toolchain here
    EXPECT_EQ(reason, "no overlay toolchain beside the executable (or no compiler)");
}

TEST(BiosModuleLoad, EveryRefusalWithItsReason) {
    TempDir d;
    struct Case {
        const char* fixture;
        const char* reason;
    };
    // Each fixture differs from the good one in a single answer or export, so each reason points
    // to one check of the loader.
    const Case cases[] = {
        {BM_FIXTURE_ABI2, "ABI tag 00000002 != host 00000003"},
        {BM_FIXTURE_HASH, "codegen hash 12345678 != host fb52c83d"},
        {BM_FIXTURE_REFUSES, "module init refused the callback tables"},
        {BM_FIXTURE_INCOMPLETE, "module descriptor incomplete"},
        {BM_FIXTURE_NO_BACKEND, "not a BIOS module (exports missing)"},
    };
    int n = 0;
    // Taken before the first load, so that a descriptor left open by any of the refusals below
    // would raise the later count.
    const size_t descriptors = open_descriptors();
    for (const Case& c : cases) {
        const fs::path m = copy_fixture(d, c.fixture, "m" + std::to_string(n++) + "/module.so");
        EXPECT_EQ(load_reason(m), c.reason) << c.fixture;
        // The first four of these can only be refused after their exports were called, so the
        // loader has to unmap them again.
        EXPECT_FALSE(module_mapped(m)) << c.fixture << " stayed loaded";
    }
    EXPECT_EQ(load_reason(d / "none.so"), "module file missing");
    EXPECT_EQ(load_reason(""), "module file missing");
    const fs::path junk = d.write("junk/module.so", "not a module");
    // Only the start is compared, since the rest is dlopen's own wording. A result of 0 from rfind
    // with position 0 means that the text begins with the prefix.
    EXPECT_EQ(load_reason(junk).rfind("dlopen failed (" + junk.string() + ": ", 0), 0u) << load_reason(junk);
    EXPECT_EQ(psx_bios_registry_seeded_count(), 1u);  // nothing was registered
    EXPECT_EQ(open_descriptors(), descriptors);         // and nothing was left open
    // A short reason buffer is cut and terminated.
    char shortbuf[8];
    const fs::path abi2 = copy_fixture(d, BM_FIXTURE_ABI2, "short/module.so");
    EXPECT_EQ(psx_bios_module_load(abi2.c_str(), shortbuf, sizeof shortbuf), nullptr);
    // Seven characters and the terminator fill the 8 bytes exactly, so "ABI tag 00000002" ends
    // after "ABI tag".
    EXPECT_STREQ(shortbuf, "ABI tag");
}

TEST(BiosModuleLoad, FilesOthersCouldChangeAreNeverLoaded) {
    RUN_IN_FRESH_PROCESS();
    TempDir d;
    const fs::path shared_file = copy_fixture(d, BM_FIXTURE_GOOD, "a/module.so");
    fs::permissions(shared_file, fs::perms::others_write, fs::perm_options::add);
    const std::string why = load_reason(shared_file);
    // The fixture's mode 755 plus write permission for others (002) gives 757. The expected text
    // therefore relies on the built fixture having mode 755.
    EXPECT_EQ(why, "untrusted module " + shared_file.string() + " (mode 757)");
    EXPECT_FALSE(module_mapped(shared_file));
    const fs::path in_shared_folder = copy_fixture(d, BM_FIXTURE_GOOD, "b/module.so");
    fs::permissions(d / "b", fs::perms::others_write, fs::perm_options::add);
    // Here the module's own mode is unchanged and its folder is the problem, so the refusal names
    // the folder. The mode is left out of the comparison because it depends on the umask.
    EXPECT_EQ(load_reason(in_shared_folder).rfind("untrusted module " + (d / "b").string() + " (mode ", 0), 0u);
    // Group-writable is fine for the player's own primary group only (another group takes root).
    if (geteuid() != 0) GTEST_SKIP() << "giving a file to another group needs root";
    const fs::path group = copy_fixture(d, BM_FIXTURE_GOOD, "c/module.so");
    fs::permissions(group, fs::perms::group_write, fs::perm_options::add);
    // A group other than the process's own, with the file's owner unchanged, so only the group can
    // cause the refusal.
    ASSERT_EQ(chown(group.c_str(), geteuid(), getgid() + 1), 0);
    EXPECT_EQ(load_reason(group).rfind("untrusted module ", 0), 0u);
    ASSERT_EQ(chown(group.c_str(), geteuid(), getgid()), 0);
    char reason[256] = "";
    // The same file with the same mode now loads, because its group is the player's again. This
    // registers a backend, which is why the test needs its own process.
    EXPECT_NE(psx_bios_module_load(group.c_str(), reason, sizeof reason), nullptr) << reason;
}

// A link is judged where it leads: a link in the player's private folder to a module in, or below,
// a folder anyone may write is refused before the module is mapped; below a sticky shared folder
// (the temporary folder's rule) it is the player's.
TEST(ModuleTrustCanonical, ALinkIsJudgedByEveryFolderAboveItsTarget) {
    TempDir d;
    struct Case {
        const char* module;   // below d
        const char* opened;   // the folder made writable by all (below d)
        bool sticky;
        const char* refused;  // the folder named in the refusal, or null when the module is loaded
    };
    // The second case opens a folder two levels above the module, so checking only the direct
    // parent would miss it. The third opens one in the same way but with the sticky bit, and the
    // module below it is accepted.
    const Case cases[] = {
        {"open/module.so", "open", false, "open"},
        {"shared/inner/deeper/module.so", "shared", false, "shared"},
        {"tmp/mine/module.so", "tmp", true, nullptr},
    };
    int n = 0;
    for (const Case& c : cases) {
        // The hash refusal comes from calling the mapped module, so seeing it proves that the
        // folder checks passed, and still nothing is registered.
        const fs::path real = copy_fixture(d, BM_FIXTURE_HASH, c.module);  // refused only once mapped
        // Closes each folder from the module's up to, but not including, the temporary one: for
        // the second case deeper, inner and shared. This must come before the next step, which
        // opens one of them again; the other way round, the folder under test would be closed.
        for (fs::path p = real.parent_path(); p != d.path(); p = p.parent_path()) fs::permissions(p, fs::perms::owner_all);
        fs::permissions(d / c.opened, fs::perms::all | (c.sticky ? fs::perms::sticky_bit : fs::perms::none));
        const fs::path link = d / ("private" + std::to_string(n++)) / "module.so";
        fs::create_directories(link.parent_path());
        // The link's own folder is private, so a refusal can only come from the place the link
        // leads to.
        fs::permissions(link.parent_path(), fs::perms::owner_all);
        fs::create_symlink(real, link);
        const std::string why = load_reason(link);
        if (c.refused) {
            // The refusal must name the opened folder itself, not the link and not the folder the
            // module is in.
            EXPECT_EQ(why.rfind("untrusted module " + (d / c.refused).string() + " (mode ", 0), 0u) << c.module << ": " << why;
            EXPECT_FALSE(module_mapped(real)) << c.module;
        } else {
            EXPECT_EQ(why.rfind("codegen hash", 0), 0u) << c.module << ": " << why;
        }
    }
}

// The file checked is the file loaded: while another thread keeps exchanging the player's module
// with one others may write, a load either refuses the shared file or loads the player's, never
// the shared one after checking the player's.
TEST(BiosModuleLoad, AFileExchangedDuringTheCheckIsNeverLoaded) {
    TempDir d;
    // The two files answer with different refusals, so the reason tells which one was mapped:
    // "codegen hash" for the player's, "ABI tag" for the shared one. Neither is ever registered,
    // so the loop can load them thousands of times.
    const fs::path mine = copy_fixture(d, BM_FIXTURE_HASH, "x/module.so");  // refused only once loaded
    const fs::path shared = copy_fixture(d, BM_FIXTURE_ABI2, "x/shared.so");
    fs::permissions(shared, fs::perms::others_write, fs::perm_options::add);
    // RENAME_EXCHANGE swaps the two names in one step, so the path exists at every moment and
    // "module file missing" can't occur in the loop. This first call also finds out whether the
    // file system can do it. It leaves the files swapped, which doesn't matter, since the thread
    // keeps swapping them.
    if (renameat2(AT_FDCWD, mine.c_str(), AT_FDCWD, shared.c_str(), RENAME_EXCHANGE) != 0)
        GTEST_SKIP() << "this file system cannot exchange files";
    std::atomic<bool> stop{false};
    std::thread exchanger([&] {
        while (!stop.load()) renameat2(AT_FDCWD, mine.c_str(), AT_FDCWD, shared.c_str(), RENAME_EXCHANGE);
    });
    int shared_loaded = 0, refused = 0, mine_loaded = 0;
    for (int i = 0; i < 4000; ++i) {
        const std::string why = load_reason(mine);
        // An ABI refusal requires a call into the shared module, so it counts as loaded although
        // the loader turned it down afterwards.
        if (why.rfind("ABI tag", 0) == 0) ++shared_loaded;
        else if (why.rfind("untrusted module", 0) == 0) ++refused;
        else if (why.rfind("codegen hash", 0) == 0) ++mine_loaded;
        else ADD_FAILURE() << why;
    }
    // Must be set before the join, since the thread only ends when it sees the flag.
    stop = true;
    exchanger.join();
    // Only this count is fixed. How often the other two outcomes occur depends on the timing of
    // the threads, so they are only printed.
    EXPECT_EQ(shared_loaded, 0) << refused << " refused, " << mine_loaded << " of the player's loaded";
}

TEST(BiosModuleLoad, AcceptedModuleGetsBothRecordsAndIsRegistered) {
    RUN_IN_FRESH_PROCESS();
    TempDir d;
    const fs::path m = copy_fixture(d, BM_FIXTURE_GOOD, "good/module.so");
    char reason[256] = "";
    const PsxBiosBackend* b = psx_bios_module_load(m.c_str(), reason, sizeof reason);
    ASSERT_NE(b, nullptr) << reason;
    // Slot 0 belongs to the built-in backend, so the first module goes to slot 1.
    EXPECT_EQ(psx_bios_registry_at(1), b);
    EXPECT_TRUE(module_mapped(m));
    // Reaches the instance that the loader initialised, not a fresh one: its static data holds the
    // arguments that it received.
    void* h = dlopen(m.c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(h, nullptr);
    auto args = reinterpret_cast<int (*)(const OverlayCallbacks**, BiosHostServices*)>(dlsym(h, "bios_fixture_init_args"));
    ASSERT_NE(args, nullptr);
    const OverlayCallbacks* cb = nullptr;
    BiosHostServices got;
    // The fixture returns how often its initialisation ran, so 1 also shows that the loader called
    // it exactly once.
    EXPECT_EQ(args(&cb, &got), 1);
    dlclose(h);
    // The callbacks are compared by address, as the module keeps the pointer. The services are
    // compared by content below, because the fixture keeps a copy of that record.
    EXPECT_EQ(cb, overlay_loader_callbacks());
    BiosHostServices want;
    psx_bios_module_fill_callbacks(&want);
    EXPECT_EQ(std::memcmp(&got, &want, sizeof got), 0);
    // Loading the same module again finds it registered already, and keeps no second descriptor.
    const size_t descriptors = open_descriptors();
    EXPECT_EQ(psx_bios_module_load(m.c_str(), reason, sizeof reason), b);
    EXPECT_EQ(open_descriptors(), descriptors);
    EXPECT_EQ(psx_bios_registry_seeded_count(), 2u);
}

TEST(BiosModuleLoad, RegistryFullAtEight) {
    RUN_IN_FRESH_PROCESS();
    TempDir d;
    char reason[256] = "";
    // Seven modules and the built-in backend fill the eight slots. The copies share one label and
    // CRC and still take a slot each, because they are separate files.
    for (int i = 1; i < 8; ++i) {
        const fs::path m = copy_fixture(d, BM_FIXTURE_GOOD, "m" + std::to_string(i) + "/module.so");
        ASSERT_NE(psx_bios_module_load(m.c_str(), reason, sizeof reason), nullptr) << i << ": " << reason;
    }
    EXPECT_EQ(psx_bios_registry_seeded_count(), 8u);
    const fs::path ninth = copy_fixture(d, BM_FIXTURE_GOOD, "m8/module.so");
    EXPECT_EQ(load_reason(ninth), "backend registry full");
    // A full registry must also give back the mapping, or a module that nobody can use would stay
    // loaded.
    EXPECT_FALSE(module_mapped(ninth));
}

TEST(BiosModuleLoad, HostServicesFilledAsTheTableSays) {
    BiosHostServices s;
    // With every byte set to 0xA5 first, a field that the fill function skips can't pass by being
    // zero by chance; this matters most for the reserved field.
    std::memset(&s, 0xA5, sizeof s);
    psx_bios_module_fill_callbacks(&s);
    EXPECT_EQ(s.size, 200u);
    EXPECT_EQ(s.reserved, 0u);
    EXPECT_EQ(s.arith_overflow, &psx_arith_overflow);
    EXPECT_EQ(s.break_trap, &psx_break);
    EXPECT_EQ(s.unaligned_access, &psx_unaligned_access);
    EXPECT_EQ(s.rfe_escape_check, &psx_rfe_escape_check);
    EXPECT_EQ(s.dirty_ram_dispatch, &dirty_ram_dispatch);
    EXPECT_EQ(s.dirty_ram_is_dirty, &dirty_ram_is_dirty);
    EXPECT_EQ(s.dirty_ram_text_native_ok, &dirty_ram_text_native_ok);
    EXPECT_EQ(s.game_started, &fntrace_is_game_started);
    EXPECT_EQ(s.fntrace_record, &fntrace_record);
    // Called instead of compared by address: with no game loaded in this test, the address must be
    // reported as outside the text.
    EXPECT_EQ(s.game_address_in_text(0x80010000u), 0);
    EXPECT_EQ(s.trace_dispatch, &debug_server_trace_dispatch);
    EXPECT_EQ(s.log_probe, &debug_server_log_probe);
    EXPECT_EQ(s.kernel_bless_dispatchable, &psx_kernel_bless_dispatchable);
    EXPECT_EQ(s.segment_miss_record_kind, &psx_segment_miss_record_kind);
    EXPECT_EQ(s.bios_hle_hook, &g_psx_bios_hle_hook);
    EXPECT_EQ(s.dispatch_depth, &g_psx_dispatch_depth);
    EXPECT_EQ(s.dispatch_static_hits, &g_dispatch_static_hits);
    EXPECT_EQ(s.current_func_addr, &g_debug_current_func_addr);
    EXPECT_EQ(s.bail_flattened, &g_psx_bail_flattened);
    EXPECT_EQ(s.ram_mask, &g_psx_ram_mask);
    EXPECT_EQ(s.frame_count, &s_frame_count);
    EXPECT_EQ(s.mod_guest_functions, &g_psx_mod_guest_functions);
    EXPECT_EQ(s.mod_dispatch_guest_function, &psx_mod_dispatch_guest_function);
    EXPECT_EQ(s.func_override_hook, &g_psx_func_override_hook);
}

TEST(BiosModuleBuild, ScriptedBuildIsLoadedWithItsCommandLine) {
    RUN_IN_FRESH_PROCESS();
    TempDir d;
    TestToolchain tc(d, false);
    const fs::path image = d.write_bytes("scph1001.bin", bios_with_crc(1, kScph1001));
    EXPECT_TRUE(psx_bios_module_supported(d.path().c_str()));
    EXPECT_FALSE(psx_bios_module_supported(""));
    std::string reason;
    // The toolchain is there, but without permission to build the answer stays "not built yet" and
    // the builder isn't started.
    EXPECT_EQ(acquire(image, d.path(), 0, &reason), nullptr);
    EXPECT_EQ(reason, "not built yet");
    const PsxBiosBackend* b = acquire(image, d.path(), 1, &reason);
    ASSERT_NE(b, nullptr) << reason;
    const std::string out = cache_path(d.path());
    EXPECT_TRUE(fs::is_regular_file(out));
    const fs::path tcdir = d / "overlay_toolchain";
    // The whole command line is compared in order, so a changed, added or moved option fails here.
    // The output path is the same cache path that is_cached looks at afterwards.
    const std::vector<std::string> want = {"--dump", image.string(), "--toolchain", tcdir.string(), "--stem",
                                           "SCPH1001", "--out", out, "--flavor", "0", "--arch-abi", "linux-x64",
                                           "--compiler", "gcc"};
    EXPECT_EQ(tc.builder_args(), want);  // no compiler.txt: gcc from the search path, no --gcc
    EXPECT_TRUE(psx_bios_module_is_cached(image.string().c_str(), d.path().c_str()));
    // The cache folders are the player's alone.
    struct stat st;
    ASSERT_EQ(stat(fs::path(out).parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(BiosModuleBuild, CompilerFileNamesTheGccTier) {
    RUN_IN_FRESH_PROCESS();
    TempDir d;
    TestToolchain tc(d, true);
    // Only the first line counts, and the space and carriage return at its end are dropped, so the
    // builder must receive "/usr/bin/python3".
    d.write("overlay_toolchain/compiler.txt", "/usr/bin/python3 \r\nsecond line\n");  // any regular file
    const fs::path image = d.write_bytes("scph1001.bin", bios_with_crc(1, kScph1001));
    std::string reason;
    ASSERT_NE(acquire(image, d.path(), 1, &reason), nullptr) << reason;
    const std::vector<std::string> args = tc.builder_args();
    // Stops the test when there are too few arguments; otherwise size() - 2 would wrap round to a
    // huge index.
    ASSERT_GE(args.size(), 2u);
    EXPECT_EQ(args[args.size() - 2], "--gcc");
    EXPECT_EQ(args.back(), "/usr/bin/python3");
}

TEST(BiosModuleBuild, TccTierWithoutGccOnThePath) {
    RUN_IN_FRESH_PROCESS();
    TempDir d;
    fs::create_directories(d / "empty-path");
    // The folder is empty, so no gcc can be found and the choice falls to tcc.
    set_switch("PATH", (d / "empty-path").c_str());  // read once per process: set before any probe
    TestToolchain tc(d, true);
    const fs::path image = d.write_bytes("scph1001.bin", bios_with_crc(1, kScph1001));
    testing::internal::CaptureStdout();
    std::string reason;
    const PsxBiosBackend* b = acquire(image, d.path(), 1, &reason);
    const std::string log = testing::internal::GetCapturedStdout();
    ASSERT_NE(b, nullptr) << reason << log;
    const fs::path tcc = d / "overlay_toolchain/tcc/tcc";
    const std::string want_tail = " --compiler tcc --tcc \"" + tcc.string() + "\"\n";
    const std::string command = "psx_bios_module: \"" + (d / "overlay_toolchain/python/bin/python3").string() + "\"";
    const size_t at = log.find(command);
    ASSERT_NE(at, std::string::npos) << log;
    // Cuts out the command line with its line feed, because the expected tail ends in one; this
    // proves that nothing follows the tcc path.
    const std::string line = log.substr(at, log.find('\n', at) + 1 - at);
    EXPECT_EQ(line.substr(line.size() - want_tail.size()), want_tail) << line;
    EXPECT_NE(line.find(" --stem SCPH1001 --out \"" + cache_path(d.path()) + "\" --flavor 0 --arch-abi linux-x64"),
              std::string::npos) << line;
    EXPECT_NE(log.find("psx_bios_module: building SCPH1001 backend from " + image.string() +
                       " with tcc (one-time; this can take a while)\n"), std::string::npos) << log;
    EXPECT_NE(log.find("warning: opcode 0x2F"), std::string::npos);  // the whole output is echoed
    // Neither gcc nor tcc: no toolchain.
    fs::remove(tcc);
    // The search path still leads nowhere, so with tcc gone neither compiler is left.
    EXPECT_FALSE(psx_bios_module_supported(d.path().c_str()));
}

TEST(BiosModuleBuild, BuilderFailures) {
    RUN_IN_FRESH_PROCESS();
    TempDir d;
    TestToolchain tc(d, false);
    const fs::path image = d.write_bytes("scph1001.bin", bios_with_crc(1, kScph1001));
    std::string reason;
    // The failures can follow each other in one process because none of them registers a backend;
    // each acquisition therefore gets as far as the builder again.
    TestToolchain::set_mode("exit3");
    EXPECT_EQ(acquire(image, d.path(), 1, &reason), nullptr);
    EXPECT_EQ(reason, "bios_module_build.py exited 3 (see log above)");
    TestToolchain::set_mode("nofile");
    EXPECT_EQ(acquire(image, d.path(), 1, &reason), nullptr);
    EXPECT_EQ(reason, "builder reported success but wrote no module");
    TestToolchain::set_mode("ok");
    // The builder now succeeds, but the module it delivers has a foreign hash. A new module passes
    // through the same loader as a cached one, and the loader's reason is appended to the message.
    TestToolchain::set_module(BM_FIXTURE_HASH);
    EXPECT_EQ(acquire(image, d.path(), 1, &reason), nullptr);
    EXPECT_EQ(reason, "freshly built module rejected: codegen hash 12345678 != host fb52c83d");
    // A builder that cannot be started.
    fs::remove(d / "overlay_toolchain/python/bin/python3");
    d.write("overlay_toolchain/python/bin/python3", "");  // a regular file, not a program
    EXPECT_EQ(acquire(image, d.path(), 1, &reason), nullptr);
    // A start that fails is reported like an exit, with -1 as the code.
    EXPECT_EQ(reason, "bios_module_build.py exited -1 (see log above)");
}

TEST(BiosModuleBuild, ShippedScriptWithoutAProfileExitsOne) {
    TempDir d;
    TestToolchain tc(d, false);
    const fs::path folder = d / "overlay_toolchain";
    // Replaces the scripted builder with the shipped one, so this message comes from the real
    // script.
    fs::copy_file(BM_BUILD_SCRIPT, folder / "bios_module_build.py", fs::copy_options::overwrite_existing);
    fs::copy_file(BM_COMPILE_SCRIPT, folder / "compile_overlays.py");
    const fs::path image = d.write_bytes("scph5552.bin", bios_with_crc(5, 0xD786F0B9u));
    testing::internal::CaptureStdout();
    std::string reason;
    EXPECT_EQ(acquire(image, d.path(), 1, &reason), nullptr);
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(reason, "bios_module_build.py exited 1 (see log above)");
    // The line feeds on both sides require the message to be a line of its own in the log, not
    // part of another.
    EXPECT_NE(log.find("\nno profile for SCPH5552 in this toolchain\n"), std::string::npos) << log;
}

TEST(BiosModuleProgress, FractionsAndTextsOfTheBuild) {
    RUN_IN_FRESH_PROCESS();
    TempDir d;
    TestToolchain tc(d, false);
    const fs::path image = d.write_bytes("scph1001.bin", bios_with_crc(1, kScph1001));
    Progress p;
    psx_bios_module_set_progress(Progress::hook, &p);
    std::string reason;
    ASSERT_NE(acquire(image, d.path(), 1, &reason), nullptr) << reason;
    psx_bios_module_set_progress(nullptr, nullptr);
    const std::string out = cache_path(d.path());
    // A fraction of -1 goes with output that matches no known step. The 1500-character line
    // arrives as 1023 and 477 characters, both longer than 199, so it gives two equal entries. The
    // fractions are compared exactly, as floats.
    const std::vector<std::pair<float, std::string>> want = {
        {0.02f, "Starting the BIOS build\u2026"},
        {0.05f, "dump: 524288 bytes, CRC 37157331"},
        {0.15f, "Recompiling your BIOS image\u2026"},
        {0.30f, "Compiling the BIOS backend (this is the long step)\u2026"},  // indented in the output
        {-1.0f, std::string(199, 'x')},  // the 1500-character line: its first 1023, cut to 199
        {-1.0f, std::string(199, 'x')},  // the rest of it
        {-1.0f, std::string(198, 'y')},  // cut before a character it would split
        {0.90f, "Checking the built backend\u2026"},
        {1.0f, "BIOS backend ready."},  // the last line, without its line feed
    };
    EXPECT_EQ(p.calls, want);
    // With the hook cleared nothing is reported, and the build still succeeds.
    const size_t reported = p.calls.size();
    TempDir d2;
    TestToolchain tc2(d2, false);
    // A different image is needed: SCPH-1001 is already registered in this process and would be
    // returned without a build, so the cleared hook wouldn't be put to the test.
    const fs::path image2 = d2.write_bytes("scph5501.bin", bios_with_crc(2, 0x8D8CB7E4u));
    ASSERT_NE(acquire(image2, d2.path(), 1, &reason), nullptr) << reason;
    EXPECT_EQ(p.calls.size(), reported);
    EXPECT_NE(read_text(tc2.args).find("--stem\nSCPH5501\n"), std::string::npos);
}

}  // namespace
