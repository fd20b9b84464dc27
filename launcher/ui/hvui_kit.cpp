// hvui_kit.cpp — the visual kit of hvui_kit.h.
#include "launcher/ui/hvui_kit.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <imgui_internal.h>

#include "launcher/launcher_i18n.h"
#include "launcher/model/launcher_model.h"

// The theme used by helpers that take no theme argument. It is borrowed, so whoever sets it must
// keep the object alive; null selects the built-in fallback.
const LauncherTheme* g_th = nullptr;
// Switches settings rows to a two-column form. row_label_right places the control and
// settings_fit_w sizes it from the same flag, so it must not change between those two calls for
// one row.
bool g_psx_compact_settings = false;

namespace {

const LauncherTheme& theme() {
    static LauncherTheme fallback;
    static bool filled = false;
    if (g_th) return *g_th;
    // The fallback is filled on first need and then reused. Neither the flag nor the pointer is
    // guarded, so this belongs on the UI thread.
    if (!filled) {
        launcher_theme_for_game(&fallback, nullptr);
        filled = true;
    }
    return fallback;
}

const char* tr(const char* key) { return launcher_i18n_text(key); }

// Help text for a row, found by the row's English key before translation. Renaming a row label
// without renaming its key here silently drops the tooltip.
struct Tooltip {
    const char* key;
    const char* text;
};
constexpr Tooltip kTooltips[] = {
    {"Volume", "Adjust output volume without changing game speed."},
    {"Sample rate", "Choose the host audio output sample rate; game speed is unchanged."},
    {"High-quality SPU", "Enhanced audio processing where supported; audible differences can be subtle."},
    {"VSync",
     "Synchronize presentation with the display to reduce tearing. This does not increase game simulation speed."},
    {"Renderer", "Choose the graphics backend. OpenGL is needed for external texture replacements."},
    {"Internal resolution", "Choose the resolution used to draw the game; higher settings require more GPU work."},
    {"Dynamic resolution", "Allow internal resolution to decrease when the GPU cannot keep up."},
    {"Lowest resolution", "Lowest resolution permitted by dynamic resolution."},
    {"Antialiasing", "Smooth polygon edges; higher quality can require more GPU work."},
    {"FMV filtering", "Choose how original video frames are scaled. This does not add video detail."},
    {"Language", "Select the launcher interface language. The game's own language may be selected separately."},
};

// A rectangle filled with a vertical gradient, clipped to its rounded shape by filling the
// rounded base first and laying the gradient inside the straight part.
void gradient_rect(ImDrawList* dl, ImVec2 a, ImVec2 b, ImU32 top, ImU32 bottom, float rounding) {
    // The base uses the bottom colour, so the lower rounded corners already match the end of the
    // gradient.
    dl->AddRectFilled(a, b, bottom, rounding);
    // Capped at half the height so the top band and the bottom strip cannot overlap: a 30 pixel
    // tall box with rounding 20 gets an inset of 15.
    const float inset = std::min(rounding, (b.y - a.y) * 0.5f);
    dl->AddRectFilled(a, ImVec2(b.x, a.y + inset), top, rounding, ImDrawFlags_RoundCornersTop);
    // ImGui's multi-colour fill cannot round corners, so it covers only the straight part between
    // the two insets.
    dl->AddRectFilledMultiColor(ImVec2(a.x, a.y + inset), ImVec2(b.x, b.y - inset), top, top, bottom, bottom);
}

// Folds only A to Z; other bytes have to match exactly, whatever the locale. Both pointers must be
// non-null.
bool ascii_equal_nocase(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b) {
        const char x = (*a >= 'A' && *a <= 'Z') ? *a - 'A' + 'a' : *a;
        const char y = (*b >= 'A' && *b <= 'Z') ? *b - 'A' + 'a' : *b;
        if (x != y) return false;
    }
    // The loop ends with the shorter string, so this checks that both ended together. "wii"
    // against "wiiu" stops at the terminator and 'u', and fails.
    return *a == *b;
}

}  // namespace

// The scale multiplies the colour's own alpha, so a translucent theme colour stays proportionally
// translucent. ImGui clamps the components to 0..1 during the conversion.
ImU32 hvui_color(const LngColor& c, float alpha_scale) {
    return ImGui::ColorConvertFloat4ToU32(ImVec4(c.r, c.g, c.b, c.a * alpha_scale));
}
ImVec4 hvui_vec4(const LngColor& c) { return ImVec4(c.r, c.g, c.b, c.a); }

