import Plumquill

PlaceholderScreen {
    objectName: "notFoundScreen"
    title: "Page not found"
    description: "There is no screen at " + Navigator.location + "."
}
