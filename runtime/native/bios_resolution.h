// bios_resolution.h — which BIOS image a session boots, and the backend that runs it.
//
// LEAST FORM until BIOS modules and the known-image table are written: a BIOS is resolved only from
// the path given (command line, settings or the built-in "bios/vesbios.bin" beside the executable),
// and an image runs only on a registered backend whose image record has the file's size and
// CRC-32 (the built-in VesBIOS backend for the built-in image); no BIOS module can be built.
// Callers: start-up (session boot), the launcher hand-off. Main thread only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "psx_bios_backend.h"

extern "C" {
// True only when this build can build BIOS backend modules in `exe_dir` (never in this build).
bool psx_bios_module_supported(const char* exe_dir);
}

// The first registered backend whose image has the file's size and CRC-32, else null (also for a
// missing, empty or unreadable file). The size and CRC-32 go to the outputs when given: the size as
// soon as the file is open, the CRC-32 once it is read.
const PsxBiosBackend* bios_backend_for_file(const std::filesystem::path& path, uint32_t* crc_out = nullptr,
                                            uint64_t* size_out = nullptr);

// Empty for an empty text; else the first of: the text when it names an existing file (made
// absolute), the image resolve_bios_rom finds for it, the text when absolute, the text below the
// nearest folder walking up from the executable that holds it; else the text unchanged.
std::filesystem::path resolve_bios_path(const std::string& text, const char* argv0);

// The BIOS the session boots, or empty when none can be used (a missing image is asked for only in
// an interactive run, which this build cannot do). The built-in path is used only when it holds
// exactly the built-in image; otherwise the player is told "Bundled BIOS Missing".
std::filesystem::path resolve_bios_for_runtime(const std::string& text, const char* argv0, bool from_command_line);

// Activates the backend for the image; false, with the "BIOS Mismatch" warning, when no registered
// backend was generated from exactly this image.
bool validate_bios_for_launch(const std::filesystem::path& bios_path);
