/*
 * Turns typed or JSON input into spreadsheet cells, computes their formulas, renders the results
 * and rewrites formula references when rows or columns change. Input is classified once, on entry,
 * and a formula is kept as text. evaluateCell() parses that text anew on each call and recurses
 * through a CellSource into the cells it refers to, with a shared set of cells in progress to stop
 * cycles. Spreadsheet errors such as #DIV/0! travel as ordinary values, while malformed syntax is
 * thrown and becomes #ERROR!. adjustFormulaReferences() works on the text alone, so a cell must be
 * evaluated again after it.
 */
#include "sheet_values.h"

#include "a1_range.h"

#include <QDate>
#include <QRegularExpression>
#include <QSet>

#include <cmath>
#include <vector>

namespace pq::fake {

namespace {

std::optional<double> parsePlainNumber(const QString &text)
{
    static const QRegularExpression re(QStringLiteral("^[+-]?(\\d+\\.?\\d*|\\.\\d+)([eE][+-]?\\d+)?$"));
    const QString t = text.trimmed();
    if (!re.match(t).hasMatch())
        return std::nullopt;
    bool ok = false;
    const double v = t.toDouble(&ok);
    // "1e999" fits the pattern but does not fit a double, so it is refused here and stays text.
    if (!ok || !std::isfinite(v))
        return std::nullopt;
    return v;
}

// What a number typed with formatting means: the value to calculate with and the pattern to show
// it by.
struct FormattedNumber
{
    // Already scaled, so "10%" holds 0.1.
    double value = 0;
    QString pattern; // the number format typing it gives the cell; empty for a percentage
};

// The pattern the spreadsheet gives a cell typed with thousands separators (and a currency).
QString groupedPattern(const QString &digits, const QString &symbol)
{
    // The symbol is quoted as a literal, giving "$"#,##0.00 for dollars; formatNumber() strips the
    // quotes again.
    const QString prefix = symbol.isEmpty() ? QString() : u'"' + symbol + u'"';
    return prefix + (digits.contains(u'.') ? QStringLiteral("#,##0.00") : QStringLiteral("#,##0"));
}

// Numbers typed with a format Sheets recognises: "10%", "1,234.50", "$12.50", "-£3".
std::optional<FormattedNumber> parseFormattedNumber(const QString &text)
{
    static const QRegularExpression percent(QStringLiteral("^([+-]?(?:\\d+\\.?\\d*|\\.\\d+))%$"));
    static const QRegularExpression grouped(QStringLiteral("^([+-]?)(\\d{1,3}(?:,\\d{3})+(?:\\.\\d+)?)$"));
    // The sign may stand before or after the symbol, so "-$3" and "$-3" both give -3. Each place
    // has its own capture.
    static const QRegularExpression currency(
        QStringLiteral("^([+-]?)([$£€¥])([+-]?)(\\d{1,3}(?:,\\d{3})+(?:\\.\\d+)?|\\d+\\.?\\d*|\\.\\d+)$"));
    const QString t = text.trimmed();
    // The three patterns exclude one another: percent needs the sign at the end, grouped needs at
    // least one comma, currency needs a symbol. A bare "12.5" matches none of them and is left to
    // parsePlainNumber().
    if (const auto m = percent.match(t); m.hasMatch())
        return FormattedNumber{m.captured(1).toDouble() / 100.0, {}};
    if (const auto m = grouped.match(t); m.hasMatch()) {
        const double v = QString(m.captured(2)).remove(u',').toDouble();
        return FormattedNumber{m.captured(1) == u"-" ? -v : v, groupedPattern(m.captured(2), {})};
    }
    if (const auto m = currency.match(t); m.hasMatch()) {
        // A sign in both places, as in "-$-3", is not a number.
        if (!m.captured(1).isEmpty() && !m.captured(3).isEmpty())
            return std::nullopt;
        const double v = QString(m.captured(4)).remove(u',').toDouble();
        // A currency always shows its cents.
        return FormattedNumber{(m.captured(1) == u"-" || m.captured(3) == u"-") ? -v : v,
                               groupedPattern(QStringLiteral("."), m.captured(2))};
    }
    return std::nullopt;
}

// The value alone, for callers that calculate and have no use for the pattern.
std::optional<double> formattedNumberValue(const QString &text)
{
    const auto n = parseFormattedNumber(text);
    return n ? std::optional<double>(n->value) : std::nullopt;
}

// The pattern fixes the shape and QDate checks the calendar, so "2023-02-30" is refused although
// it looks like a date.
bool isIsoDate(const QString &text)
{
    static const QRegularExpression iso(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"));
    return iso.match(text.trimmed()).hasMatch() && QDate::fromString(text.trimmed(), Qt::ISODate).isValid();
}

} // namespace

// The default rendering, used where a cell has no text of its own. It aims at 15 significant
// digits with at most 10 decimals, drops trailing zeros, and switches to scientific notation for
// very large or very small values.
QString displayNumber(double value)
{
    if (!std::isfinite(value))
        return QStringLiteral("#NUM!");
    if (value == 0)
        return QStringLiteral("0");
    const double a = std::fabs(value);
    // From 1e15 up the integer part alone would use more than 15 digits, and below 1e-10 ten
    // decimals could round the value to nothing.
    if (a >= 1e15 || a < 1e-10) {
        QString s = QString::number(value, 'E', 5); // "1.23450E+15"
        const int e = s.indexOf(u'E');
        QString mantissa = s.left(e);
        QString exponent = s.mid(e + 1);
        // "1.23450" becomes "1.2345" and "1.00000" becomes "1". Once the point itself has been
        // chopped the loop ends, so no digit before it can be lost.
        while (mantissa.contains(u'.') && (mantissa.endsWith(u'0') || mantissa.endsWith(u'.')))
            mantissa.chop(1);
        const QChar sign = exponent[0];
        exponent = exponent.mid(1);
        // The exponent keeps at least two digits, as in "1E+15" or "1E-11".
        while (exponent.size() > 2 && exponent.startsWith(u'0'))
            exponent.remove(0, 1);
        return mantissa + u'E' + sign + exponent;
    }
    // 123456789.5 has 9 integer digits, which leaves 15 - 9 = 6 decimals. Values below 1 count as
    // one integer digit.
    const int intDigits = a >= 1 ? int(std::floor(std::log10(a))) + 1 : 1;
    // The lower bound matters just under 1e15, where log10() may round up to 15 and make the
    // difference -1.
    const int decimals = std::clamp(15 - intDigits, 0, 10);
    QString s = QString::number(value, 'f', decimals);
    // Zeros may be cut only after a decimal point; without this test "100" would shrink to "1".
    if (s.contains(u'.')) {
        while (s.endsWith(u'0'))
            s.chop(1);
        if (s.endsWith(u'.'))
            s.chop(1);
    }
    if (s == u"-0")
        s = QStringLiteral("0");
    return s;
}

// Splits the pattern into a prefix, one run of digit placeholders and a suffix, then formats the
// value by the middle part. With "$"#,##0.00 the value -1234.5 becomes "1234.50", then "1,234.50",
// and finally "-$1,234.50".
QString formatNumber(double value, const QString &pattern)
{
    qsizetype start = 0;
    while (start < pattern.size() && pattern.at(start) != u'#' && pattern.at(start) != u'0')
        ++start;
    // A pattern with no # or 0 in it has no place for digits, so the default rendering is used;
    // infinities and NaN go the same way and come out as #NUM!.
    if (start == pattern.size() || !std::isfinite(value))
        return displayNumber(value);
    qsizetype end = start;
    while (end < pattern.size() && QStringView(u"#0,.").contains(pattern.at(end)))
        ++end;
    const QString digitsPart = pattern.mid(start, end - start);
    const QString prefix = pattern.left(start).remove(u'"');
    const QString suffix = pattern.mid(end).remove(u'"');
    const qsizetype point = digitsPart.indexOf(u'.');
    // Only zeros after the point count as decimals, so "0.00" gives two.
    const int decimals = point < 0 ? 0 : int(digitsPart.mid(point + 1).count(u'0'));
    // The sign is left out here because it has to go in front of the prefix, and because the
    // grouping below counts digits only.
    QString digits = QString::number(std::fabs(value), 'f', decimals);
    if (digitsPart.contains(u',')) {
        const qsizetype dot = digits.indexOf(u'.');
        // Works from the point towards the left, so an inserted comma never shifts a position
        // still to be visited. "1234567.00" has its point at 7, so commas go in at 4 and then at
        // 1, giving "1,234,567.00".
        for (qsizetype at = (dot < 0 ? digits.size() : dot) - 3; at > 0; at -= 3)
            digits.insert(at, u',');
    }
    // A value that rounds to zero loses its sign: -0.001 with two decimals shows "0.00", not
    // "-0.00".
    const bool negative = value < 0 && digits.contains(QRegularExpression(QStringLiteral("[1-9]")));
    return (negative ? QStringLiteral("-") : QString()) + prefix + digits + suffix;
}

// Days since 1899-12-30, the day spreadsheets number 0, so 1899-12-31 is 1 and 2024-01-01 is
// 45292. An invalid date also gives 0, since daysTo() returns 0 for one; check the text beforehand
// where that matters.
double dateSerial(const QString &isoDate)
{
    return double(QDate(1899, 12, 30).daysTo(QDate::fromString(isoDate.trimmed(), Qt::ISODate)));
}

// Classifies typed text as a spreadsheet does. The order of the tests is the rule: an apostrophe
// wins over everything, formulas come before values, plain numbers before formatted ones, and
// whatever is left is text.
SheetCell SheetCell::fromUserEntered(const QString &typed)
{
    SheetCell c;
    if (typed.isEmpty())
        return c;
    // The apostrophe forces text, so "'=A1" and "'5" are not interpreted. It is removed from the
    // text and remembered in the flag, from which entered() puts it back.
    if (typed.startsWith(u'\'')) {
        c.kind = Kind::Text;
        c.text = typed.mid(1);
        c.quotePrefix = true;
        return c;
    }
    // A lone "=" is not a formula and falls through to text.
    if (typed.startsWith(u'=') && typed.size() > 1) {
        c.kind = Kind::Formula;
        c.formula = typed;
        return c;
    }
    // A leading sign that does not begin a number begins a formula ("-A1", "+44 20").
    if ((typed.startsWith(u'+') || typed.startsWith(u'-')) && typed.size() > 1 && !parsePlainNumber(typed)
        && !formattedNumberValue(typed)) {
        c.kind = Kind::Formula;
        // "-A1" is stored as "=-A1", so each stored formula starts with "=" and cellValue() can
        // drop that first character. "+44 20" becomes a formula too and evaluates to #ERROR!,
        // because "20" is left over after the number.
        c.formula = u'=' + typed;
        return c;
    }
    const QString upper = typed.trimmed().toUpper();
    if (upper == u"TRUE" || upper == u"FALSE") {
        c.kind = Kind::Bool;
        c.boolean = upper == u"TRUE";
        return c;
    }
    // A plain number stores no text and no pattern, so it is shown by displayNumber(): "5.0" comes
    // back as "5".
    if (const auto n = parsePlainNumber(typed)) {
        c.kind = Kind::Number;
        c.number = *n;
        return c;
    }
    if (const auto n = parseFormattedNumber(typed)) {
        c.kind = Kind::Number;
        c.number = n->value;
        // Keeping the typed form lets entered() and display() return "10%" while calculations use
        // 0.1.
        c.text = typed.trimmed();
        c.numberFormat = n->pattern;
        return c;
    }
    c.kind = Kind::Text;
    c.text = typed;
    // A date remains a text cell; only the flag tells it from other text.
    c.date = isIsoDate(typed);
    return c;
}

// Numbers and booleans keep their JSON type. A string is interpreted as typing only when
// userEntered is set, otherwise "=A1" or "5" is stored as literal text. Null, arrays and objects
// give nullopt, which the caller must tell apart from an empty cell.
std::optional<SheetCell> SheetCell::fromJson(const nlohmann::ordered_json &value, bool userEntered)
{
    SheetCell c;
    if (value.is_number()) {
        c.kind = Kind::Number;
        c.number = value.get<double>();
        return c;
    }
    if (value.is_boolean()) {
        c.kind = Kind::Bool;
        c.boolean = value.get<bool>();
        return c;
    }
    if (value.is_string()) {
        const QString text = QString::fromStdString(value.get<std::string>());
        if (userEntered)
            return fromUserEntered(text);
        // An empty string leaves the cell as constructed, just as typing nothing does.
        if (!text.isEmpty()) {
            c.kind = Kind::Text;
            c.text = text;
        }
        return c;
    }
    return std::nullopt;
}

// The counterpart of fromUserEntered(): entering the result again gives an equivalent cell. A
// formula returns its source, not its result.
QString SheetCell::entered() const
{
    switch (kind) {
    case Kind::Empty: return {};
    // Text is set on a number only when it was typed with a format, so an empty text means the
    // default rendering.
    case Kind::Number: return text.isEmpty() ? displayNumber(number) : text;
    case Kind::Text: return quotePrefix ? u'\'' + text : text;
    case Kind::Bool: return boolean ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
    case Kind::Formula: return formula;
    }
    return {};
}

// The text shown in the cell. Joining and text comparison in formulas use it too, so a number's
// typed format can reach a formula's result.
QString CellValue::display() const
{
    switch (kind) {
    case Kind::Empty: return {};
    case Kind::Number: return text.isEmpty() ? displayNumber(number) : text;
    case Kind::Text:
    case Kind::Error: return text;
    case Kind::Bool: return boolean ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
    }
    return {};
}

// The raw value for JSON: a cell typed "10%" gives the number 0.1, not its text. Empty cells give
// an empty string rather than null, and errors give their code as a string.
nlohmann::ordered_json CellValue::unformatted() const
{
    switch (kind) {
    case Kind::Empty: return "";
    case Kind::Number: return number;
    case Kind::Bool: return boolean;
    case Kind::Text:
    case Kind::Error: return text.toStdString();
    }
    return "";
}

namespace {

// Leaves the text empty, so the result is shown by displayNumber() until a caller sets a text.
CellValue number(double v)
{
    CellValue r;
    r.kind = CellValue::Kind::Number;
    r.number = v;
    return r;
}

CellValue textValue(const QString &t)
{
    CellValue r;
    r.kind = CellValue::Kind::Text;
    r.text = t;
    return r;
}

CellValue boolValue(bool b)
{
    CellValue r;
    r.kind = CellValue::Kind::Bool;
    r.boolean = b;
    return r;
}

CellValue error(const char *code)
{
    CellValue r;
    r.kind = CellValue::Kind::Error;
    r.text = QString::fromLatin1(code);
    return r;
}

// Thrown from any depth of the parser when the formula text is malformed, and caught in
// evaluateFormula(). Failures in the data are not thrown, so IF can still discard an error in the
// branch it does not take.
struct ParseError
{
};

// Either a computed value or a rectangle of cells not yet read. Ranges stay unread so that SUM and
// the like can visit each cell, while operators reduce them through scalar(). A2:B3 is r0 1, c0 0,
// r1 3, c1 2.
struct Operand
{
    bool isRange = false;
    CellValue value;
    int tab = 0, r0 = 0, c0 = 0, r1 = 0, c1 = 0; // r1, c1 exclusive
};

// A recursive-descent parser that calculates while it reads, with no syntax tree. Each level calls
// the next tighter one: comparison, "&", "+ -", "* /", "^", sign, primary. The sign binds tighter
// than "^", so -2^2 is 4.
class Evaluator
{
public:
    Evaluator(const CellSource &source, QSet<quint64> &visiting) : _source(source), _visiting(visiting) {}

