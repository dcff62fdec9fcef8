#pragma once
// "Business %": a default business-use percentage per category, which the cashbook export
// puts into its Business % row. Each category's field is filled once from what is stored, as
// stored, and keeps what the user typed across reloads; a save writes only the categories whose
// field now holds another value than it was filled with (or last saved), all in one request, so
// a value another device stored meanwhile stays.
#include "features/settings/settings_editor.h"
#include "ui/row_list_model.h"

#include <QMap>

namespace pq {

class BusinessPercentController : public SettingsEditorController
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the router.")
    Q_PROPERTY(bool loading READ loading NOTIFY rowsChanged)
    // category, text (as filled), error
    Q_PROPERTY(pq::RowListModel *rows READ rows CONSTANT)
    Q_PROPERTY(int count READ count NOTIFY rowsChanged)

public:
    static const QString rangeMessage;

    explicit BusinessPercentController(const ScreenContext &context, QObject *parent = nullptr);

    struct Row
    {
        QString category;
        QString text; // what the field started with
        QString error;
        bool operator==(const Row &) const = default;
    };

    bool loading() const { return _loading; }
    RowListModel *rows() const { return _model; }
    int count() const { return int(_model->rows().size()); }
    // The field's text now.
    QString textOf(const QString &category) const { return _texts.value(category); }

    Q_INVOKABLE void setText(const QString &category, const QString &text);
    Q_INVOKABLE void handleSave();

signals:
    void rowsChanged();

private:
    void rebuild();
    std::optional<double> storedFor(const QString &category) const;

    RowsModel<Row> *_model;
    bool _loading = true;
    bool _hasWorkspace = false;
    std::optional<QStringList> _categories;
    std::optional<QMap<QString, double>> _stored;
    QMap<QString, QString> _texts;  // category → the field's text, made when first shown
    // category → the value its field was filled with, or last saved from it
    QMap<QString, std::optional<double>> _filled;
    QMap<QString, QString> _errors; // category → its field message
};

} // namespace pq
