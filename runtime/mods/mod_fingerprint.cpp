// The canonical text of a plan and its number forms (see mod_plan_rules.h). Peers, lobby rooms and
// save states compare fingerprints of this text, so its layout is an interface: texts are written
// exactly as stored, without escaping.
#include <algorithm>

#include "runtime/config/host_paths.h"
#include "runtime/mods/mod_plan_rules.h"
#include "runtime/mods/mod_selection_rules.h"

namespace VessikV4::mod_plan {

namespace {

// Linear search by id that answers nullptr when no package matches. The pointer is borrowed from
// the shared_ptr in the list, so it must not outlive that list.
const ModPackage* package_of(const std::vector<std::shared_ptr<const ModPackage>>& packages, const std::string& id) {
    for (const auto& p : packages)
        if (p->id == id) return p.get();
    return nullptr;
}

// An unknown package or feature counts as not host-only, so a resource whose owner cannot be found
// stays in the canonical text instead of silently dropping out of it.
bool feature_host_only(const ModPackage* package, const std::string& feature_id) {
    if (package == nullptr) return false;
    const ModFeature* feature = find_feature(*package, feature_id);
    return feature != nullptr && feature->host_only;
}

} // namespace

// These names go into the canonical text and the overlap names, so renaming one changes every
// fingerprint that contains it. The switch has no default, which lets a compiler warn about a new
// enumerator; a value outside the three falls through to "unknown".
const char* target_name(ModPatchTarget target) {
    switch (target) {
    case ModPatchTarget::main_exe: return "main_exe";
    case ModPatchTarget::disc_raw: return "disc_raw";
    case ModPatchTarget::disc_user: return "disc_user";
    }
    return "unknown";
}

// Lower case, without prefix or leading zeros. Digits come out lowest first and are reversed at
// the end: 0x1f gives "f1", then "1f". The do-while runs once even for zero, which therefore reads
// "0" and not an empty text.
std::string hex_number(std::uint64_t value) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    do {
        text.push_back(digits[value & 15]);
        value >>= 4;
    } while (value != 0);
    std::reverse(text.begin(), text.end());
    return text;
}

// Unlike hex_number, each byte keeps both digits, so the text length shows the byte count: the
// bytes 0x0a, 0xff give "0aff". No bytes give an empty text.
std::string hex_bytes(const std::vector<std::uint8_t>& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (std::uint8_t b : bytes) {
        text.push_back(digits[b >> 4]);
        text.push_back(digits[b & 15]);
    }
    return text;
}

// Names a single byte as a half-open range: main_exe at 0x1000 becomes "main_exe:0x1000-0x1001".
std::string overlap_resource(ModPatchTarget target, std::uint64_t address) {
    // The byte after the last address of the space still has a name.
    const std::string next = address == UINT64_MAX ? "10000000000000000" : hex_number(address + 1);
    return std::string(target_name(target)) + ":0x" + hex_number(address) + "-0x" + next;
}

// Sections follow in a fixed order and each list is written in the order it is passed. Nothing is
// sorted here, so equal plans give equal text only when their lists are in the same order.
std::string canonical_resolution(const std::vector<std::shared_ptr<const ModPackage>>& packages,
                                 const ModSelections& selections, const std::vector<Write>& writes,
                                 const std::vector<ModResolution::Overlay>& overlays,
                                 const std::vector<ModResolution::DerivedDisc>& derived_discs,
                                 const std::vector<ModResolution::Plugin>& plugins,
                                 const std::vector<ModResolution::Resource>& resources,
                                 const std::string& disc_sha256) {
    static const ModSelection no_selection;
    std::string t = "source_disc=" + disc_sha256 + "\n";
    for (const auto& package : packages) {
        // all_of is also true for an empty list, so a package without features is left out just
        // like one whose features are all host-only.
        if (std::all_of(package->features.begin(), package->features.end(),
                        [](const ModFeature& f) { return f.host_only; }))
            continue;
        const auto entry = selections.find(package->id);
        const ModSelection& selection = entry == selections.end() ? no_selection : entry->second;
        t += package->id + "@" + package->version + "\n";
        for (const ModFeature& feature : package->features) {
            if (feature.host_only) continue;
            // Without a selection a feature is in its default state (the empty selection would
            // switch a "legacy" feature off whatever its default).
            const bool on = entry == selections.end() ? feature.default_enabled
                                                      : mod_rules::is_feature_enabled(selection, feature);
            t += "feature:" + feature.id + "=" + (on ? "enabled" : "disabled") + "\n";
            // Options follow their own feature's line in package order, and are written even when
            // that feature is disabled.
            for (const ModOption& option : package->options)
                if (option.feature == feature.id)
                    t += "feature:" + feature.id + ":" + option.id + "=" +
                         mod_rules::effective_option_value(*package, selection, feature.id, option.id) + "\n";
        }
    }
    // No host-only filter applies to writes, overlays or derived discs: whatever the caller passes
    // reaches the text. A plain write of 0x0b over 0x0a at 0x100 starts "main_exe@100:0a>0b".
    for (const Write& w : writes) {
        if (w.fields.empty()) {
            t += std::string(target_name(w.target)) + "@" + hex_number(w.address) + ":" + hex_bytes(w.expected) + ">" +
                 hex_bytes(w.replace);
        } else {
            // A sparse write lists its guard bytes once, then each owned field as offset=bytes
            // with a trailing comma, for example "owned=1=ff,4=00,".
            t += "sparse_" + std::string(target_name(w.target)) + "@" + hex_number(w.address) +
                 ":guard=" + hex_bytes(w.expected) + ":owned=";
            for (const Write::Field& f : w.fields) t += hex_number(f.offset) + "=" + hex_bytes(f.bytes) + ",";
        }
        t += ":" + w.package + ":" + w.feature + "\n";
    }
    for (const ModResolution::Overlay& o : overlays) {
        t += std::string(o.target == ModPatchTarget::disc_raw ? "disc_raw_overlay" : "disc_user_overlay") + "@" +
             hex_number(o.offset) + ":" + o.sha256 + ":" + o.expected_sha256 + ":" + o.package + ":" + o.feature +
             "\n";
    }
    for (const ModResolution::DerivedDisc& d : derived_discs) {
        t += "derived_disc:" + d.kind + ":" + d.patch_sha256 + ":" + std::to_string(d.output_size) + ":" +
             d.output_sha256 + ":" + d.package + "\n";
    }
    for (const ModResolution::Plugin& p : plugins)
        if (!p.host_only) t += "plugin:" + p.id + ":" + p.package + ":" + p.feature + "\n";
    for (const ModResolution::Resource& r : resources) {
        // The flag is looked up through the owning feature here, whereas a plugin carries its own.
        if (feature_host_only(package_of(packages, r.package), r.feature)) continue;
        t += "resource:" + r.package + ":" + r.feature + ":" + r.id + "=";
        // Loaded data is identified by format, size and hash, so its path does not matter; without
        // loaded data the path itself is written.
        if (r.data) {
            t += r.format + ":" + std::to_string(r.data->size()) + ":" + r.sha256 + "\n";
        } else {
            t += psx_path::utf8(r.path) + "\n";
        }
    }
    return t;
}

} // namespace VessikV4::mod_plan
