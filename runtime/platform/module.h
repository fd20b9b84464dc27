// module.h — native modules loaded at run time.
//
// Opens a native module file (a shared object here, a DLL on Windows), looks up its exported
// functions by name or lists them all, and closes it. Used by the overlay loader and the BIOS module
// loader of the native-code subsystem. A module's exports stay valid until it is closed.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

struct PlatformModule;

// The file name suffix of native modules on this host (".so").
const char* platform_module_suffix();
// Loads the module with all its symbols resolved now; null on failure with the loader's reason in
// `error` (when not null).
PlatformModule* platform_module_open(const std::filesystem::path& file, std::string* error);
// Loads the module from `fd`, the file `file` opened with platform_file_open_read and examined
// through that descriptor: what is loaded is the file examined, even if its path has changed since.
// The caller keeps and closes `fd`. Null on failure as above.
PlatformModule* platform_module_open_descriptor(int fd, const std::filesystem::path& file, std::string* error);
// The address of the exported symbol `name`, or null when the module does not export it.
void* platform_module_symbol(PlatformModule* module, const char* name);
// Unloads the module; null is ignored.
void platform_module_close(PlatformModule* module);

// One function the module itself defines and exports. The name lives in the module's own image.
struct PlatformModuleExport {
    const char* name;
    void* address;
};
// Every function the module defines and exports, in the order of its own export table (the
// dynamic symbol table here), imports and data left out. False, with `out` empty, when the module
// has no export table to read.
bool platform_module_exports(PlatformModule* module, std::vector<PlatformModuleExport>* out);
