// The test harness: its script of dialog answers and wait steps, the time
// limit, and input injection through Qt's event delivery.
//
// While it runs, every dialog is answered from the script (a dialog without
// a matching answer fails the test), `DragText` only records its text, and
// a `WaitEvent` that would block runs the next script step instead; with no
// step left it fails and ends the process, as does passing the time limit.
//
// What must stay true:
// 1. One harness for the process: StartHarness begins it afresh, StopHarness
//    ends it and puts the real dialogs, drags and waits back; the scripted
//    providers and the wait hooks are set exactly while it runs.
// 2. A dialog takes the front answer only when its kind matches, and its
//    title where the answer names one; each answer is taken once, in order.
// 3. Every dialog shown while it runs is noted, answered or not, until
//    TakeShownDialogs hands the notes out.
// 4. A stop with answers or steps left fails the test: a script is used up.
// 5. The answer handed out last stays valid until the next dialog.

#include "platform/gui/test_harness.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QTreeWidget>
#include <QWheelEvent>

#include <cassert>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>

#include "platform/gui/controls.h"
#include "platform/gui/drag_drop.h"
#include "platform/gui/gui_registry.h"
#include "platform/gui/pictures.h"

namespace platform::harness {
namespace {

// Keeps one process-wide record of script, options and notes, which the public calls fill and the
// installed dialog, drag and wait callbacks read and use up. Starting replaces the whole record,
// so answers and steps must be scripted after StartHarness. The input functions turn a control or
// window number into a widget, build the Qt event and send it directly, so the handlers have run
// by the time the call returns. A missing target is reported through Fail, which may return, so
// callers go on with a null or a fallback value. Running out of steps or time goes through Stop
// instead, which does not return.
struct HarnessState {
  bool running = false;
  HarnessOptions options;
  // A steady clock, so that a change of the system time neither uses up nor extends the limit.
  std::chrono::steady_clock::time_point start;
  std::deque<DialogAnswer> answers;
  // Survives StopHarness, so a test may still take the notes afterwards; the next StartHarness
  // drops them.
  std::vector<ShownDialog> shown;
  std::deque<std::function<void()>> steps;
  std::u16string dragged;
};

// The state is built on first use and is not locked, so the harness and the code under test must
// use it from one thread.
HarnessState& H() {
  static HarnessState state;
  return state;
}

std::string Utf8(std::u16string_view text) { return detail::ToQString(text).toUtf8().toStdString(); }

// Returns when the test supplied onFailure, so each caller must have a harmless way on after it.
// Without the callback the process aborts here.
void Fail(const std::string& message) {
  if (H().options.onFailure) {
    H().options.onFailure(message);
    return;
  }
  std::fprintf(stderr, "test harness: %s\n", message.c_str());
  std::abort();
}

// Ends the test process after a failure that leaves no sane way on.
[[noreturn]] void Stop(const std::string& message) {
  std::fprintf(stderr, "test harness: %s\n", message.c_str());
  // Printed and flushed before the callback runs, because _Exit runs no destructors or exit
  // handlers and need not flush open streams. The message is then out whatever the callback does.
  std::fflush(stderr);
  if (H().options.onFailure) H().options.onFailure(message);
  std::_Exit(1);
}

const char* KindName(DialogKind kind) {
  switch (kind) {
    case DialogKind::Message: return "message box";
    case DialogKind::OpenFile: return "open-file dialog";
    case DialogKind::Font: return "font chooser";
    case DialogKind::Color: return "colour chooser";
  }
  return "dialog";
}

// The answer for a dialog now shown, or null (after reporting) when the
// script has none for it.
const DialogAnswer* NextAnswer(DialogKind kind, std::u16string_view title,
                               std::u16string_view text) {
  assert(H().running && "the scripted dialogs answer only while the harness runs");
  // Noted before the match is checked, so that a dialog that fails the test is in the list too.
  H().shown.push_back({kind, std::u16string(title), std::u16string(text)});
  // The answer is copied here because pop_front destroys the queue's own element. A dialog without
  // a match leaves the previous copy as it was.
  static DialogAnswer taken;
  // A mismatch leaves the front answer in place, and later ones are not searched. With a message
  // answer followed by an open-file answer, an open-file dialog shown first fails, and both
  // answers still wait for the next dialogs.
  if (H().answers.empty() || H().answers.front().kind != kind ||
      (!H().answers.front().title.empty() && H().answers.front().title != title)) {
    Fail(std::string("unexpected ") + KindName(kind) + " titled \"" + Utf8(title) + "\": \"" +
         Utf8(text) + "\"");
    return nullptr;
  }
  taken = H().answers.front();
  H().answers.pop_front();
  return &taken;
}

DialogProvider ScriptedDialogs() {
  DialogProvider p;
  p.message = [](std::u16string_view title, std::u16string_view text, MessageButtons buttons) {
    const DialogAnswer* a = NextAnswer(DialogKind::Message, title, text);
    // After a reported failure the program still needs an answer: the one button of an Ok box,
    // otherwise No. The `cancel` flag is not looked at for message boxes, which is why
    // CancelDialog sets No as the message.
    if (a == nullptr) return buttons == MessageButtons::Ok ? MessageAnswer::Ok : MessageAnswer::No;
    return a->message;
  };
  p.openFile = [](std::u16string_view title, std::u16string_view, std::u16string_view filter,
                  std::int32_t) {
    // The filter is noted as the dialog's text, so a test can check it through TakeShownDialogs.
    const DialogAnswer* a = NextAnswer(DialogKind::OpenFile, title, filter);
    return a == nullptr ? std::u16string() : a->path;
  };
  p.chooseFont = [](FontChoice& font) {
    // Choosers are matched with an empty title, so an answer for one must leave its title empty or
    // it cannot match. The face set before the choice is noted as the text.
    const DialogAnswer* a = NextAnswer(DialogKind::Font, u"", font.face);
    if (a == nullptr || a->cancel) return false;
    // The caller's font is written only on acceptance; a cancelled or unexpected chooser leaves it
    // untouched.
    font = a->font;
    return true;
  };
  p.chooseColor = [](std::int32_t color) {
    const DialogAnswer* a = NextAnswer(DialogKind::Color, u"", {});
    (void)color;
    // -1 means no colour was chosen, whether by a scripted cancel or for want of an answer; 0 is a
    // real colour, black.
    return a == nullptr || a->cancel ? -1 : a->color;
  };
  return p;
}

void CheckTime() {
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now() - H().start)
                           .count();
  // Whole milliseconds are compared, and the limit itself still passes: with 240000, the test ends
  // from 240001 on. The check happens when the wait hook is called, so code that does not wait is
  // not interrupted.
  if (elapsed > H().options.timeLimitMs)
    Stop("time limit of " + std::to_string(H().options.timeLimitMs) + " ms exceeded");
}

bool RunNextStep() {
  assert(H().running && "a wait runs script steps only while the harness runs");
  if (H().steps.empty()) Stop("WaitEvent would block, but no script step is left");
  // The step leaves the queue before it runs, because it may add steps or wait itself. A wait
  // inside it then runs the following step, not this one again, and the running function stays
  // alive in the local copy.
  std::function<void()> step = std::move(H().steps.front());
  H().steps.pop_front();
  step();
  return true;
}

// Gives the control's outer widget, the one mouse coordinates are relative to, while InjectKey
// uses `inner`. Null comes back after the failure is reported, and the senders ignore it.
QWidget* ControlWidget(std::int32_t control) {
  detail::ControlRecord* c = detail::FindControl(control);
  if (c == nullptr) {
    Fail("input for control " + std::to_string(control) + ", which does not exist");
    return nullptr;
  }
  return c->widget.get();
}

// The deepest widget under the point and the point in its coordinates.
QWidget* WidgetAt(QWidget* top, QPoint& p) {
  QWidget* child = top->childAt(p);
  if (child == nullptr) return top;
  // The caller's point is changed in place. With a child at (10, 10) of `top`, the point (15, 12)
  // becomes (5, 2); when no child lies there, it stays as it was.
  p = child->mapFrom(top, p);
  return child;
}

// The target is looked up afresh for every event, so if the handler of a press moves or hides a
// widget, the release goes to whatever lies under the point by then.
void SendMouse(QWidget* top, QEvent::Type type, QPoint p, Qt::MouseButton button,
               Qt::MouseButtons buttons, Qt::KeyboardModifiers mods) {
  if (top == nullptr) return;
  QWidget* target = WidgetAt(top, p);
  const QPointF global = target->mapToGlobal(QPointF(p));
  // Qt wants the position three times: in the target, in its window and on the screen. The last
  // two are derived from the target's own point, so the three agree.
  const QPointF scene = target->window()->mapFromGlobal(global);
  if (type == QEvent::MouseButtonPress) {
    // A real press gives the focus to the first widget from the target up
    // that takes it by click; Qt does that only for events from the system.
    for (QWidget* w = target; w != nullptr; w = w->isWindow() ? nullptr : w->parentWidget()) {
      if (w->isEnabled() && (w->focusPolicy() & Qt::ClickFocus)) {
        // Done before the press is sent, so its handler already finds the focus moved.
        w->setFocus(Qt::MouseFocusReason);
        break;
      }
    }
  }
  QMouseEvent e(type, QPointF(p), scene, global, button, buttons, mods);
  QApplication::sendEvent(target, &e);
}

// Takes one button, compared by value; whatever is neither right nor middle counts as left.
Qt::MouseButton QtButton(std::int32_t button) {
  if (button == RightButton) return Qt::RightButton;
  if (button == MiddleButton) return Qt::MiddleButton;
  return Qt::LeftButton;
}

// Takes a set of held buttons, tested bit by bit, so several can be down at once and 0 means none.
Qt::MouseButtons QtButtons(std::int32_t buttons) {
  Qt::MouseButtons b;
  if (buttons & LeftButton) b |= Qt::LeftButton;
  if (buttons & RightButton) b |= Qt::RightButton;
  if (buttons & MiddleButton) b |= Qt::MiddleButton;
  return b;
}

Qt::KeyboardModifiers QtModifiers(std::int32_t mods) {
  Qt::KeyboardModifiers m;
  if (mods & ModifierShift) m |= Qt::ShiftModifier;
  if (mods & ModifierControl) m |= Qt::ControlModifier;
  if (mods & ModifierAlt) m |= Qt::AltModifier;
  return m;
}

// The text a keyboard would give for the key with these modifiers.
QString KeyText(std::int32_t vk, std::int32_t mods) {
  if (vk >= 'A' && vk <= 'Z') {
    // Control turns a letter into its control character: for C, 67 - 65 + 1 = 3. It is tested
    // before Shift, so Control+Shift+C gives 3 as well.
    if (mods & ModifierControl) return QString(QChar(vk - 'A' + 1));
    // Virtual-key codes of letters are the capitals, so without Shift the code is moved to the
    // small letters: C is 67 - 65 + 97 = 99, 'c'.
    return QString(QChar((mods & ModifierShift) ? vk : vk - 'A' + 'a'));
  }
  if (vk >= '0' && vk <= '9') return QString(QChar(vk));
  // These are virtual-key codes, not characters: 46 is the Delete key, whose text is character
  // 127, and not a full stop. Keys not listed, such as the arrows, carry no text.
  switch (vk) {
    case 8: return QStringLiteral("\b");
    case 9: return QStringLiteral("\t");
    case 13: return QStringLiteral("\r");
    case 27: return QString(QChar(27));
    case 32: return QStringLiteral(" ");
    case 46: return QString(QChar(127));
    default: return QString();
  }
}

// The event goes straight to the target, whether or not it has the focus. If the target ignores
// it, Qt offers it to the parents in turn.
void SendKey(QWidget* target, int qtKey, std::int32_t mods, const QString& text) {
  if (target == nullptr) return;
  QKeyEvent press(QEvent::KeyPress, qtKey, QtModifiers(mods), text);
  QApplication::sendEvent(target, &press);
  QKeyEvent release(QEvent::KeyRelease, qtKey, QtModifiers(mods), text);
  QApplication::sendEvent(target, &release);
}

QWidget* FocusTarget(std::int32_t window) {
  detail::WindowRecord* w = detail::FindWindow(window);
  if (w == nullptr) {
    Fail("input for window " + std::to_string(window) + ", which does not exist");
    return nullptr;
  }
  // This is the window's own record of its focus child, which holds even while the window is not
  // the active one. With no such child, the window itself gets the key.
  QWidget* focus = w->widget->focusWidget();
  return focus != nullptr ? focus : w->widget.get();
}

bool KindMatches(ControlKind wanted, ControlKind kind) { return wanted == ControlKind::Any || wanted == kind; }

// The text a control is found by; empty for kinds that show none.
std::u16string FindingText(detail::ControlRecord& c) {
  using K = detail::ControlKind;
  switch (c.kind) {
    case K::Label:
    case K::Button:
    case K::ToggleButton:
    case K::CheckBox:
    case K::Edit:
    case K::ComboBox: return GetControlText(c.id);
    case K::ReportList: {
      // The cast relies on a report list's `inner` being a QTreeWidget; a change of that widget
      // must be followed here.
      const QTreeWidgetItem* header = static_cast<QTreeWidget*>(c.inner)->headerItem();
      return header == nullptr ? std::u16string() : detail::FromQString(header->text(0));
    }
    default: return {};
  }
}

}  // namespace

