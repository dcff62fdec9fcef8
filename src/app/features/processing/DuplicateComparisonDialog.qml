import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Plumquill

// The stored row and the new entry one above the other, each with its receipt's preview, and
// the four answers. A tap outside answers nothing (the form treats that as Skip / Cancel).
AppDialog {
    id: dialog
    property DuplicateComparison comparison
    objectName: "duplicateDialog"
    title: comparison ? comparison.title : ""
    closePolicy: Popup.CloseOnPressOutside | Popup.CloseOnEscape
    // Qt 6.4's overlay drops a wheel turn whenever any open modal popup does not hold the item
    // under the pointer, even one lying beneath the popup that does. So while a receipt is shown
    // over the whole window the dialog stops being modal (the full-screen view covers and blocks
    // everything itself) and the view gets the wheel.
    modal: !existingCard.fullScreenShown && !candidateCard.fullScreenShown
    width: Math.min(Overlay.overlay ? Overlay.overlay.width - 48 : 640, 640)
    onClosed: if (comparison) comparison.answer(DuplicateComparison.Dismissed)

    function choose(value) {
        if (comparison)
            comparison.answer(value)
        close()
    }

    // The scrolling column, with its hint arrows in bands of their own above and below it, so an
    // arrow never lies over what it points at. The bands stay while the column is taller than the
    // box, whether an arrow shows or not, so the column does not move when one appears.
    contentItem: Item {
        id: body
        implicitHeight: (Overlay.overlay ? Overlay.overlay.height : 700) * 0.6
        readonly property real band: column.implicitHeight > height ? 40 : 0
        Flickable {
            id: flick
            objectName: "duplicateScroll"
            y: body.band
            width: parent.width
            height: parent.height - 2 * body.band
            clip: true
            contentHeight: column.implicitHeight
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar { policy: ScrollBar.AlwaysOn }
            ColumnLayout {
                id: column
                width: flick.width - 16
                spacing: 0
                Label {
                    objectName: "duplicateExplanation"
                    Layout.fillWidth: true
                    text: dialog.comparison ? dialog.comparison.explanation : ""
                    wrapMode: Text.Wrap
                    color: AppTheme.dialogTextColor
                }
                Item { Layout.preferredHeight: 16 }
                DuplicateCard {
                    id: existingCard
                    objectName: "existingCard"
                    Layout.fillWidth: true
                    label: dialog.comparison ? dialog.comparison.existingLabel : ""
                    lines: dialog.comparison ? dialog.comparison.existingLines : []
                    preview: dialog.comparison ? dialog.comparison.existingPreview : null
                    cardColor: "#4CAF50"
                }
                Item { Layout.preferredHeight: 12 }
                DuplicateCard {
                    id: candidateCard
                    objectName: "candidateCard"
                    Layout.fillWidth: true
                    label: dialog.comparison ? dialog.comparison.candidateLabel : ""
                    lines: dialog.comparison ? dialog.comparison.candidateLines : []
                    preview: dialog.comparison ? dialog.comparison.candidatePreview : null
                    cardColor: "#FF9800"
                }
            }
        }
        ScrollArrow {
            objectName: "duplicateScrollUp"
            y: 0
            height: body.band
            direction: "up"
            shown: flick.contentY > 0.5
        }
        ScrollArrow {
            objectName: "duplicateScrollDown"
            y: body.height - body.band
            height: body.band
            direction: "down"
            shown: flick.contentY + flick.height < flick.contentHeight - 0.5
        }
    }

    // A red arrow pulsing on a small box of the dialog's colour, centred in its band; it never
    // takes a tap. The band clips the halo so it stays off the column too.
    component ScrollArrow: Item {
        id: arrow
        property string direction: "down"
        property bool shown: false
        width: parent ? parent.width : 0
        clip: true
        enabled: false
        visible: shown && height > 0
        Rectangle {
            anchors.centerIn: parent
            width: 34
            height: 34
            radius: 12
            color: Qt.rgba(AppTheme.dialogBackground.r, AppTheme.dialogBackground.g,
                           AppTheme.dialogBackground.b, 0.85)
            PulsingGlow {
                anchors.centerIn: parent
                haloColor: "red"
                haloWidth: 34
                haloHeight: 34
                active: arrow.visible
                AppIcon {
                    width: 26
                    height: 26
                    name: "arrow_" + arrow.direction
                    color: "red"
                }
            }
        }
    }

    footer: Flow {
        spacing: 8
        padding: 16
        layoutDirection: Qt.RightToLeft
        LiftButton {
            objectName: "saveNewAnywayButton"
            text: "Save New Anyway"
            onClicked: dialog.choose(DuplicateComparison.SaveNewAnyway)
        }
        AppTextButton {
            objectName: "deleteExistingButton"
            text: "Delete Existing & Save New"
            foregroundColor: "#EF9A9A"
            onClicked: dialog.choose(DuplicateComparison.DeleteExistingAndSave)
        }
        AppTextButton {
            objectName: "deleteNewButton"
            text: "Delete New"
            foregroundColor: "#EF9A9A"
            onClicked: dialog.choose(DuplicateComparison.DeleteNew)
        }
        AppTextButton {
            objectName: "skipCancelButton"
            text: "Skip / Cancel"
            foregroundColor: AppTheme.primary
            onClicked: dialog.choose(DuplicateComparison.SkipCancel)
        }
    }
}
