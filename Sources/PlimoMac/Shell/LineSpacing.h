#pragma once

// Extra room between the lines of a TextEdit's text, which QML's TextEdit
// has no property for: every block of the edit's document gets `spacing`
// points between its lines, and keeps them when the text is replaced.

#include <QObject>
#include <QPointer>
#include <QQuickTextDocument>
#include <QtQml/qqmlregistration.h>

class QTextDocument;

namespace plimo {

class LineSpacing : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QQuickTextDocument* document READ document WRITE setDocument NOTIFY changed)
  Q_PROPERTY(double spacing READ spacing WRITE setSpacing NOTIFY changed)

 public:
  explicit LineSpacing(QObject* parent = nullptr) : QObject(parent) {}

  QQuickTextDocument* document() const { return document_; }
  void setDocument(QQuickTextDocument* document);
  double spacing() const { return spacing_; }
  void setSpacing(double spacing);

 signals:
  void changed();

 private:
  void apply();

  QPointer<QQuickTextDocument> document_;
  QPointer<QTextDocument> watched_;
  QMetaObject::Connection contents_;
  double spacing_ = 0;
};

}  // namespace plimo
