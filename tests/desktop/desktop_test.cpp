// The designer on a real desktop: an X server (Xvfb) with a window manager
// (openbox), both started here on a free display and ended afterwards. The
// program is started as a person starts it, its windows are found by their
// titles, their frames measured, and it is used through X input (XTest):
// "Kunden" clicked in the chooser, an element dragged from the palette onto
// the form, moved, and the form saved through the save dialog; the stored
// file is read back afterwards. Qt's message boxes are checked for German
// button texts on the same desktop.

#include <gtest/gtest.h>

// The program's own headers before Qt's and X's, whose macros (slots, None)
// would clash with them.
#include "designer/canvas_editing.h"
#include "designer/designer_state.h"
#include "designer/form_rendering.h"
#include "designer/element_types.h"
#include "designer/form_table_columns.h"
#include "designer/property_sheet.h"
#include "grid/grid.h"
#include "grid/grid_data.h"
#include "grid/grid_record.h"
#include "query/statements/open_query.h"
#include "query/statements/query_registration.h"
#include "engine/database.h"
#include "engine/table/database_open.h"
#include "engine/record/field_access.h"
#include "engine/record/recordset.h"
#include "platform/gui/caption.h"
#include "platform/gui/dialogs.h"
#include "platform/gui/events.h"
#include "platform/gui/gui_app.h"
#include "platform/gui/pictures.h"
#include "values/format_value.h"
#include "values/number_text.h"
#include "values/property_string.h"
#include "values/utf8.h"
#include "platform/gui/controls.h"
#include "platform/gui/windows.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QWindow>
#include <QFileDialog>
#include <QFontDialog>
#include <QMessageBox>
#include <QFontInfo>
#include <QTimer>
#include <QTreeWidget>
#include <QHeaderView>

#include <fcntl.h>
#include <X11/Xatom.h>
#include <X11/keysym.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <png.h>
#include <functional>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>


extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// How long a wait on the X server, the window manager or a program may last
// before the test gives up. Every wait ends as soon as what it waits for has
// happened, so the bound only keeps a broken run from hanging; it stands far
// above what any run takes on a busy machine.
constexpr int kPatienceMs = 120000;

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// A child process started with the environment of this one plus `extra`
// ("NAME=value"; "NAME=" removes NAME). Its output goes to `output` when
// given, else to /dev/null.
pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& extra,
            const std::string& output = "", int keepFd = -1) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    bool replaced = false;
    for (const std::string& x : extra)
      if (entry.compare(0, x.find('=') + 1, x, 0, x.find('=') + 1) == 0) replaced = true;
    if (!replaced) env.push_back(entry);
  }
  for (const std::string& x : extra)
    if (x.back() != '=') env.push_back(x);
  const pid_t pid = fork();
  if (pid != 0) return pid;
  const int out = open(output.empty() ? "/dev/null" : output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (out >= 0) {
    dup2(out, 1);
    dup2(out, 2);
  }
  for (int fd = 3; fd < 256; ++fd)
    if (fd != keepFd) close(fd);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  execve(args[0], args.data(), envp.data());
  _exit(127);
}

// The exit code of the child, or nullopt when it has not ended within the time.
std::optional<int> WaitExit(pid_t pid, int timeoutMs) {
  const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    int status = 0;
    const pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (r < 0 || Clock::now() > end) return std::nullopt;
    SleepMs(20);
  }
}

void EndChild(pid_t& pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  if (!WaitExit(pid, 3000)) {
    kill(pid, SIGKILL);
    WaitExit(pid, 3000);
  }
  pid = 0;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string FindProgram(const char* name) {
  for (const char* dir : {"/usr/bin/", "/usr/local/bin/", "/bin/"}) {
    const std::string path = std::string(dir) + name;
    if (access(path.c_str(), X_OK) == 0) return path;
  }
  return "";
}

struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const Rect&) const = default;
};
std::string Show(const Rect& r) {
  return std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.width) + "x" +
         std::to_string(r.height);
}

// The desktop: Xvfb on a display number it chooses itself, openbox on it,
// and one connection of this process for looking and for input.
class Desktop {
 public:
  bool Start(std::string& why) {
    const std::string xvfb = FindProgram("Xvfb");
    const std::string openbox = FindProgram("openbox");
    if (xvfb.empty() || openbox.empty()) {
      why = "Xvfb and openbox are needed (scripts/install-deps.sh installs them)";
      return false;
    }
    int fds[2];
    if (pipe(fds) != 0) return false;
    xvfb_ = Spawn({xvfb, "-displayfd", std::to_string(fds[1]), "-screen", "0", "1600x1000x24",
                   "-nolisten", "tcp", "-noreset"},
                  {}, "", fds[1]);
    close(fds[1]);
    std::string number;
    const auto end = Clock::now() + std::chrono::milliseconds(kPatienceMs);
    while (Clock::now() < end && number.find('\n') == std::string::npos) {
      pollfd p{fds[0], POLLIN, 0};
      if (poll(&p, 1, 200) > 0) {
        char buf[32];
        const ssize_t n = read(fds[0], buf, sizeof buf);
        if (n <= 0) break;
        number.append(buf, static_cast<std::size_t>(n));
      }
    }
    close(fds[0]);
    if (number.find('\n') == std::string::npos) {
      why = "Xvfb did not start";
      return false;
    }
    display_ = ":" + number.substr(0, number.find('\n'));
    // Windows of the program come and go while they are looked at: a request
    // on one that has just gone fails, and the failure is the answer (the
    // default handler would end this process).
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    dpy_ = XOpenDisplay(display_.c_str());
    if (dpy_ == nullptr) {
      why = "cannot connect to " + display_;
      return false;
    }
    root_ = DefaultRootWindow(dpy_);
    openbox_ = Spawn({openbox, "--sm-disable"}, {"DISPLAY=" + display_});
    // The window manager announces itself on the root window before it takes
    // every window that is shown: a window mapped in between is neither
    // shown nor taken later. So a probe window is shown (again, while it is
    // not taken) until the manager has taken it; only then do tests begin.
    const Atom check = XInternAtom(dpy_, "_NET_SUPPORTING_WM_CHECK", False);
    const Atom wmState = XInternAtom(dpy_, "WM_STATE", False);
    const auto until = Clock::now() + std::chrono::milliseconds(kPatienceMs);
    while (Clock::now() < until && !WindowProperty(root_, check, XA_WINDOW).has_value()) SleepMs(50);
    if (!WindowProperty(root_, check, XA_WINDOW).has_value()) {
      why = "openbox did not start";
      return false;
    }
    const Window probe = XCreateSimpleWindow(dpy_, root_, 0, 0, 1, 1, 0, 0, 0);
    bool taken = false;
    while (!taken && Clock::now() < until) {
      XUnmapWindow(dpy_, probe);
      XMapWindow(dpy_, probe);
      XFlush(dpy_);
      for (int i = 0; i < 10 && !taken; ++i) {
        SleepMs(50);
        taken = WindowProperty(probe, wmState, wmState).has_value();
      }
    }
    XDestroyWindow(dpy_, probe);
    XFlush(dpy_);
    if (!taken) why = "openbox takes no window";
    return taken;
  }
  ~Desktop() {
    if (dpy_ != nullptr) XCloseDisplay(dpy_);
    EndChild(openbox_);
    EndChild(xvfb_);
  }

  const std::string& display() const { return display_; }
  Display* dpy() const { return dpy_; }

