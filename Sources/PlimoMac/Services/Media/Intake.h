#pragma once

// What a drop or a paste brings into a chat, read from its MIME data while
// the data still exists: local files by path, else the bytes of one picture
// or movie with the name they came under. The copies are made later, off the
// main thread (Staging.h).
//
// The paste chord is Ctrl+V alone, by the key's place on the keyboard: the
// Russian layout's "М" sits where the Latin "V" does. Ctrl+Shift+V and
// Ctrl+Alt+V stay with whoever has the focus.

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>
#include <vector>

class QKeyEvent;
class QMimeData;

namespace plimo {

struct IntakeItem {
  // A local file to copy; empty for provided data.
  QString path{};
  // Provided data: the bytes and the name to store them under.
  QByteArray bytes{};
  QString fileName{};
  // Provided only as a decoded picture (the application's own image format):
  // it is encoded as PNG when it is copied.
  QImage image{};
};

namespace Intake {

// The items of a drop in their order: each local file URL (folders, remote
// and other links are left out), else one picture or movie given as data;
// empty when the drop holds none of these.
std::vector<IntakeItem> dropItems(const QMimeData& data);

// Whether a drag carries files the application itself exported.
bool isOwnDrag(const QMimeData& data);

enum class PasteAction { passThrough, sendFiles, sendImage };
// What Ctrl+V does with the clipboard: local files are sent; text is left to
// the focused field; a picture without text is sent as a screenshot.
PasteAction pasteAction(const QMimeData& data);
// The local files of a paste, in clipboard order.
QStringList pastedFiles(const QMimeData& data);

// Whether a key press is the paste chord.
bool isPasteChord(int key, Qt::KeyboardModifiers modifiers);
bool isPasteChord(const QKeyEvent& event);

// Copies every item into the staging root, in order; an item that cannot be
// copied gives nothing in its place. Blocks: run it off the main thread.
std::vector<std::optional<QString>> stageAll(const std::vector<IntakeItem>& items, const QString& root);

}  // namespace Intake

// Watches one window's key presses for the paste chord and hands each to a
// handler, which says whether it took it; a press it leaves goes on to the
// focused item unchanged.
class PasteMonitor final : public QObject {
 public:
  using Handler = std::function<bool()>;
  PasteMonitor(QObject* window, Handler onPaste);
  ~PasteMonitor() override;

  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QPointer<QObject> window_;
  Handler onPaste_;
};

}  // namespace plimo
