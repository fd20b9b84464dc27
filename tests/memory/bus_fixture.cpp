/*
 * Gives each bus test a new memory map over a generated BIOS image, and removes that image
 * afterwards. SetUp clears fakes, clock and size request before memory_init, then zeroes the
 * counters.
 */
#include "tests/memory/bus_fixture.h"

#include <filesystem>
#include <unistd.h>

#include "runtime/core/memory.h"
#include "runtime/core/memory_io.h"
#include "runtime/core/mod_arenas.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/core/psx_ram_geometry.h"
#include "runtime/debug/debug_server.h"
#include "runtime/native/bios_registry.h"
#include "tests/memory/bios_image.h"
#include "tests/memory/fake_devices.h"

namespace fs = std::filesystem;

std::string BusTest::write_bios(const std::string& name, size_t bytes) {
    const fs::path dir = fs::temp_directory_path() / ("vessik_bus_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path path = dir / name;
    write_test_bios(path, bytes);
    return path.string();
}

void BusTest::SetUp() {
    fake::reset();
    g_debug_last_store_pc = 0;
    psx_bios_image.crc32 = 0;
    // The requested RAM size takes effect at the next memory_init, so an earlier test's 8 MB
    // request must be withdrawn first.
    psx_ram_reset_size_request();
    psx_cycles_reset_for_boot(); // the clock and device sync point an earlier test moved
    memory_init(write_bios("bios.bin", PSX_BIOS_ROM_SIZE).c_str());
    psx_mod_memory_reset_session();
    memory_set_sr_ptr(nullptr);
    cache_ctrl = 0;
    g_kseg2_ignored_reads = g_kseg2_ignored_writes = 0;
    g_io_openbus_reads = g_io_openbus_writes = 0;
    g_mmio_access_count = g_mmio_pure_read_count = 0;
}

void BusTest::TearDown() {
    std::error_code ec;
    // The error_code overload reports a failed removal through ec instead of throwing.
    fs::remove_all(fs::temp_directory_path() / ("vessik_bus_" + std::to_string(::getpid())), ec);
}
