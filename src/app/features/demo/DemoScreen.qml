import Plumquill

PlaceholderScreen {
    objectName: "demoScreen"
    title: "Demo"
    description: "Placeholder for the demo: a walk-through over sample data, without signing in, will be shown here."
}
