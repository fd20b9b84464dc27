// The CD-ROM file driver of the built image: its drive side (events, start-up, command wait,
// sector read), the ISO 9660 side (volume, path lookup, device operations) and the interrupt glue,
// driven through the runtime's dispatcher on a machine with the kernel and its tables in RAM.
// The drive is scripted: the kernel's drive services (A0 0x78 seek, 0x7C status, 0x7E read, 0x95
// init), the error report (A0 0xA1) and the interrupt-record services (C0 2 and 3) are answered by
// the test, which reads from a disc image and raises the CD-ROM events in the kernel's event table
// the way the kernel's interrupt handling would. The script also injects refusals and errors.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "generated/bios/vesbios_read_job.h"
#include "runtime/core/dispatcher.h"
#include "runtime/devices/cdrom.h"
#include "runtime/devices/device_boot.h"
#include "runtime/gpu/dma.h"
#include "tests/bios/bios_fixture.h"
#include "tests/disc_fixtures/disc_fixtures.h"
#include "tests/support/test_files.h"
#include "vesbios_layout.h"
#include "vessik_byte_order.h"

namespace {

using bios_test::kReturn;
using bios_test::Machine;
using Bytes = std::vector<uint8_t>;
using Regs = std::vector<std::pair<int, uint32_t>>;

// These index cpu.gpr directly, in MIPS register order. S0 stands for the run s0 to s7, which is
// 16 to 23, while FP is register 30 and lies outside that run, so loops over the saved registers
// must handle it separately.
enum { V0 = 2, A0 = 4, A1 = 5, A2 = 6, S0 = 16, SP = 29, FP = 30, RA = 31 };

// The stack grows down from here. The garbled-disc test lets bytes change only from 0x1FE000 up to
// this address in RAM, so moving the stack means moving that range too.
constexpr uint32_t kStack = 0x801FFF00;
// The table lies in RAM that the tests set aside for it: each record takes 28 bytes, so sixteen of
// them end at 0x6DC0, below the caller's records at 0x7000.
constexpr uint32_t kEventTable = 0x6C00, kEventRecords = 16;
// Service n answers at kFake + 4 * n. These addresses hold no code, so a call to one works only
// while drive_hook is installed.
constexpr uint32_t kFake = 0x000F0000;  // the scripted services' entries, answered by the hook
constexpr uint32_t kEvDone = 0x4BE0, kEvFail = 0x4BD4, kEvEnd = 0x4BD8;
// These areas adjoin, and the bounds checks below rely on it. 45 path-table records of 44 bytes
// from 0x5678 end exactly at the count at 0x5E34, 40 directory entries of 24 bytes from 0x52B0 end
// at the count at 0x5670, and the 128-byte path buffer at 0x520C ends at the pattern at 0x528C.
// One record or character too many would overwrite the neighbour.
constexpr uint32_t kSectorBuf = 0x859C, kPtCache = 0x5678, kPtCount = 0x5E34, kSignature = 0x5E38,
                   kCwd = 0x5E3C, kDirCache = 0x52B0, kDirCount = 0x5670, kDirKey = 0x5674,
                   kLastMatch = 0x52AC, kPattern = 0x528C;
// The file record takes 44 bytes and the directory entry 36. kBuffer is a guest address with its
// segment bits set, so host code must mask it with 0x1FFFFF before indexing RAM.
constexpr uint32_t kFd = 0x7000, kEntry = 0x7100, kBuffer = 0x80020000;

constexpr uint32_t kOpenEvents = VB_F_1FC02E70, kCloseEvents = VB_F_1FC02DEC, kStart = VB_F_1FC02FB8,
                   kWait = VB_F_1FC03000, kAppend = VB_F_1FC030D0, kFind = VB_F_1FC0310C,
                   kLoad = VB_F_1FC03404, kOpen = VB_F_1FC035B4, kRead = VB_F_1FC036E0,
                   kNext = VB_F_1FC037F0, kFirst = VB_F_1FC038FC, kChdir = VB_F_1FC03A30,
                   kSectors = VB_F_1FC03A78, kPair = VB_F_1FC03CEC, kEnable = VB_F_1FC03D0C,
                   kRegister = VB_F_1FC03D28, kRemove = VB_F_1FC03DA0;

// The order fixes each service's fake address and its slot in Drive::calls. kServices must stay
// last, as it sizes that array and bounds the range the hook claims.
enum Service : uint32_t { kSeek, kStatus, kReadReq, kInit, kReport, kEnqueue, kDequeue, kC0Add, kC0Remove, kServices };

// The digits are not checked, so a tens digit above 9 still counts: 0xA0 gives 10 * 10 + 0 = 100.
// The 100-minute position case depends on this.
uint32_t from_bcd(uint8_t b) { return (b >> 4) * 10 + (b & 15); }

// One scripted drive: a test sets the upper fields before calling the driver and reads the lower
// ones afterwards. The refusal and error counts are used up as requests arrive, while the flags
// stay in force until the test clears them. Assigning disc in mid-test acts as a disc swap, and
// the driver learns of it only through what it reads and through status.
struct Drive {
    Bytes disc;  // 2048-byte sectors
    // The script: counts run down as the requests come.
    uint32_t seek_refusals = 0, read_refusals = 0, status_refusals = 0, init_refusals = 0;
    uint32_t read_errors = 0;            // reads that end with the failure event
    bool seek_fails = false, status_fails = false, read_end = false, read_done_and_fail = false;
    std::set<uint32_t> bad_sectors;      // a read touching one fails
    // Stored at the address the driver passes with a status request. The tests use bit 0x10 to
    // announce a changed disc.
    uint8_t status = 0;
    // An arbitrary recognisable value, so that a test can tell whether the close routine passes
    // this service's answer on as its own result.
    uint32_t dequeue_answer = 0x77;
    // What the driver asked for.
    uint32_t position = 0;
    // Only accepted seeks are kept, as the raw BCD minute, second and frame bytes the driver
    // wrote.
    std::vector<std::array<uint8_t, 3>> seeks;
    // One accepted read request: the sector last sought, the number of sectors and the guest
    // address as the driver passed it, unmasked.
    struct Read { uint32_t sector, count, dest; };
    std::vector<Read> reads;
    std::vector<std::pair<uint32_t, uint32_t>> reports;
    std::vector<std::array<uint32_t, 3>> c0;  // function, a0, a1
    // Counts every request, refused ones included. Three refused initialisations followed by an
    // accepted one therefore count as 4.
    uint32_t calls[kServices] = {};
};

// The hook gets only the CPU state and an address, so it finds its machine and script through
// these two pointers. They name the Cd constructed last; once a second Cd exists, an earlier one
// can no longer make scripted calls.
Machine* s_machine;
Drive* s_drive;

// Marks matching events ready, which is what the driver's waits look for. Class, spec and mode
// must match and the state must be 0x2000 (enabled), so a closed event or one already ready is
// left alone. If no event is open the call has no effect, which is why the events must be opened
// before any sector is read.
void deliver(uint32_t spec) {
    uint8_t* ram = s_machine->ram();
    for (uint32_t i = 0; i < kEventRecords; ++i) {
        uint8_t* r = ram + kEventTable + 28 * i;
        // The words are, in order, class, state, spec and mode. The state at offset 4 is the only
        // one written back.
        uint32_t w[4];
        std::memcpy(w, r, 16);
        if (w[0] == 0xF0000003 && w[1] == 0x2000 && w[2] == spec && w[3] == 0x2000) {
            const uint32_t ready = 0x4000;
            std::memcpy(r + 4, &ready, 4);
        }
    }
}

// Answers a scripted service as if the kernel routine had run: arguments from a0 and a1, result in
// v0. It returns 1 when it has handled the address and 0 for any other address, which must then
// run as usual. Events are raised before the service returns, so the driver's wait finds them at
// once and no time has to pass.
int drive_hook(CPUState* c, uint32_t phys) {
    if (phys < kFake || phys >= kFake + 4 * kServices) return 0;
    Drive& d = *s_drive;
    uint8_t* ram = s_machine->ram();
    const uint32_t a0 = c->gpr[A0], a1 = c->gpr[A1], service = (phys - kFake) / 4;
    uint32_t& v0 = c->gpr[V0];
    // Counted ahead of the refusal checks, so that the totals show how often the driver tried.
    ++d.calls[service];
    switch (service) {
    case kSeek: {
        // A refusal answers 0, raises no event and leaves the position unchanged. The driver has
        // to repeat the request itself.
        if (d.seek_refusals) {
            --d.seek_refusals;
            v0 = 0;
            break;
        }
        // The mask turns any guest address, whatever its segment, into an offset in the 2 MB of
        // RAM.
        const uint8_t* p = ram + (a0 & 0x1FFFFF);
        d.seeks.push_back({p[0], p[1], p[2]});
        // A minute holds 60 * 75 = 4500 frames, and sector 0 lies two seconds, or 150 frames, into
        // the disc. Position 00:02:16 gives 2 * 75 + 16 - 150 = 16.
        d.position = from_bcd(p[0]) * 4500 + from_bcd(p[1]) * 75 + from_bcd(p[2]) - 150;
        // Spec 0x8000 is the failure event and 0x20 the completion event. A failed seek is still
        // accepted with v0 = 1, so refusal and failure reach the driver by different ways.
        deliver(d.seek_fails ? 0x8000 : 0x20);
        v0 = 1;
        break;
    }
    case kStatus:
        if (d.status_refusals) {
            --d.status_refusals;
            v0 = 0;
            break;
        }
        // The byte is stored even when the command is scripted to fail, so the driver must go by
        // the event and not by the byte.
        ram[a0 & 0x1FFFFF] = d.status;
        deliver(d.status_fails ? 0x8000 : 0x20);
        v0 = 1;
        break;
    case kReadReq: {
        if (d.read_refusals) {
            --d.read_refusals;
            v0 = 0;
            break;
        }
        // Recorded before the outcome is decided, so reads that end in an error count as attempts
        // as well.
        d.reads.push_back({d.position, a0, a1});
        bool bad = false;
        // The data is copied sector by sector even if one of them is bad. Only the event tells the
        // driver that the buffer cannot be used.
        for (uint32_t i = 0; i < a0; ++i) {
            // Widened to 64 bits before multiplying, so a large sector number cannot wrap round
            // and land inside the disc.
            const uint64_t at = uint64_t(d.position + i) * 2048;
            bad |= d.bad_sectors.count(d.position + i) != 0;
            uint8_t* to = ram + ((a1 + 2048 * i) & 0x1FFFFF);
            if (at + 2048 <= d.disc.size()) std::memcpy(to, &d.disc[at], 2048);
            else std::memset(to, 0, 2048);  // past the disc's end: blank sectors
        }
        // Counted errors come first, then the end-of-data event 0x80, then the bad-sector check.
        // With read_done_and_fail a good read raises both events, which tests which one the driver
        // looks at first.
        if (d.read_errors) {
            --d.read_errors;
            deliver(0x8000);
        } else if (d.read_end) {
            deliver(0x80);
        } else {
            deliver(bad ? 0x8000 : 0x20);
            if (d.read_done_and_fail) deliver(0x8000);
        }
        v0 = 1;
        break;
    }
    case kInit:
        // Answers 0 and uses up one refusal while there are some left, then 1. No event is raised
        // here, so the driver can go only by v0.
        v0 = d.init_refusals ? (--d.init_refusals, 0) : 1;
        break;
    case kReport:
        d.reports.push_back({a0, a1});
        v0 = 0;
        break;
    case kEnqueue:
        v0 = 0;
        break;
    case kDequeue:
        v0 = d.dequeue_answer;
        break;
    case kC0Add:
    case kC0Remove:
        d.c0.push_back({service == kC0Add ? 2u : 3u, a0, a1});
        // The answer depends on the record passed, so a caller that returns the last result shows
        // which record it handled last: record 0x5EBC gives 0x5EBD.
        v0 = a1 + 1;
        break;
    }
    return 1;
}

// ---- Discs ----

// A disc written by hand, for what genisoimage will not write: path-table records and names of
// any length, directories with many entries, records that run past their sector.
struct Synth {
    // The parent is a path-table number, which starts at 1: dirs[0] is number 1, and the root
    // names itself as parent. The root's id is ignored, as build writes one NUL byte in its place.
    struct Dir {
        std::string id;
        uint32_t parent;
        std::vector<std::string> files;  // each file: one sector of its own, 100 bytes long
    };
    std::vector<Dir> dirs;  // dirs[0] is the root (its id is one NUL byte)
    // Lays the image out as volume descriptor in sector 16, path table in 18, one sector per
    // directory from 20, then one sector per file. A root with one directory and one file uses
    // sectors 20 and 21 for the directories and 22 for the file. A volume_size of 0 stores the
    // true sector count.
    Bytes build(uint32_t volume_size = 0) const {
        uint32_t files = 0;
        for (const Dir& d : dirs) files += uint32_t(d.files.size());
        const uint32_t first_dir = 20, first_file = first_dir + uint32_t(dirs.size());
        // Everything starts as zero, and a zero length byte therefore follows the last path-table
        // record and the last directory record.
        Bytes disc(size_t(first_file + files) * 2048, 0);
        uint8_t* pvd = &disc[16 * 2048];
        pvd[0] = 1;
        std::memcpy(pvd + 1, "CD001", 5);
        pvd[6] = 1;
        // Offset 80 holds the volume's size in sectors and offset 140 the sector of the
        // little-endian path table. The driver's signature depends on both the size and that
        // table.
        vessik_put_le32(&disc[16 * 2048 + 80], volume_size ? volume_size : first_file + files);
        vessik_put_le32(&disc[16 * 2048 + 140], 18);
        size_t p = 18 * 2048;
        // The loop checks only where a record starts, so the last one may run on into sector 19,
        // which is otherwise empty. The test with 108-byte records needs exactly such a crossing
        // record.
        for (size_t k = 0; k < dirs.size() && p < 19 * 2048; ++k) {
            const std::string id = k == 0 ? std::string(1, '\0') : dirs[k].id;
            disc[p] = uint8_t(id.size());
            vessik_put_le32(&disc[p + 2], first_dir + uint32_t(k));
            // Only the low byte of the 16-bit parent number is written, which is enough for up to
            // 255 directories.
            disc[p + 6] = uint8_t(dirs[k].parent);
            std::memcpy(&disc[p + 8], id.data(), id.size());
            // Records are padded to an even length: ids of one and two characters both take 10
            // bytes, one of three characters takes 12.
            p += 8 + id.size() + (id.size() & 1);
        }
        uint32_t file = first_file;
        for (size_t k = 0; k < dirs.size(); ++k) {
            size_t q = (first_dir + k) * 2048;
            // Appends a record at q and moves q past it; the capture by reference carries the
            // position from one call to the next.
            auto record = [&](const std::string& name, uint32_t extent, uint32_t size) {
                // A record has 33 fixed bytes plus the name, rounded up to an even length. A name
                // of 1 character gives 34 and one of 16 gives 50.
                const size_t length = 33 + name.size() + ((33 + name.size()) & 1);
                // A record that would cross the end of its sector is dropped without notice, so a
                // directory may list fewer files than were asked for. The dropped file still keeps
                // its data sector.
                if (q + length > (first_dir + k + 1) * 2048) return;
                disc[q] = uint8_t(length);
                vessik_put_le32(&disc[q + 2], extent);
                vessik_put_be32(&disc[q + 6], extent);
                vessik_put_le32(&disc[q + 10], size);
                vessik_put_be32(&disc[q + 14], size);
                disc[q + 32] = uint8_t(name.size());
                std::memcpy(&disc[q + 33], name.data(), name.size());
                q += length;
            };
            record(std::string(1, '\0'), first_dir + uint32_t(k), 2048);
            // The parent number starts at 1, hence the subtraction: for parent 2 the extent is 20
            // + 2 - 1 = 21, the sector of the second directory.
            record(std::string(1, '\1'), first_dir + dirs[k].parent - 1, 2048);
            for (const std::string& name : dirs[k].files) {
                // Each file's sector is filled with the low byte of its own sector number.
                std::memset(&disc[size_t(file) * 2048], int(file & 0xFF), 2048);
                record(name, file++, 100);
            }
        }
        return disc;
    }
};

// Repeatable contents for one file. The i * 7 term repeats every 256 bytes, and the i >> 8 term
// shifts each following block, so data from a wrong sector does not compare equal. The seed shifts
// the whole file: seeds 1 and 9 differ by 8 * 13 = 104 in every byte.
Bytes pattern(size_t n, uint32_t seed) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = uint8_t((i * 7 + seed * 13 + (i >> 8)) & 0xFF);
    return b;
}

