// Validity check of extra player setting values (see player_setting_check.h).
#include "runtime/config/player_setting_check.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/config/config_values.h"

namespace VessikV4 {

namespace {

// One whole item of the comma-separated list; a text holding a comma would otherwise match a run
// of several items.
bool is_choice(const char* choices, std::string_view value) {
    if (value.empty() || value.find(',') != std::string_view::npos) return false;
    const std::string list = std::string(",") + choices + ",";
    const std::string item = std::string(",") + std::string(value) + ",";
    return list.find(item) != std::string::npos;
}

// The whole text as a finite floating-point number; strtod semantics, no trailing characters.
bool whole_number(const std::string& text, double& out) {
    if (text.empty() || text.find('\0') != std::string::npos) return false;
    errno = 0;
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (errno != 0 || end == text.c_str() || *end != '\0' || !std::isfinite(v)) return false;
    out = v;
    return true;
}

bool one_of(double v, std::initializer_list<double> allowed) {
    for (double a : allowed)
        if (v == a) return true;
    return false;
}

} // namespace

bool player_setting_valid(const PlayerSettingSpec& spec, std::string_view value) {
    if (value.size() > 255 || value.find_first_of("\r\n") != std::string_view::npos) return false;
    const std::string text(value);
    switch (spec.kind) {
    case PlayerSettingKind::Boolean:
        return text == "true" || text == "false";
    case PlayerSettingKind::Text:
        return true;
    case PlayerSettingKind::Choice:
        return is_choice(spec.choices, value);
    case PlayerSettingKind::Resolution: {
        int ir = 0;
        if (text.find('\0') != std::string::npos) return false; // the parser reads a C string
        return psx_ir_parse(text.c_str(), &ir) && ir != k_psx_ir_auto;
    }
    case PlayerSettingKind::Integer:
    case PlayerSettingKind::Decimal:
        break;
    }
    double v = 0;
    if (!whole_number(text, v)) return false;
    if (v < spec.min || v > spec.max) return false;
    if (spec.kind == PlayerSettingKind::Integer && std::floor(v) != v) return false;
    const std::string_view key = spec.key;
    if (key == "match_display_max_lines" || key == "supersample_disable_at_lines")
        return v == 0 || v >= 240;
    if (key == "rewind_depth") return one_of(v, {50, 100, 150, 200});
    if (key == "rewind_interval") return one_of(v, {1, 4, 8, 12, 15});
    return true;
}

} // namespace VessikV4
