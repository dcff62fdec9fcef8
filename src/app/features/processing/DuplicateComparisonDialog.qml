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
    width: Math.min(Overlay.overlay ? Overlay.overlay.width - 48 : 640, 640)
    onClosed: if (comparison) comparison.answer(DuplicateComparison.Dismissed)

    function choose(value) {
        if (comparison)
            comparison.answer(value)
        close()
    }

    contentItem: Item {
        implicitHeight: (Overlay.overlay ? Overlay.overlay.height : 700) * 0.6
        Flickable {
            id: flick
            objectName: "duplicateScroll"
            anchors.fill: parent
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
                    objectName: "existingCard"
                    Layout.fillWidth: true
                    label: dialog.comparison ? dialog.comparison.existingLabel : ""
                    lines: dialog.comparison ? dialog.comparison.existingLines : []
                    preview: dialog.comparison ? dialog.comparison.existingPreview : null
                    cardColor: "#4CAF50"
                }
                Item { Layout.preferredHeight: 12 }
                DuplicateCard {
                    objectName: "candidateCard"
                    Layout.fillWidth: true
                    label: dialog.comparison ? dialog.comparison.candidateLabel : ""
                    lines: dialog.comparison ? dialog.comparison.candidateLines : []
                    preview: dialog.comparison ? dialog.comparison.candidatePreview : null
                    cardColor: "#FF9800"
                }
            }
        }
        ScrollHintIndicator {
            objectName: "duplicateScrollUp"
            direction: "up"
            shown: flick.contentY > 0.5
        }
        ScrollHintIndicator {
            objectName: "duplicateScrollDown"
            direction: "down"
            shown: flick.contentY + flick.height < flick.contentHeight - 0.5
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