void StartHarness(HarnessOptions options) {
  // Drops whatever an earlier run left behind. The state must be complete before the callbacks are
  // installed, since they read `running` and the start time.
  H() = HarnessState{};
  H().running = true;
  H().options = std::move(options);
  H().start = std::chrono::steady_clock::now();
  SetDialogProvider(ScriptedDialogs());
  SetDragProvider([](std::u16string_view text) {
    H().dragged = std::u16string(text);
    return true;
  });
  detail::SetWaitHooks({CheckTime, RunNextStep});
}

void StopHarness() {
  // A second stop does nothing, so it may be called both in a test and in its teardown.
  if (!H().running) return;
  // Everything is put back before leftovers are reported, so the failure callback already runs
  // with the harness off. The options stay in place, because Fail still needs the callback.
  detail::SetWaitHooks({});
  ResetDialogProvider();
  SetDragProvider({});
  H().running = false;
  if (!H().answers.empty())
    Fail(std::to_string(H().answers.size()) + " scripted dialog answer(s) were not used");
  if (!H().steps.empty()) Fail(std::to_string(H().steps.size()) + " script step(s) were not run");
  H().answers.clear();
  H().steps.clear();
}

DialogAnswer AnswerMessage(MessageAnswer answer, std::u16string_view title) {
  DialogAnswer a;
  a.kind = DialogKind::Message;
  a.message = answer;
  a.title = std::u16string(title);
  return a;
}

