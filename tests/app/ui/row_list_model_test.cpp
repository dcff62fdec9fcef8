/*
 * Gives a list model one list after another and checks that its signals add up to the difference
 * between them. One-letter rows make a list readable as a word, and reading the rows back through
 * the model's roles gives the word again. A table drives the main test; the second test asks for
 * indexes and roles the model does not have.
 */
#include "ui/row_list_model.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <cstring>

#include <gtest/gtest.h>

namespace pq {
namespace {

struct Item
{
    QString name;
    int amount = 0;
    bool operator==(const Item &) const = default;
};

// "ab" becomes the rows (a, 97) and (b, 98). A repeated letter gives equal rows, which is what the
// "aaa" case is about.
std::vector<Item> items(const QString &names)
{
    std::vector<Item> out;
    for (const QChar c : names)
        out.push_back({QString(c), int(c.unicode())});
    return out;
}

QString namesIn(const QAbstractItemModel &model)
{
    QString out;
    const int nameRole = model.roleNames().key("name");
    for (int row = 0; row < model.rowCount(); ++row)
        out += model.data(model.index(row, 0), nameRole).toString();
    return out;
}

// Every change of the list keeps the model consistent for the views (checked by Qt's model
// tester on every signal) and is told as the smallest change: rows changed in place, removed or
// inserted, never a reset.
TEST(RowsModel, EachNewListIsToldAsItsSmallestChange)
{
    // The counts follow from what the two ends share: "abcd" to "aXd" keeps a and d, so two rows
    // become one, told as 1 changed and 1 removed. In "aaa" to "aa" the shared front and back must
    // not overlap, which leaves 1 removed.
    const struct
    {
        const char *from;
        const char *to;
        int changed;  // rows told as changed in place
        int removed;  // rows told as removed
        int inserted; // rows told as inserted
    } cases[] = {
        {"", "abc", 0, 0, 3},    {"abc", "", 0, 3, 0},    {"abc", "abc", 0, 0, 0},  {"abc", "abXc", 0, 0, 1},
        {"abXc", "abc", 0, 1, 0}, {"abc", "aXc", 1, 0, 0}, {"abc", "Xbc", 1, 0, 0},  {"abc", "abcde", 0, 0, 2},
        {"abcde", "ae", 0, 3, 0}, {"abc", "XYZW", 3, 0, 1}, {"abcd", "aXd", 1, 1, 0}, {"aaa", "aa", 0, 1, 0},
    };
    for (const auto &c : cases) {
        RowsModel<Item> model({{"name", [](const Item &i) { return QVariant(i.name); }},
                               {"amount", [](const Item &i) { return QVariant(i.amount); }}});
        // Attached before the first fill so that this fill is checked too; Fatal ends the process
        // at the first inconsistency.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
        model.setRows(items(QString::fromLatin1(c.from)));
        // The spies start after the first fill, so they hold the signals of the second setRows
        // alone.
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        QSignalSpy count(&model, &RowListModel::countChanged);

        model.setRows(items(QString::fromLatin1(c.to)));

        const std::string label = std::string(c.from) + " -> " + c.to;
        EXPECT_EQ(namesIn(model), QString::fromLatin1(c.to)) << label;
        EXPECT_EQ(model.count(), int(strlen(c.to))) << label;
        // Row signals carry parent, first and last with both ends included: rows 1 to 3 count as 3
        // - 1 + 1 = 3.
        const auto spanned = [](const QSignalSpy &spy, int first, int last) {
            int rows = 0;
            for (const QList<QVariant> &args : spy)
                rows += args.at(last).toInt() - args.at(first).toInt() + 1;
            return rows;
        };
        int changedRows = 0;
        for (const QList<QVariant> &args : changed)
            changedRows += args.at(1).toModelIndex().row() - args.at(0).toModelIndex().row() + 1;
        EXPECT_EQ(changedRows, c.changed) << label;
        EXPECT_EQ(spanned(removed, 1, 2), c.removed) << label;
        EXPECT_EQ(spanned(inserted, 1, 2), c.inserted) << label;
        EXPECT_EQ(reset.size(), 0) << label;
        EXPECT_EQ(count.size(), strlen(c.from) == strlen(c.to) ? 0 : 1) << label;
        // Amounts are compared as well, so a row that kept its old amount under a new name would
        // fail.
        const int amountRole = model.roleNames().key("amount");
        for (int row = 0; row < model.rowCount(); ++row)
            EXPECT_EQ(model.data(model.index(row, 0), amountRole).toInt(), int(c.to[row])) << label;
    }
}

TEST(RowsModel, OutOfRangeIndexesAndUnknownRolesGiveNothing)
{
    RowsModel<Item> model({{"name", [](const Item &i) { return QVariant(i.name); }}});
    model.setRows(items(QStringLiteral("ab")));
    EXPECT_FALSE(model.data(model.index(2, 0), Qt::UserRole).isValid());
    // Row 0 exists, so here it is the role alone that yields nothing.
    EXPECT_FALSE(model.data(model.index(0, 0), Qt::UserRole + 1).isValid());
    EXPECT_FALSE(model.data(model.index(0, 0), Qt::DisplayRole).isValid());
    EXPECT_EQ(model.rowCount(model.index(0, 0)), 0); // a list: rows have no children
}

} // namespace
} // namespace pq
