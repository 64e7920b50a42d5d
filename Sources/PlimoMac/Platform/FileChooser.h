#pragma once

// The file panels of the application: the desktop's own through its
// file-chooser portal, and a dialog inside the window where there is no
// portal or it fails. A cancelled panel answers nothing and says nothing.

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <optional>

namespace plimo::FileChooser {

// What an open panel offers and how it words it; the portal's panel and the
// dialog in the window show the same.
struct OpenPanel {
  // The panel's title; none leaves the panel untitled.
  QString title;
  // The label of the button that takes the choice; none: "Открыть".
  QString acceptLabel;
  // The one kind of file offered: its name in the panel's list of types and
  // its MIME types ("image/*" for every picture). No types: any file.
  QString filterName;
  QStringList mimeTypes;
  // Where the dialog in the window starts until the user has chosen
  // something; from then on it starts where the last choice was made.
  QString folder;
};

// One file.
QCoro::Task<std::optional<QString>> openFile(OpenPanel panel);
// Any number of files, no folders, in the panel's order.
QCoro::Task<QStringList> openFiles(OpenPanel panel);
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
