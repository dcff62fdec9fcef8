/*
 * Translates settings between typed structures and the text properties of a Drive file, and checks
 * whether a write would fit there. The readers take a file's properties as read and yield nothing
 * when a key they depend on is missing or unusable; the writers return ordered lists of keys and
 * values. The limit checks apply such a list to a copy of the current properties and answer with
 * words for the user, or nothing. The room for invoice settings is worked out from the writers'
 * own output, so a new key in one of those writers can shrink it.
 */
#include "services/google/drive_file_properties.h"

#include "base/exceptions.h"
#include "core/invoice_settings.h"
#include "core/number_text.h"

#include <algorithm>

namespace pq {

namespace {

// The reader below compares with exactly "false", so another spelling here would turn a stored off
// flag back on.
QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// Only the exact text "false" turns a flag off; absent or anything else leaves it on.
bool flagOnUnlessFalse(const DriveAppProperties &properties, QLatin1String key)
{
    // The comparison minds case and spaces: "False" and " false" both leave the flag on.
    return properties.value(key) != QLatin1String("false");
}

// Spaces around the number are allowed, anything else is not: " 7 " gives 7, while "7.5", an empty
// text and a number too large for int give nothing.
std::optional<int> parseWholeNumber(const QString &text)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok, 10);
    return ok ? std::optional<int>(value) : std::nullopt;
}

// A rate that can't be read counts as 0 and does not spoil the rest of the region settings, unlike
// a bad start month.
double parseRateOrZero(const QString &text)
{
    return parseDecimalStrict(text.trimmed()).value_or(0.0);
}

// Keeps the order of first appearance and drops empty pieces and repeats: "pdf,,png,pdf" gives pdf
// and png. Pieces are not trimmed, so " png" and "png" are two entries.
QStringList splitSet(const QString &joined)
{
    QStringList set;
    if (joined.isEmpty())
        return set;
    for (const QString &piece : joined.split(QLatin1Char(','))) {
        if (!piece.isEmpty() && !set.contains(piece))
            set.append(piece);
    }
    return set;
}

} // namespace

std::optional<RegionConfig> regionConfigFromProperties(const DriveAppProperties &properties)
{
    if (!properties.contains(DriveKeys::dateFormat) || !properties.contains(DriveKeys::fyStartMonth))
        return std::nullopt;
    const auto preference = dateFormatPreferenceFromName(properties.value(DriveKeys::dateFormat));
    const auto month = parseWholeNumber(properties.value(DriveKeys::fyStartMonth));
    // A month outside 1..12 would break every financial-year computation downstream.
    if (!preference || !month || *month < 1 || *month > 12)
        return std::nullopt;

    RegionConfig config;
    config.businessName = properties.value(DriveKeys::businessName);
    config.dateFormatPreference = *preference;
    config.financialYearStartMonth = *month;
    // The default stands in only for an absent key; a currency stored as an empty text stays
    // empty.
    config.currencySymbol = properties.value(DriveKeys::currency, QStringLiteral("$"));
    config.taxName = properties.value(DriveKeys::taxName);
    config.taxInclusive = flagOnUnlessFalse(properties, DriveKeys::taxInclusive);
    config.defaultTaxRatePercent = parseRateOrZero(properties.value(DriveKeys::taxRate));
    config.businessNumberLabel = properties.value(DriveKeys::businessNumberLabel);
    config.replacedTaxName = properties.value(DriveKeys::replacedTaxName);
    return config;
}

// Fills in a change set and hands it to the change writer, so a full write and a partial one can't
// drift apart in their encoding. Empty texts other than the replaced tax name are set too, and so
// overwrite what is stored.
DrivePropertyWrite regionConfigProperties(const RegionConfig &config)
{
    RegionConfigChanges all;
    all.businessName = config.businessName;
    all.dateFormatPreference = config.dateFormatPreference;
    all.financialYearStartMonth = config.financialYearStartMonth;
    all.currencySymbol = config.currencySymbol;
    all.taxName = config.taxName;
    all.taxInclusive = config.taxInclusive;
    all.defaultTaxRatePercent = config.defaultTaxRatePercent;
    all.businessNumberLabel = config.businessNumberLabel;
    if (!config.replacedTaxName.isEmpty())
        all.replacedTaxName = config.replacedTaxName;
    return regionConfigChangeProperties(all);
}

