// The BIOS profile reader: keys, defaults, image lookup by model token and the refusal texts.
#include "runtime/config/bios_profile.h"

#include <gtest/gtest.h>

#include "tests/game_config/config_fixture.h"

namespace fs = std::filesystem;
using namespace VessikV4;
using config_test::error_of;
using config_test::TempProject;

namespace {

// Writes BIOS profiles as TOML into a temporary project and checks the BiosProfile that
// load_bios_config returns or the error it throws. k_program and profile() produce a small
// accepted profile, and the tests replace or append one part at a time, so a result can be traced
// to that part. Addresses and sizes are hex strings, while counts and register numbers are plain
// integers. Relative paths are expected below the TempProject folder, which carries the marker
// that makes it the project root.
const std::string k_program = "name = 'VesBIOS'\nrom = 'bios/scph1001.bin'\nload_address = 'BFC00000'\n"
                              "text_size = '80000'\n";

// The [recompiler] body comes last, so its argument can go on to open subtables such as
// [recompiler.address_model], and a caller can append a new top-level table to the returned text.
std::string profile(const std::string& program = k_program, const std::string& recompiler = "seeds = 'seeds.toml'\n",
                    const std::string& extra = "") {
    return "[program]\n" + program + extra + "\n[recompiler]\n" + recompiler;
}

} // namespace

