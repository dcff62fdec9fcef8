#include "app/features/receipts/entry_form/entry_form_fixture.h"
#include "screen_checks.h"
#include "features/receipts/entry_form_dialogs.h"
#include "features/receipts/entry_form_view.h"
#include "features/receipts/receipt_entry_layout.h"
#include "gui_fixture.h"

#include <QQmlComponent>
#include <QQuickItem>

namespace pq::test {
namespace {

// The entry form in the receipt layout, as a processing screen hosts it, over the real provider
// graph and services against the fake cloud; the save dialogs are the real QML ones.
const char *hostQml = R"(
import QtQuick
import QtQuick.Controls
import Plumquill
Rectangle {
    id: host
    property EntryFormView form
    property int mode: ReceiptEntryDivider.SideBySide
    anchors.fill: parent
    z: 500
    color: AppTheme.surface
    ReceiptEntryLayout {
        objectName: "testLayout"
        anchors.fill: parent
        mode: host.mode
        imagePane: Component {
            Rectangle {
                property int mode
                implicitHeight: 320
                color: "#e4e7ec"
                Label { anchors.centerIn: parent; text: "Receipt image" }
            }
        }
        formPane: Component { EntryForm { controller: host.form } }
    }
}
)";

struct EntryFormGui : EntryFormFixture
{
    std::unique_ptr<ShellWindow> shell;
    std::unique_ptr<EntryFormDialogs> dialogs;
    std::unique_ptr<EntryFormView> view;
    std::unique_ptr<QQuickItem> hostItem;

    void SetUp() override
    {
        EntryFormFixture::SetUp();
        shell = std::make_unique<ShellWindow>();
        shell->state.setSignedOut();
        ASSERT_TRUE(shell->start());
        dialogs = std::make_unique<EntryFormDialogs>(shell->messages(), clock);
    }
    void TearDown() override
    {
        // Off the screen (and out of the next frame) before it is deleted.
        if (hostItem) {
            hostItem->setVisible(false);
            shell->settle(50);
            hostItem.reset();
        }
        view.reset();
        form.reset();
        dialogs.reset();
        if (shell) {
            EXPECT_TRUE(shell->qmlWarnings.isEmpty()) << shell->qmlWarnings.join('\n').toStdString();
        }
        shell.reset();
    }

    void show(EntryFormInputs inputs = {})
    {
        if (!draft.sourceFileId)
            draft.sourceFileId = receiptFile;
        form = std::make_unique<EntryFormController>(*container, draft, *host, *dialogs, std::move(inputs), clock, log);
        form->start();
        view = std::make_unique<EntryFormView>(*container, *form, *dialogs, false);
        QQmlComponent component(&shell->app->engine());
        component.setData(hostQml, QUrl(QStringLiteral("qrc:/test/EntryFormHost.qml")));
        ASSERT_TRUE(component.isReady()) << component.errorString().toStdString();
        QObject *object = component.createWithInitialProperties({{"form", QVariant::fromValue(view.get())}});
        ASSERT_NE(object, nullptr) << component.errorString().toStdString();
        hostItem.reset(qobject_cast<QQuickItem *>(object));
        hostItem->setParentItem(shell->window->contentItem());
        ASSERT_TRUE(shell->waitForVisible("saveReceiptButton"));
        // The reference lists load in the background; the chips follow.
        ASSERT_TRUE(waitUntil([&] { return view->categories().size() == 3; }));
    }

    QQuickItem *find(const QString &name) { return shell->find(name); }
    QList<QQuickItem *> findAll(const QString &name, QQuickItem *under = nullptr)
    {
        QList<QQuickItem *> found;
        collect(under ? under : shell->window->contentItem(), name, found);
        QList<QQuickItem *> shown;
        for (QQuickItem *item : found)
            if (item->isVisible())
                shown << item;
        return shown;
    }
    QQuickItem *findIn(QQuickItem *under, const QString &name) { return findAll(name, under).value(0); }

