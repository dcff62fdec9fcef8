// The create-invoice screen in the real shell over the fake cloud: typed into like a user, the
// live totals, the kind switch, the save's progress dialog, the preview with its pages, the
// result dialog and the print options; screenshots of each.
#include "gui_fixture.h"
#include "screen_checks.h"

#include "app/features/invoices/invoice_editor_fixture.h"
#include "features/invoices/invoice_editor_routes.h"

#include <QRegularExpression>

#include <functional>
#include <iostream>

namespace pq::test {
namespace {

class InvoiceCreateGui : public InvoiceEditorFixture, public GraphShellDriver
{
protected:
    void TearDown() override
    {
        closeGraphShell();
        InvoiceEditorFixture::TearDown();
    }

    void start()
    {
        launchOverGraph(clock, overrides(workspace), QSize(900, 1000));
    }

    void typeInto(const QString &field, const QString &text)
    {
        clickInForm(field);
        typeText(text);
    }
    // A new invoice typed into the editor and taken to its preview, as a user does; the editor
    // (below the preview now) is handed back in `editor`.
    void typeAnInvoiceAndPreviewIt(InvoiceCreateController **editor = nullptr)
    {
        router().pushRoute(routes::invoiceCreate);
        ASSERT_TRUE(waitUntil([&] { return text("numberInput") == "INV-0007"; }, std::chrono::seconds(30)));
        if (editor)
            *editor = current<InvoiceCreateController>();
        typeInto("customerNameInput", "Acme");
        typeInto("lineDescription0Input", "Hay bales");
        typeInto("lineUnitPrice0Input", "50");
        clickInForm("saveButton");
        ASSERT_TRUE(shown("invoicePreviewScreen", std::chrono::seconds(60)));
        ASSERT_TRUE(shown("page0", std::chrono::seconds(60)));
    }

    // Replaces what a field holds, as a user selecting it all and typing over it.
    void typeOver(const QString &field, const QString &text)
    {
        clickInForm(field);
        QTest::keyClick(window, Qt::Key_A, Qt::ControlModifier);
        typeText(text);
    }
    // Texts on screen that read as a figure made from no number.
    QStringList nonNumbersShown() const
    {
        static const QRegularExpression nonNumber(QStringLiteral("\\b(inf|nan)\\b"), QRegularExpression::CaseInsensitiveOption);
        QStringList found;
        const std::function<void(QQuickItem *)> walk = [&](QQuickItem *item) {
            if (!item->isVisible())
                return;
            if (const QString shown = textOf(item); nonNumber.match(shown).hasMatch())
                found << item->objectName() + QStringLiteral(": ") + shown.left(60);
            for (QQuickItem *child : item->childItems())
                walk(child);
        };
        walk(window->contentItem());
        return found;
    }
    // The figures made from a refused number: the line's amount as `amount`, the totals as not
    // computable, and the save waiting with the reason under it.
    void expectFiguresNotComputable(const QString &amount, const QString &reason)
    {
        const QString none = QString::fromUtf8("\u2014");
        EXPECT_TRUE(showsText("totalRowValue", none));
        EXPECT_EQ(text("lineAmount0"), amount);
        EXPECT_EQ(text("subtotalRowValue"), none);
        EXPECT_EQ(text("taxRowValue"), none);
        QQuickItem *discount = find("discountRow");
        EXPECT_TRUE(!discount || !discount->isVisible());
        EXPECT_EQ(text("amountMessage"), reason);
        QQuickItem *save = find("saveButton");
        ASSERT_NE(save, nullptr);
        EXPECT_FALSE(save->isEnabled());
        EXPECT_TRUE(nonNumbersShown().isEmpty()) << nonNumbersShown().join(u'\n').toStdString();
    }
    // The line's tax field left empty, showing that no tax could be proposed.
    void expectNoTaxProposed()
    {
        EXPECT_EQ(text("lineTax0Input"), "");
        QQuickItem *tax = find("lineTax0Input");
        ASSERT_NE(tax, nullptr);
        EXPECT_EQ(tax->property("placeholderText").toString(), QString::fromUtf8("\u2014"));
    }
    // Taken again: the reasons go, the figures come back and the save can run; no QML warning
    // after the first `warningsBefore`.
    void expectFiguresBack(const QString &total, qsizetype warningsBefore = 0)
    {
        EXPECT_TRUE(showsText("totalRowValue", total));
        for (const char *error : {"lineQuantity0Error", "lineUnitPrice0Error", "lineTax0Error", "lineAmountError0",
                                  "taxRateError", "discountError", "amountMessage"})
            EXPECT_TRUE(waitForGone(QString::fromUtf8(error))) << error;
        EXPECT_TRUE(waitUntil([&] { return find("saveButton")->isEnabled(); }));
        EXPECT_EQ(qmlWarnings.size(), warningsBefore) << warnings();
    }

