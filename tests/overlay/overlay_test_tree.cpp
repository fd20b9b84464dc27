// overlay_test_tree.cpp — the overlay tests' shared cache tree and guest RAM (see overlay_test_tree.h).
#include "tests/overlay/overlay_test_tree.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "runtime/core/dirty_ram.h"
#include "runtime/core/memory.h"
#include "runtime/native/overlay_cache.h"
#include "runtime/native/overlay_loader.h"
#include "runtime/state/crc32.h"
#include "tests/support/switches.h"

// Sets up the world the overlay tests run in: function bodies in guest RAM, manifests that
// describe them, and module files in a cache folder named after the config hash. A manifest CRC is
// taken from RAM at the moment ovl_manifest() runs, so the code must be in place before the text
// is made. Words go in by plain memcpy, with no call into the write tracking.
void ovl_put_word(uint32_t phys, uint32_t word) { std::memcpy(g_psx_ram + (phys & g_psx_ram_mask), &word, 4); }

void ovl_put_function(uint32_t phys, uint32_t words) {
    // The immediate is the word's index, so bodies of equal length are identical and have the same
    // CRC wherever they lie.
    for (uint32_t i = 0; i + 2 < words; ++i) ovl_put_word(phys + 4 * i, 0x24420000u | (i & 0xFF));  // addiu v0, v0, i
    ovl_put_word(phys + 4 * (words - 2), 0x03E00008u);  // jr ra
    ovl_put_word(phys + 4 * (words - 1), 0x00000000u);  // nop
}

uint32_t ovl_ram_crc(const std::vector<std::pair<uint32_t, uint32_t>>& ranges) {
    // Seed and final inversion are applied once around the loop, so the ranges hash as one joined
    // stream and their order matters; an empty list gives 0.
    uint32_t crc = 0xFFFFFFFFu;
    for (const auto& [start, len] : ranges) crc = crc32_update(crc, g_psx_ram + ((start & 0x1FFFFFFF) & g_psx_ram_mask), len);
    return crc ^ 0xFFFFFFFFu;
}

std::string ovl_manifest(const std::vector<OvlFn>& fns, const char* segment, const char* pair_id, const char* kind) {
    std::string text;
    char line[160];
    if (kind && *kind) text += std::string("# vessik overlay provenance ") + kind + "\n";
    if (segment) text += std::string("S ") + segment + "\n";
    if (pair_id) text += std::string("P ") + pair_id + "\n";
    for (const OvlFn& fn : fns) {
        std::snprintf(line, sizeof line, "F %08X %08X\n", fn.entry, fn.crc_from_ram ? ovl_ram_crc(fn.ranges) : fn.crc);
        text += line;
        for (const auto& [start, len] : fn.ranges) {
            std::snprintf(line, sizeof line, "R %08X %X\n", start, len);
            text += line;
        }
    }
    return text;
}

std::vector<OvlFn> ovl_fixture_fns(uint32_t segment, int count) {
    static const uint32_t kPhys[4] = {0x100000, 0x100100, 0x101000, 0x102000};
    std::vector<OvlFn> fns;
    // Only the entry takes the segment: 0xA0000000 gives entry 0xA0100000 with range start
    // 0x80100000. `count` may be 4 at most, the rows of kPhys; 0x40 bytes are the 16 words SetUp()
    // puts there.
    for (int i = 0; i < count; ++i) fns.push_back({segment | kPhys[i], {{0x80000000u | kPhys[i], 0x40}}});
    return fns;
}

void OverlayTreeTest::SetUp() {
    overlay_loader_test_reset();
    set_switch("PSX_OVERLAY_IMAGE_WARM", "0");
    set_switch("PSX_OVERLAY_CACHE_INVENTORY", nullptr);
    std::memset(g_psx_ram, 0, 0x800000);
    dirty_ram_reset_for_boot();
    for (uint32_t phys : {0x100000u, 0x100100u, 0x101000u, 0x102000u, 0x103000u}) ovl_put_function(phys, 16);
    root_ = (tmp_.path() / "cache").string();
    ASSERT_TRUE(overlay_cache_create_folder(root_.c_str()));
}

void OverlayTreeTest::TearDown() {
    // Members are destroyed after TearDown(), so the loader lets go while tmp_ still exists.
    overlay_loader_test_reset();
    set_switch("PSX_OVERLAY_IMAGE_WARM", nullptr);
}

std::string OverlayTreeTest::folder(const char* tier, const char* sub) const {
    char name[64];
    std::snprintf(name, sizeof name, "cg18_fb52c83d_gc%08x_f0", config_hash_);
    std::string path = root_ + "/" + game_ + "/" + tier + "/linux-x64/" + name;
    if (*sub) path += std::string("/") + sub;
    // EXPECT, because ASSERT cannot be used in a function that returns a value; the path is
    // returned even on failure.
    EXPECT_TRUE(overlay_cache_create_folder(path.c_str())) << path;
    return path;
}

std::string OverlayTreeTest::add(const char* tier, const char* sub, const char* name, const char* fixture,
                                 const char* manifest) {
    const std::string dir = folder(tier, sub);
    const std::string path = dir + "/" + name;
    std::filesystem::copy_file(fixture, path, std::filesystem::copy_options::overwrite_existing);
    ::chmod(path.c_str(), 0755);
    if (manifest) {
        // Drops the three characters of ".so", so x.so gets x.ranges; `name` must end that way.
        std::string ranges = path.substr(0, path.size() - 3) + ".ranges";
        std::FILE* f = std::fopen(ranges.c_str(), "wb");
        std::fwrite(manifest, 1, std::strlen(manifest), f);
        std::fclose(f);
    }
    return path;
}

int OverlayTreeTest::init() { return overlay_loader_init(root_.c_str(), game_.c_str(), config_hash_); }

bool ovl_module_mapped(const std::string& path) {
    // RTLD_NOLOAD yields a handle only for a module already loaded, but takes a reference, which
    // dlclose() gives back.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!handle) return false;
    dlclose(handle);
    return true;
}