// The test ISO: a 5000-byte file in a directory, files for the search, the usual boot file name,
// and six directory levels (genisoimage's deepest; the hand-made disc goes deeper).
const Bytes& test_iso() {
    // Built once and shared by the tests. It is const, and a test that needs a changed disc works
    // on a copy.
    static const Bytes iso = disc_fixtures::iso_from_files(
        {{"DIR/FILE.DAT", pattern(5000, 1)},
         {"DIR/OTHER.DAT", pattern(300, 2)},
         {"AONE.DAT", pattern(10, 3)},
         {"ATWO.DAT", pattern(10, 4)},
         {"BONE.DAT", pattern(10, 5)},
         {"ABCD_123.45", pattern(2100, 6)},
         {"L1/L2/L3/L4/L5/L6/DEEP.DAT", pattern(64, 7)}},
        "CDTEST");
    return iso;
}

// ---- The machine ----

struct Cd {
    Machine m;
    Drive d;
    uint32_t saved[9];  // s0..s7 and fp before each call

    Cd() {
        // This order matters. The first copy fills RAM from 0x500 to 0x4BA0, and the second takes
        // the A0 table out of that area at 0x464C and puts it at 0x200. The C0 table follows at
        // 0x494C and is used where it lies.
        std::memcpy(m.ram() + 0x500, m.rom() + 0x1E4D4, 0x46A0);
        std::memcpy(m.ram() + 0x200, m.ram() + 0x464C, 0x300);
        // These 0x30 bytes are the three 16-byte call vectors at 0xA0, 0xB0 and 0xC0, through
        // which the driver reaches the tables.
        std::vector<uint8_t> vectors(m.rom() + 0x6960, m.rom() + 0x6990);
        m.load_ram_program(0x800000A0, vectors);
        // Where the event table is and its size in bytes, not in records: 28 * 16 = 448.
        m.set_ram_word(0x120, kEventTable);
        m.set_ram_word(0x124, 28 * kEventRecords);
        const std::pair<uint32_t, Service> a0[] = {{0x78, kSeek}, {0x7C, kStatus}, {0x7E, kReadReq}, {0x95, kInit},
                                                   {0xA1, kReport}};
        // Each A0 function has a 4-byte entry from 0x200. The entries are replaced only after the
        // table has been copied, or the copy would undo them.
        for (auto [n, s] : a0) m.set_ram_word(0x200 + 4 * n, kFake + 4 * s);
        m.set_ram_word(0x494C + 4 * 2, kFake + 4 * kC0Add);
        m.set_ram_word(0x494C + 4 * 3, kFake + 4 * kC0Remove);
        s_machine = &m;
        s_drive = &d;
        g_psx_func_override_hook = drive_hook;
    }
    ~Cd() { g_psx_func_override_hook = nullptr; }

    // A0 0xA2 and 0xA3 answered by the script (the glue has its own test).
    void script_enqueue() {
        m.set_ram_word(0x200 + 4 * 0xA2, kFake + 4 * kEnqueue);
        m.set_ram_word(0x200 + 4 * 0xA3, kFake + 4 * kDequeue);
    }
    // The events open (as after start-up) on `disc`.
    void ready(const Bytes& disc) {
        d.disc = disc;
        script_enqueue();
        call(kOpenEvents);
    }

