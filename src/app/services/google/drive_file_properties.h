#pragma once
// The application properties the app keeps on Drive files: the tags that identify the
// workspace's spreadsheets and the settings stored beside them. Values are always texts; a
// key written without a value is removed from the file.
#include "base/exceptions.h"
#include "core/cashbook_conversion_settings.h"
#include "core/distance_unit.h"
#include "core/email_filter_preferences.h"
#include "core/region_config.h"

#include <QLatin1String>
#include <QList>
#include <QMap>
#include <QString>

#include <optional>
#include <utility>

namespace pq {

namespace DriveKeys {
inline constexpr QLatin1String root{"pqrpRoot"};
inline constexpr QLatin1String referenceLists{"pqrpReferenceLists"};
inline constexpr QLatin1String logbook{"pqrpLogbook"};
inline constexpr QLatin1String logbookUnit{"pqrpLogbookUnit"};
inline constexpr QLatin1String cashbookExportFy{"pqrpCashbookExportFy"};
// "<cashbook id>/<label>": the export of that project's year (one query condition finds it).
inline constexpr QLatin1String cashbookExportOf{"pqrpCashbookExportOf"};
inline constexpr QLatin1String uploadMarker{"pqrpUploadMarker"};
// The id of the e-mailed receipt a file was filed from, so a pickup never files it twice.
inline constexpr QLatin1String inboundReceiptId{"pqirInboundId"};
// The record id of the invoice or quote a PDF was drawn for, so the PDFs of a document that its
// row does not hold are found whichever attempt, window or run left them.
inline constexpr QLatin1String documentPdfOf{"pqivDocumentOf"};
// The record id of the paid invoice a customer receipt was drawn for.
inline constexpr QLatin1String paidReceiptOf{"pqivPaidReceiptOf"};

inline constexpr QLatin1String businessName{"pqrpBizName"};
inline constexpr QLatin1String dateFormat{"pqrpDateFormat"};
inline constexpr QLatin1String fyStartMonth{"pqrpFyStartMonth"};
inline constexpr QLatin1String currency{"pqrpCurrency"};
inline constexpr QLatin1String taxName{"pqrpTaxName"};
// The tax name the current one replaced; absent until the tax is first renamed, so a workspace
// whose tax never changed keeps the keys it always had. No longer than taxName's key, so any
// stored tax name fits beside it.
inline constexpr QLatin1String replacedTaxName{"pqrpTaxWas"};
inline constexpr QLatin1String taxInclusive{"pqrpTaxInclusive"};
inline constexpr QLatin1String taxRate{"pqrpTaxRate"};
inline constexpr QLatin1String businessNumberLabel{"pqrpBizNumLabel"};

inline constexpr QLatin1String cashbookShape{"pqcbShape"};
inline constexpr QLatin1String cashbookHyperlink{"pqcbHyperlink"};
inline constexpr QLatin1String cashbookIncludeTax{"pqcbIncludeTax"};
inline constexpr QLatin1String cashbookTaxSummaryColumns{"pqcbTaxSummaryCols"};

inline constexpr QLatin1String emailFileTypes{"pqefFileTypes"};
inline constexpr QLatin1String emailKeywords{"pqefKeywords"};
} // namespace DriveKeys

// A file's properties as read.
using DriveAppProperties = QMap<QString, QString>;
// The keys one writer sends, in order; nullopt removes the key.
using DrivePropertyWrite = QList<std::pair<QString, std::optional<QString>>>;

// Nothing unless the date format is an exact value name and the start month a whole number
// from 1 to 12; missing optional keys take their defaults.
std::optional<RegionConfig> regionConfigFromProperties(const DriveAppProperties &properties);
// The replaced tax name only when there is one (an empty one leaves a stored one alone).
DrivePropertyWrite regionConfigProperties(const RegionConfig &config);
// Only the fields the changes set, encoded as regionConfigProperties encodes them.
DrivePropertyWrite regionConfigChangeProperties(const RegionConfigChanges &changes);

// Nothing unless the shape is an exact value name; other keys fall back to their defaults.
std::optional<CashbookConversionSettings> cashbookConversionSettingsFromProperties(const DriveAppProperties &properties);
DrivePropertyWrite cashbookConversionSettingsProperties(const CashbookConversionSettings &settings);

// Nothing when neither key is present.
std::optional<EmailFilterPreferences> emailFilterPreferencesFromProperties(const DriveAppProperties &properties);
DrivePropertyWrite emailFilterPreferencesProperties(const QStringList &fileTypes, const QString &keywords);

std::optional<DistanceUnit> logbookDistanceUnitFromProperties(const DriveAppProperties &properties);

// Drive keeps at most 30 app properties on a file, each at most 124 bytes of UTF-8 for key and
// value together. The reason (a sentence, naming no key) why the file's properties after the
// write would break those limits, or nothing.
inline constexpr int driveMaxAppProperties = 30;
inline constexpr int driveMaxPropertyBytes = 124;
std::optional<UserWords> drivePropertyLimitBroken(const DriveAppProperties &current, const DrivePropertyWrite &write);

// How many chunks of the invoice settings the Reference Lists spreadsheet has room for once
// every other setting it keeps (its tag, the region settings, the cashbook export options, the
// e-mail filter preferences) has all its keys, stored yet or not, so that saving any of them
// later still fits.
int invoiceSettingsChunkRoom();

// Why a write of the invoice settings does not fit on the Reference Lists spreadsheet, or
// nothing: it takes more chunks than invoiceSettingsChunkRoom leaves, or breaks Drive's limits
// with the file's properties as they are. Settings an older version stored past that room may
// be written again in as many chunks as they take now, never more. `stored` are the properties
// of the file the settings are kept on now: the cashbook spreadsheet's while an older version's
// settings have not moved, so that they may move at their size; else the file's own.
std::optional<UserWords> invoiceSettingsRoomBroken(const DriveAppProperties &current, const DrivePropertyWrite &write);
std::optional<UserWords> invoiceSettingsRoomBroken(const DriveAppProperties &current, const DrivePropertyWrite &write,
                                                 const DriveAppProperties &stored);

// A text the user types that is kept in the file property key, as it will be stored (trimmed
// where its writer trims): how many characters it must lose to fit beside the key, 0 when it
// fits. Characters outside ASCII take more than one of the property's bytes.
int storedTextCharactersOver(QLatin1String key, const QString &text);
// What the text's field says when it does not fit; empty when it fits.
QString storedTextLengthError(QLatin1String key, const QString &text);
// What a field says of a text that must lose this many characters to be stored; empty for 0.
QString tooLongToStoreText(int charactersOver);

// Throws a StateError naming the text that is too long (never its key) when Drive would refuse
// the settings' properties on a file that holds no others.
void refuseUnstorableSettings(const DrivePropertyWrite &write);

} // namespace pq
