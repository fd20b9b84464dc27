// I/O dispatch: which device entry each address and width reaches, the registers of no device, the
// interrupt registers' lane rules, the counters, and the GP0 source attribution.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "psx_cpu.h"
#include "runtime/core/debug_services.h"
#include "runtime/core/generated_code.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/memory.h"
#include "runtime/core/memory_io.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/debug/debug_server.h"
#include "runtime/native/bios_registry.h"
#include "tests/memory/bus_fixture.h"
#include "tests/memory/fake_devices.h"

namespace {

// All four bytes differ, so a result shows which lane it came from: D4 is lane 0, C3 lane 1, B2
// lane 2 and A1 lane 3.
constexpr uint32_t kDev = 0xA1B2C3D4;  // what every device read returns

enum Kind { R, W };

// One row of the dispatch table: an access and everything it may cause. The trailing counters
// default to the usual case, so a row names them only when it differs.
struct IoCase {
    Kind kind;
    int width;
    uint32_t address;  // given in KSEG1 form; the devices see the physical address
    uint32_t value;    // stored value, or the expected loaded value
    // Compared whole, so the order of the calls matters and an extra call fails the row.
    std::vector<DeviceCall> calls;
    uint64_t openbus = 0;  // open-bus reads or writes counted
    uint64_t pure = 0;     // pure (polling) reads counted
    // Counts CPU accesses, not device calls: a word access to the SPU makes two calls and still
    // counts once.
    uint64_t accesses = 1;
};

// Goes through the same bus functions as a guest access. Stores narrow the value to their width
// and return 0, which callers must not compare with the row's value.
uint32_t do_access(const IoCase& c) {
    switch (c.width) {
    case 1:
        if (c.kind == R) return psx_read_byte(c.address);
        psx_write_byte(c.address, uint8_t(c.value));
        return 0;
    case 2:
        if (c.kind == R) return psx_read_half(c.address);
        psx_write_half(c.address, uint16_t(c.value));
        return 0;
    default:
        if (c.kind == R) return psx_read_word(c.address);
        psx_write_word(c.address, c.value);
        return 0;
    }
}

// Every I/O address of the dispatch table below, by kind, width and address.
std::vector<IoCase> io_cases() {
    using C = DeviceCall;
    // The devices differ in how narrow accesses reach them. DMA and MDEC loads read the whole word
    // and shift: a halfword at 0x1F801082 gives A1B2. SIO byte loads at an odd address go to the
    // even one and are not shifted. The CD-ROM decodes only two address bits, so 0x1F80180D
    // reaches 0x1F801801, and passes one byte. Narrow MDEC stores and timer byte stores read,
    // merge and write back: 0x12 into lane 1 of A1B2C3D4 gives A1B212D4. DMA takes the shifted
    // value with a lane mask instead, so nothing is read first.
    return {
        // word loads
        {R, 4, 0xBF801040, kDev, {C{"sio_read", 0x1F801040, 0}}},
        {R, 4, 0xBF801070, 0, {C{"sio_tick", 0, 0}}, 0, 1},
        {R, 4, 0xBF801074, 0, {}, 0, 1},
        {R, 4, 0xBF801080, kDev, {C{"dma_read", 0x1F801080, 0}}},
        {R, 4, 0xBF801100, kDev, {C{"timers_read", 0x1F801100, 0}}, 0, 1},
        {R, 4, 0xBF801104, kDev, {C{"timers_read", 0x1F801104, 0}}},
        {R, 4, 0xBF80180D, 0xD4, {C{"cdrom_read", 0x1F801801, 0}}},
        {R, 4, 0xBF801810, kDev, {C{"gpu_read_gpuread", 0x1F801810, 0}}},
        {R, 4, 0xBF801814, kDev, {C{"gpu_read_gpustat", 0x1F801814, 0}}, 0, 1},
        {R, 4, 0xBF801824, kDev, {C{"mdec_read", 0x1F801824, 0}}},
        {R, 4, 0xBF801C00, 0xC3D4C3D4, {C{"spu_read", 0x1F801C00, 0}, C{"spu_read", 0x1F801C02, 0}}},
        {R, 4, 0xBF802000, 0, {}},
        {R, 4, 0xBF801064, 0, {}, 1},
        {R, 4, 0xBF801828, 0, {}, 1},
        // word stores
        {W, 4, 0xBF801048, 0x1234, {C{"sio_write", 0x1F801048, 0x1234}}},
        {W, 4, 0xBF8010F4, 0x00FF8000, {C{"dma_write", 0x1F8010F4, 0x00FF8000}}},
        {W, 4, 0xBF801124, 0x0150, {C{"timers_write", 0x1F801124, 0x0150}}},
        {W, 4, 0xBF801806, 0x1FF, {C{"cdrom_write", 0x1F801802, 0xFF}}},
        {W, 4, 0xBF801810, 0xE1000000,
         {C{"gpu_set_gp0_source", 0x1F801810, 0}, C{"gpu_write_gp0", 0x1F801810, 0xE1000000}}},
        {W, 4, 0xBF801814, 0x03000001, {C{"gpu_write_gp1", 0x1F801814, 0x03000001}}},
        {W, 4, 0xBF801820, 0x60000000, {C{"mdec_write", 0x1F801820, 0x60000000}}},
        {W, 4, 0xBF801C00, 0x3FFF1234,
         {C{"spu_write", 0x1F801C00, 0x1234}, C{"spu_write", 0x1F801C02, 0x3FFF}}},
        {W, 4, 0xBF802041, 1, {}},
        {W, 4, 0xBF801064, 1, {}, 1},
        // halfword loads
        {R, 2, 0xBF80104A, 0xC3D4, {C{"sio_read", 0x1F80104A, 0}}},
        {R, 2, 0xBF801082, 0xA1B2, {C{"dma_read", 0x1F801080, 0}}},
        {R, 2, 0xBF801108, 0xC3D4, {C{"timers_read", 0x1F801108, 0}}, 0, 1},
        {R, 2, 0xBF801822, 0xA1B2, {C{"mdec_read", 0x1F801820, 0}}},
        {R, 2, 0xBF801D88, 0xC3D4, {C{"spu_read", 0x1F801D88, 0}}},
        {R, 2, 0xBF801072, 0, {C{"sio_tick", 0, 0}}},
        {R, 2, 0xBF801810, 0, {}, 1},
        {R, 2, 0xBF801814, 0, {}, 1, 1},
        {R, 2, 0xBF801800, 0, {}, 1},
        {R, 2, 0xBF802000, 0, {}, 1},
        // halfword stores
        {W, 2, 0xBF801042, 0x88, {C{"sio_write", 0x1F801042, 0x88}}},
        {W, 2, 0xBF801082, 0x1234,
         {C{"dma_write_masked", 0x1F801080, 0x12340000}, C{"dma_write_masked.mask", 0x1F801080, 0xFFFF0000}}},
        {W, 2, 0xBF801104, 0x0058, {C{"timers_write", 0x1F801104, 0x58}}},
        {W, 2, 0xBF801826, 0x8000,
         {C{"mdec_read", 0x1F801824, 0}, C{"mdec_write", 0x1F801824, 0x8000C3D4}}},
        {W, 2, 0xBF801820, 0x5555,
         {C{"mdec_read", 0x1F801820, 0}, C{"mdec_write", 0x1F801820, 0xA1B25555}}},
        {W, 2, 0xBF801DAA, 0xC000, {C{"spu_write", 0x1F801DAA, 0xC000}}},
        {W, 2, 0xBF801814, 1, {}, 1},
        {W, 2, 0xBF801800, 1, {}, 1},
        {W, 2, 0xBF802000, 1, {}, 1},
        // byte loads
        {R, 1, 0xBF801041, 0xD4, {C{"sio_read", 0x1F801040, 0}}},
        {R, 1, 0xBF801083, 0xA1, {C{"dma_read", 0x1F801080, 0}}},
        {R, 1, 0xBF801825, 0xC3, {C{"mdec_read", 0x1F801824, 0}}},
        {R, 1, 0xBF801803, 0xD4, {C{"cdrom_read", 0x1F801803, 0}}},
        {R, 1, 0xBF801071, 0, {C{"sio_tick", 0, 0}}},
        {R, 1, 0xBF801050, 0, {}, 1},
        {R, 1, 0xBF801100, 0, {}, 1},
        {R, 1, 0xBF801C00, 0, {}, 1},
        {R, 1, 0xBF802001, 0, {}},
        // byte stores
        {W, 1, 0xBF801041, 0x7F, {C{"sio_write", 0x1F801040, 0x7F}}},
        {W, 1, 0xBF801081, 0x12,
         {C{"dma_write_masked", 0x1F801080, 0x1200}, C{"dma_write_masked.mask", 0x1F801080, 0xFF00}}},
        {W, 1, 0xBF801101, 0x12,
         {C{"timers_read", 0x1F801100, 0}, C{"timers_write", 0x1F801100, 0xA1B212D4}}},
        {W, 1, 0xBF801827, 0x80,
         {C{"mdec_read", 0x1F801824, 0}, C{"mdec_write", 0x1F801824, 0x80B2C3D4}}},
        {W, 1, 0xBF801801, 0x19, {C{"cdrom_write", 0x1F801801, 0x19}}},
        {W, 1, 0xBF801C00, 1, {}, 1},
        {W, 1, 0xBF801810, 1, {}, 1},
        {W, 1, 0xBF802041, 0x41, {}},
    };
}

// Calls the I/O entries directly rather than through psx_read_byte and its siblings, so the two
// routes can be compared.
uint32_t io_entry_load(int width, uint32_t address) {
    if (width == 1) return psx_read_io_byte(address);
    if (width == 2) return psx_read_io_half(address);
    return psx_read_io_word(address);
}

// The load as generated code makes it, through a context on the standard bus.
uint32_t generated_load(int width, uint32_t address) {
    // Static, so the context starts zeroed and is kept between calls; attaching the bus again on
    // each call makes it usable from the first one on.
    static CPUState ctx;
    psx_cpu_attach_bus(&ctx);
    if (width == 1) return psx_native_span_byte(&ctx, address);
    if (width == 2) return psx_native_span_half(&ctx, address);
    return psx_native_span_word(&ctx, address);
}

// What one load did: its value, the device calls, the bus counters and the load width counts.
struct LoadEffect {
    uint32_t value;
    std::vector<DeviceCall> calls;
    uint64_t openbus, pure, accesses;
    // Twelve differences, three widths for each of four classes, flattened so that they compare as
    // one value.
    std::vector<uint64_t> width_stats;
    // Defaulted, so a field added here joins the comparison without further work.
    bool operator==(const LoadEffect&) const = default;
};

// Runs one load between two snapshots and returns only what changed, so that two routes to the
// same address can be compared with ==.
template <typename Load>
LoadEffect load_effect(Load load) {
    fake::reset();
    // Must follow the reset, which may change the value that device reads return.
    fake::read_value = kDev;
    // These counters run on for the whole process, so only their differences mean anything.
    const uint64_t open_r = g_io_openbus_reads, pure = g_mmio_pure_read_count, accesses = g_mmio_access_count;
    uint64_t before[3][4][3], after[3][4][3];
    // The snapshots sit directly around the load, so nothing else is counted between them.
    psx_memory_get_width_stats(before);
    LoadEffect e;
    e.value = load();
    psx_memory_get_width_stats(after);
    e.calls = fake::calls;
    e.openbus = g_io_openbus_reads - open_r;
    e.pure = g_mmio_pure_read_count - pure;
    e.accesses = g_mmio_access_count - accesses;
    for (int c = 0; c < 4; ++c)
        for (int w = 0; w < 3; ++w) e.width_stats.push_back(after[1][c][w] - before[1][c][w]);
    return e;
}

}  // namespace

