#include "PlimoMac/Platform/FilePickerModel.h"

#include <QDir>
#include <QMimeDatabase>
#include <QVariantMap>

#include <algorithm>

namespace plimo {

FilePickerModel::FilePickerModel(QObject* parent) : QAbstractListModel(parent) {}

int FilePickerModel::rowCount(const QModelIndex& parent) const {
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
  if (path == folder_ && !entries_.isEmpty()) return;
  folder_ = path;
  list();
}

void FilePickerModel::setMimeTypes(const QStringList& types) {
  if (types == mimeTypes_) return;
  mimeTypes_ = types;
  // Looked up once: every folder opened lists by them.
  patterns_ = patternsOf(mimeTypes_);
  if (!folder_.isEmpty()) list();
}

void FilePickerModel::setMultiple(bool multiple) {
  if (multiple == multiple_) return;
  multiple_ = multiple;
  emit multipleChanged();
  if (!multiple_ && selected_.size() > 1) select({anchor_}, anchor_);
}

QVariantList FilePickerModel::crumbs() const {
  QVariantList out;
  QDir dir(folder_);
  if (folder_.isEmpty()) return out;
  for (;;) {
    const QString path = dir.absolutePath();
    out.prepend(QVariantMap{{QStringLiteral("name"), dir.isRoot() ? path : dir.dirName()}, {QStringLiteral("path"), path}});
    if (dir.isRoot() || !dir.cdUp()) break;
  }
  return out;
}

bool FilePickerModel::canGoUp() const { return !folder_.isEmpty() && !QDir(folder_).isRoot(); }

QStringList FilePickerModel::chosen() const {
  QList<int> rows(selected_.begin(), selected_.end());
  std::sort(rows.begin(), rows.end());
  QStringList paths;
  for (int row : rows)
    if (!entries_.at(row).isDir()) paths.append(entries_.at(row).absoluteFilePath());
  return paths;
}

bool FilePickerModel::canTake() const {
  if (selected_.size() == 1 && entries_.at(*selected_.begin()).isDir()) return true;
  return !chosen().isEmpty();
}

void FilePickerModel::press(int row, int modifiers) {
  if (row < 0 || row >= entries_.size()) return;
  const auto keys = Qt::KeyboardModifiers(modifiers);
  if (multiple_ && keys.testFlag(Qt::ControlModifier)) {
    QSet<int> rows = selected_;
    if (!rows.remove(row)) rows.insert(row);
    select(rows, row);
  } else if (multiple_ && keys.testFlag(Qt::ShiftModifier) && anchor_ >= 0) {
    QSet<int> rows;
    for (int r = std::min(anchor_, row); r <= std::max(anchor_, row); ++r) rows.insert(r);
    // The run stays anchored where it started, so the next Shift-click
    // reaches from there again.
    select(rows, anchor_);
  } else {
    select({row}, row);
  }
}

bool FilePickerModel::activate(int row) {
  if (row < 0 || row >= entries_.size()) return false;
  if (entries_.at(row).isDir()) {
    setFolder(entries_.at(row).absoluteFilePath());
    return false;
  }
  select({row}, row);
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
  selected_.clear();
  anchor_ = -1;
  endResetModel();
  emit folderChanged();
  emit selectionChanged();
}

void FilePickerModel::select(QSet<int> rows, int anchor) {
  const QSet<int> before = selected_;
  selected_ = std::move(rows);
  anchor_ = anchor;
  for (int row : before + selected_)
    if (before.contains(row) != selected_.contains(row)) emit dataChanged(index(row), index(row), {SelectedRole});
  emit selectionChanged();
}

}  // namespace plimo
