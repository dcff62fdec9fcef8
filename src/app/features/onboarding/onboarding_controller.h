/*
 * Serves the QML wizard as one object: a page reads its values from properties, sends edits to
 * invokable setters, and re-reads when the change signal shared by its group of properties is
 * emitted. Navigation rests on a zero-based index into a step list that is asked for afresh on
 * each read, so the count, progress and Next or Finish label follow the current list. Text fields
 * keep what was typed beside the parsed value. The set-up run has its own busy flag and error,
 * which are merged with those of the base class for the frame.
 */
#pragma once
// The set-up wizard: gives a signed-in user a project folder in Drive (a new project in a
// folder they pick or create, or an existing project completed and made active). It holds the
// answers of every page; the pages own nothing and are made afresh from these values when
// shown again. Finish runs the set-up under a time limit, records the result for the user and
// applies the sharing choice.
#include "base/exceptions.h"
#include "features/onboarding/onboarding_demo_stages.h"
#include "features/onboarding/onboarding_rules.h"
#include "features/onboarding/onboarding_setup.h"
#include "services/google/drive_picker_service.h"
#include "ui/row_list_model.h"
#include "ui/screen_controller.h"

#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

namespace pq {

// No property here has a WRITE accessor, so QML cannot assign to one; edits go through the
// invokable methods. A new editable value therefore needs a setter as well as a property, and the
// setter's path has to emit the property's NOTIFY signal or bindings stay stale.
class OnboardingController : public ScreenController
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the router.")
    // frame
    Q_PROPERTY(QString title READ title NOTIFY stepChanged)
    Q_PROPERTY(QString stepKey READ stepKey NOTIFY stepChanged)
    Q_PROPERTY(int stepIndex READ stepIndex NOTIFY stepChanged)
    Q_PROPERTY(int stepCount READ stepCount NOTIFY stepChanged)
    Q_PROPERTY(double progress READ progress NOTIFY stepChanged)
    Q_PROPERTY(int pageSerial READ pageSerial NOTIFY stepChanged)
    Q_PROPERTY(bool canGoBack READ canGoBack NOTIFY stepChanged)
    Q_PROPERTY(bool moreAbove READ moreAbove NOTIFY scrollHintsChanged)
    Q_PROPERTY(bool moreBelow READ moreBelow NOTIFY scrollHintsChanged)
    Q_PROPERTY(bool canGoNext READ canGoNext NOTIFY canGoNextChanged)
    Q_PROPERTY(QString nextLabel READ nextLabel NOTIFY stepChanged)
    Q_PROPERTY(bool progressDialogShown READ progressDialogShown NOTIFY progressDialogShownChanged)
    Q_PROPERTY(QString bannerLabel READ bannerLabel CONSTANT)
    Q_PROPERTY(QString diagnosticsState READ diagnosticsState NOTIFY diagnosticsStateChanged)
    // The demo offered before the wizard; the wizard's frame shows once its stages are done.
    Q_PROPERTY(pq::OnboardingDemoStages *demo READ demo CONSTANT)
    // folder page
    Q_PROPERTY(bool switchMode READ switchMode CONSTANT)
    Q_PROPERTY(QString folderPrompt READ folderPrompt CONSTANT)
    Q_PROPERTY(QString chooseLabel READ chooseLabel CONSTANT)
    Q_PROPERTY(QString shownFolderName READ shownFolderName NOTIFY folderPageChanged)
    Q_PROPERTY(bool folderPicking READ folderPicking NOTIFY folderPageChanged)
    Q_PROPERTY(bool folderResolving READ folderResolving NOTIFY folderPageChanged)
    // The last failure of a pick, creation or look-up, in the banners' words; its report is
    // folderErrorDetail's.
    Q_PROPERTY(QString folderError READ folderError NOTIFY folderPageChanged)
    Q_PROPERTY(pq::ErrorDetail folderErrorDetail READ folderErrorDetail NOTIFY folderPageChanged)
    Q_PROPERTY(bool knownProjectsLoading READ knownProjectsLoading NOTIFY folderPageChanged)
    Q_PROPERTY(QVariantList knownProjects READ knownProjects NOTIFY folderPageChanged)
    // business details page
    Q_PROPERTY(QString businessName READ businessName NOTIFY detailsChanged)
    Q_PROPERTY(QString businessNameError READ businessNameError NOTIFY detailsChanged)
    Q_PROPERTY(QString currencySymbol READ currencySymbol NOTIFY detailsChanged)
    Q_PROPERTY(QString currencyLabel READ currencyLabel NOTIFY detailsChanged)
    Q_PROPERTY(int dateFormatIndex READ dateFormatIndex NOTIFY detailsChanged)
    Q_PROPERTY(QVariantList dateFormatChoices READ dateFormatChoices CONSTANT)
    Q_PROPERTY(int startMonth READ startMonth NOTIFY detailsChanged)
    Q_PROPERTY(QStringList monthNames READ monthNames CONSTANT)
    // categories page
    Q_PROPERTY(QAbstractListModel *columnEntries READ columnEntries CONSTANT)
    Q_PROPERTY(QVariantMap categoryPreview READ categoryPreview NOTIFY columnsChanged)
    // Why the last category typed was not added; empty after one is added.
    Q_PROPERTY(QString categoryRefusal READ categoryRefusal NOTIFY categoryRefusalChanged)
    // business percentages page
    Q_PROPERTY(QStringList percentCategories READ percentCategories NOTIFY stepChanged)
    Q_PROPERTY(QVariantMap percentTexts READ percentTexts NOTIFY percentsChanged)
    Q_PROPERTY(QVariantMap percentErrors READ percentErrors NOTIFY percentsChanged)
    // tax page
    Q_PROPERTY(QStringList taxOptions READ taxOptions CONSTANT)
    Q_PROPERTY(QString taxOption READ taxOption NOTIFY taxPageChanged)
    Q_PROPERTY(QString taxNameText READ taxNameText NOTIFY taxPageChanged)
    Q_PROPERTY(QString taxNameError READ taxNameError NOTIFY taxPageChanged)
    Q_PROPERTY(bool taxInclusive READ taxInclusive NOTIFY taxPageChanged)
    Q_PROPERTY(QString taxRateText READ taxRateText NOTIFY taxPageChanged)
    Q_PROPERTY(QString taxRateError READ taxRateError NOTIFY taxPageChanged)
    Q_PROPERTY(bool showCustomTaxName READ showCustomTaxName NOTIFY taxPageChanged)
    Q_PROPERTY(bool showTaxDetails READ showTaxDetails NOTIFY taxPageChanged)
    Q_PROPERTY(QString inclusiveTitle READ inclusiveTitle NOTIFY taxPageChanged)
    Q_PROPERTY(QString inclusiveSubtitle READ inclusiveSubtitle NOTIFY taxPageChanged)
    Q_PROPERTY(QString rateLabel READ rateLabel NOTIFY taxPageChanged)
    // e-mail page
    Q_PROPERTY(QString emailState READ emailState NOTIFY emailChanged)
    Q_PROPERTY(QString emailAddress READ emailAddress NOTIFY emailChanged)
    // review page
    Q_PROPERTY(QVariantList reviewLines READ reviewLines NOTIFY reviewChanged)
    Q_PROPERTY(bool consent READ consent NOTIFY reviewChanged)
    Q_PROPERTY(bool shareChoice READ shareChoice NOTIFY reviewChanged)
    Q_PROPERTY(QVariantMap reviewPreview READ reviewPreview NOTIFY reviewChanged)
    Q_PROPERTY(QVariantMap cashbookPreview READ cashbookPreview NOTIFY reviewChanged)

public:
    // 180000 ms is three minutes. It bounds the wait, not the work: a set-up in Drive may still be
    // running when the time is up.
    static constexpr milliseconds setupLimit{180000};
    static constexpr milliseconds diagnosticsResultTime{2000};
    static inline const UserWords timeoutMessage =
        u"Setting up your Drive folder and spreadsheet took too long — check your connection and try again.";
    // QString is not usable as a constexpr constant here, hence static inline const: the
    // definition can stand in the header and all translation units share one object.
    static inline const QString stillRunningMessage = QStringLiteral(
        "The last set-up is still running in Google Drive — wait for it to finish, then press Finish again.");
    static inline const QString noFolderMessage
        = QStringLiteral("Choose the Drive folder for your project first, then press Finish.");
    static inline const QString existingFolderName = QStringLiteral("Your existing Drive folder");

