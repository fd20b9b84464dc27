// bios_resolution.h — which BIOS image a session boots, and the backend that runs it.
//
// LEAST FORM until BIOS modules and the known-image table are written: the only backend is the
// built-in one (VesBIOS, generated/bios), which every readable image is run through; no BIOS module
// can be built, no retail image counts as known, and a BIOS is resolved only from the path given
// (command line, settings or the built-in "bios/vesbios.bin" beside the executable).
// Callers: start-up (session boot), the launcher hand-off. Main thread only.
#pragma once

#include <filesystem>
#include <string>

#include "psx_bios_backend.h"

extern "C" {
// The record of the BIOS built into the executable, or null.
const PsxBiosImage* psx_bios_bundled(void);
// Registers the built-in backend when the registry is still empty; true when a registered backend
// may be chosen by the player as a retail BIOS (never in this build).
bool psx_bios_has_selectable(void);
// True only when this build can build BIOS backend modules in `exe_dir` (never in this build).
bool psx_bios_module_supported(const char* exe_dir);
}

// Empty for an empty text; else the first of: the text when it names an existing file (made
// absolute), the image resolve_bios_rom finds for it, the text when absolute, the text below the
// nearest folder walking up from the executable that holds it; else the text unchanged.
std::filesystem::path resolve_bios_path(const std::string& text, const char* argv0);

// The BIOS the session boots, or empty when none can be used (a missing image is asked for only in
// an interactive run, which this build cannot do).
std::filesystem::path resolve_bios_for_runtime(const std::string& text, const char* argv0, bool from_command_line);

// Selects and activates the backend for the image; false when the image is not a readable file.
bool validate_bios_for_launch(const std::filesystem::path& bios_path);
