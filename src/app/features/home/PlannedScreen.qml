import QtQuick
import Plumquill

// A screen a home tile opens before it is built.
PlaceholderScreen {
    objectName: "plannedScreen"
    title: controller ? controller.title : ""
    description: "This part of Plumquill is on its way."
    showBack: true
}