TEST_F(BusTest, EachIoAddressReachesItsDevice) {
    for (const IoCase& c : io_cases()) {
        SCOPED_TRACE(testing::Message() << (c.kind == R ? "load" : "store") << c.width << " 0x" << std::hex
                                        << c.address);
        fake::reset();
        fake::read_value = kDev;
        const uint64_t open_r = g_io_openbus_reads, open_w = g_io_openbus_writes;
        const uint64_t pure = g_mmio_pure_read_count, accesses = g_mmio_access_count;
        const uint32_t got = do_access(c);
        // A store row's value is what was stored, and do_access returns 0 for it, so only loads
        // have a result to check.
        if (c.kind == R) {
            EXPECT_EQ(got, c.value);
        }
        EXPECT_EQ(fake::calls, c.calls);
        // The counter of the access's own direction moves by the row's amount and the opposite one
        // must stay still. A read can be both open bus and pure, as the halfword load at
        // 0xBF801814 is.
        EXPECT_EQ((c.kind == R ? g_io_openbus_reads - open_r : g_io_openbus_writes - open_w), c.openbus);
        EXPECT_EQ(c.kind == R ? g_io_openbus_writes - open_w : g_io_openbus_reads - open_r, 0u);
        EXPECT_EQ(g_mmio_pure_read_count - pure, c.pure);
        EXPECT_EQ(g_mmio_access_count - accesses, c.accesses);
    }
}