DialogAnswer AnswerOpenFile(std::u16string_view path, std::u16string_view title) {
  DialogAnswer a;
  a.kind = DialogKind::OpenFile;
  a.path = std::u16string(path);
  a.title = std::u16string(title);
  return a;
}

// The title stays empty, as it must for a chooser: ScriptedDialogs matches these with an empty
// title.
DialogAnswer AnswerFont(FontChoice font) {
  DialogAnswer a;
  a.kind = DialogKind::Font;
  a.font = std::move(font);
  return a;
}

DialogAnswer AnswerColor(std::int32_t color) {
  DialogAnswer a;
  a.kind = DialogKind::Color;
  a.color = color;
  return a;
}

// Fits each kind: a message box reads No, an open-file dialog reads the path left empty, and the
// choosers read the `cancel` flag. The empty title accepts any dialog of the kind.
DialogAnswer CancelDialog(DialogKind kind) {
  DialogAnswer a;
  a.kind = kind;
  a.cancel = true;
  a.message = MessageAnswer::No;
  return a;
}

// Replaces the queue instead of adding to it: answers still waiting from an earlier call are
// dropped without a failure. AddScriptStep, by contrast, appends.
void ScriptDialogs(std::vector<DialogAnswer> answers) {
  H().answers.assign(answers.begin(), answers.end());
}

