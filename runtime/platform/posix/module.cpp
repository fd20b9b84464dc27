// POSIX native modules: dlopen with every symbol bound at load (a missing import fails the open, not a
// later call) and kept local to the module, so two overlays may export the same names. The export
// list is read from the loaded object's own dynamic section, found through its link map.
#include "runtime/platform/module.h"

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>

struct PlatformModule {
    void* handle;
    int fd;  // the descriptor a module opened from one was loaded through (its name), else -1
};

const char* platform_module_suffix() { return ".so"; }

namespace {

std::string descriptor_name(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

PlatformModule* open_named(const char* name, const std::filesystem::path& file, std::string* error) {
    void* handle = dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        if (error) {
            const char* why = dlerror();
            *error = why ? why : "cannot load " + file.string();
            // The loader names what it was given; the reader wants the module's own path.
            const size_t at = error->find(name);
            if (at != std::string::npos && name != file.string()) error->replace(at, std::strlen(name), file.string());
        }
        return nullptr;
    }
    return new PlatformModule{handle, -1};
}

}  // namespace

PlatformModule* platform_module_open(const std::filesystem::path& file, std::string* error) {
    // dlopen searches the library path for a name without a slash; a module is always a file.
    std::filesystem::path name = file;
    if (!name.has_parent_path()) name = std::filesystem::path(".") / name;
    return open_named(name.c_str(), file, error);
}

PlatformModule* platform_module_open_descriptor(int fd, const std::filesystem::path& file, std::string* error) {
    // The loader is given the descriptor's own name, which reaches the open file itself, never a
    // path that may have changed. The loader also knows modules by that name, so the module keeps
    // a descriptor of its own while it is loaded: a later module can never get the same name.
    const int own = fd < 0 ? -1 : fcntl(fd, F_DUPFD_CLOEXEC, 3);
    if (own < 0) {
        if (error) *error = "cannot load " + file.string();
        return nullptr;
    }
    const std::string name = descriptor_name(own);
    // Already loaded (the same file): the loader goes by the name it was first given.
    const bool loaded = [&] {
        void* h = dlopen(name.c_str(), RTLD_LAZY | RTLD_NOLOAD);
        if (h) dlclose(h);
        return h != nullptr;
    }();
    PlatformModule* module = open_named(name.c_str(), file, error);
    if (!module || loaded) {
        close(own);
        return module;
    }
    module->fd = own;
    return module;
}

void* platform_module_symbol(PlatformModule* module, const char* name) {
    if (!module || !name) return nullptr;
    return dlsym(module->handle, name);
}

void platform_module_close(PlatformModule* module) {
    if (!module) return;
    dlclose(module->handle);
    if (module->fd >= 0) {
        // A module the loader could not unload (unique symbols, say) still goes by the
        // descriptor's name: the descriptor then stays open, so that name is never reused.
        const std::string name = descriptor_name(module->fd);
        if (void* still = dlopen(name.c_str(), RTLD_LAZY | RTLD_NOLOAD)) dlclose(still);
        else close(module->fd);
    }
    delete module;
}

namespace {

// The number of dynamic symbols. The dynamic section has no count of its own: DT_HASH gives it as
// its chain count; DT_GNU_HASH only implies it, as one past the last symbol of the longest chain.
uint32_t dynamic_symbol_count(const uint32_t* sysv_hash, const uint32_t* gnu_hash) {
    if (sysv_hash) return sysv_hash[1];
    if (!gnu_hash) return 0;
    const uint32_t nbuckets = gnu_hash[0];
    const uint32_t symoffset = gnu_hash[1];
    const uint32_t bloom_words = gnu_hash[2];
    const auto* buckets = reinterpret_cast<const uint32_t*>(
        reinterpret_cast<const ElfW(Addr)*>(gnu_hash + 4) + bloom_words);
    const uint32_t* chains = buckets + nbuckets;
    uint32_t last = 0;
    for (uint32_t b = 0; b < nbuckets; ++b)
        if (buckets[b] > last) last = buckets[b];
    if (last < symoffset) return symoffset;
    while ((chains[last - symoffset] & 1u) == 0) ++last;  // the chain's last entry has bit 0 set
    return last + 1;
}

}  // namespace

bool platform_module_exports(PlatformModule* module, std::vector<PlatformModuleExport>* out) {
    out->clear();
    if (!module) return false;
    link_map* map = nullptr;
    if (dlinfo(module->handle, RTLD_DI_LINKMAP, &map) != 0 || !map || !map->l_ld) return false;
    const ElfW(Addr) base = map->l_addr;
    // The loader relocates these addresses in place where the dynamic section is writable; where it
    // is not (some architectures) they are still offsets from the load address.
    auto at = [base](ElfW(Addr) p) { return p < base ? p + base : p; };
    const ElfW(Sym)* symtab = nullptr;
    const char* strtab = nullptr;
    const uint32_t* sysv_hash = nullptr;
    const uint32_t* gnu_hash = nullptr;
    for (const ElfW(Dyn)* d = map->l_ld; d->d_tag != DT_NULL; ++d) {
        switch (d->d_tag) {
        case DT_SYMTAB: symtab = reinterpret_cast<const ElfW(Sym)*>(at(d->d_un.d_ptr)); break;
        case DT_STRTAB: strtab = reinterpret_cast<const char*>(at(d->d_un.d_ptr)); break;
        case DT_HASH: sysv_hash = reinterpret_cast<const uint32_t*>(at(d->d_un.d_ptr)); break;
        case DT_GNU_HASH: gnu_hash = reinterpret_cast<const uint32_t*>(at(d->d_un.d_ptr)); break;
        default: break;
        }
    }
    if (!symtab || !strtab || (!sysv_hash && !gnu_hash)) return false;
    const uint32_t count = dynamic_symbol_count(sysv_hash, gnu_hash);
    for (uint32_t i = 1; i < count; ++i) {  // symbol 0 is the reserved null symbol
        const ElfW(Sym)& s = symtab[i];
        const unsigned bind = ELF64_ST_BIND(s.st_info);
        if (ELF64_ST_TYPE(s.st_info) != STT_FUNC || s.st_shndx == SHN_UNDEF) continue;
        if (bind != STB_GLOBAL && bind != STB_WEAK) continue;
        const unsigned visibility = ELF64_ST_VISIBILITY(s.st_other);
        if (visibility == STV_HIDDEN || visibility == STV_INTERNAL) continue;
        out->push_back({strtab + s.st_name, reinterpret_cast<void*>(base + s.st_value)});
    }
    return true;
}
