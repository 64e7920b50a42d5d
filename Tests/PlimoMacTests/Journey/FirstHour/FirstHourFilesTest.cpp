// Files on a machine without a desktop portal: «Файл или фото…» shows a
// file dialog in the window, in Russian; a file picked there reaches Анна,
// its size shown in bytes when it is under a kilobyte; a cancelled dialog
// sends nothing and says nothing; photos picked together go as one album,
// and the next dialog starts in their folder; a channel post takes several
// files from it, up to ten; a save that fails says so.

#include "Support/FirstHour.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QSet>

#include <gtest/gtest.h>

#include <algorithm>

using namespace plimo;
using namespace plimo::test;

namespace {

class FirstHourFiles : public FirstHour {
 protected:
  int toastsShown() { return static_cast<int>(shownOfType(QStringLiteral("ToastView")).size()); }
};

}  // namespace

TEST_F(FirstHourFiles, AFileChosenInTheDialogReachesAnna) {
  const QString home = useHomeFolder();
  {
    QFile note(home + QStringLiteral("/заметка.txt"));
    ASSERT_TRUE(note.open(QIODevice::WriteOnly));
    note.write("Хлеб, молоко, чай");  // 30 bytes, under a kilobyte
  }
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_NO_FATAL_FAILURE(openAnnasChat());

  // A dialog the user cancels: nothing goes out, and no notice comes.
  ASSERT_NO_FATAL_FAILURE(openAttachDialog());
  QQuickItem* cancel = dialogButton(QStringLiteral("Отмена"));
  ASSERT_NE(cancel, nullptr) << "the dialog does not speak Russian";
  const std::size_t before = state().messageState()->messages(annaChat()).size();
  click(cancel);
  ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("fileDialogListView")) == nullptr; }, 5000));
  EXPECT_EQ(state().messageState()->messages(annaChat()).size(), before);
  EXPECT_EQ(toastsShown(), 0);

  // Chosen and opened: the file goes to Анна.
  ASSERT_NO_FATAL_FAILURE(openAttachDialog());
  QQuickItem* row = dialogRow(QStringLiteral("заметка.txt"));
  ASSERT_NE(row, nullptr);
  click(row);
  snap("06-file-dialog");
  QQuickItem* open = dialogButton(QStringLiteral("Открыть"));
  ASSERT_NE(open, nullptr);
  click(open);
  ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("fileDialogListView")) == nullptr; }, 5000));

  // Анна's phone gets it and opens it: the same thirty bytes.
  std::optional<MediaPayload> media;
  ASSERT_TRUE(stepUntil([&] {
    for (const MessagePayload& p : world().payloadsFromUser())
      if (p.media && p.media->byteSize == 30) media = p.media;
    return media.has_value();
  }));
  const Bytes content = await(world().attachmentContent(*media));
  EXPECT_EQ(std::string(content.begin(), content.end()), "Хлеб, молоко, чай");
  // Its bubble tells the size in bytes, not "0 КБ".
  EXPECT_TRUE(waitUntil([&] { return text(QStringLiteral("fileSize")) == "30 Б"; }, 10000))
      << text(QStringLiteral("fileSize"));
  snap("07-file-sent");
}

