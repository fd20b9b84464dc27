// tsan_suppressions.cpp — linked into every program of the ThreadSanitizer build.
//
// Mesa's software drivers (llvmpipe for OpenGL, lavapipe for Vulkan), which the renderer tests and
// the windowed runs use under Xvfb, run worker
// and queue threads of its own and creates, locks and destroys its own mutexes and condition
// variables across them, and so does the LLVM it compiles its shaders with. Neither is built with
// the sanitizer, so the checker sees only some of those calls and reports races, double locks and
// lock-set overflows between the driver's own threads. The checker ignores the calls those
// libraries make themselves, named by their files, and the unwinder lock that LLVM takes to register
// its compiled code; every access the project's own code makes, on any thread and to any memory,
// is still checked (but for the GLib case below). The X client libraries (shared by lavapipe's swapchain code and the window
// under Xvfb) take and drop their connection locks in an order, and across a disconnect, that the
// checker cannot see whole; their lock-order and lock-state reports are ignored too, as are the
// lock-order reports of that unwinder lock, whose release inside LLVM the checker does not see.
// GLib and GIO (libnice's agent threads, the D-Bus file-picker portal) hand memory between their
// threads under GLib's own futex locks and atomics, which the checker cannot see either: races with
// a GLib or GIO frame on a stack are ignored. That hides races in our own code that GLib runs as
// well (the ICE agent's main-loop callbacks, a D-Bus method handler): its data reaches it through
// such a hand-over, or through the bus daemon, which the checker cannot see either; checking that
// code would take an annotation at every hand-over. libnice is the same case: its agent lock is a
// GLib mutex, so its own buffers, written on the agent's thread and read by a libnice call on
// ours, look unordered; races with a libnice frame on a stack are ignored as well.
extern "C" const char* __tsan_default_suppressions() {
    return "called_from_lib:_dri.so\n"
           "called_from_lib:libgallium\n"
           "called_from_lib:libvulkan_lvp\n"
           "called_from_lib:libLLVM\n"
           "mutex:__register_frame_info_bases\n"
           "deadlock:__register_frame_info_bases\n"
           "race:libglib-2.0.so\n"
           "race:libgio-2.0.so\n"
           "race:libnice.so\n"
           "deadlock:libxcb.so\n"
           "mutex:libxcb.so\n"
           "deadlock:libX11.so\n"
           "mutex:libX11.so\n";
}
