// mod_option_editors.cpp — the mod option editors of mod_option_editors.h.
#include "launcher/ui/mod_option_editors.h"

#include <SDL.h>
#include <imgui.h>

#include <array>
#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>

#include "launcher/capi/launcher_mod_text_path.h"
#include "launcher/launcher_i18n.h"
#include "launcher/model/launcher_bios.h"
#include "launcher/model/launcher_bios_status.h"
#include "launcher/model/launcher_model.h"
#include "launcher/shell/launcher_debug.h"
#include "launcher/ui/hvui_kit.h"
#include "launcher/ui/launcher_pick.h"
#include "launcher/ui/mod_preparation.h"

namespace {

// The one binding capture of the launcher.
struct BindingCapture {
    // Zero means that no capture is running; otherwise this is the ImGui id of the binding row
    // that asked for input.
    ImGuiID control = 0;
    int slot = 0;
    // The last frame in which that row was drawn. draw_mod_binding_option renews it and drops the
    // capture once it falls behind.
    int frame = 0;
    bool wheel = false;
    // Empty while waiting. mod_binding_capture_event fills it, and the row takes it over the next
    // time it is drawn.
    std::string token;
};
// Shared by all binding rows, so starting a capture in one row ends whatever capture another had.
BindingCapture s_mod_binding_capture;

// The integer being edited per control, and the option text it was made from.
struct IntegerEdit {
    int64_t value = 0;
    std::string source;
};
// Keeps an unfinished drag or typed number alive between frames; the option itself still holds the
// old text until the edit is committed.
std::unordered_map<ImGuiID, IntegerEdit> s_edits;

// The text of each field while it is being edited (from activation to deactivation). A field that
// is not being edited draws a copy of its value, so no field's edit can pick up another's text,
// not even in the frame where the player moves straight from one field to the next.
std::unordered_map<ImGuiID, std::array<char, 128>> s_text_edits;

// `out` must have room for 128 bytes, the size of the work buffer in draw_mod_feature_option.
// Longer text is cut.
void put(char* out, const std::string& text) { std::snprintf(out, 128, "%s", text.c_str()); }

// Until a theme has been set through `g_th`, a default-built one is returned, so the reference is
// valid at any time.
const LauncherTheme& theme() {
    static LauncherTheme fallback{};
    return g_th ? *g_th : fallback;
}

// The label cell of an option row; the width for the control that follows.
float mod_option_control(const char* label) {
    if (g_psx_compact_settings) {
        const float w = settings_fit_w(label, theme(), 0, false);
        row_label_right(label, theme(), w);
        ImGui::SetNextItemWidth(w);
        return w;
    }
    const float start = ImGui::GetCursorPosX();
    // The wide layout needs 490: the control starts 260 from the left and is at most 230 wide.
    // With less room, or a label wider than 240, the label is wrapped on its own line and the
    // control goes below it.
    if (ImGui::GetContentRegionAvail().x >= 490 && ImGui::CalcTextSize(label).x <= 240) {
        ImGui::PushTextWrapPos(start + 240);
        ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted(label);
        ImGui::PopTextWrapPos();
        ImGui::SameLine(start + 260);
    } else {
        ImGui::TextWrapped("%s", label);
    }
    // Measured after the label, so it is the space really left beside or below it. The floor of 1
    // matters because ImGui gives zero and negative item widths other meanings.
    const float w = std::max(1.0f, std::min(230.0f, ImGui::GetContentRegionAvail().x));
    ImGui::SetNextItemWidth(w);
    return w;
}

bool boolean_control(const HolvanLauncherCModOption& o, char* out) {
    // Only the exact text "true" counts as on; an empty or unknown value shows as off. A click
    // writes "true" or "false", nothing else.
    bool on = !std::strcmp(o.value, "true");
    bool changed = false;
    if (g_psx_compact_settings) {
        row_label_right(o.label, theme(), ImGui::GetFrameHeight());
        changed = ImGui::Checkbox("##boolean", &on);
        launcher_debug_note_item(o.label);
    } else {
        changed = ImGui::Checkbox(o.label, &on);
        launcher_debug_note_item(o.label);
    }
    if (changed) put(out, on ? "true" : "false");
    return changed;
}

bool choice_control(const HolvanLauncherCModProvider* p, const HolvanLauncherCModFeature& f,
                    const HolvanLauncherCModOption& o, char* out) {
    mod_option_control(o.label);
    std::string preview = o.value;
    bool changed = false;
    // Clears the record before each query, so nothing from an earlier choice shows through.
    // Without a provider or its getter it reports false, and the list is simply empty.
    auto choice = [&](int i, HolvanLauncherCModChoice& c) {
        std::memset(&c, 0, sizeof c);
        return p && p->feature_choice_get && p->feature_choice_get(p->user_data, f.package_id, f.id, o.id, i, &c);
    };
    // Looks up the label of the current value. If no choice has that value, the preview stays the
    // raw text, so an outdated setting remains visible instead of appearing as some other choice.
    for (int i = 0; i < o.choice_count; ++i) {
        HolvanLauncherCModChoice c;
        if (choice(i, c) && !std::strcmp(c.value, o.value)) {
            preview = c.label[0] ? c.label : c.value;
            break;
        }
    }
    const bool open = ImGui::BeginCombo("##choice", preview.c_str());
    launcher_debug_note_item(o.label);
    if (open) {
        for (int i = 0; i < o.choice_count; ++i) {
            HolvanLauncherCModChoice c;
            if (!choice(i, c)) continue;
            const bool current = !std::strcmp(c.value, o.value);
            ImGui::PushID(i);
            // Choices without a label are shown by their value. Picking the entry that is already
            // current also reports a change, and the caller stores it again.
            if (ImGui::Selectable(c.label[0] ? c.label : c.value, current)) {
                put(out, c.value);
                changed = true;
            }
            launcher_debug_note_item(c.label[0] ? c.label : c.value);
            if (current) ImGui::SetItemDefaultFocus();
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    return changed;
}

// The format of a decimal slider: as many decimals as the divisor has zeros.
int divisor_decimals(int64_t d) {
    // 100 goes to 10 and then to 1, giving 2, so a stored 150 is shown as 1.50.
    int n = 0;
    while (d >= 10 && d % 10 == 0) {
        d /= 10;
        ++n;
    }
    return n;
}

}  // namespace

// ---- Value rules ----

int64_t mod_integer_value(const char* text, int64_t min, int64_t max) {
    // An inverted range collapses to `min`. Null or empty text counts as 0 and is then clamped: 0
    // for -5..5, but 5 for 5..10. Text that is not wholly a decimal number, such as "12x", or that
    // overflows, gives `min`.
    if (max < min) max = min;
    int64_t v = 0;
    if (text && *text) {
        errno = 0;
        char* end = nullptr;
        const long long parsed = std::strtoll(text, &end, 10);
        v = (errno == ERANGE || end == text || *end) ? min : int64_t(parsed);
    }
    return v < min ? min : v > max ? max : v;
}

// Rounds down onto the grid that starts at `min`, not at zero. With min 20 and step 5, 33 is 13
// away, the remainder is 3, and the result is 30. With min -10 and step 4, -3 becomes -6. A `max`
// off the grid is not reached: 0..10 in steps of 4 ends at 8.
int64_t mod_integer_snap(int64_t value, int64_t min, int64_t max, int64_t step) {
    if (max < min) max = min;
    if (step < 1) step = 1;
    const int64_t v = value < min ? min : value > max ? max : value;
    // The distance from min fits an unsigned 64-bit number for any v >= min, and v minus its
    // remainder stays at or above min, so neither step can overflow.
    const uint64_t off = uint64_t(v) - uint64_t(min);
    return int64_t(uint64_t(v) - off % uint64_t(step));
}

// Turns milliseconds into one of 33 slider stops, 5 ms apart: 20 is stop 0, 70 is stop 10 and 180
// is stop 32. Values between stops round down, so 73 is also stop 10. draw_audio_buffer_slider
// does the reverse with pos * 5 + 20.
int audio_buffer_position(int ms) {
    if (ms < 20) return 0;
    if (ms > 180) return 32;
    return ms / 5 - 4;
}

const char* audio_buffer_class(int ms) {
    // Must be tested before the next line, which would also match 20.
    if (ms == 20) return "Experimental / Unstable";
    if (ms < 70) return "Experimental";
    if (ms == 70) return "Recommended";
    return "More reserve";
}

std::string audio_buffer_caption(int ms) {
    char text[96];
    std::snprintf(text, sizeof text, "%d ms - %s", ms, audio_buffer_class(ms));
    return text;
}

std::string mod_binding_token_label(const std::string& token) {
    if (token.empty() || token == "none") return "Add...";
    if (token == "wheel:up") return "Wheel up";
    if (token == "wheel:down") return "Wheel down";
    // Succeeds only if everything after the prefix is one number within lo..hi, so "key:4x" and a
    // bare "key:" are refused. errno is cleared first because strtol sets it on overflow but does
    // not reset it.
    auto number = [&](size_t from, long lo, long hi, long* out) {
        const char* s = token.c_str() + from;
        if (!*s) return false;
        char* end = nullptr;
        errno = 0;
        const long n = std::strtol(s, &end, 10);
        if (errno || *end || n < lo || n > hi) return false;
        *out = n;
        return true;
    };
    long n = 0;
    // 6 is the length of "mouse:". The range check 1..5 is also what keeps `n - 1` inside the five
    // names, which follow SDL's button order: "mouse:3" is the right button.
    if (token.rfind("mouse:", 0) == 0 && number(6, 1, 5, &n)) {
        static const char* const kMouse[] = {"Left mouse", "Middle mouse", "Right mouse", "Mouse X1", "Mouse X2"};
        return kMouse[n - 1];
    }
    if (token.rfind("key:", 0) == 0 && number(4, 1, 511, &n)) {
        // SDL returns an empty name for scancodes it has no name for; such a token falls through
        // and is shown as it is written.
        const char* name = SDL_GetScancodeName(SDL_Scancode(n));
        if (name && *name) return name;
    }
    return token;
}

void mod_binding_split(const char* value, std::string slots[3]) {
    // Every slot starts as "none", so a null, empty or short value still leaves three usable
    // slots.
    for (int i = 0; i < 3; ++i) slots[i] = "none";
    if (!value) return;
    int slot = 0;
    std::string piece;
    for (const char* c = value;; ++c) {
        // The end of the string is handled like a comma, so the last piece is stored before the
        // loop stops. Empty pieces keep their place: "key:4,,mouse:1" gives "key:4", "none",
        // "mouse:1". Pieces after the third are dropped.
        if (*c == ',' || !*c) {
            if (slot < 3 && !piece.empty()) slots[slot] = piece;
            ++slot;
            piece.clear();
            if (!*c) break;
        } else {
            piece += *c;
        }
    }
}

std::string mod_binding_join(const std::string slots[3]) {
    // Finds the last slot in use, so trailing "none" entries are left off while earlier ones keep
    // the later slots in position: a binding only in the second slot becomes "none,key:4". Slot 0
    // is written in any case, so three empty slots give "none".
    int last = 0;
    for (int i = 1; i < 3; ++i)
        if (slots[i] != "none" && !slots[i].empty()) last = i;
    std::string out;
    for (int i = 0; i <= last; ++i) {
        if (i) out += ',';
        out += slots[i].empty() ? "none" : slots[i];
    }
    return out;
}

// ---- Editors ----

bool draw_mod_integer_option(const HolvanLauncherCModOption& o, char* out, bool audio_buffer) {
    mod_option_control(o.label);
    const int64_t shown = mod_integer_value(o.value, o.min, o.max);
    // The audio slider has its stops fixed at 20..180 in steps of 5, so it is used only if the
    // option declares exactly that range. Otherwise the option gets the general editor below.
    if (audio_buffer && o.min == 20 && o.max == 180 && o.step == 5) {
        int ms = int(shown);
        if (!draw_audio_buffer_slider("##audio_buffer", &ms)) return false;
        std::snprintf(out, 128, "%d", ms);
        return true;
    }
    const ImGuiID id = ImGui::GetID("##integer");
    IntegerEdit& edit = s_edits[id];
    // The option's text changed since the edit was made, so the edit starts over from it. This
    // also undoes a refused commit: `source` then holds the new text while the option kept the old
    // one, and the next frame shows the stored value again.
    if (edit.source != o.value) {
        edit.value = shown;
        edit.source = o.value;
    }
    const int64_t step = o.step < 1 ? 1 : o.step;
    bool commit = false;
    const int64_t div = o.display_divisor;
    // Doubles hold every whole number below 2^53 exactly, so within these bounds the division and
    // the rounding back lose no integers. Larger ranges go to the number field.
    if (o.slider && div >= 2 && o.min >= -((int64_t(1) << 53) - 1) && o.max < (int64_t(1) << 53)) {
        const double d = double(div);
        double v = double(edit.value) / d;
        char format[16];
        std::snprintf(format, sizeof format, "%%.%df", divisor_decimals(div));
        double lo = double(o.min) / d, hi = double(o.max) / d;
        const bool moved = ImGui::SliderScalar("##integer", ImGuiDataType_Double, &v, &lo, &hi, format,
                                               ImGuiSliderFlags_AlwaysClamp);
        // A slider value that is not a finite number (never expected) changes nothing.
        if (moved && std::isfinite(v)) edit.value = mod_integer_snap(int64_t(std::llround(v * d)), o.min, o.max, 1);
        launcher_debug_note_item(o.label);
        // A drag is committed on release, so the provider is not called for every movement. The
        // second half covers a change that leaves the slider inactive, where no later release
        // would follow.
        commit = ImGui::IsItemDeactivatedAfterEdit() || (moved && !ImGui::IsItemActive());
    } else if (o.slider && div < 2 && o.min >= -(int64_t(1) << 62) && o.max <= (int64_t(1) << 62) - 1) {
        // The condition above matches ImGui's rule that a 64-bit slider's bounds stay within half
        // the type's range. Options beyond it are drawn as a number field.
        int64_t lo = o.min, hi = o.max;
        const bool moved = ImGui::SliderScalar("##integer", ImGuiDataType_S64, &edit.value, &lo, &hi, "%lld",
                                               ImGuiSliderFlags_AlwaysClamp);
        launcher_debug_note_item(o.label);
        commit = ImGui::IsItemDeactivatedAfterEdit() || (moved && !ImGui::IsItemActive());
    } else {
        // The step buttons are drawn here rather than by InputScalar: ImGui 1.86 asserts in
        // MarkItemEdited when the text of an InputScalar with its own buttons is committed.
        const ImGuiStyle& st = ImGui::GetStyle();
        const float button = ImGui::GetFrameHeight();
        // Takes the two square buttons and their gaps out of the width set by mod_option_control,
        // so the whole control fills the same column as the others.
        ImGui::SetNextItemWidth(std::max(1.0f, ImGui::CalcItemWidth() - 2 * (button + st.ItemInnerSpacing.x)));
        ImGui::InputScalar("##integer", ImGuiDataType_S64, &edit.value, nullptr, nullptr, "%lld");
        launcher_debug_note_item(o.label);
        commit = ImGui::IsItemDeactivatedAfterEdit();
        ImGui::SameLine(0, st.ItemInnerSpacing.x);
        // Steps stop at the bounds; the distances are unsigned so no step can overflow.
        const int64_t v = edit.value < o.min ? o.min : edit.value > o.max ? o.max : edit.value;
        // Goes straight to the bound when less than a full step is left: with min 0 and step 5, 3
        // becomes 0. `v` is the clamped value, as typed text may still lie outside the range.
        if (ImGui::Button("-", ImVec2(button, button))) {
            edit.value = uint64_t(v) - uint64_t(o.min) < uint64_t(step) ? o.min : v - step;
            commit = true;
        }
        ImGui::SameLine(0, st.ItemInnerSpacing.x);
        // The jump to `max` is followed by the snap at commit, so the result stays on the grid:
        // with 0..12 and step 5, pressing this at 10 goes to 12 and comes back to 10.
        if (ImGui::Button("+", ImVec2(button, button))) {
            edit.value = uint64_t(o.max) - uint64_t(v) < uint64_t(step) ? o.max : v + step;
            commit = true;
        }
    }
    // Until the commit `out` is untouched, and the number in progress lives only in `s_edits`.
    if (!commit) return false;
    edit.value = mod_integer_snap(edit.value, o.min, o.max, step);
    char text[32];
    std::snprintf(text, sizeof text, "%" PRId64, edit.value);
    // Recording the committed text as the source keeps the edit from being reseeded once the
    // option reports this same text.
    edit.source = text;
    put(out, text);
    return true;
}

bool draw_mod_binding_option(const HolvanLauncherCModOption& o, char* out) {
    BindingCapture& cap = s_mod_binding_capture;
    const int frame = ImGui::GetFrameCount();
    const ImGuiID id = ImGui::GetID("##binding");
    // A capture whose control was not drawn last frame has gone with its page; one lost with the
    // window's focus is ended by the event loop (mod_binding_capture_event).
    if (cap.control && cap.frame < frame - 1) cap = BindingCapture{};
    std::string slots[3];
    mod_binding_split(o.value, slots);
    bool changed = false;
    // The row that owns the capture renews its frame mark. If an answer has arrived, it goes into
    // the waiting slot before the capture is reset, because the reset also clears the slot number.
    if (cap.control == id) {
        cap.frame = frame;
        if (!cap.token.empty()) {
            slots[cap.slot] = cap.token;
            cap = BindingCapture{};
            changed = true;
        }
    }
    const float start = ImGui::GetCursorPosX();
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(o.label);
    ImGui::SameLine(start + 260);
    for (int i = 0; i < 3; ++i) {
        if (i) ImGui::SameLine();
        ImGui::PushID(i);
        const bool capturing = cap.control == id && cap.slot == i;
        const std::string text = capturing ? "Press..." : mod_binding_token_label(slots[i]);
        const bool clicked = ImGui::Button(text.c_str(), ImVec2(120, 0));
        launcher_debug_note_item(text.c_str());
        // Replaces any capture in progress, including one of another row. ImGui reports the click
        // when the button is released, so the press that started the capture has already passed
        // and is not taken as its answer.
        if (clicked) {
            cap = BindingCapture{};
            cap.control = id;
            cap.slot = i;
            cap.frame = frame;
            cap.wheel = o.allow_wheel != 0;
        }
        if (ImGui::IsItemHovered()) {
            ImGui::SetTooltip("%s\nClick to rebind; right-click to clear. Escape cancels.%s", text.c_str(),
                              o.allow_wheel ? " Wheel input is allowed." : "");
            // While this slot is waiting, a right press is a possible answer and must not clear
            // it.
            if (!capturing && ImGui::IsMouseClicked(ImGuiMouseButton_Right)) {
                slots[i] = "none";
                changed = true;
            }
        }
        ImGui::PopID();
    }
    ImGui::SameLine();
    // Writes the default text as supplied, without splitting and joining it, and gives up any
    // running capture so that no late answer overwrites it. Slot changes from this frame are
    // discarded.
    if (ImGui::SmallButton("Reset")) {
        cap = BindingCapture{};
        put(out, o.default_value);
        return true;
    }
    if (!changed) return false;
    put(out, mod_binding_join(slots));
    return true;
}

bool draw_mod_text_option(LauncherModel* m, const char* package_id, const char* feature_id,
                          const HolvanLauncherCModOption& o, char* out) {
    mod_option_control(o.label);
    const HolvanLauncherCModProvider* p = m ? m->mod_provider : nullptr;
    HolvanLauncherCModTextPath spec{};
    // Browse and Clear appear only for options the provider describes as a path; others are a
    // plain text field.
    const bool browse = p && holvan_launcher_get_mod_text_path_v1(p, package_id, feature_id, o.id, &spec);
    const ImGuiID id = ImGui::GetID("##text");
    std::array<char, 128> shown{};
    std::snprintf(shown.data(), shown.size(), "%s", o.value);
    const auto editing = s_text_edits.find(id);
    // Points at the kept text if this field was being edited before this frame, otherwise at the
    // fresh copy, so an idle field follows the option's value.
    char* buffer = editing != s_text_edits.end() ? editing->second.data() : shown.data();
    const ImGuiStyle& st = ImGui::GetStyle();
    // Two captions, padding on both sides of each, and the gap between them. The buttons share the
    // field's line only if at least 96 is left for the text.
    const float buttons =
        ImGui::CalcTextSize("Browse").x + ImGui::CalcTextSize("Clear").x + 4 * st.FramePadding.x + st.ItemSpacing.x;
    const bool same_line = browse && ImGui::GetContentRegionAvail().x >= buttons + 96 + st.ItemSpacing.x;
    if (browse) {
        float w = ImGui::CalcItemWidth();
        if (same_line) w = std::min(w, ImGui::GetContentRegionAvail().x - buttons - st.ItemSpacing.x);
        ImGui::SetNextItemWidth(std::max(1.0f, w));
    }
    ImGui::InputText("##text", buffer, shown.size());
    launcher_debug_note_item(o.label);
    bool changed = false;
    // The copy on the stack is gone after this frame, so the text moves to `s_text_edits` as soon
    // as editing begins, and the following frames continue from there.
    if (ImGui::IsItemActivated()) {
        std::array<char, 128>& kept = s_text_edits[id];
        std::memcpy(kept.data(), buffer, kept.size());
        buffer = kept.data();
    }
    if (ImGui::IsItemDeactivatedAfterEdit()) {
        // Has to come before the erase below: `buffer` points into the map entry, which that erase
        // destroys. Leaving the field without an edit reports no change.
        put(out, buffer);
        changed = true;
    }
    if (ImGui::IsItemDeactivated()) s_text_edits.erase(id);
    if (!browse) return changed;
    if (same_line) ImGui::SameLine();
    const bool pick = ImGui::Button("Browse");
    if (ImGui::GetContentRegionAvail().x >= buttons) ImGui::SameLine();
    // Wins over text typed in the same frame: the option becomes empty and that edit is not
    // stored.
    if (ImGui::Button("Clear")) {
        put(out, "");
        return true;
    }
    if (pick) {
        // Clicking Browse can also end an edit of the field. That text is handed over as `pending`
        // and stored there, and false is returned so that the caller does not store it a second
        // time.
        hvui_mod_text_browse(p, package_id, feature_id, o.id, o.label, m, changed ? out : nullptr);
        return false;
    }
    return changed;
}

void hvui_mod_text_browse(const HolvanLauncherCModProvider* provider, const char* package_id, const char* feature_id,
                          const char* option_id, const char* title, LauncherModel* m, const char* pending) {
    HolvanLauncherCModTextPath spec{};
    if (!provider || !holvan_launcher_get_mod_text_path_v1(provider, package_id, feature_id, option_id, &spec)) return;
    // Used only during this call, so it can hold the caller's raw pointers. A failed store is
    // reported through mod_note_error; a successful one refreshes the BIOS status if that check is
    // on and applies, as the path may have changed it.
    auto store = [=](const char* value) {
        if (!launcher_mod_text_path_set(provider, package_id, feature_id ? feature_id : "", option_id, value))
            mod_note_error(m);
        else if (m && m->bios_verify && launcher_model_bios_applies(m))
            launcher_model_refresh_bios_status(m);
    };
    if (pending) store(pending);
    std::vector<std::string> patterns;
    // Takes at most 8 patterns, whatever count the provider gives.
    for (int i = 0; i < spec.pattern_count && i < 8; ++i) patterns.emplace_back(spec.patterns[i]);
    // The picker's answer may come after this call has returned, so the ids are copied into
    // strings that the callback owns. `provider` and `m` are captured as plain pointers and must
    // still exist when it runs.
    const std::string pkg = package_id ? package_id : "", feat = feature_id ? feature_id : "",
                      opt = option_id ? option_id : "";
    ui_pick_file(m, title, patterns, spec.description, [=](const char* path) {
        // No path means nothing was chosen; the option keeps its value.
        if (!path || !*path) return;
        if (!launcher_mod_text_path_set(provider, pkg.c_str(), feat.c_str(), opt.c_str(), path))
            mod_note_error(m);
        else if (m && m->bios_verify && launcher_model_bios_applies(m))
            launcher_model_refresh_bios_status(m);
    });
}

bool draw_audio_buffer_slider(const char* id, int* ms) {
    bool changed = false;
    ImGui::PushID(id);
    // The slider moves over stops 0..32 while the caption shows milliseconds. The caption is
    // passed as ImGui's format string, so it must not contain a percent sign. Typing is turned off
    // because a typed number would be taken as a stop, not as milliseconds.
    int pos = audio_buffer_position(*ms);
    const std::string caption = audio_buffer_caption(*ms);
    // `*ms` is written only on a move, so a value between stops, such as 73, keeps its caption and
    // is not rounded merely by being shown.
    if (ImGui::SliderInt("##slider", &pos, 0, 32, caption.c_str(),
                         ImGuiSliderFlags_AlwaysClamp | ImGuiSliderFlags_NoInput)) {
        *ms = pos * 5 + 20;
        changed = true;
    }
    launcher_debug_note_item("Audio Buffer");
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("20-180 ms target in 5 ms steps. Next game start only. 70 ms: Recommended/default. Below "
                          "70 ms: Experimental; 20 ms: unstable. Above 70 ms: more buffer reserve. This is not "
                          "measured speaker latency.");
    if (ImGui::SmallButton("Reset to Defaults")) {
        *ms = 70;
        changed = true;
    }
    launcher_debug_note_item("Reset to Defaults");
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("Reset Audio Buffer to 70 ms. Applies at the next game start; other settings are unchanged.");
    ImGui::PopID();
    return changed;
}

void draw_mod_feature_option(LauncherModel* m, const HolvanLauncherCModFeature& f, const HolvanLauncherCModOption& o) {
    const HolvanLauncherCModProvider* p = m ? m->mod_provider : nullptr;
    // The editors use fixed ids such as "##integer" and "##text". This scope keeps those of
    // different options apart, and with them the entries in `s_edits` and `s_text_edits`.
    ImGui::PushID(o.id);
    char work[128];
    std::snprintf(work, sizeof work, "%s", o.value);
    const bool disabled = o.disabled != 0;
    if (disabled) ImGui::BeginDisabled();
    bool changed = false;
    // Each editor fills `work` and returns true only when there is something to store. Types
    // without a case of their own are edited as integers.
    switch (o.type) {
    case 0: changed = boolean_control(o, work); break;
    case 1: changed = choice_control(p, f, o, work); break;
    case 4: changed = draw_mod_binding_option(o, work); break;
    case 3: changed = draw_mod_text_option(m, f.package_id, f.id, o, work); break;
    default: {
        const bool buffer = !std::strcmp(o.id, "target_ms") && !std::strcmp(f.id, "low-latency-audio") &&
                            !std::strcmp(f.package_id, "psx.audio.low-latency");
        changed = draw_mod_integer_option(o, work, buffer);
        break;
    }
    }
    // Tests the last item the editor drew, so it has to follow the switch directly. For editors
    // made of several controls, that is the last one.
    if (o.description[0] && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
        ImGui::BeginTooltip();
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 420);
        ImGui::TextUnformatted(o.description);
        ImGui::PopTextWrapPos();
        ImGui::EndTooltip();
    }
    if (disabled) ImGui::EndDisabled();
    // The one place where the editors' results reach the provider, apart from the Browse path. `p`
    // comes from `m`, so a set provider means that `m` can be used below. A refused value is
    // reported and the option keeps its old text.
    if (changed && !disabled && p && p->feature_set_option) {
        if (!p->feature_set_option(p->user_data, f.package_id, f.id, o.id, work)) mod_note_error(m);
        else if (m->bios_verify && launcher_model_bios_applies(m))
            launcher_model_refresh_bios_status(m);
    }
    ImGui::PopID();
}

// ---- Binding capture ----

bool mod_binding_capture_active() { return s_mod_binding_capture.control != 0; }

// Returns true for events the capture takes for itself, and false for those left to the rest of
// the launcher.
bool mod_binding_capture_event(const SDL_Event& e) {
    BindingCapture& cap = s_mod_binding_capture;
    // Once an answer is in, later events pass through until the row has taken it, so a second key
    // cannot replace the first.
    if (!cap.control || !cap.token.empty()) return false;
    switch (e.type) {
    case SDL_WINDOWEVENT:
        // Keys pressed in another window are not the player's answer; ImGui still sees the event.
        if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) cap = BindingCapture{};
        return false;
    case SDL_KEYDOWN:
        // Escape ends the capture with the slot unchanged, which also means it cannot be bound.
        if (e.key.keysym.scancode == SDL_SCANCODE_ESCAPE) {
            cap = BindingCapture{};
            return true;
        }
        // The same 1..511 that mod_binding_token_label accepts. A key outside it is swallowed, and
        // the capture goes on waiting.
        if (e.key.keysym.scancode >= 1 && e.key.keysym.scancode <= 511)
            cap.token = "key:" + std::to_string(int(e.key.keysym.scancode));
        return true;
    case SDL_MOUSEBUTTONDOWN:
        if (e.button.button >= 1 && e.button.button <= 5) cap.token = "mouse:" + std::to_string(int(e.button.button));
        return true;
    case SDL_MOUSEWHEEL: {
        // Without the option's permission the wheel is passed on, so scrolling still works during
        // a capture.
        if (!cap.wheel) return false;
        int y = e.wheel.y;
        // SDL reverses the sign for flipped scrolling; turning it back makes up and down mean the
        // same in both modes. Purely horizontal movement has y at 0 and is no answer.
        if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) y = -y;
        if (y == 0) return false;
        cap.token = y > 0 ? "wheel:up" : "wheel:down";
        return true;
    }
    // Releases are swallowed while the capture waits but do not answer it, so letting go of
    // something held beforehand binds nothing.
    case SDL_KEYUP:
    case SDL_MOUSEBUTTONUP: return true;
    default: return false;
    }
}
