#pragma once
// The host window as the display shows it, for the desktop tests: its top-level
// windows by title (from the X server itself, so another process's window is
// found too), a close asked of one of them, and the text that the Mac's text
// recognition reads in part of the screen.
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QWidget>

#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <cmath>
#include <cstring>
#include <sstream>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "CorvaneEngine/Windows/TextReader.h"
#include "CorvaneShell/DashboardPages.h"

namespace corvane::hostscreen {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A mapped top-level window of the display, where it is on the screen.
struct ShownWindow {
  uint32_t id = 0;
  QRect rect;
};

// The mapped top-level windows titled `title`, bottom to top.
inline std::vector<ShownWindow> windowsTitled(const std::string& title) {
  std::vector<ShownWindow> found;
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(c)) {
    xcb_disconnect(c);
    return found;
  }
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  auto atom = [&](const char* name) {
    auto* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = r ? r->atom : XCB_ATOM_NONE;
    free(r);
    return a;
  };
  const xcb_atom_t netName = atom("_NET_WM_NAME"), utf8 = atom("UTF8_STRING");
  auto* tree = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr);
  if (tree) {
    const xcb_window_t* kids = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
      const xcb_window_t w = kids[i];
      auto* attrs = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr);
      const bool mapped = attrs && attrs->map_state == XCB_MAP_STATE_VIEWABLE;
      free(attrs);
      if (!mapped) continue;
      auto* name = xcb_get_property_reply(c, xcb_get_property(c, 0, w, netName, utf8, 0, 256), nullptr);
      std::string text;
      if (name) text.assign(static_cast<const char*>(xcb_get_property_value(name)), xcb_get_property_value_length(name));
      free(name);
      if (text != title) continue;
      auto* geo = xcb_get_geometry_reply(c, xcb_get_geometry(c, w), nullptr);
      auto* at = xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, w, root, 0, 0), nullptr);
      if (geo && at) found.push_back({w, QRect(at->dst_x, at->dst_y, geo->width, geo->height)});
      free(geo);
      free(at);
    }
    free(tree);
  }
  xcb_disconnect(c);
  return found;
}

// Asks the window's client to close it, as a close button does.
inline void askToClose(uint32_t window) {
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  auto atom = [&](const char* name) {
    auto* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = r ? r->atom : XCB_ATOM_NONE;
    free(r);
    return a;
  };
  xcb_client_message_event_t event{};
  event.response_type = XCB_CLIENT_MESSAGE;
  event.format = 32;
  event.window = window;
  event.type = atom("WM_PROTOCOLS");
  event.data.data32[0] = atom("WM_DELETE_WINDOW");
  event.data.data32[1] = XCB_CURRENT_TIME;
  // Checked, so the server has taken the request before this connection goes: an X server that sees a hung-up
  // client drops what it had not yet read from it, and a close request sent just before disconnecting was lost.
  if (auto* error = xcb_request_check(
          c, xcb_send_event_checked(c, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event))))
    free(error);
  xcb_disconnect(c);
}

