#pragma once

// What the open dialog inside the window lists and which of its rows the
// user has picked: the folders and files of one folder (folders first, then
// the files of the offered types, by name; hidden ones left out), and the
// picking of one file or, where the caller takes several, of any number with
// Ctrl (one more or one less) and Shift (a run from the last row clicked).
// Qt's own dialog picks one file only, so the dialog's QML lays out these
// rows and hands every click here. Main thread only.

#include <QAbstractListModel>
#include <QFileInfo>
#include <QSet>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace plimo {

class FilePickerModel : public QAbstractListModel {
  Q_OBJECT
  QML_ELEMENT
  // The folder listed, as a local path; a folder that does not exist lists
  // the home folder.
  Q_PROPERTY(QString folder READ folder WRITE setFolder NOTIFY folderChanged)
  // The MIME types of the files listed ("audio/*" for every kind of sound);
  // none: every file.
  Q_PROPERTY(QStringList mimeTypes READ mimeTypes WRITE setMimeTypes NOTIFY folderChanged)
  // Whether several files may be picked.
  Q_PROPERTY(bool multiple READ multiple WRITE setMultiple NOTIFY multipleChanged)
  // The folder's path from the root, one {name, path} per step.
  Q_PROPERTY(QVariantList crumbs READ crumbs NOTIFY folderChanged)
  Q_PROPERTY(bool canGoUp READ canGoUp NOTIFY folderChanged)
  // The picked files' paths, in the list's order.
  Q_PROPERTY(QStringList chosen READ chosen NOTIFY selectionChanged)
  // The dialog's button can answer: files are picked, or one folder to open.
  Q_PROPERTY(bool canTake READ canTake NOTIFY selectionChanged)
  // The row the keyboard moves from: the last row clicked; -1 for none.
  Q_PROPERTY(int anchor READ anchor NOTIFY selectionChanged)

 public:
  enum Role { FileNameRole = Qt::UserRole + 1, IsFolderRole, SelectedRole };

  explicit FilePickerModel(QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

  QString folder() const { return folder_; }
  void setFolder(const QString& folder);
  QStringList mimeTypes() const { return mimeTypes_; }
  void setMimeTypes(const QStringList& types);
  bool multiple() const { return multiple_; }
  void setMultiple(bool multiple);
  QVariantList crumbs() const;
  bool canGoUp() const;
  QStringList chosen() const;
  bool canTake() const;
  int anchor() const { return anchor_; }

  // A click on a row with the keyboard's modifiers (Qt::KeyboardModifiers).
  Q_INVOKABLE void press(int row, int modifiers);
  // A double click (or Return) on a row: a folder opens, a file is picked
  // alone. True when that answers the dialog.
  Q_INVOKABLE bool activate(int row);
  // The dialog's button: true when files are picked; one picked folder
  // opens instead.
  Q_INVOKABLE bool take();
  Q_INVOKABLE void up();

  // The file patterns of `mimeTypes` ("*.ogg", ...), sorted; none for none.
  static QStringList patternsOf(const QStringList& mimeTypes);

 signals:
  void folderChanged();
  void multipleChanged();
  void selectionChanged();

 private:
  void list();
  void select(QSet<int> rows, int anchor);

  QString folder_;
  QStringList mimeTypes_;
  QStringList patterns_;  // the file patterns of mimeTypes_
  bool multiple_ = false;
  QFileInfoList entries_;
  QSet<int> selected_;
  int anchor_ = -1;
};

}  // namespace plimo
