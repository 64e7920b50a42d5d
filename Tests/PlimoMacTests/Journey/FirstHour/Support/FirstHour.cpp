/*
 * Brings up a whole local world, signs the application's window in through its pairing code, and
 * gives the journeys their hands and eyes on that window. start() builds the server first, then
 * the world on it, then the application's state and window, and the other methods count on it
 * having finished. Looking goes through the window's item tree by object name, type or text.
 * Acting sends pointer and key events to the window and handles them at once. TearDown() takes
 * everything apart from the window down to the server.
 */
#include "FirstHour.h"

#include "PhoneDouble/PhoneAtWindow.h"
#include "PlimoMac/App/AppWindow.h"
#include "PlimoMac/Platform/AppClock.h"
#include "PlimoMac/Platform/FileChooser.h"
#include "PlimoMac/Services/Media/Thumbnails.h"
#include "PlimoMac/Services/Music/MusicLibrary.h"
#include "PlimoMac/Services/Stickers/StickerLibrary.h"
#include "PlimoMac/Views/Music/MusicSheetPresenter.h"
#include "PlimoStore/Keychain.h"
#include "TestMain/TestPaths.h"

#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QPointer>
#include <QGuiApplication>
#include <QTest>
#include <QWheelEvent>

#include <algorithm>

