/*
 * Maps Qt's model calls onto the size and value functions a subclass supplies, turning role
 * numbers into positions in the name list.
 */
#include "ui/row_list_model.h"

namespace pq {

RowListModel::RowListModel(QList<QByteArray> roleNames, QObject *parent)
    : QAbstractListModel(parent), _roleNames(std::move(roleNames))
{
}

int RowListModel::rowCount(const QModelIndex &parent) const
{
    // A flat list's rows have no children.
    return parent.isValid() ? 0 : size();
}

QVariant RowListModel::data(const QModelIndex &index, int role) const
{
    // Built-in roles such as Qt::DisplayRole become negative here and yield an empty QVariant.
    const int roleIndex = role - Qt::UserRole;
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid) || roleIndex < 0
        || roleIndex >= _roleNames.size())
        return {};
    return value(index.row(), roleIndex);
}

QHash<int, QByteArray> RowListModel::roleNames() const
{
    QHash<int, QByteArray> names;
    for (int i = 0; i < _roleNames.size(); ++i)
        names.insert(Qt::UserRole + i, _roleNames.at(i));
    return names;
}

} // namespace pq
