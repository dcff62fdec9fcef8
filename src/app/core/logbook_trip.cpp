/*
 * Converts a logbook trip to and from a sheet row and a JSON object, and formats and parses
 * odometer readings. The two readers differ in strictness: fromRow puts fallbacks in place of
 * cells it cannot read and marks the trip, while fromJson throws. The row pair must agree on the
 * column positions given by headers(), and the JSON pair on its key names, so a change to one side
 * needs the same change on the other.
 */
#include "core/logbook_trip.h"

#include "base/exceptions.h"
#include "base/utf8.h"
#include "core/cell_text.h"

#include <QRegularExpression>

#include <cmath>

namespace pq {

QString tripTypeName(TripType type)
{
    return type == TripType::business ? QStringLiteral("business") : QStringLiteral("personal");
}

TripType tripTypeFromName(const QString &name)
{
    return name == QLatin1String("business") ? TripType::business : TripType::personal;
}

QString tripTypeLabel(TripType type)
{
    return type == TripType::business ? QStringLiteral("Business") : QStringLiteral("Personal");
}

QString formatReading(double value)
{
    // -0.04 becomes "-0.0" and then "0.0", while -0.06 becomes "-0.1" and keeps its sign.
    QString text = QString::number(value, 'f', 1);
    // A tiny negative difference rounds to "-0.0"; nobody drove minus nothing.
    if (text == QLatin1String("-0.0"))
        text = QStringLiteral("0.0");
    return text;
}

std::optional<double> parseReading(const QString &text)
{
    // "1000." passes, but a lone point, an empty text or a leading blank does not, as nothing is
    // trimmed here.
    static const QRegularExpression pattern(QStringLiteral("^(?:[0-9]+\\.?[0-9]*|\\.[0-9]+)$"));
    if (!pattern.match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    const double value = text.toDouble(&ok); // QString::toDouble is always the C locale
    // Hundreds of digits match the pattern and still overflow a double, so the conversion is
    // checked as well.
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

const QStringList &LogbookTrip::headers()
{
    // fromRow reads by index in this order, with CreatedAt at 6 and TripId at 7. Distance, at 3,
    // is written but not read back, because it is derived from the two readings.
    static const QStringList list{QStringLiteral("Date"),        QStringLiteral("StartOdometer"),
                                  QStringLiteral("EndOdometer"), QStringLiteral("Distance"),
                                  QStringLiteral("TripType"),    QStringLiteral("Description"),
                                  QStringLiteral("CreatedAt"),   QStringLiteral("TripId")};
    return list;
}

QList<QVariant> LogbookTrip::toRow() const
{
    // The unreadable flag is not looked at here, so a caller has to check it before writing the
    // row over an existing one.
    return {date.toString(QStringLiteral("yyyy-MM-dd")),
            formatReading(startOdometer),
            formatReading(endOdometer),
            // Each cell rounds on its own: 100 and 142.46 give 100.0, 142.5 and 42.5.
            formatReading(distance()),
            tripTypeName(tripType),
            textCell(description),
            createdAt.isValid() ? QString::number(createdAt.toMSecsSinceEpoch()) : textCell(createdAtCell),
            textCell(id)};
}

namespace {

QString tripCellText(const QList<QVariant> &cells, int index)
{
    // A row may hold fewer than eight cells; a cell past its end reads as empty text.
    return index < cells.size() ? cells[index].toString() : QString();
}

std::optional<QDateTime> tripParseDay(const QString &text)
{
    const QString trimmed = text.trimmed();
    const QDate day = QDate::fromString(trimmed, Qt::ISODate);
    // startOfDay gives the first moment of the local day, which is not midnight where a clock
    // change skips that hour.
    if (day.isValid())
        return day.startOfDay();
    const QDateTime moment = QDateTime::fromString(trimmed, Qt::ISODateWithMs);
    if (moment.isValid())
        return moment.toLocalTime();
    return std::nullopt;
}

std::optional<double> tripCellNumber(const QString &text)
{
    bool ok = false;
    // Looser than parseReading: blanks are trimmed, and "-5" or "1e3" read as numbers. An empty
    // cell gives nothing, so fromRow marks the row instead of taking it for a real 0.
    const double value = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

} // namespace

std::optional<LogbookTrip> LogbookTrip::fromRow(const QList<QVariant> &cells, const QDateTime &now)
{
    const QString id = tripCellText(cells, 7);
    if (id.trimmed().isEmpty())
        return std::nullopt;
    LogbookTrip trip;
    // Only the check above trims the id; the trip keeps it exactly as the cell has it.
    trip.id = id;
    const std::optional<QDateTime> date = tripParseDay(tripCellText(cells, 0));
    const std::optional<double> start = tripCellNumber(tripCellText(cells, 1));
    const std::optional<double> end = tripCellNumber(tripCellText(cells, 2));
    const QString createdText = tripCellText(cells, 6);
    bool createdOk = false;
    // Only a whole number of milliseconds reads. "1.72E+12" fails and goes to createdAtCell, which
    // toRow writes back.
    const qint64 created = createdText.trimmed().toLongLong(&createdOk);
    trip.date = date.value_or(now);
    trip.startOdometer = start.value_or(0);
    trip.endOdometer = end.value_or(0);
    // An unknown or empty type counts as personal and does not make the row unreadable.
    trip.tripType = tripTypeFromName(tripCellText(cells, 4));
    trip.description = tripCellText(cells, 5);
    if (createdOk)
        trip.createdAt = QDateTime::fromMSecsSinceEpoch(created);
    else
        trip.createdAtCell = createdText;
    // The sheet's totals count every row whose readings read; only the date and the readings
    // make a row unreadable (a missing creation time is kept as its cell).
    trip.unreadable = !date || !start || !end;
    return trip;
}

nlohmann::ordered_json LogbookTrip::toJson() const
{
    // createdAtCell and unreadable are not stored, so a trip read back from JSON has them at their
    // defaults.
    nlohmann::ordered_json json;
    json["id"] = utf8(id);
    // Local time without an offset: fromJson reads it as local time again, so the trip keeps its
    // calendar day even if the device's time zone changes in between.
    json["date"] = utf8(date.toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")));
    // The readings keep their full precision here, unlike the one decimal of the row.
    json["startOdometer"] = startOdometer;
    json["endOdometer"] = endOdometer;
    json["tripType"] = utf8(tripTypeName(tripType));
    json["description"] = utf8(description);
    json["createdAt"] = createdAt.toMSecsSinceEpoch();
    return json;
}

namespace {

// Callers use the checked value right after the call, which is sound only because this never
// returns.
[[noreturn]] void queuedEntryError(const char *key)
{
    throw StateError(UserWords(u"A queued trip has no valid \"%1\".").arg(QLatin1String(key)));
}

const nlohmann::json &queuedRequired(const nlohmann::json &json, const char *key)
{
    const auto it = json.find(key);
    if (it == json.end())
        queuedEntryError(key);
    // The reference points into the caller's object, so it must not outlive it.
    return *it;
}

QString queuedOptionalText(const nlohmann::json &json, const char *key)
{
    const auto it = json.find(key);
    // A missing key and a null both give empty text, which fromJson turns into a personal trip or
    // an empty description; any other kind that is not a string throws.
    if (it == json.end() || it->is_null())
        return {};
    if (!it->is_string())
        queuedEntryError(key);
    return QString::fromStdString(it->get<std::string>());
}

double queuedRequiredNumber(const nlohmann::json &json, const char *key)
{
    const nlohmann::json &value = queuedRequired(json, key);
    if (!value.is_number())
        queuedEntryError(key);
    const double number = value.get<double>();
    if (!std::isfinite(number))
        queuedEntryError(key);
    return number;
}

} // namespace

LogbookTrip LogbookTrip::fromJson(const nlohmann::json &json)
{
    if (!json.is_object())
        throw StateError(UserWords(u"A queued trip is not an object."));
    LogbookTrip trip;
    const nlohmann::json &id = queuedRequired(json, "id");
    if (!id.is_string())
        queuedEntryError("id");
    trip.id = QString::fromStdString(id.get<std::string>());
    const nlohmann::json &date = queuedRequired(json, "date");
    if (!date.is_string())
        queuedEntryError("date");
    trip.date = QDateTime::fromString(QString::fromStdString(date.get<std::string>()), Qt::ISODateWithMs);
    if (!trip.date.isValid())
        queuedEntryError("date");
    trip.startOdometer = queuedRequiredNumber(json, "startOdometer");
    trip.endOdometer = queuedRequiredNumber(json, "endOdometer");
    trip.tripType = tripTypeFromName(queuedOptionalText(json, "tripType"));
    trip.description = queuedOptionalText(json, "description");
    const nlohmann::json &created = queuedRequired(json, "createdAt");
    // Only a JSON integer passes; 1720000000000.0 is a real and is refused.
    if (!created.is_number_integer())
        queuedEntryError("createdAt");
    trip.createdAt = QDateTime::fromMSecsSinceEpoch(created.get<qint64>());
    return trip;
}

} // namespace pq