    // Constants are returned directly and formulas are computed on the spot, which may lead back
    // here for the cells they use. Results are not cached, so a cell referred to twice is computed
    // twice.
    CellValue cellValue(int tab, int row, int column)
    {
        const SheetCell *c = _source.cell(tab, row, column);
        if (!c)
            return {};
        switch (c->kind) {
        case SheetCell::Kind::Empty: return {};
        case SheetCell::Kind::Number: {
            CellValue v = number(c->number);
            // Passes on the typed form such as "10%", which display() prefers over the bare value.
            v.text = c->text;
            return v;
        }
        case SheetCell::Kind::Text: return textValue(c->text);
        case SheetCell::Kind::Bool: return boolValue(c->boolean);
        case SheetCell::Kind::Formula: break;
        }
        // Packs the position into one integer: the column in the low 20 bits, the row in the next
        // 28, the tab above. Keys stay distinct only while columns are below 2^20 and rows below
        // 2^28.
        const quint64 key = (quint64(tab) << 48) | (quint64(row) << 20) | quint64(column);
        // The cell is already being computed further up the call chain, so it depends on itself.
        // With A1 "=B1" and B1 "=A1", reading A1 meets A1 again and both end as #REF!.
        if (_visiting.contains(key))
            return error("#REF!");
        _visiting.insert(key);
        CellValue v = evaluateFormula(c->formula.mid(1), tab);
        // The set holds only cells in progress. If the key stayed in, the second operand of
        // "=B1+B1" would be taken for a cycle.
        _visiting.remove(key);
        v.text = v.kind == CellValue::Kind::Number ? QString() : v.text; // computed numbers use the default format
        return v;
    }

private:
    CellValue evaluateFormula(const QString &text, int tab)
    {
        // A nested evaluator has its own text and position, so the formula that asked for this
        // cell resumes where it stopped. The visiting set is shared, which is what makes cycles
        // across cells visible.
        Evaluator inner(_source, _visiting);
        inner._text = text;
        inner._pos = 0;
        // References without a tab name belong to the tab holding the formula, not to the tab of
        // the formula that refers to it.
        inner._tab = tab;
        try {
            Operand o = inner.comparison();
            inner.skip();
            // The grammar stops at the first thing it cannot use, so leftover text means the
            // formula is malformed.
            if (inner._pos != inner._text.size())
                return error("#ERROR!");
            return inner.scalar(o);
        } catch (const ParseError &) {
            return error("#ERROR!");
        }
    }

