#pragma once
// The three list editors of names: units, merchants, and the items of one merchant. Each lists
// the names as the provider gives them (no copy of its own), adds one from its field, renames
// one through the rename dialog and deletes one after asking; every change goes through the
// save of the settings screens and reloads the list it changed.
#include "features/settings/settings_editor.h"

#include <QStringList>

namespace pq {

class NameListController : public SettingsEditorController
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the router.")
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString intro READ intro CONSTANT)
    Q_PROPERTY(QString emptyText READ emptyText CONSTANT)
    Q_PROPERTY(QString addLabel READ addLabel CONSTANT)
    Q_PROPERTY(QString contextLabel READ contextLabel CONSTANT)
    Q_PROPERTY(bool opensItems READ opensItems CONSTANT)
    // "loading", "error" or "list".
    Q_PROPERTY(QString loadState READ loadState NOTIFY listChanged)
    Q_PROPERTY(QString loadMessage READ loadMessage NOTIFY listChanged)
    Q_PROPERTY(pq::ErrorDetail loadErrorDetail READ loadErrorDetail NOTIFY listChanged)
    Q_PROPERTY(QStringList names READ names NOTIFY listChanged)
    Q_PROPERTY(QString addText READ addText WRITE setAddText NOTIFY addTextChanged)
    Q_PROPERTY(bool renaming READ renaming NOTIFY renameChanged)
    Q_PROPERTY(QString renameTitle READ renameTitle NOTIFY renameChanged)
    Q_PROPERTY(QString renameText READ renameText NOTIFY renameChanged)

public:
    struct Texts
    {
        QString title, intro, emptyText, addLabel, contextLabel, loadErrorPrefix, renameTitle;
    };

    NameListController(const ScreenContext &context, Texts texts, QObject *parent = nullptr);

    QString title() const { return _texts.title; }
    QString intro() const { return _texts.intro; }
    QString emptyText() const { return _texts.emptyText; }
    QString addLabel() const { return _texts.addLabel; }
    QString contextLabel() const { return _texts.contextLabel; }
    virtual bool opensItems() const { return false; }
    QString loadState() const { return _loadState; }
    QString loadMessage() const { return _loadMessage; }
    const ErrorDetail &loadErrorDetail() const { return _loadErrorDetail; }
    QStringList names() const { return _names; }
    QString addText() const { return _addText; }
    void setAddText(const QString &text);
    bool renaming() const { return !_renameTarget.isNull(); }
    QString renameTitle() const { return _texts.renameTitle; }
    QString renameText() const { return _renameTarget; }

    Q_INVOKABLE void add();
    // Reads the list again after its load failed.
    Q_INVOKABLE void retryLoad();
    // Opens the rename dialog over the name; submitRename closes it with the field's text,
    // cancelRename with no answer.
    Q_INVOKABLE void requestRename(const QString &name);
    Q_INVOKABLE void submitRename(const QString &text);
    Q_INVOKABLE void cancelRename();
    Q_INVOKABLE void requestDelete(const QString &name);
    Q_INVOKABLE virtual void open(const QString &) {}

signals:
    void listChanged();
    void addTextChanged();
    void renameChanged();

protected:
    // The list's state as its provider gives it.
    void showList(const AsyncValue<QStringList> &state);
    // The reference-lists spreadsheet of the workspace, or nothing.
    std::optional<QString> referenceListsId() const;

    // The service calls, made with the spreadsheet id; they must not touch the controller.
    virtual ActionWork<void> addWork(QString spreadsheetId, QString name) const = 0;
    virtual ActionWork<void> renameWork(QString spreadsheetId, QString from, QString to) const = 0;
    virtual ActionWork<void> deleteWork(QString spreadsheetId, QString name) const = 0;
    virtual std::function<void(ProviderContainer &)> invalidation() const = 0;
    virtual QString deleteText(const QString &name) const = 0;

    static QString quoted(const QString &text);

private:
    void run(ActionWork<void> work, std::function<void()> onSuccess = {});

    Texts _texts;
    QString _loadState = QStringLiteral("loading");
    QString _loadMessage;
    ErrorDetail _loadErrorDetail;
    QStringList _names;
    QString _addText;
    QString _renameTarget; // null while no rename dialog is open
};

// "Manage Units".
class UnitsController : public NameListController
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the router.")
public:
    explicit UnitsController(const ScreenContext &context, QObject *parent = nullptr);

protected:
    ActionWork<void> addWork(QString spreadsheetId, QString name) const override;
    ActionWork<void> renameWork(QString spreadsheetId, QString from, QString to) const override;
    ActionWork<void> deleteWork(QString spreadsheetId, QString name) const override;
    std::function<void(ProviderContainer &)> invalidation() const override;
    QString deleteText(const QString &name) const override;
};

// "Manage Merchants"; a tapped merchant opens its items.
class MerchantListController : public NameListController
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the router.")
public:
    explicit MerchantListController(const ScreenContext &context, QObject *parent = nullptr);
    bool opensItems() const override { return true; }
    void open(const QString &name) override;

protected:
    ActionWork<void> addWork(QString spreadsheetId, QString name) const override;
    ActionWork<void> renameWork(QString spreadsheetId, QString from, QString to) const override;
    ActionWork<void> deleteWork(QString spreadsheetId, QString name) const override;
    std::function<void(ProviderContainer &)> invalidation() const override;
    QString deleteText(const QString &name) const override;
};

// The saved items of one merchant, titled with the merchant's name as it was tapped.
class MerchantItemsController : public NameListController
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the router.")
public:
    MerchantItemsController(const ScreenContext &context, QString merchant, QObject *parent = nullptr);

protected:
    ActionWork<void> addWork(QString spreadsheetId, QString name) const override;
    ActionWork<void> renameWork(QString spreadsheetId, QString from, QString to) const override;
    ActionWork<void> deleteWork(QString spreadsheetId, QString name) const override;
    std::function<void(ProviderContainer &)> invalidation() const override;
    QString deleteText(const QString &name) const override;

private:
    QString _merchant;
};

} // namespace pq
