// mod_netplay_profile.cpp — registration checks, session state and identities of the title
// netplay profile.
#include "runtime/mods/mod_netplay_profile.h"

#include <cstring>
#include <string>

#include "runtime/state/psx_sha256.h"

namespace {

// Holds the one registered title profile with the session choices made under it, and mixes both
// into a session id and a content identity. Registration checks the record, keeps its pointer and
// picks a starting aspect; the later calls rely on those checks instead of repeating them. Setters
// accept only what the profile allows, and queries give a neutral answer when no profile is
// registered. Aspect, loading and options identity must be set before an identity is computed,
// because they are read at that moment. Nothing is locked, so the calls belong on one thread.
const VUDEdeNetplayProfile* s_title_profile;
// The plain statics are zero before any static constructor runs, so a module may register that
// early. Registration must not touch s_options_identity, whose constructor may not have run yet.
VUDEdeHostProfilesFn s_vanilla_host_profiles;
int s_profile_active;
// An index from 0 to 2, unlike the profile's `aspects`, which is a bit mask.
uint32_t s_profile_aspect;
int s_profile_loading;
// Either empty or 64 lowercase hexadecimal digits.
std::string s_options_identity;

constexpr uint32_t kFnvBasis = 0x811C9DC5u;
constexpr uint32_t kFnvPrime = 16777619u;

// Null means a field was left out, which an optional field may be; a field that is present but
// empty is refused. `given` and `filled` keep the two apart.
bool given(const char* s) { return s != nullptr; }
bool filled(const char* s) { return s && *s; }

// Null equals nothing, not even another null.
bool same(const char* a, const char* b) { return a && b && std::strcmp(a, b) == 0; }

// Optional fields come in groups that must be complete or absent. The identity functions test one
// field of a group and then use the others, so loosening a rule here affects them.
bool profile_acceptable(const VUDEdeNetplayProfile& p) {
    if (!filled(p.simulation_plugin) || !filled(p.version) || std::strlen(p.version) >= 64 ||
        p.aspects > 7)
        return false;
    if (given(p.renderer_plugin) && !filled(p.renderer_plugin)) return false;
    if (given(p.settings_package) != given(p.settings_feature)) return false;
    if (given(p.settings_package) && (!filled(p.settings_package) || !filled(p.settings_feature)))
        return false;
    if (given(p.renderer_option) != given(p.renderer_option_value)) return false;
    // A renderer option makes sense only with both a renderer plugin and a settings package, so
    // either one missing refuses the profile.
    if (given(p.renderer_option) &&
        (!filled(p.renderer_option) || !given(p.renderer_plugin) || !given(p.settings_package) ||
         !filled(p.renderer_option_value)))
        return false;
    if (given(p.loading_package)) {
        // Loading and settings exclude each other, so the options identity enters the content hash
        // through one block at most.
        if (!filled(p.loading_package) || !filled(p.loading_feature) || !filled(p.loading_plugin) ||
            given(p.settings_package))
            return false;
    } else if (given(p.loading_feature) || given(p.loading_plugin)) {
        return false;
    }
    // Count and pointer must agree, which lets the loops over content features index the array
    // without a null test.
    if ((p.content_feature_count == 0) != (p.content_features == nullptr)) return false;
    if (p.content_features && !given(p.settings_package)) return false;
    for (uint32_t i = 0; i < p.content_feature_count; ++i) {
        const VUDEdeNetplayContentFeature& f = p.content_features[i];
        if (!filled(f.package) || !filled(f.feature) || same(f.package, p.settings_package))
            return false;
    }
    return true;
}

// Empty, or 64 hex digits lower-cased into `out`; false otherwise.
bool lower_hex64(const char* text, std::string* out) {
    out->clear();
    if (!text || !*text) return true;
    if (std::strlen(text) != 64) return false;
    for (int i = 0; i < 64; ++i) {
        char c = text[i];
        // Folding the case makes both spellings of a digest compare and hash alike.
        if (c >= 'A' && c <= 'F') c = char(c - 'A' + 'a');
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            // A bad character late in the text must not leave the digits before it in `out`.
            out->clear();
            return false;
        }
        out->push_back(c);
    }
    return true;
}

// XOR comes before the multiplication (FNV-1a order); swapping them would change each session id.
void fnv_byte(uint32_t& h, uint8_t b) {
    h ^= b;
    h *= kFnvPrime;
}