    // Scrolls the enclosing Flickable so the item is on screen, as a user would.
    void reveal(QQuickItem *item)
    {
        ASSERT_NE(item, nullptr);
        scrollIntoView(item);
        shell->settle(30);
    }
    void click(QQuickItem *item)
    {
        reveal(item);
        shell->click(item);
    }
    // Focuses a field by its name and types into it with real key events.
    void type(QQuickItem *field, const QString &text, bool replace = false)
    {
        ASSERT_NE(field, nullptr);
        reveal(field);
        field->forceActiveFocus();
        if (replace)
            QTest::keyClick(shell->window, Qt::Key_A, Qt::ControlModifier);
        for (const QChar c : text)
            QTest::keyClick(shell->window, c.toLatin1());
        QCoreApplication::processEvents();
    }
    void type(const QString &fieldName, const QString &text, bool replace = false)
    {
        type(find(fieldName + "Input"), text, replace);
    }
    // Opens a drop-down and clicks the entry with that text in its list, waiting for the list
    // to open and to close again.
    void choose(QQuickItem *combo, const QString &text)
    {
        ASSERT_NE(combo, nullptr);
        QObject *popup = combo->property("popup").value<QObject *>();
        ASSERT_NE(popup, nullptr);
        reveal(combo);
        ASSERT_TRUE(waitUntil([&] {
            if (!popup->property("visible").toBool())
                shell->click(combo);
            return popup->property("opened").toBool();
        })) << text.toStdString();
        QQuickItem *entry = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            QList<QQuickItem *> all;
            collectByText(shell->window->contentItem(), text, all);
            for (QQuickItem *item : all)
                if (item->isVisible() && item->inherits("QQuickAbstractButton") && item != combo)
                    entry = item;
            return entry != nullptr;
        })) << text.toStdString();
        shell->click(entry);
        ASSERT_TRUE(waitUntil([&] { return !popup->property("visible").toBool(); })) << text.toStdString();
    }
    static void collectByText(QQuickItem *item, const QString &text, QList<QQuickItem *> &found)
    {
        if (!item)
            return;
        if (item->property("text").toString() == text)
            found << item;
        for (QQuickItem *child : item->childItems())
            collectByText(child, text, found);
    }
    QString stateOf(const QString &stepRow) { return find(stepRow) ? find(stepRow)->property("state").toString() : QString(); }


    // Texts cut by an item that clips them (a block that grows open clips what is wider than
    // the form), which textsOutOfBounds, measuring against the window's sides, does not see.
    QStringList textsCutByAClip() const { return pq::test::textsCutByAClip(shell->window->contentItem()); }

    // The form as it is, then at the narrowest window the app allows (in one scroll under the
    // image, as the processing screen lays it out there), keeps every text whole and inside the
    // window. The item named `at` is scrolled into view for the pictures; without one, the
    // narrow form is pictured top to bottom.
    void expectWholeAtBothWidths(const QString &name, const QString &at = {})
    {
        QQuickWindow *window = shell->window;
        const QSize normal = window->size();
        const QVariant mode = hostItem->property("mode");
        const auto outOfBounds = [&](const char *where) {
            const QStringList found = shell->textsOutOfBounds() + textsCutByAClip();
            EXPECT_TRUE(found.isEmpty()) << where << " " << name.toStdString() << ":\n"
                                         << found.join(QLatin1Char('\n')).toStdString();
        };
        if (!at.isEmpty())
            reveal(find(at));
        ASSERT_TRUE(shell->atRest());
        shell->screenshot(name);
        outOfBounds("at 1100 px");
        ASSERT_GE(window->minimumWidth(), 300);
        hostItem->setProperty("mode", int(ReceiptLayoutMode::fullScroll));
        shell->resize(window->minimumWidth(), 640);
        ASSERT_TRUE(shell->nextFrameDrawn());
        if (!at.isEmpty()) {
            reveal(find(at));
            shell->screenshot(QStringLiteral("narrow_") + name);
        } else {
            QQuickItem *scroll = find("fullScroll");
            ASSERT_NE(scroll, nullptr);
            const double end = std::max(0.0, scroll->property("contentHeight").toDouble() - scroll->height());
            for (int step = 0; step <= 3; ++step) {
                scroll->setProperty("contentY", end * step / 3);
                shell->screenshot(QStringLiteral("narrow_%1_%2").arg(name).arg(step));
            }
        }
        outOfBounds("narrow");
        shell->resize(normal.width(), normal.height());
        hostItem->setProperty("mode", mode);
        ASSERT_TRUE(shell->nextFrameDrawn());
    }
};

