/*
 * Drives the pickup of e-mailed receipts against a fake cloud. A receipt waits as a document in a
 * pending list with its file in a storage bucket; a pickup downloads the file, uploads it to a
 * Drive folder, deletes the staged copy and moves the document to a history. The order matters,
 * because a failure part of the way must leave the receipt pending without filing it twice later.
 * Other tests cover the polled live values, the calls that manage the inbound address, and the
 * words a user and the log get for a failure. The fixture signs in and wires the clients to one
 * shared clock and log.
 */
#include "services/email/inbound_receipt_service.h"

#include "../google_fixture.h"
#include "base/exceptions.h"
#include "fakes/fake_backend.h"
#include "platform/keychain_store.h"
#include "services/backend/backend_auth_client.h"
#include "services/backend/callable_functions_client.h"
#include "services/backend/document_store_client.h"
#include "services/backend/storage_client.h"
#include "ui/error_detail.h"

#include <QRegularExpression>

#include "ui/error_detail.h"

#include <gtest/gtest.h>

namespace pq {

using namespace std::chrono_literals;
using fake::CallableCall;
using fake::CallableOutcome;
using fake::Fault;
using fake::FakeBackend;

namespace {

// A free coroutine keeps its own copy of the pointer in its frame. The lambda in SetUp only calls
// it, so the task does not depend on the lambda object still being alive while it waits.
QCoro::Task<QString> idTokenOf(BackendAuthClient *backend)
{
    const QString token = co_await backend->getIdToken();
    co_return token;
}

const QByteArray pdfBytes = "%PDF-1.4 receipt";

// The service works through the clients, and these get their tokens from backend. The members are
// declared in that order, so they are destroyed in reverse and nothing outlives what it uses.
struct InboundFixture : test::GoogleFixture
{
    InMemoryKeychainStore keychain;
    std::unique_ptr<BackendAuthClient> backend;
    std::unique_ptr<CallableFunctionsClient> functionsClient;
    std::shared_ptr<InboundReceiptService> service;
    std::shared_ptr<DriveService> driveShared;
    fake::BackendSession session;
    QString uid;
    QString inbox;

    void SetUp() override
    {
        test::GoogleFixture::SetUp();
        // The fake cloud runs on the test's clock too, so advancing the clock ages tokens on both
        // sides alike.
        cloud.setClock(clock);
        const AppConfig config = cloud.config();
        session = cloud.backend().createSession({"sub-alice", "alice@example.com", "Alice"});
        uid = session.uid;
        // Putting a saved session in the keychain lets restoreSession() sign in without going
        // through a login. A test that signs out can come back the same way.
        nlohmann::json saved = {{"uid", uid.toStdString()}, {"refreshToken", session.refreshToken.toStdString()}};
        keychain.put(BackendAuthClient::sessionKey, QString::fromStdString(saved.dump()));
        backend = std::make_unique<BackendAuthClient>(BackendAuthSettings::fromConfig(config), network, clock, keychain, log);
        test::waitFor(backend->restoreSession());
        functionsClient = std::make_unique<CallableFunctionsClient>(
            config.functionsBase, CallableFunctionsClient::idTokensOf(*backend), network, clock);
        auto tokens = [b = backend.get()] { return idTokenOf(b); };
        service = std::make_shared<InboundReceiptService>(
            std::make_shared<ClientFunctionCaller>(*functionsClient),
            std::make_shared<DocumentStoreClient>(config.firestoreBase, config.backend.projectId, tokens, network, clock),
            std::make_shared<StorageClient>(config.storageBase, config.backend.storageBucket, tokens, network, clock),
            config.inboundMailDomain, clock, log);
        // The base fixture owns the drive service. The empty deleter gives the service the shared
        // pointer it asks for without a second owner that would delete the object again.
        driveShared = std::shared_ptr<DriveService>(driveService.get(), [](DriveService *) {});
        inbox = drive->addFolder(QStringLiteral("Receipts To Be Processed"));
    }