    OnboardingController(const ScreenContext &context, bool launchedFromSettings, bool createNewProject,
                         QObject *parent = nullptr);
    ~OnboardingController() override;

    // Either source is enough: an action run by the base class, or the wizard's own Finish.
    // _setupRunning is not read here, so work that goes on in Drive after the wait does not by
    // itself make the screen busy.
    bool busy() const override { return actionRunning() || _finishing; }
    // A set-up failure hides an error of the base class for as long as it is held. Once
    // _setupError is cleared, the base class's error, if it has one, shows through again.
    ErrorDetail error() const override { return _setupError.present() ? _setupError : ScreenController::error(); }

    // frame
    QString title() const;
    QString stepKey() const;
    onboarding::StepKind stepKind() const;
    int stepIndex() const { return _stepIndex; }
    // Calls steps() on each read, and no count is cached, so a value taken before an answer
    // changes may be out of date after it. The cast narrows Qt's wider size type to the int the
    // property declares.
    int stepCount() const { return int(steps().size()); }
    // Counts the current page as reached: with 5 steps the first page gives 1/5 = 0.2 and the last
    // 5/5 = 1.0, so the bar does not start at zero. The casts avoid integer division, which would
    // give 0 until the last page. The step list must not be empty.
    double progress() const { return double(_stepIndex + 1) / double(stepCount()); }
    int pageSerial() const { return _pageSerial; }
    bool canGoBack() const { return _stepIndex > 0; }
    bool canGoNext() const;
    // Measured against the present step list, so the answer can change without moving: index 5 is
    // last of 6 steps but not of 7. nextLabel() follows it, which is why stepChanged is also
    // needed when the list alone changes.
    bool isLastStep() const { return _stepIndex == stepCount() - 1; }
    QString nextLabel() const { return isLastStep() ? QStringLiteral("Finish") : QStringLiteral("Next"); }
    bool progressDialogShown() const { return _progressDialogShown; }
    QString bannerLabel() const { return QStringLiteral("Setup"); }
    QString diagnosticsState() const { return _diagnosticsState; }
    OnboardingDemoStages *demo() const { return _demo; }
    QList<onboarding::StepKind> steps() const;
    bool resuming() const { return _resuming; }
    std::optional<PickedDriveFolder> selectedFolder() const { return _selectedFolder; }

