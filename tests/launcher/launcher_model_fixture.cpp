/*
 * Fills a PlayStation host's records with valid offers and settings and runs the launcher model's
 * init on the records a test passes in; changes meant for init must be made between the two steps.
 */
#include "launcher_model_fixture.h"

#include <cstring>

namespace {

// Static, because the host record keeps only a pointer to this list; renderer_count has to equal
// its length.
const char* const kRenderers[] = {"Software", "OpenGL", "Vulkan"};

}  // namespace

PsxHost::PsxHost() {
    info.title = "Whirlkart";
    info.system_name = "PLAYSTATION";
    info.system_id = "psx";
    info.players = 2;
    info.media_noun = "Disc";
    info.pad_type_rows = 1;
    info.window_size_offered = 1;
    info.renderer_choice = 1;
    info.renderer_labels = kRenderers;
    info.renderer_count = 3;
    info.vsync_offered = 1;
    info.keyboard_binds = 1;
    info.memcard_slots = 2;
    info.mouse_source_offered = 1;
    info.guncon_source_offered = 1;
    info.negcon_mode_offered = 1;
    info.fast_forward_min = 10;
    info.fast_forward_max = 50;
    info.fast_forward_steps = 10;
    info.deadzone_offered = 1;
    info.offer_frame_interpolation = 1;
    info.display_refresh_hz = 144;
    settings.window_size = 1280;
    settings.rewind_depth = 100;
    settings.rewind_interval = 15;
    settings.vsync = 1;
    settings.volume = 80;
    settings.audio_freq = 44100;
}

std::unique_ptr<LauncherModel> built_model(const HolvanLauncherCSettings* settings, const HolvanLauncherCGameInfo* info,
                                           const char* media) {
    // The model is value-initialised before init runs. A null info or media path is allowed.
    auto m = std::make_unique<LauncherModel>();
    launcher_model_init(m.get(), settings, info, media);
    return m;
}
