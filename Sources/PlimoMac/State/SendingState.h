#pragma once

// The sending slice of the application state: what the user sends. Texts,
// polls, edits and deletions for everyone; files, pictures, videos and
// recordings as encrypted attachments; forwarding a message into another
// chat, with the message the forward sheet sends; and the reason the last
// send failed. Each message shows at once as
// an optimistic copy and goes out through the outbox slice (OutboxState).
// The operations are defined by topic:
//   SendingState.cpp             the send pipeline, the send error, the send log
//   SendingStateAttachments.cpp  files, pictures, videos and recordings
//   SendingStateForward.cpp      forwarding a message into another chat, the
//                                forward sheet's message
// Published properties follow AppState's rule: a change signal after every
// write, also of an equal value. Main thread only.

#include "PlimoCrypto/MessagePayload.h"
#include "PlimoMac/State/OutboxState.h"
#include "PlimoModels/ChatModels.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace plimo {

class APIClient;
class AppState;

class SendingState : public QObject {
  Q_OBJECT

 public:
  // Files are read and encrypted whole, in memory; larger ones are refused
  // with a notice.
  static constexpr std::int64_t kAttachmentLimitBytes = std::int64_t{1} << 30;

  // `app` owns the slice.
  explicit SendingState(AppState& app);

  // ======== published properties ========
  // The reason of the last failed send: a final refusal of a message or a
  // channel post. The main window's alert «Сообщение не отправлено» shows it
  // while it is set, and dismissing that alert clears it.
  const std::optional<std::string>& sendError() const { return sendError_; }
  void setSendError(std::optional<std::string> value);
  QString sendErrorText() const { return sendError_ ? QString::fromStdString(*sendError_) : QString(); }
  // The message the forward sheet offers to send; the sheet shows while it
  // is set (SendingStateForward.cpp).
  const std::optional<ChatMessage>& forwardTarget() const { return forwardTarget_; }
  void setForwardTarget(std::optional<ChatMessage> value);

  // ======== texts, polls, edits, deletions (SendingState.cpp) ========
  void sendText(const std::string& text, const ThreadID& thread,
                const std::optional<ChatMessage>& replyTo = std::nullopt,
                const std::optional<ReplyPayload>& quote = std::nullopt);
  void sendPoll(const ChatPoll& poll, const ThreadID& thread);
  // The message by value: it may be a row of the list these change.
  void edit(ChatMessage message, const std::string& text);
  void deleteForEveryone(ChatMessage message);
  // The server refused a message for good: it stays, marked failed, and the
  // user is told why.
  void sendFailed(const ThreadID& thread, const MessageID& localID, const std::exception& error);
  // Appends one failure line to the send log.
  void logSendFailure(const ThreadID& thread, const std::exception& error);

  // ======== attachments (SendingStateAttachments.cpp) ========
  // Tells the user which files could not be read and so were not sent.
  void reportUnreadable(const std::vector<std::string>& fileNames);
  // Sends the files in their order: two or more images alone go as one
  // album, and only the first message carries the reply.
  void sendFiles(const std::vector<std::string>& paths, const ThreadID& thread,
                 const std::optional<ChatMessage>& replyTo = std::nullopt);
  // One file: a video through sendVideo, else an image or a document.
  void sendFile(const std::string& path, const ThreadID& thread,
                const std::optional<ChatMessage>& replyTo = std::nullopt,
                std::optional<std::string> albumID = std::nullopt);
  void sendVideo(const std::string& path, const ThreadID& thread,
                 const std::optional<ChatMessage>& replyTo = std::nullopt);
  // A finished recording; the file is deleted once read.
  void sendVoice(const std::string& path, std::int64_t durationMs, std::vector<double> waveform,
                 const ThreadID& thread);
  void sendVideoCircle(const std::string& path, std::int64_t durationMs, const ThreadID& thread);
  // Encrypts the plaintext under a fresh key, uploads it and fills in the
  // blob's id, key, nonce and size.
  static QCoro::Task<MediaPayload> uploadEncrypted(std::shared_ptr<APIClient> api, OutboxState::StagedAttachment staged,
                                                   MediaPayload described);

  // ======== forwarding (SendingStateForward.cpp) ========
  void forward(const ChatMessage& message, const ThreadID& thread);

 signals:
  void sendErrorChanged();
  void forwardTargetChanged();

 private:
  // A message to send: the payload that goes out and what the optimistic
  // copy shows until the server confirms it. With `upload`, the payload's
  // media only describes the attachment in `localData`, which is encrypted
  // and uploaded when its turn comes; until then the copy shows it from
  // `localData` with the details below.
  struct Outgoing {
    MessagePayload payload;
    ThreadID thread;
    MessageKind kind = MessageKind::text;
    std::string body{};
    std::optional<ChatMessage> replyTo{};
    std::optional<ReplyPayload> quote{};
    std::optional<ChatPoll> poll{};
    std::optional<std::string> albumID{};
    bool upload = false;
    std::shared_ptr<const Bytes> localData{};
    std::optional<std::int64_t> durationMs{};
    std::optional<std::vector<double>> waveform{};
    std::optional<std::int64_t> width{};
    std::optional<std::int64_t> height{};
    std::optional<std::string> mime{};
    std::optional<std::string> fileName{};
  };
  // Shows the optimistic message and queues its send.
  void post(Outgoing outgoing);

  QCoro::Task<> sendFilesInOrder(std::vector<std::string> paths, ThreadID thread, std::optional<ChatMessage> replyTo,
                                 std::optional<std::string> albumID);
  QCoro::Task<> sendVideoTask(std::string path, ThreadID thread, std::optional<ChatMessage> replyTo);
  QCoro::Task<> sendRecording(std::string path, MessageKind kind, std::int64_t durationMs,
                              std::optional<std::vector<double>> waveform, ThreadID thread);
  // Posts the optimistic message with `local` as its media until the build
  // has uploaded the bytes and described them (`described`, without the
  // blob's id, key, nonce and size, which the upload gives).
  void postAttachment(const ThreadID& thread, MessageKind kind, const std::string& body,
                      const std::optional<ChatMessage>& replyTo, std::shared_ptr<const Bytes> bytes,
                      MediaPayload described, MediaRef local, std::optional<std::string> albumID);
  void refuseTooLarge(const std::string& path);
  void forwardAttachment(const ChatMessage& message, const ThreadID& thread);
  // Publishes the message's content as a post of the channel, or tells the
  // user why it cannot.
  void forwardIntoChannel(const ChatMessage& message, const std::string& channelID, const ThreadID& thread);
  // The toast "Переслано", with the target's title when it is listed.
  void showForwarded(const ThreadID& thread);
  // A private copy of the message's attachment under the name it is
  // forwarded with, for the sender to read and release; nothing (and the
  // user is told) when it cannot be had.
  QCoro::Task<std::optional<std::string>> forwardedCopy(ChatMessage message);

  AppState& app_;
  std::optional<std::string> sendError_;
  std::optional<ChatMessage> forwardTarget_;
};

}  // namespace plimo