// The loads' entries for I/O addresses, and generated code's loads that reach them, against the
// loads themselves: every load of the table, in its KSEG1, KSEG0 and KUSEG forms, the same value,
// device calls, counters and width counts (generated loads also count one bus load of I/O).
TEST_F(BusTest, IoEntriesLoadAsTheBusLoads) {
    for (const IoCase& c : io_cases()) {
        if (c.kind != R) continue;
        for (const uint32_t segment : {0xA0000000u, 0x80000000u, 0u}) {
            // Keeps the 29 physical address bits and puts the segment on top: 0xBF801070 becomes
            // 0x9F801070 in KSEG0 and 0x1F801070 in KUSEG.
            const uint32_t a = (c.address & 0x1FFFFFFFu) | segment;
            SCOPED_TRACE(testing::Message() << "load" << c.width << " 0x" << std::hex << a);
            const LoadEffect bus = load_effect([&] { return do_access({R, c.width, a, 0, {}}); });
            const LoadEffect io = load_effect([&] { return io_entry_load(c.width, a); });
            EXPECT_EQ(io, bus);
            // The entry that counts bus loads of I/O. It is checked apart from LoadEffect because
            // the two other routes are not expected to match in it.
            const uint64_t io_loads = g_psx_direct_memory_stats[PSX_DMS_BUS_LOADS + 2];
            EXPECT_EQ(load_effect([&] { return generated_load(c.width, a); }), bus);
            EXPECT_EQ(g_psx_direct_memory_stats[PSX_DMS_BUS_LOADS + 2] - io_loads, 1u);
            // Ties the three routes to the table; agreement among themselves would not show that
            // the value is right.
            EXPECT_EQ(bus.value, c.value);
        }
    }
}