// Qt's own dialog picks one file only; this one takes several where the
// attach menu does: two of three photos in a folder, picked with a click and
// a Ctrl-click, reach Анна as one album. The next dialog opens in that
// folder, not at home, and Escape closes it.
TEST_F(FirstHourFiles, PhotosPickedTogetherGoAsOneAlbumAndTheNextDialogStartsInTheirFolder) {
  const QString home = useHomeFolder();
  const QString trip = home + QStringLiteral("/Отпуск");
  ASSERT_TRUE(QDir().mkpath(trip));
  const auto writePicture = [&](const QString& name, QSize size) {
    QImage picture(size, QImage::Format_RGB32);
    picture.fill(QColor("#2a9d8f"));
    ASSERT_TRUE(picture.save(trip + QLatin1Char('/') + name));
  };
  ASSERT_NO_FATAL_FAILURE(writePicture(QStringLiteral("Горы.png"), QSize(60, 90)));
  ASSERT_NO_FATAL_FAILURE(writePicture(QStringLiteral("Лес.png"), QSize(90, 90)));
  ASSERT_NO_FATAL_FAILURE(writePicture(QStringLiteral("Море.png"), QSize(120, 80)));
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_NO_FATAL_FAILURE(openAnnasChat());

  // The dialog starts at home; the folder opens with a double click.
  ASSERT_NO_FATAL_FAILURE(openAttachDialog());
  QQuickItem* folder = dialogRow(QStringLiteral("Отпуск"));
  ASSERT_NE(folder, nullptr);
  doubleClick(folder);
  QQuickItem* hills = dialogRow(QStringLiteral("Горы.png"));
  ASSERT_NE(hills, nullptr);
  click(hills);
  QQuickItem* sea = dialogRow(QStringLiteral("Море.png"));
  ASSERT_NE(sea, nullptr);
  click(sea, Qt::LeftButton, Qt::ControlModifier);
  snap("08-two-photos-picked");
  QQuickItem* open = dialogButton(QStringLiteral("Открыть"));
  ASSERT_NE(open, nullptr);
  click(open);
  ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("fileDialogListView")) == nullptr; }, 5000));

  // Анна's phone gets the two, and only them, as one album.
  std::vector<MessagePayload> photos;
  ASSERT_TRUE(stepUntil([&] {
    photos.clear();
    for (const MessagePayload& p : world().payloadsFromUser())
      if (p.media && p.media->mime.starts_with("image/")) photos.push_back(p);
    return photos.size() >= 2;
  }));
  ASSERT_EQ(photos.size(), 2u);
  QSet<std::int64_t> widths;
  for (const MessagePayload& p : photos) widths.insert(p.media->width.value_or(0));
  EXPECT_EQ(widths, (QSet<std::int64_t>{60, 120}));
  ASSERT_TRUE(photos[0].albumId.has_value());
  EXPECT_EQ(photos[0].albumId, photos[1].albumId);

  // The next dialog opens where the photos were; Escape closes it, and the
  // dialog goes away with its answer (none).
  ASSERT_NO_FATAL_FAILURE(openAttachDialog());
  EXPECT_NE(dialogRow(QStringLiteral("Лес.png")), nullptr) << "the dialog did not start in the photos' folder";
  key(Qt::Key_Escape);
  ASSERT_TRUE(waitUntil([&] { return item(QStringLiteral("fileDialogListView")) == nullptr; }, 5000));
}

