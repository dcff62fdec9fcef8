#pragma once
// Qt's own folder dialog (Qt Quick Dialogs 6.4, shown when the desktop offers none) selects the
// first subfolder of every folder it shows, and nothing in an empty one: "Open" then takes a
// folder the user never chose, or stays off, and Return does nothing. Declared beside a
// FolderDialog, this makes the folder shown the one chosen until a subfolder is clicked, and
// Return take it. A dialog of the desktop's own is left alone.
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

class QQuickItem;

namespace pq {

class FolderDialogChoice : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject *dialog READ dialog WRITE setDialog NOTIFY dialogChanged)

public:
    using QObject::QObject;

    QObject *dialog() const { return _dialog; }
    void setDialog(QObject *dialog);

signals:
    void dialogChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private slots:
    void follow();
    void chooseShownFolder();

private:
    QPointer<QObject> _dialog;
    QMetaObject::Connection _shown;
    // Qt's dialog behind _dialog, and its list of subfolders.
    QPointer<QObject> _fallback;
    QPointer<QQuickItem> _list;
};

} // namespace pq