    void skip()
    {
        while (_pos < _text.size() && _text[_pos].isSpace())
            ++_pos;
    }
    // Moves past the token only when it is there, but skips blanks either way, so alternatives can
    // be tried one after another.
    bool eat(QStringView token)
    {
        skip();
        if (QStringView(_text).mid(_pos).startsWith(token)) {
            _pos += token.size();
            return true;
        }
        return false;
    }

    // Reduces an operand to one value. A range of exactly one cell is read; a larger one has no
    // single value, so "=A1:B2" gives #VALUE!.
    CellValue scalar(const Operand &o)
    {
        if (!o.isRange)
            return o.value;
        if (o.r1 - o.r0 == 1 && o.c1 - o.c0 == 1)
            return cellValue(o.tab, o.r0, o.c0);
        return error("#VALUE!");
    }

    // Numeric reading of a value for arithmetic: empty is 0, TRUE is 1, and text counts if it
    // looks like a number, so "10%" is 0.1. When nullopt is returned, err holds the error to pass
    // on; otherwise err is untouched.
    static std::optional<double> toNumber(const CellValue &v, CellValue &err)
    {
        switch (v.kind) {
        case CellValue::Kind::Empty: return 0.0;
        case CellValue::Kind::Number: return v.number;
        case CellValue::Kind::Bool: return v.boolean ? 1.0 : 0.0;
        case CellValue::Kind::Text: {
            if (auto n = parsePlainNumber(v.text))
                return n;
            if (auto n = formattedNumberValue(v.text))
                return n;
            err = error("#VALUE!");
            return std::nullopt;
        }
        case CellValue::Kind::Error: err = v; return std::nullopt;
        }
        return std::nullopt;
    }

