// What the request, report, block, leave and invite views decide from plain
// values: names and lines of requests, the report form per subject and what a
// send hands to the state, the confirmation titles, and the invite texts,
// buttons and clicks per load state.

#include "PlimoMac/Views/Moderation/ModerationRules.h"

#include <gtest/gtest.h>

using namespace plimo;
using namespace plimo::moderation;

namespace {

// Converts to UTF-8 so that results compare directly with the Cyrillic literals below.
std::string s(const QString& text) { return text.toStdString(); }

// The id is stored exactly as given, mixed case included, and the verified flag is left for the
// test to set.
RosterEntryDTO requester(const std::string& id, std::optional<std::string> name,
                         std::optional<std::string> handle = std::nullopt) {
  RosterEntryDTO entry;
  entry.peer_user_id = id;
  entry.display_name = std::move(name);
  entry.handle = std::move(handle);
  return entry;
}

// Fields not named here keep their defaults, so a test changes just the one it is about: approval,
// online count, membership or name.
InvitePreview group(std::int64_t members) {
  return InvitePreview{.isGroup = true, .id = "g1", .name = "Клуб", .members = members};
}

// Each person gets the same id "p", so entries in a mutual list differ by name only.
InvitePreview::Person person(const std::string& name) { return InvitePreview::Person{.id = "p", .name = name}; }

}  // namespace

