// imgui_readback.h — reading back what a headless ImGui frame drew, for screen tests without a
// GL window: the text of the frame (from the font's glyph quads, blanks left out) and the
// labelled items of the launcher's script driver, with clicks on them by label.
#pragma once

#include <functional>
#include <string>

#include "imgui_headless.h"

// The text of the last rendered frame, in drawing order; blanks draw no quad, so it has none.
std::string drawn_text();
// Whether `text` holds `part` (its blanks left out, as drawn).
bool drawn_contains(const std::string& text, const char* part);

// A headless context whose frames draw inside one plain window and are read back.
class ReadbackUi {
public:
    ReadbackUi(float width, float height);
    ~ReadbackUi();

    // One frame of `draw`; the frame's text.
    std::string frame(const std::function<void()>& draw);
    bool has(const char* label);
    // Clicks the item drawn last frame under `label`; false when there was none. The click's
    // effects are drawn by one more frame.
    bool click(const char* label, const std::function<void()>& draw);
    void set_dt(float dt) { imgui_.set_dt(dt); }

private:
    float width_, height_;
    ImGuiHeadless imgui_;
};
