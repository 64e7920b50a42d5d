/*
 * Lists one folder at a time for the file dialog and keeps what is selected in it. setFolder() and
 * setMimeTypes() lead to list(), which rereads the folder and drops the selection; clicks, keys
 * and typed paths change it through select(). Rows in selected_, anchor_ and current_ are indexes
 * into entries_, so they hold only until the next listing. chosen() turns this state into paths,
 * preferring typed_, a file that was typed but has no row.
 */
#include "PlimoMac/Platform/FilePickerModel.h"

#include <QDir>
#include <QMimeDatabase>
#include <QUrl>
#include <QVariantMap>

#include <algorithm>

namespace plimo {

FilePickerModel::FilePickerModel(QObject* parent) : QAbstractListModel(parent) {}

int FilePickerModel::rowCount(const QModelIndex& parent) const {
  // The list is flat: a valid parent is a row, and rows have no children.
  return parent.isValid() ? 0 : static_cast<int>(entries_.size());
}

QVariant FilePickerModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= entries_.size()) return {};
  const QFileInfo& entry = entries_.at(index.row());
  switch (role) {
    case FileNameRole:
      return entry.fileName();
    case IsFolderRole:
      return entry.isDir();
    case SelectedRole:
      return selected_.contains(index.row());
    default:
      return {};
  }
}

QHash<int, QByteArray> FilePickerModel::roleNames() const {
  return {{FileNameRole, "fileName"}, {IsFolderRole, "isFolder"}, {SelectedRole, "selected"}};
}

void FilePickerModel::setFolder(const QString& folder) {
  const QString path = !folder.isEmpty() && QFileInfo(folder).isDir() ? QDir(folder).absolutePath() : QDir::homePath();
  // Setting the same folder again keeps the selection; an empty listing is read again, since files
  // may have appeared.
  if (path == folder_ && !entries_.isEmpty()) return;
  folder_ = path;
  list();
}

void FilePickerModel::setMimeTypes(const QStringList& types) {
  if (types == mimeTypes_) return;
  mimeTypes_ = types;
  // Looked up once: every folder opened lists by them.
  patterns_ = patternsOf(mimeTypes_);
  // Before the first setFolder() there is nothing to list; the patterns wait for it.
  if (!folder_.isEmpty()) list();
}

void FilePickerModel::setMultiple(bool multiple) {
  if (multiple == multiple_) return;
  multiple_ = multiple;
  emit multipleChanged();
  // A single-choice panel cannot hold several rows, so the selection shrinks to the current row,
  // or to none.
  if (!multiple_ && selected_.size() > 1) {
    if (current_ >= 0) select({current_}, current_, current_);
    else select({}, -1, -1);
  }
}

QVariantList FilePickerModel::crumbs() const {
  QVariantList out;
  QDir dir(folder_);
  if (folder_.isEmpty()) return out;
  for (;;) {
    const QString path = dir.absolutePath();
    // Climbing from the folder and prepending gives root-first order: /home/u becomes "/", "home",
    // "u". The root has no dirName, so its path serves as its name.
    out.prepend(QVariantMap{{QStringLiteral("name"), dir.isRoot() ? path : dir.dirName()}, {QStringLiteral("path"), path}});
    if (dir.isRoot() || !dir.cdUp()) break;
  }
  return out;
}

bool FilePickerModel::canGoUp() const { return !folder_.isEmpty() && !QDir(folder_).isRoot(); }

QStringList FilePickerModel::chosen() const {
  if (!typed_.isEmpty()) return {typed_};
  QList<int> rows(selected_.begin(), selected_.end());
  // A QSet has no order; sorting the rows returns the paths in the order listed.
  std::sort(rows.begin(), rows.end());
  QStringList paths;
  for (int row : rows)
    if (!entries_.at(row).isDir()) paths.append(entries_.at(row).absoluteFilePath());
  return paths;
}

bool FilePickerModel::canTake() const {
  // One selected folder can be taken too, although chosen() leaves folders out: take() then opens
  // it.
  if (selected_.size() == 1 && entries_.at(*selected_.begin()).isDir()) return true;
  return !chosen().isEmpty();
}

