// Input Receipts over a queue of inbox files, reached from home as a user does: whatever order
// receipts are picked and saved, deleted or skipped in, the header's drop-down names the file
// whose receipt is shown.
#include "cloud_shell_fixture.h"

#include "app/features/processing/processing_fixture.h"
#include "features/processing/receipt_processing_controller.h"

namespace pq::test {
namespace {

class ReceiptQueueGui : public CloudShellFixture
{
protected:
    int ocrReads = 0;
    std::shared_ptr<QPromise<void>> ocrGate;

    ReceiptProcessingController *screen() { return current<ReceiptProcessingController>(); }
    QQuickItem *dropDown() { return find(QStringLiteral("queueDropDown")); }
    // The name the drop-down shows, as drawn.
    QString shownName()
    {
        QQuickItem *box = dropDown();
        auto *label = box ? box->property("contentItem").value<QQuickItem *>() : nullptr;
        return label ? label->property("text").toString() : QString();
    }
    // The name of the file whose receipt the screen shows, once it is shown.
    QString receiptShown()
    {
        ReceiptProcessingController *s = screen();
        if (!s || s->contentState() != QLatin1String("content"))
            return QString();
        const auto *file = drive->file(s->draft().sourceFileId.value_or(QString()));
        return file ? file->name : QString();
    }
    // Waits for a receipt at rest, then compares the drop-down's name with its file's.
    void expectDropDownNamesTheReceiptShown(const QString &step)
    {
        SCOPED_TRACE(step.toStdString());
        ASSERT_TRUE(waitUntil([&] { return !receiptShown().isEmpty() && !screen()->loading(); }));
        ASSERT_TRUE(nextFrameDrawn());
        EXPECT_EQ(shownName(), receiptShown());
        screenshot(QStringLiteral("receipt_queue_") + step);
    }
    // Clicks into the field and types with real key events.
    void typeInto(const QString &field, const QString &text)
    {
        clickInForm(field + QStringLiteral("Input"));
        ASSERT_TRUE(waitUntil([&] { return find(field + QStringLiteral("Input"))->hasActiveFocus(); }))
            << field.toStdString();
        typeText(text);
    }
    void pickFromDropDown(const QString &name)
    {
        QQuickItem *box = dropDown();
        ASSERT_NE(box, nullptr);
        auto *list = box->property("popup").value<QObject *>();
        ASSERT_NE(list, nullptr);
        click(box);
        ASSERT_TRUE(waitUntil([&] { return list->property("opened").toBool(); }));
        QList<QQuickItem *> entries;
        collect(list->property("contentItem").value<QQuickItem *>(), QStringLiteral("entryLabel"), entries);
        const auto entry = std::find_if(entries.begin(), entries.end(),
                                        [&](QQuickItem *e) { return e->property("text").toString() == name; });
        ASSERT_NE(entry, entries.end()) << name.toStdString();
        click(*entry);
        ASSERT_TRUE(waitUntil([&] { return !list->property("visible").toBool(); }));
    }
};

TEST_F(ReceiptQueueGui, TheDropDownNamesTheReceiptShownAfterASaveADeleteAndASkip)
{
    RegionConfig region;
    region.financialYearStartMonth = 7;
    seedProject(region, {QStringLiteral("Supplies")});
    for (const char *name : {"Till 1.jpg", "Till 2.jpg", "Till 3.jpg", "Till 4.jpg", "Till 5.jpg"})
        drive->addFile(QString::fromLatin1(name), inbox, QStringLiteral("image/jpeg"), ProcessingFixture::receiptJpeg());
    int *reads = &ocrReads;
    std::shared_ptr<QPromise<void>> *gate = &ocrGate;
    goHome({ocrEngineBuilderProvider.overrideWithValue(OcrEngineBuilder([reads, gate]() -> std::shared_ptr<OcrService> {
               return std::make_shared<ReceiptTextEngine>(reads, gate);
           }))},
           true);
    resize(1100, 820);

    click(QStringLiteral("inputReceiptsButton"));
    ASSERT_TRUE(shown(QStringLiteral("receiptProcessingScreen")));
    ASSERT_NE(screen(), nullptr);
    expectDropDownNamesTheReceiptShown(QStringLiteral("opened"));
    const QStringList queue = screen()->queueNames();
    ASSERT_EQ(queue.size(), 5);

    // The second receipt picked from the drop-down, completed and saved: the next one opens.
    pickFromDropDown(queue[1]);
    ASSERT_TRUE(waitUntil([&] { return receiptShown() == queue[1]; }));
    expectDropDownNamesTheReceiptShown(QStringLiteral("picked"));
    typeInto(QStringLiteral("merchantField"), QStringLiteral("Harbour Hardware"));
    typeInto(QStringLiteral("itemsField"), QStringLiteral("Garden hose"));
    clickInForm(QStringLiteral("categoryChip:Supplies"));
    ASSERT_TRUE(waitUntil([&] { return screen()->draft().category.value() == QLatin1String("Supplies"); }));
    clickInForm(QStringLiteral("saveReceiptButton"));
    ASSERT_TRUE(shown(QStringLiteral("continueButton"), std::chrono::seconds(60)));
    click(QStringLiteral("continueButton"));
    ASSERT_TRUE(waitUntil([&] { return receiptShown() == queue[2]; }, std::chrono::seconds(60)));
    expectDropDownNamesTheReceiptShown(QStringLiteral("after_save"));

    // Deleted: the one after it opens.
    click(QStringLiteral("deleteButton"));
    ASSERT_TRUE(shown(QStringLiteral("confirmButton")));
    click(QStringLiteral("confirmButton"));
    ASSERT_TRUE(waitUntil([&] { return receiptShown() == queue[3]; }, std::chrono::seconds(60)));
    expectDropDownNamesTheReceiptShown(QStringLiteral("after_delete"));

    // Skipped: the last one opens.
    click(QStringLiteral("skipButton"));
    ASSERT_TRUE(waitUntil([&] { return receiptShown() == queue[4]; }, std::chrono::seconds(60)));
    expectDropDownNamesTheReceiptShown(QStringLiteral("after_skip"));

    EXPECT_EQ(screen()->queueNames(), (QStringList{queue[0], queue[3], queue[4]}));
    EXPECT_TRUE(qmlWarnings.isEmpty()) << warnings();
}

} // namespace
} // namespace pq::test
