// A bounded, seeded soak of the whole road of saving: the entry form's save with its Retry and
// Cancel answers, the processing screen's filing, flagging and "Delete New", over the fake
// cloud with about a fifth of the requests of each save meeting a fault of a random kind.
// Receipts are spread over nine financial years, so new year tabs and folders are made under
// faults too. Loading a receipt runs without faults: it is not what this soak looks at.
#include "scripted_window.h"

#include <QRandomGenerator>

#include <iostream>
#include <map>

namespace pq::test {
namespace {

using SaveRoadSoak = ProcessingFixture;

const QStringList unitNames{QString(), QString(), QStringLiteral("kg"), QStringLiteral("bales")};

struct Receipt
{
    QString fileId;
    QString merchant;
    QDate date;
    double amount = 0;
    QString unit;
    int duplicateOf = -1; // a second copy of that receipt: the user picks "Delete New"
};

QString faultName(const fake::Fault &fault)
{
    switch (fault.kind) {
    case fake::Fault::Kind::Status:
        return fault.reason.isEmpty() ? QStringLiteral("status %1").arg(fault.status)
                                      : QStringLiteral("status %1 %2").arg(fault.status).arg(fault.reason);
    case fake::Fault::Kind::DelayHeaders: return QStringLiteral("delayed headers");
    case fake::Fault::Kind::StallBody: return QStringLiteral("stalled body");
    case fake::Fault::Kind::StallAfterHeaders: return QStringLiteral("stalled after headers");
    case fake::Fault::Kind::DropAfterApply: return QStringLiteral("dropped after applying");
    case fake::Fault::Kind::DropBeforeApply: return QStringLiteral("dropped before applying");
    }
    return QString();
}

TEST_F(SaveRoadSoak, NoReceiptLostDoubledUnflaggedOrMiscountedUnderFaults)
{
    const quint32 seed = qEnvironmentVariableIsSet("PLUMQUILL_SOAK_SEED")
                             ? quint32(qEnvironmentVariableIntValue("PLUMQUILL_SOAK_SEED"))
                             : 20261215u;
    QRandomGenerator random(seed);
    constexpr int receiptCount = 200;
    constexpr double faultRate = 0.22;

    // The inbox, named so that the queue takes the receipts in this order.
    const QByteArray jpeg = receiptJpeg();
    QList<Receipt> receipts;
    QList<QString> ids;
    for (int i = 0; i < receiptCount; ++i) {
        Receipt r;
        r.fileId = addInboxFile(QStringLiteral("r%1.jpg").arg(i, 3, 10, QLatin1Char('0')), jpeg);
        const int earlier = i > 5 && random.bounded(7) == 0 ? int(random.bounded(i)) : -1;
        if (earlier >= 0 && receipts[earlier].duplicateOf < 0) {
            r.merchant = receipts[earlier].merchant;
            r.date = receipts[earlier].date;
            r.amount = receipts[earlier].amount;
            r.duplicateOf = earlier;
        } else {
            r.merchant = QStringLiteral("Shop %1").arg(i);
            r.date = QDate(2017, 7, 1).addDays(int(random.bounded(9 * 365)));
            r.amount = 1 + double(random.bounded(50000)) / 100.0;
            r.unit = unitNames.at(int(random.bounded(int(unitNames.size()))));
        }
        receipts << r;
        ids << r.fileId;
    }

    ScriptedWindow window(*this, ids);
    // Faults meet only the requests of the receipt being saved, never the loading of the next.
    QString armedFor;
    bool stallArmed = false;
    std::map<QString, int> faultsByKind;
    QObject::connect(&cloud.server(), &fake::LoopbackHttpServer::requestReceived, &cloud.server(),
                     [&](const fake::FakeRequest &) {
                         if (armedFor.isEmpty() || window.screen->loading() || window.currentFileId() != armedFor)
                             return;
                         if (random.generateDouble() >= faultRate)
                             return;
                         fake::Fault fault;
                         switch (random.bounded(6)) {
                         case 0: {
                             const int pick = int(random.bounded(5));
                             fault.status = QList<int>{429, 500, 502, 503, 403}.at(pick);
                             if (fault.status == 403) {
                                 fault.message = QStringLiteral("Rate Limit Exceeded");
                                 fault.reason = QStringLiteral("rateLimitExceeded");
                             }
                             break;
                         }
                         case 1: fault.kind = fake::Fault::Kind::DelayHeaders; fault.delayMs = 3; break;
                         case 2: fault.kind = fake::Fault::Kind::StallBody; break;
                         case 3: fault.kind = fake::Fault::Kind::StallAfterHeaders; break;
                         case 4: fault.kind = fake::Fault::Kind::DropAfterApply; break;
                         default: fault.kind = fake::Fault::Kind::DropBeforeApply; break;
                         }
                         // Taken by this very request: the server looks faults up next.
                         cloud.server().addFault({}, {}, fault);
                         stallArmed = stallArmed || fault.kind == fake::Fault::Kind::StallBody
                                      || fault.kind == fake::Fault::Kind::StallAfterHeaders;
                         ++faultsByKind[faultName(fault)];
                     });
    // Runs the event loop until the condition holds, moving the clock over the pauses between
    // attempts, and over a stalled request's time limit once a stall was planted.
    const auto settle = [&](const std::function<bool()> &done) {
        const auto pausePending = [&] {
            const auto pending = clock.pendingDelays();
            return !pending.empty() && pending.front() < HttpResponse::defaultIdleLimit;
        };
        for (;;) {
            if (!waitUntil([&] { return done() || pausePending() || (stallArmed && clock.pendingCount() > 0); },
                           std::chrono::seconds(60)))
                return false;
            if (done())
                return true;
            if (!pausePending())
                stallArmed = false; // this advance times the stalled request out
            clock.advanceToNext();
        }
    };

    // The user: Retry after a failed save most of the time, Cancel now and then (and Save
    // again later); a flag that failed is always tried again, up to a point.
    int flagRetriesLeft = 0;
    window.presenter.answerRetry = [&](const QString &label) {
        if (label == QLatin1String("Flagging the receipt file"))
            return flagRetriesLeft-- > 0;
        return random.bounded(5) != 0;
    };

    int savePresses = 0;
    int neededAFaultFreeSave = 0;
    int flagGivenUp = 0;
    QList<ReceiptEntry> ownRowPrompts;
    for (int i = 0; i < receiptCount; ++i) {
        const Receipt &r = receipts[i];
        ASSERT_TRUE(settle([&] { return window.showsContent() && window.currentFileId() == r.fileId; })) << i;
        window.presenter.askedAbout.clear();
        window.presenter.duplicateAnswers.clear();
        window.presenter.moveRetries = int(random.bounded(3));
        flagRetriesLeft = 10;
        EntryFormController &form = window.fillIn(*this, r.merchant, r.date, r.amount, r.unit);
        const int queueBefore = int(window.screen->files().size());
        armedFor = r.fileId;
        for (int press = 0;; ++press) {
            if (press == 10) {
                armedFor.clear(); // the user's patience: the next try meets no fault
                ++neededAFaultFreeSave;
            }
            ASSERT_LT(press, 12) << "receipt " << i << " never finished saving";
            for (int k = 0; k < 4; ++k) {
                window.presenter.duplicateAnswers.push_back(r.duplicateOf >= 0 ? DuplicateResolution::deleteNew
                                                                               : DuplicateResolution::saveAnyway);
            }
            ++savePresses;
            auto done = std::make_shared<bool>(false);
            auto run = [](QCoro::Task<> task, std::shared_ptr<bool> flag) -> QCoro::Task<> {
                co_await std::move(task);
                *flag = true;
            };
            QCoro::Task<> saving = run(form.save(), done);
            ASSERT_TRUE(settle([&] { return *done; })) << i;
            if (window.draft.merchant.text().isEmpty())
                break; // saved, yielded or "Delete New": the form was cleared
        }
        for (const ReceiptEntry &asked : window.presenter.askedAbout) {
            if (asked.sourceFileId == r.fileId)
                ownRowPrompts << asked;
        }
        flagGivenUp += flagRetriesLeft < 0 ? 1 : 0;
        // The screen moves on; a "Delete New" whose moves all failed stays with a message.
        ASSERT_TRUE(settle([&] {
            return int(window.screen->files().size()) < queueBefore || window.screen->contentState() == "finished"
                   || !window.harness->messages.pendingDialogs().empty();
        })) << i;
        armedFor.clear();
        if (!window.harness->messages.pendingDialogs().empty()) {
            window.harness->messages.answer(window.harness->messages.pendingDialogs().front().id, true);
            if (window.screen->showQueue())
                window.screen->skip();
        }
    }
    armedFor.clear();

    // What the cloud holds now.
    std::shared_ptr<ReceiptsRepository> repository = window.harness->container.read(receiptsRepositoryProvider);
    QList<ReceiptEntry> rows;
    for (int start = 2017; start <= 2025; ++start) {
        const QString tab = QStringLiteral("FY%1-%2").arg(start).arg((start + 1) % 100, 2, 10, QLatin1Char('0'));
        rows << test::waitFor(repository->listAllReceipts(tab, workspace.referenceListsSpreadsheetId, region,
                                                          workspace.spreadsheetId));
    }
    int lost = 0, duplicateRows = 0, leftUnflagged = 0, renamedOutsideInbox = 0, notFiledAnywhere = 0,
        deleteNewRows = 0, deleteNewLeftUnflagged = 0;
    std::map<QString, int> expectedUnits;
    for (const Receipt &r : receipts) {
        int n = 0;
        for (const ReceiptEntry &row : rows)
            n += row.sourceFileId == r.fileId ? 1 : 0;
        const auto *file = drive->file(r.fileId);
        const bool inInbox = file->parents.contains(inboxFolder);
        const bool flagged = file->name.startsWith(alreadySavedFlag);
        renamedOutsideInbox += flagged && !inInbox ? 1 : 0;
        if (r.duplicateOf >= 0) {
            deleteNewRows += n;
            deleteNewLeftUnflagged += inInbox && !flagged ? 1 : 0;
            continue;
        }
        lost += n == 0 ? 1 : 0;
        duplicateRows += std::max(0, n - 1);
        if (n > 0 && !r.unit.isEmpty())
            ++expectedUnits[r.unit];
        const QString year = FinancialYearService().sheetLabelFor(QDateTime(r.date, QTime(0, 0)), region);
        const std::optional<QString> yearFolder = test::waitFor(driveService->findChildFolderId(year, processedFolder));
        const bool filed = yearFolder && file->parents.contains(*yearFolder);
        leftUnflagged += inInbox && !flagged ? 1 : 0;
        notFiledAnywhere += !filed && !inInbox ? 1 : 0;
    }
    int unitsOff = 0;
    for (const QStringList &row : sheets->displayedRows(workspace.referenceListsSpreadsheetId, "Units")) {
        if (row.value(0) == QLatin1String("Unit"))
            continue;
        unitsOff += row.value(1).toInt() == expectedUnits[row.value(0)] ? 0 : 1;
        expectedUnits.erase(row.value(0));
    }
    for (const auto &[unit, count] : expectedUnits)
        unitsOff += count > 0 ? 1 : 0;
    int yearFoldersTwice = 0;
    std::map<QString, int> folders;
    for (const QString &id : drive->childIds(processedFolder))
        yearFoldersTwice += ++folders[drive->file(id)->name] > 1 ? 1 : 0;

    std::cout << "[ figures  ] whole-road soak, seed " << seed << ": " << receiptCount << " receipts, " << savePresses
              << " Save presses, " << neededAFaultFreeSave << " needed a fault-free save; faults:";
    int faults = 0;
    for (const auto &[kind, count] : faultsByKind) {
        std::cout << " " << kind.toStdString() << " " << count << ",";
        faults += count;
    }
    std::cout << " " << faults << " in all\n[ figures  ] lost " << lost << ", duplicate rows " << duplicateRows
              << ", rows of a Delete New " << deleteNewRows << " (its file left in the inbox unflagged, the user told: "
              << deleteNewLeftUnflagged << "), saved files left in the inbox unflagged "
              << leftUnflagged << " (flag given up " << flagGivenUp << "), filed nowhere " << notFiledAnywhere
              << ", renamed outside the inbox " << renamedOutsideInbox << ", unit counts off " << unitsOff
              << ", prompts about a receipt's own row " << ownRowPrompts.size() << ", year folders twice "
              << yearFoldersTwice << std::endl;
    EXPECT_EQ(lost, 0);
    EXPECT_EQ(duplicateRows, 0);
    EXPECT_EQ(deleteNewRows, 0);
    EXPECT_EQ(leftUnflagged, 0);
    EXPECT_EQ(notFiledAnywhere, 0);
    EXPECT_EQ(renamedOutsideInbox, 0);
    EXPECT_EQ(unitsOff, 0);
    EXPECT_EQ(ownRowPrompts.size(), 0);
    EXPECT_EQ(yearFoldersTwice, 0);
}

} // namespace
} // namespace pq::test
