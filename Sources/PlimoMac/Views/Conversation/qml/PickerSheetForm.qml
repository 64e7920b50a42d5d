pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls.Basic
import Plimo

// The form both picker sheets share, 360 × 460 on the surface colour: a bold
// title with a close cross, a search field, and rows of a 34-point avatar,
// a name (with the verified badge) and an optional second line. An empty
// list may show a notice under the field. The field has the keys when the
// sheet opens; Down or Tab take them into the list, where the arrows move a
// ringed row and Return chooses it (Return in the field chooses nothing).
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
            Keys.onDownPressed: (event) => { event.accepted = list.enterFromTop(); }
            // With nothing listed, Tab moves on as it always does.
            Keys.onTabPressed: (event) => { event.accepted = list.enterFromTop(); }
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
        model: root.logic ? root.logic.rows : []
        ScrollBar.vertical: ScrollBar {}

        currentIndex: -1
        // False when there is no row to go to.
        function enterFromTop(): bool {
            if (count === 0) return false;
            currentIndex = 0;
            forceActiveFocus(Qt.TabFocusReason);
            return true;
        }
        onCurrentIndexChanged: if (activeFocus && currentIndex >= 0) positionViewAtIndex(currentIndex, ListView.Contain)
        Keys.onUpPressed: (event) => {
            if (currentIndex <= 0) search.forceActiveFocus(Qt.BacktabFocusReason);
            else event.accepted = false;
        }
        Keys.onReturnPressed: if (currentIndex >= 0) root.logic.choose(currentIndex)
        Keys.onEnterPressed: if (currentIndex >= 0) root.logic.choose(currentIndex)

        delegate: Item {
            id: rowItem
            required property var modelData
            required property int index
            objectName: "sheetRow-" + modelData.id
            width: list.width
            height: 46

            Rectangle {
                anchors.fill: parent
                radius: 8
                color: hover.hovered ? Theme.fieldHover : "transparent"
            }
            FocusRing {
                anchors.fill: parent
                radius: 8
                visible: rowItem.ListView.isCurrentItem && list.activeFocus
            }
            AvatarView {
                x: 8
                anchors.verticalCenter: parent.verticalCenter
                title: rowItem.modelData.title
                size: 34
                key: rowItem.modelData.avatarKey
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
                        text: rowItem.modelData.title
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
                        visible: rowItem.modelData.verified
                        size: 11.5
                        color: Theme.accent
                    }
                }
                Text {
                    visible: rowItem.modelData.hasSubtitle
                    width: parent.width
                    text: rowItem.modelData.subtitle
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    color: Theme.textTertiary
                    font.pointSize: Components.fontPoints(11)
                }
            }
            HoverHandler { id: hover }
            TapHandler { onTapped: root.logic.choose(rowItem.index) }
        }
    }

    // Over the empty list where its first row would start (an empty list
    // shows it, a list with rows never does). It is no header: a list cannot
    // make a bound component as its header.
    Column {
        id: notice
        objectName: "sheetEmpty"
        visible: root.logic !== null && root.logic.emptyText !== ""
        x: list.x
        y: list.y + 40
        width: list.width
        spacing: 10
        Symbol {
            anchors.horizontalCenter: parent.horizontalCenter
            name: "person.2"
            size: 28
            color: Theme.textTertiary
        }
        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: root.logic ? root.logic.emptyText : ""
            textFormat: Text.PlainText
            color: Theme.textSecondary
            font.pointSize: Components.fontPoints(13)
        }
    }
}
