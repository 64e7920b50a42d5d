#pragma once

// The ring round a story avatar: a circle stroked inside the item's edge,
// in a sweep from the accent at the top through the online colour at the
// bottom back to the accent while the person has unseen stories, else in
// the strong hairline colour.

#include <QColor>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace plimo {

class StoryRing : public QQuickPaintedItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(bool unseen READ unseen WRITE setUnseen NOTIFY changed)
  Q_PROPERTY(double lineWidth READ lineWidth WRITE setLineWidth NOTIFY changed)
  Q_PROPERTY(QColor accent READ accent WRITE setAccent NOTIFY changed)
  Q_PROPERTY(QColor online READ online WRITE setOnline NOTIFY changed)
  Q_PROPERTY(QColor seen READ seen WRITE setSeen NOTIFY changed)

 public:
  explicit StoryRing(QQuickItem* parent = nullptr);

  bool unseen() const { return unseen_; }
  void setUnseen(bool v);
  double lineWidth() const { return lineWidth_; }
  void setLineWidth(double v);
  QColor accent() const { return accent_; }
  void setAccent(const QColor& c);
  QColor online() const { return online_; }
  void setOnline(const QColor& c);
  QColor seen() const { return seen_; }
  void setSeen(const QColor& c);

  void paint(QPainter* painter) override;

 signals:
  void changed();

 private:
  bool unseen_ = false;
  double lineWidth_ = 2;
  QColor accent_, online_, seen_;
};

}  // namespace plimo