    Q_INVOKABLE void back();
    // Next, or Finish on the last step.
    Q_INVOKABLE void next();
    // The scroll gate: the page's scroll position moved, or its first frame or a change of its
    // size was drawn (pageSerial tells which gate). The gate reports the end once.
    Q_INVOKABLE void scrollPositionChanged(int pageSerial, double offset, double maxOffset);
    // Both hints come from the gate, so they start over when a new page replaces it.
    bool moreAbove() const { return _gate.moreAbove; }
    bool moreBelow() const { return _gate.moreBelow; }
    bool scrolledToEnd() const { return _scrolledToEnd; }
    Q_INVOKABLE void sendDiagnostics();

    // folder page
    bool switchMode() const { return _launchedFromSettings && !_createNewProject; }
    QString folderPrompt() const;
    QString chooseLabel() const;
    QString shownFolderName() const;
    bool folderPicking() const { return _picking; }
    bool folderResolving() const { return _resolving; }
    // Empty when no failure is held. The words are made from the same stored detail that
    // folderErrorDetail() returns, so banner and report cannot disagree.
    QString folderError() const { return _folderFailure.present() ? errorBannerMessage(_folderFailure.error()) : QString(); }
    // Returns a reference to the member, unlike error(), which returns a copy. A caller that keeps
    // the reference sees later failures in it and must not outlive the controller.
    const ErrorDetail &folderErrorDetail() const { return _folderFailure; }
    bool knownProjectsLoading() const { return _knownProjectsLoading; }
    QVariantList knownProjects() const;
    Q_INVOKABLE void chooseFolder();
    // The "New Drive folder" dialog's answer; blank does nothing.
    Q_INVOKABLE void createFolder(const QString &name);
    Q_INVOKABLE void chooseKnownProject(const QString &folderId, const QString &label);

    // business details page
    QString businessName() const { return _businessName; }
    QString businessNameError() const;
    QString currencySymbol() const { return _currencySymbol; }
    QString currencyLabel() const;
    // The index is the enum's numeric value, so the rows of dateFormatChoices() must stand in the
    // same order as the enum. Reordering either one alone would select the wrong row.
    int dateFormatIndex() const { return int(_dateFormat); }
    QVariantList dateFormatChoices() const;
    int startMonth() const { return _startMonth; }
    QStringList monthNames() const;
    Q_INVOKABLE void setBusinessName(const QString &name);
    // {code, name, symbol, label} per matching currency.
    Q_INVOKABLE QVariantList currencySuggestions(const QString &query) const;
    Q_INVOKABLE void chooseCurrency(const QString &code);
    Q_INVOKABLE void chooseDateFormat(int index);
    Q_INVOKABLE void chooseStartMonth(int month);

