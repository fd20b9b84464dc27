// post_effect_setup.cpp — see post_effect_setup.h.
#include "runtime/host/post_effect_setup.h"

#include <cstdint>

#include "runtime/gpu/gpu_front.h"
#include "runtime/host/resolution.h"

namespace {

// Zero and an empty chain stand until the setter below runs, so a request left open then resolves
// to no bloom and no chain.
float s_game_bloom = 0.0f;
std::string s_game_chain;

}  // namespace

void post_effects_set_game_defaults(float bloom, const std::string& chain) {
    s_game_bloom = bloom;
    s_game_chain = chain;
}

PostEffectSetup post_effects_choose(const PsxHostEnhRequests& req) {
    PostEffectSetup out;
    out.post_aa = req.post_aa >= 0 ? req.post_aa : -1;
    // PSX_AA_MODE stands over the player's choice.
    if (g_video_post_aa_env >= 0) out.post_aa = g_video_post_aa_env;
    // A negative request takes the game's value, 1 takes the player's percentage (150 becomes
    // 1.5), and anything else turns bloom off.
    out.bloom = req.bloom_enabled < 0 ? s_game_bloom : req.bloom_enabled == 1 ? float(req.bloom_strength) / 100.0f : 0.0f;
    out.chain = req.shader_enabled < 0 ? s_game_chain : req.shader_enabled == 1 ? std::string(req.shader_path) : "";
    return out;
}

void post_effects_apply(void) {
    PsxHostEnhRequests req{};
    psx_host_enh_requests(&req);
    const PostEffectSetup s = post_effects_choose(req);
    // Only the AA mode is skipped when unset; zero bloom and an empty chain are still handed over.
    if (s.post_aa >= 0) gr_set_option(GPU_OPTION_POST_AA, s.post_aa);
    gr_set_bloom(s.bloom);
    gr_set_post_shader(s.chain.c_str());
}