    // Runs one guest routine to its return and gives back v0. It also checks the calling
    // convention each time: the stack pointer must be back and s0 to s7 and fp unchanged, so every
    // test in this fixture covers that too. Values in regs for ra, sp or a saved register are
    // overwritten here and have no effect.
    uint32_t call(uint32_t entry, const Regs& regs = {}) {
        for (auto [r, v] : regs) m.cpu.gpr[r] = v;
        // Each saved register gets its own marker, so registers that were swapped are noticed as
        // well as ones that were lost.
        for (int i = 0; i < 9; ++i) m.cpu.gpr[i < 8 ? S0 + i : FP] = saved[i] = 0x5A000000u + uint32_t(i);
        m.cpu.gpr[RA] = kReturn;
        m.cpu.gpr[SP] = kStack;
        VesBIOS_psx_dispatch_call(&m.cpu, entry, kReturn);
        EXPECT_EQ(m.cpu.gpr[SP], kStack) << std::hex << entry << ": the call came back";
        for (int i = 0; i < 9; ++i) EXPECT_EQ(m.cpu.gpr[i < 8 ? S0 + i : FP], saved[i]) << std::hex << entry << ": saved register " << i;
        return m.cpu.gpr[V0];
    }
    uint32_t word(uint32_t a) const { return m.ram_word(a); }
    void set(uint32_t a, uint32_t v) { m.set_ram_word(a, v); }
    std::string text(uint32_t a) const { return reinterpret_cast<const char*>(m.ram() + (a & 0x1FFFFF)); }
    // Returns the address, so that a text can be stored and passed in one register list.
    uint32_t put(uint32_t a, const std::string& t) {
        m.set_ram_bytes(a, t);
        return a;
    }
    // Note the order: the guest routine takes the count in a0 and the first sector in a1. It
    // returns the count on success and 0xFFFFFFFF on failure.
    uint32_t sectors(uint32_t count, uint32_t first, uint32_t dest = kBuffer) {
        return call(kSectors, {{A0, count}, {A1, first}, {A2, dest}});
    }
    // The result is an index into the directory cache, or 0xFFFFFFFF. Entries below first are
    // skipped. Each call reuses the text at 0x7800.
    uint32_t find(uint32_t first, const std::string& path) { return call(kFind, {{A0, first}, {A1, put(0x7800, path)}}); }
    uint32_t open(const std::string& path) {
        // The record is filled with 0xEE first, so a zero found in it after the open was written
        // by the driver.
        std::memset(m.ram() + kFd, 0xEE, 44);
        return call(kOpen, {{A0, kFd}, {A1, put(0x7800, path)}, {A2, 1}});
    }
    // Continues from the position and error word left in the file record. A test that needs a
    // certain start must set them itself.
    uint32_t read(uint32_t length, uint32_t dest = kBuffer) { return call(kRead, {{A0, kFd}, {A1, dest}, {A2, length}}); }
    // The words the tests use are 1 for the volume signature, 4 for the position, 6 for the error,
    // 8 for the size in bytes and 9 for the first sector.
    uint32_t fd(int word) const { return m.ram_word(kFd + 4 * word); }
    const uint8_t* guest(uint32_t a) const { return m.ram() + (a & 0x1FFFFF); }
    // Takes the address of a word holding an event handle. The handle's low 16 bits are the record
    // number, and the state lies 4 bytes into that record.
    uint32_t event_status(uint32_t handle_word) const {
        return m.ram_word(kEventTable + 28 * (m.ram_word(handle_word) & 0xFFFF) + 4);
    }
};

// ---- The drive side ----

TEST(BiosCdrom, SectorPositionsAndData) {
    struct Case { uint32_t sector; std::array<uint8_t, 3> position; };
    // The driver adds 150 frames and splits the sum into BCD fields: 4350 + 150 = 4500 is
    // 01:00:00, and 14850 + 150 = 15000 is 3 * 4500 + 20 * 75, so 03:20:00. In the last case
    // minute 100 has a tens digit of 10, which gives 0xA0.
    const Case cases[] = {{0, {0x00, 0x02, 0x00}}, {16, {0x00, 0x02, 0x16}}, {74, {0x00, 0x02, 0x74}},
                          {4350, {0x01, 0x00, 0x00}}, {14850, {0x03, 0x20, 0x00}},
                          {100 * 4500 - 150, {0xA0, 0x00, 0x00}}};
    for (const Case& c : cases) {
        Cd cd;
        // Twenty blank sectors are enough for every case, since the script answers positions past
        // the end with blank data.
        cd.ready(Bytes(2048 * 20, 0));
        cd.d.seeks.clear();
        cd.sectors(1, c.sector);
        ASSERT_EQ(cd.d.seeks.size(), 1u) << c.sector;
        EXPECT_EQ(cd.d.seeks[0], c.position) << c.sector;
    }
    Cd cd;
    cd.ready(test_iso());
    EXPECT_EQ(cd.sectors(16, 16), 16u);
    // All 16 sectors must come from a single request; a driver that asked sector by sector would
    // give the same data but fail here.
    ASSERT_EQ(cd.d.reads.size(), 1u);
    EXPECT_EQ(cd.d.reads[0].count, 16u);
    EXPECT_EQ(cd.d.reads[0].dest, kBuffer);
    EXPECT_EQ(std::memcmp(cd.guest(kBuffer), &test_iso()[16 * 2048], 16 * 2048), 0) << "sectors 16 to 31";
    EXPECT_TRUE(cd.d.reports.empty());
}

TEST(BiosCdrom, SectorReadRetriesAndReports) {
    using Reports = std::vector<std::pair<uint32_t, uint32_t>>;
    // The result is the sector count or 0xFFFFFFFF, the reports are the expected a0 and a1 pairs
    // in order, and reads counts accepted read requests.
    struct Case {
        const char* name;
        std::function<void(Drive&)> script;
        uint32_t result;
        Reports reports;
        uint32_t reads;
    };
    // Each of the ten failed reads reports 0x16, and giving up then adds one 0x0C, which makes
    // eleven reports.
    const Reports ten_errors = [] {
        Reports r(10, {0x44, 0x16});
        r.push_back({0x44, 0x0C});
        return r;
    }();
    // The pairs of cases sit on either side of each limit. 99998 refusals leave one more try that
    // succeeds, and 99999 use up all tries. Nine failed reads are followed by a good tenth, so 10
    // reads and 9 reports, while a tenth failure ends the call. The end-of-data event is not
    // retried: one read, one report.
    const Case cases[] = {
        {"accepted at last", [](Drive& d) { d.seek_refusals = 99998; }, 2, {}, 1},
        {"seek never accepted", [](Drive& d) { d.seek_refusals = 99999; }, 0xFFFFFFFF, {{0x44, 0x0B}}, 0},
        {"seek failed", [](Drive& d) { d.seek_fails = true; }, 0xFFFFFFFF, {{0x44, 0x0C}}, 0},
        {"read accepted at last", [](Drive& d) { d.read_refusals = 99998; }, 2, {}, 1},
        {"read never accepted", [](Drive& d) { d.read_refusals = 99999; }, 0xFFFFFFFF, {{0x44, 0x0C}}, 0},
        {"nine read errors", [](Drive& d) { d.read_errors = 9; }, 2, Reports(9, {0x44, 0x16}), 10},
        {"ten read errors", [](Drive& d) { d.read_errors = 10; }, 0xFFFFFFFF, ten_errors, 10},
        {"end of data", [](Drive& d) { d.read_end = true; }, 0xFFFFFFFF, {{0x44, 0x17}}, 1},
        {"done wins over failed", [](Drive& d) { d.read_done_and_fail = true; }, 2, {}, 1},
    };
    for (const Case& c : cases) {
        Cd cd;
        cd.ready(test_iso());
        c.script(cd.d);
        EXPECT_EQ(cd.sectors(2, 20), c.result) << c.name;
        EXPECT_EQ(cd.d.reports, c.reports) << c.name;
        EXPECT_EQ(cd.d.reads.size(), c.reads) << c.name;
        for (const Drive::Read& r : cd.d.reads) EXPECT_EQ(r.sector, 20u) << c.name << ": every attempt seeks again";
    }
}

TEST(BiosCdrom, CommandWait) {
    // A report of 0 means that none is expected. Otherwise exactly one pair must be reported, 0x44
    // and this code.
    struct Case { const char* name; uint32_t refusals; bool fails; uint32_t result; uint32_t report; };
    // The wait makes nine attempts to have the status command accepted: after 8 refusals the ninth
    // succeeds, after 9 it gives up with 0x1F. An accepted command that fails reports 0x20 and is
    // not answered with the status byte, although the script stored it.
    const Case cases[] = {
        {"status byte", 0, false, 0x10, 0},
        {"read at the ninth attempt", 8, false, 0x10, 0},
        {"never read", 9, false, 0xFFFFFFFF, 0x1F},
        {"command failed", 0, true, 0xFFFFFFFF, 0x20},
    };
    for (const Case& c : cases) {
        Cd cd;
        cd.ready(test_iso());
        cd.d.status = 0x10;
        cd.d.status_refusals = c.refusals;
        cd.d.status_fails = c.fails;
        EXPECT_EQ(cd.call(kWait), c.result) << c.name;
        EXPECT_EQ(cd.d.reports.size(), c.report ? 1u : 0u) << c.name;
        if (c.report && !cd.d.reports.empty()) {
            EXPECT_EQ(cd.d.reports[0], std::make_pair(0x44u, c.report)) << c.name;
        }
    }
    Cd cd;
    cd.ready(test_iso());
    cd.d.status = 0x22;
    // Makes the failure event ready before the command is sent. The command then raises the
    // completion event, so both are ready when the driver looks, and the status byte comes back
    // only if completion is tested first.
    deliver(0x8000);
    EXPECT_EQ(cd.call(kWait), 0x22u) << "done is tested before failed";
}

