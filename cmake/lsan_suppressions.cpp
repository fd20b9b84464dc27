// lsan_suppressions.cpp — linked into every program of the AddressSanitizer build, so that tests, the
// processes they start and the program run by hand all check leaks alike.
//
// Libraries that are not ours keep memory that the leak checker would report at exit:
// - libdbus, which SDL loads for its audio, input and screen-saver services, keeps one buffer for
//   the life of the process that only dbus_shutdown frees, and SDL leaves that call off by default
//   (other users of the library may share it).
// - Mesa's EGL and its software driver, which SDL loads for a window without an X display (its
//   offscreen video driver), keep their configuration strings and a few records past the EGL
//   display's end.
// - Mesa's Vulkan software device (lavapipe) loses a few empty allocation contexts of its shader
//   compiler (48-byte headers with nothing in them) in a run that draws with Vulkan.
// None is ours and none grows, so the leak checker passes over allocations made inside those
// libraries, named by their files; every other leak, the project's own frames included, still fails
// the run.
//
// The driver libraries stay loaded to the end of the process (gl_driver_resident.cpp), so that the
// report can name their frames.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\n"
           "leak:libEGL_mesa.so\n"
           "leak:libEGL.so\n"
           "leak:libglapi.so\n"
           "leak:_dri.so\n"
           "leak:libgallium\n"
           "leak:libvulkan_lvp.so\n";
}

// The address checker's defaults for these programs. Its bookkeeping of the thread-local blocks of
// libraries loaded at run time (which it learns by hooking __tls_get_addr) goes wrong on this C
// library for some of the desktop libraries a window loads: at the exit's leak check it scans a
// block with nonsense bounds and its scanning thread crashes ("Tracer caught signal 11"), failing a
// run that found nothing. Without the hook those blocks are not scanned; the program's own
// thread-local variables lie in the static block, which is. A program that states options of its
// own (a test that turns the leak check off) takes its own instead.
extern "C" __attribute__((weak)) const char* __asan_default_options() { return "intercept_tls_get_addr=0"; }