TEST_F(EntryFormGui, TypingIntoEachFieldReachesTheDraft)
{
    show(EntryFormInputs{.priceCandidates = {22.0, 2.0}, .dateCandidates = {"04/03/2025"}});
    type("merchantField", "Acme Hardware");
    type("itemsField", "Nails, Glue");
    type("amountField", "22.00");
    type("notesField", "For the shed");
    click(find("dateChip:04/03/2025"));
    click(find("addDeductionButton"));
    ASSERT_TRUE(shell->waitForVisible("deductionAmountInput"));
    type("deductionAmount", "2");
    type("taxField", "1.80", true);
    click(find("categoryChip:Supplies"));

    EXPECT_EQ(draft.merchant.text(), "Acme Hardware");
    EXPECT_EQ(draft.items.text(), "Nails, Glue");
    EXPECT_EQ(draft.amount.text(), "22.00");
    EXPECT_EQ(draft.notes.text(), "For the shed");
    EXPECT_EQ(draft.date.text(), "04/03/2025");
    ASSERT_EQ(form->deductions().size(), 1u);
    EXPECT_EQ(form->deductions()[0]->amount.text(), "2");
    EXPECT_EQ(draft.tax.text(), "1.80");
    EXPECT_TRUE(draft.taxManuallyEdited);
    EXPECT_EQ(draft.category.value(), QStringLiteral("Supplies"));

    // What the form shows follows: chips, the total line and the live summary.
    EXPECT_TRUE(find("amountChip:$22.00")->property("selected").toBool());
    EXPECT_EQ(textOf(find("totalLine")), "Total price: $20.00");
    QStringList summary;
    for (QQuickItem *row : findAll("summaryValue", find("liveSummary")))
        summary << textOf(row);
    EXPECT_EQ(summary, (QStringList{"Acme Hardware", "04/03/2025", "$22.00", "-$2.00", "$20.00", "Nails, Glue", "Supplies"}));
    // Outside text is shown as typed, never as markup.
    type("merchantField", " <b>&amp;</b>");
    EXPECT_EQ(textOf(findAll("summaryValue", find("liveSummary")).value(0)), "Acme Hardware <b>&amp;</b>");
    // The coloured labels (merchant, date, total price) read on the form's light cards.
    ASSERT_TRUE(shell->nextFrameDrawn());
    EXPECT_TRUE(unreadableTexts(shell->window->contentItem()).isEmpty())
        << unreadableTexts(shell->window->contentItem()).join("\n").toStdString();
    expectWholeAtBothWidths("entry_form_expense");
}

