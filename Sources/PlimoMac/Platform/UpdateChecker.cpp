/*
 * Asks the update feed for a newer version, on a timer and when the user wants to know. Both ways
 * go through fetchOffer, which compares the feed's version with the running one; a scheduled check
 * reports through the available version (the banner), a user's check through the dialog state. A
 * session number ties each user check to the dialog it was started for. Without a configuration
 * neither kind of check runs. Since the object may be destroyed during a network wait, the checks
 * hold it by QPointer and look again after waiting.
 */
#include "PlimoMac/Platform/UpdateChecker.h"

#include "PlimoMac/Platform/AppRun.h"
#include "PlimoModels/Numbers.h"

#include <QPointer>
#include <QtGlobal>

#include <algorithm>

#ifndef PLIMO_APP_VERSION
#error "PLIMO_APP_VERSION is the application's version; it is set by the module's CMake file"
#endif

namespace plimo {

namespace {

// The unauthenticated feed path under the API base.
constexpr const char* kFeedPath = "updates/desktop";

// Strict on purpose of comparison: "1.10.0" gives 1, 10, 0, while "1..2", "1.2." and "1.2-beta"
// give nothing.
std::optional<std::vector<std::int64_t>> versionParts(std::string_view text) {
  std::vector<std::int64_t> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = text.find('.', start);
    const std::string_view piece = text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    // all_of is true for an empty range, so an empty piece needs its own test.
    if (piece.empty() || !std::all_of(piece.begin(), piece.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return std::nullopt;
    const auto number = parseDecimalInteger(piece);
    if (!number) return std::nullopt;
    parts.push_back(*number);
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return parts;
}

// Only a web page over TLS is ever offered to open.
QUrl downloadPage(const std::optional<std::string>& page) {
  // A missing or refused page gives an empty URL; the update itself is still offered.
  if (!page) return {};
  const QUrl url(QString::fromStdString(*page), QUrl::StrictMode);
  if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty()) return {};
  return url;
}

}  // namespace

UpdateFeedDTO UpdateFeedDTO::fromJson(const Json& j) {
  return {json::req<std::string>(j, "version"), json::opt<std::string>(j, "page")};
}

// Compares part by part as numbers, so 1.10 is newer than 1.9. A version that cannot be read on
// either side counts as not newer.
bool isNewerVersion(std::string_view candidate, std::string_view current) {
  const auto a = versionParts(candidate);
  const auto b = versionParts(current);
  if (!a || !b) return false;
  const std::size_t n = std::max(a->size(), b->size());
  for (std::size_t i = 0; i < n; ++i) {
    // The shorter version is filled up with zeros, which makes 1.2 and 1.2.0 equal.
    const std::int64_t x = i < a->size() ? (*a)[i] : 0;
    const std::int64_t y = i < b->size() ? (*b)[i] : 0;
    if (x != y) return x > y;
  }
  return false;
}

// Built on first use and never deleted, so it lives until the process ends. The configuration is
// filled in only for an installed run without PLIMO_SNAPSHOT set.
UpdateChecker& UpdateChecker::shared() {
  static UpdateChecker* checker = [] {
    std::optional<UpdaterConfig> config;
    if (isInstalledRun() && !qEnvironmentVariableIsSet("PLIMO_SNAPSHOT")) {
      config.emplace();
      config->client = std::make_shared<APIClient>(ServerConfig::production());
      config->currentVersion = PLIMO_APP_VERSION;
    }
    return new UpdateChecker(std::move(config));
  }();
  return *checker;
}

UpdateChecker::UpdateChecker(std::optional<UpdaterConfig> config, QObject* parent)
    : QObject(parent), config_(std::move(config)) {
  if (config_) scheduleNext(config_->firstCheckDelay);
}

UpdateChecker::~UpdateChecker() {
  if (config_ && timer_) config_->clock->cancelTimer(*timer_);
}

void UpdateChecker::setAvailableVersion(std::optional<QString> version) {
  if (version == availableVersion_) return;
  availableVersion_ = std::move(version);
  emit availableVersionChanged();
}

void UpdateChecker::setDialog(QString state, QString version, QUrl page) {
  // All three fields change before the one signal, so a listener never sees a new state with the
  // previous offer.
  dialogState_ = std::move(state);
  offeredVersion_ = std::move(version);
  offeredPage_ = std::move(page);
  emit dialogChanged();
}

void UpdateChecker::scheduleNext(std::chrono::milliseconds delay) {
  timer_ = config_->clock->startTimer(delay, [self = QPointer<UpdateChecker>(this)] {
    if (!self) return;
    // The timer has fired, so its handle is forgotten and the destructor will not cancel it.
    self->timer_.reset();
    spawn(self, [self](CancelToken) -> QCoro::Task<> {
      co_await self->runScheduledCheck();
      // The next timer starts only after the check has ended, failed ones included, so scheduled
      // checks do not overlap and the interval runs from the end of one to the start of the next.
      if (self) self->scheduleNext(self->config_->checkInterval);
    });
  });
}

QCoro::Task<std::optional<UpdateFeedDTO>> UpdateChecker::fetchOffer() {
  // Copied before the wait, because config_ goes away with the checker.
  const std::string current = config_->currentVersion;
  auto client = config_->client;  // kept alive across the wait
  const UpdateFeedDTO feed = co_await client->request<UpdateFeedDTO>(kFeedPath, "GET", std::nullopt, false);
  if (!isNewerVersion(feed.version, current)) co_return std::nullopt;
  co_return feed;
}

QCoro::Task<> UpdateChecker::runScheduledCheck() {
  if (!config_) co_return;
  QPointer<UpdateChecker> self(this);
  std::optional<UpdateFeedDTO> offer;
  try {
    offer = co_await fetchOffer();
  } catch (const APIError&) {
    co_return;  // a scheduled check that fails says nothing
  }
  if (!self || !offer) co_return;
  // While the dialog is up it shows updates itself; the banner stays away.
  if (!dialogState_.isEmpty()) co_return;
  setAvailableVersion(QString::fromStdString(offer->version));
}

void UpdateChecker::checkForUpdates() {
  setAvailableVersion(std::nullopt);
  if (!config_) return;
  // If check 1 is still waiting when the user closes the dialog (session 2) and asks again
  // (session 3), the state reads "checking" once more; only the number shows that the first result
  // is stale.
  const std::uint64_t session = ++session_;
  setDialog(QStringLiteral("checking"));
  spawn(this, [self = QPointer<UpdateChecker>(this), session](CancelToken) -> QCoro::Task<> {
    co_await self->runUserCheck(session);
  });
}

QCoro::Task<> UpdateChecker::runUserCheck(std::uint64_t session) {
  QPointer<UpdateChecker> self(this);
  std::optional<UpdateFeedDTO> offer;
  bool failed = false;
  try {
    offer = co_await fetchOffer();
  } catch (const APIError&) {
    failed = true;
  }
  // A dialog closed or a newer check started meanwhile owns the screen now.
  if (!self || session_ != session || dialogState_ != QLatin1String("checking")) co_return;
  // Tested before the offer, which is empty after a failure too and would otherwise read as up to
  // date.
  if (failed) {
    setDialog(QStringLiteral("failed"));
  } else if (!offer) {
    setDialog(QStringLiteral("upToDate"));
  } else {
    // The user now sees the update, so the banner has done its work.
    setAvailableVersion(std::nullopt);
    setDialog(QStringLiteral("available"), QString::fromStdString(offer->version), downloadPage(offer->page));
  }
}

// An empty state means the dialog is closed and has no text.
QString UpdateChecker::dialogText() const {
  if (dialogState_ == QLatin1String("checking")) return QStringLiteral("Проверяем обновления…");
  if (dialogState_ == QLatin1String("upToDate")) return QStringLiteral("Установлена последняя версия Plimo.");
  if (dialogState_ == QLatin1String("available")) return QStringLiteral("Доступна версия ") + offeredVersion_ + QLatin1Char('.');
  if (dialogState_ == QLatin1String("failed")) return QStringLiteral("Не удалось проверить обновления.");
  return {};
}

void UpdateChecker::closeDialog() {
  // Makes a check still under way drop its result instead of opening the dialog again.
  ++session_;
  if (!dialogState_.isEmpty()) setDialog(QString());
  setAvailableVersion(std::nullopt);
}

}  // namespace plimo
