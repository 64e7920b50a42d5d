#pragma once

// The crawl: every action a screen offers, walked once through the window's
// own wiring, in the README's local world with realistic data around it.
//
// A screen names how the window gets there and how its menu opens; which
// entries and buttons it has is read from the live scene each time (see
// LiveScene.h), so an entry added to a menu is walked without a change to
// the test. What the crawl knows beyond that sits in rules: the request the
// test server must get, what the window must show afterwards, which entries
// take their subject away (walked last, each on a subject of its own), and
// the few that are not walked, each with its reason. An entry that is
// neither walked nor listed fails the test, and so does a rule whose entry
// the screen no longer offers.
//
// After each action the crawl collects the QML garbage and runs the deferred
// deletions, so an object the view lost hold of goes at once, where a slow
// collector would let the fault pass; then it checks that the window still
// stands and closes whatever the action left open with Escape. Warnings of
// the QML fail the test through the window tests' guard.

#include "../../Journey/FirstHour/Support/FirstHour.h"
#include "Harness/StillCentre.h"

#include <QString>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace plimo::test::crawl {

// What the test server must get for an action: an API request whose method
// and whole path match the regular expressions `method` and `path`; or,
// with the method "WS", a frame on the live connection whose type is
// `path`.
struct ServerCall {
  std::string method;
  std::string path;
};

// Built as Rule(action).expects(…).takesSubject()… , each part optional.
struct Rule {
  // A menu entry's path ("Реакция › ❤") or a button's key; a "*" at the end
  // takes any ending.
  explicit Rule(QString action) : action(std::move(action)) {}

  // The server must get this request (see ServerCall).
  Rule& expects(std::string method, std::string path) {
    calls.push_back({std::move(method), std::move(path)});
    return *this;
  }
  // The action takes its subject away (a deletion, leaving, blocking): it
  // is walked after the others, each time on a subject of its own.
  Rule& takesSubject() {
    destroys = true;
    return *this;
  }
  // The screen offers it only for some subjects or states.
  Rule& sometimes() {
    optional = true;
    return *this;
  }
  // The entry switches something on and the same entry switches it off:
  // it is walked a second time to put back what the first changed.
  Rule& twice() {
    again = true;
    return *this;
  }
  // Not walked, for this reason.
  Rule& notWalked(QString why) {
    skip = std::move(why);
    return *this;
  }
  // What the window must show after the action, on that subject; it also
  // puts back what the action changed when the next actions need it.
  Rule& then(std::function<void(int subject)> check) {
    after = std::move(check);
    return *this;
  }

  QString action;
  QString skip;
  std::vector<ServerCall> calls;
  bool destroys = false;
  bool optional = false;
  bool again = false;
  std::function<void(int subject)> after;
};

struct Screen {
  QString name;
  // Brings the window to the screen with its subject: 0 is the screen's
  // own, 1, 2… a fresh one for each action that destroys its subject.
  std::function<void(int subject)> arrive;
  // Opens the screen's menu afresh on the subject; unset when the screen
  // has no menu.
  std::function<void(int subject)> openMenu;
  // The item whose clickables are the screen's buttons; unset when the
  // screen has only a menu.
  std::function<QQuickItem*(int subject)> buttons;
  std::vector<Rule> rules;
  // The next fresh subject; the test makes as many as the walks use.
  int nextSubject = 1;
};

// What one walk did, for the crawl's record.
struct Walked {
  QString screen;
  QString pass;
  std::vector<QString> walked;     // action, and what the server got
  std::vector<QString> notWalked;  // action, and why
};

class Crawl : public FirstHour {
 protected:
  void TearDown() override;

  // Walks every entry of the screen's menu and every one of its buttons
  // once. `pass` names the moment ("после запуска", "после инспектора").
  void walk(Screen& screen, const QString& pass);

