import QtQuick
import Plimo

// The slim strip over a group chat that says how many join requests wait and
// opens their page in the inspector. It takes no space while none wait.
Item {
    id: root
    objectName: "joinRequestsBanner"

    property AppState appState
    property string groupId

    JoinRequestsLogic {
        id: logic
        state: root.appState
        groupId: root.groupId
    }

    visible: logic.bannerText !== ""
    implicitHeight: visible ? 36 : 0

    Rectangle {
        anchors.fill: parent
        color: Theme.accentSoft
    }
    Row {
        x: 16
        anchors.verticalCenter: parent.verticalCenter
        spacing: 8
        Symbol {
            anchors.verticalCenter: parent.verticalCenter
            name: "person.2"
            size: 12
            color: Theme.accentText
        }
        Text {
            objectName: "joinBannerText"
            anchors.verticalCenter: parent.verticalCenter
            text: logic.bannerText
            textFormat: Text.PlainText
            color: Theme.textPrimary
            font.pointSize: Components.fontPoints(12.5)
        }
    }
    Text {
        objectName: "joinBannerShow"
        anchors.right: parent.right
        anchors.rightMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        text: "Посмотреть"
        textFormat: Text.PlainText
        color: Theme.accentText
        font.pointSize: Components.fontPoints(12.5)
        font.weight: Font.DemiBold
        TapHandler { onTapped: logic.showAll() }
        Accessible.role: Accessible.Button
        Accessible.name: text
        Accessible.onPressAction: logic.showAll()
    }
    Rectangle {
        anchors.bottom: parent.bottom
        width: parent.width
        height: 1
        color: Theme.hairline
    }
}
