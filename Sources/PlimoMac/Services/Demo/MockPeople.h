#pragma once

// The fictional people, groups and titles of the demonstration content. Every
// builder takes them from here, so one person has the same user id in a chat
// id, as a message sender, in a roster entry and in the names map.

#include <string>
#include <string_view>

namespace plimo::MockPeople {

struct Person {
  std::string_view id;  // user id, lower case
  std::string_view name;
  std::string_view firstName;

  std::string chat() const { return "peer:" + std::string(id); }
};

// The user's own demo identity.
inline constexpr std::string_view selfID = "me";
inline constexpr std::string_view selfName = "Алексей Воронцов";

// The person of the main demo chat: selected at start, typing, owner of the
// two demo stories; also a team member and the first comment author.
inline constexpr Person lead{"dmitry", "Дмитрий Орлов", "Дмитрий"};
// Prefix of the main chat's message ids (the lead's initial).
inline constexpr std::string_view leadInitial = "d";

// Contacts of the chat list, in the order the stories name them.
inline constexpr Person contactA{"katya", "Катя Морозова", "Катя"};
inline constexpr Person contactB{"sergey", "Сергей Павлов", "Сергей"};
inline constexpr Person contactC{"lena", "Лена Ким", "Лена"};
inline constexpr Person contactD{"maxim", "Максим Белов", "Максим"};
inline constexpr Person contactE{"irina", "Ирина Титова", "Ирина"};

// The parents: the mother has a direct chat, the father writes only in the
// family group.
inline constexpr Person mother{"mama", "Мама", "Мама"};
inline constexpr Person father{"papa", "Папа", "Папа"};
inline constexpr std::string_view motherVoiceBlob = "mock-voice-mama";

// The team group's members besides the user and the lead.
inline constexpr Person admin{"igor", "Игорь Смирнов", "Игорь"};
inline constexpr Person designer{"olga", "Ольга Кравец", "Ольга"};
inline constexpr Person fifthMember{"pavel", "Павел Зуев", "Павел"};
// The suspicious account shows its handle as its name.
inline constexpr Person spammer{"easy_money_24", "easy_money_24", "easy_money_24"};

// The three people asking to join the team group.
inline constexpr Person applicant1{"timur", "Тимур Алиев", "Тимур"};
inline constexpr Person applicant2{"sofia", "Софья Лаптева", "Софья"};
inline constexpr Person applicant3{"gleb", "Глеб Миронов", "Глеб"};

// The two comment authors of the demo channel who appear nowhere else.
inline constexpr Person commenter2{"artem", "Артём Гусев", "Артём"};
inline constexpr Person commenter3{"yulia", "Юлия Фомина", "Юлия"};

// The people of the three message requests; the scam account shows its
// handle as its name.
inline constexpr Person requester1{"nikita", "Никита Егоров", "Никита"};
inline constexpr std::string_view requester1Handle = "nikita_egorov";
inline constexpr Person requester2{"vera", "Вера Новикова", "Вера"};
inline constexpr std::string_view requester2Handle = "vera_novikova";
inline constexpr Person scammer{"crypto_prize_bot", "crypto_prize_bot", "crypto_prize_bot"};

// Groups and the channel.
inline constexpr std::string_view teamGroupID = "team";
inline constexpr std::string_view teamChat = "group:team";
inline constexpr std::string_view teamTitle = "Команда Plimo";
inline constexpr std::string_view designChat = "group:design";
inline constexpr std::string_view familyChat = "group:family";
inline constexpr std::string_view channelID = "news";
inline constexpr std::string_view channelChat = "channel:news";
inline constexpr std::string_view channelTitle = "Plimo Новости";
inline constexpr std::string_view channelDescription = "Обновления мессенджера Plimo: релизы, новые функции и планы.";
// The release headline: the channel's latest post, its chat row and the start
// of post "p3".
inline constexpr std::string_view releaseHeadline = "Вышел Plimo 1.3 для Mac";

}  // namespace plimo::MockPeople
