// wkrt_widescreen.h — Whirlkart's 16:9 race view (plugin "wkrt.widescreen").
//
// Activation selects a fixed 16:9 display with fixed-frame wide presentation (option "aspect":
// "fit" also lets the display adapt to wider windows) and makes the race the world scene. The
// instruction hook at each build's window site widens the game's own viewport record by the
// widescreen margin on both sides; the VBlank callback opens the widescreen shutter gradually while
// a race is on screen and closes it again after the race has been decided or left. The mod command
// "wkrt_widescreen_stats" reports the counts as JSON. Registered from a static constructor; main
// thread only.
#pragma once

extern "C" {

// Registers the plugin, its hooks and its command (1 when every registration took).
int wkrt_widescreen_register(void);

}  // extern "C"
