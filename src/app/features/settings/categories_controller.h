#pragma once
// "Categories & Columns": the order of the visible ledger columns, changed by dragging or with
// the keyboard, and the categories among them, added or deleted. Every change is made in the
// Categories tab and in every financial-year tab of the cashbook at once.
#include "features/settings/column_order_model.h"
#include "features/settings/settings_editor.h"

namespace pq {

class CategoriesController : public SettingsEditorController
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the router.")
    Q_PROPERTY(pq::ColumnOrderModel *order READ order CONSTANT)
    // "loading", "error" or "list".
    Q_PROPERTY(QString loadState READ loadState NOTIFY loadChanged)
    Q_PROPERTY(QString loadMessage READ loadMessage NOTIFY loadChanged)
    Q_PROPERTY(pq::ErrorDetail loadErrorDetail READ loadErrorDetail NOTIFY loadChanged)
    Q_PROPERTY(QString addText READ addText WRITE setAddText NOTIFY addTextChanged)
    Q_PROPERTY(int selectedRow READ selectedRow WRITE setSelectedRow NOTIFY selectedRowChanged)

public:
    static const QString contextLabel; // "Category update"

    explicit CategoriesController(const ScreenContext &context, QObject *parent = nullptr);

    ColumnOrderModel *order() const { return _order; }
    QString loadState() const { return _loadState; }
    QString loadMessage() const { return _loadMessage; }
    const ErrorDetail &loadErrorDetail() const { return _loadErrorDetail; }
    QString addText() const { return _addText; }
    void setAddText(const QString &text);
    int selectedRow() const { return _selectedRow; }
    void setSelectedRow(int row);

    // A drag's drop: the row at from ends at finalIndex (counted after it was taken out).
    Q_INVOKABLE void reorder(int from, int finalIndex);
    // The keyboard: moves the selected row up (-1) or down (+1).
    Q_INVOKABLE void moveSelected(int delta);
    Q_INVOKABLE void addCategory();
    // Reads the order again after its load failed.
    Q_INVOKABLE void retryLoad();
    Q_INVOKABLE void confirmDelete(const QString &name);

signals:
    void loadChanged();
    void addTextChanged();
    void selectedRowChanged();

private:
    struct Ids
    {
        QString referenceLists;
        QString cashbook;
    };
    std::optional<Ids> workspaceIds() const;
    void handleMoved(const QString &name, int from, int finalIndex);
    void showStoredOrder();
    void log(const QString &line) const;

    ColumnOrderModel *_order;
    QString _loadState = QStringLiteral("loading");
    QString _loadMessage;
    ErrorDetail _loadErrorDetail;
    QString _addText;
    int _selectedRow = -1;
    std::optional<QStringList> _stored; // the settled stored order
    bool _reloadPending = false;
    std::optional<QStringList> _failedShown; // the order a failed move showed
};

} // namespace pq
