// BIOS profile file (see bios_profile.h).
#include "runtime/config/bios_profile.h"

#include <stdexcept>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "runtime/config/config_values.h"
#include "runtime/config/project_paths.h"
#include "runtime/config/toml_lookup.h"
#include "runtime/config/bios_rom_lookup.h"
#include "runtime/config/host_paths.h"

namespace VessikV4 {
namespace {

using namespace toml_lookup;
namespace fs = std::filesystem;

// Turns the TOML tree of a BIOS profile into one BiosProfile, throwing at the first problem so
// that no half-filled profile reaches the caller. load_bios_config settles the absolute config
// path and the project root first, because the error texts and the resolving of relative paths
// depend on them. It then reads the program block and hands the recompiler block to
// read_recompiler, which calls read_address_model part-way. Required keys go through the need
// forms, while read and read_hex tell by their result whether an optional key was there.
[[noreturn]] void fail(std::string text) { throw std::runtime_error(std::move(text)); }

// Every entry of an array of tables under `key`, in file order.
template <typename Fn>
void for_each_entry(const toml::value& table, const std::string& key, Fn&& fn) {
    // A missing key counts as an empty list, which makes each of these tables optional.
    if (!has(table, key)) return;
    for (const toml::value& entry : need<toml::array>(table, key)) fn(entry);
}

int32_t need_i32(const toml::value& t, const std::string& key) { return static_cast<int32_t>(need_int(t, key)); }

void read_address_model(const toml::value& rec, const std::string& file, BiosProfile& p) {
    const toml::value* model = child(rec, "address_model");
    if (model == nullptr) return;
    uint32_t mask = 0;
    // The mask is checked but not stored in the profile, so one written for a different address
    // mapping stops here instead of being read as if it used this one.
    if (read_hex(*model, "normalize_mask", "address_model.normalize_mask", mask) && mask != 0x1FFFFFFFu) {
        fail(fmt::format("{}: address_model.normalize_mask must be 0x1FFFFFFF", file));
    }
    for_each_entry(*model, "copy", [&](const toml::value& e) {
        BiosAddressCopy c;
        c.name = need<std::string>(e, "name");
        c.rom_lo = need_hex(e, "rom_lo", "address_model.copy.rom_lo");
        c.rom_hi = need_hex(e, "rom_hi", "address_model.copy.rom_hi");
        c.ram_lo = need_hex(e, "ram_lo", "address_model.copy.ram_lo");
        c.runtime_base = need_hex(e, "runtime_base", "address_model.copy.runtime_base");
        // The match is exact and lower case. Testing the word before it is reduced to a bool
        // matters, since any unknown word would otherwise turn into false and pass for "rom".
        const std::string key = need<std::string>(e, "dispatch_key");
        if (key != "ram" && key != "rom") {
            fail(fmt::format("{}: address_model.copy '{}': dispatch_key must be \"ram\" or \"rom\", got '{}'", file,
                             c.name, key));
        }
        c.dispatch_ram = key == "ram";
        read(e, "kernel_bless", c.kernel_bless);
        p.copies.push_back(std::move(c));
    });
}

void read_recompiler(const toml::value& rec, const std::string& file, const std::string& image_text, BiosProfile& p) {
    if (!has(rec, "seeds")) fail(fmt::format("{}: [recompiler] missing 'seeds' field", file));
    // Relative paths here start from the project root, not from the folder that holds the profile.
    p.seeds_path = host_resolve(p.project_root, psx_path::from_utf8(need<std::string>(rec, "seeds")));
    std::string out_dir = "generated";
    read(rec, "out_dir", out_dir);
    p.out_dir = host_resolve(p.project_root, psx_path::from_utf8(out_dir));
    read(rec, "strict", p.strict);
    // The fallback stem comes from the image name as the profile spells it, not from the path
    // resolve_bios_rom may put in its place, so output names do not depend on which image file is
    // found. For "bios/SCPH1001.BIN" the text handed to derive_out_stem is "SCPH1001.BIN".
    if (!read(rec, "out_stem", p.out_stem)) {
        p.out_stem = derive_out_stem(psx_path::utf8(psx_path::from_utf8(image_text).filename()));
    }

    for_each_entry(rec, "bios_vectors", [&](const toml::value& e) {
        BiosVectorTable v;
        v.ram_addr = need_hex(e, "ram_addr", "bios_vectors.ram_addr");
        v.index_reg = need_i32(e, "index_reg");
        v.table_rom_addr = need_hex(e, "table_rom_addr", "bios_vectors.table_rom_addr");
        v.table_count = need_i32(e, "table_count");
        read_hex(e, "table_ram_addr", "bios_vectors.table_ram_addr", v.table_ram_addr);
        p.bios_vectors.push_back(v);
    });
    for_each_entry(rec, "bios_aliases", [&](const toml::value& e) {
        BiosAlias a;
        a.ram_addr = need_hex(e, "ram_addr", "bios_aliases.ram_addr");
        a.target_key = need_hex(e, "target_key", "bios_aliases.target_key");
        p.bios_aliases.push_back(a);
    });
    read_address_model(rec, file, p);
    for_each_entry(rec, "install_slots", [&](const toml::value& e) {
        BiosInstallSlot s;
        s.ram_addr = need_hex(e, "ram_addr", "install_slots.ram_addr");
        read_hex(e, "len", "install_slots.len", s.len);
        std::string resume;
        // An absent resume keeps the struct's default, k_resume_jalr, just as an absent len keeps
        // 16; a word that is present but unknown is an error and does not fall back to that
        // default.
        if (read(e, "resume", resume)) {
            if (resume == "jalr") {
                s.resume = BiosInstallSlot::k_resume_jalr;
            } else if (resume == "fallthrough") {
                s.resume = BiosInstallSlot::k_resume_fallthrough;
            } else if (resume == "none") {
                s.resume = BiosInstallSlot::k_resume_none;
            } else {
                fail(fmt::format("{}: install_slots 0x{:08X}: resume must be \"jalr\", \"fallthrough\" or \"none\", "
                                 "got '{}'",
                                 file, s.ram_addr, resume));
            }
        }
        p.install_slots.push_back(s);
    });
    // The block and both of its keys are optional; a value left at 0 means the feature it enables
    // is not possible for this BIOS.
    if (const toml::value* exports = child(rec, "runtime_exports")) {
        read_hex(*exports, "shell_entry_phys", "runtime_exports.shell_entry_phys", p.shell_entry_phys);
        read_hex(*exports, "deliver_event_ret", "runtime_exports.deliver_event_ret", p.deliver_event_ret);
    }
}

} // namespace

BiosProfile load_bios_config(const fs::path& path) {
    BiosProfile p;
    p.config_path = absolute_config_path(path);
    const std::string file = psx_path::utf8(p.config_path);

    std::error_code ec;
    // The error_code overload keeps a filesystem error from throwing its own exception; such an
    // error is reported as a missing file.
    if (!fs::exists(p.config_path, ec) || ec) fail(fmt::format("config file not found: {}", file));
    p.project_root = find_project_root(p.config_path);

    const toml::value root = parse_file(p.config_path);
    // Refused before any field is read, so a file that mixes both kinds of settings gets this
    // explanation and not a complaint about some missing key.
    if (has(root, "runtime")) {
        fail(fmt::format("{}: a BIOS profile has no [runtime] block — it describes an image, not a preference. "
                         "Runtime options belong in game.toml / settings.toml. (The BIOS-dependent HLE gating is "
                         "expressed by [recompiler.runtime_exports]: shell_entry_phys enables the boot-skip, "
                         "deliver_event_ret enables the kernel-call HLE tier.)",
                         file));
    }
    const toml::value* program = child(root, "program");
    // [program] wins when both blocks exist; [game] is looked up only in its absence, and the
    // later error texts say "program" in either case.
    if (program == nullptr) program = child(root, "game");
    if (program == nullptr) fail(fmt::format("{}: missing [program] (or [game]) block", file));

    p.name = need<std::string>(*program, "name");
    read(*program, "id", p.id);
    std::string image_text;
    // The && stops at the first key found, so 'rom' wins and 'exe' is read only when 'rom' is
    // absent.
    if (!read(*program, "rom", image_text) && !read(*program, "exe", image_text)) {
        fail(fmt::format("{}: [program] missing 'rom' or 'exe' field", file));
    }
    // An image of the same model token beside it or in its "bios" subfolder stands in when nothing
    // (or a folder) is at the named place.
    p.image_path = resolve_bios_rom(host_resolve(p.project_root, psx_path::from_utf8(image_text)));

    p.load_address = need_hex(*program, "load_address", "program.load_address");
    // The default must be set before the optional read, which then overrides it. With load_address
    // 0xBFC00000 and no entry_pc, generation starts at 0xBFC00000.
    p.entry_pc = p.load_address;
    read_hex(*program, "entry_pc", "program.entry_pc", p.entry_pc);
    p.text_size = need_hex(*program, "text_size", "program.text_size");
    if (const toml::value* image = child(*program, "image")) {
        read(*image, "sha256", p.image_sha256);
        read(*image, "redistributable", p.redistributable);
    }

    const toml::value* rec = child(root, "recompiler");
    if (rec == nullptr) fail(fmt::format("{}: missing [recompiler] block", file));
    read_recompiler(*rec, file, image_text, p);
    return p;
}

} // namespace VessikV4
