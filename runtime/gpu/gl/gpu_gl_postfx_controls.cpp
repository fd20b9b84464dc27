// gpu_gl_postfx_controls.cpp — the post-processing controls (see gl_postfx.h): start-up applies the
// player's video settings through them, the pause service changes the FXAA mode, the debug server
// sets and reads all of them. PSX_BLOOM and PSX_POST_SHADER can pin the strength and the chain for
// a whole run. Out-of-range values are clamped, never refused.
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "runtime/config/env/env_record.h"
#include "runtime/gpu/gl/gl_postfx.h"
#include "runtime/gpu/gl/gpu_gl_internal.h"

namespace gpu_gl {

// Keeps the settings that pfx_run reads and the functions that change or report them. Most entry
// points call gl_rth_acquire before touching renderer state; psx_host_set_post_uniform relies on
// the spin lock around the live table instead. Changes to FXAA, bloom or the user chain end with
// pfx_mask_wanted_update, because they decide which stages are active. Selecting a user chain
// parses it at once, while its shaders wait for the next present.
int s_post_aa = 0;
float s_bloom = 0.0f, s_bloom_thr = 0.55f;
char s_pfx_user_path[1024] = "";
// Set to 1 when the environment supplies the path; nothing here sets it back, so later selections
// are ignored.
int s_pfx_user_env = 0;
char s_pfx_user_status[192] = "";

namespace {

// Keeps the strength within 0 to 2: 3 becomes 2 and -1 becomes 0, which switches stage 0 off.
void store_bloom(float strength) {
    s_bloom = strength >= 0 ? std::fmin(strength, 2.0f) : 0.0f;  // NaN compares false: 0
    pfx_mask_wanted_update();
}

// Appends printf text to a bounded buffer; false once it no longer fits.
struct Out {
    char* buf;
    // n counts the characters written, without the terminator.
    size_t cap, n = 0;
    bool ok = true;
    void put(const char* fmt, ...) __attribute__((format(printf, 2, 3))) {
        if (!ok) return;
        va_list ap;
        va_start(ap, fmt);
        const int k = std::vsnprintf(buf + n, cap - n, fmt, ap);
        va_end(ap);
        // vsnprintf returns the length it wanted to write. With 10 bytes left, 9 characters fit
        // beside the terminator and 10 do not; after a miss, further calls do nothing.
        if (k < 0 || size_t(k) >= cap - n) ok = false; else n += size_t(k);
    }
    void str(const char* s) {
        put("\"");
        // Bytes are read as unsigned so that UTF-8 bytes from 0x80 up pass through unchanged and
        // do not count as control characters.
        for (const unsigned char* p = reinterpret_cast<const unsigned char*>(s); *p && ok; ++p) {
            if (*p == '"' || *p == '\\') put("\\%c", *p);
            else if (*p < 0x20) put("\\u%04x", *p);
            else put("%c", *p);
        }
        put("\"");
    }
    void num(float v) {
        // Negative zero also equals 0 and prints as plain 0. Nine significant digits are enough to
        // read the same float back.
        if (v == 0.0f) put("0"); else put("%.9g", double(v));
    }
};

}  // namespace

}  // namespace gpu_gl

using namespace gpu_gl;

