// launcher_gl_harness.cpp — the GL window, deterministic frames and golden comparison of
// launcher_gl_harness.h.
#include "launcher_gl_harness.h"

#include <GL/gl.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include <imgui.h>
#include <imgui_internal.h>

#include "launcher/ui/launcher_fonts.h"
#include "runtime/platform/sdl_video.h"

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

// The four backend entry points are declared by hand, so their signatures have to match the ImGui
// OpenGL3 backend that is linked in. NewFrame runs before ImGui::NewFrame, RenderDrawData after
// ImGui::Render, and Shutdown while the ImGui context still exists.
bool ImGui_ImplOpenGL3_Init(const char* glsl_version);
void ImGui_ImplOpenGL3_Shutdown();
void ImGui_ImplOpenGL3_NewFrame();
void ImGui_ImplOpenGL3_RenderDrawData(ImDrawData* draw_data);

// Each failing step stores its reason and returns with ok_ still false. Whatever was made by then
// stays in the members, and since the constructor still completes, the destructor runs and
// releases it.
GlScreen::GlScreen(int width, int height) : width_(width), height_(height) {
    if (!psx_sdl_init_video()) {
        error_ = std::string("no video display: ") + SDL_GetError();
        return;
    }
    // SDL reads these attributes when the window and context are created, so they have to be set
    // before both.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    window_ = SDL_CreateWindow("launcher look test", 0, 0, width, height, SDL_WINDOW_OPENGL);
    if (!window_) {
        error_ = std::string("no window: ") + SDL_GetError();
        return;
    }
    gl_ = SDL_GL_CreateContext(window_);
    if (!gl_) {
        error_ = std::string("no GL 3.3 context: ") + SDL_GetError();
        return;
    }
    SDL_GL_MakeCurrent(window_, gl_);
    ImGuiContext* ctx = ImGui::CreateContext();
    imgui_ = ctx;
    ImGuiIO& io = ImGui::GetIO();
    // No ini or log file: window state saved by one run would otherwise change the pictures of the
    // next.
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.ConfigInputTextCursorBlink = false;
    io.DisplaySize = ImVec2(static_cast<float>(width), static_cast<float>(height));
    io.DisplayFramebufferScale = ImVec2(1, 1);
    // ImGui's value for "no mouse", so nothing is drawn as hovered unless a test moves the
    // pointer.
    io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
    if (!ImGui_ImplOpenGL3_Init("#version 330")) {
        error_ = "the ImGui OpenGL3 backend did not start";
        return;
    }
    // Set last, because the destructor takes it as proof that the backend was started.
    ok_ = true;
}

