// The devices the BIOS adds on the built image: the add-device routines, the serial device on the
// expansion port (its registers answered by the test: the bus has no expansion-2 device) used as the
// console of mode 1, and the kernel's serial queue.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>

#include "tests/bios/bios_fixture.h"
#include "vesbios_layout.h"

namespace {

using bios_test::Machine;

enum { V0 = 2, A0 = 4, A1 = 5, A2 = 6, T1 = 9 };

constexpr uint32_t kError = 0x4BF0, kDevices = 0x5F1C, kFds = 0x623C, kQueue = 0xAF44, kStorage = 0xAF50,
                   kBuffer = 0x7000;
constexpr uint32_t kStart = VB_F_1FC04080, kWrite = VB_F_1FC04974, kRead = VB_F_1FC04840, kControl = VB_F_1FC04C0C,
                   kTransfer = VB_F_1FC07A74, kOpenH = VB_F_1FC079C8, kInstall = VB_F_1FC045E0;

TEST(BiosDevices, AddDeviceRoutinesAddTheirRecords) {
    struct Case { uint32_t entry, record; const char* name; };
    const Case cases[] = {{VB_F_1FC02DD8, 0xBFC09FD0, "bu"},
                          {VB_F_1FC030BC, 0xBFC0A020, "cdrom"},
                          {VB_F_1FC07D94, 0xBFC0A3D0, "tty"},
                          {VB_F_1FC07DA8, 0xBFC0A380, "tty"}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Machine m;
        bios_test::install_kernel(m);
        ASSERT_TRUE(m.call(k.entry));
        EXPECT_EQ(m.cpu.gpr[V0], 1u);
        EXPECT_EQ(std::memcmp(m.ram() + kDevices, m.rom() + (k.record & 0xFFFFF), 80), 0);
        const uint32_t name = m.ram_word(kDevices);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(m.rom()) + (name & 0xFFFFF)), k.name);
        // A full table: the kernel's install answers 0, and so does the routine.
        for (uint32_t s = kDevices; s < kDevices + 800; s += 80) m.set_ram_word(s, name);
        ASSERT_TRUE(m.call(k.entry));
        EXPECT_EQ(m.cpu.gpr[V0], 0u);
    }
}

// The serial interface: bytes the test sends arrive one status read after another (bit 4 of the
// status for every `pace`-th read while bytes wait); the transmitter is always ready.
struct Serial {
    Machine m;
    std::deque<uint8_t> incoming;
    int pace = 1, status_reads = 0;
    explicit Serial(uint32_t mode = 1) {
        m.answer = [this](uint32_t phys, int, uint32_t& v) {
            if (phys == 0x1F802000) {
                const bool ready = !incoming.empty() && ++status_reads % pace == 0;
                v = 0x08 | (ready ? 0x10 : 0);
                return true;
            }
            if (phys == 0x1F802002) {
                v = incoming.empty() ? 0 : incoming.front();
                if (!incoming.empty()) incoming.pop_front();
                return true;
            }
            if (phys >= 0x1F802000 && phys < 0x1F802040) return v = 0, true;
            return false;
        };
        bios_test::install_kernel(m);
        EXPECT_TRUE(m.call(kStart, {{A0, mode}}));
        m.log.clear();
    }
    uint32_t call(uint32_t entry, std::vector<std::pair<int, uint32_t>> regs) {
        EXPECT_TRUE(m.call(entry, std::move(regs))) << std::hex << m.cpu.next_pc;
        return m.cpu.gpr[V0];
    }
    std::string sent() const {
        std::string s;
        for (const auto& a : m.accesses('w', 0x1F802002, 0x1F802003)) s += char(a.value);
        return s;
    }
    std::string queued() const {
        const uint32_t r = m.ram_word(kQueue + 4), w = m.ram_word(kQueue + 8);
        return r <= w ? std::string(reinterpret_cast<const char*>(m.ram()) + r, w - r) : "?";
    }
    uint32_t fd(uint32_t n) const { return kFds + 44 * n; }
};

TEST(BiosSerial, InitAndOpen) {
    Serial s;
    EXPECT_EQ(s.m.ram_word(0xB054), 0x1F802000u);
    EXPECT_EQ(s.m.ram_word(0xB050), 0x1F802030u);
    EXPECT_EQ(s.m.ram_word(s.fd(1)), 0x1002u) << "open asks for the flush pass";
    EXPECT_EQ(s.m.ram_word(kQueue + 4), kStorage);
    EXPECT_EQ(s.m.ram_word(kQueue + 8), kStorage);
    struct Case { uint32_t unit, result, flags, error; };
    const Case cases[] = {{0, 0, 0x1003, 0}, {1, 0, 0x1003, 0}, {2, 0xFFFFFFFF, 3, 6}};
    for (const Case& k : cases) {
        s.m.set_ram_word(kQueue + 8, kStorage + 5);
        const uint32_t d = s.fd(5);
        s.m.set_ram_word(d, 3);
        s.m.set_ram_word(d + 4, k.unit);
        s.m.set_ram_word(d + 24, 0);
        EXPECT_EQ(s.call(kOpenH, {{A0, d}}), k.result) << k.unit;
        EXPECT_EQ(s.m.ram_word(d), k.flags) << k.unit;
        EXPECT_EQ(s.m.ram_word(d + 24), k.error) << k.unit;
        EXPECT_EQ(s.m.ram_word(kQueue + 8), k.result == 0 ? kStorage : kStorage + 5) << "queue untouched on failure";
    }
}

