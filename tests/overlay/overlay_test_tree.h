// overlay_test_tree.h — what the overlay tests share: a cache tree in a temporary folder with
// fixture modules copied into it, manifests written from the guest RAM they describe, and a loader,
// write tracking and guest RAM that start empty for every test.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/test_files.h"

// One function of a manifest: its entry (segment bits included) and ranges as {KSEG0 start, length}.
struct OvlFn {
    uint32_t entry;
    std::vector<std::pair<uint32_t, uint32_t>> ranges;
    bool crc_from_ram = true;  // else `crc`
    uint32_t crc = 0;
};

// A plain function body in guest RAM at a physical address: `words` instructions, the last two
// "jr ra" and its delay slot.
void ovl_put_function(uint32_t phys, uint32_t words);
void ovl_put_word(uint32_t phys, uint32_t word);
// CRC-32 of live guest RAM over the ranges, in order.
uint32_t ovl_ram_crc(const std::vector<std::pair<uint32_t, uint32_t>>& ranges);
// Manifest text: header (kind "hosted-v1" unless empty), optional S and P lines, then the functions.
std::string ovl_manifest(const std::vector<OvlFn>& fns, const char* segment = nullptr, const char* pair_id = "1122334455667788",
                         const char* kind = "hosted-v1");
// The four fixture functions of a KSEG0 module as put by OverlayTreeTest (0x80100000 .. 0x80102000).
std::vector<OvlFn> ovl_fixture_fns(uint32_t segment = 0x80000000, int count = 4);

class OverlayTreeTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The code folder of a tier ("" for the main folder, or "seg-kuseg" / "seg-kseg1"), created
    // private.
    std::string folder(const char* tier, const char* sub = "") const;
    // Copies a fixture module to <folder>/<name> with its manifest (none when `manifest` is null);
    // the module's path.
    std::string add(const char* tier, const char* sub, const char* name, const char* fixture, const char* manifest);
    std::string add(const char* tier, const char* sub, const char* name, const char* fixture, const std::string& manifest) {
        return add(tier, sub, name, fixture, manifest.c_str());
    }
    int init();

    TempDir tmp_{"vessik-overlay"};
    std::string root_;
    std::string game_ = "SLUS_01234";
    uint32_t config_hash_ = 0x0BADF00Du;
};

// Whether a module file is mapped in the process now.
bool ovl_module_mapped(const std::string& path);
