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

        // One line of two runs, the version's in semibold; short of room,
        // the line is cut at its end, the regular run first.
        Item {
            id: sentence
            objectName: "updateSentence"
            implicitWidth: lead.implicitWidth + rest.implicitWidth
            implicitHeight: lead.implicitHeight
            Layout.fillWidth: true
            // The flexible gap of at least 8 points before the buttons,
            // which the row's spacing of 8 flanks on both sides.
            Layout.rightMargin: 8 + 8

            Text {
                id: lead
                objectName: "updateLead"
                width: Math.min(implicitWidth, sentence.width)
                text: Components.updateBannerLead(root.version)
                textFormat: Text.PlainText
                color: Theme.textPrimary
                font.pointSize: Components.fontPoints(12.5)
                font.weight: Font.DemiBold
                maximumLineCount: 1
                elide: Text.ElideRight
            }
            Text {
                id: rest
                objectName: "updateRest"
                x: lead.width
                width: Math.max(0, sentence.width - lead.width)
                visible: width > 0
                text: "Обновление займёт минуту."
                textFormat: Text.PlainText
                color: Theme.textPrimary
                font.pointSize: Components.fontPoints(12.5)
                maximumLineCount: 1
                elide: Text.ElideRight
            }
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
