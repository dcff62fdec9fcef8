/*
 * Exercises UnitsService through the real Sheets client against the fake server. A test types rows
 * into a "Units" tab, calls the service and compares the rows the sheet then displays. Seeding
 * makes a new spreadsheet and points referenceListsId at it, so a later seed in the same test
 * starts afresh and every service call must use the current id. Where a call should change
 * nothing, the tests count non-GET requests instead.
 */
#include "services/reference_lists/unit_service.h"

#include "base/exceptions.h"
#include "app/services/reference_lists_fixture.h"

namespace pq {

class UnitServiceTest : public test::ReferenceListsFixture
{
protected:
    std::unique_ptr<UnitsService> service;

    void SetUp() override
    {
        ReferenceListsFixture::SetUp();
        // The base SetUp has to run first: it creates the Sheets service dereferenced here.
        service = std::make_unique<UnitsService>(*sheetsService);
    }

    void seedUnits(const QList<QStringList> &rows)
    {
        seed({{"Units", QList<QStringList>{{"Unit", "Use Count"}} + rows}});
    }

    QList<QStringList> unitRows() const { return rowsOf("Units").mid(1); }
};

TEST_F(UnitServiceTest, RecordingAUseRaisesOnlyThatCountOrAppendsTheUnit)
{
    struct Case
    {
        const char *name;
        QList<QStringList> before;
        QString unit;
        QList<QStringList> after;
    };
    // In the first case " Kilograms " is trimmed and matched ignoring case, so the count goes from
    // 4 to 5 while the cell keeps "kilograms". A count that is no number is replaced by 0 + 1 = 1.
    const QList<Case> cases{
        {"stored spelling kept", {{"bags", "3"}, {"kilograms", "4"}}, " Kilograms ", {{"bags", "3"}, {"kilograms", "5"}}},
        {"new unit appended", {{"bags", "3"}}, "Hours", {{"bags", "3"}, {"Hours", "1"}}},
        {"unreadable count counts as 0", {{"bags", "many"}}, "bags", {{"bags", "1"}}},
        {"missing count counts as 0", {{"bags"}}, "bags", {{"bags", "1"}}},
        {"blank ignored", {{"bags", "3"}}, "  ", {{"bags", "3"}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        seedUnits(c.before);
        test::waitFor(service->recordUnitUsage(referenceListsId, c.unit));
        EXPECT_EQ(unitRows(), c.after);
    }
}

TEST_F(UnitServiceTest, ListSortsIgnoringCaseAndKeepsEachNameOnce)
{
    // " bags " is trimmed, the blank row dropped and the second "Metres" merged. A case-sensitive
    // sort would put "bags" last, after the capitals.
    seedUnits({{"Metres", "1"}, {" bags "}, {""}, {"Hours", "x"}, {"Metres", "2"}});
    EXPECT_EQ(test::waitFor(service->listUnits(referenceListsId)), (QStringList{"bags", "Hours", "Metres"}));
}

TEST_F(UnitServiceTest, RenameKeepsTheCountAndRefusesAnotherUnitsName)
{
    seedUnits({{"bags", "3"}, {"Hours"}, {"kg", "7"}});
    // A new spelling of the unit's own name is not a clash with itself: "bags" becomes "Bags".
    test::waitFor(service->renameUnit(referenceListsId, "Bags", "Bags"));
    // The row had no count cell; the rename writes "0" there. The new name is trimmed to "Hrs".
    test::waitFor(service->renameUnit(referenceListsId, "hours", " Hrs "));
    EXPECT_EQ(unitRows(), (QList<QStringList>{{"Bags", "3"}, {"Hrs", "0"}, {"kg", "7"}}));
    try {
        // Clashes with "Hrs" from the rename above, ignoring case. The message quotes the name as
        // asked for, not as stored.
        test::waitFor(service->renameUnit(referenceListsId, "kg", "HRS"));
        FAIL() << "expected a StateError";
    } catch (const StateError &error) {
        EXPECT_EQ(QString::fromUtf8(error.what()), "\"HRS\" is already a saved unit.");
    }
    // From here on an unknown unit and a blank new name must send no write at all.
    clearJournal();
    test::waitFor(service->renameUnit(referenceListsId, "litres", "L"));
    test::waitFor(service->renameUnit(referenceListsId, "kg", "  "));
    EXPECT_EQ(writeCount(), 0);
}

TEST_F(UnitServiceTest, RenameNeverTurnsAStoredCountIntoAFormula)
{
    // Count cells as the sheet holds them (typed with an apostrophe: texts), and numbers.
    const QStringList texts{"=IMPORTXML(\"http://x\",\"//a\")", "+1+1", "=HYPERLINK(\"http://x\")", "-A1*2",
                            "'quoted", "12 boxes"};
    // A leading apostrophe makes the sheet keep the rest as text, so "'=..." displays as "=...".
    // For "'quoted" two apostrophes are typed and one stays visible.
    QList<QStringList> rows;
    for (qsizetype i = 0; i < texts.size(); ++i)
        rows << QStringList{"unit" + QString::number(i), "'" + texts.at(i)};
    // Goes last, at index texts.size(), which is how the check loop recognises the one number.
    rows << QStringList{"counted", "12"};
    seedUnits(rows);

    for (qsizetype i = 0; i < rows.size(); ++i)
        test::waitFor(service->renameUnit(referenceListsId, rows.at(i).at(0), "renamed" + QString::number(i)));

    const fake::SheetTab *units = sheets->tab(referenceListsId, "Units");
    ASSERT_NE(units, nullptr);
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const bool isNumber = i == texts.size();
        SCOPED_TRACE(rows.at(i).at(1).toStdString());
        // 0-based: data row i is sheet row i + 2, the count column B.
        const fake::SheetCell *count = units->cell(int(i) + 1, 1);
        ASSERT_NE(count, nullptr);
        // The kind is checked beside the displayed text because the number 12 and the text "12"
        // look the same on display.
        EXPECT_EQ(count->kind, isNumber ? fake::SheetCell::Kind::Number : fake::SheetCell::Kind::Text);
        EXPECT_EQ(unitRows().at(i), (QStringList{"renamed" + QString::number(i), isNumber ? "12" : texts.at(i)}));
    }
}

TEST_F(UnitServiceTest, DeleteRemovesTheRowWithoutCreatingTheTab)
{
    seedUnits({{"bags", "3"}, {"Hours", "1"}, {"kg", "7"}});
    test::waitFor(service->deleteUnit(referenceListsId, "HOURS"));
    EXPECT_EQ(unitRows(), (QList<QStringList>{{"bags", "3"}, {"kg", "7"}}));

    // Replaces the spreadsheet with one that has no Units tab. Deleting there must not add the
    // tab, while recording a use creates it with its header.
    seed({{"Categories", {{"Category Name"}}}});
    test::waitFor(service->deleteUnit(referenceListsId, "bags"));
    EXPECT_EQ(sheets->tab(referenceListsId, "Units"), nullptr);
    test::waitFor(service->recordUnitUsage(referenceListsId, "bags"));
    EXPECT_EQ(rowsOf("Units"), (QList<QStringList>{{"Unit", "Use Count"}, {"bags", "1"}}));
}

} // namespace pq
