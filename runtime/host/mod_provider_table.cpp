// mod_provider_table.cpp — the launcher's mod provider table: C callbacks that copy the mod
// runtime's views into the launcher's records. A record is zeroed only once its item was found, so
// a refused query leaves it untouched; texts are cut to their arrays at a UTF-8 character boundary.
#include "runtime/host/mod_provider_table.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "runtime/mods/mod_provider.h"
#include "runtime/mods/mod_runtime.h"

namespace {

using namespace VessikV4;

template <size_t N>
void put(char (&out)[N], std::string_view text) {
    // One byte is kept for the terminator. With N = 4 and the bytes 61 62 C3 A9, n starts at 3;
    // text[3] is a continuation byte, so n drops to 2, where C3 starts a character, and "ab" is
    // stored. A text of exactly N - 1 bytes is kept whole.
    size_t n = std::min(text.size(), N - 1);
    // Never end inside a multi-byte character: back off over its continuation bytes.
    if (n < text.size())
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    std::memcpy(out, text.data(), n);
    out[n] = 0;
}

// A template because package and feature records both carry author links. It writes only the
// entries in use, so the caller must have zeroed the record first.
template <class Record>
void put_links(Record& out, const ModPackage& package) {
    // Links past the eighth are dropped, and the count reports what was copied: ten links in the
    // package give a count of 8.
    const size_t n = std::min<size_t>(package.author_links.size(), 8);
    for (size_t i = 0; i < n; ++i) {
        put(out.author_links[i].label, package.author_links[i].name);
        put(out.author_links[i].url, package.author_links[i].url);
    }
    out.author_link_count = static_cast<int32_t>(n);
}

// Shared by package options and feature options, so both reach the launcher in the same form. The
// current value and the disabled flag come from the view, the rest from the option's declaration.
void put_option(HolvanLauncherCModOption* out, const ModProviderOptionView& v) {
    *out = {};
    const ModOption& o = v.option;
    put(out->id, o.id);
    put(out->label, o.label);
    put(out->description, o.description);
    put(out->group, o.group);
    put(out->value, v.value);
    put(out->default_value, o.default_value);
    const int32_t type = static_cast<int32_t>(o.type);
    // A type outside 0 to 4 is reported as 2, so the launcher never receives a number beyond that
    // range.
    out->type = type >= 0 && type <= 4 ? type : 2;
    out->min = o.min;
    out->max = o.max;
    out->step = o.step;
    // Only the number of choices travels with the option. The launcher fetches each one by index
    // through choice_get or feature_choice_get.
    out->choice_count = static_cast<int32_t>(o.choices.size());
    out->disabled = v.disabled;
    out->slider = o.slider;
    out->allow_wheel = o.allow_wheel;
    out->display_divisor = static_cast<uint64_t>(o.display_divisor);
}

void put_choice(HolvanLauncherCModChoice* out, const ModChoice& c) {
    *out = {};
    put(out->value, c.value);
    put(out->label, c.label);
}

int package_count(void*) { return mod_provider_package_count(); }

// The pattern of the record getters here: a null record returns 0 without asking the mod runtime,
// and the && reduces the runtime's answer to 0 or 1. All copying happens inside the callback, so
// no reference to the view is kept after it returns.
int package_get(void*, int index, HolvanLauncherCModPackage* out) {
    return out && mod_provider_package(index, [&](const ModProviderPackageView& v) {
        *out = {};
        const ModPackage& p = v.package;
        put(out->id, p.id);
        put(out->version, p.version);
        put(out->name, p.name);
        put(out->author, p.author);
        put_links(*out, p);
        put(out->description, p.description);
        put(out->license, p.license);
        put(out->source_name, p.source_name);
        put(out->source_url, p.source_url);
        out->enabled = v.enabled;
        out->option_count = v.option_count;
        out->removable = v.removable;
    });
}

int option_get(void*, const char* package, int index, HolvanLauncherCModOption* out) {
    return out && mod_provider_option(package, index, [&](const ModProviderOptionView& v) { put_option(out, v); });
}

int choice_get(void*, const char* package, const char* option, int index, HolvanLauncherCModChoice* out) {
    return out && mod_provider_choice(package, option, index, [&](const ModChoice& c) { put_choice(out, c); });
}

int version_count(void*, const char* package) { return mod_provider_version_count(package); }

// Lists the versions of one package by index. The selected and removable flags belong to the
// single version, while package_get reports removable for the package view.
int version_get(void*, const char* package, int index, HolvanLauncherCModVersion* out) {
    return out && mod_provider_version(package, index, [&](const ModProviderVersionView& v) {
        *out = {};
        put(out->version, v.version);
        out->selected = v.selected;
        out->removable = v.removable;
    });
}

int install(void*, const char* archive) { return mod_provider_install(archive); }
int remove(void*, const char* package, const char* version) { return mod_provider_remove(package, version); }
// Any nonzero value counts as on; the runtime receives a plain bool.
int enable(void*, const char* package, int on) { return mod_provider_enable(package, on != 0); }
int select(void*, const char* package, const char* version) { return mod_provider_select(package, version); }
int set_option(void*, const char* package, const char* option, const char* value) {
    return mod_provider_set_option(package, option, value);
}
int commit(void*, const char* disc) { return mod_provider_commit(disc); }

// Valid until the next call on the same thread.
const char* error(void*) {
    // The static copy keeps the characters alive after the return, which a local string would not.
    // Being per thread, it cannot be overwritten by another thread asking for its own error text.
    thread_local std::string text;
    text = mod_provider_error();
    return text.c_str();
}

int feature_count(void*) { return mod_provider_feature_count(); }

// Joins two levels into one record: identity, version, links and source come from the package,
// while name, description, group and channel come from the feature. Package id and feature id are
// both filled in because the other feature callbacks need the pair to address a feature.
int feature_get(void*, int index, HolvanLauncherCModFeature* out) {
    return out && mod_provider_feature(index, [&](const ModProviderFeatureView& v) {
        *out = {};
        const ModPackage& p = v.package;
        const ModFeature& f = v.feature;
        put(out->id, f.id);
        put(out->package_id, p.id);
        put(out->package_version, p.version);
        put(out->package_name, p.name);
        put(out->name, f.name);
        // A feature without its own author shows the package's. The links copied next are the
        // package's in either case.
        put(out->author, f.author.empty() ? p.author : f.author);
        put_links(*out, p);
        put(out->description, f.description);
        put(out->source_name, p.source_name);
        put(out->source_url, p.source_url);
        put(out->group, f.group);
        put(out->status, v.status);
        out->enabled = v.enabled;
        out->option_count = v.option_count;
        out->has_diagnostic = v.has_diagnostic;
        out->hidden = f.hidden;
        const int32_t channel = static_cast<int32_t>(f.channel);
        // A channel outside 0 to 2 falls back to 0, so 5 becomes 0.
        out->channel = channel >= 0 && channel <= 2 ? channel : 0;
        out->quick = v.quick;
        out->forces_vsync_off = v.vsync_off;
    });
}

int feature_option_get(void*, const char* package, const char* feature, int index, HolvanLauncherCModOption* out) {
    return out && mod_provider_feature_option(package, feature, index,
                                              [&](const ModProviderOptionView& v) { put_option(out, v); });
}

int feature_choice_get(void*, const char* package, const char* feature, const char* option, int index,
                       HolvanLauncherCModChoice* out) {
    return out && mod_provider_feature_choice(package, feature, option, index,
                                              [&](const ModChoice& c) { put_choice(out, c); });
}

int feature_enable(void*, const char* package, const char* feature, int on) {
    return mod_provider_feature_enable(package, feature, on != 0);
}

int feature_set_option(void*, const char* package, const char* feature, const char* option, const char* value) {
    return mod_provider_feature_set_option(package, feature, option, value);
}

int diagnostic_count(void*, const char* package, const char* feature) {
    return mod_provider_diagnostic_count(package, feature);
}

// Takes the package and feature pair plus an index. The other package and feature are copied from
// the view rather than the diagnostic itself, so the launcher can name the second party.
int diagnostic_get(void*, const char* package, const char* feature, int index, HolvanLauncherCModDiagnostic* out) {
    return out && mod_provider_diagnostic(package, feature, index, [&](const ModProviderDiagnosticView& v) {
        *out = {};
        // The severity is this constant for every diagnostic handed out.
        out->severity = 2;
        put(out->resource, v.diagnostic.resource);
        put(out->message, v.diagnostic.message);
        put(out->other_package, v.other_package);
        put(out->other_feature, v.other_feature);
    });
}

int commit_netplay(void*, const char* disc) { return mod_provider_commit_netplay(disc); }

int resource_count(void*, const char* package, const char* feature) {
    return mod_provider_resource_count(package, feature);
}

// Combines what the mod declares about a resource (label, patterns, required) with its present
// state from the view (path, status, ready). The record's kind is filled from the declared format.
int resource_get(void*, const char* package, const char* feature, int index, HolvanLauncherCModResource* out) {
    return out && mod_provider_resource(package, feature, index, [&](const ModProviderResourceView& v) {
        *out = {};
        const ModResource& r = v.resource;
        put(out->id, r.id);
        put(out->label, r.label);
        put(out->description, r.description);
        put(out->path, v.path);
        put(out->status, v.status);
        put(out->file_patterns, r.file_patterns);
        put(out->file_description, r.file_description);
        out->required = r.required;
        out->ready = v.present;
        put(out->kind, r.format);
    });
}

int resource_set_path(void*, const char* package, const char* feature, const char* resource, const char* path) {
    return mod_provider_resource_set_path(package, feature, resource, path);
}

int set_quick(void*, const char* package, const char* feature, int visible) {
    return mod_provider_set_quick(package, feature, visible != 0);
}

// Built once during static initialisation. The callbacks ignore their user pointer, so the table
// needs no context object. Value initialisation leaves every entry not assigned here zero,
// including the two that mod_runtime_launcher_provider fills in.
HolvanLauncherCModProvider s_provider = [] {
    HolvanLauncherCModProvider p{};
    p.package_count = package_count;
    p.package_get = package_get;
    p.option_get = option_get;
    p.choice_get = choice_get;
    p.version_count = version_count;
    p.version_get = version_get;
    p.install = install;
    p.remove = remove;
    p.enable = enable;
    p.select = select;
    p.set_option = set_option;
    p.commit = commit;
    p.error = error;
    p.feature_count = feature_count;
    p.feature_get = feature_get;
    p.feature_option_get = feature_option_get;
    p.feature_choice_get = feature_choice_get;
    p.feature_enable = feature_enable;
    p.feature_set_option = feature_set_option;
    p.diagnostic_count = diagnostic_count;
    p.diagnostic_get = diagnostic_get;
    p.commit_netplay = commit_netplay;
    // The resource entries carry a feature_ prefix in the table, while the functions behind them
    // do not.
    p.feature_resource_count = resource_count;
    p.feature_resource_get = resource_get;
    p.feature_resource_set_path = resource_set_path;
    return p;
}();

}  // namespace

// Hands out the same static table on every call; the caller must not free it. Call it before using
// the table, since the quick entry is set only here.
HolvanLauncherCModProvider* mod_runtime_launcher_provider(void) {
    s_provider.feature_set_quick = set_quick;
    // Read again on each call, so a changed setting reaches the launcher at the next call, also
    // through a pointer it already holds. feature_get does not filter by it; it only copies each
    // feature's hidden flag.
    s_provider.hide_hidden_features = mod_runtime_hide_hidden_features() ? 1 : 0;
    return &s_provider;
}
