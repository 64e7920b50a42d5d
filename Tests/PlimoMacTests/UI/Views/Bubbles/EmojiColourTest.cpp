// Emoji are drawn in colour wherever the window shows them: in the quick
// reaction bar, in reaction chips, drawn large as a message of their own,
// inside message text, in the text being written, and in every plain text
// (a chat's preview and title, a reply's quote). The text font has plain
// outlines of many of them (❤, ☹, 😂, 😮, 😀), which came out as black line
// drawings next to the colour ones it lacks (👍, 🔥); a picture of each is
// looked at for the share of its ink that has a colour. The symbols of
// running text that Unicode also counts as emoji (digits, '#', ©, arrows)
// stay with the text font.

#include "Support/ItemSearch.h"
#include "Support/QmlSnapshot.h"
#include "TestMain/TestPaths.h"

#include <QFontInfo>
#include <QGlyphRun>
#include <QGuiApplication>
#include <QImage>
#include <QRawFont>
#include <QTextLayout>

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

namespace plimo::test {
namespace {

struct Surface {
  const char* name;
  const char* qml;        // %1 is the emoji
  const char* glyphName;  // the item drawing it
};

const Surface kSurfaces[] = {
    {"QuickBar", "ReactionPicker { emojis: [\"%1\"] }", "emojiGlyph"},
    {"Chip", "ReactionChip { emoji: \"%1\"; count: 2 }", "emojiGlyph"},
    {"BigEmoji", "BigEmojiLine { text: \"%1\"; size: 72 }", "emojiGlyph"},
    {"MessageText", "RichBody { body: \"Ну %1\" }", "richText"},
    {"Composer", "ComposerTextView { width: 280; text: \"Ну %1\" }", "composerText"},
    {"ChatPreview", "ThreadRow { width: 300; row: ({ title: \"Аня\", previewText: \"Ну %1\" }) }", "rowPreview"},
    {"ChatTitle", "ThreadRow { width: 300; row: ({ title: \"%1\", previewText: \"Ну\" }) }", "rowTitle"},
    {"ReplyQuote", "ReplyQuote { width: 240; author: \"Аня\"; text: \"Ну %1\" }", "quoteText"},
};

struct Case {
  Surface surface;
  const char* emoji;
  const char* label;  // for the test's name and the picture's
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.surface.name << " " << c.emoji; }

std::vector<Case> cases() {
  // The quick reactions and the smile of a big-emoji message, with ☹ and ❤
  // also as bare characters (text presentation without U+FE0F), as another
  // client may send them.
  const std::vector<std::pair<const char*, const char*>> emoji{
      {"❤️", "heart"}, {"👍", "thumbs_up"}, {"😂", "tears_of_joy"}, {"😮", "open_mouth"},  {"😢", "crying"},
      {"🔥", "fire"},  {"😀", "grinning"},  {"☹️", "frowning"},     {"❤", "bare_heart"}, {"☹", "bare_frowning"}};
  std::vector<Case> all;
  for (const auto& [text, label] : emoji) {
    for (const Surface& surface : kSurfaces) all.push_back({surface, text, label});
  }
  return all;
}

// How much of the picture differs from its corner's colour, and how much of
// that has a colour of its own (not black, white or grey).
struct Ink {
  int drawn = 0;
  int coloured = 0;
};

Ink inkOf(const QImage& picture) {
  const QColor background = picture.pixelColor(0, 0);
  Ink ink;
  for (int y = 0; y < picture.height(); ++y) {
    for (int x = 0; x < picture.width(); ++x) {
      const QColor c = picture.pixelColor(x, y);
      const int change = std::max({std::abs(c.red() - background.red()), std::abs(c.green() - background.green()),
                                   std::abs(c.blue() - background.blue())});
      if (change < 40) continue;
      ++ink.drawn;
      const int spread = std::max({c.red(), c.green(), c.blue()}) - std::min({c.red(), c.green(), c.blue()});
      if (spread >= 60) ++ink.coloured;
    }
  }
  return ink;
}

class EmojiColour : public ::testing::TestWithParam<Case> {};

TEST_P(EmojiColour, IsDrawnInColour) {
  const Case& c = GetParam();
  const QString qml = QStringLiteral("import QtQuick\nimport Plimo\nItem {\n width: 300; height: 120\n %1 \n}")
                          .arg(QString::fromUtf8(c.surface.qml).arg(QString::fromUtf8(c.emoji)));
  QmlSnapshot snapshot;
  auto shown = snapshot.show(qml, QStringLiteral("emoji-colour"), false);
  ASSERT_NE(shown.item, nullptr);
  ASSERT_TRUE(waitForSettledScene(*shown.window));
  QQuickItem* glyph = findShownItem(shown.item, QString::fromUtf8(c.surface.glyphName));
  ASSERT_NE(glyph, nullptr);
  const QRectF area = glyph->mapRectToScene(QRectF(0, 0, glyph->width(), glyph->height()));
  const QImage picture = shown.window->grabWindow().copy(area.toAlignedRect());
  picture.save(outputDir() + QStringLiteral("/emoji-colour-%1-%2.png")
                                 .arg(QString::fromUtf8(c.surface.name), QString::fromUtf8(c.label)));

  const Ink ink = inkOf(picture);
  ASSERT_GT(ink.drawn, 0) << "nothing drawn";
  // A line drawing is all black and grey; a colour emoji's face, heart or
  // flame is mostly colour, with dark outlines and shading.
  EXPECT_GE(ink.coloured * 2, ink.drawn) << ink.coloured << " of " << ink.drawn << " drawn pixels coloured";
}

INSTANTIATE_TEST_SUITE_P(Surfaces, EmojiColour, ::testing::ValuesIn(cases()), [](const auto& info) {
  return std::string(info.param.surface.name) + "_" + info.param.label;
});

// Every glyph of these comes from the font the text asks for, in each of the
// faces the views use, while the colour font has glyphs for most of them too
// (its keycaps' digits, ©, ™, ↔, ▶).
TEST(EmojiColourText, SymbolsOfRunningTextKeepTheTextFont) {
  const char* const samples[] = {"0123456789 # *", "→ ← ↔ ↕ ↩ ⬆ ▶ ◀", "© ® ™ ‼ ⁉ ℹ", "· « » — … − ✓ ★ ♪"};
  for (const bool bold : {false, true}) {
    for (const bool italic : {false, true}) {
      QFont font = QGuiApplication::font();
      font.setPixelSize(14);
      font.setBold(bold);
      font.setItalic(italic);
      const QString family = QFontInfo(font).family();
      for (const char* sample : samples) {
        QTextLayout layout(QString::fromUtf8(sample), font);
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        for (const QGlyphRun& run : layout.glyphRuns())
          EXPECT_EQ(run.rawFont().familyName().toStdString(), family.toStdString())
              << sample << (bold ? " bold" : "") << (italic ? " italic" : "");
      }
    }
  }
}

}  // namespace
}  // namespace plimo::test
