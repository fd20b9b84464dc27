// A game module answers the guest's CD-ROM read from its resident pack: the module's plugin prepares
// a pack of one file of the session's disc when the plan activates it, and its entry hook at the
// guest loader's per-sector wait (tests/guest/programs/resident_read.c) hands the drive each sector
// the loader is about to read. The guest, run by the interpreter on the real bus with the disc in
// the drive, receives the file's bytes, sooner than the drive would have read them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "runtime/core/bios_active.h"
#include "runtime/core/dispatcher.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/memory.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/devices/cdrom.h"
#include "runtime/devices/device_boot.h"
#include "runtime/mods/mod_activation.h"
#include "runtime/mods/mod_registry.h"
#include "runtime/mods/mod_resident.h"
#include "runtime/mods/mod_runtime.h"
#include "tests/disc_fixtures/disc_fixtures.h"
#include "tests/guest/guest_machine.h"
#include "tests/memory/bios_image.h"
#include "tests/support/switches.h"
#include "tests/support/test_files.h"

namespace {

using disc_fixtures::Bytes;

constexpr uint32_t kJob = 0x80100000, kOut = 0x80110000;
constexpr uint32_t kSectors = 6;

// The test module: its pack, and what its hook offered the drive.
struct Module {
    const PSXResidentPack* pack = nullptr;
    int offered = 0, served = 0;
} g_module;

std::vector<PSXResidentFileSpec> g_files = {{"LEVEL.BIN", 0, nullptr}};

void module_activation() {
    PSXResidentSpec spec{};
    spec.struct_size = sizeof spec;
    spec.title = "resident-read";
    spec.format = "level.v1";
    spec.files = g_files.data();
    spec.file_count = uint32_t(g_files.size());
    g_module.pack = psx_resident_prepare(&spec);
}

// At the loader's wait for the sector at a0: the held bytes of that sector, when the pack has them.
void module_await_sector(CPUState* cpu, uint32_t) {
    const uint32_t lba = cpu->gpr[4];
    uint32_t file = 0;
    const uint8_t* data = psx_resident_find_lba(g_module.pack, lba, 2048, &file);
    if (!data) return;
    ++g_module.offered;
    g_module.served += psx_resident_record("sector", int32_t(file), lba, 2048, psx_mod_resident_cd_sector(lba, data));
}

// Test programs bring no BIOS: one whose call is the dispatcher's own, so that the loader's call of
// await_sector reaches the dispatcher's RAM path, where entry hooks run.
uintptr_t dispatch_through_ram(CPUState* c, uint32_t pc, uint32_t return_pc) {
    psx_dispatch_impl(c, pc, return_pc);
    return 0;
}
const PsxBiosBackend kBios = {nullptr, nullptr, dispatch_through_ram, nullptr, 0, 0, nullptr, 0, 0};

Bytes level_bytes() {
    Bytes b(kSectors * 2048 + 300);
    for (size_t i = 0; i < b.size(); ++i) b[i] = uint8_t(i * 13 + (i >> 11) * 5 + 1);
    return b;
}

// A machine with the disc in the drive and the test program loaded; the module's plugin is
// registered once for the process, and a test's plan activates it or leaves it out.
class ResidentRead : public ::testing::Test {
protected:
    void SetUp() override {
        g_module = {};
        set_switch("PSX_RESIDENT_CACHE", (dir / "cache").c_str());
        saved_bios = psx_bios_active;
        psx_bios_active = &kBios;
    }
    void TearDown() override {
        std::string e;
        VessikV4::mod_runtime_initialize(dir / "empty-mods", "", 0, {}, &e);
        mod_runtime_activate_plugins();
        cdrom_init("");
        psx_bios_active = saved_bios;
        set_switch("PSX_RESIDENT_CACHE", nullptr);
    }

    // A fresh machine with the disc (raw sectors, or 2048-byte ones) in a single-speed drive, and the
    // program loaded; gives await_sector's address.
    uint32_t boot(bool raw_image) {
        const Bytes cooked = disc_fixtures::iso_from_files({{"LEVEL.BIN", level_bytes()}}, "RESIDENT");
        disc = raw_image ? disc_fixtures::write_bytes(dir / "disc.bin",
                                                      disc_fixtures::wrap_raw(cooked, disc_fixtures::RawMode::mode2_form1))
                         : disc_fixtures::write_bytes(dir / "disc.iso", cooked);
        write_test_bios(dir / "bios.bin", PSX_BIOS_ROM_SIZE);
        memory_init((dir / "bios.bin").c_str());
        psx_cycles_set_devices(nullptr);
        psx_cycles_reset_for_boot();
        interrupts_init();
        cdrom_set_speed(1);
        cdrom_init(disc.c_str());
        machine = std::make_unique<guest_test::GuestMachine>();
        EXPECT_TRUE(machine->load_file(GUEST_RESIDENT_READ_BIN));
        return machine->run(guest_test::kGuestLoadAddress, 0);
    }

