#pragma once
// The invoicing details and PDF appearance of one workspace, and how they are stored: one
// compact JSON object split into chunks of at most 100 UTF-8 bytes, kept in the Drive file
// properties pqivJson0 … pqivJson19 of the Reference Lists spreadsheet. Older versions kept one
// property per field (the legacy pqiv… keys), which are still read and removed by every write.
#include "base/exceptions.h"

#include <QColor>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <optional>
#include <utility>

namespace pq {

enum class InvoiceTemplate { classic, modern, minimal, bold };
enum class InvoiceLogoPosition { left, center, right };

QString invoiceTemplateName(InvoiceTemplate value);
// The exact name; anything else (empty included) is classic.
InvoiceTemplate invoiceTemplateFromName(const QString &name);
QString invoiceLogoPositionName(InvoiceLogoPosition value);
// The exact name; anything else is left.
InvoiceLogoPosition invoiceLogoPositionFromName(const QString &name);

struct InvoiceStyle
{
    QColor background{0xFF, 0xFF, 0xFF};
    QColor heading{0x1A, 0x1A, 0x1A};
    QColor bodyText{0x33, 0x33, 0x33};
    QColor tableLine{0xBF, 0xBF, 0xBF};
    std::optional<QColor> accentOverride; // none: the application's accent colour
    double logoScale = 1.0;
    InvoiceLogoPosition logoPosition = InvoiceLogoPosition::left;

    // The logo sizes the appearance offers: tenths from the smallest to the largest.
    static constexpr int smallestLogoScaleTenths = 5;
    static constexpr int largestLogoScaleTenths = 20;

    bool operator==(const InvoiceStyle &) const = default;
};

struct InvoiceSettings;

// The fields a copy replaces; unset ones keep the original's value.
struct InvoiceSettingsChanges
{
    std::optional<QString> businessName;
    std::optional<QString> businessNumber;
    std::optional<QString> addressLine1;
    std::optional<QString> addressLine2;
    std::optional<QString> city;
    std::optional<QString> state;
    std::optional<QString> postcode;
    std::optional<QString> email;
    std::optional<QString> defaultNotes;
    std::optional<int> nextInvoiceNumber;
    std::optional<int> nextQuoteNumber;
    std::optional<int> defaultPaymentTermDays;
    std::optional<QString> paymentInstructions;
    std::optional<QString> logoFileId;
    std::optional<QString> templateId;
    std::optional<InvoiceStyle> style;
    std::optional<QString> paypalMeUsername;
    std::optional<QString> invoiceHeading;
    std::optional<QString> quoteHeading;
    std::optional<QString> receiptHeading;
};

struct InvoiceSettings
{
    QString businessName;
    QString businessNumber;
    QString addressLine1;
    QString addressLine2;
    QString city;
    QString state;
    QString postcode;
    QString email;
    QString defaultNotes;
    int nextInvoiceNumber = 1;
    int nextQuoteNumber = 1;
    int defaultPaymentTermDays = 14;
    QString paymentInstructions;
    QString logoFileId;
    QString templateId;
    InvoiceStyle style;
    QString paypalMeUsername;
    QString invoiceHeading = QStringLiteral("Tax Invoice");
    QString quoteHeading = QStringLiteral("Quote");
    QString receiptHeading = QStringLiteral("Tax Invoice");

    bool operator==(const InvoiceSettings &) const = default;

    InvoiceSettings copyWith(const InvoiceSettingsChanges &changes) const;
    QString address() const;
    // Documents can be created only once the business name is set.
    bool isComplete() const { return !businessName.trimmed().isEmpty(); }
    // The default template (classic for an empty or unknown name).
    InvoiceTemplate defaultTemplate() const { return invoiceTemplateFromName(templateId); }

    // The 26 keys in their stored order; colours as "#RRGGBB", the scale always a real (1.0).
    nlohmann::ordered_json toJson() const;
    // The compact JSON text that is stored (characters beyond ASCII as they are).
    QString toJsonText() const;
    // Nothing when the value is not an object or has no "businessName". Throws StateError when
    // the text is not JSON or a key holds a value of the wrong kind.
    static std::optional<InvoiceSettings> fromJsonText(const QString &text);
};

// The stored settings are there but cannot be decoded (not JSON, or a value of the wrong kind).
// Told apart from a failed read, because only these may be replaced without being read.
class InvoiceSettingsUnreadable : public StateError
{
public:
    using StateError::StateError;
};

inline constexpr int invoiceSettingsChunkBytes = 100;
// The chunk keys that are read and cleared; the file they are kept on may leave room for fewer.
inline constexpr int invoiceSettingsMaxChunks = 20;

// Splits by code point into chunks of at most 100 UTF-8 bytes, never inside a character (an
// unpaired surrogate counts as three bytes). An empty text gives one empty chunk.
QStringList splitInvoiceSettingsChunks(const QString &text);

// The logo id the texts leave room for: the longest ids Drive gives files.
inline constexpr int invoiceLogoFileIdRoom = 44;
// The settings as large as the writes that keep their texts can make them: a logo id of
// invoiceLogoFileIdRoom characters, the appearance's longest choices (an accent of its own, the
// longest logo position, size and template name) and both counters at the largest number they
// hold; a value already longer stays. Texts whose settings fit like this leave room for every
// later logo, appearance or counter write.
InvoiceSettings invoiceSettingsAtTheirLargest(InvoiceSettings settings);

// Whether the settings' JSON fits in chunkRoom chunks.
bool invoiceSettingsFit(const InvoiceSettings &settings, int chunkRoom);
// How many characters one of the settings' texts must lose from its end for the settings to
// fit in chunkRoom chunks, the other values as they are: 0 when they fit, nothing when even
// without that text they do not. A character outside the basic plane counts once.
std::optional<int> invoiceSettingsCharactersOver(const InvoiceSettings &settings, QString InvoiceSettings::*text,
                                                 int chunkRoom);

// Property keys: pqivJson0 … pqivJson19, and the 23 legacy keys.
QString invoiceSettingsChunkKey(int index);
const QStringList &legacyInvoiceSettingsKeys();

using InvoiceSettingsProperties = QMap<QString, QString>;
using InvoiceSettingsPropertyWrite = QList<std::pair<QString, std::optional<QString>>>;

// The property write that stores the settings: every legacy key removed, chunks 0 to 19 set
// or removed. More than 20 chunks: StateError, nothing to write.
InvoiceSettingsPropertyWrite invoiceSettingsProperties(const InvoiceSettings &settings);
// The settings a file's properties hold: the chunked JSON when pqivJson0 is there, else the
// legacy keys when pqivBizName is there, else nothing. Decoding failures throw StateError.
std::optional<InvoiceSettings> invoiceSettingsFromProperties(const InvoiceSettingsProperties &properties);

} // namespace pq
