/*
 * Holds the form of a new poll, checks it and sends it to the server. The poll store's composer
 * target drives the sheet: when it changes, targetChanged() starts a fresh form, and taking it
 * down closes the sheet. Edits go into the form and are announced to the view, with the option
 * rows rebuilt when they are affected. create() has PollForm::check() turn the form into a request
 * body, sends it in a coroutine, and on success stores the poll, calls the target's callback and
 * takes the target down. The target's id tells a late answer whether its sheet is still the
 * current one.
 */
#include "PlimoMac/Views/Polls/PollComposer.h"

#include "PlimoMac/Platform/AppClock.h"
#include "PlimoMac/State/AppState.h"
#include "PlimoMac/State/MessageTexts.h"
#include "PlimoModels/UnicodeText.h"
#include "PlimoTransport/APIClient.h"

#include <algorithm>

namespace plimo {

namespace {

std::string trimAll(const std::string& text) { return trimmed(text, TrimSet::whitespacesAndNewlines); }

QString draftKey(const QUuid& id) { return id.toString(QUuid::WithoutBraces); }

}  // namespace

// The form stores a position in this list, so the order matters: 2 is one day, which sample()
// relies on. check() clamps to 0...4 with a fixed bound, so a sixth entry needs that bound raised
// too.
const std::vector<PollForm::CloseChoice>& PollForm::closeChoices() {
  static const std::vector<CloseChoice> choices{
      {"Не закрывать", std::nullopt}, {"1 час", 3600}, {"1 день", 86400}, {"2 дня", 172800}, {"1 неделя", 604800}};
  return choices;
}

// Counts grapheme clusters, not bytes, so a cut never splits a letter or an emoji: "привет"
// limited to 3 gives "при", which is 6 bytes.
std::string PollForm::limited(const std::string& text, std::size_t limit) {
  const auto clusters = graphemes(text);
  if (clusters.size() <= limit) return text;
  std::string out;
  for (std::size_t i = 0; i < limit; ++i) out += clusters[i];
  return out;
}

// Returns either a body or the message of the first rule broken. Blank options are dropped rather
// than refused, as long as two others remain.
PollForm::Checked PollForm::check(const std::string& kind, const std::string& contextID, const QDateTime& now) const {
  std::vector<const Draft*> kept;
  for (const Draft& d : options)
    if (!trimAll(d.text).empty()) kept.push_back(&d);
  const std::string q = trimAll(question);
  if (q.empty() || kept.size() < 2) return {std::nullopt, QStringLiteral("Введите вопрос и минимум два варианта")};

  // The index counts the kept options, not the drafts: with "Go", a blank and "Rust" marked, it is
  // 1, not 2. A mark on a blank or removed draft finds nothing and counts as no mark.
  std::optional<std::int64_t> correctAt;
  for (std::size_t i = 0; i < kept.size(); ++i)
    if (correct && kept[i]->id == *correct) correctAt = static_cast<std::int64_t>(i);
  if (quiz && !correctAt) return {std::nullopt, QStringLiteral("Отметьте правильный ответ")};

  PollCreateBody body;
  body.question = q;
  body.mode = multiple ? "multiple" : "single";
  for (const Draft* d : kept) body.options.push_back(trimAll(d->text));
  body.context_kind = kind;
  body.context_id = contextID;
  body.anonymous = anonymous;
  // The mark and the explanation may be left over from a quiz since switched off, so they are sent
  // only for a quiz.
  if (quiz) {
    body.correct_option = correctAt;
    if (const std::string e = trimAll(explanation); !e.empty()) body.explanation = e;
  }
  const auto& choice = closeChoices().at(static_cast<std::size_t>(std::clamp(close, 0, 4)));
  if (choice.seconds) {
    // The Z in the format is literal text, so the time must be converted to UTC first: 12:00 at
    // UTC+3 with one hour chosen gives 10:00:00Z.
    body.closes_at =
        now.toUTC().addSecs(*choice.seconds).toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'")).toStdString();
  }
  return {std::move(body), {}};
}

PollForm PollForm::sample() {
  PollForm form;
  form.question = "Какой язык выбрать для нового сервиса?";
  form.options = {Draft{QUuid::createUuid(), "Go"}, Draft{QUuid::createUuid(), "Rust"},
                  Draft{QUuid::createUuid(), "Swift"}};
  form.correct = form.options[1].id;
  form.quiz = true;
  form.close = 2;
  form.explanation = "Rust даёт безопасную работу с памятью без сборщика мусора.";
  return form;
}

PollComposerLogic::PollComposerLogic(QObject* parent, PollStore* store, Clock* clock)
    : StateView(parent),
      store_(store ? store : &PollStore::shared()),
      clock_(clock),
      options_({"id", "value", "placeholder", "correct"}) {
  connect(store_, &PollStore::composerChanged, this, &PollComposerLogic::targetChanged);
  // The signal reports only later changes; this call picks up a target that was set before this
  // object existed.
  targetChanged();
}

std::shared_ptr<APIClient> PollComposerLogic::api() const {
  if (client_) return client_;
  return state_ ? state_->api() : nullptr;
}

void PollComposerLogic::refresh() {
  // The constructor handles a target before any state is known, so the demonstration form is
  // filled in here once there is one.
  if (target_ && state_ && state_->scene() == "poll-create") {
    form_ = PollForm::sample();
    formEdited();
  }
}

void PollComposerLogic::targetChanged() {
  const auto& next = store_->composer();
  const bool same = next && target_ && next->id == target_->id;
  // A repeated announcement of the same target must not wipe what the user has typed.
  if (same) return;
  target_ = next;
  // Every target is a new sheet with a fresh form.
  form_ = PollForm{};
  if (target_ && state_ && state_->scene() == "poll-create") form_ = PollForm::sample();
  busy_ = false;
  error_.clear();
  emit shownChanged();
  formEdited();
  emit statusChanged();
}

QString PollComposerLogic::subtitle() const {
  return target_ && target_->kind == "channel" ? QStringLiteral("Будет опубликован в канале")
                                               : QStringLiteral("Уйдёт в группу сразу после создания");
}

void PollComposerLogic::setQuestion(const QString& text) {
  // Always announced, so a field holding more than the limit is cut back.
  form_.question = PollForm::limited(text.toStdString(), PollForm::kQuestionLimit);
  emit formChanged();
}

void PollComposerLogic::setExplanation(const QString& text) {
  form_.explanation = PollForm::limited(text.toStdString(), PollForm::kQuestionLimit);
  emit formChanged();
}

// Rebuilds the option rows from the form, which stays the source of truth. Setters whose field no
// row shows emit formChanged alone. Placeholders count from 1.
void PollComposerLogic::formEdited() {
  QList<QVariantMap> rows;
  for (std::size_t i = 0; i < form_.options.size(); ++i) {
    const auto& d = form_.options[i];
    rows.append(QVariantMap{{"id", draftKey(d.id)},
                            {"value", QString::fromStdString(d.text)},
                            {"placeholder", QStringLiteral("Вариант ") + QString::number(i + 1)},
                            {"correct", form_.correct && *form_.correct == d.id}});
  }
  options_.setRows(rows);
  emit formChanged();
}

void PollComposerLogic::setOptionText(const QString& id, const QString& text) {
  const QUuid key(id);
  for (auto& d : form_.options) {
    if (d.id == key) d.text = PollForm::limited(text.toStdString(), PollForm::kOptionLimit);
  }
  formEdited();
}

void PollComposerLogic::addOption() {
  if (!canAdd()) return;
  form_.options.push_back({});
  formEdited();
}

void PollComposerLogic::removeOption(const QString& id) {
  if (!canRemove()) return;
  const QUuid key(id);
  // The mark keeps naming a removed draft: no row shows it until another is picked.
  std::erase_if(form_.options, [&](const PollForm::Draft& d) { return d.id == key; });
  formEdited();
}

void PollComposerLogic::markCorrect(const QString& id) {
  form_.correct = QUuid(id);
  formEdited();
}

void PollComposerLogic::setAnonymous(bool on) {
  form_.anonymous = on;
  emit formChanged();
}

// Multiple choice and quiz exclude each other, since a quiz has a single correct option. Switching
// one on clears the other; switching it off leaves the other alone.
void PollComposerLogic::setMultiple(bool on) {
  form_.multiple = on;
  if (on) form_.quiz = false;
  emit formChanged();
}

void PollComposerLogic::setQuiz(bool on) {
  form_.quiz = on;
  if (on) form_.multiple = false;
  emit formChanged();
}

void PollComposerLogic::setCloseIndex(int index) {
  // Out-of-range positions go to the nearest end: -1 becomes 0 and 9 becomes 4.
  form_.close = std::clamp(index, 0, static_cast<int>(PollForm::closeChoices().size()) - 1);
  emit formChanged();
}

QStringList PollComposerLogic::closeLabels() const {
  QStringList out;
  for (const auto& c : PollForm::closeChoices()) out << QString::fromUtf8(c.label);
  return out;
}

// The list grows with its options up to kRowsShown rows and keeps that height beyond.
double PollComposerLogic::listHeight() const {
  return static_cast<double>(std::min<std::size_t>(form_.options.size(), kRowsShown)) * kRowPitch;
}

void PollComposerLogic::setStatus(bool busy, QString error) {
  busy_ = busy;
  error_ = std::move(error);
  emit statusChanged();
}

void PollComposerLogic::create() {
  if (!target_ || busy_) return;
  const Clock& clock = clock_ ? *clock_ : appClock();
  auto checked = form_.check(target_->kind, target_->contextID, clock.wallNow());
  if (!checked.body) {
    setStatus(false, checked.error);
    return;
  }
  // Without a server client (demonstration) the button does nothing.
  const auto client = api();
  if (!client) return;
  // Set before the request starts, so a second click returns at the busy test above.
  setStatus(true, {});
  // The target is copied because the sheet may be closed or replaced during the request; the
  // lambda is mutable so that the body can be moved out of it.
  spawn(this, [self = QPointer<PollComposerLogic>(this), store = store_, api = client, target = *target_,
               body = std::move(*checked.body)](CancelToken) mutable -> QCoro::Task<> {
    std::optional<Poll> created;
    QString failure;
    try {
      created = co_await api->createPoll(std::move(body));
    } catch (const std::exception& e) {
      failure = QStringLiteral("Не удалось создать опрос: ") + QString::fromStdString(texts::describe(e));
    }
    if (!created) {
      // A failure is shown only on the sheet that sent the request, not on a newer one.
      if (self && self->target_ && self->target_->id == target.id) self->setStatus(false, failure);
      co_return;
    }
    // Stored before the callback runs, under the lower-cased id that poll cards look up, so a card
    // made by the callback finds it.
    store->setPoll(lowercased(created->id), *created);
    if (target.onCreate) target.onCreate(*created);
    closeSheet(*store, target.id);
  });
}

void PollComposerLogic::closeSheet(PollStore& store, const Uuid& target) {
  // Only this sheet's own target is taken down, never a newer one.
  const auto& current = store.composer();
  if (current && current->id == target) store.setComposer(std::nullopt);
}

// Closing the sheet does not itself cancel a creation already under way.
void PollComposerLogic::dismiss() {
  if (target_) closeSheet(*store_, target_->id);
}

}  // namespace plimo
