/*
 * Checks a calendar model without any UI: a page of day cells, one selected day and an allowed
 * range. Tests open the model at a date, move by key, by cell or by page, and read back the
 * selection, the shown month and the cells' flags. Selecting a day turns the page to its month,
 * while turning the page leaves the selection alone. The range holds over both, pulling outside
 * days to its nearest end and blocking pages beyond it.
 */
#include "ui/date_picker_model.h"

#include <QAbstractItemModelTester>
#include <QLocale>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace pq {
namespace {

class DatePicker : public ::testing::Test
{
protected:
    // Weeks start on Monday here; the grid follows the region's first day of the week.
    void SetUp() override
    {
        // The default locale is shared by the whole process, so it is kept here and put back in
        // TearDown for the tests that follow.
        _saved = QLocale();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::Australia));
        model = std::make_unique<DatePickerModel>();
        // Checks the list model as it signals changes; in Warning mode a breach is printed and
        // does not itself fail the test.
        tester = std::make_unique<QAbstractItemModelTester>(model->days(),
                                                            QAbstractItemModelTester::FailureReportingMode::Warning);
        model->setToday(QDate(2025, 3, 12));
    }
    void TearDown() override { QLocale::setDefault(_saved); }

    // Gives -1 for a date the shown page lacks, so a caller that indexes cells with the result
    // must ask for a date on that page.
    int indexOf(QDate date) const
    {
        const auto &cells = model->cells();
        for (size_t i = 0; i < cells.size(); ++i)
            if (cells[i].date == date)
                return int(i);
        return -1;
    }
    QVariant role(int row, const QByteArray &name) const
    {
        const auto roles = model->days()->roleNames();
        return model->days()->data(model->days()->index(row), roles.key(name));
    }

    std::unique_ptr<DatePickerModel> model;
    std::unique_ptr<QAbstractItemModelTester> tester;
    QLocale _saved;
};

TEST_F(DatePicker, MonthGridStartsOnTheWeeksFirstDayAndMarksSelectionAndToday)
{
    model->openAt(QDate(2025, 3, 4).startOfDay());
    EXPECT_EQ(model->monthTitle(), QStringLiteral("March 2025"));
    EXPECT_EQ(model->selectedText(), QStringLiteral("Tue 4 Mar 2025"));
    EXPECT_EQ(model->weekdayNames().first(), QStringLiteral("Mon"));
    ASSERT_EQ(model->cells().size(), size_t(DatePickerModel::cellCount));
    // 1 March 2025 is a Saturday: the grid opens on Monday 24 February.
    EXPECT_EQ(model->cells().front().date, QDate(2025, 2, 24));
    EXPECT_FALSE(model->cells().front().inMonth);
    // 24 February plus 41 days: 5 days of February, 31 of March and 6 of April make six full
    // weeks.
    EXPECT_EQ(model->cells().back().date, QDate(2025, 4, 6));
    const int selected = indexOf(QDate(2025, 3, 4));
    EXPECT_TRUE(role(selected, "selected").toBool());
    EXPECT_EQ(role(selected, "day").toInt(), 4);
    EXPECT_EQ(role(selected, "iso").toString(), QStringLiteral("2025-03-04"));
    EXPECT_TRUE(role(indexOf(QDate(2025, 3, 12)), "today").toBool());
    int selectedCount = 0;
    for (const auto &cell : model->cells())
        selectedCount += cell.selected;
    EXPECT_EQ(selectedCount, 1);
    EXPECT_EQ(model->selectedDate(), QDate(2025, 3, 4).startOfDay());
}