  std::optional<unsigned long> WindowProperty(Window w, Atom property, Atom type) {
    Atom actual = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(dpy_, w, property, 0, 1, False, type, &actual, &format, &count, &after,
                           &data) != Success || data == nullptr || count == 0) {
      if (data != nullptr) XFree(data);
      return std::nullopt;
    }
    unsigned long value = *reinterpret_cast<unsigned long*>(data);
    XFree(data);
    return value;
  }

  std::string Title(Window w) {
    const Atom name = XInternAtom(dpy_, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(dpy_, "UTF8_STRING", False);
    Atom actual = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string title;
    if (XGetWindowProperty(dpy_, w, name, 0, 1024, False, utf8, &actual, &format, &count, &after,
                           &data) == Success && data != nullptr) {
      title.assign(reinterpret_cast<char*>(data), count);
    }
    if (data != nullptr) XFree(data);
    return title;
  }

  // Every 32-bit value of a list property (atoms, windows).
  std::vector<unsigned long> ListProperty(Window w, const char* name, Atom type) {
    Atom actual = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> values;
    if (XGetWindowProperty(dpy_, w, XInternAtom(dpy_, name, False), 0, 4096, False, type, &actual,
                           &format, &count, &after, &data) == Success && data != nullptr &&
        format == 32) {
      const auto* items = reinterpret_cast<const unsigned long*>(data);
      values.assign(items, items + count);
    }
    if (data != nullptr) XFree(data);
    return values;
  }

  // The actions the manager allows on a client (_NET_WM_ALLOWED_ACTIONS),
  // without their "_NET_WM_ACTION_" prefix.
  std::vector<std::string> AllowedActions(Window w) {
    std::vector<std::string> names;
    for (unsigned long atom : ListProperty(w, "_NET_WM_ALLOWED_ACTIONS", XA_ATOM)) {
      char* name = XGetAtomName(dpy_, static_cast<Atom>(atom));
      if (name == nullptr) continue;
      std::string text = name;
      XFree(name);
      if (text.rfind("_NET_WM_ACTION_", 0) == 0) names.push_back(text.substr(15));
    }
    return names;
  }

  // The place of the client in the manager's stacking order, 0 at the
  // bottom, once the order has stopped changing; -1 when it is not listed.
  std::vector<Window> SettledStacking() {
    auto read = [&] {
      std::vector<Window> order;
      for (unsigned long w : ListProperty(root_, "_NET_CLIENT_LIST_STACKING", XA_WINDOW))
        order.push_back(static_cast<Window>(w));
      return order;
    };
    std::vector<Window> last = read();
    int same = 0;
    const auto end = Clock::now() + std::chrono::seconds(5);
    while (same < 4 && Clock::now() < end) {
      SleepMs(100);
      std::vector<Window> now = read();
      same = now == last ? same + 1 : 0;
      last = std::move(now);
    }
    return last;
  }
  static int PlaceIn(const std::vector<Window>& order, Window w) {
    for (std::size_t i = 0; i < order.size(); ++i)
      if (order[i] == w) return static_cast<int>(i);
    return -1;
  }

  // Waits until the client is no longer mapped.
  bool WaitGone(Window w, int timeoutMs = kPatienceMs) {
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Clock::now() < end) {
      XWindowAttributes a{};
      if (!XGetWindowAttributes(dpy_, w, &a) || a.map_state != IsViewable) return true;
      SleepMs(50);
    }
    return false;
  }

  // The mapped client window with this title (a window the manager manages),
  // of the process `pid` when one is given.
  Window FindClient(const std::string& title, pid_t pid = 0) {
    const Atom pidAtom = XInternAtom(dpy_, "_NET_WM_PID", False);
    const Atom wmState = XInternAtom(dpy_, "WM_STATE", False);
    std::vector<Window> todo{root_};
    while (!todo.empty()) {
      const Window w = todo.back();
      todo.pop_back();
      Window rootOut = 0, parent = 0, *children = nullptr;
      unsigned int n = 0;
      if (!XQueryTree(dpy_, w, &rootOut, &parent, &children, &n)) continue;
      for (unsigned int i = 0; i < n; ++i) todo.push_back(children[i]);
      if (children != nullptr) XFree(children);
      if (w == root_ || !WindowProperty(w, wmState, wmState).has_value()) continue;
      XWindowAttributes a;
      if (XGetWindowAttributes(dpy_, w, &a) && a.map_state == IsViewable && Title(w) == title &&
          (pid == 0 || WindowProperty(w, pidAtom, XA_CARDINAL) == static_cast<unsigned long>(pid)))
        return w;
    }
    return 0;
  }

  Window WaitClient(const std::string& title, int timeoutMs = kPatienceMs, pid_t pid = 0) {
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Clock::now() < end) {
      if (const Window w = FindClient(title, pid)) return w;
      SleepMs(50);
    }
    return 0;
  }

  // The client window on the screen.
  Rect ClientRect(Window w) {
    XWindowAttributes a{};
    XGetWindowAttributes(dpy_, w, &a);
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates(dpy_, w, root_, 0, 0, &x, &y, &child);
    return {x, y, a.width, a.height};
  }
  // The manager's frame around the client: the ancestor that is a child of
  // the root window.
  Rect FrameRect(Window w) {
    for (;;) {
      Window rootOut = 0, parent = 0, *children = nullptr;
      unsigned int n = 0;
      if (!XQueryTree(dpy_, w, &rootOut, &parent, &children, &n)) return {};
      if (children != nullptr) XFree(children);
      if (parent == root_ || parent == 0) break;
      w = parent;
    }
    XWindowAttributes a{};
    XGetWindowAttributes(dpy_, w, &a);
    return {a.x, a.y, a.width + 2 * a.border_width, a.height + 2 * a.border_width};
  }
  // The height of the caption the program draws at the top of a client
  // window that asks the manager for a border without a title bar; 0 for
  // any other window.
  int CaptionOf(Window w) {
    const Atom motif = XInternAtom(dpy_, "_MOTIF_WM_HINTS", False);
    const std::vector<unsigned long> hints = ListProperty(w, "_MOTIF_WM_HINTS", motif);
    constexpr unsigned long Decorations = 2, DecorAll = 1, DecorBorder = 2, DecorTitle = 8;
    const bool own = hints.size() == 5 && (hints[0] & Decorations) != 0 &&
                     (hints[2] & (DecorAll | DecorTitle)) == 0 && (hints[2] & DecorBorder) != 0;
    return own ? platform::detail::CaptionHeight : 0;
  }
  // The window's inner area on the screen: the client window below the
  // program's own caption.
  Rect InnerRect(Window w) {
    Rect r = ClientRect(w);
    const int caption = CaptionOf(w);
    r.y += caption;
    r.height -= caption;
    return r;
  }
  // The frame and the inner area once they have stopped changing (the
  // manager and the program may still be placing the window).
  std::pair<Rect, Rect> SettledRects(Window w) {
    std::pair<Rect, Rect> last{FrameRect(w), InnerRect(w)};
    int same = 0;
    const auto end = Clock::now() + std::chrono::seconds(5);
    while (same < 4 && Clock::now() < end) {
      SleepMs(100);
      const std::pair<Rect, Rect> now{FrameRect(w), InnerRect(w)};
      same = now == last ? same + 1 : 0;
      last = now;
    }
    return last;
  }
  // The same, waiting on for the frame to reach (x, y): right after the
  // window is shown the program places it by its inner area until the
  // window manager has told it the frame's size, and on a busy machine the
  // move to the frame's place can come later than the settling allows.
  std::pair<Rect, Rect> SettledRectsAt(Window w, int x, int y) {
    std::pair<Rect, Rect> last = SettledRects(w);
    const auto end = Clock::now() + std::chrono::milliseconds(kPatienceMs);
    while ((last.first.x != x || last.first.y != y) && Clock::now() < end) last = SettledRects(w);
    return last;
  }

  // Pointer input through XTest, in screen coordinates.
  void MoveTo(int x, int y) {
    XTestFakeMotionEvent(dpy_, -1, x, y, CurrentTime);
    XFlush(dpy_);
    SleepMs(30);
  }
  void Button(bool down) {
    XTestFakeButtonEvent(dpy_, 1, down ? True : False, CurrentTime);
    XFlush(dpy_);
    SleepMs(60);
  }
  // A click on the save dialog's "Speichern" (40, 200, 110 x 40 in the
  // dialog's inner area `dialog`).
  void ClickSaveButton(const Rect& dialog) { Click(dialog.x + 40 + 55, dialog.y + 200 + 20); }
  void Click(int x, int y) {
    MoveTo(x, y);
    Button(true);
    Button(false);
  }
  // Pressed at (x1, y1), moved in small steps, released at (x2, y2).
  void Drag(int x1, int y1, int x2, int y2) {
    MoveTo(x1, y1);
    Button(true);
    for (int i = 1; i <= 12; ++i) MoveTo(x1 + (x2 - x1) * i / 12, y1 + (y2 - y1) * i / 12);
    SleepMs(100);
    Button(false);
    SleepMs(200);
  }

  // Waits until no client holds the pointer (the window manager while it
  // moves a window, the program while it drags): only then does a grab of
  // this connection's own, given back at once, succeed.
  bool WaitPointerFree(int timeoutMs = kPatienceMs) {
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Clock::now() < end) {
      if (XGrabPointer(dpy_, root_, False, 0, GrabModeAsync, GrabModeAsync, 0, 0, CurrentTime) ==
          GrabSuccess) {
        XUngrabPointer(dpy_, CurrentTime);
        XFlush(dpy_);
        return true;
      }
      SleepMs(20);
    }
    return false;
  }

  // Waits until the screen's pixels in `r` differ from `before`.
  bool WaitPixelsChange(const Rect& r, const std::vector<unsigned long>& before,
                        int timeoutMs = kPatienceMs) {
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Clock::now() < end) {
      if (Pixels(r.x, r.y, r.width, r.height) != before) return true;
      SleepMs(20);
    }
    return false;
  }

  // Drags the client `w` by its caption: pressed at (x, y), moved in small
  // steps and released at (x + dx, y + dy). The program moves the window
  // itself while the button is held, so the release waits until the frame
  // stands where the way leads, the last motion given again while it does
  // not (on a busy machine the program may take the motions late); the drag
  // ends once the pointer is free. Empty when the frame came to within
  // `slack` pixels of its place in each direction, else what failed.
  std::string DragWindow(Window w, int x, int y, int dx, int dy, int slack = 0) {
    const Rect start = FrameRect(w);
    MoveTo(x, y);
    Button(true);
    for (int i = 1; i <= 12; ++i) MoveTo(x + dx * i / 12, y + dy * i / 12);
    auto followed = [&] {
      const Rect now = FrameRect(w);
      return now.x == start.x + dx && now.y == start.y + dy;
    };
    const auto end = Clock::now() + std::chrono::milliseconds(kPatienceMs);
    while (!followed() && Clock::now() < end) {
      MoveTo(x + dx + 1, y + dy);
      MoveTo(x + dx, y + dy);
      SleepMs(100);
    }
    Button(false);
    if (!WaitPointerFree()) return "the pointer was kept after the release";
    const Rect now = SettledRects(w).first;
    if (std::abs(now.x - start.x - dx) > slack || std::abs(now.y - start.y - dy) > slack)
      return "the frame did not follow the pointer from " + Show(start) + ": " + Show(now);
    return "";
  }

  // A click whose press and release reach the server together, as
  // `xdotool click` and a touchpad's tap make it.
  void QuickClick(int x, int y) {
    MoveTo(x, y);
    XTestFakeButtonEvent(dpy_, 1, True, CurrentTime);
    XTestFakeButtonEvent(dpy_, 1, False, CurrentTime);
    XFlush(dpy_);
  }

  // A key pressed and released (an X key symbol, with Shift when asked).
  void Key(KeySym symbol, bool shift = false) {
    const KeyCode shiftCode = XKeysymToKeycode(dpy_, XK_Shift_L);
    const KeyCode code = XKeysymToKeycode(dpy_, symbol);
    if (shift) XTestFakeKeyEvent(dpy_, shiftCode, True, CurrentTime);
    XTestFakeKeyEvent(dpy_, code, True, CurrentTime);
    XTestFakeKeyEvent(dpy_, code, False, CurrentTime);
    if (shift) XTestFakeKeyEvent(dpy_, shiftCode, False, CurrentTime);
    XFlush(dpy_);
    SleepMs(30);
  }

  // The window the client is transient for (its owner), 0 when none.
  Window TransientFor(Window w) {
    Window owner = 0;
    return XGetTransientForHint(dpy_, w, &owner) ? owner : 0;
  }

  // The window manager's close request (what the close box sends).
  void RequestClose(Window w) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(dpy_, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy_, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(dpy_, w, False, NoEventMask, &e);
    XFlush(dpy_);
  }

  // The screen's pixels (0xRRGGBB) in a rectangle, row by row; empty when
  // it cannot be read.
  std::vector<unsigned long> Pixels(int x, int y, int width, int height) {
    std::vector<unsigned long> pixels;
    XImage* image = XGetImage(dpy_, root_, x, y, static_cast<unsigned>(width),
                              static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (image == nullptr) return pixels;
    for (int row = 0; row < height; ++row)
      for (int col = 0; col < width; ++col) pixels.push_back(XGetPixel(image, col, row) & 0xFFFFFF);
    XDestroyImage(image);
    return pixels;
  }

  // The whole screen as a PNG file.
  bool Screenshot(const std::string& path) {
    XWindowAttributes a{};
    XGetWindowAttributes(dpy_, root_, &a);
    XImage* image = XGetImage(dpy_, root_, 0, 0, static_cast<unsigned>(a.width),
                              static_cast<unsigned>(a.height), AllPlanes, ZPixmap);
    if (image == nullptr) return false;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    bool ok = f != nullptr && png != nullptr && info != nullptr && setjmp(png_jmpbuf(png)) == 0;
    if (ok) {
      png_init_io(png, f);
      png_set_IHDR(png, info, static_cast<png_uint_32>(a.width), static_cast<png_uint_32>(a.height),
                   8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                   PNG_FILTER_TYPE_DEFAULT);
      png_write_info(png, info);
      std::vector<png_byte> row(static_cast<std::size_t>(a.width) * 3);
      for (int y = 0; y < a.height; ++y) {
        for (int x = 0; x < a.width; ++x) {
          const unsigned long p = XGetPixel(image, x, y);
          row[static_cast<std::size_t>(x) * 3] = static_cast<png_byte>((p >> 16) & 255);
          row[static_cast<std::size_t>(x) * 3 + 1] = static_cast<png_byte>((p >> 8) & 255);
          row[static_cast<std::size_t>(x) * 3 + 2] = static_cast<png_byte>(p & 255);
        }
        png_write_row(png, row.data());
      }
      png_write_end(png, nullptr);
    }
    if (png != nullptr) png_destroy_write_struct(&png, &info);
    if (f != nullptr) std::fclose(f);
    XDestroyImage(image);
    return ok;
  }

 private:
  std::string display_;
  Display* dpy_ = nullptr;
  Window root_ = 0;
  pid_t xvfb_ = 0;
  pid_t openbox_ = 0;
};

std::unique_ptr<Desktop>& TheDesktop() {
  static std::unique_ptr<Desktop> desktop;
  return desktop;
}

class DesktopTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto desktop = std::make_unique<Desktop>();
    std::string why;
    if (desktop->Start(why)) TheDesktop() = std::move(desktop);
    else StartError() = why;
  }
  static void TearDownTestSuite() { TheDesktop().reset(); }
  static std::string& StartError() {
    static std::string text;
    return text;
  }
  void SetUp() override {
    ASSERT_NE(TheDesktop(), nullptr) << StartError();
    folder = std::filesystem::path(VARNIO_TEST_BINARY_DIR) /
             (std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "_" +
              std::to_string(getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
  }
  void TearDown() override {
    if (!HasFailure()) std::filesystem::remove_all(folder);
  }
  Desktop& desktop() { return *TheDesktop(); }

  // Two designers on the form "Kunden" of `db`, each with its windows shown;
  // the second starts first, so that the first one's windows, opened later,
  // lie on top where an element is dragged. Both end with the struct.
  struct TwoDesigners {
    std::string log1, log2;
    pid_t first = 0, second = 0;
    Window form1 = 0, palette1 = 0, form2 = 0, palette2 = 0;
    ~TwoDesigners() {
      EndChild(first);
      EndChild(second);
    }
  };
  void StartTwoDesigners(const std::string& db, TwoDesigners& two);
  // A search field dragged from the first row of `palette` onto `form` at
  // (250, 160) of its inner area: the area it lands in, with that area's
  // pixels before the drag.
  struct DraggedField {
    Rect area;
    std::vector<unsigned long> before;
  };
  DraggedField DragSearchField(Window form, Window palette, int headerAndHalfRow) {
    Desktop& d = desktop();
    const Rect formClient = d.SettledRects(form).second;
    const Rect paletteClient = d.SettledRects(palette).second;
    DraggedField dragged{{formClient.x + 240, formClient.y + 150, 110, 60}, {}};
    dragged.before = d.Pixels(dragged.area.x, dragged.area.y, dragged.area.width, dragged.area.height);
    d.Drag(paletteClient.x + 40, paletteClient.y + headerAndHalfRow, formClient.x + 250, formClient.y + 160);
    return dragged;
  }

  std::filesystem::path folder;
};

// What a stored form holds: its attributes and those of its elements in order.
struct StoredForm {
  std::u16string attributes;
  std::vector<std::pair<std::int32_t, std::u16string>> elements;  // type, attributes
};
StoredForm ReadForm(const std::string& path, std::u16string_view name) {
  StoredForm form;
  std::unique_ptr<Database> db = OpenDatabase(FromUtf8(path), 0, 1);
  if (db == nullptr) return form;
  std::int64_t id = -1;
  if (Recordset* rs = OpenQuery(*db, SysFormsName, u"", 0, 0)) {
    for (MoveFirst(rs); rs->endFlag == 0 && rs->cursor != 0; MoveNext(*rs)) {
      FieldValue v;
      if (GetFieldValueByName(*rs, u"NAME", v) != name) continue;
      form.attributes = GetFieldValueByName(*rs, u"ATTRIBUTES", v);
      const std::u16string text = GetFieldValueByName(*rs, u"ID", v);
      id = ParseIntegerText(FormatValue(v, text, u""));
      break;
    }
    CloseRecordset(rs);
  }
  if (Recordset* rs = OpenQuery(*db, SysFormElementsName, u"", 0, 0)) {
    for (MoveFirst(rs); rs->endFlag == 0 && rs->cursor != 0; MoveNext(*rs)) {
      FieldValue v;
      std::u16string text = GetFieldValueByName(*rs, u"FORMID", v);
      if (ParseIntegerText(FormatValue(v, text, u"")) != id) continue;
      text = GetFieldValueByName(*rs, u"TYP", v);
      const auto typ = static_cast<std::int32_t>(ParseIntegerText(FormatValue(v, text, u"")));
      form.elements.emplace_back(typ, GetFieldValueByName(*rs, u"ATTRIBUTES", v));
    }
    CloseRecordset(rs);
  }
  CloseDatabase(std::move(db), 1);
  return form;
}

std::int32_t Number(std::u16string_view attributes, std::u16string_view key) {
  return static_cast<std::int32_t>(ParseIntegerText(GetProperty(attributes, key)));
}

// Where a report list's first row and its header end, measured on this
// desktop with a list made as the windowing layer makes one.
int FirstRowMiddle(const std::string& display) {
  setenv("DISPLAY", display.c_str(), 1);
  setenv("QT_QPA_PLATFORM", "xcb", 1);
  if (!platform::InitGui()) return 0;
  const std::int32_t window = platform::OpenWindow(platform::AnyId, 0, 0, 200, 200, u"Messen", 0);
  const std::int32_t list = platform::CreateReportList(platform::AnyId, window, 0, 0, 200, 200, u"Formular", 200);
  platform::AddItem(list, -1, u"Kunden");
  int middle = 0;
  for (QWidget* w : QApplication::allWidgets())
    if (auto* tree = qobject_cast<QTreeWidget*>(w)) {
      QApplication::processEvents();
      const QRect row = tree->visualItemRect(tree->topLevelItem(0));
      middle = tree->viewport()->mapTo(tree, row.center()).y();
    }
  platform::CloseWindow(window);
  platform::ShutdownGui();
  return middle;
}

// The program's environment on the desktop. In a sanitizer build the leak
// check at its end leaves out the X and Qt libraries' own allocations.
std::vector<std::string> ProgramEnvironment(const std::string& display,
                                            const std::filesystem::path& folder) {
  const std::string suppressions = (folder / "lsan.txt").string();
  std::ofstream(suppressions) << "leak:libQt6\nleak:libX11\nleak:libxcb\nleak:libxkbcommon\n"
                                 "leak:libfontconfig\nleak:libglib\nleak:libdbus\n";
  return {"DISPLAY=" + display, "QT_QPA_PLATFORM=xcb", "LSAN_OPTIONS=suppressions=" + suppressions};
}

// What a window's style names: its boxes and whether it is sizeable.
struct Style {
  bool close = false;
  bool minimize = false;
  bool maximize = false;
  bool sizeable = false;
};

// Where a client window's caption differs from what the style names; empty
// when it shows exactly those boxes (see ExpectBoxes).
std::string CaptionMismatch(Desktop& d, Window w, const Style& style) {
  using platform::detail::CaptionBoxGap;
  using platform::detail::CaptionBoxSize;
  using platform::detail::CaptionHeight;
  const Rect client = d.ClientRect(w);
  std::vector<Rect> boxes;  // in the caption, right to left
  auto add = [&](bool named) {
    if (!named) return;
    const int right = client.width - CaptionBoxGap -
                      static_cast<int>(boxes.size()) * (CaptionBoxSize + CaptionBoxGap);
    boxes.push_back({right - CaptionBoxSize, (CaptionHeight - CaptionBoxSize) / 2, CaptionBoxSize,
                     CaptionBoxSize});
  };
  add(style.close);
  add(style.maximize);
  add(style.minimize);
  const int left = client.width - 3 * (CaptionBoxSize + CaptionBoxGap) - CaptionBoxGap;
  if (left <= 0) return "the client is too narrow for a caption: " + Show(client);
  const int width = client.width - left;
  const std::vector<unsigned long> pixels = d.Pixels(client.x + left, client.y, width, CaptionHeight + 1);
  if (pixels.size() != static_cast<std::size_t>(width * (CaptionHeight + 1))) return "no pixels";
  auto at = [&](int x, int y) { return pixels[static_cast<std::size_t>(y * width + x - left)]; };
  const unsigned long background = at(client.width - 1, 0);
  int wrong = 0;
  std::string first;
  for (int y = 0; y < CaptionHeight; ++y)
    for (int x = left; x < client.width; ++x) {
      bool inBox = false;
      for (const Rect& b : boxes)
        inBox = inBox || (x >= b.x && x < b.x + b.width && y >= b.y && y < b.y + b.height);
      if ((at(x, y) != background) != inBox && wrong++ == 0)
        first = std::to_string(x) + "," + std::to_string(y) + (inBox ? " in a box" : " outside the boxes");
    }
  if (wrong > 0)
    return std::to_string(boxes.size()) + " boxes expected; " + std::to_string(wrong) +
           " wrong pixels, the first at " + first;
  if (at(client.width - 1, CaptionHeight) == background) return "the caption is taller";
  return "";
}

// The boxes a window shows, checked against its style.
//
// Openbox draws no title bar and so no boxes for a window that asks it for a
// border alone, and the program draws its own caption instead. Openbox
// cannot be asked for a title bar without a close box (it lets the Motif
// hints take away only resizing and moving), so the close and minimise
// actions it lists stay in _NET_WM_ALLOWED_ACTIONS whatever the window asks
// (they are its menu's and keys', not boxes); of its actions moving,
// resizing and maximising are checked, the last two only on a sizeable
// window.
//
// The caption's boxes are read from the screen: at its right end, right to
// left close, maximise and minimise, leaving out those the style does not
// name. Every pixel of a box the style names differs from the caption's
// background, every other pixel of that end equals it; the inner area
// starts right below the caption. `pump`, when given, runs while the check
// waits for the caption (to let a window of this process draw it).
void ExpectBoxes(Desktop& d, Window w, const Style& style, const std::function<void()>& pump = {}) {
  const Atom motif = XInternAtom(d.dpy(), "_MOTIF_WM_HINTS", False);
  const std::vector<unsigned long> hints = d.ListProperty(w, "_MOTIF_WM_HINTS", motif);
  ASSERT_EQ(hints.size(), 5u);
  constexpr unsigned long Functions = 1, Decorations = 2;
  constexpr unsigned long FuncAll = 1, FuncResize = 2, FuncMove = 4, FuncMinimize = 8, FuncMaximize = 16,
                          FuncClose = 32;
  constexpr unsigned long DecorBorder = 2;
  EXPECT_EQ(hints[0] & (Functions | Decorations), Functions | Decorations);
  EXPECT_EQ(hints[1], FuncMove | (style.close ? FuncClose : 0) | (style.sizeable ? FuncResize : 0) |
                          (style.minimize ? FuncMinimize : 0) | (style.maximize ? FuncMaximize : 0))
      << "functions " << hints[1];
  EXPECT_EQ(hints[1] & FuncAll, 0u);
  EXPECT_EQ(hints[2], DecorBorder) << "decorations " << hints[2];

  // Openbox's frame: a border of the same width on every side, no title bar.
  const std::vector<unsigned long> extents = d.ListProperty(w, "_NET_FRAME_EXTENTS", XA_CARDINAL);
  ASSERT_EQ(extents.size(), 4u);
  EXPECT_EQ(extents[2], extents[0]) << "top " << extents[2] << ", left " << extents[0];
  EXPECT_EQ(extents[3], extents[0]) << "bottom " << extents[3] << ", left " << extents[0];

  const std::vector<std::string> actions = d.AllowedActions(w);
  std::string all;
  for (const std::string& a : actions) all += a + " ";
  auto has = [&](const char* name) {
    return std::find(actions.begin(), actions.end(), name) != actions.end();
  };
  EXPECT_TRUE(has("MOVE")) << all;
  EXPECT_EQ(has("RESIZE"), style.sizeable) << all;
  if (!style.sizeable) {
    EXPECT_FALSE(has("MAXIMIZE_HORZ")) << all;
    EXPECT_FALSE(has("MAXIMIZE_VERT")) << all;
  }

  ASSERT_EQ(d.CaptionOf(w), platform::detail::CaptionHeight);
  // The caption may still be on its way to the screen; the bound is the
  // generous one of the other waits here, for a busy machine.
  const auto until = Clock::now() + std::chrono::milliseconds(kPatienceMs);
  std::string mismatch = CaptionMismatch(d, w, style);
  while (!mismatch.empty() && Clock::now() < until) {
    if (pump) pump();
    SleepMs(20);
    mismatch = CaptionMismatch(d, w, style);
  }
  EXPECT_EQ(mismatch, "");
}

TEST_F(DesktopTest, without_a_display_the_program_says_so_and_ends_with_1) {
  const std::string log = (folder / "out.txt").string();
  for (const char* display : {"DISPLAY=", "DISPLAY=:4321"}) {
    SCOPED_TRACE(display);
    const pid_t pid = Spawn({VARNIO_PROGRAM, "a.dbs", "*"}, {display, "QT_QPA_PLATFORM=", "WAYLAND_DISPLAY="}, log);
    const std::optional<int> code = WaitExit(pid, kPatienceMs);
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(*code, 1);
    const std::string out = ReadFile(log);
    EXPECT_NE(out.find("keine Anzeige"), std::string::npos) << out;
    EXPECT_EQ(out.find("Programmfehler"), std::string::npos) << out;
  }
}

TEST_F(DesktopTest, windows_stand_where_they_belong_and_a_drop_and_move_through_x_input_are_saved) {
  const std::string db = (folder / "Beispiel.dbs").string();
  const pid_t made = Spawn({VARNIO_SAMPLE_TOOL, db}, {});
  ASSERT_EQ(WaitExit(made, kPatienceMs), std::optional<int>(0));
  const StoredForm before = ReadForm(db, u"Kunden");
  ASSERT_FALSE(before.elements.empty());

  Desktop& d = desktop();
  const std::string log = (folder / "varnio.txt").string();
  pid_t program = Spawn({VARNIO_PROGRAM, db}, ProgramEnvironment(d.display(), folder), log);
  struct Ender {
    pid_t& pid;
    ~Ender() { EndChild(pid); }
  } ender{program};

  // The chooser.
  const Window chooser = d.WaitClient("Bitte Formular auswählen");
  ASSERT_NE(chooser, 0u) << ReadFile(log);
  const auto [chooserFrame, chooserClient] = d.SettledRectsAt(chooser, 200, 200);
  EXPECT_EQ(chooserFrame.x, 200) << Show(chooserFrame);
  EXPECT_EQ(chooserFrame.y, 200) << Show(chooserFrame);
  EXPECT_EQ(chooserClient.width, 500);
  EXPECT_EQ(chooserClient.height, 700);
  {
    SCOPED_TRACE("chooser: close box, not sizeable");
    ExpectBoxes(d, chooser, Style{.close = true});
  }

  // "Kunden" is the first stored form: its row is the first of the list at
  // (10, 50) of the chooser, right below the list's header.
  const int headerAndHalfRow = FirstRowMiddle(d.display());
  ASSERT_GT(headerAndHalfRow, 5);
  d.Click(chooserClient.x + 60, chooserClient.y + 50 + headerAndHalfRow);
  d.Click(chooserClient.x + 10 + 30, chooserClient.y + 650 + 15);  // "OK"

  // The five windows, the form window titled by the form's caption.
  struct Expected {
    const char* title;
    int x, y, width, height;
    bool closeBox, sizeable;
  };
  const Expected expected[] = {
      {"Kunden", 0, 0, Number(before.attributes, u"W"), Number(before.attributes, u"H"), true, true},
      {"Alle Elemente", 1000, 100, 200, 400, false, false},
      {"Elemente", 900, 0, 140, 300, false, true},
      {"DEFAULTS", 900, 850, 500, 50, false, true},
      {"ATTRIBUTE", 900, 300, 500, 400, false, true}};
  std::vector<Window> windows;
  for (const Expected& e : expected) {
    const Window w = d.WaitClient(e.title);
    ASSERT_NE(w, 0u) << e.title << "\n" << ReadFile(log);
    windows.push_back(w);
  }
  SleepMs(300);
  std::vector<Rect> clients;
  for (std::size_t i = 0; i < windows.size(); ++i) {
    const Expected& e = expected[i];
    SCOPED_TRACE(e.title);
    const auto [frame, client] = d.SettledRectsAt(windows[i], e.x, e.y);
    EXPECT_EQ(frame.x, e.x) << "frame " << Show(frame) << ", client " << Show(client);
    EXPECT_EQ(frame.y, e.y) << "frame " << Show(frame) << ", client " << Show(client);
    EXPECT_EQ(client.width, e.width);
    EXPECT_EQ(client.height, e.height);
    // The title bar is on the screen, so the window can be moved and closed.
    EXPECT_GT(client.y, frame.y);
    EXPECT_GE(frame.y, 0);
    ExpectBoxes(d, windows[i], Style{.close = e.closeBox, .sizeable = e.sizeable});
    clients.push_back(client);
  }
  if (const char* shot = std::getenv("VARNIO_DESKTOP_SCREENSHOT")) {
    EXPECT_TRUE(d.Screenshot(shot));
  }

  // Drag the palette's first type ("Suchfeld", 90 x 40) onto the form, then
  // move it by (+30, +20).
  // Each drag goes on once its outcome is on the form and the program has
  // let the pointer go: a press that came while the program's drag still
  // held the pointer would go to the drag, not to the form.
  const Rect form = clients[0];
  const Rect palette = clients[2];
  const Rect dropArea{form.x + 240, form.y + 150, 140, 70};  // the element and its handles, before and after the move
  std::vector<unsigned long> shown = d.Pixels(dropArea.x, dropArea.y, dropArea.width, dropArea.height);
  d.Drag(palette.x + 40, palette.y + headerAndHalfRow, form.x + 250, form.y + 160);
  ASSERT_TRUE(d.WaitPixelsChange(dropArea, shown)) << "nothing was dropped on the form";
  ASSERT_TRUE(d.WaitPointerFree());
  shown = d.Pixels(dropArea.x, dropArea.y, dropArea.width, dropArea.height);
  d.Drag(form.x + 250 + 40, form.y + 160 + 15, form.x + 250 + 40 + 30, form.y + 160 + 15 + 20);
  ASSERT_TRUE(d.WaitPixelsChange(dropArea, shown)) << "the element was not moved on the form";

  // Dragging a caption moves its window: the element list by (+40, +30).
  {
    const Rect listFrame = d.SettledRects(windows[1]).first;
    const Rect list = clients[1];
    const int captionY = list.y - platform::detail::CaptionHeight / 2;
    // Pressed right of the middle, which the palette does not cover.
    EXPECT_EQ(d.DragWindow(windows[1], list.x + 130, captionY, 40, 30), "");
    const Rect moved = d.SettledRectsAt(windows[1], listFrame.x + 40, listFrame.y + 30).first;
    EXPECT_EQ(moved.x, listFrame.x + 40) << Show(moved);
    EXPECT_EQ(moved.y, listFrame.y + 30) << Show(moved);
  }

  // Close the form window by its caption's close box; the save dialog
  // ("Speichern als", 440 x 270, centred) saves under the form's name.
  {
    using platform::detail::CaptionBoxGap;
    using platform::detail::CaptionBoxSize;
    using platform::detail::CaptionHeight;
    d.Click(form.x + form.width - CaptionBoxGap - CaptionBoxSize / 2, form.y - CaptionHeight / 2);
  }
  const Window save = d.WaitClient("Speichern als");
  ASSERT_NE(save, 0u) << ReadFile(log);
  const auto [saveFrame, saveClient] = d.SettledRects(save);
  EXPECT_EQ(saveClient.width, 440);
  EXPECT_EQ(saveClient.height, 270);
  {
    SCOPED_TRACE("save dialog: title bar without close box, not sizeable");
    ExpectBoxes(d, save, Style{});
  }
  d.ClickSaveButton(saveClient);
  const std::optional<int> code = WaitExit(program, kPatienceMs);
  ASSERT_TRUE(code.has_value()) << ReadFile(log);
  program = 0;
  EXPECT_EQ(*code, 0) << ReadFile(log);

  const StoredForm after = ReadForm(db, u"Kunden");
  ASSERT_EQ(after.elements.size(), before.elements.size() + 1);
  const auto& [typ, attributes] = after.elements.back();
  EXPECT_EQ(typ, 14);
  EXPECT_EQ(Number(attributes, u"X"), 280) << ToUtf8(attributes);
  EXPECT_EQ(Number(attributes, u"Y"), 180) << ToUtf8(attributes);
  EXPECT_EQ(Number(attributes, u"W"), 90);
  EXPECT_EQ(Number(attributes, u"H"), 40);
}

// A place on the caption of `client` that is neither on one of its boxes
// nor under any of the `others` frames; (0, 0) when there is none.
std::pair<int, int> FreeCaptionPoint(const Rect& client, const std::vector<Rect>& others) {
  using platform::detail::CaptionBoxGap;
  using platform::detail::CaptionBoxSize;
  using platform::detail::CaptionHeight;
  const int y = client.y + CaptionHeight / 2;
  const int last = client.x + client.width - 3 * (CaptionBoxSize + CaptionBoxGap) - 10;
  for (int x = client.x + 10; x <= last; x += 10) {
    bool covered = false;
    for (const Rect& o : others)
      covered = covered || (x >= o.x - 2 && x < o.x + o.width + 2 && y >= o.y - 2 && y < o.y + o.height + 2);
    if (!covered) return {x, y};
  }
  return {0, 0};
}

// A quick click on a caption (press and release in one X event pair, as
// `xdotool click` and a touchpad's tap make it) followed by a pointer move
// leaves the window where it was and the pointer free: the chooser's, then
// each of the designer's five windows'. Then the form window, dragged by the
// middle of its caption 50 pixels down, moves by the drag.
TEST_F(DesktopTest, a_quick_click_on_a_caption_moves_no_window_and_the_form_window_moves_by_its_drag) {
  const std::string db = (folder / "Beispiel.dbs").string();
  ASSERT_EQ(WaitExit(Spawn({VARNIO_SAMPLE_TOOL, db}, {}), kPatienceMs), std::optional<int>(0));
  Desktop& d = desktop();
  const int headerAndHalfRow = FirstRowMiddle(d.display());
  ASSERT_GT(headerAndHalfRow, 5);
  const std::string log = (folder / "varnio.txt").string();
  pid_t program = Spawn({VARNIO_PROGRAM, db}, ProgramEnvironment(d.display(), folder), log);
  struct Ender {
    pid_t& pid;
    ~Ender() { EndChild(pid); }
  } ender{program};

  // Clicked quickly at (x, y) on the caption of `w`, then the pointer goes
  // 60 right and 40 down in steps, as a hand goes on after a click.
  auto quickClickStays = [&](Window w, int x, int y) {
    const Rect before = d.SettledRects(w).first;
    d.QuickClick(x, y);
    SleepMs(300);
    for (int i = 1; i <= 8; ++i) d.MoveTo(x + 60 * i / 8, y + 40 * i / 8);
    EXPECT_TRUE(d.WaitPointerFree(3000)) << "the pointer is held after the click";
    const Rect after = d.SettledRects(w).first;
    EXPECT_EQ(after, before) << "before " << Show(before) << ", after " << Show(after);
  };

  const Window chooser = d.WaitClient("Bitte Formular auswählen", kPatienceMs, program);
  ASSERT_NE(chooser, 0u) << ReadFile(log);
  const Rect chooserClient = d.SettledRectsAt(chooser, 200, 200).second;  // below the caption
  {
    SCOPED_TRACE("chooser");
    quickClickStays(chooser, chooserClient.x + 150, chooserClient.y - platform::detail::CaptionHeight / 2);
  }
  // The chooser stands where it stood: "Kunden" and "OK" are clicked there.
  d.Click(chooserClient.x + 60, chooserClient.y + 50 + headerAndHalfRow);
  d.Click(chooserClient.x + 10 + 30, chooserClient.y + 650 + 15);

  const char* const titles[] = {"Kunden", "Alle Elemente", "Elemente", "DEFAULTS", "ATTRIBUTE"};
  std::vector<Window> windows;
  for (const char* title : titles) {
    const Window w = d.WaitClient(title, kPatienceMs, program);
    ASSERT_NE(w, 0u) << title << "\n" << ReadFile(log);
    windows.push_back(w);
  }
  ASSERT_EQ(d.SettledRectsAt(windows[0], 0, 0).first.x, 0);
  std::vector<Rect> frames;
  for (Window w : windows) frames.push_back(d.SettledRects(w).first);
  for (std::size_t i = 0; i < windows.size(); ++i) {
    SCOPED_TRACE(titles[i]);
    std::vector<Rect> others;
    for (std::size_t j = 0; j < frames.size(); ++j)
      if (j != i) others.push_back(frames[j]);
    const auto [x, y] = FreeCaptionPoint(d.ClientRect(windows[i]), others);
    ASSERT_NE(x, 0) << "no free place on the caption";
    quickClickStays(windows[i], x, y);
  }

  // The form window's caption, pressed in its middle and dragged 50 down.
  const Rect formClient = d.ClientRect(windows[0]);
  const Rect formFrame = d.SettledRects(windows[0]).first;
  EXPECT_EQ(d.DragWindow(windows[0], formClient.x + formClient.width / 2,
                         formClient.y + platform::detail::CaptionHeight / 2, 0, 50, 2),
            "");
  const Rect moved = d.SettledRects(windows[0]).first;
  EXPECT_NEAR(moved.x, formFrame.x, 2) << Show(moved);
  EXPECT_NEAR(moved.y, formFrame.y + 50, 2) << Show(moved);
  // And it stays there when the pointer moves on.
  d.MoveTo(formClient.x + 300, formClient.y + 300);
  EXPECT_EQ(d.SettledRects(windows[0]).first, moved);
}

// A new form closed without a name: "Speichern" is refused with a message,
// the dialog stays, nothing is written; and the dialog stays above the
// designer's windows when the form window or the property sheet is clicked.
TEST_F(DesktopTest, a_form_without_a_name_is_not_saved_and_the_save_dialog_stays_on_top) {
  const std::string db = (folder / "Beispiel.dbs").string();
  ASSERT_EQ(WaitExit(Spawn({VARNIO_SAMPLE_TOOL, db}, {}), kPatienceMs), std::optional<int>(0));

  Desktop& d = desktop();
  const std::string log = (folder / "varnio.txt").string();
  pid_t program = Spawn({VARNIO_PROGRAM, db, "*"}, ProgramEnvironment(d.display(), folder), log);
  struct Ender {
    pid_t& pid;
    ~Ender() { EndChild(pid); }
  } ender{program};

  const Window form = d.WaitClient("FORM", kPatienceMs, program);
  const Window sheet = d.WaitClient("ATTRIBUTE", kPatienceMs, program);
  ASSERT_NE(form, 0u) << ReadFile(log);
  ASSERT_NE(sheet, 0u) << ReadFile(log);
  const Rect formClient = d.SettledRects(form).second;
  const Rect sheetClient = d.SettledRects(sheet).second;
  d.RequestClose(form);
  const Window save = d.WaitClient("Neu Speichern", kPatienceMs, program);
  ASSERT_NE(save, 0u) << ReadFile(log);
  const Rect saveClient = d.SettledRects(save).second;
  const std::string bytes = ReadFile(db);
  ASSERT_FALSE(bytes.empty());

  // 1: no name typed, "Speichern".
  d.ClickSaveButton(saveClient);
  const Window refusal = d.WaitClient("Achtung", kPatienceMs, program);
  ASSERT_NE(refusal, 0u) << ReadFile(log);
  {
    const std::vector<Window> order = d.SettledStacking();
    EXPECT_GT(Desktop::PlaceIn(order, refusal), Desktop::PlaceIn(order, save));
  }
  d.RequestClose(refusal);  // the message's only button
  ASSERT_TRUE(d.WaitGone(refusal));
  EXPECT_EQ(d.FindClient("Neu Speichern", program), save);
  EXPECT_TRUE(ReadFile(db) == bytes) << "the file changed";

  // 2: a click on the form window, then one on the property sheet, each
  // where the dialog does not cover it.
  struct Place {
    const char* what;
    Window window;
    int x, y;
  };
  const Place clicks[] = {{"form window", form, formClient.x + 20, formClient.y + 20},
                          {"property sheet", sheet, sheetClient.x + sheetClient.width - 60,
                           sheetClient.y + sheetClient.height - 60}};
  for (const Place& p : clicks) {
    SCOPED_TRACE(p.what);
    ASSERT_FALSE(p.x >= saveClient.x && p.x < saveClient.x + saveClient.width &&
                 p.y >= saveClient.y && p.y < saveClient.y + saveClient.height);
    d.Click(p.x, p.y);
    const std::vector<Window> order = d.SettledStacking();
    ASSERT_GE(Desktop::PlaceIn(order, p.window), 0);
    EXPECT_GT(Desktop::PlaceIn(order, save), Desktop::PlaceIn(order, p.window));
    EXPECT_GT(Desktop::PlaceIn(order, save), Desktop::PlaceIn(order, sheet));
    EXPECT_GT(Desktop::PlaceIn(order, save), Desktop::PlaceIn(order, form));
  }
  EXPECT_EQ(d.FindClient("Neu Speichern", program), save);
  EXPECT_TRUE(ReadFile(db) == bytes) << "the file changed";
}

void DesktopTest::StartTwoDesigners(const std::string& db, TwoDesigners& two) {
  Desktop& d = desktop();
  two.log1 = (folder / "first.txt").string();
  two.log2 = (folder / "second.txt").string();
  two.second = Spawn({VARNIO_PROGRAM, db, "Kunden"}, ProgramEnvironment(d.display(), folder), two.log2);
  two.form2 = d.WaitClient("Kunden", kPatienceMs, two.second);
  ASSERT_NE(two.form2, 0u) << ReadFile(two.log2);
  two.palette2 = d.WaitClient("Elemente", kPatienceMs, two.second);
  ASSERT_NE(two.palette2, 0u) << ReadFile(two.log2);
  ASSERT_NE(d.WaitClient("ATTRIBUTE", kPatienceMs, two.second), 0u) << ReadFile(two.log2);
  two.first = Spawn({VARNIO_PROGRAM, db, "Kunden"}, ProgramEnvironment(d.display(), folder), two.log1);
  two.form1 = d.WaitClient("Kunden", kPatienceMs, two.first);
  ASSERT_NE(two.form1, 0u) << ReadFile(two.log1);
  two.palette1 = d.WaitClient("Elemente", kPatienceMs, two.first);
  ASSERT_NE(two.palette1, 0u) << ReadFile(two.log1);
  ASSERT_NE(d.WaitClient("ATTRIBUTE", kPatienceMs, two.first), 0u) << ReadFile(two.log1);
}

// Two designers on one form: the second one's save asks, and "Nein" keeps
// what the first one saved and shows the save dialog again.
TEST_F(DesktopTest, a_second_designer_saving_a_form_saved_meanwhile_is_asked_first) {
  const std::string db = (folder / "Beispiel.dbs").string();
  ASSERT_EQ(WaitExit(Spawn({VARNIO_SAMPLE_TOOL, db}, {}), kPatienceMs), std::optional<int>(0));
  const StoredForm original = ReadForm(db, u"Kunden");
  ASSERT_FALSE(original.elements.empty());

  Desktop& d = desktop();
  const int headerAndHalfRow = FirstRowMiddle(d.display());
  ASSERT_GT(headerAndHalfRow, 5);
  TwoDesigners two;
  StartTwoDesigners(db, two);
  if (HasFatalFailure()) return;
  pid_t& first = two.first;
  pid_t& second = two.second;
  const std::string& log1 = two.log1;
  const std::string& log2 = two.log2;
  const Window form1 = two.form1;
  const Window palette1 = two.palette1;
  const Window form2 = two.form2;

  // The first designer adds an element and saves.
  const DraggedField dragged = DragSearchField(form1, palette1, headerAndHalfRow);
  ASSERT_TRUE(d.WaitPixelsChange(dragged.area, dragged.before)) << "nothing was dropped on the form";
  ASSERT_TRUE(d.WaitPointerFree());
  d.RequestClose(form1);
  const Window save1 = d.WaitClient("Speichern als", kPatienceMs, first);
  ASSERT_NE(save1, 0u) << ReadFile(log1);
  const Rect save1Client = d.SettledRects(save1).second;
  d.ClickSaveButton(save1Client);
  ASSERT_EQ(WaitExit(first, kPatienceMs), std::optional<int>(0)) << ReadFile(log1);
  first = 0;
  const StoredForm saved = ReadForm(db, u"Kunden");
  ASSERT_EQ(saved.elements.size(), original.elements.size() + 1);

  // The second one, which loaded the form before, saves too: it is asked.
  d.RequestClose(form2);
  const Window save2 = d.WaitClient("Speichern als", kPatienceMs, second);
  ASSERT_NE(save2, 0u) << ReadFile(log2);
  const Rect save2Client = d.SettledRects(save2).second;
  d.ClickSaveButton(save2Client);
  const Window question = d.WaitClient("Achtung", kPatienceMs, second);
  ASSERT_NE(question, 0u) << ReadFile(log2);
  d.RequestClose(question);  // a close request answers a Yes/No box with "Nein"
  ASSERT_TRUE(d.WaitGone(question));
  EXPECT_NE(d.WaitClient("Speichern als", kPatienceMs, second), 0u) << ReadFile(log2);
  {
    // The question was asked under no lock; the check took one, which moves
    // the lock's own header bytes, so the rows are compared.
    const StoredForm now = ReadForm(db, u"Kunden");
    EXPECT_EQ(now.attributes, saved.attributes);
    EXPECT_EQ(now.elements, saved.elements);
  }
  EndChild(second);
  const StoredForm after = ReadForm(db, u"Kunden");
  EXPECT_EQ(after.attributes, saved.attributes);
  EXPECT_EQ(after.elements, saved.elements);
}

// Two designers on one form, the first saving it while the second has it
// open: the second one's save under the loaded name asks, and after "Nein"
// its save under a new name asks nothing, leaves the first one's form as it
// was and stores the second one's form under the new name.
TEST_F(DesktopTest, a_save_under_a_new_name_after_another_designers_save_asks_nothing) {
  const std::string db = (folder / "Beispiel.dbs").string();
  ASSERT_EQ(WaitExit(Spawn({VARNIO_SAMPLE_TOOL, db}, {}), kPatienceMs), std::optional<int>(0));
  const StoredForm original = ReadForm(db, u"Kunden");
  ASSERT_FALSE(original.elements.empty());

  Desktop& d = desktop();
  const int headerAndHalfRow = FirstRowMiddle(d.display());
  ASSERT_GT(headerAndHalfRow, 5);
  TwoDesigners two;
  StartTwoDesigners(db, two);
  if (HasFatalFailure()) return;
  pid_t& first = two.first;
  pid_t& second = two.second;
  const std::string& log1 = two.log1;
  const std::string& log2 = two.log2;
  const Window form1 = two.form1;
  const Window palette1 = two.palette1;
  const Window form2 = two.form2;
  const Window palette2 = two.palette2;

  // The first designer adds an element and saves.
  auto dropSearchField = [&](Window form, Window palette) {
    const DraggedField dragged = DragSearchField(form, palette, headerAndHalfRow);
    EXPECT_TRUE(d.WaitPixelsChange(dragged.area, dragged.before)) << "nothing was dropped on the form";
    EXPECT_TRUE(d.WaitPointerFree());
  };
  dropSearchField(form1, palette1);
  d.RequestClose(form1);
  const Window save1 = d.WaitClient("Speichern als", kPatienceMs, first);
  ASSERT_NE(save1, 0u) << ReadFile(log1);
  const Rect save1Client = d.SettledRects(save1).second;
  d.ClickSaveButton(save1Client);
  ASSERT_EQ(WaitExit(first, kPatienceMs), std::optional<int>(0)) << ReadFile(log1);
  first = 0;
  const StoredForm saved = ReadForm(db, u"Kunden");
  ASSERT_EQ(saved.elements.size(), original.elements.size() + 1);

  // The second designer changes its form too (an element in the same place)
  // and saves under the loaded name: it is asked, and "Nein" brings the
  // save dialog back.
  dropSearchField(form2, palette2);
  d.RequestClose(form2);
  Window save2 = d.WaitClient("Speichern als", kPatienceMs, second);
  ASSERT_NE(save2, 0u) << ReadFile(log2);
  d.ClickSaveButton(d.SettledRects(save2).second);
  const Window question = d.WaitClient("Achtung", kPatienceMs, second);
  ASSERT_NE(question, 0u) << "the save under the loaded name did not ask\n" << ReadFile(log2);
  d.RequestClose(question);  // a close request answers a Yes/No box with "Nein"
  ASSERT_TRUE(d.WaitGone(question));
  save2 = d.WaitClient("Speichern als", kPatienceMs, second);
  ASSERT_NE(save2, 0u) << ReadFile(log2);
  EXPECT_EQ(ReadForm(db, u"Kunden").elements, saved.elements);

  // The name field (140, 60, 240 x 30) gets a "2" at the end of "Kunden";
  // then "Speichern" saves at once: the program ends without a question.
  const Rect save2Client = d.SettledRects(save2).second;
  d.Click(save2Client.x + 140 + 200, save2Client.y + 60 + 15);
  d.Key(XK_End);
  d.Key(XK_2);
  d.ClickSaveButton(save2Client);
  const std::optional<int> code = WaitExit(second, kPatienceMs);
  if (!code.has_value()) {
    const bool asked = d.FindClient("Achtung", second) != 0;
    ADD_FAILURE() << (asked ? "the save under the new name asked" : "the program did not end") << "\n"
                  << ReadFile(log2);
    return;
  }
  second = 0;
  EXPECT_EQ(*code, 0) << ReadFile(log2);
  const StoredForm kept = ReadForm(db, u"Kunden");
  EXPECT_EQ(kept.attributes, saved.attributes);
  EXPECT_EQ(kept.elements, saved.elements);
  const StoredForm renamed = ReadForm(db, u"Kunden2");
  ASSERT_EQ(renamed.elements.size(), original.elements.size() + 1);
  for (std::size_t i = 0; i < original.elements.size(); ++i)
    EXPECT_EQ(renamed.elements[i], original.elements[i]) << i;
  EXPECT_EQ(renamed.elements.back().first, 14);
}

// Qt's standard message box, opened by the windowing layer on this desktop,
// has German buttons and a frame of its own.
TEST_F(DesktopTest, a_standard_message_box_has_german_buttons) {
  setenv("DISPLAY", desktop().display().c_str(), 1);
  setenv("QT_QPA_PLATFORM", "xcb", 1);
  ASSERT_TRUE(platform::InitGui()) << platform::GuiStartError();
  platform::ResetDialogProvider();
  QStringList buttons;
  bool framed = false;
  std::function<void()> look = [&] {
    QWidget* modal = QApplication::activeModalWidget();
    const Window w = modal != nullptr ? desktop().FindClient("Achtung") : 0;
    if (w == 0) {
      QTimer::singleShot(50, look);
      return;
    }
    framed = desktop().FrameRect(w).height > desktop().ClientRect(w).height;
    for (const QAbstractButton* b : modal->findChildren<QAbstractButton*>())
      if (b->isVisible()) buttons << b->text().remove(QLatin1Char('&'));
    buttons.sort();
    modal->close();
  };
  QTimer::singleShot(50, look);
  platform::MessageRequester(u"Achtung", u"Wollen Sie wirklich ohne Speichern schliessen?",
                             platform::MessageButtons::YesNo);
  EXPECT_EQ(buttons, (QStringList{QStringLiteral("Ja"), QStringLiteral("Nein")}));
  EXPECT_TRUE(framed);
  platform::ShutdownGui();
}

// The windowing layer's caption on this desktop, for each set of boxes: it
// shows exactly the boxes the flags name, and each one does what the
// manager's box would. Maximise maximises and, pressed again, restores;
// minimise iconifies; close asks to close, and the window stays open.
TEST_F(DesktopTest, a_windows_caption_shows_the_boxes_its_flags_name_and_each_box_works) {
  using namespace platform;
  using platform::detail::CaptionBoxGap;
  using platform::detail::CaptionBoxSize;
  using platform::detail::CaptionHeight;
  setenv("DISPLAY", desktop().display().c_str(), 1);
  setenv("QT_QPA_PLATFORM", "xcb", 1);
  ASSERT_TRUE(InitGui()) << GuiStartError();
  Desktop& d = desktop();
  struct Case {
    const char* title;
    std::int32_t flags;
    Style style;
  };
  const Case cases[] = {
      {"Nur Titel", WindowTitleBar, {}},
      {"Schliessen", WindowCloseBox | WindowSizeable, {.close = true, .sizeable = true}},
      {"Minimieren", WindowMinimizeBox, {.minimize = true}},
      {"Maximieren", WindowMaximizeBox | WindowSizeable, {.maximize = true, .sizeable = true}},
      {"Alle", WindowCloseBox | WindowMinimizeBox | WindowMaximizeBox | WindowSizeable,
       {.close = true, .minimize = true, .maximize = true, .sizeable = true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    const std::int32_t window = OpenWindow(AnyId, 300, 200, 320, 200, FromUtf8(c.title), c.flags);
    ASSERT_NE(window, 0);
    bool closeAsked = false;
    auto pump = [&] {
      QApplication::processEvents();
      for (Event e = PollEvent(); e.kind != NoEvent; e = PollEvent())
        if (e.kind == CloseWindowEvent && e.window == window) closeAsked = true;
    };
    auto waitFor = [&](const std::function<bool()>& done) {
      const auto end = Clock::now() + std::chrono::milliseconds(kPatienceMs);
      while (!done() && Clock::now() < end) {
        pump();
        SleepMs(20);
      }
      return done();
    };
    Window x = 0;
    ASSERT_TRUE(waitFor([&] { return (x = d.FindClient(c.title)) != 0; }));
    ASSERT_TRUE(waitFor([&] { return d.ListProperty(x, "_NET_FRAME_EXTENTS", XA_CARDINAL).size() == 4; }));
    ExpectBoxes(d, x, c.style, pump);
    EXPECT_EQ(WindowWidth(window), 320);
    EXPECT_EQ(WindowHeight(window), 200);
    EXPECT_EQ(WindowInnerScreenY(window), d.ClientRect(x).y + CaptionHeight);

    // The middle of the box in `slot` (0 the rightmost) as the window stands now.
    auto box = [&](int slot) {
      const Rect client = d.ClientRect(x);
      return std::pair{client.x + client.width - CaptionBoxGap - slot * (CaptionBoxSize + CaptionBoxGap) -
                           CaptionBoxSize / 2,
                       client.y + CaptionHeight / 2};
    };
    int slot = 0;
    if (c.style.close) {
      const auto [bx, by] = box(slot++);
      d.Click(bx, by);
      EXPECT_TRUE(waitFor([&] { return closeAsked; })) << "no close request";
      EXPECT_TRUE(IsWindow(window));
    }
    if (c.style.maximize) {
      const auto [bx, by] = box(slot++);
      d.Click(bx, by);
      EXPECT_TRUE(waitFor([&] { return GetWindowState(window) == WindowMaximize && d.FrameRect(x).width == 1600; }))
          << Show(d.FrameRect(x));
      const auto [rx, ry] = box(slot - 1);
      d.Click(rx, ry);
      EXPECT_TRUE(waitFor([&] { return GetWindowState(window) == WindowNormal && d.ClientRect(x).width == 320; }))
          << Show(d.ClientRect(x));
    }
    if (c.style.minimize) {
      const auto [bx, by] = box(slot++);
      d.Click(bx, by);
      EXPECT_TRUE(waitFor([&] { return GetWindowState(window) == WindowMinimize; }));
      const Atom wmState = XInternAtom(d.dpy(), "WM_STATE", False);
      EXPECT_TRUE(waitFor([&] { return d.WindowProperty(x, wmState, wmState) == IconicState; }));
    }
    EXPECT_FALSE(closeAsked && !c.style.close);
    CloseWindow(window);
    ASSERT_TRUE(waitFor([&] { return d.FindClient(c.title) == 0; }));
  }
  ShutdownGui();
}

// A window opened maximised, set back to the normal state and then given a
// new size, as the designer opens its form window: its frame stands where
// the window was placed. Qt has taken the manager's events of the maximised
// window (no frame) but not yet those of the window set back (a border) when
// the size is given, and the manager handles the new size before Qt takes
// any more: so it goes while the program is busy opening its windows, and
// then the frame stayed a border's width up and to the left, the client in
// the frame's place.
TEST_F(DesktopTest, a_window_set_back_from_maximised_and_then_resized_keeps_its_frame_in_place) {
  using namespace platform;
  setenv("DISPLAY", desktop().display().c_str(), 1);
  setenv("QT_QPA_PLATFORM", "xcb", 1);
  ASSERT_TRUE(InitGui()) << GuiStartError();
  Desktop& d = desktop();
  const std::int32_t window =
      OpenWindow(AnyId, 0, 0, 800, 600, u"Formfenster", WindowCloseBox | WindowSizeable | WindowMaximized);
  ASSERT_NE(window, 0);
  auto pump = [] {
    QApplication::processEvents();
    while (PollEvent().kind != NoEvent) {
    }
  };
  const Atom maximizedV = XInternAtom(d.dpy(), "_NET_WM_STATE_MAXIMIZED_VERT", False);
  Window x = 0;
  auto framed = [&](bool maximized) {
    if (x == 0) x = d.FindClient("Formfenster");
    if (x == 0) return false;
    const std::vector<unsigned long> extents = d.ListProperty(x, "_NET_FRAME_EXTENTS", XA_CARDINAL);
    const std::vector<unsigned long> state = d.ListProperty(x, "_NET_WM_STATE", XA_ATOM);
    // The manager writes the state, the frame's size and the extents one
    // after another: the extents count only once the frame has the border
    // they name (a maximised frame has none), since the program places the
    // window by them.
    const Rect frame = d.FrameRect(x);
    const Rect client = d.ClientRect(x);
    return extents.size() == 4 &&
           (std::find(state.begin(), state.end(), maximizedV) != state.end()) == maximized &&
           (frame.width >= 1600) == maximized && static_cast<int>(extents[0]) == client.x - frame.x &&
           static_cast<int>(extents[2]) == client.y - frame.y;
  };
  // Qt takes the manager's events of the maximised window.
  auto until = Clock::now() + std::chrono::milliseconds(kPatienceMs);
  while (!framed(true) && Clock::now() < until) {
    pump();
    SleepMs(20);
  }
  ASSERT_TRUE(framed(true));
  for (int i = 0; i < 10; ++i) {
    pump();
    SleepMs(20);
  }
  SetWindowState(window, WindowNormal);
  // Waited for on this test's own connection, Qt's events left untaken.
  until = Clock::now() + std::chrono::milliseconds(kPatienceMs);
  while (!framed(false) && Clock::now() < until) SleepMs(20);
  ASSERT_TRUE(framed(false));
  ResizeWindow(window, Ignore, Ignore, 420, 220);
  // The manager handles the new size and place before Qt hears of it, as it
  // does while the program is busy; then Qt takes its events.
  d.SettledRects(x);
  auto placed = [&] {
    const Rect frame = d.FrameRect(x);
    return frame.x == 0 && frame.y == 0 && d.ClientRect(x).width == 420;
  };
  const auto end = Clock::now() + std::chrono::milliseconds(kPatienceMs);
  while (!placed() && Clock::now() < end) {
    pump();
    SleepMs(20);
  }
  const auto [frame, inner] = d.SettledRects(x);
  EXPECT_EQ(frame.x, 0) << "frame " << Show(frame) << ", inner area " << Show(inner);
  EXPECT_EQ(frame.y, 0) << "frame " << Show(frame) << ", inner area " << Show(inner);
  EXPECT_EQ(inner.width, 420);
  EXPECT_EQ(inner.height, 220);
  CloseWindow(window);
  ShutdownGui();
}

// The font dialog, opened by the windowing layer on this desktop for an
// Arial 10 element, starts on what the element shows: Arial where it is
// installed, else the family the font system draws Arial with, at 10
// points. OK without a change hands back the element's font unchanged.
TEST_F(DesktopTest, the_font_dialog_starts_on_the_elements_font_and_ok_changes_nothing) {
  setenv("DISPLAY", desktop().display().c_str(), 1);
  setenv("QT_QPA_PLATFORM", "xcb", 1);
  ASSERT_TRUE(platform::InitGui()) << platform::GuiStartError();
  platform::ResetDialogProvider();
  const QString drawnAs = QFontInfo(QFont(QStringLiteral("Arial"), 10)).family();
  QString shownFamily;
  int shownPoints = 0;
  bool seen = false;
  std::function<void()> look = [&] {
    auto* dialog = qobject_cast<QFontDialog*>(QApplication::activeModalWidget());
    if (dialog == nullptr || desktop().FindClient("Schriftart auswählen") == 0) {
      QTimer::singleShot(50, look);
      return;
    }
    seen = true;
    shownFamily = dialog->currentFont().family();
    shownPoints = dialog->currentFont().pointSize();
    for (QAbstractButton* b : dialog->findChildren<QAbstractButton*>())
      if (auto* box = qobject_cast<QDialogButtonBox*>(b->parent());
          box != nullptr && box->buttonRole(b) == QDialogButtonBox::AcceptRole)
        b->click();
  };
  QTimer::singleShot(50, look);
  platform::FontChoice font{u"Arial", 10, 0};
  const bool ok = platform::FontRequester(font);
  platform::ShutdownGui();
  ASSERT_TRUE(seen);
  EXPECT_EQ(shownFamily, drawnAs);
  EXPECT_EQ(shownPoints, 10);
  EXPECT_TRUE(ok);
  EXPECT_EQ(font, (platform::FontChoice{u"Arial", 10, 0})) << ToUtf8(font.face) << " " << font.points;
}

// The designer's windows of one run in this process, over a database made by
// the sample tool, as the designer opens them: the form window with its
// surface, the palette (which carries the state), the element list and,
// opened last, the property sheet.
struct InProcessDesigner {
  std::unique_ptr<Database> db;
  DesignerState state;
  bool Open(const std::string& path) {
    RegisterQueryEngine();
    db = OpenDatabase(FromUtf8(path), 0, 1);
    if (db == nullptr) return false;
    using namespace platform;
    state.database = db.get();
    state.gridSize = 10;
    state.formWindow = OpenWindow(AnyId, 0, 0, 800, 600, u"FORM", WindowCloseBox | WindowSizeable);
    CreateSurface(DrawingSurface, state.formWindow, 0, 0, 800, 600, TakesKeyboard | DrawFocusRect);
    state.paletteWindow = OpenWindow(AnyId, 900, 0, 140, 300, u"Elemente",
                                     WindowTool | WindowTitleBar | WindowSizeable, state.formWindow);
    CreateReportList(PaletteList, state.paletteWindow, 0, 0, 140, 300, u"GUIELEMENTE", 140);
    SetControlData(PaletteList, reinterpret_cast<std::intptr_t>(&state));
    state.elementListWindow = OpenWindow(AnyId, 1000, 100, 200, 400, u"Alle Elemente",
                                         WindowTool | WindowTitleBar, state.formWindow);
    CreateReportList(ElementList, state.elementListWindow, 0, 0, 200, 400, u"Name", 100);
    state.propertyWindow = OpenWindow(AnyId, 900, 300, 500, 400, u"ATTRIBUTE",
                                      WindowTool | WindowTitleBar | WindowSizeable, state.formWindow);
    ReadElementTypeTable(PaletteList, state.elementTypes, state.formAttributes, state.formPropertyList);
    ReadPropertyDescriptionTable(state.keyToLabel, state.labelToKey, state.keyToKind, state.keyToChoices);
    RemoveFormEntry(state.elementTypes);
    SetPropertySheetFill([this] { FillPropertyGrid(state); });
    return true;
  }
  ~InProcessDesigner() {
    SetPropertySheetFill(nullptr);
    FreeGrid(PropertyGrid);
    for (std::int32_t w : {state.propertyWindow, state.elementListWindow, state.paletteWindow, state.formWindow})
      if (w != 0) platform::CloseWindow(w);
    state.database = nullptr;
    if (db != nullptr) CloseDatabase(std::move(db), 1);
  }
  // An element of the type dropped from the palette at (x, y) of the form.
  void Drop(std::int32_t typeId, std::int32_t x, std::int32_t y) {
    platform::Event drop;
    drop.kind = platform::DropEvent;
    drop.window = state.formWindow;
    drop.control = DrawingSurface;
    drop.dropType = platform::DropText;
    drop.x = x;
    drop.y = y;
    drop.text = FromUtf8(std::to_string(typeId));
    HandleCanvasDrop(drop);
  }
  std::int32_t RowOf(std::u16string_view label) {
    for (std::int32_t r = 1; r < 300; ++r)
      if (GetCellText(PropertyGrid, r, 1) == label) return r;
    return 0;
  }
  std::int32_t TypeOf(std::u16string_view name) {
    for (const FormElement& t : state.elementTypes)
      if (t.typeName == name) return t.typeId;
    return 0;
  }
};

// Takes the toolkit's events and the program's own until nothing is left.
void PumpEvents() {
  for (int i = 0; i < 5; ++i) {
    QApplication::processEvents();
    while (platform::PollEvent().kind != platform::NoEvent) {
    }
    SleepMs(10);
  }
}

// A table view dropped on a form over the sample: its "Datensatzquelle"
// offers the sample's tables, then its saved queries, and no system table.
TEST_F(DesktopTest, a_new_table_view_on_the_sample_offers_its_tables_before_the_saved_queries) {
  const std::string path = (folder / "Beispiel.dbs").string();
  ASSERT_EQ(WaitExit(Spawn({VARNIO_SAMPLE_TOOL, path}, {}), kPatienceMs), std::optional<int>(0));
  setenv("DISPLAY", desktop().display().c_str(), 1);
  setenv("QT_QPA_PLATFORM", "xcb", 1);
  ASSERT_TRUE(platform::InitGui()) << platform::GuiStartError();
  {
    InProcessDesigner designer;
    ASSERT_TRUE(designer.Open(path));
    const std::int32_t tableView = designer.TypeOf(u"Tableview");
    ASSERT_NE(tableView, 0);
    designer.Drop(tableView, 100, 100);
    ASSERT_NE(designer.state.selected, nullptr);
    EXPECT_EQ(designer.state.selected->typeId, tableView);
    PumpEvents();
    const std::int32_t row = designer.RowOf(u"Datensatzquelle");
    ASSERT_GT(row, 0);
    GridData* sheet = FindGrid(PropertyGrid);
    ASSERT_NE(sheet, nullptr);
    SelectCellStyle(*sheet, row, 2);
    EXPECT_EQ(CurrentStyle(*sheet).cellType, CellComboList);
    std::vector<std::string> offered;
    for (const std::u16string& item : CurrentStyle(*sheet).items) offered.push_back(ToUtf8(item));
    EXPECT_EQ(offered, (std::vector<std::string>{"Kunden", "Artikel", "Bestellungen", "KundenNachOrt",
                                                 "AktiveKunden", "GrosseBestellungen", "UmsatzJeOrt"}));
  }
  platform::ShutdownGui();
}

// "Bild Laden" on an image button with a picture, given a text file named
// kaputt.png in the real file dialog: a message owned by the designer's
// window says that the file holds no readable picture; IMG and the picture drawn on
// the form stay as they were.
TEST_F(DesktopTest, a_file_that_is_no_picture_leaves_the_image_buttons_picture_and_says_so) {
  const std::string path = (folder / "Beispiel.dbs").string();
  ASSERT_EQ(WaitExit(Spawn({VARNIO_SAMPLE_TOOL, path}, {}), kPatienceMs), std::optional<int>(0));
  const std::string broken = (folder / "kaputt.png").string();
  std::ofstream(broken) << "Einkaufsliste: Mehl, Zucker, Eier\n";
  setenv("DISPLAY", desktop().display().c_str(), 1);
  setenv("QT_QPA_PLATFORM", "xcb", 1);
  ASSERT_TRUE(platform::InitGui()) << platform::GuiStartError();
  platform::ResetDialogProvider();
  Desktop& d = desktop();
  {
    InProcessDesigner designer;
    ASSERT_TRUE(designer.Open(path));
    DesignerState& state = designer.state;
    const std::int32_t picture = platform::CreatePicture(platform::AnyId, 60, 40, 0x00C000);
    ASSERT_NE(picture, 0);
    designer.Drop(ElementTypeId(ElementType::ImageButton), 100, 100);
    ASSERT_NE(state.selected, nullptr);
    FormElement& button = *state.selected;
    button.attributes = SetProperty(button.attributes, u"IMG", FormatIntegerText(picture));
    FreeElementPreview(button);
    RedrawForm(state);
    FillPropertyGrid(state);
    const std::u16string img = GetProperty(button.attributes, u"IMG");

    // The button as the screen shows it, once its picture is there.
    const Window form = d.WaitClient("FORM", kPatienceMs, getpid());
    ASSERT_NE(form, 0u);
    const Rect inner = d.SettledRects(form).second;
    const Rect area{inner.x + button.x, inner.y + button.y, button.width, button.height};
    auto green = [](const std::vector<unsigned long>& pixels) {
      return std::count(pixels.begin(), pixels.end(), 0x00C000ul);
    };
    std::vector<unsigned long> before;
    const auto until = Clock::now() + std::chrono::milliseconds(kPatienceMs);
    while (Clock::now() < until && green(before = d.Pixels(area.x, area.y, area.width, area.height)) == 0) {
      PumpEvents();
      SleepMs(20);
    }
    ASSERT_GT(green(before), 0) << "the picture is not on the screen";

    std::string fileDialog, messageTitle, messageText;
    Window messageOwner = 0;
    bool messageSeen = false;
    bool finished = false;
    int polls = 0;
    std::function<void()> answer = [&] {
      QWidget* modal = QApplication::activeModalWidget();
      if (auto* files = qobject_cast<QFileDialog*>(modal); files != nullptr && fileDialog.empty() &&
                                                          d.FindClient("Bild Laden", getpid()) != 0) {
        fileDialog = files->windowTitle().toStdString();
        files->selectFile(QString::fromStdString(broken));
        static_cast<QDialog*>(files)->accept();  // its "Öffnen"
      } else if (auto* box = qobject_cast<QMessageBox*>(modal); box != nullptr && !messageSeen) {
        const Window shown = d.FindClient(box->windowTitle().toStdString(), getpid());
        if (shown != 0) {
          messageSeen = true;
          messageTitle = box->windowTitle().toStdString();
          messageText = box->text().toStdString();
          messageOwner = d.TransientFor(shown);
          // Its OK button, clicked as a person clicks it.
          if (QAbstractButton* ok = box->button(QMessageBox::Ok)) {
            const QPoint centre = ok->mapToGlobal(ok->rect().center());
            d.Click(centre.x(), centre.y());
          }
        }
      }
      if (finished) return;
      // What never comes to the screen fails the test instead of hanging it.
      if (++polls >= 1000)
        if (QWidget* stuck = QApplication::activeModalWidget()) stuck->close();
      QTimer::singleShot(20, answer);
    };
    QTimer::singleShot(20, answer);
    const std::int32_t row = designer.RowOf(GetProperty(state.keyToLabel, u"IMG"));
    ASSERT_GT(row, 0);
    GridData* sheet = FindGrid(PropertyGrid);
    ASSERT_NE(sheet, nullptr);
    sheet->buttonRow = row;
    sheet->buttonCol = 3;
    // The sheet is the window a person works in when pressing its button.
    platform::SetActiveWindow(state.propertyWindow);
    const auto active = Clock::now() + std::chrono::milliseconds(kPatienceMs);
    auto sheetActive = [] {
      const QWidget* w = QApplication::activeWindow();
      return w != nullptr && w->windowTitle() == QStringLiteral("ATTRIBUTE");
    };
    while (!sheetActive() && Clock::now() < active) PumpEvents();
    EXPECT_TRUE(sheetActive()) << "the property sheet did not become active";
    ApplyPropertyEdit(state, 1);
    finished = true;
    PumpEvents();  // the last poll, which sees `finished`
    EXPECT_EQ(fileDialog, "Bild Laden");
    EXPECT_TRUE(messageSeen);
    EXPECT_EQ(messageText, "Die Datei enthält kein lesbares Bild.");
    EXPECT_EQ(messageTitle, "Fehler");
    // Owned by the designer's window that is active once the file dialog
    // has gone: the sheet, or the form window the manager may give the
    // focus back to.
    EXPECT_TRUE(messageOwner != 0 && (messageOwner == d.FindClient("ATTRIBUTE", getpid()) ||
                                      messageOwner == d.FindClient("FORM", getpid())))
        << "not owned by the designer's windows: " << messageOwner;

    ASSERT_NE(state.selected, nullptr);
    EXPECT_EQ(GetProperty(state.selected->attributes, u"IMG"), img);
    EXPECT_EQ(GetCellText(PropertyGrid, row, 2), img);
    EXPECT_TRUE(platform::IsPicture(picture));
    // The redraw the edit asked for, as the main loop makes it.
    RedrawForm(state);
    PumpEvents();
    const auto settle = Clock::now() + std::chrono::seconds(5);
    std::vector<unsigned long> after = d.Pixels(area.x, area.y, area.width, area.height);
    while (after != before && Clock::now() < settle) {
      PumpEvents();
      after = d.Pixels(area.x, area.y, area.width, area.height);
    }
    EXPECT_TRUE(after == before) << "the drawn picture changed";
  }
  platform::ShutdownGui();
}

// Where a scroll bar's thumb stands, by the toolkit's geometry of the bar as
// shown: true when it touches the start of the groove (top or left).
bool ThumbAtStart(const QScrollBar& bar, std::string& why) {
  QStyleOptionSlider opt;
  opt.initFrom(&bar);
  opt.subControls = QStyle::SC_All;
  opt.orientation = bar.orientation();
  if (bar.orientation() == Qt::Horizontal) opt.state |= QStyle::State_Horizontal;
  opt.minimum = bar.minimum();
  opt.maximum = bar.maximum();
  opt.sliderPosition = bar.sliderPosition();
  opt.sliderValue = bar.value();
  opt.singleStep = bar.singleStep();
  opt.pageStep = bar.pageStep();
  opt.upsideDown = bar.invertedAppearance();
  const QRect groove = bar.style()->subControlRect(QStyle::CC_ScrollBar, &opt, QStyle::SC_ScrollBarGroove, &bar);
  const QRect thumb = bar.style()->subControlRect(QStyle::CC_ScrollBar, &opt, QStyle::SC_ScrollBarSlider, &bar);
  why = "range " + std::to_string(bar.minimum()) + ".." + std::to_string(bar.maximum()) + " page " +
        std::to_string(bar.pageStep()) + " value " + std::to_string(bar.value()) + " groove " +
        std::to_string(groove.x()) + "," + std::to_string(groove.y()) + " thumb " +
        std::to_string(thumb.x()) + "," + std::to_string(thumb.y()) + " " +
        std::to_string(thumb.width()) + "x" + std::to_string(thumb.height());
  return bar.value() == bar.minimum() &&
         (bar.orientation() == Qt::Vertical ? thumb.top() == groove.top() : thumb.left() == groove.left());
}

// The property sheet and the column-width editor of a table element, made
// on this desktop as the designer makes them, with their first row and
// column shown: each scroll bar's thumb stands at the top or at the left.
TEST_F(DesktopTest, the_sheets_and_the_width_editors_thumbs_stand_where_the_first_row_and_column_are) {
  const std::string path = (folder / "Beispiel.dbs").string();
  ASSERT_EQ(WaitExit(Spawn({VARNIO_SAMPLE_TOOL, path}, {}), kPatienceMs), std::optional<int>(0));
  setenv("DISPLAY", desktop().display().c_str(), 1);
  setenv("QT_QPA_PLATFORM", "xcb", 1);
  ASSERT_TRUE(platform::InitGui()) << platform::GuiStartError();
  RegisterQueryEngine();
  std::unique_ptr<Database> db = OpenDatabase(FromUtf8(path), 0, 1);
  ASSERT_NE(db, nullptr);
  DesignerState state;
  state.database = db.get();
  state.gridSize = 10;
  state.formWindow = platform::OpenWindow(platform::AnyId, 0, 0, 800, 600, u"FORM", platform::WindowCloseBox);
  platform::CreateSurface(DrawingSurface, state.formWindow, 0, 0, 800, 600);
  state.elementListWindow = platform::OpenWindow(platform::AnyId, 1000, 100, 200, 400, u"Alle Elemente",
                                                 platform::WindowTool | platform::WindowTitleBar, state.formWindow);
  platform::CreateReportList(ElementList, state.elementListWindow, 0, 0, 200, 400, u"Name", 100);
  state.propertyWindow = platform::OpenWindow(platform::AnyId, 900, 300, 500, 400, u"ATTRIBUTE",
                                              platform::WindowTool | platform::WindowTitleBar | platform::WindowSizeable,
                                              state.formWindow);
  ReadElementTypeTable(0, state.elementTypes, state.formAttributes, state.formPropertyList);
  ReadPropertyDescriptionTable(state.keyToLabel, state.labelToKey, state.keyToKind, state.keyToChoices);
  RemoveFormEntry(state.elementTypes);
  // A table view of 120 x 60 over the sample's customers: more columns and
  // rows than fit.
  for (const FormElement& type : state.elementTypes)
    if (type.typeName == u"Tableview") state.elements.push_back(type);
  ASSERT_EQ(state.elements.size(), 1u);
  FormElement& table = state.elements[0];
  table.x = 100;
  table.y = 100;
  table.width = 120;
  table.height = 60;
  for (const auto& [key, value] : {std::pair{u"X", u"100"}, {u"Y", u"100"}, {u"W", u"120"}, {u"H", u"60"}, {u"RS", u"Kunden"}})
    table.attributes = SetProperty(table.attributes, key, value);
  state.selected = &table;
  FillPropertyGrid(state);

  // The bars of the window titled `title`, once it is on the screen.
  auto barsOf = [](const QString& title) {
    std::vector<QScrollBar*> bars;
    for (QWidget* w : QApplication::allWidgets())
      if (auto* bar = qobject_cast<QScrollBar*>(w);
          bar != nullptr && bar->isVisible() && bar->window()->windowTitle() == title &&
          bar->window()->windowHandle() != nullptr && bar->window()->windowHandle()->isExposed())
        bars.push_back(bar);
    return bars;
  };
  std::vector<std::string> failures;
  auto look = [&](const char* what, const std::vector<QScrollBar*>& bars) {
    if (bars.size() != 2) failures.push_back(std::string(what) + ": " + std::to_string(bars.size()) + " bars");
    for (QScrollBar* bar : bars) {
      std::string why;
      if (!ThumbAtStart(*bar, why))
        failures.push_back(std::string(what) + (bar->orientation() == Qt::Vertical ? " vertical: " : " horizontal: ") + why);
    }
  };
  const auto end = Clock::now() + std::chrono::milliseconds(kPatienceMs);
  while (barsOf(QStringLiteral("ATTRIBUTE")).size() < 2 && Clock::now() < end) {
    QApplication::processEvents();
    SleepMs(20);
  }
  look("property sheet", barsOf(QStringLiteral("ATTRIBUTE")));

  // The width editor's pop-up: looked at once it is shown, then left by a
  // click on the form window, as a person leaves it.
  int polls = 0;
  bool seen = false;
  std::function<void()> editor = [&] {
    const std::vector<QScrollBar*> bars = barsOf(QString());
    if (!seen && bars.size() >= 2) {
      seen = true;
      look("width editor", bars);
      if (const char* shot = std::getenv("VARNIO_DESKTOP_EDITOR_SCREENSHOT")) desktop().Screenshot(shot);
      const Rect form = desktop().InnerRect(desktop().FindClient("FORM"));
      desktop().Click(form.x + 700, form.y + 500);
    }
    if (++polls % 100 == 0 && seen) platform::SetActiveWindow(state.formWindow);
    if (platform::IsWindow(state.formWindow) && polls < 2000 && !(seen && barsOf(QString()).empty()))
      QTimer::singleShot(20, editor);
  };
  QTimer::singleShot(20, editor);
  GridData* sheet = FindGrid(PropertyGrid);
  ASSERT_NE(sheet, nullptr);
  for (std::int32_t r = 1; r < 300; ++r)
    if (GetCellText(PropertyGrid, r, 1) == u"Spaltenbreiten") sheet->buttonRow = r;
  ASSERT_GT(sheet->buttonRow, 0);
  sheet->buttonCol = 3;
  ApplyPropertyEdit(state, 1);
  EXPECT_TRUE(seen);
  for (const std::string& f : failures) ADD_FAILURE() << f;

  FreeGrid(PropertyGrid);
  for (std::int32_t w : {state.propertyWindow, state.elementListWindow, state.formWindow}) platform::CloseWindow(w);
  state.database = nullptr;
  CloseDatabase(std::move(db), 1);
  platform::ShutdownGui();
}

}  // namespace
