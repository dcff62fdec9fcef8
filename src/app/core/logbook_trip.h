#pragma once
// One trip of the vehicle logbook, with its two stored forms: a row of the "Vehicle Logbook"
// tab (read tolerantly, as the user may type into the sheet) and a JSON object of the queue of
// trips kept on the device (read strictly).
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <nlohmann/json.hpp>

#include <optional>

namespace pq {

enum class TripType { business, personal };

// "business" / "personal".
QString tripTypeName(TripType type);
// Exactly "business" is business; any other text (the empty text included) is personal.
TripType tripTypeFromName(const QString &name);
// "Business" / "Personal".
QString tripTypeLabel(TripType type);

// A reading or distance as stored and shown: one decimal, '.' whatever the locale ("12345.0").
QString formatReading(double value);
// An odometer reading as typed: digits with at most one point ("1000", "1000.5", ".5"), no
// sign, no exponent, no thousands separators; nothing for anything else.
std::optional<double> parseReading(const QString &text);

struct LogbookTrip
{
    static inline const QString tabTitle = QStringLiteral("Vehicle Logbook");
    // The header row (row 8), columns A to H.
    static const QStringList &headers();
    static constexpr int headerRow = 8;
    static constexpr int firstTripRow = 9;

    QString id;
    QDateTime date;
    double startOdometer = 0;
    double endOdometer = 0;
    TripType tripType = TripType::business;
    QString description;
    // Invalid when the row's creation-time cell does not read; createdAtCell then keeps that
    // cell's text, so the trip compares equal to its own row at every reading and is written
    // back with the cell as it was.
    QDateTime createdAt;
    QString createdAtCell;
    // Set by fromRow when the date or a reading of the row could not be read: such a trip is
    // shown but not counted, and the values standing in for the unreadable cells must never be
    // written back over them.
    bool unreadable = false;

    double distance() const { return endOdometer - startOdometer; }

    // The eight cells in header order (free text protected from being read as a formula).
    QList<QVariant> toRow() const;
    // Nothing for a row without an id in column H (blank rows, the totals block). An unreadable
    // date or reading takes the fallbacks of the tolerant reading (now, 0); see unreadable.
    static std::optional<LogbookTrip> fromRow(const QList<QVariant> &cells, const QDateTime &now);

    nlohmann::ordered_json toJson() const;
    // Throws StateError when a required key is missing or of another kind, or the date does
    // not read.
    static LogbookTrip fromJson(const nlohmann::json &json);

    bool operator==(const LogbookTrip &) const = default;
};

} // namespace pq
