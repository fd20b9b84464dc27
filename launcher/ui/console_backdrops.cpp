// console_backdrops.cpp — the PlayStation 2 and GameCube styled backdrops (see console_backdrops.h).
#include "launcher/ui/console_backdrops.h"

#include <algorithm>
#include <cmath>

namespace ps2_background_detail {

namespace {

// A hash of v as a value in 0..1.
float H(uint32_t v) {
    // The same input gives the same value, which keeps random details still from frame to frame.
    // The low 16 bits are scaled, so both 0 and 1 can occur, and H(0) is 0.
    v ^= v >> 16;
    v *= 0x7FEB352Du;
    v ^= v >> 15;
    v *= 0x846CA68Bu;
    v ^= v >> 16;
    return float(v & 0xFFFFu) / 65535.0f;
}

// A grid cell and its sort key, used to pick which cells get a column.
struct Cell {
    uint32_t index;
    float random;
};

// A box standing on y = 0 and reaching up to `height`. `x` and `z` are its centre, `width` and
// `depth` full extents, and `seed` drives its shade and its speckles.
struct Column {
    float x, z, width, depth, height;
    uint32_t seed;
};

constexpr int kColumns = 90;
// Must hold a whole frame: 90 × 3 column faces plus 4 × 12 cube faces make 318.
constexpr int kMaxFaces = 320;

// Built on the first call and constant afterwards. The 120 cells of a 12 by 10 grid are shuffled
// by sorting on a hash, and the first 90 get a column, which leaves 30 irregular gaps.
const std::array<Column, kColumns>& field() {
    static const std::array<Column, kColumns> table = [] {
        std::array<Cell, 120> cells{};
        for (uint32_t i = 0; i < 120; ++i) {
            uint32_t u = i * 0x7D7B7073u + 0x767F4D91u;
            u ^= u >> 15;
            u *= 0x846CA68Bu;
            u ^= u >> 16;
            cells[i] = {i, float(u & 0xFFFFu) / 65535.0f};
        }
        std::sort(cells.begin(), cells.end(), [](const Cell& a, const Cell& b) {
            // The index breaks ties, so the layout does not depend on how `std::sort` treats equal
            // keys.
            return a.random != b.random ? a.random < b.random : a.index < b.index;
        });
        std::array<Column, kColumns> out{};
        for (int n = 0; n < kColumns; ++n) {
            const uint32_t I = cells[size_t(n)].index;
            Column& c = out[size_t(n)];
            // Cell 17 has column 5 and row 1, giving x = -1.125 and z = -6.02. The spacing of 2.25
            // by 1.72 exceeds the box size of 1.58 by 1.36, so neighbours never touch.
            c.x = (float(I % 12) - 5.5f) * 2.25f;
            c.z = (float(I / 12) - 4.5f) * 1.72f;
            c.width = 1.58f;
            c.depth = 1.36f;
            // Seeds lie 47 apart from 809 on; `column_table` inverts this formula. The height
            // falls in 3.3..11.9.
            c.seed = I * 47 + 809;
            c.height = H(c.seed) * 8.6f + 3.3f;
        }
        return out;
    }();
    return table;
}

// One quad waiting to be painted. `depth` is the mean camera depth of its corners and decides the
// paint order; a nonzero `gradient` marks a wall whose points 0 and 1 are the foot and 2 and 3 the
// top.
struct Face {
    Point p[4];
    ImU32 colour;
    float depth;
    int column;  // -1: not a column top
    uint8_t gradient;
};

ImU32 rgba(float r, float g, float b, int a) {
    // Colour channels are clamped before packing so that none spills into its neighbour; `a` is
    // passed as it is and must already be in 0..255.
    auto channel = [](float v) { return int(std::clamp(v, 0.0f, 255.0f)); };
    return IM_COL32(channel(r), channel(g), channel(b), a);
}

// The shift macros keep these readers right for either channel order Dear ImGui can be built with.
int red(ImU32 c) { return int((c >> IM_COL32_R_SHIFT) & 0xFF); }
int green(ImU32 c) { return int((c >> IM_COL32_G_SHIFT) & 0xFF); }
int blue(ImU32 c) { return int((c >> IM_COL32_B_SHIFT) & 0xFF); }
int alpha(ImU32 c) { return int((c >> IM_COL32_A_SHIFT) & 0xFF); }

// The four projected corners in clockwise screen order.
void quad(ImDrawList* dl, const ImVec2 (&q)[4], ImU32 colour) {
    // With y growing downwards, a negative cross product means the corners run counterclockwise.
    // They are then passed in reverse, because the anti-aliased fill expects clockwise order and
    // would put its soft fringe on the wrong side.
    const float cross = (q[1].x - q[0].x) * (q[2].y - q[0].y) - (q[1].y - q[0].y) * (q[2].x - q[0].x);
    if (cross < 0) dl->AddQuadFilled(q[0], q[3], q[2], q[1], colour);
    else dl->AddQuadFilled(q[0], q[1], q[2], q[3], colour);
}

void project_all(const Camera& cam, const Point (&p)[4], ImVec2 (&q)[4]) {
    for (int i = 0; i < 4; ++i) q[i] = cam.project(p[i]);
}

// A turned box corner or normal: Rz(tau) Ry(a) Rx(b) v.
Point turn(Point v, float tau, float a, float b) {
    const float y1 = v.y * std::cos(b) - v.z * std::sin(b), z1 = v.y * std::sin(b) + v.z * std::cos(b);
    const float x2 = v.x * std::cos(a) + z1 * std::sin(a), z2 = z1 * std::cos(a) - v.x * std::sin(a);
    return {x2 * std::cos(tau) - y1 * std::sin(tau), x2 * std::sin(tau) + y1 * std::cos(tau), z2};
}

}  // namespace

ImVec2 Camera::project(const Point& p) const {
    const float f = p.x * yaw_sin + p.z * yaw_cos;
    // The floor of 2 keeps the division away from zero and negative depths, so a point near or
    // behind the eye still lands at a finite place.
    const float d = std::max(2.0f, depth(p));
    const float m = focal / d;
    const float cx = ox + 0.5f * w, cy = oy + 0.5f * h;
    // `m` is pixels per world unit at this depth. The point (0, pivot, 0) lands in the middle of
    // the rectangle, and height is subtracted because screen y grows downwards.
    return ImVec2(cx + (p.x * yaw_cos - p.z * yaw_sin) * m, cy - (horizontal * (p.y - pivot) - vertical * f) * m);
}

float Camera::depth(const Point& p) const {
    const float f = p.x * yaw_sin + p.z * yaw_cos;
    // Distance along the view direction, without the floor `project` applies. At the pivot it
    // equals `distance`, and it shrinks as a point rises towards the camera.
    return distance - horizontal * f - vertical * (p.y - pivot);
}

Camera camera_at(ImVec2 origin, ImVec2 size, float seconds) {
    const float t = std::isfinite(seconds) ? seconds : 0.0f;
    // The view sways slowly between -0.01 and 0.06 radians.
    const float yaw = 0.025f + 0.035f * std::sin(0.045f * t);
    const float q = std::clamp(t / 6.0f, 0.0f, 1.0f);
    // Smoothstep easing: at 3 seconds q is 0.5, the eased part 0.5 and D 30.5. Time before 0 or
    // after 6 seconds holds the end values.
    const float D = 31.0f - (3 * q * q - 2 * q * q * q);  // sinks one unit over the first 6 seconds
    // The eye sits D above the pivot and 1.65 to the side, so L is its distance. Dividing both by
    // L gives a unit view direction, which points almost straight down.
    const float L = std::sqrt(D * D + 1.65f * 1.65f);
    Camera c{};
    c.ox = origin.x, c.oy = origin.y, c.w = size.x, c.h = size.y;
    c.yaw_sin = std::sin(yaw), c.yaw_cos = std::cos(yaw);
    c.distance = L;
    c.vertical = D / L;
    c.horizontal = 1.65f / L;
    c.focal = 0.92f * size.y;
    c.height = c.pivot + D;
    return c;
}

std::array<ColumnInfo, 90> column_table() {
    std::array<ColumnInfo, 90> out{};
    for (int i = 0; i < kColumns; ++i) {
        const Column& c = field()[size_t(i)];
        // Recovers the grid cell from the seed: 1044 gives (1044 - 809) / 47 = 5.
        out[size_t(i)] = {(c.seed - 809) / 47, c.height};
    }
    return out;
}

}  // namespace ps2_background_detail