TEST(BiosCdrom, EventsStartUpAndClose) {
    Cd cd;
    cd.d.disc = test_iso();
    // Not done through ready(), since the start-up routine under test has to open the events
    // itself.
    cd.script_enqueue();
    cd.d.init_refusals = 3;
    cd.put(kCwd, "\\OLD");
    // Register 12 of cop0 is the status word, and its bit 0 enables interrupts. It is cleared here
    // so that finding it set afterwards proves the start-up did it.
    cd.m.cpu.cop0[12] = 0;
    EXPECT_EQ(cd.call(kStart), 1u);
    EXPECT_EQ(cd.d.calls[kEnqueue], 1u);
    EXPECT_EQ(cd.d.calls[kInit], 4u) << "until the drive answers";
    EXPECT_EQ(cd.text(kCwd), "");
    EXPECT_NE(cd.m.cpu.cop0[12] & 1, 0u) << "interrupts on";
    // Each pair is the address of the word where the driver keeps a handle and the spec that
    // handle must have been opened with.
    const std::pair<uint32_t, uint32_t> events[] = {{0x4BE4, 0x10}, {0x4BE0, 0x20}, {0x4BDC, 0x40}, {0x4BD8, 0x80}, {0x4BD4, 0x8000}};
    std::set<uint32_t> handles;
    for (auto [word, spec] : events) {
        const uint32_t h = cd.word(word), r = kEventTable + 28 * (h & 0xFFFF);
        handles.insert(h);
        EXPECT_EQ(cd.word(r), 0xF0000003u) << spec;
        EXPECT_EQ(cd.word(r + 4), 0x2000u) << spec << ": enabled";
        EXPECT_EQ(cd.word(r + 8), spec);
        EXPECT_EQ(cd.word(r + 12), 0x2000u);
        EXPECT_EQ(cd.word(r + 16), 0u);
    }
    // Five different handles, so no event was opened twice or had its handle stored in two words.
    EXPECT_EQ(handles.size(), 5u);
    EXPECT_NE(cd.word(kPtCount), 0u) << "the volume is loaded";

    EXPECT_EQ(cd.call(kCloseEvents), 0x77u) << "A0 0xA3's answer";
    EXPECT_EQ(cd.d.calls[kDequeue], 1u);
    EXPECT_EQ(cd.m.cpu.cop0[12] & 1, 0u) << "interrupts stay off";
    for (auto [word, spec] : events) EXPECT_EQ(cd.event_status(word), 0u) << spec << ": closed";

    // Constructing this machine moves the script over to it, so cd is not called again after this
    // point. Blank sectors carry no CD001, so the volume is refused, yet the current directory
    // must be cleared.
    Cd bad;
    bad.d.disc = Bytes(2048 * 20, 0);
    bad.script_enqueue();
    bad.put(kCwd, "\\OLD");
    EXPECT_EQ(bad.call(kStart), 0u) << "no volume";
    EXPECT_EQ(bad.text(kCwd), "") << "the current directory is emptied all the same";
}

// ---- The volume ----

TEST(BiosCdrom, VolumeLoadAndSignature) {
    Cd cd;
    cd.ready(test_iso());
    // A planted key shows that the zero checked after the load comes from the load itself.
    cd.set(kDirKey, 9);
    ASSERT_EQ(cd.call(kLoad), 1u);
    EXPECT_EQ(cd.word(kDirKey), 0u) << "the directory cache is emptied";
    const Bytes& iso = test_iso();
    uint32_t table, size;
    std::memcpy(&table, &iso[16 * 2048 + 140], 4);
    std::memcpy(&size, &iso[16 * 2048 + 80], 4);
    // The expected value is worked out independently from the image: the volume size XORed with
    // all 512 words of the path table's first sector.
    uint32_t signature = size;
    for (size_t i = 0; i < 512; ++i) {
        uint32_t w;
        std::memcpy(&w, &iso[table * 2048 + 4 * i], 4);
        signature ^= w;
    }
    EXPECT_EQ(cd.word(kSignature), signature);
    EXPECT_EQ(cd.word(kPtCount), 8u) << "the root, DIR and L1 to L6";
    EXPECT_EQ(cd.word(kPtCache), 1u);
    EXPECT_EQ(cd.word(kPtCache + 4), 1u) << "the root is its own parent";
    ASSERT_EQ(cd.call(kLoad), 1u);
    EXPECT_EQ(cd.word(kSignature), signature) << "the same disc, the same signature";

    Bytes other = iso;
    // Only the size changes while the path table stays the same, so the signatures must differ
    // through the size alone.
    vessik_put_le32(&other[16 * 2048 + 80], size + 1);
    cd.d.disc = other;
    ASSERT_EQ(cd.call(kLoad), 1u);
    EXPECT_NE(cd.word(kSignature), signature) << "another volume size";

    Bytes refused = iso;
    // Byte 5 is the last character of CD001, so the name becomes CD002. The planted count and key
    // must survive, because a refused disc may not disturb the cached volume.
    refused[16 * 2048 + 5] = '2';
    cd.d.disc = refused;
    cd.set(kPtCount, 0x1234);
    cd.set(kDirKey, 5);
    EXPECT_EQ(cd.call(kLoad), 0u) << "no CD001";
    EXPECT_EQ(cd.word(kPtCount), 0x1234u) << "the cache is left";
    EXPECT_EQ(cd.word(kDirKey), 5u);
    cd.d.bad_sectors = {16};
    cd.d.disc = iso;
    EXPECT_EQ(cd.call(kLoad), 0u) << "sector 16 unreadable";
}

TEST(BiosCdrom, PathTableRecords) {
    Synth s;
    s.dirs.push_back({"", 1, {}});
    // The cache keeps 32 characters of an identifier. This one is longer and must match neither
    // under its full name nor under its first 32 characters, so a cut name has to be recognisable
    // as cut. The 32-character one fills the field and still matches.
    const std::string long_id(40, 'Q');
    s.dirs.push_back({"A", 1, {}});            // L = 1: 10 bytes
    s.dirs.push_back({"BB", 1, {}});           // L = 2: 10 bytes
    s.dirs.push_back({"CCC", 1, {"F.DAT;1"}}); // L = 3: 12 bytes
    s.dirs.push_back({long_id, 1, {"G.DAT;1"}});
    s.dirs.push_back({std::string(32, 'W'), 1, {"H.DAT;1"}});
    Cd cd;
    cd.ready(s.build());
    ASSERT_EQ(cd.call(kLoad), 1u);
    EXPECT_EQ(cd.word(kPtCount), 6u);
    for (uint32_t k = 1; k <= 6; ++k) {
        EXPECT_EQ(cd.word(kPtCache + 44 * (k - 1)), k);
        // Directory sectors start at 20 and record numbers at 1, so record k lies at sector 19 +
        // k.
        EXPECT_EQ(cd.word(kPtCache + 44 * (k - 1) + 8), 19 + k) << "extent of record " << k;
    }
    EXPECT_EQ(cd.text(kPtCache + 44 * 3 + 12), "CCC");
    EXPECT_EQ(cd.word(kPtCache + 44 * 6), 0u) << "nothing written past the six records";
    // Entries 0 and 1 of a directory are its own record and its parent's, so the first file is
    // entry 2.
    EXPECT_EQ(cd.find(0, "\\CCC\\F.DAT;1"), 2u);
    EXPECT_EQ(cd.find(0, "\\" + long_id + "\\G.DAT;1"), 0xFFFFFFFFu) << "a cut identifier never matches";
    EXPECT_EQ(cd.find(0, "\\" + long_id.substr(0, 32) + "\\G.DAT;1"), 0xFFFFFFFFu);
    EXPECT_EQ(cd.find(0, "\\" + std::string(32, 'W') + "\\H.DAT;1"), 2u) << "32 characters fill the field";

    // A later, shorter identifier in the same record matches: the cache terminates it.
    Synth t;
    t.dirs.push_back({"", 1, {}});
    t.dirs.push_back({"AB", 1, {"X.DAT;1"}});
    Synth u;
    u.dirs.push_back({"", 1, {}});
    u.dirs.push_back({"ABCDEFGH", 1, {"X.DAT;1"}});
    // The long identifier is loaded first, so that its tail is still in the record when AB is
    // written over it. Without a terminator the lookup would see ABCDEFGH again.
    cd.d.disc = u.build();
    ASSERT_EQ(cd.call(kLoad), 1u);
    cd.d.disc = t.build();
    ASSERT_EQ(cd.call(kLoad), 1u);
    EXPECT_EQ(cd.find(0, "\\AB\\X.DAT;1"), 2u);

    // More than 45 records: 45 are kept; a table that runs to the sector's end stops there.
    Synth many;
    many.dirs.push_back({"", 1, {}});
    // Ids of four characters take 12 bytes, so the table is 10 + 60 * 12 = 730 bytes and fits the
    // sector with room to spare. The 45 records kept are therefore the cache's limit and not the
    // sector's.
    for (int i = 0; i < 60; ++i) many.dirs.push_back({"D" + std::to_string(100 + i), 1, {}});
    cd.d.disc = many.build();
    ASSERT_EQ(cd.call(kLoad), 1u);
    EXPECT_EQ(cd.word(kPtCount), 45u);

    // Records of 108 bytes: the root and 18 of them fit the sector, the next would cross its end.
    Synth full;
    full.dirs.push_back({"", 1, {}});
    // The root's 10 bytes and 18 records of 108 end at 1954, and a nineteenth would end at 2062,
    // past 2048. That makes 19 records with the root.
    for (int i = 0; i < 19; ++i) full.dirs.push_back({std::string(100, char('A' + i)), 1, {}});
    cd.d.disc = full.build();
    // The load before this one filled 45 records, so the twentieth still held data. The marker
    // there must survive.
    cd.set(kPtCache + 44 * 19, 0xCAFE);
    ASSERT_EQ(cd.call(kLoad), 1u);
    EXPECT_EQ(cd.word(kPtCount), 19u);
    EXPECT_EQ(cd.word(kPtCache + 44 * 19), 0xCAFEu) << "no record from beyond the sector";
}

// ---- Lookup and device operations on the test ISO ----

