#pragma once
// A running windowing layer under the test harness, torn down after each test.

#include <gtest/gtest.h>

#include "platform/gui/controls.h"
#include "platform/gui/drawing.h"
#include "platform/gui/events.h"
#include "platform/gui/gui_app.h"
#include "platform/gui/test_harness.h"
#include "platform/gui/windows.h"

class GuiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(platform::InitGui());
    platform::harness::HarnessOptions options;
    options.timeLimitMs = 240000;  // a hang guard only: far above any run on a busy machine
    options.onFailure = [](const std::string& m) { ADD_FAILURE() << m; };
    platform::harness::StartHarness(std::move(options));
  }
  void TearDown() override {
    platform::harness::StopHarness();
    platform::ShutdownGui();
  }
  // Repaints, moves and activation changes come whenever Qt decides.
  static bool Housekeeping(const platform::Event& e) {
    using namespace platform;
    return e.kind == RepaintEvent || e.kind == MoveWindowEvent || e.kind == ActivateWindowEvent ||
           e.kind == DeactivateWindowEvent ||
           (e.kind == ControlEvent && (e.type == Focus || e.type == LostFocus));
  }
  // Takes every pending event without blocking; housekeeping is left out.
  static std::vector<platform::Event> Drain() {
    std::vector<platform::Event> out;
    for (platform::Event e = platform::PollEvent(); e.kind != platform::NoEvent;
         e = platform::PollEvent())
      if (!Housekeeping(e)) out.push_back(e);
    return out;
  }
  // The control-event types of `control` among the events.
  static std::vector<std::int32_t> TypesOf(const std::vector<platform::Event>& events,
                                           std::int32_t control) {
    std::vector<std::int32_t> out;
    for (const auto& e : events)
      if (e.kind == platform::ControlEvent && e.control == control) out.push_back(e.type);
    return out;
  }
};