std::vector<ShownDialog> TakeShownDialogs() {
  std::vector<ShownDialog> out;
  // The swap leaves the list empty, so the next call returns only dialogs shown after this one.
  out.swap(H().shown);
  return out;
}

void AddScriptStep(std::function<void()> step) { H().steps.push_back(std::move(step)); }

// Asked from inside a step, this does not count that step, since it was taken off before it ran.
std::size_t ScriptStepsLeft() { return H().steps.size(); }

// Empty when nothing was dragged since the start; otherwise it stays until the next drag or start,
// even after a stop.
std::u16string LastDraggedText() { return H().dragged; }

void InjectMousePress(std::int32_t control, std::int32_t x, std::int32_t y, std::int32_t button,
                      std::int32_t modifiers) {
  SendMouse(ControlWidget(control), QEvent::MouseButtonPress, QPoint(x, y), QtButton(button),
            QtButton(button), QtModifiers(modifiers));
}

void InjectMouseRelease(std::int32_t control, std::int32_t x, std::int32_t y, std::int32_t button,
                        std::int32_t modifiers) {
  // The button that caused the event is named, but the held set is empty, because Qt describes the
  // state after the release. A press, in contrast, includes its own button in the set.
  SendMouse(ControlWidget(control), QEvent::MouseButtonRelease, QPoint(x, y), QtButton(button),
            Qt::NoButton, QtModifiers(modifiers));
}

