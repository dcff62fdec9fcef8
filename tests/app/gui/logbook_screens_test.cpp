// The logbook and the trip form in their real QML over the fake cloud: a trip added while
// Sheets cannot be reached waits on the device, marked pending, and reaches the sheet once
// when the logbook is opened again with the connection back.
#include "cloud_shell_fixture.h"
#include "screen_checks.h"

#include "features/logbook/trip_form_controller.h"
#include "fakes/loopback_http_server.h"
#include "services/logbook/logbook_spreadsheet_resolver.h"

namespace pq::test {
namespace {

struct LogbookGui : CloudShellFixture
{
    void openLogbook()
    {
        click(QStringLiteral("logbookTile"));
        ASSERT_TRUE(shown(QStringLiteral("logbookScreen")));
    }
    // Answers the question on screen with its own buttons.
    void answerDialog(bool value)
    {
        const QString button = value ? QStringLiteral("confirmButton") : QStringLiteral("cancelButton");
        ASSERT_TRUE(shown(button));
        click(button);
        ASSERT_TRUE(waitForGone(QStringLiteral("dialogMessage")));
    }
    void typeInto(const QString &name, const QString &text)
    {
        click(name);
        find(name)->forceActiveFocus();
        typeText(text);
    }
    QList<QStringList> tripRows(const QString &logbook)
    {
        QList<QStringList> rows;
        for (const QStringList &row : sheets->displayedRows(logbook, LogbookTrip::tabTitle).mid(8))
            if (!row.value(7).isEmpty())
                rows << row;
        return rows;
    }
    QString logbookSpreadsheet()
    {
        for (const QString &id : drive->childIds(project.rootFolderId))
            if (drive->file(id)->name == QLatin1String("Vehicle Logbook"))
                return id;
        return {};
    }
};

TEST_F(LogbookGui, ATripAddedOfflineSyncsOnceWhenTheLogbookOpensAgain)
{
    seedProject();
    goHome();
    window->resize(1000, 800);
    openLogbook();

    // A new logbook asks for its unit first.
    const bool prompted = shown(QStringLiteral("unitPrompt"));
    screenshot(QStringLiteral("logbook-opened"));
    ASSERT_TRUE(prompted);
    screenshot(QStringLiteral("logbook-unit-prompt"));
    expectTextsFitAtBothWidths(*this, QStringLiteral("logbook_unit_prompt"));
    click(QStringLiteral("unitMiles"));
    click(QStringLiteral("unitContinue"));
    ASSERT_TRUE(waitForGone(QStringLiteral("unitPrompt")));
    ASSERT_TRUE(showsText(QStringLiteral("listMessage"),
                          QStringLiteral("No trips logged yet. Add one to start tracking your business-use percentage.")));
    const QString logbook = logbookSpreadsheet();
    ASSERT_FALSE(logbook.isEmpty());

    // The menu shows its items whole, inside the window.
    click(QStringLiteral("logbookMenuButton"));
    ASSERT_TRUE(popupOpened(QStringLiteral("logbookMenu")));
    QQuickItem *changeUnit = find(QStringLiteral("changeUnitItem"));
    ASSERT_NE(changeUnit, nullptr);
    EXPECT_GE(changeUnit->width(), changeUnit->implicitWidth());
    expectTextsFitAtBothWidths(*this, QStringLiteral("logbook_menu"));
    QTest::keyClick(window, Qt::Key_Escape);
    ASSERT_TRUE(popupClosed(QStringLiteral("logbookMenu")));
    ASSERT_TRUE(popupsGone());

    // The network to Sheets goes down.
    cloud.server().addFault({}, QStringLiteral("/v4/spreadsheets"), fake::Fault{fake::Fault::Kind::DropBeforeApply}, -1);
    click(QStringLiteral("addTripButton"));
    ASSERT_TRUE(shown(QStringLiteral("tripFormScreen")));
    EXPECT_EQ(text(QStringLiteral("screenTitle")), QStringLiteral("Add Trip"));

    // The first day of this month, picked with the keyboard in the date picker.
    click(QStringLiteral("dateField"));
    ASSERT_TRUE(shown(QStringLiteral("datePickerGrid")));
    settle(300);
    QTest::keyClick(window, Qt::Key_Home);
    screenshot(QStringLiteral("trip-form-date-picker"));
    expectTextsFitAtBothWidths(*this, QStringLiteral("trip_form_date_picker"));
    click(QStringLiteral("datePickerOk"));
    ASSERT_TRUE(waitForGone(QStringLiteral("datePickerGrid")));
    const QDate today = clock.now().date();
    EXPECT_EQ(text(QStringLiteral("dateField")), QDate(today.year(), today.month(), 1).toString(QStringLiteral("dd/MM/yyyy")));

    // The reading fields take digits and one decimal point only.
    typeInto(QStringLiteral("startField"), QStringLiteral("1o0-0e"));
    EXPECT_EQ(text(QStringLiteral("startField")), QStringLiteral("100"));
    typeInto(QStringLiteral("endField"), QStringLiteral("130.5.x"));
    typeInto(QStringLiteral("descriptionField"), QStringLiteral("Client meeting"));
    EXPECT_EQ(text(QStringLiteral("endField")), QStringLiteral("130.5"));
    screenshot(QStringLiteral("trip-form"));
    // In a window wider than the form, the form sits in the middle.
    {
        QQuickItem *field = find(QStringLiteral("descriptionField"));
        const QRectF box = field->mapRectToScene(QRectF(0, 0, field->width(), field->height()));
        ASSERT_GT(window->width() - box.width(), 64) << "the test window is wider than the form";
        EXPECT_NEAR(box.left(), window->width() - box.right(), 2.0);
    }
    expectTextsFitAtBothWidths(*this, QStringLiteral("trip_form"));
    click(QStringLiteral("saveTripButton"));
    ASSERT_TRUE(waitUntil([&] { return !messages().pendingDialogs().empty(); }));
    EXPECT_EQ(messages().pendingDialogs().front().data.value(QStringLiteral("message")).toString(),
              QStringLiteral("You traveled 30.5 mi for Business. Is this correct?"));
    answerDialog(true);

    ASSERT_TRUE(waitForGone(QStringLiteral("tripFormScreen")));
    ASSERT_TRUE(shown(QStringLiteral("pendingMark")));
    EXPECT_EQ(messages().snackText(), TripFormController::savedOnDeviceMessage);
    EXPECT_EQ(text(QStringLiteral("businessDistance")), QStringLiteral("30.5 mi"));
    screenshot(QStringLiteral("logbook-pending"));
    expectTextsFitAtBothWidths(*this, QStringLiteral("logbook_pending"));

    // A download while a trip waits asks first; its three answers stay inside the dialog at the
    // narrowest window. Cancel leaves everything as it was.
    click(QStringLiteral("downloadButton"));
    ASSERT_TRUE(popupOpened(QStringLiteral("pendingDialog")));
    screenshot(QStringLiteral("logbook-pending-prompt"));
    expectTextsFitAtBothWidths(*this, QStringLiteral("logbook_pending_prompt"));
    resize(window->minimumWidth(), 640);
    ASSERT_TRUE(atRest());
    // The dialog's surface is a sibling of its content, in the popup's own item.
    QQuickItem *dialogSurface = find(QStringLiteral("dialogSurface"), find(QStringLiteral("pendingPrompt"))->parentItem());
    ASSERT_NE(dialogSurface, nullptr);
    const QRectF surface = sceneRect(dialogSurface);
    for (const char *answer : {"pendingCancel", "pendingContinue", "pendingSyncNow"})
        EXPECT_TRUE(surface.contains(sceneRect(find(QLatin1String(answer))))) << answer;
    resize(1000, 800);
    click(QStringLiteral("pendingCancel"));
    ASSERT_TRUE(popupClosed(QStringLiteral("pendingDialog")));
    ASSERT_TRUE(popupsGone());
    EXPECT_TRUE(tripRows(logbook).isEmpty());

    // The connection is back; the logbook opened again sends the trip, once.
    cloud.server().clearFaults();
    click(QStringLiteral("backButton"));
    ASSERT_TRUE(shown(QStringLiteral("homeScreen")));
    openLogbook();
    ASSERT_TRUE(waitUntil([&] {
        QQuickItem *mark = find(QStringLiteral("pendingMark"));
        return tripRows(logbook).size() == 1 && mark && !mark->isVisible();
    }));
    ASSERT_TRUE(shown(QStringLiteral("tripReadings")));
    EXPECT_EQ(text(QStringLiteral("tripReadings")), QStringLiteral("100.0 → 130.5 mi (30.5 mi)"));
    const QStringList row = tripRows(logbook).first();
    EXPECT_EQ(row.value(5), QStringLiteral("Client meeting"));
    EXPECT_EQ(row.value(0), QDate(today.year(), today.month(), 1).toString(Qt::ISODate));
    screenshot(QStringLiteral("logbook-synced"));
    EXPECT_TRUE(qmlWarnings.isEmpty()) << warnings();
}

// The cashbook's old logbook tab as an app closed mid-copy left it: its trips marked as being
// copied, none in a logbook. The logbook copies them again and names them in a note that wraps
// within the window.
TEST_F(LogbookGui, TripsOfTheOldTabCopiedAgainAreNamed)
{
    seedProject();
    pq::test::waitFor(sheetsService->ensureTab({}, LogbookTrip::headers(), project.spreadsheetId, LogbookTrip::tabTitle));
    const QString sending = LogbookSpreadsheetResolver::oldTabSendingMarker;
    sheets->setCells(project.spreadsheetId, LogbookTrip::tabTitle, QStringLiteral("A2"),
                     {{"2024-11-02", "500", "530", "30", "business", "Client meeting in town", "1730000000000", "old-1", sending},
                      {"2024-11-03", "530", "540", "10", "personal", "", "1730000000001", "old-2", sending}});
    goHome();
    window->resize(1000, 800);
    openLogbook();
    ASSERT_TRUE(shown(QStringLiteral("unitPrompt")));
    click(QStringLiteral("unitContinue"));
    ASSERT_TRUE(waitForGone(QStringLiteral("unitPrompt")));

    QString note = LogbookSpreadsheetResolver::oldTabCopiedAgainText(
        {QStringLiteral("02/11/2024 Client meeting in town (500.0 → 530.0)"), QStringLiteral("03/11/2024 (530.0 → 540.0)")});
    note.chop(1);
    ASSERT_TRUE(showsText(QStringLiteral("queueNote"), note));
    ASSERT_TRUE(waitUntil([&] { return tripRows(logbookSpreadsheet()).size() == 2; }));
    expectTextsFitAtBothWidths(*this, QStringLiteral("logbook_copied_again"));
    EXPECT_TRUE(qmlWarnings.isEmpty()) << warnings();
}

} // namespace
} // namespace pq::test
