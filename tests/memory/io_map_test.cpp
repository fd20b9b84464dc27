// The I/O map's bounds: a load and a store of each width at the first and the last address of every
// range of the I/O window, the open-bus gaps between them included, reach the range's owner. The
// ranges below tile the window, so an edge that moves by a word shows up at one of them.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "runtime/core/interrupts.h"
#include "runtime/core/memory.h"
#include "runtime/core/memory_io.h"
#include "tests/memory/bus_fixture.h"
#include "tests/memory/fake_devices.h"

namespace {

class IoMap : public BusTest {};

// What answered an access: "open" (open bus, counted), a device ("sio", "dma", "timers", "cdrom",
// "gpu", "mdec", "spu"), for loads one of the registers of no device ("mem_ctrl", "ram_size",
// "i_stat", "i_mask") or "zero" (read as zero, nothing counted), and for stores "register" (a
// register of no device, or ignored).
struct RangeCase {
    const char* name;
    uint32_t first, last;
    const char* load[3];  // byte, halfword, word
    const char* store[3];
};

// clang-format off
const RangeCase kRanges[] = {
    {"memory control", 0x1F801000, 0x1F80103F, {"mem_ctrl", "mem_ctrl", "mem_ctrl"}, {"register", "register", "register"}},
    {"SIO0",           0x1F801040, 0x1F80104F, {"sio", "sio", "sio"},                {"sio", "sio", "sio"}},
    {"SIO1",           0x1F801050, 0x1F80105F, {"open", "sio", "sio"},               {"sio", "sio", "sio"}},
    {"RAM size",       0x1F801060, 0x1F801063, {"ram_size", "ram_size", "ram_size"}, {"register", "register", "register"}},
    {"gap",            0x1F801064, 0x1F80106F, {"open", "open", "open"},             {"open", "open", "open"}},
    {"I_STAT",         0x1F801070, 0x1F801073, {"i_stat", "i_stat", "i_stat"},       {"register", "register", "register"}},
    {"I_MASK",         0x1F801074, 0x1F801077, {"i_mask", "i_mask", "i_mask"},       {"register", "register", "register"}},
    {"gap",            0x1F801078, 0x1F80107F, {"open", "open", "open"},             {"open", "open", "open"}},
    {"DMA",            0x1F801080, 0x1F8010FF, {"dma", "dma", "dma"},                {"dma", "dma", "dma"}},
    {"root counters",  0x1F801100, 0x1F80112F, {"open", "timers", "timers"},         {"timers", "timers", "timers"}},
    {"gap",            0x1F801130, 0x1F8017FF, {"open", "open", "open"},             {"open", "open", "open"}},
    {"CD-ROM",         0x1F801800, 0x1F80180F, {"cdrom", "open", "cdrom"},           {"cdrom", "open", "cdrom"}},
    {"GPU",            0x1F801810, 0x1F801817, {"open", "open", "gpu"},              {"open", "open", "gpu"}},
    {"gap",            0x1F801818, 0x1F80181F, {"open", "open", "open"},             {"open", "open", "open"}},
    {"MDEC",           0x1F801820, 0x1F801827, {"mdec", "mdec", "mdec"},             {"mdec", "mdec", "mdec"}},
    {"gap",            0x1F801828, 0x1F801BFF, {"open", "open", "open"},             {"open", "open", "open"}},
    {"SPU",            0x1F801C00, 0x1F801FFF, {"open", "spu", "spu"},               {"open", "spu", "spu"}},
    {"expansion 2",    0x1F802000, 0x1F802FFF, {"zero", "open", "zero"},             {"register", "open", "register"}},
    {"gap",            0x1F803000, 0x1F803FFF, {"open", "open", "open"},             {"open", "open", "open"}},
};
// clang-format on

constexpr int kWidths[] = {1, 2, 4};

// The device a recorded call belongs to: its name up to the first underscore.
std::string device_of(const std::vector<DeviceCall>& calls, const char* skip) {
    for (const DeviceCall& c : calls)
        if (c.fn != skip) return c.fn.substr(0, c.fn.find('_'));
    return "";
}

std::string load_owner(int width, uint32_t p) {
    std::fill(std::begin(mem_ctrl), std::end(mem_ctrl), 0x11111111u);
    ram_size_reg = 0x22222222;
    i_stat = 0x33333333;
    i_mask = 0x44444444;
    fake::reset();
    const uint64_t open = g_io_openbus_reads;
    const uint32_t v = width == 1 ? psx_io_read_byte(p) : width == 2 ? psx_io_read_half(p) : psx_io_read_word(p);
    if (g_io_openbus_reads != open) return "open";
    // An I_STAT read raises SIO's interrupt first; that call names no owner.
    const std::string device = device_of(fake::calls, "sio_tick");
    if (!device.empty()) return device;
    const uint32_t lane = width == 4 ? 0xFFFFFFFFu : width == 2 ? 0xFFFFu : 0xFFu;
    if (v == (0x11111111u & lane)) return "mem_ctrl";
    if (v == (0x22222222u & lane)) return "ram_size";
    if (v == (0x33333333u & lane)) return "i_stat";
    if (v == (0x44444444u & lane)) return "i_mask";
    return v == 0 ? "zero" : "value " + std::to_string(v);
}

std::string store_owner(int width, uint32_t p) {
    fake::reset();
    const uint64_t open = g_io_openbus_writes;
    if (width == 1) psx_io_write_byte(p, 0);
    else if (width == 2) psx_io_write_half(p, 0);
    else psx_io_write_word(p, 0);
    if (g_io_openbus_writes != open) return "open";
    // An I_MASK store tells the controller port; that call names no owner.
    const std::string device = device_of(fake::calls, "sio_card_handoff_on_imask");
    return device.empty() ? "register" : device;
}

TEST_F(IoMap, RangesTileTheWindow) {
    EXPECT_EQ(kRanges[0].first, 0x1F801000u);
    for (size_t k = 1; k < std::size(kRanges); ++k) EXPECT_EQ(kRanges[k].first, kRanges[k - 1].last + 1) << kRanges[k].name;
    EXPECT_EQ(kRanges[std::size(kRanges) - 1].last, 0x1F803FFFu);
}

// Runs `check(range, width index, address)` for an access of each width at the first and at the
// last address of every range.
template <typename Check>
void at_every_end(Check check) {
    for (const RangeCase& r : kRanges)
        for (int w = 0; w < 3; ++w)
            for (const uint32_t p : {r.first, r.last + 1 - kWidths[w]}) check(r, w, p);
}

TEST_F(IoMap, LoadsAtTheFirstAndLastAddressOfEveryRange) {
    at_every_end([](const RangeCase& r, int w, uint32_t p) {
        SCOPED_TRACE(testing::Message() << r.name << " load" << kWidths[w] << " 0x" << std::hex << p);
        EXPECT_EQ(load_owner(kWidths[w], p), r.load[w]);
    });
}

TEST_F(IoMap, StoresAtTheFirstAndLastAddressOfEveryRange) {
    at_every_end([](const RangeCase& r, int w, uint32_t p) {
        SCOPED_TRACE(testing::Message() << r.name << " store" << kWidths[w] << " 0x" << std::hex << p);
        EXPECT_EQ(store_owner(kWidths[w], p), r.store[w]);
    });
}

}  // namespace