TEST(BiosCdrom, OpenAndRead) {
    Cd cd;
    cd.ready(test_iso());
    ASSERT_EQ(cd.call(kLoad), 1u);
    EXPECT_EQ(cd.open("\\dir\\file.dat"), 0u) << "upper-cased, \";1\" appended";
    EXPECT_EQ(cd.fd(4), 0u);
    EXPECT_EQ(cd.fd(6), 0u);
    EXPECT_EQ(cd.fd(8), 5000u);
    EXPECT_EQ(cd.fd(1), cd.word(kSignature));
    const uint32_t first = cd.fd(9);
    const Bytes want = pattern(5000, 1);
    EXPECT_EQ(std::memcmp(&test_iso()[size_t(first) * 2048], want.data(), 5000), 0);

    // Word 4 is the position. From 2048 a read of 4096 gets the remaining 5000 - 2048 = 2952
    // bytes, for which two whole sectors are fetched. The position stops at 5000, which is not a
    // multiple of 2048, so the next read is refused with error 22.
    cd.set(kFd + 16, 2048);
    EXPECT_EQ(cd.read(4096), 2952u);
    EXPECT_EQ(cd.fd(4), 5000u);
    EXPECT_EQ(cd.d.reads.back().count, 2u);
    EXPECT_EQ(std::memcmp(cd.guest(kBuffer), want.data() + 2048, 2952), 0);
    EXPECT_EQ(cd.read(2048), 0xFFFFFFFFu) << "5000 is no sector boundary";
    EXPECT_EQ(cd.fd(6), 22u);

    struct Case { uint32_t position, length, result, error; };
    // Position and length must be multiples of 2048 and the position must lie within the file.
    // 6144 is a multiple but is past 5000. 0xFFFFF800 is one too but is refused as a length, which
    // guards against taking a negative count as a huge one. A length of 0 succeeds and reads
    // nothing.
    const Case cases[] = {{0, 0, 0, 0}, {0, 100, 0xFFFFFFFF, 22}, {100, 2048, 0xFFFFFFFF, 22},
                          {6144, 2048, 0xFFFFFFFF, 22}, {0, 0xFFFFF800, 0xFFFFFFFF, 22}, {0, 2048, 2048, 0}};
    for (const Case& c : cases) {
        cd.set(kFd + 16, c.position);
        // Clears the error word, as an error left by the case before would otherwise look like
        // this case's.
        cd.set(kFd + 24, 0);
        EXPECT_EQ(cd.read(c.length), c.result) << c.position << " " << c.length;
        EXPECT_EQ(cd.fd(6), c.error) << c.position << " " << c.length;
    }

    EXPECT_EQ(cd.open("\\DIR\\FILE.DAT;1"), 0u) << "a name with its version";
    EXPECT_EQ(cd.open("\\DIR\\FILE.DA"), 0xFFFFFFFFu);
    EXPECT_EQ(cd.fd(6), 2u);
    EXPECT_EQ(cd.open("\\ABCD_123.45"), 0u) << "the usual boot file name";
    EXPECT_EQ(cd.fd(8), 2100u);
    EXPECT_EQ(cd.open("\\" + std::string(31, 'X') + ".D"), 0xFFFFFFFFu) << "35 characters and \";1\" do not fit";
    EXPECT_EQ(cd.fd(6), 2u);
    EXPECT_EQ(cd.open("\\L1\\L2\\L3\\L4\\L5\\L6\\DEEP.DAT"), 0u);
    EXPECT_EQ(cd.fd(8), 64u);

    // The open's path copy holds 35 characters and the NUL, the version text included: files that
    // exist are found up to that length and refused past it.
    Synth s;
    // With 30 characters the path is 1 + 30 + 2 = 33, and ;1 brings it to the full 35. With 31 it
    // reaches 36 and is refused.
    const std::string d30(30, 'A'), d31(31, 'B');
    s.dirs.push_back({"", 1, {}});
    s.dirs.push_back({d30, 1, {"F;1"}});
    s.dirs.push_back({d31, 1, {"F;1"}});
    cd.d.disc = s.build();
    ASSERT_EQ(cd.call(kLoad), 1u);
    // The plain lookup finds the longer path, so the refusals below come from the open's own limit
    // and not from a missing file.
    ASSERT_EQ(cd.find(0, "\\" + d31 + "\\F;1"), 2u) << "the longer one exists";
    struct Fit { std::string path; uint32_t result, error; };
    const Fit fits[] = {{"\\" + d30 + "\\F", 0, 0}, {"\\" + d30 + "\\F;1", 0, 0},
                        {"\\" + d31 + "\\F", 0xFFFFFFFF, 2}, {"\\" + d31 + "\\F;1", 0xFFFFFFFF, 2}};
    for (const Fit& f : fits) {
        EXPECT_EQ(cd.open(f.path), f.result) << f.path.size() << " characters";
        EXPECT_EQ(cd.fd(6), f.error) << f.path.size() << " characters";
    }
}

// Through the file layer, with a device record of the CD-ROM's shape installed in RAM: block
// device with direct transfers, sectors of 2048 bytes, the driver's open, read and search.
TEST(BiosCdrom, FileLayerOpenAndRead) {
    Cd cd;
    cd.ready(test_iso());
    constexpr uint32_t kRecord = 0x7D00, kFds = 0x623C, kFileError = 0x4BF0;
    // The file layer has sixteen records of 44 bytes, and the last word of each holds its own
    // number. Here the test fills them in, since no kernel start-up has run.
    for (uint32_t n = 0; n < 16; ++n) cd.set(kFds + 44 * n + 40, n);
    std::memset(cd.m.ram() + kRecord, 0, 80);
    const uint32_t none = VB_F_1FC05E6C;  // returns 0
    // Pairs of byte offset and value for the device record. The driver's open, read, first and
    // next go into offsets 20, 36, 52 and 56, and four other operation slots get a routine that
    // answers 0. Offsets not listed stay zero from the memset.
    const std::pair<uint32_t, uint32_t> words[] = {
        {0, cd.put(0x7D80, "cdrom")}, {4, 0x14}, {8, 2048}, {12, cd.put(0x7D90, "CD-ROM")}, {16, none},
        {20, kOpen}, {28, none}, {36, kRead}, {52, kFirst}, {56, kNext}, {72, none}};
    for (auto [offset, value] : words) cd.set(kRecord + offset, value);
    // Registers the record, after which the cdrom: prefix in the paths below leads to it.
    ASSERT_EQ(cd.call(VB_F_1FC045E0, {{A0, kRecord}}), 1u);
    ASSERT_EQ(cd.call(kLoad), 1u);

    const uint32_t fd = cd.call(VB_F_1FC046C0, {{A0, cd.put(0x7900, "cdrom:\\DIR\\FILE.DAT")}, {A1, 1}});
    ASSERT_EQ(fd, 0u);
    EXPECT_EQ(cd.word(kFds + 32), 5000u);
    // Sets the position to 2048, so that the read below gives the same 2952 bytes as the direct
    // test. An error now appears in the file layer's own error word as well.
    EXPECT_EQ(cd.call(VB_F_1FC04790, {{A0, fd}, {A1, 2048}, {A2, 0}}), 2048u);
    EXPECT_EQ(cd.call(VB_F_1FC04840, {{A0, fd}, {A1, kBuffer}, {A2, 4096}}), 2952u);
    EXPECT_EQ(std::memcmp(cd.guest(kBuffer), pattern(5000, 1).data() + 2048, 2952), 0);
    EXPECT_EQ(cd.call(VB_F_1FC04840, {{A0, fd}, {A1, kBuffer}, {A2, 4096}}), 0xFFFFFFFFu);
    EXPECT_EQ(cd.word(kFileError), 22u);
    EXPECT_EQ(cd.call(VB_F_1FC046C0, {{A0, cd.put(0x7900, "cdrom:\\DIR\\NONE.DAT")}, {A1, 1}}), 0xFFFFFFFFu);
    EXPECT_EQ(cd.word(kFileError), 2u);

    EXPECT_NE(cd.call(VB_F_1FC03F00, {{A0, cd.put(0x7900, "cdrom:\\A*")}, {A1, kEntry}}), 0u);
    EXPECT_EQ(cd.text(kEntry), "ABCD_123.45;1");
    EXPECT_NE(cd.call(VB_F_1FC03FB0, {{A0, kEntry}}), 0u);
    EXPECT_EQ(cd.text(kEntry), "AONE.DAT;1");
}

TEST(BiosCdrom, DiscChangeAndStatusBit) {
    Cd cd;
    cd.ready(test_iso());
    ASSERT_EQ(cd.call(kLoad), 1u);
    ASSERT_EQ(cd.open("\\DIR\\FILE.DAT"), 0u);
    // Another disc holding a file of the same name.
    Bytes other = disc_fixtures::iso_from_files({{"DIR/FILE.DAT", pattern(5000, 9)}}, "OTHER");
    // The status byte stays 0 here, so error 16 cannot come from bit 0x10: the driver has to
    // notice the exchange from the disc's own contents.
    cd.d.disc = other;
    EXPECT_EQ(cd.read(2048), 0xFFFFFFFFu);
    EXPECT_EQ(cd.fd(6), 16u);
    cd.d.status = 0x10;
    ASSERT_EQ(cd.open("\\DIR\\FILE.DAT"), 0u) << "status bit 0x10 reloads the volume";
    EXPECT_EQ(cd.fd(1), cd.word(kSignature));
    EXPECT_EQ(cd.read(2048), 0xFFFFFFFFu) << "and a read with the bit set fails";
    EXPECT_EQ(cd.fd(6), 16u);
    // With the bit cleared the same file record reads normally, so the refusal before came from
    // the bit and left the open file usable.
    cd.d.status = 0;
    EXPECT_EQ(cd.read(2048), 2048u);
    cd.d.status = 0x10;
    cd.d.disc = Bytes(2048 * 20, 0);
    EXPECT_EQ(cd.open("\\DIR\\FILE.DAT"), 0xFFFFFFFFu);
    EXPECT_EQ(cd.fd(6), 16u) << "the volume did not load";
}

