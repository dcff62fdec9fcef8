import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material

// A drop-down whose entries show their text as it is: the style's entries take "&" as a
// keyboard mnemonic and would hide it ("B&Q", "Repairs & Maintenance").
ComboBox {
    id: control
    delegate: MenuItem {
        id: entry
        width: ListView.view.width
        text: control.textRole ? (Array.isArray(control.model) ? modelData[control.textRole] : model[control.textRole])
                               : modelData
        // The chosen entry in a deeper shade of the accent: the accent itself is too light to read
        // as text on the list's light background.
        Material.foreground: control.currentIndex === index ? Qt.darker(ListView.view.contentItem.Material.accent, 1.6)
                                                            : ListView.view.contentItem.Material.foreground
        highlighted: control.highlightedIndex === index
        hoverEnabled: control.hoverEnabled
        contentItem: Label {
            objectName: "entryLabel"
            text: entry.text
            textFormat: Text.PlainText
            elide: Text.ElideRight
            verticalAlignment: Text.AlignVCenter
            color: entry.Material.foreground
        }
    }
}
