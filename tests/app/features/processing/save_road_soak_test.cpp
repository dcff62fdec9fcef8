// A bounded, seeded soak of the whole saving road: the entry form's save with the user's Retry
// and Cancel answers, then the processing screen's filing, flagging and move warnings, over the
// fake cloud with a fault on about one request in five. Receipts fall in several financial
// years, each new to the cashbook when its first receipt is saved.
#include "scripted_window.h"

#include <QRandomGenerator>

#include <iostream>

namespace pq::test {
namespace {

struct Receipt
{
    QString file;
    QDate date;
    QString unit; // "" when no quantity is tracked
    bool toldSaved = false;
};

class SaveRoadSoak : public ProcessingFixture, public ::testing::WithParamInterface<quint32>
{
protected:
    QRandomGenerator random{GetParam()};
    bool faulting = false;
    QMap<QString, int> faultsByKind;

    void SetUp() override
    {
        ProcessingFixture::SetUp();
        QObject::connect(&cloud.server(), &fake::LoopbackHttpServer::requestReceived, &cloud.server(),
                         [this](const fake::FakeRequest &) {
                             if (!faulting || random.bounded(100) >= 20)
                                 return;
                             // Taken by this very request: the server looks its faults up next.
                             cloud.server().addFault({}, {}, nextFault());
                         });
    }

    fake::Fault nextFault()
    {
        using Kind = fake::Fault::Kind;
        fake::Fault fault;
        switch (random.bounded(6)) {
        case 0:
            fault = fake::Fault{Kind::Status, 429};
            break;
        case 1:
            fault = fake::Fault{Kind::Status, QList<int>{500, 502, 503}.at(int(random.bounded(3)))};
            break;
        case 2:
            fault = fake::Fault{Kind::Status, 403, "Rate Limit Exceeded", 0, "rateLimitExceeded"};
            break;
        case 3:
            fault = fake::Fault{Kind::DropBeforeApply};
            break;
        case 4:
            fault = fake::Fault{Kind::DropAfterApply};
            break;
        default:
            fault = fake::Fault{Kind::DelayHeaders};
            fault.delayMs = 3;
            break;
        }
        ++faultsByKind[QStringLiteral("%1/%2").arg(int(fault.kind)).arg(fault.status)];
        return fault;
    }

