/*
 * Turns a customer into a nine-cell sheet row and back, and makes renamed or merged copies. The
 * headers, the cells written and the indexes read back share one column order, so a change to one
 * must be made in all three. Writing passes every text through textCell, while reading takes each
 * cell's text as it comes.
 */
#include "core/client.h"

#include "core/cell_text.h"
#include "core/invoice_record.h"

namespace pq {

Client Client::copyWith(const QString &newName) const
{
    Client copy = *this;
    copy.name = newName;
    return copy;
}

QString Client::address() const
{
    return joinAddress(addressLine1, addressLine2, city, state, postcode);
}

// The name stays as typed. Text made only of spaces counts as blank, but a typed value that is
// kept is returned untrimmed.
Client Client::filledFrom(const Client &stored) const
{
    const auto keep = [](const QString &typed, const QString &kept) {
        return typed.trimmed().isEmpty() ? kept : typed;
    };
    Client merged = *this;
    merged.addressLine1 = keep(addressLine1, stored.addressLine1);
    merged.addressLine2 = keep(addressLine2, stored.addressLine2);
    merged.city = keep(city, stored.city);
    merged.state = keep(state, stored.state);
    merged.postcode = keep(postcode, stored.postcode);
    merged.email = keep(email, stored.email);
    merged.businessNumber = keep(businessNumber, stored.businessNumber);
    return merged;
}

const QStringList &Client::headers()
{
    static const QStringList names{
        QStringLiteral("Name"),         QStringLiteral("Address"),      QStringLiteral("Email"),
        QStringLiteral("BusinessNumber"), QStringLiteral("AddressLine1"), QStringLiteral("AddressLine2"),
        QStringLiteral("City"),         QStringLiteral("State"),        QStringLiteral("Postcode"),
    };
    return names;
}

QList<QVariant> Client::toRow() const
{
    // Column B is derived from the five address parts on each write. An edit made only there is
    // ignored when a row with split parts is read, and lost when that client is written back.
    return {textCell(name),         textCell(address()),      textCell(email),
            textCell(businessNumber), textCell(addressLine1), textCell(addressLine2),
            textCell(city),         textCell(state),          textCell(postcode)};
}

std::optional<Client> Client::fromRow(const QList<QVariant> &cells)
{
    // Rows may be shorter than nine cells: a row of three gives empty text from index 3 on instead
    // of reading past the end.
    const auto cell = [&cells](int column) {
        return column < cells.size() ? cells.at(column).toString() : QString();
    };
    Client c;
    c.name = cell(0);
    if (c.name.trimmed().isEmpty())
        return std::nullopt;
    c.email = cell(2);
    c.businessNumber = cell(3);
    c.addressLine1 = cell(4);
    c.addressLine2 = cell(5);
    c.city = cell(6);
    c.state = cell(7);
    c.postcode = cell(8);
    // Rows from before the split columns hold only the joined address; a row with any split
    // part is of the newer form even when its first line is empty.
    if (c.addressLine1.isEmpty() && c.addressLine2.isEmpty() && c.city.isEmpty() && c.state.isEmpty()
        && c.postcode.isEmpty())
        c.addressLine1 = cell(1);
    return c;
}

} // namespace pq
