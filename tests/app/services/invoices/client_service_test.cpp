// The Clients tab of the Reference Lists spreadsheet over the fake Sheets.
#include "app/services/reference_lists_fixture.h"

#include "base/exceptions.h"
#include "services/invoices/client_service.h"

namespace pq::test {
namespace {

class ClientServiceTest : public ReferenceListsFixture
{
protected:
    std::unique_ptr<ClientService> clients;

    void SetUp() override
    {
        ReferenceListsFixture::SetUp();
        // The service is handed a pointer that does not own the client; the fixture keeps it. Its
        // log lines go to transportLog.
        clients = std::make_unique<ClientService>(std::shared_ptr<SheetsService>(sheetsService.get(), [](auto *) {}), clock,
                                                  transportLog);
    }
    QList<Client> list() { return test::waitFor(clients->listClients(referenceListsId)); }
    // Without previous the save goes by the client's name, as when a document is saved. With it
    // the save is an edit, checked against the client that was opened.
    void save(Client client, std::optional<Client> previous = std::nullopt)
    {
        test::waitFor(clients->saveClient(referenceListsId, std::move(client), std::move(previous)));
    }
    // The values 0800 and 0042 begin with zeros, which a number cell would lose, so comparing the
    // whole client also shows that they are kept as text.
    static Client acme()
    {
        return {QStringLiteral("Acme Ltd"), QStringLiteral("1 Main St"), QString(), QStringLiteral("Darwin"),
                QStringLiteral("NT"),       QStringLiteral("0800"),     QStringLiteral("a@acme.test"), QStringLiteral("0042")};
    }
};

TEST_F(ClientServiceTest, FirstListCreatesTheTabAndSortsByNameIgnoringCase)
{
    seed({});
    EXPECT_TRUE(list().isEmpty());
    EXPECT_EQ(rowsOf(QStringLiteral("Clients")).value(0), Client::headers());

    for (const char *name : {"cherry", "Banana", "apple"})
        save(Client{QString::fromLatin1(name)});
    // A row with only spaces for a name is no client: it must not appear in the list below.
    sheets->insertRows(referenceListsId, QStringLiteral("Clients"), 3, {{"  ", "no name"}});
    QStringList names;
    for (const Client &c : list())
        names << c.name;
    EXPECT_EQ(names, (QStringList{"apple", "Banana", "cherry"}));
}

TEST_F(ClientServiceTest, TextsReadBackAsWrittenAndOldRowsUseTheJoinedAddress)
{
    seed({{QStringLiteral("Clients"), {Client::headers(), {"Old Co", "5 High St\nPerth"}}}});
    Client formula = acme();
    // Sheets would work this out to 2 if it were entered as typed; it has to come back as the text
    // itself.
    formula.name = QStringLiteral("=1+1");
    save(formula);
    const QList<Client> all = list();
    ASSERT_EQ(all.size(), 2);
    // The list is sorted by name, so "=1+1" comes before "Old Co" although it was saved later.
    EXPECT_EQ(all[0], formula);
    EXPECT_EQ(all[1].addressLine1, QStringLiteral("5 High St\nPerth"));
    // A new row also carries the joined address in the second column, the one an old row such as
    // Old Co's is read from.
    EXPECT_EQ(rowsOf(QStringLiteral("Clients")).value(2).value(1), QStringLiteral("1 Main St\nDarwin NT 0800"));
}

TEST_F(ClientServiceTest, SaveMatchesTheTrimmedNameIgnoringCaseButNotTheStoredSpaces)
{
    seed({{QStringLiteral("Clients"), {Client::headers(), {"ACME LTD", "", "old@acme.test"}, {"Beta ", "", "b@x"}}}});
    Client renamed = acme();
    renamed.name = QStringLiteral("  Acme Ltd ");
    save(renamed);
    EXPECT_EQ(rowsOf(QStringLiteral("Clients")).value(1).value(0), QStringLiteral("Acme Ltd"));
    EXPECT_EQ(rowsOf(QStringLiteral("Clients")).value(1).value(2), QStringLiteral("a@acme.test"));

    save(Client{QStringLiteral("Beta")});
    // The header, the Acme row, "Beta " and a new "Beta" make four.
    EXPECT_EQ(rowsOf(QStringLiteral("Clients")).size(), 4) << "a stored trailing space is another name";

    clearJournal();
    save(Client{QStringLiteral("   ")});
    EXPECT_EQ(writeCount(), 0);
}

TEST_F(ClientServiceTest, ADocumentSaveWithoutDetailsKeepsTheStoredOnes)
{
    seed({});
    save(acme());
    // Only the name and email are given. The save must change those two and leave the other stored
    // fields alone.
    Client typed{QStringLiteral("acme ltd")};
    typed.email = QStringLiteral("new@acme.test");
    save(typed);
    Client expected = acme();
    expected.email = QStringLiteral("new@acme.test");
    expected.name = QStringLiteral("acme ltd");
    EXPECT_EQ(list(), QList<Client>{expected});
}

TEST_F(ClientServiceTest, AnEditChecksTheRowItOpenedAndWritesAsGiven)
{
    seed({});
    save(acme());
    Client cleared = acme();
    cleared.email.clear();
    // With the opened client given, empty fields are written as they are, unlike in a save by
    // name.
    save(cleared, acme());
    EXPECT_EQ(list().value(0).email, QString()) << "an edit may clear a field";

    // Changes the stored row behind the service's back, so it no longer equals the client the next
    // edit claims to have opened.
    sheets->setCells(referenceListsId, QStringLiteral("Clients"), QStringLiteral("G2"), {{"Alice Springs"}});
    clearJournal();
    try {
        save(acme(), cleared);
        ADD_FAILURE() << "no refusal";
    } catch (const ConcurrentEditException &e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith(QStringLiteral("This client was changed elsewhere")));
    }
    // The refusal has to come before anything is written; reads are allowed.
    EXPECT_EQ(writeCount(), 0);
}

TEST_F(ClientServiceTest, DeleteRemovesTheFirstRowOfTheNameOnly)
{
    seed({{QStringLiteral("Clients"), {Client::headers(), {"Old name"}, {"Other"}}}});
    Client edited{QStringLiteral("New name")};
    save(edited, Client{QStringLiteral("Old name")});
    EXPECT_EQ(list().size(), 3) << "a new name is a new row";

    test::waitFor(clients->deleteClient(referenceListsId, QStringLiteral(" old NAME ")));
    // Deleting a name that is not there must pass without an error and remove nothing.
    test::waitFor(clients->deleteClient(referenceListsId, QStringLiteral("Nobody")));
    QStringList names;
    for (const Client &c : list())
        names << c.name;
    EXPECT_EQ(names, (QStringList{"New name", "Other"}));
    EXPECT_EQ(rowsOf(QStringLiteral("Clients")).value(0).value(0), QStringLiteral("Name"));
}

} // namespace
} // namespace pq::test
