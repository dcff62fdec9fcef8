#include "core/receipt_row_mapper.h"

#include "base/bounded_json.h"
#include "core/cell_text.h"
#include "core/number_text.h"
#include "core/sheet_columns.h"

#include <QHash>
#include <QRegularExpression>

namespace pq {

const QString ReceiptRowMapper::dividerText = QStringLiteral("For App Use — do not edit");

const QStringList ReceiptRowMapper::appColumnTitles{
    QStringLiteral("RowId"),           QStringLiteral("Merchant"),   QStringLiteral("Amount"),
    QStringLiteral("Category"),        QStringLiteral("Type"),       QStringLiteral("Items"),
    QStringLiteral("Deductions"),      QStringLiteral("SourceFileId"), QStringLiteral("ProcessedFileId"),
    QStringLiteral("CreatedAt"),       QStringLiteral("LinkedReceiptGroupId"), QStringLiteral("CategorySplits"),
};

namespace {

enum AppColumn {
    RowIdColumn,
    MerchantColumn,
    AmountColumn,
    CategoryColumn,
    TypeColumn,
    ItemsColumn,
    DeductionsColumn,
    SourceFileIdColumn,
    ProcessedFileIdColumn,
    CreatedAtColumn,
    LinkedReceiptGroupIdColumn,
    CategorySplitsColumn,
};

int taxColumns(const LedgerLayoutConfig &layout)
{
    return layout.taxHeader ? 1 : 0;
}

// Position (0-based within the row) of the RowId cell.
int appStart(const LedgerLayoutConfig &layout)
{
    return 1 + int(layout.visibleColumns.size()) + taxColumns(layout) + (layout.hasAppUseDivider ? 1 : 0);
}

QString cellJsonText(const nlohmann::ordered_json &json)
{
    return QString::fromStdString(json.dump());
}

// The amount an expense puts into one category column; empty for no share.
QString categoryCell(const ReceiptEntry &entry, const QString &name)
{
    if (entry.type == ReceiptType::income)
        return {};
    if (entry.isCategorySplit()) {
        double sum = 0.0;
        for (const auto &split : entry.categorySplits) {
            if (split.category == name)
                sum += split.amount;
        }
        return sum == 0.0 ? QString() : formatMoney(sum);
    }
    return entry.category == name ? formatMoney(entry.amount) : QString();
}

double decimalOrZero(const QString &text)
{
    return parseDecimalStrict(text).value_or(0.0);
}

std::optional<QString> nonEmpty(const QString &text)
{
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

QList<QString> readItems(const QString &cell)
{
    QList<QString> items;
    if (cell.isEmpty())
        return items;
    // The cell is anyone's to edit: a deeply nested one is refused rather than walked.
    const auto json = parseBoundedJson(cell.toUtf8());
    if (json.is_discarded() || !json.is_array())
        return items;
    for (const auto &element : json)
        items << (element.is_string() ? QString::fromStdString(element.get<std::string>())
                                      : QString::fromStdString(element.dump()));
    return items;
}

// One record per JSON object; a cell that is not a JSON array, or any object that lacks its
// keys or holds a wrongly typed value, gives an empty list.
template<typename Record>
QList<Record> readRecords(const QString &cell)
{
    QList<Record> records;
    if (cell.isEmpty())
        return records;
    // The cell is anyone's to edit: a deeply nested one is refused rather than walked.
    const auto json = parseBoundedJson(cell.toUtf8());
    if (json.is_discarded() || !json.is_array())
        return records;
    try {
        for (const auto &element : json) {
            if (element.is_object())
                records << Record::fromJson(element);
        }
    } catch (const nlohmann::json::exception &) {
        return {};
    }
    return records;
}

// An optional sign, then ASCII digits only.
bool isWholeNumberText(const QString &text)
{
    qsizetype i = !text.isEmpty() && (text.front() == u'+' || text.front() == u'-') ? 1 : 0;
    if (i >= text.size())
        return false;
    for (; i < text.size(); ++i) {
        if (text.at(i) < u'0' || text.at(i) > u'9')
            return false;
    }
    return true;
}

// Kept in UTC: the same instant as local time (comparisons and the local-time texts are
// unchanged), without a look-up of the local zone for each of a year's thousands of rows.
QDateTime readCreatedAt(const QString &cell, const QDateTime &fallback)
{
    const QString text = cell.trimmed();
    if (isWholeNumberText(text)) {
        bool ok = false;
        const qint64 ms = text.toLongLong(&ok);
        if (ok)
            return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
    }
    if (!text.isEmpty()) {
        const QDateTime parsed = QDateTime::fromString(text, Qt::ISODateWithMs);
        if (parsed.isValid())
            return parsed.toLocalTime();
    }
    return fallback;
}

} // namespace

QStringList ReceiptRowMapper::headersFor(const LedgerLayoutConfig &layout) const
{
    QStringList headers{QStringLiteral("Date")};
    for (const auto &column : layout.visibleColumns)
        headers << canonicalKeyFor(column);
    if (layout.taxHeader)
        headers << *layout.taxHeader;
    if (layout.hasAppUseDivider)
        headers << dividerText;
    headers << appColumnTitles;
    return headers;
}

std::optional<LedgerLayoutConfig> ReceiptRowMapper::layoutFromHeaderRow(
    const QStringList &cells, int headerRow, const std::optional<QString> &expectedTaxHeader,
    const std::optional<QString> &replacedTaxHeader) const
{
    if (cells.isEmpty() || cells.front() != QLatin1String("Date"))
        return std::nullopt;
    const qsizetype rowIdAt = cells.indexOf(QStringLiteral("RowId"), 1);
    if (rowIdAt < 0)
        return std::nullopt;

    const bool hasDivider = rowIdAt >= 2 && cells.at(rowIdAt - 1) == dividerText;
    qsizetype visibleEnd = hasDivider ? rowIdAt - 1 : rowIdAt; // exclusive
    std::optional<QString> taxHeader;
    if (visibleEnd > 1) {
        const QString &last = cells.at(visibleEnd - 1);
        if ((expectedTaxHeader && last == *expectedTaxHeader) || (replacedTaxHeader && last == *replacedTaxHeader)) {
            taxHeader = last;
            --visibleEnd;
        }
    }

    LedgerLayoutConfig layout;
    layout.headerRow = headerRow;
    layout.hasAppUseDivider = hasDivider;
    layout.taxHeader = taxHeader;
    bool hasIncome = false;
    for (qsizetype i = 1; i < visibleEnd; ++i) {
        const auto column = columnForCanonicalEntry(cells.at(i));
        hasIncome = hasIncome || std::holds_alternative<IncomeColumnEntry>(column);
        layout.visibleColumns << column;
    }
    if (!hasIncome)
        return std::nullopt;
    return layout;
}

QStringList ReceiptRowMapper::toRow(const ReceiptEntry &entry, const RegionConfig &region,
                                    const LedgerLayoutConfig &layout) const
{
    QStringList row;
    row.reserve(totalColumnCount(layout));
    row << _dates.format(entry.date, region);
    for (const auto &column : layout.visibleColumns) {
        if (const auto *merchant = std::get_if<MerchantColumnEntry>(&column)) {
            row << textCell(merchant->kind == MerchantColumnKind::items ? entry.items.join(QStringLiteral(", "))
                                                                        : entry.merchant);
        } else if (const auto *category = std::get_if<CategoryColumnEntry>(&column)) {
            row << categoryCell(entry, category->name);
        } else if (std::holds_alternative<IncomeColumnEntry>(column)) {
            row << (entry.type == ReceiptType::income ? formatMoney(entry.amount) : QString());
        } else if (std::holds_alternative<NotesColumnEntry>(column)) {
            row << textCell(entry.notes);
        } else {
            row << textCell(entry.quantity);
        }
    }
    if (layout.taxHeader)
        row << formatMoney(entry.taxAmount);
    if (layout.hasAppUseDivider)
        row << QString();

    auto items = nlohmann::ordered_json::array();
    for (const auto &item : entry.items)
        items.push_back(item.toStdString());
    auto deductions = nlohmann::ordered_json::array();
    for (const auto &line : entry.deductions)
        deductions.push_back(line.toJson());
    auto splits = nlohmann::ordered_json::array();
    for (const auto &split : entry.categorySplits)
        splits.push_back(split.toJson());

    row << textCell(entry.rowId)
        << textCell(entry.merchant)
        << formatMoney(entry.amount)
        << textCell(entry.category)
        << receiptTypeName(entry.type)
        // The JSON cells start with "[", which the spreadsheet never parses; they are still
        // prefixed so a leading apostrophe or other text rule can never touch them.
        << textCell(cellJsonText(items))
        << textCell(cellJsonText(deductions))
        << textCell(entry.sourceFileId.value_or(QString()))
        << textCell(entry.processedFileId.value_or(QString()))
        << QString::number(entry.createdAt.toMSecsSinceEpoch())
        << textCell(entry.linkedReceiptGroupId.value_or(QString()))
        << textCell(cellJsonText(splits));
    return row;
}

struct ReceiptRowMapper::RowPositions
{
    int app = 0; // the RowId cell
    std::optional<int> notes;
    std::optional<int> quantity;
    std::optional<int> tax;
};

ReceiptRowMapper::RowPositions ReceiptRowMapper::rowPositions(const LedgerLayoutConfig &layout)
{
    RowPositions at;
    at.app = appStart(layout);
    at.notes = absoluteColumnIndexOf(
        layout, [](const VisibleColumn &c) { return std::holds_alternative<NotesColumnEntry>(c); });
    at.quantity = absoluteColumnIndexOf(
        layout, [](const VisibleColumn &c) { return std::holds_alternative<QuantityColumnEntry>(c); });
    if (layout.taxHeader)
        at.tax = int(layout.visibleColumns.size()) + 1;
    return at;
}

ReceiptEntry ReceiptRowMapper::entryOf(const QStringList &cells, const QDateTime &date, const RowPositions &at)
{
    auto cell = [&](int position) { return position < cells.size() ? cells.at(position) : QString(); };
    const int a = at.app;
    ReceiptEntry entry;
    entry.rowId = cell(a + RowIdColumn);
    entry.date = date;
    entry.merchant = cell(a + MerchantColumn);
    entry.amount = decimalOrZero(cell(a + AmountColumn));
    entry.category = cell(a + CategoryColumn);
    entry.type = cell(a + TypeColumn) == QLatin1String("income") ? ReceiptType::income : ReceiptType::expense;
    entry.items = readItems(cell(a + ItemsColumn));
    entry.deductions = readRecords<DeductionLine>(cell(a + DeductionsColumn));
    entry.sourceFileId = nonEmpty(cell(a + SourceFileIdColumn));
    entry.processedFileId = nonEmpty(cell(a + ProcessedFileIdColumn));
    entry.linkedReceiptGroupId = nonEmpty(cell(a + LinkedReceiptGroupIdColumn));
    entry.categorySplits = readRecords<CategorySplit>(cell(a + CategorySplitsColumn));
    entry.notes = at.notes ? cell(*at.notes) : QString();
    entry.quantity = at.quantity ? cell(*at.quantity) : QString();
    entry.taxAmount = at.tax ? decimalOrZero(cell(*at.tax)) : 0.0;
    entry.createdAt = readCreatedAt(cell(a + CreatedAtColumn), entry.date);
    return entry;
}

std::optional<ReceiptEntry> ReceiptRowMapper::fromRow(const QStringList &cells, const RegionConfig &region,
                                                      const LedgerLayoutConfig &layout) const
{
    const RowPositions at = rowPositions(layout);
    const QString rowId = at.app + RowIdColumn < cells.size() ? cells.at(at.app + RowIdColumn) : QString();
    if (rowId.trimmed().isEmpty())
        return std::nullopt;
    const auto date = _dates.parse(cells.value(0), region);
    if (!date)
        return std::nullopt;
    return entryOf(cells, *date, at);
}

QList<ReceiptEntry> ReceiptRowMapper::fromRows(const QList<QStringList> &rows, const RegionConfig &region,
                                               const LedgerLayoutConfig &layout) const
{
    const RowPositions at = rowPositions(layout);
    QHash<QString, std::optional<QDateTime>> dates;
    QList<ReceiptEntry> entries;
    entries.reserve(rows.size());
    for (const QStringList &cells : rows) {
        const int idAt = at.app + RowIdColumn;
        if (idAt >= cells.size() || cells.at(idAt).trimmed().isEmpty())
            continue;
        const QString dateText = cells.value(0);
        auto known = dates.constFind(dateText);
        if (known == dates.cend())
            known = dates.insert(dateText, _dates.parse(dateText, region));
        if (*known)
            entries << entryOf(cells, **known, at);
    }
    return entries;
}

VisibleColumn ReceiptRowMapper::columnForCanonicalEntry(const QString &key)
{
    if (key == QLatin1String("Merchant"))
        return MerchantColumnEntry{MerchantColumnKind::merchant};
    if (key == QLatin1String("Items"))
        return MerchantColumnEntry{MerchantColumnKind::items};
    if (key == QLatin1String("Income"))
        return IncomeColumnEntry{};
    if (key == QLatin1String("Quantity"))
        return QuantityColumnEntry{};
    if (key == QLatin1String("Notes"))
        return NotesColumnEntry{};
    return CategoryColumnEntry{key};
}

QString ReceiptRowMapper::canonicalKeyFor(const VisibleColumn &column)
{
    if (const auto *merchant = std::get_if<MerchantColumnEntry>(&column))
        return merchant->kind == MerchantColumnKind::items ? QStringLiteral("Items") : QStringLiteral("Merchant");
    if (const auto *category = std::get_if<CategoryColumnEntry>(&column))
        return category->name;
    if (std::holds_alternative<IncomeColumnEntry>(column))
        return QStringLiteral("Income");
    if (std::holds_alternative<NotesColumnEntry>(column))
        return QStringLiteral("Notes");
    return QStringLiteral("Quantity");
}

int ReceiptRowMapper::rowIdColumnIndex(const LedgerLayoutConfig &layout)
{
    return appStart(layout) + 1;
}

int ReceiptRowMapper::appUseSectionStartColumn(const LedgerLayoutConfig &layout)
{
    return int(layout.visibleColumns.size()) + taxColumns(layout) + 2;
}

int ReceiptRowMapper::totalColumnCount(const LedgerLayoutConfig &layout)
{
    return appStart(layout) + int(appColumnTitles.size());
}

std::optional<int> ReceiptRowMapper::absoluteColumnIndexOf(const LedgerLayoutConfig &layout,
                                                           const std::function<bool(const VisibleColumn &)> &test)
{
    for (qsizetype i = 0; i < layout.visibleColumns.size(); ++i) {
        if (test(layout.visibleColumns.at(i)))
            return int(i) + 1;
    }
    return std::nullopt;
}

bool ReceiptRowMapper::isReservedCategoryName(const QString &name)
{
    static const QStringList reserved = [] {
        QStringList names{QStringLiteral("Date"), QStringLiteral("Merchant"), QStringLiteral("Items"),
                          QStringLiteral("Income"), QStringLiteral("Quantity"), QStringLiteral("Notes"), dividerText};
        names << appColumnTitles;
        for (auto &n : names)
            n = n.toUpper();
        return names;
    }();
    return reserved.contains(name.trimmed().toUpper());
}

QString ReceiptRowMapper::taxNameRefusal(const QString &name, const QStringList &categories)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return {};
    const QString quoted = QLatin1Char('"') + trimmed + QLatin1Char('"');
    if (isReservedCategoryName(trimmed))
        return quoted + QString::fromUtf8(" is the name of one of the cashbook's own columns \u2014 choose another name.");
    for (const QString &category : categories)
        if (category.trimmed().compare(trimmed, Qt::CaseInsensitive) == 0)
            return quoted + QString::fromUtf8(" is the name of one of your categories \u2014 choose another name.");
    return {};
}

QString ReceiptRowMapper::fullDataRange(const LedgerLayoutConfig &layout)
{
    return QStringLiteral("A%1:%2").arg(layout.headerRow + 1).arg(columnLetter(totalColumnCount(layout)));
}

} // namespace pq