// Enter in the merchant field takes the highlighted suggestion (the first, until the arrow
// keys move the highlight).
TEST_F(EntryFormGui, EnterInTheMerchantFieldTakesTheHighlightedSuggestion)
{
    sheets->setCells(workspace.referenceListsSpreadsheetId, "MerchantList", "A2",
                     {{"Harbour Hardware"}, {"Harbour Fuel"}});
    show();
    type("merchantField", "harb");
    ASSERT_TRUE(waitUntil([&] { return view->merchantSuggestions().size() == 2; }));
    ASSERT_TRUE(shell->waitForVisible("merchantSuggestions"));
    expectWholeAtBothWidths("entry_form_merchant_suggestions", "merchantField");
    ASSERT_TRUE(shell->waitForVisible("merchantSuggestions"));
    const QStringList offered = view->merchantSuggestions();
    QTest::keyClick(shell->window, Qt::Key_Down);
    QTest::keyClick(shell->window, Qt::Key_Return);
    EXPECT_TRUE(waitUntil([&] { return draft.merchant.text() == offered.value(1); }))
        << draft.merchant.text().toStdString();

    // Without suggestions Enter keeps what was typed.
    type("merchantField", "Zed's", true);
    QTest::keyClick(shell->window, Qt::Key_Return);
    EXPECT_EQ(draft.merchant.text(), "Zed's");

    // A click on a suggestion takes it: the press keeps the list open until the click lands.
    type("merchantField", "harb", true);
    ASSERT_TRUE(shell->waitForVisible("merchantSuggestion:Harbour Fuel"));
    click(find("merchantSuggestion:Harbour Fuel"));
    EXPECT_TRUE(waitUntil([&] { return draft.merchant.text() == "Harbour Fuel"; })) << draft.merchant.text().toStdString();
}

TEST_F(EntryFormGui, MultiCategoryExpenseWithTwoSplitsIsSaved)
{
    show(EntryFormInputs{.priceCandidates = {12.5, 7.5}});
    type("merchantField", "Acme Hardware");
    type("dateField", "04/03/2025");
    type("itemsField", "Nails, Petrol");
    click(findIn(find("multiCategoryToggle"), "secondOption"));
    ASSERT_TRUE(waitUntil([&] { return findAll("splitRow").size() == 2; }));
    EXPECT_FALSE(find("section:amount")->isVisible());
    EXPECT_FALSE(find("section:category")->isVisible());

    const QList<QQuickItem *> splits = findAll("splitRow");
    choose(findIn(splits[0], "lineCategory"), "Food");
    choose(findIn(splits[0], "priceChoice"), "$12.50");
    choose(findIn(splits[1], "lineCategory"), "Fuel");
    choose(findIn(splits[1], "priceChoice"), "Custom...");
    ASSERT_TRUE(waitUntil([&] { return findIn(findAll("splitRow")[1], "customPriceInput") != nullptr; }));
    type(findIn(findAll("splitRow")[1], "customPriceInput"), "7.5");
    EXPECT_EQ(textOf(find("splitTotal")), "Split total: $20.00");
    EXPECT_EQ(draft.tax.text(), "1.82"); // 10 % inclusive of 20.00
    expectWholeAtBothWidths("entry_form_multi_category", "splitTotal");

    click(find("saveReceiptButton"));
    ASSERT_TRUE(shell->waitForVisible("continueButton"));
    expectWholeAtBothWidths("entry_form_saved", "saveConfirmationDialog");
    EXPECT_FALSE(dialogs->progressOpen());
    shell->click(find("continueButton"));
    ASSERT_TRUE(waitUntil([&] { return calls.contains("onFinish"); }));
    EXPECT_TRUE(shell->waitForGone("saveConfirmationDialog"));

    const QList<ReceiptEntry> rows = rowsOf(QStringLiteral("FY2024-25"));
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].merchant, "Acme Hardware");
    EXPECT_EQ(rows[0].categorySplits, (QList<CategorySplit>{{"Food", 12.5}, {"Fuel", 7.5}}));
    EXPECT_EQ(rows[0].amount, 20.0);
    EXPECT_TRUE(drive->file(receiptFile)->parents.contains(processedFolder));
    // The form is empty again for the next receipt.
    EXPECT_EQ(textOf(find("merchantFieldInput")), "");
}

