/*
 * Runs the entry form's save against a fake cloud server and checks what ends up in the sheets and
 * in Drive. A test fills the shared draft, opens the form, scripts server faults or the answers of
 * the presenter and host, and saves. It then compares the calls list, which records dialogs and
 * host callbacks in order, with the rows of the year tab, the reference lists and the file's
 * folder. A successful save settles duplicates, appends rows, counts units, lets the host file the
 * receipt, reports it saved and finishes. Since calls grows across saves, tests that save
 * repeatedly clear it or expect the whole history.
 */
#include "ui/error_detail.h"
#include "entry_form_fixture.h"

#include "base/run_detached.h"
#include "services/reference_lists/merchant_defaults_service.h"

#include <QRegularExpression>
#include <QSet>
#include <QUuid>

#include <iostream>

namespace pq::test {

using EntryFormSave = EntryFormFixture;

namespace {

const QString yearTab = QStringLiteral("FY2024-25"); // 4 March 2025 with a July start

// Builds a row as an earlier save might have left it, dated 4 March 2025 so that it belongs to
// yearTab. Whether it meets a draft as a duplicate is steered by the merchant and amount passed
// in.
ReceiptEntry stored(QString merchant, double amount, std::optional<QString> processedFile = std::nullopt)
{
    ReceiptEntry e;
    // A fresh id for each row lets a test tell apart rows that agree in merchant, date and amount.
    e.rowId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    e.date = QDateTime(QDate(2025, 3, 4), QTime(0, 0));
    e.merchant = std::move(merchant);
    e.amount = amount;
    e.category = QStringLiteral("Supplies");
    e.items = {QStringLiteral("Nails")};
    // Both file ids get the same value, so a row built with a file points at one Drive file
    // throughout; without the argument both stay empty and the row has no receipt.
    e.processedFileId = processedFile;
    e.sourceFileId = processedFile;
    e.createdAt = QDateTime(QDate(2025, 3, 4), QTime(10, 0));
    return e;
}

// Turns each row into one short string, such as "Farm Client 500.00", so that a single comparison
// checks the count, the order and the amounts to the cent.
QStringList merchantsOf(const QList<ReceiptEntry> &rows)
{
    QStringList out;
    for (const ReceiptEntry &row : rows)
        out << row.merchant + QLatin1Char(' ') + formatMoney(row.amount);
    return out;
}

// Reads sent again within the journal: the same path, query and body as an earlier GET. A
// read of a spreadsheet after a write to it reads what the write changed: it is a new read.
QStringList repeatedReads(const QList<fake::FakeRequest> &requests)
{
    QSet<QString> seen;
    QStringList repeated;
    for (const fake::FakeRequest &r : requests) {
        if (r.method != "GET") {
            // The match stops at the first slash or colon after the id, so both
            // ".../abc/values/..." and ".../abc:batchUpdate" give "/v4/spreadsheets/abc". Reads
            // whose key starts with that are forgotten. A write to any other path, such as a Drive
            // one, forgets nothing.
            static const QRegularExpression spreadsheet(QStringLiteral("^/v4/spreadsheets/[^/:]+"));
            const QRegularExpressionMatch written = spreadsheet.match(r.path);
            if (written.hasMatch())
                seen.removeIf([&written](const QString &key) { return key.startsWith(written.captured(0)); });
            continue;
        }
        // The key begins with the path because the removal above compares prefixes. Query and body
        // are part of it, so two reads of one path with different ranges in the query are not a
        // repeat.
        const QString key = r.path + u'?' + r.query.toString(QUrl::FullyDecoded) + u' ' + QString::fromUtf8(r.body);
        // A key is listed once for each time it comes again, so three equal reads give two
        // entries.
        if (seen.contains(key))
            repeated << key;
        seen.insert(key);
    }
    return repeated;
}

} // namespace

TEST_F(EntryFormSave, ASaveAsksNoReadTwice)
{
    // The first save makes the year tab; the second writes into it with a merchant now known.
    for (const bool makesTheTab : {true, false}) {
        // Names the pass in failure messages, as both passes run through the same checks.
        SCOPED_TRACE(makesTheTab ? "making the year tab" : "into the year tab");
        fillPlainExpense();
        if (!makesTheTab) { // not a duplicate of the first
            // Dates are typed day first: this is 11 March 2025, still in FY2024-25, so the second
            // row lands in the tab that the first pass made.
            draft.date.setText(QStringLiteral("11/03/2025"));
            draft.amount.setText(QStringLiteral("31.50"));
        }
        open();
        settleStartLookups();
        // Reads made while the form opens are dropped here, after they have settled; otherwise a
        // lookup still under way could be counted as one of the save's.
        cloud.server().clearJournal();
        save();
        // Taken before the rows are checked, so that only what the save sent is compared.
        const QList<fake::FakeRequest> sent = journal();
        // The tab keeps the first pass's row, so the second pass must find two. This also shows
        // that the save went through, without which an empty list of repeats would prove little.
        ASSERT_EQ(rowsOf(yearTab).size(), makesTheTab ? 1 : 2);
        EXPECT_EQ(repeatedReads(sent), QStringList{});
        // The first save filed its receipt and cleared the draft's file id, so the second pass
        // needs a new file in the inbox. The last pass adds one too, which goes unused.
        receiptFile = drive->addFile(QStringLiteral("second.jpg"), inboxFolder, QStringLiteral("image/jpeg"), "jpeg");
        draft.sourceFileId = receiptFile;
    }
}

TEST_F(EntryFormSave, PlainExpenseIsWrittenFiledAndLearned)
{
    fillPlainExpense();
    draft.trackQuantity.set(true);
    draft.quantityRows()[0]->quantity.setText("2");
    draft.quantityRows()[0]->unit.setText("kg");
    open();
    settleStartLookups();
    cloud.server().clearJournal();
    save();
    // Counted before the checks below, so that the printed figure covers the save alone.
    const qsizetype requests = journal().size();

    EXPECT_EQ(calls, (QStringList{"onSaveMove", "Saved", "onFinish"}));
    const QList<ReceiptEntry> rows = rowsOf(yearTab);
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].merchant, "Acme Hardware");
    EXPECT_EQ(rows[0].amount, 22.0);
    EXPECT_EQ(rows[0].category, "Supplies");
    EXPECT_EQ(rows[0].items, (QStringList{"Nails", "Glue"}));
    EXPECT_EQ(rows[0].quantity, "2 kg");
    EXPECT_EQ(rows[0].taxAmount, 2.0);
    EXPECT_EQ(rows[0].processedFileId, receiptFile);
    EXPECT_EQ(unitCount("kg"), "1");
    EXPECT_TRUE(drive->file(receiptFile)->parents.contains(processedFolder));
    // The merchant's items come back in alphabetical order, Glue before Nails, although the draft
    // names Nails first.
    EXPECT_TRUE(sheets->displayedRows(workspace.referenceListsSpreadsheetId, "MerchantList")
                    .contains(QStringList{"Acme Hardware", "Glue", "Nails"}));
    // Three rows are the heading and one for each of the two items, Nails and Glue.
    EXPECT_EQ(sheets->displayedRows(workspace.referenceListsSpreadsheetId, "Item Category Defaults").size(), 3);

    // The form and the draft are ready for the next receipt.
    EXPECT_EQ(draft.merchant.text(), "");
    EXPECT_EQ(draft.sourceFileId, std::nullopt);
    EXPECT_FALSE(form->saving());
    // The step still reads movingFile when the save is over, so saving() is what tells whether a
    // save is running, not the step.
    EXPECT_EQ(form->saveStep().value(), SaveStep::movingFile);
    std::cout << "[ figures  ] requests of one plain save (host's move included): " << requests << std::endl;
}

