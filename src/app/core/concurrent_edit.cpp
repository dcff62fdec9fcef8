/*
 * Compares a stored row cell by cell with the row as opened and throws the refusal at the first
 * difference.
 */
#include "core/concurrent_edit.h"

#include "base/exceptions.h"

namespace pq {

namespace {
bool isEmptyValue(const QVariant &value)
{
    return !value.isValid() || value.isNull();
}

bool sameCell(const QVariant &a, const QVariant &b)
{
    // A null cell matches only another null cell. A non-null empty text is not empty by this test,
    // so it differs from null.
    if (isEmptyValue(a) || isEmptyValue(b))
        return isEmptyValue(a) && isEmptyValue(b);
    return a.toString() == b.toString();
}
} // namespace

void assertRowUnchanged(const QList<QVariant> &storedRow, const QString &label, const QList<QVariant> &openedRow)
{
    bool same = storedRow.size() == openedRow.size();
    // Testing same first keeps rows of unequal length out of the loop, where openedRow[i] could
    // run past the end.
    for (qsizetype i = 0; same && i < storedRow.size(); ++i)
        same = sameCell(storedRow[i], openedRow[i]);
    if (same)
        return;
    throw concurrentEditError(label);
}

ConcurrentEditException concurrentEditError(const QString &label)
{
    return ConcurrentEditException(
        UserWords(u"%1 was changed elsewhere since it was opened. Close this without saving, reload it, and try your "
                  u"change again.")
            .arg(label));
}

} // namespace pq
