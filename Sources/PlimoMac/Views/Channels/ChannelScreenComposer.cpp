// The post composer of a channel screen: the draft, the staged files, the
// post being edited, polls, the file panel, pasted and dropped files.

#include "PlimoMac/Platform/AppPlatform.h"
#include "PlimoMac/Services/Media/MimeTypes.h"
#include "PlimoMac/Services/Media/Staging.h"
#include "PlimoMac/Services/Media/Thumbnails.h"
#include "PlimoMac/Services/Polls/PollStore.h"
#include "PlimoMac/Views/Channels/ChannelFiles.h"
#include "PlimoMac/Views/Channels/ChannelScreen.h"
#include "PlimoMac/Views/Media/FileDropTarget.h"
#include "PlimoModels/UnicodeText.h"

#include <QClipboard>
#include <QCoro/QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMimeData>
#include <QUrl>
#include <QWindow>

namespace plimo {

namespace {

// A local path from a path or a file URL; empty for anything else.
QString composerLocalPath(const QVariant& value) {
  // The exact type test is needed beside canConvert because a string variant also converts to
  // QUrl. Without it the plain path "/tmp/a.png" would become a URL with no scheme, isLocalFile
  // would be false and the path would be lost.
  if (value.canConvert<QUrl>() && value.userType() == QMetaType::QUrl) {
    const QUrl url = value.toUrl();
    return url.isLocalFile() ? url.toLocalFile() : QString();
  }
  const QString text = value.toString();
  if (text.startsWith(QLatin1String("file:"))) return QUrl(text).toLocalFile();
  return text;
}

// Sees every key press of the application before the focused field does.
class ChannelPasteFilter final : public QObject {
 public:
  // The screen is the QObject parent, so the filter is deleted along with the screen it points to.
  explicit ChannelPasteFilter(ChannelScreenLogic* screen) : QObject(screen), screen_(screen) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    // A filter on the application sees one key press again for each object it is delivered to,
    // first the window and then the focused item. Letting only the QWindow delivery through
    // handles a paste once.
    if (event->type() != QEvent::KeyPress || !qobject_cast<QWindow*>(watched)) return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    auto* window = static_cast<QWindow*>(watched);
    const QClipboard* clipboard = QGuiApplication::clipboard();
    // A true result stops the event here, so the focused field does not paste the same clipboard a
    // second time.
    return screen_->handlePaste(key->key(), key->nativeScanCode(), key->modifiers(), window->isActive(),
                                clipboard ? clipboard->mimeData() : nullptr);
  }

 private:
  ChannelScreenLogic* screen_;
};

}  // namespace

void ChannelScreenLogic::installPasteFilter() {
  // A second call while a filter is installed does nothing, so one key press never meets two
  // filters of the same screen.
  if (pasteFilter_ || !QCoreApplication::instance()) return;
  pasteFilter_ = new ChannelPasteFilter(this);
  QCoreApplication::instance()->installEventFilter(pasteFilter_);
}

void ChannelScreenLogic::removePasteFilter() {
  if (!pasteFilter_) return;
  // The filter comes off the application before it is deleted, and the pointer is cleared so that
  // installPasteFilter can install a new one later.
  if (QCoreApplication::instance()) QCoreApplication::instance()->removeEventFilter(pasteFilter_);
  delete pasteFilter_;
  pasteFilter_ = nullptr;
}

void ChannelScreenLogic::setDraft(const QString& draft) {
  if (draft == draft_) return;
  draft_ = draft;
  emit composerChanged();
}

namespace {

constexpr int kTileThumbnailPixels = 160;

bool namedAsPicture(const QString& path) { return mimeTypeByExtension(path.toStdString()).starts_with("image/"); }

}  // namespace

