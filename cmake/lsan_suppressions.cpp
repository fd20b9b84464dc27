// lsan_suppressions.cpp — linked into every target of the AddressSanitizer build, so that tests, the
// processes they start and the program run by hand all check leaks alike.
//
// Two libraries that are not ours keep memory that the leak checker would report at exit:
// - libdbus, which SDL loads for its audio, input and screen-saver services, keeps one buffer for
//   the life of the process that only dbus_shutdown frees, and SDL leaves that call off by default
//   (other users of the library may share it).
// - Mesa's EGL and its software driver, which SDL loads for a window without an X display (its
//   offscreen video driver), keep their configuration strings and a few records past the EGL
//   display's end.
// Neither is ours and neither grows, so the leak checker passes over allocations made inside those
// libraries, named by their files; every other leak, the project's own frames included, still fails
// the run.
//
// SDL unloads the EGL and driver libraries when it shuts video down, and the leak checker cannot
// name the frames of a library that is gone: in this build they stay loaded to the end of the
// process (dlclose of those libraries is a no-op), which only changes what the report can name.
#include <dlfcn.h>
#include <link.h>

#include <cstring>

namespace {

// The file names the suppressions below name too.
constexpr const char* kDriverLibraries[] = {"libEGL_mesa.so", "libEGL.so", "libglapi.so", "_dri.so", "libgallium"};

bool is_gl_driver(void* handle) {
    link_map* map = nullptr;
    if (!handle || dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || !map || !map->l_name) return false;
    for (const char* name : kDriverLibraries)
        if (std::strstr(map->l_name, name)) return true;
    return false;
}

}  // namespace

extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\n"
           "leak:libEGL_mesa.so\n"
           "leak:libEGL.so\n"
           "leak:libglapi.so\n"
           "leak:_dri.so\n"
           "leak:libgallium\n";
}

extern "C" int dlclose(void* handle) {
    using Close = int (*)(void*);
    static const Close next = reinterpret_cast<Close>(dlsym(RTLD_NEXT, "dlclose"));
    if (is_gl_driver(handle)) return 0;
    return next ? next(handle) : -1;
}
