#pragma once

// The single owner of the update check. There is no installer here: the
// updater reads a small JSON feed on the API server ("updates/desktop",
// unauthenticated) over the API client's HTTP stack, compares its version
// with ours, and never downloads or runs code. Packages update through the
// system; the dialog offers the project's download page at most.
//
// Gentle reminders: a scheduled check that finds a newer version publishes it
// as `availableVersion`, and the views show the update banner instead of a
// dialog. A user-initiated check ("Проверить обновления…" or the banner's
// "Загрузить") clears it first and shows its outcome in the update dialog
// (`dialogState`). Without an updater (snapshot runs) a check only clears
// `availableVersion`.
//
// Main thread only.

#include "PlimoTransport/APIClient.h"
#include "PlimoTransport/Async.h"

#include <QObject>
#include <QString>
#include <QUrl>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace plimo {

// The feed's record: {"version": "1.5", "page": "https://..."}; `page` is
// optional.
struct UpdateFeedDTO {
  std::string version;
  std::optional<std::string> page;

  static UpdateFeedDTO fromJson(const Json& j);
};

// Whether `candidate` is a newer dotted decimal version than `current`
// ("1.10" > "1.9", "1.4" == "1.4.0"); false when either is not one.
bool isNewerVersion(std::string_view candidate, std::string_view current);

// What the updater needs: the feed's client, our own version and the clock
// that schedules the automatic checks.
struct UpdaterConfig {
  std::shared_ptr<APIClient> client;
  std::string currentVersion;
  Clock* clock = &Clock::system();
  std::chrono::milliseconds firstCheckDelay{std::chrono::minutes(1)};
  std::chrono::milliseconds checkInterval{std::chrono::hours(24)};
};

class UpdateChecker : public QObject {
  Q_OBJECT
  // The display version waiting in the banner; empty for none.
  Q_PROPERTY(QString availableVersion READ availableVersionText NOTIFY availableVersionChanged)
  Q_PROPERTY(bool hasUpdater READ hasUpdater CONSTANT)
  // The user-initiated check as the dialog shows it: "" (no dialog),
  // "checking", "upToDate", "available" or "failed".
  Q_PROPERTY(QString dialogState READ dialogState NOTIFY dialogChanged)
  Q_PROPERTY(QString offeredVersion READ offeredVersion NOTIFY dialogChanged)
  // The download page of the offered version: an https URL, or empty.
  Q_PROPERTY(QUrl offeredPage READ offeredPage NOTIFY dialogChanged)
  // The dialog's message for its state.
  Q_PROPERTY(QString dialogText READ dialogText NOTIFY dialogChanged)

 public:
  // The application's checker, made at start: with an updater on the
  // configured server when this process is the installed application
  // (AppRun.h) and PLIMO_SNAPSHOT is not set (any value, also empty).
  static UpdateChecker& shared();
  // No config: no updater.
  explicit UpdateChecker(std::optional<UpdaterConfig> config, QObject* parent = nullptr);
  ~UpdateChecker() override;

  const std::optional<QString>& availableVersion() const { return availableVersion_; }
  void setAvailableVersion(std::optional<QString> version);
  QString availableVersionText() const { return availableVersion_.value_or(QString()); }
  bool hasUpdater() const { return config_.has_value(); }
  QString dialogState() const { return dialogState_; }
  QString offeredVersion() const { return offeredVersion_; }
  QUrl offeredPage() const { return offeredPage_; }
  QString dialogText() const;

  // The check-for-updates action: clears availableVersion, then, with an
  // updater, runs a user-initiated check whose outcome the dialog shows.
  Q_INVOKABLE void checkForUpdates();
  // "Позже": only clears availableVersion.
  Q_INVOKABLE void remindLater() { setAvailableVersion(std::nullopt); }
  // The dialog closed: the update session ends and clears availableVersion.
  Q_INVOKABLE void closeDialog();

  // One scheduled check now (the timer calls it; tests may too).
  QCoro::Task<> runScheduledCheck();

 signals:
  void availableVersionChanged();
  void dialogChanged();

 private:
  // The newer version the feed offers, nothing when ours is current; throws
  // APIError when the feed cannot be read.
  QCoro::Task<std::optional<UpdateFeedDTO>> fetchOffer();
  QCoro::Task<> runUserCheck(std::uint64_t session);
  void scheduleNext(std::chrono::milliseconds delay);
  void setDialog(QString state, QString version = {}, QUrl page = {});

  std::optional<UpdaterConfig> config_;
  std::optional<QString> availableVersion_;
  QString dialogState_;
  QString offeredVersion_;
  QUrl offeredPage_;
  std::uint64_t session_ = 0;  // the current user-initiated check
  std::optional<Clock::TimerId> timer_;
};

}  // namespace plimo
