#pragma once

// The stories slice of the application state: the strip's people and their
// slides, the viewer, the user's own story being published, and the
// service's announcements above the chat list. The operations are defined by
// topic:
//   StoriesState.cpp               the feed and archive, seen rings, the media
//                                  cache, the viewer's actions
//   StoriesStatePublish.cpp        publishing a photo or video as a story
//   StoriesStateAnnouncements.cpp  the announcements and their reports
// Published properties follow AppState's rule: a change signal after every
// write, also of an equal value. Main thread only.

#include "PlimoMac/State/AppStateTypes.h"
#include "PlimoModels/ChatModels.h"
#include "PlimoTransport/AnnouncementsAPI.h"
#include "PlimoTransport/StoriesAPI.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace plimo {

class AppState;

class StoriesState : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool storiesExpanded READ storiesExpanded WRITE setStoriesExpanded NOTIFY storiesExpandedChanged)

 public:
  // `app` owns the slice.
  explicit StoriesState(AppState& app);

  // ======== published properties ========
  bool storiesExpanded() const { return storiesExpanded_; }
  void setStoriesExpanded(bool value);
  const std::vector<StoryPerson>& storyPeople() const { return storyPeople_; }
  void setStoryPeople(std::vector<StoryPerson> value);
  const std::optional<std::string>& storiesViewerUserID() const { return storiesViewerUserID_; }
  void setStoriesViewerUserID(std::optional<std::string> value);
  const std::map<std::string, std::vector<StoryItem>>& storyItems() const { return storyItems_; }
  void setStoryItems(std::map<std::string, std::vector<StoryItem>> value);
  bool storyUploading() const { return storyUploading_; }
  void setStoryUploading(bool value);
  const std::vector<AnnouncementDTO>& announcements() const { return announcements_; }
  void setAnnouncements(std::vector<AnnouncementDTO> value);

  // ======== stories (StoriesState.cpp) ========
  QCoro::Task<> refreshStories();
  static StoryItem item(const StorySlideDTO& slide, const std::optional<std::string>& ringViewedAt, bool mine,
                        Date now);
  QCoro::Task<> loadViewCount(std::string itemID);
  bool hasAnyStories() const;
  std::optional<bool> storyRing(const ChatThread& thread) const;
  // Opens a user's stories, or for "me" without stories starts publishing one.
  void openStories(const std::string& userID);
  void markStoryViewed(const std::string& userID, const std::string& itemID);
  QCoro::Task<std::optional<std::string>> storyFile(std::string userID, std::string itemID);
  // By value: the id may be the story's own, which this removes.
  void deleteStory(std::string itemID);
  void replyToStory(const std::string& userID, const std::string& itemID, const std::string& text);
  void reactToStory(const std::string& userID, const std::string& itemID, const std::string& emoji);
  // The folder of cached story media.
  QString storiesFolder() const;

  // ======== story publishing (StoriesStatePublish.cpp) ========
  void pickAndPublishStory();
  QCoro::Task<> publishStory(std::string path);

  // ======== announcements (StoriesStateAnnouncements.cpp) ========
  QCoro::Task<> refreshAnnouncements();
  // The announcements less those dismissed on this computer.
  std::vector<AnnouncementDTO> visibleAnnouncements() const;
  // Remembers the dismissal for good, removes it, and tells the server.
  void dismissAnnouncement(const AnnouncementDTO& announcement);
  // Tells the server once per run that the announcement was on screen.
  void announcementShown(const AnnouncementDTO& announcement);
  // Tells the server of the click and does what the announcement asks; true
  // when the caller should open its details sheet.
  bool tapAnnouncement(const AnnouncementDTO& announcement);
  // The demonstration's announcements for the scenes that start with
  // "announcement" in demonstration mode; none otherwise.
  static std::vector<AnnouncementDTO> mockAnnouncements(const std::map<std::string, std::string>& variables);

 signals:
  void storiesExpandedChanged();
  void storyPeopleChanged();
  void storiesViewerUserIDChanged();
  void storyItemsChanged();
  void storyUploadingChanged();
  void announcementsChanged();

 private:
  template <class T, class V>
  void publish(T& field, V&& value, void (StoriesState::*changed)()) {
    field = std::forward<V>(value);
    emit(this->*changed)();
  }

  // The wall clock's time now.
  Date now() const;

  AppState& app_;
  bool storiesExpanded_ = false;
  std::vector<StoryPerson> storyPeople_;
  std::optional<std::string> storiesViewerUserID_;
  std::map<std::string, std::vector<StoryItem>> storyItems_;
  bool storyUploading_ = false;
  std::vector<AnnouncementDTO> announcements_;
  // Numbers announcement fetches as they start. An answer is applied unless
  // one of a fetch started after it was applied first: it would be older news.
  std::uint64_t announcementFetches_ = 0;
  std::uint64_t appliedAnnouncementFetch_ = 0;
  // Ids reported as seen in this run of the app (the slice lives as long as
  // the application's state, sign-outs included).
  std::set<std::string> announcementsSeen_;
};

}  // namespace plimo
