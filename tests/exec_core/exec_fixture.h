// A small guest machine for the execution-core tests: guest memory over a 512 KiB BIOS image written
// to a temporary folder (its kernel image holds a recognisable pattern), the interrupt controller, a
// fixture BIOS backend whose dispatch table rows all enter `fixture_fn`, and per-key handlers that
// the tests install. Handlers are plain functions that follow the generated-code contract: they run
// on CPUState and leave the next guest PC in next_pc.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "psx_cpu.h"
#include "tests/support/test_files.h"

using GuestHandler = void (*)(CPUState* ctx);

// Keys of the fixture dispatch table (sorted).
enum : uint32_t {
    kKeyVector80 = 0x00000080,
    kKeyTableA0 = 0x000000A0,
    kKeyKernel600 = 0x00000600,
    kKeyRam10000 = 0x00010000,
    kKeyRam10100 = 0x00010100,
    kKeyRam10200 = 0x00010200,
    kKeyRam10300 = 0x00010300,
    kKeyRam10400 = 0x00010400,
    kKeyRam10500 = 0x00010500,
    kKeyRam10600 = 0x00010600,
    kKeyRom00000 = 0x1FC00000,
    kKeyRom00180 = 0x1FC00180,
    kKeyPayload = 0x1FC0A500,
};

extern CPUState g_cpu;
extern std::vector<uint32_t> g_trace;  // what the handlers recorded, in order

void set_handler(uint32_t key, GuestHandler fn);
// Writes a guest word through the host path.
void poke(uint32_t address, uint32_t value);
uint32_t peek_word(uint32_t address);
uint32_t rom_word(uint32_t offset);

// The function-entry trace armed to record every dispatch, from an empty ring; the PCs it recorded
// since, oldest first (the fixture disarms it after each test).
void arm_trace_of_every_dispatch();
std::vector<uint32_t> traced_dispatch_pcs();

class ExecCoreTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // This test's own folder, removed after it.
    std::string temp_dir() const { return dir_.path().string(); }

private:
    TempDir dir_{"vessik-exec"};
};
