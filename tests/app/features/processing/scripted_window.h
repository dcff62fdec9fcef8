#pragma once
// One window of the app over a queue of inbox files: the real processing screen as the host of
// an entry form (filing, retrying, flagging, "Delete New" and the queue are the screen's own)
// whose dialogs a script answers. Tests that drive the whole road of saving open one or more.
#include "app/features/receipts/entry_form/entry_form_fixture.h"
#include "processing_fixture.h"

namespace pq::test {

// Runs a task and records that it ended, for tests that start several at once.
inline QCoro::Task<> markDone(QCoro::Task<> task, std::shared_ptr<bool> done)
{
    co_await std::move(task);
    *done = true;
}

struct ScriptedWindow
{
    std::unique_ptr<ScreenHarness> harness;
    std::unique_ptr<ReceiptProcessingController> screen;
    ReceiptDraftController draft;
    QStringList calls;
    ScriptedPresenter presenter{calls};
    std::unique_ptr<EntryFormController> form;

    ScriptedWindow(ProcessingFixture &fixture, const QList<QString> &fileIds)
    {
        harness = std::make_unique<ScreenHarness>(fixture.overrides(fixture.workspace), fixture.clock);
        ReceiptProcessingRequest request;
        for (const QString &id : fileIds)
            request.files << fixture.summaryOf(id);
        screen = std::make_unique<ReceiptProcessingController>(harness->context(), std::move(request));
    }
    ~ScriptedWindow()
    {
        form.reset();
        screen.reset();
        harness.reset();
        draft.dispose();
    }

    bool showsContent() const { return screen->contentState() == QLatin1String("content"); }
    QString currentFileId() const { return screen->files().value(screen->currentIndex()).id; }

    // A new form over the current file with this receipt typed in (a unit: two of it).
    EntryFormController &fillIn(ProcessingFixture &fixture, const QString &merchant, QDate date, double amount,
                                const QString &unit = {})
    {
        form.reset();
        draft.reset();
        draft.sourceFileId = currentFileId();
        draft.merchant.setText(merchant);
        draft.date.setText(date.toString(QStringLiteral("dd/MM/yyyy")));
        draft.amount.setText(QString::number(amount, 'f', 2));
        draft.items.setText(QStringLiteral("Nails"));
        draft.category.set(QStringLiteral("Supplies"));
        if (!unit.isEmpty()) {
            draft.trackQuantity.set(true);
            draft.quantityRows()[0]->quantity.setText(QStringLiteral("2"));
            draft.quantityRows()[0]->unit.setText(unit);
        }
        form = std::make_unique<EntryFormController>(harness->container, draft, *screen, presenter, EntryFormInputs{},
                                                     fixture.clock, fixture.log);
        form->start();
        return *form;
    }
};

} // namespace pq::test