// ---- Labels and rows ----

void hvui_text_wrapped_words(const char* text, float wrap_width, const LngColor& color) {
    if (!text) return;
    const float space = ImGui::CalcTextSize(" ").x;
    std::vector<std::string> lines;
    std::string line;
    float width = 0;
    const std::string all = text;
    size_t at = 0;
    // The bound includes the end position, so the last word is handled and even an empty text
    // passes through once. Setting at to end + 1 then moves past the size and ends the loop.
    while (at <= all.size()) {
        const size_t end = std::min(all.find_first_of(" \n", at), all.size());
        const std::string word = all.substr(at, end - at);
        const float w = ImGui::CalcTextSize(word.c_str()).x;
        // Breaks before a word that would overflow: with a limit of 100, a line of 60, a space of
        // 4 and a word of 40 make 104, so the word moves down. A word wider than the limit stays
        // whole on its own line and is never split.
        if (!line.empty() && width + space + w > wrap_width) {
            lines.push_back(line);
            line.clear();
            width = 0;
        }
        if (!line.empty()) line += ' ', width += space;
        line += word;
        width += w;
        // A newline closes the line even when it is empty, so a doubled newline leaves a blank
        // line. A single newline at the very end adds nothing.
        if (end < all.size() && all[end] == '\n') {
            lines.push_back(line);
            line.clear();
            width = 0;
        }
        at = end + 1;
    }
    // Guarantees at least one line. An empty text still occupies a row, and the style pop inside
    // the loop below is sure to happen.
    if (!line.empty() || lines.empty()) lines.push_back(line);
    // The lines of one text sit as close as wrapped text does; the item after keeps its spacing.
    const ImVec2 spacing = ImGui::GetStyle().ItemSpacing;
    ImGui::PushStyleColor(ImGuiCol_Text, hvui_vec4(color));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(spacing.x, 0));
    for (size_t i = 0; i < lines.size(); ++i) {
        // Restored before the last line is submitted, because ImGui applies the spacing as it
        // places an item. Popping after the loop would glue the next control to the text.
        if (i + 1 == lines.size()) ImGui::PopStyleVar();
        ImGui::TextUnformatted(lines[i].c_str());
    }
    ImGui::PopStyleColor();
}

float hvui_button_width(const char* label, float min_width) {
    // The true argument leaves out whatever follows "##" in the label, so a hidden ID suffix does
    // not widen the button.
    const float text = ImGui::CalcTextSize(label, nullptr, true).x + 2 * ImGui::GetStyle().FramePadding.x;
    return std::max(min_width, text);
}

void row_label(const char* key, const LauncherTheme& th) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(hvui_vec4(th.text_muted), "%s", tr(key));
    ImGui::SameLine(0.0f, th.space_md);
}

void row_label_right(const char* key, const LauncherTheme& th, float control_width) {
    // Two layouts share this call. The compact one wraps the label inside a left column and
    // ignores control_width; the other keeps the label on one line and pushes the control to the
    // right edge.
    const char* text = tr(key);
    if (g_psx_compact_settings) {
        const float avail = ImGui::GetContentRegionAvail().x;
        // The column is 48 percent of the row, up to 190 pixels: 400 available gives 190, and 300
        // gives 144. settings_fit_w repeats this formula and has to be changed with it.
        const float column = std::min(0.48f * avail, 190.0f);
        // Remembered so the control starts level with the label's first line, however many lines
        // the label wraps to.
        const ImVec2 start = ImGui::GetCursorPos();
        ImGui::AlignTextToFramePadding();
        ImGui::BeginGroup();
        hvui_text_wrapped_words(text, column - th.space_sm, th.text_muted);
        ImGui::EndGroup();
        ImGui::SameLine();
        ImGui::SetCursorPos(ImVec2(start.x + column, start.y));
        return;
    }
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(hvui_vec4(th.text_muted), "%s", text);
    if (ImGui::IsItemHovered()) {
        // The comparison uses the untranslated key, so tooltips work in any interface language.
        // Rows without a table entry show none.
        for (const Tooltip& t : kTooltips)
            if (!std::strcmp(t.key, key)) ImGui::SetTooltip("%s", tr(t.text));
    }
    ImGui::SameLine(0.0f, 0.0f);
    const float avail = ImGui::GetContentRegionAvail().x;
    // The space left is measured after the label. With 250 pixels left and a control of 150, the
    // cursor moves 100. In a tight row the gap stays at space_md, and the control may run past the
    // edge.
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(th.space_md, avail - control_width));
}

