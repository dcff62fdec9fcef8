/*
 * Runs the account-free demo in two stages, entry and results, over one in-memory list of
 * receipts. The form hands each receipt back through a host callback, which appends it and calls
 * updateForm to decide whether the form stays. Finishing or reaching the maximum drops the form;
 * starting over empties the list and builds a new one. The ledger, summary and month rows are
 * computed from that list whenever they are read.
 */
#include "features/demo/demo_screen_controller.h"

#include "features/auth/auth_routes.h"
#include "features/demo/demo_results.h"
#include "features/capture/camera_capture.h"
#include "platform/router/router.h"
#include "services/app_environment.h"
#include "services/demo/demo_providers.h"

namespace pq {

DemoScreenController::DemoScreenController(const ScreenContext &context, QObject *parent)
    : ScreenController(context, parent), _assets(context.container.read(demoReceiptAssetsProvider)),
      _readPhoto(context.container.read(demoPhotoReaderProvider)),
      _clock(*context.container.read(appEnvironmentProvider)->clock), _remaining(sampleReceipts())
{
    // The welcome mentions the camera only where there is one.
    _hasCamera = context.container.read(photoSourceProvider)->hasCamera();
    _welcomeShown = true;
    // Comes last because the new form loads a sample at once, through callbacks that need the
    // assets, clock and remaining samples to be set.
    updateForm();
}

DemoScreenController::~DemoScreenController() = default;

QString DemoScreenController::welcomeText() const
{
    // Stops without a full stop because the next statement finishes the sentence, with the camera
    // clause or with a bare full stop.
    QString text = QStringLiteral(
        "This is a demo of Plumquill — try it out to get a feel for how it all works.\n\n"
        "We've lined up 2 example expense receipts and 2 example income receipts below. Work through all 4 and "
        "you'll see them turn into a categorised spreadsheet and cashbook, just like a real workspace would build "
        "one.\n\n"
        "Got a receipt of your own handy? Swap in a photo you already have with Import a receipt from your device "
        "to see the real scan-to-spreadsheet pipeline in action");
    text += _hasCamera ? QStringLiteral(" — or, since we can see your device has a camera, use Scan a receipt with "
                                        "your camera to try that instead.")
                       : QStringLiteral(".");
    text += QStringLiteral("\n\nFree to try, no sign-up, and nothing you enter here is saved.");
    return text;
}

void DemoScreenController::closeWelcome()
{
    assign(_welcomeShown, false, &DemoScreenController::welcomeShownChanged);
}

bool DemoScreenController::sideBySide() const
{
    // A choice made with the toggle wins over the width. Without one, 664 gives side by side and
    // 663 does not.
    return _chosenSideBySide.value_or(_windowWidth >= sideBySideWidth);
}

void DemoScreenController::setWindowWidth(double width)
{
    // Compared before and after, so a resize that stays on one side of the threshold, or comes
    // after the toggle was used, emits nothing.
    const bool before = sideBySide();
    _windowWidth = width;
    if (sideBySide() != before)
        emit layoutChanged();
}

void DemoScreenController::toggleLayout()
{
    // Negates the mode in effect rather than the stored choice, so the first press at a width of
    // 800 stores false.
    _chosenSideBySide = !sideBySide();
    emit layoutChanged();
}

void DemoScreenController::setPeeking(bool peeking)
{
    assign(_peeking, peeking, &DemoScreenController::peekingChanged);
}

void DemoScreenController::updateForm()
{
    // The same form serves the first receipts in turn, because nothing happens while its presence
    // already matches; the fourth receipt makes wanted false.
    const bool wanted = !_showingResults && !atMaximum();
    if (wanted == bool(_form))
        return;
    if (!wanted) {
        // Later: the form itself may be handing over the receipt that removes it.
        _form->deleteLater();
        // Cleared at once although deletion is delayed, so form() doesn't return a form that is
        // waiting to be deleted.
        _form = nullptr;
        emit formChanged();
        return;
    }
    // The callbacks read the members when they are called, so one form sees the current count and
    // samples across several receipts.
    DemoReceiptForm::Host host;
    host.receiptNumber = [this] { return int(_receipts.size()) + 1; };
    // Expense, income, expense, income: by the count saved, whatever the visitor switched to.
    host.nextType = [this] { return _receipts.size() % 2 == 0 ? DemoReceiptType::expense : DemoReceiptType::income; };
    host.remainingSamples = [this] { return _remaining; };
    host.onSampleUsed = [this](const SampleReceipt &sample) {
        // Takes out one equal entry at most. A sample that is no longer listed changes nothing.
        _remaining.removeOne(sample);
        emit remainingChanged();
    };
    host.onReceiptAdded = [this](const DemoReceipt &receipt) {
        // The list must grow before updateForm runs, since the maximum is tested on its size.
        _receipts.append(receipt);
        emit receiptsChanged();
        updateForm();
    };
    // The crop page is pushed over this screen, which needs neither an account nor a workspace.
    host.cropPhoto = [this](QByteArray photo, std::optional<ContentBoundsFractions> bounds) {
        return cropOnCropScreen(ScreenContext{*container(), messages(), router(), reducedMotion()}, std::move(photo),
                                bounds);
    };
    _form = new DemoReceiptForm(host, _assets, _clock, *container()->read(appEnvironmentProvider)->log, _readPhoto,
                                this);
    emit formChanged();
    _form->autoLoad();
}

void DemoScreenController::skipReceipt()
{
    if (_form && !atMaximum())
        _form->autoLoad();
}

void DemoScreenController::importPhoto(const QUrl &file)
{
    if (_form)
        _form->usePhotoFile(file);
}

void DemoScreenController::scanPhoto()
{
    if (!_form || !_hasCamera)
        return;
    std::shared_ptr<PhotoSource> source = container()->read(photoSourceProvider);
    runAction<std::optional<QByteArray>>(
        [source] { return source->takePhoto(); },
        [this](std::optional<QByteArray> photo) {
            // The form is tested again because it may have been dropped while the camera was open.
            if (photo && _form)
                _form->usePhoto(*photo);
        },
        ActionOptions::quiet());
}

void DemoScreenController::finish()
{
    // The stage is set before updateForm, which reads it to drop the form.
    assign(_showingResults, true, &DemoScreenController::stageChanged);
    assign(_selectedTab, QStringLiteral("Summary"), &DemoScreenController::selectedTabChanged);
    updateForm();
}

void DemoScreenController::startOver()
{
    _receipts.clear();
    _remaining = sampleReceipts();
    emit receiptsChanged();
    emit remainingChanged();
    // A new form loads a sample of its own.
    if (_form) {
        // Dropped by hand, because updateForm would keep a form that is present and still wanted,
        // along with what was typed into it.
        _form->deleteLater();
        _form = nullptr;
        emit formChanged();
    }
    assign(_showingResults, false, &DemoScreenController::stageChanged);
    // Must follow both the clearing and the stage change: with four receipts still listed or the
    // results still showing, no form would be made.
    updateForm();
}

void DemoScreenController::signUp()
{
    router().go(routes::signIn);
}

QVariantMap DemoScreenController::ledgerPreview() const
{
    return demoLedgerPreview(_receipts).toVariant();
}

QStringList DemoScreenController::cashbookTabs() const
{
    return demoCashbookTabs();
}

void DemoScreenController::selectTab(const QString &tab)
{
    // An unknown name is ignored and the previous tab stays selected.
    if (demoCashbookTabs().contains(tab))
        assign(_selectedTab, tab, &DemoScreenController::selectedTabChanged);
}

QVariantMap DemoScreenController::summary() const
{
    return demoSummary(_receipts, _clock.now().date().year()).toVariant();
}

QVariantMap DemoScreenController::month() const
{
    const int index = int(demoCashbookTabs().indexOf(_selectedTab));
    // The first twelve tabs stand for the months, so index 0 asks for month 1 and index 11 for
    // month 12. Other tabs have no month and give an empty map.
    if (index < 0 || index >= 12)
        return {};
    return demoMonth(_receipts, _clock.now().date().year(), index + 1).toVariant();
}

} // namespace pq
