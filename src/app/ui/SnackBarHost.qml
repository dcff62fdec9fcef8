import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Plumquill

// The window's snack bar: a floating primary-coloured box at the bottom. A new notice first
// sends the showing one away, then slides in itself, without waiting for the old one's time.
Item {
    id: host
    required property MessagePresenter presenter
    property int shownSerial: 0
    property string shownText: ""
    property string shownIcon: ""
    property string shownActionLabel: ""
    // 0: out of sight below the window, 1: in place.
    property real presence: 0
    readonly property bool barVisible: presence > 0
    // Only the strip the bar slides through, and only while it shows: the host may sit above a
    // modal dialog, where anything under the pointer that is not the dialog's eats its wheel.
    width: parent ? parent.width : 0
    height: bar.height + 15
    y: parent ? parent.height - height : 0
    visible: barVisible

    function sync() {
        if (presenter.snackShowing && presenter.snackSerial !== shownSerial) {
            if (presence > 0 && !leave.running) {
                enter.stop()
                leave.start()
            } else if (!leave.running) {
                take()
            }
        } else if (!presenter.snackShowing && presence > 0 && !leave.running) {
            enter.stop()
            leave.start()
        }
    }
    function take() {
        shownSerial = presenter.snackSerial
        shownText = presenter.snackText
        shownIcon = presenter.snackIcon
        shownActionLabel = presenter.snackActionLabel
        enter.start()
    }

    Connections {
        target: host.presenter
        function onSnackChanged() { host.sync() }
    }
    NumberAnimation {
        id: enter
        target: host; property: "presence"; to: 1; duration: 250; easing.type: Easing.OutCubic
    }
    NumberAnimation {
        id: leave
        target: host; property: "presence"; to: 0; duration: 180; easing.type: Easing.InCubic
        onFinished: host.sync()
    }

    Item {
        id: bar
        objectName: "snackBar"
        property string text: host.shownText
        width: Math.min(host.width - 30, 720)
        height: row.implicitHeight + 32
        x: (host.width - width) / 2
        y: (height + 15) * (1 - host.presence)
        opacity: host.presence

        LiftSurface {
            anchors.fill: parent
            anchors.margins: -margin
            gradient: false
            color: AppTheme.primary
            radius: 16
            shadowStrength: 1
        }
        RowLayout {
            id: row
            anchors.fill: parent
            anchors.leftMargin: 20
            anchors.rightMargin: 20
            anchors.topMargin: 16
            anchors.bottomMargin: 16
            spacing: 12
            AppIcon {
                visible: host.shownIcon !== ""
                Layout.preferredWidth: 22
                Layout.preferredHeight: 22
                name: host.shownIcon
                color: AppTheme.onPrimary
            }
            PlainLabel {
                objectName: "snackBarText"
                Layout.fillWidth: true
                text: host.shownText
                color: AppTheme.onPrimary
                font.pixelSize: 16
                font.weight: Font.DemiBold
            }
            AppTextButton {
                objectName: "snackBarAction"
                visible: host.shownActionLabel !== ""
                text: host.shownActionLabel
                foregroundColor: AppTheme.onPrimary
                onClicked: host.presenter.triggerSnackAction()
            }
        }
    }
}