// Paints back to front, since a draw list has no depth test: floor and glow, then the faces of
// columns and cubes collected and sorted by depth, then the sparks and the dark borders. The early
// return comes before the clip rectangle is pushed, so push and pop stay paired.
void draw_ps2_startup_background(ImDrawList* dl, ImVec2 origin, ImVec2 size, float seconds) {
    using namespace ps2_background_detail;
    if (!dl || size.x <= 0 || size.y <= 0) return;
    const float t = std::isfinite(seconds) ? seconds : 0.0f;
    const Camera cam = camera_at(origin, size, t);
    // The eye in world space, where `depth` is zero. The 1.65 repeats the sideways offset in
    // `camera_at`; both must change together, or the wall choice below no longer fits the view.
    const Point eye{1.65f * cam.yaw_sin, cam.height, 1.65f * cam.yaw_cos};
    const ImVec2 end(origin.x + size.x, origin.y + size.y);
    dl->PushClipRect(origin, end, true);
    dl->AddRectFilled(origin, end, IM_COL32(22, 22, 24, 255));

    const ImVec2 glow = cam.project({0, 4, 0});
    // Eight faint discs from 0.376 down to 0.152 of the height overlap, so the light builds up
    // towards the middle.
    for (int n = 8; n >= 1; --n) dl->AddCircleFilled(glow, (0.12f + 0.032f * n) * size.y, IM_COL32(29, 45, 102, 5), 32);

    // Faces of this frame, in a fixed array: 90 columns of up to three faces and 4 cubes of 12.
    Face faces[kMaxFaces];
    int count = 0;
    auto add = [&](const Point (&p)[4], ImU32 colour, int column, uint8_t gradient) {
        // A face beyond the array's end is dropped rather than written.
        if (count >= kMaxFaces) return;
        Face& f = faces[count++];
        float depth = 0;
        for (int i = 0; i < 4; ++i) f.p[i] = p[i], depth += cam.depth(p[i]);
        f.colour = colour, f.depth = depth / 4, f.column = column, f.gradient = gradient;
    };
    const auto& columns = field();
    for (int i = 0; i < kColumns; ++i) {
        const Column& c = columns[size_t(i)];
        const float x0 = c.x - c.width / 2, x1 = c.x + c.width / 2, z0 = c.z - c.depth / 2, z1 = c.z + c.depth / 2;
        const float h = c.height;
        const float r = std::hypot(c.x, c.z);
        // Zero up to 7 units from the middle and one from 16 on. At 11.5 it is 0.5, which scales
        // the brightness by 0.81.
        const float fade = std::clamp((r - 7) / 9, 0.0f, 1.0f);
        const float k = (0.66f + 0.39f * H(c.seed + 5)) * (1 - 0.38f * fade);
        const float rim = std::max(0.0f, 1 - r / 14);
        const ImU32 a = rgba(48 * k, 53 * k, 65 * k + 14 * rim, 255), b = rgba(69 * k, 74 * k, 87 * k + 15 * rim, 255);
        const ImU32 top = rgba(174 * k, 180 * k, 195 * k, 255);
        // At most one wall per axis is added, the one turned to the eye; when the eye is within
        // the column's span on that axis, neither shows. The foot corners come first because the
        // gradient below relies on it.
        if (eye.x > x1) add({{x1, 0, z0}, {x1, 0, z1}, {x1, h, z1}, {x1, h, z0}}, a, -1, 1);
        else if (x0 > eye.x) add({{x0, 0, z1}, {x0, 0, z0}, {x0, h, z0}, {x0, h, z1}}, b, -1, 1);
        if (eye.z > z1) add({{x1, 0, z1}, {x0, 0, z1}, {x0, h, z1}, {x1, h, z1}}, b, -1, 1);
        else if (z0 > eye.z) add({{x0, 0, z0}, {x1, 0, z0}, {x1, h, z0}, {x0, h, z0}}, a, -1, 1);
        // The top carries its column index, by which the paint loop finds its speckles and
        // shadows.
        add({{x0, h, z0}, {x1, h, z0}, {x1, h, z1}, {x0, h, z1}}, top, i, 0);
    }

    static const Point kCubes[4] = {{-8.5f, 11, -4.7f}, {7.6f, 11.3f, -4}, {-7.8f, 11.4f, 6.3f}, {-1, 12.1f, -0.3f}};
    // Corner numbers are bit sets: bit 0 is +x, bit 1 is +y, bit 2 is +z. Row 0 uses corners
    // without bit 2, the -z side, and so matches normal 0; both tables must keep the same order.
    static const int kBoxFaces[6][4] = {{0, 1, 3, 2}, {4, 6, 7, 5}, {0, 4, 5, 1}, {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 5, 7, 3}};
    static const Point kNormals[6] = {{0, 0, -1}, {0, 0, 1}, {0, -1, 0}, {0, 1, 0}, {-1, 0, 0}, {1, 0, 0}};
    for (int i = 0; i < 4; ++i) {
        const float phi = 1.4f * i;
        const Point centre{kCubes[i].x, kCubes[i].y + 0.25f * std::sin(1.6f * i + 0.5f * t), kCubes[i].z};
        const float tau = 0.3f * phi + 0.11f * t;
        // Two boxes share a centre, a larger faint one and a smaller denser one, and tumble at
        // different rates. `towards` and `away` are the alphas for faces turned to or from the
        // eye.
        const struct {
            float half, a, b;
            int towards, away;
        } boxes[2] = {{1.37f, phi + 0.29f * t, phi + 0.2f * t, 63, 31}, {0.86f, phi + 0.21f * t, phi - 0.17f * t, 104, 56}};
        for (const auto& box : boxes) {
            Point corner[8];
            for (int v = 0; v < 8; ++v) {
                const Point local{v & 1 ? box.half : -box.half, v & 2 ? box.half : -box.half, v & 4 ? box.half : -box.half};
                const Point p = turn(local, tau, box.a, box.b);
                corner[v] = {centre.x + p.x, centre.y + p.y, centre.z + p.z};
            }
            // All six sides are kept because the boxes are translucent and their far sides show
            // through.
            for (int f = 0; f < 6; ++f) {
                const Point n = turn(kNormals[f], tau, box.a, box.b);
                // Light comes mainly from above, leaning to -x and +z; sides turned away get no
                // light, not a negative amount.
                const float light = std::max(0.0f, 0.93f * n.y - 0.31f * n.x + 0.17f * n.z);
                const bool towards =
                    (eye.x - centre.x) * n.x + (eye.y - centre.y) * n.y + (eye.z - centre.z) * n.z > 0;
                const Point quad_points[4] = {corner[kBoxFaces[f][0]], corner[kBoxFaces[f][1]], corner[kBoxFaces[f][2]],
                                              corner[kBoxFaces[f][3]]};
                add(quad_points, rgba(61 + 62 * light, 71 + 62 * light, 97 + 71 * light, towards ? box.towards : box.away),
                    -1, 0);
            }
        }
    }

    // Farthest first; equal depths keep the order they were made in.
    uint16_t order[kMaxFaces];
    // Sorting 16-bit indices avoids moving whole faces and leaves the creation order available as
    // the tie-break.
    for (int i = 0; i < count; ++i) order[i] = uint16_t(i);
    std::sort(order, order + count, [&](uint16_t a, uint16_t b) {
        return faces[a].depth != faces[b].depth ? faces[a].depth > faces[b].depth : a < b;
    });

    for (int n = 0; n < count; ++n) {
        const Face& f = faces[order[n]];
        ImVec2 q[4];
        project_all(cam, f.p, q);
        // Noted before the fill, so the recolouring touches just the vertices this quad appends.
        const int first = dl->VtxBuffer.Size;
        quad(dl, q, f.colour);
        if (f.gradient) {
            // The wall's foot melts into the floor colour.
            const ImVec2 bottom((q[0].x + q[1].x) / 2, (q[0].y + q[1].y) / 2), up((q[2].x + q[3].x) / 2, (q[2].y + q[3].y) / 2);
            const ImVec2 axis(up.x - bottom.x, up.y - bottom.y);
            const float len2 = axis.x * axis.x + axis.y * axis.y;
            // Seen end on, a wall's foot and top can meet on screen; the division is then skipped
            // and the flat colour stays.
            if (len2 > 0.001f) {
                for (int v = first; v < dl->VtxBuffer.Size; ++v) {
                    ImDrawVert& vert = dl->VtxBuffer[v];
                    const float p = std::clamp(((vert.pos.x - bottom.x) * axis.x + (vert.pos.y - bottom.y) * axis.y) / len2, 0.0f, 1.0f);
                    // `p` runs from 0 at the foot to 1 at the top and is eased: 0.25 becomes about
                    // 0.16.
                    const float s = p * p * (3 - 2 * p);
                    // 22, 22, 24 is the floor colour filled in at the start and must match it.
                    // Alpha comes from the vertex because the outer fringe vertices are
                    // transparent and have to remain so for smooth edges.
                    vert.col = rgba(22 + s * (red(f.colour) - 22), 22 + s * (green(f.colour) - 22),
                                    24 + s * (blue(f.colour) - 24), alpha(vert.col));
                }
            }
        } else if (f.column >= 0) {
            const Column& c = columns[size_t(f.column)];
            const float x0 = c.x - c.width / 2, z0 = c.z - c.depth / 2, x1 = x0 + c.width, z1 = z0 + c.depth;
            // Paints a level rectangle at the height of this top. It goes straight after the top
            // itself, so nearer faces painted later still cover it.
            auto flat = [&](float ax, float az, float bx, float bz, ImU32 colour) {
                const Point p[4] = {{ax, c.height, az}, {bx, c.height, az}, {bx, c.height, bz}, {ax, c.height, bz}};
                ImVec2 s[4];
                project_all(cam, p, s);
                quad(dl, s, colour);
            };
            // Twenty-four speckles, dark and light in turn, at hashed places that stay put between
            // frames. The farthest edge is 0.04 + 0.88 + 0.05 = 0.97 of the side, so none hangs
            // over.
            for (uint32_t k = 0; k < 24; ++k) {
                const uint32_t s0 = c.seed + 173 * k;
                const float x = x0 + (0.04f + 0.88f * H(s0 + 1)) * c.width, z = z0 + (0.04f + 0.88f * H(s0 + 2)) * c.depth;
                const float dx = (0.018f + 0.032f * H(s0 + 3)) * c.width, dz = (0.018f + 0.032f * H(s0 + 4)) * c.depth;
                flat(x, z, x + dx, z + dz, k % 2 == 0 ? IM_COL32(9, 12, 20, 22) : IM_COL32(235, 237, 244, 18));
            }
            int shadows = 0;
            // The search stops after four shadows, taken in table order and not by size or
            // nearness.
            for (int j = 0; j < kColumns && shadows < 4; ++j) {
                const Column& o = columns[size_t(j)];
                if (o.height <= c.height || o.seed == c.seed) continue;
                const float lift = o.height - c.height;
                // The shadow slides along +x and -z, away from the light used on the cubes. A
                // column 4 units taller shifts it by 1.24 and -0.68.
                const float cx = o.x + 0.31f * lift, cz = o.z - 0.17f * lift;
                const float ax = std::max(x0, cx - o.width / 2), bx = std::min(x1, cx + o.width / 2);
                const float az = std::max(z0, cz - o.depth / 2), bz = std::min(z1, cz + o.depth / 2);
                // The shadow was cut to this top; an empty overlap is skipped without using up one
                // of the four.
                if (ax >= bx || az >= bz) continue;
                flat(ax, az, bx, bz, IM_COL32(8, 12, 25, 92));
                ++shadows;
            }
        }
    }

    // Seven sparks circle at radii from 4 to 6.28 and bob between heights 8.8 and 11.8. They come
    // after the sorted faces, so no column or cube hides them, and their sizes are fixed in
    // pixels.
    for (int i = 0; i < 7; ++i) {
        const float theta = (0.4f + 0.033f * i) * t + 0.897f * i;
        const float radius = 4 + 0.38f * i;
        const ImVec2 at = cam.project({radius * std::cos(theta), 10.3f + 1.5f * std::sin(1.3f * theta), radius * std::sin(theta)});
        const bool warm = i == 1 || i == 5;
        dl->AddCircleFilled(at, 7.0f, warm ? IM_COL32(188, 80, 66, 10) : IM_COL32(123, 157, 230, 12), 12);
        dl->AddCircleFilled(at, 3.2f, warm ? IM_COL32(220, 108, 87, 35) : IM_COL32(161, 190, 244, 45), 10);
        dl->AddCircleFilled(at, 1.3f, IM_COL32(225, 228, 242, 130), 8);
    }

    const ImU32 dark = IM_COL32(0, 0, 0, 155), clear = IM_COL32(0, 0, 0, 0);
    const float sw = 0.18f * size.x, sh = 0.16f * size.y;
    // Colours go clockwise from the upper left corner. The four bands fade inwards and overlap at
    // the corners, which therefore turn darkest.
    dl->AddRectFilledMultiColor(origin, ImVec2(origin.x + sw, end.y), dark, clear, clear, dark);
    dl->AddRectFilledMultiColor(ImVec2(end.x - sw, origin.y), end, clear, dark, dark, clear);
    dl->AddRectFilledMultiColor(origin, ImVec2(end.x, origin.y + sh), dark, dark, clear, clear);
    dl->AddRectFilledMultiColor(ImVec2(origin.x, end.y - sh), end, clear, clear, dark, dark);
    dl->PopClipRect();
}

