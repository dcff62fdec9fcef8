#pragma once
// The only guard against lost updates of rows that several devices may edit (invoices,
// clients, trips): the app takes no locks, so a save first re-reads the stored row and refuses
// to overwrite it when it differs from the row as it was opened.
#include <QList>
#include <QString>
#include <QVariant>

namespace pq {

class ConcurrentEditException;

// label + " was changed elsewhere since it was opened. ...", the one wording of the refusal.
ConcurrentEditException concurrentEditError(const QString &label);

// Returns when both rows have the same length and every cell is equal: both empty (a null
// value), or the same text form (the number 12 equals the text "12"). Otherwise throws
// ConcurrentEditException: label + " was changed elsewhere since it was opened. ...".
void assertRowUnchanged(const QList<QVariant> &storedRow, const QString &label, const QList<QVariant> &openedRow);

} // namespace pq
