#pragma once

// What the open dialog inside the window lists and which of its rows the
// user has picked: the folders and files of one folder (folders first, then
// the files of the offered types, by name; hidden ones left out), and the
// picking of one file or, where the caller takes several, of any number with
// Ctrl (one more or one less) and Shift (a run from the last row clicked),
// by the pointer or the arrow keys. A path typed into the location field
// opens its folder or takes its file. Qt's own dialog picks one file only,
// so the dialog's QML lays out these rows and hands every click, key and
// typed path here. Main thread only.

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
  // The row the keyboard is on: the last row clicked or moved to; -1 for
  // none (a folder just opened).
  Q_PROPERTY(int current READ current NOTIFY selectionChanged)
  // What was wrong with the last path typed, in words for the user; empty
  // when nothing was.
  Q_PROPERTY(QString problem READ problem NOTIFY problemChanged)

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
  int current() const { return current_; }
  QString problem() const { return problem_; }

  // A click on a row with the keyboard's modifiers (Qt::KeyboardModifiers).
  Q_INVOKABLE void press(int row, int modifiers);
  // Up, Down, Home or End (a Qt::Key) with the keyboard's modifiers: the
  // next row, or the first or last, is picked; with Shift, where several
  // files may be picked, the run from the last row clicked reaches it.
  // False for another key.
  Q_INVOKABLE bool move(int key, int modifiers);
  // A double click (or Return) on a row: a folder opens, a file is picked
  // alone. True when that answers the dialog.
  Q_INVOKABLE bool activate(int row);
  // The dialog's button: true when files are picked; one picked folder
  // opens instead.
  Q_INVOKABLE bool take();
  Q_INVOKABLE void up();
  // A path typed or pasted into the location field (absolute, from home
  // with "~", from the folder listed, or a file URL): a folder opens, a file
  // of the offered types is picked alone and answers the dialog (true).
  // Anything else sets `problem`.
  Q_INVOKABLE bool go(const QString& typed);
  // Forgets the last path's problem (the user types again).
  Q_INVOKABLE void clearProblem();

  // Where the list stands after a turn of the wheel, from `offset` (how far
  // it is scrolled, 0 at the top, `lastOffset` at the end): by `pixels` as a
  // touchpad gives them, else by three rows of `rowHeight` a notch (120 of
  // `angle`, as desktop lists do), never past either end. The deltas are
  // Qt's: positive turns towards the top.
  Q_INVOKABLE static qreal wheeled(qreal offset, qreal lastOffset, int angle, int pixels, qreal rowHeight);

  // The file patterns of `mimeTypes` ("*.ogg", ...), sorted; none for none.
  static QStringList patternsOf(const QStringList& mimeTypes);

 signals:
  void folderChanged();
  void multipleChanged();
  void selectionChanged();
  void problemChanged();

 private:
  void list();
  void select(QSet<int> rows, int anchor, int current);
  void setProblem(const QString& problem);

  QString folder_;
  QStringList mimeTypes_;
  QStringList patterns_;  // the file patterns of mimeTypes_
  bool multiple_ = false;
  QFileInfoList entries_;
  QSet<int> selected_;
  int anchor_ = -1;  // where a Shift run starts
  int current_ = -1;
  // A file typed into the location field that the list does not show (a
  // hidden one): the choice, until the next pick or folder.
  QString typed_;
  QString problem_;
};

}  // namespace plimo
