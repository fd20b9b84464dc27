// gpu_wide_rules.h — the arithmetic every renderer's native-wide surfaces share: the rows a clear or
// a readout of display lines covers at a scale, whether margins fit, the view as stored, and the
// backdrop stretch about the middle of the 4:3 area. Pure; used by the software, OpenGL and Vulkan
// renderers so that their surfaces agree.
#pragma once

#include <algorithm>

namespace gpu_wide {

inline constexpr int kSurfaceRows = 512;

// Surface rows [r0, r1) that lines y .. y + h - 1 cover at scale s, inside the surface; empty when
// r0 >= r1.
struct Rows {
    int r0, r1;
};
inline Rows clear_rows(int y, int h, int s) {
    return {std::max(y * s, 0), std::min((y + h) * s, kSurfaceRows * s)};
}
// The rows a readout of h lines from line y reads: h * s rows from max(y * s, 0), cut at the bottom
// of the surface (count 0 or less: nothing to read).
inline Rows read_rows(int y, int h, int s) {
    const int r0 = std::max(y * s, 0);
    return {r0, std::min(r0 + h * s, kSurfaceRows * s)};
}
// Margins of `margin` columns fit on both sides of a surface `width` wide only when they leave a
// centre (compared at the surface's pixel scale s, as the clears are made).
inline bool margins_fit(int margin, int width, int s) { return margin >= 1 && 2 * margin * s < width * s; }

// The wide view as stored: switched off, its shift and pads count as 0.
struct View {
    int enabled, shift, pad_left, pad_right;
    bool operator==(const View&) const = default;
};
inline View stored_view(int enabled, int shift, int pad_left, int pad_right) {
    if (!enabled) return View{0, 0, 0, 0};
    return View{enabled, shift, pad_left, pad_right};
}
// Stores the view into a renderer's four variables unless they hold it already; `flush` runs first,
// so that what was batched under the old view is drawn with it.
template <class Flush>
inline void update_view(int enabled, int shift, int pad_left, int pad_right, int* v_enabled, int* v_shift,
                        int* v_pad_left, int* v_pad_right, Flush&& flush) {
    const View v = stored_view(enabled, shift, pad_left, pad_right);
    if (v == View{*v_enabled, *v_shift, *v_pad_left, *v_pad_right}) return;
    flush();
    *v_enabled = v.enabled;
    *v_shift = v.shift;
    *v_pad_left = v.pad_left;
    *v_pad_right = v.pad_right;
}

// The backdrop stretch of a surface `width` wide with `margin` columns each side, for the display at
// VRAM column `base`: x' = (x - centre) * factor + centre, so that by default the 4:3 area fills the
// whole surface; a positive percentage replaces the factor. False (factor 1, centre 0) when the
// surface has no 4:3 centre.
struct Stretch {
    float factor, centre;
};
inline bool backdrop_stretch(int width, int margin, int base, int pct, Stretch* out) {
    const int inner = width - 2 * margin;
    if (width <= 0 || inner <= 0) {
        *out = Stretch{1.0f, 0.0f};
        return false;
    }
    out->factor = pct > 0 ? float(pct) / 100.0f : float(width) / float(inner);
    out->centre = float(base) + float(inner) * 0.5f;
    return true;
}

}  // namespace gpu_wide