// The user's own channel takes several files from the same dialog: two of
// three photos picked with a click and a Ctrl-click stand in the post
// composer and go out as one post; a Shift-click over twelve notes in a
// folder of their own adds only as many as the composer's ten attachments
// leave room for, in the dialog's order.
TEST_F(FirstHourFiles, AChannelPostTakesSeveralFilesFromTheDialogUpToTen) {
  const QString home = useHomeFolder();
  const QString trip = home + QStringLiteral("/Отпуск");
  ASSERT_TRUE(QDir().mkpath(trip));
  for (const QString& name : {QStringLiteral("Горы.png"), QStringLiteral("Лес.png"), QStringLiteral("Море.png")}) {
    QImage picture(80, 60, QImage::Format_RGB32);
    picture.fill(QColor("#e9c46a"));
    ASSERT_TRUE(picture.save(trip + QLatin1Char('/') + name));
  }
  const QString jotted = trip + QStringLiteral("/Заметки");
  ASSERT_TRUE(QDir().mkpath(jotted));
  QStringList notes;
  for (int i = 1; i <= 12; ++i) {
    notes << QStringLiteral("заметка-%1.txt").arg(i, 2, 10, QLatin1Char('0'));
    QFile note(jotted + QLatin1Char('/') + notes.back());
    ASSERT_TRUE(note.open(QIODevice::WriteOnly));
    note.write("список");
  }
  // The user's channel is on the server before the app signs in.
  FirstHourOptions options;
  options.adjust = [this](AppEnvironment&) {
    server().hook("POST", QStringLiteral("/test/channels"),
                  nlohmann::json{{"channel_id", "trip"}, {"name", "Путешествия"},
                                 {"owner_user_id", world().people().userId}});
  };
  ASSERT_NO_FATAL_FAILURE(start(options));
  ASSERT_NO_FATAL_FAILURE(clickWhenStill(QStringLiteral("row-channel:trip")));
  ASSERT_NE(waitShown(QStringLiteral("channelComposer"), 15000), nullptr);

  // The names of the files in the composer's strip, left to right.
  const auto staged = [&] {
    std::vector<std::pair<qreal, QString>> tiles;
    if (QQuickItem* strip = shown(QStringLiteral("attachmentStrip")))
      for (QQuickItem* tile : shownOfType(QString(), strip)) {
        const QVariantMap data = tile->property("modelData").toMap();
        if (data.contains(QStringLiteral("name")))
          tiles.emplace_back(tile->mapToScene(QPointF(0, 0)).x(), data.value(QStringLiteral("name")).toString());
      }
    std::sort(tiles.begin(), tiles.end());
    QStringList names;
    for (const auto& tile : tiles) names << tile.second;
    return names;
  };
  // The paperclip, then «Файл или фото…»; the first row is clicked once the
  // dialog stands still.
  const auto openDialog = [&](const QString& firstRow) {
    ASSERT_NO_FATAL_FAILURE(clickWhenStill(QStringLiteral("attachButton")));
    QQuickItem* entry = menuEntry(QStringLiteral("Файл или фото…"));
    ASSERT_NE(entry, nullptr);
    click(entry);
    ASSERT_NE(waitShown(QStringLiteral("fileDialogListView"), 15000), nullptr) << "no file dialog";
    QQuickItem* row = dialogRow(firstRow);
    ASSERT_NE(row, nullptr);
    ASSERT_NO_FATAL_FAILURE(clickWhenStill(row));
  };
  const auto take = [&] {
    QQuickItem* open = dialogButton(QStringLiteral("Открыть"));
    ASSERT_NE(open, nullptr);
    click(open);
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("fileDialogListView")) == nullptr; }, 5000));
  };

  // Two photos, picked together.
  ASSERT_NO_FATAL_FAILURE(openDialog(QStringLiteral("Отпуск")));
  doubleClick(dialogRow(QStringLiteral("Отпуск")));
  QQuickItem* hills = dialogRow(QStringLiteral("Горы.png"));
  ASSERT_NE(hills, nullptr);
  click(hills);
  QQuickItem* sea = dialogRow(QStringLiteral("Море.png"));
  ASSERT_NE(sea, nullptr);
  click(sea, Qt::LeftButton, Qt::ControlModifier);
  ASSERT_NO_FATAL_FAILURE(take());
  ASSERT_TRUE(waitUntil([&] { return staged().size() == 2; }, 5000)) << staged().join(", ").toStdString();
  EXPECT_EQ(staged(), (QStringList{QStringLiteral("Горы.png"), QStringLiteral("Море.png")}));
  snap("channel-two-photos");

  // Sent: one post carries both.
  ASSERT_NO_FATAL_FAILURE(clickWhenStill(QStringLiteral("channelSend")));
  std::vector<RecordedRequest> posts;
  ASSERT_TRUE(waitUntil([&] {
    posts = server().requests("POST", "/v1/channels/trip/posts");
    return !posts.empty();
  }, 20000));
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].json()["media"].size(), 2u);
  ASSERT_TRUE(waitUntil([&] { return staged().isEmpty(); }, 5000));

  // Twelve notes in one Shift-click, the list turned down to the last one
  // (the dialog starts where the photos were): the first ten are taken.
  ASSERT_NO_FATAL_FAILURE(openDialog(QStringLiteral("Заметки")));
  doubleClick(dialogRow(QStringLiteral("Заметки")));
  QQuickItem* first = dialogRow(notes.front());
  ASSERT_NE(first, nullptr);
  click(first);
  QQuickItem* list = shown(QStringLiteral("fileDialogListView"));
  ASSERT_NE(list, nullptr);
  QQuickItem* last = nullptr;
  ASSERT_TRUE(waitUntil([&] {
    last = dialogRow(notes.back());
    if (last && wholeOnScreen(last, list)) return true;
    wheel(list, QPoint(0, -120));
    return false;
  }, 10000)) << "the last note never came into the list's sight";
  click(last, Qt::LeftButton, Qt::ShiftModifier);
  ASSERT_NO_FATAL_FAILURE(take());
  ASSERT_TRUE(waitUntil([&] { return staged().size() == 10; }, 5000)) << staged().join(", ").toStdString();
  EXPECT_EQ(staged(), notes.mid(0, 10));
  snap("channel-ten-notes");
}