TEST_F(BusTest, MemoryControlAndRamSizeRegistersMergeLanes) {
    psx_write_word(0x1F801010, 0x11223344);
    // Lane 1 of 0x11223344 is 0x33; replacing it gives 0x1122AB44. The register is mem_ctrl[4]
    // because the offset 0x10 is divided by 4.
    psx_write_byte(0x1F801011, 0xAB);
    EXPECT_EQ(mem_ctrl[4], 0x1122AB44u);
    // A halfword at offset 2 replaces the upper half only, so the AB44 from the byte store must
    // survive.
    psx_write_half(0x1F801012, 0xCDEF);
    EXPECT_EQ(psx_read_word(0x1F801010), 0xCDEFAB44u);
    EXPECT_EQ(psx_read_half(0x1F801012), 0xCDEFu);
    EXPECT_EQ(psx_read_byte(0x1F801013), 0xCDu);
    psx_write_word(0x1F801060, 0x00000B88);
    psx_write_byte(0x1F801062, 0x01);
    EXPECT_EQ(ram_size_reg, 0x00010B88u);
    EXPECT_EQ(psx_read_half(0x1F801062), 0x0001u);

    PsxMemoryControl rec;
    cache_ctrl = 0x1E988;
    memory_control_get(&rec);
    // Everything is wiped between get and set, cache_ctrl by hand, so the values checked below can
    // only come from the record.
    memory_io_reset();
    cache_ctrl = 0;
    memory_control_set(&rec);
    EXPECT_EQ(mem_ctrl[4], 0xCDEFAB44u);
    EXPECT_EQ(ram_size_reg, 0x00010B88u);
    EXPECT_EQ(cache_ctrl, 0x1E988u);
}