TEST_F(EntryFormGui, MissingFieldsDialogScrollsToTheFirstMissingSection)
{
    show();
    type("merchantField", "Acme Hardware");
    type("dateField", "04/03/2025");
    type("itemsField", "Nails");
    QQuickItem *scroll = find("formScroll");
    click(find("saveReceiptButton"));
    ASSERT_TRUE(shell->waitForVisible("missingFieldsDialog"));
    EXPECT_EQ(textOf(find("missingFieldsLine")), "Missing: Total price, Category.");
    // The dialog draws its own surface under its text, at a dialog's width, wherever it is hosted.
    QQuickItem *dialogContent = find("missingFieldsDialog");
    EXPECT_GE(dialogContent->width(), 300);
    const auto surfaceBesideText = [&] {
        const QImage shot = shell->screenshot("entry_form_missing_fields_dialog");
        const QPoint at = dialogContent->mapToScene(QPointF(-12, dialogContent->height() / 2)).toPoint() * shot.devicePixelRatio();
        return QColor(shot.pixel(at)) == QColor(0x10, 0x2A, 0x43); // the dialog colour, once faded in
    };
    EXPECT_TRUE(waitUntil(surfaceBesideText));
    expectWholeAtBothWidths("entry_form_missing_fields_dialog", "missingFieldsDialog");
    scroll->setProperty("contentY", 0);
    shell->click(find("missingFieldsOkButton"));
    EXPECT_TRUE(shell->waitForGone("missingFieldsDialog"));

    // The amount section's top comes to 8 % of the visible height, and its message shows.
    QQuickItem *section = find("section:amount");
    auto *content = scroll->property("contentItem").value<QQuickItem *>();
    const auto sectionTopOnScreen = [&] {
        return section->mapToItem(content, QPointF(0, 0)).y() - scroll->property("contentY").toDouble();
    };
    EXPECT_TRUE(waitUntil([&] { return std::abs(sectionTopOnScreen() - scroll->height() * 0.08) < 1; }))
        << sectionTopOnScreen();
    EXPECT_GT(scroll->property("contentY").toDouble(), 100);
    EXPECT_EQ(textOf(findIn(section, "fieldError")), "Required");
    EXPECT_TRUE(find("categoryError")->isVisible());
    EXPECT_EQ(textOf(find("categoryError")), "Please select a category.");

    // A category picked then takes its message away; the amount keeps its own.
    click(find("categoryChip:Supplies"));
    EXPECT_TRUE(waitUntil([&] { return !find("categoryError")->isVisible(); }));
    EXPECT_EQ(textOf(findIn(section, "fieldError")), "Required");
    EXPECT_TRUE(calls.isEmpty()); // nothing was saved
}

TEST_F(EntryFormGui, ProgressFollowsTheSaveStepsAndClosesOnlyItself)
{
    show();
    type("merchantField", "Acme Hardware");
    type("dateField", "04/03/2025");
    type("itemsField", "Nails");
    type("amountField", "22");
    click(find("categoryChip:Supplies"));
    // Hold every request once the lists are being updated, to look at that step.
    form->saveStep().addListener([this](const std::optional<SaveStep> &step) {
        if (step == SaveStep::updatingLists)
            cloud.server().addFault({}, QString(), fake::Fault{.kind = fake::Fault::Kind::StallAfterHeaders}, -1);
    });
    click(find("saveReceiptButton"));
    ASSERT_TRUE(shell->waitForVisible("saveProgressDialog"));
    ASSERT_TRUE(waitUntil([&] { return stateOf("saveStep:2") == "inProgress"; }));
    EXPECT_EQ(stateOf("saveStep:0"), "done");
    EXPECT_EQ(stateOf("saveStep:1"), "done");
    EXPECT_EQ(stateOf("saveStep:3"), "pending");
    EXPECT_TRUE(find("stepSpinner")->isVisible());
    EXPECT_FALSE(find("saveReceiptButton")->isEnabled());
    expectWholeAtBothWidths("entry_form_progress_updating_lists", "saveProgressDialog");

    // A message opened above the progress dialog stays when the progress dialog closes.
    auto message = shell->messages().showAppMessageDialog("Update available", "A new version is ready.");
    ASSERT_TRUE(shell->waitForVisible("messageDialog"));
    dialogs->hideSaveProgress();
    EXPECT_TRUE(shell->waitForGone("saveProgressDialog"));
    shell->settle(200);
    EXPECT_TRUE(find("messageDialog")->isVisible());
    cloud.server().clearFaults();
}

