// Shared set-up for the bus tests: a fresh guest memory over a 512 KiB BIOS image written to a
// temporary folder (ROM word i holds 0xB1050000 + i), with the clock, every bus counter and arena reset.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

class BusTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    static std::string write_bios(const std::string& name, size_t bytes);
};