void kv_row(const char* key, const char* value, const LauncherTheme& th, bool show_mark, bool ok,
            const LngColor* mark_color) {
    // Must be called inside an open ImGui table, with a third column if marks are shown. The key
    // is translated, the value is printed as given, and a null value leaves its cell blank.
    ImGui::TableNextRow();
    ImGui::TableSetColumnIndex(0);
    ImGui::TextColored(hvui_vec4(th.text_muted), "%s", tr(key));
    ImGui::TableSetColumnIndex(1);
    ImGui::TextUnformatted(value ? value : "");
    if (show_mark) {
        ImGui::TableSetColumnIndex(2);
        state_mark(ok, th, mark_color);
    }
}

// Points are fractions of the text line height, so the mark scales with the font. The optional
// colour applies only to the cross; the tick always uses the theme's good colour.
void state_mark(bool ok, const LauncherTheme& th, const LngColor* color) {
    const float h = ImGui::GetTextLineHeight();
    const ImVec2 p = ImGui::GetCursorScreenPos();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    if (ok) {
        const ImVec2 pts[3] = {ImVec2(p.x + 0.16f * h, p.y + 0.5f * h), ImVec2(p.x + 0.4f * h, p.y + 0.76f * h),
                               ImVec2(p.x + 0.84f * h, p.y + 0.24f * h)};
        dl->AddPolyline(pts, 3, hvui_color(th.good), ImDrawFlags_None, 2.0f);
    } else {
        const ImU32 c = hvui_color(color ? *color : th.warn);
        dl->AddLine(ImVec2(p.x + 0.22f * h, p.y + 0.26f * h), ImVec2(p.x + 0.78f * h, p.y + 0.74f * h), c, 2.0f);
        dl->AddLine(ImVec2(p.x + 0.78f * h, p.y + 0.26f * h), ImVec2(p.x + 0.22f * h, p.y + 0.74f * h), c, 2.0f);
    }
    // Draw list calls take no space in the layout, so this reserves the square the mark was
    // painted in.
    ImGui::Dummy(ImVec2(h, h));
}

void draw_dot(bool on, ImU32 on_color, ImU32 off_color) {
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const float line = ImGui::GetTextLineHeight();
    const ImVec2 c(p.x + 5.0f, p.y + line * 0.5f);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    if (on)
        dl->AddCircleFilled(c, 5.0f, on_color);
    else
        dl->AddCircle(c, 5.0f, off_color, 0, 1.5f);
    // Reserves the dot and stays on the line, so text that follows starts 18 pixels from the dot's
    // left edge.
    ImGui::Dummy(ImVec2(10.0f, line));
    ImGui::SameLine(0.0f, 8.0f);
}

// Paints the heading character by character to add letter spacing. The text is drawn as passed, so
// callers translate it first.
void eyebrow_tracked(const char* text) {
    const LauncherTheme& th = theme();
    const ImU32 color = hvui_color(th.accent2);
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const float line = ImGui::GetTextLineHeight();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(ImVec2(p.x, p.y + 0.12f * line), ImVec2(p.x + 3.0f, p.y + 0.9f * line), color, 1.5f);
    float x = p.x + 10.0f;
    for (const char* c = text ? text : ""; *c; ++c) {
        dl->AddText(ImVec2(x, p.y), color, c, c + 1);
        x += ImGui::CalcTextSize(c, c + 1).x + 2.2f;
    }
    // Reserves the width actually painted, including the bar and its gap. A null text leaves just
    // the 10 pixels of the bar area.
    ImGui::Dummy(ImVec2(x - p.x, line));
    ImGui::Spacing();
}

namespace {
// The open containers: the storage key of a fitted child's height (0 for a fixed one).
ImVector<ImGuiID> g_containers;
}  // namespace