// Each half finds the control by its number again, so no widget pointer is kept while the handlers
// of the press run.
void InjectClick(std::int32_t control, std::int32_t x, std::int32_t y, std::int32_t button,
                 std::int32_t modifiers) {
  InjectMousePress(control, x, y, button, modifiers);
  InjectMouseRelease(control, x, y, button, modifiers);
}

void InjectDoubleClick(std::int32_t control, std::int32_t x, std::int32_t y) {
  // What Qt delivers for a double click: press, release, double click, release.
  InjectClick(control, x, y);
  SendMouse(ControlWidget(control), QEvent::MouseButtonDblClick, QPoint(x, y), Qt::LeftButton,
            Qt::LeftButton, Qt::NoModifier);
  InjectMouseRelease(control, x, y);
}

void InjectMouseMove(std::int32_t control, std::int32_t x, std::int32_t y, std::int32_t buttons) {
  // A move has no causing button, only held ones. With none held, Qt passes it only to a widget
  // that has mouse tracking on.
  SendMouse(ControlWidget(control), QEvent::MouseMove, QPoint(x, y), Qt::NoButton,
            QtButtons(buttons), Qt::NoModifier);
}

void InjectMouseEnter(std::int32_t control, std::int32_t x, std::int32_t y) {
  QWidget* w = ControlWidget(control);
  if (w == nullptr) return;
  const QPointF local(x, y);
  // Sent to the control's outer widget itself, without the search for a child that presses and
  // moves go through. The positions are those in the control, in its window and on the screen.
  QEnterEvent e(local, w->window()->mapFromGlobal(w->mapToGlobal(local)), w->mapToGlobal(local));
  QApplication::sendEvent(w, &e);
}

void InjectMouseLeave(std::int32_t control) {
  QWidget* w = ControlWidget(control);
  if (w == nullptr) return;
  QEvent e(QEvent::Leave);
  QApplication::sendEvent(w, &e);
}

