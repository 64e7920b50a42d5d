// Files on a machine without a desktop portal: «Файл или фото…» shows a
// file dialog in the window, in Russian; a file picked there reaches Анна,
// its size shown in bytes when it is under a kilobyte; a cancelled dialog
// sends nothing and says nothing; photos picked together go as one album,
// and the next dialog starts in their folder; a save that fails says so.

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
