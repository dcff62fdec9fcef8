/*
 * Computes the 42 cells of a month page and moves a selected day within an inclusive range. Taps,
 * handled keys, openAt and new limits share one path: select stores the day, showMonthOf turns the
 * page to it, and rebuild derives the cells from both. The first two only store and signal, so
 * rebuild has to come last. Paging by month leaves the selection alone.
 */
#include "ui/date_picker_model.h"

#include <QLocale>

#include <algorithm>

namespace pq {

namespace {

QDate pickerFirstOfMonth(QDate date)
{
    return QDate(date.year(), date.month(), 1);
}

// The names and titles are English like every other text of the app; only the first day of the
// week follows the system's region.
const QLocale &pickerLocale()
{
    static const QLocale locale = QLocale::c();
    return locale;
}

} // namespace

DatePickerModel::DatePickerModel(QObject *parent)
    : QObject(parent),
      _today(QDate::currentDate()),
      _days(new RowsModel<DatePickerDay>(
          {
              {"day", [](const DatePickerDay &d) { return QVariant(d.date.day()); }},
              {"iso", [](const DatePickerDay &d) { return QVariant(d.date.toString(Qt::ISODate)); }},
              {"inMonth", [](const DatePickerDay &d) { return QVariant(d.inMonth); }},
              {"selectable", [](const DatePickerDay &d) { return QVariant(d.selectable); }},
              {"selected", [](const DatePickerDay &d) { return QVariant(d.selected); }},
              {"today", [](const DatePickerDay &d) { return QVariant(d.today); }},
          },
          this))
{
    // The default limits are already set here, so today is clamped to them; _month follows from
    // the result, and rebuild needs both.
    _selected = clamp(_today);
    _month = pickerFirstOfMonth(_selected);
    rebuild();
}

void DatePickerModel::setMinimumDate(const QDateTime &value)
{
    if (!value.isValid() || value.date() == _minimum)
        return;
    _minimum = value.date();
    emit rangeChanged();
    // A selected day outside the new range moves to the nearest limit: with 4 March selected, a
    // minimum of 10 March selects 10 March.
    select(clamp(_selected));
    // Returns to the selected day's month even if the user had paged away, which keeps the page
    // within the new limits.
    showMonthOf(_selected);
    emit monthChanged(); // the page limits moved even when the page did not
    rebuild();
}

void DatePickerModel::setMaximumDate(const QDateTime &value)
{
    if (!value.isValid() || value.date() == _maximum)
        return;
    _maximum = value.date();
    emit rangeChanged();
    select(clamp(_selected));
    showMonthOf(_selected);
    emit monthChanged(); // the page limits moved even when the page did not
    rebuild();
}

QDate DatePickerModel::clamp(QDate date) const
{
    // An inverted range allows the minimum alone rather than nothing at all.
    const QDate upper = std::max(_minimum, _maximum);
    // std::clamp is undefined when the lower bound exceeds the upper, which taking the larger
    // limit as upper rules out.
    return std::clamp(date, _minimum, upper);
}

QString DatePickerModel::selectedText() const
{
    return pickerLocale().toString(_selected, QStringLiteral("ddd d MMM yyyy"));
}

QString DatePickerModel::monthTitle() const
{
    return pickerLocale().monthName(_month.month(), QLocale::LongFormat) + QLatin1Char(' ')
        + QString::number(_month.year());
}

bool DatePickerModel::canGoPrevious() const
{
    return _month > pickerFirstOfMonth(_minimum);
}

bool DatePickerModel::canGoNext() const
{
    return _month < pickerFirstOfMonth(std::max(_minimum, _maximum));
}

QStringList DatePickerModel::weekdayNames() const
{
    const int first = QLocale().firstDayOfWeek();
    QStringList names;
    // Qt numbers days from Monday 1 to Sunday 7. With first = 7, i = 0 gives 6 % 7 + 1 = 7
    // (Sunday) and i = 1 gives 7 % 7 + 1 = 1 (Monday).
    for (int i = 0; i < 7; ++i)
        names << pickerLocale().dayName((first - 1 + i) % 7 + 1, QLocale::ShortFormat);
    return names;
}

void DatePickerModel::setToday(QDate today)
{
    _today = today;
    rebuild();
}

void DatePickerModel::openAt(const QDateTime &date)
{
    select(clamp(date.isValid() ? date.date() : QDate::currentDate()));
    showMonthOf(_selected);
    rebuild();
}

void DatePickerModel::previousMonth()
{
    if (!canGoPrevious())
        return;
    // The selection may now be off the page; the next arrow key starts from it and turns the page
    // back.
    showMonthOf(_month.addMonths(-1));
    rebuild();
}

void DatePickerModel::nextMonth()
{
    if (!canGoNext())
        return;
    showMonthOf(_month.addMonths(1));
    rebuild();
}

void DatePickerModel::selectCell(int index)
{
    if (index < 0 || index >= int(cells().size()))
        return;
    // Copied because select emits a signal whose handler may rebuild the rows while cell.date is
    // still needed below.
    const DatePickerDay cell = cells()[size_t(index)];
    if (!cell.selectable)
        return;
    select(cell.date);
    showMonthOf(cell.date);
    rebuild();
}

bool DatePickerModel::handleKey(int key)
{
    QDate target;
    switch (key) {
    case Qt::Key_Left:
        target = _selected.addDays(-1);
        break;
    case Qt::Key_Right:
        target = _selected.addDays(1);
        break;
    case Qt::Key_Up:
        target = _selected.addDays(-7);
        break;
    case Qt::Key_Down:
        target = _selected.addDays(7);
        break;
    case Qt::Key_PageUp:
        target = _selected.addMonths(-1); // 31 March goes to the last day of February
        break;
    case Qt::Key_PageDown:
        target = _selected.addMonths(1);
        break;
    case Qt::Key_Home:
        target = pickerFirstOfMonth(_selected);
        break;
    case Qt::Key_End:
        // Stepping back from the first of the next month suits every month length: 4 March goes to
        // 1 March, 1 April, then 31 March.
        target = pickerFirstOfMonth(_selected).addMonths(1).addDays(-1);
        break;
    default:
        return false;
    }
    // At a limit the clamped day can equal the selected one; the key still counts as handled.
    select(clamp(target));
    showMonthOf(_selected);
    rebuild();
    return true;
}

void DatePickerModel::select(QDate date)
{
    if (date == _selected)
        return;
    _selected = date;
    emit selectionChanged();
}

void DatePickerModel::showMonthOf(QDate date)
{
    const QDate month = pickerFirstOfMonth(date);
    if (month == _month)
        return;
    _month = month;
    emit monthChanged();
}

void DatePickerModel::rebuild()
{
    const int first = QLocale().firstDayOfWeek();
    // Counts the cells before the 1st; adding 7 keeps the remainder from going negative. March
    // 2025 starts on a Saturday (6): a Monday start gives (6 - 1 + 7) % 7 = 5, so the grid begins
    // on 24 February. At most 6 leading cells plus 31 days make 37, so 42 cells hold any month.
    const int lead = (_month.dayOfWeek() - first + 7) % 7;
    const QDate start = _month.addDays(-lead);
    const QDate upper = std::max(_minimum, _maximum);
    std::vector<DatePickerDay> cells;
    cells.reserve(cellCount);
    for (int i = 0; i < cellCount; ++i) {
        const QDate date = start.addDays(i);
        // Comparing month numbers without the year is enough, since 42 days cannot reach the same
        // month of another year.
        cells.push_back({date, date.month() == _month.month(), date >= _minimum && date <= upper,
                         date == _selected, date == _today});
    }
    _days->setRows(std::move(cells));
}

} // namespace pq
