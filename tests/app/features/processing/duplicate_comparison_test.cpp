// The duplicate dialog's texts and the previews of the stored and the new receipt's files.
#include "processing_fixture.h"

#include "features/processing/duplicate_comparison.h"

namespace pq::test {
namespace {

using DuplicateDialog = ProcessingFixture;

// The same receipt for both sides of the dialog; the file id is what varies, and without one there
// is nothing to preview.
ReceiptEntry entry(std::optional<QString> file = std::nullopt)
{
    ReceiptEntry e;
    e.date = QDateTime(QDate(2025, 3, 3), QTime(0, 0));
    e.merchant = QStringLiteral("Harbour Hardware");
    e.amount = 45.5;
    e.taxAmount = 4.14;
    e.category = QStringLiteral("Supplies");
    e.items = {QStringLiteral("Copper pipe"), QStringLiteral("Glue")};
    e.sourceFileId = file;
    return e;
}

// Turns the indent flag into two leading spaces, so one list comparison checks order, text and
// indentation together.
QStringList texts(const QList<DuplicateCardLine> &lines)
{
    QStringList out;
    for (const DuplicateCardLine &line : lines)
        out << (line.indented ? QStringLiteral("  ") : QString()) + line.text;
    return out;
}

TEST_F(DuplicateDialog, CardsListWhatWasRecorded)
{
    // A copy with another tax name, to show that the tax line's label comes from the region.
    RegionConfig gst = region;
    gst.taxName = QStringLiteral("GST");
    EXPECT_EQ(texts(duplicateCardLines(entry(), gst)),
              (QStringList{"Merchant: Harbour Hardware", "Date: 03/03/2025", "Amount: $45.50", "Category: Supplies",
                           "GST: $4.14", "Items: Copper pipe, Glue"}));

    // 30 + 15.5 gives the 45.50 of the heading. The split lines take the place of both the amount
    // and the category line, and an empty item list gives no line.
    ReceiptEntry split = entry();
    split.items.clear();
    split.categorySplits = {{"Supplies", 30}, {"Fuel", 15.5}};
    EXPECT_EQ(texts(duplicateCardLines(split, region)),
              (QStringList{"Merchant: Harbour Hardware", "Date: 03/03/2025", "Split across 2 categories — total $45.50",
                           "  Supplies: $30.00", "  Fuel: $15.50"}));

    EXPECT_EQ(duplicateDialogTitle(true), "🚨 Exact duplicate detected");
    EXPECT_EQ(duplicateDialogTitle(false), "⚠️ Possible duplicate");
    EXPECT_EQ(duplicateDialogExplanation(false),
              "Same date as an existing receipt, and either the same amount or the same merchant. Compare them below.");
}

TEST_F(DuplicateDialog, PreviewsShowTheFileOrSayWhyNot)
{
    const QString image = addInboxFile("a.jpg");
    const QString text = addInboxFile("notes.txt", "just some text", "text/plain");
    harness = std::make_unique<ScreenHarness>(overrides(workspace), clock);
    ProviderContainer *container = &harness->container;

    DuplicateComparison withImage(container, entry(image), entry(), region, false);
    // The new entry has no file, so its message is there at once, without loading.
    EXPECT_EQ(withImage.candidatePreview()->message(), "No file to preview");
    EXPECT_TRUE(withImage.existingPreview()->loading());
    ASSERT_TRUE(waitUntil([&] { return !withImage.existingPreview()->loading(); }));
    EXPECT_TRUE(withImage.existingPreview()->hasImage());

    DuplicateComparison withText(container, entry(text), entry(), region, true);
    // A text file ends loading like an image does, but with a message instead of a picture.
    ASSERT_TRUE(waitUntil([&] { return !withText.existingPreview()->loading(); }));
    EXPECT_EQ(withText.existingPreview()->message(), "Preview unavailable");

    // The answer is given once; an unanswered dialog that goes answers nothing.
    std::optional<std::optional<DuplicateResolution>> answered;
    // The outer optional says whether result() has returned, the inner one what it returned. The
    // lambda is named because its coroutine reads the captures through it and needs it alive until
    // the end.
    auto wait = [&]() -> QCoro::Task<> { answered = co_await withText.result(); };
    auto task = wait();
    withText.answer(DuplicateComparison::DeleteNew);
    // Must have no effect: the first answer stands.
    withText.answer(DuplicateComparison::SaveNewAnyway);
    ASSERT_TRUE(waitUntil([&] { return answered.has_value(); }));
    EXPECT_EQ(*answered, std::optional(DuplicateResolution::deleteNew));

    // On the heap, so that it can be destroyed while result() is still being awaited.
    auto *dismissed = new DuplicateComparison(container, entry(), entry(), region, false);
    std::optional<std::optional<DuplicateResolution>> none;
    auto waitNone = [&]() -> QCoro::Task<> { none = co_await dismissed->result(); };
    auto noneTask = waitNone();
    // Destruction has to resume the waiting coroutine with nullopt; otherwise the caller would
    // wait forever.
    delete dismissed;
    ASSERT_TRUE(waitUntil([&] { return none.has_value(); }));
    EXPECT_EQ(*none, std::nullopt);
}

} // namespace
} // namespace pq::test
