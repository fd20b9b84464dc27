// lobby_json_fuzz_seeds OUT_DIR: one message of each kind the lobby server sends, for the lobby
// dispatch's fuzz target.
#include <cstdio>
#include <string>

// Writes each message in a fixed table to its own numbered file in an existing directory, stopping
// at the first file that cannot be opened or closed. The exit status is 2 for wrong usage, 1 for a
// file failure and 0 once the whole table is written.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: lobby_json_fuzz_seeds OUT_DIR\n");
        return 2;
    }
    const char* seeds[] = {
        R"({"op":"welcome","player_id":"p9"})",
        R"({"op":"turn_credentials","ok":true,"turn_host":"t","username":"u","password":"p","ttl_secs":600})",
        R"({"op":"lobby_list","lobbies":[{"lobby_id":"a","game_name":"","lan_endpoints":["192.168.1.2:7777"],"host_endpoint":"1.2.3.4:7777"}],"players":[{"display_name":"Bo"}]})",
        R"({"op":"joined","lobby_id":"L2","host_player_id":"p1","spectator_slot_base":0,"slots":[{"slot":1,"player_id":"p1","bios_offer":{"retail_crc":"37157331","prefer":"vesbios"},"memcard_offer":{"has_card":true}}]})",
        R"({"op":"lobby_update","all_ready":true,"player_count":3,"match_caps":{"relay":"host","relay_via":"ice","force_turn":true}})",
        R"({"op":"launch","transport":"host","relay_via":"ice","relay_endpoint":"127.0.0.1:9000"})",
        R"({"op":"launch","transport":"ice_p2p","relay_endpoint":"10.0.0.1:9000","host_endpoint":"a:1","guest_endpoint":"a:1"})",
        R"({"op":"seat_swap_ask","asker_player_id":"p1","asker_name":"Bo","from_slot":1})",
        R"({"op":"chat","text":"caf\u00e9 \"x\"","from_player_id":"p1","mid":"m1"})",
        R"({"op":"signal","type":102,"from_player_id":"p1","text":"45"})",
        R"({"op":"signal","type":131,"from_player_id":"s0","text":"x"})",
        R"({"op":"signal","type":3,"flag":1,"text":"candidate"})",
        R"({"op":"automatch_found","match_id":"m","opponent":{"handle":"Bo"},"accept_secs":-5})",
        R"({"op":"error","code":"need_mods","need_mods":[{"id":"a"}]})",
        R"({"op":"kicked"})",
    };
    int i = 0;
    for (const char* s : seeds) {
        const std::string path = std::string(argv[1]) + "/seed-" + std::to_string(i++);
        std::FILE* f = std::fopen(path.c_str(), "wb");
        if (!f) return 1;
        // Writes the text without its terminating NUL, so the file holds exactly the message's
        // bytes.
        std::fputs(s, f);
        // Output is buffered, so a full disk may show up only when the file is closed.
        if (std::fclose(f) != 0) return 1;
    }
    return 0;
}
