// gl_driver_resident.cpp — linked into every program of the sanitizer builds: the OpenGL driver's
// libraries stay loaded to the end of the process.
//
// SDL unloads Mesa's EGL and driver libraries when it shuts video down. The leak checker cannot name
// the frames of a library that is gone, and the thread checker refuses to go on when a library its
// suppressions name is unloaded; in these builds dlclose of those libraries is a no-op, which only
// changes what the reports can name.
#include <dlfcn.h>
#include <link.h>

#include <cstring>

namespace {

// The file names the suppressions of both checkers name too.
constexpr const char* kDriverLibraries[] = {"libEGL_mesa.so", "libEGL.so", "libglapi.so", "_dri.so", "libgallium",
                                             "libvulkan_lvp"};

bool is_gl_driver(void* handle) {
    link_map* map = nullptr;
    if (!handle || dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || !map || !map->l_name) return false;
    for (const char* name : kDriverLibraries)
        if (std::strstr(map->l_name, name)) return true;
    return false;
}

}  // namespace

extern "C" int dlclose(void* handle) {
    using Close = int (*)(void*);
    static const Close next = reinterpret_cast<Close>(dlsym(RTLD_NEXT, "dlclose"));
    if (is_gl_driver(handle)) return 0;
    return next ? next(handle) : -1;
}