QVariantList ChannelScreenLogic::fileTiles() const {
  QVariantList tiles;
  for (const QString& path : files_) {
    // A picture by its name, unless its thumbnail turned out not to decode:
    // then, a broken picture, it is a file chip like any other file.
    const auto decoded = thumbnails_.value(path);
    // A path not yet checked and one still decoding both read as an empty optional, which counts
    // as decodable. So "a.png" is a picture tile at first and turns into a file chip only once a
    // false result is stored, while "a.txt" is a chip from the start.
    const bool image = namedAsPicture(path) && decoded.value_or(true);
    tiles.append(QVariantMap{{"path", path},
                             {"url", QUrl::fromLocalFile(path)},
                             {"name", QFileInfo(path).fileName()},
                             {"image", image}});
  }
  return tiles;
}

void ChannelScreenLogic::checkThumbnails() {
  for (const QString& path : files_) {
    if (thumbnails_.contains(path) || !namedAsPicture(path)) continue;
    // The empty entry marks the decoding as started. Without it, another call before the result
    // arrives would decode the same file again.
    thumbnails_.insert(path, std::nullopt);
    spawn(this, [self = QPointer<ChannelScreenLogic>(this), path](CancelToken) -> QCoro::Task<> {
      QCoro::Task<QImage> decoding = Thumbnails::local(path, kTileThumbnailPixels);
      const QImage thumbnail = co_await std::move(decoding);
      if (!self) co_return;
      self->thumbnails_.insert(path, !thumbnail.isNull());
      // The result is stored even if the file has left the composer meanwhile, but the tiles are
      // announced as changed only if the file is still there.
      if (self->files_.contains(path)) emit self->composerChanged();
    });
  }
}

QString ChannelScreenLogic::editPreview() const {
  return editing_ ? QString::fromStdString(ChannelsState::channelPreview(*editing_)) : QString();
}

QString ChannelScreenLogic::placeholder() const {
  return files_.isEmpty() ? QStringLiteral("Сообщение в канал") : QStringLiteral("Подпись к посту");
}

// Joins everything that should change the token, so that a difference in any one part gives a new
// string. For channel "c1" with no edit, two files and the comments closed it is "c1||2|true";
// opening the comments makes it "c1||2|false".
QString ChannelScreenLogic::focusToken() const {
  const QString post = editing_ ? QString::fromStdString(lowercased(editing_->post_id)) : QString();
  return channelId() + QLatin1Char('|') + post + QLatin1Char('|') + QString::number(files_.size()) +
         QLatin1Char('|') + (commentsOpen() ? QStringLiteral("false") : QStringLiteral("true"));
}

// Serves both ends of an edit: a post with its text starts one, nullopt with an empty draft ends
// it. The draft is replaced each time, while files_ is left alone.
void ChannelScreenLogic::setEditing(std::optional<ChannelPostDTO> post, const QString& draft) {
  editing_ = std::move(post);
  draft_ = draft;
  emit composerChanged();
}

void ChannelScreenLogic::cancelEdit() { setEditing(std::nullopt, QString()); }

// Works in two steps: the first press only leaves the edit, and a press without an edit clears the
// selected thread.
void ChannelScreenLogic::composerEscape() {
  if (editing_) cancelEdit();
  else if (state_) state_->navigation()->setSelectedThreadID(std::nullopt);
}

// Callers must have checked state_, since it is used here without a test. The draft and the files
// are copied before the composer is cleared, because both the request and its completion callback
// need them.
void ChannelScreenLogic::publish(std::vector<ChatPoll> polls) {
  std::vector<std::string> paths;
  for (const QString& f : files_) paths.push_back(f.toStdString());
  const QString draft = draft_;
  const QStringList files = files_;
  files_.clear();
  draft_.clear();
  emit composerChanged();
  // The composer empties at once. Staged copies go once the post is out; a
  // post that did not go out gives its text and files back for another try
  // while the composer is still empty (else its copies go too).
  QPointer<ChannelScreenLogic> self(this);
  state_->channels()->publishChannelPost(channelID_, draft.toStdString(), std::move(paths), std::move(polls),
                                         [self, draft, files](bool published) {
                                           // If takeBack succeeds, the composer holds the files
                                           // again, so the callback returns before removing them.
                                           // Otherwise they are removed, except for a path that
                                           // the composer has come to hold again; with the screen
                                           // gone, all of them are removed.
                                           if (!published && self && self->takeBack(draft, files)) return;
                                           for (const QString& path : files)
                                             if (!self || !self->files_.contains(path))
                                               channelfiles::removeStaged(path);
                                         });
}