    // categories page
    QAbstractListModel *columnEntries() const { return _columnModel; }
    QVariantMap categoryPreview() const;
    QStringList columns() const { return _columns; }
    // True when the text was added (the field is then cleared).
    Q_INVOKABLE bool addCategory(const QString &text);
    QString categoryRefusal() const { return _categoryRefusal; }
    // Asks first; only "Delete" removes.
    Q_INVOKABLE void removeColumn(const QString &label);
    Q_INVOKABLE void moveColumn(int from, int to);

    // business percentages page
    QStringList percentCategories() const;
    QVariantMap percentTexts() const;
    QVariantMap percentErrors() const;
    // Hands out the stored map unfiltered, so it can include categories that are no longer in the
    // list. percentagesOfCategories() is the one that leaves those out.
    QMap<QString, double> percentages() const { return _percentages; }
    Q_INVOKABLE void setPercentText(const QString &category, const QString &text);

    // tax page
    QStringList taxOptions() const { return onboarding::taxOptions(); }
    QString taxOption() const { return _taxOption; }
    QString taxNameText() const { return _taxNameText; }
    // Has no stored counterpart, so it is worked out when read, whereas taxRateError() returns a
    // stored string that must be updated whenever the rate text changes.
    QString taxNameError() const;
    bool taxInclusive() const { return _taxInclusive; }
    QString taxRateText() const { return _taxRateText; }
    QString taxRateError() const { return _taxRateError; }
    // Compares the exact label, with three full stops and not an ellipsis character. The entry in
    // onboarding::taxOptions() must be spelled the same, or the custom name field does not appear.
    bool showCustomTaxName() const { return _taxOption == QLatin1String("Custom..."); }
    // Goes by the text in the field, not by _taxName or the chosen option. Spaces alone count as
    // no name: "  " hides the details and " GST " shows them.
    bool showTaxDetails() const { return !_taxNameText.trimmed().isEmpty(); }
    QString inclusiveTitle() const;
    QString inclusiveSubtitle() const;
    QString rateLabel() const;
    QString taxName() const { return _taxName; }
    double taxRate() const { return _taxRate; }
    Q_INVOKABLE void chooseTaxOption(const QString &option);
    Q_INVOKABLE void setTaxNameText(const QString &text);
    Q_INVOKABLE void setTaxInclusive(bool inclusive);
    Q_INVOKABLE void setTaxRateText(const QString &text);

    // e-mail page
    QString emailState() const { return _emailState; }
    QString emailAddress() const { return _emailAddress; }
    Q_INVOKABLE void copyAddress();

    // review page
    QVariantList reviewLines() const;
    bool consent() const { return _consent; }
    bool shareChoice() const { return _shareChoice; }
    QVariantMap reviewPreview() const;
    QVariantMap cashbookPreview() const;
    Q_INVOKABLE void setConsent(bool consent);
    Q_INVOKABLE void setShareChoice(bool share);
    Q_INVOKABLE void selectPreviewTab(const QString &tab);

signals:
    // Also the notifier of percentCategories, so a change to the columns announced by
    // columnsChanged alone does not make QML read that list again.
    void stepChanged();
    void scrollHintsChanged();
    void canGoNextChanged();
    void progressDialogShownChanged();
    void diagnosticsStateChanged();
    // Shared by seven properties, from the folder name to the known projects. Bindings may re-read
    // all of them as soon as it is emitted, so members that belong together should be set before
    // the emit, or QML sees a half-made state.
    void folderPageChanged();
    void categoryRefusalChanged();
    void detailsChanged();
    void columnsChanged();
    void percentsChanged();
    void taxPageChanged();
    void emailChanged();
    void reviewChanged();

private:
    // One row of the category list as the model holds it. The defaulted comparison covers both
    // fields, so a row whose lock alone has changed counts as different.
    struct ColumnRow
    {
        QString label;
        bool locked = false;
        bool operator==(const ColumnRow &) const = default;
    };
    // What a run of Finish hands to finished(). An empty failure means that none was reported;
    // there is no separate success flag to keep in step with it.
    struct FinishOutcome
    {
        std::optional<ErrorInfo> failure;
    };

