// launcher_settings.cpp — the settings accessors, media and disc queries, restore-defaults, the view
// switch and the label walk. Every operation is a few lines over the working settings; the label
// buffers below are process-wide (UI thread only), like the label walk's scratch model.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher/model/launcher_settings.h"

#include "launcher/model/launcher_media.h"
#include "launcher/model/model_text.h"

namespace {

// Needs lo <= hi. Callers that pass a table's count - 1 as hi first make sure the count is
// positive, since an empty table would give the range 0..-1.
int clampi(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

// The position is the view_mode value and also the bit number in aspect_flags: 1 is 16:9 (mask 2),
// 2 is 21:9 (mask 4). Position 0 has no flag because it is always on offer.
constexpr const char* kAspectLabels[3] = {"4:3 (Native)", "16:9 (Widescreen)", "21:9 (Ultrawide)"};
// Indexed by the fullscreen setting. The scale operations treat only 0, "Off", as windowed.
constexpr const char* kFullscreenLabels[3] = {"Off", "Borderless", "Exclusive"};
// The cycle operations wrap these three tables with the literal lengths 4, 6 and 4, so adding or
// removing an entry means changing the modulus in the matching cycle function too.
constexpr int kRewindDepths[] = {50, 100, 150, 200};
constexpr int kRewindIntervals[] = {1, 4, 8, 12, 15, 30};
constexpr int kWindowWidths[] = {960, 1280, 1600, 1920};

// The formatted labels.
char g_ws_cells_label[32];
// Each formatted label has its own buffer, so labels of different settings can be held side by
// side; formatting the same label again overwrites the earlier text.
char g_window_size_label[48];
char g_supersampling_label[16];
char g_interp_fps_label[16];
char g_rewind_depth_label[16];
char g_rewind_interval_label[16];
char g_deadzone_label[16];
char g_vsync_off_by[128];

// Gives the position of v in the table, or -1 when the value is not listed. Callers use -1 to spot
// a stored setting that is not one of the offered steps and replace it with a fixed choice.
template <size_t N>
int index_in(int v, const int (&set)[N]) {
    for (size_t i = 0; i < N; ++i)
        if (set[i] == v) return int(i);
    return -1;
}

// Label tables supplied from outside may hold null entries; passing them through here lets the
// label queries return a string in every case.
const char* text_or_empty(const char* s) { return s ? s : ""; }

}  // namespace

const char* launcher_model_user_dir(const LauncherModel* m) { return m ? m->user_dir : ""; }

// Recording can't be switched while a game runs, so the answer turns to 0 for that time even if
// the host offers the feature. The toggle further down relies on this same test.
int launcher_model_record_replay_available(const LauncherModel* m) {
    return m && m->record_replay_offered && !m->game_running ? 1 : 0;
}

// An empty tooltip is reported as null, so a caller has a single "no tooltip" case to test.
const char* launcher_model_record_replay_tooltip(const LauncherModel* m) {
    return m && !launcher_text_empty(m->record_replay_tooltip) ? m->record_replay_tooltip : nullptr;
}

// ---- Restore defaults and views ----

int launcher_model_can_restore_defaults(const LauncherModel* m) { return m && m->has_defaults ? 1 : 0; }

// Only raises a flag; the settings stay as they are until launcher_model_restore_defaults runs.
// Both that call and the cancel lower the flag again.
void launcher_model_request_restore_defaults(LauncherModel* m) {
    if (m && m->has_defaults) m->restore_defaults_request = 1;
}

void launcher_model_cancel_restore_defaults(LauncherModel* m) {
    if (m) m->restore_defaults_request = 0;
}

// Overwrites the whole working record with the host's defaults, then repairs the few fields that
// must lie on a known step. Without host defaults it does nothing and leaves a pending request as
// it was.
void launcher_model_restore_defaults(LauncherModel* m) {
    if (!m || !m->has_defaults) return;
    HolvanLauncherCSettings& s = m->settings;
    // Saved across the copy because record_replay is the one setting a restore must not change.
    const int32_t record_replay = s.record_replay;
    std::memcpy(&s, &m->defaults, sizeof s);
    s.record_replay = record_replay;
    // The defaults come from outside and may hold a value off the step tables. The replacements 50
    // and 15 are the same values the rewind labels show for an unlisted setting.
    if (index_in(s.rewind_depth, kRewindDepths) < 0) s.rewind_depth = 50;
    if (index_in(s.rewind_interval, kRewindIntervals) < 0) s.rewind_interval = 15;
    s.run_ahead = clampi(s.run_ahead, 0, 4);
    // Host memory-card slots (save kind 3) belong to other consoles' rows; this program's row keeps
    // its cards in the settings record.
    m->restore_defaults_request = 0;
}

// The single place where the view changes, with the side effects that go with it. An unknown view
// number, or the custom content page when the model has no custom content, is refused before
// anything is touched.
void launcher_model_set_view(LauncherModel* m, int view) {
    if (!m || view < 0 || view > LAUNCHER_VIEW_CUSTOM_CONTENT) return;
    if (view == LAUNCHER_VIEW_CUSTOM_CONTENT && !m->custom_content) return;
    // The callbacks count only while netplay is offered, so a callback table left in a model
    // without netplay is ignored.
    const HolvanLauncherCNetplayCallbacks* np = m->netplay_offered ? m->netplay : nullptr;
    // With a cartridge library, any accepted view change closes the cartridge panel once the host
    // reports that the user is not in a lobby. Without an in_lobby callback the panel keeps its
    // state.
    if (m->cartridge_library && np && np->in_lobby && !np->in_lobby(np->user_data)) m->cartridge_panel_open = 0;
    const bool netplay_view = view == LAUNCHER_VIEW_NETPLAY || view == LAUNCHER_VIEW_LOBBY ||
                              view == LAUNCHER_VIEW_NETPLAY_MODE || view == LAUNCHER_VIEW_SIGN_IN;
    // lobby_view_shown makes the host hear about each transition once: moving from the netplay
    // page to the lobby does not call set_lobby_view(1) again.
    if (netplay_view && m->netplay_offered && !m->lobby_view_shown) {
        m->lobby_view_shown = 1;
        if (m->set_lobby_view) m->set_lobby_view(1);
    } else if (view == LAUNCHER_VIEW_DASHBOARD && m->lobby_view_shown) {
        // Only the dashboard ends the lobby view. Going from the lobby to a controller page, for
        // example, keeps lobby_view_shown at 1 and sends the host nothing.
        m->lobby_view_shown = 0;
        if (m->set_lobby_view) m->set_lobby_view(0);
    }
    // Compares the old view with the new one, so it has to run before m->view is overwritten.
    // Selecting the netplay page while already on it leaves the list open.
    if (m->view == LAUNCHER_VIEW_NETPLAY && view != LAUNCHER_VIEW_NETPLAY) m->lobby_list_open = 0;
    m->view = view;
}

// Players are numbered from 0 to 7 here and others are clamped. The player is stored before the
// switch, and going through launcher_model_set_view keeps its side effects.
void launcher_model_open_config(LauncherModel* m, int player) {
    if (!m) return;
    m->config_player = clampi(player, 0, 7);
    launcher_model_set_view(m, LAUNCHER_VIEW_CONTROLLER);
}

// Returns how far to add to the scroll offset so that the item plus its margin becomes visible:
// positive moves down, negative up, 0 stays. With a view of 0..100, a margin of 10 and an item at
// 90..120, the padded item ends at 130 and the result is 30.
float launcher_model_scroll_into_view(float top, float bottom, float view_top, float view_bottom, float margin) {
    const float want_top = top - margin, want_bottom = bottom + margin;
    if (want_bottom > view_bottom) {
        const float room_above = want_top - view_top;
        // The padded item overflows the bottom but already starts at or above the view's top, so
        // scrolling down would only hide its beginning.
        if (room_above <= 0.0f) return 0.0f;
        // The room above limits the move so that the item's top never leaves the view. An item at
        // 10..200 with no margin in a view of 0..100 overflows by 100 but scrolls by only 10.
        return std::min(want_bottom - view_bottom, room_above);
    }
    if (want_top < view_top) return want_top - view_top;
    return 0.0f;
}

// Collects the labels by alternately reading and cycling, so the list follows the cycle's own
// rules and offer flags. A cycle that changes nothing gives one label, because the second reading
// repeats the first.
int launcher_model_each_cycle_label(const LauncherModel* m, LauncherCycleFn cycle, LauncherLabelFn label,
                                    LauncherLabelEmitFn emit, void* user) {
    if (!m || !cycle || !label || !emit) return 0;
    static LauncherModel scratch;
    static char seen[64][64];
    // The copy is shallow: the scratch model shares its tables and callbacks with the real one. A
    // cycle function passed here must therefore change only fields of the model itself.
    std::memcpy(&scratch, m, sizeof scratch);
    int count = 0;
    while (count < 64) {
        char text[64];
        // The text is copied at once because a label function may return a shared buffer that its
        // next call overwrites.
        const int n = int(launcher_text_copy(text, label(&scratch)));
        bool repeat = false;
        // Compared with every earlier label, not just the first, because the current value may lie
        // outside the cycle. A window width of 1000 steps to 1280, 1600, 1920, 960 and then 1280
        // again, which ends the walk after five labels.
        for (int i = 0; i < count && !repeat; ++i) repeat = std::strncmp(seen[i], text, 63) == 0;
        if (repeat) break;
        std::memcpy(seen[count], text, sizeof text);
        // The emitted pointer refers to the static table, so it stays readable after the callback
        // returns, until the next walk overwrites it.
        emit(seen[count], user, n);
        ++count;
        cycle(&scratch);
    }
    return count;
}

// ---- Display ----

void launcher_model_cycle_scale(LauncherModel* m) {
    // The window scale has no meaning in either fullscreen mode, so it can be changed only while
    // windowed.
    if (!m || m->settings.fullscreen != 0) return;
    int& v = m->settings.window_scale;
    // Steps through 1..6 and wraps; a stored 0 or negative value goes to 1.
    v = v >= 6 ? 1 : std::max(1, v + 1);
}

void launcher_model_set_scale(LauncherModel* m, int n) {
    if (!m || m->settings.fullscreen != 0) return;
    m->settings.window_scale = n <= 0 ? 1 : std::min(n, 6);
}

void launcher_model_toggle_filter(LauncherModel* m) {
    if (!m) return;
    m->settings.linear_filtering = m->settings.linear_filtering ? 0 : 1;
    // Linear and sharp scaling exclude each other. Without this the label would still read "Sharp
    // fractional" after linear was switched on, since it tests scaling_filter first.
    if (m->settings.linear_filtering && m->sharp_scaling_offered) m->settings.scaling_filter = 0;
}

// The three choices are spread over two flags, and the order is nearest, linear, sharp fractional.
// Each branch leaves at most one flag set; where sharp scaling is not offered,
// launcher_model_toggle_filter is the operation that works.
void launcher_model_cycle_scaling_filter(LauncherModel* m) {
    if (!m || !m->sharp_scaling_offered) return;
    HolvanLauncherCSettings& s = m->settings;
    if (s.scaling_filter) {  // sharp fractional -> nearest
        s.scaling_filter = 0;
        s.linear_filtering = 0;
    } else if (s.linear_filtering) {  // linear -> sharp fractional
        s.linear_filtering = 0;
        s.scaling_filter = 1;
    } else {  // nearest -> linear
        s.linear_filtering = 1;
    }
}

const char* launcher_model_scaling_filter_label(const LauncherModel* m) {
    if (!m) return "Nearest";
    if (m->sharp_scaling_offered && m->settings.scaling_filter) return "Sharp fractional";
    return m->settings.linear_filtering ? "Linear" : "Nearest";
}

void launcher_model_toggle_affine_filter(LauncherModel* m) {
    if (m && m->affine_filter_offered) m->settings.affine_filter = m->settings.affine_filter ? 0 : 1;
}

void launcher_model_toggle_frame_blend(LauncherModel* m) {
    if (m && m->frame_blend_offered) m->settings.frame_blend = m->settings.frame_blend ? 0 : 1;
}

void launcher_model_toggle_widescreen(LauncherModel* m) {
    if (m && m->widescreen_offered) m->settings.widescreen = m->settings.widescreen ? 0 : 1;
}

void launcher_model_toggle_adaptive_view(LauncherModel* m) {
    if (m && m->adaptive_view_offered) m->settings.adaptive_view = m->settings.adaptive_view ? 0 : 1;
}

// One control steps through the fixed view modes and Adaptive. Which fixed modes exist depends on
// the model: the host's own labels come first, then the plain native/widescreen pair when there
// are no aspect flags, then the flagged aspect ratios. In each scheme Adaptive comes last and
// leads back to the first mode.
void launcher_model_cycle_view_mode(LauncherModel* m) {
    if (!m) return;
    HolvanLauncherCSettings& s = m->settings;
    const bool adaptive = m->adaptive_view_offered;
    if (m->view_mode_labels && m->view_mode_count > 0) {
        // Adaptive is tested first because view_mode keeps its old value while Adaptive is on.
        // With three labels the order is 0, 1, 2, Adaptive, 0.
        if (adaptive && s.adaptive_view) {
            s.adaptive_view = 0;
            s.view_mode = 0;
        } else if (s.view_mode + 1 < m->view_mode_count && s.view_mode >= 0) {
            ++s.view_mode;
        } else if (adaptive) {
            s.adaptive_view = 1;
        } else {
            s.view_mode = 0;
        }
        return;
    }
    // Here the choice lives in the widescreen flag instead of view_mode. With both options offered
    // the order is Native, 16:9 fixed, Adaptive, Native.
    if (!m->aspect_flags) {
        if (adaptive && s.adaptive_view) {  // Adaptive -> Native
            s.adaptive_view = 0;
            s.widescreen = 0;
        } else if (s.widescreen) {  // 16:9 fixed -> Adaptive or Native
            s.widescreen = 0;
            s.adaptive_view = adaptive ? 1 : 0;
        } else if (m->widescreen_offered) {
            s.widescreen = 1;
        } else if (adaptive) {
            s.adaptive_view = 1;
        }
        return;
    }
    if (adaptive && s.adaptive_view) {
        s.adaptive_view = 0;
        s.view_mode = 0;
        return;
    }
    const int v = clampi(s.view_mode, 0, 2);
    // Skips ratios that are not offered. With aspect_flags 4, mode 0 fails the 16:9 test and goes
    // straight to 2; from 2 the next stop is Adaptive or 0.
    if (v < 1 && (m->aspect_flags & 2))
        s.view_mode = 1;
    else if (v < 2 && (m->aspect_flags & 4))
        s.view_mode = 2;
    else if (adaptive)
        s.adaptive_view = 1;
    else
        s.view_mode = 0;
}

// Chooses among the same three schemes in the same order as launcher_model_cycle_view_mode; the
// two have to change together or the label will not match the step taken.
const char* launcher_model_view_mode_label(const LauncherModel* m) {
    if (!m) return "Native";
    const HolvanLauncherCSettings& s = m->settings;
    if (m->adaptive_view_offered && s.adaptive_view) return "Adaptive";
    // Clamped because the stored mode may come from a longer label list than the present one.
    if (m->view_mode_labels && m->view_mode_count > 0)
        return text_or_empty(m->view_mode_labels[clampi(s.view_mode, 0, m->view_mode_count - 1)]);
    if (!m->aspect_flags) return s.widescreen ? "16:9 fixed" : "Native";
    return kAspectLabels[clampi(s.view_mode, 0, 2)];
}

// Kind 0, the native ratio, is offered even for a null model. For the others the kind is the bit
// number: flags of 4 give 0 for kind 1 and 1 for kind 2.
int launcher_model_aspect_offered(const LauncherModel* m, int kind) {
    if (kind == 0) return 1;
    if (!m || (kind != 1 && kind != 2)) return 0;
    return (m->aspect_flags >> kind) & 1;
}

// Unlike launcher_model_cycle_view_mode this steps only through the fixed modes and never sets or
// clears Adaptive.
void launcher_model_cycle_aspect(LauncherModel* m) {
    if (!m) return;
    HolvanLauncherCSettings& s = m->settings;
    // While Adaptive is on in fullscreen the aspect setting is locked.
    if (m->adaptive_view_offered && s.adaptive_view && s.fullscreen) return;
    if (m->view_mode_labels && m->view_mode_count > 0) {
        // A negative mode counts as 0, so the step goes to 1; the modulus brings that back to 0
        // when there is only one label.
        s.view_mode = s.view_mode < 0 ? 1 % m->view_mode_count : (s.view_mode + 1) % m->view_mode_count;
        return;
    }
    if (!m->aspect_flags) return;
    // Tries the next two ratios and then the current one, so the search always ends on an offered
    // ratio or on the one it started from. From 0 with flags 4 it skips 1 and picks 2.
    for (int step = 1; step <= 3; ++step) {
        const int next = (clampi(s.view_mode, 0, 2) + step) % 3;
        if (launcher_model_aspect_offered(m, next)) {
            s.view_mode = next;
            return;
        }
    }
}

const char* launcher_model_aspect_label(const LauncherModel* m) {
    if (!m) return kAspectLabels[0];
    if (m->view_mode_labels && m->view_mode_count > 0)
        return text_or_empty(m->view_mode_labels[clampi(m->settings.view_mode, 0, m->view_mode_count - 1)]);
    return kAspectLabels[clampi(m->settings.view_mode, 0, 2)];
}

void launcher_model_cycle_display_layout(LauncherModel* m) {
    if (!m || !m->display_layout_labels || m->display_layout_count <= 0) return;
    // Clamping before the step makes an out-of-range layout behave like the nearest valid one:
    // with three layouts a stored 9 counts as 2 and wraps to 0.
    m->settings.display_layout = (clampi(m->settings.display_layout, 0, m->display_layout_count - 1) + 1) %
                                 m->display_layout_count;
}

const char* launcher_model_display_layout_label(const LauncherModel* m) {
    if (!m || !m->display_layout_labels || m->display_layout_count <= 0) return "Default";
    return text_or_empty(m->display_layout_labels[clampi(m->settings.display_layout, 0, m->display_layout_count - 1)]);
}

// Returns the new count, or 0 when the system profile has no cell setting.
int launcher_model_ws_cells_delta(LauncherModel* m, int delta) {
    if (!m || !m->profile || !m->profile->ws_cells) return 0;
    int& cells = m->settings.widescreen_cells;
    // A stored 0 stands for the default of 8, so +1 from 0 gives 9. The result is held to 1..16,
    // so 0 is never written back.
    cells = clampi((cells == 0 ? 8 : cells) + delta, 1, 16);
    return cells;
}

const char* launcher_model_ws_cells_label(const LauncherModel* m) {
    const int cells = m ? (m->settings.widescreen_cells == 0 ? 8 : m->settings.widescreen_cells) : 8;
    std::snprintf(g_ws_cells_label, sizeof g_ws_cells_label, "%d cells", cells);
    return g_ws_cells_label;
}

int launcher_model_cycle_window_size(LauncherModel* m) {
    if (!m) return 0;
    const int i = index_in(m->settings.window_size, kWindowWidths);
    // An unlisted width goes to 1280, the step after 960, which is the width the label shows when
    // none is set.
    m->settings.window_size = i < 0 ? 1280 : kWindowWidths[(i + 1) % 4];
    return m->settings.window_size;
}

// The height is worked out from the width and the fixed view mode with integer division: 1280
// gives 960 at 4:3, 720 at 16:9 and 548 at 21:9.
const char* launcher_model_window_size_label(const LauncherModel* m) {
    int width = m ? m->settings.window_size : 0;
    if (width <= 0) width = 960;
    const int mode = m ? m->settings.view_mode : 0;
    const int height = mode <= 0 ? width * 3 / 4 : (mode == 1 ? width * 9 / 16 : width * 9 / 21);
    // The two escaped bytes are the UTF-8 multiplication sign.
    std::snprintf(g_window_size_label, sizeof g_window_size_label, "%d \xC3\x97 %d", width, height);
    return g_window_size_label;
}

void launcher_model_cycle_fullscreen(LauncherModel* m) {
    if (!m) return;
    int& f = m->settings.fullscreen;
    // Off, Borderless, Exclusive and back. A negative value is labelled "Off", so it steps to 1
    // just as 0 does.
    f = f < 0 ? 1 : (f >= 2 ? 0 : f + 1);
}

const char* launcher_model_fullscreen_label(const LauncherModel* m) {
    return kFullscreenLabels[m ? clampi(m->settings.fullscreen, 0, 2) : 0];
}

void launcher_model_set_fullscreen(LauncherModel* m, int n) {
    if (m) m->settings.fullscreen = clampi(n, 0, 2);
}

void launcher_model_toggle_fullscreen(LauncherModel* m) {
    // Either fullscreen mode goes to off, and off goes to Borderless; Exclusive is not reached
    // from here.
    if (m) m->settings.fullscreen = m->settings.fullscreen ? 0 : 1;
}

// The profile's own list is used only when both its table and a positive count are present;
// otherwise the count is 4, which bounds the index into kScreenKindNames. The result is therefore
// always positive, which the clamps and the modulus below depend on.
int launcher_model_screen_kind_count(const LauncherModel* m) {
    if (m && m->profile && m->profile->screen_kinds && m->profile->screen_kind_count > 0)
        return m->profile->screen_kind_count;
    return 4;
}

const char* launcher_model_screen_kind_name(const LauncherModel* m, int i) {
    const int n = launcher_model_screen_kind_count(m);
    i = clampi(i, 0, n - 1);
    if (m && m->profile && m->profile->screen_kinds && m->profile->screen_kind_count > 0)
        return m->profile->screen_kinds[i];
    return kScreenKindNames[i];
}

// Returns 1 only when the step wraps from the last kind to the first, so a caller can tell that a
// full round has ended.
int launcher_model_cycle_screen_kind(LauncherModel* m) {
    if (!m) return 0;
    const int n = launcher_model_screen_kind_count(m);
    int& k = m->settings.screen_kind;
    if (k < 0) {
        // A negative kind is shown as kind 0, so the step goes to 1, or stays at 0 when there is a
        // single kind.
        k = 1 % n;
        return 0;
    }
    k = k + 1;
    if (k >= n) {
        k = 0;
        return 1;
    }
    return 0;
}

void launcher_model_set_screen_kind(LauncherModel* m, int n) {
    if (m && m->screen_kind_offered) m->settings.screen_kind = clampi(n, 0, launcher_model_screen_kind_count(m) - 1);
}

const char* launcher_model_screen_kind_label(const LauncherModel* m) {
    return launcher_model_screen_kind_name(m, m ? m->settings.screen_kind : 0);
}

void launcher_model_toggle_scanlines(LauncherModel* m) {
    if (!m || !m->scanlines_offered) return;
    m->settings.scanlines = m->settings.scanlines ? 0 : 1;
    // An intensity of 0 would leave the scanlines switched on but without strength, so turning
    // them on fills in 50. A strength chosen earlier is kept.
    if (m->settings.scanlines && m->settings.scanline_intensity == 0) m->settings.scanline_intensity = 50;
}

void launcher_model_set_scanline_strength_pct(LauncherModel* m, int n) {
    // The lowest strength is 1, not 0, because 0 is the unset value that the toggle replaces with
    // 50.
    if (m && m->scanlines_offered) m->settings.scanline_intensity = n <= 0 ? 1 : std::min(n, 100);
}

int launcher_model_scanline_strength_pct(const LauncherModel* m) {
    if (!m) return 50;
    const int v = m->settings.scanline_intensity;
    return v >= 1 && v <= 100 ? v : 50;
}

// Choosing a shader also moves the output and renderer settings to the ones used with it. An empty
// path stops after the copy and leaves those settings alone.
void launcher_model_set_shader_path(LauncherModel* m, const char* path) {
    if (!m || !m->shader_offered) return;
    launcher_text_copy(m->settings.shader, path);
    if (!m->settings.shader[0]) return;
    m->settings.output_method = 2;
    m->settings.renderer = 1;
    // Entry 1 of the id list matches the renderer index set just above, which keeps index and id
    // in step.
    const char* second = m->renderer_ids && m->renderer_count > 1 ? m->renderer_ids[1] : nullptr;
    launcher_text_copy(m->settings.renderer_id, second);
}

void launcher_model_clear_shader_path(LauncherModel* m) {
    // Only the path is emptied; the output method and renderer chosen by
    // launcher_model_set_shader_path stay.
    if (m && m->shader_offered) m->settings.shader[0] = '\0';
}

// ---- Renderer and image quality ----

int launcher_model_renderer_offered(const LauncherModel* m) {
    if (!m || !m->renderer_offered) return 0;
    // An id list without entries leaves nothing to choose. Without an id list there are always at
    // least the two built-in choices.
    if (m->renderer_ids) return m->renderer_count > 0 ? 1 : 0;
    return 1;
}

// Without an id list, a missing label table or a count of 0 or less means the built-in pair, so
// the answer is 2.
int launcher_model_renderer_count(const LauncherModel* m) {
    if (!m) return 0;
    if (m->renderer_ids) return std::max(0, m->renderer_count);
    if (!m->renderer_labels) return 2;
    return m->renderer_count <= 0 ? 2 : m->renderer_count;
}

const char* launcher_model_renderer_id(const LauncherModel* m) { return m ? m->settings.renderer_id : ""; }

// Looks for a name in order: the host's label, the host's id when there is an id list, the system
// profile's labels, then the built-in pair. With an id list the search ends there, and an index
// outside it gives the empty text.
const char* launcher_model_renderer_label_at(const LauncherModel* m, int i) {
    if (!m) return "";
    if (m->renderer_ids) {
        if (i < 0 || i >= m->renderer_count) return "";
        const char* label = m->renderer_labels ? m->renderer_labels[i] : nullptr;
        return !launcher_text_empty(label) ? label : text_or_empty(m->renderer_ids[i]);
    }
    if (m->renderer_labels && m->renderer_count > 0) {
        if (i < 0 || i >= m->renderer_count) return "";
        const char* label = m->renderer_labels[i];
        // A blank host label falls through to the profile's names instead of showing an empty row.
        if (!launcher_text_empty(label)) return label;
    }
    if (m->profile && m->profile->renderer_labels) {
        // The profile's table carries no count; it ends at its first null entry.
        int n = 0;
        while (m->profile->renderer_labels[n]) ++n;
        if (i >= 0 && i < n) return m->profile->renderer_labels[i];
    }
    return i == 0 ? "Software" : "OpenGL";
}

const char* launcher_model_renderer_label(const LauncherModel* m) {
    if (!m) return "";
    int i = m->settings.renderer;
    if (!m->renderer_ids && m->renderer_labels && m->renderer_count > 0) i = clampi(i, 0, m->renderer_count - 1);
    return launcher_model_renderer_label_at(m, i);
}

const char* launcher_model_renderer_note(const LauncherModel* m) { return m ? m->renderer_note : nullptr; }

// Clamps the index and keeps renderer_id in step with it. With host ids the matching id is stored;
// without them the id is cleared, so no old id stays beside a plain index.
void launcher_model_set_renderer(LauncherModel* m, int i) {
    if (!m || !m->renderer_offered) return;
    HolvanLauncherCSettings& s = m->settings;
    if (m->renderer_ids) {
        if (m->renderer_count <= 0) return;
        s.renderer = i < 0 ? 0 : std::min(i, m->renderer_count - 1);
        launcher_text_copy(s.renderer_id, m->renderer_ids[s.renderer]);
        return;
    }
    // Without a usable label list only the built-in pair exists, so the last index is 1.
    const int last = m->renderer_labels && m->renderer_count > 0 ? m->renderer_count - 1 : 1;
    s.renderer = i < 0 ? 0 : std::min(i, last);
    s.renderer_id[0] = '\0';
}

// Works only with a host id list and needs an exact, case-sensitive match. An unknown id leaves
// the current choice untouched.
void launcher_model_set_renderer_id(LauncherModel* m, const char* id) {
    if (!m || !m->renderer_offered || !m->renderer_ids || launcher_text_empty(id)) return;
    for (int i = 0; i < m->renderer_count; ++i) {
        if (m->renderer_ids[i] && std::strcmp(m->renderer_ids[i], id) == 0) {
            m->settings.renderer = i;
            launcher_text_copy(m->settings.renderer_id, m->renderer_ids[i]);
            return;
        }
    }
}

void launcher_model_toggle_renderer(LauncherModel* m) {
    if (!m) return;
    HolvanLauncherCSettings& s = m->settings;
    if (m->renderer_ids) {
        if (m->renderer_count <= 0) return;
        // The clamp comes first so that a stored index beyond a shorter list steps from the last
        // entry: with three renderers a stored 7 counts as 2 and wraps to 0.
        s.renderer = (clampi(s.renderer, 0, m->renderer_count - 1) + 1) % m->renderer_count;
        launcher_text_copy(s.renderer_id, m->renderer_ids[s.renderer]);
    } else if (m->renderer_labels && m->renderer_count > 0) {
        s.renderer = (clampi(s.renderer, 0, m->renderer_count - 1) + 1) % m->renderer_count;
    } else {
        s.renderer = s.renderer ? 0 : 1;
    }
}

// Brings stored renderer settings into line with what the host offers now.
void launcher_model_apply_renderer_settings(LauncherModel* m) {
    if (!m || !m->renderer_offered) return;
    HolvanLauncherCSettings& s = m->settings;
    if (m->renderer_ids) {
        // With host ids the stored id decides and the stored index is ignored, so a reordered list
        // still selects the same renderer. An empty or unknown id falls back to entry 0, and its
        // id is written back.
        int found = 0;
        for (int i = 0; i < m->renderer_count; ++i)
            if (s.renderer_id[0] && m->renderer_ids[i] && std::strcmp(m->renderer_ids[i], s.renderer_id) == 0) {
                found = i;
                break;
            }
        s.renderer = found;
        launcher_text_copy(s.renderer_id, m->renderer_count > 0 ? m->renderer_ids[found] : nullptr);
    } else if (m->renderer_labels && m->renderer_count > 0) {
        // An index within the label list is kept. Otherwise the first label containing "OpenGL" is
        // taken, or entry 0 if there is none.
        if (s.renderer < 0 || s.renderer >= m->renderer_count) {
            s.renderer = 0;
            for (int i = 0; i < m->renderer_count; ++i)
                if (m->renderer_labels[i] && std::strstr(m->renderer_labels[i], "OpenGL")) {
                    s.renderer = i;
                    break;
                }
        }
    } else {
        s.renderer = s.renderer ? 1 : 0;
    }
}

int launcher_model_internal_resolution_offered(const LauncherModel* m) {
    return m && m->internal_resolution_offered && m->internal_resolution_count > 0 ? 1 : 0;
}

// Gives 0 for a null model or when the setting is not offered. The functions below use this count
// as their guard before they touch the model's tables.
int launcher_model_internal_resolution_count(const LauncherModel* m) {
    return launcher_model_internal_resolution_offered(m) ? m->internal_resolution_count : 0;
}

const char* launcher_model_internal_resolution_label_at(const LauncherModel* m, int i) {
    if (i < 0 || i >= launcher_model_internal_resolution_count(m)) return "";
    return text_or_empty(m->internal_resolution_labels[i]);
}

// The setting stores the resolution value, not its position, so the position is searched for. An
// unlisted value gives -1, which launcher_model_internal_resolution_label_at turns into the empty
// text.
int launcher_model_internal_resolution_index(const LauncherModel* m) {
    for (int i = 0; i < launcher_model_internal_resolution_count(m); ++i)
        if (m->internal_resolution_values[i] == m->settings.internal_resolution) return i;
    return -1;
}

const char* launcher_model_internal_resolution_label(const LauncherModel* m) {
    return launcher_model_internal_resolution_label_at(m, launcher_model_internal_resolution_index(m));
}

const char* launcher_model_internal_resolution_note(const LauncherModel* m) {
    return launcher_model_internal_resolution_offered(m) ? m->internal_resolution_note : nullptr;
}

void launcher_model_set_internal_resolution(LauncherModel* m, int i) {
    if (i >= 0 && i < launcher_model_internal_resolution_count(m))
        m->settings.internal_resolution = m->internal_resolution_values[i];
}

// A stored value that the host no longer lists is replaced by the first one; a listed value is
// kept.
void launcher_model_apply_internal_resolution_settings(LauncherModel* m) {
    if (launcher_model_internal_resolution_count(m) > 0 && launcher_model_internal_resolution_index(m) < 0)
        m->settings.internal_resolution = m->internal_resolution_values[0];
}

int launcher_model_cycle_supersampling(LauncherModel* m) {
    if (!m) return 0;
    int& v = m->settings.supersampling;
    // Steps 1, 2, 3, 4 and back to 1. A value of 0 or less is labelled "1x", so it moves to 2 like
    // 1 does.
    v = v <= 0 ? 2 : (v >= 4 ? 1 : v + 1);
    return v;
}

const char* launcher_model_supersampling_label(const LauncherModel* m) {
    const int v = m ? m->settings.supersampling : 1;
    if (v < 2) return "1x";
    std::snprintf(g_supersampling_label, sizeof g_supersampling_label, "%dx", std::min(v, 4));
    return g_supersampling_label;
}

int launcher_model_cycle_aa(LauncherModel* m) {
    if (!m) return 0;
    int& v = m->settings.anti_aliasing;
    // The order is 0, 2, 4, 8, 0. Any other stored value is labelled "On" and steps to 0.
    v = v == 0 ? 2 : v == 2 ? 4 : v == 4 ? 8 : 0;
    return v;
}

const char* launcher_model_aa_label(const LauncherModel* m) {
    switch (m ? m->settings.anti_aliasing : 0) {
        case 0: return "Off";
        case 2: return "2x";
        case 4: return "4x";
        case 8: return "8x";
        default: return "On";
    }
}

// Returns a usable form of value without changing the model. With no host list it is reduced to 0
// or 1; with a list an unlisted value becomes the first entry.
int launcher_model_normalize_texture_filter(const LauncherModel* m, int value) {
    if (!m || m->texture_filter_count <= 0) return value ? 1 : 0;
    for (int i = 0; i < m->texture_filter_count; ++i)
        if (m->texture_filter_values[i] == value) return value;
    return m->texture_filter_values[0];
}

void launcher_model_toggle_texture_filter(LauncherModel* m) {
    if (!m) return;
    int& v = m->settings.texture_filter;
    if (m->texture_filter_count <= 0) {
        v = v ? 0 : 1;
        return;
    }
    for (int i = 0; i < m->texture_filter_count; ++i)
        if (m->texture_filter_values[i] == v) {
            // Steps by position in the host's list, since the values themselves need not be
            // consecutive.
            v = m->texture_filter_values[(i + 1) % m->texture_filter_count];
            return;
        }
    v = m->texture_filter_values[0];
}

const char* launcher_model_texture_filter_label(const LauncherModel* m) {
    if (!m || m->texture_filter_count <= 0) return m && m->settings.texture_filter ? "Bilinear" : "Nearest";
    for (int i = 0; i < m->texture_filter_count; ++i)
        if (m->texture_filter_values[i] == m->settings.texture_filter) return text_or_empty(m->texture_filter_names[i]);
    return text_or_empty(m->texture_filter_names[0]);
}

void launcher_model_cycle_fmv_filter(LauncherModel* m) {
    if (!m || !m->fmv_filter_offered) return;
    int& v = m->settings.fmv_filter;
    // Values run from 1 to 4. An unset 0 is labelled "Bicubic" like 4, and both step to 1,
    // "Nearest".
    v = v >= 1 && v < 4 ? v + 1 : 1;
}

const char* launcher_model_fmv_filter_label(const LauncherModel* m) {
    switch (m ? m->settings.fmv_filter : 4) {
        case 1: return "Nearest";
        case 2: return "Bilinear";
        case 3: return "Sharp";
        default: return "Bicubic";
    }
}

void launcher_model_toggle_automatic_quality(LauncherModel* m) {
    if (m && m->automatic_quality_offered) m->settings.automatic_quality = m->settings.automatic_quality ? 0 : 1;
}

int launcher_model_render_pipeline_offered(const LauncherModel* m) {
    // Depends on the current renderer choice as well as the offer flag: the answer changes as soon
    // as the renderer index moves to or away from 1.
    return m && m->render_pipeline_offered && m->settings.renderer == 1 ? 1 : 0;
}

int launcher_model_render_pipeline_children_enabled(const LauncherModel* m) {
    // The dependent rows are enabled only once a pipeline is named; an empty render_pipeline means
    // none is chosen.
    return launcher_model_render_pipeline_offered(m) && m->settings.render_pipeline[0] ? 1 : 0;
}

int launcher_model_toggle_frame_interp(LauncherModel* m) {
    if (!m) return 0;
    m->settings.frame_interpolation = m->settings.frame_interpolation ? 0 : 1;
    return m->settings.frame_interpolation;
}

void launcher_model_cycle_interp_fps(LauncherModel* m) {
    if (!m) return;
    // The cap of 7 keeps a larger host count from reading past the part of kInterpFpsTable used
    // here. With fewer than two choices there is nothing to step to.
    const int n = std::min(m->interp_fps_choices, 7);
    if (n < 2) return;
    int pos = -1;
    for (int i = 0; i < n; ++i)
        if (kInterpFpsTable[i] == m->settings.interpolation_fps) pos = i;
    // A rate outside the offered part goes to entry 1, which exists because n is at least 2 here.
    m->settings.interpolation_fps = kInterpFpsTable[pos < 0 ? 1 : (pos + 1) % n];
}

const char* launcher_model_interp_fps_label(const LauncherModel* m) {
    const int fps = m ? m->settings.interpolation_fps : 0;
    // A rate of 0 means following the display rather than a fixed number of frames.
    if (fps == 0) return "Display refresh";
    std::snprintf(g_interp_fps_label, sizeof g_interp_fps_label, "%d fps", fps);
    return g_interp_fps_label;
}

void launcher_model_set_vsync(LauncherModel* m, int v) {
    if (!m || !m->vsync_offered) return;
    // 1 is On, 2 Off, 3 Adaptive and 4 VRR. A value that is not offered is ignored, not clamped,
    // so asking for VRR without support keeps the present mode.
    if ((v >= 1 && v <= 3) || (v == 4 && m->vrr_offered)) m->settings.vsync = v;
}

void launcher_model_cycle_vsync(LauncherModel* m) {
    if (!m || !m->vsync_offered) return;
    int& v = m->settings.vsync;
    const int last = m->vrr_offered ? 4 : 3;
    // An unset value is labelled "On", so it steps to 2, "Off", as 1 would. A stored 4 when VRR is
    // no longer offered takes the same path.
    if (v < 1 || v > last)
        v = 2;
    else
        v = v == last ? 1 : v + 1;
}

void launcher_model_toggle_vsync(LauncherModel* m) {
    if (!m || !m->vsync_offered) return;
    // Only an exact 2 counts as off. Adaptive and VRR therefore switch to off, and toggling again
    // gives plain On, not the earlier mode.
    m->settings.vsync = m->settings.vsync == 2 ? 1 : 2;
}

const char* launcher_model_vsync_label(const LauncherModel* m) {
    switch (m ? m->settings.vsync : 1) {
        case 2: return "Off";
        case 3: return "Adaptive";
        case 4: return "VRR";
        default: return "On";
    }
}

// The mod records mark VSync-off on features, so the walk is over the enabled features; the name
// shown is the feature's package.
const char* launcher_model_vsync_forced_off_by(const LauncherModel* m) {
    const HolvanLauncherCModProvider* p = m ? m->mod_provider : nullptr;
    if (!p || !p->feature_count || !p->feature_get) return nullptr;
    const int n = p->feature_count(p->user_data);
    for (int i = 0; i < n; ++i) {
        static HolvanLauncherCModFeature f;
        // The record is static and reused for each feature, so it is cleared first; fields the
        // provider leaves unset then read as 0 and not as the previous feature's data.
        std::memset(&f, 0, sizeof f);
        if (!p->feature_get(p->user_data, i, &f) || !f.enabled || !f.forces_vsync_off) continue;
        // The provider fills these fixed-size fields, so the last byte is forced to zero before
        // they are read as strings.
        f.package_name[sizeof f.package_name - 1] = '\0';
        f.package_id[sizeof f.package_id - 1] = '\0';
        // The package id stands in when the package has no display name. The copy is needed
        // because the record is overwritten by the next call.
        launcher_text_copy(g_vsync_off_by, f.package_name[0] ? f.package_name : f.package_id);
        return g_vsync_off_by;
    }
    return nullptr;
}

// ---- Audio, gameplay and input ----

int launcher_model_cycle_freq(LauncherModel* m) {
    if (!m) return 0;
    int& f = m->settings.audio_freq;
    // The order is 32000, 44100, 48000, 32040 and back to 32000; an unlisted rate also goes to
    // 32000.
    f = f == 32000 ? 44100 : f == 44100 ? 48000 : f == 48000 ? 32040 : 32000;
    return f;
}

void launcher_model_volume_delta(LauncherModel* m, int delta) {
    if (m) m->settings.volume = clampi(m->settings.volume + delta, 0, 100);
}

void launcher_model_toggle_spu_hq(LauncherModel* m) {
    if (m) m->settings.spu_high_quality = m->settings.spu_high_quality ? 0 : 1;
}

int launcher_model_toggle_skip_fmv(LauncherModel* m) {
    if (!m) return 0;
    return m->settings.skip_fmv = m->settings.skip_fmv ? 0 : 1;
}

int launcher_model_toggle_turbo_loads(LauncherModel* m) {
    if (!m) return 0;
    return m->settings.turbo_loads = m->settings.turbo_loads ? 0 : 1;
}

void launcher_model_toggle_rewind_enabled(LauncherModel* m) {
    if (m && m->rewind_offered) m->settings.rewind_enabled = m->settings.rewind_enabled ? 0 : 1;
}

void launcher_model_cycle_rewind_depth(LauncherModel* m) {
    if (!m || !m->rewind_offered) return;
    const int i = index_in(m->settings.rewind_depth, kRewindDepths);
    // An unlisted depth goes to 100, the step after the 50 that the label shows for it, so the
    // visible order is kept.
    m->settings.rewind_depth = i < 0 ? 100 : kRewindDepths[(i + 1) % 4];
}

const char* launcher_model_rewind_depth_label(const LauncherModel* m) {
    const int v = m && index_in(m->settings.rewind_depth, kRewindDepths) >= 0 ? m->settings.rewind_depth : 50;
    std::snprintf(g_rewind_depth_label, sizeof g_rewind_depth_label, "%d", v);
    return g_rewind_depth_label;
}

void launcher_model_cycle_rewind_interval(LauncherModel* m) {
    if (!m || !m->rewind_offered) return;
    const int i = index_in(m->settings.rewind_interval, kRewindIntervals);
    // An unlisted interval is shown as 15, so the next step is 30; 30 wraps to 1.
    m->settings.rewind_interval = i < 0 ? 30 : kRewindIntervals[(i + 1) % 6];
}

const char* launcher_model_rewind_interval_label(const LauncherModel* m) {
    const int v = m && index_in(m->settings.rewind_interval, kRewindIntervals) >= 0 ? m->settings.rewind_interval : 15;
    std::snprintf(g_rewind_interval_label, sizeof g_rewind_interval_label, "%d", v);
    return g_rewind_interval_label;
}

void launcher_model_set_run_ahead(LauncherModel* m, int n) {
    if (m && m->run_ahead_offered) m->settings.run_ahead = clampi(n, 0, 4);
}

void launcher_model_toggle_record_replay(LauncherModel* m) {
    // Uses the availability query, so the toggle has no effect while a game is running.
    if (launcher_model_record_replay_available(m)) m->settings.record_replay = m->settings.record_replay ? 0 : 1;
}

void launcher_model_cycle_language(LauncherModel* m) {
    if (!m || m->language_count <= 0) return;
    // A language index beyond the list counts as the last one and wraps to 0; a single language
    // stays at 0.
    m->settings.language = (clampi(m->settings.language, 0, m->language_count - 1) + 1) % m->language_count;
}

const char* launcher_model_language_label(const LauncherModel* m) {
    if (!m || m->language_count <= 0) return "";
    return text_or_empty(m->language_names[clampi(m->settings.language, 0, m->language_count - 1)]);
}

// Steps by 5 from 0 to 50 and returns the new percentage. Both deadzone entries are written from
// the first, so a differing second value is lost.
int launcher_model_cycle_deadzone_pct(LauncherModel* m) {
    if (!m) return 0;
    // The division rounds down to a multiple of 5 before the step: 12 becomes 10 and then 15,
    // while 50 becomes 55 and wraps to 0.
    int v = clampi(m->settings.deadzone[0], 0, 50) / 5 * 5 + 5;
    if (v > 50) v = 0;
    m->settings.deadzone[0] = m->settings.deadzone[1] = v;
    return v;
}

const char* launcher_model_deadzone_pct_label(const LauncherModel* m) {
    std::snprintf(g_deadzone_label, sizeof g_deadzone_label, "%d%%", m ? clampi(m->settings.deadzone[0], 0, 50) : 0);
    return g_deadzone_label;
}
