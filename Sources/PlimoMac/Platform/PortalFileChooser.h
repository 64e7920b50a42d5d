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
  // How a panel ended: files chosen, the user cancelled, or there was no
  // panel to show (no session bus, no portal, or the portal failed).
  struct Answer {
    enum class Outcome { chosen, cancelled, unavailable };
    Outcome outcome = Outcome::unavailable;
    QStringList paths;  // local paths in the panel's order, when chosen
  };

  // One file of the given MIME types (none: any file).
  static QCoro::Task<Answer> openFile(QString title, QStringList mimeTypes);
  // Any number of files, no folders.
  static QCoro::Task<Answer> openFiles(QString title);
  // A place to save `suggestedName`; the portal's panel asks before it
  // replaces a file.
  static QCoro::Task<Answer> saveFile(QString title, QString suggestedName);

 public slots:
  void response(uint code, const QVariantMap& results);

 signals:
  void answered(plimo::PortalFileChooser::Answer answer);

 private:
  static QCoro::Task<Answer> ask(QString method, QString title, QVariantMap options);
};

}  // namespace plimo
