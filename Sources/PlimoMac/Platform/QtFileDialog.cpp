#include "PlimoMac/Platform/QtFileDialog.h"

#include <QCoreApplication>
#include <QCoro/QCoroSignal>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTranslator>
#include <QUrl>

namespace plimo::QtFileDialog {

namespace {

// Ends a wait on a dialog: its button, or its going away with the window it
// was shown in.
class DialogWait : public QObject {
  Q_OBJECT
 public:
  explicit DialogWait(QObject* dialog) {
    connect(dialog, SIGNAL(accepted()), this, SLOT(accept()));
    connect(dialog, SIGNAL(rejected()), this, SLOT(reject()));
    connect(dialog, &QObject::destroyed, this, &DialogWait::reject);
  }

 public slots:
  void accept() { emit done(true); }
  void reject() { emit done(false); }

 signals:
  void done(bool accepted);
};

// The two labels of the file dialog that Qt's own catalogues leave in
// English.
class FileDialogWords : public QTranslator {
 public:
  using QTranslator::QTranslator;
  bool isEmpty() const override { return false; }
  QString translate(const char* context, const char* sourceText, const char* disambiguation,
                    int n) const override {
    (void)disambiguation;
    (void)n;
    if (!context || !QByteArray(context).contains("FileDialog")) return {};
    const QByteArray text(sourceText);
    if (text == "File name") return QStringLiteral("Имя файла");
    if (text == "Filter") return QStringLiteral("Тип");
    return {};
  }
};

// Qt's dialogs name their buttons and labels through Qt's own catalogues.
void installRussianOnce() {
  static const bool installed = [] {
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    for (const char* catalogue : {"qtbase_ru", "qtdeclarative_ru"}) {
      auto* translator = new QTranslator(QCoreApplication::instance());
      if (translator->load(QString::fromLatin1(catalogue), folder)) QCoreApplication::installTranslator(translator);
      else delete translator;
    }
    QCoreApplication::installTranslator(new FileDialogWords(QCoreApplication::instance()));
    // The windows take the change of language now: taken after the first
    // dialog is shown, it names that dialog's buttons again with Qt's
    // defaults ("Открыть" on a save).
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LanguageChange);
    return true;
  }();
  (void)installed;
}

// The window the user works in: the focused one, else any shown window of
// the application's QML.
QQuickWindow* workingWindow() {
  if (auto* focused = qobject_cast<QQuickWindow*>(QGuiApplication::focusWindow()); focused && qmlEngine(focused))
    return focused;
  for (QWindow* window : QGuiApplication::topLevelWindows()) {
    auto* quick = qobject_cast<QQuickWindow*>(window);
    if (quick && quick->isVisible() && qmlEngine(quick)) return quick;
  }
  return nullptr;
}

QObject* makeDialog(QQuickWindow* window, const QByteArray& source) {
  QQmlEngine* engine = qmlEngine(window);
  QQmlComponent component(engine);
  component.setData(source, QUrl(QStringLiteral("qrc:/plimo/QtFileDialog.qml")));
  QObject* dialog = component.create(engine->rootContext());
  if (!dialog) {
    qWarning("plimo: Qt's file dialog is missing: %s", qPrintable(component.errorString()));
    return nullptr;
  }
  dialog->setParent(window);
  QQmlEngine::setObjectOwnership(dialog, QQmlEngine::CppOwnership);
  dialog->setProperty("parentWindow", QVariant::fromValue(static_cast<QWindow*>(window)));
  return dialog;
}

// Shows the dialog and waits for its answer; the dialog is gone afterwards.
QCoro::Task<bool> run(QObject* dialog) {
  auto wait = std::make_unique<DialogWait>(dialog);
  QPointer<QObject> guard(dialog);
  QMetaObject::invokeMethod(dialog, "open");
  const bool accepted = co_await qCoro(wait.get(), &DialogWait::done);
  co_return accepted && guard;
}

// A name typed into Qt's dialog comes back as a bare absolute path without
// the file scheme; it is as much a local file as one picked from the list.
QStringList pathsOf(const QUrl& url) {
  if (url.isLocalFile()) return {url.toLocalFile()};
  if (url.scheme().isEmpty() && url.path().startsWith(QLatin1Char('/'))) return {url.path()};
  return {};
}

// Asks before a save replaces `path`; true to go ahead.
QCoro::Task<bool> confirmReplace(QQuickWindow* window, const QString& path) {
  QPointer<QObject> question = makeDialog(window, QByteArrayLiteral(
      "import QtQuick\nimport QtQuick.Dialogs\n"
      "MessageDialog { buttons: MessageDialog.Yes | MessageDialog.No }\n"));
  if (!question) co_return false;
  question->setProperty("title", QStringLiteral("Заменить файл?"));
  question->setProperty("text", QStringLiteral("Файл «%1» уже есть в этой папке.").arg(QFileInfo(path).fileName()));
  question->setProperty("informativeText", QStringLiteral("Заменить его новым?"));
  const bool yes = co_await run(question);
  if (question) question->deleteLater();
  co_return yes;
}

// The folder of the last choice made in a dialog of this run; empty before
// the first.
QString& lastFolder() {
  static QString folder;
  return folder;
}

QString startFolder(const QString& requested) {
  const QString& last = lastFolder();
  return !last.isEmpty() && QFileInfo(last).isDir() ? last : requested;
}

// Files to open, in our dialog.
QCoro::Task<QStringList> pick(QPointer<QQuickWindow> window, Request request) {
  QQmlEngine* engine = qmlEngine(window);
  QQmlComponent component(engine, QUrl(QStringLiteral("qrc:/Plimo/FilePicker.qml")));
  QVariantMap properties{{QStringLiteral("parent"), QVariant::fromValue(window->contentItem())},
                         {QStringLiteral("title"), request.panel.title},
                         {QStringLiteral("filterName"), request.panel.filterName},
                         {QStringLiteral("mimeTypes"), request.panel.mimeTypes},
                         {QStringLiteral("multiple"), request.mode == Mode::openFiles},
                         {QStringLiteral("folder"), request.panel.folder}};
  if (!request.panel.acceptLabel.isEmpty()) properties.insert(QStringLiteral("acceptLabel"), request.panel.acceptLabel);
  QPointer<QObject> dialog = component.createWithInitialProperties(properties, engine->rootContext());
  if (!dialog) {
    qWarning("plimo: the file dialog is missing: %s", qPrintable(component.errorString()));
    co_return QStringList{};
  }
  dialog->setParent(window);
  QQmlEngine::setObjectOwnership(dialog, QQmlEngine::CppOwnership);
  const bool accepted = co_await run(dialog);
  QStringList paths;
  if (accepted && dialog) paths = dialog->property("chosen").toStringList();
  if (dialog) dialog->deleteLater();
  co_return window ? paths : QStringList{};
}

// A place to save, in Qt's dialog; a file there is replaced only when the
// user says so, else the dialog comes back with the name typed.
QCoro::Task<QStringList> askWhereToSave(QPointer<QQuickWindow> window, Request request) {
  installRussianOnce();
  for (;;) {
    QPointer<QObject> dialog =
        makeDialog(window, QByteArrayLiteral("import QtQuick\nimport QtQuick.Dialogs\nFileDialog {}\n"));
    if (!dialog) co_return QStringList{};
    dialog->setProperty("objectName", QStringLiteral("qtFileDialog"));
    dialog->setProperty("fileMode", 2);  // FileDialog.SaveFile
    dialog->setProperty("title", request.panel.title);
    dialog->setProperty("acceptLabel", request.panel.acceptLabel.isEmpty() ? QStringLiteral("Сохранить") : request.panel.acceptLabel);
    dialog->setProperty("rejectLabel", QStringLiteral("Отмена"));
    dialog->setProperty("nameFilters", QStringList{QStringLiteral("Все файлы (*)")});
    if (!request.panel.folder.isEmpty()) dialog->setProperty("currentFolder", QUrl::fromLocalFile(request.panel.folder));
    if (!request.suggestedName.isEmpty())
      dialog->setProperty("selectedFile", QUrl::fromLocalFile(request.panel.folder + QLatin1Char('/') + request.suggestedName));
    const bool accepted = co_await run(dialog);
    QStringList paths;
    if (accepted && dialog) {
      paths = pathsOf(dialog->property("selectedFile").toUrl());
      // The dialog comes back where the user ended this one.
      if (!paths.isEmpty()) request.panel.folder = QFileInfo(paths.first()).absolutePath();
    }
    if (dialog) dialog->deleteLater();
    if (!accepted || paths.isEmpty() || !window) co_return QStringList{};
    if (!QFileInfo::exists(paths.first())) co_return paths;
    const bool replace = co_await confirmReplace(window, paths.first());
    if (replace) co_return paths;
    if (!window) co_return QStringList{};
    // Back to the dialog, with the name the user typed.
    request.suggestedName = QFileInfo(paths.first()).fileName();
  }
}

}  // namespace

QCoro::Task<QStringList> ask(Request request) {
  QPointer<QQuickWindow> window = workingWindow();
  if (!window) co_return QStringList{};
  request.panel.folder = startFolder(request.panel.folder);
  QStringList chosen;
  if (request.mode == Mode::saveFile) chosen = co_await askWhereToSave(window, request);
  else chosen = co_await pick(window, request);
  if (!chosen.isEmpty()) lastFolder() = QFileInfo(chosen.first()).absolutePath();
  co_return chosen;
}

}  // namespace plimo::QtFileDialog

#include "QtFileDialog.moc"