TEST_F(EntryFormSave, MultiCategoryExpenseStoresItsSplitsAndTheTaxShown)
{
    fillPlainExpense();
    EntryFormController &f = open();
    f.setMultiCategoryMode(true);
    ASSERT_EQ(f.categorySplits().size(), 2u);
    f.categorySplits()[0]->category = "Supplies";
    // The typed custom price counts for a line when its selection is this marker, so the two are
    // set together.
    f.categorySplits()[0]->prices[0]->selected = customPriceMarker;
    f.categorySplits()[0]->prices[0]->custom.setText("30");
    f.categorySplits()[1]->category = "Fuel";
    f.categorySplits()[1]->prices[0]->selected = customPriceMarker;
    f.categorySplits()[1]->prices[0]->custom.setText("25");
    // The fields were set from code, so the form is told of the change before its tax is read. The
    // lines add up to 30 + 25 = 55, and the tax shown is one eleventh of that, 5.00.
    f.splitChanged();
    EXPECT_EQ(draft.tax.text(), "5.00");
    save();

    EXPECT_EQ(calls, (QStringList{"onSaveMove", "Saved", "onFinish"}));
    const QList<ReceiptEntry> rows = rowsOf(yearTab);
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].amount, 55.0);
    EXPECT_EQ(rows[0].categorySplits, (QList<CategorySplit>{{"Supplies", 30}, {"Fuel", 25}}));
    EXPECT_EQ(rows[0].taxAmount, 5.0);
    // A split receipt teaches no merchant or item defaults.
    EXPECT_EQ(sheets->displayedRows(workspace.referenceListsSpreadsheetId, "Item Category Defaults").size(), 1);
}

