#pragma once

// Takes the window's tooltip away when it no longer speaks for what is under
// the pointer. Every control's tooltip is the one shared tooltip of Qt Quick
// Controls, shown while the control says it is hovered; but a control that
// is covered (a viewer opening over it), hidden, or simply pressed goes on
// saying so, and its tooltip stays drawn. So, once for the whole window, as
// the desktop does it: a press, the wheel or a key puts the tooltip away
// until the pointer leaves its control and comes back; the pointer leaving
// the control's shape, the control going out of sight, or the control's
// text changing under it put it away too.

#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace plimo {

class TooltipGuard : public QQuickItem {
  Q_OBJECT
  QML_ELEMENT
  // The shared tooltip (ToolTip.toolTip in QML).
  Q_PROPERTY(QObject* tip READ tip WRITE setTip NOTIFY tipChanged)

 public:
  explicit TooltipGuard(QQuickItem* parent = nullptr);
  ~TooltipGuard() override;

  QObject* tip() const { return tip_; }
  void setTip(QObject* tip);

 signals:
  void tipChanged();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void itemChange(ItemChange change, const ItemChangeData& value) override;

 private slots:
  void ownerChanged();
  void textChanged();

 private:
  void watchWindow(QQuickWindow* window);
  QQuickItem* owner() const;
  void putAway();

  QPointer<QObject> tip_;
  QPointer<QQuickWindow> window_;
  QPointer<QQuickItem> owner_;
  QMetaObject::Connection ownerVisible_;
  // The tooltip is being handed to another control: its new text is that
  // control's, not a change.
  bool handingOver_ = false;
};

}  // namespace plimo
