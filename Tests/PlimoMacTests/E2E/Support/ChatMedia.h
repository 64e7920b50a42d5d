#pragma once

// What a chat's media shows in the real window, as the media tests read it,
// and the private sound server their audio plays on.

#include "../../UI/Support/ItemSearch.h"
#include "Harness/SoundServer.h"
#include "PlimoMac/Views/Media/CirclePlayer.h"

#include <QQuickItem>

#include <gtest/gtest.h>

#include <string>

namespace plimo::test {

// The glyph of the play/pause button under `item`: "play.fill" or
// "pause.fill"; empty while none shows (the spinner of a fetch).
inline std::string playGlyphIn(QQuickItem* item) {
  QQuickItem* glyph = item ? findShownItem(item, QStringLiteral("playGlyph")) : nullptr;
  return glyph ? glyph->property("name").toString().toStdString() : std::string();
}

// The shown round-video player of the attachment `blob` under `root`.
inline CirclePlayerItem* shownCircleOf(QQuickItem* root, const std::string& blob) {
  if (auto* player = qobject_cast<CirclePlayerItem*>(root);
      player && player->isVisible() && player->blobId().toStdString() == blob)
    return player;
  for (QQuickItem* child : root->childItems())
    if (CirclePlayerItem* found = shownCircleOf(child, blob)) return found;
  return nullptr;
}

// The shared sound server outlives each test, so it is stopped once all of
// a binary's tests are done; an inline variable registers this once however
// many test files include it.
class StopSoundServer : public ::testing::Environment {
 public:
  void TearDown() override { SoundServer::stopShared(); }
};
inline const auto* const stopSoundServer = ::testing::AddGlobalTestEnvironment(new StopSoundServer);

}  // namespace plimo::test
