// settings_fake_provider.h — a mod provider table over plain C++ lists of features, options and
// choices, for the settings pages' tests: every change is recorded, and a set of option keys (or
// feature ids) can be made to refuse with a reason. One provider at a time (the slots reach it
// through a static pointer).
#pragma once

#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "launcher/capi/launcher_mod_capi.h"

struct FakeChoice {
    std::string value, label;
};
struct FakeOption {
    std::string id, label, section, value;
    // The value is held as text whatever the type, and min, max and step are passed on without
    // being enforced.
    int type = 0;  // 0 boolean, 1 choice, 2 integer, 3 text, 4 binding
    std::vector<FakeChoice> choices;
    int64_t min = 0, max = 0, step = 1;
    int disabled = 0, slider = 0;
    // Handed out as display_divisor. It starts at 1, so an option that sets none does not offer a
    // zero to divide by.
    uint64_t divisor = 1;
    std::string description, default_value;
};
// A feature is found by package and id together, so two packages may use the same id.
struct FakeFeature {
    std::string package, id, name, group;
    int enabled = 1, hidden = 0;
    std::vector<FakeOption> options;
    std::string status;
};

class FakeProvider {
public:
    std::vector<FakeFeature> features;
    // Refused changes are not added, so the list holds the accepted ones in the order they came.
    std::vector<std::string> calls;  // "set pkg/feature/option=value", "enable pkg/feature=1"
    std::set<std::string> refuse;    // option ids or feature ids that refuse a change
    // Written on a refusal and not cleared by a later success, so it is meaningful only right
    // after a call that returned 0.
    std::string last_error;
    HolvanLauncherCModProvider table{};

    FakeProvider() {
        // The lambdas below ignore their user data argument and go through this pointer. A second
        // provider alive at the same time would take over the first one's table as well.
        self() = this;
        table.feature_count = [](void*) { return int(self()->features.size()); };
        table.feature_get = [](void*, int i, HolvanLauncherCModFeature* out) {
            if (!out || i < 0 || i >= int(self()->features.size())) return 0;
            const FakeFeature& f = self()->features[size_t(i)];
            // Zeroing first means that a field not filled in below reads as 0 or empty, not as
            // whatever the caller's struct held before.
            std::memset(out, 0, sizeof *out);
            copy(out->id, f.id);
            copy(out->package_id, f.package);
            copy(out->name, f.name);
            copy(out->group, f.group);
            copy(out->status, f.status);
            out->enabled = f.enabled;
            out->hidden = f.hidden;
            out->option_count = int(f.options.size());
            return 1;
        };
        table.feature_option_get = [](void*, const char* pkg, const char* fid, int i, HolvanLauncherCModOption* out) {
            FakeFeature* f = self()->find(pkg, fid);
            if (!f || !out || i < 0 || i >= int(f->options.size())) return 0;
            const FakeOption& o = f->options[size_t(i)];
            std::memset(out, 0, sizeof *out);
            copy(out->id, o.id);
            // An option without a label shows its id, so short test data still gives a readable
            // row.
            copy(out->label, o.label.empty() ? o.id : o.label);
            copy(out->group, o.section);
            copy(out->value, o.value);
            copy(out->description, o.description);
            copy(out->default_value, o.default_value);
            out->type = o.type;
            out->min = o.min;
            out->max = o.max;
            out->step = o.step;
            out->choice_count = int(o.choices.size());
            out->disabled = o.disabled;
            out->slider = o.slider;
            out->display_divisor = o.divisor;
            return 1;
        };
        table.feature_choice_get = [](void*, const char* pkg, const char* fid, const char* oid, int i,
                                      HolvanLauncherCModChoice* out) {
            FakeOption* o = self()->option(pkg, fid, oid);
            if (!o || !out || i < 0 || i >= int(o->choices.size())) return 0;
            std::memset(out, 0, sizeof *out);
            copy(out->value, o->choices[size_t(i)].value);
            copy(out->label, o->choices[size_t(i)].label);
            return 1;
        };
        // An unknown feature and one listed in refuse fail alike: enabled keeps its value, nothing
        // is recorded and the reason goes to last_error.
        table.feature_enable = [](void*, const char* pkg, const char* fid, int on) {
            FakeProvider* p = self();
            FakeFeature* f = p->find(pkg, fid);
            if (!f || p->refuse.count(fid)) {
                p->last_error = std::string("refused ") + fid;
                return 0;
            }
            f->enabled = on;
            p->calls.push_back(std::string("enable ") + pkg + "/" + fid + "=" + std::to_string(on));
            return 1;
        };
        table.feature_set_option = [](void*, const char* pkg, const char* fid, const char* oid, const char* v) {
            FakeProvider* p = self();
            FakeOption* o = p->option(pkg, fid, oid);
            if (!o || p->refuse.count(oid)) {
                p->last_error = std::string("refused ") + oid;
                return 0;
            }
            // The text is stored as it arrives, without a check against the range or the choices.
            // An integer option with a maximum of 10 would accept "99", so a test sees exactly
            // what the page sent.
            o->value = v;
            p->calls.push_back(std::string("set ") + pkg + "/" + fid + "/" + oid + "=" + v);
            return 1;
        };
        table.error = [](void*) { return self()->last_error.c_str(); };
    }
    // Clears the shared pointer so that it does not dangle. The table's functions must not be
    // called after this.
    ~FakeProvider() { self() = nullptr; }
    // A copy would leave the shared pointer on the original. Declaring the copy operations deleted
    // also means no move operations are generated, so a provider keeps its address.
    FakeProvider(const FakeProvider&) = delete;
    FakeProvider& operator=(const FakeProvider&) = delete;

