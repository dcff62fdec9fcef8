#include "core/invoice_settings.h"

#include "base/bounded_json.h"
#include "base/exceptions.h"
#include "base/utf8.h"
#include "core/color_hex.h"
#include "core/invoice_record.h"
#include "core/number_text.h"

#include <climits>

namespace pq {

QString invoiceTemplateName(InvoiceTemplate value)
{
    switch (value) {
    case InvoiceTemplate::classic: return QStringLiteral("classic");
    case InvoiceTemplate::modern: return QStringLiteral("modern");
    case InvoiceTemplate::minimal: return QStringLiteral("minimal");
    case InvoiceTemplate::bold: return QStringLiteral("bold");
    }
    return QStringLiteral("classic");
}

InvoiceTemplate invoiceTemplateFromName(const QString &name)
{
    for (InvoiceTemplate t : {InvoiceTemplate::modern, InvoiceTemplate::minimal, InvoiceTemplate::bold}) {
        if (name == invoiceTemplateName(t))
            return t;
    }
    return InvoiceTemplate::classic;
}

QString invoiceLogoPositionName(InvoiceLogoPosition value)
{
    switch (value) {
    case InvoiceLogoPosition::left: return QStringLiteral("left");
    case InvoiceLogoPosition::center: return QStringLiteral("center");
    case InvoiceLogoPosition::right: return QStringLiteral("right");
    }
    return QStringLiteral("left");
}

InvoiceLogoPosition invoiceLogoPositionFromName(const QString &name)
{
    if (name == QLatin1String("center"))
        return InvoiceLogoPosition::center;
    if (name == QLatin1String("right"))
        return InvoiceLogoPosition::right;
    return InvoiceLogoPosition::left;
}

InvoiceSettings InvoiceSettings::copyWith(const InvoiceSettingsChanges &c) const
{
    InvoiceSettings s = *this;
    s.businessName = c.businessName.value_or(s.businessName);
    s.businessNumber = c.businessNumber.value_or(s.businessNumber);
    s.addressLine1 = c.addressLine1.value_or(s.addressLine1);
    s.addressLine2 = c.addressLine2.value_or(s.addressLine2);
    s.city = c.city.value_or(s.city);
    s.state = c.state.value_or(s.state);
    s.postcode = c.postcode.value_or(s.postcode);
    s.email = c.email.value_or(s.email);
    s.defaultNotes = c.defaultNotes.value_or(s.defaultNotes);
    s.nextInvoiceNumber = c.nextInvoiceNumber.value_or(s.nextInvoiceNumber);
    s.nextQuoteNumber = c.nextQuoteNumber.value_or(s.nextQuoteNumber);
    s.defaultPaymentTermDays = c.defaultPaymentTermDays.value_or(s.defaultPaymentTermDays);
    s.paymentInstructions = c.paymentInstructions.value_or(s.paymentInstructions);
    s.logoFileId = c.logoFileId.value_or(s.logoFileId);
    s.templateId = c.templateId.value_or(s.templateId);
    s.style = c.style.value_or(s.style);
    s.paypalMeUsername = c.paypalMeUsername.value_or(s.paypalMeUsername);
    s.invoiceHeading = c.invoiceHeading.value_or(s.invoiceHeading);
    s.quoteHeading = c.quoteHeading.value_or(s.quoteHeading);
    s.receiptHeading = c.receiptHeading.value_or(s.receiptHeading);
    return s;
}

QString InvoiceSettings::address() const
{
    return joinAddress(addressLine1, addressLine2, city, state, postcode);
}

nlohmann::ordered_json InvoiceSettings::toJson() const
{
    nlohmann::ordered_json j;
    j["businessName"] = utf8(businessName);
    j["businessNumber"] = utf8(businessNumber);
    j["addressLine1"] = utf8(addressLine1);
    j["addressLine2"] = utf8(addressLine2);
    j["city"] = utf8(city);
    j["state"] = utf8(state);
    j["postcode"] = utf8(postcode);
    j["email"] = utf8(email);
    j["defaultNotes"] = utf8(defaultNotes);
    j["nextInvoiceNumber"] = nextInvoiceNumber;
    j["nextQuoteNumber"] = nextQuoteNumber;
    j["defaultPaymentTermDays"] = defaultPaymentTermDays;
    j["paymentInstructions"] = utf8(paymentInstructions);
    j["logoFileId"] = utf8(logoFileId);
    j["templateId"] = utf8(templateId);
    j["styleBackground"] = utf8(colorToHex(style.background));
    j["styleHeading"] = utf8(colorToHex(style.heading));
    j["styleBodyText"] = utf8(colorToHex(style.bodyText));
    j["styleTableLine"] = utf8(colorToHex(style.tableLine));
    j["styleAccentOverride"] = style.accentOverride ? nlohmann::ordered_json(utf8(colorToHex(*style.accentOverride)))
                                                    : nlohmann::ordered_json(nullptr);
    j["styleLogoScale"] = style.logoScale; // a double: written 1.0, never 1
    j["styleLogoPosition"] = utf8(invoiceLogoPositionName(style.logoPosition));
    j["paypalMeUsername"] = utf8(paypalMeUsername);
    j["invoiceHeading"] = utf8(invoiceHeading);
    j["quoteHeading"] = utf8(quoteHeading);
    j["receiptHeading"] = utf8(receiptHeading);
    return j;
}

QString InvoiceSettings::toJsonText() const
{
    return QString::fromStdString(toJson().dump());
}

namespace {

[[noreturn]] void settingsWrongKind(const char *key)
{
    throw InvoiceSettingsUnreadable(UserWords(u"The stored invoice settings could not be read: \"%1\" holds a value of the wrong kind.")
                         .arg(QLatin1String(key)));
}

std::optional<QString> settingsText(const nlohmann::json &j, const char *key)
{
    const auto it = j.find(key);
    if (it == j.end() || it->is_null())
        return std::nullopt;
    if (!it->is_string())
        settingsWrongKind(key);
    return QString::fromStdString(it->get<std::string>());
}

int settingsInteger(const nlohmann::json &j, const char *key, int fallback)
{
    const auto it = j.find(key);
    if (it == j.end() || !it->is_number_integer())
        return fallback;
    const auto value = it->get<long long>();
    return value < INT_MIN || value > INT_MAX ? fallback : int(value);
}

std::optional<QColor> settingsColor(const nlohmann::json &j, const char *key)
{
    const std::optional<QString> text = settingsText(j, key);
    return text ? hexToColor(*text) : std::nullopt;
}

} // namespace

std::optional<InvoiceSettings> InvoiceSettings::fromJsonText(const QString &text)
{
    const nlohmann::json j = parseBoundedJson(std::string_view(utf8(text)));
    if (j.is_discarded())
        throw InvoiceSettingsUnreadable(UserWords(u"The stored invoice settings could not be read: they are not valid JSON."));
    if (!j.is_object())
        return std::nullopt;
    const std::optional<QString> name = settingsText(j, "businessName");
    if (!name)
        return std::nullopt;
    InvoiceSettings s;
    const InvoiceStyle defaults;
    s.businessName = *name;
    s.businessNumber = settingsText(j, "businessNumber").value_or(QString());
    s.addressLine1 = settingsText(j, "addressLine1").value_or(QString());
    s.addressLine2 = settingsText(j, "addressLine2").value_or(QString());
    s.city = settingsText(j, "city").value_or(QString());
    s.state = settingsText(j, "state").value_or(QString());
    s.postcode = settingsText(j, "postcode").value_or(QString());
    s.email = settingsText(j, "email").value_or(QString());
    s.defaultNotes = settingsText(j, "defaultNotes").value_or(QString());
    s.nextInvoiceNumber = settingsInteger(j, "nextInvoiceNumber", 1);
    s.nextQuoteNumber = settingsInteger(j, "nextQuoteNumber", 1);
    s.defaultPaymentTermDays = settingsInteger(j, "defaultPaymentTermDays", 14);
    s.paymentInstructions = settingsText(j, "paymentInstructions").value_or(QString());
    s.logoFileId = settingsText(j, "logoFileId").value_or(QString());
    s.templateId = settingsText(j, "templateId").value_or(QString());
    s.style.background = settingsColor(j, "styleBackground").value_or(defaults.background);
    s.style.heading = settingsColor(j, "styleHeading").value_or(defaults.heading);
    s.style.bodyText = settingsColor(j, "styleBodyText").value_or(defaults.bodyText);
    s.style.tableLine = settingsColor(j, "styleTableLine").value_or(defaults.tableLine);
    s.style.accentOverride = settingsColor(j, "styleAccentOverride");
    if (const auto it = j.find("styleLogoScale"); it != j.end() && !it->is_null()) {
        if (!it->is_number())
            settingsWrongKind("styleLogoScale");
        s.style.logoScale = it->get<double>();
    }
    s.style.logoPosition = invoiceLogoPositionFromName(settingsText(j, "styleLogoPosition").value_or(QString()));
    s.paypalMeUsername = settingsText(j, "paypalMeUsername").value_or(QString());
    s.invoiceHeading = settingsText(j, "invoiceHeading").value_or(QStringLiteral("Tax Invoice"));
    s.quoteHeading = settingsText(j, "quoteHeading").value_or(QStringLiteral("Quote"));
    s.receiptHeading = settingsText(j, "receiptHeading").value_or(QStringLiteral("Tax Invoice"));
    return s;
}

QStringList splitInvoiceSettingsChunks(const QString &text)
{
    QStringList chunks;
    QString current;
    int currentBytes = 0;
    for (qsizetype i = 0; i < text.size();) {
        const QChar c = text.at(i);
        qsizetype units = 1;
        int bytes = 3; // the rest of the basic plane, and an unpaired surrogate
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            units = 2;
            bytes = 4;
        } else if (c.unicode() < 0x80) {
            bytes = 1;
        } else if (c.unicode() < 0x800) {
            bytes = 2;
        }
        if (!current.isEmpty() && currentBytes + bytes > invoiceSettingsChunkBytes) {
            chunks << current;
            current.clear();
            currentBytes = 0;
        }
        current += text.mid(i, units);
        currentBytes += bytes;
        i += units;
    }
    if (!current.isEmpty() || chunks.isEmpty())
        chunks << current;
    return chunks;
}

