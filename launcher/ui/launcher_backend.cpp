// launcher_backend.cpp — the frame loop, panel registry, host hooks, asset resolution and the
// loading window of launcher_backend.h.
#include "launcher/ui/launcher_backend.h"

#include <GL/gl.h>
#include <SDL.h>

#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "launcher/binds/launcher_binds.h"
#include "launcher/capi/launcher_capi.h"
#include "launcher/input/launcher_input.h"
#include "launcher/launcher_i18n.h"
#include "launcher/model/launcher_cards.h"
#include "launcher/model/launcher_jobs.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/launcher_setup.h"
#include "launcher/shell/launcher_emoji.h"
#include "launcher/shell/launcher_emoji_flags.h"
#include "launcher/shell/launcher_moderation.h"
#include "launcher/ui/card_manager.h"
#include "launcher/ui/launcher_artwork.h"
#include "launcher/ui/launcher_bios_panel.h"
#include "launcher/ui/launcher_game_page.h"
#include "launcher/ui/launcher_setup_wizard.h"
#include "launcher/shell/launcher_debug.h"
#include "launcher/shell/launcher_process.h"
#include "launcher/shell/launcher_platform.h"
#include "launcher/ui/hvui_kit.h"
#include "launcher/ui/launcher_assets.h"
#include "launcher/ui/launcher_backdrop.h"
#include "launcher/ui/launcher_fonts.h"
#include "launcher/ui/launcher_other_panels.h"
#include "launcher/ui/launcher_panels.h"
#include "launcher/ui/launcher_peripherals.h"
#include "launcher/ui/launcher_pointer.h"
#include "launcher/ui/launcher_save_panel.h"
#include "launcher/ui/launcher_views.h"
#include "launcher/ui/netplay_host_modal.h"
#include "launcher/ui/launcher_bind_capture.h"
#include "launcher/ui/launcher_controller_panel.h"
#include "launcher/ui/launcher_controller_view.h"
#include "launcher/ui/launcher_hotkeys.h"
#include "launcher/ui/launcher_input_sources.h"
#include "launcher/ui/audio_controls.h"
#include "launcher/ui/display_controls.h"
#include "launcher/ui/input_settings_card.h"
#include "launcher/ui/mod_option_editors.h"
#include "launcher/ui/mod_preparation.h"
#include "runtime/config/env/env_record.h"

namespace {

const void* s_host_controls;
LauncherHostFrameHook s_host_frame;
void* s_host_frame_context;
const HolvanLauncherCGameInfo* s_game_info;

void call_host_frame(LauncherModel* m, LauncherPlatform* p, int kind) {
    if (s_host_frame) s_host_frame(s_host_frame_context, m, p, kind);
}

struct FontPaths {
    std::string main, japanese, symbols, emoji;
    explicit FontPaths()
        : main(asset("assets/fonts/LatoLatin-Regular.ttf")), japanese(asset("assets/fonts/NotoSansJP-Subset.ttf")),
          symbols(asset("assets/fonts/NotoSansSymbols2-Regular.ttf")),
          emoji(asset("assets/fonts/OpenMoji-black-glyf.ttf")) {}
    void build(const LauncherTheme& th, float scale) const {
        apply_scale(th, scale, main.c_str(), japanese.c_str(), symbols.c_str(), emoji.c_str());
    }
};

// ImGui set up on the window's context as every launcher window uses it.
void imgui_begin(LauncherPlatform* p) {
    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    io.IniFilename = nullptr;
    ImGui_ImplSDL2_InitForOpenGL(p->window, p->gl_context);
    ImGui_ImplOpenGL3_Init("#version 330");
}

void imgui_end() {
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplSDL2_Shutdown();
    ImGui::DestroyContext();
}

void load_boxart(const HolvanLauncherCGameInfo* info, LauncherTexture* out) {
    const char* path = info && info->boxart_path && *info->boxart_path ? info->boxart_path : "assets/img/boxart.tga";
    launcher_texture_load(out, asset(path).c_str());
}

// ImGui's frame: the fixed frame time of scripted screenshots, else the backend's clock; the
// pointer from the frame's events when the loop keeps one.
void new_frame(LauncherPlatform* p, float fixed_dt, LauncherPointer* pointer = nullptr) {
    ImGui_ImplSDL2_NewFrame();
    if (p->pixel_density != 1.0f && p->logical_width > 0 && p->logical_height > 0) apply_logical_display(p);
    if (pointer) launcher_pointer_apply(pointer, ImGui::GetIO());
    if (fixed_dt > 0) ImGui::GetIO().DeltaTime = fixed_dt;
    ImGui::NewFrame();
}

void render(LauncherPlatform* p, const LauncherTheme* th) {
    ImGui::Render();
    glViewport(0, 0, p->pixel_width, p->pixel_height);
    glClearColor(th->background.r, th->background.g, th->background.b, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
}


// The model's background job drawn while a close waits for it (the setup wizard's job).
void draw_job_progress(const LauncherModel* m) {
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    draw_crt_background(vp->Pos, vp->Size);
    ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.5f), ImGuiCond_Always,
                            ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(420, 0));
    ImGui::Begin(m->job_title[0] ? m->job_title : "Working", nullptr,
                 ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse |
                     ImGuiWindowFlags_NoSavedSettings);
    const float f = m->job_progress;
    ImGui::ProgressBar(f >= 0 ? f : -float(ImGui::GetTime()), ImVec2(-1, 12), "");
    if (m->job_status[0]) ImGui::TextWrapped("%s", m->job_status);
    ImGui::TextUnformatted(launcher_i18n_text("Closing when the current job finishes."));
    ImGui::End();
}

}  // namespace

