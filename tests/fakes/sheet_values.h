#pragma once
// Cell values of the fake Sheets: what USER_ENTERED makes of typed text, how a value is shown
// (the default "automatic" number format), and a small formula evaluator so reads return what
// the spreadsheet displays.
//
// Formulas understood: numbers, "text" literals, TRUE/FALSE, cell and range references (with
// $ and an optional 'Tab'! prefix), + - * / ^ & and comparisons, parentheses, and the
// functions SUM, MIN, MAX, AVERAGE, COUNT, COUNTA, ROUND, ABS, IF, CONCATENATE and HYPERLINK.
// Anything else shows "#NAME?" (unknown function) or "#ERROR!" (unparsable), as Sheets does.
#include <QString>

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <utility>

namespace pq::fake {

struct SheetCell
{
    enum class Kind { Empty, Number, Text, Bool, Formula };
    Kind kind = Kind::Empty;
    double number = 0;
    QString text;            // Text: the value; Number: the display kept from typing ("$12.50", "10%")
    bool boolean = false;
    QString formula;         // Formula: the formula as typed, with its "="
    bool quotePrefix = false; // typed with a leading apostrophe, which is not part of the value
    // Text typed as an ISO date ("2024-07-01"): the service holds a date, which an unformatted
    // read answers as its serial number unless asked for the formatted string.
    bool date = false;
    // The cell's number format pattern ("$#,##0.00"); empty for the automatic format. It
    // belongs to the cell, not its value: a value written later keeps it. Typing "$1.50" or
    // "1,234.50" into a cell without one gives it one, as the spreadsheet does.
    QString numberFormat;

    bool isEmpty() const { return kind == Kind::Empty; }
    bool operator==(const SheetCell &) const = default;

    // Reads a value as the API's valueInputOption says ("USER_ENTERED" or "RAW"); nothing for
    // a JSON value the API refuses (objects, arrays). Null means "leave the cell" and is
    // handled by the caller.
    static std::optional<SheetCell> fromJson(const nlohmann::ordered_json &value, bool userEntered);
    static SheetCell fromUserEntered(const QString &typed);
    // The cell as a user would retype it ("'007", "=SUM(A1:A3)", "12.5").
    QString entered() const;
};

// The automatic number format: up to 10 decimals and 15 significant digits, trailing zeros
// dropped, scientific notation for very large or very small magnitudes ("1E+15").
QString displayNumber(double value);

// The number shown in a number format pattern: an optional literal prefix ("$", quoted or not),
// the digits ("0", "#,##0", "#,##0.00") and an optional literal suffix; the minus sign goes
// before the prefix ("-$1.50"). A pattern without digits shows the automatic format.
QString formatNumber(double value, const QString &pattern);

// Days since 30 December 1899, as the service counts dates.
double dateSerial(const QString &isoDate);

struct CellValue
{
    enum class Kind { Empty, Number, Text, Bool, Error };
    Kind kind = Kind::Empty;
    double number = 0;
    QString text; // Text: the value; Error: the code ("#DIV/0!"); Number: a kept display
    bool boolean = false;

    QString display() const;
    nlohmann::ordered_json unformatted() const; // UNFORMATTED_VALUE rendering
};

// What formulas read: tabs by title, cells by position.
class CellSource
{
public:
    virtual ~CellSource() = default;
    virtual std::optional<int> tabIndex(const QString &title) const = 0;
    virtual const SheetCell *cell(int tab, int row, int column) const = 0; // null: empty
    virtual std::pair<int, int> gridSize(int tab) const = 0;               // rows, columns
};

// A structural change of one tab: rows or columns [start, end) inserted, deleted, or moved to
// destination (counted before the move, as the API counts it).
struct DimensionChange
{
    enum class Kind { Insert, Delete, Move };
    Kind kind = Kind::Insert;
    bool rows = true;
    int start = 0;
    int end = 0;
    int destination = 0;

    // Where index goes; nothing when it was deleted.
    std::optional<int> map(int index) const;
};

// Rewrites a formula's references to the changed tab so they follow the cells, as the
// spreadsheet does: references into deleted rows become #REF!, ranges grow with rows inserted
// inside them and shrink with rows deleted from them. refersToChangedTab tells whether a tab
// title named in the formula is the changed tab; unprefixed references count when the formula
// itself lies on it.
QString adjustFormulaReferences(const QString &formula, bool formulaOnChangedTab,
                                const std::function<bool(const QString &)> &refersToChangedTab,
                                const DimensionChange &change);

// The computed value of one cell (formulas evaluated, with cycles shown as "#REF!").
CellValue evaluateCell(const CellSource &source, int tab, int row, int column);

} // namespace pq::fake
