/*
 * Feeds the settings screen its list of cards, opens the page behind a card, and switches public
 * link sharing of the Processed Receipts folder on or off. Two provider listeners set up in the
 * constructor supply the state: the region configuration drives the texts of the cards, and the
 * sharing provider drives the switch. A tapped card comes back as its key, which is turned into a
 * route, with a confirmation first for the two project cards. A sharing change runs as a save that
 * invalidates the sharing provider, so the switch follows what is read back and not what was
 * tapped.
 */
#include "features/settings/settings_controller.h"

#include "base/exceptions.h"
#include "core/app_workspace.h"
#include "features/diagnostics/diagnostics_routes.h"
#include "features/email/email_routes.h"
#include "features/home/home_routes.h"
#include "features/settings/settings_routes.h"
#include "platform/router/router.h"
#include "services/google/drive_service.h"
#include "services/settings/settings_providers.h"
#include "services/workspace/region_config_store.h"
#include "ui/message_presenter.h"

namespace pq {

const QString SettingsController::sharingTitle = QStringLiteral("Share Processed Receipts folder");
// Shown twice, as the subtitle of the sharing card and as the text of the dialog that setSharing()
// opens, so a change of wording has to read well in both places.
const QString SettingsController::sharingSubtitle = QString::fromUtf8(
    "Anyone with the link can view (not edit) every receipt in your Processed Receipts folder, across all "
    "financial years, including future ones. Turn it off anytime to revoke access.");

namespace {

const QString sharedOnMessage = QString::fromUtf8("Done \u2014 anyone with the link can now view Processed Receipts.");
const QString sharedOffMessage = QString::fromUtf8("Done \u2014 the link no longer grants access.");
// Carried by the StateError that shareProcessedFolder() throws, unlike the two messages above,
// which setSharing() hands to the save as its success message.
const UserWords stillSharedMessage =
    u"Anyone with the link can still view Processed Receipts \u2014 the folder's link sharing could not be "
    u"turned off. Try again.";

// Appended to both texts in confirmProject(), hence the leading space.
const QString projectTail = QString::fromUtf8(
    " Nothing about your current project changes; it stays exactly as it is in Drive, just no longer the active "
    "one \u2014 on any device signed into this account, not just this one.");

// The key is what openCard() receives, so it must match an entry in routeOf() for the card to lead
// to a page; the other three values are only for display.
QVariantMap card(const QString &key, const QString &title, const QString &subtitle, const QString &icon)
{
    return QVariantMap{{QStringLiteral("key"), key},
                       {QStringLiteral("title"), title},
                       {QStringLiteral("subtitle"), subtitle},
                       {QStringLiteral("icon"), icon}};
}

// The drive handle and the folder id are taken by value because a coroutine keeps its parameters
// in its own frame; references could dangle once the first co_await suspends.
QCoro::Task<> shareProcessedFolder(std::shared_ptr<DriveService> drive, QString folderId, bool on)
{
    if (on) {
        co_await drive->shareFolderWithAnyone(std::move(folderId));
        co_return;
    }
    // Removing access can finish without an error and still leave the folder open to anyone with
    // the link. That result is turned into an exception so the work ends as a failure and does not
    // return normally like a completed change.
    const bool stillShared = co_await removeAnyoneAccess(std::move(drive), std::move(folderId));
    if (stillShared)
        throw StateError(stillSharedMessage);
}

// Completes with true only if the user confirms. The strings are owned by the coroutine while the
// dialog is open, but the presenter is a plain pointer and must outlive it.
QCoro::Task<bool> askFirst(MessagePresenter *messages, QString title, QString text, QString confirm)
{
    QString cancel = QStringLiteral("Cancel");
    const bool yes = co_await messages->confirm(std::move(title), std::move(text), std::move(cancel), std::move(confirm));
    co_return yes;
}

} // namespace

SettingsController::SettingsController(const ScreenContext &context, QObject *parent)
    : SettingsEditorController(context, parent)
{
    const AppConfig &config = context.container.read(appEnvironmentProvider)->config;
    // Built once, as the configuration is read here and not listened to: a label of 1.2 with the
    // short commit abc1234 gives "Version 1.2 (abc1234)".
    _versionLine = QStringLiteral("Version ") + config.versionLabel + QStringLiteral(" (") + config.shortBuildCommit()
                   + QLatin1Char(')');
    // The cards are built from this callback, so their list is filled once it has run.
    listen(regionConfigProvider, [this](const AsyncValue<std::optional<RegionConfig>> &state) {
        // There are two layers to unwrap: the state may hold no value yet, and the value may be an
        // empty optional when no configuration is stored. Both give a null pointer and so the
        // fallbacks below. The pointer refers into the state, so the fields are copied out and it
        // is not kept.
        const RegionConfig *config = state.hasValue() && *state.value() ? &**state.value() : nullptr;
        _businessName = config ? config->businessName : QString();
        _currencySymbol = config ? config->currencySymbol : QStringLiteral("$");
        _taxName = config ? config->taxName : QString();
        rebuildCards();
    });
    listen(processedFolderSharedWithAnyoneProvider, [this](const AsyncValue<bool> &state) {
        _shared = state.hasValue() && *state.value();
        // A state can carry a value while it is loading again or after an error. The switch then
        // keeps showing that value through _shared, but it does not count as loaded until a
        // reading has ended without error.
        _sharingLoaded = state.hasValue() && !state.isLoading() && !state.hasError();
        emit sharingChanged();
    });
    // Whatever is bound to sharingChanged is also read again when an action starts or ends, since
    // setSharing() does nothing while busy.
    connect(this, &ScreenController::busyChanged, this, &SettingsController::sharingChanged);
}

// Replaces the whole list from the three stored fields, so they must be set before the call. The
// order of the entries is the order of the list.
void SettingsController::rebuildCards()
{
    // With no configuration the list still gets complete texts: "Not set yet" under Business Name,
    // "Currency ($)" and plain "Tax". With a tax named GST, the tax card is titled "GST".
    const QString businessSubtitle = _businessName.isEmpty() ? QStringLiteral("Not set yet") : _businessName;
    const QString taxTitle = _taxName.isEmpty() ? QStringLiteral("Tax") : _taxName;
    _cards = {
        card(QStringLiteral("businessName"), QStringLiteral("Business Name"), businessSubtitle,
             QString::fromUtf8("\U0001F3E2")),
        card(QStringLiteral("categories"), QStringLiteral("Categories"),
             QStringLiteral("Categories are what you sort your expenses under in the spreadsheet. Add, remove, and "
                            "reorder the ones you use."),
             QString::fromUtf8("\U0001F5C2\uFE0F")),
        card(QStringLiteral("merchants"), QStringLiteral("Merchant and Items"),
             QStringLiteral("Merchants are the businesses you buy from or sell to. Items are what was bought or sold "
                            "with each one, saved automatically so you can pick from them again instead of "
                            "retyping."),
             QString::fromUtf8("\U0001F3EA")),
        card(QStringLiteral("merchantDetection"), QStringLiteral("Merchant Detection"),
             QString::fromUtf8("Tune how OCR guesses which saved merchant a scanned receipt belongs to \u2014 ignore "
                               "generic words, or require a full name match."),
             QString::fromUtf8("\U0001F50E")),
        card(QStringLiteral("receiptAssistant"), QStringLiteral("Receipt Assistant"),
             QStringLiteral("Remembers the category, item, and deductions you usually pick per merchant, and "
                            "suggests new items it hasn't seen before."),
             QString::fromUtf8("\u2728")),
        card(QStringLiteral("clients"), QStringLiteral("Clients"),
             QStringLiteral("Save a customer's address, email, and business number once and pick them from Create "
                            "Invoice next time."),
             QString::fromUtf8("\U0001F4C7")),
        card(QStringLiteral("units"), QStringLiteral("Units"),
             QString::fromUtf8("Units are what show up in the Quantity dropdown \u2014 e.g. Head, Bales, Litres. "
                               "Add, rename, and remove the ones you use."),
             QString::fromUtf8("\U0001F4CF")),
        card(QStringLiteral("currency"), QStringLiteral("Currency (") + _currencySymbol + QLatin1Char(')'),
             QStringLiteral("What every dollar figure in the app and on generated invoices/receipts is shown with."),
             QString::fromUtf8("\U0001F4B2")),
        card(QStringLiteral("tax"), taxTitle,
             QStringLiteral("Track a tax on your receipts \u2014 e.g. GST, VAT, Sales Tax"),
             QString::fromUtf8("\U0001F9FE")),
        card(QStringLiteral("invoicing"), QStringLiteral("Invoicing"),
             QStringLiteral("Your business details for the invoices you create \u2014 name, address, ABN/VAT/etc."),
             QString::fromUtf8("\U0001F4AC")),
        card(QStringLiteral("email"), QStringLiteral("Import Receipts by Email"),
             QStringLiteral("Forward or filter receipt emails to your own address and they land straight in your "
                            "inbox"),
             QString::fromUtf8("\U0001F4E5")),
        card(QStringLiteral("businessPercent"), QStringLiteral("Business %"),
             QStringLiteral("Set a default business-use % per category to prefill the cashbook export's Business % "
                            "row"),
             // The plain percent sign: the fullwidth one is missing from the fonts a plain Debian
             // desktop has, and showed as an empty box.
             QStringLiteral("%")),
        card(QStringLiteral("switchProject"), QStringLiteral("Switch to Existing Project"),
             QStringLiteral("Point the app at another Drive folder that already has a project set up in it"),
             QString::fromUtf8("\u21C4")),
        card(QStringLiteral("createProject"), QStringLiteral("Create New Project"),
             QStringLiteral("Set up a brand-new, separate project in a new Drive folder"),
             QString::fromUtf8("\U0001F4C1")),
        card(QStringLiteral("clearSpreadsheet"), QStringLiteral("Clear Spreadsheet"),
             QStringLiteral("Permanently delete a financial year's tab, and move its receipt files to Rubbish or "
                            "back for re-processing"),
             QString::fromUtf8("\U0001F9F9")),
        card(QStringLiteral("sharing"), sharingTitle, sharingSubtitle, QString::fromUtf8("\U0001F517")),
        card(QStringLiteral("diagnostics"), QStringLiteral("Diagnostics"),
             QStringLiteral("View, copy, download, or clear the on-device log"), QString::fromUtf8("\U0001F41E")),
    };
    emit cardsChanged();
}

// Gives an empty string for a key without a page, which openCard() takes as nothing to open. The
// sharing card is such a key: it is operated through setSharing().
QString SettingsController::routeOf(const QString &key)
{
    static const QHash<QString, QString> targets{
        {QStringLiteral("businessName"), routes::settingsBusinessName},
        {QStringLiteral("categories"), routes::settingsCategories},
        {QStringLiteral("merchants"), routes::settingsMerchants},
        {QStringLiteral("merchantDetection"), routes::settingsMerchantDetection},
        {QStringLiteral("receiptAssistant"), routes::settingsReceiptAssistant},
        {QStringLiteral("clients"), routes::clients},
        {QStringLiteral("units"), routes::settingsUnits},
        {QStringLiteral("currency"), routes::settingsCurrency},
        {QStringLiteral("tax"), routes::settingsTax},
        {QStringLiteral("invoicing"), routes::invoiceSettings},
        {QStringLiteral("email"), routes::emailReceiptsIn},
        {QStringLiteral("businessPercent"), routes::settingsBusinessPercent},
        {QStringLiteral("switchProject"), routes::settingsSwitchProject},
        {QStringLiteral("createProject"), routes::settingsNewProject},
        {QStringLiteral("clearSpreadsheet"), routes::clearSpreadsheet},
        {QStringLiteral("diagnostics"), routes::diagnostics},
    };
    return targets.value(key);
}

void SettingsController::openCard(const QString &key)
{
    // These two cards lead to a change of the active project, so they are caught before the route
    // lookup and go to a page only after the user confirms.
    if (key == QLatin1String("switchProject") || key == QLatin1String("createProject")) {
        confirmProject(key == QLatin1String("createProject"));
        return;
    }
    const QString route = routeOf(key);
    if (!route.isEmpty())
        router().pushRoute(route);
}

void SettingsController::confirmProject(bool createNew)
{
    MessagePresenter *presenter = &messages();
    const QString title = createNew ? QStringLiteral("Create a new project?") : QStringLiteral("Switch project?");
    const QString text =
        (createNew ? QString::fromUtf8("You'll pick (or create) a Google Drive folder to set up a brand-new, empty "
                                       "project in \u2014 separate categories, receipts, and everything else, "
                                       "starting fresh.")
                   : QStringLiteral("You'll pick a different Google Drive folder that already has a project set up "
                                    "in it."))
        + projectTail;
    // The work captures copies of the presenter pointer and the texts because it may run after
    // this method has returned. It is a plain lambda that calls a coroutine, so what askFirst()
    // needs is moved into the coroutine's own parameters and does not depend on the lambda staying
    // alive.
    ActionWork<bool> ask = [presenter, title, text] {
        QString heading = title;
        QString body = text;
        QString confirm = QStringLiteral("Continue");
        return askFirst(presenter, std::move(heading), std::move(body), std::move(confirm));
    };
    // The wizard changes the active project itself and reloads what depends on it.
    runAction<bool>(std::move(ask), [this, createNew](bool yes) {
        // Declining leaves everything as it was: no page is opened and nothing has been stored.
        if (yes)
            router().pushRoute(createNew ? routes::settingsNewProject : routes::settingsSwitchProject);
    }, ActionOptions::quiet());
}

void SettingsController::setSharing(bool on)
{
    // The switch shows the stored state again whatever happens next.
    emit sharingChanged();
    // Each of the checks from here on returns silently: no container, another action running, no
    // workspace loaded, or a workspace without a Processed Receipts subfolder. The switch has
    // already been told to show the stored state, so it does not stay flipped.
    ProviderContainer *scope = container();
    if (!scope || busy())
        return;
    const AsyncValue<std::optional<AppWorkspace>> workspace = scope->read(workspaceProvider);
    if (!workspace.hasValue() || !*workspace.value())
        return;
    const std::optional<QString> folder = (*workspace.value())->subfolderId(WorkspaceFolders::processedReceipts);
    if (!folder)
        return;
    std::shared_ptr<DriveService> drive = scope->read(driveServiceProvider);
    const QString folderId = *folder;
    // Holds copies of the drive handle, the folder id and the wanted state, as it may run only
    // after the dialog has closed. The folder changed is therefore the one found when the switch
    // was tapped, even if the workspace changes while the dialog is open.
    const auto start = [this, drive, folderId, on] {
        Save request;
        request.work = [drive, folderId, on] { return shareProcessedFolder(drive, folderId, on); };
        // The new state is not set by hand: invalidating the provider has it read again, and the
        // listener in the constructor then updates the switch.
        request.invalidate = [](ProviderContainer &c) { c.invalidate(processedFolderSharedWithAnyoneProvider); };
        request.successMessage = on ? sharedOnMessage : sharedOffMessage;
        save(std::move(request));
    };
    // Only opening the folder to others needs a confirmation; turning sharing off starts at once.
    if (!on) {
        start();
        return;
    }
    MessagePresenter *presenter = &messages();
    ActionWork<bool> ask = [presenter] {
        QString title = QStringLiteral("Share Processed Receipts folder?");
        QString text = sharingSubtitle;
        QString confirm = QStringLiteral("Share folder");
        return askFirst(presenter, std::move(title), std::move(text), std::move(confirm));
    };
    runAction<bool>(std::move(ask), [start](bool yes) {
        if (yes)
            start();
    }, ActionOptions::quiet());
}

} // namespace pq