// The saved receipt cannot be filed: the warning keeps its texts whole at either width.
TEST_F(EntryFormGui, MoveFailedWarningFitsTheWindow)
{
    show();
    type("merchantField", "Acme Hardware");
    type("dateField", "04/03/2025");
    type("itemsField", "Nails");
    type("amountField", "22");
    click(find("categoryChip:Supplies"));
    host->saveOutcomes.push_back(FileMoveOutcome::failed(
        receiptFile, QStringLiteral("receipt.jpg"),
        errorOf(StateError(UserWords(u"The user's Drive storage quota has been exceeded.")))));
    click(find("saveReceiptButton"));
    ASSERT_TRUE(shell->waitForVisible("moveFailedDialog"));
    ASSERT_TRUE(shell->waitForVisible("moveErrorBanner"));
    expectWholeAtBothWidths("entry_form_move_failed", "moveFailedDialog");
    shell->click(find("cancelMoveButton"));
    EXPECT_TRUE(shell->waitForGone("moveFailedDialog"));
}

// Each row of the split and quantity editors shows its own message once a save found its
// section invalid, under the field it is about, and the message follows what is then fixed.
TEST_F(EntryFormGui, RowEditorsShowTheirOwnMessagesAfterASave)
{
    show(EntryFormInputs{.priceCandidates = {12.5}});
    type("merchantField", "Acme Hardware");
    type("dateField", "04/03/2025");
    type("itemsField", "Nails, Petrol");
    click(findIn(find("multiCategoryToggle"), "secondOption"));
    ASSERT_TRUE(waitUntil([&] { return findAll("splitRow").size() == 2; }));
    EXPECT_EQ(textOf(findIn(findAll("splitRow")[0], "priceChoiceLabel")), "Price");
    choose(findIn(findAll("splitRow")[0], "lineCategory"), "Food");
    choose(findIn(findAll("splitRow")[0], "priceChoice"), "Custom...");
    ASSERT_TRUE(waitUntil([&] { return findIn(findAll("splitRow")[0], "customPriceInput") != nullptr; }));
    type(findIn(findAll("splitRow")[0], "customPriceInput"), "0");
    click(findIn(find("trackQuantityToggle"), "secondOption"));
    ASSERT_TRUE(waitUntil([&] { return !findAll("quantityRow").isEmpty(); }));
    type(findIn(findAll("quantityRow")[0], "quantity-0Input"), "6");
    choose(findIn(findAll("quantityRow")[0], "unitChoice"), "Custom...");
    ASSERT_TRUE(waitUntil([&] { return findIn(findAll("quantityRow")[0], "customUnitInput") != nullptr; }));
    // Nothing is judged before a save asks.
    EXPECT_TRUE(findAll("lineCategoryError").isEmpty());
    EXPECT_TRUE(findAll("priceChoiceError").isEmpty());
    EXPECT_TRUE(findAll("fieldError").isEmpty());

    click(find("saveReceiptButton"));
    ASSERT_TRUE(shell->waitForVisible("missingFieldsDialog"));
    shell->click(find("missingFieldsOkButton"));
    EXPECT_TRUE(shell->waitForGone("missingFieldsDialog"));
    QList<QQuickItem *> splits = findAll("splitRow");
    ASSERT_EQ(splits.size(), 2);
    EXPECT_EQ(findIn(splits[0], "lineCategoryError"), nullptr);
    EXPECT_EQ(textOf(findIn(findIn(splits[0], "customPrice"), "fieldError")), "Must be more than zero");
    EXPECT_EQ(textOf(findIn(splits[1], "lineCategoryError")), "Required");
    EXPECT_EQ(textOf(findIn(splits[1], "priceChoiceError")), "Required");
    QQuickItem *quantityRow = findAll("quantityRow").value(0);
    EXPECT_EQ(textOf(findIn(findIn(quantityRow, "customUnit"), "fieldError")), "Required");
    expectWholeAtBothWidths("entry_form_row_messages", "quantityRow");

    // Fixed, each row's message goes; what is still wrong keeps its own.
    type(findIn(findAll("splitRow")[0], "customPriceInput"), "5", true);
    choose(findIn(findAll("splitRow")[1], "lineCategory"), "Fuel");
    type(findIn(findAll("quantityRow")[0], "customUnitInput"), "Bales");
    splits = findAll("splitRow");
    EXPECT_TRUE(waitUntil([&] { return findIn(findIn(splits[0], "customPrice"), "fieldError") == nullptr; }));
    EXPECT_EQ(findIn(splits[1], "lineCategoryError"), nullptr);
    EXPECT_EQ(textOf(findIn(splits[1], "priceChoiceError")), "Required");
    EXPECT_EQ(findIn(findIn(findAll("quantityRow")[0], "customUnit"), "fieldError"), nullptr);
    EXPECT_TRUE(calls.isEmpty()); // nothing was saved
}