TEST(BiosProfile, DefaultsAndKeys) {
    TempProject dir;
    dir.write("bios/scph1001.bin", "rom");
    BiosProfile p = load_bios_config(dir.write("bios.toml", profile()));
    EXPECT_EQ(p.config_path, dir.root() / "bios.toml");
    EXPECT_EQ(p.project_root, dir.root());
    EXPECT_EQ(p.name, "VesBIOS");
    EXPECT_TRUE(p.id.empty());
    EXPECT_EQ(p.image_path, dir.root() / "bios/scph1001.bin");
    // The profile gives no entry_pc, so the entry point falls back to load_address.
    EXPECT_EQ(p.entry_pc, 0xBFC00000u);
    EXPECT_EQ(p.text_size, 0x80000u);
    EXPECT_TRUE(p.image_sha256.empty());
    EXPECT_FALSE(p.redistributable);
    EXPECT_EQ(p.seeds_path, dir.root() / "seeds.toml");
    EXPECT_EQ(p.out_dir, dir.root() / "generated");
    EXPECT_TRUE(p.strict);
    // With no out_stem key, the stem is the image's file name without its extension:
    // bios/scph1001.bin gives scph1001.
    EXPECT_EQ(p.out_stem, "scph1001");
    EXPECT_TRUE(p.bios_vectors.empty() && p.bios_aliases.empty() && p.copies.empty() && p.install_slots.empty());
    EXPECT_EQ(p.shell_entry_phys, 0u);

    // Plain keys stand before the first [[...]] header because TOML assigns a key to the last
    // header above it; out_stem placed further down would land in a vector or slot entry.
    const std::string full_recompiler =
        "seeds = 'seeds.toml'\nout_dir = '/out'\nstrict = false\nout_stem = 'vb'\n"
        "[[recompiler.bios_vectors]]\nram_addr = 'A0'\nindex_reg = 9\ntable_rom_addr = 'BFC10000'\ntable_count = 192\n"
        "[[recompiler.bios_vectors]]\nram_addr = 'B0'\nindex_reg = 9\ntable_rom_addr = 'BFC10400'\ntable_count = 96\n"
        "table_ram_addr = '874'\n"
        "[[recompiler.bios_aliases]]\nram_addr = '80001000'\ntarget_key = 'BFC01000'\n"
        "[recompiler.address_model]\nnormalize_mask = '1FFFFFFF'\n"
        "[[recompiler.address_model.copy]]\nname = 'kernel'\nrom_lo = 'BFC10000'\nrom_hi = 'BFC18000'\n"
        "ram_lo = '500'\nruntime_base = '80000500'\ndispatch_key = 'ram'\nkernel_bless = true\n"
        "[[recompiler.address_model.copy]]\nname = 'rom'\nrom_lo = '0'\nrom_hi = '1'\nram_lo = '2'\n"
        "runtime_base = '3'\ndispatch_key = 'rom'\n"
        "[[recompiler.install_slots]]\nram_addr = '80001000'\n"
        "[[recompiler.install_slots]]\nram_addr = '80002000'\nlen = '20'\nresume = 'none'\n"
        "[recompiler.runtime_exports]\nshell_entry_phys = '30000'\ndeliver_event_ret = '1234'\n";
    // [game] is accepted in place of [program], and the image's hash and redistributable flag come
    // from its [game.image] subtable. Neither a.rom nor b.exe is written.
    p = load_bios_config(dir.write("full.toml",
                                   "[game]\nname = 'G'\nid = 'x'\nrom = 'a.rom'\nexe = 'b.exe'\nload_address = '0'\n"
                                   "entry_pc = '4'\ntext_size = '8'\n[game.image]\nsha256 = 'abc'\n"
                                   "redistributable = true\n[recompiler]\n" +
                                       full_recompiler));
    EXPECT_EQ(p.image_path, dir.root() / "a.rom") << "rom wins over exe; a missing image is kept";
    EXPECT_EQ(p.entry_pc, 4u);
    EXPECT_EQ(p.image_sha256, "abc");
    EXPECT_TRUE(p.redistributable);
    EXPECT_EQ(p.out_dir, fs::path("/out"));
    EXPECT_FALSE(p.strict);
    EXPECT_EQ(p.out_stem, "vb");
    ASSERT_EQ(p.bios_vectors.size(), 2u);
    EXPECT_EQ(p.bios_vectors[0].table_count, 192);
    // Only the second vector gives table_ram_addr, so the first reads 0.
    EXPECT_EQ(p.bios_vectors[0].table_ram_addr, 0u);
    EXPECT_EQ(p.bios_vectors[1].table_ram_addr, 0x874u);
    ASSERT_EQ(p.bios_aliases.size(), 1u);
    EXPECT_EQ(p.bios_aliases[0].target_key, 0xBFC01000u);
    ASSERT_EQ(p.copies.size(), 2u);
    EXPECT_TRUE(p.copies[0].dispatch_ram && p.copies[0].kernel_bless);
    // The second copy has dispatch_key 'rom' and no kernel_bless key, so both flags are false.
    EXPECT_FALSE(p.copies[1].dispatch_ram || p.copies[1].kernel_bless);
    ASSERT_EQ(p.install_slots.size(), 2u);
    // The first slot gives only its address and gets the defaults, 16 bytes and jalr. The second
    // gives len as hex, so '20' means 32 bytes.
    EXPECT_EQ(p.install_slots[0].len, 16u);
    EXPECT_EQ(p.install_slots[0].resume, BiosInstallSlot::k_resume_jalr);
    EXPECT_EQ(p.install_slots[1].len, 0x20u);
    EXPECT_EQ(p.install_slots[1].resume, BiosInstallSlot::k_resume_none);
    EXPECT_EQ(p.shell_entry_phys, 0x30000u);
    EXPECT_EQ(p.deliver_event_ret, 0x1234u);
}

TEST(BiosProfile, ImageFoundByModelToken) {
    TempProject dir;
    // Neither file has the exact name the profile asks for. The first adds a prefix and differs in
    // case; the second also sits one folder deeper and has another extension. Both are matched by
    // the model token, such as scph1001, without regard to case.
    const fs::path beside = dir.write("images/my-SCPH1001.BIN", "rom");
    const fs::path below = dir.write("images/bios/Scph5501.rom", "rom");
    auto image_for = [&](const std::string& rom) {
        return load_bios_config(dir.write("p.toml", profile("name = 'B'\nrom = '" + rom +
                                                            "'\nload_address = '0'\ntext_size = '4'\n")))
            .image_path;
    };
    EXPECT_EQ(image_for("images/scph1001.bin"), beside);
    EXPECT_EQ(image_for("images/SCPH5501.BIN"), below);
    // When no file carries the token, the path is returned as configured instead of raising an
    // error.
    EXPECT_EQ(image_for("images/scph7001.bin"), dir.root() / "images/scph7001.bin");
}

