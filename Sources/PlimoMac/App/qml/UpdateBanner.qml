import QtQuick
import QtQuick.Layouts
import Plimo

// The notice of a newer version, shown while UpdateChecker.availableVersion
// is set. Both buttons clear that version first, so the banner goes at once.
Rectangle {
    id: root

    property string version
    // The checker whose offer this is.
    property UpdateChecker checker: UpdateChecker

    implicitHeight: 36
    height: 36
    color: Theme.surface

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        spacing: 8

        Symbol {
            name: "sparkles"
            size: 12
            color: Theme.accentText
        }

        Text {
            // Our own two runs; the version is escaped into the first.
            text: Components.updateBannerText(root.version)
            textFormat: Text.StyledText
            color: Theme.textPrimary
            font.pointSize: Components.fontPoints(12.5)
            maximumLineCount: 1
            elide: Text.ElideRight
            Layout.fillWidth: true
            // The flexible gap of at least 8 points before the buttons,
            // which the row's spacing of 8 flanks on both sides.
            Layout.rightMargin: 8 + 8
        }

        PillButton {
            objectName: "updateLater"
            text: "Позже"
            tone: "text"
            pillHeight: 26
            onClicked: root.checker.remindLater()
        }

        PillButton {
            objectName: "updateDownload"
            text: "Загрузить"
            tone: "primary"
            pillHeight: 24
            onClicked: root.checker.checkForUpdates()
        }
    }

    Rectangle {
        anchors.bottom: parent.bottom
        width: parent.width
        height: 1
        color: Theme.hairline
    }
}
