// The resolved mod plan: what `ModPackageManager::resolve` (mod_package_manager.h) makes of the
// catalog, the player's selections and the identity of the game being started.
//
// A plain value: every byte write, disc overlay, derived disc, plugin and resource that the active
// packages contribute, in a fixed order, with the active packages in dependency order, the
// effective selections it was resolved with, the texts of everything that went wrong, and the
// fingerprint that names the plan. A failed plan (`ok` false) keeps only `errors`, `diagnostics`
// and `implicit_features`. The plan holds its own copies of the package records, so it stays valid
// when the manager that resolved it is rescanned, copied or destroyed. Any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "runtime/mods/mod_package.h"
#include "runtime/mods/mod_selection.h"

namespace VessikV4 {

struct ModResolution {
    // One guarded write: applied only while the bytes in place equal `expected`.
    struct Write {
        // One owned piece of a sparse write, at `offset` from the write's address.
        struct Field {
            std::uint64_t offset = 0;
            std::vector<std::uint8_t> bytes;
            bool operator==(const Field&) const = default;
        };
        ModPatchTarget target = ModPatchTarget::main_exe;
        std::uint64_t address = 0; // guest address, or byte offset in the disc target's space
        std::vector<std::uint8_t> expected;
        std::vector<std::uint8_t> replace; // same length as `expected`; empty for a sparse write
        std::vector<Field> fields;         // sparse form, ascending offsets; empty for a plain write
        std::string package;
        std::string feature;
    };
    // Disc bytes replaced by a payload (no guard; `expected_sha256` names the stock bytes beneath).
    struct Overlay {
        ModPatchTarget target = ModPatchTarget::disc_raw; // disc_raw or disc_user
        std::uint64_t offset = 0;
        std::vector<std::uint8_t> bytes;
        std::string sha256;
        std::string expected_sha256; // may be empty
        std::string package;
        std::string feature;
    };
    // A disc image built from the source disc by a VCDIFF patch of the package.
    struct DerivedDisc {
        std::string kind;
        std::filesystem::path patch;
        std::string patch_sha256;
        std::int64_t output_size = 0;
        std::string output_sha256;
        std::string package;
    };
    struct Plugin {
        std::string id;
        std::string package;
        std::string feature;
        bool local_view = false;
        bool input = false;
        bool host_output = false;
        bool host_only = false; // left out of the fingerprint
    };
    // A file or folder chosen for a feature resource; verified media also carry their bytes,
    // shared (never copied) between the plans and caches that hold them.
    struct Resource {
        std::string package;
        std::string feature;
        std::string id;
        std::filesystem::path path;
        std::string format;
        std::string sha256; // empty unless the resource is verified media
        std::shared_ptr<const std::vector<std::uint8_t>> data;
        std::uint64_t size = 0; // the manifest's size of verified media, else the loaded bytes' count
    };
    // Two owners that met at one thing: a plugin id, one byte of a write or overlay, or a
    // required feature.
    struct Diagnostic {
        std::string message; // also among `errors`
        std::string resource;
        std::string package; // first owner
        std::string feature;
        std::string other_package; // second owner
        std::string other_feature;
    };
    // A feature that another package's requirement switched on in the effective selection.
    struct ImplicitFeature {
        std::string package;
        std::string feature;
        std::string required_by_package;
        std::string required_by_feature;
    };

    bool ok = false;
    std::string fingerprint; // 64 lowercase hex digits; empty unless ok
    std::vector<std::shared_ptr<const ModPackage>> packages; // dependencies before their users
    std::vector<Write> writes;
    std::vector<Overlay> overlays;
    std::vector<DerivedDisc> derived_discs;
    std::vector<Plugin> plugins;
    std::vector<Resource> resources;
    std::vector<Diagnostic> diagnostics;
    std::vector<ImplicitFeature> implicit_features;
    std::map<std::string, ModSelection> selections; // the effective selections; only when ok
    std::vector<std::string> errors;                 // in the order found
};

} // namespace VessikV4