    // The module's package enabled in the mods folder, its plan committed and activated.
    void activate_module(uint32_t await_sector) {
        static const bool registered = [&] {
            psx_mod_register_activation_plugin("test.resident", module_activation);
            psx_mod_register_function_entry_plugin("test.resident", await_sector, module_await_sector);
            return true;
        }();
        (void)registered;
        dir.write("mods/installed/resident/1.0.0/manifest.toml",
                  "format_version = 14\nid = \"resident\"\nversion = \"1.0.0\"\nname = \"Resident\"\n"
                  "[[target]]\ngame_id = \"G\"\n[[feature]]\nid = \"f\"\nname = \"F\"\ndefault_enabled = true\n"
                  "[[plugin]]\nfeature = \"f\"\nid = \"test.resident\"\n");
        dir.write("mods/state.toml", "format_version = 2\n[[package]]\nid = \"resident\"\nenabled = true\n");
        std::string e;
        ASSERT_TRUE(VessikV4::mod_runtime_initialize(dir / "mods", "G", 0, disc, &e)) << e;
        ASSERT_TRUE(VessikV4::mod_runtime_commit(disc, &e, true)) << e;
        mod_runtime_activate_plugins();
        ASSERT_NE(g_module.pack, nullptr) << "the module prepared its pack";
    }

    // The loader's read of the whole file: its answer, the bytes it took and the guest cycles spent.
    struct Read {
        uint32_t answer = 0;
        Bytes bytes;
        uint64_t cycles = 0;
    };
    Read read_level(uint32_t lba) {
        machine->write_word(kJob, lba);
        machine->write_word(kJob + 4, kSectors);
        machine->write_word(kJob + 8, kOut);
        Read r;
        const uint64_t start = psx_get_cycle_count();
        r.answer = machine->run(guest_test::kGuestLoadAddress, kJob);
        r.cycles = psx_get_cycle_count() - start;
        for (uint32_t i = 0; i < kSectors * 2048; i += 4) {
            const uint32_t w = machine->read_word(kOut + i);
            for (int b = 0; b < 4; ++b) r.bytes.push_back(uint8_t(w >> (8 * b)));
        }
        return r;
    }

    TempDir dir{"resident-read"};
    std::filesystem::path disc;
    std::unique_ptr<guest_test::GuestMachine> machine;
    const PsxBiosBackend* saved_bios = nullptr;
};

using ChoicesKept = ResidentRead;

// Item 6 of the choices that must act: a module's pack answers the guest's read, on a disc of raw
// sectors and on one of 2048-byte sectors alike, and the guest gets the file's bytes sooner than the
// drive would have read them.
TEST_F(ChoicesKept, Item6_AModulesResidentPackAnswersTheGuestsCdRead) {
    const Bytes level = level_bytes();
    const Bytes expected(level.begin(), level.begin() + kSectors * 2048);
    for (const bool raw_image : {true, false}) {
        SCOPED_TRACE(raw_image ? "raw image" : "2048-byte image");
        // The drive alone, for the time it takes; then the same read with the module.
        boot(raw_image);
        const uint32_t lba = 24;
        const Read drive = read_level(lba);
        ASSERT_EQ(drive.answer, kSectors);
        ASSERT_EQ(drive.bytes, expected);

        g_module = {};
        activate_module(boot(raw_image));
        ASSERT_EQ(psx_resident_file_lba(g_module.pack, 0), lba) << "the file the program reads";
        const Read resident = read_level(lba);
        EXPECT_EQ(resident.answer, kSectors);
        EXPECT_EQ(resident.bytes, expected);
        EXPECT_EQ(g_module.offered, int(kSectors));
        EXPECT_EQ(g_module.served, int(kSectors)) << "the drive took every sector the module held";
        EXPECT_LT(resident.cycles, drive.cycles * 2 / 3) << "sooner than the drive reads them";

        std::string e;
        VessikV4::mod_runtime_initialize(dir / "empty-mods", "", 0, {}, &e);
        mod_runtime_activate_plugins();
    }
}

}  // namespace