// Must be paired with end_container whatever it returns, since both the ImGui child and the stack
// entry exist by then.
bool begin_container(const char* id, const ImVec2& size, bool auto_resize_y, ImGuiWindowFlags window_flags) {
    // ImGui 1.86 has no auto-resizing child: a fitted child takes the height its content had last
    // frame, kept in the parent window's state storage.
    ImVec2 want = size;
    const ImGuiID key = auto_resize_y ? ImGui::GetID(id) : 0;
    // Read before BeginChild, while the parent is still the current window. On the very first
    // frame nothing is stored, so the child is 1 pixel tall and takes its real height a frame
    // later.
    if (key) want.y = std::max(1.0f, ImGui::GetStateStorage()->GetFloat(key, 1.0f));
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
    // A fitted child hides its scrollbar, which would otherwise flash up in frames where the
    // content has outgrown the stored height.
    const bool open = ImGui::BeginChild(id, want, false, window_flags | (key ? ImGuiWindowFlags_NoScrollbar : 0));
    ImGui::PopStyleColor();
    // Fixed-size children push 0 as well, so nested begin and end calls stay matched one to one.
    g_containers.push_back(key);
    return open;
}

void end_container() {
    if (g_containers.empty()) return;
    const ImGuiID key = g_containers.back();
    g_containers.pop_back();
    const ImGuiWindow* w = ImGui::GetCurrentWindow();
    // Must be measured before EndChild, while the child is still the current window. Padding is
    // counted twice, for top and bottom.
    const float content = w->DC.CursorMaxPos.y - w->DC.CursorStartPos.y + w->WindowPadding.y * 2.0f;
    ImGui::EndChild();
    // Stored after EndChild, when the parent is current again, because begin_container reads from
    // the parent's storage. Written any earlier, the height would land in the child's own storage
    // and never be found.
    if (key) ImGui::GetStateStorage()->SetFloat(key, std::max(1.0f, content));
}

void end_container_bordered(const LauncherTheme& th) {
    // Once the child has ended, it is the parent's last item, so the item rectangle used below is
    // the container's outline.
    end_container();
    ImGui::GetWindowDrawList()->AddRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax(), hvui_color(th.border),
                                        ImGui::GetStyle().ChildRounding, 0, 1.0f);
}

void hvui_separator_text(const char* text, const LauncherTheme& th) {
    const char* t = tr(text);
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const float avail = ImGui::GetContentRegionAvail().x;
    const ImVec2 ts = ImGui::CalcTextSize(t);
    const float mid = p.y + ts.y * 0.5f;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImU32 line = hvui_color(th.border);
    // From the left: a short line of space_sm, a gap of the same size, the text, another gap, and
    // a line out to the right edge.
    dl->AddLine(ImVec2(p.x, mid), ImVec2(p.x + th.space_sm, mid), line);
    dl->AddText(ImVec2(p.x + th.space_sm * 2, p.y), hvui_color(th.text_muted), t);
    dl->AddLine(ImVec2(p.x + th.space_sm * 3 + ts.x, mid), ImVec2(p.x + avail, mid), line);
    ImGui::Dummy(ImVec2(avail, ts.y));
}

bool hvui_text_link(const char* text, const LauncherTheme& th) {
    const char* t = tr(text);
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const ImVec2 ts = ImGui::CalcTextSize(t);
    // The translated text also serves as the ID, so two links with the same text need different ID
    // scopes. The sizes are held at 1 or more because ImGui asserts on an invisible button of zero
    // size.
    const bool pressed = ImGui::InvisibleButton(t, ImVec2(std::max(1.0f, ts.x), std::max(1.0f, ts.y)));
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImU32 c = hvui_color(th.accent2, ImGui::IsItemHovered() ? 1.0f : 0.85f);
    dl->AddText(p, c, t);
    if (ImGui::IsItemHovered()) dl->AddLine(ImVec2(p.x, p.y + ts.y), ImVec2(p.x + ts.x, p.y + ts.y), c);
    return pressed;
}

// ---- Widths of settings rows ----

ImVec2 settings_measure_label(const char* key, float* running_max) {
    const ImVec2 size = ImGui::CalcTextSize(tr(key));
    // Lets a caller fold many captions into one maximum; the running value should start at 0.
    if (running_max) *running_max = std::max(*running_max, size.x);
    return size;
}

