// The pairing screen on the real QML against the test server: the code a
// phone can read, a new code on request, the failed panel and its keys, the
// steps, the history note, and polling that stops with the screen.

#include "Harness/Await.h"
#include "Harness/NetworkQuiet.h"
#include "Harness/QrScan.h"
#include "Harness/TestServer.h"
#include "PhoneDouble/PhonePairing.h"
#include "PlimoMac/Shell/Theme.h"
#include "PlimoMac/Views/Pairing/PairingView.h"
#include "Support/QmlSnapshot.h"
#include "TestMain/TestPaths.h"

#include <QJSEngine>
#include <QNetworkAccessManager>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace plimo;
using namespace plimo::test;

namespace {

const QString kScreen = QStringLiteral("import QtQuick\nPairingView {}\n");
const QSize kWindow(1040, 680);

QQuickItem* child(QObject* root, const char* name) { return root->findChild<QQuickItem*>(QString::fromUtf8(name)); }

// A row the Repeater made: a visual child of the steps column.
QQuickItem* stepRow(QObject* root, const char* name) {
  for (QQuickItem* item : child(root, "steps")->childItems())
    if (item->objectName() == QLatin1String(name)) return item;
  return nullptr;
}

void click(QQuickWindow* window, QQuickItem* item) {
  QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier,
                    item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
}

class PairingViewTest : public ::testing::Test {
 protected:
  PairingViewTest()
      : api(std::make_shared<APIClient>(ServerConfig(server.apiBase(), server.wsURL()), &network)),
        model(nullptr, api, clock) {
    companion = server.createAccount("u-anna");
    QJSEngine::setObjectOwnership(&model, QJSEngine::CppOwnership);
  }

  // The screen's polling ends here, and its cancelled wait resumes on a
  // later turn: let it finish while this test's clock and server still exist.
  ~PairingViewTest() override {
    model.disappear();
    drainPostedEvents();
  }

  QVariantMap properties() { return {{QStringLiteral("model"), QVariant::fromValue(&model)}}; }

  std::string offer() { return *model.service()->offerText(); }
  std::string pairingId() { return nlohmann::json::parse(offer())["pairingId"]; }

  std::vector<std::string> polls() {
    std::vector<std::string> ids;
    const std::string prefix = "/v1/devices/companion/pairing/";
    for (const auto& r : server.requests())
      if (r.path.rfind(prefix, 0) == 0) ids.push_back(r.path.substr(prefix.size()));
    return ids;
  }

  bool paused() {
    return waitUntil([&] { return clock.pendingTimers() == 1; });
  }

  // The phone answers the code on show with a grant sealed under the wrong
  // nonce, and the next poll takes it.
  void phoneFails() {
    ASSERT_TRUE(paused());
    PhonePairingOptions wrong;
    wrong.nonceB64 = "AAAAAAAAAAAAAAAAAAAAAA==";
    deliverPairingAnswer(server, answerPairingOffer(offer(), grantBytes(pairingGrant(companion, "Анна")), wrong));
    clock.advance(PairingService::kPollInterval);
    ASSERT_TRUE(waitUntil([&] { return model.status() == QLatin1String("failed"); }));
  }

  TestServer server;
  QNetworkAccessManager network;
  VirtualClock clock{snapshotNow()};
  std::shared_ptr<APIClient> api;
  PairingViewLogic model;
  TestDevice companion;
};

}  // namespace

