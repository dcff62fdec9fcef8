/*
 * Runs processedFileName over a table of entries and compares the whole name: day-month-year date,
 * merchant, amount with two decimals, then the extension.
 */
#include "features/receipts/processed_file_naming.h"

#include <gtest/gtest.h>

namespace pq {

TEST(ProcessedFileNaming, EdgeTable)
{
    struct Case
    {
        QDate date;
        QString merchant;
        double amount;
        QString current;
        bool isPdf;
        QString expected;
    };
    // The extension is whatever follows the last dot, with its case kept; when nothing follows,
    // isPdf chooses pdf or jpg. Forbidden characters are dropped from the merchant, so one made of
    // nothing else leaves two spaces between the dashes. The year is padded to four digits.
    const QList<Case> cases = {
        {{2025, 3, 3}, "Harbour Hardware", 45.5, "Scan 12.JPG", false, "03-03-2025 - Harbour Hardware - 45.50.JPG"},
        {{2025, 3, 3}, "A/B: Supplies?", 12, "x.png", false, "03-03-2025 - AB Supplies - 12.00.png"},
        {{2025, 12, 31}, " \\/:*?\"<>| ", 1, "x.pdf", true, "31-12-2025 -  - 1.00.pdf"},
        {{2024, 1, 5}, "Shop", 3, "receipt", true, "05-01-2024 - Shop - 3.00.pdf"},
        {{2024, 1, 5}, "Shop", 3, "receipt.", false, "05-01-2024 - Shop - 3.00.jpg"},
        {{2024, 1, 5}, "Shop", 3, "archive.tar.gz", false, "05-01-2024 - Shop - 3.00.gz"},
        {{2024, 1, 5}, "Refund", -12.5, "r.jpg", false, "05-01-2024 - Refund - -12.50.jpg"},
        {{2024, 1, 5}, "Round", 0.005, "r.jpg", false, "05-01-2024 - Round - 0.01.jpg"},
        {{999, 7, 9}, "Old", 1, "r.jpg", false, "09-07-0999 - Old - 1.00.jpg"},
    };
    for (const Case &c : cases) {
        ReceiptEntry entry;
        entry.date = QDateTime(c.date, QTime(0, 0));
        entry.merchant = c.merchant;
        entry.amount = c.amount;
        EXPECT_EQ(processedFileName(entry, c.current, c.isPdf), c.expected) << c.expected.toStdString();
    }
}

} // namespace pq