namespace {

QSet<int> run(int from, int to) {
  QSet<int> rows;
  // Works in both directions: run(5, 2) gives rows 2, 3, 4 and 5.
  for (int row = std::min(from, to); row <= std::max(from, to); ++row) rows.insert(row);
  return rows;
}

}  // namespace

void FilePickerModel::press(int row, int modifiers) {
  if (row < 0 || row >= entries_.size()) return;
  const auto keys = Qt::KeyboardModifiers(modifiers);
  if (multiple_ && keys.testFlag(Qt::ControlModifier)) {
    QSet<int> rows = selected_;
    // remove() tells whether the row was selected, so this toggles it. The row becomes anchor and
    // current row even when it was just deselected.
    if (!rows.remove(row)) rows.insert(row);
    select(rows, row, row);
  } else if (multiple_ && keys.testFlag(Qt::ShiftModifier) && anchor_ >= 0) {
    // The run stays anchored where it started, so the next Shift-click
    // reaches from there again.
    select(run(anchor_, row), anchor_, row);
  } else {
    select({row}, row, row);
  }
}

bool FilePickerModel::move(int key, int modifiers) {
  const int last = static_cast<int>(entries_.size()) - 1;
  int row = 0;
  switch (key) {
    // From no row yet (a folder just opened), either arrow starts at the top.
    case Qt::Key_Up:
      row = current_ < 0 ? 0 : current_ - 1;
      break;
    case Qt::Key_Down:
      row = current_ < 0 ? 0 : current_ + 1;
      break;
    case Qt::Key_Home:
      row = 0;
      break;
    case Qt::Key_End:
      row = last;
      break;
    default:
      return false;
  }
  // Must precede the clamp, whose upper bound would be -1 in an empty folder. The key still counts
  // as handled.
  if (last < 0) return true;
  row = std::clamp(row, 0, last);
  if (multiple_ && Qt::KeyboardModifiers(modifiers).testFlag(Qt::ShiftModifier) && anchor_ >= 0)
    select(run(anchor_, row), anchor_, row);
  else select({row}, row, row);
  return true;
}

bool FilePickerModel::activate(int row) {
  if (row < 0 || row >= entries_.size()) return false;
  if (entries_.at(row).isDir()) {
    setFolder(entries_.at(row).absoluteFilePath());
    // Opening a folder is not a choice, so the result is true only for a file row.
    return false;
  }
  select({row}, row, row);
  return true;
}

bool FilePickerModel::take() {
  if (!chosen().isEmpty()) return true;
  if (selected_.size() == 1) activate(*selected_.begin());
  return false;
}

void FilePickerModel::up() {
  QDir dir(folder_);
  if (!dir.isRoot() && dir.cdUp()) setFolder(dir.absolutePath());
}

bool FilePickerModel::go(const QString& typed) {
  const QString text = typed.trimmed();
  if (text.isEmpty()) {
    setProblem({});
    return false;
  }
  // A path pasted from a file manager comes as a URL; "~" is home, as in a
  // shell; anything else not absolute is taken from the folder listed.
  QString path;
  if (text.startsWith(QLatin1String("file:"))) {
    const QUrl url(text);
    if (url.isLocalFile()) path = url.toLocalFile();
  } else if (text == QLatin1String("~") || text.startsWith(QLatin1String("~/"))) {
    // mid(1) drops just the tilde: "~/a.txt" becomes the home path plus "/a.txt".
    path = QDir::homePath() + text.mid(1);
  } else {
    path = QDir(folder_).absoluteFilePath(text);
  }
  const QFileInfo info(QDir::cleanPath(path));
  if (path.isEmpty() || !info.exists()) {
    setProblem(QStringLiteral("Нет такой папки или файла: %1").arg(text));
    return false;
  }
  if (info.isDir()) {
    // Listing a folder needs read permission, and reaching the files in it needs execute
    // permission.
    if (!info.isReadable() || !info.isExecutable()) {
      setProblem(QStringLiteral("Нет доступа к папке «%1»").arg(info.fileName()));
      return false;
    }
    setProblem({});
    setFolder(info.absoluteFilePath());
    return false;
  }
  // A typed file has to pass the same patterns as the listed ones, or typing would get round the
  // panel's filter.
  if (!patterns_.isEmpty() && !QDir::match(patterns_, info.fileName())) {
    setProblem(QStringLiteral("Файл «%1» здесь не выбрать: он другого типа").arg(info.fileName()));
    return false;
  }
  if (!info.isReadable()) {
    setProblem(QStringLiteral("Нет доступа к файлу «%1»").arg(info.fileName()));
    return false;
  }
  setProblem({});
  setFolder(info.absolutePath());
  // The rows searched are those of the file's own folder, which setFolder() has just made the
  // listed one.
  for (int row = 0; row < entries_.size(); ++row) {
    if (entries_.at(row).absoluteFilePath() == info.absoluteFilePath()) {
      select({row}, row, row);
      return true;
    }
  }
  // The file exists but has no row, as with a hidden file, which list() leaves out. select()
  // clears typed_, so it has to run before typed_ is set, and the change is then announced again.
  select({}, -1, -1);
  typed_ = info.absoluteFilePath();
  emit selectionChanged();
  return true;
}

