// wkrt_challenge.h — races of Whirlkart's challenge mode with 5 to 8 cars (plugin
// "wkrt.challenge").
//
// Two function overrides per build: after the game's race setup has chosen its five cars, the
// cars override raises the car count to the option "cars" (5 to 8, default 8); after the opponents
// have been set up, the opponents override gives the added opponents distinct settings. Both run
// the game's own function first and act only on the challenge mode's data shapes. The mod command
// "wkrt_challenge_stats" reports the counts. Registered from a static constructor; main thread only.
#pragma once

extern "C" {

// Registers the plugin, its overrides and its command (1 when every registration took).
int wkrt_challenge_register(void);

}  // extern "C"