TEST(BiosCdrom, PathLookup) {
    Cd cd;
    cd.ready(test_iso());
    ASSERT_EQ(cd.call(kLoad), 1u);
    const uint32_t file = cd.find(0, "\\DIR\\FILE.DAT;1");
    ASSERT_NE(file, 0xFFFFFFFFu);
    EXPECT_EQ(cd.word(kLastMatch), file);
    // The count is kept to show that the second lookup is answered from the directory cache,
    // without a request to the drive.
    const size_t reads = cd.d.reads.size();
    EXPECT_NE(cd.find(0, "\\DIR\\OTHER.DAT;1"), 0xFFFFFFFFu);
    EXPECT_EQ(cd.d.reads.size(), reads) << "a second file of one directory reads no sector";
    EXPECT_EQ(cd.find(file + 1, "\\DIR\\FILE.DAT;1"), 0xFFFFFFFFu) << "entries before a0 are not tested";
    EXPECT_EQ(cd.find(0, "\\DIR\\????.DAT;1"), 0u) << "the directory's own record, named by one NUL, matches '?'";
    // Starting at entry 2 skips the directory's own record and its parent's, whose one-byte names
    // would match the question marks.
    EXPECT_EQ(cd.find(2, "\\DIR\\????.DAT;1"), file);
    EXPECT_EQ(cd.find(0, "\\DIR\\FILE.DAT;1??"), file) << "surplus question marks";
    EXPECT_EQ(cd.find(0, "\\DIR\\FILE.DAT;1X"), 0xFFFFFFFFu);
    EXPECT_EQ(cd.find(0, "\\NODIR\\FILE.DAT;1"), 0xFFFFFFFFu);

    // The path is passed in a1, and the directory is stored in upper case.
    ASSERT_EQ(cd.call(kChdir, {{A1, cd.put(0x7900, "\\dir")}}), 1u);
    EXPECT_EQ(cd.text(kCwd), "\\DIR");
    EXPECT_EQ(cd.find(0, "FILE.DAT;1"), file) << "relative to the current directory";
    // Emptied again, so that the bounds checks below start without a current directory.
    cd.call(kChdir, {{A1, cd.put(0x7900, "")}});

    // Bounds: the path buffer, a level, the search pattern and the saved registers stay whole.
    const std::string level43(43, 'Z'), level44(44, 'Z');
    // The pattern area begins right after the 128-byte path buffer, so this marker catches the
    // first word written past its end.
    cd.set(kPattern, 0x11223344);
    EXPECT_EQ(cd.find(0, "\\" + level43 + "\\F"), 0xFFFFFFFFu);
    EXPECT_EQ(cd.find(0, "\\" + level44 + "\\F"), 0xFFFFFFFFu);
    const std::string name = "FILE.DAT;1";  // surplus question marks match: a level of 43 is found
    // The question marks pad the name to exactly 43 and 44 characters. Since surplus ones match,
    // the difference between the two results comes from the length limit for a level alone.
    EXPECT_EQ(cd.find(0, "\\DIR\\" + name + std::string(43 - name.size(), '?')), file);
    EXPECT_EQ(cd.find(0, "\\DIR\\" + name + std::string(44 - name.size(), '?')), 0xFFFFFFFFu) << "one of 44 is not";
    EXPECT_EQ(cd.find(0, "\\" + std::string(126, 'Y')), 0xFFFFFFFFu) << "127 characters fit";
    EXPECT_EQ(cd.text(0x520C).size(), 127u);
    EXPECT_EQ(cd.find(0, "\\" + std::string(200, 'Y')), 0xFFFFFFFFu);
    EXPECT_EQ(cd.word(kPattern), 0x11223344u) << "nothing past the path buffer";
    cd.set(kCwd, 0);
    // 127 characters of directory, a separator and one letter make 129, more than the 127 that
    // fit, so the lookup must fail and not cut the path.
    cd.put(kCwd, std::string(127, 'C'));
    EXPECT_EQ(cd.find(0, "F"), 0xFFFFFFFFu) << "current directory, separator and path do not fit";
    EXPECT_EQ(cd.word(kPattern), 0x11223344u);
    ASSERT_EQ(cd.call(kChdir, {{A1, cd.put(0x7900, std::string(200, 'c'))}}), 1u);
    EXPECT_EQ(cd.text(kCwd), std::string(127, 'C')) << "the current directory is cut at 127";
    EXPECT_EQ(cd.word(0x5EBC) & 0xFF, 0u) << "nothing past its 128 bytes";
}

TEST(BiosCdrom, DirectoryLevelsAndCacheLimits) {
    // Eight levels of existing directories fail; seven succeed.
    Synth s;
    s.dirs.push_back({"", 1, {}});
    // Each directory's parent is the one before it, which forms a single chain. D2 is path-table
    // record 2, D3 is record 3 and so on, so k - 1 is the right parent number.
    for (uint32_t k = 2; k <= 9; ++k) s.dirs.push_back({"D" + std::to_string(k), k - 1, {"F.DAT;1"}});
    Cd cd;
    cd.ready(s.build());
    ASSERT_EQ(cd.call(kLoad), 1u);
    std::string path;
    for (uint32_t k = 2; k <= 8; ++k) path += "\\D" + std::to_string(k);
    EXPECT_EQ(cd.find(0, path + "\\F.DAT;1"), 2u) << "seven levels";
    EXPECT_EQ(cd.find(0, path + "\\D9\\F.DAT;1"), 0xFFFFFFFFu) << "eight levels";

    // Names: up to 15 characters are kept whole, a longer one is cut and never matches; 40
    // entries of the first sector only.
    Synth n;
    n.dirs.push_back({"", 1, {}});
    std::vector<std::string> names = {"ABCD_123.45;1", "FIFTEEN_CHAR;12", "SIXTEEN_CHARS;12"};
    // Three named files take entries 2 to 4, so N100 is entry 5, N134 is entry 39 and N135 would
    // be the forty-first. More than 40 records fit the sector here, so the limit seen is the
    // cache's.
    for (int i = 0; i < 50; ++i) names.push_back("N" + std::to_string(100 + i) + ";1");
    n.dirs.push_back({"MANY", 1, names});
    cd.d.disc = n.build();
    ASSERT_EQ(cd.call(kLoad), 1u);
    EXPECT_EQ(cd.find(0, "\\MANY\\ABCD_123.45;1"), 2u);
    EXPECT_EQ(cd.find(0, "\\MANY\\FIFTEEN_CHAR;12"), 3u);
    EXPECT_EQ(cd.find(0, "\\MANY\\SIXTEEN_CHARS;12"), 0xFFFFFFFFu) << "cut";
    EXPECT_EQ(cd.find(0, "\\MANY\\SIXTEEN_CHARS;1"), 0xFFFFFFFFu) << "cut, and no prefix matches";
    EXPECT_EQ(cd.find(0, "\\MANY\\????????????????????"), 0u) << "entry 0 matches a pattern";
    EXPECT_EQ(cd.word(kDirCount), 40u);
    EXPECT_EQ(cd.find(0, "\\MANY\\N134;1"), 39u);
    EXPECT_EQ(cd.find(0, "\\MANY\\N135;1"), 0xFFFFFFFFu) << "past 40 entries";
    EXPECT_EQ(cd.word(kDirKey), 2u);
    for (uint32_t i = 0; i < 40; ++i) {
        // Entries are 24 bytes apart but the name begins at byte 12 and may take 16, so it runs
        // over the first 4 bytes of the next entry. A name must end in a NUL, or in 0xFF in the
        // field's last byte if it was cut. Entry 39 has only 12 bytes, as the entry count follows
        // it.
        const uint8_t* e = cd.guest(kDirCache + 24 * i);
        bool ended = false;
        const int end = i == 39 ? 24 : 28;  // the last one ends before the count at 0x5670
        for (int b = 12; b < end && !ended; ++b) ended = e[b] == 0 || (b == end - 1 && e[b] == 0xFF);
        EXPECT_TRUE(ended) << "entry " << i << " keeps its name within its field";
    }

    // The last entry's name ends before the entry count, which is stored after it: 11 characters
    // are kept, a longer name is cut there, and neither a lookup nor a search finds a name that is
    // not on the disc.
    struct Last { std::string name; uint32_t found; };
    const Last lasts[] = {{"ELEVEN_CH;1", 39}, {"TWELVE_CHR;1", 0xFFFFFFFF}, {"ABCD_123.45;1", 0xFFFFFFFF}};
    for (const Last& l : lasts) {
        Synth last;
        last.dirs.push_back({"", 1, {}});
        std::vector<std::string> files;
        // With the two directory records these fill entries 0 to 38, so the file added next gets
        // entry 39, the last one the cache holds.
        for (int i = 0; i < 37; ++i) files.push_back("L" + std::to_string(100 + i) + ";1");
        files.push_back(l.name);
        last.dirs.push_back({"LAST", 1, files});
        cd.d.disc = last.build();
        ASSERT_EQ(cd.call(kLoad), 1u);
        EXPECT_EQ(cd.find(0, "\\LAST\\" + l.name), l.found) << l.name;
        EXPECT_EQ(cd.word(kDirCount), 40u) << l.name;
        EXPECT_EQ(cd.word(kDirKey), 2u) << l.name;
        std::vector<std::string> listed;
        for (uint32_t r = cd.call(kFirst, {{A0, 0x7300}, {A1, cd.put(0x7900, "\\LAST\\*")}, {A2, kEntry}}); r != 0;
             r = cd.call(kNext, {{A0, 0x7300}, {A1, kEntry}}))
            listed.push_back(cd.text(kEntry));
        std::vector<std::string> want{"\x01"};  // the parent's record; the directory's own is never listed
        // If the last name was cut it must be missing from the listing altogether, and not appear
        // in its shortened form.
        want.insert(want.end(), files.begin(), files.end() - (l.found == 39 ? 0 : 1));
        EXPECT_EQ(listed, want) << l.name << ": the last listed is " << (listed.empty() ? "" : listed.back());
    }

    // A directory sector that cannot be read fails the lookup, though the cache still holds a
    // directory with such a name.
    Synth f;
    f.dirs.push_back({"", 1, {}});
    f.dirs.push_back({"ONE", 1, {"X.DAT;1"}});
    f.dirs.push_back({"TWO", 1, {"X.DAT;1"}});
    cd.d.disc = f.build();
    ASSERT_EQ(cd.call(kLoad), 1u);
    EXPECT_EQ(cd.find(0, "\\ONE\\X.DAT;1"), 2u);
    // The root is sector 20 and ONE is 21, so 22 holds TWO's records. ONE is still cached and has
    // the same file name, so a driver that ignored the read error would find X.DAT in the wrong
    // directory.
    cd.d.bad_sectors = {22};  // TWO's directory
    EXPECT_EQ(cd.find(0, "\\TWO\\X.DAT;1"), 0xFFFFFFFFu);
    EXPECT_EQ(cd.word(kDirKey), 2u) << "the cache still names the directory it holds";
}

