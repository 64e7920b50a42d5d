#include "PlimoMac/Platform/QtFileDialog.h"

#include <QCoreApplication>
#include <QCoro/QCoroSignal>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QMimeDatabase>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QTranslator>
#include <QUrl>

namespace plimo::QtFileDialog {

namespace {

// Ends a wait on one of Qt's dialogs: its button, or its going away with the
// window it was shown in.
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
QStringList pathsOf(const QVariant& urls) {
  QStringList paths;
  for (const QUrl& url : urls.value<QList<QUrl>>()) {
    if (url.isLocalFile())
      paths.append(url.toLocalFile());
    else if (url.scheme().isEmpty() && url.path().startsWith(QLatin1Char('/')))
      paths.append(url.path());
  }
  return paths;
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

}  // namespace

QStringList nameFilters(const QString& title, const QStringList& mimeTypes) {
  QStringList patterns;
  const QMimeDatabase mimes;
  for (const QString& type : mimeTypes) {
    if (type.endsWith(QLatin1String("/*"))) {
      const QString family = type.chopped(1);
      for (const QMimeType& known : mimes.allMimeTypes())
        if (known.name().startsWith(family)) patterns += known.globPatterns();
    } else if (const QMimeType known = mimes.mimeTypeForName(type); known.isValid()) {
      patterns += known.globPatterns();
    }
  }
  patterns.removeDuplicates();
  patterns.sort();
  QStringList filters;
  if (!patterns.isEmpty()) filters.append(title + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')'));
  filters.append(QStringLiteral("Все файлы (*)"));
  return filters;
}

QCoro::Task<QStringList> ask(Request request) {
  QPointer<QQuickWindow> window = workingWindow();
  if (!window) co_return QStringList{};
  installRussianOnce();
  const int fileMode = request.mode == Mode::openFile ? 0 : request.mode == Mode::openFiles ? 1 : 2;
  for (;;) {
    QPointer<QObject> dialog =
        makeDialog(window, QByteArrayLiteral("import QtQuick\nimport QtQuick.Dialogs\nFileDialog {}\n"));
    if (!dialog) co_return QStringList{};
    dialog->setProperty("objectName", QStringLiteral("qtFileDialog"));
    dialog->setProperty("fileMode", fileMode);
    dialog->setProperty("title", request.title);
    dialog->setProperty("acceptLabel", request.mode == Mode::saveFile ? QStringLiteral("Сохранить")
                                                                        : QStringLiteral("Открыть"));
    dialog->setProperty("rejectLabel", QStringLiteral("Отмена"));
    dialog->setProperty("nameFilters", nameFilters(request.title, request.mimeTypes));
    if (!request.folder.isEmpty()) dialog->setProperty("currentFolder", QUrl::fromLocalFile(request.folder));
    if (request.mode == Mode::saveFile && !request.suggestedName.isEmpty())
      dialog->setProperty("selectedFile", QUrl::fromLocalFile(request.folder + QLatin1Char('/') + request.suggestedName));
    const bool accepted = co_await run(dialog);
    QStringList paths;
    if (accepted && dialog) {
      paths = request.mode == Mode::openFiles ? pathsOf(dialog->property("selectedFiles"))
                                              : pathsOf(QVariant::fromValue(QList<QUrl>{dialog->property("selectedFile").toUrl()}));
      // The dialog starts the next time where the user ended this one.
      if (!paths.isEmpty()) request.folder = QFileInfo(paths.first()).absolutePath();
    }
    if (dialog) dialog->deleteLater();
    if (!accepted || paths.isEmpty() || !window) co_return QStringList{};
    if (request.mode != Mode::saveFile || !QFileInfo::exists(paths.first())) co_return paths;
    const bool replace = co_await confirmReplace(window, paths.first());
    if (replace) co_return paths;
    if (!window) co_return QStringList{};
    // Back to the dialog, with the name the user typed.
    request.suggestedName = QFileInfo(paths.first()).fileName();
  }
}

}  // namespace plimo::QtFileDialog

#include "QtFileDialog.moc"
