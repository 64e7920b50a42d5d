// The demo chat list, message requests, the messages of every demo chat, the
// photo albums, the voice waveform, the linked devices and the long feed of
// the performance mode.

#include "PlimoMac/Services/Demo/MockBuild.h"
#include "PlimoMac/Services/Demo/MockData.h"

#include <algorithm>
#include <cmath>

namespace plimo::MockData {

namespace {

using namespace MockPeople;
using mock::media;
using mock::message;
using mock::own;

constexpr auto text = MessageKind::text;
constexpr auto image = MessageKind::image;

// The last two flags are online, then muted; both are plain bools, so swapped arguments still
// compile.
ChatThread row(std::string id, ThreadKind kind, std::string_view title, std::string_view preview, Date activity,
               std::int64_t unread, bool online, bool muted) {
  ChatThread t;
  t.id = ThreadID(std::move(id));
  t.kind = kind;
  t.title = title;
  t.lastMessagePreview = std::string(preview);
  t.lastActivity = activity;
  t.unreadCount = unread;
  t.isOnline = online;
  t.isMuted = muted;
  return t;
}

// Calls `sample` with 0 to count - 1. The parameter is a plain function pointer, so a lambda
// passed here cannot capture anything. The count must not be negative, since it goes to reserve().
std::vector<double> samples(int count, double (*sample)(int)) {
  std::vector<double> out;
  out.reserve(count);
  for (int i = 0; i < count; ++i) out.push_back(sample(i));
  return out;
}

// The long remark of the performance feed (about 170 characters).
constexpr std::string_view perfRemark =
    "В новой версии заметно быстрее открываются длинные чаты, а прокрутка осталась плавной даже с альбомами, "
    "голосовыми и стикерами — проверяю на полутора тысячах сообщений.";

// The messages are appended in time order, from yesterday 18:52 to today 14:31, and returned
// without sorting, so a new one has to be inserted at its place in time.
std::vector<ChatMessage> mainChatMessages(const MockTime& time) {
  const std::string chat = mock::mainChat();
  // Prefix of most ids in this chat; the reply further down finds its target by building the same
  // id again.
  const std::string p(leadInitial);
  std::vector<ChatMessage> out;

  auto photo = own(p + "-photo", chat, image, "", time.daysBefore(1, 18, 52), DeliveryState::read);
  photo.media = media("mock-photo", "image/png");
  photo.media->width = 1200;
  photo.media->height = 800;
  photo.reactionByUser = {{std::string(lead.id), "❤️"}};
  photo.clientMessageID = "c-photo";
  out.push_back(std::move(photo));

  const std::string brief = "Plimo — бриф.pdf";
  auto file = message(p + "-file", chat, lead.id, MessageKind::file, brief, time.at(13, 58), DeliveryState::sent);
  file.media = media("mock-file", "application/pdf", 2'516'582);
  file.media->fileName = brief;
  out.push_back(std::move(file));

  auto voice = message(p + "-voice", chat, lead.id, MessageKind::voice, "", time.at(14, 1), DeliveryState::sent);
  voice.media = media("mock-voice", "audio/mp4");
  // 42'000 ms is the 0:42 that the reply's preview text spells out below; change both together.
  voice.media->durationMs = 42'000;
  voice.media->waveform = waveform();
  out.push_back(std::move(voice));

  auto reply = own(p + "-reply", chat, text, "Послушал — согласен, боковую панель делаем полупрозрачной",
                   time.at(14, 10), DeliveryState::read);
  // Keyed by user, so each user holds one reaction: here two 👍 and one 🔥. The key "me" stands for
  // the user's own reaction.
  reply.reactionByUser = {{std::string(lead.id), "👍"}, {"me", "👍"}, {"x", "🔥"}};
  reply.clientMessageID = "c-reply";
  // Must equal the id given to the voice message above.
  reply.replyToID = p + "-voice";
  // Written out by hand, not derived from the voice message.
  reply.replyPreview = "Голосовое сообщение · 0:42";
  reply.edited = true;
  out.push_back(std::move(reply));

  out.push_back(own(p + "-2", chat, text, "Отправлю вечером, после созвона", time.at(14, 12), DeliveryState::read));
  // The last two messages show the states before delivery, one still sending and one failed. Their
  // ids start with "local-" rather than the chat's prefix.
  out.push_back(own("local-a-3", chat, text, "И ссылку на прототип", time.at(14, 30), DeliveryState::sending));
  out.push_back(own("local-a-4", chat, text, "Макеты_v3.zip", time.at(14, 31), DeliveryState::failed));
  return out;
}

std::vector<ChatMessage> teamMessages(const MockTime& time) {
  const std::string chat(teamChat);
  std::vector<ChatMessage> out;
  out.push_back(message("t-0", chat, designer.id, text,
                        "История подтянулась из облачной копии на обоих маках — за пару секунд", time.at(13, 50),
                        DeliveryState::sent));
  // pollMessages() uses the id t-1 in the same chat for a different text, so the two lists would
  // clash if joined.
  out.push_back(message("t-1", chat, admin.id, text,
                        "Всем привет! Вышла сборка 0.13.5 — теперь Mac подключается как отдельное устройство",
                        time.at(14, 1), DeliveryState::sent));
  // teamReports() names this id as the message of its first report, so renaming it breaks that
  // link.
  out.push_back(message("t-spam", chat, spammer.id, text,
                        "Зарабатывай от 200 000 ₽ в неделю! Пиши в личку, ссылка в профиле", time.at(14, 5),
                        DeliveryState::sent));
  out.push_back(own("t-2", chat, text, "Это что ещё такое", time.at(14, 6), DeliveryState::read));
  auto ok = message("t-ok", chat, admin.id, text, "Ок", time.at(14, 7), DeliveryState::sent);
  ok.reactionByUser = {{"me", "🔥"}};
  out.push_back(std::move(ok));
  return out;
}

}  // namespace

std::vector<ChatThread> threads(const MockTime& time) {
  using K = ThreadKind;
  // Rows are listed newest first by hand and nothing here sorts them. Previews and times are also
  // fixed apart from messages(), so a changed last message needs its row changed as well. The rows
  // of contactC and contactE have no case there and open empty.
  return {
      row(lead.chat(), K::peer, lead.name, "печатает…", time.at(14, 32), 0, true, false),
      row(std::string(teamChat), K::group, teamTitle, std::string(admin.firstName) + ": сборка 0.13.5 уже на бета-тесте",
          time.at(14, 20), 12, false, false),
      row(mother.chat(), K::peer, mother.name, "🎙 Голосовое сообщение · 0:31", time.at(13, 5), 1, true, false),
      row(contactA.chat(), K::peer, contactA.name, "🖼 Фото", time.at(12, 47), 2, false, false),
      row(std::string(designChat), K::group, "Дизайн-ревью", std::string(designer.firstName) + ": закинула новые экраны",
          time.at(11, 30), 48, false, true),
      row(contactB.chat(), K::peer, contactB.name, "Договор отправил, посмотри", time.at(10, 2), 0, false, false),
      row(contactC.chat(), K::peer, contactC.name, "До завтра!", time.daysAgo(1), 0, true, false),
      row(std::string(familyChat), K::group, "Семья", "Фото", time.daysAgo(1), 0, false, true),
      row(contactD.chat(), K::peer, contactD.name, "Ок, созвонимся", time.daysAgo(3), 0, false, false),
      row(contactE.chat(), K::peer, contactE.name, "Спасибо!", time.daysAgo(3), 0, false, false),
  };
}

std::vector<ChatThread> requestThreads(const MockTime& time) {
  using K = ThreadKind;
  // messages() builds the request chats from these rows: the preview becomes the last message's
  // text and the activity its time. It also gives the row at index 0 one extra message, which is
  // why that row counts 2 unread and the others 1. Reordering the rows would move the extra
  // message to another person.
  return {
      row(requester1.chat(), K::peer, requester1.name, "Могу подъехать сегодня вечером", time.ago(600), 2, false, false),
      row(requester2.chat(), K::peer, requester2.name,
          "Здравствуйте! Нашла вас в общем чате дизайнеров — можно спросить про ваш проект?", time.ago(5'400), 1, false,
          false),
      row(scammer.chat(), K::peer, scammer.name,
          "Поздравляем! Вы выиграли 0,5 BTC. Перейдите по ссылке, чтобы забрать приз", time.ago(86'400), 1, false,
          false),
  };
}

std::vector<RosterEntryDTO> requests() {
  const auto entry = [](const Person& p, std::string_view handle) {
    return Json{{"peer_user_id", p.id}, {"display_name", p.name}, {"handle", handle}};
  };
  // The three contacts go through the decoder as one roster, so one bad entry empties the whole
  // result. The scammer has no handle constant here, and its name fills that field.
  const Json reply{{"contacts", Json::array({entry(requester1, requester1Handle), entry(requester2, requester2Handle),
                                             entry(scammer, scammer.name)})}};
  const auto roster = mock::decode<RosterDTO>(reply);
  return roster ? roster->contacts : std::vector<RosterEntryDTO>{};
}

// Request chats are tried first by comparing thread ids, then the known chats one by one. The
// request rows are rebuilt with the given time on each call, so messages and rows agree when both
// get the same MockTime.
std::vector<ChatMessage> messages(const ThreadID& thread, const MockTime& time, bool perf) {
  const std::string& id = thread.rawValue();
  const auto requestRows = requestThreads(time);
  for (std::size_t i = 0; i < requestRows.size(); ++i) {
    const ChatThread& chat = requestRows[i];
    if (chat.id != thread) continue;
    // Cuts the five characters of "peer:" off the thread id to get the sender's user id. This
    // relies on the ids that Person::chat() gives having that prefix; it runs only after a request
    // row has matched.
    const std::string userID = id.substr(std::string_view("peer:").size());
    std::vector<ChatMessage> out;
    // Only the first request has an earlier message before the one its row previews.
    if (i == 0) {
      out.push_back(message("r-m1", id, userID, text, "Здравствуйте! Велосипед из объявления ещё продаётся?",
                            time.at(15, 2), DeliveryState::sent));
    }
    // Text and time come from the row itself, so the request list and the opened chat show the
    // same last message.
    out.push_back(message("r-" + userID, id, userID, text, chat.lastMessagePreview.value_or(""), chat.lastActivity,
                          DeliveryState::sent));
    return out;
  }

  if (id == teamChat) return teamMessages(time);
  if (id == mother.chat()) {
    auto voice = message("mama-voice", id, mother.id, MessageKind::voice, "", time.at(13, 5), DeliveryState::sent);
    // perfFeed() uses the same blob, also with a length of 18 seconds.
    voice.media = media(motherVoiceBlob, "audio/mp4");
    voice.media->durationMs = 18'000;
    return {voice};
  }
  if (id == contactA.chat())
    return {message("katya-photo", id, contactA.id, image, "", time.at(12, 47), DeliveryState::sent)};
  if (id == familyChat)
    return {message("family-photo", id, father.id, image, "", time.daysBefore(1, 19, 0), DeliveryState::sent)};
  if (id == contactB.chat())
    return {own("sergey-contract", id, text, "Договор отправил, посмотри", time.at(10, 2), DeliveryState::read)};
  if (id == contactD.chat()) {
    // 259'200 seconds are three days, so the message falls at 09:00 three days back, in line with
    // the row's daysAgo(3).
    return {own("maxim-call", id, text, "Ок, созвонимся", time.at(9, 0).addingTimeInterval(-259'200),
                DeliveryState::delivered)};
  }
  if (id == designChat) {
    return {message("design-last", id, designer.id, text, "закинула новые экраны", time.at(11, 30),
                    DeliveryState::sent)};
  }
  if (id == mock::mainChat()) return perf ? perfFeed(1500, time) : mainChatMessages(time);
  // Also the result for demo chats that have a row but no case above.
  return {};
}

std::vector<ChatMessage> albumMessages(const MockTime& time) {
  const std::string chat = mock::mainChat();
  std::vector<ChatMessage> out;
  // Photos 0 and 1 form album-a from the lead, 25 minutes ago; 2 to 4 form album-b from the user,
  // 15 minutes ago; 5 to 9 form album-c from the lead, 5 minutes ago. The three conditions repeat
  // the same bounds, so moving a bound means changing all of them. Photos of one album share their
  // time exactly.
  for (int n = 0; n < 10; ++n) {
    const char* album = n < 2 ? "album-a" : n < 5 ? "album-b" : "album-c";
    const bool mine = n >= 2 && n < 5;
    const double ago = n < 2 ? 1'500 : n < 5 ? 900 : 300;
    // An empty sender makes message() mark the photo as the user's own.
    auto m = message("al-" + std::to_string(n), chat, mine ? std::string_view() : lead.id, image, "", time.ago(ago),
                     DeliveryState::read);
    m.media = media("mock-album-" + std::to_string(n), "image/png");
    m.media->width = 600;
    m.media->height = 400;
    m.albumID = album;
    out.push_back(std::move(m));
  }
  // These edits go by position and need at least three photos. Index 2 is the first photo of
  // album-b, and it carries the caption for that album.
  out[1].reactionByUser = {{"me", "🔥"}};
  out[2].body = "Вот три варианта обложки — какой берём?";
  out[2].reactionByUser = {{std::string(lead.id), "❤️"}, {"me", "❤️"}};
  return out;
}

std::vector<double> waveform() {
  // The product of sine and cosine stays within 0 to 1 after abs, so each sample lies between 0.25
  // and 0.95. Sample 0 is exactly 0.25, since sin(0) is 0.
  return samples(48, [](int i) { return std::abs(std::sin(0.55 * i) * std::cos(0.21 * i)) * 0.7 + 0.25; });
}

// The devices differ in which dates they carry: the first Mac has only linked_at, the phone only
// last_active_at, the last two both. Mac mini was linked 90 days ago and seen a day ago; MacBook
// Air was linked 40 days ago and seen 3 days ago. All four decode as one list, so one failure
// returns none.
std::vector<DeviceListDTO::Device> devices(const MockTime& time) {
  const auto device = [](std::string_view id, std::string_view kind, std::string_view label) {
    return Json{{"id", id}, {"is_companion", false}, {"kind", kind}, {"label", label}};
  };
  Json mac = device("mock-mac", "mac", "MacBook Pro");
  mac["linked_at"] = time.isoAgo(0);
  Json phone = device("mock-phone", "phone", "iPhone 15 Pro");
  phone["last_active_at"] = time.isoAgo(0);
  Json mini = device("mock-mini", "mac", "Mac mini");
  mini["linked_at"] = time.isoAgo(7'776'000);
  mini["last_active_at"] = time.isoAgo(86'400);
  Json air = device("mock-air", "mac", "MacBook Air");
  air["linked_at"] = time.isoAgo(3'456'000);
  air["last_active_at"] = time.isoAgo(259'200);
  const auto list = mock::decode<DeviceListDTO>(Json{{"devices", Json::array({mac, phone, mini, air})}});
  return list ? list->devices : std::vector<DeviceListDTO::Device>{};
}

// Everything about message i follows from remainders of i, so the same count and time give the
// same feed. Voice and photo rows are chosen first; the other rows get text, and only those can
// have reactions or a reply.
std::vector<ChatMessage> perfFeed(int count, const MockTime& time) {
  // Has to come before reserve(), which would take a negative count as a huge size.
  if (count <= 0) return {};
  const std::string chat = mock::mainChat();

  // Photo and voice references are built once and copied into each row that needs them.
  MediaRef photo = media("mock-photo", "image/png");
  photo.width = 1200;
  photo.height = 800;
  MediaRef voice = media(motherVoiceBlob, "audio/mp4");
  voice.durationMs = 18'000;
  voice.waveform = samples(48, [](int i) { return std::abs(std::sin(0.7 * i)) * 0.8 + 0.2; });

  // For 1500 messages the feed starts 360'000 seconds back, which is 100 hours.
  const Date start = time.ago(count * 240.0);
  std::vector<ChatMessage> out;
  out.reserve(count);
  for (int i = 0; i < count; ++i) {
    const std::string number = std::to_string(i);
    auto m = message("perf-" + number, chat, i % 3 == 0 ? std::string_view() : lead.id, text, "",
                     start.addingTimeInterval(i * 240.0), DeliveryState::read);
    // In each run of 14 messages, positions 4 and 11 are voice, 1 and 2 an album pair, 8 a single
    // photo, and the other nine are text. The positions do not overlap, so the order of these
    // branches does not matter.
    if (i % 7 == 4) {
      m.kind = MessageKind::voice;
      m.media = voice;
    } else if (i % 14 == 1 || i % 14 == 2) {
      m.kind = image;
      m.media = photo;
      // Integer division gives both photos of a run one album id: messages 15 and 16 get
      // perf-album-1.
      m.albumID = "perf-album-" + std::to_string(i / 14);
    } else if (i % 14 == 8) {
      m.kind = image;
      m.media = photo;
    } else {
      m.clientMessageID = "perf-c-" + number;
      // Here the first match wins, so the order of the tests decides. Message 5 becomes sticker 5
      // of pack 1, message 28 sticker 4 of pack 0.
      if (i % 23 == 5) {
        m.body = stickerBody(i % 2, i % 6);
      } else if (i % 29 == 3) {
        // The remainder keeps the number within 0 to 15, the range packEmoji() accepts.
        m.body = "Сообщение " + packEmoji(i % 16) + " номер " + number + " 🙂";
      } else if (i % 31 == 6) {
        // Texts made of emoji alone, in three forms: message 6 takes the first, message 37 the
        // second.
        const std::string choices[] = {"🔥", "👍" + packEmoji(2), "😀😃😄"};
        m.body = choices[i % 3];
      } else if (i % 5 != 0) {
        m.body = "Сообщение номер " + number;
      } else {
        // Multiples of 5 that no earlier test took get the long remark, so row heights vary;
        // message 10 is one.
        m.body = perfRemark;
      }
      if (i % 9 == 0) m.reactionByUser = {{std::string(lead.id), "👍"}, {"me", "🔥"}};
      if (i % 11 == 0) {
        // The max keeps the target from going below message 0. Message 33, for example, replies to
        // perf-30, and the preview is made from that number alone, whatever kind of row the target
        // is.
        const std::string target = std::to_string(std::max(i - 3, 0));
        m.replyToID = "perf-" + target;
        m.replyPreview = "Сообщение номер " + target;
      }
    }
    out.push_back(std::move(m));
  }
  return out;
}

}  // namespace plimo::MockData