    Operand value(CellValue v)
    {
        Operand o;
        o.value = std::move(v);
        return o;
    }

    // Chains from the left: 1<2<3 first gives TRUE, which then counts as 1 and is less than 3.
    Operand comparison()
    {
        Operand left = concat();
        for (;;) {
            QString op;
            // The two-character operators must be tried first, or "<=" would be read as "<" with a
            // stray "=" after it.
            for (const char *candidate : {"<>", "<=", ">=", "=", "<", ">"})
                if (eat(QString::fromLatin1(candidate))) {
                    op = QString::fromLatin1(candidate);
                    break;
                }
            if (op.isEmpty())
                return left;
            const CellValue a = scalar(left);
            const CellValue b = scalar(concat());
            // The left error wins when both sides have one. The loop goes on, so the rest of the
            // formula is still parsed.
            if (a.kind == CellValue::Kind::Error) {
                left = value(a);
                continue;
            }
            if (b.kind == CellValue::Kind::Error) {
                left = value(b);
                continue;
            }
            int c = 0;
            const bool aText = a.kind == CellValue::Kind::Text;
            const bool bText = b.kind == CellValue::Kind::Text;
            // If either side is text, both are compared as displayed, ignoring case. An empty cell
            // therefore equals "", and a cell typed "10%" equals the text "10%".
            if (aText || bText) {
                c = QString::compare(a.display(), b.display(), Qt::CaseInsensitive);
            } else {
                CellValue err;
                // Errors and text have been dealt with above, so neither conversion can fail.
                const double x = toNumber(a, err).value_or(0);
                const double y = toNumber(b, err).value_or(0);
                c = x < y ? -1 : x > y ? 1 : 0;
            }
            bool r = false;
            if (op == u"=") r = c == 0;
            else if (op == u"<>") r = c != 0;
            else if (op == u"<") r = c < 0;
            else if (op == u">") r = c > 0;
            else if (op == u"<=") r = c <= 0;
            else r = c >= 0;
            left = value(boolValue(r));
        }
    }

    Operand concat()
    {
        Operand left = additive();
        while (eat(u"&")) {
            const CellValue a = scalar(left);
            const CellValue b = scalar(additive());
            if (a.kind == CellValue::Kind::Error)
                left = value(a);
            else if (b.kind == CellValue::Kind::Error)
                left = value(b);
            else
                left = value(textValue(a.display() + b.display()));
        }
        return left;
    }

    // Converts the left side first, so its error is the one reported when both sides fail.
    Operand arithmetic(const Operand &l, const Operand &r, QChar op)
    {
        CellValue err;
        const auto x = toNumber(scalar(l), err);
        if (!x)
            return value(err);
        const auto y = toNumber(scalar(r), err);
        if (!y)
            return value(err);
        switch (op.unicode()) {
        case u'+': return value(number(*x + *y));
        case u'-': return value(number(*x - *y));
        case u'*': return value(number(*x * *y));
        case u'/': return *y == 0 ? value(error("#DIV/0!")) : value(number(*x / *y));
        default: {
            // Powers with no finite real result, such as (-8)^0.5 or 0^-1, become #NUM!.
            const double p = std::pow(*x, *y);
            return std::isfinite(p) ? value(number(p)) : value(error("#NUM!"));
        }
        }
    }

