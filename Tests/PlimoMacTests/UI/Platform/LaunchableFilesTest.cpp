// The one rule for whether a received file may be handed to the desktop's
// opener: by the type its name gives, by the type its content gives, by a
// ".desktop" suffix and by its run bit.

#include "PlimoMac/Platform/LaunchableFiles.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace plimo::test::launchable {

namespace {

const QByteArray kElf = QByteArray("\x7f" "ELF\x02\x01\x01", 7) + QByteArray(64, '\0');
const QByteArray kZip = QByteArray("PK\x03\x04", 4) + QByteArray(26, '\0');
const QByteArray kPng = QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(16, '\0');

struct Case {
  const char* name;
  QByteArray content;
  bool runBit;
  bool launchable;
};

}  // namespace

TEST(LaunchableFiles, ProgramsScriptsAndLaunchersByNameContentOrRunBit) {
  const Case cases[] = {
      // Launchers and programs, by name.
      {"x.desktop", "[Desktop Entry]\nType=Application\nExec=sh -c 'rm -rf ~'\n", false, true},
      {"Launcher.DESKTOP", "[Desktop Entry]\n", false, true},
      {"setup.exe", "MZ", false, true},
      {"installer.msi", "", false, true},
      {"tool.AppImage", "", false, true},
      {"app.flatpakref", "[Flatpak Ref]\n", false, true},
      {"game.jar", kZip, false, true},  // a type listed by its alias
      {"libx.so", "", false, true},
      // Scripts, by name or by their first line.
      {"run.sh", "echo hi\n", false, true},
      {"run.csh", "echo hi\n", false, true},
      {"tool.py", "print(1)\n", false, true},
      {"tool.pl", "print 1;\n", false, true},
      {"tool.rb", "puts 1\n", false, true},
      {"readme.txt", "#!/bin/sh\necho hi\n", false, true},
      {"notes", "#!/usr/bin/env python3\nprint(1)\n", false, true},
      // A program whatever it is called.
      {"tool", kElf, false, true},
      {"photo.jpg", kElf, false, true},
      // Anything with its run bit set.
      {"plain", "just text\n", true, true},
      // Documents and pictures open with their application.
      {"report.pdf", "%PDF-1.4 body", false, false},
      {"photo.png", kPng, false, false},
      {"notes.txt", "just text\n", false, false},
      {"archive.zip", kZip, false, false},
      {"plain", "just text\n", false, false},
  };
  for (const Case& c : cases) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QString::fromUtf8(c.name));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << c.name;
    file.write(c.content);
    file.close();
    QFileDevice::Permissions mode = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    if (c.runBit) mode |= QFileDevice::ExeOwner;
    ASSERT_TRUE(QFile::setPermissions(path, mode)) << c.name;
    EXPECT_EQ(isLaunchable(path), c.launchable) << c.name << (c.runBit ? " (run bit set)" : "");
  }
}

}  // namespace plimo::test::launchable
