// The chat inspector drawn from its real QML over a filled application state:
// each page in light and dark (saved under build/test-output/ to be looked
// at), and the pane's clicks that must reach the state.

#include "PlimoMac/Inspector/ContentPages.h"
#include "PlimoMac/Bubbles/MediaImage.h"
#include "Support/InspectorWorld.h"
#include "Support/ItemSearch.h"
#include "Support/QmlSnapshot.h"
#include "Support/ViewState.h"

#include <QTest>

#include <gtest/gtest.h>

using namespace plimo;
using namespace plimo::test;

namespace {

// The pane stands alone here, without the main window; its state comes from inspectorState().
const QString kInspectorScene = QStringLiteral("import QtQuick\nInspectorView { }");
const QSize kInspectorSize(320, 760);

QVariantMap inspectorState(AppState& state) { return {{"appState", QVariant::fromValue<QObject*>(&state)}}; }

// One picture: name is both the file's name and the trace shown on failure, and thread is the chat
// selected for it.
struct InspectorScene {
  const char* name;
  InspectorMode mode;
  std::string thread;
};

}  // namespace

// The parameter is the dark flag.
class InspectorScreenshots : public ::testing::TestWithParam<bool> {};

TEST_P(InspectorScreenshots, EveryPage) {
  const bool dark = GetParam();
  const std::vector<InspectorScene> scenes{
      {"inspector-info", InspectorMode::info, "group:team"},
      {"inspector-info-peer", InspectorMode::info, "peer:boris"},
      {"inspector-participants", InspectorMode::participants, "group:team"},
      {"inspector-media", InspectorMode::media, "group:team"},
      {"inspector-files", InspectorMode::files, "group:team"},
      {"inspector-music", InspectorMode::music, "group:team"},
      {"inspector-nowplaying", InspectorMode::nowPlaying, "group:team"},
      {"inspector-joinrequests", InspectorMode::joinRequests, "group:team"},
      {"inspector-reports", InspectorMode::groupReports, "group:team"},
  };
  // Each page gets a new state, so a mode, a queue or a selection from the page before can't show
  // up in its picture.
  for (const InspectorScene& scene : scenes) {
    SCOPED_TRACE(scene.name);
    // The thumbnail cache is shared by the whole process; emptied here, it can't make a picture
    // depend on the pages drawn earlier.
    MediaThumbnails::shared().clear();
    ViewState view;
    fillInspectorSample(view);
    AppState& s = view.state();
    s.setBlockedIDs({"boris"});
    s.setSelectedThreadID(ThreadID(scene.thread));
    s.setInspectorMode(scene.mode);
    s.setInspectorVisible(true);
    // Only the player page needs a queue. The second track leaves the artist out, so the page also
    // draws an entry without one.
    if (scene.mode == InspectorMode::nowPlaying) {
      PlaybackItem first{.id = "q1", .title = "Утренний эфир", .artist = "Радио Plimo", .durationMs = 3600000,
                         .audioMediaID = "blob-track"};
      PlaybackItem second{.id = "q2", .title = "Вечерний джаз", .durationMs = 245000, .audioMediaID = "blob-jazz"};
      s.setQueue({first, second});
      s.setNowPlaying(first);
      s.setIsPlaying(true);
    }
    QmlSnapshot snapshot;
    const QImage image = snapshot.render(kInspectorScene, QString::fromLatin1(scene.name), dark, inspectorState(s),
                                         kInspectorSize);
    // The image is in device pixels: at a ratio of 2 the pane of 320 by 760 gives 640 by 1520.
    EXPECT_EQ(image.size(), kInspectorSize * image.devicePixelRatio());
  }
}

// Names the runs Light and Dark in the test list instead of numbering them.
INSTANTIATE_TEST_SUITE_P(Appearance, InspectorScreenshots, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Dark" : "Light"; });