TEST_F(BusTest, InterruptStatusAcknowledgeClearsOnlyZeroLanes) {
    uint32_t cause = 0;
    psx_irq_set_cause_ptr(&cause);
    psx_write_word(0x1F801074, 0x7FF);
    i_stat = 0x7FF;
    // i_stat was assigned directly, past the code that keeps Cause in step, so IP2 has to be
    // recomputed here.
    psx_irq_refresh_cause_ip2();
    const uint64_t acks = g_vblank_ack_count;

    // The stored word is ANDed into the status: 0x7FF & 0xFFFFFFFE is 0x7FE. An acknowledgement is
    // counted only when bit 0 goes from one to zero.
    psx_write_word(0x1F801070, 0xFFFFFFFE);
    EXPECT_EQ(i_stat, 0x7FEu);
    EXPECT_EQ(g_vblank_ack_count - acks, 1u);
    psx_write_word(0x1F801070, 0xFFFFFFFE);  // bit 0 already clear: not another acknowledgement
    EXPECT_EQ(g_vblank_ack_count - acks, 1u);

    // A narrow store acts as if the lanes it leaves out were all ones. Zero in lane 1 clears bits
    // 8 to 10, taking 0x7FE to 0x0FE.
    psx_write_byte(0x1F801071, 0x00);
    EXPECT_EQ(i_stat, 0x0FEu);
    psx_write_half(0x1F801072, 0x0000);  // upper half holds no status bits
    EXPECT_EQ(i_stat, 0x0FEu);
    EXPECT_NE(cause & (1u << 10), 0u);
    psx_write_half(0x1F801070, 0x0000);
    EXPECT_EQ(i_stat, 0u);
    EXPECT_EQ(cause & (1u << 10), 0u) << "Cause IP2 follows the acknowledge";
    // cause is a local of this test, so the pointer must be withdrawn before it goes out of scope.
    psx_irq_set_cause_ptr(nullptr);
}

TEST_F(BusTest, InterruptMaskStoreIsTracedAndTellsTheControllerPort) {
    psx_write_word(0x1F801074, 0xFFFF0005);
    EXPECT_EQ(i_mask, 0x005u) << "limited to 11 bits";
    int index0 = 0, count0 = 0;
    // The trace and its counters outlive a single test, so the checks below are relative to these
    // starting points.
    memory_get_imask_trace(&index0, &count0);
    const uint32_t set0 = memory_get_imask_bit7_set_count();
    // Drops the calls made by the first mask store, so exactly one is left to check after the next
    // one.
    fake::reset();

    // The trace entry takes its store_pc from this variable, which the test sets because no guest
    // code is running.
    g_debug_last_store_pc = 0x80001000;
    psx_write_half(0x1F801074, 0x0080);
    EXPECT_EQ(i_mask, 0x080u);
    int index = 0, count = 0;
    const PsxImaskTraceEntry* ring = memory_get_imask_trace(&index, &count);
    EXPECT_EQ(count, count0 + 1);
    // The index names the slot to be written next and wraps at 4096, so the new entry lies at the
    // old index, ring[index0].
    EXPECT_EQ(index, (index0 + 1) % 4096);
    const PsxImaskTraceEntry& e = ring[index0];
    EXPECT_EQ(e.old_mask, 0x005u);
    EXPECT_EQ(e.new_mask, 0x080u);
    EXPECT_EQ(e.width_bits, 16);
    EXPECT_EQ(e.bit7_set, 1);
    EXPECT_EQ(e.bit7_cleared, 0);
    EXPECT_EQ(e.store_pc, 0x80001000u);
    EXPECT_EQ(memory_get_imask_bit7_set_count() - set0, 1u);
    ASSERT_EQ(fake::calls.size(), 1u);
    // The recorder's address and value fields carry the old and the new mask here, not a bus
    // address.
    EXPECT_EQ(fake::calls[0], (DeviceCall{"sio_card_handoff_on_imask", 0x005, 0x080}));

    // Takes the mask from 0x080 to 0, the falling edge of bit 7, which must be flagged as cleared
    // and not as set.
    psx_write_byte(0x1F801074, 0x00);
    EXPECT_EQ(i_mask, 0u);
    EXPECT_EQ(ring[(index0 + 1) % 4096].bit7_cleared, 1);
    EXPECT_EQ(ring[(index0 + 1) % 4096].width_bits, 8);
}

