#pragma once

#include "PlimoModels/ChatModels.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>
#include <string>

namespace plimo {

class AppState;

// Opens a received file with the desktop's default application, one at a
// time. The decrypted copy goes to the private export folder (never the
// shared temporary folder), named by one safe file name inside the blob's
// own folder; a launcher or program is never started: its folder opens
// instead.
class FileOpener : public QObject {
  Q_OBJECT
 public:
  explicit FileOpener(QObject* parent = nullptr);

  // The folder the copies go to; the standard export folder unless set
  // (looked up when a file opens: every media bubble has an opener).
  void setFolder(const QString& folder) { folder_ = folder; }
  const std::optional<std::string>& opening() const { return opening_; }
  // Ignored while another file opens or for a message without media.
  void open(AppState& state, const ChatMessage& message);

 signals:
  void openingChanged();

 private:
  QCoro::Task<> run(QPointer<AppState> state, ChatMessage message);
  void finish();

  std::optional<QString> folder_;
  std::optional<std::string> opening_;
};

}  // namespace plimo