// A third decimal typed into a figure: the row holds the amount rounded to cents (half away
// from zero), the check after the write finds it as written, and the save is told saved.
TEST_F(EntryFormSave, AThirdDecimalIsSavedAsTheCentsTheRowHolds)
{
    // One receipt with a third decimal somewhere and the figures its row must hold. Either amount
    // or splitLines is filled: an empty splitLines selects the plain path in the loop below.
    struct Case
    {
        const char *name;
        QString date;
        QString amount;        // the plain amount; empty for split lines
        QString deduction;     // one deduction line, when not empty
        QStringList splitLines; // Supplies, then Fuel
        double storedAmount;
        QList<CategorySplit> storedSplits;
        QList<DeductionLine> storedDeductions;
    };
    // Each line is rounded before adding up. The split case shows it: 10.125 + 2.675 is 12.80
    // unrounded, but the row must hold 10.13 + 2.68 = 12.81. The value 2.675 has no exact binary
    // form and lies just below the half, so rounding the raw double would give 2.67 instead of
    // 2.68.
    const QList<Case> cases{
        {"amount 10.125", "05/03/2025", "10.125", {}, {}, 10.13, {}, {}},
        {"amount 2.675", "06/03/2025", "2.675", {}, {}, 2.68, {}, {}},
        {"amount less a deduction", "07/03/2025", "12.805", "2.675", {}, 10.13, {}, {{QString(), 2.68}}},
        {"split lines", "08/03/2025", {}, {}, {"10.125", "2.675"}, 12.81, {{"Supplies", 10.13}, {"Fuel", 2.68}}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        calls.clear();
        // The pointer difference is the case's index, 0 to 3, which works because c refers to the
        // element inside the list; a copy would break it. The merchants "Shop 0" to "Shop 3" keep
        // the cases from being duplicates of each other and let each find its own row below.
        const QString merchant = QStringLiteral("Shop ") + QString::number(&c - cases.data());
        fillPlainExpense(merchant);
        draft.date.setText(c.date);
        draft.sourceFileId = drive->addFile(merchant + ".jpg", inboxFolder, QStringLiteral("image/jpeg"), "jpeg");
        EntryFormController &f = open();
        if (c.splitLines.isEmpty()) {
            draft.amount.setText(c.amount);
            // With the deduction the row must hold 12.81 - 2.68 = 10.13.
            if (!c.deduction.isEmpty())
                f.addDeduction()->amount.setText(c.deduction);
        } else {
            f.setMultiCategoryMode(true);
            ASSERT_EQ(f.categorySplits().size(), 2u);
            const QStringList categories{"Supplies", "Fuel"};
            for (int i = 0; i < 2; ++i) {
                f.categorySplits()[i]->category = categories.at(i);
                f.categorySplits()[i]->prices[0]->selected = customPriceMarker;
                f.categorySplits()[i]->prices[0]->custom.setText(c.splitLines.at(i));
            }
            f.splitChanged();
        }
        save();

        EXPECT_EQ(calls, (QStringList{"onSaveMove", "Saved", "onFinish"}));
        // The rows of earlier cases are still in the tab, so this case's row is picked out by its
        // merchant.
        QList<ReceiptEntry> mine;
        for (const ReceiptEntry &row : rowsOf(yearTab))
            if (row.merchant == merchant)
                mine << row;
        ASSERT_EQ(mine.size(), 1) << "one row";
        EXPECT_EQ(formatMoney(mine[0].amount), formatMoney(c.storedAmount));
        // Compares the stored number itself, since the formatted text above would look the same
        // for an amount that still carried a third decimal.
        EXPECT_EQ(mine[0].amount, c.storedAmount);
        EXPECT_EQ(mine[0].categorySplits, c.storedSplits);
        EXPECT_EQ(mine[0].deductions, c.storedDeductions);
    }
}

TEST_F(EntryFormSave, IncomeWithExpensesWritesTwoRowsOfOneGroup)
{
    draft.type.set(ReceiptType::income);
    draft.merchant.setText("Farm Client");
    draft.date.setText("04/03/2025");
    draft.items.setText("Hay");
    draft.amount.setText("500");
    draft.quantityRows()[0]->quantity.setText("18");
    draft.quantityRows()[0]->unit.setText("bales");
    EntryFormController &f = open();
    f.setHasExpenses(true);
    f.expenseItems().setText("Diesel");
    f.expenseLines()[0]->category = "Fuel";
    f.expenseLines()[0]->prices[0]->selected = customPriceMarker;
    f.expenseLines()[0]->prices[0]->custom.setText("33");
    // Tells the form that its expense line changed. The tax expected next is one eleventh of the
    // 33 entered: 3.00.
    f.expenseLineChanged();
    EXPECT_EQ(f.expenseTax().text(), "3.00");
    save();

    EXPECT_EQ(calls, (QStringList{"onSaveMove", "Saved", "onFinish"}));
    const QList<ReceiptEntry> rows = rowsOf(yearTab);
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].type, ReceiptType::income);
    EXPECT_EQ(rows[0].quantity, "18 bales");
    EXPECT_EQ(rows[1].type, ReceiptType::expense);
    // The linked expense keeps its category as a split even when it has a single line.
    EXPECT_EQ(rows[1].categorySplits, (QList<CategorySplit>{{"Fuel", 33}}));
    EXPECT_EQ(rows[1].taxAmount, 3.0);
    // Checked first because two empty group ids would also compare equal on the next line.
    ASSERT_TRUE(rows[0].linkedReceiptGroupId.has_value());
    EXPECT_EQ(rows[0].linkedReceiptGroupId, rows[1].linkedReceiptGroupId);
    EXPECT_EQ(unitCount("bales"), "1");
}

