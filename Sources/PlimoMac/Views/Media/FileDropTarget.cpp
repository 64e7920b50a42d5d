/*
 * Judges each drag as it enters the item and turns an accepted drop into a list of items. The
 * verdict is kept in targeted_, which the move handler relies on; leaving, dropping or no longer
 * accepting clears it. The drop judges the data afresh before reading it.
 */
#include "PlimoMac/Views/Media/FileDropTarget.h"

#include <QMimeData>

namespace plimo {

FileDropTarget::FileDropTarget(QQuickItem* parent) : QQuickItem(parent) { setFlag(ItemAcceptsDrops, true); }

void FileDropTarget::setAccepting(bool accepting) {
  if (accepting_ == accepting) return;
  accepting_ = accepting;
  // Switching off during a drag ends the highlight at once; switching on shows nothing until a
  // drag next enters.
  if (!accepting_) setTargeted(false);
  emit acceptingChanged();
}

void FileDropTarget::setTaking(bool taking) {
  if (taking_ == taking) return;
  taking_ = taking;
  emit takingChanged();
}

void FileDropTarget::setTargeted(bool targeted) {
  if (targeted_ == targeted) return;
  targeted_ = targeted;
  emit targetedChanged();
}

bool FileDropTarget::wanted(const QMimeData* data) const {
  return accepting_ && data && !Intake::isOwnDrag(*data) && !Intake::dropItems(*data).empty();
}

void FileDropTarget::dragEnterEvent(QDragEnterEvent* event) {
  const bool ok = wanted(event->mimeData());
  setTargeted(ok);
  if (ok)
    event->acceptProposedAction();
  else
    event->ignore();
}

void FileDropTarget::dragMoveEvent(QDragMoveEvent* event) {
  // Reuses the verdict from the enter event, so the data is not parsed on every move.
  if (targeted_) event->acceptProposedAction();
}

void FileDropTarget::dragLeaveEvent(QDragLeaveEvent*) { setTargeted(false); }

void FileDropTarget::dropEvent(QDropEvent* event) {
  setTargeted(false);
  if (!taking_ || !wanted(event->mimeData())) {
    event->ignore();
    return;
  }
  event->acceptProposedAction();
  QVariantList list;
  for (IntakeItem& item : Intake::dropItems(*event->mimeData())) list.push_back(QVariant::fromValue(std::move(item)));
  emit dropped(list);
}

std::vector<IntakeItem> FileDropTarget::items(const QVariantList& list) {
  std::vector<IntakeItem> result;
  // Values of another type are skipped, so the result can be shorter than the list.
  for (const QVariant& value : list)
    if (value.canConvert<IntakeItem>()) result.push_back(value.value<IntakeItem>());
  return result;
}

}  // namespace plimo
