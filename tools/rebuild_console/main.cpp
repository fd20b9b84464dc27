// main.cpp — vessik-rebuild-console: the console window of the deferred rebuild (rebuild_console.h).
//
// The console runs the command (the deferred rebuild script) in a process group of its own, with
// its output on a pipe: every line goes to the log (created afresh, then appended to, so that what
// the script starts may append too), to this program's standard output, and, with a display, to the
// window: a second process of this program (--view), fed the lines on its standard input, which
// shows the last of them, the time taken and a bar that moves while the script runs. A display that
// goes away ends that window and never the rebuild; without a display the standard output is the
// plain console. The window closes when the script ends well; after a failure it stays until it is
// closed. Closing it while the script runs stops the script and all it started, as closing a console
// would. The exit code is the script's (1 for a stopped or unstartable one).
#include <SDL.h>
#include <SDL_opengl.h>
#include <imgui.h>
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <thread>

#include "runtime/config/env/env_record.h"
#include "runtime/platform/path.h"
#include "runtime/platform/process.h"
#include "runtime/platform/sdl_video.h"
#include "tools/rebuild_console/rebuild_console.h"

namespace {

using Clock = std::chrono::steady_clock;
double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// ---- the window (--view) -----------------------------------------------------------------------
// Exit codes of the window's process: it was closed after the end, or while the script still ran.
constexpr int kViewClosed = 0, kViewClosedEarly = 3;

struct ViewShared {
    std::mutex lock;
    RebuildConsoleLines lines;
    RebuildConsoleState state = RebuildConsoleState::running;
    int code = 0;
    bool fed = true;  // the console still writes
};

void read_messages(ViewShared* shared) {
    char buf[RebuildConsoleLines::kLineCap + 8];
    while (std::fgets(buf, sizeof buf, stdin)) {
        std::string message = buf, text;
        if (!message.empty() && message.back() == '\n') message.pop_back();
        RebuildConsoleState state;
        int code = 0;
        std::lock_guard<std::mutex> g(shared->lock);
        const char kind = rebuild_console_read_message(message, &text, &state, &code);
        if (kind == 'L') shared->lines.add((text + "\n").data(), text.size() + 1);
        if (kind == 'E') shared->state = state, shared->code = code;
    }
    std::lock_guard<std::mutex> g(shared->lock);
    shared->fed = false;
}

struct Window {
    SDL_Window* window = nullptr;
    SDL_GLContext gl = nullptr;
};

bool open_window(Window* w, const std::string& title) {
    if (!psx_sdl_init_video()) return false;
    // SDL's stand-in drivers would open a window nobody sees.
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver && (SDL_strcmp(driver, "offscreen") == 0 || SDL_strcmp(driver, "dummy") == 0)) return false;
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    w->window = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 760, 420,
                                 SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE);
    if (w->window) w->gl = SDL_GL_CreateContext(w->window);
    if (!w->gl) return false;
    SDL_GL_MakeCurrent(w->window, w->gl);
    SDL_GL_SetSwapInterval(1);
    ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;
    ImGui::StyleColorsDark();
    ImGui_ImplSDL2_InitForOpenGL(w->window, w->gl);
    ImGui_ImplOpenGL3_Init("#version 330");
    return true;
}

// One frame: the title, the status and its bar, the last lines; true when the player closed it.
bool draw(Window* w, const RebuildConsoleArgs& args, ViewShared* shared, RebuildConsoleState state, double seconds,
          int code) {
    bool closed = false;
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        ImGui_ImplSDL2_ProcessEvent(&e);
        if (e.type == SDL_QUIT || (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE)) closed = true;
    }
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplSDL2_NewFrame();
    ImGui::NewFrame();
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(vp->Pos);
    ImGui::SetNextWindowSize(vp->Size);
    ImGui::Begin("##console", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings);
    const bool running = state == RebuildConsoleState::running;
    ImGui::TextUnformatted(args.title.empty() ? "Rebuilding" : args.title.c_str());
    ImGui::TextDisabled("%s", running ? "The game is being rebuilt with its code from your disc; it starts when this is done."
                                      : "Everything the rebuild printed is in the log:");
    if (!running) ImGui::TextDisabled("%s", args.log.c_str());
    ImGui::Spacing();
    ImGui::TextUnformatted(rebuild_console_status(state, seconds, code).c_str());
    const float pulse = float(seconds / 3.0 - double(long(seconds / 3.0)));
    ImGui::ProgressBar(running ? pulse : 1.0f, ImVec2(-1, 10), "");
    // Without a desktop the window has no frame to close it by.
    if (!running && ImGui::Button("Close")) closed = true;
    ImGui::Spacing();
    ImGui::BeginChild("##lines", ImVec2(0, 0), true, ImGuiWindowFlags_HorizontalScrollbar);
    {
        std::lock_guard<std::mutex> g(shared->lock);
        for (const std::string& line : shared->lines.lines()) ImGui::TextUnformatted(line.c_str());
    }
    ImGui::SetScrollHereY(1.0f);
    ImGui::EndChild();
    ImGui::End();
    ImGui::Render();
    int fw = 0, fh = 0;
    SDL_GL_GetDrawableSize(w->window, &fw, &fh);
    glViewport(0, 0, fw, fh);
    glClearColor(0.08f, 0.08f, 0.10f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    SDL_GL_SwapWindow(w->window);
    return closed;
}

