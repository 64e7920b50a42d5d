pragma ComponentBehavior: Bound

import QtQuick
import Plimo

// The window's moderation layer: the report sheet (a new sheet for every
// subject), the invite sheet (one for every target), the forward sheet, the
// block and leave confirmations and the notice near the bottom. Every view
// raises these through the state only; closing any of them writes "none"
// back. The sheets, confirmations and the notice are made the first time
// they are asked for.
Item {
    id: root
    objectName: "moderationHost"

    property AppState appState
    // The host takes no room (and no pointer) of its own: the sheets live in
    // the window's overlay and the notice is placed over its parent.
    readonly property real areaWidth: parent ? parent.width : 0
    readonly property real areaHeight: parent ? parent.height : 0
    width: 0
    height: 0

    ModerationHostLogic {
        id: hostLogic
        state: root.appState
    }

    ReportSheetHost {
        appState: root.appState
        hostLogic: hostLogic
    }

    // One invite sheet per invite target.
    InviteSheetHost {
        appState: root.appState
        hostLogic: hostLogic
    }

    FirstShownSheet {
        wanted: hostLogic.forwardShown
        delegate: ForwardSheet {
            parent: root
            appState: root.appState
        }
    }

    FirstShownSheet {
        wanted: hostLogic.blockShown
        delegate: ConfirmAlert {
            parent: root
            objectName: "blockConfirm"
            shown: hostLogic.blockShown
            title: hostLogic.blockTitle
            message: "Пользователь не сможет писать и звонить вам, а истории станут недоступны друг другу."
            answers: [
                {name: "block", title: "Заблокировать", role: "destructive"},
                {name: "blockAndReport", title: "Заблокировать и пожаловаться", role: ""},
                {name: "cancel", title: "Отмена", role: "cancel"}
            ]
            onAnswered: (name) => name === "block" ? hostLogic.confirmBlock()
                                 : name === "blockAndReport" ? hostLogic.blockAndReport()
                                 : hostLogic.closeBlock()
            onDismissed: hostLogic.closeBlock()
        }
    }

    FirstShownSheet {
        wanted: hostLogic.leaveShown
        delegate: ConfirmAlert {
            parent: root
            objectName: "leaveConfirm"
            shown: hostLogic.leaveShown
            title: hostLogic.leaveTitle
            message: "Чат исчезнет с этого компьютера и других ваших устройств. Вернуться можно по приглашению."
            answers: [
                {name: "leave", title: "Покинуть", role: "destructive"},
                {name: "cancel", title: "Отмена", role: "cancel"}
            ]
            onAnswered: (name) => name === "leave" ? hostLogic.confirmLeave() : hostLogic.closeLeave()
            onDismissed: hostLogic.closeLeave()
        }
    }

    // The notice floats 84 points above the bottom, coming up and fading in;
    // made the first time there is one.
    FirstShownItem {
        wanted: hostLogic.toastShown
        delegate: ToastView {
            objectName: "toast"
            // Made down and clear, so the first notice comes up like the later ones.
            property bool up: false
            Component.onCompleted: up = Qt.binding(() => hostLogic.toastShown)
            // 0 down and clear, 1 up: it rises and fades in together, and
            // stays 84 points above the bottom while a replacing notice
            // eases its height.
            property real rise: up ? 1 : 0
            Behavior on rise { Eased { seconds: 0.2; curve: "easeOut" } }
            x: (root.areaWidth - width) / 2
            maxWidth: root.areaWidth - 48
            title: hostLogic.toastTitle
            subtitle: hostLogic.toastSubtitle
            problem: hostLogic.toastProblem
            working: hostLogic.toastWorking
            y: root.areaHeight - (84 + height) * rise
            opacity: rise
            visible: opacity > 0
        }
    }
}
