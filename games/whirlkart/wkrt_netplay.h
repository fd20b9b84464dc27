// wkrt_netplay.h — Whirlkart's catalogue of qualified netplay host profiles.
//
// The title has no netplay profile of its own; it registers this catalogue as its vanilla host
// profiles (from a static constructor), which start-up offers from and the netplay session selects
// among. Three rules, all on the compiled backend: two for direct numeric-loopback runs (64-bit ARM
// hosts and x86-64 hosts, the architecture this program is built for), and one for x86-64 hosts on
// every other route (a LAN room, a direct address, ICE or a relay).
#pragma once

#include "runtime/mods/mod_netplay_profile.h"

extern "C" {

// Fills `list` with the catalogue and answers 1; a null list answers 0. Both rules hold for any
// session the query describes: which of them a host may offer is decided by the offer rules.
int wkrt_host_profiles(const VUDEdeHostProfileQuery* query, VUDEdeHostRuleList* list);
// Registers the catalogue; 1 when it is (or already was) the vanilla catalogue.
int wkrt_netplay_register(void);

}  // extern "C"
