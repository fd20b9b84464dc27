// BIOS profile file: a TOML file that describes one BIOS image for the code generator (which
// image, where it loads, where generation starts, and the BIOS-specific address model).
//
// `load_bios_config` reads a profile into a `BiosProfile`. It is part of the configuration
// module's interface for tools; the runtime itself does not call it. A profile carries no
// run-time options: one with a [runtime] table is refused.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace VessikV4 {

struct BiosVectorTable {
    uint32_t ram_addr = 0;
    int32_t index_reg = 0;
    uint32_t table_rom_addr = 0;
    int32_t table_count = 0;
    uint32_t table_ram_addr = 0;
};

struct BiosAlias {
    uint32_t ram_addr = 0;
    uint32_t target_key = 0;
};

struct BiosAddressCopy {
    std::string name;
    uint32_t rom_lo = 0;
    uint32_t rom_hi = 0;
    uint32_t ram_lo = 0;
    uint32_t runtime_base = 0;
    bool dispatch_ram = false; // dispatch_key "ram" (true) or "rom" (false)
    bool kernel_bless = false;
};

struct BiosInstallSlot {
    enum Resume : int32_t { k_resume_jalr = 0, k_resume_fallthrough = 1, k_resume_none = 2 };
    uint32_t ram_addr = 0;
    uint32_t len = 16;
    int32_t resume = k_resume_jalr;
};

struct BiosProfile {
    std::filesystem::path config_path;
    std::filesystem::path project_root;
    std::string name;
    std::string id;
    std::filesystem::path image_path;
    uint32_t load_address = 0;
    uint32_t entry_pc = 0;
    uint32_t text_size = 0;
    std::string image_sha256;
    bool redistributable = false;
    std::filesystem::path seeds_path;
    std::filesystem::path out_dir;
    bool strict = true;
    std::string out_stem;
    std::vector<BiosVectorTable> bios_vectors;
    std::vector<BiosAlias> bios_aliases;
    std::vector<BiosAddressCopy> copies;
    std::vector<BiosInstallSlot> install_slots;
    uint32_t shell_entry_phys = 0;  // non-zero: the BIOS boot-skip is possible
    uint32_t deliver_event_ret = 0; // non-zero: the kernel-call tier of the BIOS HLE is possible
};

// Reads the profile at `path` (relative or absolute). Throws std::runtime_error with texts that
// begin with the profile's absolute path, and lets the TOML library's errors and those of
// parse_hex through.
BiosProfile load_bios_config(const std::filesystem::path& path);

} // namespace VessikV4