void FilePickerModel::clearProblem() { setProblem({}); }

qreal FilePickerModel::wheeled(qreal offset, qreal lastOffset, int angle, int pixels, qreal rowHeight) {
  constexpr qreal kRowsPerNotch = 3;
  constexpr qreal kNotch = 120;
  // Pixel deltas win when present. Otherwise one notch of -120 with rows 20 high moves the offset
  // by +60, and part notches count in proportion.
  const qreal step = pixels != 0 ? -pixels : -angle / kNotch * kRowsPerNotch * rowHeight;
  // lastOffset can be negative when the rows do not fill the view; max() keeps the clamp's bounds
  // in order.
  return std::clamp(offset + step, qreal(0), std::max(qreal(0), lastOffset));
}

QStringList FilePickerModel::patternsOf(const QStringList& mimeTypes) {
  QStringList patterns;
  const QMimeDatabase mimes;
  for (const QString& type : mimeTypes) {
    if (type.endsWith(QLatin1String("/*"))) {
      const QString family = type.chopped(1);
      for (const QMimeType& known : mimes.allMimeTypes())
        if (known.name().startsWith(family)) patterns += known.globPatterns();
    } else if (const QMimeType known = mimes.mimeTypeForName(type); known.isValid()) {
      patterns += known.globPatterns();
    }
  }
  patterns.removeDuplicates();
  patterns.sort();
  return patterns;
}

void FilePickerModel::list() {
  beginResetModel();
  QDir dir(folder_);
  dir.setFilter(QDir::AllDirs | QDir::Files | QDir::NoDotAndDotDot);
  dir.setSorting(QDir::DirsFirst | QDir::Name | QDir::IgnoreCase | QDir::LocaleAware);
  // Name patterns sort out files only: every folder is listed (AllDirs).
  dir.setNameFilters(patterns_);
  entries_ = dir.entryInfoList();
  // Cleared inside the reset, because the old row numbers mean nothing in the new entries and
  // views read again once it ends.
  selected_.clear();
  anchor_ = -1;
  current_ = -1;
  typed_.clear();
  endResetModel();
  emit folderChanged();
  emit selectionChanged();
}

void FilePickerModel::select(QSet<int> rows, int anchor, int current) {
  const QSet<int> before = selected_;
  selected_ = std::move(rows);
  anchor_ = anchor;
  current_ = current;
  typed_.clear();
  // Only rows whose state differs are announced: going from {2, 3} to {3, 4} updates rows 2 and 4
  // and leaves 3 alone.
  for (int row : before + selected_)
    if (before.contains(row) != selected_.contains(row)) emit dataChanged(index(row), index(row), {SelectedRole});
  emit selectionChanged();
}

void FilePickerModel::setProblem(const QString& problem) {
  if (problem == problem_) return;
  problem_ = problem;
  emit problemChanged();
}

}  // namespace plimo
