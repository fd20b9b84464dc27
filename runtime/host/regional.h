// regional.h — regional profiles: which of a game's regional executables serves a disc.
//
// LEAST FORM (regional_least.cpp) until the regional profile step is written: no profiles are
// loaded in this build, so every disc is served by this executable. Main thread.
#pragma once

#include <string>

namespace VessikV4::regional {
// 0 when no profiles are loaded or this executable serves the disc; 1 when another regional
// executable does (a hand-off is recorded); another non-zero value when no profile knows the disc.
int picked(const std::string& disc_path);
}  // namespace VessikV4::regional
