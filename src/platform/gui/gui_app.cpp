// The Qt application of the program and the hooks that route the storage
// engine's user-interface needs here. The application object lives until
// the process ends: Qt's own globals outlive it badly at exit.
//
// What must stay true:
// 1. One application for the process, made by the first InitGui that finds
//    none and never destroyed, nor its German translator.
// 2. `starting` is true only while the application is being made, and the
//    start's message handler is installed exactly then: a fatal message of
//    a platform that cannot start ends the process with exit code 1 and the
//    program's own words, any other goes to the handler before it.
// 3. `StartError` is set only when a start finds no display to open, with
//    the words the program shows for it.
// 4. The storage engine's hooks act only on the user-interface thread; on
//    any other they give the answer nobody gave (no window, OK, No), so a
//    background thread never touches a window or the event queue.
// 5. ShutdownGui frees the windows (their controls with them), the controls
//    left, the pictures, the fonts and the queue, in that order: no record
//    outlives the widget it owns, none of them is used after.

#include "platform/gui/gui_app.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <QThread>

#include "platform/gui/dialogs.h"
#include "platform/gui/events.h"
#include "platform/gui/gui_registry.h"
#include "platform/gui/picture_window.h"
#include "platform/gui/progress_window.h"
#include "platform/gui/session_bus.h"

namespace platform {
namespace {

std::string& StartError() {
  static std::string text;
  return text;
}

std::string DisplayName() {
  const char* display = std::getenv("DISPLAY");
  return display != nullptr ? display : "";
}

// Qt ends the process through a fatal message when its platform cannot
// start (no X server behind DISPLAY): the program says so in its own words
// and ends with exit code 1 instead of aborting into the fault report.
bool starting = false;
QtMessageHandler previousHandler = nullptr;
void StartMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (starting && type == QtFatalMsg) {
    const std::string display = DisplayName();
    std::fprintf(stderr, "varnio: Es konnte keine Anzeige geöffnet werden (DISPLAY=%s).\n",
                 display.c_str());
    std::fflush(stderr);
    std::_Exit(1);
  }
  if (previousHandler != nullptr) previousHandler(type, context, text);
}

// A platform that needs a display, with none named.
bool DisplayMissing() {
  const char* platformName = std::getenv("QT_QPA_PLATFORM");
  const std::string name = platformName != nullptr ? platformName : "";
  if (!name.empty() && name.rfind("xcb", 0) != 0) return false;
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return DisplayName().empty() && (!name.empty() || wayland == nullptr || *wayland == 0);
}

}  // namespace

std::string GuiStartError() { return StartError(); }

bool InitGui() {
  if (QCoreApplication::instance() == nullptr) {
    if (DisplayMissing()) {
      StartError() = "Es konnte keine Anzeige geöffnet werden (DISPLAY ist nicht gesetzt).";
      return false;
    }
    // Before the toolkit's bus thread exists: a look-up that can only fail
    // would fork the process from it.
    DisableUnreachableSessionBus();
    starting = true;
    previousHandler = qInstallMessageHandler(StartMessageHandler);
    static int argc = 1;
    static char name[] = "varnio";
    static char* argv[] = {name, nullptr};
    // Never destroyed: kept for the life of the process.
    static QApplication* app = new QApplication(argc, argv);
    (void)app;
    starting = false;
    const QtMessageHandler restored = qInstallMessageHandler(previousHandler);
    assert(restored == StartMessageHandler && "the start's message handler was in place while it started");
    (void)restored;
    // Qt's own texts (standard buttons, the file, font and colour
    // dialogs) in German, the program's language.
    static QTranslator* german = new QTranslator;
    if (german->load(QLocale(QLocale::German, QLocale::Germany), QStringLiteral("qtbase"),
                     QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
      QCoreApplication::installTranslator(german);
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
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
  assert(detail::Gui().windows.empty() && detail::Gui().controls.empty() && "no record outlives the shutdown");
}

namespace {

// Windows and the event queue belong to the user-interface thread. A
// background closer that reaches a hook gets the answer nobody gave: no
// window, OK for a message, No for a question.
bool OnUiThread() {
  const QCoreApplication* app = QCoreApplication::instance();
  return app != nullptr && QThread::currentThread() == app->thread();
}

}  // namespace

void InstallGuiUiHooks() {
  UiHooks hooks;
  hooks.showMessage = [](std::u16string_view title, std::u16string_view text,
                         MessageButtons buttons) {
    if (!OnUiThread()) return buttons == MessageButtons::Ok ? MessageAnswer::Ok : MessageAnswer::No;
    return MessageRequester(title, text, buttons);
  };
  hooks.pumpPendingEvents = [] {
    if (!OnUiThread()) return;
    while (PollEvent().kind != NoEvent) {
    }
  };
  hooks.openProgressWindow = [](const ProgressWindowTexts& texts) {
    return OnUiThread() ? OpenGuiProgressWindow(texts) : 0;
  };
  hooks.setProgressText = [](std::int32_t window, ProgressLine line, std::u16string_view text) {
    if (OnUiThread()) SetGuiProgressText(window, line, text);
  };
  hooks.pumpProgressWindow = [](std::int32_t window) {
    return OnUiThread() && PumpGuiProgressWindow(window);
  };
  hooks.closeProgressWindow = [](std::int32_t window) {
    if (OnUiThread()) CloseGuiProgressWindow(window);
  };
  hooks.showPictureWindow = [](std::u16string_view title, std::int32_t width, std::int32_t height,
                               const std::vector<std::int32_t>& pixels) {
    if (OnUiThread()) ShowGuiPictureWindow(title, width, height, pixels);
  };
  SetUiHooks(std::move(hooks));
}

}  // namespace platform