// Call this before row_label_right, because it takes the available width as the whole row and
// subtracts the label itself.
float settings_fit_w(const char* key, const LauncherTheme& th, float content_width, bool has_arrow) {
    const float avail = ImGui::GetContentRegionAvail().x;
    // Takes what the label column leaves, up to 230 pixels: a row of 400 gives 210, and a row of
    // 500 gives 230. The content width plays no part, so compact controls line up.
    if (g_psx_compact_settings) return std::min(avail - std::min(0.48f * avail, 190.0f), 230.0f);
    const ImGuiStyle& st = ImGui::GetStyle();
    const float w = std::max(150.0f, content_width + 2 * st.FramePadding.x + (has_arrow ? ImGui::GetFrameHeight() : 0));
    const float room = avail - ImGui::CalcTextSize(tr(key)).x - th.space_md;
    // Shrinks a control that would run into its label, though not below 150 pixels: a wanted 260
    // with room for 200 becomes 200, while room for 90 still gives 150.
    if (w > room) return room > 150.0f ? room : 150.0f;
    return w;
}

float settings_cycle_w(const LauncherModel* m, const char* key, const LauncherTheme& th, LauncherCycleFn cycle,
                       LauncherLabelFn label) {
    float widest = 0.0f;
    // The lambda captures nothing and receives the running maximum through the user pointer, so
    // widest ends up as the longest translated caption of the cycle.
    launcher_model_each_cycle_label(
        m, cycle, label, [](const char* text, void* user, int) { settings_measure_label(text, static_cast<float*>(user)); },
        &widest);
    return settings_fit_w(key, th, widest, false);
}

// ---- Images ----

namespace {
// Uses the smaller of the two ratios, so the whole image fits and keeps its shape: 200 by 100 in a
// 100 by 100 box becomes 100 by 50. Small images are enlarged. It divides by the texture size, so
// check usable first.
ImVec2 fitted(const LauncherTexture& tex, float max_w, float max_h) {
    const float s = std::min(max_w / tex.width, max_h / tex.height);
    return ImVec2(tex.width * s, tex.height * s);
}
ImTextureID tex_id(const LauncherTexture& tex) { return reinterpret_cast<ImTextureID>(static_cast<intptr_t>(tex.id)); }
bool usable(const LauncherTexture& tex) { return tex.id && tex.width > 0 && tex.height > 0; }
}  // namespace

void image_fit(const LauncherTexture& tex, float max_w, float max_h) {
    if (!usable(tex)) {
        // An absent image still takes up the full box, which keeps the layout steady. A loaded one
        // takes only its fitted size.
        ImGui::Dummy(ImVec2(max_w, max_h));
        return;
    }
    ImGui::Image(tex_id(tex), fitted(tex, max_w, max_h), ImVec2(0, 0), ImVec2(1, 1));
}

void image_fit_centered(const LauncherTexture& tex, float max_w, float max_h, float avail_w) {
    // Without a usable texture the width is that of the placeholder box image_fit will reserve, so
    // both cases are centred correctly.
    const float w = usable(tex) ? fitted(tex, max_w, max_h).x : max_w;
    if (avail_w - w > 0) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (avail_w - w) * 0.5f);
    image_fit(tex, max_w, max_h);
}

void hero_boxart_centered(const LauncherTexture& tex, float max_h, float max_w) {
    const LauncherTheme& th = theme();
    const ImVec2 p = ImGui::GetCursorScreenPos();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    if (usable(tex)) {
        const ImVec2 sz = fitted(tex, max_w, max_h);
        const ImVec2 a(p.x + (max_w - sz.x) * 0.5f, p.y), b(a.x + sz.x, a.y + sz.y);
        dl->AddImageRounded(tex_id(tex), a, b, ImVec2(0, 0), ImVec2(1, 1), IM_COL32_WHITE, 4.0f);
        dl->AddRect(a, b, hvui_color(th.border), 4.0f, 0, 1.0f);
        ImGui::Dummy(sz);
        return;
    }
    const float W = std::min(max_w, 0.72f * max_h);
    const ImVec2 a(p.x + (max_w - W) * 0.5f, p.y), b(a.x + W, a.y + max_h);
    dl->AddRectFilled(a, b, hvui_color(th.panel_hovered), 6.0f);
    dl->AddRect(a, b, hvui_color(th.border), 6.0f);
    const float cw = 0.52f * W, ch = 0.5408f * W;
    const ImVec2 ca((a.x + b.x - cw) * 0.5f, (a.y + b.y - ch) * 0.5f), cb(ca.x + cw, ca.y + ch);
    dl->AddRectFilled(ca, cb, hvui_color(th.accent_dim), 0.052f * W);
    for (float f : {0.2f, 0.44f, 0.68f}) {
        const float x = ca.x + f * cw;
        dl->AddRectFilled(ImVec2(x, ca.y - 0.027f * W), ImVec2(x + 0.0624f * W, ca.y + 0.054f * W),
                          hvui_color(th.accent), 0.0156f * W);
    }
    dl->AddRectFilled(ImVec2(ca.x + 0.16f * cw, ca.y + 0.3f * ch), ImVec2(cb.x - 0.16f * cw, cb.y - 0.16f * ch),
                      hvui_color(th.panel), 0.0208f * W);
    ImGui::Dummy(ImVec2(W, max_h));
}

