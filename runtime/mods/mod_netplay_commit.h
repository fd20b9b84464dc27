// mod_netplay_commit.h — the mod plan of a netplay match: the flags start-up and the lobby set, the
// commits that install a match's plan, and the return to a session without mods.
#pragma once

#include <filesystem>
#include <string>

namespace VessikV4 {

// The lobby is showing (the launcher's feature list keeps only the title's loading feature then).
void mod_runtime_set_netplay_lobby_view(bool on);
bool mod_runtime_netplay_lobby_view();
// Whether netplay commits negotiate content with the host; false at start.
void mod_runtime_set_netplay_content_negotiation(bool on);
bool mod_runtime_netplay_content_negotiation();

// Returns the runtime to a plan without mods; the player's selection stays. `error` is emptied.
void clear_session_plan(std::string* error);
// When the runtime is initialised, says on standard output that the session plays without mods.
void announce_vanilla_netplay();

// The title netplay commit (a title profile is registered) and the lobby commit.
bool mod_runtime_commit_netplay(const std::filesystem::path& disc, std::string* error);
bool mod_runtime_commit_for_netplay(const std::filesystem::path& disc, std::string* error);

}  // namespace VessikV4
