#include "core/sheet_columns.h"

namespace pq {

QString columnLetter(int column)
{
    QString letters;
    while (column > 0) {
        const int rem = (column - 1) % 26;
        letters.prepend(QChar(u'A' + rem));
        column = (column - 1) / 26;
    }
    return letters;
}

QString sumFormula(int column, int firstRow, int lastRow)
{
    const QString letter = columnLetter(column);
    return QStringLiteral("=SUM(%1%2:%1%3)").arg(letter).arg(firstRow).arg(lastRow);
}

void blankHeaderCopies(QList<QList<QVariant>> &rows, const QStringList &headers)
{
    for (QList<QVariant> &row : rows) {
        bool named = false;
        bool same = true;
        for (qsizetype i = 0; i < headers.size() && same; ++i) {
            const QString name = headers.at(i).trimmed();
            if (name.isEmpty())
                continue;
            named = true;
            const QString cell = i < row.size() ? row.at(i).toString().trimmed() : QString();
            same = cell.compare(name, Qt::CaseInsensitive) == 0;
        }
        if (named && same)
            row.clear();
    }
}

} // namespace pq
