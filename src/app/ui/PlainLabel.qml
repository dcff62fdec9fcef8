import QtQuick
import QtQuick.Controls

// Every text that may carry outside data (file, folder, merchant or printer names, error
// messages) is shown through this label: plain text, never interpreted as markup.
Label {
    textFormat: Text.PlainText
    wrapMode: Text.Wrap
}
