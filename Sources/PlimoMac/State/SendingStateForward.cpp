// Forwarding a message into another chat: a text or a poll is sent again;
// an attachment is fetched when needed and goes out as a new one through the
// send pipeline. Into a channel the same content goes as a post, through the
// channel's own publishing, and only where the user may post. And the
// message the forward sheet offers to send.

#include "PlimoMac/State/SendingState.h"

#include "PlimoMac/Services/Media/MimeTypes.h"
#include "PlimoMac/Services/Media/Staging.h"
#include "PlimoMac/State/AppState.h"
#include "PlimoMac/State/MessageTexts.h"
#include "PlimoModels/UnicodeText.h"
#include "PlimoTransport/APIClient.h"

#include <QCoro/QCoroFuture>
#include <QFile>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>

namespace plimo {

namespace {

// The name a forwarded attachment goes under: its own, else "photo." and the
// type for a picture, else the name of the local copy.
std::string forwardedFileName(const ChatMessage& message, const QString& local) {
  const MediaRef& media = *message.media;
  if (media.fileName) return *media.fileName;
  if (message.kind == MessageKind::image) return "photo." + mimeTail(media.mime).value_or("jpg");
  return QFileInfo(local).fileName().toStdString();
}

// A private copy of `local` named `name` (reduced to one plain file name),
// for the send pipeline to read and remove; nothing when it cannot be made.
// Blocks: runs on a worker thread.
std::optional<QString> stageForwardedCopy(const QString& local, const QString& name, const QString& root) {
  const std::optional<QString> copy = Staging::stageFile(local, root);
  if (!copy) return std::nullopt;
  const QString named = QFileInfo(*copy).absolutePath() + QLatin1Char('/') +
                        Staging::plainFileName(name, QFileInfo(*copy).fileName());
  if (named == *copy || QFile::rename(*copy, named)) return named;
  Staging::release(copy->toStdString(), root);
  return std::nullopt;
}

}  // namespace

void SendingState::setForwardTarget(std::optional<ChatMessage> value) {
  forwardTarget_ = std::move(value);
  emit forwardTargetChanged();
}

void SendingState::forward(const ChatMessage& message, const ThreadID& thread) {
  // A channel takes posts, never chat messages.
  if (const auto channel = ChannelsState::channelOf(thread)) {
    forwardIntoChannel(message, lowercased(*channel), thread);
    return;
  }
  if (message.kind == MessageKind::text && message.poll) {
    sendPoll(*message.poll, thread);
  } else if (message.kind != MessageKind::text && message.media) {
    forwardAttachment(message, thread);
  } else {
    sendText(message.body, thread);
  }
  showForwarded(thread);
}

void SendingState::showForwarded(const ThreadID& thread) {
  std::optional<std::string> title;
  if (const auto row = app_.chatList()->threadsModel()->indexOf(thread)) title = app_.chatList()->threadsModel()->at(*row).title;
  for (const ChatThread& channel : app_.channels()->channelThreads())
    if (channel.id == thread) title = channel.title;
  app_.navigation()->showToast(Toast{.title = "Переслано", .subtitle = title});
}

QCoro::Task<std::optional<std::string>> SendingState::forwardedCopy(ChatMessage message) {
  QPointer<SendingState> self(this);
  const auto failed = [&] {
    if (self)
      app_.navigation()->showToast(
          Toast{.title = "Не удалось переслать", .subtitle = "Вложение не загрузилось.", .problem = true});
  };
  // Not downloaded yet: fetched and decrypted first.
  const std::optional<QString> local = co_await app_.mediaLoader().localURL(*message.media);
  if (!self) co_return std::nullopt;
  if (!local) {
    failed();
    co_return std::nullopt;
  }
  QFuture<std::optional<QString>> copying =
      QtConcurrent::run([local = *local, name = QString::fromStdString(forwardedFileName(message, *local)),
                         root = Staging::standardRoot()] { return stageForwardedCopy(local, name, root); });
  const std::optional<QString> copy = co_await copying;
  if (!self) {
    if (copy) Staging::release(copy->toStdString());
    co_return std::nullopt;
  }
  if (!copy) {
    failed();
    co_return std::nullopt;
  }
  co_return copy->toStdString();
}

void SendingState::forwardAttachment(const ChatMessage& message, const ThreadID& thread) {
  spawn(this, [this, message, thread](CancelToken) -> QCoro::Task<> {
    QPointer<SendingState> self(this);
    // The copy goes out through the send pipeline like any picked file: read,
    // encrypted under a fresh key, uploaded as a new blob, then removed.
    QCoro::Task<std::optional<std::string>> copying = forwardedCopy(message);
    const std::optional<std::string> copy = co_await std::move(copying);
    if (!self || !copy) co_return;
    const MediaRef& media = *message.media;
    switch (message.kind) {
      case MessageKind::videoCircle:
        sendVideoCircle(*copy, media.durationMs.value_or(0), thread);
        break;
      case MessageKind::voice:
        sendVoice(*copy, media.durationMs.value_or(0), media.waveform.value_or(std::vector<double>{}), thread);
        break;
      default:
        // A picture of an album arrives alone.
        sendFile(*copy, thread);
        break;
    }
  });
}

void SendingState::forwardIntoChannel(const ChatMessage& message, const std::string& channelID,
                                      const ThreadID& thread) {
  spawn(this, [this, message, channelID, thread](CancelToken) -> QCoro::Task<> {
    QPointer<SendingState> self(this);
    const auto refuse = [&](std::string why) {
      app_.navigation()->showToast(Toast{.title = "Не удалось переслать", .subtitle = std::move(why), .problem = true});
    };
    // The user's rights there decide: from the details loaded with the
    // channel, else asked of the server now (a channel not opened in this
    // run has none loaded).
    std::optional<ChannelDetailsDTO> details;
    if (const auto known = app_.channels()->channelDetails().find(channelID);
        known != app_.channels()->channelDetails().end())
      details = known->second;
    if (!details) {
      const std::shared_ptr<APIClient> api = app_.api();
      if (!api) co_return refuse("Нет соединения с сервером.");
      try {
        // Named: GCC 12 destroys a temporary awaited in place twice when it throws.
        QCoro::Task<ChannelDetailsDTO> asking = api->channelDetails(channelID);
        details = co_await std::move(asking);
      } catch (const std::exception& error) {
        if (self) refuse(texts::describe(error));
        co_return;
      }
      if (!self || app_.api() != api) co_return;
      std::map<std::string, ChannelDetailsDTO> all = app_.channels()->channelDetails();
      all.insert_or_assign(channelID, *details);
      app_.channels()->setChannelDetails(std::move(all));
    }
    if (!ChannelsState::mayPost(*details)) co_return refuse("В этом канале вы не можете публиковать посты.");
    showForwarded(thread);

    // The same content as a chat would get: the poll, the attachment or the
    // text; it shows in the feed once the server has taken it.
    if (message.kind == MessageKind::text && message.poll) {
      app_.channels()->publishChannelPost(channelID, "", {}, {*message.poll});
    } else if (message.kind != MessageKind::text && message.media) {
      QCoro::Task<std::optional<std::string>> copying = forwardedCopy(message);
      const std::optional<std::string> copy = co_await std::move(copying);
      if (!self || !copy) co_return;
      // The copy is ours whether the post goes out or not: nobody tries again with it.
      app_.channels()->publishChannelPost(channelID, "", {*copy}, {},
                                          [staged = *copy](bool) { Staging::release(staged); });
    } else {
      app_.channels()->publishChannelPost(channelID, message.body, {}, {});
    }
  });
}

}  // namespace plimo