TEST_F(PairingViewTest, ShowsACodeThePhoneCanRead) {
  for (const bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    QmlSnapshot snapshot;
    auto shown = snapshot.show(kScreen, QStringLiteral("pairing-waiting"), dark, properties(), kWindow);
    ASSERT_NE(shown.item, nullptr);
    ASSERT_TRUE(waitUntil([&] { return model.hasQrImage(); }));
    EXPECT_EQ(model.status(), QStringLiteral("waiting"));
    EXPECT_TRUE(waitUntil([&] { return child(shown.item, "qrImage")->isVisible(); }));
    EXPECT_FALSE(child(shown.item, "qrSpinner")->isVisible());

    const QImage screen = shown.window->grabWindow();
    screen.save(outputDir() + (dark ? "/pairing-waiting-dark.png" : "/pairing-waiting-light.png"));

    // Drawn at 232 × 232 without smoothing: only black and white inside the
    // code, away from the logo badge in its middle.
    QQuickItem* code = child(shown.item, "qrImage");
    const QPointF origin = code->mapToScene(QPointF(0, 0));
    EXPECT_DOUBLE_EQ(code->width(), 232);
    EXPECT_DOUBLE_EQ(code->height(), 232);
    int grey = 0;
    for (int y = 0; y < 232; ++y) {
      for (int x = 0; x < 232; ++x) {
        if (x > 80 && x < 152 && y > 80 && y < 152) continue;  // the badge
        const QRgb p = screen.pixel(int(origin.x()) + x, int(origin.y()) + y);
        if (p != qRgb(0, 0, 0) && p != qRgb(255, 255, 255)) ++grey;
      }
    }
    EXPECT_EQ(grey, 0);

    // A phone reads the offer through the badge.
    if (haveQrReader()) {
      const QRect card(int(origin.x()) - 18, int(origin.y()) - 18, 268, 268);
      EXPECT_EQ(scanQr(screen.copy(card)), offer());
    }
    shown.item->setParentItem(nullptr);
    shown.root.reset();
    model.disappear();
  }
  if (!haveQrReader()) GTEST_SKIP() << "zbarimg is not installed: the drawn code was not read";
}

TEST_F(PairingViewTest, RefreshReplacesTheCodeAndLeavingStopsPolling) {
  QmlSnapshot snapshot;
  auto shown = snapshot.show(kScreen, QStringLiteral("pairing-refresh"), false, properties(), kWindow);
  ASSERT_NE(shown.item, nullptr);
  ASSERT_TRUE(waitUntil([&] { return model.hasQrImage(); }));
  ASSERT_TRUE(paused());
  const std::string first = pairingId();

  click(shown.window.get(), child(shown.item, "refreshButton"));
  const std::string second = pairingId();
  EXPECT_NE(first, second);
  drainPostedEvents();  // the first loop sees its cancellation
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(paused());
    clock.advance(PairingService::kPollInterval);
  }
  ASSERT_TRUE(paused());
  auto seen = polls();
  ASSERT_GE(seen.size(), 2u);
  EXPECT_EQ(seen.front(), first);
  for (std::size_t i = 1; i < seen.size(); ++i) EXPECT_EQ(seen[i], second);

  // The screen goes away: no request follows.
  shown.item->setVisible(false);
  const auto before = polls().size();
  clock.advance(10 * PairingService::kPollInterval);
  ASSERT_TRUE(waitForQuiet({&network}));
  EXPECT_EQ(polls().size(), before);
  shown.item->setParentItem(nullptr);
}

TEST_F(PairingViewTest, FailedPanelStartsOverWithReturnOrEitherButton) {
  QmlSnapshot snapshot;
  auto shown = snapshot.show(kScreen, QStringLiteral("pairing-failed"), false, properties(), kWindow);
  ASSERT_NE(shown.item, nullptr);
  ASSERT_TRUE(waitUntil([&] { return model.hasQrImage(); }));

  struct Way {
    const char* name;
    std::function<void()> act;
  };
  const Way ways[] = {
      {"Return", [&] { QTest::keyClick(shown.window.get(), Qt::Key_Return); }},
      {"Повторить", [&] { click(shown.window.get(), child(shown.item, "retryButton")); }},
      {"Отмена", [&] { click(shown.window.get(), child(shown.item, "cancelButton")); }},
  };
  for (const auto& way : ways) {
    SCOPED_TRACE(way.name);
    phoneFails();
    EXPECT_TRUE(waitUntil([&] { return child(shown.item, "failedPanel")->isVisible(); }));
    EXPECT_FALSE(child(shown.item, "waitingPanel")->isVisible());
    EXPECT_EQ(child(shown.item, "failureMessage")->property("text").toString(),
              QStringLiteral("Не удалось войти. Обновите Plimo на телефоне и попробуйте снова."));
    if (std::string(way.name) == "Return") {
      EXPECT_TRUE(shown.window->grabWindow().save(outputDir() + "/pairing-failed-light.png"));
    }

    const std::string failedId = pairingId();
    way.act();
    EXPECT_EQ(model.status(), QStringLiteral("waiting"));
    EXPECT_NE(pairingId(), failedId);
    EXPECT_TRUE(waitUntil([&] { return child(shown.item, "waitingPanel")->isVisible(); }));
  }
  shown.item->setParentItem(nullptr);
}