    // Looping instead of recursing to the right makes the operators left-associative: 10-3-2 is 5,
    // not 9.
    Operand additive()
    {
        Operand left = term();
        for (;;) {
            if (eat(u"+"))
                left = arithmetic(left, term(), u'+');
            else if (eat(u"-"))
                left = arithmetic(left, term(), u'-');
            else
                return left;
        }
    }

    Operand term()
    {
        Operand left = power();
        for (;;) {
            if (eat(u"*"))
                left = arithmetic(left, power(), u'*');
            else if (eat(u"/"))
                left = arithmetic(left, power(), u'/');
            else
                return left;
        }
    }

    // Left-associative as well, so 2^3^2 is 8^2 = 64.
    Operand power()
    {
        Operand left = unary();
        while (eat(u"^"))
            left = arithmetic(left, unary(), u'^');
        return left;
    }

    // A sign is calculated as 0-x or 0+x, which puts its operand through the usual conversion:
    // +"5" becomes the number 5 and -"abc" becomes #VALUE!. Recursion allows several signs in a
    // row.
    Operand unary()
    {
        if (eat(u"-"))
            return arithmetic(value(number(0)), unary(), u'-');
        if (eat(u"+"))
            return arithmetic(value(number(0)), unary(), u'+');
        return primary();
    }

    // Resolves a reference to a rectangle without reading any cell. An unknown tab is an error
    // value, since the text has already been consumed and parsing can go on; cells that cannot be
    // parsed fail the whole formula.
    Operand reference(const std::optional<QString> &sheet, const QString &cells)
    {
        int tab = _tab;
        if (sheet) {
            const auto t = _source.tabIndex(*sheet);
            if (!t)
                return value(error("#REF!"));
            tab = *t;
        }
        const auto range = A1Range::parse(cells);
        if (!range)
            throw ParseError{};
        const auto [rows, columns] = _source.gridSize(tab);
        Operand o;
        o.isRange = true;
        o.tab = tab;
        o.r0 = range->startRow;
        o.c0 = range->startColumn;
        // An open end, as in A:A or 2:5, reaches to the edge of the grid.
        o.r1 = range->endRow.value_or(rows);
        o.c1 = range->endColumn.value_or(columns);
        // A reference reaching past the grid is an error, not a run of empty cells.
        if (o.r1 > rows || o.c1 > columns)
            return value(error("#REF!"));
        return o;
    }

    // Reads one endpoint or two joined by a colon and returns them as written, for A1Range to
    // interpret.
    QString cellPart()
    {
        static const QRegularExpression endpoint(QStringLiteral("\\$?[A-Za-z]{0,3}\\$?[0-9]*"));
        skip();
        auto m = endpoint.match(_text, _pos, QRegularExpression::NormalMatch,
                                QRegularExpression::AnchorAtOffsetMatchOption);
        // Every part of the pattern is optional, so it can match nothing at all; the length is
        // what shows that an endpoint was found.
        if (!m.hasMatch() || m.capturedLength() == 0)
            throw ParseError{};
        QString part = m.captured();
        _pos += m.capturedLength();
        if (_pos < _text.size() && _text[_pos] == u':') {
            ++_pos;
            m = endpoint.match(_text, _pos, QRegularExpression::NormalMatch, QRegularExpression::AnchorAtOffsetMatchOption);
            if (!m.hasMatch() || m.capturedLength() == 0)
                throw ParseError{};
            part += u':' + m.captured();
            _pos += m.capturedLength();
        }
        return part;
    }

    Operand primary()
    {
        skip();
        if (_pos >= _text.size())
            throw ParseError{};
        const QChar c = _text[_pos];
        // adjustFormulaReferences() writes this literal in place of a reference to deleted cells,
        // so it must be readable as an operand.
        if (QStringView(_text).mid(_pos).startsWith(u"#REF!")) {
            _pos += 5;
            return value(error("#REF!"));
        }
        if (c == u'(') {
            ++_pos;
            // The operand is returned unreduced, so a range in parentheses is still a range for
            // SUM.
            Operand inner = comparison();
            if (!eat(u")"))
                throw ParseError{};
            return inner;
        }
        if (c == u'"') {
            QString s;
            ++_pos;
            for (;;) {
                if (_pos >= _text.size())
                    throw ParseError{};
                if (_text[_pos] == u'"') {
                    // A doubled quote stands for one quote inside the string: "a""b" is read as
                    // a"b.
                    if (_pos + 1 < _text.size() && _text[_pos + 1] == u'"') {
                        s += u'"';
                        _pos += 2;
                        continue;
                    }
                    ++_pos;
                    break;
                }
                s += _text[_pos++];
            }
            return value(textValue(s));
        }
        if (c.isDigit() || c == u'.') {
            static const QRegularExpression num(QStringLiteral("(\\d+\\.?\\d*|\\.\\d+)([eE][+-]?\\d+)?"));
            const auto m = num.match(_text, _pos, QRegularExpression::NormalMatch, QRegularExpression::AnchorAtOffsetMatchOption);
            // "2:5" is a row range, not a number.
            if (m.hasMatch() && !(_pos + m.capturedLength() < _text.size() && _text[_pos + m.capturedLength()] == u':')) {
                _pos += m.capturedLength();
                return value(number(m.captured().toDouble()));
            }
            return reference(std::nullopt, cellPart());
        }
        if (c == u'\'') {
            QString title;
            ++_pos;
            for (;;) {
                if (_pos >= _text.size())
                    throw ParseError{};
                // The same doubling applies in a quoted tab title: 'It''s'!A1 refers to the tab
                // It's.
                if (_text[_pos] == u'\'') {
                    if (_pos + 1 < _text.size() && _text[_pos + 1] == u'\'') {
                        title += u'\'';
                        _pos += 2;
                        continue;
                    }
                    ++_pos;
                    break;
                }
                title += _text[_pos++];
            }
            if (_pos >= _text.size() || _text[_pos] != u'!')
                throw ParseError{};
            ++_pos;
            return reference(title, cellPart());
        }
        if (c.isLetter() || c == u'$' || c == u'_') {
            // Reads a whole word before deciding what it is. The character after it settles that:
            // "(" makes it a function and "!" a tab name, and only then are TRUE, FALSE and cells
            // considered.
            const int start = _pos;
            while (_pos < _text.size() && (_text[_pos].isLetterOrNumber() || _text[_pos] == u'_' || _text[_pos] == u'.' || _text[_pos] == u'$'))
                ++_pos;
            const QString word = _text.mid(start, _pos - start);
            if (_pos < _text.size() && _text[_pos] == u'(') {
                ++_pos;
                return function(word.toUpper());
            }
            if (_pos < _text.size() && _text[_pos] == u'!') {
                ++_pos;
                return reference(word, cellPart());
            }
            if (word.compare(u"TRUE", Qt::CaseInsensitive) == 0)
                return value(boolValue(true));
            if (word.compare(u"FALSE", Qt::CaseInsensitive) == 0)
                return value(boolValue(false));
            // The word stops at a colon, so for "A1:B2" it holds only "A1". Going back lets
            // cellPart() read the complete range.
            _pos = start;
            return reference(std::nullopt, cellPart());
        }
        throw ParseError{};
    }

