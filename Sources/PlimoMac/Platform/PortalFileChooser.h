#pragma once

// The desktop portal's file panels (org.freedesktop.portal.FileChooser): one
// file to open, or a place to save. Each panel is one portal request whose
// answer arrives as the Response signal of the request object.

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

namespace plimo {

class PortalFileChooser : public QObject {
  Q_OBJECT
 public:
  // One file of the given MIME types; its local path, nothing when cancelled
  // or when there is no portal.
  static QCoro::Task<std::optional<QString>> openFile(QString title, QStringList mimeTypes);
  // Any number of files, no folders; their local paths in the panel's
  // order, none when cancelled or when there is no portal.
  static QCoro::Task<QStringList> openFiles(QString title);
  // A place to save `suggestedName`; the portal's panel asks before it
  // replaces a file.
  static QCoro::Task<std::optional<QString>> saveFile(QString title, QString suggestedName);

 public slots:
  void response(uint code, const QVariantMap& results);

 signals:
  // The chosen local paths; empty when cancelled.
  void answered(QStringList paths);

 private:
  static QCoro::Task<QStringList> ask(QString method, QString title, QVariantMap options);
  static std::optional<QString> first(const QStringList& paths);
};

}  // namespace plimo
