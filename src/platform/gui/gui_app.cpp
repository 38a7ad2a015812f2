// The Qt application of the program and the hooks that route the storage
// engine's user-interface needs here. The application object lives until
// the process ends: Qt's own globals outlive it badly at exit.

#include "platform/gui/gui_app.h"

#include <QApplication>

#include "platform/gui/dialogs.h"
#include "platform/gui/events.h"
#include "platform/gui/gui_registry.h"
#include "platform/gui/picture_window.h"
#include "platform/gui/progress_window.h"

namespace platform {

bool InitGui() {
  if (QCoreApplication::instance() == nullptr) {
    static int argc = 1;
    static char name[] = "varnio";
    static char* argv[] = {name, nullptr};
    // Never destroyed: kept for the life of the process.
    static QApplication* app = new QApplication(argc, argv);
    (void)app;
  }
  if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) return false;
  QApplication::setQuitOnLastWindowClosed(false);
  detail::InstallInputTranslation();
  return true;
}

void ShutdownGui() {
  for (;;) {
    auto& windows = detail::Gui().windows;
    if (windows.empty()) break;
    CloseWindow(windows.begin()->first);
  }
  while (!detail::Gui().controls.empty()) FreeControl(detail::Gui().controls.begin()->first);
  detail::FreeAllPictures();
  detail::FreeAllFonts();
  detail::ResetEventQueue();
}

void InstallGuiUiHooks() {
  UiHooks hooks;
  hooks.showMessage = [](std::u16string_view title, std::u16string_view text,
                         MessageButtons buttons) { return MessageRequester(title, text, buttons); };
  hooks.pumpPendingEvents = [] {
    while (PollEvent().kind != NoEvent) {
    }
  };
  hooks.openProgressWindow = OpenGuiProgressWindow;
  hooks.setProgressText = SetGuiProgressText;
  hooks.pumpProgressWindow = PumpGuiProgressWindow;
  hooks.closeProgressWindow = CloseGuiProgressWindow;
  hooks.showPictureWindow = ShowGuiPictureWindow;
  SetUiHooks(std::move(hooks));
}

}  // namespace platform
