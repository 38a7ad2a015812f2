// The picture store: picture numbers and the Qt images behind them.
// Pictures are 32-bit images: opaque ones (Format_RGB32) unless a file
// brought an alpha channel (Format_ARGB32). Files are read by our own
// codecs; Qt's image plugins are not used for reading.
//
// What must stay true:
// 1. A picture number names one image, kept by Keep and dropped by
//    FreePicture or at shutdown; a number the program chose (above 0)
//    replaces the image it named, -1 takes the next free number from
//    1,000,000 on.
// 2. Every kept image is non-null and Format_RGB32 or Format_ARGB32, and
//    stays so when it is scaled: the drawing code writes its pixels as
//    32-bit words.
// 3. A failed call keeps nothing and leaves the image it would have
//    replaced; `error` then says why, until the next failure.
// 4. The store is used on the user-interface thread only.

#include "platform/gui/pictures.h"

#include <QImage>
#include <QWidget>

#include <cassert>
#include <filesystem>
#include <fstream>
#include <map>

#include "platform/gui/gui_registry.h"
#include "platform/gui/picture_codecs.h"

namespace platform {
namespace {

// Files longer than this are no picture the limits would accept anyway.
constexpr std::uintmax_t kMaxPictureFileBytes = 512ull * 1024 * 1024;

struct PictureStore {
  std::map<std::int32_t, QImage> pictures;
  std::int32_t next = 1000000;
  std::u16string error;
};

PictureStore& Store() {
  static PictureStore store;
  return store;
}

std::int32_t Fail(const std::string& reason) {
  Store().error = std::u16string(reason.begin(), reason.end());
  return 0;
}

std::int32_t Keep(std::int32_t id, QImage image) {
  if (image.isNull()) return Fail("out of memory for the picture");
  if (id == -1) {
    while (Store().pictures.count(Store().next) != 0) ++Store().next;
    id = Store().next++;
  } else if (id <= 0) {
    return Fail("invalid picture number");
  }
  assert((image.format() == QImage::Format_RGB32 || image.format() == QImage::Format_ARGB32) &&
         "a kept picture is a 32-bit image");
  Store().pictures[id] = std::move(image);
  return id;
}

QImage ToImage(const detail::DecodedPicture& d) {
  QImage image(d.width, d.height, d.hasAlpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
  if (image.isNull()) return image;
  for (int y = 0; y < d.height; ++y) {
    auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
    const std::uint32_t* src = &d.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(d.width)];
    for (int x = 0; x < d.width; ++x) row[x] = src[x];
  }
  return image;
}

}  // namespace

std::int32_t CreatePicture(std::int32_t id, std::int32_t width, std::int32_t height,
                           std::int32_t color) {
  if (!detail::PictureSizeAllowed(width, height)) return Fail("picture size refused");
  QImage image(width, height, QImage::Format_RGB32);
  if (image.isNull()) return Fail("out of memory for the picture");
  image.fill(detail::ToQColor(color));
  return Keep(id, std::move(image));
}

std::int32_t LoadPicture(std::int32_t id, std::u16string_view path) {
  std::error_code ec;
  const std::filesystem::path file{std::u16string(path)};
  const std::uintmax_t size = std::filesystem::file_size(file, ec);
  if (ec) return Fail("picture file not found");
  if (size > kMaxPictureFileBytes) return Fail("picture file too large");
  std::ifstream in(file, std::ios::binary);
  if (!in) return Fail("picture file cannot be read");
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (static_cast<std::uintmax_t>(in.gcount()) != size) return Fail("picture file cannot be read");
  return CatchPicture(id, bytes);
}

std::int32_t CatchPicture(std::int32_t id, std::span<const std::uint8_t> bytes) {
  detail::DecodedPicture decoded;
  std::string error;
  if (!detail::DecodePicture(bytes, decoded, error)) return Fail(error);
  return Keep(id, ToImage(decoded));
}

std::int32_t CopyPicture(std::int32_t picture, std::int32_t id) {
  auto it = Store().pictures.find(picture);
  if (it == Store().pictures.end()) return Fail("no such picture");
  // The copy shares the pixels until either picture is drawn on: every
  // write reaches them through Qt's non-const access, which parts them
  // first, so the copy is a picture of its own from the start.
  QImage copy = it->second;
  return Keep(id, std::move(copy));
}

bool ResizePicture(std::int32_t picture, std::int32_t width, std::int32_t height) {
  auto it = Store().pictures.find(picture);
  if (it == Store().pictures.end() || !detail::PictureSizeAllowed(width, height)) return false;
  QImage scaled = it->second.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  if (scaled.isNull()) return false;
  it->second = scaled.convertToFormat(it->second.hasAlphaChannel() ? QImage::Format_ARGB32
                                                                   : QImage::Format_RGB32);
  return true;
}

void FreePicture(std::int32_t picture) { Store().pictures.erase(picture); }

bool IsPicture(std::int32_t picture) { return Store().pictures.count(picture) != 0; }

std::int32_t PictureWidth(std::int32_t picture) {
  auto it = Store().pictures.find(picture);
  return it == Store().pictures.end() ? 0 : it->second.width();
}

std::int32_t PictureHeight(std::int32_t picture) {
  auto it = Store().pictures.find(picture);
  return it == Store().pictures.end() ? 0 : it->second.height();
}

std::vector<std::uint8_t> EncodePicturePng(std::int32_t picture) {
  auto it = Store().pictures.find(picture);
  if (it == Store().pictures.end()) return {};
  const QImage image = it->second.convertToFormat(
      it->second.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
  detail::DecodedPicture d;
  d.width = image.width();
  d.height = image.height();
  d.hasAlpha = image.hasAlphaChannel();
  d.pixels.resize(static_cast<std::size_t>(d.width) * static_cast<std::size_t>(d.height));
  for (int y = 0; y < d.height; ++y) {
    const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = 0; x < d.width; ++x)
      d.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(d.width) + static_cast<std::size_t>(x)] =
          d.hasAlpha ? row[x] : (row[x] | 0xFF000000u);
  }
  std::string error;
  std::vector<std::uint8_t> png = detail::EncodePng(d, error);
  if (png.empty()) Fail(error);
  return png;
}

