#pragma once
// A customer the user invoices: one row of the "Clients" tab of the Reference Lists
// spreadsheet (nine columns, A to I), identified by its name alone.
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>

namespace pq {

struct Client
{
    QString name;
    QString addressLine1;
    QString addressLine2;
    QString city;
    QString state;
    QString postcode;
    QString email;
    QString businessNumber;

    bool operator==(const Client &) const = default;

    Client copyWith(const QString &newName) const;
    // The shape shared with invoice records and settings.
    QString address() const;
    // This client with every blank field taken from `stored`: what a document save records,
    // so a known name typed without details never blanks what is kept.
    Client filledFrom(const Client &stored) const;

    static constexpr int columnCount = 9;
    static const QStringList &headers();
    // Nine cells as spreadsheet input, every text protected so it reads back as written.
    QList<QVariant> toRow() const;
    // Nothing when the name cell is blank; the joined address of column B stands in for line 1
    // when the split address columns E to I are all empty (a row written before they existed).
    static std::optional<Client> fromRow(const QList<QVariant> &cells);
};

} // namespace pq