InvoiceSettings invoiceSettingsAtTheirLargest(InvoiceSettings settings)
{
    if (settings.logoFileId.size() < invoiceLogoFileIdRoom)
        settings.logoFileId = QString(invoiceLogoFileIdRoom, u'x');
    settings.nextInvoiceNumber = INT_MAX;
    settings.nextQuoteNumber = INT_MAX;
    InvoiceStyle &style = settings.style;
    if (!style.accentOverride)
        style.accentOverride = QColor(Qt::black);
    const auto stored = [](const auto &value) { return nlohmann::ordered_json(value).dump().size(); };
    for (int tenths = InvoiceStyle::smallestLogoScaleTenths; tenths <= InvoiceStyle::largestLogoScaleTenths; ++tenths)
        if (stored(tenths / 10.0) > stored(style.logoScale))
            style.logoScale = tenths / 10.0;
    for (InvoiceLogoPosition position : {InvoiceLogoPosition::left, InvoiceLogoPosition::center, InvoiceLogoPosition::right})
        if (invoiceLogoPositionName(position).size() > invoiceLogoPositionName(style.logoPosition).size())
            style.logoPosition = position;
    for (InvoiceTemplate kind : {InvoiceTemplate::classic, InvoiceTemplate::modern, InvoiceTemplate::minimal, InvoiceTemplate::bold})
        if (invoiceTemplateName(kind).size() > settings.templateId.toUtf8().size())
            settings.templateId = invoiceTemplateName(kind);
    return settings;
}

