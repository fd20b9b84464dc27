// sound_library.cpp — the host sound library's own messages (see psx_sdl_audio.h).
//
// SDL's ALSA driver loads libasound at run time; on a machine without a sound card the library
// prints a line of its own for every device SDL probes. Its error handler is replaced before SDL
// opens audio: the first message is told once, the rest are dropped.
#include "runtime/platform/psx_sdl_audio.h"

#include <dlfcn.h>

#include <cstdarg>
#include <cstdio>

namespace {

bool s_told;

void library_message(const char* /*file*/, int /*line*/, const char* /*function*/, int /*err*/, const char* fmt, ...) {
    if (s_told || !fmt) return;
    s_told = true;
    char text[256];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    std::fprintf(stderr, "vessik: sound: the ALSA sound library says \"%s\" (its further messages are not shown)\n",
                 text);
}

}  // namespace

extern "C" void psx_sdl_audio_quiet_driver_messages(void) {
    using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
    // The library stays loaded: SDL's own dlopen of it finds this instance and its handler.
    void* library = dlopen("libasound.so.2", RTLD_NOW | RTLD_NOLOAD);
    if (!library) library = dlopen("libasound.so.2", RTLD_NOW);
    if (!library) return;  // no ALSA here: nothing to quiet
    if (auto set = reinterpret_cast<int (*)(Handler)>(dlsym(library, "snd_lib_error_set_handler"))) set(library_message);
}
