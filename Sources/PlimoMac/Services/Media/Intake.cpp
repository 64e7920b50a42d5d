/*
 * Sorts what a drop or the clipboard holds into things to send, and catches the key press that
 * starts a paste. dropItems takes paths, bytes or a picture out of the MIME data at once, so
 * stageAll later needs nothing but the items and the staging root. pasteAction and pastedFiles
 * filter through the same localFiles, so for the same data sendFiles means at least one path to
 * send. PasteMonitor spots the chord and leaves the decision to its handler.
 */
#include "PlimoMac/Services/Media/Intake.h"

#include "PlimoMac/Services/Media/MediaExport.h"
#include "PlimoMac/Services/Media/Staging.h"

#include <QEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMimeData>
#include <QMimeDatabase>

namespace plimo {

namespace {

// The Russian layout's letter on the key of the Latin "V".
constexpr int kCyrillicEm = 0x041C;

// Provided data is asked for in this order: the common picture formats, then
// any picture, then any movie.
const QStringList& preferredPictureTypes() {
  static const QStringList types{QStringLiteral("image/png"), QStringLiteral("image/jpeg"),
                                 QStringLiteral("image/tiff"), QStringLiteral("image/heic")};
  return types;
}

// The order of preference outranks the source's own: "image/bmp, image/png" gives image/png, and
// "video/mp4, image/bmp" gives image/bmp, because the prefix loop is the outer one.
std::optional<QString> providedType(const QMimeData& data) {
  const QStringList formats = data.formats();
  for (const QString& type : preferredPictureTypes())
    if (formats.contains(type)) return type;
  for (const QString& prefix : {QStringLiteral("image/"), QStringLiteral("video/")})
    for (const QString& type : formats)
      if (type.startsWith(prefix)) return type;
  return std::nullopt;
}

QString typeExtension(const QString& type) {
  return QMimeDatabase().mimeTypeForName(type).preferredSuffix();
}

std::vector<QString> localFiles(const QMimeData& data) {
  std::vector<QString> files;
  if (!data.hasUrls()) return files;
  for (const QUrl& url : data.urls()) {
    if (!url.isLocalFile()) continue;
    const QString path = url.toLocalFile();
    // A path that does not exist is no folder either, so it passes here and is left for staging to
    // deal with.
    if (QFileInfo(path).isDir()) continue;
    files.push_back(path);
  }
  return files;
}

}  // namespace

std::vector<IntakeItem> Intake::dropItems(const QMimeData& data) {
  std::vector<IntakeItem> items;
  // URLs settle the drop by themselves: a web link that comes with picture bytes gives no items.
  if (data.hasUrls()) {
    for (const QString& path : localFiles(data)) items.push_back(IntakeItem{.path = path});
    return items;
  }
  if (const auto type = providedType(data)) {
    items.push_back(IntakeItem{.bytes = data.data(*type),
                               .fileName = Staging::dataFileName(QString(), QString(), typeExtension(*type))});
  } else if (data.hasImage()) {
    items.push_back(IntakeItem{.fileName = QStringLiteral("Снимок.png"), .image = data.imageData().value<QImage>()});
  }
  return items;
}

bool Intake::isOwnDrag(const QMimeData& data) {
  return data.hasUrls() && MediaExport::isOwnDrag(data.urls(), MediaExport::standardFolder());
}

// The order matters when the clipboard holds several forms at once: files with their paths as text
// are sent as files, while text with a picture of itself goes to the field.
Intake::PasteAction Intake::pasteAction(const QMimeData& data) {
  if (!localFiles(data).empty()) return PasteAction::sendFiles;
  if (data.hasText()) return PasteAction::passThrough;
  if (data.hasImage()) return PasteAction::sendImage;
  return PasteAction::passThrough;
}

QStringList Intake::pastedFiles(const QMimeData& data) {
  QStringList files;
  for (const QString& path : localFiles(data)) files.append(path);
  return files;
}

bool Intake::isPasteChord(int key, Qt::KeyboardModifiers modifiers) {
  // These two flags tell of the keypad and the layout group, so they must not spoil the exact
  // match; Shift or Alt stays in and fails it.
  const Qt::KeyboardModifiers held = modifiers & ~(Qt::KeypadModifier | Qt::GroupSwitchModifier);
  return held == Qt::ControlModifier && (key == Qt::Key_V || key == kCyrillicEm);
}

bool Intake::isPasteChord(const QKeyEvent& event) { return isPasteChord(event.key(), event.modifiers()); }

// The result at an index belongs to the item at that index, failures included. The first filled
// field decides, in the order path, image, bytes.
std::vector<std::optional<QString>> Intake::stageAll(const std::vector<IntakeItem>& items, const QString& root) {
  std::vector<std::optional<QString>> staged;
  staged.reserve(items.size());
  for (const IntakeItem& item : items) {
    if (!item.path.isEmpty())
      staged.push_back(Staging::stageFile(item.path, root));
    else if (!item.image.isNull())
      staged.push_back(Staging::stagePastedImage(item.image, root));
    else if (!item.bytes.isEmpty())
      staged.push_back(Staging::stageData(item.bytes, item.fileName, root));
    else
      staged.push_back(std::nullopt);
  }
  return staged;
}

PasteMonitor::PasteMonitor(QObject* window, Handler onPaste) : window_(window), onPaste_(std::move(onPaste)) {
  if (window_) window_->installEventFilter(this);
}

PasteMonitor::~PasteMonitor() {
  // window_ turns null by itself when the window is destroyed first.
  if (window_) window_->removeEventFilter(this);
}

bool PasteMonitor::eventFilter(QObject* watched, QEvent* event) {
  if (watched != window_ || event->type() != QEvent::KeyPress) return false;
  const auto& key = static_cast<const QKeyEvent&>(*event);
  if (!Intake::isPasteChord(key)) return false;
  // True ends the event here; false, also for an empty handler, lets it travel on.
  return onPaste_ && onPaste_();
}

}  // namespace plimo
