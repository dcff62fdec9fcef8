#pragma once
// The month grid behind DatePickerDialog: which days a month shows, which of them may be picked,
// the selected day and the keyboard moves. The dialog only lays this out.
//
// Dates cross into QML as QDateTime (a JS Date) at the start of the local day, and are read back
// by their local calendar date, so no time zone can move a picked day to its neighbour.
#include "ui/row_list_model.h"

#include <QDate>
#include <QDateTime>
#include <QObject>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

namespace pq {

struct DatePickerDay
{
    QDate date;
    bool inMonth = false;    // part of the shown month (the rest fill the first and last weeks)
    bool selectable = false; // inside the range
    bool selected = false;
    bool today = false;
    bool operator==(const DatePickerDay &) const = default;
};

class DatePickerModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    // Inclusive limits; only their calendar dates count. Default 1 January 2000 to 1 January 2100.
    Q_PROPERTY(QDateTime minimumDate READ minimumDate WRITE setMinimumDate NOTIFY rangeChanged)
    Q_PROPERTY(QDateTime maximumDate READ maximumDate WRITE setMaximumDate NOTIFY rangeChanged)
    Q_PROPERTY(QDateTime selectedDate READ selectedDate NOTIFY selectionChanged)
    // "Tue 4 Mar 2025"
    Q_PROPERTY(QString selectedText READ selectedText NOTIFY selectionChanged)
    // "March 2025"
    Q_PROPERTY(QString monthTitle READ monthTitle NOTIFY monthChanged)
    Q_PROPERTY(bool canGoPrevious READ canGoPrevious NOTIFY monthChanged)
    Q_PROPERTY(bool canGoNext READ canGoNext NOTIFY monthChanged)
    // Seven short day names in grid order.
    Q_PROPERTY(QStringList weekdayNames READ weekdayNames CONSTANT)
    // Six weeks of days; roles: day, iso ("2025-03-04"), inMonth, selectable, selected, today.
    Q_PROPERTY(RowListModel *days READ days CONSTANT)

public:
    static constexpr int cellCount = 42;

    explicit DatePickerModel(QObject *parent = nullptr);

    QDateTime minimumDate() const { return _minimum.startOfDay(); }
    void setMinimumDate(const QDateTime &value);
    QDateTime maximumDate() const { return _maximum.startOfDay(); }
    void setMaximumDate(const QDateTime &value);
    QDateTime selectedDate() const { return _selected.startOfDay(); }
    QDate selectedDay() const { return _selected; }
    QString selectedText() const;
    QString monthTitle() const;
    bool canGoPrevious() const;
    bool canGoNext() const;
    QStringList weekdayNames() const;
    RowListModel *days() const { return _days; }
    const std::vector<DatePickerDay> &cells() const { return _days->rows(); }
    QDate shownMonth() const { return _month; }

    // Today's mark; the current date unless a test sets it.
    void setToday(QDate today);

    // Starts over at a date (clamped into the range; an invalid one means today) and shows its month.
    Q_INVOKABLE void openAt(const QDateTime &date);
    Q_INVOKABLE void previousMonth();
    Q_INVOKABLE void nextMonth();
    // A tap on a cell of the grid: selects its day when it may be picked, turning the page to it
    // when it belongs to a neighbouring month.
    Q_INVOKABLE void selectCell(int index);
    // Arrows move a day or a week, Page Up/Down a month, Home/End to the month's first or last
    // day; every move stays inside the range. Answers whether the key was one of these.
    Q_INVOKABLE bool handleKey(int key);

signals:
    void rangeChanged();
    void selectionChanged();
    void monthChanged();

private:
    QDate clamp(QDate date) const;
    void select(QDate date);
    void showMonthOf(QDate date);
    void rebuild();

    QDate _minimum{2000, 1, 1};
    QDate _maximum{2100, 1, 1};
    QDate _today;
    QDate _selected;
    QDate _month; // first day of the shown month
    RowsModel<DatePickerDay> *_days;
};

} // namespace pq
