#pragma once

// The bars of a voice message in one painted pass (no item per bar): the
// levels arrive bounded from the message list (bubbles::waveformLevels), the
// geometry comes from bubbles::waveformBars, played bars take the accent.

#include <QColor>
#include <QQuickPaintedItem>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <vector>

namespace plimo {

class WaveformView : public QQuickPaintedItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QVariantList levels READ levels WRITE setLevels NOTIFY changed)
  Q_PROPERTY(double progress READ progress WRITE setProgress NOTIFY changed)
  Q_PROPERTY(QColor playedColor READ playedColor WRITE setPlayedColor NOTIFY changed)
  Q_PROPERTY(QColor restColor READ restColor WRITE setRestColor NOTIFY changed)

 public:
  explicit WaveformView(QQuickItem* parent = nullptr);

  QVariantList levels() const { return levels_; }
  void setLevels(const QVariantList& levels);
  double progress() const { return progress_; }
  void setProgress(double progress);
  QColor playedColor() const { return played_; }
  void setPlayedColor(const QColor& color);
  QColor restColor() const { return rest_; }
  void setRestColor(const QColor& color);

  void paint(QPainter* painter) override;

 signals:
  void changed();

 private:
  QVariantList levels_;
  std::vector<double> values_;
  double progress_ = 0;
  QColor played_;
  QColor rest_;
};

}  // namespace plimo