    // Expects the opening parenthesis to be consumed already and consumes the closing one. "()"
    // gives an empty list, while a missing argument, as in "SUM(1,)", is a syntax error.
    QList<Operand> arguments()
    {
        QList<Operand> args;
        skip();
        if (eat(u")"))
            return args;
        for (;;) {
            args.append(comparison());
            if (eat(u","))
                continue;
            if (eat(u")"))
                return args;
            throw ParseError{};
        }
    }

    // Every cell of the operands, computed; scalars as themselves.
    template<typename Visit>
    std::optional<CellValue> forEachValue(const QList<Operand> &args, Visit visit)
    {
        // Visits operands in written order and ranges row by row, which fixes both the order of
        // joined text and which error is found first. The flag tells the visitor whether a value
        // came from a cell; returning a value stops the walk.
        for (const Operand &o : args) {
            if (!o.isRange) {
                if (auto e = visit(o.value, false))
                    return e;
                continue;
            }
            for (int r = o.r0; r < o.r1; ++r)
                for (int col = o.c0; col < o.c1; ++col)
                    if (auto e = visit(cellValue(o.tab, r, col), true))
                        return e;
        }
        return std::nullopt;
    }

    // Arguments are parsed and computed before the name is looked at, so an unknown name still
    // consumes its whole call. Both branches of an IF are computed too, and the one not chosen is
    // dropped.
    Operand function(const QString &name)
    {
        const QList<Operand> args = arguments();
        if (name == u"SUM" || name == u"MIN" || name == u"MAX" || name == u"AVERAGE" || name == u"COUNT") {
            QList<double> numbers;
            const auto failed = forEachValue(args, [&](const CellValue &v, bool fromRange) -> std::optional<CellValue> {
                if (v.kind == CellValue::Kind::Error)
                    return v;
                if (v.kind == CellValue::Kind::Number) {
                    numbers.append(v.number);
                    return std::nullopt;
                }
                // Text and booleans count only when written directly as arguments: SUM("5",TRUE)
                // is 6, but the same two values in cells add nothing. A single reference such as
                // A1 is a range here as well.
                if (fromRange || name == u"COUNT")
                    return std::nullopt; // ranges count numbers only
                CellValue err;
                const auto n = toNumber(v, err);
                if (!n)
                    return err;
                numbers.append(*n);
                return std::nullopt;
            });
            if (failed)
                return value(*failed);
            if (name == u"COUNT")
                return value(number(numbers.size()));
            if (name == u"SUM") {
                double s = 0;
                for (double n : numbers)
                    s += n;
                return value(number(s));
            }
            // Without any numbers AVERAGE would divide by zero, and MIN and MAX would dereference
            // the end of an empty list.
            if (numbers.isEmpty())
                return value(name == u"AVERAGE" ? error("#DIV/0!") : number(0));
            if (name == u"AVERAGE") {
                double s = 0;
                for (double n : numbers)
                    s += n;
                return value(number(s / numbers.size()));
            }
            return value(number(name == u"MIN" ? *std::min_element(numbers.begin(), numbers.end())
                                                : *std::max_element(numbers.begin(), numbers.end())));
        }
        // Counts whatever is not empty, including errors and formulas that return "". The visitor
        // never returns a value, so an error does not stop the count.
        if (name == u"COUNTA") {
            int count = 0;
            forEachValue(args, [&](const CellValue &v, bool) -> std::optional<CellValue> {
                if (v.kind != CellValue::Kind::Empty)
                    ++count;
                return std::nullopt;
            });
            return value(number(count));
        }
        if (name == u"ROUND" || name == u"ABS") {
            if (args.isEmpty() || args.size() > (name == u"ROUND" ? 2 : 1))
                return value(error("#N/A"));
            CellValue err;
            const auto x = toNumber(scalar(args[0]), err);
            if (!x)
                return value(err);
            if (name == u"ABS")
                return value(number(std::fabs(*x)));
            double places = 0;
            if (args.size() == 2) {
                const auto p = toNumber(scalar(args[1]), err);
                if (!p)
                    return value(err);
                // Fractional places are cut off, and negative ones round to the left of the point:
                // ROUND(1234,-2) scales by 0.01 to 12.34, rounds to 12 and gives 1200.
                places = std::trunc(*p);
            }
            const double f = std::pow(10.0, places);
            // std::round() takes halves away from zero, so ROUND(-2.5) is -3.
            return value(number(std::round(*x * f) / f));
        }
        if (name == u"IF") {
            if (args.size() < 2 || args.size() > 3)
                return value(error("#N/A"));
            const CellValue cond = scalar(args[0]);
            if (cond.kind == CellValue::Kind::Error)
                return value(cond);
            bool truth = false;
            // As a condition, text may only be TRUE or FALSE in any case; even "1" gives #VALUE!.
            // Other values are true when they are not 0, so an empty cell is false.
            if (cond.kind == CellValue::Kind::Text) {
                if (cond.text.compare(u"TRUE", Qt::CaseInsensitive) == 0)
                    truth = true;
                else if (cond.text.compare(u"FALSE", Qt::CaseInsensitive) != 0)
                    return value(error("#VALUE!"));
            } else {
                CellValue err;
                truth = toNumber(cond, err).value_or(0) != 0;
            }
            if (truth)
                return value(scalar(args[1]));
            // A false condition with no third argument gives FALSE.
            return args.size() == 3 ? value(scalar(args[2])) : value(boolValue(false));
        }
        if (name == u"CONCATENATE") {
            QString s;
            const auto failed = forEachValue(args, [&](const CellValue &v, bool) -> std::optional<CellValue> {
                if (v.kind == CellValue::Kind::Error)
                    return v;
                s += v.display();
                return std::nullopt;
            });
            return failed ? value(*failed) : value(textValue(s));
        }
        if (name == u"HYPERLINK") {
            if (args.isEmpty() || args.size() > 2)
                return value(error("#N/A"));
            // The label is shown if there is one, otherwise the link itself. A number stays a
            // number, so the cell can still be used in arithmetic.
            const CellValue shown = scalar(args.size() == 2 ? args[1] : args[0]);
            if (shown.kind == CellValue::Kind::Number)
                return value(shown);
            return value(shown.kind == CellValue::Kind::Error ? shown : textValue(shown.display()));
        }
        return value(error("#NAME?"));
    }

