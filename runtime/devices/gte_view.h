// gte_view.h — the GTE's projection settings that presentation hands it: the display aspect the
// widescreen projection uses and the field-of-view scale (num / den each).
//
// LEAST FORM (gte_view_least.cpp): the values are kept for the GTE module to use.
#pragma once

extern "C" {

void gte_set_display_aspect(int num, int den);
void gte_set_fov_scale(int num, int den);
void gte_get_display_aspect(int* num, int* den);
void gte_get_fov_scale(int* num, int* den);

}  // extern "C"