// A field that is set to an empty text is written as an empty value. No entry here lacks a value,
// so this writer removes no key.
DrivePropertyWrite regionConfigChangeProperties(const RegionConfigChanges &changes)
{
    DrivePropertyWrite write;
    if (changes.businessName)
        write.append({DriveKeys::businessName, *changes.businessName});
    if (changes.dateFormatPreference)
        write.append({DriveKeys::dateFormat, dateFormatPreferenceName(*changes.dateFormatPreference)});
    if (changes.financialYearStartMonth)
        write.append({DriveKeys::fyStartMonth, QString::number(*changes.financialYearStartMonth)});
    if (changes.currencySymbol)
        write.append({DriveKeys::currency, *changes.currencySymbol});
    if (changes.taxName)
        write.append({DriveKeys::taxName, *changes.taxName});
    if (changes.taxInclusive)
        write.append({DriveKeys::taxInclusive, boolText(*changes.taxInclusive)});
    if (changes.defaultTaxRatePercent)
        write.append({DriveKeys::taxRate, shortestDecimal(*changes.defaultTaxRatePercent)});
    if (changes.businessNumberLabel)
        write.append({DriveKeys::businessNumberLabel, *changes.businessNumberLabel});
    if (changes.replacedTaxName)
        write.append({DriveKeys::replacedTaxName, *changes.replacedTaxName});
    return write;
}

std::optional<CashbookConversionSettings> cashbookConversionSettingsFromProperties(const DriveAppProperties &properties)
{
    const auto shape = merchantItemsShapeFromName(properties.value(DriveKeys::cashbookShape));
    // The presence test makes an absent key mean "no settings", whatever the name lookup makes of
    // an empty text.
    if (!properties.contains(DriveKeys::cashbookShape) || !shape)
        return std::nullopt;
    CashbookConversionSettings settings;
    settings.merchantItemsShape = *shape;
    settings.hyperlinkMerchant = flagOnUnlessFalse(properties, DriveKeys::cashbookHyperlink);
    settings.includeTax = flagOnUnlessFalse(properties, DriveKeys::cashbookIncludeTax);
    // Drops the columns a fresh settings object may start with, so an absent or empty key means no
    // columns and the result holds only what was stored.
    settings.taxSummaryColumns.clear();
    const QString joined = properties.value(DriveKeys::cashbookTaxSummaryColumns);
    if (!joined.isEmpty()) {
        for (const QString &piece : joined.split(QLatin1Char(','))) {
            const auto column = taxSummaryColumnFromName(piece);
            // Unknown names and repeats are skipped one by one; the remaining columns keep their
            // stored order.
            if (column && !settings.taxSummaryColumns.contains(*column))
                settings.taxSummaryColumns.append(*column);
        }
    }
    return settings;
}

// All four keys are written each time; with no columns the last gets an empty value, which the
// reader takes as none. A column name must hold no comma, or the reader would split it in two.
DrivePropertyWrite cashbookConversionSettingsProperties(const CashbookConversionSettings &settings)
{
    QStringList names;
    for (auto column : settings.taxSummaryColumns)
        names.append(taxSummaryColumnName(column));
    return {
        {DriveKeys::cashbookShape, merchantItemsShapeName(settings.merchantItemsShape)},
        {DriveKeys::cashbookHyperlink, boolText(settings.hyperlinkMerchant)},
        {DriveKeys::cashbookIncludeTax, boolText(settings.includeTax)},
        {DriveKeys::cashbookTaxSummaryColumns, names.join(QLatin1Char(','))},
    };
}

