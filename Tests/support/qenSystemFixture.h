// qen::test::SystemTest: a fixture for tests that need the system singleton.
#pragma once

#include "core/system/qenSystem.h"

#include <gtest/gtest.h>

namespace qen::test {

class SystemTest : public ::testing::Test {
protected:
    void SetUp() override {
        System::initialize();
        ASSERT_NE(qen::internal::g_system, nullptr);
    }
    void TearDown() override { System::deinitialize(); }

    System& system() { return *qen::internal::g_system; }
};

} // namespace qen::test
