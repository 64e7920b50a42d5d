#include "PlimoMac/Views/Pairing/QRCode.h"

#include <qrencode.h>

#include <cmath>
#include <memory>

namespace plimo::QRCode {

std::optional<QImage> image(std::string_view text, double scale) {
  // QRcode_encodeData wants a positive length; an empty text makes no code.
  if (text.empty() || !(scale > 0) || !std::isfinite(scale)) return std::nullopt;
  const std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
      QRcode_encodeData(static_cast<int>(text.size()), reinterpret_cast<const unsigned char*>(text.data()), 0,
                        QR_ECLEVEL_H),
      &QRcode_free);
  if (!code || code->width <= 0) return std::nullopt;

  const int modules = code->width;
  QImage bitmap(modules, modules, QImage::Format_RGB32);
  for (int y = 0; y < modules; ++y) {
    auto* row = reinterpret_cast<QRgb*>(bitmap.scanLine(y));
    for (int x = 0; x < modules; ++x) {
      // Bit 0 of each byte is the module's colour; the others are encoder notes.
      const bool dark = (code->data[y * modules + x] & 1) != 0;
      row[x] = dark ? qRgb(0, 0, 0) : qRgb(255, 255, 255);
    }
  }

  const double side = std::round(modules * scale);
  if (side < 1 || side > 32768) return std::nullopt;
  QImage scaled = bitmap.scaled(static_cast<int>(side), static_cast<int>(side), Qt::IgnoreAspectRatio,
                                Qt::FastTransformation);
  if (scaled.isNull()) return std::nullopt;
  return scaled;
}

}  // namespace plimo::QRCode