// What the recogniser reads in a part of the screen, every line joined; light
// text on the dark hero is read from the inverted picture too.
inline std::string readScreen(const QRect& rect, const fs::path& saveAs) {
  QImage shot = QGuiApplication::primaryScreen()
                    ->grabWindow(0, rect.x(), rect.y(), rect.width(), rect.height())
                    .toImage()
                    .convertToFormat(QImage::Format_ARGB32);
  shot.save(QString::fromStdString(saveAs.string()));
  std::string all;
  for (bool inverted : {false, true}) {
    QImage picture = shot.scaled(shot.size() * 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (inverted) picture.invertPixels();
    platform::PixelBuffer frame;
    frame.width = picture.width();
    frame.height = picture.height();
    frame.bytesPerRow = int(picture.bytesPerLine());
    frame.bytes.assign(picture.constBits(), picture.constBits() + picture.sizeInBytes());
    if (auto lines = TextReader::read(frame))
      for (const auto& line : *lines) all += line.text + "\n";
  }
  return all;
}

// Reads the screen until it shows `text` (the window draws on its own turn).
inline bool screenShows(const QRect& rect, const std::string& text, const fs::path& saveAs, std::string& seen,
                 std::chrono::seconds patience = 20s) {
  const auto giveUp = std::chrono::steady_clock::now() + patience;
  do {
    seen = readScreen(rect, saveAs);
    if (seen.find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(300ms);
  } while (std::chrono::steady_clock::now() < giveUp);
  return false;
}

// A control as the display shows it, with `margin` pixels of what lies around it.
inline QImage grabControl(const QWidget* control, int margin = 3) {
  const QPoint at = control->mapToGlobal(QPoint(0, 0));
  return QGuiApplication::primaryScreen()
      ->grabWindow(0, at.x() - margin, at.y() - margin, control->width() + 2 * margin, control->height() + 2 * margin)
      .toImage();
}

// `paint` (its opacity kept) over the opaque `backdrop`, as the screen shows it.
inline QColor over(const QColor& paint, const QColor& backdrop) {
  const double a = paint.alphaF();
  auto mix = [a](int top, int bottom) { return int(std::lround(top * a + bottom * (1 - a))); };
  return QColor(mix(paint.red(), backdrop.red()), mix(paint.green(), backdrop.green()), mix(paint.blue(), backdrop.blue()));
}

// Where the picture of a control (grabbed with a `margin`) differs from the
// colours expected at named points, each "name (x,y) #seen != #wanted"; empty
// when every point shows its colour within `tolerance` per channel.
struct ExpectedPixel {
  const char* name;
  int x, y;  // in the control's own coordinates
  QColor wanted;
};
inline std::string pixelsDiffer(const QImage& picture, int margin, const std::vector<ExpectedPixel>& points,
                                int tolerance = 4) {
  std::ostringstream out;
  for (const auto& p : points) {
    const QColor seen = picture.pixelColor(p.x + margin, p.y + margin);
    if (std::abs(seen.red() - p.wanted.red()) > tolerance || std::abs(seen.green() - p.wanted.green()) > tolerance ||
        std::abs(seen.blue() - p.wanted.blue()) > tolerance)
      out << p.name << " (" << p.x << "," << p.y << ") " << seen.name().toStdString()
          << " != " << p.wanted.name().toStdString() << "; ";
  }
  return out.str();
}

// How a pop-up picker differs from the kit's look: one flat fill of the plain
// button's colour from its leading edge in (no outline, no gradient, no bevel).
inline std::string pickerLookDiffers(const QWidget* picker) {
  constexpr int margin = 3;
  const QImage picture = grabControl(picker, margin);
  const int h = picker->height();
  const QColor card = picture.pixelColor(0, margin + h / 2);
  const QColor fill = over(KitControlColors::pickerFill(), card);
  return pixelsDiffer(picture, margin,
                      {{"leading edge", 1, h / 2, fill},
                       {"upper fill", 4, h / 4, fill},
                       {"middle fill", 4, h / 2, fill},
                       {"lower fill", 4, 3 * h / 4, fill}});
}

// How a text field differs from the kit's rounded-border field: its hairline
// border on both sides and the white inside it.
inline std::string fieldLookDiffers(const QWidget* field) {
  constexpr int margin = 3;
  const QImage picture = grabControl(field, margin);
  const int w = field->width(), h = field->height();
  const QColor card = picture.pixelColor(0, margin + h / 2);
  const QColor border = over(KitControlColors::fieldBorder(), card);
  const QColor fill = over(KitControlColors::fieldFill(), card);
  return pixelsDiffer(picture, margin,
                      {{"leading border", 0, h / 2, border},
                       {"trailing border", w - 1, h / 2, border},
                       {"top border", w / 2, 0, border},
                       {"inside", 3, h / 2, fill},
                       {"inside top", w / 2, 2, fill}});
}

}  // namespace corvane::hostscreen