TEST_F(PairingViewTest, StepsConnectAllButTheLast) {
  QmlSnapshot snapshot;
  auto shown = snapshot.show(kScreen, QStringLiteral("pairing-steps"), false, properties(), kWindow);
  ASSERT_NE(shown.item, nullptr);
  const struct {
    const char* step;
    bool connector;
    bool detail;
  } expected[] = {{"step1", true, true}, {"step2", true, false}, {"step3", true, false}, {"step4", false, true}};
  for (const auto& e : expected) {
    SCOPED_TRACE(e.step);
    QQuickItem* step = stepRow(shown.item, e.step);
    ASSERT_NE(step, nullptr);
    EXPECT_EQ(child(step, "connector")->isVisible(), e.connector);
    EXPECT_EQ(child(step, "detail")->isVisible(), e.detail);
  }
  // The connector fills the row down to the next marker.
  QQuickItem* first = stepRow(shown.item, "step1");
  QQuickItem* second = stepRow(shown.item, "step2");
  QQuickItem* line = child(first, "connector");
  EXPECT_NEAR(line->mapToScene(QPointF(0, line->height())).y(), second->mapToScene(QPointF(0, 0)).y(), 0.5);
  EXPECT_GE(line->height(), 18);
  shown.item->setParentItem(nullptr);
}

// The history note: its first sentence in semibold and the text's colour,
// the rest in regular and the secondary colour, as the note's text is drawn.
// «Обновить код»'s symbol is as large and as heavy as its 12.5 medium title.
TEST_F(PairingViewTest, HistoryNoteRunsAndRefreshSymbol) {
  QmlSnapshot snapshot;
  auto shown = snapshot.show(kScreen, QStringLiteral("pairing-note"), false, properties(), kWindow);
  ASSERT_NE(shown.item, nullptr);
  QQuickItem* note = child(shown.item, "historyNote");
  ASSERT_NE(note, nullptr);
  ASSERT_EQ(note->property("textFormat").toInt(), Qt::RichText);  // the weights of the runs hold
  QTextDocument drawn;
  drawn.setHtml(note->property("text").toString());
  std::vector<std::pair<QString, QTextCharFormat>> runs;
  for (QTextBlock::iterator it = drawn.begin().begin(); !it.atEnd(); ++it)
    runs.emplace_back(it.fragment().text(), it.fragment().charFormat());
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].first, "История загрузится из облачной копии. ");
  EXPECT_EQ(runs[0].second.fontWeight(), QFont::DemiBold);
  EXPECT_FALSE(runs[0].second.hasProperty(QTextFormat::ForegroundBrush));  // the text's own colour
  EXPECT_EQ(runs[1].second.fontWeight(), QFont::Normal);
  EXPECT_EQ(runs[1].second.foreground().color(), Theme::shared().textSecondary());

  QQuickItem* refresh = child(shown.item, "refreshSymbol");
  ASSERT_NE(refresh, nullptr);
  EXPECT_DOUBLE_EQ(refresh->width(), 12.5);
  EXPECT_EQ(refresh->property("weight").toInt(), QFont::Medium);
  shown.item->setParentItem(nullptr);
}