// A deduction's message sits under the deduction it is about.
TEST_F(EntryFormGui, DeductionMessagesSitUnderTheirOwnFields)
{
    show();
    type("merchantField", "Acme Hardware");
    type("dateField", "04/03/2025");
    type("itemsField", "Nails");
    type("amountField", "22");
    click(find("categoryChip:Supplies"));
    click(find("addDeductionButton"));
    click(find("addDeductionButton"));
    ASSERT_TRUE(waitUntil([&] { return findAll("deductionRow").size() == 2; }));
    type(findIn(findAll("deductionRow")[0], "deductionAmountInput"), "2");
    click(find("saveReceiptButton"));
    ASSERT_TRUE(shell->waitForVisible("missingFieldsDialog"));
    shell->click(find("missingFieldsOkButton"));
    EXPECT_TRUE(shell->waitForGone("missingFieldsDialog"));
    const QList<QQuickItem *> rows = findAll("deductionRow");
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(findIn(rows[0], "fieldError"), nullptr);
    EXPECT_EQ(textOf(findIn(rows[1], "fieldError")), "Required");
    expectWholeAtBothWidths("entry_form_deduction_message", "deductionRow");
    EXPECT_TRUE(calls.isEmpty()); // nothing was saved
}

// The tax and price lines are made anew on every keystroke of a price or a tax. The window
// changing width in the same pass (the form rearranging while its lines are replaced) leaves
// the form working and showing the lines of what was typed, for an expense and for an income's
// expenses.
struct TaxLinesCase
{
    const char *name;
    bool income;
    const char *field;
    const char *lineName;
    QStringList (EntryFormView::*lines)() const;
};

struct EntryFormWidthGui : EntryFormGui, testing::WithParamInterface<TaxLinesCase>
{
};

