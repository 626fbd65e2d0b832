// Tests that start the real program: each begins and ends with no parameter
// key in the registry and no settings file beside the program.
#pragma once

#include <gtest/gtest.h>

#include "tests/support/Driver.h"
#include "tests/support/RegistryFixture.h"

class ProgramFixture : public ::testing::Test {
 protected:
  void SetUp() override { Clean(); }
  void TearDown() override { Clean(); }

 private:
  static void Clean() {
    testreg::RemoveTarvelionix();
    driver::RemoveSettings();
  }
};
