// The demo team group's administration data, the verified channel, the
// channel scene adjustments and comments pane, the three polls and the invite
// previews with the messages that carry the invite links.

#include "PlimoMac/Services/Demo/MockBuild.h"
#include "PlimoMac/Services/Demo/MockData.h"

#include <QDateTime>

namespace plimo::MockData {

namespace {

using namespace MockPeople;
using mock::message;

// A JSON array read element by element through the record's decoder; empty
// when any element fails, as one undecodable reply would be.
template <class T>
std::vector<T> decodeList(const Json& array) {
  std::vector<T> out;
  for (const Json& element : array) {
    auto record = mock::decode<T>(element);
    // Gives up on the whole list rather than skipping the element, so callers get all records or
    // none.
    if (!record) return {};
    out.push_back(std::move(*record));
  }
  return out;
}

Json commenter(const Person& p) { return Json{{"user_id", p.id}, {"display_name", p.name}}; }

// Tests the start of the name, so "comments" and "comments-failed" match but "channel-comments"
// does not. channelScene() names that one separately, which gives it comment counts but no open
// pane.
bool isCommentsScene(const std::optional<std::string>& scene) { return scene && scene->starts_with("comments"); }

// Builds a comment under post p1, the post the pane opens. Without an author both author fields
// stay unset, and without a body so does the text; the deleted comment uses both. Badge and reply
// fields are set by the caller afterwards.
ChannelCommentDTO comment(std::string_view id, std::optional<Person> author, std::optional<std::string> body,
                          std::string_view createdAt, std::int64_t likes, bool likedByMe) {
  // The arguments are positional: the fifth is the body and the last the creation time. The gaps
  // are passed as nullopt, so check the order here if the constructor changes.
  ChannelCommentDTO c(std::string(id), "p1", std::nullopt, std::nullopt, std::move(body), std::nullopt, std::nullopt,
                      std::nullopt, std::string(createdAt));
  if (author) {
    c.author_id = std::string(author->id);
    c.author_name = std::string(author->name);
  }
  c.like_count = likes;
  c.liked_by_me = likedByMe;
  return c;
}

// The user as a Person, so that member rows and comments can treat the user like anyone else.
constexpr Person self{selfID, selfName, selfName};

}  // namespace

std::optional<GroupDetailsDTO> teamDetails() {
  // The numbers repeat what the other builders return: six rows in teamMembers(), three of them
  // online, three join requests and two reports. Nothing computes them, so adding a member or
  // request means updating them here.
  return mock::decode<GroupDetailsDTO>(Json{{"group_id", teamGroupID},
                                            {"name", teamTitle},
                                            {"role", "owner"},
                                            {"member_count", 6},
                                            {"is_public", false},
                                            {"pending_join_requests", 3},
                                            {"pending_reports", 2},
                                            {"online_count", 3}});
}

std::vector<GroupMemberDTO> teamMembers() {
  struct Row {
    Person person;
    const char* role;
    bool online;
  };
  const Row rows[] = {{self, "owner", true},          {admin, "admin", true},        {designer, "member", true},
                      {lead, "member", false},        {fifthMember, "member", false}, {spammer, "member", false}};
  Json array = Json::array();
  for (const Row& r : rows) {
    // Only the designer gets a badge; for the others the empty text becomes JSON null.
    array.push_back(Json{{"user_id", r.person.id},
                         {"display_name", r.person.name},
                         {"role", r.role},
                         {"is_online", r.online},
                         {"badge", mock::textOrNull(r.person.id == designer.id ? "дизайнер" : "")}});
  }
  return decodeList<GroupMemberDTO>(array);
}

// Ten minutes, a little over an hour and one day old, newest first. The first and third carry a
// message; the second leaves the key out, which shows a request without one.
std::vector<JoinRequestDTO> teamJoinRequests(const MockTime& time) {
  const auto request = [&](const Person& p, double ago) {
    return Json{{"user_id", p.id}, {"display_name", p.name}, {"created_at", time.isoAgo(ago)}};
  };
  Json first = request(applicant1, 600);
  first["message"] = "Привет! Я из команды бэкенда, меня пригласил " + std::string(admin.firstName);
  Json third = request(applicant3, 86'400);
  third["message"] = "Хочу помочь с тестированием Mac-версии";
  return decodeList<JoinRequestDTO>(Json::array({first, request(applicant2, 3'700), third}));
}

std::vector<GroupReportDTO> teamReports(const MockTime& time) {
  // The message_key is the id of the spammer's message in teamMessages(), so this report points at
  // a message that exists in the chat.
  const Json r1{{"id", "r1"},           {"reporter_id", designer.id},       {"target_user_id", spammer.id},
                {"message_key", "t-spam"}, {"reason", "spam"}, {"created_at", time.isoAgo(1'800)},
                {"status", "open"}};
  // A report on a person rather than a message, hence the null message_key.
  const Json r2{{"id", "r2"},         {"reporter_id", admin.id}, {"target_user_id", fifthMember.id},
                {"message_key", nullptr}, {"reason", "abuse"},   {"created_at", time.isoAgo(86'400)},
                {"status", "open"}};
  return decodeList<GroupReportDTO>(Json::array({r1, r2}));
}

// Uses the same subscriber number as the channel preview in invitePreviews(), not the 1'284 of the
// channel scenes' own records.
std::optional<ChannelDTO> verifiedChannel() {
  return mock::decode<ChannelDTO>(
      Json{{"channel_id", channelID}, {"name", channelTitle}, {"subscriber_count", 12'840}, {"is_verified", true}});
}

std::map<std::string, MockInvite> invitePreviews() {
  MockInvitePreview channel;
  channel.isGroup = false;
  channel.id = channelID;
  channel.name = channelTitle;
  channel.verified = true;
  channel.description = "Главные новости Plimo: что вышло в новом релизе и что готовится дальше.";
  channel.members = 12'840;

  MockInvitePreview group;
  group.isGroup = true;
  group.id = "hike";
  group.name = "Походы · Питер";
  group.description = "Выходные за городом: маршруты, прокат снаряжения и попутчики. Новичкам рады!";
  group.members = 248;
  group.online = 17;
  // Three mutual members are named while mutualCount says five, so the count covers more people
  // than the list holds.
  for (const Person& p : {lead, admin, designer}) group.mutual.push_back({std::string(p.id), std::string(p.name)});
  group.mutualCount = 5;

  // The keys are the tokens that end the links in inviteMessages(). "mockDead" maps to an entry
  // built with no preview, for a link that leads nowhere.
  return {{"mockChannel", MockInvite{channel}}, {"mockGroup", MockInvite{group}}, {"mockDead", MockInvite{}}};
}

std::vector<ChatMessage> inviteMessages(const MockTime& time) {
  const std::string chat = mock::mainChat();
  // Oldest first: four, two and one minutes ago. The middle link is the user's own message, the
  // other two come from the lead.
  return {
      message("i-1", chat, lead.id, MessageKind::text, "plimo://group-invite/mockGroup", time.ago(240),
              DeliveryState::sent),
      mock::own("i-2", chat, MessageKind::text, "plimo://channel-invite/mockChannel", time.ago(120),
                DeliveryState::read),
      message("i-3", chat, lead.id, MessageKind::text, "plimo://channel-invite/mockDead", time.ago(60),
              DeliveryState::sent),
  };
}

std::map<std::string, Poll> polls(const MockTime& time) {
  // Fills the parts the polls share. Votes, results and closing are set on each poll afterwards.
  const auto make = [](std::string id, std::string prefix, std::string question, std::string mode,
                       std::string_view author, std::vector<std::string> labels) {
    Poll p;
    p.id = std::move(id);
    p.question = std::move(question);
    p.mode = std::move(mode);
    p.author_user_id = author;
    for (std::size_t i = 0; i < labels.size(); ++i) {
      // Option ids are the prefix and the index, so the second label of "p2" becomes p2-1.
      // Results, votes and the correct option refer to these ids, so reordering the labels changes
      // what they mean.
      p.options.push_back({prefix + "-" + std::to_string(i), labels[i], static_cast<std::int64_t>(i)});
    }
    return p;
  };

  // An open poll the user has not voted in: no own options and no results are filled in.
  Poll p1 = make("poll-1", "p1", "Когда удобно созвониться по релизу?", "multiple", designer.id,
                 {"Сегодня в 18:00", "Завтра утром", "В пятницу после обеда"});
  p1.voter_count = 4;
  p1.anonymous = false;
  // A negative age lies in the future: 172'200 seconds is 47 hours and 50 minutes from now.
  p1.closes_at = MockTime::iso(time.ago(-172'200));

  Poll p2 = make("poll-2", "p2", "Какую тему ставим по умолчанию?", "single", selfID,
                 {"Тёмная", "Светлая", "Как в системе"});
  p2.my_option_ids = {"p2-0"};
  p2.voter_count = 12;
  // The votes add up to voter_count: 7 + 3 + 2 = 12. The poll is single choice, so the two numbers
  // have to agree.
  p2.results = std::vector<Poll::Result>{{"p2-0", 7}, {"p2-1", 3}, {"p2-2", 2}};
  p2.anonymous = true;

  Poll p3 = make("poll-3", "p3", "Сколько человек помещается в групповой звонок?", "single", admin.id,
                 {"8", "16", "32"});
  // The user chose p3-0 while the correct option is p3-1, so this closed quiz shows a wrong
  // answer. Its votes add up as well: 3 + 5 + 1 = 9.
  p3.my_option_ids = {"p3-0"};
  p3.voter_count = 9;
  p3.results = std::vector<Poll::Result>{{"p3-0", 3}, {"p3-1", 5}, {"p3-2", 1}};
  p3.anonymous = true;
  p3.is_quiz = true;
  p3.correct_option_id = "p3-1";
  p3.explanation = "С версии 0.13 — до 16 человек, с видео.";
  p3.closed = true;

  return {{p1.id, p1}, {p2.id, p2}, {p3.id, p3}};
}

std::vector<ChatMessage> pollMessages(const MockTime& time) {
  const auto all = polls(time);
  const std::string chat(teamChat);
  // Wraps a poll in a message whose body is the question and whose time is 14:`minute`. The id
  // must be one polls() returns, because at() throws for an unknown key. An empty sender makes the
  // message the user's own.
  const auto carrying = [&](std::string_view id, std::string_view sender, const char* pollID, int minute) {
    const Poll& poll = all.at(pollID);
    auto m = message(id, chat, sender, MessageKind::text, poll.question, time.at(14, minute), DeliveryState::read);
    m.poll = poll.snapshot();
    return m;
  };
  std::vector<ChatMessage> out;
  out.push_back(message("t-1", chat, admin.id, MessageKind::text,
                        "Всем привет! Собрал 0.13.5 — давайте решим пару вопросов", time.at(14, 1),
                        DeliveryState::sent));
  out.push_back(carrying("t-p3", admin.id, "poll-3", 2));
  auto mine = carrying("t-p2", {}, "poll-2", 6);
  mine.reactionByUser = {{std::string(admin.id), "🔥"}, {std::string(designer.id), "🔥"}};
  out.push_back(std::move(mine));
  out.push_back(carrying("t-p1", designer.id, "poll-1", 9));
  return out;
}

// Edits the posts in place, before they are decoded. "channel-long" replaces the list with a
// longer one, the comment scenes change the base posts and add one, and any other scene leaves it
// as it was. The edits expect the order that channelBasePostsJson() gives.
void channelScene(const std::optional<std::string>& scene, Json& posts) {
  if (!posts.is_array()) return;
  if (scene == "channel-long") {
    QDateTime base = QDateTime::fromString(QStringLiteral("2026-09-10T09:00:00Z"), Qt::ISODate);
    if (!base.isValid()) base = QDateTime::currentDateTimeUtc();
    Json list = Json::array();
    // One note every six hours: the first on 10 September at 15:00 and the last on 25 September at
    // 09:00 UTC, before the earliest base post. That keeps the joined list in date order.
    for (int n = 1; n <= 60; ++n) {
      std::string body = "Заметка №" + std::to_string(n);
      // Every third note gets a longer body, so the feed mixes short and tall posts.
      if (n % 3 == 0)
        body += ". Небольшие исправления: быстрее открываются чаты, аккуратнее работают уведомления и поиск по "
                "сообщениям.";
      const Date created = Date::fromUnixMilliseconds(base.addSecs(n * 6 * 3600).toMSecsSinceEpoch());
      // The remainder makes the comment counts run 1, 2, 3, 0 and repeat, so every fourth note has
      // none.
      list.push_back(Json{{"post_id", "f" + std::to_string(n)},
                          {"channel_id", channelID},
                          {"view_count", 7 * n + 300},
                          {"comment_count", n % 4},
                          {"body", body},
                          {"created_at", MockTime::iso(created)}});
    }
    // The base posts follow the notes and p9 closes the list, dated after p3. With three base
    // posts that makes 64 in all.
    for (const Json& post : posts) list.push_back(post);
    list.push_back(Json{
        {"post_id", "p9"},
        {"channel_id", channelID},
        {"created_at", "2026-09-29T08:00:00Z"},
        {"view_count", 412},
        {"body",
         "Последний пост: так выглядит новый экран звонка. Большое фото, длинная подпись — канал должен открыться "
         "именно здесь, чтобы пост был виден целиком."},
        {"reactions", Json::array({Json{{"emoji", "🔥"}, {"count", 21}}, Json{{"emoji", "👏"}, {"count", 6}}})},
        {"comment_count", 5},
        {"commenters", Json::array({commenter(lead), commenter(commenter2)})},
        {"media", Json::array({Json{{"kind", "image"},
                                    {"id", "mock-tall"},
                                    {"key", ""},
                                    {"iv", ""},
                                    {"mime", "image/jpeg"},
                                    {"byte_size", 900'000},
                                    {"file_name", "call.jpg"},
                                    {"width", 1200},
                                    {"height", 1500}}})},
    });
    // Replaces the caller's list only here, since the loop above still reads the old posts.
    posts = std::move(list);
    return;
  }
  // "channel-comments" needs its own test because isCommentsScene() matches only names that start
  // with "comments".
  if (scene == "channel-comments" || isCommentsScene(scene)) {
    // The size checks keep a shorter list from being indexed past its end. The first post gets
    // five comments, the number commentsPane() gives as its total for p1.
    if (posts.size() > 0) {
      posts[0]["comment_count"] = 5;
      posts[0]["commenters"] = Json::array({commenter(lead), commenter(commenter2), commenter(commenter3)});
    }
    if (posts.size() > 1) posts[1]["comment_count"] = 0;
    if (posts.size() > 2) {
      // Three comments exist although commenting is off; the post added below has commenting off
      // and no count at all.
      posts[2]["comment_count"] = 3;
      posts[2]["comments_enabled"] = false;
      posts[2]["commenters"] = Json::array({commenter(fifthMember)});
    }
    // The poll post also has the id p4, but it is added only for "poll-channel", which never
    // reaches this branch.
    posts.push_back(Json{{"post_id", "p4"},
                         {"channel_id", channelID},
                         {"body", "Технические работы в ночь на субботу, с 02:00 до 03:00."},
                         {"created_at", "2026-09-29T10:00:00Z"},
                         {"view_count", 204},
                         {"comments_enabled", false}});
  }
}

std::optional<MockCommentsPane> commentsPane(const std::optional<std::string>& scene) {
  if (!isCommentsScene(scene)) return std::nullopt;
  MockCommentsPane pane;
  pane.postID = "p1";
  pane.channelID = channelID;
  pane.enabled = true;
  // Six comments follow, one of them deleted, so the total counts the five that remain.
  pane.total = 5;

  const std::string c2Body = "А демонстрация экрана в групповом звонке будет?";
  pane.items.push_back(comment("c1", lead, "Наконец-то! Мы всей командой как раз не помещались в восемь.",
                               "2026-09-27T12:14:00Z", 12, true));
  pane.items.push_back(comment("c2", commenter2, c2Body, "2026-09-27T12:20:00Z", 3, false));
  // A reply carries its own copy of the author and text it answers; c2Body is shared so the quote
  // matches c2 exactly.
  auto c3 = comment("c3", self, "Да, она уже в тестовой сборке — выйдет в следующем обновлении.",
                    "2026-09-27T12:26:00Z", 7, false);
  c3.author_badge = "owner";
  c3.reply_to = "c2";
  c3.reply_to_author = std::string(commenter2.name);
  c3.reply_to_body = c2Body;
  pane.items.push_back(std::move(c3));
  // The deleted comment keeps its id and place in the list but has neither author nor text.
  auto c4 = comment("c4", std::nullopt, std::nullopt, "2026-09-27T12:31:00Z", 0, false);
  c4.deleted = true;
  pane.items.push_back(std::move(c4));
  auto c5 = comment("c5", commenter3, "Согласна, без этого никак.", "2026-09-27T12:34:00Z", 0, false);
  c5.author_badge = "поддержка";
  // Answers the deleted c4: the author's name is still given, while reply_to_body stays unset
  // because c4 has no text.
  c5.reply_to = "c4";
  c5.reply_to_author = std::string(fifthMember.name);
  pane.items.push_back(std::move(c5));
  pane.items.push_back(comment("c6", fifthMember,
                               "Проверил на шестнадцати участниках: видео идёт ровно, приглашения из звонка "
                               "доходят сразу. Отличная работа!",
                               "2026-09-27T12:48:00Z", 1, false));

  // Adds a comment of the user's that could not be sent. The key in `failed` must equal the
  // comment's id, as that ties the error text to it. The total stays at five.
  if (scene == "comments-failed") {
    auto local = comment("local-1", self, "Спасибо, что проверили!", "2026-09-27T12:52:00Z", 0, false);
    local.author_badge = "owner";
    pane.items.push_back(std::move(local));
    pane.failed["local-1"] = "ошибка сервера 403 — Комментарии к этому посту выключены";
  }
  return pane;
}

}  // namespace plimo::MockData
