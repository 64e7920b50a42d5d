import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Plimo

// The search bar under the header: the query, "k из n" or "Не найдено", the
// arrows to older and newer matches and the close button. It takes the
// keyboard focus when it appears; Return steps to the next older match.
Rectangle {
    id: root
    objectName: "inChatSearchBar"

    property ChatThreadViewLogic logic

    implicitHeight: 40
    height: visible ? 40 : 0
    color: Theme.surface

    onVisibleChanged: if (visible) field.forceActiveFocus()
    Component.onCompleted: if (visible) field.forceActiveFocus()

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        spacing: 8

        Symbol {
            name: "magnifyingglass"
            size: 12
            color: Theme.textTertiary
        }
        TextField {
            id: field
            objectName: "chatSearchField"
            Layout.fillWidth: true
            placeholderText: "Поиск в чате"
            placeholderTextColor: Theme.textTertiary
            color: Theme.textPrimary
            font.pixelSize: 13
            background: null
            leftPadding: 0
            rightPadding: 0
            selectByMouse: true
            text: root.logic.searchQuery
            onTextEdited: root.logic.searchQuery = text
            onAccepted: root.logic.searchReturn()
        }
        Text {
            objectName: "searchCounter"
            visible: root.logic.searchQuery !== ""
            text: root.logic.searchCounter
            textFormat: Text.PlainText
            color: Theme.textTertiary
            font.pointSize: Components.fontPoints(11.5)
            font.family: Components.timeFamily
        }
        IconButton {
            objectName: "searchEarlier"
            systemName: "chevron.up"
            help: "Раньше"
            size: 24
            iconSize: 11
            enabled: root.logic.searchHasMatches
            opacity: enabled ? 1 : 0.4
            onClicked: root.logic.searchEarlier()
        }
        IconButton {
            objectName: "searchLater"
            systemName: "chevron.down"
            help: "Позже"
            size: 24
            iconSize: 11
            enabled: root.logic.searchHasMatches
            opacity: enabled ? 1 : 0.4
            onClicked: root.logic.searchLater()
        }
        IconButton {
            objectName: "searchClose"
            systemName: "xmark"
            help: "Закрыть поиск"
            size: 24
            iconSize: 10
            onClicked: root.logic.closeSearch()
        }
    }

    Rectangle {
        anchors.bottom: parent.bottom
        width: parent.width
        height: 1
        color: Theme.hairline
    }
}