TEST(BiosSerial, WriteSendsTheCountAndFlushesReceivedBytes) {
    struct Case { std::string text; std::string waiting; };
    const Case cases[] = {{"hey", ""}, {"", ""}, {"ab", "xy"}};
    for (const Case& k : cases) {
        Serial s;
        s.incoming.assign(k.waiting.begin(), k.waiting.end());
        s.m.set_ram_bytes(kBuffer, k.text + "Z");
        EXPECT_EQ(s.call(kWrite, {{A0, 1}, {A1, kBuffer}, {A2, uint32_t(k.text.size())}}), 0u) << "bytes left";
        EXPECT_EQ(s.sent(), k.text) << "n bytes, not the one after them";
        EXPECT_EQ(s.m.ram_word(s.fd(1) + 12), 0u) << "the count ends at 0";
        EXPECT_EQ(s.queued(), k.waiting) << "the flush pass queued what had arrived";
    }
}

TEST(BiosSerial, Reads) {
    {
        // Blocking: one byte waits, two more come while the read waits in the kernel.
        Serial s;
        s.incoming = {'a', 'b', 'c'};
        s.pace = 4;
        EXPECT_EQ(s.call(kRead, {{A0, 0}, {A1, kBuffer}, {A2, 3}}), 0u);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(s.m.ram()) + kBuffer, 3), "abc");
        EXPECT_EQ(s.m.ram_word(s.fd(0) + 12), 0u);
        EXPECT_EQ(s.queued(), "");
    }
    {
        // Non-blocking with nothing waiting: 0 and the count kept.
        Serial s;
        EXPECT_EQ(s.call(kControl, {{A0, 0}, {A1, 0x6601}, {A2, 1}}), 1u);
        EXPECT_EQ(s.call(kRead, {{A0, 0}, {A1, kBuffer}, {A2, 4}}), 0u);
        EXPECT_EQ(s.m.ram_word(s.fd(0) + 12), 4u);
    }
    {
        // The drain stops at a received 0, which is not queued.
        Serial s;
        s.incoming = {'A', 0, 'B'};
        EXPECT_EQ(s.call(kControl, {{A0, 0}, {A1, 0x6602}, {A2, 0}}), 1u);
        EXPECT_EQ(s.queued(), "A");
        EXPECT_EQ(s.incoming.size(), 1u);
    }
}

TEST(BiosSerial, ControlCommandsAndBadRequests) {
    Serial s;
    struct Case { uint32_t command, argument, result, control_word, error; };
    const Case cases[] = {{0x7401, 5, 1, 1, 0}, {0x7401, 0, 1, 0, 0}, {0x1234, 0, 0, 0, 22}};
    for (const Case& k : cases) {
        s.m.set_ram_word(kError, 0);
        EXPECT_EQ(s.call(kControl, {{A0, 1}, {A1, k.command}, {A2, k.argument}}), k.result) << std::hex << k.command;
        EXPECT_EQ(s.m.ram_word(kQueue) & 1, k.control_word) << std::hex << k.command;
        EXPECT_EQ(s.m.ram_word(kError), k.error) << std::hex << k.command;
    }
    s.m.set_ram_word(kQueue + 8, kStorage + 3);
    EXPECT_EQ(s.call(kControl, {{A0, 1}, {A1, 0x7402}, {A2, 0}}), 1u);
    EXPECT_EQ(s.m.ram_word(kQueue + 8), kStorage) << "emptied";

    // A request neither read nor write, and a write on the input descriptor, end in the abort.
    EXPECT_EQ(s.call(kTransfer, {{A0, s.fd(1)}, {A1, 3}}), 0xFFFFFFFFu);
    s.m.set_ram_bytes(kBuffer, "q");
    EXPECT_EQ(s.call(kWrite, {{A0, 0}, {A1, kBuffer}, {A2, 1}}), 0xFFFFFFFFu);
    EXPECT_EQ(s.sent(), "");
    EXPECT_EQ(s.m.debug_port_text(), "serial: bad request\nserial: bad request\n");
}

TEST(BiosSerialQueue, PutAndTakeThroughTheC0Vector) {
    Machine m;
    bios_test::install_kernel(m);
    auto c0 = [&](uint32_t n, uint32_t a1 = 0) {
        m.cpu.gpr[T1] = n;
        EXPECT_TRUE(m.call(0xC0, {{A0, kQueue}, {A1, a1}}));
        return m.cpu.gpr[V0];
    };
    // Fresh from the device's init (positions 0): an empty queue at the storage start.
    EXPECT_EQ(c0(0x17), 0xFFFFFFFFu);
    for (uint32_t v : {0x141u, 0x42u, 0x43u}) c0(0x15, v);
    EXPECT_EQ(m.ram_word(kQueue + 4), kStorage);
    const uint32_t want[] = {0x41, 0x42, 0x43, 0xFFFFFFFF};
    for (uint32_t w : want) EXPECT_EQ(c0(0x17), w);
    // 255 bytes fit; the next is dropped; the ring wraps.
    for (uint32_t i = 0; i < 300; ++i) c0(0x15, i);
    for (uint32_t i = 0; i < 255; ++i) ASSERT_EQ(c0(0x17), i & 0xFF) << i;
    EXPECT_EQ(c0(0x17), 0xFFFFFFFFu);
    for (uint32_t a = kQueue + 4; a <= kQueue + 8; a += 4) {
        EXPECT_GE(m.ram_word(a), kStorage);
        EXPECT_LT(m.ram_word(a), kStorage + 256) << "nothing past the storage";
    }
}

}  // namespace
