import QtQuick
import Plimo

// The application's about panel: there is no application menu on Linux, so
// it opens from the account menu.
Sheet {
    id: root
    objectName: "aboutPanel"
    padding: 24

    contentWidth: 240

    Column {
        width: 240
        spacing: 6

        BrandLogo {
            size: 64
            anchors.horizontalCenter: parent.horizontalCenter
        }
        Item { width: 1; height: 4 }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Plimo"
            textFormat: Text.PlainText
            color: Theme.textPrimary
            font.pixelSize: 17
            font.weight: Font.Bold
        }
        Text {
            objectName: "aboutVersion"
            anchors.horizontalCenter: parent.horizontalCenter
            text: AppCommands.aboutLine
            textFormat: Text.PlainText
            color: Theme.textSecondary
            font.pixelSize: 12
        }
        Item { width: 1; height: 10 }
        PillButton {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "OK"
            tone: "primary"
            pillHeight: 28
            onClicked: root.close()
        }
    }
}
