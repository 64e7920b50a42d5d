// The service's announcements: the periodic and event-driven fetch of the
// active one, the list less what the user dismissed on this computer, the
// seen, click and dismiss reports, and what a tap opens.

#include "PlimoMac/Platform/UserDefaults.h"
#include "PlimoMac/State/AppState.h"
#include "PlimoModels/Json.h"

#include <QPointer>

#include <set>

namespace plimo {

namespace {

const QString kDismissedKey = QStringLiteral("plimo.announcements.dismissed");

std::set<std::string> readDismissed(UserDefaults& defaults) {
  std::set<std::string> ids;
  const auto stored = defaults.string(kDismissedKey);
  if (!stored) return ids;
  try {
    const Json list = json::parse(stored->toStdString());
    if (!list.is_array()) return ids;
    for (const Json& id : list)
      if (id.is_string()) ids.insert(id.get<std::string>());
  } catch (const std::exception&) {
    // An unreadable value counts as no dismissals.
  }
  return ids;
}

// A report about one announcement, sent on its own; its failure is lost.
void reportAnnouncement(QObject* guard, std::shared_ptr<APIClient> api, std::string id,
                        QCoro::Task<> (APIClient::*call)(std::string)) {
  if (!api) return;
  spawn(guard, [api, id = std::move(id), call](CancelToken) -> QCoro::Task<> {
    try {
      co_await ((*api).*call)(id);
    } catch (const std::exception&) {
    }
  });
}

}  // namespace

QCoro::Task<> StoriesState::refreshAnnouncements() {
  const std::shared_ptr<APIClient> api = app_.api();
  if (!api) co_return;
  QPointer<StoriesState> self(this);
  const std::uint64_t fetch = ++announcementFetches_;
  try {
    const auto active = co_await api->activeAnnouncement();
    // A session that ended meanwhile takes its answer with it. A fetch
    // started later has answered already: its answer stands. (One that
    // failed leaves this answer the newest there is.)
    if (!self || app_.api() != api || fetch < appliedAnnouncementFetch_) co_return;
    appliedAnnouncementFetch_ = fetch;
    std::vector<AnnouncementDTO> shown;
    if (active) shown.push_back(*active);
    setAnnouncements(std::move(shown));
  } catch (const std::exception&) {
    // A failed fetch keeps what is shown.
  }
}

std::vector<AnnouncementDTO> StoriesState::visibleAnnouncements() const {
  const std::set<std::string> dismissed = readDismissed(*app_.environment().defaults);
  std::vector<AnnouncementDTO> out;
  for (const AnnouncementDTO& a : announcements_)
    if (!dismissed.count(a.announcement_id)) out.push_back(a);
  return out;
}

void StoriesState::dismissAnnouncement(const AnnouncementDTO& announcement) {
  const std::string id = announcement.announcement_id;
  std::set<std::string> dismissed = readDismissed(*app_.environment().defaults);
  dismissed.insert(id);
  Json stored = Json::array();
  for (const std::string& d : dismissed) stored.push_back(d);
  app_.environment().defaults->setString(kDismissedKey, QString::fromStdString(json::dump(stored)));
  std::vector<AnnouncementDTO> left = announcements_;
  std::erase_if(left, [&id](const AnnouncementDTO& a) { return a.announcement_id == id; });
  setAnnouncements(std::move(left));
  // The list shown depends on the stored dismissals too.
  emit announcementsChanged();
  reportAnnouncement(this, app_.api(), id, &APIClient::dismissAnnouncement);
}

void StoriesState::announcementShown(const AnnouncementDTO& announcement) {
  if (!announcementsSeen_.insert(announcement.announcement_id).second) return;
  reportAnnouncement(this, app_.api(), announcement.announcement_id, &APIClient::announcementSeen);
}

bool StoriesState::tapAnnouncement(const AnnouncementDTO& a) {
  reportAnnouncement(this, app_.api(), a.announcement_id, &APIClient::announcementClick);
  if (!a.kind) {
    if (a.target_type == "channel" && a.target_channel_id) app_.channels()->openChannel(*a.target_channel_id);
    else if (a.target_type == "url" && a.target_url) app_.links()->openLink(*a.target_url);
    return false;
  }
  if (!a.action) return false;
  if (*a.action == "details") return a.details.has_value();
  if (*a.action == "post" || *a.action == "link") app_.links()->openLink(a.action_target.value_or(""));
  return false;
}

std::vector<AnnouncementDTO> StoriesState::mockAnnouncements(const std::map<std::string, std::string>& variables) {
  const auto scene = variables.find("PLIMO_SCENE");
  if (!variables.count("PLIMO_MOCK") || scene == variables.end() || !scene->second.starts_with("announcement"))
    return {};
  const Json details = {
      {"caption", "Новое в Plimo"},
      {"title", "Видеозвонки в группах"},
      {"text", "Созванивайтесь всей командой прямо из группы — с видео, звуком и демонстрацией экрана."},
      {"button_text", "Попробовать"},
      {"button_action", "close"},
      {"points", Json::array({{{"icon", "users"}, {"title", "До 16 участников"},
                               {"text", "Все видят и слышат друг друга без задержек."}},
                              {{"icon", "shield"}, {"title", "Шифрование"},
                               {"text", "Звонки защищены сквозным шифрованием."}},
                              {{"icon", "userplus"}, {"title", "Приглашения"},
                               {"text", "Позовите кого-то прямо во время звонка."}}})}};
  const Json list = Json::array(
      {{{"announcement_id", "mock-video"}, {"title", "Видеозвонки в группах"},
        {"body", "До 16 человек, с демонстрацией экрана"}, {"kind", "card"}, {"art_type", "picture"},
        {"art", "📹"}, {"style", "aurora"}, {"effect", "sparkles"}, {"action", "details"},
        {"cta_text", "Подробнее"}, {"details", details}},
       {{"announcement_id", "mock-maint"}, {"title", "Техработы сегодня с 02:00 до 03:00"}, {"kind", "strip"},
        {"art_type", "icon"}, {"art", "info"}, {"style", "warning"}, {"action", "link"}, {"cta_text", "Детали"},
        {"action_target", "https://plimo.app/status"}}});
  std::vector<AnnouncementDTO> out;
  try {
    // Through the transfer type's own reader, as a server answer would go.
    for (const Json& item : json::parse(json::dump(list))) out.push_back(AnnouncementDTO::fromJson(item));
  } catch (const std::exception&) {
    return {};
  }
  return out;
}

}  // namespace plimo
