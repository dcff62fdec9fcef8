#pragma once
// Text from outside (OCR output, names typed into the lists) may separate words with any
// Unicode space: no-break, thin, narrow no-break, ideographic... The receipt rules' patterns
// know only the ASCII blanks (no Unicode properties), so such text goes through this first.
#include <QString>

namespace pq {

// The text with every Unicode space separator (general category Zs) written as " ". Line
// breaks, tabs and everything else are left as they are.
QString normalizeUnicodeSpaces(const QString &text);

} // namespace pq