    QString unitCount(const QString &unit)
    {
        for (const QStringList &row : sheets->displayedRows(workspace.referenceListsSpreadsheetId, "Units")) {
            if (row.value(0) == unit)
                return row.value(1);
        }
        return QStringLiteral("0");
    }
};

TEST_P(SaveRoadSoak, NothingLostDoubledLeftUnflaggedOrMiscountedUnderRandomFaults)
{
    constexpr int receipts = 50;
    const QStringList units{QString(), QStringLiteral("kg"), QStringLiteral("litres")};
    QMap<QString, int> unitsBefore;
    for (const QString &unit : units)
        unitsBefore[unit] = unitCount(unit).toInt();

    QList<Receipt> all;
    QStringList ownDuplicatePrompts;
    int cancels = 0;
    for (int i = 0; i < receipts; ++i) {
        SCOPED_TRACE(i);
        Receipt receipt;
        // Nine financial years, in random order, so several saves create their year's tab and folder.
        receipt.date = QDate(2016 + int(random.bounded(9)), 1 + int(random.bounded(12)), 1 + int(random.bounded(28)));
        receipt.unit = units.at(int(random.bounded(int(units.size()))));
        receipt.file = addInboxFile(QStringLiteral("soak-%1.jpg").arg(i));
        ScriptedWindow window(*this, {receipt.file});
        ASSERT_TRUE(waitUntil([&] { return window.showsContent(); }, std::chrono::seconds(60)));
        // Every receipt is distinct: any duplicate question would be about the receipt's own row.
        window.fillIn(*this, QStringLiteral("Soak Shop %1").arg(i), receipt.date, 10 + i + 0.25, receipt.unit);
        window.presenter.answerRetry = [&](const QString &) {
            if (random.bounded(100) < 15) {
                ++cancels;
                return false;
            }
            return true;
        };
        window.presenter.moveRetries = 1;

        faulting = true;
        // A user told of a failure who pressed Cancel presses Save again, until it is saved.
        // Saved is either "Saved", or the rows written and the file not filed.
        const auto told = [&] { return window.calls.contains("Saved") || window.calls.contains(MoveFailedWarning::title()); };
        for (int press = 0; press < 25 && !told(); ++press) {
            auto done = std::make_shared<bool>(false);
            QCoro::Task<> save = markDone(window.form->save(), done);
            ASSERT_TRUE(waitUntilPausing([&] { return *done; }));
        }
        faulting = false;
        cloud.server().clearFaults();
        receipt.toldSaved = told();
        if (!receipt.toldSaved)
            ADD_FAILURE() << "never saved: " << window.calls.join(" | ").toStdString();
        for (const QString &call : window.calls) {
            if (call.startsWith(QLatin1String("duplicate of")))
                ownDuplicatePrompts << call;
        }
        all << receipt;
    }

    // What the cashbook and the folders hold once the faults have stopped.
    ScreenHarness reader(overrides(workspace), clock);
    const std::shared_ptr<ReceiptsRepository> repository = reader.container.read(receiptsRepositoryProvider);
    QMap<QString, int> rowsOfFile;
    for (const QString &tab : sheets->tabTitles(workspace.spreadsheetId)) {
        if (!tab.startsWith(QLatin1String("FY")))
            continue;
        const auto rows = test::waitFor(
            repository->listAllReceipts(tab, workspace.referenceListsSpreadsheetId, region, workspace.spreadsheetId));
        for (const ReceiptEntry &row : rows)
            ++rowsOfFile[row.sourceFileId.value_or(QString())];
    }
    int saved = 0, lost = 0, doubled = 0, unflagged = 0, renamedOutside = 0;
    QMap<QString, int> unitsSaved;
    for (const Receipt &r : all) {
        const int rows = rowsOfFile.value(r.file);
        saved += r.toldSaved;
        lost += r.toldSaved && rows == 0;
        doubled += rows > 1;
        const auto *file = drive->file(r.file);
        ASSERT_NE(file, nullptr);
        const bool inInbox = file->parents.contains(inboxFolder);
        const bool flagged = file->name.startsWith(QStringLiteral("\u26A0"));
        if (r.toldSaved && inInbox && !flagged)
            ++unflagged;
        if (!inInbox && flagged)
            ++renamedOutside;
        if (r.toldSaved)
            ++unitsSaved[r.unit];
    }
    std::cout << "saved " << saved << " of " << receipts << ", cancels " << cancels << ", faults by kind/status:";
    for (auto it = faultsByKind.cbegin(); it != faultsByKind.cend(); ++it)
        std::cout << ' ' << it.key().toStdString() << '=' << it.value();
    std::cout << std::endl;

    EXPECT_EQ(saved, receipts);
    EXPECT_EQ(lost, 0);
    EXPECT_EQ(doubled, 0);
    EXPECT_EQ(unflagged, 0);
    EXPECT_EQ(renamedOutside, 0);
    EXPECT_TRUE(ownDuplicatePrompts.isEmpty()) << ownDuplicatePrompts.join(" | ").toStdString();
    for (const QString &unit : units) {
        if (!unit.isEmpty()) {
            EXPECT_EQ(unitCount(unit).toInt(), unitsBefore[unit] + unitsSaved[unit]) << unit.toStdString();
        }
    }
}

// Four seeds of 50 receipts each: 200 receipts, run side by side.
INSTANTIATE_TEST_SUITE_P(Seeds, SaveRoadSoak, ::testing::Values(20261215u, 7u, 424242u, 90125u));

} // namespace
} // namespace pq::test