    void startFromWorkspace();
    void loadResumeDetails();
    void loadKnownProjects();
    // Moves to the page at index with a new scroll gate.
    void showStep(int index);
    void folderPickStarted();
    // Logs the failure and shows it on the folder page.
    void holdFolderFailure(const ErrorInfo &failure);
    void handleChosen(PickedDriveFolder folder);
    // Comes after the look-up: handleChosen() has the folder alone, while this method and
    // acceptFolder() also need a FolderLookup and so cannot run before there is a result.
    void folderResolved(PickedDriveFolder folder, onboarding::FolderLookup lookup);
    void acceptFolder(PickedDriveFolder folder, onboarding::FolderLookup lookup);
    void enterPage();
    // The caller must take stepKind() and stepCount() before it changes an answer and pass them in
    // afterwards. Both are derived from current state, so the old values cannot be recovered once
    // the answer has changed.
    void stepsMayHaveChanged(onboarding::StepKind before, int countBefore);
    void setColumns(QStringList columns);
    void refreshNext();
    void finish();
    void finished(FinishOutcome outcome);
    void requestAddress();
    onboarding::ReviewInput reviewInput() const;
    // The percentages of the categories the list holds now.
    QMap<QString, double> percentagesOfCategories() const;
    bool pageHasFieldError() const;
    void dropSetupError();

    // This flag and the next have no default, so the constructor must set both. switchMode is a
    // CONSTANT property computed from them: started from settings without creating a project gives
    // true, any other pair false. Changing them later would go unnoticed by QML.
    bool _launchedFromSettings;
    bool _createNewProject;
    // Zero-based, and must stay below stepCount(). When an answer shortens the step list, the
    // index has to be checked against the new length.
    int _stepIndex = 0;
    // Not the same as the index: leaving a page and coming back gives the same index but a new
    // gate. The serial lets a scroll report from the earlier visit be told from one of the present
    // visit.
    int _pageSerial = 0;
    bool _scrolledToEnd = false;
    onboarding::ScrollGate _gate;
    bool _canGoNext = false;
    std::optional<PickedDriveFolder> _selectedFolder;
    QString _categoryRefusal;
    // The choice is kept as a symbol. The code given to chooseCurrency() has no field of its own
    // among the answers.
    QString _currencySymbol;
    DateFormatPreference _dateFormat = DateFormatPreference::dayMonthYear;
    int _startMonth = 1;
    QString _businessName;
    QStringList _columns;
    // Parsed numbers by category. The text in the fields is in _percentTexts, so an entry that
    // does not parse can stay visible with its error without a made-up number being stored here.
    QMap<QString, double> _percentages;
    QString _taxName;
    bool _taxInclusive = true;
    double _taxRate = 0;
    bool _consent = false;
    // A false _consent alone cannot tell "not answered yet" from "answered no"; this flag holds
    // the difference. _shareTouched does the same for _shareChoice.
    bool _consentTouched = false;
    bool _shareChoice = false;
    bool _shareTouched = false;
    bool _applySharing = true;
    bool _resuming = false;
    // Optional and not just a string, so that having no existing file is distinct from having an
    // id that is empty.
    std::optional<QString> _existingCashbookId;
    std::optional<QString> _existingReferenceListsId;
    std::optional<RegionConfig> _existingRegion;

    // Covers the wizard's wait and feeds busy(), while _setupRunning follows the work itself. If
    // the work takes 200 seconds, the wait ends at 180 and the shared flag stays true for the last
    // 20. It is held by shared_ptr so that the work can still write to it after this controller is
    // gone.
    bool _finishing = false;
    bool _progressDialogShown = false;
    ErrorDetail _setupError;
    // True while a set-up runs in Drive, also after its wait ran out; shared with the work.
    std::shared_ptr<bool> _setupRunning = std::make_shared<bool>(false);
    // Exposed as a CONSTANT property, so it must be set before QML first reads it; a later change
    // of pointer would not be noticed.
    OnboardingDemoStages *_demo = nullptr;
    // States are plain strings that QML reads, so a change of spelling here must be matched there.
    QString _diagnosticsState = QStringLiteral("idle");
    ScheduledCallHandle _diagnosticsReset;

    // folder page
    bool _picking = false;
    bool _resolving = false;
    ErrorDetail _folderFailure;
    // Separate from _selectedFolder, which is the one selectedFolder() returns; setting either
    // leaves the other as it was.
    std::optional<PickedDriveFolder> _chosenFolder;
    bool _knownProjectsLoading = false;
    QList<onboarding::KnownProject> _knownProjects;

    // pages made afresh on entry
    RowsModel<ColumnRow> *_columnModel;
    QMap<QString, QString> _percentTexts;
    QMap<QString, QString> _percentErrors;
    QString _taxOption;
    QString _taxNameText;
    QString _taxRateText;
    QString _taxRateError;
    QString _emailState;
    QString _emailAddress;
    int _emailRequest = 0;
    // Must match a tab name as passed to selectPreviewTab(), since tabs are told apart by their
    // text.
    QString _previewTab = QStringLiteral("Summary");
};

} // namespace pq
