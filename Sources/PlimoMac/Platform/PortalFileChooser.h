#pragma once

// The desktop portal's file panels (org.freedesktop.portal.FileChooser):
// files to open, or a place to save. Each panel is one portal request whose
// answer arrives as the Response signal of the request object.

#include "PlimoMac/Platform/FileChooser.h"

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

  // One file, or any number of files and no folders when `multiple`, as
  // `panel` offers and words it.
  static QCoro::Task<Answer> openFiles(FileChooser::OpenPanel panel, bool multiple);
  // A place to save `suggestedName`; the portal's panel asks before it
  // replaces a file.
  static QCoro::Task<Answer> saveFile(QString title, QString suggestedName);

 public slots:
  void response(uint code, const QVariantMap& results);

 signals:
  void answered(plimo::PortalFileChooser::Answer answer);

 private:
  static QCoro::Task<Answer> ask(QString method, QString title, QVariantMap options);

  // The answer, once it came: it may come before the call's reply is read.
  std::optional<Answer> answer_;
};

}  // namespace plimo