TEST_F(DatePicker, KeysMoveTheSelectionAndTurnThePage)
{
    struct Case
    {
        int key;
        QDate from;
        QDate to;
    };
    // Page keys fall back to the month's last day when it is shorter: 31 March goes back to 28
    // February, 31 January 2024 on to 29 February. In the last row the range decides: 15 December
    // 2099 plus a month is 15 January 2100, past the default end, so 1 January 2100 is selected.
    const Case cases[] = {
        {Qt::Key_Left, {2025, 3, 1}, {2025, 2, 28}},     {Qt::Key_Right, {2025, 3, 31}, {2025, 4, 1}},
        {Qt::Key_Up, {2025, 3, 31}, {2025, 3, 24}},      {Qt::Key_Down, {2025, 3, 31}, {2025, 4, 7}},
        {Qt::Key_PageUp, {2025, 3, 31}, {2025, 2, 28}},  {Qt::Key_PageDown, {2024, 1, 31}, {2024, 2, 29}},
        {Qt::Key_Home, {2025, 3, 17}, {2025, 3, 1}},     {Qt::Key_End, {2025, 2, 3}, {2025, 2, 28}},
        {Qt::Key_Left, {2000, 1, 1}, {2000, 1, 1}},      {Qt::Key_PageDown, {2099, 12, 15}, {2100, 1, 1}},
    };
    for (const Case &c : cases) {
        model->openAt(c.from.startOfDay());
        EXPECT_TRUE(model->handleKey(c.key));
        EXPECT_EQ(model->selectedDay(), c.to) << c.key << " from " << c.from.toString(Qt::ISODate).toStdString();
        EXPECT_EQ(model->shownMonth(), QDate(c.to.year(), c.to.month(), 1));
    }
    EXPECT_FALSE(model->handleKey(Qt::Key_A));
    EXPECT_FALSE(model->handleKey(Qt::Key_Escape));
}

TEST_F(DatePicker, RangeLimitsSelectionCellsAndPages)
{
    model->setMinimumDate(QDate(2025, 3, 10).startOfDay());
    model->setMaximumDate(QDateTime(QDate(2025, 4, 2), QTime(17, 30))); // only the day counts
    model->openAt(QDate(2024, 12, 25).startOfDay());
    EXPECT_EQ(model->selectedDay(), QDate(2025, 3, 10));
    // February ends before 10 March, so there is no page to go back to; April still holds two
    // allowed days.
    EXPECT_FALSE(model->canGoPrevious());
    EXPECT_TRUE(model->canGoNext());
    EXPECT_FALSE(model->cells()[size_t(indexOf(QDate(2025, 3, 9)))].selectable);
    EXPECT_TRUE(model->cells()[size_t(indexOf(QDate(2025, 3, 10)))].selectable);

    // Made after openAt, so the selection set there is not counted, only what the refused cell and
    // page turn would emit.
    QSignalSpy changed(model.get(), &DatePickerModel::selectionChanged);
    model->selectCell(indexOf(QDate(2025, 3, 9)));
    model->previousMonth();
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(model->shownMonth(), QDate(2025, 3, 1));

    // A day of the next month shown in the last week turns the page to it.
    model->selectCell(indexOf(QDate(2025, 4, 2)));
    EXPECT_EQ(model->selectedDay(), QDate(2025, 4, 2));
    EXPECT_EQ(model->shownMonth(), QDate(2025, 4, 1));
    EXPECT_FALSE(model->canGoNext());
    EXPECT_FALSE(model->cells()[size_t(indexOf(QDate(2025, 4, 3)))].selectable);
    model->nextMonth();
    EXPECT_EQ(model->shownMonth(), QDate(2025, 4, 1));
    // The key counts as handled even though 9 April is past the end and the day stays put.
    EXPECT_EQ(model->handleKey(Qt::Key_Down), true);
    EXPECT_EQ(model->selectedDay(), QDate(2025, 4, 2));

    // Turning pages leaves the selection where it was.
    model->previousMonth();
    EXPECT_EQ(model->shownMonth(), QDate(2025, 3, 1));
    EXPECT_EQ(model->selectedDay(), QDate(2025, 4, 2));

    // Narrowing the range pulls the selection in.
    model->setMaximumDate(QDate(2025, 3, 20).startOfDay());
    EXPECT_EQ(model->selectedDay(), QDate(2025, 3, 20));
}

TEST_F(DatePicker, DefaultRangeAndInvalidStartDate)
{
    EXPECT_EQ(model->minimumDate().date(), QDate(2000, 1, 1));
    EXPECT_EQ(model->maximumDate().date(), QDate(2100, 1, 1));
    model->openAt(QDateTime());
    // This is the system's date, not the 12 March given to setToday.
    EXPECT_EQ(model->selectedDay(), QDate::currentDate());
    model->openAt(QDate(1999, 12, 31).startOfDay());
    EXPECT_EQ(model->selectedDay(), QDate(2000, 1, 1));
    EXPECT_FALSE(model->canGoPrevious());
    model->openAt(QDate(2150, 6, 1).startOfDay());
    EXPECT_EQ(model->selectedDay(), QDate(2100, 1, 1));
    EXPECT_FALSE(model->canGoNext());
}

} // namespace
} // namespace pq
