#pragma once

// Draws QR codes for the views. Error correction is level H (about 30 % of
// the code may be lost), so the code stays readable under the logo badge the
// pairing card lays over its centre.

#include <QImage>

#include <optional>
#include <string_view>

namespace plimo::QRCode {

// The QR code of the text's UTF-8 bytes, one square of `scale` × `scale`
// pixels per module (dark modules black, light ones white, no quiet zone),
// scaled without smoothing. Nothing when the text does not fit in a code or
// the scale gives no pixels.
std::optional<QImage> image(std::string_view text, double scale);

}  // namespace plimo::QRCode
