/*
 * Builds the fixed world the inspector is shown in: one group with members, requests, reports and
 * messages, plus two playlists. The pieces refer to each other by plain ids, "team" for the
 * directory and "group:team" for the thread, so an id changed in one place must change in the
 * others. Message times count back from one fixed moment, and the written dates are chosen around
 * it, so ages come out the same on each run only while ScreenshotAppClock is alive.
 */
#include "InspectorWorld.h"

#include "PlimoMac/Platform/AppClock.h"
#include "PlimoMac/Services/Demo/MockBuild.h"
#include "PlimoMac/Services/Demo/MockData.h"
#include "PlimoMac/Services/Music/MusicLibrary.h"
#include "ViewState.h"

#include <QFile>

namespace plimo::test {

namespace {

// 16:00 in Moscow, the zone set below. Moving this moment shifts the messages with it but not the
// dates written as text in requests and reports.
const QDateTime kInspectorNow(QDate(2026, 9, 29), QTime(13, 0), Qt::UTC);

// Stores the picture at the path the loader gives for this media. If the file cannot be opened,
// the sample simply goes on without it.
void writeInspectorPhoto(AppState& state, const MediaRef& media, int variant) {
  QFile file(state.mediaLoader().cacheURL(media));
  if (!file.open(QIODevice::WriteOnly)) return;
  const Bytes png = MockData::photoPNG(variant);
  file.write(reinterpret_cast<const char*>(png.data()), static_cast<qsizetype>(png.size()));
}

GroupMemberDTO inspectorMember(const std::string& id, const std::string& name, const std::string& role,
                               bool online = false) {
  GroupMemberDTO m;
  m.user_id = id;
  m.display_name = name;
  m.role = role;
  m.is_online = online;
  return m;
}

}  // namespace

ScreenshotAppClock::ScreenshotAppClock() : clock_(kInspectorNow) {
  // The application is handed a pointer to a member, so this object must outlive its use; the
  // destructor takes the pointer back before clock_ goes.
  setAppClock(&clock_);
  setAppTimeZone(QTimeZone("Europe/Moscow"));
}
ScreenshotAppClock::~ScreenshotAppClock() {
  setAppClock(nullptr);
  setAppTimeZone(QTimeZone());
}

ChatMessage inspectorMessage(const std::string& id, const std::string& thread, MessageKind kind,
                             const std::string& body, double minutesAgo, const std::string& sender) {
  // Fractions of a minute work too; 90 minutes ago is 11:30 UTC.
  const Date at = Date::sinceUnixEpoch(static_cast<double>(kInspectorNow.toSecsSinceEpoch()) - minutesAgo * 60);
  return mock::message(id, thread, sender, kind, body, at, DeliveryState::read);
}

void fillInspectorSample(ViewState& view) {
  // The general sample goes in first, so that the group's own data is set over it.
  view.fillSample();
  AppState& s = view.state();
  s.chats()->setTypingThreads({});
  s.directory()->setGroupDetails(
      {{"team", GroupDetailsDTO{.group_id = "team", .name = "Команда Plimo", .role = "owner", .is_public = true}}});
  // No display name here, nor in the known names below, so only the id is left to show.
  GroupMemberDTO noName;
  noName.user_id = "u-quiet";
  noName.role = "member";
  // "Admin" and "admin" are both present to cover differing case, and the tags in Дора's name show
  // whether names are treated as markup.
  s.directory()->setGroupMembers(
      {{"team",
        {inspectorMember("me", "Алиса Смирнова", "owner"), inspectorMember("anna", "Анна Петрова", "admin", true),
         inspectorMember("boris", "Борис", "member"), inspectorMember("dora", "Дора <b>Ли</b>", "member"),
         inspectorMember("egor", "Егор", "Admin", true), noName}}});
  s.names()->setKnownNames({{"anna", "Анна Петрова"}, {"boris", "Борис"}, {"dora", "Дора <b>Ли</b>"}});
  // Three degrees of completeness: a name with a mixed-case id, a handle with fractional seconds
  // in its time, and a bare id whose time cannot be parsed.
  s.directory()->setJoinRequests(
      {{"team",
        {JoinRequestDTO{.user_id = "U-Vera",
                        .display_name = "Вера Соколова",
                        .message = "Хочу помогать с переводом",
                        .created_at = "2026-09-29T12:40:00Z"},
         JoinRequestDTO{
             .user_id = "gleb", .handle = "gleb_dev", .message = "", .created_at = "2026-09-29T10:00:00.250Z"},
         JoinRequestDTO{.user_id = "nobody", .message = "<a href=\"x\">ссылка</a>", .created_at = "не время"}}}});
  // The first report points at message "m-spam", added below. The second comes from someone who is
  // not a member and names "Boris" where the member id is "boris".
  s.directory()->setGroupReports({{"team",
                                   {GroupReportDTO{.id = "r1",
                                                   .reporter_id = "anna",
                                                   .target_user_id = "dora",
                                                   .message_key = "m-spam",
                                                   .reason = "spam",
                                                   .comment = "Реклама",
                                                   .created_at = "2026-09-29T12:30:00Z",
                                                   .status = "open"},
                                    GroupReportDTO{.id = "r2",
                                                   .reporter_id = "ghost",
                                                   .target_user_id = "Boris",
                                                   .reason = "abuse",
                                                   .comment = "<i>Грубит</i> в личке",
                                                   .created_at = "2026-09-28T09:00:00Z",
                                                   .status = "open"}}}});

  std::vector<ChatMessage> messages;
  // Pictures of December last year, March and September (this month).
  const std::vector<std::pair<std::string, double>> pictures{
      {"p-dec", 60.0 * 24 * 290}, {"p-mar1", 60.0 * 24 * 190}, {"p-mar2", 60.0 * 24 * 189}, {"p-sep1", 60.0 * 24 * 3},
      {"p-sep2", 60.0 * 24 * 2},  {"p-sep3", 60.0 * 24 * 2},   {"p-sep4", 300},           {"p-sep5", 200}};
  int variant = 0;
  // Counting back 290 days gives 13 December, 190 gives 23 March. p-sep2 and p-sep3 share one
  // instant, so time alone does not order them.
  for (const auto& [id, ago] : pictures) {
    ChatMessage picture = inspectorMessage(id, "group:team", MessageKind::image, "", ago);
    picture.media = mock::media("blob-" + id, "image/png");
    // The media must be set by now, as it is dereferenced here. The eight pictures cycle through
    // variants 0, 1, 2, so neighbours differ.
    writeInspectorPhoto(s, *picture.media, variant++ % 3);
    messages.push_back(picture);
  }
  // 40 days back is 20 August, a month without pictures; 1572864 bytes are exactly 1.5 MiB.
  ChatMessage spec = inspectorMessage("f-spec", "group:team", MessageKind::file, "", 60.0 * 24 * 40);
  spec.media = mock::media("blob-spec", "application/pdf", 1572864);
  spec.media->fileName = "Отчёт за квартал.pdf";
  messages.push_back(spec);
  ChatMessage notes = inspectorMessage("f-notes", "group:team", MessageKind::file, "", 60.0 * 24);
  notes.media = mock::media("blob-notes", "text/plain", 2048);
  notes.media->fileName = "заметки.txt";
  messages.push_back(notes);
  ChatMessage voice = inspectorMessage("v-1", "group:team", MessageKind::voice, "", 90, "boris");
  voice.media = mock::media("blob-voice", "audio/ogg");
  // 1:05, a length whose seconds need a leading zero; the track below lasts exactly one hour.
  voice.media->durationMs = 65000;
  messages.push_back(voice);
  ChatMessage track = inspectorMessage("a-1", "group:team", MessageKind::audioTrack, "", 45);
  track.media = mock::media("blob-track", "audio/mpeg");
  track.media->fileName = "Утренний эфир.mp3";
  track.media->durationMs = 3600000;
  messages.push_back(track);
  // The id and sender must match report r1, which names this message and "dora".
  messages.push_back(inspectorMessage("m-spam", "group:team", MessageKind::text, "Купите наши курсы!", 40, "dora"));
  messages.push_back(inspectorMessage("m-last", "group:team", MessageKind::text, "Релиз в пятницу", 20, "anna"));
  // The list is grouped by kind, not sorted by time: the 40-day-old file follows a picture from
  // 200 minutes ago.
  s.messageState()->setMessages(ThreadID("group:team"), messages);

  Playlist morning;
  morning.id = PlaylistID("pl-1");
  morning.title = "Для работы";
  morning.trackCount = 21;
  // 83 minutes, or 1 h 23 min; the second playlist sets neither count nor length.
  morning.totalDurationMs = 4980000;
  Playlist empty;
  empty.id = PlaylistID("pl-2");
  empty.title = "Новый";
  // As the library lists them once it has synced.
  MusicLibrary::shared().setPlaylists({morning, empty});

  // Selected last, when the group's data is already in place.
  s.navigation()->setSelectedThreadID(ThreadID("group:team"));
}

}  // namespace plimo::test
