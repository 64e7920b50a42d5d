// The linked-devices sheet's rules and its model against the test server:
// names, symbols, status lines and Russian day counts; the order of the
// sections; loading the list; unlinking another device; signing out; and the
// demonstration list.

#include "Harness/Await.h"
#include "PlimoMac/Platform/AppClock.h"
#include "PlimoMac/Platform/ThisComputer.h"
#include "PlimoMac/State/AppState.h"
#include "PlimoMac/Views/Pairing/LinkedDevicesView.h"
#include "Support/ServerSession.h"

#include <QSignalSpy>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <algorithm>

using namespace plimo;
using namespace plimo::test;
using Device = LinkedDevices::Device;

namespace {

Device device(std::string id, bool linked, std::optional<std::string> kind = std::nullopt,
              std::optional<std::string> label = std::nullopt, std::optional<std::string> lastActive = std::nullopt) {
  Device d;
  d.id = std::move(id);
  d.kind = std::move(kind);
  d.label = std::move(label);
  if (linked) d.linked_at = "2026-01-01T00:00:00Z";
  d.last_active_at = std::move(lastActive);
  return d;
}

std::vector<std::string> ids(const std::vector<Device>& devices) {
  std::vector<std::string> out;
  for (const Device& d : devices) out.push_back(d.id);
  return out;
}

// 2026-09-29 16:00 in Moscow.
const Date kNow = Date::sinceUnixEpoch(QDateTime(QDate(2026, 9, 29), QTime(13, 0), Qt::UTC).toSecsSinceEpoch());

Date moscow(int year, int month, int day, int hour, int minute) {
  return Date::sinceUnixEpoch(
      QDateTime(QDate(year, month, day), QTime(hour, minute), QTimeZone("Europe/Moscow")).toSecsSinceEpoch());
}

// Days are counted in Moscow while it lives.
class MoscowDays {
 public:
  MoscowDays() { setAppTimeZone(QTimeZone("Europe/Moscow")); }
  ~MoscowDays() { setAppTimeZone(QTimeZone()); }
};

QStringList rowIds(const QVariantList& rows) {
  QStringList out;
  for (const QVariant& row : rows) out << row.toMap().value("id").toString();
  return out;
}

QVariantMap rowOf(const QVariantList& rows, const QString& id) {
  for (const QVariant& row : rows)
    if (row.toMap().value("id") == id) return row.toMap();
  return {};
}

}  // namespace

TEST(LinkedDeviceRows, NamesAndSymbolsFollowThePrimaryFlagNotTheKind) {
  const struct {
    Device device;
    const char* name;
    const char* symbol;
  } cases[] = {
      {device("p", false, "phone", "Pixel 9"), "Pixel 9", "iphone"},
      {device("p", false, "web"), "Телефон", "iphone"},  // a primary device is the phone whatever its kind
      {device("m", true, "phone"), "Mac", "laptopcomputer"},
      {device("w", true, "web", "Браузер"), "Браузер", "globe"},
      {device("w", true, "Web"), "Mac", "laptopcomputer"},  // only exactly "web"
      {device("m", true), "Mac", "laptopcomputer"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LinkedDevices::name(c.device), c.name) << c.device.id;
    EXPECT_EQ(LinkedDevices::symbol(c.device), c.symbol) << c.device.id;
  }
}