TEST_P(EntryFormWidthGui, TaxPriceLinesFollowTypingWhileTheWindowChangesWidth)
{
    ASSERT_TRUE(onTheXServer());
    const TaxLinesCase &c = GetParam();
    const QString field = QString::fromLatin1(c.field);
    show();
    QQuickWindow *window = shell->window;
    const QSize normal = window->size();
    const int narrow = window->minimumWidth();
    if (c.income) {
        click(findIn(find("receiptTypeToggle"), "secondOption"));
        ASSERT_TRUE(waitUntil([&] { return view->isIncome(); }));
        // The income cards are laid out in the next frame: only then can they be scrolled to.
        ASSERT_TRUE(shell->waitForVisible("hasExpensesToggle"));
        ASSERT_TRUE(shell->nextFrameDrawn());
        click(findIn(find("hasExpensesToggle"), "secondOption"));
        ASSERT_TRUE(waitUntil([&] { return view->includesExpenses(); }));
        ASSERT_TRUE(shell->waitForVisible(field + "Input"));
        ASSERT_TRUE(shell->nextFrameDrawn());
    }
    const auto shownLines = [&] {
        QStringList shown;
        for (QQuickItem *line : findAll(QString::fromLatin1(c.lineName)))
            shown << textOf(line);
        return shown;
    };
    reveal(find(field + "Input"));
    find(field + "Input")->forceActiveFocus();
    const QString typed = QStringLiteral("1234.5");
    for (int round = 0; round < 3; ++round) {
        for (qsizetype i = 0; i < typed.size(); ++i) {
            // Not waited for: the key lands while the window changes width.
            window->resize((i + round) % 2 ? normal.width() : narrow, normal.height());
            QTest::keyClick(window, typed[i].toLatin1());
            ASSERT_TRUE(shell->nextFrameDrawn());
            EXPECT_EQ(shownLines(), ((*view).*c.lines)());
        }
        for (qsizetype i = 0; i < typed.size(); ++i) {
            window->resize((i + round) % 2 ? narrow : normal.width(), normal.height());
            QTest::keyClick(window, Qt::Key_Backspace);
            ASSERT_TRUE(shell->nextFrameDrawn());
            EXPECT_EQ(shownLines(), ((*view).*c.lines)());
        }
    }
    for (const QChar c : QStringLiteral("12.5"))
        QTest::keyClick(window, c.toLatin1());
    shell->resize(narrow, normal.height());
    ASSERT_TRUE(shell->nextFrameDrawn());
    EXPECT_EQ(shownLines(), ((*view).*c.lines)());
    EXPECT_EQ(shownLines().size(), 3);
    // The lines sit in their card, inside the narrow window.
    for (QQuickItem *line : findAll(QString::fromLatin1(c.lineName)))
        EXPECT_LE(sceneRect(line).right(), window->width() + 1) << textOf(line).toStdString();
    reveal(findAll(QString::fromLatin1(c.lineName)).value(0));
    shell->screenshot(QStringLiteral("narrow_entry_form_%1").arg(QString::fromLatin1(c.name)));
    shell->resize(normal.width(), normal.height());
}

INSTANTIATE_TEST_SUITE_P(Sections, EntryFormWidthGui,
                         testing::Values(TaxLinesCase{"expense", false, "amountField", "taxPriceLine", &EntryFormView::taxPriceLines},
                                         TaxLinesCase{"income_expenses", true, "expenseTaxField", "expenseTaxPriceLine",
                                                      &EntryFormView::expenseTaxPriceLines}),
                         [](const testing::TestParamInfo<TaxLinesCase> &info) { return std::string(info.param.name); });

TEST_F(EntryFormGui, LayoutSwitchesModeKeepingTheFormAndTheDivider)
{
    show();
    type("merchantField", "Acme");
    auto *layout = find("testLayout");
    auto *divider = layout->property("divider").value<ReceiptEntryDivider *>();
    ASSERT_NE(divider, nullptr);
    divider->dragBy(-layout->width()); // far left: the widest image pane
    EXPECT_DOUBLE_EQ(divider->fraction(), 0.8);
    shell->settle(30);
    EXPECT_NEAR(find("sideImagePane")->width(), 0.8 * layout->width() - 8, 0.5);

    hostItem->setProperty("mode", int(ReceiptLayoutMode::fullScroll));
    ASSERT_TRUE(shell->waitForVisible("fullScroll"));
    EXPECT_EQ(textOf(find("merchantFieldInput")), "Acme");
    EXPECT_TRUE(find("fullImagePane")->isVisible());
    hostItem->setProperty("mode", int(ReceiptLayoutMode::sideBySide));
    ASSERT_TRUE(shell->waitForVisible("sideImagePane"));
    EXPECT_DOUBLE_EQ(divider->fraction(), 0.8);
    EXPECT_NEAR(find("sideImagePane")->width(), 0.8 * layout->width() - 8, 0.5);
}

} // namespace
} // namespace pq::test
