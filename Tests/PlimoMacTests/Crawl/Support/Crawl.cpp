/*
 * Reads what a menu or a part of the window offers, then performs those actions one by one with
 * pointer and keys, checking the server's traffic and the action's rule after each. Discovery
 * hands on only titles and button keys, never items, because each action starts from a new arrival
 * that may have rebuilt them. Server checks rest on marks taken just before an action, so earlier
 * traffic does not count. What the walks met and did gathers in ruleUse_ and record_ over the
 * whole test, and TearDown() reports it.
 */
#include "Crawl.h"

#include "Harness/StillCentre.h"
#include "LiveScene.h"
#include "PhoneDouble/PhoneAtWindow.h"
#include "TestMain/TestPaths.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QTest>
#include <QWheelEvent>

#include <algorithm>
#include <functional>
#include <regex>

namespace plimo::test::crawl {

namespace {

// Only a star at the end is special: «Тема › *» takes «Тема › Как в системе» but not «Тема»
// itself. A star anywhere else stands for itself.
bool matches(const QString& pattern, const QString& action) {
  if (pattern.endsWith(QLatin1Char('*'))) return action.startsWith(pattern.chopped(1));
  return pattern == action;
}

QString describe(const ServerCall& call) { return QString::fromStdString(call.method + " " + call.path); }

}  // namespace

// The first match wins, so an exact rule has to stand before a starred one that also covers it.
// The pointer goes into the given vector, which must not change while actions hold it. Null means
// that no rule speaks for the action.
const Rule* ruleFor(const std::vector<Rule>& rules, const QString& action) {
  for (const Rule& rule : rules)
    if (matches(rule.action, action)) return &rule;
  return nullptr;
}

void Crawl::TearDown() {
  // Every rule speaks for an action some walk met: a rule left over names
  // an entry or button the screen lost. Counted as each screen's actions
  // are read whole, so a failure that cut a walk short leaves no false
  // left-overs, and a lost entry is named beside whatever else failed.
  for (const auto& [screen, uses] : ruleUse_)
    for (const auto& [action, times] : uses)
      if (times == 0)
        ADD_FAILURE() << screen.toStdString() << ": no walk met «" << action.toStdString()
                      << "», which the crawl has a rule for";
  // The record, for the console and build/test-output/crawl-*.txt.
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  QFile out(outputDir() + QStringLiteral("/crawl-") + QString::fromLatin1(info ? info->name() : "run") +
            QStringLiteral(".txt"));
  // If the file cannot be opened, the record still goes to the console.
  const bool written = out.open(QIODevice::WriteOnly | QIODevice::Truncate);
  for (const Walked& w : record_) {
    QString text = QStringLiteral("%1 (%2)\n").arg(w.screen, w.pass);
    for (const QString& line : w.walked) text += QStringLiteral("  walked: ") + line + QLatin1Char('\n');
    for (const QString& line : w.notWalked) text += QStringLiteral("  not walked: ") + line + QLatin1Char('\n');
    std::fputs(text.toUtf8().constData(), stdout);
    if (written) out.write(text.toUtf8());
  }
  // These phones were built on server(), so they go before the base class takes its own things
  // down.
  people_.clear();
  FirstHour::TearDown();
}

// Counts the parts recorded for the running test, non-fatal failures included, which
// HasFatalFailure() would not show. Callers compare two readings to learn whether a step added
// any. There has to be a current test, or the pointer is null.
int Crawl::failureCount() {
  return ::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count();
}

void Crawl::snapFailure() {
  // What the window showed when something went wrong.
  snap("crawl-failed-" + std::to_string(++failures_));
  std::fprintf(stderr, "The window then: build/test-output/journey-firsthour-crawl-failed-%d.png\n", failures_);
}

// ---- walking ------------------------------------------------------------------------------------

void Crawl::walk(Screen& screen, const QString& pass) {
  // discover() reports through these two members beside its return value, so each walk starts them
  // anew.
  greyed_.clear();
  discoveryCut_ = false;
  const int partsBefore = failureCount();
  std::vector<Action> actions = discover(screen);
  if (failureCount() > partsBefore) snapFailure();
  Walked done{screen.name, pass, {}, greyed_};
  if (HasFatalFailure()) {
    record_.push_back(std::move(done));
    return;
  }
  if (!discoveryCut_ && !actions.empty()) {
    auto& uses = ruleUse_[screen.name];
    // try_emplace() leaves an existing count alone: a rule met once in the first pass and not in
    // the second stays at 1 and is no left-over. Optional rules get no zero, so TearDown() cannot
    // name them.
    for (const Rule& rule : screen.rules)
      if (!rule.optional) uses.try_emplace(rule.action, 0);
    for (const Action& action : actions)
      if (action.rule) ++uses[action.rule->action];
  }
  EXPECT_FALSE(actions.empty()) << screen.name.toStdString() << " offers nothing to walk";
  // What destroys its subject goes last, each on a subject of its own.
  std::stable_partition(actions.begin(), actions.end(), [](const Action& a) { return !(a.rule && a.rule->destroys); });

  for (const Action& action : actions) {
    if (action.rule && !action.rule->skip.isEmpty()) {
      done.notWalked.push_back(action.path + QStringLiteral(": ") + action.rule->skip);
      continue;
    }
    // Actions that destroy nothing share subject 0. The counter belongs to the Screen, not to this
    // walk, so a later walk of the same Screen goes on to subjects not yet used up.
    const int subject = action.rule && action.rule->destroys ? screen.nextSubject++ : 0;
    SCOPED_TRACE((screen.name + QStringLiteral(" (") + pass + QStringLiteral("): «") + action.path +
                  QStringLiteral("» on subject ") + QString::number(subject))
                     .toStdString());
    const int failedBefore = failureCount();
    QString got;
    walkOne(screen, action, subject, got);
    if (failureCount() > failedBefore) snapFailure();
    // A fatal failure ends the walk, and the action it cut short is not listed as walked. After a
    // non-fatal one the action is listed and the next one still gets its turn.
    if (HasFatalFailure()) break;
    done.walked.push_back(action.path + got);
  }
  record_.push_back(std::move(done));
}

void Crawl::walkOne(Screen& screen, const Action& action, int subject, QString& got) {
  ASSERT_NO_FATAL_FAILURE(screen.arrive(subject));
  // The marks are taken after arriving, so what the window sends on its way to the screen is not
  // credited to the action.
  const std::size_t requestMark = server().requestTotal();
  const std::size_t frameMark = server().socketEvents().size();
  ASSERT_NO_FATAL_FAILURE(invoke(screen, action, subject));
  settle();

  // The window stands and is still signed in.
  ASSERT_TRUE(window()->isVisible()) << "the window is gone";
  if (action.rule) {
    for (const ServerCall& call : action.rule->calls) {
      // A missing call is a non-fatal failure, so the remaining calls and the rule's own check
      // still run. For the record the calls are strung together, such as « → POST /a, DELETE /b
      // (NOT RECEIVED)».
      const bool received = waitUntil([&] { return serverGot(call, requestMark, frameMark); }, 10000);
      EXPECT_TRUE(received) << "the server did not get " << describe(call).toStdString();
      got += (got.isEmpty() ? QStringLiteral(" → ") : QStringLiteral(", ")) + describe(call) +
             (received ? QString() : QStringLiteral(" (NOT RECEIVED)"));
    }
    // This runs while the popups are still open, since many checks look for the very sheet or menu
    // that the action brought up.
    if (action.rule->after) {
      ASSERT_NO_FATAL_FAILURE(action.rule->after(subject));
    }
    // The second go needs a clean start like the first: popups closed and the screen arrived at
    // again, with the same subject.
    if (action.rule->again) {
      closePopups();
      ASSERT_NO_FATAL_FAILURE(screen.arrive(subject));
      ASSERT_NO_FATAL_FAILURE(invoke(screen, action, subject));
      settle();
      got += QStringLiteral(" (twice)");
    }
  }
  closePopups();
}

// Gives null when arriving or opening failed, or when no menu came up within five seconds; each of
// these has already recorded its failure. Popups are closed first, so that the front menu is the
// one just opened and not a left-over.
QObject* Crawl::openAfresh(Screen& screen) {
  closePopups();
  screen.arrive(0);
  if (::testing::Test::HasFatalFailure()) return nullptr;
  screen.openMenu(0);
  if (::testing::Test::HasFatalFailure()) return nullptr;
  QObject* menu = nullptr;
  EXPECT_TRUE(waitUntil(
      [&] {
        const auto menus = openMenus(window());
        menu = menus.empty() ? nullptr : menus.front();
        return menu != nullptr;
      },
      5000))
      << screen.name.toStdString() << ": no menu opened";
  // Laid out for its first frame, the entries where they stay.
  nextFrame();
  // Called for its waiting alone: when the last entry has come to rest, the ones above it can be
  // read and clicked too.
  if (menu && !entriesOf(menu).empty()) stillCentre(entriesOf(menu).back().item.data());
  return menu;
}

std::vector<Crawl::Action> Crawl::discover(Screen& screen) {
  std::vector<Action> actions;
  std::vector<QString> disabled;
  if (screen.openMenu) {
    QObject* menu = openAfresh(screen);
    if (!menu) {
      discoveryCut_ = true;
      return actions;
    }
    // The keyboard reaches the entries the user sees, and only those.
    for (const int stop : keyboardStops(window(), menu))
      EXPECT_TRUE(lineShown(menu, stop)) << screen.name.toStdString() << ": Down reaches the hidden entry «"
                                         << lineTitle(menu, stop).toStdString() << "»";
    // Opens the menu once more, so it does not matter where the keyboard stops tried above left
    // the highlight.
    discoverMenu(screen, QString(), actions, disabled);
    closePopups();
  }
  if (screen.buttons) {
    screen.arrive(0);
    // discoveryCut_ needs no setting here: walk() returns on a fatal failure before it counts any
    // rule.
    if (::testing::Test::HasFatalFailure()) return actions;
    QQuickItem* root = screen.buttons(0);
    EXPECT_NE(root, nullptr) << screen.name.toStdString() << ": the buttons' place is not shown";
    if (root) {
      // Only the key is kept. The item may be gone by the time the action's turn comes, and
      // invoke() looks it up again.
      for (const Clickable& c : clickablesUnder(root, window()))
        actions.push_back({c.key, false, ruleFor(screen.rules, c.key)});
    } else {
      discoveryCut_ = true;
    }
    closePopups();
  }
  for (const QString& entry : disabled) greyed_.push_back(entry + QStringLiteral(": greyed out, not an action"));
  return actions;
}

// The entries of the menu at `path` ("" the menu itself, "Реакция" its
// submenu), each submenu read from an opening of its own.
void Crawl::discoverMenu(Screen& screen, const QString& path, std::vector<Action>& into,
                         std::vector<QString>& disabled) {
  QObject* menu = openAfresh(screen);
  if (!menu) {
    discoveryCut_ = true;
    return;
  }
  if (!path.isEmpty()) {
    // Retraces the path from the top by titles. For «Тема» the entry of that name is clicked and
    // its submenu becomes the menu to read; its entries are then stored as «Тема › Как в системе»
    // and so on. A title must not contain the separator itself.
    for (const QString& step : path.split(kInto)) {
      nextFrame();
      const std::vector<MenuEntry> entries = entriesOf(menu);
      const auto it = std::find_if(entries.begin(), entries.end(), [&](const MenuEntry& e) { return e.title == step; });
      if (it == entries.end() || !it->submenu) {
        ADD_FAILURE() << screen.name.toStdString() << ": «" << path.toStdString() << "» is gone on opening again";
        // The failure is not fatal, so the entries found so far are still walked; the flag keeps
        // the rules from being counted against a list that is not whole.
        discoveryCut_ = true;
        return;
      }
      QObject* sub = it->submenu;
      click(stillCentre(it->item));
      if (!waitUntil([&] { return sub->property("opened").toBool(); }, 5000)) {
        // Taken here while the menu that failed is still on the screen.
        snapFailure();
        ADD_FAILURE() << screen.name.toStdString() << ": «" << path.toStdString() << "» opens no submenu";
        discoveryCut_ = true;
        return;
      }
      menu = sub;
    }
  }
  std::vector<QString> submenus;
  nextFrame();
  for (const MenuEntry& entry : entriesOf(menu)) {
    const QString at = path.isEmpty() ? entry.title : path + kInto + entry.title;
    if (!entry.enabled) disabled.push_back(at);
    else if (entry.submenu) submenus.push_back(at);
    else into.push_back({at, true, ruleFor(screen.rules, at)});
  }
  // Submenus wait until this level has been read to its end, because each call closes and reopens
  // the menu and would invalidate the entries being looped over.
  for (const QString& sub : submenus) discoverMenu(screen, sub, into, disabled);
}

void Crawl::invoke(Screen& screen, const Action& action, int subject) {
  if (action.isMenu) {
    ASSERT_NO_FATAL_FAILURE(screen.openMenu(subject));
    ASSERT_TRUE(waitUntil([&] { return !openMenus(window()).empty(); }, 5000)) << "the menu did not open";
    // A view that lost hold of a piece of its open menu loses it now.
    settle();
    ASSERT_NO_FATAL_FAILURE(choose(action.path));
    return;
  }
  // Looked up anew by key, because arriving may have rebuilt the buttons since they were
  // discovered.
  QQuickItem* root = screen.buttons(subject);
  ASSERT_NE(root, nullptr) << "the buttons' place is not shown";
  for (const Clickable& c : clickablesUnder(root, window())) {
    if (c.key != action.path) continue;
    // A backdrop's middle is under what it holds: the click goes where
    // the button itself is reached.
    stillCentre(c.item);
    click(freePoint(c.item, window()));
    return;
  }
  FAIL() << "the button is gone";
}

// Follows a path such as «Тема › Как в системе» from the menu already open: the first step clicks
// «Тема» and waits for its submenu, the second clicks in that submenu. A title that is missing or
// greyed out is a fatal failure. Opening the menu is the caller's part.
void Crawl::choose(const QString& path) {
  const QStringList steps = path.split(kInto);
  std::vector<QObject*> menus;
  ASSERT_TRUE(waitUntil([&] { return !(menus = openMenus(window())).empty(); }, 5000)) << "no menu is open";
  QObject* menu = menus.front();
  for (int i = 0; i < steps.size(); ++i) {
    // A menu whose entries were just made lays them out for its next frame.
    nextFrame();
    const std::vector<MenuEntry> entries = entriesOf(menu);
    const auto it = std::find_if(entries.begin(), entries.end(),
                                 [&](const MenuEntry& e) { return e.title == steps[i]; });
    ASSERT_NE(it, entries.end()) << "the menu has no «" << steps[i].toStdString() << "»";
    ASSERT_TRUE(it->enabled) << "«" << steps[i].toStdString() << "» is greyed out";
    // The pointer may have opened a submenu it rested on (the menu opens
    // with its first entry under it): Escape closes what is not on the path.
    const QPoint at = stillCentre(it->item);
    moveTo(at, 4);
    // At step i there should be i + 1 menus open: one at the first step, two at the second. A
    // submenu that opened under the pointer makes one more, and Escape closes it even if it is the
    // one wanted, since the click then opens it. At most three are closed this way.
    for (int extra = 0; extra < 3 && static_cast<int>(openMenus(window()).size()) > i + 1; ++extra) {
      const std::size_t open = openMenus(window()).size();
      key(Qt::Key_Escape);
      waitUntil([&] { return openMenus(window()).size() < open; }, 2000);
    }
    click(at);
    if (i + 1 < steps.size()) {
      QObject* sub = it->submenu;
      ASSERT_NE(sub, nullptr) << "«" << steps[i].toStdString() << "» has no submenu";
      ASSERT_TRUE(waitUntil([&] { return sub->property("opened").toBool(); }, 5000))
          << "«" << steps[i].toStdString() << "» opens no submenu";
      menu = sub;
    }
  }
}

// Brings out objects that live on only by chance. The collector drops what QML no longer refers
// to, and the deferred deletes are sent by hand because processEvents() alone may leave them
// waiting. The frame at the end draws the window without those objects, so a view that still
// needed one fails here and not at some later step.
void Crawl::settle() {
  nextFrame();
  engine_->collectGarbage();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QCoreApplication::processEvents();
  nextFrame();
}

void Crawl::nextFrame() {
  bool drawn = false;
  // Connected before the update is asked for, so the frame cannot slip by unseen. The lambda
  // writes to a local variable, which is why the connection has to be cut before returning. If no
  // frame comes within two seconds the code goes on without a failure.
  const auto connection = QObject::connect(window(), &QQuickWindow::frameSwapped, [&] { drawn = true; });
  window()->update();
  waitUntil([&] { return drawn; }, 2000);
  QObject::disconnect(connection);
}

// One Escape for each layer: a menu with its submenu open takes two. The key is pressed only while
// a popup shows, because with none open it would reach the view beneath, and the story viewer, for
// one, closes on Escape. After six tries what is left is reported as a non-fatal failure.
void Crawl::closePopups() {
  for (int tries = 0; tries < 6; ++tries) {
    const std::size_t open = shownPopups(window()).size();
    if (open == 0) return;
    key(Qt::Key_Escape);
    waitUntil([&] { return shownPopups(window()).size() < open; }, 3000);
  }
  ADD_FAILURE() << "Escape leaves " << shownPopups(window()).size() << " popup(s) open";
}

// ---- the server's side ------------------------------------------------------------------------

bool Crawl::serverGot(const ServerCall& call, std::size_t requestMark, std::size_t frameMark) {
  // For a socket call the path holds the type of a frame, such as mark_read, and is compared as it
  // is, not as an expression.
  if (call.method == "WS") {
    const auto types = frameTypesSince(frameMark);
    return std::find(types.begin(), types.end(), QString::fromStdString(call.path)) != types.end();
  }
  if (server().requestTotal() <= requestMark) return false;
  // Both expressions have to match in full: /v1/stories/items/[^/]+ takes /v1/stories/items/a but
  // not /v1/stories/items/a/react. The search starts at the mark, which serves as an index into
  // requests().
  const std::regex method(call.method);
  const std::regex path(call.path);
  const auto all = server().requests();
  for (std::size_t i = requestMark; i < all.size(); ++i)
    if (std::regex_match(all[i].method, method) && std::regex_match(all[i].path, path)) return true;
  return false;
}

std::vector<QString> Crawl::frameTypesSince(std::size_t mark) {
  std::vector<QString> types;
  const auto events = server().socketEvents();
  for (std::size_t i = mark; i < events.size(); ++i) {
    if (events[i].kind != "in" || events[i].binary) continue;
    // With the last argument false, text that is not JSON gives a discarded value and throws
    // nothing; is_object() then turns it away.
    const auto frame = nlohmann::json::parse(events[i].data.constBegin(), events[i].data.constEnd(), nullptr, false);
    if (frame.is_object() && frame.contains("type") && frame["type"].is_string())
      types.push_back(QString::fromStdString(frame["type"].get<std::string>()));
  }
  return types;
}

// Unlike serverGot() this takes no mark and compares the method literally. It counts matching
// requests from before the action too, so a caller has to compare it with an earlier count.
std::size_t Crawl::requestsMatching(const std::string& method, const std::string& path) {
  const std::regex pattern(path);
  std::size_t n = 0;
  for (const auto& r : server().requests())
    if (r.method == method && std::regex_match(r.path, pattern)) ++n;
  return n;
}

// ---- helpers ----------------------------------------------------------------------------------

void Crawl::rightClick(QQuickItem* item) {
  ASSERT_NE(item, nullptr);
  stillCentre(item);
  // Pressed where the item is at the press: a late answer may still move
  // the list while the pointer travels.
  ASSERT_NO_FATAL_FAILURE(click(item, Qt::RightButton));
}

void Crawl::hover(QQuickItem* item) {
  ASSERT_NE(item, nullptr);
  moveTo(stillCentre(item), 6);
}

// The item is asked for again on every turn, because a list may make and destroy its rows while it
// scrolls. Gives false without a view, or when the item is not found or not brought in within the
// turns allowed.
bool Crawl::bringIntoView(const std::function<QQuickItem*()>& item, QQuickItem* view) {
  if (!view) return false;
  // A list makes the rows near its view only: one not made yet is looked
  // for upwards first, then downwards.
  int missing = 0;
  for (int turn = 0; turn < 80; ++turn) {
    QQuickItem* target = item();
    if (target && keptAside(target)) target = nullptr;
    if (!target) {
      // The first 15 misses scroll up and the next 30 down, so the search passes its starting
      // place and goes as far again below it. The 46th miss gives up.
      if (++missing > 45) return false;
      scrollOver(view, missing <= 15 ? 120 : -120);
      nextFrame();
      continue;
    }
    const QRectF box = target->mapRectToScene(QRectF(0, 0, target->width(), target->height()));
    const QRectF area = view->mapRectToScene(QRectF(0, 0, view->width(), view->height()));
    // An item has to lie wholly inside the view, unless it is taller than the view: a row of 600
    // in a view of 400 can never fit, and its centre being inside is enough.
    if (area.contains(box.center()) && (area.contains(box) || box.height() > area.height())) {
      stillCentre(target);
      return true;
    }
    // The wheel turned up shows what lies above, or to the left in a strip
    // that scrolls sideways.
    const bool sideways = box.center().x() < area.left() || box.center().x() > area.right();
    const bool earlier = sideways ? box.center().x() < area.center().x() : box.center().y() < area.center().y();
    scrollOver(view, earlier ? 120 : -120);
    nextFrame();
  }
  return false;
}

void Crawl::scrollOver(QQuickItem* view, int delta) {
  // The view's scroll bar, its handle dragged a little up or down.
  QQuickItem* bar = nullptr;
  for (QQuickItem* child : view->childItems())
    if (child->inherits("QQuickScrollBar") && child->isVisible()) bar = child;
  if (!bar) {
    // A view without a bar takes the wheel.
    wheel(view, QPoint(0, delta));
    return;
  }
  QQuickItem* handle = bar->property("contentItem").value<QQuickItem*>();
  if (!handle) return;
  const QPoint from = centreOf(handle);
  // A positive delta means towards the start, as with the wheel: 120 drags the handle 40 pixels
  // up, and -120 drags it 40 down.
  const QPoint to = from - QPoint(0, delta / 3);
  moveTo(from, 2);
  QTest::mousePress(window(), Qt::LeftButton, Qt::NoModifier, from);
  moveTo(to, 6);
  QTest::mouseRelease(window(), Qt::LeftButton, Qt::NoModifier, to);
  QCoreApplication::processEvents();
}

QQuickItem* Crawl::shownWith(const char* name, const QVariant& value, QQuickItem* root) const {
  // An item without the property gives an invalid value, which equals no valid one, so it is
  // passed over.
  for (QQuickItem* item : shownOfType(QString(), root))
    if (item->property(name) == value && !keptAside(item)) return item;
  return nullptr;
}

void Crawl::signInAgain() {
  ASSERT_NE(waitShown(QStringLiteral("qrImage"), 15000), nullptr) << "no pairing code";
  // The phone answers the offers read from the window until the sidebar shows. An empty result
  // means success; otherwise it holds what went wrong.
  const auto trouble = holdPhoneToWindow(
      server(), window(), [&](const std::string& offer) { world().answerOffer(offer); },
      [&] { return shown(QStringLiteral("sidebar")) != nullptr; });
  ASSERT_FALSE(trouble) << "the phone could not sign the computer in again: " << *trouble;
  // The sidebar can show before its chats have come, so Анна's row is waited for too; the walks
  // that follow need it.
  ASSERT_TRUE(stepUntil([&] { return shown(QString::fromStdString("row-" + annaChat().rawValue())) != nullptr; }));
}

void Crawl::openInspectorBesideChat() {
  ASSERT_NO_FATAL_FAILURE(clickWhenStill(QStringLiteral("infoButton")));
  ASSERT_NE(waitShown(QStringLiteral("inspectorHeader")), nullptr);
  // The inspector fades in over the same time the pane narrows in.
  ASSERT_TRUE(waitWhole(shown(QStringLiteral("inspectorColumn")))) << "the inspector does not come in";
}

bool Crawl::waitWhole(QQuickItem* item) {
  if (!item) return false;
  // The item may be destroyed during the wait. The pointer then turns null, which ends the wait at
  // once and gives false; it is tested again at the end because stillCentre() can take time as
  // well.
  const QPointer<QQuickItem> watched(item);
  if (!waitUntil([&] { return !watched || drawnOpacity(watched) >= 0.999; }, 5000) || !watched) return false;
  stillCentre(watched);
  return watched;
}

QQuickItem* Crawl::present(const QString& name) const { return presentItem(window()->contentItem(), name); }

QQuickItem* Crawl::waitPresent(const QString& name, int ms) const {
  QQuickItem* found = nullptr;
  waitUntil([&] { return (found = present(name)) != nullptr; }, ms);
  return found;
}

bool Crawl::popupShown(const QString& name) const {
  // A popup is a QObject and not an item, so it is searched for among the window's objects and not
  // in the tree of items. Its opened property turns true only once it has finished coming in.
  for (QObject* popup : window()->findChildren<QObject*>(name))
    if (popup->inherits("QQuickPopup") && popup->property("opened").toBool()) return true;
  return false;
}

QString Crawl::clipboard() { return QGuiApplication::clipboard()->text(); }

// ---- the world ----------------------------------------------------------------------------------

PhoneDouble& Crawl::person(const std::string& userId, const std::string& name, bool asks) {
  // A second call for the same id gives back the phone made before, and the name and the kind of
  // relation passed then have no effect.
  auto& phone = people_[userId];
  if (phone) return *phone;
  server().createUser(userId, name);
  // The direction differs: a request goes from the new person to the user, while a contact is
  // entered on the user's side with the new person as the peer.
  server().hook(
      "POST", QStringLiteral("/test/relations"),
      asks ? nlohmann::json{{"user_id", userId}, {"peer_user_id", world().people().userId}, {"kind", "request"}}
           : nlohmann::json{{"user_id", world().people().userId}, {"peer_user_id", userId}, {"kind", "contact"}});
  phone = std::make_unique<PhoneDouble>(server(),
                                        server().createDevice(userId, nlohmann::json{{"is_companion", false}}));
  await(phone->registerDevice());
  return *phone;
}

std::string Crawl::sendToUser(PhoneDouble& sender, MessagePayload payload) {
  return await(sender.sendAsUser(world().people().userId, std::move(payload)));
}

void Crawl::makeGroup(const std::string& id, const std::string& name, const std::vector<std::string>& others,
                      bool approval) {
  // The user owns the group and Анна is a plain member. Everyone in others has to have been made
  // by person() before, since at() throws for an unknown id.
  nlohmann::json members = nlohmann::json::array(
      {nlohmann::json{{"user_id", world().people().userId}, {"role", "owner"}},
       nlohmann::json{{"user_id", world().people().contactId}}});
  for (const std::string& other : others) members.push_back(nlohmann::json{{"user_id", other}});
  server().hook(
      "POST", QStringLiteral("/test/groups"),
      nlohmann::json{{"group_id", id}, {"name", name}, {"requires_approval", approval}, {"members", members}});
  // The order matters: the group has to exist before Анна can author its key, and the others can
  // fetch that key only after that. Only then does she write to the group.
  await(world().contact().authorGroupKey(id));
  for (const std::string& other : others) await(people_.at(other)->syncGroupKeys(id));
  await(world().contact().sendGroupMessage(id, MessagePayload::text("Всем привет! Это " + name + ".")));
  // And asks the group a question, as groups do: a chat left or closed
  // holds a poll's card.
  const Poll poll = await(world().contact().api().createPoll(PollCreateBody{.question = "Когда встречаемся?",
                                                                            .mode = "single",
                                                                            .options = {"В субботу", "В воскресенье"},
                                                                            .context_kind = "group",
                                                                            .context_id = id}));
  await(world().contact().sendGroupMessage(id, MessagePayload::pollMessage(poll.snapshot())));
  ASSERT_TRUE(stepUntil([&] { return shown(QString::fromStdString("row-group:" + id)) != nullptr; }))
      << "the group " << id << " is not listed";
}

// The group has to exist already. The asker is only a user on the server with a waiting request:
// no phone is made, so people_ does not hold them and they cannot be passed to makeGroup().
void Crawl::askToJoin(const std::string& id, const std::string& userId, const std::string& name) {
  server().createUser(userId, name);
  server().hook("POST", QString::fromStdString("/test/groups/" + id + "/join-requests"),
                nlohmann::json{{"user_id", userId}, {"message", "Можно к вам? Я " + name + "."}});
}

}  // namespace plimo::test::crawl