TEST(ModerationRules, RequestNamesAndCards) {
  // The second entry has a handle but no name, and the line still shows the placeholder: a handle
  // never stands in for a name here.
  EXPECT_EQ(s(requestsNamesLine({requester("a", "Анна"), requester("b", std::nullopt, "bee"), requester("c", "Вера")})),
            "Анна, Без имени, Вера");
  EXPECT_EQ(s(requestsNamesLine({})), "");

  // A mixed-case id is acted on lower-cased; the seal comes only from the
  // state's verified set, never from the entry's own flag.
  RosterEntryDTO mixed = requester("U-Mixed", std::nullopt, "mx");
  mixed.is_verified = true;
  // A fixed "now" keeps the card's time independent of the machine's clock.
  const Date now = Date::sinceUnixEpoch(1'790'000'000);
  // With no latest message the card falls back to the stock sentence and an empty time; the same
  // entry gets the message's body and a time once one is passed in below.
  RequestCard card = requestCard(mixed, std::nullopt, {}, now);
  EXPECT_EQ(card.peerID, "u-mixed");
  EXPECT_EQ(card.threadID, "peer:u-mixed");
  EXPECT_EQ(card.name, "Без имени");
  EXPECT_FALSE(card.verified);
  EXPECT_EQ(s(card.preview), "Хочет написать вам");
  EXPECT_EQ(s(card.time), "");
  // The verified set is keyed by thread id with the lower-cased user id, so "peer:u-mixed" matches
  // an entry whose own id is "U-Mixed".
  EXPECT_TRUE(requestCard(mixed, std::nullopt, {"peer:u-mixed"}, now).verified);

  ChatMessage latest;
  latest.kind = MessageKind::text;
  latest.body = "привет";
  latest.sentAt = now;
  card = requestCard(mixed, latest, {}, now);
  EXPECT_EQ(s(card.preview), "привет");
  // Only the presence of a time is checked, not its wording.
  EXPECT_FALSE(card.time.isEmpty());

  EXPECT_EQ(s(introLine(std::string("anna"))), "@anna · не в контактах");
  EXPECT_EQ(s(introLine(std::nullopt)), "не в контактах");
}

TEST(ModerationRules, ReportFormFollowsTheSubject) {
  ChatMessage message;
  message.body = "текст";
  struct Case {
    const char* what;
    bool withMessage;
    std::string userID;
    std::optional<std::string> groupID;
    const char* title;
    ReportOption option;
  };
  // The title goes by precedence: a message first, then a non-empty user id, and otherwise the
  // group, which is why "nobody" also gets the group title. The option is chosen separately: a
  // group id gives notifyAdmins, else a non-empty user id gives alsoBlock, else none. So a member
  // reported inside a group offers to tell the administrators, not to block.
  const Case cases[] = {
      {"message in a group", true, "u", "g", "Пожаловаться на сообщение", ReportOption::notifyAdmins},
      {"message in a direct chat", true, "u", std::nullopt, "Пожаловаться на сообщение", ReportOption::alsoBlock},
      {"message without a sender", true, "", std::nullopt, "Пожаловаться на сообщение", ReportOption::none},
      {"group", false, "", "g", "Пожаловаться на группу", ReportOption::notifyAdmins},
      {"nobody", false, "", std::nullopt, "Пожаловаться на группу", ReportOption::none},
      {"member of a group", false, "u", "g", "Пожаловаться на пользователя", ReportOption::notifyAdmins},
      {"person", false, "u", std::nullopt, "Пожаловаться на пользователя", ReportOption::alsoBlock},
  };
  for (const Case& c : cases) {
    ReportTarget target{.userID = c.userID, .name = "Анна", .groupID = c.groupID};
    // The message is set only where the case asks for it, and the quote must follow that alone,
    // whatever the user and group ids are.
    if (c.withMessage) target.message = message;
    const ReportForm form = reportForm(target);
    EXPECT_EQ(s(form.title), c.title) << c.what;
    EXPECT_EQ(form.option, c.option) << c.what;
    EXPECT_EQ(form.showsQuote, c.withMessage) << c.what;
  }

  // The subtitle names the group when there is one, else the person.
  EXPECT_EQ(s(reportForm(ReportTarget{.userID = "u", .name = "Анна", .groupID = "g", .groupName = "Клуб"}).subtitle),
            "Клуб · жалобу рассмотрят модераторы Plimo");
  EXPECT_EQ(s(reportForm(ReportTarget{.userID = "u", .name = "Анна"}).subtitle),
            "Анна · жалобу рассмотрят модераторы Plimo");

  // Administrators are told only about a group's report; the block value is
  // always the sheet's, also where no switch shows it.
  const ReportTarget person{.userID = "u", .name = "Анна"};
  const ReportTarget inGroup{.userID = "u", .name = "Анна", .groupID = "g"};
  // The second argument is the block switch and the third the administrators switch. Here the
  // third is on, but the target has no group id, so notifyAdmins comes back false.
  EXPECT_EQ(reportSend(person, false, true), (ReportSend{.block = false, .notifyAdmins = false}));
  EXPECT_EQ(reportSend(person, true, true), (ReportSend{.block = true, .notifyAdmins = false}));
  // The block value passes through although a group's form offers the administrators switch
  // instead.
  EXPECT_EQ(reportSend(inGroup, true, false), (ReportSend{.block = true, .notifyAdmins = false}));
  EXPECT_EQ(reportSend(inGroup, false, true), (ReportSend{.block = false, .notifyAdmins = true}));
}

TEST(ModerationRules, ConfirmationTitles) {
  EXPECT_EQ(s(blockTitle("Анна")), "Заблокировать Анна?");
  EXPECT_EQ(s(leaveTitle("Клуб")), "Покинуть «Клуб»?");
  // An empty name leaves the quotation marks in place, with no placeholder inside them.
  EXPECT_EQ(s(leaveTitle("")), "Покинуть «»?");
  // Names are texts, never markup.
  EXPECT_EQ(s(blockTitle("<b>x</b>")), "Заблокировать <b>x</b>?");
}

TEST(ModerationRules, InviteStatusLine) {
  struct Case {
    std::int64_t members;
    const char* text;
  };
  // The word follows Russian plural rules: a count ending in 11 to 14 takes the "участников" form,
  // otherwise the last digit decides. So 111 ends in 11 and gives "участников", 21 ends in 1 and
  // gives "участник", and 1234 ends in 34, whose last digit 4 gives "участника". A negative count
  // is shown as 0.
  for (const Case& c : {Case{1, "1 участник"}, Case{21, "21 участник"}, Case{101, "101 участник"},
                        Case{2, "2 участника"}, Case{22, "22 участника"}, Case{104, "104 участника"},
                        Case{0, "0 участников"}, Case{11, "11 участников"}, Case{12, "12 участников"},
                        Case{14, "14 участников"}, Case{111, "111 участников"}, Case{1234, "1234 участника"},
                        Case{-5, "0 участников"}})
    EXPECT_EQ(s(inviteStatus(group(c.members))), c.text) << c.members;

  // A channel uses the same plural rule with the word for subscribers.
  InvitePreview channel{.isGroup = false, .members = 3};
  EXPECT_EQ(s(inviteStatus(channel)), "3 подписчика");

  InvitePreview approval = group(21);
  approval.requiresApproval = true;
  approval.online = 7;
  // For someone who is not a member the approval note takes the second place, so the 7 people
  // online are not mentioned.
  EXPECT_EQ(s(inviteStatus(approval)), "21 участник · по заявке");
  // Once the viewer is a member, approval no longer matters and the online count appears, unless
  // it is 0, when the line ends after the member count.
  approval.alreadyMember = true;
  EXPECT_EQ(s(inviteStatus(approval)), "21 участник · 7 в сети");
  approval.online = 0;
  EXPECT_EQ(s(inviteStatus(approval)), "21 участник");
}

TEST(ModerationRules, InviteMutualLine) {
  struct Case {
    const char* what;
    std::vector<InvitePreview::Person> mutual;
    std::int64_t count;
    std::optional<std::string> line;
  };
  // At most two listed people are taken, and the rest is the larger of the count and the list's
  // length, less the people taken: 5 - 2 = 3 for "two of five", and 3 - 2 = 1 where three are
  // listed but the count says 2. An empty name is left out of the text but still uses up one of
  // the two places, so a count of 3 leaves 1, not 2. The first name ends at the first space,
  // except in a name made of spaces only.
  const Case cases[] = {
      {"none listed", {}, 5, std::nullopt},
      {"one, first name only", {person("Анна Петрова")}, 0, "Анна из контактов"},
      {"one counted", {person("Анна Петрова")}, 1, "Анна из контактов"},
      {"two of five", {person("Анна"), person("Борис Ким")}, 5, "Анна, Борис и ещё 3 из контактов"},
      {"the list outnumbers the count", {person("А"), person("Б"), person("В")}, 2, "А, Б и ещё 1 из контактов"},
      {"an empty name is dropped, not counted again", {person(""), person("Борис")}, 3, "Борис и ещё 1 из контактов"},
      {"spaces only stay whole", {person("   ")}, 1, "    из контактов"},
  };
  for (const Case& c : cases) {
    InvitePreview p = group(10);
    p.mutual = c.mutual;
    p.mutualCount = c.count;
    const auto line = mutualLine(p);
    // The optional is kept through the conversion, so "no line" stays distinct from an empty line.
    EXPECT_EQ(line ? std::optional<std::string>(s(*line)) : std::nullopt, c.line) << c.what;
  }
}

TEST(ModerationRules, InviteSheetButton) {
  struct Case {
    const char* what;
    bool isGroup, member, pending, approval, busy;
    const char* title;
    const char* icon;
    const char* tone;
    bool enabled;
  };
  // Membership is tested before approval: the "open group" case needs approval, yet a member just
  // opens the chat. A pending request also comes before approval and disables the button. While
  // busy, the title stays, the spinner takes the lock's place and the button is disabled.
  const Case cases[] = {
      {"open group", true, true, false, true, false, "Открыть группу", "", "primary", true},
      {"open channel", false, true, false, false, false, "Открыть канал", "", "primary", true},
      {"pending", true, false, true, true, false, "Заявка отправлена", "", "neutral", false},
      {"apply", true, false, false, true, false, "Подать заявку", "lock", "primary", true},
      {"join", true, false, false, false, false, "Вступить в группу", "", "primary", true},
      {"subscribe", false, false, false, false, false, "Подписаться", "", "primary", true},
      {"busy", true, false, false, true, true, "Подать заявку", "spinner", "primary", false},
  };
  for (const Case& c : cases) {
    InvitePreview p{.isGroup = c.isGroup, .alreadyMember = c.member, .requiresApproval = c.approval,
                    .requestPending = c.pending};
    const InviteButton b = inviteButton(p, c.busy);
    EXPECT_EQ(s(b.title), c.title) << c.what;
    EXPECT_EQ(s(b.icon), c.icon) << c.what;
    EXPECT_EQ(s(b.tone), c.tone) << c.what;
    EXPECT_EQ(b.enabled, c.enabled) << c.what;
  }

  InvitePreview p = group(3);
  p.description = " \n\t ";
  // A description made only of whitespace counts as none, so the result is an empty optional and
  // not an empty string.
  EXPECT_FALSE(inviteDescription(p));
  p.description = "\n  Лыжи по субботам \n";
  EXPECT_EQ(s(*inviteDescription(p)), "Лыжи по субботам");
}

TEST(ModerationRules, InviteCardAndItsClick) {
  const InviteLoad dead{InviteLoad::Dead{}};
  const InviteLoad offline{InviteLoad::Offline{}};
  // The variants below are copies of this one, so each differs from a joinable group only in the
  // fields set on it.
  InvitePreview open = group(5);
  InvitePreview member = open;
  member.alreadyMember = true;
  InvitePreview pending = open;
  pending.requiresApproval = true;
  pending.requestPending = true;
  InvitePreview unnamed = open;
  unnamed.name = "";
  InvitePreview channelMember{.isGroup = false, .name = "Новости", .alreadyMember = true};

  struct Case {
    const char* what;
    std::optional<InviteLoad> load;
    bool groupLink;
    const char* title;
    const char* subtitle;
    const char* button;
    bool filled;
    InviteTap tap;
  };
  // An empty load means the preview has not arrived. Without a preview (loading, dead, offline)
  // the link's kind picks the wording; with one, its name becomes the title, or the stock title if
  // the name is empty. The button is filled only where it invites to join, including while
  // loading. A pending request still opens the sheet.
  const Case cases[] = {
      {"group loading", std::nullopt, true, "Приглашение в группу", "Загружаем группу…", "Вступить в группу", true,
       InviteTap::openSheet},
      {"channel loading", std::nullopt, false, "Приглашение в канал", "Загружаем канал…", "Подписаться", true,
       InviteTap::openSheet},
      {"dead", dead, true, "Приглашение в группу", "Приглашение истекло", "Ссылка больше не действует", false,
       InviteTap::nothing},
      {"offline", offline, false, "Приглашение в канал", "Нет соединения", "Повторить", false, InviteTap::retry},
      {"open", InviteLoad{open}, true, "Клуб", "5 участников", "Вступить в группу", true, InviteTap::openSheet},
      {"member", InviteLoad{member}, true, "Клуб", "Вы уже в группе", "Открыть группу", false, InviteTap::openChat},
      {"channel member", InviteLoad{channelMember}, false, "Новости", "Вы подписаны", "Открыть канал", false,
       InviteTap::openChat},
      {"pending", InviteLoad{pending}, true, "Клуб", "5 участников · по заявке", "Заявка отправлена", false,
       InviteTap::openSheet},
      {"unnamed", InviteLoad{unnamed}, true, "Приглашение в группу", "5 участников", "Вступить в группу", true,
       InviteTap::openSheet},
  };
  for (const Case& c : cases) {
    // The card needs the link's kind for its wording, while the click is decided from the load
    // state alone.
    const InviteCard card = inviteCard(c.load, c.groupLink);
    EXPECT_EQ(s(card.title), c.title) << c.what;
    EXPECT_EQ(s(card.subtitle), c.subtitle) << c.what;
    EXPECT_EQ(s(card.buttonTitle), c.button) << c.what;
    EXPECT_EQ(card.filled, c.filled) << c.what;
    EXPECT_EQ(inviteTap(c.load), c.tap) << c.what;
  }
}