// Takes back all or nothing. A new draft, new files or a running edit make it return false, so the
// returned post never overwrites or mixes with what the user has begun since.
bool ChannelScreenLogic::takeBack(const QString& draft, const QStringList& files) {
  if (!draft_.isEmpty() || !files_.isEmpty() || editing_) return false;
  draft_ = draft;
  files_ = files;
  checkThumbnails();
  emit composerChanged();
  return true;
}

void ChannelScreenLogic::send() {
  if (!state_) return;
  // The saveEdit branch dereferences editing_, so composerSend must answer saveEdit only when its
  // last argument is true.
  switch (channelview::composerSend(draft_, static_cast<int>(files_.size()), editing_.has_value())) {
    case channelview::ComposerSend::nothing:
      return;
    case channelview::ComposerSend::saveEdit: {
      // A copy, because setEditing below clears editing_.
      const ChannelPostDTO post = *editing_;
      state_->channels()->editChannelPost(post, draft_.toStdString());
      setEditing(std::nullopt, QString());
      return;
    }
    case channelview::ComposerSend::publish:
      publish({});
      return;
  }
}

void ChannelScreenLogic::removeFile(const QString& path) {
  // removeAll returns how many entries it dropped. For a path that is not in the list that is 0,
  // and nothing is removed from disk.
  if (!files_.removeAll(path)) return;
  channelfiles::removeStaged(path);
  emit composerChanged();
}

void ChannelScreenLogic::addFiles(const QStringList& paths) {
  // Takes paths from the front until the limit is reached and drops the rest: if five are offered
  // and the result is 2, the first two join. The loop relies on the result never exceeding the
  // number offered.
  const int fit = channelview::filesThatFit(static_cast<int>(files_.size()), static_cast<int>(paths.size()));
  if (fit == 0) return;
  for (int i = 0; i < fit; ++i) files_.append(composerLocalPath(paths[i]));
  checkThumbnails();
  emit composerChanged();
}

void ChannelScreenLogic::pick() {
  if (editing_ || !state_) return;
  AppPlatform* platform = state_->environment().platform;
  if (!platform) return;
  // The same panel as a chat's attach menu: any number of files, any type.
  spawn(this, [self = QPointer<ChannelScreenLogic>(this), platform](CancelToken) -> QCoro::Task<> {
    if (!self || !self->state_) co_return;
    const std::vector<std::string> paths =
        co_await self->state_->navigation()->whilePanelUp([&] { return platform->chooseFiles(); });
    // The panel may stay up for long, so the screen is checked again after the wait. An empty
    // result leaves the composer as it was.
    if (!self || paths.empty()) co_return;
    QStringList chosen;
    for (const std::string& path : paths) chosen.append(QString::fromStdString(path));
    self->addFiles(chosen);
  });
}

void ChannelScreenLogic::attachPoll() {
  if (editing_) return;
  QPointer<ChannelScreenLogic> self(this);
  // The callback runs later, when the poll is ready, hence the fresh check of the screen and its
  // state. publish takes the draft and the files held at that moment along, so they go out in one
  // post with the poll.
  PollStore::shared().setComposer(PollComposerTarget("channel", channelID_, [self](const Poll& poll) {
    if (!self || !self->state_) return;
    self->publish({poll.snapshot()});
  }));
}

bool ChannelScreenLogic::dropAccepted() const { return mayPost() && !commentsOpen(); }

bool ChannelScreenLogic::dropItems(const QVariantList& items) { return drop(FileDropTarget::items(items)); }

