// The inspector's rules as plain functions: counting words, member and chat
// status lines, request names, report reasons, which messages the content
// pages list, and how sizes and durations read.

#include "PlimoMac/Views/Inspector/InspectorRules.h"
#include "Support/InspectorWorld.h"
#include "Support/ViewState.h"

#include <QTimeZone>

#include <gtest/gtest.h>

using namespace plimo;
using namespace plimo::test;

namespace {

// Reduces messages to their IDs, so one comparison checks which were chosen and in what order.
std::vector<std::string> messageIDs(const std::vector<ChatMessage>& messages) {
  std::vector<std::string> out;
  for (const ChatMessage& m : messages) out.push_back(m.id.rawValue());
  return out;
}

// Without a name the message gets no media at all, not media with an empty name, so its title must
// come from the body or the default. Every file gets the same age, so the order expected in the
// files test comes from the position in the list, not from the time.
ChatMessage inspectorFile(const std::string& id, std::optional<std::string> name, std::string body = "") {
  ChatMessage m = inspectorMessage(id, "group:team", MessageKind::file, std::move(body), 10);
  if (name) {
    m.media = MediaRef{.blobID = "b-" + id, .byteSize = 10};
    m.media->fileName = std::move(name);
  }
  return m;
}

}  // namespace

TEST(InspectorRules, CountingWordsFollowTheRussianRule) {
  struct Case {
    std::int64_t n;
    const char* members;
    const char* requests;
  };
  // The last digit picks the form: 1 takes the singular, 2 to 4 the second form, and the rest the
  // third. The last two digits override it for 11 to 14, so 21 and 101 are singular while 11 and
  // 111 are not, and 22 differs from 112.
  const Case cases[] = {
      {0, "0 участников", "0 заявок на вступление"},   {1, "1 участник", "1 заявка на вступление"},
      {2, "2 участника", "2 заявки на вступление"},    {4, "4 участника", "4 заявки на вступление"},
      {5, "5 участников", "5 заявок на вступление"},   {11, "11 участников", "11 заявок на вступление"},
      {12, "12 участников", "12 заявок на вступление"}, {14, "14 участников", "14 заявок на вступление"},
      {21, "21 участник", "21 заявка на вступление"},   {22, "22 участника", "22 заявки на вступление"},
      {101, "101 участник", "101 заявка на вступление"}, {111, "111 участников", "111 заявок на вступление"},
      {112, "112 участников", "112 заявок на вступление"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(inspector::membersCaption(c.n), QString::fromUtf8(c.members));
    EXPECT_EQ(inspector::joinBannerText(c.n), QString::fromUtf8(c.requests));
  }
  EXPECT_EQ(inspector::trackCountText(1), "1 трек");
  EXPECT_EQ(inspector::trackCountText(3), "3 трека");
  EXPECT_EQ(inspector::trackCountText(11), "11 треков");
  EXPECT_EQ(inspector::trackCountText(21), "21 трек");
  EXPECT_EQ(inspector::trackCountText(0), "0 треков");
}

TEST(InspectorRules, MemberRows) {
  ScreenshotAppClock clock;
  ViewState view;
  // Roles are exact; presence beats the server's flag; the own row names
  // no presence.
  EXPECT_EQ(inspector::roleLabel("owner"), "владелец");
  EXPECT_EQ(inspector::roleLabel("admin"), "админ");
  EXPECT_FALSE(inspector::roleLabel("Admin"));
  EXPECT_FALSE(inspector::roleLabel("member"));
  // The first argument is the presence event, the second the server's flag. The flag counts only
  // when there is no event, and with neither the member is offline.
  EXPECT_FALSE(inspector::memberOnline(false, true));
  EXPECT_TRUE(inspector::memberOnline(true, false));
  EXPECT_TRUE(inspector::memberOnline(std::nullopt, true));
  EXPECT_FALSE(inspector::memberOnline(std::nullopt, std::nullopt));
  EXPECT_EQ(inspector::memberSubtitle(true, "owner", true, std::nullopt), "вы · владелец");
  EXPECT_EQ(inspector::memberSubtitle(true, "member", true, std::nullopt), "вы");
  EXPECT_EQ(inspector::memberSubtitle(false, "admin", true, std::nullopt), "админ · в сети");
  EXPECT_EQ(inspector::memberSubtitle(false, "member", false, std::nullopt), "был(а) недавно");
  // The helper's last argument is an age in minutes, so this borrows a message to get a time five
  // minutes before the test's clock.
  const Date fiveMinutesAgo = inspectorMessage("x", "peer:x", MessageKind::text, "", 5).sentAt;
  // "Admin" has no label because roles are matched exactly, so the line holds presence alone. A
  // known last-seen time replaces the vague "был(а) недавно".
  EXPECT_EQ(inspector::memberSubtitle(false, "Admin", false, fiveMinutesAgo), "был(а) 5 мин назад");

  EXPECT_TRUE(inspector::isOwnMember(std::string("me"), "ME"));
  EXPECT_FALSE(inspector::isOwnMember(std::nullopt, "me"));
  GroupMemberDTO unnamed{.user_id = "x", .role = "member"};
  EXPECT_EQ(inspector::memberName(unnamed), "Участник");
  // An absent name gets the generic word, but a name that is present and empty is kept as it is.
  unnamed.display_name = "";
  EXPECT_EQ(inspector::memberName(unnamed), "");
}

TEST(InspectorRules, ChatStatusLineTakesTheFirstRuleThatApplies) {
  ScreenshotAppClock clock;
  ViewState view;
  using S = inspector::StatusInputs;
  struct Case {
    S in;
    const char* line;
  };
  // The cases set several inputs at once to fix the order: typing beats blocked, and blocked beats
  // online. The handle is a prefix, not a rule, so it stands before whichever line wins. A public
  // group adds its size only when a count text is given.
  const Case cases[] = {
      {S{.handle = "anna", .typing = true, .blocked = true}, "@anna · печатает…"},
      {S{.typing = true}, "печатает…"},
      {S{.handle = "anna", .blocked = true, .online = true}, "@anna · заблокирован"},
      {S{.isGroup = true, .isPublicGroup = true, .memberCountText = "21 участник"}, "публичная группа · 21 участник"},
      {S{.isGroup = true, .isPublicGroup = true}, "публичная группа"},
      {S{.isGroup = true}, "частная группа"},
      {S{.online = true}, "в сети"},
      {S{}, "был(а) недавно"},
  };
  for (const Case& c : cases) EXPECT_EQ(inspector::statusLine(c.in), QString::fromUtf8(c.line));
}

TEST(InspectorRules, JoinRequestNamesAndReportReasons) {
  EXPECT_EQ(inspector::joinRequestName({.user_id = "u", .display_name = "Вера", .handle = "vera"}), "Вера");
  EXPECT_EQ(inspector::joinRequestName({.user_id = "u", .handle = "vera"}), "@vera");
  EXPECT_EQ(inspector::joinRequestName({.user_id = "u"}), "Без имени");

  // Two codes may share one title, as "scam" and "fraud" do. Codes are matched exactly, and one
  // that is not listed, including "Abuse" with a capital or an empty one, is shown unchanged.
  const std::pair<const char*, const char*> reasons[] = {
      {"spam", "Спам"},          {"scam", "Мошенничество"},       {"fraud", "Мошенничество"},
      {"harassment", "Оскорбления/травля"}, {"abuse", "Оскорбления/травля"}, {"sexual", "Сексуальный контент"},
      {"violence", "Насилие/угрозы"}, {"other", "Другое"},         {"Abuse", "Abuse"},
      {"Spam", "Spam"},          {"phishing", "phishing"},        {"", ""},
  };
  for (const auto& [wire, title] : reasons) EXPECT_EQ(inspector::reasonTitle(wire), QString::fromUtf8(title)) << wire;
}

TEST(InspectorRules, FilesListNewestFirstAndSearchTheirNames) {
  // t1 and i1 carry the word "отчёт" but are not files, so a search for it must return f1 alone.
  // f2 and f3 have no file name: one is found by its body, the other by the default "Файл".
  const std::vector<ChatMessage> messages{
      inspectorFile("f1", "отчёт.pdf"),
      inspectorMessage("t1", "group:team", MessageKind::text, "отчёт", 9),
      inspectorMessage("i1", "group:team", MessageKind::image, "отчёт", 8),
      inspectorFile("f2", std::nullopt, "Смета"),
      inspectorFile("f3", std::nullopt),
      inspectorFile("f4", "Video.MP4"),
      inspectorFile("f5", "invoice\u202Egpj.exe"),
  };
  struct Case {
    const char* query;
    std::vector<std::string> ids;
  };
  const Case cases[] = {
      {"", {"f5", "f4", "f3", "f2", "f1"}},
      {" \t ", {"f5", "f4", "f3", "f2", "f1"}},  // blanks only: no search
      {"ОТЧЁТ", {"f1"}},                    // letter case ignored
      {"  смета\t", {"f2"}},                // trimmed at both ends
      {"файл", {"f3"}},                      // the name a file without one shows
      {"mp4", {"f4"}},
      {"\nотчёт", {}},                       // line breaks are not trimmed
      {"договор", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(messageIDs(inspector::filesMatching(messages, c.query)), c.ids) << c.query;
  EXPECT_EQ(inspector::fileName(messages[3]), "Смета");
  EXPECT_EQ(inspector::fileName(messages[4]), "Файл");
  // A right-to-left override cannot show "invoice<RLO>gpj.exe" as a picture,
  // and the name is found as it is shown.
  EXPECT_EQ(inspector::fileName(messages[6]), "invoicegpj.exe");
  EXPECT_EQ(messageIDs(inspector::filesMatching(messages, "invoicegpj")), std::vector<std::string>{"f5"});
}

TEST(InspectorRules, SizesAndDurations) {
  // The unit is chosen from the byte count before rounding: 1048575 is below 1048576, so it stays
  // in kilobytes and rounds up to "1024 КБ". Negative sizes read as zero. The null text marks the
  // largest value, for which only the unit is checked.
  const std::pair<std::int64_t, const char*> sizes[] = {
      {1048575, "1024 КБ"}, {1048576, "1,0 МБ"}, {1572864, "1,5 МБ"}, {2048, "2 КБ"},
      {300, "300 Б"},       {0, "0 Б"},          {-5, "0 Б"},          {std::numeric_limits<std::int64_t>::max(), nullptr},
      {1023, "1023 Б"},     {1024, "1 КБ"},
  };
  for (const auto& [bytes, text] : sizes) {
    if (text) EXPECT_EQ(inspector::fileSizeText(bytes), QString::fromUtf8(text)) << bytes;
    else EXPECT_TRUE(inspector::fileSizeText(bytes).endsWith(QStringLiteral(" МБ")));
  }
  // Zero and negative lengths give no text at all. Hours appear only when needed: 65000 ms is 65
  // s, or "1:05", while 3600000 ms is "1:00:00".
  EXPECT_EQ(inspector::durationText(0), "");
  EXPECT_EQ(inspector::durationText(-65000), "");
  EXPECT_EQ(inspector::durationText(65000), "1:05");
  EXPECT_EQ(inspector::durationText(3600000), "1:00:00");
}

TEST(InspectorRules, PicturesGroupByMonthNewestFirst) {
  ScreenshotAppClock clock;
  ViewState view;
  // Now is 29 September 2026 in Moscow. Seven pictures in May, two in
  // March, one in December of the year before, one in May 2025; files and
  // voice messages stay out.
  const auto at = [](int year, int month, int day, int hour = 12) {
    return Date::fromUnixMilliseconds(
        QDateTime(QDate(year, month, day), QTime(hour, 0), QTimeZone("Europe/Moscow")).toMSecsSinceEpoch());
  };
  std::vector<ChatMessage> messages;
  const auto add = [&](const std::string& id, MessageKind kind, Date when) {
    ChatMessage m = inspectorMessage(id, "group:team", kind, "", 0);
    // Replaces the age given by the helper with an exact date, since the grouping depends on the
    // calendar.
    m.sentAt = when;
    messages.push_back(m);
  };
  add("may25", MessageKind::image, at(2025, 5, 3));
  add("dec", MessageKind::image, at(2025, 12, 15));
  add("mar1", MessageKind::image, at(2026, 3, 1, 0));  // still February in UTC, March in Moscow
  add("mar2", MessageKind::image, at(2026, 3, 20));
  add("video", MessageKind::file, at(2026, 4, 1));
  add("voice", MessageKind::voice, at(2026, 4, 2));
  for (int i = 1; i <= 7; ++i) add("may" + std::to_string(i), MessageKind::image, at(2026, 5, i));

  const auto groups = inspector::mediaMonths(messages);
  // May 2025 and May 2026 must form separate groups, so the year is part of the grouping. That
  // gives four: May, March, December 2025 and May 2025. April has none, because it holds only a
  // file and a voice message.
  ASSERT_EQ(groups.size(), 4u);
  EXPECT_EQ(messageIDs(groups[0].pictures),
            (std::vector<std::string>{"may7", "may6", "may5", "may4", "may3", "may2", "may1"}));
  EXPECT_EQ(messageIDs(groups[1].pictures), (std::vector<std::string>{"mar2", "mar1"}));
  EXPECT_EQ(messageIDs(groups[2].pictures), (std::vector<std::string>{"dec"}));
  EXPECT_EQ(messageIDs(groups[3].pictures), (std::vector<std::string>{"may25"}));
  EXPECT_TRUE(inspector::mediaMonths({}).empty());
}

TEST(InspectorRules, RecentAudioIsTheLastEightNewestFirst) {
  std::vector<ChatMessage> messages;
  // Ages fall from 100 minutes for v0 to 91 for v9, so a higher number is newer. Each voice
  // message is paired with a text that must be left out.
  for (int i = 0; i < 10; ++i) {
    messages.push_back(inspectorMessage("v" + std::to_string(i), "group:team", MessageKind::voice, "", 100 - i));
    messages.push_back(inspectorMessage("t" + std::to_string(i), "group:team", MessageKind::text, "", 100 - i));
  }
  messages.push_back(inspectorMessage("a0", "group:team", MessageKind::audioTrack, "", 5));
  messages.push_back(inspectorMessage("c0", "group:team", MessageKind::videoCircle, "", 4));
  messages.push_back(inspectorMessage("a1", "group:team", MessageKind::audioTrack, "", 3));
  // Twelve messages qualify: ten voice messages and two tracks. The tracks are the newest, so they
  // take two of the eight places and v9 to v4 take the other six; v0 to v3 fall off. The video
  // circle c0 is newer than a0 but is not counted as audio.
  EXPECT_EQ(messageIDs(inspector::recentAudio(messages)),
            (std::vector<std::string>{"a1", "a0", "v9", "v8", "v7", "v6", "v5", "v4"}));

  // The title is tried in order, and each step removes the current source: first the message text,
  // then the file name, and finally the generic word.
  ChatMessage titled = inspectorMessage("x", "group:team", MessageKind::audioTrack, "Песня", 1);
  titled.media = MediaRef{.blobID = "b"};
  titled.media->fileName = "song.mp3";
  EXPECT_EQ(inspector::audioTitle(titled), "Песня");
  titled.body.clear();
  EXPECT_EQ(inspector::audioTitle(titled), "song.mp3");
  titled.media->fileName.reset();
  EXPECT_EQ(inspector::audioTitle(titled), "Аудио");
}