    // The path ends in .pdf whatever name or type the receipt is staged with, so it also serves
    // for the HTML and JPEG cases.
    QString storagePath(const QString &id) const { return "inbound/" + uid + "/" + id + ".pdf"; }
    // Puts both the file and its pending document in place, as an arrived mail would. Without a
    // filename, the id plus ".pdf" is used.
    void stage(const QString &id, const QString &filename = {}, const QString &mimeType = "application/pdf",
               const QByteArray &bytes = pdfBytes)
    {
        cloud.backend().stageInboundReceipt(uid, id, storagePath(id), filename.isEmpty() ? id + ".pdf" : filename,
                                            mimeType, bytes, "shop@example.com");
    }
    // Returns how many receipts the run counts as imported. Folder and user are copied first
    // because the call takes them by move, and inbox and uid are needed for later checks and
    // further pickups.
    int pickup()
    {
        QString folder = inbox;
        QString user = uid;
        return test::waitFor(service->importPending(driveShared, std::move(folder), std::move(user)));
    }
    // Reads the fake's documents directly, so the result does not depend on the service under test
    // or on its polling.
    QStringList pendingIds() const { return cloud.backend().documentIds("inboundReceipts/" + uid + "/pending"); }
    QStringList historyIds() const { return cloud.backend().documentIds("inboundReceipts/" + uid + "/imported"); }
    QStringList inboxNames() const
    {
        QStringList names;
        for (const QString &id : drive->childIds(inbox))
            names.append(drive->file(id)->name);
        return names;
    }
    // Without a method, downloads and deletes are both included.
    QList<fake::FakeRequest> storageRequests(const QByteArray &method = {})
    {
        return server().requestsTo(FakeBackend::storagePrefix, method);
    }
    QStringList failureLines() const
    {
        QStringList found;
        for (const QString &line : log.lines)
            if (line.startsWith("Inbound receipt import failed"))
                found.append(line);
        return found;
    }
};

// One row of the table: what storage answers to the download and to the delete, then what the
// pickup must return and leave behind. The usual answers, 200 for the download and 204 for the
// delete, set no fault and come from the fake itself.
struct PickupCase
{
    int getStatus;
    int deleteStatus;
    // What the pickup returns. It can be lower than inInbox: a file that reached Drive is not
    // counted while its staged copy cannot be deleted.
    int counted;
    int pendingLeft;
    int inInbox;
    int history;
    const char *failure; // the error part of the log line, "" for none
};

class PickupTable : public InboundFixture, public ::testing::WithParamInterface<PickupCase>
{
};

} // namespace

TEST_P(PickupTable, CountsLeavesAndLogsByTheStorageAnswers)
{
    const PickupCase c = GetParam();
    stage("r1");
    const QString path = storagePath("r1");
    if (c.getStatus != 200)
        server().addFault("GET", "/o/" + path, Fault{Fault::Kind::Status, c.getStatus});
    // A 200 is set as the fake's delete status, not as a fault, so that it stands for a successful
    // delete.
    if (c.deleteStatus == 200)
        cloud.backend().setStorageDeleteStatus(200);
    else if (c.deleteStatus != 204)
        server().addFault("DELETE", "/o/" + path, Fault{Fault::Kind::Status, c.deleteStatus});

    EXPECT_EQ(pickup(), c.counted);
    EXPECT_EQ(pendingIds().size(), c.pendingLeft);
    EXPECT_EQ(inboxNames().size(), c.inInbox);
    EXPECT_EQ(historyIds().size(), c.history);
    // The rows carry %1 where the message names the object, since the path contains the uid, which
    // is known only once the fixture is set up.
    const QString failure = QString::fromUtf8(c.failure).arg(path);
    if (failure.isEmpty())
        EXPECT_EQ(failureLines(), QStringList());
    else
        EXPECT_EQ(failureLines(), QStringList("Inbound receipt import failed for r1 (" + path + "): " + failure
                                              + " — left staged for next attempt."));
    // Only a downloaded file's staged copy is deleted.
    EXPECT_EQ(storageRequests("DELETE").size(), c.getStatus == 200 ? 1 : 0);
}

// A delete answered with 200, 204 or 404 leaves nothing staged, so the receipt counts and enters
// the history. A 403 on the delete leaves the Drive copy in place but counts 0 and keeps the
// receipt pending. A 404 on the download means there is nothing left to file: the entry moves to
// the history without a Drive file, a count or a log line. A download answered with 403 or 500
// changes nothing but the log.
INSTANTIATE_TEST_SUITE_P(
    StorageAnswers, PickupTable,
    ::testing::Values(PickupCase{200, 200, 1, 0, 1, 1, ""}, PickupCase{200, 204, 1, 0, 1, 1, ""},
                      PickupCase{200, 404, 1, 0, 1, 1, ""},
                      PickupCase{200, 403, 0, 1, 1, 0, "An e-mailed receipt could not be cleared from the inbox after filing. (Could not delete staged file (403) for %1.)"},
                      PickupCase{404, 204, 0, 0, 0, 1, ""}, PickupCase{404, 403, 0, 0, 0, 1, ""},
                      PickupCase{403, 204, 0, 1, 0, 0, "An e-mailed receipt could not be downloaded. (Download failed (403) for %1.)"},
                      PickupCase{403, 403, 0, 1, 0, 0, "An e-mailed receipt could not be downloaded. (Download failed (403) for %1.)"},
                      PickupCase{500, 204, 0, 1, 0, 0, "An e-mailed receipt could not be downloaded. (Download failed (500) for %1.)"},
                      PickupCase{500, 404, 0, 1, 0, 0, "An e-mailed receipt could not be downloaded. (Download failed (500) for %1.)"}));

// What a pickup ("Import now") that the backend refuses tells the user: a refusal of access
// says so, and only a sign-in that no longer holds asks for a new one.
struct PickupFailureCase
{
    const char *name;
    int storeStatus;   // the document store's answer to the list of staged receipts; 0: none
    bool sessionEnded; // the session was revoked, so the next token refresh is refused
    const char *words;
};

class PickupFailureWords : public InboundFixture, public ::testing::WithParamInterface<PickupFailureCase>
{
};

TEST_P(PickupFailureWords, SayWhatTheUserCanDo)
{
    const PickupFailureCase c = GetParam();
    stage("r1");
    if (c.storeStatus)
        server().addFault("GET", "/pending", Fault{Fault::Kind::Status, c.storeStatus}, 1000);
    if (c.sessionEnded) {
        cloud.backend().revokeSessions(uid);
        // The saved session is revoked above, but the token in hand would still do. Once it has
        // run out, the pickup has to refresh it, and that is what gets refused.
        clock.advance(std::chrono::hours(2)); // the ID token in hand has expired
    }
    try {
        pickup();
        // Reaching this line means that no exception came. A refusal must not look like a run that
        // found nothing to do.
        ADD_FAILURE() << "a refused pickup was taken for success";
    } catch (const std::logic_error &) {
        // This handler must stand before the one for std::exception, its base, which would
        // otherwise take program errors for refusals with words of their own.
        ADD_FAILURE() << "a program error";
    } catch (const std::exception &error) {
        EXPECT_EQ(backendFailureText(error).value_or("(no words)"), QString::fromUtf8(c.words)) << error.what();
    }
    // A refused pickup loses nothing: the receipt waits for the next attempt and no half-filed
    // copy is in the inbox.
    EXPECT_EQ(pendingIds(), QStringList{"r1"});
    EXPECT_TRUE(inboxNames().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    BackendAnswers, PickupFailureWords,
    ::testing::Values(PickupFailureCase{"refused", 403, false, "Your account isn't allowed to do this."},
                      PickupFailureCase{"not signed in", 401, false,
                                        "Your sign-in has expired \u2014 sign out and sign in again."},
                      PickupFailureCase{"session ended", 0, true,
                                        "Your sign-in has expired \u2014 sign out and sign in again."},
                      PickupFailureCase{"down", 503, false, "The service is unavailable right now \u2014 try again later."}),
    [](const ::testing::TestParamInfo<PickupFailureCase> &info) {
        // Test names may not contain spaces, so "not signed in" becomes "not_signed_in".
        return QString::fromUtf8(info.param.name).replace(' ', '_').toStdString();
    });

TEST_F(InboundFixture, AFiledReceiptReachesTheInboxWithItsIdAndHistory)
{
    stage("r1");
    EXPECT_EQ(pickup(), 1);
    ASSERT_EQ(drive->childIds(inbox).size(), 1);
    const fake::DriveFile *filed = drive->file(drive->childIds(inbox)[0]);
    EXPECT_EQ(filed->name, "r1.pdf");
    EXPECT_EQ(filed->mimeType, "application/pdf");
    EXPECT_EQ(filed->content, pdfBytes);
    // The id is stored on the Drive file, which ties it to the pending entry it came from.
    EXPECT_EQ(filed->appProperties.at("pqirInboundId"), "r1");
    EXPECT_FALSE(cloud.backend().storageObject(storagePath("r1")));

    // The object path (three levels) goes as one segment; every storage request has the bearer.
    const auto requests = storageRequests();
    // One download and one delete. The first is checked below for its raw path, where the slashes
    // must be sent as %2F; left plain, they would split the object name into several path
    // segments.
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests[0].rawPath, "/v0/b/fake-project.appspot.com/o/inbound%2F" + uid.toUtf8() + "%2Fr1.pdf");
    for (const auto &r : requests)
        EXPECT_EQ(r.header("authorization"), "Bearer " + cloud.backend().lastIdToken().toUtf8());

    // The history arrives through a subscription, so the lambda waits for the first list that is
    // not empty and returns it. The subscription ends with the lambda, and nothing writes to got
    // afterwards.
    const QList<ImportedInboundReceipt> history = [&] {
        QList<ImportedInboundReceipt> got;
        EventSubscription sub = service->importedLog(uid).subscribe([&](const auto &log) { got = log; });
        EXPECT_TRUE(test::waitUntil([&] { return !got.isEmpty(); }));
        return got;
    }();
    ASSERT_EQ(history.size(), 1);
    EXPECT_EQ(history[0].filename, "r1.pdf");
    EXPECT_EQ(history[0].fromEmail, "shop@example.com");
    // The time of import comes from the clock and is handed out as local time.
    EXPECT_EQ(history[0].importedAt, clock.now().toLocalTime());
}

TEST_F(InboundFixture, AnExpiredIdTokenIsRefreshedBeforeTheStorageRequests)
{
    stage("r1");
    clock.advance(2h); // the fake's ID tokens live an hour
    // SetUp may have refreshed already, so the test looks for an increase and not for a fixed
    // number.
    const qsizetype refreshesBefore = server().requestsTo(FakeBackend::refreshPath, "POST").size();
    EXPECT_EQ(pickup(), 1);
    EXPECT_GT(server().requestsTo(FakeBackend::refreshPath, "POST").size(), refreshesBefore);
    for (const auto &r : storageRequests())
        EXPECT_EQ(r.header("authorization"), "Bearer " + cloud.backend().lastIdToken().toUtf8());
}

TEST_F(InboundFixture, ConcurrentPickupsShareOneRunAndUploadOnce)
{
    stage("r1");
    stage("r2");
    QString folder = inbox;
    QString user = uid;
    // Neither task is awaited until both have been started, so the second call meets a run in
    // progress. This one takes copies, as the strings are moved into the second call.
    QCoro::Task<int> first = service->importPending(driveShared, folder, user);
    QCoro::Task<int> second = service->importPending(driveShared, std::move(folder), std::move(user));
    // Both callers get the result of the shared run, 2, although each receipt was uploaded once:
    // two uploads in all, not four.
    EXPECT_EQ(test::waitFor(std::move(first)), 2);
    EXPECT_EQ(test::waitFor(std::move(second)), 2);
    EXPECT_EQ(server().requestsTo("/upload/drive/v3/files", "POST").size(), 2);
    EXPECT_EQ(inboxNames().size(), 2);
    // Afterwards a new pickup runs afresh.
    stage("r3");
    // A finished run must not be handed out again, or r3 would stay pending and the old count of 2
    // would come back.
    EXPECT_EQ(pickup(), 1);
}

TEST_F(InboundFixture, APickupThatFailsAtOnceDoesNotBlockTheNextOnes)
{
    stage("r1");
    // With the user signed out, the run fails at its very start. The record of the run in progress
    // must be cleared in this case too.
    test::waitFor(backend->signOut()); // the ID token is refused before any request goes out
    try {
        pickup();
        ADD_FAILURE() << "a signed-out pickup succeeded";
    } catch (const StateError &error) {
        EXPECT_EQ(error.message(), "Not signed in.");
    }
    EXPECT_EQ(pendingIds(), QStringList("r1"));

    nlohmann::json saved = {{"uid", uid.toStdString()}, {"refreshToken", session.refreshToken.toStdString()}};
    keychain.put(BackendAuthClient::sessionKey, QString::fromStdString(saved.dump()));
    test::waitFor(backend->restoreSession());
    // The same service object is used as before, so a kept failure would be thrown again here.
    ASSERT_EQ(pickup(), 1); // not the old failure again
    EXPECT_TRUE(pendingIds().isEmpty());
    EXPECT_EQ(inboxNames(), QStringList("r1.pdf"));
    EXPECT_EQ(historyIds().size(), 1);

    // Another inbox after a failed run: the pickup starts instead of waiting on the old run.
    test::waitFor(backend->signOut());
    EXPECT_THROW(pickup(), StateError);
    keychain.put(BackendAuthClient::sessionKey, QString::fromStdString(saved.dump()));
    test::waitFor(backend->restoreSession());
    stage("r2");
    // pickup() reads this member, so from here on it files into the new folder, and inboxNames()
    // lists that one.
    inbox = drive->addFolder(QStringLiteral("Other inbox"));
    EXPECT_EQ(pickup(), 1);
    EXPECT_EQ(inboxNames(), QStringList("r2.pdf"));
    EXPECT_TRUE(pendingIds().isEmpty());
}

TEST_F(InboundFixture, AFailedStagedDeleteDoesNotFileTheReceiptTwice)
{
    stage("r1");
    server().addFault("DELETE", "/o/" + storagePath("r1"), Fault{Fault::Kind::Status, 403});
    // The upload succeeded but the delete did not, so the receipt is in Drive and still pending,
    // and the run counts 0.
    EXPECT_EQ(pickup(), 0);
    EXPECT_EQ(inboxNames(), QStringList("r1.pdf"));
    EXPECT_EQ(pendingIds(), QStringList("r1"));

    // The second run has to recognise the copy from the first one, finish the delete and count the
    // receipt now. Across both runs there is a single upload.
    EXPECT_EQ(pickup(), 1);
    EXPECT_EQ(inboxNames(), QStringList("r1.pdf"));
    EXPECT_EQ(server().requestsTo("/upload/drive/v3/files", "POST").size(), 1);
    EXPECT_TRUE(pendingIds().isEmpty());
    EXPECT_EQ(historyIds().size(), 1);
}

TEST_F(InboundFixture, AttachmentsAreCheckedAsOutsideInput)
{
    stage("html", "page.html", "text/html");
    // One byte over the limit, the smallest size that has to be refused.
    stage("big", "big.pdf", "application/pdf", QByteArray(InboundReceiptService::maxReceiptBytes + 1, 'x'));
    // The name holds a newline, a slash and a control character, which must go and leave "abc".
    // The 300 "é" take 600 bytes, so the name must also be shortened to 255 bytes without losing
    // its extension.
    stage("odd", QString("a\nb/c\x01") + QString(300, QChar(0x00E9)) + ".jpg", "image/jpeg");
    // Refused attachments are dealt with but not counted, so of the three only the image adds to
    // the result.
    EXPECT_EQ(pickup(), 1);
    ASSERT_EQ(inboxNames().size(), 1);
    const QString name = inboxNames()[0];
    EXPECT_TRUE(name.startsWith("abc")) << name.toStdString();
    EXPECT_TRUE(name.endsWith(".jpg"));
    EXPECT_LE(name.toUtf8().size(), 255);
    // What the inbox refuses does not wait for ever: it leaves the bucket and the pending
    // list, and the history names the mail and the reason.
    EXPECT_TRUE(pendingIds().isEmpty());
    EXPECT_EQ(failureLines(), QStringList());
    EXPECT_FALSE(cloud.backend().storageObject(storagePath("big")));
    EXPECT_FALSE(cloud.backend().storageObject(storagePath("html")));
    QMap<QString, std::optional<QString>> reasons;
    EventSubscription sub = service->importedLog(uid).subscribe([&](const QList<ImportedInboundReceipt> &log) {
        for (const ImportedInboundReceipt &entry : log) {
            reasons.insert(entry.filename, entry.notFiled);
            EXPECT_EQ(entry.fromEmail, "shop@example.com");
        }
    });
    // All three are in the history: the two refused ones with a reason and the filed one without.
    // The test waits for the full set, since the list comes in through the subscription.
    ASSERT_TRUE(test::waitUntil([&] { return reasons.size() == 3; }));
    EXPECT_EQ(reasons.value("page.html"), "Not filed: text/html is not a receipt file type (PDF or image).");
    EXPECT_EQ(reasons.value("big.pdf"), "Not filed: the file is larger than 50 MiB.");
    EXPECT_EQ(reasons.value(name), std::nullopt);

    // A staged copy that cannot be deleted keeps the attachment pending for the next pickup.
    stage("html2", "page2.html", "text/html");
    server().addFault("DELETE", "/o/" + storagePath("html2"), Fault{Fault::Kind::Status, 403});
    // A refusal is settled only once its staged copy is gone. Until then it stays pending, like a
    // receipt whose delete fails, and the failure is logged.
    EXPECT_EQ(pickup(), 0);
    EXPECT_EQ(pendingIds(), QStringList("html2"));
    EXPECT_EQ(failureLines().size(), 1);
}

TEST_F(InboundFixture, NothingPendingWritesNothingAndABrokenDocumentFailsThePickup)
{
    EXPECT_EQ(pickup(), 0);
    EXPECT_TRUE(historyIds().isEmpty());
    // An idle pickup must not write to the document store at all.
    EXPECT_TRUE(server().requestsTo("/documents:commit").isEmpty());

    stage("r1");
    // This document has a filename and nothing else. It makes the whole pickup fail before any
    // storage request, so the complete r1 beside it stays pending as well.
    cloud.backend().putDocument("inboundReceipts/" + uid + "/pending/r0", {{"filename", {{"stringValue", "x.pdf"}}}});
    QString folder = inbox;
    QString user = uid;
    EXPECT_THROW(test::waitFor(service->importPending(driveShared, std::move(folder), std::move(user))), StateError);
    EXPECT_TRUE(storageRequests().isEmpty());
    EXPECT_EQ(pendingIds().size(), 2);
}

TEST_F(InboundFixture, LiveValuesArePolledWhileSubscribed)
{
    std::vector<int> counts;
    std::vector<bool> dismissed;
    std::vector<std::optional<QString>> links;
    {
        EventSubscription a = service->pendingCount(uid).subscribe([&](const int &n) { counts.push_back(n); });
        EventSubscription b = service->emailReceiptsNudgeDismissed(uid).subscribe([&](const bool &d) { dismissed.push_back(d); });
        EventSubscription c = service->pendingConfirmationLink(uid).subscribe([&](const auto &l) { links.push_back(l); });
        ASSERT_TRUE(test::waitUntil([&] { return !counts.empty() && !dismissed.empty() && !links.empty(); }));
        // A subscriber first gets the current value, here the values for documents that do not
        // exist yet: zero, not dismissed, no link.
        EXPECT_EQ(counts, std::vector<int>{0});
        EXPECT_EQ(dismissed, std::vector<bool>{false});
        EXPECT_EQ(links, std::vector<std::optional<QString>>{std::nullopt});

        stage("r1");
        cloud.backend().putDocument("inboundReceiptPendingConfirmations/" + uid, {{"link", {{"stringValue", "https://mail.google.com/x"}}}});
        // Polling follows the test's clock, so one interval forward is enough to bring in the new
        // receipt and the link. The dismissal did not change.
        clock.advance(InboundReceiptService::pollInterval);
        ASSERT_TRUE(test::waitUntil([&] { return counts.size() == 2 && links.size() == 2; }));
        EXPECT_EQ(counts.back(), 1);
        EXPECT_EQ(links.back(), "https://mail.google.com/x");

        // The other field is there to show that the dismissal is merged into the document and does
        // not replace it.
        cloud.backend().putDocument("homeNudgeDismissals/" + uid, {{"other", {{"stringValue", "kept"}}}});
        test::waitFor(service->dismissEmailReceiptsNudge(uid));
        test::waitFor(service->dismissPendingConfirmation(uid));
        // Our own writes show at once, without waiting for the next poll.
        ASSERT_TRUE(test::waitUntil([&] { return dismissed.size() == 2 && links.size() == 3; }));
        EXPECT_TRUE(dismissed.back());
        EXPECT_EQ(links.back(), std::nullopt);
        EXPECT_EQ(cloud.backend().document("homeNudgeDismissals/" + uid)->at("fields").at("other").at("stringValue"), "kept");
    }
    // Nobody listens: nothing is read any more. A read already on its way when the last
    // listener left may still arrive (at most one per value); polling that went on would read
    // all three values again at every interval.
    const qsizetype reads = server().journal().size();
    // If polling went on, five intervals with three values would add 15 reads. The check below
    // allows 3.
    for (int i = 0; i < 5; ++i) {
        clock.advance(InboundReceiptService::pollInterval);
        test::processEventsFor(50ms);
    }
    EXPECT_LE(server().journal().size(), reads + 3);
}

TEST_F(InboundFixture, HistoryIsNewestFirstAndABrokenEntryIsAnError)
{
    const QString imported = "inboundReceipts/" + uid + "/imported/";
    // The older entry is stored first, so the expected order can only come from sorting by
    // importedAt. Its sender is an explicit null, while the other one has no such field, and both
    // are accepted.
    cloud.backend().putDocument(imported + "a", {{"filename", {{"stringValue", "old.pdf"}}},
                                                 {"fromEmail", {{"nullValue", nullptr}}},
                                                 {"importedAt", {{"timestampValue", "2026-01-01T10:00:00.000000Z"}}}});
    cloud.backend().putDocument(imported + "b", {{"filename", {{"stringValue", "new.pdf"}}},
                                                 {"importedAt", {{"timestampValue", "2026-02-01T10:00:00.000000Z"}}}});
    QList<ImportedInboundReceipt> got;
    std::exception_ptr failure;
    EventSubscription sub = service->importedLog(uid).subscribe([&](const auto &log) { got = log; },
                                                                [&](std::exception_ptr e) { failure = e; });
    ASSERT_TRUE(test::waitUntil([&] { return !got.isEmpty(); }));
    ASSERT_EQ(got.size(), 2);
    EXPECT_EQ(got[0].filename, "new.pdf");
    EXPECT_EQ(got[1].filename, "old.pdf");
    EXPECT_EQ(got[1].fromEmail, std::nullopt);

    // An entry without a time of import cannot be placed in the list. The subscriber is told
    // through its error callback instead of getting a history with a gap.
    cloud.backend().putDocument(imported + "c", {{"filename", {{"stringValue", "no-time.pdf"}}}});
    clock.advance(InboundReceiptService::pollInterval);
    ASSERT_TRUE(test::waitUntil([&] { return bool(failure); }));
}

TEST_F(InboundFixture, AddressCallsAndTheirReadableRefusals)
{
    cloud.backend().setFunction("checkInboundReceiptAddressAvailable", [](const CallableCall &call) {
        return CallableOutcome::ok({{"available", call.data.value("token", std::string()) != "taken"}});
    });
    EXPECT_TRUE(test::waitFor(service->checkAvailability("free-one")));
    EXPECT_FALSE(test::waitFor(service->checkAvailability("taken")));

    // The second message has colons of its own. It must be shown whole and not be cut at one of
    // them as if the part in front were a prefix.
    const struct
    {
        const char *message;
        const char *shown;
    } refusals[] = {
        {"That address is taken.", "That address is taken."},
        {"Invalid token: use a-z: 3 to 40", "Invalid token: use a-z: 3 to 40"},
    };
    for (const auto &r : refusals) {
        cloud.backend().setFunction("setInboundReceiptAddress", [&](const CallableCall &) {
            return CallableOutcome::fail("ALREADY_EXISTS", r.message);
        });
        try {
            test::waitFor(service->setAddress("shop-receipts"));
            ADD_FAILURE() << "a refusal was taken for success";
        } catch (...) {
            EXPECT_EQ(errorBannerMessage(ErrorInfo::current()), r.shown);
        }
    }
    // For other errors, the text up to the first colon is dropped and the rest is trimmed, so
    // "Network: host: unreachable " becomes "host: unreachable". Later colons stay.
    EXPECT_EQ(readableFunctionError(StateError("Network: host: unreachable ")), "host: unreachable");
    EXPECT_EQ(readableFunctionError(StateError("No colon at all")), "No colon at all");

    cloud.backend().setFunction("setInboundReceiptAddress", [](const CallableCall &call) {
        return CallableOutcome::ok({{"token", call.data.value("token", std::string())}});
    });
    // The address is made from the token in the answer and the configured mail domain.
    EXPECT_EQ(test::waitFor(service->setAddress("shop-receipts")).email(), "shop-receipts@in.example.test");
}

// What the backend answers to changing and checking the address, and the words the user gets
// for it: never a code or a function's name, which go to the log with the HTTP status.
TEST_F(InboundFixture, AddressCallFailuresReachTheUserAsWordsAndTheLogInDetail)
{
    const QString unavailable = QString::fromUtf8("The service is unavailable right now \u2014 try again later.");
    fake::FakeResponse proxyPage;
    proxyPage.status = 502;
    proxyPage.contentType = "text/html";
    proxyPage.body = "<html><body>Bad Gateway</body></html>";
    // A row describes a failure once, and both functions must handle it alike. A code without
    // useful text gets general words, while a real message from the backend is shown as it is,
    // except for internal errors, whose text goes to the log only.
    const struct
    {
        const char *name;
        std::optional<CallableOutcome> answer; // none: the functions are not deployed
        std::optional<Fault> fault;
        QString words;
        // %1 stands for the name of the function and is filled in for the line being checked.
        QString logged; // in the log line of each call
    } cases[] = {
        {"no such function", std::nullopt, std::nullopt, unavailable, "[NOT_FOUND] Function %1 does not exist. (HTTP 404)"},
        {"taken, no message", CallableOutcome::fail("ALREADY_EXISTS", ""), std::nullopt,
         QString::fromUtf8("Already taken \u2014 try another."), "[ALREADY_EXISTS] ALREADY_EXISTS (HTTP 409)"},
        {"taken, the backend's words", CallableOutcome::fail("ALREADY_EXISTS", " That one belongs to someone else. "),
         std::nullopt, "That one belongs to someone else.", "(HTTP 409)"},
        {"not allowed, a bare code", CallableOutcome::fail("INVALID_ARGUMENT", "INVALID_ARGUMENT"), std::nullopt,
         QString::fromUtf8("That isn't allowed \u2014 try another."), "[INVALID_ARGUMENT] INVALID_ARGUMENT (HTTP 400)"},
        {"not allowed, the backend's words", CallableOutcome::fail("FAILED_PRECONDITION", "Words like admin are reserved."),
         std::nullopt, "Words like admin are reserved.", "(HTTP 400)"},
        {"signed out", CallableOutcome::fail("UNAUTHENTICATED", "Unauthenticated"), std::nullopt,
         QString::fromUtf8("Your sign-in has expired \u2014 sign out and sign in again."), "(HTTP 401)"},
        {"refused to this account", CallableOutcome::fail("PERMISSION_DENIED", ""), std::nullopt,
         "Your account isn't allowed to do this.", "(HTTP 403)"},
        {"a clash, the backend's words", CallableOutcome::fail("ABORTED", "Someone else took this address a moment ago."),
         std::nullopt, "Someone else took this address a moment ago.", "(HTTP 409)"},
        {"a clash, a bare code", CallableOutcome::fail("ABORTED", ""), std::nullopt,
         QString::fromUtf8("That didn't go through \u2014 try again."), "[ABORTED] ABORTED (HTTP 409)"},
        {"too many changes", CallableOutcome::fail("RESOURCE_EXHAUSTED", ""), std::nullopt,
         QString::fromUtf8("The service is busy right now \u2014 try again in a few minutes."), "(HTTP 429)"},
        {"a crash inside the function", CallableOutcome::fail("INTERNAL", "TypeError: tokens.get is not a function"),
         std::nullopt, unavailable, "[INTERNAL] TypeError: tokens.get is not a function (HTTP 500)"},
        {"a proxy's page", CallableOutcome::answer(proxyPage), std::nullopt, unavailable, "[UNKNOWN] UNKNOWN (HTTP 502)"},
        {"the service down", CallableOutcome::ok(nullptr), Fault{Fault::Kind::Status, 503, "Service Unavailable"},
         unavailable, "(HTTP 503)"},
        {"no connection", CallableOutcome::ok(nullptr), Fault{Fault::Kind::DropBeforeApply},
         QString::fromUtf8("No connection to the server \u2014 check your internet connection and try again."),
         "(no answer)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        for (const QString &function : {InboundReceiptService::setAddressFunction, InboundReceiptService::checkAddressFunction}) {
            if (c.answer) {
                const CallableOutcome answer = *c.answer;
                cloud.backend().setFunction(function, [answer](const CallableCall &) { return answer; });
            } else {
                // With the handler gone, the fake itself answers that the function does not exist.
                cloud.backend().removeFunction(function);
            }
            // A fault is tied to a request path, so one is added for each of the two functions.
            if (c.fault)
                cloud.server().addFault("POST", "/" + function, *c.fault);
        }
        // The count of logged lines below must cover this row's two calls and nothing from earlier
        // rows.
        log.lines.clear();
        try {
            test::waitFor(service->setAddress("shop-receipts"));
            ADD_FAILURE() << "a failed change was taken for success";
        } catch (...) {
            EXPECT_EQ(errorBannerMessage(ErrorInfo::current()), c.words);
        }
        // The check passes its failure on unchanged; the dialog words it the same way.
        try {
            test::waitFor(service->checkAvailability("shop-receipts"));
            ADD_FAILURE() << "a failed check was taken for an answer";
        } catch (const std::logic_error &) {
            ADD_FAILURE() << "a program error";
        } catch (const std::exception &error) {
            // The check throws the error as it came, so it is put into words here, as its caller
            // would do. setAddress() throws something that the error banner can show directly.
            EXPECT_EQ(readableFunctionError(error), c.words);
        }
        // Exactly one line per call, in the order of the calls: first the change, then the check.
        const QStringList logged = log.lines.filter(QRegularExpression("^Inbound address: "));
        ASSERT_EQ(logged.size(), 2) << log.lines.join('\n').toStdString();
        EXPECT_TRUE(logged[0].startsWith("Inbound address: setInboundReceiptAddress failed"));
        EXPECT_TRUE(logged[1].startsWith("Inbound address: checkInboundReceiptAddressAvailable failed"));
        EXPECT_TRUE(logged[0].contains(QString(c.logged).replace("%1", InboundReceiptService::setAddressFunction)))
            << logged[0].toStdString();
        EXPECT_TRUE(logged[1].contains(QString(c.logged).replace("%1", InboundReceiptService::checkAddressFunction)))
            << logged[1].toStdString();
        // Takes away any fault that was not used up, which would otherwise hit the next row.
        cloud.server().clearFaults();
    }

    // A check answered without a yes or no.
    cloud.backend().setFunction(InboundReceiptService::checkAddressFunction,
                                [](const CallableCall &) { return CallableOutcome::ok({{"available", "maybe"}}); });
    try {
        // The call succeeds but "maybe" is not a boolean. It must not be taken for either answer,
        // so that a user is not told an address is free when nobody knows.
        test::waitFor(service->checkAvailability("shop-receipts"));
        ADD_FAILURE() << "an unreadable answer was taken";
    } catch (const StateError &error) {
        EXPECT_EQ(readableFunctionError(error),
                  QString::fromUtf8("The service sent an answer that couldn't be read \u2014 try again later."));
    }
}

TEST_F(InboundFixture, FirstCallIssuesATokenAndLaterCallsAnswerTheSameAddress)
{
    // The first call has the backend issue a token and the second must get the same one, as an
    // address already given to others has to go on working.
    const InboundReceiptAddress first = test::waitFor(service->getOrCreateAddress());
    const InboundReceiptAddress second = test::waitFor(service->getOrCreateAddress());
    EXPECT_EQ(first, second);
    EXPECT_EQ(first.token, cloud.backend().inboundAddressToken(session.uid).value_or(QString()));
    EXPECT_EQ(first.email(), first.token + QStringLiteral("@in.example.test"));
    const auto calls = cloud.backend().callsTo(InboundReceiptService::getAddressFunction);
    ASSERT_EQ(calls.size(), 2);
    EXPECT_TRUE(calls.first().data.is_null()); // called with no data
    EXPECT_EQ(calls.first().uid, session.uid);
}

TEST_F(InboundFixture, FailuresAndMalformedRepliesReachTheCaller)
{
    // Two kinds of failure: the backend refuses, or it answers with something that is not a usable
    // token. Callers can tell them apart by the exception type.
    struct Case
    {
        const char *name;
        CallableOutcome outcome;
        // True if a CallableFunctionException is expected, false for a StateError. Any other
        // exception leaves the loop and fails the test.
        bool callableError;
    };
    const Case cases[] = {
        {"backend refusal", CallableOutcome::fail("INTERNAL", "address pool exhausted"), true},
        {"no token", CallableOutcome::ok(fake::Json::object()), false},
        {"token with an at sign", CallableOutcome::ok({{"token", "evil@elsewhere.example"}}), false},
        {"token not text", CallableOutcome::ok({{"token", 42}}), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The handler keeps its own copy, so it does not depend on the row it was made from.
        const CallableOutcome outcome = c.outcome;
        cloud.backend().setFunction(InboundReceiptService::getAddressFunction,
                                    [outcome](const CallableCall &) { return outcome; });
        try {
            test::waitFor(service->getOrCreateAddress());
            ADD_FAILURE() << "no failure";
        } catch (const CallableFunctionException &e) {
            EXPECT_TRUE(c.callableError);
            // The backend's own text must still be in the exception, so that the cause is not lost
            // on the way to the caller.
            EXPECT_NE(QString::fromUtf8(e.what()).indexOf(QStringLiteral("address pool exhausted")), -1);
        } catch (const StateError &) {
            // A malformed token ends here. One containing an at sign would give an address with
            // two of them once the mail domain is added.
            EXPECT_FALSE(c.callableError);
        }
    }
}

} // namespace pq
