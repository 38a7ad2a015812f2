// The Motif hints of a top-level window on X.
//
// A framed window draws its own caption (caption.h), so it asks the window
// manager for a border and nothing else: no title bar, no boxes, no resize
// handle (openbox, asked for a handle, adds a title bar too). The functions
// still name what the window's flags allow, for the managers that honour
// them in their menus and keys: the close function only with a close box,
// resizing only for a sizeable window. Qt writes the property from its own
// window flags, and leaves the functions out (meaning "all of them")
// whenever a window has neither a close nor a minimise or maximise button.
// So the layer writes the property itself, from the program's flags, once
// the native window exists and before it is mapped; Qt writes it only when
// the window is created or its Qt flags change, which the layer does not do
// afterwards.
//
// What must stay true:
// 1. A cached atom holds only while `askedOn` is the connection it was
//    asked on; a connection of its own asks again, a failed asking keeps
//    nothing.
// 2. The hints always ask for a border alone and name the move function;
//    each other function only with the flag that allows it.
// 3. A frame's extents are read only from a native window that exists, and
//    only a reply of four 32-bit cardinals is taken.
// 4. Used on the user-interface thread only.

#include "platform/gui/window_manager_hints.h"

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <cassert>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "platform/gui/windows.h"

namespace platform::detail {
namespace {

// The property's five 32-bit fields and their bits, as Motif defines them.
constexpr std::uint32_t HintsFunctions = 1;
constexpr std::uint32_t HintsDecorations = 2;

constexpr std::uint32_t FunctionResize = 2;
constexpr std::uint32_t FunctionMove = 4;
constexpr std::uint32_t FunctionMinimize = 8;
constexpr std::uint32_t FunctionMaximize = 16;
constexpr std::uint32_t FunctionClose = 32;

constexpr std::uint32_t DecorBorder = 2;

// An atom of this connection. An atom is the server's for as long as it
// runs, so each is asked for once: each asking is a round trip to the
// server, and every window of the program wants the hints' atom as it
// opens.
struct CachedAtom {
  const char* name;
  xcb_connection_t* askedOn = nullptr;
  xcb_atom_t atom = XCB_ATOM_NONE;
};

xcb_atom_t AtomOf(xcb_connection_t* connection, CachedAtom& cached) {
  if (cached.askedOn == connection && cached.atom != XCB_ATOM_NONE) return cached.atom;
  assert(connection != nullptr && "an atom is asked for on a connection");
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
      connection,
      xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(cached.name)), cached.name),
      nullptr);
  if (reply == nullptr) return XCB_ATOM_NONE;
  cached.askedOn = connection;
  cached.atom = reply->atom;
  std::free(reply);
  return cached.atom;
}

xcb_atom_t HintsAtom(xcb_connection_t* connection) {
  static CachedAtom atom{"_MOTIF_WM_HINTS"};
  return AtomOf(connection, atom);
}

xcb_connection_t* Connection() {
  auto* x11 = qGuiApp != nullptr ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>()
                                 : nullptr;
  return x11 != nullptr ? x11->connection() : nullptr;
}

}  // namespace

void ApplyWindowManagerHints(QWidget& window, std::int32_t flags) {
  if (flags & WindowBorderless) return;
  xcb_connection_t* connection = Connection();
  if (connection == nullptr) return;

  std::uint32_t functions = FunctionMove;
  if (flags & WindowSizeable) functions |= FunctionResize;
  if (flags & WindowCloseBox) functions |= FunctionClose;
  if (flags & WindowMinimizeBox) functions |= FunctionMinimize;
  if (flags & WindowMaximizeBox) functions |= FunctionMaximize;
  const std::uint32_t hints[5] = {HintsFunctions | HintsDecorations, functions, DecorBorder, 0, 0};

  const xcb_atom_t atom = HintsAtom(connection);
  if (atom == XCB_ATOM_NONE) return;
  const auto native = static_cast<xcb_window_t>(window.winId());
  xcb_change_property(connection, XCB_PROP_MODE_REPLACE, native, atom, atom, 32, 5, hints);
  xcb_flush(connection);
}

std::optional<QMargins> ManagerFrame(QWidget& window) {
  xcb_connection_t* connection = Connection();
  if (connection == nullptr || !window.testAttribute(Qt::WA_WState_Created)) return std::nullopt;
  static CachedAtom extents{"_NET_FRAME_EXTENTS"};
  const xcb_atom_t atom = AtomOf(connection, extents);
  if (atom == XCB_ATOM_NONE) return std::nullopt;
  const auto native = static_cast<xcb_window_t>(window.winId());
  xcb_get_property_reply_t* reply = xcb_get_property_reply(
      connection, xcb_get_property(connection, 0, native, atom, XCB_ATOM_CARDINAL, 0, 4), nullptr);
  if (reply == nullptr) return std::nullopt;
  std::optional<QMargins> frame;
  if (reply->type == XCB_ATOM_CARDINAL && reply->format == 32 &&
      xcb_get_property_value_length(reply) == 16) {
    // Left, right, top, bottom.
    const auto* v = static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
    frame = QMargins(static_cast<int>(v[0]), static_cast<int>(v[2]), static_cast<int>(v[1]),
                     static_cast<int>(v[3]));
  }
  std::free(reply);
  return frame;
}

}  // namespace platform::detail
