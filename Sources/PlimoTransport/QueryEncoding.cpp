/*
 * Percent-encodes texts for request paths and queries, with a caller-chosen or a fixed set of kept
 * characters.
 */
#include "PlimoTransport/QueryEncoding.h"

#include "PlimoModels/PercentEncoding.h"

#include <QByteArray>
#include <QUrl>


namespace plimo {

std::optional<std::string> encodeAlphanumeric(std::string_view text, std::string_view alsoKeep) {
  std::string keep = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  // With "-" in alsoKeep, "a-b c" becomes "a-b%20c"; without it, "a%2Db%20c".
  keep += alsoKeep;
  return percentEncode(text, AsciiSet(keep));
}

std::string queryComponent(std::string_view text) {
  return QUrl::toPercentEncoding(QByteArray(text.data(), static_cast<qsizetype>(text.size()))).toStdString();
}

}  // namespace plimo