std::u16string PictureError() { return Store().error; }

std::int32_t GrabWindowArea(std::int32_t id, std::int32_t window, std::int32_t x, std::int32_t y,
                            std::int32_t w, std::int32_t h) {
  detail::WindowRecord* record = detail::FindWindow(window);
  if (record == nullptr) return Fail("no such window");
  if (!detail::PictureSizeAllowed(w, h)) return Fail("picture size refused");
  QImage grabbed = record->inner->grab(QRect(x, y, w, h)).toImage();
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(Qt::white);
  for (int row = 0; row < std::min(h, grabbed.height()); ++row)
    for (int col = 0; col < std::min(w, grabbed.width()); ++col)
      image.setPixel(col, row, grabbed.pixel(col, row) | 0xFF000000u);
  return Keep(id, std::move(image));
}

std::int32_t GrabControl(std::int32_t id, std::int32_t control) {
  detail::ControlRecord* c = detail::FindControl(control);
  if (c == nullptr) return Fail("no such control");
  const QSize size = c->widget->size();
  if (!detail::PictureSizeAllowed(size.width(), size.height())) return Fail("picture size refused");
  QImage image = c->widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
  if (image.size() != size) image = image.scaled(size);
  return Keep(id, std::move(image));
}

namespace detail {

QImage* PictureImage(std::int32_t picture) {
  auto it = Store().pictures.find(picture);
  return it == Store().pictures.end() ? nullptr : &it->second;
}

void FreeAllPictures() { Store().pictures.clear(); }

}  // namespace detail
}  // namespace platform