// ---- Text ----

const char* hvui_file_name(const char* path) {
    if (!path) return "";
    const char* name = path;
    // Each separator moves the start past itself, so the last one decides. The result points into
    // path, and a path ending in a separator gives an empty name.
    for (const char* p = path; *p; ++p)
        if (*p == '/' || *p == '\\') name = p + 1;
    return name;
}

void elide_left(const char* text, float max_width, char* out, size_t out_size) {
    if (!out || out_size == 0) return;
    // Terminated before any other exit, so the caller can print the buffer even when text is null.
    out[0] = '\0';
    if (!text) return;
    static const char kEllipsis[] = "\xE2\x80\xA6";
    if (ImGui::CalcTextSize(text).x <= max_width) {
        std::snprintf(out, out_size, "%s", text);
        return;
    }
    char candidate[320];
    // Drops characters from the front until the rest fits behind the ellipsis, since the end of a
    // path tells more than its start. If not even the last character fits, the ellipsis stands
    // alone.
    for (const char* tail = text + 1; *tail; ++tail) {
        std::snprintf(candidate, sizeof candidate, "%s%s", kEllipsis, tail);
        if (ImGui::CalcTextSize(candidate).x <= max_width) {
            std::snprintf(out, out_size, "%s", candidate);
            return;
        }
    }
    std::snprintf(out, out_size, "%s", kEllipsis);
}

// ---- Buttons and tabs ----

bool neon_cta(const char* id, const char* label, const ImVec2& size, bool enabled, bool with_arrow) {
    const LauncherTheme& th = theme();
    if (!enabled) ImGui::BeginDisabled();
    const ImVec2 a = ImGui::GetCursorScreenPos();
    const bool pressed = ImGui::InvisibleButton(id, size) && enabled;
    const bool hovered = enabled && ImGui::IsItemHovered();
    // The ring belongs to keyboard and gamepad navigation. ImGui disables that highlight while the
    // mouse is in use, so a click does not leave a ring behind.
    const bool focused = ImGui::IsItemFocused() && !GImGui->NavDisableHighlight;
    const ImVec2 b(a.x + size.x, a.y + size.y);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const float r = th.radius_sm;
    ImU32 top, bottom, outline;
    if (enabled) {
        const float k = hovered ? 0.16f : 0.1f;
        // Paints the glow from the outside in: the widest layer reaches 12 pixels out at a sixth
        // of the strength, the innermost 2 pixels at full strength. This lies outside the button's
        // item rectangle, so neighbours need some distance.
        for (int n = 6; n >= 1; --n) {
            const float g = 2.0f * n;
            dl->AddRectFilled(ImVec2(a.x - g, a.y - g), ImVec2(b.x + g, b.y + g),
                              hvui_color(th.accent, (7 - n) * k / 6.0f), r + g);
        }
        top = hvui_color(th.accent);
        bottom = hvui_color(th.accent_dim);
        outline = hvui_color(th.accent, hovered ? 0.9f : 0.5f);
    } else {
        top = hvui_color(th.panel_hovered);
        bottom = hvui_color(th.panel);
        outline = hvui_color(th.border);
    }
    gradient_rect(dl, a, b, top, bottom, r);
    dl->AddRect(a, b, outline, r, 0, 1.0f);
    if (focused)
        dl->AddRect(ImVec2(a.x - 2, a.y - 2), ImVec2(b.x + 2, b.y + 2), hvui_color(th.focus_ring), r + 2, 0,
                    th.focus_ring_width);
    const ImU32 content = hvui_color(enabled ? th.accent_text : th.text_muted);
    const ImVec2 ts = ImGui::CalcTextSize(label ? label : "");
    const float arrow_w = with_arrow ? 11.0f + 10.0f : 0.0f;
    // Arrow, gap and text are centred as one block. In a 200 pixel button with 79 pixels of text,
    // the arrow starts at 50 and the text at 71.
    const float x0 = (a.x + b.x - (arrow_w + ts.x)) * 0.5f;
    const float mid = (a.y + b.y) * 0.5f;
    if (with_arrow) {
        const float hh = 0.55f * 11.0f;
        dl->AddTriangleFilled(ImVec2(x0, mid - hh), ImVec2(x0 + 11.0f, mid), ImVec2(x0, mid + hh), content);
    }
    dl->AddText(ImVec2(x0 + arrow_w, mid - ts.y * 0.5f), content, label ? label : "");
    if (!enabled) ImGui::EndDisabled();
    return pressed;
}

