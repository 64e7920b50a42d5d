#pragma once

// The file panels of the application: the desktop's own through its
// file-chooser portal, and Qt's own dialog inside the window where there is
// no portal or it fails. A cancelled panel answers nothing and says nothing.

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <optional>

namespace plimo::FileChooser {

// One file of the given MIME types ("image/*" for any picture; none: any
// file), starting in `folder` where the dialog is Qt's.
QCoro::Task<std::optional<QString>> openFile(QString title, QStringList mimeTypes, QString folder);
// Any number of files, no folders.
QCoro::Task<QStringList> openFiles(QString title, QStringList mimeTypes, QString folder);
// Where to save a file named `suggestedName`; replacing a file is confirmed
// in the panel.
QCoro::Task<std::optional<QString>> saveFile(QString title, QString suggestedName);

// The user's folders a dialog starts in: home, pictures, music, downloads
// (each the home folder where the system has none).
QString homeFolder();
QString picturesFolder();
QString musicFolder();
QString downloadsFolder();

}  // namespace plimo::FileChooser
