// Every formula test program registers the formula language with the engine
// before its tests, as the program's start does.

#include <gtest/gtest.h>

#include "formula/formula_registration.h"

namespace {

struct FormulaEnvironment : ::testing::Environment {
  void SetUp() override { RegisterFormulaLanguage(); }
};

const ::testing::Environment* const registered = ::testing::AddGlobalTestEnvironment(new FormulaEnvironment);

}  // namespace
