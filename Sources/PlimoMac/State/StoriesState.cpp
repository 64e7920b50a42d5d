// Stories: the feed and the user's own archive turned into the strip's people
// and their slides, the seen state of each ring, the media cache on disk, and
// the viewer's actions (viewed, reply, reaction, delete).

#include "PlimoMac/State/StoriesState.h"

#include "PlimoMac/Engine/SyncEngine.h"
#include "PlimoMac/Platform/AppFolders.h"
#include "PlimoMac/State/AppState.h"
#include "PlimoTransport/Async.h"
#include "PlimoMac/Shell/Theme.h"
#include "PlimoModels/UnicodeText.h"
#include "PlimoStore/BackupRestore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

namespace plimo {

namespace {

// The key of the user's own slides in storyItems_ and the id of their entry in the strip. Every
// other key refreshStories writes is a lowercased user id, so methods that take a userID tell the
// user's own stories apart by comparing with this value.
constexpr std::string_view kMine = "me";

// A media hash names a cache file only when it is one plain segment.
bool isSafeHash(const std::string& hash) {
  // The hash comes from the server and becomes part of a path in storyFile. With neither a dot nor
  // a slash in the set, a value such as "../a" is refused and the path stays inside the stories
  // folder; an empty hash is refused too.
  static const QRegularExpression safe(QStringLiteral("^[0-9A-Za-z_-]{1,128}$"));
  return safe.match(QString::fromStdString(hash)).hasMatch();
}

}  // namespace

StoriesState::StoriesState(AppState& app) : QObject(&app), app_(app) {}

// The environment's clock, turned into the type the slides' times are parsed to, so the two
// compare directly.
Date StoriesState::now() const {
  return Date::fromUnixMilliseconds(app_.environment().clock->wallNow().toMSecsSinceEpoch());
}

void StoriesState::setStoriesExpanded(bool value) {
  publish(storiesExpanded_, value, &StoriesState::storiesExpandedChanged);
}

void StoriesState::setStoryPeople(std::vector<StoryPerson> value) {
  publish(storyPeople_, std::move(value), &StoriesState::storyPeopleChanged);
}

void StoriesState::setStoriesViewerUserID(std::optional<std::string> value) {
  publish(storiesViewerUserID_, std::move(value), &StoriesState::storiesViewerUserIDChanged);
}

// Replaces the whole map. Methods that change a slide in place (loadViewCount, markStoryViewed,
// deleteStory, reactToStory) edit storyItems_ directly and must emit storyItemsChanged themselves.
void StoriesState::setStoryItems(std::map<std::string, std::vector<StoryItem>> value) {
  publish(storyItems_, std::move(value), &StoriesState::storyItemsChanged);
}

void StoriesState::setStoryUploading(bool value) {
  publish(storyUploading_, value, &StoriesState::storyUploadingChanged);
}

void StoriesState::setAnnouncements(std::vector<AnnouncementDTO> value) {
  publish(announcements_, std::move(value), &StoriesState::announcementsChanged);
}

// ---- the feed ------------------------------------------------------------------------------

StoryItem StoriesState::item(const StorySlideDTO& slide, const std::optional<std::string>& ringViewedAt, bool mine,
                             Date now) {
  StoryItem item;
  item.id = slide.id;
  item.isVideo = slide.kind == "video";
  item.kind = item.isVideo ? StoryItem::Kind::video : StoryItem::Kind::photo;
  // A slide whose time cannot be parsed counts as created now: it sorts as fresh, and a ring
  // viewed earlier does not mark it as seen.
  item.createdAt = SyncEngine::parseISO(slide.created_at).value_or(now);
  item.caption = slide.caption;
  item.background = Theme::shared().accent();
  // A missing or negative length gives the video's default.
  if (item.isVideo)
    item.duration = slide.duration_ms && *slide.duration_ms >= 0 ? static_cast<double>(*slide.duration_ms) / 1000.0
                                                                  : 15.0;
  else
    item.duration = 5;
  // The ring's time covers the slides that existed by then. With a ring viewed at 12:00, a slide
  // of 11:50 is seen, and one of 12:10 is unseen unless it has a viewed_at of its own. The user's
  // own slides are always seen.
  const auto ringDate = SyncEngine::parseISO(ringViewedAt);
  item.viewed = mine || slide.viewed_at.has_value() || (ringDate && *ringDate >= item.createdAt);
  item.mediaHash = slide.media_hash;
  item.myReaction = slide.my_reaction;
  if (slide.music)
    item.music = slide.music->artist ? *slide.music->artist + " — " + slide.music->title : slide.music->title;
  return item;
}

// Rebuilds the strip and its slides from the server's feed and the user's archive, then replaces
// both at once. Nothing is published before both answers are in, so the old strip stays on screen
// meanwhile.
QCoro::Task<> StoriesState::refreshStories() {
  const std::shared_ptr<APIClient> api = app_.api();
  if (!api) co_return;
  std::string self;
  if (app_.sync()) self = app_.sync()->selfUserID();
  else if (app_.session()->isPaired()) self = "me";
  else co_return;
  self = lowercased(self);
  QPointer<StoriesState> guard(this);

  // Both requests are made before the first wait, so the archive need not wait for the feed to
  // finish.
  auto feedLoad = orNone(api->storiesFeed());
  auto archiveLoad = orNone(api->storiesArchive(self));
  const auto feed = co_await std::move(feedLoad);
  const auto archive = co_await std::move(archiveLoad);
  // Without a feed the strip stays as it was. A failed archive does not stop the refresh; it only
  // leaves the user's own list empty.
  if (!guard || !feed) co_return;

  // One moment for the whole pass, so every slide is judged against the same time.
  const Date current = now();
  std::map<std::string, std::vector<StoryItem>> items;
  std::vector<StoryPerson> people;
  for (const StoryRingDTO& ring : *feed) {
    if (ring.slides.empty()) continue;
    // storyRing looks slides up by the lowercased id, so the key has to be lowercased here. The
    // other lookups use the id as given and expect the one kept in StoryPerson.
    const std::string key = lowercased(ring.peer_user_id);
    std::vector<StoryItem> list;
    for (const StorySlideDTO& slide : ring.slides) list.push_back(item(slide, ring.viewed_at, false, current));
    // Worked out before the list is moved into the map on the next line.
    const bool unseen = std::any_of(list.begin(), list.end(), [](const StoryItem& i) { return !i.viewed; });
    items[key] = std::move(list);
    // The known name wins, then the title of the chat with that person; this word remains when
    // there is neither.
    std::string name = "Контакт";
    if (const auto known = app_.names()->knownNames().find(key); known != app_.names()->knownNames().end())
      name = known->second;
    else if (const auto row = app_.chatList()->threadsModel()->indexOf(ThreadID("peer:" + key)))
      name = app_.chatList()->threadsModel()->at(*row).title;
    people.push_back(StoryPerson{key, name, unseen, false});
  }
  // A person's date is that of the last slide in the order the server sent them.
  const auto lastDate = [&items](const StoryPerson& p) {
    const auto it = items.find(p.id);
    if (it == items.end() || it->second.empty()) return BackupRestorer::distantPast;
    return it->second.back().createdAt;
  };
  // People with unseen slides come first, then the later last slide. Seen A at 12:00, unseen B at
  // 09:00 and unseen C at 10:00 become C, B, A. Equal entries keep the feed's order.
  std::stable_sort(people.begin(), people.end(), [&lastDate](const StoryPerson& a, const StoryPerson& b) {
    if (a.hasUnseen != b.hasUnseen) return a.hasUnseen;
    return lastDate(a) > lastDate(b);
  });

  std::vector<StoryItem> mine;
  // Two layers of optional: the outer is empty when the request failed, the inner when the server
  // has no archive to give.
  if (archive && *archive) {
    for (const StorySlideDTO& slide : (*archive)->slides) {
      // The archive also holds slides past their time. One that expires exactly now, or whose
      // expiry cannot be read, is left out.
      const auto expires = SyncEngine::parseISO(slide.expires_at);
      if (!expires || *expires <= current) continue;
      mine.push_back(item(slide, std::nullopt, true, current));
    }
  }
  // The ids are copied first because the list is moved into the map, while the view counts are
  // asked for only after the map is published.
  std::vector<std::string> own;
  for (const StoryItem& i : mine) own.push_back(i.id);
  items[std::string(kMine)] = std::move(mine);
  // Inserted after the sort, so the user stays first even with no slides; openStories then offers
  // to publish one.
  people.insert(people.begin(), StoryPerson{std::string(kMine), app_.session()->selfDisplayName(), false, true});

  // Slides before people, so a view that follows the people finds their slides already in place.
  setStoryItems(std::move(items));
  setStoryPeople(std::move(people));
  for (const std::string& id : own)
    spawn(this, [this, id](CancelToken) -> QCoro::Task<> { co_await loadViewCount(id); });
}

QCoro::Task<> StoriesState::loadViewCount(std::string itemID) {
  const std::shared_ptr<APIClient> api = app_.api();
  if (!api) co_return;
  QPointer<StoriesState> self(this);
  std::vector<StoryViewerDTO> viewers;
  try {
    viewers = co_await api->storyViewers(itemID);
  } catch (const std::exception&) {
    co_return;
  }
  if (!self) co_return;
  // Looked up only after the wait: a refresh may have replaced the map meanwhile, and the slide
  // may be gone.
  const auto mine = storyItems_.find(std::string(kMine));
  if (mine == storyItems_.end()) co_return;
  for (StoryItem& item : mine->second) {
    if (item.id != itemID) continue;
    item.viewCount = static_cast<std::int64_t>(viewers.size());
    emit storyItemsChanged();
    co_return;
  }
}

void StoriesState::openStories(const std::string& userID) {
  if (userID == kMine) {
    const auto mine = storyItems_.find(std::string(kMine));
    if (mine == storyItems_.end() || mine->second.empty()) {
      pickAndPublishStory();
      return;
    }
  }
  setStoriesViewerUserID(userID);
}

bool StoriesState::hasAnyStories() const {
  return std::any_of(storyItems_.begin(), storyItems_.end(), [](const auto& entry) { return !entry.second.empty(); });
}

// No value means no ring: not a one-to-one chat, or no slides. True means something is unseen,
// false that all is seen. "peer:AB12" is looked up as "ab12".
std::optional<bool> StoriesState::storyRing(const ChatThread& thread) const {
  const std::string& id = thread.id.rawValue();
  if (!id.starts_with("peer:")) return std::nullopt;
  const auto it = storyItems_.find(lowercased(id.substr(5)));
  if (it == storyItems_.end() || it->second.empty()) return std::nullopt;
  return std::any_of(it->second.begin(), it->second.end(), [](const StoryItem& i) { return !i.viewed; });
}

void StoriesState::markStoryViewed(const std::string& userID, const std::string& itemID) {
  if (userID == kMine) return;
  const auto list = storyItems_.find(userID);
  if (list == storyItems_.end()) return;
  const auto item = std::find_if(list->second.begin(), list->second.end(),
                                 [&itemID](const StoryItem& i) { return i.id == itemID; });
  // A slide already seen sends nothing, so showing it again costs no request.
  if (item == list->second.end() || item->viewed) return;
  item->viewed = true;
  emit storyItemsChanged();
  // The ring changes only with its last unseen slide. The person keeps their place in the strip
  // until the next refresh sorts it again.
  if (std::all_of(list->second.begin(), list->second.end(), [](const StoryItem& i) { return i.viewed; })) {
    for (StoryPerson& person : storyPeople_) {
      if (person.id != userID) continue;
      person.hasUnseen = false;
      emit storyPeopleChanged();
      break;
    }
  }
  // The local mark stands even if the request fails; the next successful refresh takes the
  // server's word.
  spawn(this, [api = app_.api(), itemID](CancelToken) -> QCoro::Task<> {
    if (!api) co_return;
    try {
      co_await api->viewStory(itemID);
    } catch (const std::exception&) {
    }
  });
}

QString StoriesState::storiesFolder() const { return app_.environment().storiesFolder; }

QCoro::Task<std::optional<std::string>> StoriesState::storyFile(std::string userID, std::string itemID) {
  const auto list = storyItems_.find(userID);
  if (list == storyItems_.end()) co_return std::nullopt;
  const auto found = std::find_if(list->second.begin(), list->second.end(),
                                  [&itemID](const StoryItem& i) { return i.id == itemID; });
  if (found == list->second.end()) co_return std::nullopt;
  // A copy, since the list may be replaced during the download and a reference into it would
  // dangle.
  const StoryItem item = *found;
  if (item.fileURL) co_return item.fileURL;
  const std::shared_ptr<APIClient> api = app_.api();
  if (!item.mediaHash || !api || !isSafeHash(*item.mediaHash)) co_return std::nullopt;

  // Other people's stories are theirs and this account's: a private folder.
  AppFolders::makePrivateFolder(app_.environment().storiesFolder);
  const QString path = app_.environment().storiesFolder + QLatin1Char('/') + QString::fromStdString(*item.mediaHash) +
                       (item.isVideo ? QStringLiteral(".mp4") : QStringLiteral(".jpg"));
  // The name comes from the media's hash, so a file already there is used without asking the
  // server.
  if (QFileInfo::exists(path)) co_return path.toStdString();
  QPointer<StoriesState> self(this);
  // Streamed to its file as it arrives: a video is never whole in memory. A
  // failed download or write leaves no file.
  try {
    co_await api->storyMediaToFile(*item.mediaHash, path);
  } catch (const std::exception&) {
    co_return std::nullopt;
  }
  // Fetched for an account that signed out meanwhile: not kept.
  if (!self || app_.api() != api) {
    QFile::remove(path);
    co_return std::nullopt;
  }
  co_return path.toStdString();
}

void StoriesState::deleteStory(std::string itemID) {
  const auto mine = storyItems_.find(std::string(kMine));
  if (mine != storyItems_.end()) {
    std::erase_if(mine->second, [&itemID](const StoryItem& i) { return i.id == itemID; });
    emit storyItemsChanged();
  }
  // The viewer closes once the last own slide is gone; with slides left it stays open.
  if (mine == storyItems_.end() || mine->second.empty()) setStoriesViewerUserID(std::nullopt);
  spawn(this, [api = app_.api(), itemID](CancelToken) -> QCoro::Task<> {
    if (!api) co_return;
    try {
      co_await api->deleteStory(itemID);
    } catch (const std::exception&) {
    }
  });
}

void StoriesState::replyToStory(const std::string& userID, const std::string& itemID, const std::string& text) {
  const auto list = storyItems_.find(userID);
  if (list == storyItems_.end()) return;
  const auto item = std::find_if(list->second.begin(), list->second.end(),
                                 [&itemID](const StoryItem& i) { return i.id == itemID; });
  if (item == list->second.end()) return;
  std::optional<std::string> author;
  for (const StoryPerson& person : storyPeople_) {
    if (person.id != userID) continue;
    author = person.name;
    break;
  }
  // The quote's id joins person and slide, as in "story:ab12:s7", in place of a message id.
  const ReplyPayload quote{"story:" + userID + ":" + itemID, item->isVideo ? "Видеоистория" : "История", "story",
                           false, author};
  const ThreadID thread("peer:" + userID);
  ChatThread row;
  row.id = thread;
  row.kind = ThreadKind::peer;
  row.title = author.value_or("Контакт");
  // The person may have no chat yet, so a row is offered to the list before the message is sent to
  // it.
  app_.chatList()->listIfMissing(std::move(row));
  app_.sending()->sendText(text, thread, std::nullopt, quote);
}

void StoriesState::reactToStory(const std::string& userID, const std::string& itemID, const std::string& emoji) {
  const auto list = storyItems_.find(userID);
  if (list == storyItems_.end()) return;
  const auto item = std::find_if(list->second.begin(), list->second.end(),
                                 [&itemID](const StoryItem& i) { return i.id == itemID; });
  if (item == list->second.end()) return;
  // The same emoji again takes the reaction back: the server gets no value and no chat message
  // follows. A different emoji replaces the old one and is sent to the chat.
  const bool same = item->myReaction && *item->myReaction == emoji;
  item->myReaction = same ? std::nullopt : std::optional<std::string>(emoji);
  emit storyItemsChanged();
  spawn(this, [api = app_.api(), itemID, sent = item->myReaction](CancelToken) -> QCoro::Task<> {
    if (!api) co_return;
    try {
      co_await api->reactToStory(itemID, sent);
    } catch (const std::exception&) {
    }
  });
  // A new reaction also arrives in the chat as a reply to the story.
  if (!same) replyToStory(userID, itemID, emoji);
}

}  // namespace plimo