void launcher_scale_mouse_event(SDL_Event* e, float density) {
    if (density == 1.0f || density <= 0) return;
    switch (e->type) {
        case SDL_MOUSEMOTION:
            e->motion.x = int(e->motion.x / density);
            e->motion.y = int(e->motion.y / density);
            e->motion.xrel = int(e->motion.xrel / density);
            e->motion.yrel = int(e->motion.yrel / density);
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            e->button.x = int(e->button.x / density);
            e->button.y = int(e->button.y / density);
            break;
        case SDL_MOUSEWHEEL:
            e->wheel.x = int(e->wheel.x / density);
            e->wheel.y = int(e->wheel.y / density);
            break;
        default:
            break;
    }
}

int launcher_backend_run(LauncherPlatform* p, LauncherModel* m, const LauncherTheme* theme) {
    launcher_boot_timing_mark("hvui:backend_run:begin");
    imgui_begin(p);
    const bool nav_always = vessik_env_record().launcher.lng_nav_always.on;
    g_th = theme;
    launcher_boot_timing_mark("hvui:imgui_gl_ready");
    // The game page's art: the game's box art, replaced by a cover saved in an earlier session.
    load_boxart(s_game_info, &g_boxart);
    if (m->profile && m->profile->id && std::strcmp(m->profile->id, "psx") == 0) cover_show(m);
    launcher_shell_textures_load(m);
    launcher_capture_set_window(SDL_GetWindowID(p->window));
    launcher_texture_load(&g_memcard, asset("assets/img/memcard.tga").c_str());
    for (int i = 0; i < 5; ++i)
        launcher_texture_load(&g_cart[i], asset((std::string("assets/img/") + kCartFiles[i]).c_str()).c_str());
    if (const auto* fixed = static_cast<const HolvanLauncherCFixedController*>(m->fixed_controller))
        if (fixed->image && *fixed->image) launcher_texture_load(&g_fixed_controller, asset(fixed->image).c_str());
    holvan_emoji_set_font(asset("assets/fonts/NotoColorEmoji.ttf").c_str());
    if (!holvan_emoji_flags_load(asset("assets/img/flags.png").c_str()))
        std::fprintf(stderr, "[hvui] no flag sheet at assets/img/flags.png; flags fall back to the emoji provider\n");
    launcher_boot_timing_mark("hvui:textures_loaded");
    holvan_moderation_load(asset("").c_str());
    const FontPaths fonts;
    launcher_debug_init();
    launcher_debug_set_play_handler(press_play);
    launcher_debug_set_netplay_handler(np_debug_lan_command);
    // Read as atoi and atof read them; 0 when unset.
    const int smoke = static_cast<int>(vessik_env_record().launcher.lng_smoke_frames.value);
    const float fixed_dt = float(vessik_env_record().launcher.lng_fixed_frame_time.value_or(0.0));
    float built_scale = 0;
    int frames = 0;
    bool first_swap = true;
    // The connected gamepads of the latest poll; the pad sync ties players to them every frame
    // and the launch preparation writes their profiles at Play.
    LauncherPadInfo pads[LAUNCHER_INPUT_SLOTS] = {};
    int pad_count = 0;
    // The mod commit before launch; its worker is joined before the loop returns.
    LauncherModPreparation prep;
    launcher_mod_preparation_publish(&prep);
    LauncherPointer pointer;
    const Uint32 opened_ms = SDL_GetTicks();

    for (;;) {
        // The model's own results end the loop like a screen's: a rebuilt program, a regional
        // hand-off (the entry returns it without committing).
        if (!m->exit_code && m->exit_request == 3) m->exit_code = 3;
        if (!m->exit_code && m->exit_request == 2) m->exit_code = 2;
        // A close or a quit while the setup wizard shows ends the loop too; while the model's job
        // runs it waits for the job, drawing its progress.
        const bool waiting_job = m->job_running != 0;
        // The host's stop request (an interrupt or termination signal) is a close request.
        if (launcher_stop_requested()) p->close_requested = 1;
        // The memory-card manager has settled its unsaved drafts for a quit the player asked for.
        if (card_manager_ui::exit_ready) p->close_requested = 1;
        // A close while a mod preparation runs waits for it (cancelled when it reports progress).
        if (p->close_requested && prep.job.running) mod_preparation_close(&prep);
        const bool stopping = m->exit_code != 0 || p->close_requested;
        if (stopping && !waiting_job && !prep.job.running) break;
        if (smoke > 0 && ++frames > smoke) {
            p->close_requested = 1;
            if (!waiting_job && !prep.job.running) break;
        }
        // The frame's events: those the pointer held back last frame, then the new ones.
        std::vector<SDL_Event> events = launcher_pointer_take_held(&pointer);
        SDL_Event polled;
        if (events.empty() ? SDL_WaitEventTimeout(&polled, 16) : SDL_PollEvent(&polled)) {
            do {
                launcher_scale_mouse_event(&polled, p->pixel_density);
                events.push_back(polled);
            } while (SDL_PollEvent(&polled));
        }
        if (!events.empty()) {
            for (SDL_Event& e : events) {
                if (launcher_pointer_event(&pointer, e)) continue;
                if (e.type == SDL_QUIT ||
                    (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE &&
                     e.window.windowID == SDL_GetWindowID(p->window)))
                    p->close_requested = 1;
                // A running binding capture (the controller screens' or a mod option's) takes the
                // event before ImGui sees it.
                if (!try_capture(m, e) && !mod_binding_capture_event(e) && !launcher_pointer_key(&pointer, e))
                    ImGui_ImplSDL2_ProcessEvent(&e);
            }
            // A quit while a card draft has unsaved changes waits for the manager's guard.
            if (p->close_requested && !launcher_stop_requested() && card_manager_ui::hold_quit())
                p->close_requested = 0;
        }
        pad_count = launcher_input_poll(pads, LAUNCHER_INPUT_SLOTS, m->gyro_offered);
        launcher_binds_pad_frame(m, pads, pad_count);
        launcher_pads_frame(pads, pad_count);
        // While the window manager frames and places the new window, it is kept on the screen.
        if (SDL_GetTicks() - opened_ms < 3000) launcher_platform_keep_in_view(p);
        launcher_platform_refresh_metrics(p);
        // A new emoji sprite needs its glyph in the atlas: it shows from this frame on.
        if (p->ui_scale != built_scale || emoji_atlas_dirty()) {
            fonts.build(*theme, p->ui_scale);
            if (built_scale == 0) launcher_boot_timing_mark("hvui:fonts_built");
            built_scale = p->ui_scale;
        }
        launcher_model_poll_prepare_disc(m);
        if (!m->setup_wizard_open) call_host_frame(m, p, 0);
        ImGui_ImplOpenGL3_NewFrame();
        if (launcher_model_launch_due(m)) {
            const int played = launch_play_now(m);
            if (played != 2) launcher_model_launch_finish(m, played);
        }
        if (mod_preparation_frame(m, &prep, p->close_requested != 0)) p->close_requested = 1;
        launcher_debug_set_preparing(prep.job.running);
        new_frame(p, fixed_dt, &pointer);
        if (nav_always) GImGui->NavDisableHighlight = false;
        launcher_debug_begin_frame();
        if (prep.job.running) {
            const ImGuiViewport* vp = ImGui::GetMainViewport();
            draw_crt_background(vp->Pos, vp->Size);
            draw_mod_preparation_modal(&prep, *theme);
        } else if (stopping) {
            draw_job_progress(m);
        } else {
            if (mod_preparation_idle_ready(m)) mod_preparation_idle_check(m, &prep);
            g_game_visible_h = float(p->logical_height);
            draw_ui(m, theme, float(p->logical_width));
            draw_setup_wizard_modal(m, theme);
            card_manager_ui::draw(m);
        }
        render(p, theme);
        call_host_frame(m, p, 1);
        if (!stopping) {
            if (m->setup_wizard_open) {
                if (launcher_debug_step_pending(p)) p->close_requested = 1;
            } else {
                launcher_debug_step(p, m);
            }
        }
        // A mod resource import picked this frame starts its worker only now, outside the page
        // that asked for it.
        launcher_model_start_pending_mod_import(m);
        launcher_platform_present(p);
        // The manager's queued file dialog runs between frames (a desktop dialog is modal).
        if (!stopping) card_manager_ui::run_pending_pick(m);
        if (first_swap) launcher_boot_timing_mark("hvui:first_swap");
        first_swap = false;
    }

    launcher_mod_preparation_publish(nullptr);
    mod_preparation_end(&prep);
    // A host-managed launcher closed without a result commits the selection and plays.
    if (p->close_requested && !m->exit_code && m->host_managed) {
        mod_commit_launch(m);
        m->exit_code = 1;
    }
    launcher_boot_timing_mark("hvui:action_requested");
    launcher_boot_timing_mark("hvui:input_closed");
    launcher_shell_textures_free();
    launcher_texture_free(&g_memcard);
    g_memcard = LauncherTexture{};
    for (LauncherTexture& cart : g_cart) {
        launcher_texture_free(&cart);
        cart = LauncherTexture{};
    }
    launcher_texture_free(&g_fixed_controller);
    g_fixed_controller = LauncherTexture{};
    launcher_artwork_release();
    card_manager_ui::shutdown();
    imgui_end();
    g_th = nullptr;
    launcher_boot_timing_mark("hvui:backend_closed");
    if (p->close_requested && !m->exit_code) m->exit_code = m->game_running ? 1 : 2;
    if (m->exit_code == 1 || m->exit_code == 3) launcher_binds_prepare_psx_launch(m, pads, pad_count);
    launcher_input_shutdown();
    if (m->exit_code == 1) launcher_debug_note_launch();
    return m->exit_code;
}

