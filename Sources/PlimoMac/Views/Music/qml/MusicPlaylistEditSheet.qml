import QtQuick
import Plimo

// Creates a playlist, or edits its title, privacy switches and cover.
MusicEditSheetFrame {
    id: root

    property AppState appState
    property int presentation: 0

    MusicPlaylistEditLogic {
        id: logic
        state: root.appState
        presentation: root.presentation
    }

    objectName: "playlistEditSheet"
    title: logic.title
    primaryText: logic.primaryText
    primaryEnabled: logic.primaryEnabled
    onPrimary: logic.save()
    onCancel: logic.dismiss()

    Row {
        width: parent.width
        spacing: 14
        // While creating, the gradient follows the typed title.
        MusicGradientCover {
            objectName: "playlistEditCover"
            visible: logic.createMode
            size: 96
            radius: 12
            seed: logic.coverSeed
            icon: "music.note.list"
        }
        MusicPlaylistCover {
            visible: !logic.createMode
            size: 96
            radius: 12
            playlistId: logic.playlistId
        }
        Column {
            width: parent.width - 96 - 14
            spacing: 8
            MusicFieldLabel { text: "Название" }
            MusicField {
                objectName: "playlistTitleField"
                width: parent.width
                placeholderText: "Название"
                text: logic.name
                onTextEdited: logic.name = text
                Component.onCompleted: forceActiveFocus()
            }
            Text {
                visible: logic.createMode
                width: parent.width
                text: "Обложку можно выбрать после создания; без неё плейлист получит цветной фон и обложки первых треков."
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: Theme.textTertiary
                font.pointSize: Components.fontPoints(11.5)
            }
            Row {
                visible: !logic.createMode
                spacing: 8
                PillButton {
                    objectName: "playlistPickCover"
                    text: "Выбрать обложку…"
                    tone: "neutral"
                    pillHeight: 26
                    onClicked: logic.pickCover()
                }
                PillButton {
                    objectName: "playlistResetCover"
                    visible: logic.resetShown
                    text: "Сбросить"
                    tone: "text"
                    pillHeight: 26
                    onClicked: logic.resetCover()
                }
            }
        }
    }

    Column {
        objectName: "playlistPrivacy"
        visible: logic.privacyShown
        width: parent.width
        spacing: 10
        SectionLabel { text: "Приватность" }
        MusicToggleRow {
            objectName: "showOnProfileSwitch"
            width: parent.width
            title: "Показывать в профиле"
            subtitle: "Плейлист виден тем, кто открыл ваш профиль"
            isOn: logic.showOnProfile
            onToggled: (on) => logic.showOnProfile = on
        }
        MusicToggleRow {
            objectName: "allowSaveSwitch"
            width: parent.width
            title: "Разрешить сохранять треки"
            subtitle: "Получатели карточки смогут добавить трек себе"
            isOn: logic.allowSave
            onToggled: (on) => logic.allowSave = on
        }
    }

    StatusBanner {
        objectName: "playlistKeyBanner"
        visible: logic.keyBannerShown
        width: parent.width
        radius: 8
        icon: "key"
        text: "Войдите на этом компьютере заново с телефона — этой копии не передан ключ музыки."
        tone: "warning"
    }
}