    FakeFeature& add(const std::string& package, const std::string& id, const std::string& name = "",
                     const std::string& group = "") {
        // The braces fill the struct in declaration order, where 1 and 0 are enabled and hidden,
        // so a field added to FakeFeature in between would shift them.
        features.push_back({package, id, name.empty() ? id : name, group, 1, 0, {}, ""});
        // The reference is into the vector, and the next add may move the elements. Finish with
        // one feature before adding another.
        return features.back();
    }
    // Null arguments match nothing and give a null result, which the callbacks turn into a 0
    // answer.
    FakeFeature* find(const char* pkg, const char* fid) {
        for (FakeFeature& f : features)
            if (pkg && fid && f.package == pkg && f.id == fid) return &f;
        return nullptr;
    }
    FakeOption* option(const char* pkg, const char* fid, const char* oid) {
        FakeFeature* f = find(pkg, fid);
        if (!f || !oid) return nullptr;
        for (FakeOption& o : f->options)
            if (o.id == oid) return &o;
        return nullptr;
    }
    // A shortcut for tests that looks at the option id alone. If two features share an id, the one
    // added first wins.
    FakeOption* option(const std::string& oid) {
        for (FakeFeature& f : features)
            for (FakeOption& o : f.options)
                if (o.id == oid) return &o;
        return nullptr;
    }

private:
    // Returns a reference so that the constructor and destructor can assign through it. The static
    // inside an inline member function is one object for the whole program, even when several
    // sources include this header.
    static FakeProvider*& self() {
        static FakeProvider* p = nullptr;
        return p;
    }
    // Text longer than the field is cut to N - 1 characters and terminated.
    template <size_t N>
    static void copy(char (&dst)[N], const std::string& s) {
        std::snprintf(dst, N, "%s", s.c_str());
    }
};

inline FakeOption fake_bool(const std::string& id, const std::string& value, const std::string& section = "") {
    FakeOption o;
    o.id = id;
    o.value = value;
    o.section = section;
    o.type = 0;
    return o;
}
// Each value doubles as its own label, so the page shows the same text that a change sends back.
// The current value is not checked against the list.
inline FakeOption fake_choice(const std::string& id, const std::string& value, std::vector<std::string> values) {
    FakeOption o;
    o.id = id;
    o.value = value;
    o.type = 1;
    for (const std::string& v : values) o.choices.push_back({v, v});
    return o;
}
inline FakeOption fake_int(const std::string& id, const std::string& value, int64_t min, int64_t max,
                           int64_t step = 1) {
    FakeOption o;
    o.id = id;
    o.value = value;
    o.type = 2;
    o.min = min;
    o.max = max;
    o.step = step;
    return o;
}
