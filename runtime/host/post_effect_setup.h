// post_effect_setup.h — which post effects a session starts with: the player's requests where they
// are given, else the game's own [video] bloom and post-effect chain.
#pragma once

#include <string>

#include "runtime/config/host_enhancements.h"

struct PostEffectSetup {
    int post_aa = -1;    // FXAA mode 0..2, -1 leaves the renderer's
    float bloom = 0.0f;  // strength 0..2
    std::string chain;   // the ".pfx" path, empty for none
};

// The game's [video] bloom and post_shader, kept until the window's renderer is made.
void post_effects_set_game_defaults(float bloom, const std::string& chain);
// The requests over the game's values: a bloom request given (on or off) replaces the game's
// strength, a chain request given (set or cleared) replaces the game's chain.
PostEffectSetup post_effects_choose(const PsxHostEnhRequests& req);
// The session's requests chosen and handed to the OpenGL renderer.
void post_effects_apply(void);
