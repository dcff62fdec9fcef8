// Invoicing details that would leave a one-line invoice, quote or customer receipt no room on its
// page: refused at their field by the invoicing screen, judged for the template chosen; details
// stored so by an older version still load, and the editor names them as what to shorten.
#include "app/features/invoices/invoice_editor_fixture.h"
#include "features/invoices/invoice_settings_screen_controller.h"

#include <QBuffer>
#include <QImage>

namespace pq::test {
namespace {

struct InvoiceDetailsPageFit : InvoiceEditorFixture
{
    std::unique_ptr<InvoiceSettingsScreenController> details;

    void TearDown() override
    {
        details.reset();
        InvoiceEditorFixture::TearDown();
    }

    // What runs on the screens open now ends before they go.
    void closeScreens()
    {
        EXPECT_TRUE(waitUntil([&] { return editorLoadsSettled(); }, std::chrono::seconds(30)));
        details.reset();
        harness.reset();
    }
    InvoiceSettingsScreenController &openDetails()
    {
        closeScreens();
        harness = std::make_unique<ScreenHarness>(overrides(workspace), clock);
        details = std::make_unique<InvoiceSettingsScreenController>(
            harness->context(), [](QByteArray, QString, QString) -> QCoro::Task<> { co_return; });
        EXPECT_TRUE(waitUntil([&] { return details->ready(); }, std::chrono::seconds(30)));
        return *details;
    }
    // The editor pushed as the hub opens it, its defaults applied (its save may be refused).
    InvoiceCreateController &openEditor()
    {
        closeScreens();
        harness = std::make_unique<ScreenHarness>(overrides(workspace), clock);
        harness->router.push(QStringLiteral("InvoicesHub"), QUrl(), nullptr);
        openInvoiceCreateScreen(harness->context(), {});
        screen = qobject_cast<InvoiceCreateController *>(harness->router.pages().back()->controller());
        EXPECT_TRUE(waitUntil([&] { return screen && screen->draft() && screen->draft()->defaultsApplied(); },
                              std::chrono::seconds(30)));
        return *screen;
    }
    QString errorAt(const QString &field) const { return details->fieldErrors().value(field).toString(); }
    QString logoFile()
    {
        QImage square(60, 60, QImage::Format_RGB32);
        square.fill(Qt::darkGreen);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        square.save(&buffer, "PNG");
        return drive->addFile(QStringLiteral("logo.png"), workspace.rootFolderId, "image/png", png);
    }
    // `count` lines of a number each: many lines in few characters, as the settings' room allows.
    static QString lines(int count)
    {
        QStringList all;
        for (int i = 1; i <= count; ++i)
            all << QString::number(i);
        return all.join(u'\n');
    }
};

const QRegularExpression refusedBy(QString::fromUtf8(
    "^A one-line (invoice|quote|customer receipt) with these details doesn't fit on its page \u2014 shorten this by "
    "(\\d+) characters?\\.$"));

// At the limit the screen finds, Save stores nothing and says to lose one character; one
// character less is stored, and a new one-line invoice with those details saves, drawing them.
TEST_F(InvoiceDetailsPageFit, DetailsAtTheLimitAreRefusedAtSaveAndOneCharacterLessSavesAndAnInvoiceFits)
{
    const struct
    {
        const char *name;
        const char *templateName;
        bool logo;
        const char *field;
        QString InvoiceSettings::*stored;
    } cases[] = {
        {"payment details, bold template, a logo", "bold", true, "paymentDetails", &InvoiceSettings::paymentInstructions},
        {"default notes, classic template", "classic", false, "defaultNotes", &InvoiceSettings::defaultNotes},
        {"payment details, modern template", "modern", false, "paymentDetails", &InvoiceSettings::paymentInstructions},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        InvoiceSettings start = settings;
        start.templateId = QString::fromLatin1(c.templateName);
        start.logoFileId = c.logo ? logoFile() : QString();
        storeSettings(start);
        InvoiceSettingsScreenController &form = openDetails();
        if (c.logo)
            ASSERT_TRUE(waitUntil([&] { return form.logoState() == QStringLiteral("loaded"); }));
        const QString field = QString::fromLatin1(c.field);

        const QString typed = lines(100);
        form.setField(field, typed);
        QRegularExpressionMatch refused;
        ASSERT_TRUE(waitUntil([&] { return (refused = refusedBy.match(errorAt(field))).hasMatch(); }))
            << errorAt(field).toStdString();
        EXPECT_FALSE(form.canSave());
        const qsizetype fits = typed.size() - refused.captured(2).toInt();
        ASSERT_GT(fits, 0);

        // At the limit: refused at Save, nothing written.
        form.setField(field, typed.left(fits + 1));
        form.save();
        EXPECT_FALSE(form.saving());
        const QRegularExpressionMatch atLimit = refusedBy.match(errorAt(field));
        ASSERT_TRUE(atLimit.hasMatch()) << errorAt(field).toStdString();
        EXPECT_EQ(atLimit.captured(2), QStringLiteral("1"));
        EXPECT_EQ(storedSettings().*c.stored, start.*c.stored);

        // One character less: saved.
        form.setField(field, typed.left(fits));
        const int serial = harness->messages.snackSerial();
        form.save();
        ASSERT_TRUE(waitUntil([&] { return !form.saving() && harness->messages.snackSerial() != serial; }));
        EXPECT_EQ(harness->messages.snackText(), QString::fromUtf8("Done \u2014 invoicing details saved."));
        EXPECT_TRUE(errorAt(field).isEmpty()) << errorAt(field).toStdString();
        const QString kept = typed.left(fits).trimmed();
        ASSERT_EQ(storedSettings().*c.stored, kept);
        closeScreens();

        // A new one-line invoice with them: saved, its page drawing the details' last line.
        InvoiceCreateController &editor = open({});
        InvoiceDraftModel *draft = editor.draft();
        draft->setCustomerName(QStringLiteral("Acme"));
        draft->lines().front()->setDescription(QStringLiteral("Hay bales"));
        draft->lines().front()->setQuantityText(QStringLiteral("2"));
        draft->lines().front()->setUnitPriceText(QStringLiteral("50"));
        ASSERT_TRUE(waitUntil([&] { return editor.canSave(); }));
        EXPECT_EQ(draft->pageFitProblem(), QString());
        const qsizetype recordsBefore = storedRecords().size();
        saveAnswering(true);
        ASSERT_TRUE(screen && screen->resultShown()) << (screen ? screen->error().report("Invoice").toStdString() : std::string());
        ASSERT_EQ(storedRecords().size(), recordsBefore + 1);
        const QString lastLines = kept.split(u'\n').mid(kept.count(u'\n') - 2).join(u'\n');
        EXPECT_TRUE(pdfText(storedRecords().back().processedFileId.value_or(QString())).contains(lastLines))
            << lastLines.toStdString();
        closeScreens();
    }
}

// Stored by an older version, details that leave no room still fill the screen, which says at
// their field what to shorten; the editor says the details are what to shorten, whatever the
// invoice's own notes, while an invoice whose own notes overflow is told to shorten those.
TEST_F(InvoiceDetailsPageFit, StoredDetailsThatLeaveNoRoomLoadAndTheEditorNamesThem)
{
    InvoiceSettings older = settings;
    older.templateId = QStringLiteral("bold");
    older.paymentInstructions = lines(100);
    storeSettings(older);

    InvoiceSettingsScreenController &form = openDetails();
    EXPECT_EQ(form.fields().value("paymentDetails").toString(), older.paymentInstructions);
    EXPECT_EQ(form.fields().value("businessName").toString(), older.businessName);
    ASSERT_TRUE(waitUntil([&] { return refusedBy.match(errorAt("paymentDetails")).hasMatch(); }))
        << errorAt("paymentDetails").toStdString();
    EXPECT_FALSE(form.canSave());
    closeScreens();

    const QString detailsLeaveNoRoom = QString::fromUtf8(
        "Too many lines for one page: the invoicing details leave no room for any line \u2014 shorten them in "
        "Invoicing settings.");
    // The invoice's own notes start empty (no default notes): shortening them cannot help.
    InvoiceCreateController &editor = openEditor();
    fillIn();
    InvoiceDraftModel *draft = editor.draft();
    ASSERT_TRUE(draft->notes().isEmpty());
    ASSERT_TRUE(waitUntil([&] { return draft->pageFitProblem() == detailsLeaveNoRoom; }))
        << draft->pageFitProblem().toStdString();
    EXPECT_FALSE(editor.canSave());
    closeScreens();

    storeSettings(settings);
    InvoiceCreateController &plain = openEditor();
    fillIn();
    plain.draft()->setNotes(lines(120));
    ASSERT_TRUE(waitUntil([&] { return !plain.draft()->pageFitProblem().isEmpty(); }));
    EXPECT_EQ(plain.draft()->pageFitProblem(),
              QStringLiteral("Too many lines for one page: shorten the notes or the payment details."));
}

} // namespace
} // namespace pq::test
