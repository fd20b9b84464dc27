// regional_least.cpp — LEAST FORM of the regional profile choice (see regional.h).
#include "runtime/host/regional.h"

namespace VessikV4::regional {
int picked(const std::string&) { return 0; }
}  // namespace VessikV4::regional
