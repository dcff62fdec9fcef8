import Plumquill

PlaceholderScreen {
    objectName: "redirectErrorScreen"
    title: "Navigation error"
    description: "The app kept redirecting between screens and stopped. Please restart Plumquill."
}