namespace gamecube_background {

// Fills an octagon with one colour, then recolours the new vertices along the line from point 0 to
// the opposite point 4. Only the red, green and blue of `colour_b` count; opacity follows
// `colour_a`.
void glass(ImDrawList* dl, const std::array<ImVec2, 8>& points, uint32_t colour_a, uint32_t colour_b) {
    using ps2_background_detail::alpha;
    const int first = dl->VtxBuffer.Size;
    dl->AddConvexPolyFilled(points.data(), 8, colour_a);
    const ImVec2 axis(points[4].x - points[0].x, points[4].y - points[0].y);
    const float len2 = axis.x * axis.x + axis.y * axis.y;
    // If points 0 and 4 coincide there is no direction to blend along, and the shape keeps
    // `colour_a`.
    if (len2 <= 0) return;
    auto channel = [](uint32_t c, int shift) { return float((c >> shift) & 0xFF); };
    for (int v = first; v < dl->VtxBuffer.Size; ++v) {
        ImDrawVert& vert = dl->VtxBuffer[v];
        const float g = std::clamp(((vert.pos.x - points[0].x) * axis.x + (vert.pos.y - points[0].y) * axis.y) / len2, 0.0f, 1.0f);
        auto mix = [&](int shift) {
            const float a = channel(colour_a, shift), b = channel(colour_b, shift);
            return int(a + g * (b - a));
        };
        // The vertex's own alpha is kept, so the transparent anti-aliasing fringe survives.
        vert.col = IM_COL32(mix(IM_COL32_R_SHIFT), mix(IM_COL32_G_SHIFT), mix(IM_COL32_B_SHIFT), alpha(vert.col));
    }
}

}  // namespace gamecube_background