std::optional<EmailFilterPreferences> emailFilterPreferencesFromProperties(const DriveAppProperties &properties)
{
    // One of the two keys is enough; the other then reads as an empty set or an empty text.
    if (!properties.contains(DriveKeys::emailFileTypes) && !properties.contains(DriveKeys::emailKeywords))
        return std::nullopt;
    return EmailFilterPreferences{splitSet(properties.value(DriveKeys::emailFileTypes)),
                                  properties.value(DriveKeys::emailKeywords)};
}

DrivePropertyWrite emailFilterPreferencesProperties(const QStringList &fileTypes, const QString &keywords)
{
    return {
        {DriveKeys::emailFileTypes, fileTypes.join(QLatin1Char(','))},
        {DriveKeys::emailKeywords, keywords},
    };
}

std::optional<DistanceUnit> logbookDistanceUnitFromProperties(const DriveAppProperties &properties)
{
    if (!properties.contains(DriveKeys::logbookUnit))
        return std::nullopt;
    return distanceUnitFromName(properties.value(DriveKeys::logbookUnit));
}

namespace {

QString charactersText(int count)
{
    return QString::number(count) + (count == 1 ? QStringLiteral(" character") : QStringLiteral(" characters"));
}

// "the tax name is": what the user calls a text they type into a file property, with its
// verb; nothing for the app's own values.
std::optional<QString> storedTextSubject(const QString &key)
{
    if (key == DriveKeys::businessName)
        return QStringLiteral("the business name is");
    // The replaced name was itself the tax name once, so both go by the same words.
    if (key == DriveKeys::taxName || key == DriveKeys::replacedTaxName)
        return QStringLiteral("the tax name is");
    if (key == DriveKeys::businessNumberLabel)
        return QStringLiteral("the business number label is");
    if (key == DriveKeys::emailKeywords)
        return QStringLiteral("the search terms are");
    return std::nullopt;
}

// How many characters text must lose to take at most room bytes of UTF-8.
int charactersOver(qsizetype room, const QString &text)
{
    // Shortens a copy from its end and measures it again after each character. With room for 4
    // bytes, "café" takes 5 and loses the two-byte é, so the answer is 1. The room must not be
    // negative, since even an empty text would then not fit and the loop would not end.
    QString kept = text;
    int over = 0;
    while (kept.toUtf8().size() > room) {
        // A character outside the basic plane is two UTF-16 units: drop both.
        kept.chop(kept.size() >= 2 && kept.back().isLowSurrogate() ? 2 : 1);
        ++over;
    }
    return over;
}

} // namespace

std::optional<UserWords> drivePropertyLimitBroken(const DriveAppProperties &current, const DrivePropertyWrite &write)
{
    // The write is played onto a copy in list order, so the result is judged as the file would
    // hold it. Rewriting a stored key takes no extra place: on a file with 30 properties that
    // passes, while adding one more does not.
    DriveAppProperties after = current;
    for (const auto &[key, value] : write) {
        if (!value) {
            after.remove(key);
            continue;
        }
        // Only written values are measured, not those already on the file. The key pqrpBizName
        // takes 11 of the 124 bytes, so a business name of 113 ASCII letters fits and one of 114
        // is reported as 1 character too long.
        if (key.toUtf8().size() + value->toUtf8().size() > driveMaxPropertyBytes) {
            const std::optional<QString> subject = storedTextSubject(key);
            if (!subject)
                return UserWords(u"one of them would be over the %1 bytes Google Drive allows for one.")
                    .arg(driveMaxPropertyBytes);
            const int over = charactersOver(driveMaxPropertyBytes - key.toUtf8().size(), *value);
            return UserWords(u"%1 %2 too long for Google Drive.").arg(*subject, charactersText(over));
        }
        after.insert(key, *value);
    }
    // Counted only after the last entry, so a removal late in the list makes room for an addition
    // before it.
    if (after.size() > driveMaxAppProperties)
        return UserWords(u"with the workspace's other settings they need %1 file properties, more than the %2 "
                         u"Google Drive allows.")
            .arg(QString::number(after.size()), QString::number(driveMaxAppProperties));
    return std::nullopt;
}

