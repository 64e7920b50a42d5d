/*
 * Builds the engine's URIs in one pass: a url is split at its first colon, the rest is checked
 * against a strict pattern, and the scheme decides between the single STUN slot and the TURN list.
 */
#include "PlimoMac/Room/IceServers.h"

#include <QRegularExpression>
#include <QString>
#include <QUrl>

namespace plimo::room {

namespace {

// "host:port" or "[v6]:port", a port of digits, and at most a transport.
bool isPlainAddress(const QString& address) {
  static const QRegularExpression pattern(
      QStringLiteral("^(\\[[0-9A-Fa-f:.]+\\]|[A-Za-z0-9.-]+)(:[0-9]{1,5})?(\\?transport=(udp|tcp))?$"));
  return pattern.match(address).hasMatch();
}

std::string encoded(const std::string& text) {
  return QUrl::toPercentEncoding(QString::fromStdString(text)).toStdString();
}

}  // namespace

IceServerUris iceServerUris(const google::protobuf::RepeatedPtrField<signal::ICEServer>& servers) {
  IceServerUris uris;
  for (const auto& server : servers) {
    for (const auto& url : server.urls()) {
      const QString text = QString::fromStdString(url);
      const qsizetype colon = text.indexOf(QLatin1Char(':'));
      // No colon gives -1 and a leading one 0; neither leaves a scheme.
      if (colon <= 0) continue;
      const QString scheme = text.left(colon).toLower();
      const QString address = text.mid(colon + 1);
      if (!isPlainAddress(address)) continue;
      if (scheme == QLatin1String("stun") || scheme == QLatin1String("stuns")) {
        // A STUN url with a transport is passed over, so a later one can still fill the slot.
        if (!uris.stun && !address.contains(QLatin1Char('?'))) uris.stun = "stun://" + address.toStdString();
      } else if (scheme == QLatin1String("turn") || scheme == QLatin1String("turns")) {
        uris.turn.push_back(scheme.toStdString() + "://" + encoded(server.username()) + ":" +
                            encoded(server.credential()) + "@" + address.toStdString());
      }
    }
  }
  return uris;
}

}  // namespace plimo::room