// Tears down in the reverse order of construction; each handle is tested because the constructor
// may have stopped early.
GlScreen::~GlScreen() {
    if (imgui_) {
        ImGui::SetCurrentContext(static_cast<ImGuiContext*>(imgui_));
        // The backend deletes its GL objects here, so this has to come before the GL context goes.
        if (ok_) ImGui_ImplOpenGL3_Shutdown();
        ImGui::DestroyContext(static_cast<ImGuiContext*>(imgui_));
    }
    if (gl_) SDL_GL_DeleteContext(gl_);
    if (window_) SDL_DestroyWindow(window_);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

void GlScreen::use_launcher_fonts(const char* system_name) {
    LauncherTheme th;
    launcher_theme_for_game(&th, system_name);
    const std::string dir = LAUNCHER_FONT_DIR;
    apply_scale(th, 1.0f, (dir + "/LatoLatin-Regular.ttf").c_str(), (dir + "/NotoSansJP-Subset.ttf").c_str(),
                (dir + "/NotoSansSymbols2-Regular.ttf").c_str(), nullptr);
}

// The result has width_ by height_ pixels even when `display_width` is smaller; the columns to the
// right of the narrowed display then stay black.
std::vector<uint8_t> GlScreen::frame(const std::function<void()>& draw, double time, int display_width) {
    ImGui::SetCurrentContext(static_cast<ImGuiContext*>(imgui_));
    ImGuiIO& io = ImGui::GetIO();
    io.DeltaTime = 1.0f / 60.0f;
    io.DisplaySize = ImVec2(static_cast<float>(display_width > 0 ? display_width : width_), static_cast<float>(height_));
    // With `time` 1.0 the clock is put at about 0.9833 and NewFrame brings it to 1.0, so
    // animations see the requested time however many frames came before.
    GImGui->Time = time - io.DeltaTime;  // NewFrame adds the frame time
    ImGui_ImplOpenGL3_NewFrame();
    ImGui::NewFrame();
    draw();
    ImGui::Render();
    glViewport(0, 0, width_, height_);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    return read_back();
}

std::vector<uint8_t> GlScreen::capture(const std::function<void()>& gl_draw) {
    SDL_GL_MakeCurrent(window_, gl_);
    glViewport(0, 0, width_, height_);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    gl_draw();
    return read_back();
}

// The class never swaps buffers, so the finished picture is still in the back buffer when it is
// read.
std::vector<uint8_t> GlScreen::read_back() {
    glFinish();
    std::vector<uint8_t> rows(static_cast<size_t>(width_) * height_ * 4);
    glReadBuffer(GL_BACK);
    // Rows are packed without padding, whatever pack state the drawing code left behind.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
    std::vector<uint8_t> out(rows.size());
    const size_t stride = static_cast<size_t>(width_) * 4;
    // OpenGL returns the bottom row first. At height 600, output row 0 is copied from row 599.
    for (int y = 0; y < height_; ++y)
        std::copy_n(&rows[(height_ - 1 - y) * stride], stride, &out[y * stride]);
    // Blending leaves arbitrary alpha in the framebuffer; forcing it opaque keeps the written PNGs
    // from looking translucent.
    for (size_t i = 3; i < out.size(); i += 4) out[i] = 255;
    return out;
}

std::string golden_mismatch(const std::string& name, const std::vector<uint8_t>& pixels, int width, int height) {
    const std::filesystem::path golden = std::filesystem::path(LAUNCHER_GOLDEN_DIR) / (name + ".png");
    const char* update = std::getenv("VESSIK_UPDATE_GOLDEN");
    // Handled before the golden is loaded, so a new test's missing golden can be created this way.
    // Values other than exactly "1" still compare.
    if (update && std::string(update) == "1") {
        std::filesystem::create_directories(golden.parent_path());
        stbi_write_png(golden.string().c_str(), width, height, 4, pixels.data(), width * 4);
        return "";
    }
    int gw = 0, gh = 0, comp = 0;
    // Asking for 4 channels gives RGBA whatever the PNG holds, so one index addresses the same
    // pixel in both images.
    stbi_uc* ref = stbi_load(golden.string().c_str(), &gw, &gh, &comp, 4);
    if (!ref) return "no golden " + golden.string() + " (VESSIK_UPDATE_GOLDEN=1 writes it)";
    std::string reason;
    if (gw != width || gh != height) {
        reason = "size " + std::to_string(width) + "x" + std::to_string(height) + " differs from the golden's " +
                 std::to_string(gw) + "x" + std::to_string(gh);
    } else {
        // Reached only with equal sizes, which is what keeps the index into `ref` within its
        // bounds.
        std::vector<uint8_t> diff(pixels.size(), 0);
        size_t off = 0;
        for (size_t i = 0; i < pixels.size(); i += 4) {
            bool bad = false;
            // Alpha is not compared. A difference of 8 passes and 9 counts, and a pixel counts
            // once however many channels are off.
            for (int c = 0; c < 3; ++c) bad = bad || std::abs(int(pixels[i + c]) - int(ref[i + c])) > 8;
            if (bad) ++off;
            // Bad pixels become pure red and the rest fall to a quarter of their brightness (200
            // becomes 50), so the red stands out.
            diff[i] = bad ? 255 : pixels[i] / 4;
            diff[i + 1] = bad ? 0 : pixels[i + 1] / 4;
            diff[i + 2] = bad ? 0 : pixels[i + 2] / 4;
            diff[i + 3] = 255;
        }
        const size_t total = pixels.size() / 4;
        // Integer form of the 0.1 % limit: of 480000 pixels, 480 may be off and 481 fail.
        if (off * 1000 > total) {
            reason = std::to_string(off) + " of " + std::to_string(total) + " pixels differ by more than 8";
            const std::filesystem::path out_dir = LAUNCHER_ACTUAL_DIR;
            stbi_write_png((out_dir / (name + ".diff.png")).string().c_str(), width, height, 4, diff.data(), width * 4);
        }
    }
    stbi_image_free(ref);
    // Covers both kinds of mismatch. A size mismatch leaves only the actual image, as its pixels
    // cannot be paired for a difference.
    if (!reason.empty()) {
        const std::filesystem::path out_dir = LAUNCHER_ACTUAL_DIR;
        stbi_write_png((out_dir / (name + ".actual.png")).string().c_str(), width, height, 4, pixels.data(),
                       width * 4);
        reason += " (actual and difference beside the build in " + out_dir.string() + ")";
    }
    return reason;
}
