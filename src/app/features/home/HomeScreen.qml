import Plumquill

PlaceholderScreen {
    objectName: "homeScreen"
    title: "Home"
    description: "Placeholder for the home screen: your receipts inbox, the cashbook and settings will be shown here."
}
