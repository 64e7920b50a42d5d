// Stories and announcements. The stories strip, the viewer and publishing come
// with the stories subsystem; the announcement poll is here because the
// session starts it.

#include "PlimoMac/State/AppState.h"

namespace plimo {

QCoro::Task<> AppState::refreshStories() {
  // The stories strip is loaded by the stories subsystem.
  co_return;
}

void AppState::pickAndPublishStory() {
  // Publishing a story comes with the stories subsystem.
}

QCoro::Task<> AppState::refreshAnnouncements() {
  const std::shared_ptr<APIClient> api = api_;
  if (!api) co_return;
  QPointer<AppState> self(this);
  try {
    const auto active = co_await api->activeAnnouncement();
    if (!self) co_return;
    std::vector<AnnouncementDTO> shown;
    if (active) shown.push_back(*active);
    setAnnouncements(std::move(shown));
  } catch (const std::exception&) {
    // A failed fetch keeps what is shown.
  }
}

}  // namespace plimo