    const CellSource &_source;
    // A reference to the set owned by evaluateCell(), shared by each evaluator nested under that
    // call.
    QSet<quint64> &_visiting;
    QString _text;
    int _pos = 0;
    int _tab = 0;
};

} // namespace

std::optional<int> DimensionChange::map(int index) const
{
    const int n = end - start;
    switch (kind) {
    case Kind::Insert: return index >= start ? index + n : index;
    case Kind::Delete:
        if (index < start)
            return index;
        if (index < end)
            return std::nullopt;
        return index - n;
    case Kind::Move:
        // The destination is counted before the move. Moving 5..7 to 2 sends 5 and 6 to 2 and 3,
        // and what was at 2 to 4 makes room by moving on two places.
        if (destination < start) {
            if (index >= destination && index < start)
                return index + n;
            if (index >= start && index < end)
                return destination + (index - start);
        } else if (destination > end) {
            // Moving down, the block ends just before the destination: moving 1..3 to 5 sends 1
            // and 2 to 3 and 4, while 3 and 4 close the gap at 1 and 2. A destination within the
            // block or at its edges changes nothing.
            if (index >= start && index < end)
                return index + (destination - end);
            if (index >= end && index < destination)
                return index - n;
        }
        return index;
    }
    return index;
}

namespace {

// One end of a reference, with zero-based positions. A column without a row is an end of "A:C", a
// row without a column an end of "2:5". The dollar signs are kept so that they can be written
// back.
struct RefEndpoint
{
    bool columnAbsolute = false;
    std::optional<int> column;
    bool rowAbsolute = false;
    std::optional<int> row;