extern "C" {

int gl_renderer_set_post_aa(uint32_t mode) {
    gl_rth_acquire("post_aa");
    // An unknown mode turns FXAA off: 5 gives 0, not 2.
    s_post_aa = mode < 3 ? int(mode) : 0;
    pfx_mask_wanted_update();
    return 1;
}

int gl_renderer_post_aa(void) {
    gl_rth_acquire("post_aa");
    return s_post_aa;
}

uint64_t gl_renderer_post_aa_passes(void) {
    gl_rth_acquire("post_aa_stats");
    return s_paa_passes;
}

double gl_renderer_post_aa_gpu_us(void) { return 0.0; }

void gl_renderer_set_bloom(float strength) {
    gl_rth_acquire("set_bloom");
    // A valid environment value replaces the argument on every call; gl_renderer_bloom_debug goes
    // straight to store_bloom and is not bound by it.
    if (const EnvReal& v = vessik_env_record().gpu.bloom; v.ok) strength = float(v.value);
    store_bloom(strength);
}

float gl_renderer_get_bloom(void) { return s_bloom; }

void gl_renderer_bloom_debug(float strength, float threshold, int, BloomStats* out) {
    gl_rth_acquire("bloom_debug");
    // A strength outside 0 to 2 leaves the current one alone, so passing -1 with a threshold of 0
    // only reads the state.
    if (strength >= 0 && strength <= 2) store_bloom(strength);
    if (threshold > 0) s_bloom_thr = threshold;
    // The last five fields are plain zeros; nothing is measured for them.
    if (out) *out = BloomStats{s_bloom, s_bloom_thr, s_bloom_passes, 0, 0.0, 0.0, 0, 0};
}

void gl_renderer_set_post_shader(const char* path) {
    gl_rth_acquire("post_shader");
    if (!s_pfx_user_env) {
        if (const char* v = vessik_env_record().gpu.post_shader.text) {
            std::snprintf(s_pfx_user_path, sizeof s_pfx_user_path, "%s", v);
            s_pfx_user_env = 1;
        }
    }
    if (!s_pfx_user_env) {
        // A new selection drops the previous chain with its GL objects; the status stays.
        pfx_stage_release(1, true);
        PfxStage& st = s_pfx[1];
        pfx_chain_free(&st.chain);
        // Clearing failed lets the same path be tried again after its file has changed, and a zero
        // time_base restarts u_time.
        st.loaded = st.failed = 0;
        st.time_base = 0;
        std::snprintf(s_pfx_user_path, sizeof s_pfx_user_path, "%s", path ? path : "");
    }
    // Loading now puts a parse error into the status straight away. A pinned path that has failed
    // is not retried here.
    if (s_pfx_user_path[0] && !s_pfx[1].loaded && !s_pfx[1].failed) pfx_stage_load(1);
    pfx_mask_wanted_update();
}

int gl_renderer_post_shader_loaded(void) {
    gl_rth_acquire("post_shader");
    // A 1 means the chain was parsed; its shaders may not have been compiled yet. It turns to 0 if
    // a pass fails to build.
    return s_pfx[1].loaded && !s_pfx[1].failed ? 1 : 0;
}

int gl_renderer_post_shader_debug(char* buf, int size) {
    if (!buf || size <= 0) return 0;
    if (!on_render_thread()) gl_rth_acquire("post_shader_debug");
    // The table is copied under the lock and formatted afterwards, so writers do not wait for the
    // printing.
    PfxLiveUniform live[16];
    while (s_pfx_live_lock.exchange(1, std::memory_order_acquire)) {
    }
    const int n = s_pfx_nlive;
    std::memcpy(live, s_pfx_live, sizeof live);
    s_pfx_live_lock.store(0, std::memory_order_release);
    // Writes the members without enclosing braces, so the caller has to supply the outer object.
    Out o{buf, size_t(size)};
    o.put("\"path\":");
    o.str(s_pfx_user_path);
    o.put(",\"status\":");
    o.str(s_pfx_user_status);
    o.put(",\"uniforms\":{");
    for (int i = 0; i < n; ++i) {
        if (i) o.put(",");
        o.str(live[i].name);
        o.put(":[");
        for (int k = 0; k < 4; ++k) {
            if (k) o.put(",");
            o.num(live[i].values[k]);
        }
        o.put("]");
    }
    o.put("}");
    // Output that does not fit is dropped whole: the caller gets an empty string and 0, never
    // cut-off JSON.
    if (!o.ok) {
        buf[0] = 0;
        return 0;
    }
    return int(o.n);
}

void gl_renderer_set_post_gamma(float gamma) {
    gl_rth_acquire("set_post_gamma");
    // NaN and infinities become 1, other values are held to 0.5 to 3, and anything within 0.005 of
    // neutral, such as 1.004, snaps to exactly 1.
    float g = !std::isfinite(gamma) ? 1.0f : gamma < 0.5f ? 0.5f : std::fmin(gamma, 3.0f);
    if (std::fabs(g - 1.0f) < 0.005f) g = 1.0f;
    if (g == s_present_gamma) return;
    // The picture changes everywhere: present afresh.
    s_last_present_path = -1;
    s_force_present_remaining = 2;
    s_hold_kind = 0;
    std::memset(s_present_dirty, 0xFF, sizeof s_present_dirty);
    s_present_gamma = g;
}

float gl_renderer_get_post_gamma(void) { return s_present_gamma; }

void psx_host_set_post_uniform(const char* name, float a, float b, float c, float d) {
    // Bad input is dropped silently: a null or empty name, one longer than 31 characters, or a
    // value that is not finite. The checks come before the lock, so an early return cannot leave
    // it held.
    if (!name || !name[0] || std::strlen(name) > 31) return;
    const float v[4] = {a, b, c, d};
    for (float x : v)
        if (!std::isfinite(x)) return;
    while (s_pfx_live_lock.exchange(1, std::memory_order_acquire)) {
    }
    int i = 0;
    while (i < s_pfx_nlive && std::strcmp(s_pfx_live[i].name, name) != 0) ++i;
    // A known name is overwritten in place, which keeps names unique. A new name is ignored once
    // 16 are stored, and entries are never removed here.
    if (i < s_pfx_nlive) {
        std::memcpy(s_pfx_live[i].values, v, sizeof v);
    } else if (s_pfx_nlive < 16) {
        std::snprintf(s_pfx_live[i].name, sizeof s_pfx_live[i].name, "%s", name);
        std::memcpy(s_pfx_live[i].values, v, sizeof v);
        ++s_pfx_nlive;
    }
    s_pfx_live_lock.store(0, std::memory_order_release);
}

}  // extern "C"