namespace plimo::test {

// ---- the run --------------------------------------------------------------------------------

void FirstHour::start(FirstHourOptions options) {
  // A failed ASSERT here returns from start() alone, so a test wraps the call in
  // ASSERT_NO_FATAL_FAILURE. TearDown() still runs then, with whatever had been made so far.
  ASSERT_TRUE(haveQrReader()) << "zbarimg is not installed";
  ASSERT_TRUE(folder_.isValid());
  server_ = std::make_unique<TestServer>(TestServerOptions{.localMedia = options.localMedia});
  world_ = std::make_unique<LocalWorld>(*server_, options.people);
  world_->report = [this](const std::string& line) { worldLog.push_back(line); };
  // As plimo-localworld seeds it.
  await(world_->seed());
  world_->addStickerPack();
  await(world_->addStickerPackForUser());
  await(world_->publishContactStory(LocalWorld::storyPicture(), "image/png", "evening.png", "image", std::nullopt,
                                    std::string("Вечер у моря")));

  // The app as the run script starts it: its own folders, nothing signed in.
  Thumbnails::clear();
  // These libraries are shared by the whole process, so an earlier test's contents would show up
  // in this window unless they are emptied before the state is made.
  StickerLibrary::shared().reset();
  MusicLibrary::shared().reset();
  defaults_ = std::make_unique<UserDefaults>(folder_.filePath(QStringLiteral("Plimo.conf")));
  avatars_ = std::make_unique<AvatarCache>(folder_.filePath(QStringLiteral("avatars")));
  AppEnvironment env(ServerConfig(server_->apiBase(), server_->wsURL()));
  env.secrets = SecretStore((folder_.path() + QStringLiteral("/data")).toStdString());
  env.storeDirectory = (folder_.path() + QStringLiteral("/data/PlimoMac")).toStdString();
  env.mediaFolder = folder_.filePath(QStringLiteral("media"));
  env.storiesFolder = folder_.filePath(QStringLiteral("stories"));
  // The environment takes plain pointers to the defaults, the platform and the avatar cache. The
  // fixture owns them, and TearDown() drops the state while they are still there.
  env.defaults = defaults_.get();
  env.clock = &Clock::system();
  env.platform = &platform_;
  env.avatars = avatars_.get();
  // Runs after every default above is set and just before the environment is moved into the state,
  // so a test can replace any of them, and a change made later would not arrive.
  if (options.adjust) options.adjust(env);
  state_ = std::make_unique<AppState>(std::move(env));
  engine_ = mac::loadMainWindow(state_.get());
  ASSERT_TRUE(engine_ && !engine_->rootObjects().isEmpty());
  window_ = qobject_cast<QQuickWindow*>(engine_->rootObjects().first());
  ASSERT_NE(window_, nullptr);
  window_->resize(1180, 760);
  window_->show();
  window_->requestActivate();
  // Pictures and pointer events need a window that is really on the screen, and show() alone does
  // not promise that yet.
  ASSERT_TRUE(waitUntil([&] { return window_->isExposed(); }, 10000));

  // The phone reads the code off the window and grants the sign-in.
  ASSERT_NE(waitShown(QStringLiteral("qrImage"), 15000), nullptr);
  // The phone passes what it read to the world, which answers the offer. The last function tells
  // when to stop: the sidebar is there, looked up with item() rather than shown(). A value in the
  // result is the reason it failed.
  const auto trouble = holdPhoneToWindow(
      *server_, window_, [&](const std::string& offer) { world_->answerOffer(offer); },
      [&] { return item(QStringLiteral("sidebar")) != nullptr; });
  ASSERT_FALSE(trouble) << *trouble;
  // Анна greets the new computer once its keys are published.
  ASSERT_TRUE(stepUntil([&] { return shown(QString::fromStdString("row-" + annaChat().rawValue())) != nullptr; }));
  // No event is sent here: this only records where the first move starts from, the centre at (590,
  // 380) if the window kept its 1180 by 760.
  pointer_ = QPoint(window_->width() / 2, window_->height() / 2);
}

// The order matters: the window's QML uses the state, so the engine goes first, and the state goes
// before the world and server it talked to. Events still posted are drained while those two exist.
void FirstHour::TearDown() {
  if (homeBefore_) qputenv("HOME", *homeBefore_);
  // The music library and its sheets belong to the process: a sheet left
  // open must not cover the next journey's window.
  MusicSheetPresenter::shared().close();
  engine_.reset();
  state_.reset();
  MusicLibrary::shared().reset();
  drainPostedEvents();
  world_.reset();
  server_.reset();
}

// Bounded by turns, not by time: each turn lets the world act and then runs the window's events
// for 150 ms, so the default 80 turns spend at least 12 seconds before giving up.
bool FirstHour::stepUntil(const std::function<bool()>& condition, int turns) {
  for (int i = 0; i < turns; ++i) {
    if (condition()) return true;
    await(world_->step(), 45000);
    spin(150);
  }
  // The last turn may be the one that made it true, so the condition is asked once more. With no
  // turns at all it is still asked once.
  return condition();
}

// ---- what the window shows ------------------------------------------------------------------

QQuickItem* FirstHour::item(const QString& name) const {
  return window_ ? findItem(window_->contentItem(), name) : nullptr;
}

QQuickItem* FirstHour::shown(const QString& name) const {
  return window_ ? findShownItem(window_->contentItem(), name) : nullptr;
}

QQuickItem* FirstHour::waitShown(const QString& name, int ms) const {
  QQuickItem* found = nullptr;
  // The result of the wait can be dropped: each poll writes what it found, so after a timeout
  // `found` is null.
  waitUntil([&] { return (found = shown(name)) != nullptr; }, ms);
  return found;
}

std::string FirstHour::text(const QString& name) const {
  QQuickItem* found = shown(name);
  return found ? found->property("text").toString().toStdString() : "<none>";
}

std::vector<QQuickItem*> FirstHour::shownOfType(const QString& type, QQuickItem* root) const {
  std::vector<QQuickItem*> found;
  std::function<void(QQuickItem*)> visit = [&](QQuickItem* item) {
    // An invisible item hides its children too, so the whole branch is skipped.
    if (!item->isVisible()) return;
    // An empty `type` matches every class name, which is how callers ask for all shown items.
    // Parents come before their children in the result.
    if (QString::fromLatin1(item->metaObject()->className()).startsWith(type)) found.push_back(item);
    for (QQuickItem* child : item->childItems()) visit(child);
  };
  if (root || window_) visit(root ? root : window_->contentItem());
  return found;
}

const ChatMessage* FirstHour::messageWithBody(const std::string& body) const {
  for (const ChatMessage& m : state_->messageState()->messages(annaChat()))
    if (m.body == body) return &m;
  return nullptr;
}

QQuickItem* FirstHour::shownText(const QString& text) const {
  // inherits() also accepts types derived in QML, whose class names carry a suffix that an exact
  // comparison would miss.
  for (QQuickItem* found : shownOfType(QString()))
    if (found->inherits("QQuickText") && found->property("text").toString() == text) return found;
  return nullptr;
}

void FirstHour::chooseInMessageMenu(QQuickItem* row, const QString& entry) {
  ASSERT_NE(row, nullptr) << "no row to open the menu of";
  // The row by its name: a list may hand its delegate to another message
  // while the pointer travels.
  const QString name = row->objectName();
  // A row without shown content gives null, which click() reports as a fatal failure, and that
  // ends this method too.
  ASSERT_NO_FATAL_FAILURE(click(findShownItem(row, QStringLiteral("content")), Qt::RightButton));
  QQuickItem* item = waitShown(QStringLiteral("menuItem-") + entry, 5000);
  ASSERT_NE(item, nullptr) << "the message menu has no «" << entry.toStdString() << "»";
  // Made on the row it was asked of, not on a neighbour that came under
  // the pointer.
  row = shown(name);
  // The entry knows its menu, and the menu's parent is the item it was opened on. That item has to
  // lie inside the row looked up again by name, or the entry would act on another message.
  const QObject* menu = item->property("menu").value<QObject*>();
  QQuickItem* anchor = menu ? menu->property("parent").value<QQuickItem*>() : nullptr;
  ASSERT_TRUE(row && anchor && row->isAncestorOf(anchor)) << "the menu opened elsewhere than on " << name.toStdString();
  ASSERT_NO_FATAL_FAILURE(clickWhenStill(item));
}

QQuickItem* FirstHour::menuEntry(const QString& title) const {
  QQuickItem* found = nullptr;
  waitUntil([&] {
    // The title must match whole, with "…" as one character and not three dots. When several
    // entries match in one poll, the last one visited is returned.
    for (QQuickItem* entry : shownOfType(QString()))
      if (entry->inherits("QQuickMenuItem") && entry->property("text").toString() == title) found = entry;
    return found != nullptr;
  }, 5000);
  return found;
}

QQuickItem* FirstHour::rowOf(const ChatMessage& message) const {
  return shown(QString::fromStdString("row-" + message.id.rawValue()));
}

bool FirstHour::wholeOnScreen(QQuickItem* item, QQuickItem* clip) const {
  if (!item || !window_) return false;
  const QRectF box = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
  QRectF area(0, 0, window_->width(), window_->height());
  if (clip) area = area.intersected(clip->mapRectToScene(QRectF(0, 0, clip->width(), clip->height())));
  // Half a pixel of slack absorbs fractional layout: in a window 1180 wide, a right edge at 1180.4
  // still counts as inside, one at 1180.6 does not.
  return area.adjusted(-0.5, -0.5, 0.5, 0.5).contains(box);
}

void FirstHour::snap(const std::string& name) const {
  if (!window_) return;
  spin(200);  // the last frame of what just changed
  window_->grabWindow().save(outputDir() + QStringLiteral("/journey-firsthour-") + QString::fromStdString(name) +
                             QStringLiteral(".png"));
}

// ---- the pointer and the keyboard -----------------------------------------------------------

QPoint FirstHour::centreOf(QQuickItem* item) const {
  return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
}

void FirstHour::moveTo(QPoint to, int steps) {
  const QPoint from = pointer_;
  for (int i = 1; i <= steps; ++i) {
    // Multiplying before dividing keeps rounding from adding up, and the last step lands exactly
    // on the target: 100 pixels in 4 steps stop at 25, 50, 75 and 100. Events are handled after
    // each step, so hovering takes effect on the way.
    const QPoint at = from + (to - from) * i / steps;
    QTest::mouseMove(window_, at);
    QCoreApplication::processEvents();
  }
  pointer_ = to;
}

void FirstHour::moveTo(QQuickItem* item, int steps) { moveTo(centreOf(item), steps); }

void FirstHour::click(QPoint at, Qt::MouseButton button, Qt::KeyboardModifiers keys) {
  if (at != pointer_) moveTo(at, 4);
  QTest::mouseClick(window_, button, keys, at);
  QCoreApplication::processEvents();
}

void FirstHour::click(QQuickItem* item, Qt::MouseButton button, Qt::KeyboardModifiers keys) {
  ASSERT_NE(item, nullptr);
  // Moving the pointer handles events, and these may destroy the item, as when a list drops a row.
  // The guarded pointer turns null then instead of dangling.
  const QPointer<QQuickItem> held(item);
  moveTo(centreOf(item), 4);
  ASSERT_FALSE(held.isNull()) << "the item went while the pointer travelled to it";
  // The item may have moved meanwhile (a message came in and the list went
  // on to its end): the press goes where it is now, with no event handled
  // between the aim and the press.
  const QPoint at = centreOf(item);
  pointer_ = at;
  QTest::mouseClick(window_, button, keys, at);
  QCoreApplication::processEvents();
}

void FirstHour::doubleClick(QQuickItem* item) {
  ASSERT_NE(item, nullptr);
  // The point is taken before the pointer travels and not again, unlike in click(), so the item
  // has to be at rest already.
  const QPoint at = centreOf(item);
  moveTo(at, 4);
  QTest::mouseDClick(window_, Qt::LeftButton, Qt::NoModifier, at);
  QCoreApplication::processEvents();
}

void FirstHour::clickWhenStill(QQuickItem* found) {
  ASSERT_NE(found, nullptr);
  QPoint last = centreOf(found);
  QElapsedTimer sinceMove;
  sinceMove.start();
  ASSERT_TRUE(waitUntil([&] {
    // Each change of position starts the 300 ms over: an item that slides until 1.2 seconds is
    // clicked at about 1.5. One still moving after 5 seconds fails the test.
    if (const QPoint at = centreOf(found); at != last) {
      last = at;
      sinceMove.restart();
    }
    return sinceMove.elapsed() >= 300;
  }, 5000)) << found->objectName().toStdString() << " kept moving";
  click(found);
}

void FirstHour::clickWhenStill(const QString& name) {
  QQuickItem* found = waitShown(name);
  ASSERT_NE(found, nullptr) << name.toStdString() << " is not shown";
  clickWhenStill(found);
}

void FirstHour::wheel(QQuickItem* over, QPoint angleDelta) {
  ASSERT_NE(over, nullptr);
  const QPoint at = centreOf(over);
  moveTo(at, 4);
  // The delta is in eighths of a degree, as Qt counts it: 120 is one notch of a common wheel, and
  // a negative y scrolls down.
  QWheelEvent event(QPointF(at), window_->mapToGlobal(QPointF(at)), QPoint(), angleDelta, Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  QCoreApplication::sendEvent(window_, &event);
  QCoreApplication::processEvents();
}

void FirstHour::key(Qt::Key k, Qt::KeyboardModifiers modifiers) {
  QTest::keyClick(window_, k, modifiers);
  QCoreApplication::processEvents();
}

void FirstHour::type(const QString& text) {
  // Each character goes as text without a key code, since Cyrillic letters have no Qt::Key to
  // click here. The text lands in whatever has the focus, so callers see to that first.
  for (const QChar c : text) QTest::sendKeyEvent(QTest::Click, window_, Qt::Key_unknown, QString(c), Qt::NoModifier);
  QCoreApplication::processEvents();
}

// ---- steps ----------------------------------------------------------------------------------

void FirstHour::openAnnasChat() {
  QQuickItem* row = waitShown(QString::fromStdString("row-" + annaChat().rawValue()));
  ASSERT_NE(row, nullptr);
  clickWhenStill(row);
  QQuickItem* input = waitShown(QStringLiteral("composerText"));
  ASSERT_NE(input, nullptr);
  // The composer alone does not tell whose chat is open, so the header's name is checked as well.
  ASSERT_EQ(text(QStringLiteral("headerTitle")), world_->people().contactName);
}

void FirstHour::send(const QString& text) {
  QQuickItem* input = waitShown(QStringLiteral("composerText"));
  ASSERT_NE(input, nullptr);
  click(input);
  // Keys typed before the composer has the focus would go elsewhere.
  ASSERT_TRUE(waitUntil([&] { return input->hasActiveFocus(); }, 5000));
  type(text);
  key(Qt::Key_Return);
}

QString FirstHour::useHomeFolder() {
  const QString home = folder_.filePath(QStringLiteral("home"));
  QDir().mkpath(home);
  // Only the first call keeps the real value. sendPicture() calls this again, and a second save
  // would record the test's own folder as the one to restore.
  if (!homeBefore_) homeBefore_ = qgetenv("HOME");
  qputenv("HOME", home.toLocal8Bit());
  return home;
}

void FirstHour::openAttachDialog() {
  ASSERT_NO_FATAL_FAILURE(clickWhenStill(QStringLiteral("attachButton")));
  ASSERT_NO_FATAL_FAILURE(clickWhenStill(QStringLiteral("attach-files")));
  ASSERT_NE(waitShown(QStringLiteral("fileDialogListView"), 15000), nullptr) << "no file dialog";
}

QQuickItem* FirstHour::dialogRow(const QString& fileName) {
  QQuickItem* found = nullptr;
  waitUntil([&] {
    QQuickItem* list = shown(QStringLiteral("fileDialogListView"));
    if (!list) return false;
    for (QQuickItem* row : shownOfType(QString(), list))
      if (row->property("fileName").toString() == fileName) found = row;
    return found != nullptr;
  }, 10000);
  return found;
}

QQuickItem* FirstHour::dialogButton(const QString& label) {
  QQuickItem* found = nullptr;
  waitUntil([&] {
    // The whole window is searched for the button, so one with the same label outside the dialog
    // is not taken while no dialog shows.
    if (!shown(QStringLiteral("fileDialogListView"))) return false;
    for (QQuickItem* button : shownOfType(QString()))
      if (button->inherits("QQuickAbstractButton") && button->property("text").toString() == label) found = button;
    return found != nullptr;
  }, 10000);
  return found;
}

void FirstHour::makeFolder(const QString& name) {
  ASSERT_NO_FATAL_FAILURE(clickWhenStill(QStringLiteral("accountMenuButton")));
  QQuickItem* entry = menuEntry(QStringLiteral("Новая папка…"));
  ASSERT_NE(entry, nullptr);
  click(entry);
  QQuickItem* field = waitShown(QStringLiteral("folderName"));
  ASSERT_NE(field, nullptr);
  ASSERT_NO_FATAL_FAILURE(clickWhenStill(field));
  type(name);
  QQuickItem* contacts = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (contacts = shownText(QStringLiteral("Контакты"))) != nullptr; }, 5000));
  // The switch is a neighbour of the label, not its child: the search climbs two parents from the
  // text and looks down from there. A change in how that row is nested breaks this step.
  QQuickItem* toggle = findShownItem(contacts->parentItem()->parentItem(), QStringLiteral("switch"));
  ASSERT_NE(toggle, nullptr);
  click(toggle);
  key(Qt::Key_Return);
  ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("folderName")) == nullptr; }, 5000));
}

QQuickItem* FirstHour::sendPicture(const QString& fileName) {
  const QString home = useHomeFolder();
  QImage picture(320, 200, QImage::Format_RGB32);
  picture.fill(QColor("#f67280"));
  // The file is written before the dialog opens, so it is there when the folder is listed.
  if (!picture.save(home + QLatin1Char('/') + fileName)) return nullptr;
  openAttachDialog();
  QQuickItem* row = dialogRow(fileName);
  // A dialog that did not open ends here as well: openAttachDialog() has recorded its failure, and
  // dialogRow() gives null after its 10 seconds.
  if (!row) return nullptr;
  doubleClick(row);
  if (!waitUntil([&] { return shown(QStringLiteral("fileDialogListView")) == nullptr; }, 5000)) return nullptr;
  return waitShown(QStringLiteral("pictureArea"), 20000);
}

}  // namespace plimo::test