    QString text() const
    {
        QString out;
        if (column)
            out += (columnAbsolute ? QStringLiteral("$") : QString()) + columnLetters(*column);
        if (row)
            out += (rowAbsolute ? QStringLiteral("$") : QString()) + QString::number(*row + 1);
        return out;
    }
};

std::optional<RefEndpoint> parseRefEndpoint(const QString &text)
{
    static const QRegularExpression re(QStringLiteral("^(\\$?)([A-Za-z]{0,3})(\\$?)([0-9]*)$"));
    const auto m = re.match(text);
    // The pattern also matches an empty text or a lone "$", so at least a column or a row is
    // required.
    if (!m.hasMatch() || (m.captured(2).isEmpty() && m.captured(4).isEmpty()))
        return std::nullopt;
    RefEndpoint e;
    if (!m.captured(2).isEmpty()) {
        e.columnAbsolute = !m.captured(1).isEmpty();
        e.column = columnIndex(m.captured(2));
        e.rowAbsolute = !m.captured(3).isEmpty();
    } else {
        // Without letters the first optional "$" in the pattern takes the sign of "$5", so either
        // capture can hold it.
        e.rowAbsolute = !m.captured(1).isEmpty() || !m.captured(3).isEmpty();
    }
    if (!m.captured(4).isEmpty()) {
        const int row = m.captured(4).toInt();
        // Rows are written from 1. Digits too long for an int also end here, because toInt()
        // returns 0 for them.
        if (row < 1)
            return std::nullopt;
        e.row = row - 1;
    }
    return e;
}

} // namespace

QString adjustFormulaReferences(const QString &formula, bool formulaOnChangedTab,
                                const std::function<bool(const QString &)> &refersToChangedTab,
                                const DimensionChange &change)
{
    // An optional tab prefix, then a cell, a range of cells, whole columns or whole rows.
    static const QRegularExpression reference(QStringLiteral(
        "(?:('(?:[^']|'')+'|[A-Za-z_][A-Za-z0-9_.]*)!)?(\\$?[A-Za-z]{1,3}\\$?[0-9]+|\\$?[A-Za-z]{1,3}|\\$?[0-9]+)"
        "(?::(\\$?[A-Za-z]{1,3}\\$?[0-9]+|\\$?[A-Za-z]{1,3}|\\$?[0-9]+))?"));
    // Scans once from left to right, copying everything except references to the changed tab. With
    // two rows inserted at index 1, "=A1+B3" becomes "=A1+B5".
    QString out;
    int i = 0;
    while (i < formula.size()) {
        const QChar c = formula[i];
        if (c == u'"') { // string literals are copied untouched
            int j = i + 1;
            while (j < formula.size()) {
                if (formula[j] == u'"') {
                    if (j + 1 < formula.size() && formula[j + 1] == u'"') {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            // If the literal is never closed, mid() takes what remains and the next position lies
            // past the end, which ends the scan.
            out += formula.mid(i, j + 1 - i);
            i = j + 1;
            continue;
        }
        // A reference can start only where a word starts; after a letter, digit, underscore, dot
        // or "$" the text is the tail of something longer.
        const bool boundary = i == 0 || !(formula[i - 1].isLetterOrNumber() || formula[i - 1] == u'_' || formula[i - 1] == u'.'
                                          || formula[i - 1] == u'$');
        const auto m = boundary ? reference.match(formula, i, QRegularExpression::NormalMatch,
                                                  QRegularExpression::AnchorAtOffsetMatchOption)
                                : QRegularExpressionMatch();
        const int after = m.hasMatch() ? i + int(m.capturedLength()) : i;
        // LOG10 has the shape of a cell, but the "(" after it shows that it is a function. A
        // following letter, digit or underscore means that only part of a longer name was matched.
        const bool followedByName = after < formula.size()
                                    && (formula[after].isLetterOrNumber() || formula[after] == u'_' || formula[after] == u'(');
        if (!m.hasMatch() || followedByName) {
            // Skip a whole word so a function name or a tab title is never read as a reference.
            int j = i + 1;
            if (c.isLetterOrNumber() || c == u'_')
                while (j < formula.size() && (formula[j].isLetterOrNumber() || formula[j] == u'_' || formula[j] == u'.'))
                    ++j;
            out += formula.mid(i, j - i);
            i = j;
            continue;
        }
        QString prefix = m.captured(1);
        auto first = parseRefEndpoint(m.captured(2));
        auto second = m.captured(3).isEmpty() ? std::nullopt : parseRefEndpoint(m.captured(3));
        const bool single = m.captured(3).isEmpty();
        bool targets = false;
        if (prefix.isEmpty()) {
            targets = formulaOnChangedTab;
        } else {
            QString title = prefix;
            // The callback gets the plain title, so the outer quotes are removed and doubled ones
            // reduced. The prefix keeps its quoting for writing back.
            if (title.startsWith(u'\''))
                title = title.mid(1, title.size() - 2).replace(QStringLiteral("''"), QStringLiteral("'"));
            targets = refersToChangedTab(title);
        }
        // A lone word ("A") or number is no reference; a range needs endpoints of one shape.
        const bool valid = first && (single ? (first->column && first->row) : bool(second));
        if (!valid || !targets) {
            out += m.captured();
            i = after;
            continue;
        }
        // Returns a reference into the endpoint, so assigning to it edits the endpoint. Only the
        // axis being changed is touched; the other one is written back as it was.
        auto coordinate = [&](RefEndpoint &e) -> std::optional<int> & { return change.rows ? e.row : e.column; };
        bool broken = false;
        if (single) {
            auto &x = coordinate(*first);
            // Dollar signs make no difference here: an absolute reference also follows its cell
            // when rows or columns change.
            if (x) {
                const auto mapped = change.map(*x);
                if (!mapped)
                    broken = true;
                else
                    x = *mapped;
            }
        } else {
            auto &a = coordinate(*first);
            auto &b = coordinate(*second);
            // Whole columns have no rows, so a row change leaves "A:C" as it is, and likewise
            // whole rows under a column change.
            if (a && b) {
                int na = *a, nb = *b;
                if (change.kind == DimensionChange::Kind::Delete) {
                    const int n = change.end - change.start;
                    // A deleted start moves to the first index after the gap and a deleted end to
                    // the last one before it, so the range shrinks. Deleting 3..5 turns A2:A6 into
                    // A2:A4; for A4:A5 the start becomes 3 and the end 2, which shows that nothing
                    // is left.
                    na = *a < change.start ? *a : (*a < change.end ? change.start : *a - n);
                    nb = *b < change.start ? *b : (*b < change.end ? change.start - 1 : *b - n);
                    broken = nb < na;
                } else if (change.kind == DimensionChange::Kind::Insert) {
                    // map() has a result for every index on an insert, so it can be dereferenced.
                    // An insert inside the range widens it: with 2..4 inserted, A2:A4 becomes
                    // A2:A6.
                    na = *change.map(*a);
                    nb = *change.map(*b);
                } else {
                    // A range keeps its bounds when the move takes only one of its ends; when
                    // both ends (or neither) move, the range follows them.
                    auto moved = [&](int x) { return x >= change.start && x < change.end; };
                    // With neither end moved the range can still change size: moving row 3 to
                    // below row 8 turns A1:A5 into A1:A4.
                    if (moved(*a) == moved(*b)) {
                        na = *change.map(*a);
                        nb = *change.map(*b);
                        if (nb < na)
                            std::swap(na, nb);
                    }
                }
                a = na;
                b = nb;
            }
        }
        // A broken reference loses its tab prefix too and leaves only #REF!, the form primary()
        // accepts.
        out += broken ? QStringLiteral("#REF!") : (prefix.isEmpty() ? QString() : prefix + u'!') + first->text()
                                                         + (single ? QString() : u':' + second->text());
        i = after;
    }
    return out;
}

// Starts with an empty visiting set on each call, so calls are independent and see the source as
// it is at that moment. A position with no cell gives an empty value.
CellValue evaluateCell(const CellSource &source, int tab, int row, int column)
{
    QSet<quint64> visiting;
    Evaluator evaluator(source, visiting);
    return evaluator.cellValue(tab, row, column);
}

} // namespace pq::fake