TEST_F(EntryFormSave, DeleteExistingHappensOnlyAfterTheNewRowIsWritten)
{
    const QString filed = drive->addFile("old.jpg", processedFolder, "image/jpeg", "old");
    const ReceiptEntry old = stored("Acme Hardware", 22, filed);
    store(old);
    // The stored row has the draft's merchant, date and amount, so the save asks once and takes
    // this answer.
    presenter->duplicateAnswers = {DuplicateResolution::deleteExistingAndSave};
    fillPlainExpense();
    open();
    cloud.server().clearJournal();
    save();

    EXPECT_EQ(calls, (QStringList{"duplicate of Acme Hardware", "onSaveMove", "Saved", "onFinish"}));
    // The positions are indexes into the journal, which was cleared just before the save, so
    // comparing them gives the order in which the requests arrived.
    const QList<int> appends = positionsOf(yearTab + "'!A1:append");
    const QList<int> deletes = positionsOf(":batchUpdate", "deleteDimension");
    ASSERT_EQ(appends.size(), 1);
    ASSERT_EQ(deletes.size(), 1);
    // Were the delete sent first, a failed append would leave neither the old row nor the new one.
    EXPECT_LT(appends[0], deletes[0]);
    const QList<ReceiptEntry> rows = rowsOf(yearTab);
    ASSERT_EQ(rows.size(), 1);
    // One row remains in either case, so the id is what shows that the new row replaced the old
    // one.
    EXPECT_NE(rows[0].rowId, old.rowId);
    EXPECT_EQ(drive->file(filed)->parents, QStringList{rubbishFolder});
}

TEST_F(EntryFormSave, StoredRowsAreDeletedOnlyOnceEveryDuplicateIsAnswered)
{
    // The income's first match with its own linked row and filed receipt, a second match of
    // the income that is never shown, and a match of the new linked expense.
    const QString filed = drive->addFile("old.jpg", processedFolder, "image/jpeg", "old");
    ReceiptEntry first = stored("Farm Client", 500, filed);
    first.linkedReceiptGroupId = "old-group";
    // Its amount, 7, matches neither the income of 500 nor the expense of 33, so it can be removed
    // only through the group it shares with the first match.
    ReceiptEntry firstLinked = stored("Farm Client", 7);
    firstLinked.linkedReceiptGroupId = "old-group";
    const ReceiptEntry second = stored("Farm Client", 500);
    const ReceiptEntry expenseMatch = stored("Farm Client", 33);
    for (const ReceiptEntry &e : {first, firstLinked, second, expenseMatch})
        store(e);
    // Reads the tab anew at each call. The ids come in row order, so the comparison with before
    // also notices rows that moved.
    const auto rowIds = [&] {
        QStringList ids;
        for (const ReceiptEntry &row : rowsOf(yearTab))
            ids << row.rowId;
        return ids;
    };
    const QStringList before = rowIds();

    draft.type.set(ReceiptType::income);
    draft.merchant.setText("Farm Client");
    draft.date.setText("04/03/2025");
    draft.items.setText("Hay");
    draft.amount.setText("500");
    draft.quantityRows()[0]->quantity.setText("18");
    draft.quantityRows()[0]->unit.setText("bales");
    EntryFormController &f = open();
    f.setHasExpenses(true);
    f.expenseItems().setText("Diesel");
    f.expenseLines()[0]->category = "Fuel";
    f.expenseLines()[0]->prices[0]->selected = customPriceMarker;
    f.expenseLines()[0]->prices[0]->custom.setText("33");

    // "Delete Existing & Save New", then "Skip / Cancel": nothing is deleted or written.
    presenter->duplicateAnswers = {DuplicateResolution::deleteExistingAndSave, DuplicateResolution::cancel};
    cloud.server().clearJournal();
    save();
    // One question is for the income and one for the linked expense; the second stored 500 raises
    // none. The delete chosen in the first answer must wait, because the second answer can still
    // call everything off.
    EXPECT_EQ(calls, (QStringList{"duplicate of Farm Client", "duplicate of Farm Client"}));
    EXPECT_TRUE(positionsOf(":batchUpdate", "deleteDimension").isEmpty());
    EXPECT_TRUE(positionsOf(":append").isEmpty());
    EXPECT_EQ(rowIds(), before);
    EXPECT_EQ(drive->file(filed)->parents, QStringList{processedFolder});

    // Answered through: only the first match goes, with its linked row and its filed receipt.
    calls.clear();
    presenter->duplicateAnswers = {DuplicateResolution::deleteExistingAndSave, DuplicateResolution::saveAnyway};
    // The cancelled save left the draft and the form as they were, so the same entry is saved
    // again without being filled in anew.
    save();
    EXPECT_EQ(calls, (QStringList{"duplicate of Farm Client", "duplicate of Farm Client", "onSaveMove",
                                  "Saved", "onFinish"}));
    const QStringList after = rowIds();
    // Four rows were stored, two go and two new ones come: 4 - 2 + 2 = 4. The count alone would
    // not show a deletion, hence the checks by id below.
    EXPECT_EQ(after.size(), 4);
    EXPECT_FALSE(after.contains(first.rowId));
    EXPECT_FALSE(after.contains(firstLinked.rowId));
    EXPECT_TRUE(after.contains(second.rowId));
    EXPECT_TRUE(after.contains(expenseMatch.rowId));
    EXPECT_EQ(drive->file(filed)->parents, QStringList{rubbishFolder});
}

