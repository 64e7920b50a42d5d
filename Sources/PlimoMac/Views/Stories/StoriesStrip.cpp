/*
 * Derives two views of the same story people from the stories state: rows for the full strip and a
 * short list for the collapsed stack. watch() follows the signals for people, items and uploading;
 * refresh() builds the rows afresh and hands them to the list model, while stack() works out its
 * list at each read. Both use the helpers in the stories namespace, so an entry has the same
 * avatar key in either view. open() sends a clicked id back to the state, and nothing is stored
 * here but the rows.
 */
#include "PlimoMac/Views/Stories/StoriesStrip.h"

#include "PlimoMac/State/AppState.h"

#include <algorithm>

namespace plimo {

namespace stories {

std::string label(const StoryPerson& person) {
  if (person.isMe) return "Моя история";
  // Leading spaces are skipped and only a space ends the word: "  Anna Lee" starts at 2, ends at 6
  // and gives "Anna". An empty or all-space name is returned unchanged.
  std::size_t start = person.name.find_first_not_of(' ');
  if (start == std::string::npos) return person.name;
  const std::size_t end = person.name.find(' ', start);
  return person.name.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

std::vector<StoryPerson> stackShown(const std::vector<StoryPerson>& people) {
  std::vector<StoryPerson> shown;
  std::copy_if(people.begin(), people.end(), std::back_inserter(shown), [](const auto& p) { return !p.isMe; });
  if (shown.empty()) shown = people;
  // Sorting must come before the cut to three, or an unseen story far down the list would be lost.
  // Seen A, unseen B, seen C, unseen D become B, D, A.
  std::stable_partition(shown.begin(), shown.end(), [](const auto& p) { return p.hasUnseen; });
  if (shown.size() > 3) shown.resize(3);
  return shown;
}

std::string avatarKey(const StoryPerson& person) { return person.isMe ? "me" : "peer:" + person.id; }

}  // namespace stories

namespace {

QString qstr(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

StoriesStripLogic::StoriesStripLogic(QObject* parent)
    : StateView(parent),
      entries_({"id", "name", "label", "avatarKey", "unseen", "addBadge", "uploading", "labelStrong"}) {}

void StoriesStripLogic::watch(AppState& state) {
  for (auto signal :
       {&StoriesState::storyPeopleChanged, &StoriesState::storyItemsChanged, &StoriesState::storyUploadingChanged})
    follow(state.stories(), signal);
}

void StoriesStripLogic::refresh() {
  QList<QVariantMap> rows;
  if (state_) {
    const auto& items = state_->stories()->storyItems();
    const auto mine = items.find("me");
    // A missing "me" list and an empty one both count as having no story, which turns on the add
    // badge.
    const bool ownEmpty = mine == items.end() || mine->second.empty();
    for (const StoryPerson& p : state_->stories()->storyPeople()) {
      rows.append(QVariantMap{{"id", qstr(p.id)},
                              {"name", qstr(p.name)},
                              {"label", qstr(stories::label(p))},
                              {"avatarKey", qstr(stories::avatarKey(p))},
                              {"unseen", p.hasUnseen},
                              {"addBadge", p.isMe && ownEmpty},
                              {"uploading", p.isMe && state_->stories()->storyUploading()},
                              {"labelStrong", p.isMe || p.hasUnseen}});
    }
  }
  entries_.setRows(rows);
}

QVariantList StoriesStripLogic::stack() const {
  QVariantList out;
  if (!state_) return out;
  for (const StoryPerson& p : stories::stackShown(state_->stories()->storyPeople())) {
    out.append(QVariantMap{{"id", qstr(p.id)},
                           {"name", qstr(p.name)},
                           {"avatarKey", qstr(stories::avatarKey(p))},
                           {"unseen", p.hasUnseen}});
  }
  return out;
}

void StoriesStripLogic::open(const QString& id) {
  if (state_) state_->stories()->openStories(id.toStdString());
}

}  // namespace plimo
