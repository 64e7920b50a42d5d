#pragma once

// Qt's own file dialog (Qt Quick Dialogs), drawn inside the application's
// window: the file panels of a desktop without a file-chooser portal. It
// speaks Russian through Qt's own translations, and a save that would
// replace a file asks first.

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

namespace plimo::QtFileDialog {

enum class Mode { openFile, openFiles, saveFile };

struct Request {
  Mode mode = Mode::openFile;
  QString title;
  // MIME types the files may have ("image/*" for every picture); none: any.
  QStringList mimeTypes;
  // The folder the dialog starts in.
  QString folder;
  // The name a save starts with.
  QString suggestedName;
};

// The chosen local paths; none when cancelled, or when no window of the
// application can show the dialog.
QCoro::Task<QStringList> ask(Request request);

// The name filters of the dialog for `mimeTypes`: one filter named `title`
// with the file patterns of those types, then "Все файлы (*)"; only the
// latter without types.
QStringList nameFilters(const QString& title, const QStringList& mimeTypes);

}  // namespace plimo::QtFileDialog
