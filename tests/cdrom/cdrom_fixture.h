// cdrom_fixture.h — the CD-ROM drive tests' harness: the controller on the real clock, reached the
// way the bus reaches it (devices caught up before and after every register access), with every
// rise of interrupt line 2 recorded at the cycle it happened, and the test discs written once per
// process (the ISO tree as 2048-byte sectors and as raw Mode 2 Form 1 sectors).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <memory>
#include <vector>

#include "runtime/core/interrupts.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/devices/cdrom.h"
#include "runtime/devices/device_boot.h"
#include "tests/disc_fixtures/disc_fixtures.h"
#include "tests/support/test_files.h"

namespace cdrom_test {

using Bytes = std::vector<uint8_t>;
constexpr uint32_t kStatus = 0x1F801800, kReg1 = 0x1F801801, kReg2 = 0x1F801802, kReg3 = 0x1F801803;
constexpr uint32_t kNone = 0xFFFFFFFFu;

inline std::vector<uint64_t>& rises() {
    static std::vector<uint64_t> r;
    return r;
}

inline void watched_cdrom_advance(uint32_t cycles) {
    const bool before = i_stat & 4;
    cdrom_advance(cycles);
    if (!before && (i_stat & 4)) rises().push_back(psx_cycle_count);
}

// The discs, written once per process into one temporary folder.
struct Discs {
    TempDir dir{"vessik-cdrom"};
    std::filesystem::path iso, raw;
    Discs() {
        iso = disc_fixtures::write_bytes(dir / "disc.iso", disc_fixtures::iso_image());
        raw = disc_fixtures::write_bytes(
            dir / "disc.bin", disc_fixtures::wrap_raw(disc_fixtures::iso_image(), disc_fixtures::RawMode::mode2_form1));
    }
};
inline const Discs& discs() {
    static const Discs d;
    return d;
}

class CdromHarness : public ::testing::Test {
public:
    void SetUp() override { boot(nullptr); }
    void TearDown() override { psx_cycles_set_devices(nullptr); }

    // Power-on with the disc at `path` (null: an empty drive).
    void boot(const std::filesystem::path* path) {
        psx_cycles_set_devices(nullptr);
        psx_cycles_reset_for_boot();
        interrupts_init();
        cdrom_set_speed(1);
        cdrom_set_game_speed(1);
        cdrom_set_instant_rate(32);
        cdrom_init(path ? path->c_str() : "");  // "" closes the image: no file has that name
        devices_ = psx_cycles_standard_devices();
        devices_.cdrom_advance = watched_cdrom_advance;
        psx_cycles_set_devices(&devices_);
        rises().clear();
        psx_advance_cycles(1);
        psx_devices_mmio_sync();
        // The CD volume matrix outlives the controller reset: back to unity for every test.
        const uint8_t unity[4][3] = {{2, 2, 0x80}, {2, 3, 0x00}, {3, 2, 0x00}, {3, 1, 0x80}};
        for (const auto& v : unity) {
            write(kStatus, v[0]);
            write(0x1F801800 + v[1], v[2]);
        }
        write(kStatus, 3);
        write(kReg3, 0x20);
        write(kStatus, 0);
    }
    void boot_iso() { boot(&discs().iso); }
    void boot_raw() { boot(&discs().raw); }

    static uint64_t now() { return psx_cycle_count; }

    static void write(uint32_t address, uint8_t value) {
        psx_devices_mmio_sync();
        cdrom_write(address, value);
        psx_devices_mmio_sync();
    }
    static uint8_t read(uint32_t address) {
        psx_devices_mmio_sync();
        return cdrom_read(address);
    }
    static void index(uint8_t i) { write(kStatus, i); }
    static uint8_t flag() {
        index(1);
        const uint8_t f = read(kReg3);
        index(0);
        return f;
    }

    // Writes a command with its parameters; returns the cycle of the command write.
    static uint64_t command(uint8_t cmd, std::initializer_list<uint8_t> params = {}) {
        index(0);
        for (uint8_t p : params) write(kReg2, p);
        psx_devices_mmio_sync();
        const uint64_t at = now();
        write(kReg1, cmd);
        return at;
    }
    static uint64_t issue_cycle(uint64_t written, int params) { return written + 22315 + 1815 * uint64_t(params); }

    // Acknowledges every interrupt in the drive and line 2 in the interrupt controller.
    static void ack(uint8_t bits = 0x1F) {
        index(1);
        write(kReg3, bits);
        index(0);
        i_stat &= ~4u;
        psx_irq_refresh_cause_ip2();
    }

    // The answer bytes left in the response FIFO.
    static Bytes answer() {
        Bytes out;
        while (read(kStatus) & 0x20) out.push_back(read(kReg1));
        return out;
    }

    // Charges guest time in pieces until line 2 rises or `limit` cycles have passed; the cycle of
    // the rise, or 0.
    static uint64_t run_to_rise(uint64_t limit = 40'000'000) {
        const size_t seen = rises().size();
        for (uint64_t left = limit; left && rises().size() == seen;) {
            const uint32_t n = uint32_t(std::min<uint64_t>(left, 4096));
            psx_advance_cycles(n);
            left -= n;
        }
        psx_devices_mmio_sync();
        return rises().size() > seen ? rises()[seen] : 0;
    }
    static void run(uint64_t cycles) {
        for (uint64_t left = cycles; left;) {
            const uint32_t n = uint32_t(std::min<uint64_t>(left, 1u << 20));
            psx_advance_cycles(n);
            left -= n;
        }
        psx_devices_mmio_sync();
    }

    struct Answer {
        uint8_t irq;
        Bytes bytes;
        uint64_t rose;
        uint64_t acked;  // the cycle of the acknowledge
    };
    // Waits for the next interrupt, reads its number and bytes, acknowledges it.
    static Answer next_answer(uint64_t limit = 40'000'000) {
        Answer a{};
        a.rose = run_to_rise(limit);
        if (!a.rose) return a;
        a.irq = flag() & 7;
        a.bytes = answer();
        a.acked = now();
        ack();
        return a;
    }

    // Writes the command and takes its first answer.
    static Answer exchange(uint8_t cmd, std::initializer_list<uint8_t> params = {}) {
        command(cmd, params);
        return next_answer();
    }

    // The sector in the data FIFO, read through the data port after asking for data.
    static Bytes port_sector() {
        write(kReg3, 0x00);
        write(kReg3, 0x80);
        Bytes out;
        while (read(kStatus) & 0x40) out.push_back(read(kReg2));
        return out;
    }

    // The drive's state section as written now, and a little-endian word of it.
    static Bytes section() {
        Bytes b(cdrom_snapshot_bytes());
        EXPECT_EQ(cdrom_snapshot_write(b.data(), uint32_t(b.size())), b.size());
        return b;
    }
    static int32_t le32(const Bytes& b, size_t at) {
        return int32_t(uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24);
    }

    PsxCycleDevices devices_{};
};

}  // namespace cdrom_test
