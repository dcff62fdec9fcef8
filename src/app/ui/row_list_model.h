#pragma once
// The list model every screen shows its lists through. A screen keeps its rows as plain structs
// (with operator==) and hands each new list to setRows, which tells the views the smallest
// change it can see (rows changed in place, removed or inserted between the unchanged head and
// tail), so delegates, scroll positions and selections survive a refresh.
#include <QAbstractListModel>
#include <QByteArray>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <algorithm>
#include <functional>
#include <vector>

namespace pq {

class RowListModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("A screen's controller makes its lists.")
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    int count() const { return rowCount(); }

signals:
    void countChanged();

protected:
    // Roles are numbered from Qt::UserRole in the order of names.
    RowListModel(QList<QByteArray> roleNames, QObject *parent);
    virtual int size() const = 0;
    virtual QVariant value(int row, int roleIndex) const = 0;

private:
    QList<QByteArray> _roleNames;
};

template<typename Row>
class RowsModel final : public RowListModel
{
public:
    struct Role
    {
        QByteArray name;
        std::function<QVariant(const Row &)> value;
    };

    explicit RowsModel(std::vector<Role> roles, QObject *parent = nullptr)
        : RowListModel(namesOf(roles), parent), _roles(std::move(roles))
    {
    }

    const std::vector<Row> &rows() const { return _rows; }

    void setRows(std::vector<Row> rows)
    {
        const int oldSize = int(_rows.size());
        const int newSize = int(rows.size());
        int head = 0;
        while (head < oldSize && head < newSize && _rows[head] == rows[head])
            ++head;
        int tail = 0;
        while (tail < oldSize - head && tail < newSize - head && _rows[oldSize - 1 - tail] == rows[newSize - 1 - tail])
            ++tail;
        const int oldMiddle = oldSize - head - tail;
        const int newMiddle = newSize - head - tail;
        const int replaced = std::min(oldMiddle, newMiddle);
        for (int i = 0; i < replaced; ++i)
            _rows[head + i] = rows[head + i];
        if (replaced > 0)
            emit dataChanged(index(head), index(head + replaced - 1));
        if (oldMiddle > newMiddle) {
            const int first = head + replaced;
            const int last = head + oldMiddle - 1;
            beginRemoveRows({}, first, last);
            _rows.erase(_rows.begin() + first, _rows.begin() + last + 1);
            endRemoveRows();
        } else if (newMiddle > oldMiddle) {
            const int first = head + replaced;
            const int last = head + newMiddle - 1;
            beginInsertRows({}, first, last);
            _rows.insert(_rows.begin() + first, rows.begin() + first, rows.begin() + last + 1);
            endInsertRows();
        }
        if (oldSize != newSize)
            emit countChanged();
    }

protected:
    int size() const override { return int(_rows.size()); }
    QVariant value(int row, int roleIndex) const override { return _roles[size_t(roleIndex)].value(_rows[size_t(row)]); }

private:
    static QList<QByteArray> namesOf(const std::vector<Role> &roles)
    {
        QList<QByteArray> names;
        for (const Role &role : roles)
            names << role.name;
        return names;
    }

    std::vector<Role> _roles;
    std::vector<Row> _rows;
};

} // namespace pq
