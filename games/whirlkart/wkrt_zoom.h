// wkrt_zoom.h — a switchable race camera distance for Whirlkart (plugin "wkrt.zoom").
//
// Three levels, "normal", "far" and "close" (option "start" picks the first; default "far"),
// cycled by the game's select button during a race. The override of each build's projection
// function changes the projection plane distance the race camera sets; the instruction hook at the
// window site moves between levels over twelve frames and, for the far level, enlarges the
// viewport so the wider field fills the screen. Nothing changes while a netplay session runs. The
// mod command "wkrt_zoom_stats" reports the level and the counts. Registered from a static
// constructor; main thread only.
#pragma once

extern "C" {

// Registers the plugin, its override and hooks and its command (1 when every registration took).
int wkrt_zoom_register(void);

}  // extern "C"