TEST_F(EntryFormSave, TheDraftsOwnFileIsNeverMovedToRubbish)
{
    store(stored("Acme Hardware", 22, receiptFile)); // a stored row that points at this very file
    presenter->duplicateAnswers = {DuplicateResolution::deleteExistingAndSave};
    fillPlainExpense();
    open();
    save();
    EXPECT_EQ(calls, (QStringList{"duplicate of Acme Hardware", "onSaveMove", "Saved", "onFinish"}));
    // Deleting a stored row also moves its receipt to the rubbish folder. Here that receipt is the
    // one being saved, so it must end up filed and nowhere else.
    EXPECT_EQ(drive->file(receiptFile)->parents, QStringList{processedFolder});
    EXPECT_EQ(rowsOf(yearTab).size(), 1);
}

TEST_F(EntryFormSave, DuplicateAnswersCancelAndDeleteNew)
{
    store(stored("Acme Hardware", 22));
    // An empty answer stands for a dialog closed without a choice. It leaves the draft as it was,
    // so the second save asks the same question again.
    presenter->duplicateAnswers = {std::nullopt, DuplicateResolution::deleteNew};
    fillPlainExpense();
    open();
    save(); // dismissed: nothing written
    EXPECT_FALSE(form->saving());
    EXPECT_EQ(draft.merchant.text(), "Acme Hardware");
    save(); // "Delete New"
    EXPECT_EQ(calls, (QStringList{"duplicate of Acme Hardware", "duplicate of Acme Hardware",
                                  "onDiscarded Acme Hardware"}));
    // The row left is the stored one: "Delete New" clears the draft and tells the host, but writes
    // nothing.
    EXPECT_EQ(rowsOf(yearTab).size(), 1);
    EXPECT_EQ(draft.merchant.text(), "");
    EXPECT_FALSE(form->saving());
}

TEST_F(EntryFormSave, RetryAfterAFailedSecondAppendWritesOnlyWhatIsMissing)
{
    int appendsSeen = 0;
    QObject::connect(&cloud.server(), &fake::LoopbackHttpServer::requestReceived, &cloud.server(),
                     [&](const fake::FakeRequest &request) {
                         // The counter stands last in the condition, so it rises only for appends
                         // to the year tab and not for those to other tabs. The fault is added
                         // while the second append, the linked expense, is being received, and
                         // hits that very request.
                         if (request.path.contains(":append") && request.path.contains(yearTab)
                             && ++appendsSeen == 2)
                             cloud.server().addFault("POST", yearTab, fake::Fault{});
                     });
    presenter->retryAnswers = {true};
    draft.type.set(ReceiptType::income);
    draft.merchant.setText("Farm Client");
    draft.date.setText("04/03/2025");
    draft.items.setText("Hay");
    draft.amount.setText("500");
    draft.quantityRows()[0]->quantity.setText("18");
    draft.quantityRows()[0]->unit.setText("bales");
    EntryFormController &f = open();
    f.setHasExpenses(true);
    f.expenseItems().setText("Diesel");
    f.expenseLines()[0]->category = "Fuel";
    f.expenseLines()[0]->prices[0]->selected = customPriceMarker;
    f.expenseLines()[0]->prices[0]->custom.setText("33");
    save();

    // No duplicate dialog for its own first row, and no second copy of it.
    EXPECT_EQ(calls, (QStringList{"Save failed", "onSaveMove", "Saved", "onFinish"}));
    // Three appends: the income row, the refused expense, and the expense again. A retry that
    // started from the beginning would send the income twice and make four.
    EXPECT_EQ(appendsSeen, 3);
    const QList<ReceiptEntry> rows = rowsOf(yearTab);
    EXPECT_EQ(merchantsOf(rows), (QStringList{"Farm Client 500.00", "Farm Client 33.00"}));
    EXPECT_EQ(unitCount("bales"), "1");
}

TEST_F(EntryFormSave, RetriesCountUnitsAndLearnOnlyOnce)
{
    cloud.server().addFault("POST", yearTab, fake::Fault{}); // the first append
    // An empty outcome makes the host throw. Together with the fault above, the save fails once
    // before its row is written and once after, and needs both retries.
    host->saveOutcomes = {std::nullopt}; // the first filing throws
    presenter->retryAnswers = {true, true};
    fillPlainExpense();
    draft.trackQuantity.set(true);
    draft.quantityRows()[0]->quantity.setText("2");
    draft.quantityRows()[0]->unit.setText("kg");
    open();
    save();

    // The first failure comes before filing, so no onSaveMove precedes it; the second comes from
    // the filing itself.
    EXPECT_EQ(calls, (QStringList{"Save failed", "onSaveMove", "Save failed", "onSaveMove", "Saved", "onFinish"}));
    EXPECT_EQ(rowsOf(yearTab).size(), 1);
    EXPECT_EQ(unitCount("kg"), "1");
    const auto defaults = sheets->displayedRows(workspace.referenceListsSpreadsheetId, "Merchant Defaults");
    ASSERT_EQ(defaults.size(), 2);
    EXPECT_EQ(defaults[1].value(0), "Acme Hardware");
    // The counter is in the fourth column. It would read 2 if the second retry had learned the
    // merchant again.
    EXPECT_EQ(defaults[1].value(3), "1"); // one save learned once
    for (const QStringList &row : sheets->displayedRows(workspace.referenceListsSpreadsheetId, "Item Category Defaults")) {
        // Skips the heading row, which has no count.
        if (row.value(0) != "Item") {
            EXPECT_EQ(row.value(2), "1") << row.join(',').toStdString();
        }
    }
}

