/*
 * Asks an X11 window manager, before a window is shown, for the size of the frame it will draw
 * around it. It sends _NET_REQUEST_FRAME_EXTENTS and reads the answer from _NET_FRAME_EXTENTS. The
 * helpers wrap synchronous xcb round trips and free each reply. Without xcb, off X11, when the
 * manager lacks the request, or when it does not answer within 200 ms, the result is nullopt.
 */
#include "ui/frame_extents.h"

#include <QtGui/qguiapplication_platform.h>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#if QT_CONFIG(xcb)
#include <xcb/xcb.h>
#endif

namespace ui {

#if QT_CONFIG(xcb)

namespace {

// How long the first show waits for the window manager's answer.
constexpr int kAnswerTimeoutMs = 200;

// xcb replies are allocated with malloc, so std::free releases them.
template <typename Reply>
using TReply = std::unique_ptr<Reply, decltype(&std::free)>;

xcb_atom_t InternAtom(xcb_connection_t* connection, const char* name) {
  const TReply<xcb_intern_atom_reply_t> reply(
      xcb_intern_atom_reply(
          connection,
          xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
          nullptr),
      &std::free);
  // A failed request yields XCB_ATOM_NONE, which the caller treats as unsupported.
  return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

// A property of 32-bit values; empty when the window does not have it.
std::vector<std::uint32_t> Property32(xcb_connection_t* connection, xcb_window_t window,
                                      xcb_atom_t property, xcb_atom_t type) {
  // Reads from offset 0 up to 4096 32-bit units, without deleting the property.
  const TReply<xcb_get_property_reply_t> reply(
      xcb_get_property_reply(
          connection, xcb_get_property(connection, 0, window, property, type, 0, 4096), nullptr),
      &std::free);
  // A missing property, or one of another type or format, comes back empty.
  if (!reply || reply->type != type || reply->format != 32) return {};
  const auto* values = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
  // The value length is in bytes, so dividing by four counts the 32-bit values.
  return {values, values + xcb_get_property_value_length(reply.get()) / 4};
}

}  // namespace

std::optional<QMargins> FrameExtentsBeforeShow(QWidget& window) {
  const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  // No X11 native interface means the application is not running on X11.
  if (x11 == nullptr || x11->connection() == nullptr) return std::nullopt;
  xcb_connection_t* connection = x11->connection();
  // winId() creates the native window if it does not have one yet, so the id is valid before the
  // window is shown.
  const auto id = static_cast<xcb_window_t>(window.winId());

  // The tree query is used only to learn the root window of the window's screen.
  const TReply<xcb_query_tree_reply_t> tree(
      xcb_query_tree_reply(connection, xcb_query_tree(connection, id), nullptr), &std::free);
  if (!tree) return std::nullopt;
  const xcb_window_t root = tree->root;
  const xcb_atom_t request = InternAtom(connection, "_NET_REQUEST_FRAME_EXTENTS");
  const xcb_atom_t extents = InternAtom(connection, "_NET_FRAME_EXTENTS");
  const std::vector<std::uint32_t> supported =
      Property32(connection, root, InternAtom(connection, "_NET_SUPPORTED"), XCB_ATOM_ATOM);
  if (request == XCB_ATOM_NONE || extents == XCB_ATOM_NONE ||
      std::find(supported.begin(), supported.end(), request) == supported.end()) {
    return std::nullopt;
  }

  // Zeroed so that the message's unused fields and data are all zero.
  xcb_client_message_event_t message;
  std::memset(&message, 0, sizeof message);
  message.response_type = XCB_CLIENT_MESSAGE;
  message.format = 32;
  message.window = id;
  message.type = request;
  xcb_send_event(connection, 0, root,
                 XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                 reinterpret_cast<const char*>(&message));
  // Flushed so the request is sent before polling begins.
  xcb_flush(connection);

  // The answer is a property that the window manager sets on the window; Qt's event reader
  // owns the connection's events, so the property is read until it is there.
  QElapsedTimer waited;
  waited.start();
  do {
    const std::vector<std::uint32_t> frame = Property32(connection, id, extents, XCB_ATOM_CARDINAL);
    if (frame.size() == 4) {
      // Left, right, top, bottom in device pixels.
      const qreal ratio = window.devicePixelRatioF();
      auto scaled = [ratio](std::uint32_t pixels) {
        return static_cast<int>(std::lround(pixels / ratio));
      };
      // QMargins takes left, top, right, bottom, so indices 0, 2, 1, 3 are used. At ratio 2, the
      // values {8, 8, 60, 8} become margins of 4, 30, 4, 4.
      return QMargins(scaled(frame[0]), scaled(frame[2]), scaled(frame[1]), scaled(frame[3]));
    }
    // Each poll is a round trip, separated by a 1 ms sleep.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  } while (waited.elapsed() < kAnswerTimeoutMs);
  return std::nullopt;
}

#else

// Builds without xcb never learn the frame extents.
std::optional<QMargins> FrameExtentsBeforeShow(QWidget&) { return std::nullopt; }

#endif

}  // namespace ui
