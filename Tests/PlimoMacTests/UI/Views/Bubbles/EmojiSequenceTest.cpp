// An emoji sequence (a flag, a family, a heart on fire, a runner, a skin
// tone inside a joined emoji) is drawn as the one picture the colour font
// has for it, in a plain text, in the text being written and in a bubble's
// text. The text font had the emoji variation selector U+FE0F and the
// colour font did not map it, so each selector was drawn by another font
// and cut its sequence in two: 🏳️‍🌈 came out as 🏳 and 🌈. Which font drew
// each glyph is read off the laid-out text; the window's picture is saved
// as build/test-output/emoji-sequences-*.png.

#include "Harness/Await.h"
#include "PlimoMac/Shell/EmojiFont.h"
#include "Support/ItemSearch.h"
#include "Support/PaneWorld.h"
#include "Support/QmlSnapshot.h"
#include "Support/ViewState.h"
#include "TestMain/TestPaths.h"

#include <QFontInfo>
#include <QGlyphRun>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QQuickItem>
#include <QQuickTextDocument>
#include <QRawFont>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>

namespace plimo::test {
namespace {

struct Sequence {
  const char* text;
  const char* label;
};

void PrintTo(const Sequence& s, std::ostream* out) { *out << s.label; }

const Sequence kSequences[] = {
    {"🏳️‍🌈", "rainbow_flag"},          {"❤️‍🔥", "heart_on_fire"},       {"👨‍👩‍👧‍👦", "family"},
    {"👩‍❤️‍👨", "couple_with_heart"},     {"🏃‍♀️", "woman_running"},        {"🧑🏽‍💻", "technologist_skin_tone"},
    {"🏳️‍⚧️", "transgender_flag"},      {"👁️‍🗨️", "eye_in_speech_bubble"}, {"🏴󠁧󠁢󠁳󠁣󠁴󠁿", "flag_of_scotland"},
};

// How many glyphs each font drew.
using Glyphs = std::map<std::string, qsizetype>;

void add(Glyphs& glyphs, const QList<QGlyphRun>& runs) {
  for (const QGlyphRun& run : runs) glyphs[run.rawFont().familyName().toStdString()] += run.glyphIndexes().size();
}

// A text edit's glyphs, as its document laid them out.
Glyphs editGlyphs(QQuickItem* edit) {
  Glyphs glyphs;
  auto* document = edit->property("textDocument").value<QQuickTextDocument*>();
  if (!document) return glyphs;
  // Line by line: the layout's own list is empty once the document has
  // drawn it.
  for (QTextBlock block = document->textDocument()->begin(); block.isValid(); block = block.next())
    for (int line = 0; line < block.layout()->lineCount(); ++line) add(glyphs, block.layout()->lineAt(line).glyphRuns());
  return glyphs;
}

// A plain text's glyphs, laid out in its font as the item lays them out.
Glyphs textGlyphs(QQuickItem* text) {
  QTextLayout layout(text->property("text").toString(), text->property("font").value<QFont>());
  layout.beginLayout();
  while (layout.createLine().isValid()) {
  }
  layout.endLayout();
  Glyphs glyphs;
  add(glyphs, layout.glyphRuns());
  return glyphs;
}

std::string describe(const Glyphs& glyphs) {
  std::string out;
  for (const auto& [family, count] : glyphs) out += family + " ×" + std::to_string(count) + "; ";
  return out;
}

// Every glyph is the text font's but `pictures`, which are the colour font's.
void expectPictures(const Glyphs& glyphs, qsizetype pictures) {
  const std::string textFamily = QFontInfo(QGuiApplication::font()).family().toStdString();
  Glyphs others = glyphs;
  others.erase(textFamily);
  others.erase(kColorEmojiFamily);
  const auto colour = glyphs.find(kColorEmojiFamily);
  EXPECT_EQ(colour == glyphs.end() ? 0 : colour->second, pictures) << describe(glyphs);
  EXPECT_TRUE(others.empty()) << describe(glyphs);
}

class EmojiSequence : public ::testing::TestWithParam<Sequence> {};

TEST_P(EmojiSequence, IsOnePictureOfTheColourFont) {
  const QString sample = QStringLiteral("Ну %1 да").arg(QString::fromUtf8(GetParam().text));
  const QString qml = QString::fromUtf8(R"(
import QtQuick
import Plimo
Column {
    width: 320
    ThreadRow { width: 300; row: ({ title: "Аня", previewText: "%1" }) }
    ComposerTextView { width: 280; text: "%1" }
    RichBody { body: "%1" }
}
)").arg(sample);
  QmlSnapshot snapshot;
  auto shown = snapshot.show(qml, QStringLiteral("emoji-sequence"), false);
  ASSERT_NE(shown.item, nullptr);
  ASSERT_TRUE(waitForSettledScene(*shown.window));
  {
    SCOPED_TRACE("chat preview");
    QQuickItem* preview = findShownItem(shown.item, "rowPreview");
    ASSERT_NE(preview, nullptr);
    ASSERT_EQ(preview->property("text").toString(), sample);
    expectPictures(textGlyphs(preview), 1);
  }
  {
    SCOPED_TRACE("composer");
    expectPictures(editGlyphs(findShownItem(shown.item, "composerText")), 1);
  }
  {
    SCOPED_TRACE("bubble text");
    expectPictures(editGlyphs(findShownItem(shown.item, "richText")), 1);
  }
}

INSTANTIATE_TEST_SUITE_P(Sequences, EmojiSequence, ::testing::ValuesIn(kSequences),
                         [](const auto& info) { return std::string(info.param.label); });

// In the window: a message of Анна's with every sequence, and the same
// typed into the composer (one key event carries the text, as an input
// method delivers it).
TEST(EmojiSequenceWindow, ComposerAndBubbleDrawEachSequenceWhole) {
  QString all;
  for (const Sequence& s : kSequences) all += QString::fromUtf8(s.text) + QLatin1Char(' ');
  all.chop(1);
  const auto count = qsizetype(std::size(kSequences));

  QmlSnapshot snapshot;
  PaneWorld world;
  AppState& state = world.signedIn();
  const ThreadID anna("peer:u-anna");
  state.chatList()->setThreads({ViewState::chat(anna.rawValue(), "Анна")});
  state.messageState()->setMessages(anna, {PaneWorld::message("srv:1", anna.rawValue(), 60, false,
                                                              ("Смотри: " + all).toStdString(), "u-anna")});
  state.navigation()->setSelectedThreadID(anna);
  auto shown = snapshot.show(QStringLiteral("import QtQuick\nimport Plimo\nRootView {}\n"),
                             QStringLiteral("emoji-sequences"), false,
                             {{"appState", QVariant::fromValue<QObject*>(&state)}}, QSize(1100, 700));
  ASSERT_NE(shown.item, nullptr);
  QQuickWindow* window = shown.window.get();
  window->requestActivate();
  QQuickItem* composer = findShownItem(shown.item, "composerText");
  ASSERT_NE(composer, nullptr);
  ASSERT_TRUE(waitUntil([&] { return composer->hasActiveFocus(); }, 5000));
  QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, all);
  QCoreApplication::sendEvent(window, &press);
  ASSERT_TRUE(waitUntil([&] { return composer->property("text").toString() == all; }, 5000));

  QQuickItem* row = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (row = findShownItem(shown.item, "row-srv:1")) != nullptr; }, 5000));
  ASSERT_TRUE(waitForSettledScene(*window));
  EXPECT_TRUE(window->grabWindow().save(outputDir() + "/emoji-sequences-window.png"));
  {
    SCOPED_TRACE("composer");
    expectPictures(editGlyphs(composer), count);
  }
  {
    SCOPED_TRACE("bubble");
    QQuickItem* body = findShownItem(row, "richText");
    ASSERT_NE(body, nullptr);
    expectPictures(editGlyphs(body), count);
  }
}

}  // namespace
}  // namespace plimo::test
