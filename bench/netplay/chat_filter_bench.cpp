// chat_filter_bench — the chat filter at its worst: a text of 1,024 code points against a list of
// 1,024 entries, every one a substring entry (tried at every position) that shares long prefixes
// with the text but never matches, so nothing is skipped (items_per_second: texts filtered).
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string>

#include "runtime/netplay/lobby/chat_filter.h"

namespace {

void ChatFilterWorst(benchmark::State& state) {
    std::mt19937 rng(115);
    std::uniform_int_distribution<int> letter('a', 'p');
    std::uniform_int_distribution<int> length(3, 7);
    std::string list;
    for (int i = 0; i < 1024; ++i) {
        list += '~';
        for (int n = length(rng); n > 0; --n) list += static_cast<char>(letter(rng));
        list += "q\n";  // the text has no q: every attempt fails at the entry's end at the latest
    }
    hvnt_chat_filter_set_list(list.c_str());
    std::string text;
    for (int i = 0; i < 1024; ++i) text += static_cast<char>(letter(rng));
    char buffer[1025];
    int masked = 0;
    for (auto _ : state) {
        std::memcpy(buffer, text.c_str(), text.size() + 1);
        masked += hvnt_chat_filter_apply(buffer, sizeof buffer);
        benchmark::DoNotOptimize(buffer);
    }
    if (masked != 0) state.SkipWithError("the worst-case text matched an entry");
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
    state.counters["entries"] = hvnt_chat_filter_word_count();
    hvnt_chat_filter_set_list(nullptr);
}
BENCHMARK(ChatFilterWorst);

}  // namespace