void InjectWheel(std::int32_t control, std::int32_t x, std::int32_t y, std::int32_t steps) {
  QWidget* w = ControlWidget(control);
  if (w == nullptr) return;
  QPoint p(x, y);
  QWidget* target = WidgetAt(w, p);
  const QPointF global = target->mapToGlobal(QPointF(p));
  // Qt counts a wheel turn in eighths of a degree, 120 for one usual notch. So 2 steps give 240,
  // turned away from the user, and -1 gives -120, towards the user.
  QWheelEvent e(QPointF(p), global, QPoint(), QPoint(0, steps * 120), Qt::NoButton,
                Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(target, &e);
}

void InjectWindowClick(std::int32_t window, std::int32_t x, std::int32_t y, std::int32_t button) {
  detail::WindowRecord* w = detail::FindWindow(window);
  if (w == nullptr) {
    Fail("click on window " + std::to_string(window) + ", which does not exist");
    return;
  }
  // The search starts at the window's inner area, so (0, 0) is that area's corner, and a control
  // lying under the point receives the click.
  SendMouse(w->inner, QEvent::MouseButtonPress, QPoint(x, y), QtButton(button),
            QtButton(button), Qt::NoModifier);
  SendMouse(w->inner, QEvent::MouseButtonRelease, QPoint(x, y), QtButton(button),
            Qt::NoButton, Qt::NoModifier);
}

void InjectKey(std::int32_t control, std::int32_t vk, std::int32_t modifiers) {
  detail::ControlRecord* c = detail::FindControl(control);
  if (c == nullptr) {
    Fail("key for control " + std::to_string(control) + ", which does not exist");
    return;
  }
  // Goes to the inner widget directly, so the control needs no focus and is not given any.
  SendKey(c->inner, detail::QtKeyOfVirtualKey(vk), modifiers, KeyText(vk, modifiers));
}

void InjectKeyToWindow(std::int32_t window, std::int32_t vk, std::int32_t modifiers) {
  SendKey(FocusTarget(window), detail::QtKeyOfVirtualKey(vk), modifiers, KeyText(vk, modifiers));
}

void InjectText(std::int32_t window, std::u16string_view text) {
  // Goes by UTF-16 units, so a character beyond the basic plane arrives as two keys. The focus is
  // asked for again at each one: if a typed character moves it, the rest goes to the new widget.
  // An empty text does not even look the window up.
  for (char16_t c : text) {
    const QChar ch(c);
    int key = 0;
    // Qt's key codes for A to Z, 0 to 9 and space equal their character codes. "aB 7" gives 65, 66
    // with Shift, 32 and 55. Other characters keep key 0 and are carried by the text alone.
    if (ch.isLetter() && ch.toUpper().unicode() >= 'A' && ch.toUpper().unicode() <= 'Z')
      key = ch.toUpper().unicode();
    else if (ch.isDigit() && c < 128)
      key = c;
    else if (c == u' ')
      key = Qt::Key_Space;
    const std::int32_t mods = ch.isUpper() ? ModifierShift : 0;
    SendKey(FocusTarget(window), key, mods, QString(ch));
  }
}

void InjectActivateWindow(std::int32_t window) {
  detail::WindowRecord* w = detail::FindWindow(window);
  if (w == nullptr) {
    Fail("activation of window " + std::to_string(window) + ", which does not exist");
    return;
  }
  w->widget->activateWindow();
  // activateWindow only asks for the activation; handling the pending events here lets it take
  // effect before the test goes on.
  QApplication::processEvents();
}

void InjectCloseRequest(std::int32_t window) {
  detail::WindowRecord* w = detail::FindWindow(window);
  if (w == nullptr) {
    Fail("close request for window " + std::to_string(window) + ", which does not exist");
    return;
  }
  // close() sends the window a close event that its handler can refuse, so the window may still be
  // open afterwards. The outcome is not reported here.
  w->widget->close();
}

void InjectDrop(std::int32_t control, std::int32_t x, std::int32_t y, std::u16string_view text) {
  QWidget* w = ControlWidget(control);
  if (w == nullptr) return;
  QMimeData mime;
  mime.setText(detail::ToQString(text));
  const QPointF p(x, y);
  // Qt delivers moves and drops to a widget that has accepted the enter, so this comes first. The
  // events only point to `mime`, which may live on the stack because each one is handled before
  // sendEvent returns.
  QDragEnterEvent enter(p.toPoint(), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(w, &enter);
  // A control that refuses the text gets no drop, as in a real drag. This is not a failure, so a
  // test must check the effect of the drop itself.
  if (!enter.isAccepted()) return;
  QDragMoveEvent move(p.toPoint(), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(w, &move);
  QDropEvent drop(p, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(w, &drop);
}

std::int32_t FindWindowByTitle(std::u16string_view title) {
  std::int32_t found = 0;
  const QString wanted = detail::ToQString(title);
  // The highest number counts as the newest: of windows 3 and 7 with the same title, 7 is
  // returned, whatever order the container has.
  for (const auto& [id, w] : detail::Gui().windows)
    if (w->widget->windowTitle() == wanted && (found == 0 || id > found)) found = id;
  return found;
}

std::int32_t ReadSurfacePixel(std::int32_t surface, std::int32_t x, std::int32_t y) {
  QImage* image = detail::SurfaceImage(surface);
  // An unknown surface gives -1 just like a point outside, without a failure. The bounds are
  // checked here because QImage::pixel must not be asked outside the picture.
  if (image == nullptr || x < 0 || y < 0 || x >= image->width() || y >= image->height()) return -1;
  return detail::FromQRgb(image->pixel(x, y));
}

std::int32_t ReadWindowPixel(std::int32_t window, std::int32_t x, std::int32_t y) {
  detail::WindowRecord* w = detail::FindWindow(window);
  if (w == nullptr || x < 0 || y < 0 || x >= w->inner->width() || y >= w->inner->height())
    return -1;
  // grab() renders the widget and its children afresh, so windows lying over it do not show. On a
  // scaled display the picture may be larger than one pixel, and its first one is taken.
  const QImage image = w->inner->grab(QRect(x, y, 1, 1)).toImage();
  return image.isNull() ? -1 : detail::FromQRgb(image.pixel(0, 0));
}

std::int32_t FindControlByText(std::int32_t window, ControlType kind, std::u16string_view text) {
  for (const auto& [id, c] : detail::Gui().controls) {  // in number order
    if (window != 0 && c->window != window) continue;
    if (!KindMatches(kind, c->kind)) continue;
    // Tested last, so that text is read only from controls of the right window and kind. An empty
    // `text` skips the test, and so cannot be used to look for a control whose caption is empty.
    if (!text.empty() && FindingText(*c) != text) continue;
    return id;
  }
  return 0;
}

bool ChooseListRow(std::int32_t control, std::int32_t row) {
  detail::ControlRecord* c = detail::FindControl(control);
  if (c == nullptr || (c->kind != detail::ControlKind::ReportList &&
                       c->kind != detail::ControlKind::PlainList)) {
    Fail("choosing row " + std::to_string(row) + " of control " + std::to_string(control) +
         ", which is no list");
    return false;
  }
  // Valid for both kinds let through above; another kind may be added to that check only if its
  // inner widget is an item view.
  auto* view = static_cast<QAbstractItemView*>(c->inner);
  // A negative row or one past the end gives an invalid index, so this one test covers both ends.
  const QModelIndex index = view->model()->index(row, 0);
  if (!index.isValid()) {
    Fail("choosing row " + std::to_string(row) + " of list " + std::to_string(control) +
         ", which has " + std::to_string(view->model()->rowCount()) + " rows");
    return false;
  }
  // Must come before the rectangle is asked for: visualRect is relative to the visible part, and a
  // row scrolled out would give a point outside it.
  view->scrollTo(index);
  QRect rect = view->visualRect(index);
  if (rect.isEmpty()) {
    // Item views put off their layout, so a list just filled may have no rectangle yet. The layout
    // is forced once and the question asked again; a row still empty then, such as a hidden one,
    // is a failure.
    view->doItemsLayout();
    rect = view->visualRect(index);
  }
  if (rect.isEmpty()) {
    Fail("row " + std::to_string(row) + " of list " + std::to_string(control) + " is not shown");
    return false;
  }
  // The rectangle is in viewport coordinates, while InjectClick wants those of the outer widget.
  // With the viewport at (1, 21) below a header, a row centre of (50, 8) becomes (51, 29).
  const QPoint point = view->viewport()->mapTo(c->widget.get(), rect.center());
  InjectClick(control, point.x(), point.y());
  // True says that the click was delivered, not that the selection changed.
  return true;
}

}  // namespace platform::harness
