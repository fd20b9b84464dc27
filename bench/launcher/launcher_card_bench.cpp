// launcher_card_bench — the memory-card manager: opening a full card (15 one-block saves, each with
// a three-frame icon and a Shift-JIS title) through the host's card service and rebuilding the
// manager's view of it (CardOpen, opens per second as items_per_second), and a manager frame with
// both cards shown, icons animating, on a headless ImGui context (CardManagerFrame, frames per
// second as items_per_second).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include <imgui.h>

#include "launcher/model/launcher_model.h"
#include "launcher/ui/card_manager.h"
#include "launcher/ui/hvui_kit.h"
#include "launcher/host_bridge/card_service.h"
#include "tests/launcher/cards/card_image_writer.h"
#include "tests/launcher/imgui_headless.h"
#include "tests/launcher/launcher_model_fixture.h"
#include "tests/support/test_files.h"

namespace {

using namespace cardtest;

std::filesystem::path full_card(const TempDir& dir) {
    std::vector<uint8_t> card = blank_card();
    for (int i = 0; i < 15; ++i) {
        char name[24];
        std::snprintf(name, sizeof name, "BASCUS-942%02dSAVE", i);
        add_save(card, {name, "\x82\x76\x82\x88\x82\x89\x82\x92\x82\x8C Kart save", 1, 3, uint16_t(0x1F << (i % 3) * 5)});
    }
    return dir.write_bytes("card1.mcd", card);
}

void BM_CardOpen(benchmark::State& state) {
    TempDir dir("card-bench");
    const std::string path = full_card(dir).string();
    const HolvanCardService* api = psx_card_service();
    void* h = api->create();
    cardview::View view;
    HolvanCardRequest r{};
    r.op = HOLVAN_CARD_OPEN;
    r.path = path.c_str();
    char error[HOLVAN_CARD_ERROR_SIZE];
    for (auto _ : state) {
        if (!api->run(h, &r, error, sizeof error)) state.SkipWithError(error);
        cardview::rebuild(view, api->card(h, 0));
        benchmark::DoNotOptimize(view.card.saves.data());
    }
    api->destroy(h);
    if (view.card.saves.size() != 15) state.SkipWithError("the card did not open whole");
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CardOpen)->Unit(benchmark::kMicrosecond);

void BM_CardManagerFrame(benchmark::State& state) {
    TempDir dir("card-bench");
    const std::string p1 = full_card(dir).string();
    const std::string p2 = dir.write_bytes("card2.mcd", blank_card()).string();
    PsxHost host;
    auto model = built_model(&host.settings, &host.info);
    LauncherTheme th{};
    launcher_theme_for_game(&th, "psx");
    g_th = &th;
    ImGuiHeadless gui(1280, 840);
    const char* const paths[2] = {p1.c_str(), p2.c_str()};
    if (!card_manager_ui::start(psx_card_service(), paths)) state.SkipWithError("the manager did not open");
    card_manager_ui::cards[0].selected = 3;
    for (auto _ : state) gui.frame([&] { card_manager_ui::draw(model.get()); });
    card_manager_ui::shutdown();
    g_th = nullptr;
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CardManagerFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