// A text and its terminator (an absent text is the terminator alone).
void hash_text(hvmod_sha256_ctx& ctx, const char* text) {
    // The terminator keeps neighbouring texts apart: "ab","c" and "a","bc" hash differently. A
    // null text and an empty one hash the same.
    static const uint8_t zero = 0;
    if (text) psx_sha256_update(&ctx, text, std::strlen(text));
    psx_sha256_update(&ctx, &zero, 1);
}

}  // namespace

extern "C" {

int psx_mod_register_netplay_profile(const VUDEdeNetplayProfile* profile) {
    if (!profile || !profile_acceptable(*profile)) return 0;
    // Registering the same record again succeeds; a different one is refused and the first stays.
    if (s_title_profile) return s_title_profile == profile ? 1 : 0;
    s_title_profile = profile;
    const uint32_t a = profile->aspects;
    // Starts with the lowest aspect the mask allows: 6 (bits 1 and 2) gives 1, 4 gives 2, and an
    // empty mask gives 0.
    s_profile_aspect = (a == 0 || (a & 1u)) ? 0 : (a & 2u) ? 1 : 2;
    return 1;
}

int psx_mod_register_vanilla_host_profiles(VUDEdeHostProfilesFn fn) {
    if (!fn) return 0;
    if (s_vanilla_host_profiles) return s_vanilla_host_profiles == fn ? 1 : 0;
    s_vanilla_host_profiles = fn;
    return 1;
}

const VUDEdeNetplayProfile* psx_mod_netplay_profile(void) { return s_title_profile; }

VUDEdeHostProfilesFn psx_mod_netplay_host_profiles(void) {
    return s_title_profile ? s_title_profile->host_profiles : s_vanilla_host_profiles;
}

const char* psx_mod_netplay_version(const char* fallback) {
    return s_title_profile ? s_title_profile->version : fallback;
}

int psx_mod_netplay_content_feature(const char* package, const char* feature) {
    if (!s_title_profile || !package || !feature) return 0;
    for (uint32_t i = 0; i < s_title_profile->content_feature_count; ++i) {
        const VUDEdeNetplayContentFeature& f = s_title_profile->content_features[i];
        if (same(f.package, package) && same(f.feature, feature)) return 1;
    }
    return 0;
}

int psx_mod_netplay_loading_feature(const char* package, const char* feature) {
    return s_title_profile && s_title_profile->loading_package && package && feature &&
                   same(s_title_profile->loading_package, package) &&
                   same(s_title_profile->loading_feature, feature)
               ? 1
               : 0;
}

int psx_mod_netplay_rollback_supported(void) {
    return !s_title_profile || s_title_profile->rollback ? 1 : 0;
}

// Save states are withheld only while the profile is active, whereas the rollback answer applies
// from registration on.
int psx_mod_netplay_savestates_supported(void) {
    return s_profile_active && s_title_profile && !s_title_profile->savestates ? 0 : 1;
}

// Without a registered profile the state stays 0, whatever is asked.
void psx_mod_netplay_set_active(int active) { s_profile_active = active && s_title_profile ? 1 : 0; }
int psx_mod_netplay_is_active(void) { return s_profile_active; }

int psx_mod_netplay_set_aspect(uint32_t aspect) {
    // The range test must come before the shift. With a mask of 5, aspects 0 and 2 are accepted
    // and 1 is refused; an empty mask refuses all three.
    if (!s_title_profile || aspect > 2 || !(s_title_profile->aspects & (1u << aspect))) return 0;
    s_profile_aspect = aspect;
    return 1;
}

uint32_t psx_mod_netplay_aspect(void) { return s_profile_aspect; }
// Stored as 0 or 1, since the value itself is mixed into the session id.
void psx_mod_netplay_set_loading(int loading) { s_profile_loading = loading != 0; }
int psx_mod_netplay_loading(void) { return s_profile_loading; }

int psx_mod_netplay_has_state_digest(void) {
    return s_profile_active && s_title_profile && s_title_profile->state_digest ? 1 : 0;
}

uint32_t psx_mod_netplay_state_digest(void) {
    // 0 also stands for no digest, so a caller that must tell the difference asks
    // psx_mod_netplay_has_state_digest first. That test also guards the null function pointer.
    return psx_mod_netplay_has_state_digest() ? s_title_profile->state_digest() : 0;
}

int psx_mod_netplay_requires_texture_banks(void) {
    return s_title_profile && s_title_profile->texture_banks ? 1 : 0;
}

int psx_mod_netplay_renderer_allowed(int renderer) {
    if (!s_title_profile || !s_title_profile->texture_banks) return 1;
    return renderer == 1 ? 1 : 0;
}

uint32_t psx_mod_netplay_session_id(uint32_t base) {
    if (!s_title_profile) return base;
    uint32_t h = kFnvBasis;
    for (const char* c = s_title_profile->version; *c; ++c) fnv_byte(h, uint8_t(*c));
    // Mixing in a 0 still multiplies the hash, so a choice the profile does not offer has to be
    // skipped, not added as 0.
    if (s_title_profile->aspects) {
        h ^= s_profile_aspect;
        h *= kFnvPrime;
    }
    if (s_title_profile->loading_plugin) {
        h ^= uint32_t(s_profile_loading);
        h *= kFnvPrime;
    }
    return base ^ h;
}

int psx_mod_netplay_set_options_identity(const char* hex) {
    if (!hex) return 0;
    // Clearing works without a profile too, which clear_session_plan relies on when it passes an
    // empty text.
    if (!*hex) {
        s_options_identity.clear();
        return 1;
    }
    if (!s_title_profile || (!s_title_profile->settings_package && !s_title_profile->loading_plugin))
        return 0;
    // Checked in a local string first, so a refused text leaves the stored identity as it was.
    std::string lowered;
    if (!lower_hex64(hex, &lowered)) return 0;
    s_options_identity = lowered;
    return 1;
}

int psx_mod_netplay_content_identity(const char* base, char out[65]) {
    std::string lowered;
    // A null or empty base is accepted and hashed as an empty text; only a malformed one fails,
    // with `out` unwritten.
    if (!out || !lower_hex64(base, &lowered)) return 0;
    const VUDEdeNetplayProfile* p = s_title_profile;
    if (!p) {
        // The terminator is copied along, so an empty base gives an empty result.
        std::memcpy(out, lowered.c_str(), lowered.size() + 1);
        return 1;
    }
    hvmod_sha256_ctx ctx;
    psx_sha256_init(&ctx);
    // The leading tag, the order of the fields and their encoding all shape the digest. Peers must
    // hash the same sequence, so changing any of it makes their identities differ.
    hash_text(ctx, "psx-trusted-netplay-profile-v1");
    hash_text(ctx, lowered.c_str());
    hash_text(ctx, p->simulation_plugin);
    hash_text(ctx, p->version);
    const uint8_t aspects = uint8_t(p->aspects & 0xFF);
    // Single bytes reduced to 0 or 1 make the result independent of byte order and of which
    // nonzero value a profile uses. The mask fits one byte because registration caps it at 7.
    const uint8_t flags[6] = {aspects, uint8_t(aspects ? s_profile_aspect : 0), uint8_t(p->rollback != 0),
                              uint8_t(p->savestates != 0), uint8_t(p->lle_bios != 0),
                              uint8_t(p->texture_banks != 0)};
    psx_sha256_update(&ctx, flags, sizeof flags);
    // The renderer plugin counts only for an aspect other than 0; otherwise a lone terminator
    // holds its place.
    hash_text(ctx, s_profile_aspect != 0 ? (p->renderer_plugin ? p->renderer_plugin : "") : nullptr);
    const char* options = s_options_identity.c_str();
    if (p->settings_package) {
        // Absent renderer fields still add their terminators, so the block has six texts in any
        // case.
        for (const char* t : {p->settings_package, p->settings_feature, options, p->renderer_plugin,
                              p->renderer_option, p->renderer_option_value})
            hash_text(ctx, t);
    }
    if (p->loading_plugin) {
        const uint8_t loading = s_profile_loading ? 1 : 0;
        psx_sha256_update(&ctx, &loading, 1);
        for (const char* t : {p->loading_package, p->loading_feature, p->loading_plugin, options})
            hash_text(ctx, t);
    }
    uint8_t digest[32];
    psx_sha256_final(&ctx, digest);
    static const char kHex[] = "0123456789abcdef";
    for (int i = 0; i < 32; ++i) {
        out[2 * i] = kHex[digest[i] >> 4];
        out[2 * i + 1] = kHex[digest[i] & 15];
    }
    // The digits fill positions 0 to 63, which is why the caller's buffer needs 65 bytes.
    out[64] = '\0';
    return 1;
}

}  // extern "C"

// Afterwards a different profile can be registered, which psx_mod_register_netplay_profile
// otherwise refuses.
void mod_netplay_profile_clear_for_test() {
    s_title_profile = nullptr;
    s_vanilla_host_profiles = nullptr;
    s_profile_active = 0;
    s_profile_aspect = 0;
    s_profile_loading = 0;
    s_options_identity.clear();
}
