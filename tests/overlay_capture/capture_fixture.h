// capture_fixture.h — shared set-up of the overlay capture tests: a store in a folder of its own,
// guest RAM and the evidence maps zeroed, every capture module reset, writers stopped afterwards;
// helpers that plant evidence, read what the store wrote, and make file steps fail from any thread.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "runtime/platform/file.h"
#include "tests/support/test_files.h"

namespace capture_test {

// FNV-1a 64 with the store's offset basis, written here on its own.
uint64_t fnv64(const std::string& bytes);
std::string hex16(uint64_t v);
std::vector<uint8_t> base64_decode(const std::string& text);

// Evidence as the interpreter and dispatcher leave it (RAM offsets; segment 0 kuseg, 1 kseg0, 2 kseg1).
void mark_executed(uint32_t offset);
void mark_dispatched(uint32_t offset, int segment);
void clear_evidence();

// Runs `decide(op)` before every file step on any thread while alive: a nonzero result is the errno
// the step fails with. `decide` keeps its own state safe across threads, and the object must outlive
// every writer thread that may still run a file step.
class FileFaults {
public:
    explicit FileFaults(std::function<int(PlatformFileOp)> decide);
    ~FileFaults();
    FileFaults(const FileFaults&) = delete;
    FileFaults& operator=(const FileFaults&) = delete;

private:
    static int hook(PlatformFileOp op, void* user);
    std::function<int(PlatformFileOp)> decide_;
};

class CaptureTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Capture enabled and active: the game has started and a DMA came in.
    void activate();
    std::filesystem::path latest() const { return dir / "overlay_captures.json"; }
    std::filesystem::path history_folder() const { return dir / "overlay_captures.json.d"; }
    // File names in the history folder, sorted.
    std::vector<std::string> history_files() const;
    // Every file below the store's folder whose name ends in ".tmp" or holds ".tmp-p".
    std::vector<std::string> leftover_temps() const;

    TempDir dir{"vessik-capture"};
    uint32_t saved_floor_ = 0;
};

}  // namespace capture_test
