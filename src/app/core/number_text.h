#pragma once
// The one place where numbers become text for files, cells and messages. Never locale-aware:
// stored formats and spreadsheet input use '.' whatever the desktop's locale.
#include <QString>

#include <chrono>
#include <optional>

namespace pq {

// Money rounded to cents, half away from zero on the amount's decimal value: the double is
// first read at 15 significant digits, which drops the binary noise of a product or a sum, so
// 1.5 × 36.37 (54.554999…) gives 54.56 and 2.675 gives 2.68. Every written amount goes
// through this one rule. The result is the double nearest the whole number of cents.
double roundMoney(double amount);

// Money and fixed two-decimal amounts, rounded as roundMoney: 12.5 → "12.50", −2.675 →
// "-2.68", −0.004 → "0.00" (never "-0.00").
QString formatMoney(double amount);

// The shortest digits that read back as the same double, written out in full (never with an
// exponent, which parseDecimalStrict does not read), always with a digit after the point for
// whole numbers: 0.5 → "0.5", 1 → "1.0", 1234.5 → "1234.5", 1e15 → "1000000000000000.0",
// 1e-7 → "0.0000001".
QString shortestDecimal(double value);

// A number read from a spreadsheet cell, as the text its readers parse: shortestDecimal's
// digits, a whole number without the point, as the spreadsheet's own format shows it (3 → "3",
// 1.5 → "1.5", 1720000000000 → "1720000000000").
QString cellNumberText(double value);

// Strict decimal parsing for amounts typed or read back: optional sign, digits, optional
// point and digits. No exponent, no "inf"/"nan", no thousands separators.
std::optional<double> parseDecimalStrict(const QString &text);

// parseDecimalStrict's reading, except that a plain decimal too large for a double (some
// hundreds of digits) reads as an infinity of its sign instead of as no number, so a field can
// say that it is too large rather than take it for nothing.
std::optional<double> parseDecimalUnbounded(const QString &text);

// A number typed into a plain decimal field (a rate, a percentage): digits with at most one
// point, read with the C locale whatever the desktop's; no sign, no exponent, nothing
// non-finite. Surrounding blanks are ignored.
std::optional<double> parseDecimalInput(const QString &text);

// A stored rate or percentage put back into its field, so that saving the field unchanged
// stores the same number: whole numbers without decimals (10 → "10"), others with two
// (12.5 → "12.50") unless two would change it, then with every digit it has (9.975 → "9.975").
QString decimalFieldText(double value);

// "0:00:25.000000": hours, minutes, seconds and microseconds, the form time-outs are logged in.
QString formatDuration(std::chrono::milliseconds duration);

} // namespace pq
