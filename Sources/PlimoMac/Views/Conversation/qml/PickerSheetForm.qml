pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls.Basic
import Plimo

// The form both picker sheets share, 360 × 460 on the surface colour: a bold
// title with a close cross, a search field, and rows of a 34-point avatar,
// a name (with the verified badge) and an optional second line. An empty
// list may show a notice under the field. The field has the keys when the
// sheet opens; Return there chooses nothing. The rows are plain buttons with
// no highlight of their own: a click chooses one, and the keyboard reaches
// them as it reaches any button (Tab to a row, which shows a ring, and
// Space).
// `logic` is the sheet's logic (NewChatSheetLogic or ForwardSheetLogic).
FocusScope {
    id: root

    property QtObject logic
    property string title
    property string placeholder

    signal closeRequested()

    width: 360
    height: 460

    Rectangle {
        anchors.fill: parent
        radius: 12
        color: Theme.surface
    }

    Item {
        id: header
        width: parent.width
        height: 14 + 28
        Text {
            x: 16
            y: 14
            height: 28
            verticalAlignment: Text.AlignVCenter
            text: root.title
            textFormat: Text.PlainText
            color: Theme.textPrimary
            font.pointSize: Components.fontPoints(15)
            font.weight: Font.Bold
        }
        IconButton {
            objectName: "sheetClose"
            x: parent.width - 16 - width
            y: 14
            systemName: "xmark"
            help: "Закрыть"
            size: 28
            iconSize: 11
            onClicked: root.closeRequested()
        }
    }

    Rectangle {
        id: field
        x: 16
        y: header.height + 16
        width: parent.width - 32
        height: 30
        radius: 8
        color: Theme.field

        Symbol {
            x: 10
            anchors.verticalCenter: parent.verticalCenter
            name: "magnifyingglass"
            size: 12
            color: Theme.textTertiary
        }
        TextField {
            id: search
            objectName: "sheetSearch"
            x: 10 + 12 + 6
            width: parent.width - x - 10
            height: parent.height
            padding: 0
            background: null
            focus: true
            placeholderText: root.placeholder
            placeholderTextColor: Theme.textTertiary
            color: Theme.textPrimary
            font.pointSize: Components.fontPoints(13)
            verticalAlignment: TextInput.AlignVCenter
            text: root.logic ? root.logic.query : ""
            onTextEdited: root.logic.query = text
        }
    }

    ListView {
        id: list
        objectName: "sheetRows"
        x: 8
        y: field.y + field.height + 16
        width: parent.width - 16
        height: parent.height - y
        clip: true
        spacing: 2
        bottomMargin: 12
        boundsBehavior: Flickable.StopAtBounds
        model: root.logic ? root.logic.rows : null
        ScrollBar.vertical: ScrollBar {}
        // The arrows pick nothing here: the rows are reached as buttons are.
        keyNavigationEnabled: false

        // A row keeps its item while it stays listed: a chat list or roster
        // that changes under the sheet moves no row the user looks at.
        delegate: AbstractButton {
            id: rowItem
            required property int index
            required property string title
            required property string subtitle
            required property bool hasSubtitle
            required property string avatarKey
            required property bool verified
            objectName: "sheetRow-" + (root.logic ? root.logic.rows.get(index, "id") : "")
            width: list.width
            height: 46
            padding: 0
            focusPolicy: Qt.TabFocus
            background: null
            onClicked: root.logic.choose(rowItem.index)
            // The row the keyboard moved to stays in sight.
            onActiveFocusChanged: if (activeFocus) list.positionViewAtIndex(index, ListView.Contain)

            FocusRing {
                anchors.fill: parent
                radius: 8
                visible: rowItem.visualFocus
            }
            AvatarView {
                x: 8
                anchors.verticalCenter: parent.verticalCenter
                title: rowItem.title
                size: 34
                key: rowItem.avatarKey
                ring: Theme.surface
            }
            Column {
                x: 8 + 34 + 10
                width: parent.width - x - 8
                anchors.verticalCenter: parent.verticalCenter
                spacing: 1
                Row {
                    spacing: 4
                    width: parent.width
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        width: Math.min(implicitWidth, parent.width - (badge.visible ? badge.width + 4 : 0))
                        text: rowItem.title
                        textFormat: Text.PlainText
                        maximumLineCount: 1
                        elide: Text.ElideRight
                        color: Theme.textPrimary
                        font.pointSize: Components.fontPoints(13)
                        font.weight: Font.Medium
                    }
                    VerifiedBadge {
                        id: badge
                        anchors.verticalCenter: parent.verticalCenter
                        visible: rowItem.verified
                        size: 11.5
                        color: Theme.accent
                    }
                }
                Text {
                    visible: rowItem.hasSubtitle
                    width: parent.width
                    text: rowItem.subtitle
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    color: Theme.textTertiary
                    font.pointSize: Components.fontPoints(11)
                }
            }
        }
    }

    // At the top of the empty list, 40 points down (an empty list shows it,
    // a list with rows never does). It is no header: a list cannot make a
    // bound component as its header.
    EmptyStateView {
        objectName: "sheetEmpty"
        visible: root.logic !== null && root.logic.emptyText !== ""
        x: list.x
        y: list.y + 40
        width: list.width
        icon: "person.2"
        text: root.logic ? root.logic.emptyText : ""
    }
}