int run_view(const RebuildConsoleArgs& args) {
    Window w;
    if (!open_window(&w, args.title.empty() ? "Rebuilding" : args.title)) return kViewClosed;
    ViewShared shared;
    std::thread reader(read_messages, &shared);
    reader.detach();  // the process ends with it blocked on its input
    const Clock::time_point start = Clock::now();
    double took = -1;
    for (;;) {
        RebuildConsoleState state;
        int code;
        bool fed;
        {
            std::lock_guard<std::mutex> g(shared.lock);
            state = shared.state, code = shared.code, fed = shared.fed;
        }
        const bool running = state == RebuildConsoleState::running;
        if (!running && took < 0) took = seconds_since(start);
        const bool closed = draw(&w, args, &shared, state, running ? seconds_since(start) : took, code);
        // A rebuild that went well closes its window as the game starts; so does a console gone.
        if (state == RebuildConsoleState::succeeded || (running && !fed)) return kViewClosed;
        if (closed) return running ? kViewClosedEarly : kViewClosed;
    }
}

// ---- the console -------------------------------------------------------------------------------
struct Console {
    std::mutex lock;
    FILE* log = nullptr;
    PlatformProcess* view = nullptr;  // null: no window (none opened, or it went away)
    std::atomic<bool> ended{false};   // the script's output reached its end
};

void tell_view(Console* c, const std::string& message) {
    if (c->view && !platform_process_write(c->view, message.data(), message.size())) c->view = nullptr;
}

// The script's output into lines: the log, standard output and the window.
void read_output(PlatformProcess* child, Console* c) {
    RebuildConsoleLines lines;
    char buf[4096];
    for (;;) {
        const int64_t n = platform_process_read_stdout(child, buf, sizeof buf);
        const std::vector<std::string> done = n > 0 ? lines.add(buf, size_t(n)) : lines.finish();
        std::lock_guard<std::mutex> g(c->lock);
        for (const std::string& line : done) {
            std::printf("%s\n", line.c_str());
            if (c->log) std::fprintf(c->log, "%s\n", line.c_str());
            tell_view(c, rebuild_console_line_message(line));
        }
        std::fflush(stdout);
        if (c->log) std::fflush(c->log);
        if (n <= 0) break;
    }
    c->ended = true;
}

int run_console(const RebuildConsoleArgs& args) {
    Console c;
    if (FILE* fresh = std::fopen(args.log.c_str(), "w")) std::fclose(fresh);
    c.log = std::fopen(args.log.c_str(), "a");
    if (!c.log) std::fprintf(stderr, "vessik-rebuild-console: cannot write the log %s\n", args.log.c_str());
    PlatformSpawnOptions o;
    o.argv = args.command;
    o.in = PlatformStdio::null;
    o.out = PlatformStdio::pipe;
    o.err = PlatformStdio::to_stdout;
    o.own_group = true;
    std::string why;
    PlatformProcess* child = platform_process_spawn(o, &why);
    if (!child) {
        std::fprintf(stderr, "vessik-rebuild-console: cannot start %s: %s\n", args.command[0].c_str(), why.c_str());
        if (c.log) std::fprintf(c.log, "vessik-rebuild-console: cannot start %s: %s\n", args.command[0].c_str(), why.c_str());
        return 1;
    }
    if (vessik_env_record().system.display.set() || vessik_env_record().system.wayland_display.set()) {
        PlatformSpawnOptions v;
        v.argv = {platform_path_to_utf8(platform_executable_path()), "--view", "--title", args.title, "--log", args.log};
        v.in = PlatformStdio::pipe;
        v.out = PlatformStdio::null;
        c.view = platform_process_spawn(v, nullptr);
    }
    std::thread reader(read_output, child, &c);
    const Clock::time_point start = Clock::now();
    RebuildConsoleState state = RebuildConsoleState::running;
    int code = -1;
    bool stopped = false;
    while (code < 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        int status = 0;
        if (platform_process_try_wait(child, &status) == 1) code = status;
        std::lock_guard<std::mutex> g(c.lock);
        if (c.view && platform_process_try_wait(c.view, &status) == 1) {
            // Closed by the player: the rebuild stops. Gone otherwise: the rebuild goes on without it.
            if (status == kViewClosedEarly && code < 0 && !stopped) {
                stopped = true;
                platform_process_kill_group(child);
            }
            platform_process_destroy(c.view);
            c.view = nullptr;
        }
    }
    const double took = seconds_since(start);
    state = code == 0 ? RebuildConsoleState::succeeded : stopped ? RebuildConsoleState::cancelled
                                                                  : RebuildConsoleState::failed;
    // The script's output ends with it: what it started writes to the log, not to the pipe.
    for (int i = 0; i < 40 && !c.ended; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const bool ended = c.ended;
    if (ended) reader.join();
    else reader.detach();
    const std::string status_line = rebuild_console_status(state, took, code);
    {
        std::lock_guard<std::mutex> g(c.lock);
        std::printf("%s\n", status_line.c_str());
        std::fflush(stdout);
        if (c.log) std::fprintf(c.log, "%s\n", status_line.c_str()), std::fflush(c.log);
        tell_view(&c, rebuild_console_end_message(state, code));
        if (c.view) platform_process_close_stdin(c.view);
    }
    // After a failure the window stays until the player has read it.
    if (c.view) {
        platform_process_wait(c.view);
        platform_process_destroy(c.view);
    }
    const int result = code == 0 ? 0 : code > 0 && code < 128 ? code : 1;
    if (!ended) std::_Exit(result);
    if (c.log) std::fclose(c.log);
    platform_process_destroy(child);
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    RebuildConsoleArgs args;
    std::string why;
    if (!rebuild_console_parse(argc, argv, &args, &why)) {
        std::fprintf(stderr, "vessik-rebuild-console: %s\nusage: vessik-rebuild-console [--title TEXT] --log FILE -- "
                             "PROGRAM [ARG ...]\n", why.c_str());
        return 2;
    }
    return args.view ? run_view(args) : run_console(args);
}
