import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Plumquill

// "Business %": the business-use share of each category.
Item {
    id: page
    objectName: "businessPercentSetupStep"
    property OnboardingController controller
    implicitHeight: column.implicitHeight + 48

    ColumnLayout {
        id: column
        x: 24
        y: 24
        width: page.width - 48
        spacing: 8

        Label { Layout.fillWidth: true; wrapMode: Text.Wrap; text: "How much of each category is for business?"; font.pixelSize: 18; font.weight: Font.DemiBold; color: AppTheme.onSurface }
        PlainLabel {
            Layout.fillWidth: true
            text: "Every category starts at 100% (fully business) — change any that are part-business, part-personal, like fuel or your phone bill. It'll be filled in automatically on your yearly accountant summary, saving you retyping it — you can still change it per year, or clear a field if you're not sure yet."
            color: AppTheme.onSurfaceVariant
        }
        PlainLabel {
            visible: page.controller.percentCategories.length === 0
            text: "No categories yet — go back a step to add some."
            color: AppTheme.onSurfaceVariant
        }
        Column {
            id: percentRows
            Layout.fillWidth: true
            spacing: 8
            visible: percentRepeater.count > 0
            Repeater {
                id: percentRepeater
                model: page.controller.percentCategories
                delegate: ColumnLayout {
                    required property string modelData
                    width: percentRows.width
                    spacing: 2
                    RowLayout {
                        Layout.fillWidth: true
                        PlainLabel { Layout.fillWidth: true; text: modelData; color: AppTheme.onSurface }
                        TextField {
                            objectName: "percent_" + modelData
                            Layout.preferredWidth: 90
                            horizontalAlignment: Text.AlignRight
                            inputMethodHints: Qt.ImhFormattedNumbersOnly
                            rightPadding: 28
                            Component.onCompleted: text = page.controller.percentTexts[modelData] || ""
                            onTextEdited: page.controller.setPercentText(modelData, text)
                            Label { anchors.right: parent.right; anchors.rightMargin: 10; anchors.verticalCenter: parent.verticalCenter; text: "%" }
                        }
                    }
                    PlainLabel {
                        objectName: "percentError_" + modelData
                        visible: (page.controller.percentErrors[modelData] || "") !== ""
                        Layout.alignment: Qt.AlignRight
                        text: page.controller.percentErrors[modelData] || ""
                        font.pixelSize: 12
                        color: AppTheme.error
                    }
                }
            }
        }
    }
}
