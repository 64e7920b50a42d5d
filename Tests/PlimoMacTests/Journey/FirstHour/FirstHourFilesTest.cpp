// Files on a machine without a desktop portal: «Файл или фото…» shows Qt's
// own file dialog in the window, in Russian; a file picked there reaches
// Анна, its size shown in bytes when it is under a kilobyte; a cancelled
// dialog sends nothing and says nothing; a save that fails says so.

#include "Support/FirstHour.h"

#include <QDir>
#include <QFile>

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

TEST_F(FirstHourFiles, AFileChosenInQtsOwnDialogReachesAnna) {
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
  const std::size_t before = state().messages(annaChat()).size();
  click(cancel);
  ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("fileDialogListView")) == nullptr; }, 5000));
  EXPECT_EQ(state().messages(annaChat()).size(), before);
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