bool invoiceSettingsFit(const InvoiceSettings &settings, int chunkRoom)
{
    return splitInvoiceSettingsChunks(settings.toJsonText()).size() <= chunkRoom;
}

std::optional<int> invoiceSettingsCharactersOver(const InvoiceSettings &settings, QString InvoiceSettings::*text,
                                                 int chunkRoom)
{
    if (invoiceSettingsFit(settings, chunkRoom))
        return 0;
    const QString whole = settings.*text;
    // Where each character ends, so a cut never splits a surrogate pair.
    QList<qsizetype> ends;
    for (qsizetype i = 0; i < whole.size(); ++i) {
        if (whole.at(i).isHighSurrogate() && i + 1 < whole.size() && whole.at(i + 1).isLowSurrogate())
            ++i;
        ends.append(i + 1);
    }
    InvoiceSettings trial = settings;
    const auto fitsKeeping = [&](qsizetype characters) {
        trial.*text = whole.left(characters == 0 ? 0 : ends.at(characters - 1));
        return invoiceSettingsFit(trial, chunkRoom);
    };
    if (!fitsKeeping(0))
        return std::nullopt;
    // Keeping more of the text never takes fewer chunks: the most that fits is found by halving.
    qsizetype fits = 0;
    qsizetype tooMany = ends.size();
    while (tooMany - fits > 1) {
        const qsizetype middle = fits + (tooMany - fits) / 2;
        (fitsKeeping(middle) ? fits : tooMany) = middle;
    }
    return int(ends.size() - fits);
}

QString invoiceSettingsChunkKey(int index)
{
    return QStringLiteral("pqivJson") + QString::number(index);
}

