// The ways files reach the open chat besides recording: the file panel of
// the attach menu, drops on the pane and Ctrl+V. Dropped and pasted items
// are copied into the private staging folder off the main thread first (a
// dragged file may be gone once the drag ends); the send pipeline reads the
// copies and removes them.

#include "PlimoMac/Views/Conversation/ChatThreadView.h"

#include "PlimoMac/Platform/AppPlatform.h"
#include "PlimoMac/Services/Media/Staging.h"
#include "PlimoMac/Views/Media/FileDropTarget.h"

#include <QClipboard>
#include <QCoro/QCoroFuture>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeData>
#include <QQuickWindow>
#include <QtConcurrent/QtConcurrentRun>

namespace plimo {

namespace {

// The name reported to the user when staging fails. An item with a path gives its last component,
// so "/tmp/a/photo.jpg" becomes "photo.jpg"; a pasted picture has no path and gives its fileName.
QString intakeName(const IntakeItem& item) {
  return item.path.isEmpty() ? item.fileName : QFileInfo(item.path).fileName();
}

}  // namespace

// The chat's id is captured before the panel opens, so the files go to that chat even if another
// is selected while the panel is up.
void ChatThreadViewLogic::pickFiles() {
  const auto t = writableThread();
  if (!t || !state_) return;
  AppPlatform* platform = state_->environment().platform;
  if (!platform) return;
  spawn(this, [self = QPointer<ChatThreadViewLogic>(this), platform, chat = t->id](CancelToken) -> QCoro::Task<> {
    if (!self || !self->state_) co_return;
    const std::vector<std::string> paths =
        co_await self->state_->navigation()->whilePanelUp([&] { return platform->chooseFiles(); });
    // The view or its state may be gone once the panel closes. An empty list ends here too, which
    // leaves the reply target set for the next message.
    if (!self || !self->state_ || paths.empty()) co_return;
    AppState& state = *self->state_;
    state.sending()->sendFiles(paths, chat, state.navigation()->replyTarget());
    state.navigation()->setReplyTarget(std::nullopt);
  });
}

void ChatThreadViewLogic::dropItems(const QVariantList& items) { drop(FileDropTarget::items(items)); }

void ChatThreadViewLogic::drop(std::vector<IntakeItem> items) {
  const auto t = writableThread();
  if (!t || !state_ || items.empty()) return;
  // The reply is taken and cleared before the copying starts: the context bar closes at once, and
  // a reply chosen while the files are copied is left alone.
  const std::optional<ChatMessage> reply = state_->navigation()->replyTarget();
  state_->navigation()->setReplyTarget(std::nullopt);
  spawn(this, [this, items = std::move(items), chat = t->id, reply](CancelToken) mutable -> QCoro::Task<> {
    co_await sendStaged(std::move(items), chat, reply);
  });
}

// Stages the items on a worker thread, then sends the copies to the chat and reply fixed at the
// drop. Results are matched to names by index: if the second of three items fails, paths holds the
// first and third copies and unreadable holds the second name.
QCoro::Task<> ChatThreadViewLogic::sendStaged(std::vector<IntakeItem> items, ThreadID thread,
                                          std::optional<ChatMessage> reply) {
  // Taken before the first suspension, because the view can be destroyed during the copying; after
  // the await, members are reached only through self.
  QPointer<ChatThreadViewLogic> self(this);
  std::vector<QString> names;
  // Names are collected now because the items are moved into the worker's lambda below.
  for (const IntakeItem& item : items) names.push_back(intakeName(item));
  const QString root = Staging::standardRoot();
  QFuture<std::vector<std::optional<QString>>> copying =
      QtConcurrent::run([items = std::move(items), root] { return Intake::stageAll(items, root); });
  const std::vector<std::optional<QString>> staged = co_await copying;

  std::vector<std::string> paths;
  std::vector<std::string> unreadable;
  for (std::size_t i = 0; i < staged.size(); ++i) {
    if (staged[i])
      paths.push_back(staged[i]->toStdString());
    else
      unreadable.push_back(names[i].toStdString());
  }
  // With no view or state left, nothing will hand the copies to the send pipeline, so they are
  // released here instead of staying in the staging folder.
  if (!self || !self->state_) {
    for (const std::string& path : paths) Staging::release(path, root);
    co_return;
  }
  self->state_->sending()->reportUnreadable(unreadable);
  self->state_->sending()->sendFiles(paths, thread, reply);
}

// Returns true when the paste was taken as files or a picture. It returns false, without touching
// the reply target, when there is no writable chat, when the action is passThrough or when the
// image data holds no QImage.
bool ChatThreadViewLogic::paste(const QMimeData& data) {
  const auto t = writableThread();
  if (!t || !state_) return false;
  std::vector<IntakeItem> items;
  switch (Intake::pasteAction(data)) {
    case Intake::PasteAction::passThrough: return false;
    case Intake::PasteAction::sendFiles:
      for (const QString& path : Intake::pastedFiles(data)) items.push_back(IntakeItem{.path = path});
      break;
    case Intake::PasteAction::sendImage: {
      const QImage image = data.imageData().value<QImage>();
      if (image.isNull()) return false;
      items.push_back(IntakeItem{.fileName = QStringLiteral("Снимок.png"), .image = image});
      break;
    }
  }
  drop(std::move(items));
  return true;
}

void ChatThreadViewLogic::installPasteMonitor(QObject* window, QQuickItem* pane) {
  // One monitor at a time: a repeated call does nothing until removePasteMonitor has run.
  if (pasteMonitor_ || !window) return;
  QPointer<QObject> watched(window);
  QPointer<QQuickItem> area(pane);
  pasteMonitor_ = std::make_unique<PasteMonitor>(window, [this, watched, area]() {
    // A sheet or another pane with the keyboard keeps its own paste.
    if (auto* quick = qobject_cast<QQuickWindow*>(watched.data())) {
      QQuickItem* focus = quick->activeFocusItem();
      if (focus && area && focus != area && !area->isAncestorOf(focus)) return false;
    }
    const QClipboard* clipboard = QGuiApplication::clipboard();
    const QMimeData* data = clipboard ? clipboard->mimeData() : nullptr;
    return data && paste(*data);
  });
  noteMonitor(QStringLiteral("paste"), true);
}

void ChatThreadViewLogic::removePasteMonitor() {
  pasteMonitor_.reset();
  noteMonitor(QStringLiteral("paste"), false);
}

}  // namespace plimo
