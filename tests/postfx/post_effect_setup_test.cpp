// The post effects a session starts with: the player's requests over the game's [video] values.
#include <gtest/gtest.h>

#include <cstring>

#include "runtime/host/post_effect_setup.h"

namespace {

// Builds one request set for the table. The struct starts zeroed and at most size - 1 bytes of the
// path are copied, so shader_path keeps its terminating zero and an over-long path is cut. In the
// table -1 leaves a setting to the game, and the strength is a percentage that counts only beside
// bloom_enabled 1: 150 gives 1.5, while 25 beside -1 still gives the game's 0.75.
PsxHostEnhRequests requests(int post_aa, int bloom_enabled, int bloom_strength, int shader_enabled,
                            const char* shader) {
    PsxHostEnhRequests r{};
    r.post_aa = post_aa;
    r.bloom_enabled = bloom_enabled;
    r.bloom_strength = bloom_strength;
    r.shader_enabled = shader_enabled;
    std::strncpy(r.shader_path, shader, sizeof r.shader_path - 1);
    return r;
}

TEST(PostControls, PlayerRequestsOverTheGameVideoTable) {
    post_effects_set_game_defaults(0.75f, "game/crt.pfx");
    const struct {
        const char* what;
        PsxHostEnhRequests req;
        int post_aa;
        float bloom;
        const char* chain;
    } cases[] = {
        {"nothing asked: the game's", requests(-1, -1, 25, -1, ""), -1, 0.75f, "game/crt.pfx"},
        {"bloom on at 150%", requests(1, 1, 150, -1, ""), 1, 1.5f, "game/crt.pfx"},
        {"bloom off", requests(-1, 0, 25, -1, ""), -1, 0.0f, "game/crt.pfx"},
        {"chain cleared", requests(0, -1, 25, 0, "ignored.pfx"), 0, 0.75f, ""},
        {"chain of the player's", requests(2, -1, 25, 1, "mine.pfx"), 2, 0.75f, "mine.pfx"},
    };
    for (const auto& c : cases) {
        const PostEffectSetup s = post_effects_choose(c.req);
        EXPECT_EQ(s.post_aa, c.post_aa) << c.what;
        EXPECT_FLOAT_EQ(s.bloom, c.bloom) << c.what;
        EXPECT_EQ(s.chain, c.chain) << c.what;
    }
    // The defaults outlast the loop, so they are replaced here; bloom nobody asked for then
    // follows the new 0 and not the earlier 0.75.
    post_effects_set_game_defaults(0.0f, "");
    EXPECT_FLOAT_EQ(post_effects_choose(requests(-1, -1, 25, -1, "")).bloom, 0.0f);
    EXPECT_EQ(post_effects_choose(requests(-1, -1, 25, -1, "")).chain, "");
}

}  // namespace
