/*
 * Turns the store's notice into the icon, texts, tone and button title of the card. Nothing is
 * cached in the logic object: each read works the texts out again from the current notice, and the
 * followed noticeChanged signal drives the refresh. Closing goes back to the store state, so the
 * card disappears when the notice itself changes.
 */
#include "PlimoMac/Views/Sidebar/StoreNoticeCard.h"

namespace plimo {

std::optional<StoreNoticeTexts> storeNoticeTexts(StoreState::Notice notice) {
  switch (notice) {
    case StoreState::Notice::none:
      return std::nullopt;
    case StoreState::Notice::replaced:
      return StoreNoticeTexts{
          QStringLiteral("exclamationmark.triangle"), QStringLiteral("База чатов на этом компьютере была повреждена"),
          QStringLiteral("Повреждённый файл сохранён для службы поддержки, вместо него создана новая база. "
                         "История чатов загружается заново из резервной копии телефона и с сервера."),
          QStringLiteral("accent"), QStringLiteral("Понятно")};
    case StoreState::Notice::unavailable:
      return StoreNoticeTexts{
          QStringLiteral("exclamationmark.triangle"), QStringLiteral("Чаты не сохраняются на этом компьютере"),
          QStringLiteral("Не удаётся открыть базу чатов, поэтому новые сообщения видны, но не сохраняются. "
                         "Повторяем попытку каждые 30 секунд."),
          QStringLiteral("warning"), QString()};
    case StoreState::Notice::writesFailing:
      return StoreNoticeTexts{
          QStringLiteral("exclamationmark.triangle"), QStringLiteral("Не удаётся сохранить чаты на этом компьютере"),
          QStringLiteral("Запись в базу чатов не проходит: возможно, на диске нет места. Сообщения не потеряны — "
                         "они сохранятся, как только запись пройдёт. Повторяем попытку."),
          QStringLiteral("warning"), QString()};
  }
  // Reached only by a value outside the cases above, which then counts as no notice. With no
  // default label, the compiler can warn when a new notice has no case.
  return std::nullopt;
}

void StoreNoticeCardLogic::watch(AppState& state) { follow(state.storeState(), &StoreState::noticeChanged); }

std::optional<StoreNoticeTexts> StoreNoticeCardLogic::texts() const {
  // Without a state there are no texts, which makes shown() false.
  return state_ ? storeNoticeTexts(state_->storeState()->notice()) : std::nullopt;
}

void StoreNoticeCardLogic::close() {
  if (state_) state_->storeState()->dismissNotice();
}

}  // namespace plimo
