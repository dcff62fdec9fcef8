/*
 * Moves the merchant-detection settings between a MerchantDetectionSettings value and one block of
 * cells in which stop words and named settings share rows. load and save both start with
 * ensureTab, which fills a tab that was missing with the defaults, so a first load reads those
 * back. write places each setting at a fixed spot, while load recognises settings by name in
 * whichever of the rows it reads.
 */
#include "services/reference_lists/merchant_detection_settings_service.h"

#include "core/cell_text.h"
#include "services/google/list_tab_rows.h"
#include "services/reference_lists/reference_list_rows.h"

namespace pq {

namespace {

// These texts are both what the user sees and the keys load compares exactly. After a change of
// wording, rows written with the old one are no longer recognised.
const QString wholeNameSetting = QStringLiteral("Require whole merchant name match");
const QString minimumLengthSetting = QStringLiteral("Minimum word length");

const QStringList &detectionSettingsHeaders()
{
    static const QStringList headers{QStringLiteral("Stopword"), QStringLiteral(""), QStringLiteral("Setting"),
                                     QStringLiteral("Value")};
    return headers;
}

} // namespace

const QString MerchantDetectionSettingsService::tabTitle = QStringLiteral("MerchantDetectionSettings");

MerchantDetectionSettingsService::MerchantDetectionSettingsService(SheetsService &sheets) : _sheets(sheets) {}

QCoro::Task<> MerchantDetectionSettingsService::ensureTab(QString spreadsheetId)
{
    SheetTabIds tabIds = co_await _sheets.getTabIds(spreadsheetId);
    // Worked out before tabIds is moved away. Only a missing tab is seeded, so the contents of an
    // existing one are kept.
    const bool missing = !tabIds.contains(tabTitle);
    QStringList headers = detectionSettingsHeaders();
    co_await _sheets.ensureTab(std::move(tabIds), std::move(headers), spreadsheetId, tabTitle);
    if (missing) {
        MerchantDetectionSettings defaults = MerchantDetectionSettings::defaults();
        // Calls write directly because save would come back into ensureTab.
        co_await write(std::move(spreadsheetId), std::move(defaults));
    }
}

QCoro::Task<MerchantDetectionSettings> MerchantDetectionSettingsService::load(QString spreadsheetId)
{
    co_await ensureTab(spreadsheetId);
    QString title = tabTitle;
    QStringList headers = detectionSettingsHeaders();
    // Rows 2 to 51 are the 50 rows that write fills, so this range has to change together with
    // maxStopwords.
    const SheetRows rows =
        co_await getListRows(_sheets, std::move(spreadsheetId), std::move(title), std::move(headers), 2, 51);
    // A setting without a row, or a length that is not a whole number, keeps the value a new
    // MerchantDetectionSettings starts with.
    MerchantDetectionSettings settings;
    for (const auto &row : rows) {
        const QString word = cellText(row, 0).trimmed();
        if (!word.isEmpty())
            settings.stopwords << word.toUpper();
        const QString setting = cellText(row, 2).trimmed();
        const QString value = cellText(row, 3).trimmed();
        if (setting == wholeNameSetting) {
            // "TRUE" and "true" switch it on; other text, including a blank cell, switches it off.
            settings.requireWholeNameMatch = value.toLower() == QStringLiteral("true");
        } else if (setting == minimumLengthSetting) {
            bool ok = false;
            const int length = value.toInt(&ok);
            if (ok)
                settings.minimumWordLength = length;
        }
    }
    co_return settings;
}

QCoro::Task<> MerchantDetectionSettingsService::save(QString spreadsheetId, MerchantDetectionSettings settings)
{
    co_await ensureTab(spreadsheetId);
    co_await write(std::move(spreadsheetId), std::move(settings));
}

QCoro::Task<> MerchantDetectionSettingsService::write(QString spreadsheetId, MerchantDetectionSettings settings)
{
    // One write for the words and the two settings, so the tab never holds one half of a
    // change. Column B is left as it is (a null cell); rows below the settings touch column A only.
    SheetRows rows;
    for (int i = 0; i < maxStopwords; ++i) {
        // An empty text clears a cell left over from a longer list.
        const QString word = i < settings.stopwords.size() ? textCell(settings.stopwords.at(i)) : QStringLiteral("");
        rows << SheetRow{SheetValue(word)};
    }
    // Rows 0 and 1 of the block are sheet rows 2 and 3. They exist only because the loop has
    // already added a row for each of the maxStopwords places.
    rows[0] << SheetValue() << SheetValue(wholeNameSetting)
            << SheetValue(settings.requireWholeNameMatch ? QStringLiteral("true") : QStringLiteral("false"));
    rows[1] << SheetValue() << SheetValue(minimumLengthSetting)
            << SheetValue(QString::number(settings.minimumWordLength));
    co_await _sheets.writeRange(std::move(spreadsheetId), 1, 2, tabTitle, std::move(rows));
}

} // namespace pq