const QStringList &legacyInvoiceSettingsKeys()
{
    static const QStringList keys{
        QStringLiteral("pqivAddress"),        QStringLiteral("pqivBizName"),        QStringLiteral("pqivBizNumber"),
        QStringLiteral("pqivAddressLine1"),   QStringLiteral("pqivAddressLine2"),   QStringLiteral("pqivCity"),
        QStringLiteral("pqivState"),          QStringLiteral("pqivPostcode"),       QStringLiteral("pqivEmail"),
        QStringLiteral("pqivDefaultNotes"),   QStringLiteral("pqivNextNumber"),     QStringLiteral("pqivNextQuoteNumber"),
        QStringLiteral("pqivPaymentTermDays"), QStringLiteral("pqivPaymentInfo"),   QStringLiteral("pqivLogoFileId"),
        QStringLiteral("pqivTemplate"),       QStringLiteral("pqivStyleBg"),        QStringLiteral("pqivStyleHeading"),
        QStringLiteral("pqivStyleBodyText"),  QStringLiteral("pqivStyleTableLine"), QStringLiteral("pqivStyleAccent"),
        QStringLiteral("pqivStyleLogoScale"), QStringLiteral("pqivStyleLogoPos"),
    };
    return keys;
}

InvoiceSettingsPropertyWrite invoiceSettingsProperties(const InvoiceSettings &settings)
{
    const QStringList chunks = splitInvoiceSettingsChunks(settings.toJsonText());
    if (chunks.size() > invoiceSettingsMaxChunks) {
        throw StateError(UserWords(u"The invoice settings are too long to store: shorten the notes or payment "
                                   u"details."),
                         QStringLiteral("InvoiceSettings JSON needs %1 appProperties chunks, more than the %2 this is "
                                        "provisioned for.")
                             .arg(QString::number(chunks.size()), QString::number(invoiceSettingsMaxChunks)));
    }
    InvoiceSettingsPropertyWrite write;
    for (const QString &key : legacyInvoiceSettingsKeys())
        write.append({key, std::nullopt});
    for (int i = 0; i < invoiceSettingsMaxChunks; ++i)
        write.append({invoiceSettingsChunkKey(i), i < chunks.size() ? std::optional<QString>(chunks[i]) : std::nullopt});
    return write;
}

namespace {

std::optional<InvoiceSettings> legacyInvoiceSettings(const InvoiceSettingsProperties &p)
{
    if (!p.contains(QStringLiteral("pqivBizName")))
        return std::nullopt;
    const auto text = [&p](const char *key) { return p.value(QLatin1String(key)); };
    const auto integer = [&p](const char *key, int fallback) {
        bool ok = false;
        const int value = p.value(QLatin1String(key)).toInt(&ok);
        return ok ? value : fallback;
    };
    const auto color = [&p](const char *key, const QColor &fallback) {
        return hexToColor(p.value(QLatin1String(key))).value_or(fallback);
    };
    InvoiceSettings s;
    const InvoiceStyle defaults;
    s.businessName = text("pqivBizName");
    s.businessNumber = text("pqivBizNumber");
    s.addressLine1 = text("pqivAddressLine1");
    if (s.addressLine1.isEmpty())
        s.addressLine1 = text("pqivAddress");
    s.addressLine2 = text("pqivAddressLine2");
    s.city = text("pqivCity");
    s.state = text("pqivState");
    s.postcode = text("pqivPostcode");
    s.email = text("pqivEmail");
    s.defaultNotes = text("pqivDefaultNotes");
    s.nextInvoiceNumber = integer("pqivNextNumber", 1);
    s.nextQuoteNumber = integer("pqivNextQuoteNumber", 1);
    s.defaultPaymentTermDays = integer("pqivPaymentTermDays", 14);
    s.paymentInstructions = text("pqivPaymentInfo");
    s.logoFileId = text("pqivLogoFileId");
    s.templateId = text("pqivTemplate");
    s.style.background = color("pqivStyleBg", defaults.background);
    s.style.heading = color("pqivStyleHeading", defaults.heading);
    s.style.bodyText = color("pqivStyleBodyText", defaults.bodyText);
    s.style.tableLine = color("pqivStyleTableLine", defaults.tableLine);
    s.style.accentOverride = hexToColor(text("pqivStyleAccent"));
    s.style.logoScale = parseDecimalStrict(text("pqivStyleLogoScale").trimmed()).value_or(1.0);
    s.style.logoPosition = invoiceLogoPositionFromName(text("pqivStyleLogoPos"));
    return s;
}

} // namespace

std::optional<InvoiceSettings> invoiceSettingsFromProperties(const InvoiceSettingsProperties &properties)
{
    const auto first = properties.constFind(invoiceSettingsChunkKey(0));
    if (first == properties.cend())
        return legacyInvoiceSettings(properties);
    QString text = *first;
    for (int i = 1; i < invoiceSettingsMaxChunks; ++i) {
        const auto next = properties.constFind(invoiceSettingsChunkKey(i));
        if (next == properties.cend())
            break;
        text += *next;
    }
    return InvoiceSettings::fromJsonText(text);
}

} // namespace pq