namespace {

// The keys the Reference Lists spreadsheet keeps beside the invoice settings, taken from their
// writers, each of which always writes its whole set.
const QStringList &referenceListsOtherSettingsKeys()
{
    // Built on the first call and kept for the life of the program.
    static const QStringList keys = [] {
        // The replaced tax name is written only once the tax is renamed: its room is kept anyway.
        QStringList all{DriveKeys::referenceLists, DriveKeys::replacedTaxName};
        // Default settings will do because only the keys are used, and these writers give the same
        // keys whatever the values. The replaced tax name is the exception, hence its place in the
        // list above.
        const DrivePropertyWrite writes[] = {regionConfigProperties(RegionConfig()),
                                             cashbookConversionSettingsProperties(CashbookConversionSettings()),
                                             emailFilterPreferencesProperties(QStringList(), QString())};
        for (const DrivePropertyWrite &write : writes)
            for (const auto &[key, value] : write)
                if (!all.contains(key))
                    all.append(key);
        return all;
    }();
    return keys;
}

} // namespace

int invoiceSettingsChunkRoom()
{
    // The list holds 16 keys: the tag, nine for the region, four for the cashbook and two for the
    // e-mail filter. That leaves 30 - 16 = 14 chunks, or invoiceSettingsMaxChunks if that is
    // lower.
    return std::min(invoiceSettingsMaxChunks, driveMaxAppProperties - int(referenceListsOtherSettingsKeys().size()));
}

std::optional<UserWords> invoiceSettingsRoomBroken(const DriveAppProperties &current, const DrivePropertyWrite &write)
{
    return invoiceSettingsRoomBroken(current, write, current);
}

std::optional<UserWords> invoiceSettingsRoomBroken(const DriveAppProperties &current, const DrivePropertyWrite &write,
                                                   const DriveAppProperties &stored)
{
    // kept counts the entries that carry a value; keptNow counts the write's keys already stored,
    // including those it is about to remove.
    int kept = 0;
    int keptNow = 0;
    for (const auto &[key, value] : write) {
        kept += value ? 1 : 0;
        keptNow += stored.contains(key) ? 1 : 0;
    }
    // With room for 14 and 16 chunks stored, writing 15 and removing the last gives kept 15 and
    // keptNow 16, which passes; writing 17 gives 17 against 16 and is refused.
    if (kept > invoiceSettingsChunkRoom() && kept > keptNow)
        return UserWords(u"with the workspace's other settings they need %1 file properties, more than the %2 "
                         u"Google Drive allows.")
            .arg(QString::number(kept + referenceListsOtherSettingsKeys().size()), QString::number(driveMaxAppProperties));
    // The reserved room says nothing about value sizes or about other properties on the file, so
    // the general limits are still checked.
    return drivePropertyLimitBroken(current, write);
}

int storedTextCharactersOver(QLatin1String key, const QString &text)
{
    // The key's size stands for its UTF-8 bytes, which holds while keys are plain ASCII, as those
    // in DriveKeys are.
    return charactersOver(driveMaxPropertyBytes - key.size(), text);
}

QString storedTextLengthError(QLatin1String key, const QString &text)
{
    return tooLongToStoreText(storedTextCharactersOver(key, text));
}

QString tooLongToStoreText(int charactersOver)
{
    if (charactersOver <= 0)
        return {};
    return QStringLiteral("Too long \u2014 shorten it by %1.").arg(charactersText(charactersOver));
}

void refuseUnstorableSettings(const DrivePropertyWrite &write)
{
    // Checked against an empty file, so other properties play no part. The sentence found follows
    // the colon, which is why those sentences start in lower case.
    if (const std::optional<UserWords> broken = drivePropertyLimitBroken(DriveAppProperties(), write))
        throw StateError(UserWords(u"The settings can't be saved: %1").arg(*broken));
}

} // namespace pq
