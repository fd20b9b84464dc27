// The shared set-up of the overlay capture tests (see capture_fixture.h).
#include "tests/overlay_capture/capture_fixture.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "runtime/core/dirty_ram.h"
#include "runtime/core/dirty_ram_interp.h"
#include "runtime/core/memory.h"
#include "runtime/debug/diagnostics.h"
#include "runtime/devices/turbo_loads_gate.h"
#include "runtime/native/code_provider.h"
#include "runtime/native/overlay_autocapture.h"
#include "runtime/native/overlay_capture.h"
#include "runtime/native/overlay_preserve.h"

namespace fs = std::filesystem;

namespace capture_test {

// Gives the capture tests a clean start and the means to plant and read back evidence. The mark
// helpers write the global bitmaps directly, FileFaults passes each file step to a test's own
// function, and SetUp and TearDown stop the writer and reset the shared modules around each test.
// The hash and decoding helpers let a test work out expected values without calling the store's
// code.
uint64_t fnv64(const std::string& bytes) {
    uint64_t h = 0x14650FB0739D0383ull;
    for (unsigned char c : bytes) h = (h ^ c) * 0x100000001B3ull;
    return h;
}

std::string hex16(uint64_t v) {
    // 16 digits and the terminator; small values keep their leading zeros, as the history file
    // names need.
    char t[17];
    std::snprintf(t, sizeof t, "%016llX", static_cast<unsigned long long>(v));
    return t;
}

// Gathers 6 bits per character and emits a byte once 8 are there. "QUI=" gives 0x41 after two
// characters with 4 bits left, 0x42 after the third, and stops at '='.
std::vector<uint8_t> base64_decode(const std::string& text) {
    auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        return c == '+' ? 62 : c == '/' ? 63 : -1;
    };
    std::vector<uint8_t> out;
    uint32_t acc = 0;
    int bits = 0;
    for (char c : text) {
        const int v = value(c);
        if (v < 0) break;  // padding
        acc = acc << 6 | uint32_t(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(uint8_t(acc >> bits));
        }
    }
    return out;
}

void mark_executed(uint32_t offset) {
    const uint32_t w = offset >> 2;
    g_dirty_ram_exec_pc_bitmap[w >> 5] |= 1u << (w & 31);
    // The page map must agree with the word map: offset 0x70000 is page 112, so entry 3, bit 16.
    g_dirty_ram_exec_page_bitmap[offset >> 17] |= 1u << ((offset >> 12) & 31);
}

void mark_dispatched(uint32_t offset, int segment) {
    const uint32_t w = offset >> 2;
    g_dirty_ram_dispatch_pc_bitmap[w >> 5] |= 1u << (w & 31);
    // The segment maps lie end to end, so `segment` must be 0, 1 or 2 to stay inside.
    g_dirty_ram_dispatch_seg_bitmap[uint32_t(segment) * kDirtyRamWordBitmapWords + (w >> 5)] |= 1u << (w & 31);
}

void clear_evidence() {
    std::memset(g_dirty_ram_exec_pc_bitmap, 0, sizeof g_dirty_ram_exec_pc_bitmap);
    std::memset(g_dirty_ram_exec_page_bitmap, 0, sizeof g_dirty_ram_exec_page_bitmap);
    std::memset(g_dirty_ram_dispatch_pc_bitmap, 0, sizeof g_dirty_ram_dispatch_pc_bitmap);
    std::memset(g_dirty_ram_dispatch_seg_bitmap, 0, sizeof g_dirty_ram_dispatch_seg_bitmap);
}

FileFaults::FileFaults(std::function<int(PlatformFileOp)> decide) : decide_(std::move(decide)) {
    platform_file_set_fault_hook(&FileFaults::hook, this);
}

// Clears the hook instead of restoring an earlier one, so the lifetimes of two objects must not
// overlap.
FileFaults::~FileFaults() { platform_file_set_fault_hook(nullptr, nullptr); }

int FileFaults::hook(PlatformFileOp op, void* user) {
    return static_cast<FileFaults*>(user)->decide_(op);
}

void CaptureTest::SetUp() {
    // First, so that the writer is not running while the modules, RAM and maps it may use are
    // reset.
    preserve_writer_stop();
    overlay_autocapture_reset_for_test();
    overlay_capture_reset_for_test();
    overlay_capture_dma_reset_for_test();
    overlay_capture_set_cache_check_for_test(nullptr);
    preserve_reset_for_test();
    // Short retry waits keep the tests with failing writes quick.
    preserve_set_retry_unit_ms_for_test(1);
    code_provider_set_active_for_test(nullptr);
    turbo_loads_set_engaged(0);
    std::memset(memory_get_ram_ptr(), 0, g_psx_ram_size);
    clear_evidence();
    saved_floor_ = g_overlay_region_floor;
    ASSERT_EQ(overlay_capture_set_path(latest().c_str()), 1);
}

void CaptureTest::TearDown() {
    // Taken out before the writer stops, so that its last file steps are not made to fail.
    platform_file_set_fault_hook(nullptr, nullptr);
    overlay_autocapture_reset_for_test();
    preserve_writer_stop();
    overlay_autocapture_set_clock_for_test(nullptr);
    code_provider_set_active_for_test(nullptr);
    g_overlay_region_floor = saved_floor_;
}

// Leaves one region at 0x1F0000 in the table, which a test that counts regions has to allow for.
void CaptureTest::activate() {
    fntrace_mark_game_started();
    overlay_capture_set_enabled(1);
    const uint32_t word = 0x1234;
    overlay_capture_on_dma(0x1F0000, 4, &word);
    ASSERT_EQ(overlay_capture_is_active(), 1);
}

std::vector<std::string> CaptureTest::history_files() const {
    std::vector<std::string> names;
    std::error_code ec;
    // With `ec` a folder that does not exist yet gives an empty list instead of an exception.
    for (const auto& e : fs::directory_iterator(history_folder(), ec)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> CaptureTest::leftover_temps() const {
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(dir.path())) {
        const std::string name = e.path().filename().string();
        if (name.ends_with(".tmp") || name.find(".tmp-p") != std::string::npos) names.push_back(name);
    }
    return names;
}

}  // namespace capture_test
