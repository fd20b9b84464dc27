// host_image.h — the picture files the host shows around the game (the window icon, bezel
// artwork): the executable's folder they are found from, and decoding a PNG, JPEG or other common
// picture file into 8-bit RGBA. Main thread only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

// The executable's folder (else $APPIMAGE's, argv0's, SDL's base path, ".").
std::filesystem::path host_executable_folder(const char* argv0);
// The file decoded into RGBA bytes, rows top-down; false (out untouched) for a missing, empty or
// undecodable file.
bool host_image_load_rgba(const std::filesystem::path& path, std::vector<uint8_t>* rgba, int* w, int* h);
