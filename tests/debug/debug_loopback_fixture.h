// debug_loopback_fixture.h — a debug server listening on a free loopback port, with the emulation
// side polled on the test's own thread while a client thread sends one request and reads the reply
// until the server closes; the reply's lines joined and parsed as one JSON object.
#pragma once

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "runtime/debug/debug_server_control.h"
#include "tests/debug/loopback_client.h"

class DebugLoopback : public ::testing::Test {
protected:
    void SetUp() override {
        port_ = loopback_free_port();
        debug_server_init(port_);
        int listening = 0;
        debug_server_get_status(&listening, nullptr, nullptr);
        ASSERT_EQ(listening, 1) << "port " << port_;
    }
    void TearDown() override { debug_server_shutdown(); }

    // The raw reply to `bytes`, sent as they are, with the emulation side polled here (or not at
    // all) until the client is done.
    std::string exchange_bytes(const std::string& bytes, bool poll = true) {
        std::atomic<bool> done{false};
        std::string reply;
        std::thread client([&] {
            reply = loopback_exchange_retrying(port_, bytes);
            done = true;
        });
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!done && std::chrono::steady_clock::now() < deadline) {
            if (poll) debug_server_poll();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        client.join();
        return reply;
    }
    // The raw reply of one request line (a line feed is added).
    std::string exchange(const std::string& request) { return exchange_bytes(request + "\n"); }
    // The reply with its lines joined, parsed (a discarded value when it is not JSON).
    nlohmann::json ask(const std::string& request) {
        std::string text = exchange(request), joined;
        for (char c : text)
            if (c != '\n' && c != '\r') joined += c;
        last_ = joined;
        return nlohmann::json::parse(joined, nullptr, false);
    }
    // The error text of a refused request ("" when it was not refused).
    std::string error_of(const std::string& request) {
        const nlohmann::json j = ask(request);
        if (j.is_discarded() || j.value("ok", true)) return "";
        return j.value("error", "");
    }
    int port_ = 0;
    std::string last_;
};
