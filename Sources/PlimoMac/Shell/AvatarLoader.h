#pragma once

// What an AvatarView shows besides its initials: the picture of its key's
// avatar hash. AvatarLoader follows the key and the cache's registry; its
// `source` names the picture ("image://avatar/...") once the cache holds it in
// memory, and is empty otherwise, so the initials show. A picture already in
// memory shows at once; a missing one is looked up, and a result that arrives
// after the key or hash moved on is dropped.
//
// AvatarImageProvider serves those sources from the cache's memory, scaled to
// fill the requested square and cut to a circle.

#include <QObject>
#include <QQuickImageProvider>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <cstdint>
#include <optional>
#include <string>

namespace plimo {

class AvatarCache;

class AvatarLoader : public QObject {
  Q_OBJECT
  QML_ELEMENT
  // The identity key; empty for none.
  Q_PROPERTY(QString key READ key WRITE setKey NOTIFY keyChanged)
  Q_PROPERTY(QUrl source READ source NOTIFY sourceChanged)

 public:
  explicit AvatarLoader(QObject* parent = nullptr);
  AvatarLoader(AvatarCache& cache, QObject* parent = nullptr);

  QString key() const { return key_; }
  void setKey(const QString& key);
  QUrl source() const { return source_; }

  // The image URL of a hash (its UTF-8 bytes in hex, so any text is safe in
  // a URL) and back.
  static QUrl urlFor(const std::string& hash);
  static std::optional<std::string> hashFromId(const QString& id);

 signals:
  void keyChanged();
  void sourceChanged();

 private:
  void refresh();
  void updateSource();

  AvatarCache& cache_;
  QString key_;
  std::optional<std::string> hash_;
  std::uint64_t generation_ = 0;
  QUrl source_;
};

class AvatarImageProvider : public QQuickImageProvider {
 public:
  explicit AvatarImageProvider(AvatarCache& cache);
  QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;

  // `image` scaled to cover a `side` × `side` square, centred, cut to a circle.
  static QImage circular(const QImage& image, QSize pixels);

 private:
  AvatarCache& cache_;
};

}  // namespace plimo
