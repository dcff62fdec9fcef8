#pragma once
// The visible ledger columns in the order shown on the categories screen: each entry is a
// category, or a fixed column (Merchant, Items, Income, Quantity, Notes) that can move but not
// be deleted. Rows move through moveRows, whose destination counts positions before the row is
// taken out (Qt's rule); the move is then reported with its final index, counted after.
#include <QAbstractListModel>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

namespace pq {

class ColumnOrderModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the categories screen.")
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role { NameRole = Qt::UserRole, FixedRole };

    explicit ColumnOrderModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    // One row at a time; false for anything else or for a move that changes nothing.
    bool moveRows(const QModelIndex &sourceParent, int sourceRow, int count, const QModelIndex &destinationParent,
                  int destinationChild) override;

    int count() const { return int(_names.size()); }
    const QStringList &names() const { return _names; }
    // Replaces the whole order (a reload).
    void setNames(QStringList names);
    // Moves one row so it ends at finalIndex (counted after it was taken out).
    bool moveTo(int from, int finalIndex);

    static bool isFixedColumn(const QString &name);

signals:
    void countChanged();
    // A move made through moveRows or moveTo.
    void moved(QString name, int from, int finalIndex);

private:
    QStringList _names;
};

} // namespace pq