void draw_gamecube_background(ImDrawList* dl, ImVec2 origin, ImVec2 size, double seconds) {
    if (!dl) return;
    const float w = size.x, h = size.y;
    const float t = std::isfinite(seconds) ? float(seconds) : 0.0f;
    const ImVec2 end(origin.x + w, origin.y + h), centre(origin.x + w / 2, origin.y + h / 2);
    dl->AddRectFilledMultiColor(origin, end, IM_COL32(13, 10, 29, 255), IM_COL32(28, 18, 56, 255),
                                IM_COL32(17, 12, 37, 255), IM_COL32(9, 7, 20, 255));
    // The size follows the larger of the two terms but is capped by the height. At 1920 × 1080 the
    // cap of 453.6 wins over 537.6; at 800 × 1080 the result is 347.76.
    const float s = std::min(0.7f * std::max(0.46f * h, 0.4f * w), 0.42f * h);
    for (int i = 1; i <= 16; ++i) dl->AddCircleFilled(centre, (0.3f + 0.064f * i) * s, IM_COL32(84, 64, 166, 4), 64);
    // The panel floats up and down by 1.7% of the height; the discs behind it stay at the fixed
    // centre.
    const ImVec2 P(centre.x, centre.y + 0.017f * h * std::sin(0.9f * t));

    // A clockwise, chamfered square of scale c around q.
    auto octagon = [](ImVec2 q, float c) {
        // Four corners are enough, as the other four mirror them through `q`. Corners i and i + 4
        // are therefore opposite, which `glass` needs for its gradient axis.
        static const ImVec2 u[4] = {{-0.7277f, -1.07565f}, {0.9277f, -0.92435f}, {1.019f, -0.805f}, {0.841f, 0.975f}};
        std::array<ImVec2, 8> p;
        for (int i = 0; i < 4; ++i) {
            p[size_t(i)] = ImVec2(q.x + c * u[i].x, q.y + c * u[i].y);
            p[size_t(i + 4)] = ImVec2(q.x - c * u[i].x, q.y - c * u[i].y);
        }
        return p;
    };
    auto outline = [&](const std::array<ImVec2, 8>& p, ImU32 colour) { dl->AddPolyline(p.data(), 8, colour, ImDrawFlags_Closed, 1.0f); };

    // Shifted right and up and painted first, so it shows as a second pane behind the main one.
    const auto back = octagon(ImVec2(P.x + 0.053f * s, P.y - 0.069f * s), s);
    gamecube_background::glass(dl, back, IM_COL32(56, 94, 112, 122), IM_COL32(33, 28, 81, 122));
    outline(back, IM_COL32(114, 141, 176, 154));
    const struct {
        float scale;
        ImU32 a, b;
    } layers[4] = {{1.0f, IM_COL32(89, 126, 126, 190), IM_COL32(36, 27, 100, 190)},
                   {0.975f, IM_COL32(139, 167, 172, 149), IM_COL32(66, 56, 147, 149)},
                   {0.936f, IM_COL32(34, 53, 76, 220), IM_COL32(23, 17, 61, 220)},
                   {0.905f, IM_COL32(77, 113, 110, 185), IM_COL32(33, 23, 82, 185)}};
    // Painted from largest to smallest: each smaller pane leaves a rim of the one beneath, and
    // together they read as a bevel.
    for (const auto& layer : layers) gamecube_background::glass(dl, octagon(P, layer.scale * s), layer.a, layer.b);
    outline(octagon(P, s), IM_COL32(181, 181, 228, 145));
    outline(octagon(P, 0.905f * s), IM_COL32(149, 161, 201, 92));
    const auto q = octagon(P, 0.975f * s);
    // Highlights along the top edge and the upper left chamfer, then a violet one along the bottom
    // edge. They come last so that no pane tints them.
    dl->AddLine(q[0], q[1], IM_COL32(210, 236, 226, 162), 2.0f);
    dl->AddLine(q[7], q[0], IM_COL32(194, 221, 219, 140), 1.7f);
    dl->AddLine(q[4], q[5], IM_COL32(133, 114, 224, 147), 2.0f);
}