// The result says only whether the drop was accepted. Copying goes on afterwards, and an item that
// could not be copied is left out without changing that answer.
bool ChannelScreenLogic::drop(std::vector<IntakeItem> items) {
  if (!dropAccepted()) return false;
  // Dropped items are staged as copies: a dragged file may move or vanish,
  // and dragged data exists only while the drag does.
  spawn(this, [self = QPointer<ChannelScreenLogic>(this), items = std::move(items)](CancelToken) -> QCoro::Task<> {
    const QString root = channelfiles::stagingRoot();
    // Copying runs on a worker thread so that large files do not block the interface. The worker
    // gets its own items and root and does not touch the screen.
    QFuture<std::vector<std::optional<QString>>> copying =
        QtConcurrent::run([items, root] { return Intake::stageAll(items, root); });
    const std::vector<std::optional<QString>> staged = co_await copying;
    bool added = false;
    for (const std::optional<QString>& copy : staged) {
      if (!copy) continue;
      // With the screen gone nobody would own the finished copies, so they are deleted here.
      if (!self) {
        channelfiles::removeStaged(*copy);
        continue;
      }
      self->files_.append(*copy);
      added = true;
    }
    if (!added) co_return;
    self->checkThumbnails();
    emit self->composerChanged();
  });
  return true;
}

bool ChannelScreenLogic::handlePaste(int key, quint32 nativeScanCode, Qt::KeyboardModifiers modifiers,
                                bool windowActive, const QMimeData* clipboard) {
  using namespace channelview;
  // The keypad flag is masked out because the next line compares for equality: Control with the
  // keypad flag still matches, while Control with Shift does not.
  const Qt::KeyboardModifiers relevant = modifiers & ~Qt::KeypadModifier;
  const PasteKey pressed{key, nativeScanCode, relevant == Qt::ControlModifier};
  const PasteContext context{editing_.has_value(), commentsOpen(), mayPost(), windowActive, popupOpen_};

  QStringList localFiles;
  ClipboardKind kind = ClipboardKind::nothing;
  if (clipboard) {
    // Local files win over text and text over an image. A copied file often carries its name as
    // text too, and must be attached, not typed. A web address is not a local file, so it falls
    // through to the text check.
    for (const QUrl& url : clipboard->urls())
      if (url.isLocalFile()) localFiles.append(url.toLocalFile());
    if (!localFiles.isEmpty()) kind = ClipboardKind::files;
    else if (clipboard->hasText()) kind = ClipboardKind::text;
    else if (clipboard->hasImage()) kind = ClipboardKind::image;
  }
  // Returning false hands the key press on to the focused field, which then does its own paste;
  // true ends it here.
  switch (pasteAction(pressed, context, kind, static_cast<int>(files_.size()))) {
    case PasteAction::pass:
      return false;
    case PasteAction::consume:
      return true;
    case PasteAction::stageFiles: {
      QStringList staged;
      for (const QString& path : localFiles) {
        // The limit is asked before each copy, counting the files staged in this round, so no copy
        // is made that addFiles would drop. With three files held and two staged, it asks whether
        // one more fits beside five. A file that fails to copy uses up no place.
        if (filesThatFit(static_cast<int>(files_.size() + staged.size()), 1) == 0) break;
        if (const auto copy = channelfiles::stageCopy(path)) staged.append(*copy);
      }
      addFiles(staged);
      return true;
    }
    // The clipboard is read here without a null check, so pasteAction must choose this action only
    // for ClipboardKind::image.
    case PasteAction::stageImage: {
      // Written in any case; at the limit it stays on disk without joining
      // the files.
      const auto copy = Staging::stagePastedImage(qvariant_cast<QImage>(clipboard->imageData()),
                                                  channelfiles::stagingRoot());
      if (!copy) return false;
      addFiles({*copy});
      return true;
    }
  }
  return false;
}

}  // namespace plimo