TEST_F(EntryFormSave, AUnitIsCountedOnceWhateverHappensToItsWrite)
{
    // The unit's write after the append: refused (a retry must still count it) or landed with
    // its answer lost (a retry must not count it again). "kg" is known; a new unit is added
    // by appending its row.
    const struct {
        const char *unit;
        QByteArray method;
        // Status answers with an error and leaves the sheet unchanged; DropAfterApply makes the
        // change and then loses the answer. To the form both are failures, though only the first
        // still needs the write.
        fake::Fault::Kind kind;
    } cases[] = {{"kg", "PUT", fake::Fault::Kind::Status},
                 {"kg", "PUT", fake::Fault::Kind::DropAfterApply},
                 {"tonnes", "POST", fake::Fault::Kind::Status},
                 {"litres", "POST", fake::Fault::Kind::DropAfterApply}};
    int amount = 30;
    for (const auto &c : cases) {
        const QString label = QStringLiteral("%1 %2 %3").arg(c.unit, c.method).arg(int(c.kind));
        calls.clear();
        draft.reset();
        fillPlainExpense(label);
        // Amounts run from 31 to 34, and the label used as merchant differs too, so no case meets
        // an earlier one as a duplicate.
        draft.amount.setText(QString::number(++amount));
        draft.trackQuantity.set(true);
        draft.quantityRows()[0]->quantity.setText("2");
        draft.quantityRows()[0]->unit.setText(c.unit);
        open();
        settleStartLookups();
        // Read for each case because "kg" is used twice and keeps its count from the first time. A
        // unit not listed yet gives text that is no number, which toInt() turns into 0.
        const int before = unitCount(c.unit).toInt();
        // Added once the start lookups have settled and just before the save, so that it is the
        // save's own write to the Units tab that fails.
        cloud.server().addFault(c.method, "Units", fake::Fault{c.kind});
        presenter->retryAnswers = {true};
        save();
        EXPECT_EQ(calls, (QStringList{"Save failed", "onSaveMove", "Saved", "onFinish"})) << label.toStdString();
        EXPECT_EQ(unitCount(c.unit).toInt(), before + 1) << label.toStdString();
    }
    EXPECT_EQ(rowsOf(yearTab).size(), 4);
}

TEST_F(EntryFormSave, AnAppendThatLandedUnseenIsNeverMetAsADuplicate)
{
    // The append lands but its answer is lost; the look-up of its row id is then refused.
    // A rate limit is waited out; any other refusal fails the save, and Retry finds the row
    // by the same row id instead of writing (or offering) a second one.
    const struct {
        const char *name;
        // Both refusals carry status 403, so the form has to go by the reason to tell a rate limit
        // from a missing permission.
        fake::Fault lookUp;
        QStringList calls;
    } cases[] = {
        {"rate limited", fake::Fault{fake::Fault::Kind::Status, 403, "Rate Limit Exceeded", 0, "rateLimitExceeded"},
         {"onSaveMove", "Saved", "onFinish"}},
        {"refused", fake::Fault{fake::Fault::Kind::Status, 403, "The caller does not have permission"},
         {"Save failed", "onSaveMove", "Saved", "onFinish"}},
    };
    // Set just before each save and cleared at the first append, so the append and its lookup fail
    // once per case and a retry runs undisturbed.
    bool armed = false;
    // The handler holds this by reference, so the loop can change the refusal for each case
    // without connecting again.
    fake::Fault lookUp;
    QObject::connect(&cloud.server(), &fake::LoopbackHttpServer::requestReceived, &cloud.server(),
                     [&](const fake::FakeRequest &request) {
                         if (!armed || !request.path.contains(":append") || !request.path.contains(yearTab))
                             return;
                         armed = false;
                         cloud.server().addFault("POST", yearTab, fake::Fault{fake::Fault::Kind::DropAfterApply});
                         // Added while the append is still being received, so it is in place
                         // before the form can look for its row.
                         cloud.server().addFault("GET", yearTab, lookUp);
                     });
    int amount = 40;
    for (const auto &c : cases) {
        calls.clear();
        draft.reset();
        fillPlainExpense(QString::fromLatin1(c.name));
        draft.amount.setText(QString::number(++amount));
        open();
        presenter->retryAnswers = {true};
        lookUp = c.lookUp;
        armed = true;
        waitPausing(form->save());
        EXPECT_EQ(calls, c.calls) << c.name;
    }
    // One row per case: the lost answer led neither to a second row nor to a duplicate question.
    EXPECT_EQ(merchantsOf(rowsOf(yearTab)), (QStringList{"rate limited 41.00", "refused 42.00"}));
}