    // Every text of the state on screen whole, inside the window and readable, at the size the
    // test runs at and at the narrowest window the app allows.
    void expectWholeAtBothWidths(const QString &state) { expectTextsFitAtBothWidths(*this, state); }
    // The buttons' labels lie inside their padding, not over their rounded edges.
    void expectLabelsInsideButtons(const QStringList &buttons)
    {
        for (const QString &name : buttons) {
            QQuickItem *button = find(name);
            QQuickItem *label = button ? find(QStringLiteral("label"), button) : nullptr;
            ASSERT_TRUE(button && label) << name.toStdString();
            EXPECT_LE(label->width(), button->property("availableWidth").toDouble() + 1) << name.toStdString();
        }
    }
};

TEST_F(InvoiceCreateGui, TypedInvoiceIsPreviewedSavedAndClosed)
{
    start();
    router().pushRoute(routes::invoiceCreate);
    ASSERT_TRUE(shown("invoiceCreateScreen"));
    ASSERT_TRUE(waitUntil([&] { return text("numberInput") == "INV-0007"; }, std::chrono::seconds(30)));
    EXPECT_EQ(text("screenTitle"), "New Invoice");
    EXPECT_EQ(text("taxRateInput"), "10");
    screenshot("invoice_create_new");
    expectWholeAtBothWidths("invoice_create_new");

    // The kind switch: a quote shows its number and no due date; back again.
    auto *toggle = find("kindToggle");
    ASSERT_NE(toggle, nullptr);
    reveal(toggle);
    clickAt(toggle->mapToScene(QPointF(toggle->width() / 4, toggle->height() / 2)).toPoint());
    ASSERT_TRUE(waitUntil([&] { return text("numberInput") == "Q-0003"; }));
    EXPECT_EQ(text("screenTitle"), "New Quote");
    EXPECT_TRUE(waitForGone("dueDate"));
    clickAt(toggle->mapToScene(QPointF(toggle->width() * 3 / 4, toggle->height() / 2)).toPoint());
    ASSERT_TRUE(waitUntil([&] { return text("numberInput") == "INV-0007"; }));
    EXPECT_TRUE(shown("dueDate"));

    typeInto("customerNameInput", "Acme");
    typeInto("addressLine1Input", "1 Main St");
    typeInto("lineDescription0Input", "Hay bales");
    clickInForm("lineQuantity0Input");
    QTest::keyClick(window, Qt::Key_Backspace);
    typeText("2");
    typeInto("lineUnitPrice0Input", "50");
    ASSERT_TRUE(showsText("totalRowValue", "$110.00"));
    EXPECT_EQ(text("lineTax0Input"), "10.00");
    // The line's tax hint sends the eye to the rate field where it lies.
    QQuickItem *taxHint = textStartingWith(find("lineTax0"), "Auto-filled from the GST rate");
    ASSERT_NE(taxHint, nullptr);
    const bool rateBelow = sceneRect(find("taxRateInput")).top() > sceneRect(taxHint).bottom();
    EXPECT_EQ(textOf(taxHint), QString::fromUtf8("Auto-filled from the GST rate %1 \u2014 type 0 for a GST-free line")
                                   .arg(rateBelow ? "below" : "above"));
    EXPECT_EQ(text("subtotalRowValue"), "$100.00");
    EXPECT_EQ(text("lineAmount0"), "$100.00");
    typeInto("discountInput", "20");
    ASSERT_TRUE(showsText("totalRowValue", "$88.00"));
    EXPECT_EQ(text("discountRowValue"), "-$20.00");
    screenshot("invoice_create_filled");
    expectWholeAtBothWidths("invoice_create_filled");

    // The upload answers slowly, so the progress dialog is seen on its second step.
    cloud.server().addFault("POST", "/upload/drive", fake::Fault{fake::Fault::Kind::DelayHeaders, 200, {}, 1500});
    clickInForm("saveButton");
    ASSERT_TRUE(shown("invoicePreviewScreen", std::chrono::seconds(60)));
    ASSERT_TRUE(shown("page0", std::chrono::seconds(60)));
    EXPECT_EQ(text("primaryButton"), QString::fromUtf8("Looks good \u2014 Save"));
    EXPECT_EQ(text("closeButton"), "Back to edit");
    screenshot("invoice_preview_before_save");
    expectWholeAtBothWidths("invoice_preview_before_save");

    click("primaryButton");
    ASSERT_TRUE(waitUntil([&] {
        QQuickItem *label = find("stepLabel1");
        return label && label->isVisible();
    }, std::chrono::seconds(30)));
    screenshot("invoice_generation_dialog");
    ASSERT_TRUE(shown("resultText", std::chrono::seconds(60)));
    EXPECT_TRUE(text("resultText").startsWith("Saved to Invoices To Be Processed."));
    screenshot("invoice_result_dialog");
    expectWholeAtBothWidths("invoice_result_dialog");

    // Print opens the two print choices over the dialog; dismissing prints nothing.
    click("resultPrint");
    ASSERT_TRUE(shown("print_installed"));
    screenshot("invoice_print_options");
    expectWholeAtBothWidths("invoice_print_options");
    QTest::keyClick(window, Qt::Key_Escape);
    ASSERT_TRUE(waitForGone("print_installed"));

    click("resultDone");
    ASSERT_TRUE(waitForGone("invoiceCreateScreen"));
    EXPECT_EQ(storedSettings().nextInvoiceNumber, 8);
    EXPECT_TRUE(idOf(invoicesFolder, "Invoice INV-0007 - Acme.pdf") != QString());
    for (const QString &warning : qmlWarnings)
        std::cerr << "QML warning: " << warning.toStdString() << "\n";
}

TEST_F(InvoiceCreateGui, LinesBeyondOnePageAreSaidUnderTheSaveButtonWhichWaits)
{
    start();
    router().pushRoute(routes::invoiceCreate);
    ASSERT_TRUE(shown("invoiceCreateScreen"));
    ASSERT_TRUE(waitUntil([&] { return text("numberInput") == "INV-0007"; }, std::chrono::seconds(30)));
    auto *editor = current<InvoiceCreateController>();
    ASSERT_NE(editor, nullptr);
    typeInto("customerNameInput", "Acme");
    InvoiceDraftModel *draft = editor->draft();
    while (draft->lines().size() < 100) {
        draft->lines().back()->setDescription(QStringLiteral("Straw, small square bale"));
        draft->lines().back()->setUnitPriceText(QStringLiteral("9"));
        draft->addLine();
    }
    ASSERT_TRUE(shown("pageFitMessage", std::chrono::seconds(30)));
    EXPECT_TRUE(text("pageFitMessage").startsWith("Too many lines for one page: at most "));
    QQuickItem *save = find("saveButton");
    ASSERT_NE(save, nullptr);
    EXPECT_FALSE(save->isEnabled());
    reveal(find("pageFitMessage"));
    screenshot("invoice_create_too_many_lines");

    while (draft->lines().size() > 20)
        draft->removeLine(int(draft->lines().size()) - 1);
    ASSERT_TRUE(waitForGone("pageFitMessage"));
    EXPECT_TRUE(waitUntil([&] { return save->isEnabled(); }));
    EXPECT_TRUE(qmlWarnings.isEmpty());
}

// Adding or removing a line makes or drops that line's card only: the cards already there stay
// as they are (a list rebuilt on each change made a long document slow to extend).
TEST_F(InvoiceCreateGui, AddingAndRemovingALineKeepsTheOtherCards)
{
    start();
    router().pushRoute(routes::invoiceCreate);
    ASSERT_TRUE(shown("invoiceCreateScreen"));
    ASSERT_TRUE(waitUntil([&] { return text("numberInput") == "INV-0007"; }, std::chrono::seconds(30)));
    typeInto("lineDescription0", "Straw, small square bale");
    const QPointer<QQuickItem> first = find("lineDescription0");
    ASSERT_TRUE(first);

    reveal(find("addLineButton"));
    click("addLineButton");
    ASSERT_TRUE(shown("lineDescription1"));
    ASSERT_TRUE(nextFrameDrawn());
    EXPECT_TRUE(first) << "the first line's card was made again";
    EXPECT_EQ(find("lineDescription0"), first.data());
    EXPECT_EQ(text("lineDescription0"), "Straw, small square bale");

    reveal(find("lineRemove1"));
    click("lineRemove1");
    ASSERT_TRUE(waitForGone("lineDescription1"));
    ASSERT_TRUE(nextFrameDrawn());
    EXPECT_TRUE(first) << "the first line's card was made again";
    EXPECT_EQ(text("lineDescription0"), "Straw, small square bale");
    EXPECT_TRUE(qmlWarnings.isEmpty()) << warnings();
}

TEST_F(InvoiceCreateGui, SavedRecordPreviewOffersShareAndItsSheet)
{
    start();
    // A real PDF made by the save of another editor first.
    ASSERT_NO_FATAL_FAILURE(typeAnInvoiceAndPreviewIt());
    // This save runs at the narrowest window: its progress and result dialogs fit it too.
    const QSize normal = window->size();
    resize(window->minimumWidth(), 640);
    ASSERT_TRUE(nextFrameDrawn());
    expectLabelsInsideButtons({"closeButton", "primaryButton"});
    cloud.server().addFault("POST", "/upload/drive", fake::Fault{fake::Fault::Kind::DelayHeaders, 200, {}, 1500});
    click("primaryButton");
    ASSERT_TRUE(shown("stepLabel1", std::chrono::seconds(30)));
    screenshot("narrow_invoice_generation_dialog");
    EXPECT_TRUE(textsOutOfBounds().isEmpty()) << textsOutOfBounds().join(QLatin1Char('\n')).toStdString();
    ASSERT_TRUE(shown("resultDone", std::chrono::seconds(60)));
    click("resultDone");
    ASSERT_TRUE(waitForGone("invoiceCreateScreen"));
    const QList<InvoiceRecord> records = storedRecords();
    ASSERT_EQ(records.size(), 1);

    router().pushRoute(routes::invoicePreview + QStringLiteral("?id=") + records.front().id);
    ASSERT_TRUE(shown("page0", std::chrono::seconds(60)));
    EXPECT_EQ(text("screenTitle"), "Invoice INV-0007");
    EXPECT_EQ(text("primaryButton"), "Share");
    EXPECT_TRUE(shown("printButton"));
    ASSERT_TRUE(nextFrameDrawn());
    expectLabelsInsideButtons({"closeButton", "printButton", "primaryButton"});
    resize(normal.width(), normal.height());
    screenshot("invoice_preview_saved");
    expectWholeAtBothWidths("invoice_preview_saved");
    click("primaryButton");
    ASSERT_TRUE(shown("delivery_copyLink"));
    screenshot("invoice_delivery_sheet");
    expectWholeAtBothWidths("invoice_delivery_sheet");
    QTest::keyClick(window, Qt::Key_Escape);
    ASSERT_TRUE(waitForGone("delivery_copyLink"));
}

// The generation dialog's step rows are made anew at each step of the save. The window changing
// width all the while (the dialog rearranging as its rows are replaced) leaves the dialog showing
// the four steps, and the save ends as it would.
TEST_F(InvoiceCreateGui, GenerationStepsFollowTheSaveWhileTheWindowChangesWidth)
{
    ASSERT_TRUE(onTheXServer());
    start();
    InvoiceCreateController *editor = nullptr;
    ASSERT_NO_FATAL_FAILURE(typeAnInvoiceAndPreviewIt(&editor));
    ASSERT_NE(editor, nullptr);

    const QSize normal = window->size();
    const int narrow = window->minimumWidth();
    QStringList labels;
    for (const QVariant &row : editor->generationRows())
        labels << row.toMap().value(QStringLiteral("label")).toString();
    ASSERT_EQ(labels.size(), 4);
    const auto shownLabels = [&] {
        QStringList shown;
        for (int i = 0; i < labels.size(); ++i)
            shown << (find(QStringLiteral("stepLabel%1").arg(i)) ? text(QStringLiteral("stepLabel%1").arg(i)) : QString());
        return shown;
    };
    QSignalSpy steps(editor, &InvoiceCreateController::generationChanged);
    // Each step answers slowly, so the window changes width many times on each.
    cloud.server().addFault("GET", "/drive/v3/files", fake::Fault{fake::Fault::Kind::DelayHeaders, 200, {}, 300});
    cloud.server().addFault("POST", "/upload/drive", fake::Fault{fake::Fault::Kind::DelayHeaders, 200, {}, 1500});
    click("primaryButton");
    ASSERT_TRUE(shown("stepLabel0", std::chrono::seconds(30)));
    bool wide = false;
    FrameCounter frames(window);
    window->resize(narrow, normal.height());
    ASSERT_TRUE(waitUntil([&] {
        QQuickItem *result = find("resultText");
        if (result && result->isVisible())
            return true;
        if (frames.isEmpty())
            return false;
        // Once a frame: the next step may land while the window changes width.
        frames.clear();
        window->resize(wide ? narrow : normal.width(), normal.height());
        wide = !wide;
        if (QQuickItem *first = find("stepLabel0"); first && first->isVisible())
            EXPECT_EQ(shownLabels(), labels);
        return false;
    }, std::chrono::seconds(60)));
    EXPECT_GE(steps.count(), 3);
    resize(normal.width(), normal.height());
    EXPECT_TRUE(text("resultText").startsWith("Saved to Invoices To Be Processed."));
    click("resultDone");
    ASSERT_TRUE(waitForGone("invoiceCreateScreen"));
    EXPECT_EQ(storedRecords().size(), 1);
}

// A number beyond what a document takes is said at the field holding it, and what is made from
// it shows as not computable ("—") while the save waits: a quantity too long for a double on a
// new invoice.
TEST_F(InvoiceCreateGui, AHugeQuantityIsSaidAtItsFieldAndLeavesNoFigures)
{
    start();
    router().pushRoute(routes::invoiceCreate);
    ASSERT_TRUE(waitUntil([&] { return text("numberInput") == "INV-0007"; }, std::chrono::seconds(30)));
    typeInto("customerNameInput", "Acme");
    typeInto("lineDescription0Input", "Hay bales");
    typeInto("lineUnitPrice0Input", "50");
    ASSERT_TRUE(showsText("totalRowValue", "$55.00"));

    typeOver("lineQuantity0Input", QString(400, u'9'));
    ASSERT_TRUE(showsText("lineQuantity0Error", "The quantity is above 999999999999.99, the most a document takes."));
    expectFiguresNotComputable(QString::fromUtf8("\u2014"),
                               "Line 1: the quantity is above 999999999999.99, the most a document takes.");
    expectNoTaxProposed();
    reveal(find("lineCards"));
    screenshot("invoice_create_huge_quantity");
    expectWholeAtBothWidths("invoice_create_huge_quantity");

    typeOver("lineQuantity0Input", "2");
    EXPECT_TRUE(showsText("lineTax0Input", "10.00"));
    expectFiguresBack("$110.00");
}

// The same for a new quote's tax rate: every line's tax and the totals show "—", the line's
// amount stays.
TEST_F(InvoiceCreateGui, AHugeTaxRateIsSaidAtItsFieldAndLeavesNoTaxOrTotals)
{
    start();
    router().pushRoute(routes::invoiceCreate + QStringLiteral("?kind=quote"));
    ASSERT_TRUE(waitUntil([&] { return text("numberInput") == "Q-0003"; }, std::chrono::seconds(30)));
    EXPECT_EQ(text("screenTitle"), "New Quote");
    typeInto("customerNameInput", "Acme");
    typeInto("lineDescription0Input", "Hay bales");
    typeInto("lineUnitPrice0Input", "50");
    ASSERT_TRUE(showsText("totalRowValue", "$55.00"));

    typeOver("taxRateInput", QString(300, u'9'));
    ASSERT_TRUE(showsText("taxRateError", "The GST rate is above 999999999999.99, the most a document takes."));
    expectFiguresNotComputable("$50.00", "The GST rate is above 999999999999.99, the most a document takes.");
    expectNoTaxProposed();
    reveal(find("taxRateError"));
    screenshot("quote_create_huge_rate");
    expectWholeAtBothWidths("quote_create_huge_rate");

    typeOver("taxRateInput", "10");
    EXPECT_TRUE(showsText("lineTax0Input", "5.00"));
    expectFiguresBack("$55.00");
}

// An edited invoice whose quantity and unit price are each 200 digits long: each field says so,
// and nothing shows "inf". Two numbers each taken whose product is beyond the largest: the line
// says it under its amount.
TEST_F(InvoiceCreateGui, NumbersWhoseProductIsBeyondTheLargestAreSaidAtTheLine)
{
    InvoiceRecord stored;
    stored.id = QStringLiteral("rec-1");
    stored.number = QStringLiteral("INV-0006");
    stored.clientName = QStringLiteral("Acme");
    stored.issueDate = QDateTime(QDate(2025, 1, 10), QTime(0, 0));
    stored.dueDate = QDateTime(QDate(2025, 1, 24), QTime(0, 0));
    stored.lineItems = {{QStringLiteral("Hay bales"), 2, QStringLiteral("Bales"), 50, 10}};
    stored.taxRatePercent = 10;
    stored.subtotal = 100;
    stored.taxAmount = 10;
    stored.total = 110;
    stored.templateId = QStringLiteral("classic");
    stored.createdAt = stored.issueDate;
    InvoiceTrackingService tracking(sheetsService, clock, log);
    test::waitFor(tracking.addRecord(workspace.spreadsheetId, stored));

    start();
    router().pushRoute(routes::invoiceCreate + QStringLiteral("?id=") + stored.id);
    ASSERT_TRUE(waitUntil([&] { return text("lineDescription0Input") == "Hay bales"; }, std::chrono::seconds(30)));
    EXPECT_EQ(text("screenTitle"), "Edit Invoice");
    ASSERT_TRUE(showsText("totalRowValue", "$110.00"));
    // What the editor draws on opening a stored record is another test's; these steps add nothing.
    ASSERT_TRUE(nextFrameDrawn());
    const qsizetype warningsOnOpening = qmlWarnings.size();

    const QString twoHundredDigits = QStringLiteral("1") + QString(199, u'0');
    typeOver("lineQuantity0Input", twoHundredDigits);
    typeOver("lineUnitPrice0Input", twoHundredDigits);
    ASSERT_TRUE(showsText("lineUnitPrice0Error", "The unit price is above 999999999999.99, the most a document takes."));
    EXPECT_EQ(text("lineQuantity0Error"), "The quantity is above 999999999999.99, the most a document takes.");
    expectFiguresNotComputable(QString::fromUtf8("\u2014"),
                               "Line 1: the quantity is above 999999999999.99, the most a document takes.");

    typeOver("lineQuantity0Input", "2000000");
    typeOver("lineUnitPrice0Input", "1000000");
    ASSERT_TRUE(showsText("lineAmountError0", "The amount is above 999999999999.99, the most a document takes."));
    EXPECT_TRUE(waitForGone("lineQuantity0Error"));
    EXPECT_TRUE(waitForGone("lineUnitPrice0Error"));
    expectFiguresNotComputable(QString::fromUtf8("\u2014"),
                               "Line 1: the amount is above 999999999999.99, the most a document takes.");
    reveal(find("lineAmountError0"));
    screenshot("invoice_edit_product_beyond");
    expectWholeAtBothWidths("invoice_edit_product_beyond");

    typeOver("lineQuantity0Input", "2");
    typeOver("lineUnitPrice0Input", "50");
    expectFiguresBack("$110.00", warningsOnOpening);
}

} // namespace
} // namespace pq::test