// Directory records come from the disc: one whose length does not hold its name, or that runs
// past the end of the sector, ends the walk there; the entries before it stay.
TEST(BiosCdrom, DirectoryRecordsCheckedAgainstTheSector) {
    Synth s;
    s.dirs.push_back({"", 1, {}});
    std::vector<std::string> files;
    // Names of 27 letters, two digits and a semicolon are 30 characters, so a record is 33 + 30 +
    // 1 = 64 bytes. Thirty of them after the first 68 bytes end at 1988, which leaves 60 bytes for
    // the altered records.
    for (int i = 0; i < 30; ++i) files.push_back(std::string(27, char('A' + i % 26)) + std::to_string(10 + i) + ";");
    s.dirs.push_back({"DIR", 1, files});  // records of 64 bytes after 68 of '.' and '..': they end at 1988
    const Bytes disc = s.build();
    constexpr size_t kDir = 21 * 2048;
    struct Case { const char* name; size_t record; uint8_t length, name_length; uint32_t count; };
    // The second case fails at the first file, so only the two directory records count. At 1988 a
    // length of 100 would end at 2088 and is refused, while 60 ends at exactly 2048 and holds 33 +
    // 27 bytes, so it counts as the thirty-third.
    const Case cases[] = {
        {"as written", 0, 0, 0, 32},
        {"name longer than its record", 68, 34, 40, 2},
        {"record past the sector", 1988, 100, 29, 32},
        {"record of the sector's last bytes", 1988, 60, 27, 33},
    };
    for (const Case& c : cases) {
        Bytes d = disc;
        if (c.length) {
            d[kDir + c.record] = c.length;
            d[kDir + c.record + 32] = c.name_length;
        }
        Cd cd;
        cd.ready(d);
        ASSERT_EQ(cd.call(kLoad), 1u) << c.name;
        // The lookup's answer does not matter: it is made to fill the directory cache, whose count
        // is then checked.
        cd.find(0, "\\DIR\\X");
        EXPECT_EQ(cd.word(kDirKey), 2u) << c.name;
        EXPECT_EQ(cd.word(kDirCount), c.count) << c.name;
    }
}

TEST(BiosCdrom, DirectorySearch) {
    Cd cd;
    cd.ready(test_iso());
    const uint32_t entry = kEntry;
    std::vector<std::string> found;
    // No load was requested before this, so the first search has to bring in the volume itself.
    uint32_t r = cd.call(kFirst, {{A0, 0x7300}, {A1, cd.put(0x7900, "\\a*")}, {A2, entry}});
    // The asterisk becomes question marks up to the pattern's 20 characters: two characters plus
    // 18. As surplus ones match, this stands for any ending.
    EXPECT_EQ(cd.text(kPattern), "\\A" + std::string(18, '?'));
    while (r != 0) {
        const std::string name = cd.text(entry);
        found.push_back(name);
        const uint32_t i = cd.word(kLastMatch);
        // The name starts 12 bytes into the cached entry, and its NUL adds one more, hence 13. The
        // result is thus nonzero for a match, and 0 can mark the end of the search.
        EXPECT_EQ(r, kDirCache + 24 * i + 13 + name.size()) << "the cache address past the name";
        EXPECT_EQ(cd.word(entry + 20), 0u);
        EXPECT_EQ(cd.word(entry + 24), cd.word(kDirCache + 24 * i + 8));
        EXPECT_EQ(cd.word(entry + 32), cd.word(kDirCache + 24 * i + 4));
        r = cd.call(kNext, {{A0, 0x7300}, {A1, entry}});
    }
    EXPECT_EQ(found, (std::vector<std::string>{"ABCD_123.45;1", "AONE.DAT;1", "ATWO.DAT;1"}));

    r = cd.call(kFirst, {{A0, 0x7300}, {A1, cd.put(0x7900, "")}, {A2, entry}});
    EXPECT_EQ(cd.text(kPattern), std::string(20, '?'));
    EXPECT_NE(r, 0u);
    EXPECT_EQ(cd.word(kLastMatch), 1u) << "entry 0 is never listed";

    // Another directory loaded between two steps ends the search.
    cd.call(kFirst, {{A0, 0x7300}, {A1, cd.put(0x7900, "\\A*")}, {A2, entry}});
    // An ordinary lookup shares the cache with the search and replaces its contents. The next step
    // must stop and not go on with entries of the wrong directory.
    cd.find(0, "\\DIR\\FILE.DAT;1");
    EXPECT_EQ(cd.call(kNext, {{A0, 0x7300}, {A1, entry}}), 0u);

    // A changed disc ends it too and keeps the old signature.
    cd.call(kFirst, {{A0, 0x7300}, {A1, cd.put(0x7900, "\\A*")}, {A2, entry}});
    const uint32_t signature = cd.word(kSignature);
    cd.d.disc = disc_fixtures::iso_from_files({{"AXE.DAT", pattern(10, 8)}}, "OTHER");
    cd.d.status = 0x10;
    EXPECT_EQ(cd.call(kNext, {{A0, 0x7300}, {A1, entry}}), 0u);
    EXPECT_EQ(cd.word(kSignature), signature);

    // Patterns: 20 characters fit, with or without an asterisk after them; more find nothing.
    cd.d.disc = test_iso();
    cd.d.status = 0;
    cd.set(0x52A4, 0xABCD);
    // A backslash and 19 letters fill the 20 characters, so nothing is left for the asterisk to
    // expand into. No such file exists, so the result is 0.
    EXPECT_EQ(cd.call(kFirst, {{A0, 0x7300}, {A1, cd.put(0x7900, "\\" + std::string(19, 'q') + "*")}, {A2, entry}}), 0u);
    EXPECT_EQ(cd.text(kPattern), "\\" + std::string(19, 'Q'));
    EXPECT_EQ(cd.call(kFirst, {{A0, 0x7300}, {A1, cd.put(0x7900, std::string(21, 'Q'))}, {A2, entry}}), 0u);
    EXPECT_EQ(cd.m.ram()[0x52A1], 0u) << "nothing past the pattern's NUL";
    cd.d.disc = Bytes(2048 * 20, 0);
    EXPECT_EQ(cd.call(kFirst, {{A0, 0x7300}, {A1, cd.put(0x7900, "\\A*")}, {A2, entry}}), 0u) << "no volume";
}

// Discs of garbled path tables and directories, and garbled paths: whatever the driver answers,
// it writes nothing outside its own areas, the sector buffer and its stack.
TEST(BiosCdrom, GarbledDiscsStayInsideTheDriversAreas) {
    // A fixed seed makes all 60 rounds the same on each run, so a failing round can be repeated.
    std::mt19937 rng(31);
    // The argument must be at least 1, as it is used as a divisor. The callers below add 1 or
    // choose a fallback to keep to that.
    auto pick = [&](uint32_t n) { return uint32_t(rng() % n); };
    const std::string alphabet = "AB?\\;1.";
    auto garbled_text = [&](uint32_t most) {
        std::string t(pick(most + 1), 'A');
        for (char& c : t) c = alphabet[pick(uint32_t(alphabet.size()))];
        return t;
    };
    for (int round = 0; round < 60; ++round) {
        Cd cd;
        Bytes disc(24 * 2048);
        for (uint8_t& b : disc) b = uint8_t(rng());
        // Only the volume name and the path table's sector are made valid, so that the load gets
        // past its first check and reaches the garbled records.
        std::memcpy(&disc[16 * 2048 + 1], "CD001", 5);
        vessik_put_le32(&disc[16 * 2048 + 140], 18);
        for (size_t p = 18 * 2048; p < 19 * 2048 - 8;) {  // path-table records, lengths anything
            const uint32_t length = pick(5) == 0 ? pick(256) : 1 + pick(40);
            disc[p] = uint8_t(length);
            // Extents run from 20 to 24. The image ends after sector 23, so some directories lie
            // past its end and read as blank.
            vessik_put_le32(&disc[p + 2], 20 + pick(5));
            disc[p + 6] = uint8_t(pick(4));
            disc[p + 7] = uint8_t(pick(2));
            for (uint32_t i = 0; i < length && p + 8 + i < disc.size(); ++i) disc[p + 8 + i] = uint8_t(alphabet[pick(3)]);
            p += 8 + length + (length & 1);
        }
        for (size_t s = 20; s < 24; ++s)  // directory records, lengths and name lengths anything
            for (size_t p = s * 2048; p < (s + 1) * 2048 - 33;) {
                const uint32_t length = pick(6) == 0 ? pick(256) : 34 + pick(30);
                disc[p] = uint8_t(length);
                // Usually the name fits its record: the bound length - 32 allows up to length - 33
                // bytes. One time in four the name length is arbitrary, and records of 33 bytes or
                // less otherwise get a name length of 0.
                disc[p + 32] = uint8_t(pick(4) == 0 ? pick(256) : pick(length > 33 ? length - 32 : 1));
                for (size_t i = p + 33; i < p + length && i < disc.size(); ++i) disc[i] = uint8_t(alphabet[pick(3)]);
                // A zero length moves on by one byte, or the loop would not end.
                p += length ? length : 1;
            }
        cd.ready(disc);
        std::vector<std::string> texts;
        for (int i = 0; i < 8; ++i) texts.push_back(pick(3) == 0 ? garbled_text(200) : "\\" + garbled_text(40));
        // Taken after the events were opened, so that only the calls below are compared. Their
        // results are not checked, since any answer is acceptable as long as memory outside the
        // ranges stays the same.
        const Bytes before(cd.m.ram(), cd.m.ram() + 0x200000);
        cd.call(kLoad);
        for (int i = 0; i < 4; ++i) cd.find(pick(3), texts[i]);
        cd.call(kChdir, {{A1, cd.put(0x7900, texts[4])}});
        cd.find(0, texts[5]);
        cd.call(kFirst, {{A0, 0x7300}, {A1, cd.put(0x7900, texts[6] + "*")}, {A2, kEntry}});
        cd.call(kNext, {{A0, 0x7300}, {A1, kEntry}});
        cd.open(texts[7]);
        const uint8_t* after = cd.m.ram();
        // Ranges are half-open offsets in RAM. A scripted read writes to whatever address the
        // driver passes, so a wrong destination shows up here too.
        const std::pair<uint32_t, uint32_t> allowed[] = {
            {0x520C, 0x5EBC},                       // the driver's tables, texts and current directory
            {kSectorBuf, kSectorBuf + 2048},        // the sector buffer
            {kEventTable, kEventTable + 28 * 16},   // the events' states
            {kFd, kFd + 44}, {kEntry, kEntry + 36}, // the caller's records
            {0x7800, 0x7A00},                       // the texts this test passes
            {0x1FE000, 0x1FFF00},                   // the stack
        };
        for (uint32_t a = 0; a < 0x200000; ++a) {
            if (before[a] == after[a]) continue;
            bool ok = false;
            for (auto [lo, hi] : allowed) ok |= a >= lo && a < hi;
            ASSERT_TRUE(ok) << "round " << round << ": byte 0x" << std::hex << a << " changed";
        }
    }
}