const char* launcher_backend_name() { return "Dear ImGui"; }

extern "C" void holvan_launcher_set_host_controls(const void* table) { s_host_controls = table; }
extern "C" void holvan_launcher_set_host_frame_hook(LauncherHostFrameHook hook, void* context) {
    s_host_frame = hook;
    s_host_frame_context = context;
}
const void* launcher_host_controls() { return s_host_controls; }

void launcher_backend_set_game_info(const HolvanLauncherCGameInfo* info) { s_game_info = info; }

void apply_logical_display(LauncherPlatform* p) {
    ImGuiIO& io = ImGui::GetIO();
    if (SDL_GetWindowFlags(p->window) & SDL_WINDOW_MINIMIZED) {
        io.DisplaySize = ImVec2(0, 0);
        return;
    }
    io.DisplaySize = ImVec2(float(p->logical_width), float(p->logical_height));
    io.DisplayFramebufferScale = ImVec2(p->ui_scale, p->ui_scale);
    const char* driver = SDL_GetCurrentVideoDriver();
    const bool global = driver && (std::strncmp(driver, "windows", 7) == 0 || std::strncmp(driver, "cocoa", 5) == 0 ||
                                   std::strncmp(driver, "x11", 3) == 0);
    if (global && (SDL_GetWindowFlags(p->window) & SDL_WINDOW_INPUT_FOCUS)) {
        int gx = 0, gy = 0, wx = 0, wy = 0;
        SDL_GetGlobalMouseState(&gx, &gy);
        SDL_GetWindowPosition(p->window, &wx, &wy);
        io.MousePos = ImVec2(float(gx - wx) / p->pixel_density, float(gy - wy) / p->pixel_density);
    }
}

