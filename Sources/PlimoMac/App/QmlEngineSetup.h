#pragma once

// How the interface is built (conventions for every view of the app):
//
// - QML only lays out. Texts, decisions, sizes that follow rules and colour
//   choices live in C++ classes with Q_PROPERTY and Q_INVOKABLE members, which
//   unit tests reach without QML. Lists reach QML only through
//   QAbstractListModel subclasses that report fine-grained row changes (never
//   a reset for an update, which would lose the scroll position).
// - Every QML Text or Label that shows names, messages, titles, comments or
//   file names sets `textFormat: Text.PlainText`; rich text is only ever
//   built by us from parsed runs.
// - Colours come from the `Theme` object by role. Logic that picks a colour
//   by appearance takes `dark` as an argument and QML passes `Theme.dark`, so
//   the binding follows appearance changes. Enumerations cross into QML as
//   their raw-value texts.
// - Symbols are named by their system names and drawn by `Symbol` from
//   qml/symbols/<name>.svg; every component is served from qrc:/Plimo/, the
//   folder of the QML module "Plimo", whatever subsystem folder it lives in.
//   Controls come from QtQuick.Controls.Basic, so every desktop style looks
//   the same.
// - "Now", today and the time zone come from AppClock.h; platform services
//   (D-Bus, user defaults, folders) sit behind small classes in Platform/
//   that take a connection, a file or a folder, so tests run without a
//   session bus and on temporary folders.
// - Screenshot tests (label `ui`) load the real QML with the software
//   backend offscreen, DejaVu fonts, TZ Europe/Moscow and the app clock at
//   2026-09-29 13:00:00 UTC, and leave PNGs in build/test-output/ (see
//   Tests/PlimoMacTests/UI/Support/QmlSnapshot.h).
//
// - A C++ type reaches QML by a QML_ELEMENT (or QML_NAMED_ELEMENT,
//   QML_SINGLETON, QML_UNCREATABLE) beside its Q_OBJECT: the build registers
//   it in the module "Plimo" and describes it to qmllint and qmlcachegen.
//
// setUpQmlEngine() prepares an engine for the app's QML; the app and the UI
// tests both call it.

class QQmlEngine;

namespace plimo {

// Registers the module's types (once per process) and adds the image
// providers to `engine`.
void setUpQmlEngine(QQmlEngine& engine);

}  // namespace plimo