  // ---- helpers for screens and rules ----
  // Clicks the entry at `path` of the menu open now, opening submenus on
  // the way; fails the test when there is none.
  void choose(const QString& path);
  // Right-clicks the middle of `item` (once it stands still).
  void rightClick(QQuickItem* item);
  // Moves the pointer onto `item` (once it stands still).
  void hover(QQuickItem* item);
  // A touchpad's scroll over `view`, `delta` points up (negative: down).
  void scrollOver(QQuickItem* view, int delta);
  // Scrolls `view` as a touchpad does until `item` stands whole inside it; false
  // when it never does.
  bool bringIntoView(const std::function<QQuickItem*()>& item, QQuickItem* view);
  // Escape until no popup is left over the window.
  void closePopups();
  // Lets the window draw a frame after what just happened.
  void nextFrame();
  // The item under `root` (or the window) whose property `name` is `value`.
  QQuickItem* shownWith(const char* name, const QVariant& value, QQuickItem* root = nullptr) const;
  // After a sign-out: the phone reads the new pairing code off the window
  // and Анна's chat is back in the list.
  void signInAgain();
  // True once `item` has come in: drawn whole (no fading) and standing
  // still; false when it does not within five seconds.
  bool waitWhole(QQuickItem* item);
  // Opens the chat's inspector and waits for its slide to end: the chat's
  // pane narrows meanwhile, and a message's menu moves with its row.
  void openInspectorBesideChat();
  // The shown item of that name, unless a list only keeps it aside.
  QQuickItem* present(const QString& name) const;
  // The present item of that name once it is there; null after `ms`.
  QQuickItem* waitPresent(const QString& name, int ms = 10000) const;
  // Whether a popup (a sheet, an alert, a menu) of that object name is open.
  bool popupShown(const QString& name) const;
  // The window's clipboard text.
  static QString clipboard();
  // The requests of `method` on paths matching `path` the server recorded.
  std::size_t requestsMatching(const std::string& method, const std::string& path);

  // ---- the world, beyond Анна and the user ----
  // Another person with a phone of her own: a contact of the user, or,
  // with `asks`, someone who asked the user to be one.
  PhoneDouble& person(const std::string& userId, const std::string& name, bool asks = false);
  // As `sender` (Анна or a person), sends `payload` to the user; the
  // server's message id.
  std::string sendToUser(PhoneDouble& sender, MessagePayload payload);

  // A group the user owns with Анна and `others` in it (people made with
  // person()), after the sign-in: Анна's phone authors its key, writes the
  // first message and asks a poll, so the chat list shows it. With
  // `approval`, joining asks the owners.
  void makeGroup(const std::string& id, const std::string& name, const std::vector<std::string>& others,
                 bool approval = true);
  // Someone new asks to join the group `id`.
  void askToJoin(const std::string& id, const std::string& userId, const std::string& name);

  std::map<std::string, std::unique_ptr<PhoneDouble>> people_;

 private:
  struct Action {
    QString path;
    bool isMenu = true;
    const Rule* rule = nullptr;
  };
  std::vector<Action> discover(Screen& screen);
  void discoverMenu(Screen& screen, const QString& path, std::vector<Action>& into, std::vector<QString>& disabled);
  // The screen's menu opened anew, standing still; null when none opened.
  QObject* openAfresh(Screen& screen);
  static int failureCount();
  void snapFailure();
  void walkOne(Screen& screen, const Action& action, int subject, QString& got);
  void invoke(Screen& screen, const Action& action, int subject);
  void settle();
  bool serverGot(const ServerCall& call, std::size_t requestMark, std::size_t frameMark);
  std::vector<QString> frameTypesSince(std::size_t mark);

  std::vector<Walked> record_;
  int failures_ = 0;
  std::vector<QString> greyed_;                        // of the walk's menu
  bool discoveryCut_ = false;                          // a failure left the walk's actions unread in part
  std::map<QString, std::map<QString, int>> ruleUse_;  // screen → rule action → times used
};

// The rule that speaks for `action` among `rules`, if any.
const Rule* ruleFor(const std::vector<Rule>& rules, const QString& action);

// The separator of a menu path: "Реакция › ❤".
inline const QString kInto = QStringLiteral(" › ");

}  // namespace plimo::test::crawl