TEST_F(EntryFormSave, OnlyTheUserChangesTheFormOnceSaveIsPressed)
{
    // The item vote answers while the save is under way (its first append refused).
    fillPlainExpense();
    open();
    settleStartLookups();
    // Both items of the draft now vote for Fuel, against the Supplies it holds. The cells are
    // changed after the start lookups, so the vote has had no chance to act before the save.
    sheets->setCells(workspace.referenceListsSpreadsheetId, "Item Category Defaults", "A2",
                     {{"Nails", "Fuel", "5"}, {"Glue", "Fuel", "5"}});
    // The provider may still hold the list as it was read earlier, so it is dropped and read again
    // before the save begins.
    container->invalidate(itemCategoryDefaultsProvider);
    test::waitFor(container->awaitFuture(itemCategoryDefaultsProvider));
    bool voted = false;
    QObject::connect(&cloud.server(), &fake::LoopbackHttpServer::requestReceived, &cloud.server(),
                     [&](const fake::FakeRequest &request) {
                         // Acts on the first append alone; otherwise the retry would be refused as
                         // well, and there is only one retry answer.
                         if (voted || !request.path.contains(":append") || !request.path.contains(yearTab))
                             return;
                         voted = true;
                         cloud.server().addFault("POST", yearTab, fake::Fault{});
                         // Started without waiting, so it runs alongside the save. The refused
                         // append makes the save write its row later, on the retry, which would
                         // then carry Fuel if the vote had been let through.
                         runDetached(form->recomputeCategoryFromItems());
                     });
    presenter->retryAnswers = {true};
    save();
    // Makes sure that the vote was started at all; without it the category check below would pass
    // for the wrong reason.
    EXPECT_TRUE(voted);
    EXPECT_EQ(calls, (QStringList{"Save failed", "onSaveMove", "Saved", "onFinish"}));
    const QList<ReceiptEntry> rows = rowsOf(yearTab);
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].category, "Supplies");
}

TEST_F(EntryFormSave, CancelledRetryThenSaveAgainContinuesAfterTheWrittenRow)
{
    host->saveOutcomes = {std::nullopt};
    presenter->retryAnswers = {false};
    fillPlainExpense();
    open();
    save();
    EXPECT_EQ(calls, (QStringList{"onSaveMove", "Save failed"}));
    // The row was written before filing failed, and the form remembers it after the user declines
    // to retry. That is what lets the next save go on with the filing.
    EXPECT_EQ(form->writtenEntry().has_value(), true);
    save();
    // The second save adds no duplicate question and no second row, only the filing and what
    // follows it.
    EXPECT_EQ(calls, (QStringList{"onSaveMove", "Save failed", "onSaveMove", "Saved", "onFinish"}));
    EXPECT_EQ(rowsOf(yearTab).size(), 1);
}

TEST_F(EntryFormSave, ReEditingAnIncomeIgnoresItsOwnLinkedRows)
{
    ReceiptEntry income = stored("Farm Client", 500);
    income.type = ReceiptType::income;
    income.category.clear();
    income.linkedReceiptGroupId = "group-1";
    ReceiptEntry expense = stored("Farm Client", 33);
    expense.category.clear();
    expense.categorySplits = {{"Fuel", 33}};
    expense.linkedReceiptGroupId = "group-1";
    store(income);
    store(expense);

    draft.type.set(ReceiptType::income);
    draft.merchant.setText("Farm Client");
    draft.date.setText("04/03/2025");
    draft.items.setText("Nails");
    draft.amount.setText("500");
    draft.quantityRows()[0]->quantity.setText("1");
    draft.quantityRows()[0]->unit.setText("bales");
    EntryFormInputs inputs;
    // The draft equals this stored income in merchant, date and amount, and excluding its id keeps
    // the save from asking about it. The linked expense of 33 has another id and is passed over
    // because it shares the group.
    inputs.excludedRowId = income.rowId;
    inputs.initialLinkedExpenses = {expense};
    open(inputs);
    form->expenseItems().setText("Diesel");
    save();
    // No duplicate answers were scripted; a question about either stored row would show up in this
    // list.
    EXPECT_EQ(calls, (QStringList{"onSaveMove", "Saved", "onFinish"}));
}

TEST_F(EntryFormSave, AReEditedReceiptIsNotLearnedTwice)
{
    ReceiptEntry saved = stored("Acme Hardware", 22);
    store(saved);
    fillPlainExpense();
    EntryFormInputs inputs;
    inputs.excludedRowId = saved.rowId;
    open(inputs);
    save();
    EXPECT_EQ(calls, (QStringList{"onSaveMove", "Saved", "onFinish"}));
    // Only the heading is there, whereas the same expense saved as new leaves three rows.
    EXPECT_EQ(sheets->displayedRows(workspace.referenceListsSpreadsheetId, "Item Category Defaults").size(), 1);
    // The tab may be absent or hold just its heading; both mean that nothing was learned.
    EXPECT_TRUE(sheets->displayedRows(workspace.referenceListsSpreadsheetId, MerchantDefaultsService::tabTitle).size() <= 1);
}