// ---- Small routines ----

TEST(BiosCdrom, AppendAndInterruptGlue) {
    Cd cd;
    cd.put(0x7A00, "AB");
    cd.put(0x7B00, "CDE");
    // Both pointers are left moved: a0 at 0x7A00 + 5, on the new NUL, and a1 at 0x7B00 + 4, one
    // past the source's NUL.
    EXPECT_EQ(cd.call(kAppend, {{A0, 0x7A00}, {A1, 0x7B00}}), 0u);
    EXPECT_EQ(cd.text(0x7A00), "ABCDE");
    EXPECT_EQ(cd.m.cpu.gpr[A0], 0x7A05u) << "on the new terminator";
    EXPECT_EQ(cd.m.cpu.gpr[A1], 0x7B04u) << "past the source's";

    // The second pass must make the same two requests with the same answers, so registering again
    // is not refused or cut short.
    for (int pass = 0; pass < 2; ++pass) EXPECT_EQ(cd.call(kRegister), 0x5EBDu) << "the second registration's answer";
    const std::array<uint32_t, 3> add1{2, 0, 0x5ECC}, add2{2, 0, 0x5EBC};
    EXPECT_EQ(cd.d.c0, (std::vector<std::array<uint32_t, 3>>{add1, add2, add1, add2}));
    const uint32_t records[][4] = {{0x5ECC, 0, 0xA14, 0xA8C}, {0x5EBC, 0, 0xA50, 0x978}};
    for (const auto& r : records)
        for (int w = 0; w < 3; ++w) EXPECT_EQ(cd.word(r[0] + 4 * w), r[1 + w]) << std::hex << r[0] << " " << w;
    cd.d.c0.clear();
    EXPECT_EQ(cd.call(kRemove), 0x5EBDu);
    const std::array<uint32_t, 3> remove1{3, 0, 0x5ECC}, remove2{3, 0, 0x5EBC};
    EXPECT_EQ(cd.d.c0, (std::vector<std::array<uint32_t, 3>>{remove1, remove2}));
    EXPECT_EQ(cd.word(0x5ED0), 0xA14u) << "the records stay";

    // The routine returns the value the word held before: the first call finds 0 and stores 1, the
    // second finds that 1.
    EXPECT_EQ(cd.call(kEnable, {{A0, 1}, {A1, 1}}), 0u);
    EXPECT_EQ(cd.word(0x5EE0), 1u);
    EXPECT_EQ(cd.call(kEnable, {{A0, 1}, {A1, 7}}), 1u);

    cd.m.ram()[0x5EF1] = 0x12;
    cd.m.ram()[0x5EF0] = 0x9A;
    EXPECT_EQ(cd.call(kPair, {{A0, 0x7C00}, {A1, 0x7C01}}), 0x9Au);
    EXPECT_EQ(cd.m.ram()[0x7C00], 0x12);
    EXPECT_EQ(cd.m.ram()[0x7C01], 0x9A);
    // With both pointers aimed at one byte, the value left there shows the order of the two
    // stores.
    EXPECT_EQ(cd.call(kPair, {{A0, 0x7C02}, {A1, 0x7C02}}), 0x9Au);
    EXPECT_EQ(cd.m.ram()[0x7C02], 0x9A) << "the second byte lands last";
}

// ---- With the drive ----

// The whole road on the runtime's CD-ROM drive, DMA channel 3 and interrupt delivery, after the
// boot's set-up: the ROM start-up (events, the kernel driver's initialisation, the volume), the
// sector read through the hand-written read-job wait, and open and read on the test ISO.
TEST(BiosCdromDrive, StartUpSectorsOpenAndReadOnTheTestIso) {
    TempDir dir("vessik-bios-cd");
    const std::string iso = disc_fixtures::write_bytes(dir / "test.iso", test_iso()).string();
    // A bare machine and no Cd, so the hook is not installed and the kernel's own drive services
    // run against the emulated drive.
    Machine m;
    bios_test::boot_set_up(m);
    dma_init();
    cdrom_set_speed(1);
    cdrom_init(iso.c_str());
    ASSERT_EQ(cdrom_has_disc(), 1);
    auto call = [&](uint32_t entry, const Regs& regs = {}) { return bios_test::dispatch_call(m, entry, regs); };

    ASSERT_EQ(call(kStart), 1u) << "the volume loaded";
    EXPECT_EQ(m.ram_word(kPtCount), 8u);
    // The counters are global and already include the start-up's reads, so the sector read is
    // measured as a change from this copy.
    const PsxVesbiosReadJobs before = g_psx_vesbios_read_jobs;
    EXPECT_EQ(call(kSectors, {{A0, 16}, {A1, 16}, {A2, kBuffer}}), 16u);
    EXPECT_EQ(std::memcmp(m.ram() + (kBuffer & 0x1FFFFF), &test_iso()[16 * 2048], 16 * 2048), 0) << "sectors 16 to 31";
    EXPECT_GT(g_psx_vesbios_read_jobs.idle_waits, before.idle_waits);
    EXPECT_EQ(g_psx_vesbios_read_jobs.failed, before.failed);

    std::memset(m.ram() + kFd, 0, 44);
    m.set_ram_bytes(0x7800, "\\DIR\\FILE.DAT");
    ASSERT_EQ(call(kOpen, {{A0, kFd}, {A1, 0x7800}, {A2, 1}}), 0u);
    m.set_ram_word(kFd + 16, 2048);
    EXPECT_EQ(call(kRead, {{A0, kFd}, {A1, kBuffer}, {A2, 4096}}), 2952u);
    EXPECT_EQ(std::memcmp(m.ram() + (kBuffer & 0x1FFFFF), pattern(5000, 1).data() + 2048, 2952), 0);
    EXPECT_EQ(call(kRead, {{A0, kFd}, {A1, kBuffer}, {A2, 4096}}), 0xFFFFFFFFu);
    EXPECT_EQ(m.ram_word(kFd + 24), 22u);

    // Through the file layer, with the devices the file-system start-up adds.
    call(VB_F_1FC04080, {{A0, 0}});
    m.set_ram_bytes(0x7900, "cdrom:\\DIR\\FILE.DAT");
    // The comparison is unsigned, so the failure value 0xFFFFFFFF is caught by the limit of 16 as
    // well.
    const uint32_t fd = call(VB_F_1FC046C0, {{A0, 0x7900}, {A1, 1}});
    ASSERT_LT(fd, 16u) << m.ram_word(0x4BF0);
    EXPECT_EQ(call(VB_F_1FC04790, {{A0, fd}, {A1, 2048}, {A2, 0}}), 2048u);
    EXPECT_EQ(call(VB_F_1FC04840, {{A0, fd}, {A1, kBuffer}, {A2, 4096}}), 2952u);
    EXPECT_EQ(call(VB_F_1FC04840, {{A0, fd}, {A1, kBuffer}, {A2, 4096}}), 0xFFFFFFFFu);
    EXPECT_EQ(m.ram_word(0x4BF0), 22u);

    // Another disc with a file of the same name: the open file is refused.
    const std::string other = disc_fixtures::write_bytes(
        dir / "other.iso", disc_fixtures::iso_from_files({{"DIR/FILE.DAT", pattern(5000, 9)}}, "OTHER")).string();
    // The disc is exchanged while fd is still open. Setting the position still works below, as the
    // first call to notice is the read, with error 16.
    cdrom_init(other.c_str());
    EXPECT_EQ(call(VB_F_1FC04790, {{A0, fd}, {A1, 0}, {A2, 0}}), 0u);
    EXPECT_EQ(call(VB_F_1FC04840, {{A0, fd}, {A1, kBuffer}, {A2, 2048}}), 0xFFFFFFFFu);
    EXPECT_EQ(m.ram_word(0x4BF0), 16u);
    // The old descriptor was not closed, so this is a second open of the same path. The data
    // compared afterwards has seed 9 and can only come from the new disc.
    const uint32_t again = call(VB_F_1FC046C0, {{A0, 0x7900}, {A1, 1}});
    ASSERT_LT(again, 16u) << "opened anew on the new disc";
    EXPECT_EQ(call(VB_F_1FC04840, {{A0, again}, {A1, kBuffer}, {A2, 2048}}), 2048u);
    EXPECT_EQ(std::memcmp(m.ram() + (kBuffer & 0x1FFFFF), pattern(5000, 9).data(), 2048), 0);
    cdrom_init("");
}

}  // namespace
