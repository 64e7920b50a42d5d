// The environment of demonstration mode and the composer drafts of the
// scenes.

#include "PlimoMac/Services/Demo/MockData.h"

#include <QtGlobal>

namespace plimo::MockData {

namespace {

// Keeps an unset variable (nullopt) apart from one set to an empty value (empty string).
std::optional<std::string> variable(const char* name) {
  if (!qEnvironmentVariableIsSet(name)) return std::nullopt;
  return qEnvironmentVariable(name).toStdString();
}

// One remark about the new version, repeated in every paragraph of the long
// draft.
constexpr std::string_view longRemark =
    "Посмотрел новую версию: боковая панель стала заметно легче, но разделители в тёмной теме почти не видны. "
    "Прокрутка и редактирование длинного текста в поле ввода работают хорошо, а вот альбомы с телефона всё ещё "
    "приходят отдельными сообщениями.";

}  // namespace

// Read on the first call and then fixed for the life of the process, unlike sceneDraft() without
// arguments, which reads the variable each time.
const std::optional<std::string>& scene() {
  static const std::optional<std::string> value = variable("PLIMO_SCENE");
  return value;
}

// Only presence counts, here and in perfModeRequested(): PLIMO_MOCK=0 turns the mode on too.
bool mockModeRequested() { return qEnvironmentVariableIsSet("PLIMO_MOCK"); }
bool perfModeRequested() { return qEnvironmentVariableIsSet("PLIMO_PERF"); }

// No scene, or a name not listed here, gives an empty draft.
std::string sceneDraft(const std::optional<std::string>& scene) {
  if (!scene) return {};
  if (*scene == "composer-short")
    return "Привет! Посмотрела макеты.\nПо боковой панели всё ок,\nа вот шапку чата я бы ещё обсудила";
  if (*scene == "sticker-panel") return "Смотри, какая погода " + packEmoji(0) + packEmoji(5) + " едем?";
  if (*scene == "composer-long") {
    std::string draft;
    for (int n = 1; n <= 5; ++n) {
      // The blank line goes before paragraphs 2 to 5, so the draft doesn't end in one.
      if (n > 1) draft += "\n\n";
      draft += std::to_string(n) + ". " + std::string(longRemark);
    }
    return draft;
  }
  return {};
}

std::string sceneDraft() { return sceneDraft(variable("PLIMO_SCENE")); }

}  // namespace plimo::MockData
