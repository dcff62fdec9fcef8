/*
 * Writes dates in the region's field order and reads them by trying four patterns in turn:
 * day-word-year, word-day-year, numeric year first, numeric year last. parse and extractFromText
 * share read and differ only in whether a numeric date must fill the whole text. The numbers of an
 * accepted match go through buildDate, which decides whether they form a date. When reading, the
 * region matters only to the last pattern.
 */
#include "core/date_parsing_service.h"

#include <QHash>
#include "core/unicode_spaces.h"

#include <QRegularExpression>

namespace pq {

namespace {

std::optional<int> monthFromWord(const QString &word)
{
    static const QHash<QString, int> months{
        {QStringLiteral("january"), 1},   {QStringLiteral("jan"), 1},  {QStringLiteral("february"), 2},
        {QStringLiteral("feb"), 2},       {QStringLiteral("march"), 3}, {QStringLiteral("mar"), 3},
        {QStringLiteral("april"), 4},     {QStringLiteral("apr"), 4},  {QStringLiteral("may"), 5},
        {QStringLiteral("june"), 6},      {QStringLiteral("jun"), 6},  {QStringLiteral("july"), 7},
        {QStringLiteral("jul"), 7},       {QStringLiteral("august"), 8}, {QStringLiteral("aug"), 8},
        {QStringLiteral("september"), 9}, {QStringLiteral("sep"), 9},  {QStringLiteral("sept"), 9},
        {QStringLiteral("october"), 10},  {QStringLiteral("oct"), 10}, {QStringLiteral("november"), 11},
        {QStringLiteral("nov"), 11},      {QStringLiteral("december"), 12}, {QStringLiteral("dec"), 12},
    };
    // Lower-casing lets "MAR" and "Mar" match. A word outside the table gives nothing, which lets
    // read go on to the next pattern.
    const auto found = months.constFind(word.toLower());
    return found == months.constEnd() ? std::nullopt : std::optional<int>(*found);
}

// Two-digit years are this century; three- and four-digit years are taken as written.
int readYear(const QString &digits)
{
    const int year = digits.toInt();
    // "24" becomes 2024 and "99" becomes 2099, while "024" stays 24 and is then refused by
    // buildDate's lower limit of 1900.
    return digits.size() == 2 ? year + 2000 : year;
}

std::optional<QDateTime> buildDate(int year, int month, int day)
{
    if (month < 1 || month > 12 || day < 1 || day > 31 || year < 1900 || year > 2100)
        return std::nullopt;
    // QDate refuses 31 April and 29 February of a common year instead of rolling over.
    const QDate date(year, month, day);
    if (!date.isValid())
        return std::nullopt;
    return QDateTime(date, QTime(0, 0));
}

bool isGlueChar(QChar c)
{
    return (c >= u'0' && c <= u'9') || c == u'/' || c == u'-' || c == u'.';
}

// A match with a digit, "/", "-" or "." right before or after it is part of a longer run
// (12/03/2024/7, a reference number) and is not a date.
bool isGlued(const QString &text, const QRegularExpressionMatch &match)
{
    const qsizetype start = match.capturedStart(0);
    const qsizetype end = match.capturedEnd(0);
    // capturedEnd is one past the match, so at(end) is the next character. The bounds tests come
    // first because a match may touch either end of the text.
    return (start > 0 && isGlueChar(text.at(start - 1))) || (end < text.size() && isGlueChar(text.at(end)));
}

bool spansWholeText(const QString &text, const QRegularExpressionMatch &match)
{
    return match.capturedStart(0) == 0 && match.capturedEnd(0) == text.size();
}

const QRegularExpression &dayWordYear()
{
    // Accepts "5 March 2024", "5th March 2024" and "5-Mar-24". Any run of letters fits the middle,
    // so the caller must still check that it names a month.
    static const QRegularExpression re(
        QStringLiteral(R"((\d{1,2})(?:st|nd|rd|th)?[\s\/\-]+([a-zA-Z]+)[\s\/\-]+(\d{2,4}))"));
    return re;
}

const QRegularExpression &wordDayYear()
{
    static const QRegularExpression re(
        QStringLiteral(R"(([a-zA-Z]+)[\s\/\-]+(\d{1,2})(?:st|nd|rd|th)?[\s\/\-,]+(\d{2,4}))"));
    return re;
}

const QRegularExpression &numericYearFirst()
{
    static const QRegularExpression re(QStringLiteral(R"((\d{4})[\/\-.](\d{1,2})[\/\-.](\d{1,2}))"));
    return re;
}

const QRegularExpression &numericYearLast()
{
    // Also finds "24/03/05" inside "2024/03/05"; the 0 just before it makes isGlued reject that
    // match.
    static const QRegularExpression re(QStringLiteral(R"((\d{1,2})[\/\-.](\d{1,2})[\/\-.](\d{2,4}))"));
    return re;
}

} // namespace

QString DateParsingService::format(const QDate &date, const RegionConfig &region) const
{
    const QString day = QStringLiteral("%1").arg(date.day(), 2, 10, QLatin1Char('0'));
    const QString month = QStringLiteral("%1").arg(date.month(), 2, 10, QLatin1Char('0'));
    const QString year = QStringLiteral("%1").arg(date.year(), 4, 10, QLatin1Char('0'));
    switch (region.dateFormatPreference) {
    case DateFormatPreference::monthDayYear:
        return month + u'/' + day + u'/' + year;
    case DateFormatPreference::yearMonthDay:
        return year + u'/' + month + u'/' + day;
    // Leaves the switch for the return below it, which gives "05/03/2024" for 5 March 2024.
    case DateFormatPreference::dayMonthYear:
        break;
    }
    return day + u'/' + month + u'/' + year;
}

QString DateParsingService::format(const QDateTime &date, const RegionConfig &region) const
{
    return format(date.date(), region);
}

std::optional<QDateTime> DateParsingService::parse(const QString &text, const RegionConfig &region) const
{
    return read(text, region, true);
}

std::optional<QDateTime> DateParsingService::extractFromText(const QString &text,
                                                             const RegionConfig &region) const
{
    return read(text, region, false);
}

std::optional<QDateTime> DateParsingService::read(const QString &rawText, const RegionConfig &region,
                                                  bool wholeText) const
{
    // Cleaning comes before matching because spansWholeText compares offsets in this text, so
    // blanks around a date do not stop a whole-text reading.
    QString text = normalizeUnicodeSpaces(rawText).trimmed();
    text.remove(u',');
    if (text.isEmpty())
        return std::nullopt;

    // Only the first match of each pattern is looked at. The word patterns have no position
    // test: "Paid on 5 March 2024 at noon" reads in whole-text mode too.
    if (const auto m = dayWordYear().match(text); m.hasMatch()) {
        // Once the word names a month the result is final: "31 April 2024" returns nothing here
        // and no later pattern is tried. An unknown word falls through.
        if (const auto month = monthFromWord(m.captured(2)))
            return buildDate(readYear(m.captured(3)), *month, m.captured(1).toInt());
    }
    if (const auto m = wordDayYear().match(text); m.hasMatch()) {
        if (const auto month = monthFromWord(m.captured(1)))
            return buildDate(readYear(m.captured(3)), *month, m.captured(2).toInt());
    }
    if (const auto m = numericYearFirst().match(text); m.hasMatch()) {
        // The four-digit year fixes the order as year, month, day whatever the region. A match
        // that fails these tests leaves the year-last pattern to be tried; one that passes is
        // final even when buildDate refuses it.
        if (!isGlued(text, m) && (!wholeText || spansWholeText(text, m)))
            return buildDate(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    }
    const auto m = numericYearLast().match(text);
    if (!m.hasMatch() || isGlued(text, m) || (wholeText && !spansWholeText(text, m)))
        return std::nullopt;
    const int first = m.captured(1).toInt();
    const int second = m.captured(2).toInt();
    const int year = readYear(m.captured(3));
    // "03/04/2024" has first 3 and second 4: 4 March when the region puts the month first, 3 April
    // otherwise. A yearMonthDay region also reads the day first here.
    if (region.dateFormatPreference == DateFormatPreference::monthDayYear)
        return buildDate(year, first, second);
    return buildDate(year, second, first);
}

} // namespace pq