// Saving Анна's picture through Qt's save dialog: the name typed into the
// dialog's field is the file that appears; a folder that cannot be written
// (one of the system's, which not even root can add a file to) says so in
// Russian, with the warning mark.
TEST_F(FirstHourFiles, APictureIsSavedUnderTheTypedNameAndAFailedSaveSaysSo) {
  const QString home = useHomeFolder();
  ASSERT_TRUE(QFile::link(QStringLiteral("/proc/sys"), home + QStringLiteral("/Системная папка")));
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_NO_FATAL_FAILURE(openAnnasChat());
  QQuickItem* picture = sendPicture();
  ASSERT_NE(picture, nullptr);
  const auto sent = [&]() -> const ChatMessage* {
    for (const ChatMessage& m : state().messageState()->messages(annaChat()))
      if (m.isMine && m.kind == MessageKind::image && m.id.rawValue().starts_with("srv:")) return &m;
    return nullptr;
  };
  ASSERT_TRUE(waitUntil([&] { return sent() != nullptr; }, 20000));

  // «Сохранить фото…» from the picture's menu opens Qt's save dialog.
  const auto openSaveDialog = [&] {
    QQuickItem* shownPicture = waitShown(QStringLiteral("pictureArea"));
    ASSERT_NE(shownPicture, nullptr);
    click(shownPicture, Qt::RightButton);
    QQuickItem* save = waitShown(QStringLiteral("menuItem-Сохранить фото…"), 5000);
    ASSERT_NE(save, nullptr);
    ASSERT_NO_FATAL_FAILURE(clickWhenStill(save));
    ASSERT_NE(waitShown(QStringLiteral("fileDialogListView"), 15000), nullptr) << "no save dialog";
  };
  // The name typed by keys into the dialog's «Имя файла» field and taken
  // with Return; «Сохранить» is then ready to press.
  const auto typeName = [&](const QString& name) {
    QQuickItem* field = waitShown(QStringLiteral("fileNameTextField"));
    ASSERT_NE(field, nullptr);
    ASSERT_NO_FATAL_FAILURE(clickWhenStill(field));
    ASSERT_TRUE(waitUntil([&] { return field->hasActiveFocus(); }, 5000));
    key(Qt::Key_A, Qt::ControlModifier);
    type(name);
    key(Qt::Key_Return);
    ASSERT_EQ(field->property("text").toString(), name);
    QQuickItem* save = dialogButton(QStringLiteral("Сохранить"));
    ASSERT_NE(save, nullptr);
    ASSERT_TRUE(waitUntil([&] { return save->isEnabled(); }, 5000)) << "«Сохранить» stays greyed out";
  };

  ASSERT_NO_FATAL_FAILURE(openSaveDialog());
  ASSERT_NO_FATAL_FAILURE(typeName(QStringLiteral("Закат у моря.png")));
  snap("20-save-dialog");
  QQuickItem* save = dialogButton(QStringLiteral("Сохранить"));
  ASSERT_NE(save, nullptr);
  click(save);
  ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("fileDialogListView")) == nullptr; }, 5000));
  const QString saved = home + QStringLiteral("/Закат у моря.png");
  ASSERT_TRUE(waitUntil([&] { return QImage(saved).size() == QSize(320, 200); }, 10000)) << "nothing saved";
  EXPECT_EQ(toastsShown(), 0);

  // Into the system's folder, and the same save: it fails, and says so.
  ASSERT_NO_FATAL_FAILURE(openSaveDialog());
  QQuickItem* folder = dialogRow(QStringLiteral("Системная папка"));
  ASSERT_NE(folder, nullptr);
  doubleClick(folder);
  // It lists the system's settings folders.
  ASSERT_NE(dialogRow(QStringLiteral("kernel")), nullptr) << "the dialog did not open the folder";
  ASSERT_NO_FATAL_FAILURE(typeName(QStringLiteral("Закат.png")));
  save = dialogButton(QStringLiteral("Сохранить"));
  ASSERT_NE(save, nullptr);
  click(save);
  ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("fileDialogListView")) == nullptr; }, 5000));
  ASSERT_TRUE(waitUntil([&] { return text(QStringLiteral("toastTitle")) == "Не удалось сохранить файл"; }, 10000))
      << text(QStringLiteral("toastTitle"));
  QQuickItem* mark = shown(QStringLiteral("toastMark"));
  ASSERT_NE(mark, nullptr);
  EXPECT_EQ(mark->property("name").toString(), QStringLiteral("exclamationmark.triangle"));
  snap("21-save-failed");
}
