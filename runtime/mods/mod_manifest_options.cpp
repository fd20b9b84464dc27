// manifest.toml: [[feature]], [[option]], [[constraint]] and [[requirement]].
//
// A package without a `feature` key has one implicit feature, "legacy", which owns every option and
// record of the package whatever feature those name.
#include <unordered_set>

#include "runtime/mods/mod_manifest_internal.h"
#include "runtime/mods/mod_versions.h"

namespace VessikV4::mod_manifest {

namespace {

// Starts at 1 and multiplies by ten, so 1, 10, 100 and so on to 1000000 match. Zero, negative
// numbers and values such as 20 run through the loop without a match and give false.
bool power_of_ten_up_to_million(std::int64_t v) {
    for (std::int64_t p = 1; p <= 1000000; p *= 10) {
        if (v == p) return true;
    }
    return false;
}

// The presentation keys (sliders, bindings, display divisors) came with later formats.
void check_presentation(const toml::value& table, const std::string& type, const ModOption& o, std::int64_t format) {
    // Tests whether the key is present, not its value, because a missing key already reads as 1 in
    // `o.display_divisor`. An explicit `display_divisor = 1` therefore still needs format 13 and
    // an integer slider.
    if (table.contains("display_divisor")) {
        if (format < 13 || type != "integer" || !o.slider) fail("display_divisor requires a format-13 integer slider");
        if (!power_of_ten_up_to_million(o.display_divisor)) {
            fail("display_divisor must be a power of ten from 1 to 1000000");
        }
        if (o.allow_wheel) fail("allow_wheel requires a binding option");
    } else if (o.slider) {
        if (format < 12) fail("binding/slider options require format_version 12");
        if (type != "integer") fail("slider requires an integer option");
        if (o.allow_wheel) fail("allow_wheel requires a binding option");
    } else if (type == "binding") {
        if (format < 12) fail("binding/slider options require format_version 12");
    } else if (o.allow_wheel) {
        // Reached with allow_wheel set on an option that is neither a slider nor a binding. Both
        // paths fail, and the format decides only which message the author sees.
        if (format < 12) fail("binding/slider options require format_version 12");
        fail("allow_wheel requires a binding option");
    }
}

// Sets `o.type`, and the bounds or choices where the type has them, before calling
// valid_option_value, because that check is handed the half-built option. Whatever the type, the
// default ends up as text in `default_value`. An unknown type name is refused here, after
// check_presentation, so a bad presentation key is reported first.
void read_typed_default(const toml::value& table, const std::string& type, ModOption& o) {
    if (type == "boolean") {
        o.type = ModOptionType::boolean;
        // A TOML boolean here is a value of another type and reads as the default, "false".
        o.default_value = string_or(table, "default", "false");
        if (o.default_value != "true" && o.default_value != "false") fail("boolean default must be true or false");
    } else if (type == "choice") {
        o.type = ModOptionType::choice;
        o.default_value = need_string(table, "default");
        // The choices must be collected before the default is checked. A default that names none
        // of the listed values would otherwise be accepted or refused against an empty list.
        for (const toml::value& c : need_array(table, "choice")) {
            o.choices.push_back({need_string(c, "value"), need_string(c, "label")});
        }
        if (!valid_option_value(o, o.default_value)) fail("choice default is not declared");
    } else if (type == "integer") {
        o.type = ModOptionType::integer;
        o.min = need_int(table, "min");
        o.max = need_int(table, "max");
        const std::int64_t def = need_int(table, "default");
        o.step = int_or(table, "step", 1);
        // The order of these tests matters: `o.step > 0` keeps the remainder from dividing by
        // zero, and `o.min <= def` keeps the difference from wrapping below zero. Subtracting as
        // unsigned avoids signed overflow when the bounds lie far apart. With min -5, step 5 and
        // default 10 the difference is 15 and the remainder 0, so the default is accepted; default
        // 12 gives 17, remainder 2, and is refused.
        const bool ok = o.min <= o.max && o.step > 0 && o.min <= def && def <= o.max &&
                        (static_cast<std::uint64_t>(def) - static_cast<std::uint64_t>(o.min)) %
                                static_cast<std::uint64_t>(o.step) ==
                            0;
        if (!ok) fail("invalid integer bounds/default");
        o.default_value = std::to_string(def);
    } else if (type == "decimal") {
        o.type = ModOptionType::decimal;
        o.min = need_int(table, "min");
        o.max = need_int(table, "max");
        // Unlike the integer type, the decimal default is a TOML string while its bounds are TOML
        // integers. A default written as a bare number raises the library's error.
        o.default_value = need_string(table, "default");
        if (o.min > o.max || !valid_option_value(o, o.default_value)) fail("invalid decimal bounds/default");
    } else if (type == "binding") {
        o.type = ModOptionType::binding;
        o.default_value = need_string(table, "default");
        if (!valid_option_value(o, o.default_value)) fail("invalid input binding default");
    } else {
        fail("unknown option type");
    }
}

} // namespace

// Must run before the readers of options, constraints and requirements, since they look features
// up in what is filled here. `feature_index` holds positions in `pkg.features` rather than
// pointers, so it stays valid while the vector grows.
void ManifestReader::read_features(const toml::value& root) {
    // The implicit feature takes its name, author, description and channel from the package, so
    // those must already be read. It sits at position 0, and the early return skips the array,
    // which does not exist in such a package.
    if (!declares_features) {
        ModFeature legacy;
        legacy.id = "legacy";
        legacy.name = pkg.name;
        legacy.author = pkg.author;
        legacy.description = pkg.description;
        legacy.group = "General";
        legacy.channel = pkg.channel;
        legacy.legacy = true;
        feature_index.emplace(legacy.id, 0);
        pkg.features.push_back(std::move(legacy));
        return;
    }
    for (const toml::value& table : need_array(root, "feature")) {
        ModFeature f;
        f.id = need_string(table, "id");
        f.name = need_string(table, "name");
        read_string(table, "author", f.author);
        read_string(table, "description", f.description);
        f.group = "General";
        read_string(table, "group", f.group);
        f.default_enabled = bool_or(table, "default_enabled", false);
        f.hidden = bool_or(table, "hidden", false);
        f.quick = bool_or(table, "quick", false);
        std::string text;
        if (read_string(table, "vsync", text)) {
            if (format_version < 11) fail("feature vsync requires format_version 11");
            if (text != "off") fail("feature vsync must be \"off\"");
            // The flag records that the key was given. Since "off" is the one text accepted, true
            // here does not mean that vsync is on.
            f.vsync = true;
        }
        if (read_string(table, "status_file", f.status_file)) {
            if (format_version < 14) fail("feature status_file requires format_version 14");
            // The checked path is used only to see whether it is empty; the feature keeps the text
            // as the manifest wrote it.
            if (relative_status_file(f.status_file).empty()) {
                fail("feature status_file must be a relative path inside the game folder");
            }
        }
        // The package's channel is set first and stays when the table has no `channel` key, so
        // that inheriting it needs no format check.
        f.channel = pkg.channel;
        if (read_string(table, "channel", text)) {
            if (format_version < 6) fail("per-feature channel requires format_version 6");
            if (!mod_channel_from_name(text, f.channel)) fail("channel must be stable, experimental or developer");
        }
        if (!valid_id(f.id) || feature_index.count(f.id) != 0) fail("invalid or duplicate feature id");
        if (f.name.empty()) fail("feature name is empty");
        // The position is taken before the push, when the size equals the index the new feature is
        // about to get.
        feature_index.emplace(f.id, pkg.features.size());
        pkg.features.push_back(std::move(f));
    }
    // Catches a `feature` key that holds an empty array: the package then declares features but
    // supplies none.
    if (pkg.features.empty()) fail("package has no [[feature]] entries");
}

void ManifestReader::read_options(const toml::value& root) {
    if (!root.contains("option")) return;
    for (const toml::value& table : need_array(root, "option")) {
        ModOption o;
        o.feature = owner(table);
        o.id = need_string(table, "id");
        o.label = need_string(table, "label");
        read_string(table, "description", o.description);
        o.group = "General";
        read_string(table, "group", o.group);
        read_string(table, "disabled_by", o.disabled_by);
        const std::string type = need_string(table, "type");
        o.slider = bool_or(table, "slider", false);
        o.allow_wheel = bool_or(table, "allow_wheel", false);
        o.display_divisor = int_or(table, "display_divisor", 1);
        check_presentation(table, type, o, format_version);

        if (feature(o.feature) == nullptr) fail("option references unknown feature");
        // The line break keeps pairs apart that would join to the same text: feature "a" with
        // option "bc" and feature "ab" with option "c" give different keys. The same option id may
        // therefore occur in two features.
        std::string key = o.feature + '\n' + o.id;
        if (!valid_id(o.id) || option_index.count(key) != 0) fail("invalid or duplicate option id");
        read_typed_default(table, type, o);
        // Indexed only after its default has passed. The key is moved away here, so it must not be
        // used below this line.
        option_index.emplace(std::move(key), pkg.options.size());
        pkg.options.push_back(std::move(o));
    }
    // A switch may disable an option declared before it, so these references are checked last.
    for (const ModOption& o : pkg.options) {
        if (o.disabled_by.empty()) continue;
        if (o.disabled_by == o.id) fail("option disabled_by references itself");
        // The look-up stays inside the option's own feature, so a boolean of the same id in
        // another feature does not count.
        const ModOption* by = option(o.feature, o.disabled_by);
        if (by == nullptr || by->type != ModOptionType::boolean) {
            fail("option disabled_by must name a boolean option in the same feature");
        }
    }
}

void ManifestReader::read_constraints(const toml::value& root) {
    if (!root.contains("constraint")) return;
    if (format_version < 3) fail("constraints require format_version 3");
    for (const toml::value& table : need_array(root, "constraint")) {
        ModConstraint c;
        // Taken as written, not through owner(), so the key is required even in a package without
        // features.
        c.feature = need_string(table, "feature");
        const std::string kind = need_string(table, "kind");
        if (feature(c.feature) == nullptr) fail("constraint references unknown feature");
        if (kind == "ordered_integer") {
            c.kind = ModConstraintKind::ordered_integer;
            const std::string direction = need_string(table, "direction");
            c.options = toml::find<std::vector<std::string>>(table, "options");
            if (direction == "nondecreasing") c.direction = ModConstraintDirection::nondecreasing;
            else if (direction == "nonincreasing") c.direction = ModConstraintDirection::nonincreasing;
            else fail("ordered_integer direction must be nondecreasing or nonincreasing");
            if (c.options.size() < 2) fail("ordered_integer requires at least two options");
            // Checks each id as it is met, so by the end of the loop all ids name distinct integer
            // options of the constraint's feature.
            std::unordered_set<std::string> seen;
            for (const std::string& id : c.options) {
                const ModOption* o = option(c.feature, id);
                if (o == nullptr || o->type != ModOptionType::integer) {
                    fail("ordered_integer must reference same-feature integer options");
                }
                if (!seen.insert(id).second) fail("ordered_integer contains a duplicate option");
            }
            std::string why;
            // Dereferences the look-up without a null test, which relies on the loop above having
            // refused unknown ids. The defaults themselves must satisfy the constraint, so a
            // package cannot ship in a state its own rule forbids.
            const auto default_of = [&](const std::string& id) { return option(c.feature, id)->default_value; };
            if (!constraint_satisfied(pkg, c, default_of, &why)) fail("constraint defaults are invalid: " + why);
        } else if (kind == "requires_feature") {
            c.kind = ModConstraintKind::requires_feature;
            if (format_version < 4) fail("requires_feature constraints require format_version 4");
            c.requires_feature = need_string(table, "requires_feature");
            if (feature(c.requires_feature) == nullptr) fail("requires_feature references unknown feature");
            c.requires_option = string_or(table, "requires_option", "");
            c.requires_value = string_or(table, "requires_value", "");
            // Both keys or neither: the comparison is true when exactly one of the two is empty.
            // With neither, the constraint asks for the feature alone.
            if (c.requires_option.empty() != c.requires_value.empty()) {
                fail("requires_feature option constraint requires both requires_option and requires_value");
            }
            if (!c.requires_option.empty()) {
                // Looked up in the required feature, not in the one that carries the constraint.
                // The null test must come before the value check, which dereferences the option.
                const ModOption* o = option(c.requires_feature, c.requires_option);
                if (o == nullptr) fail("requires_feature references unknown option");
                if (!valid_option_value(*o, c.requires_value)) fail("requires_feature references invalid option value");
            }
        } else {
            fail("unknown constraint kind");
        }
        pkg.constraints.push_back(std::move(c));
    }
}

void ManifestReader::read_requirements(const toml::value& root) {
    if (!root.contains("requirement")) return;
    if (!declares_features) fail("requirements require explicit [[feature]] ownership");
    if (format_version < 7) fail("requirements require format_version 7");
    for (const toml::value& table : need_array(root, "requirement")) {
        // Optional keys fall back silently, so a misspelt `version` would otherwise read as "*"
        // and accept more than the author meant.
        refuse_unknown_keys(table,
                            {"feature", "package", "version", "requires_feature", "when", "when_option", "when_value"},
                            "requirement has unknown field: ");
        ModFeatureRequirement r;
        r.feature = need_string(table, "feature");
        if (feature(r.feature) == nullptr) fail("requirement references unknown feature");
        r.package = need_string(table, "package");
        r.requires_feature = need_string(table, "requires_feature");
        r.version = string_or(table, "version", "*");
        // Only the form of the two ids is checked. They name another package, whose features are
        // not part of this read.
        if (!valid_id(r.package) || !valid_id(r.requires_feature)) fail("requirement references an invalid id");
        if (r.package == pkg.id) {
            fail("requirement names its own package; use a requires_feature [[constraint]] instead");
        }
        // A missing version has already become "*", so this refuses one written out as an empty
        // string.
        if (r.version.empty()) fail("requirement version is empty");
        // The conditions are checked against the options of the requiring feature, so read_options
        // must have run before.
        read_conditions(table, r.feature, r.conditions, "requirement");
        pkg.requirements.push_back(std::move(r));
    }
}

} // namespace VessikV4::mod_manifest