// Tries the wanted number of columns, then two, then one, and never three as a step down from
// four. Four tabs of 110 pixels in a width of 400 with gap 4 get 97 each, so two columns of 198
// are used.
int hvui_tab_columns(int count, float widest, float width, float gap, int max_columns) {
    int cols = std::max(1, std::min(count, max_columns));
    auto fits = [&](int c) { return widest <= (width - (c - 1) * gap) / c; };
    if (fits(cols)) return cols;
    if (cols > 2 && fits(2)) return 2;
    return 1;
}

int hvui_tab_rows(const char* id, int count, int selected, const char* const* labels, const bool* occupied,
                  float width, const HvuiPlayerTabsLook& look, int max_columns, int nav_step,
                  const HvuiTabIcon* icons) {
    // Returns 0 when there are no tabs, the same value as for the first tab, so a caller that
    // cares has to check the count.
    if (count < 1) return 0;
    const int n = std::min(count, 8);
    selected = std::clamp(selected, 0, n - 1);
    // The second modulo handles steps to the left: with four tabs, -1 from tab 0 gives -1, then 3.
    // A step of 1 from tab 3 wraps to 0.
    if (nav_step) selected = ((selected + nav_step) % n + n) % n;
    auto icon_of = [&](int i) { return icons ? icons[i] : HVUI_TAB_DOT; };
    auto icon_w = [&](int i) {
        switch (icon_of(i)) {
            case HVUI_TAB_NONE: return 0.0f;
            case HVUI_TAB_GAMEPAD: return 22.0f;
            default: return 16.0f;
        }
    };
    float widest = 0.0f;
    for (int i = 0; i < n; ++i) {
        const float lw = ImGui::CalcTextSize(labels && labels[i] ? labels[i] : "").x;
        widest = std::max(widest, icons ? lw + icon_w(i) + 16.0f : lw + 32.0f);
    }
    const int cols = hvui_tab_columns(n, widest, width, look.gap, max_columns);
    const float col_w = cols == 1 ? width : (width - (cols - 1) * look.gap) / cols;
    int result = selected;
    ImGui::PushID(id);
    const float spacing_y = ImGui::GetStyle().ItemSpacing.y;
    for (int i = 0; i < n; ++i) {
        if (i % cols != 0) {
            ImGui::SameLine(0.0f, look.gap);
        } else if (i > 0) {
            // Replaces the style's vertical spacing with look.gap, so rows of tabs stand as far
            // apart as columns do.
            ImGui::SetCursorPosY(ImGui::GetCursorPosY() - spacing_y + look.gap);
        }
        ImGui::PushID(i);
        const ImVec2 a = ImGui::GetCursorScreenPos();
        // Has to come before the button, because ImGui gives the focus to the next item submitted.
        // It runs only on a navigation step, so the tabs do not steal focus in other frames.
        if (nav_step && i == selected) ImGui::SetKeyboardFocusHere();
        const bool pressed = ImGui::InvisibleButton("##tab", ImVec2(col_w, look.height));
        const bool hovered = ImGui::IsItemHovered();
        ImGui::PopID();
        // A click changes the returned index, while the highlight below still follows the old
        // selection. The caller must pass the result back in for the next frame to show it.
        if (pressed) result = i;
        const ImVec2 b(a.x + col_w, a.y + look.height);
        ImDrawList* dl = ImGui::GetWindowDrawList();
        const bool sel = i == selected;
        if (sel) {
            dl->AddRectFilled(a, b, look.tab_selected, look.rounding);
            dl->AddRect(a, b, look.tab_selected_border, look.rounding, 0, 1.0f);
            dl->AddRectFilled(ImVec2(a.x + look.rounding, b.y - 3.0f), ImVec2(b.x - look.rounding, b.y), look.underline,
                              1.5f);
        } else {
            dl->AddRectFilled(a, b, hovered ? look.tab_hovered : look.tab, look.rounding);
        }
        const char* label = labels && labels[i] ? labels[i] : "";
        const ImVec2 ts = ImGui::CalcTextSize(label);
        const float content = ts.x + (icon_of(i) == HVUI_TAB_NONE ? 0.0f : icon_w(i));
        const float x = a.x + (col_w - content) * 0.5f;
        const float mid = (a.y + b.y) * 0.5f;
        const bool on = occupied && occupied[i];
        const ImU32 ic = on ? look.connected : look.disconnected;
        float label_x = x;
        if (icon_of(i) == HVUI_TAB_DOT) {
            if (on)
                dl->AddCircleFilled(ImVec2(x + 5.0f, mid), 5.0f, look.connected);
            else
                dl->AddCircle(ImVec2(x + 5.0f, mid), 5.0f, look.disconnected, 0, 1.5f);
            label_x = x + 16.0f;
        } else if (icon_of(i) == HVUI_TAB_GAMEPAD) {
            const ImVec2 c(x + 8.0f, mid);
            const ImVec2 pts[8] = {ImVec2(c.x - 5, c.y - 4), ImVec2(c.x + 5, c.y - 4), ImVec2(c.x + 8, c.y + 3),
                                   ImVec2(c.x + 6, c.y + 5), ImVec2(c.x + 2, c.y + 2), ImVec2(c.x - 2, c.y + 2),
                                   ImVec2(c.x - 6, c.y + 5), ImVec2(c.x - 8, c.y + 3)};
            dl->AddPolyline(pts, 8, ic, ImDrawFlags_Closed, 1.5f);
            dl->AddLine(ImVec2(c.x - 5.5f, c.y), ImVec2(c.x - 1.5f, c.y), ic, 1.3f);
            dl->AddLine(ImVec2(c.x - 3.5f, c.y - 2), ImVec2(c.x - 3.5f, c.y + 2), ic, 1.3f);
            dl->AddCircleFilled(ImVec2(c.x + 3, c.y - 1), 1.1f, ic);
            dl->AddCircleFilled(ImVec2(c.x + 5, c.y + 1), 1.1f, ic);
            label_x = x + 22.0f + 6.0f;
        }
        dl->AddText(ImVec2(label_x, mid - ts.y * 0.5f), sel ? look.label_selected : look.label, label);
    }
    ImGui::PopID();
    return result;
}