TEST_F(EntryFormSave, FilingOutcomes)
{
    const FileMoveOutcome failed =
        FileMoveOutcome::failed(receiptFile, "receipt.jpg", ErrorInfo{nullptr, {}, "Drive said no", {}});
    const QString flag = "onFlagForReview " + receiptFile;
    const QString flagFailed = "Flagging the receipt file failed";
    const ErrorInfo renameRefused{nullptr, {}, "rename refused", {}};
    // A skipped move is no failure: the host found nothing to move. The form then flags the file
    // without offering a retry and shows a message instead of the warning.
    const FileMoveOutcome skipped = FileMoveOutcome::skippedMove(receiptFile, "receipt.jpg", "already filed");
    const struct {
        const char *name;
        FileMoveOutcome outcome;
        // How often the user picks Retry in the warning about the move. With 0 the warning is
        // cancelled and the file is flagged for review.
        int retries;
        int flagFailures; // the host's flag fails this often
        // Answers to the dialog about a failed flag, one for each failure. With two failures and
        // {true, false}, the flag is tried, fails, is tried again, fails again and is given up;
        // the form still finishes.
        std::deque<bool> retryFlag;
        QStringList calls;
    } cases[] = {
        {"failed move, then Retry", failed, 1, 0, {},
         {"onSaveMove", "Saved, but not filed", "onRetryMove", "Saved", "onFinish"}},
        {"failed move, Cancel", failed, 0, 0, {}, {"onSaveMove", "Saved, but not filed", flag, "onFinish"}},
        {"failed flag, Retry", failed, 0, 1, {true},
         {"onSaveMove", "Saved, but not filed", flag, flagFailed, flag, "onFinish"}},
        {"failed flag, Cancel", failed, 0, 2, {true, false},
         {"onSaveMove", "Saved, but not filed", flag, flagFailed, flag, flagFailed, "onFinish"}},
        {"nothing to move", skipped, 0, 0, {}, {"onSaveMove", flag, "message: Saved, but not filed", "onFinish"}},
        {"nothing to move, failed flag", skipped, 0, 1, {false},
         {"onSaveMove", flag, flagFailed, "message: Saved, but not filed", "onFinish"}},
    };
    int amount = 10;
    for (const auto &c : cases) {
        calls.clear();
        host->saveOutcomes = {c.outcome};
        // Queues as many refusals as the case asks for; once they are used up, flagging succeeds.
        host->flagAnswers.assign(c.flagFailures, renameRefused);
        presenter->retryAnswers = c.retryFlag;
        presenter->moveRetries = c.retries;
        draft.reset();
        fillPlainExpense(QString::fromLatin1(c.name));
        draft.amount.setText(QString::number(++amount)); // not a duplicate of the case before
        open();
        save();
        EXPECT_EQ(calls, c.calls) << c.name;
    }
    // Looks at the first warning, which comes from the first case. Its text is the general
    // wording, not "Drive said no".
    EXPECT_EQ(presenter->moveErrors.value(0), kSomethingWentWrongText) << "in words; the failure itself is kept";
    // The warning holds the move's failure itself, so the dialog words it as the banners do.
    ASSERT_TRUE(presenter->moveFailures.value(0));
    EXPECT_EQ(presenter->moveFailures.value(0)->rawText, "Drive said no");
}

TEST_F(EntryFormSave, AFormClosedWhileItsFilingWarningShowsCallsItsHostNoMore)
{
    const FileMoveOutcome failed =
        FileMoveOutcome::failed(receiptFile, "receipt.jpg", ErrorInfo{nullptr, {}, "Drive said no", {}});
    const struct {
        const char *name;
        FileMoveOutcome outcome;
        // When true, the dialog ends with an exception instead of an answer, as if its screen had
        // been taken down under it.
        bool dialogFails;
        QStringList calls;
    } cases[] = {
        // The file is flagged before the user hears it stays in the inbox, flagged.
        {"nothing to move", FileMoveOutcome::skippedMove(receiptFile, "receipt.jpg", "already filed"), false,
         {"onSaveMove", "onFlagForReview " + receiptFile, "message: Saved, but not filed"}},
        {"failed move, warning taken down", failed, true, {"onSaveMove", "Saved, but not filed"}},
    };
    int amount = 10;
    for (const auto &c : cases) {
        calls.clear();
        host->saveOutcomes = {c.outcome};
        draft.reset();
        fillPlainExpense(QString::fromLatin1(c.name));
        draft.amount.setText(QString::number(++amount));
        open();
        // Runs while the message or warning is on screen, so the form is closed between asking the
        // user and acting on the result. The flag for throwing is copied into the callback.
        presenter->whileShowing = [&, fails = c.dialogFails] {
            form->deactivate();
            if (fails)
                throw StateError(UserWords(u"the screen has closed"));
        };
        save();
        // Removed so that the callback, which refers to this loop's surroundings, cannot act on a
        // dialog outside this save.
        presenter->whileShowing = nullptr;
        // Neither list ends with onFinish, and after the failed move the host is not asked to flag
        // the file either.
        EXPECT_EQ(calls, c.calls) << c.name;
    }
}

TEST_F(EntryFormSave, NothingStartsWhileTheFormIsIncompleteOrNoProjectIsLoaded)
{
    open();
    draft.merchant.setText("Acme");
    save();
    // The merchant is filled in and so is not named. The form scrolls to the missing fields, and
    // nothing reaches the host.
    EXPECT_EQ(calls, (QStringList{"missing fields: Missing: Date, Items, Total price, Category.", "scroll 1"}));
    EXPECT_FALSE(form->fieldErrors().isEmpty());

    // Starts over without a project. The draft is complete this time, so the missing project is
    // the only thing that can stop the save.
    makeContainer(std::nullopt);
    calls.clear();
    fillPlainExpense();
    open();
    save();
    EXPECT_TRUE(calls.isEmpty());
    // The reason appears in the form itself; calls stays empty because no dialog is shown.
    EXPECT_EQ(form->errorText(), "Your project isn't loaded yet — try again in a moment.");
}

} // namespace pq::test
