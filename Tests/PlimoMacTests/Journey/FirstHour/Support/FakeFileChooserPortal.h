#pragma once

// The desktop's file-chooser portal as the application relies on it, on the
// journey's private session bus for as long as it lives: it records what
// each open panel was asked to offer, and answers it with the files the test
// hands it, as a user who picked them would. Without it the bus has no
// portal, and the application shows its own dialog.

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <utility>
#include <vector>

namespace plimo::test {

class FakeFileChooserPortal : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.FileChooser")

 public:
  // One OpenFile call: its title and options, the filters read out as
  // (name, MIME types).
  struct Asked {
    QString title;
    QVariantMap options;
    std::vector<std::pair<QString, QStringList>> filters;
  };

  // Takes the portal's name on the session bus.
  FakeFileChooserPortal();
  ~FakeFileChooserPortal() override;

  bool registered() const { return registered_; }
  const std::vector<Asked>& asked() const { return asked_; }
  // The files the next panel answers with, in this order.
  void answerWith(QStringList paths) { answer_ = std::move(paths); }

 public slots:
  QDBusObjectPath OpenFile(const QString& parentWindow, const QString& title, const QVariantMap& options,
                           const QDBusMessage& call);

 private:
  QString connectionName_;
  QDBusConnection bus_;
  bool registered_ = false;
  std::vector<Asked> asked_;
  QStringList answer_;
};

}  // namespace plimo::test
