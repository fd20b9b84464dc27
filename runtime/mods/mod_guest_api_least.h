// mod_guest_api_least.h — LEAST FORM of two calls of the guest interface for mods that the built-in
// plugins use: the path of a resource of the running plugin's feature and the HD texture pack of
// such a resource. The guest interface proper replaces this header and its .cpp.
#pragma once

#include <cstdint>

extern "C" {

// 1 with the UTF-8 path (and its NUL) in `dst`; 0 with an empty `dst` when no plugin runs, the
// resource is unknown or the path does not fit.
int psx_mod_current_resource_path(const char* name, char* dst, uint32_t capacity);
// Opens the pack folder of the running plugin's resource `name` with the two switches; 1 opened.
int psx_mod_set_hd_texture_pack(const char* resource_name, int replacements, int dumping);

}  // extern "C"
