// POSIX native modules: dlopen with every symbol bound at load (a missing import fails the open, not a
// later call) and kept local to the module, so two overlays may export the same names.
#include "runtime/platform/module.h"

#include <dlfcn.h>

struct PlatformModule {
    void* handle;
};

const char* platform_module_suffix() { return ".so"; }

PlatformModule* platform_module_open(const std::filesystem::path& file, std::string* error) {
    // dlopen searches the library path for a name without a slash; a module is always a file.
    std::filesystem::path name = file;
    if (!name.has_parent_path()) name = std::filesystem::path(".") / name;
    void* handle = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        if (error) {
            const char* why = dlerror();
            *error = why ? why : "cannot load " + file.string();
        }
        return nullptr;
    }
    return new PlatformModule{handle};
}

void* platform_module_symbol(PlatformModule* module, const char* name) {
    if (!module || !name) return nullptr;
    return dlsym(module->handle, name);
}

void platform_module_close(PlatformModule* module) {
    if (!module) return;
    dlclose(module->handle);
    delete module;
}