TEST_F(BusTest, Gp0SourceNamesThePacketOfTheBiosSendRoutine) {
    // Makes a GP0 store and returns the address field of the first recorded call,
    // gpu_set_gp0_source, which runs ahead of the GP0 write itself. The port address 0x1F801810 is
    // the answer when no packet can be named; at(0) throws if nothing was recorded.
    const auto gp0_source = [] {
        fake::reset();
        psx_write_word(0x1F801810, 0);
        return fake::calls.at(0).address;
    };
    CPUState cpu{};
    cpu.gpr[4] = 0x80100014;
    EXPECT_EQ(gp0_source(), 0x1F801810u) << "no registered context";

    // The context the debug server would watch, given through the record the bus reads it from.
    static CPUState* s_watched;
    // The service is a plain function pointer and its lambda cannot capture, so the context is
    // handed over through a static.
    s_watched = &cpu;
    CPUState* (*const unwatched)(void) = g_debug_services.cpu;
    g_debug_services.cpu = [] { return s_watched; };
    // The store address and the BIOS checksum now fit, but RAM at that address does not yet hold
    // the ROM's word, so the attribution must still be refused.
    g_debug_last_store_pc = 0x80050B1C;
    psx_bios_image.crc32 = 0x37157331;
    EXPECT_EQ(gp0_source(), 0x1F801810u) << "the routine was not copied from ROM";

    uint32_t rom_word;
    // memcpy reads the word out of the ROM bytes without relying on their alignment or on a
    // pointer cast.
    std::memcpy(&rom_word, memory_get_bios_ptr() + 0x38B1C, 4);
    psx_host_write_word(0x80050B1C, rom_word);
    // The source is the physical form of gpr[4] less one word: 0x80100014 becomes 0x00100014, then
    // 0x00100010.
    EXPECT_EQ(gp0_source(), 0x00100010u);

    // Physically 0x00A00014, less 4 is 0x00A00010. Wrapped at the 2 MB of RAM that leaves 0x10,
    // since 0xA00000 is five times 0x200000.
    cpu.gpr[4] = 0xA0A00014;  // beyond the used part of the GPU-DMA arena: taken as RAM
    EXPECT_EQ(gp0_source(), 0x00000010u);

    // One instruction further on. Checksum, context and copied word still fit, so the store
    // address alone turns the attribution off.
    g_debug_last_store_pc = 0x80050B20;
    EXPECT_EQ(gp0_source(), 0x1F801810u);
    // The service would otherwise go on handing out a pointer to this test's local cpu.
    g_debug_services.cpu = unwatched;
    psx_bios_image.crc32 = 0;
}

// Which reads keep the device horizon (they change no device's next event, so a later poll may be
// answered without a catch-up) and which clear it: each read from a freshly kept horizon.
TEST_F(BusTest, StatusReadsKeepTheDeviceHorizonOthersClearIt) {
    // The width belongs to the case: a word read of the GPU status keeps the horizon, while a
    // halfword read of the same address clears it.
    struct Case {
        int width;
        uint32_t address;
        bool keeps;
    };
    const Case cases[] = {
        {4, 0xBF801814, true},  {2, 0xBF801814, false}, {4, 0xBF801810, false},  // GPU status, GPUREAD
        {2, 0xBF801100, true},  {4, 0xBF801110, true},  {2, 0xBF801128, true},   // counts and targets
        {2, 0xBF801104, false}, {4, 0xBF801124, false}, {2, 0xBF801102, false},  // modes clear bits
        {4, 0xBF8010A8, true},  {4, 0xBF801080, true},  {4, 0xBF8010F0, true},   // channels, DPCR
        {4, 0xBF8010F4, false},                                                   // DICR
        {4, 0xBF801070, true},  {2, 0xBF801074, true},  {4, 0xBF801044, true},   // I_STAT, I_MASK, SIO
        {4, 0xBF801078, false}, {4, 0xBF801048, false}, {4, 0xBF801040, false},
        {1, 0xBF801800, false}, {1, 0xBF801801, false}, {2, 0xBF801C00, false},  // CD-ROM, SPU
        {4, 0xBF801000, false}, {4, 0xBF801820, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.address << " width " << c.width);
        // Syncing before each read makes the horizon valid again, so one row cannot affect the
        // next.
        psx_devices_mmio_sync();
        // Must be an ASSERT: if the horizon were not cached to begin with, every row that expects
        // it cleared would pass without proving anything.
        ASSERT_EQ(g_psx_horizon_cached, 1);
        do_access(IoCase{R, c.width, c.address, 0, {}});
        EXPECT_EQ(g_psx_horizon_cached != 0, c.keeps);
    }
    // A store to any register a status read may answer from clears it, so the next poll catches up.
    for (const Case& c : cases) {
        // Only the registers whose reads keep the horizon matter here, since those are the polls
        // that could be answered from stale state after a store.
        if (!c.keeps) continue;
        SCOPED_TRACE(testing::Message() << "store " << std::hex << c.address << " width " << c.width);
        psx_devices_mmio_sync();
        ASSERT_EQ(g_psx_horizon_cached, 1);
        do_access(IoCase{W, c.width, c.address, 0, {}});
        EXPECT_EQ(g_psx_horizon_cached, 0);
    }
}
