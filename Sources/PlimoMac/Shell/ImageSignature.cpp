/*
 * Compares the leading bytes with fixed signatures; data too short for them gives the empty
 * result.
 */
#include "PlimoMac/Shell/ImageSignature.h"

namespace plimo {

QByteArray imageFormatOf(const QByteArray& data) {
  if (data.startsWith("\x89PNG\r\n\x1a\n")) return "png";
  if (data.startsWith("GIF87a") || data.startsWith("GIF89a")) return "gif";
  // Bytes 4 to 7 hold the RIFF size, which varies.
  if (data.size() >= 12 && data.startsWith("RIFF") && data.mid(8, 4) == "WEBP") return "webp";
  if (data.startsWith("\xff\xd8\xff")) return "jpeg";
  return {};
}

}  // namespace plimo