TEST(BiosProfile, RefusalTexts) {
    struct Case {
        std::string text;
        std::string error; // "$F": the profile's absolute path
    };
    const std::string runtime_refusal =
        "$F: a BIOS profile has no [runtime] block — it describes an image, not a preference. Runtime options belong "
        "in game.toml / settings.toml. (The BIOS-dependent HLE gating is expressed by [recompiler.runtime_exports]: "
        "shell_entry_phys enables the boot-skip, deliver_event_ret enables the kernel-call HLE tier.)";
    // dispatch_key is left out so that the row using this text can append a wrong one. That row
    // has no normalize_mask either and still reaches the dispatch_key check, so the mask may be
    // omitted.
    const std::string copy = "[[recompiler.address_model.copy]]\nname = 'k'\nrom_lo = '0'\nrom_hi = '0'\n"
                             "ram_lo = '0'\nruntime_base = '0'\n";
    // Most rows break one thing in an accepted profile. 'RAM' and 'JALR' are refused, so these
    // keywords must be in lower case. A value that isn't hex is reported by its field name without
    // the file path, unlike the structural faults, which begin with the path.
    const Case cases[] = {
        {profile() + "[runtime]\nfast_boot = true\n", runtime_refusal},
        {"[other]\nname = 'x'\n", "$F: missing [program] (or [game]) block"},
        {profile("name = 'B'\nload_address = '0'\ntext_size = '4'\n"), "$F: [program] missing 'rom' or 'exe' field"},
        {"[program]\n" + k_program, "$F: missing [recompiler] block"},
        {profile(k_program, "strict = true\n"), "$F: [recompiler] missing 'seeds' field"},
        {profile(k_program, "seeds = 's'\n[recompiler.address_model]\nnormalize_mask = 'FFFFFFFF'\n"),
         "$F: address_model.normalize_mask must be 0x1FFFFFFF"},
        {profile(k_program, "seeds = 's'\n" + copy + "dispatch_key = 'RAM'\n"),
         "$F: address_model.copy 'k': dispatch_key must be \"ram\" or \"rom\", got 'RAM'"},
        {profile(k_program, "seeds = 's'\n[[recompiler.install_slots]]\nram_addr = '80001000'\nresume = 'JALR'\n"),
         "$F: install_slots 0x80001000: resume must be \"jalr\", \"fallthrough\" or \"none\", got 'JALR'"},
        {profile("name = 'B'\nrom = 'x'\nload_address = 'zz'\ntext_size = '4'\n"),
         "config field 'program.load_address': expected hex string, got 'zz' (stoul)"},
        {profile(k_program, "seeds = 's'\n[[recompiler.bios_aliases]]\nram_addr = '0'\ntarget_key = 'g'\n"),
         "config field 'bios_aliases.target_key': expected hex string, got 'g' (stoul)"},
    };
    for (const Case& c : cases) {
        // Every row gets its own folder, whose path then replaces $F in the expected text. No
        // image file is written, so the refusals don't depend on one.
        TempProject dir;
        const fs::path path = dir.write("bios.toml", c.text);
        EXPECT_EQ(error_of([&] { load_bios_config(path); }), config_test::with_file(c.error, path.string())) << c.text;
    }
    TempProject dir;
    const fs::path missing = dir.root() / "none.toml";
    EXPECT_EQ(error_of([&] { load_bios_config(missing); }), "config file not found: " + missing.string());
    const fs::path bad = dir.write("bad.toml", "[program\n");
    // Only the start is compared, because the rest of the message is the TOML library's own
    // description.
    EXPECT_EQ(error_of([&] { load_bios_config(bad); }).rfind("TOML syntax error in " + bad.string() + ": ", 0), 0u);
    // A missing name has no message of its own here; the lookup's std::out_of_range reaches the
    // caller.
    EXPECT_THROW(load_bios_config(dir.write("noname.toml", profile("rom = 'x'\nload_address = '0'\ntext_size = '4'\n"))),
                 std::out_of_range);
}
