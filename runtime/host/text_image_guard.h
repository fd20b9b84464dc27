// text_image_guard.h — arming the guard that keeps compiled game code to the text it was made from.
//
// Guest memory keeps a reference image of the game's text segment and runs code on pages that
// differ from it from RAM instead of as compiled code. `arm_text_image_guard` registers that image
// once per start: the bytes after the 2048-byte header of the local boot executable when one is
// configured and readable, else those of the boot executable on the mounted disc; it says on
// standard output what was armed, and compares the image with the page checksums of the executable
// the build was generated from when the build carries them. It then tells the game's compiled code
// (runtime/native/game_code.h) the mounted disc's boot executable, which it says is or is not the
// one the code was made from. Main thread, after the session disc is known.
#pragma once

#include <cstdint>
#include <string>

void arm_text_image_guard(const std::string& local_exe_path, uint32_t text_address, const std::string& disc_path);
// The number of pages of the image that differ from the build's source executable (0 when none, or
// when the build carries no page checksums); a non-zero count is reported on standard output.
uint32_t note_text_source_image(const uint8_t* image, uint32_t physical_address, uint32_t size, const char* label);
