import QtQuick
import QtQuick.Controls

ApplicationWindow {
    id: window
    objectName: "mainWindow"
    title: "Plumquill"
    width: 1100
    height: 760
    visible: true
}