TEST(LinkedDeviceRows, StatusLines) {
  MoscowDays days;
  const struct {
    const char* what;
    Device device;
    bool isCurrent;
    const char* subtitle;
  } cases[] = {
      {"phone 299 s ago", device("p", false, std::nullopt, std::nullopt, "2026-09-29T12:55:01Z"), false,
       "Основное устройство · в сети"},
      {"phone 300 s ago", device("p", false, std::nullopt, std::nullopt, "2026-09-29T12:55:00Z"), false,
       "Основное устройство"},
      {"phone ahead of our clock", device("p", false, std::nullopt, std::nullopt, "2026-09-29T14:00:00Z"), false,
       "Основное устройство · в сети"},
      {"phone never active", device("p", false), false, "Основное устройство"},
      {"linked, never active", device("m", true), false, "Вход выполнен"},
      {"fractional seconds", device("m", true, std::nullopt, std::nullopt, "2026-09-29T09:05:00.123456Z"), false,
       "Последняя активность: сегодня, 12:05"},
      {"whole seconds, offset", device("m", true, std::nullopt, std::nullopt, "2026-09-28T09:05:00+03:00"), false,
       "Последняя активность: вчера, 09:05"},
      {"no time zone", device("m", true, std::nullopt, std::nullopt, "2026-09-29T09:05:00"), false, "Вход выполнен"},
      {"a date only", device("m", true, std::nullopt, std::nullopt, "2026-09-29"), false, "Вход выполнен"},
      {"not a date", device("m", true, std::nullopt, std::nullopt, "вчера"), false, "Вход выполнен"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(LinkedDevices::subtitle(c.device, c.isCurrent, kNow), c.subtitle) << c.what;
}

// This computer is named by its own system, whenever it was last active.
TEST(LinkedDeviceRows, ThisComputerIsNamedByItsSystem) {
  const QString line =
      LinkedDevices::subtitle(device("me", true, std::nullopt, std::nullopt, "2020-01-01T00:00:00Z"), true, kNow);
  EXPECT_EQ(line, ThisComputer::systemName() + " · активно сейчас");
  EXPECT_FALSE(line.contains("mac", Qt::CaseInsensitive)) << line.toStdString();
  EXPECT_FALSE(ThisComputer::systemName().isEmpty());
}

TEST(LinkedDeviceRows, RelativeDaysTakeRussianPlurals) {
  MoscowDays days;
  const struct {
    Date date;
    const char* text;
  } cases[] = {
      {moscow(2026, 9, 29, 0, 5), "сегодня, 00:05"},
      {moscow(2026, 9, 28, 23, 59), "вчера, 23:59"},
      // Two calendar days back but less than 48 hours ago: one whole day.
      {moscow(2026, 9, 27, 17, 0), "1 день назад"},
      {moscow(2026, 9, 27, 15, 0), "2 дня назад"},
      {moscow(2026, 9, 24, 16, 0), "5 дней назад"},
      {moscow(2026, 9, 18, 10, 0), "11 дней назад"},
      {moscow(2026, 9, 8, 10, 0), "21 день назад"},
      {moscow(2026, 9, 7, 10, 0), "22 дня назад"},
      {moscow(2026, 8, 31, 10, 0), "29 дней назад"},
      {moscow(2026, 8, 30, 10, 0), "30.08"},
  };
  for (const auto& c : cases) EXPECT_EQ(LinkedDevices::relative(c.date, kNow), c.text) << c.text;
}

TEST(LinkedDeviceRows, SectionsOrderThePrimaryDevicesFirstAndKeepServerOrder) {
  const std::vector<Device> list{device("a", true), device("p", false), device("me", true), device("b", true),
                                 device("q", false)};
  EXPECT_EQ(ids(LinkedDevices::others(list, std::string("me"))), (std::vector<std::string>{"p", "q", "a", "b"}));
  EXPECT_EQ(LinkedDevices::current(list, std::string("me"))->id, "me");
  // Without an id, or an id the list lacks, every device is "another" one.
  EXPECT_FALSE(LinkedDevices::current(list, std::nullopt).has_value());
  EXPECT_FALSE(LinkedDevices::current(list, std::string("gone")).has_value());
  EXPECT_EQ(ids(LinkedDevices::others(list, std::nullopt)), (std::vector<std::string>{"p", "q", "a", "me", "b"}));
}

// ---- the model against the test server ----

class LinkedDevicesTest : public ::testing::Test {
 protected:
  // This Mac (its session id stored), then in server order a linked Mac
  // mini, the phone and a web session.
  LinkedDevicesTest()
      : session("me-user", std::nullopt, std::nullopt, [this](ServerSession& s) {
          s.world.secrets().setString(s.me.deviceId, Keychain::Account::sessionID);
          mini = s.server.createDevice(s.me.userId, {{"label", "Mac mini"}, {"kind", "mac"}});
          phone = s.server.createDevice(s.me.userId, {{"is_companion", false}, {"kind", "phone"}, {"label", "Pixel"}});
          web = s.server.createDevice(s.me.userId, {{"kind", "web"}});
        }) {
    model.setState(&session.state());
  }

  void loaded() { ASSERT_TRUE(session.settleUntil([&] { return !model.loading(); })); }

  // Made while the session is set up, so declared before it.
  TestDevice mini, phone, web;
  ServerSession session;
  LinkedDevicesLogic model;
};

TEST_F(LinkedDevicesTest, LoadsTheServerListIntoTheTwoSections) {
  EXPECT_TRUE(model.loading());  // a new sheet opens on the progress indicator
  model.reload();
  loaded();
  EXPECT_EQ(model.thisDeviceID(), session.me.deviceId);
  EXPECT_EQ(model.currentRow().value("id").toString().toStdString(), session.me.deviceId);
  EXPECT_EQ(model.currentRow().value("subtitle"), ThisComputer::systemName() + " · активно сейчас");
  EXPECT_EQ(model.currentRow().value("trailing"), "none");
  const QVariantList others = model.otherRows();
  EXPECT_EQ(rowIds(others), (QStringList{QString::fromStdString(phone.deviceId), QString::fromStdString(mini.deviceId),
                                         QString::fromStdString(web.deviceId)}));
  EXPECT_EQ(rowOf(others, QString::fromStdString(phone.deviceId)).value("trailing"), "none");
  EXPECT_EQ(rowOf(others, QString::fromStdString(phone.deviceId)).value("isPrimary"), true);
  EXPECT_EQ(rowOf(others, QString::fromStdString(mini.deviceId)).value("trailing"), "unlink");
  EXPECT_EQ(rowOf(others, QString::fromStdString(web.deviceId)).value("symbol"), "globe");
  EXPECT_EQ(session.sent("GET", "devices").size(), 1u);
}

TEST_F(LinkedDevicesTest, AFailedLoadShowsNoSections) {
  session.server.injectFault("GET", "/v1/devices", 500, R"({"detail":"down"})");
  model.reload();
  loaded();
  EXPECT_TRUE(model.devices().empty());
  EXPECT_FALSE(model.hasCurrent());
  EXPECT_TRUE(model.otherRows().isEmpty());
}

TEST_F(LinkedDevicesTest, WithoutAStoredSessionIdEveryDeviceIsAnotherOne) {
  session.world.secrets().remove(Keychain::Account::sessionID);
  model.reload();
  loaded();
  EXPECT_FALSE(model.hasCurrent());
  // This Mac itself is then offered for unlinking like any linked device.
  const QVariantMap self = rowOf(model.otherRows(), QString::fromStdString(session.me.deviceId));
  EXPECT_EQ(self.value("trailing"), "unlink");
}

TEST_F(LinkedDevicesTest, UnlinkShowsProgressUntilTheRequestEndsThenReloads) {
  model.reload();
  loaded();
  session.forget();
  const QString id = QString::fromStdString(mini.deviceId);

  // What the sheet shows at each change: the row's control and the list area.
  QStringList shown;
  QObject::connect(&model, &LinkedDevicesLogic::changed, [&] {
    const QString control = rowOf(model.otherRows(), id).value("trailing").toString();
    shown << (model.loading() ? QStringLiteral("progress indicator") : control);
  });

  model.unlink(id);
  // At once, before any request went out.
  EXPECT_EQ(model.working(), id);
  ASSERT_TRUE(session.settleUntil([&] { return model.working().isEmpty() && !model.loading(); }));
  EXPECT_EQ(session.sent("DELETE", "devices/" + mini.deviceId).size(), 1u);
  // "Отвязываем…" until the request ended, then the reload behind the
  // progress indicator, then the new list without the device.
  EXPECT_EQ(shown, (QStringList{"working", "unlink", "progress indicator", ""}));
  EXPECT_EQ(rowIds(model.otherRows()),
            (QStringList{QString::fromStdString(phone.deviceId), QString::fromStdString(web.deviceId)}));
}

TEST_F(LinkedDevicesTest, AFailedUnlinkLeavesTheDeviceWithItsButton) {
  model.reload();
  loaded();
  session.server.injectFault("DELETE", "/v1/devices/*", 500, R"({"detail":"no"})");
  const QString id = QString::fromStdString(web.deviceId);
  model.unlink(id);
  ASSERT_TRUE(session.settleUntil([&] { return model.working().isEmpty() && !model.loading(); }));
  EXPECT_EQ(rowOf(model.otherRows(), id).value("trailing"), "unlink");
}

TEST_F(LinkedDevicesTest, AnUnlinkFinishesWhenTheSheetClosesFirst) {
  auto sheet = std::make_unique<LinkedDevicesLogic>();
  sheet->setState(&session.state());
  sheet->unlink(QString::fromStdString(mini.deviceId));
  sheet.reset();
  ASSERT_TRUE(session.settleUntil([&] { return !session.sent("DELETE", "devices/" + mini.deviceId).empty(); }));
  model.reload();
  loaded();
  EXPECT_EQ(rowOf(model.otherRows(), QString::fromStdString(mini.deviceId)), QVariantMap());
}

TEST_F(LinkedDevicesTest, SignOutClosesTheSheetFirstThenEndsTheSession) {
  AppState& state = session.state();
  state.navigation()->setShowingDevices(true);
  std::vector<std::string> order;
  QObject::connect(state.navigation(), &NavigationState::showingDevicesChanged,
                   [&] { order.push_back("sheet closed"); });
  QObject::connect(state.session(), &SessionState::isPairedChanged, [&] { order.push_back("signed out"); });
  model.signOut();
  EXPECT_FALSE(state.navigation()->showingDevices());
  EXPECT_FALSE(state.session()->isPaired());
  // The account's reset writes the sheet's flag again afterwards; what counts
  // is that it closed before the session ended.
  ASSERT_GE(order.size(), 2u);
  EXPECT_EQ(order.front(), "sheet closed");
  EXPECT_NE(std::find(order.begin(), order.end(), "signed out"), order.end());
  // This Mac's session goes from the server.
  ASSERT_TRUE(session.settleUntil([&] { return !session.sent("DELETE", "devices/" + session.me.deviceId).empty(); }));
}

// ---- without a server ----

TEST(LinkedDevicesDemo, TheDemonstrationListAndAnUnlinkThatSendsNothing) {
  StateWorld world;
  // A real session stored on this computer stays out of the demonstration.
  world.secrets().setString("d-real-session", Keychain::Account::sessionID);
  world.variables["PLIMO_MOCK"] = "";
  world.variables["PLIMO_SCENE"] = "devices";
  AppState& state = world.make();
  ASSERT_TRUE(state.navigation()->showingDevices());
  LinkedDevicesLogic model;
  model.setState(&state);
  model.reload();
  ASSERT_TRUE(waitUntil([&] { return !model.loading(); }));
  EXPECT_EQ(model.thisDeviceID(), "mock-mac");
  EXPECT_EQ(model.currentRow().value("name"), "MacBook Pro");
  EXPECT_EQ(rowIds(model.otherRows()), (QStringList{"mock-phone", "mock-mini", "mock-air"}));

  model.unlink("mock-mini");
  ASSERT_TRUE(waitUntil([&] { return model.working().isEmpty() && !model.loading(); }));
  EXPECT_EQ(rowIds(model.otherRows()), (QStringList{"mock-phone", "mock-mini", "mock-air"}));

  // Signed out there is no list at all, and no id of this Mac.
  state.unlink();
  model.reload();
  ASSERT_TRUE(waitUntil([&] { return !model.loading(); }));
  EXPECT_TRUE(model.devices().empty());
  EXPECT_FALSE(model.thisDeviceID().has_value());
}
