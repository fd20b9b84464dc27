// drive_boot.h — the built-in BIOS with its kernel set up as the boot leaves it and a disc in the
// runtime's CD-ROM drive, for the tests and the benchmark of the CD-ROM path. No test framework:
// the caller checks the results.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "psx_cpu.h"

namespace bios_test {

class DriveBoot {
public:
    using Regs = std::vector<std::pair<int, uint32_t>>;
    static constexpr uint32_t kStack = 0x801FFF00;
    static constexpr uint32_t kReturn = 0x80007FF0;  // an address without code

    // Guest memory from the built image (`image`), the runtime's devices reset, the disc image at
    // `disc_path` in the drive and the boot's kernel set-up: kernel and A0 table in RAM, call and
    // exception vectors, kernel heap, handler chains with the system call, the event table.
    DriveBoot(const std::string& image, const std::string& disc_path);
    ~DriveBoot();
    DriveBoot(const DriveBoot&) = delete;
    DriveBoot& operator=(const DriveBoot&) = delete;

    // Calls a routine through the dispatcher (ra = kReturn, sp = kStack); v0. `came_back` is false
    // when the stack was not back at kStack afterwards.
    uint32_t call(uint32_t entry, const Regs& regs = {});
    uint32_t service(uint32_t vector, uint32_t n, Regs regs = {});
    // Opens the CD-ROM events (and with them the driver's interrupt records) and initialises the
    // driver (A0 0x95); 1 when the controller's reset completed.
    uint32_t start_cdrom();

    // B0 entry 0x0B names the ROM event test's body directly: the same test, at an address the
    // read-job wait does not take for the stock one, so its waits poll.
    void name_event_test_body();
    // Counts the dispatches of the event test's body from now on (`on`) or stops; the count.
    static void count_event_tests(bool on);
    static uint64_t event_tests();

    CPUState cpu{};
    bool came_back = true;
};

}  // namespace bios_test
