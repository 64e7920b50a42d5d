#pragma once

// The view logic of the service's announcements in the sidebar: each banner's
// resolved colours (its look), symbol, texts and pills, the slot that lists
// the announcements not dismissed, reports them as seen, turns a tap into
// the announcement's action and closes one on request, and the details
// sheet a tap may open (its title, caption, points and two buttons).
// Everything the server sends here is shown as plain text.
//
// AnnouncementsSlot.qml, AnnouncementBanner.qml and
// AnnouncementDetailsSheet.qml lay it out; AnnouncementFill paints the
// gradients, which run at any angle.

#include "PlimoMac/Shell/KeyedListModel.h"
#include "PlimoMac/Views/Base/StateView.h"
#include "PlimoTransport/AnnouncementsAPI.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QQuickPaintedItem>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <string>
#include <vector>

namespace plimo {

class AppState;

struct AnnLook {
  std::vector<QColor> colors;
  std::optional<std::vector<double>> stops;
  double angle = 120;  // degrees
  QColor fg = Qt::white;
  bool light = true;
  bool neon = false;

  static AnnLook of(const AnnouncementDTO& a);
};

namespace announcements {

// The neon look's accent: outline and pills.
QColor neonEdge();
// "#RRGGBB" or "RRGGBB" (any "#" removed, exactly six characters, a signed
// base-16 number); nothing otherwise.
std::optional<QColor> annHex(const std::optional<std::string>& text);
// The symbol for an icon key; "star.fill" for an absent or unknown one.
QString symbol(const std::optional<std::string>& key);
// The gradient's start and end in the unit square (y down) for an angle.
std::pair<QPointF, QPointF> gradientEnds(double angleDegrees);
// The call-to-action text: none for no action, "none", or a blank text.
std::optional<QString> cta(const AnnouncementDTO& a);
bool actionable(const AnnouncementDTO& a);
// The details sheet's main button and whether it offers "Больше не показывать".
QString buttonTitle(const std::optional<AnnouncementDTO::Details>& details);
bool showsNeverAgain(const AnnouncementDTO& a);
// The word for "subscribers" that agrees with the count.
QString subscriberWord(std::int64_t count);
// The legacy card's channel line: the name, then " · ", the count and its
// word when a count is given; none without a channel name.
std::optional<QString> legacyChannelLine(const AnnouncementDTO& a);
// The link the details button opens after closing the sheet, if any.
std::optional<std::string> detailsButtonLink(const AnnouncementDTO::Details& details);

}  // namespace announcements

class AnnouncementsSlotLogic : public plimo::StateView {
  Q_OBJECT
  QML_ELEMENT
  // One entry per announcement shown, in order (see entry()).
  Q_PROPERTY(QVariantList entries READ entries NOTIFY changed)
  // The same as rows {id, entry} that change one by one, so the slot can
  // let an entry come and go with a transition of its own.
  Q_PROPERTY(plimo::KeyedListModel* rows READ rows CONSTANT)
  // The announcement whose details sheet is open; empty for none.
  Q_PROPERTY(QString detailsId READ detailsID NOTIFY detailsChanged)
  Q_PROPERTY(QVariantMap details READ details NOTIFY detailsChanged)

 public:
  explicit AnnouncementsSlotLogic(QObject* parent = nullptr);

  QVariantList entries() const;
  KeyedListModel* rows() { return &rows_; }
  QString detailsID() const { return detailsID_; }
  QVariantMap details() const;

  static QVariantMap entry(const AnnouncementDTO& a);
  static QVariantMap detailsOf(const AnnouncementDTO& a);

  // The slot is shown (again): the demonstration opens its details sheet.
  Q_INVOKABLE void appear();
  Q_INVOKABLE void shown(const QString& id);
  Q_INVOKABLE void tap(const QString& id);
  Q_INVOKABLE void close(const QString& id);
  // The details sheet: its main button, "Больше не показывать", or closed.
  Q_INVOKABLE void pressDetailsButton();
  Q_INVOKABLE void neverAgain();
  Q_INVOKABLE void closeDetails();

 signals:
  void detailsChanged();

 protected:
  void watch(AppState& state) override;

 private:
  std::optional<AnnouncementDTO> find(const QString& id) const;
  void refreshRows();

  KeyedListModel rows_{{"entry"}};
  QString detailsID_;
  // The announcement of the open sheet, kept should the list lose it.
  std::optional<AnnouncementDTO> detailsOf_;
};

// A rounded rectangle filled with an announcement's gradient at its angle.
class AnnouncementFill : public QQuickPaintedItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QVariantList colors READ colors WRITE setColors NOTIFY lookChanged)
  Q_PROPERTY(QVariantList stops READ stops WRITE setStops NOTIFY lookChanged)
  Q_PROPERTY(double angle READ angle WRITE setAngle NOTIFY lookChanged)
  Q_PROPERTY(double radius READ radius WRITE setRadius NOTIFY lookChanged)

 public:
  explicit AnnouncementFill(QQuickItem* parent = nullptr);
  QVariantList colors() const { return colors_; }
  void setColors(const QVariantList& colors);
  QVariantList stops() const { return stops_; }
  void setStops(const QVariantList& stops);
  double angle() const { return angle_; }
  void setAngle(double angle);
  double radius() const { return radius_; }
  void setRadius(double radius);
  void paint(QPainter* painter) override;

 signals:
  void lookChanged();

 private:
  QVariantList colors_;
  QVariantList stops_;
  double angle_ = 120;
  double radius_ = 0;
};

}  // namespace plimo
