// gte_view_least.cpp — LEAST FORM of the GTE's projection settings (see gte_view.h): kept only.
#include "runtime/devices/gte_view.h"

namespace {
int s_aspect_num = 4, s_aspect_den = 3, s_fov_num = 1, s_fov_den = 1;
}

extern "C" {
void gte_set_display_aspect(int num, int den) {
    s_aspect_num = num;
    s_aspect_den = den;
}
void gte_set_fov_scale(int num, int den) {
    s_fov_num = num;
    s_fov_den = den;
}
void gte_get_display_aspect(int* num, int* den) {
    if (num) *num = s_aspect_num;
    if (den) *den = s_aspect_den;
}
void gte_get_fov_scale(int* num, int* den) {
    if (num) *num = s_fov_num;
    if (den) *den = s_fov_den;
}
}