HvuiPlayerTabsLook dash_tabs_look(const LauncherTheme& th) {
    // Filled by position, and many neighbouring entries are colours of the same type. Reordering
    // the struct's fields would swap colours without a compile error.
    return HvuiPlayerTabsLook{hvui_color(th.control),   hvui_color(th.control_hovered), hvui_color(th.panel),
                              hvui_color(th.border),    hvui_color(th.text_muted),      hvui_color(th.text),
                              hvui_color(th.accent),    hvui_color(th.good),            hvui_color(th.text_muted),
                              34.0f,                    4.0f,                           th.radius_sm};
}

// ---- System checks ----

bool is_ps2_host(const LauncherModel* m) {
    // Checks each pointer on the way, so a model without a profile or an id counts as another
    // host. The id must be exactly lowercase "ps2".
    return m && m->profile && m->profile->id && !std::strcmp(m->profile->id, "ps2");
}

bool launcher_console_is_gamecube(const char* name) {
    // The whole name must match, in any letter case: "GCN" passes, "Game Cube" does not. Null
    // gives false before the comparison, which needs a valid string.
    return name && (ascii_equal_nocase(name, "gamecube") || ascii_equal_nocase(name, "gcn"));
}

bool launcher_console_is_wii(const char* name) {
    return name && *name && (ascii_equal_nocase(name, "wii") || ascii_equal_nocase(name, "nintendowii"));
}
