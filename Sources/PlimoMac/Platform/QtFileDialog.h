#pragma once

// The file panels of a desktop without a file-chooser portal, drawn inside
// the application's window. Files to open are picked in a dialog of ours
// (FilePicker.qml) laid out as Qt's own, since Qt's picks one file only; a
// place to save in Qt's own file dialog (Qt Quick Dialogs), which speaks Russian
// through Qt's own translations, and a save that would replace a file asks
// first. Each dialog starts in the folder of the last choice made in one of
// them while the application runs, else in the folder the request names.

#include "PlimoMac/Platform/FileChooser.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

namespace plimo::QtFileDialog {

enum class Mode { openFile, openFiles, saveFile };

struct Request {
  Mode mode = Mode::openFile;
  // The title, the button's label (none: the mode's own), the type of files
  // offered, and the folder the dialog starts in before any choice.
  FileChooser::OpenPanel panel;
  // The name a save starts with.
  QString suggestedName;
};

// The chosen local paths; none when cancelled, or when no window of the
// application can show the dialog.
QCoro::Task<QStringList> ask(Request request);

}  // namespace plimo::QtFileDialog