const char* launcher_loading_title(const char* title, const HolvanLauncherCGameInfo* info) {
    if (title && *title) return title;
    return info && info->title && *info->title ? info->title : "Launcher";
}

extern "C" int holvan_launcher_run_loading(const char* title, const HolvanLauncherCGameInfo* info,
                                           const char* assets_dir, int (*poll)(void*, int, char*, int), void* user) {
    if (!poll) return -1;
    // The game's own title names the window and heads it; "Launcher" when there is neither.
    const char* shown_title = launcher_loading_title(title, info);
    LauncherPlatform p{};
    if (!launcher_platform_open(&p, shown_title, 760, 540)) {
        for (;;) {
            char text[256] = {};
            if (poll(user, 1, text, sizeof text)) return -1;
            SDL_Delay(16);
        }
    }
    if (info) launcher_platform_set_icon(&p, info->icon_path);
    launcher_backend_set_assets_directory(assets_dir ? assets_dir : "");
    LauncherTheme theme;
    launcher_theme_for_game(&theme, info ? info->system_id : nullptr);
    g_th = &theme;
    imgui_begin(&p);
    LauncherTexture boxart{};
    load_boxart(info, &boxart);
    const FontPaths fonts;
    if (const char* script = vessik_env_record().launcher.lng_loading_script.value_or(nullptr))
        launcher_debug_init_script(script);
    float built_scale = 0;
    int canceled = 0, result = 0;
    for (;;) {
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
            if (e.type == SDL_QUIT || (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE)) canceled = 1;
            ImGui_ImplSDL2_ProcessEvent(&e);
        }
        if (p.close_requested || launcher_stop_requested()) canceled = 1;
        char text[256] = {};
        if ((result = poll(user, canceled, text, sizeof text)) != 0) break;
        launcher_platform_refresh_metrics(&p);
        if (p.ui_scale != built_scale) {
            fonts.build(theme, p.ui_scale);
            built_scale = p.ui_scale;
        }
        ImGui_ImplOpenGL3_NewFrame();
        new_frame(&p, 0);
        const ImGuiViewport* vp = ImGui::GetMainViewport();
        draw_crt_background(vp->Pos, vp->Size);
        ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.5f), ImGuiCond_Always,
                                ImVec2(0.5f, 0.5f));
        ImGui::SetNextWindowSize(ImVec2(std::min(vp->Size.x - 32, 560.0f), 0));
        ImGui::Begin("##game_startup", nullptr,
                     ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                         ImGuiWindowFlags_NoSavedSettings);
        image_fit_centered(boxart, 220, 240, ImGui::GetContentRegionAvail().x);
        ImGui::TextUnformatted(shown_title);
        ImGui::TextWrapped("%s", text[0] ? text : launcher_i18n_text("Starting game…"));
        ImGui::ProgressBar(-float(ImGui::GetTime()), ImVec2(-1, 12), "");
        if (canceled) ImGui::TextUnformatted(launcher_i18n_text("Canceling startup…"));
        else if (ImGui::Button(launcher_i18n_text("Cancel"))) canceled = 1;
        ImGui::End();
        render(&p, &theme);
        call_host_frame(nullptr, &p, 1);
        if (launcher_debug_step_pending(&p)) canceled = 1;
        launcher_platform_present(&p);
        SDL_Delay(16);
    }
    launcher_texture_free(&boxart);
    imgui_end();
    g_th = nullptr;
    launcher_backend_set_assets_directory(nullptr);
    launcher_platform_close(&p);
    return result;
}
