#include "features/settings/column_order_model.h"

#include "core/receipt_row_mapper.h"

namespace pq {

ColumnOrderModel::ColumnOrderModel(QObject *parent) : QAbstractListModel(parent) {}

int ColumnOrderModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(_names.size());
}

QVariant ColumnOrderModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= _names.size())
        return {};
    const QString &name = _names.at(index.row());
    switch (role) {
    case NameRole:
    case Qt::DisplayRole:
        return name;
    case FixedRole:
        return isFixedColumn(name);
    default:
        return {};
    }
}

QHash<int, QByteArray> ColumnOrderModel::roleNames() const
{
    return {{NameRole, "name"}, {FixedRole, "fixed"}};
}

bool ColumnOrderModel::isFixedColumn(const QString &name)
{
    return ReceiptRowMapper::isReservedCategoryName(name);
}

void ColumnOrderModel::setNames(QStringList names)
{
    if (names == _names)
        return;
    const bool countChanges = names.size() != _names.size();
    beginResetModel();
    _names = std::move(names);
    endResetModel();
    if (countChanges)
        emit countChanged();
}

bool ColumnOrderModel::moveRows(const QModelIndex &sourceParent, int sourceRow, int count,
                                const QModelIndex &destinationParent, int destinationChild)
{
    if (sourceParent.isValid() || destinationParent.isValid() || count != 1)
        return false;
    // Qt counts the destination before the source row is taken out.
    const int finalIndex = destinationChild > sourceRow ? destinationChild - 1 : destinationChild;
    return moveTo(sourceRow, finalIndex);
}

bool ColumnOrderModel::moveTo(int from, int finalIndex)
{
    if (from < 0 || from >= _names.size() || finalIndex < 0 || finalIndex >= _names.size() || finalIndex == from)
        return false;
    const int destinationChild = finalIndex > from ? finalIndex + 1 : finalIndex;
    if (!beginMoveRows(QModelIndex(), from, from, QModelIndex(), destinationChild))
        return false;
    const QString name = _names.takeAt(from);
    _names.insert(finalIndex, name);
    endMoveRows();
    emit moved(name, from, finalIndex);
    return true;
}

} // namespace pq
