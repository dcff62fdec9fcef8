import Plumquill

PlaceholderScreen {
    objectName: "diagnosticsScreen"
    title: "Diagnostics"
    description: "Placeholder for the diagnostics screen: reading, copying and sending the diagnostic log will be possible here."
    showBack: true
}
