#pragma once
// The on-screen cashbook ("Dashboard and Cashbook"): one financial year of the cashbook laid
// out as the export lays it out, a Summary tab and one tab per month, all computed here from
// the rows of the year's tab. Above it the year choice and the cashbook options; the share
// button turns the year into the export spreadsheet and opens it in the browser.
#include "core/app_workspace.h"
#include "core/cashbook_view_tables.h"
#include "services/cashbook/cashbook_export.h"
#include "ui/screen_controller.h"

#include <QColor>
#include <QFuture>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace pq {

class CashbookViewController : public ScreenController
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the router.")
    // "waiting" (region or workspace not ready, or no options yet), "labelsLoading",
    // "labelsError", "ready"
    Q_PROPERTY(QString pageState READ pageState NOTIFY pageStateChanged)
    Q_PROPERTY(QString pageError READ pageError NOTIFY pageStateChanged)
    Q_PROPERTY(pq::ErrorDetail pageErrorDetail READ pageErrorDetail NOTIFY pageStateChanged)
    Q_PROPERTY(QStringList years READ years NOTIFY yearsChanged)
    Q_PROPERTY(QString effectiveYear READ effectiveYear NOTIFY yearsChanged)
    Q_PROPERTY(int yearIndex READ yearIndex NOTIFY yearsChanged)
    // "loading", "error", "loaded"
    Q_PROPERTY(QString yearState READ yearState NOTIFY yearStateChanged)
    Q_PROPERTY(QString yearError READ yearError NOTIFY yearStateChanged)
    Q_PROPERTY(pq::ErrorDetail yearErrorDetail READ yearErrorDetail NOTIFY yearStateChanged)
    // The year whose data the card shows: set by each load that succeeds, kept through one that fails.
    Q_PROPERTY(QString shownYear READ shownYear NOTIFY yearStateChanged)
    // Options panel
    Q_PROPERTY(bool separateShape READ separateShape NOTIFY optionsChanged)
    Q_PROPERTY(bool showIncludeTax READ showIncludeTax NOTIFY optionsChanged)
    Q_PROPERTY(QString includeTaxLabel READ includeTaxLabel NOTIFY optionsChanged)
    Q_PROPERTY(bool includeTax READ includeTax NOTIFY optionsChanged)
    Q_PROPERTY(bool showTaxColumns READ showTaxColumns NOTIFY optionsChanged)
    Q_PROPERTY(QString taxColumnsCaption READ taxColumnsCaption NOTIFY optionsChanged)
    // [{label, ticked}] in the fixed column order
    Q_PROPERTY(QVariantList taxColumnBoxes READ taxColumnBoxes NOTIFY optionsChanged)
    // Tabs and content
    Q_PROPERTY(QStringList tabs READ tabs NOTIFY contentChanged)
    Q_PROPERTY(QString selectedTab READ selectedTab NOTIFY contentChanged)
    Q_PROPERTY(bool showingSummary READ showingSummary NOTIFY contentChanged)
    Q_PROPERTY(QVariantMap summary READ summary NOTIFY contentChanged)
    Q_PROPERTY(QVariantMap month READ month NOTIFY contentChanged)
    // Share
    Q_PROPERTY(bool generating READ generating NOTIFY shareChanged)
    Q_PROPERTY(bool canShare READ canShare NOTIFY shareChanged)
    Q_PROPERTY(QString shareLabel READ shareLabel NOTIFY shareChanged)
    Q_PROPERTY(QColor tabBarColor READ tabBarColor CONSTANT)
    // Over an example workspace (the set-up wizard's demo): the export and the re-edit page,
    // which would reach beyond the example, are off, and there is no page to go back to.
    Q_PROPERTY(bool exampleOnly READ exampleOnly CONSTANT)

public:
    // Pushes the re-edit screen for the stored row of that year; answers when it closes.
    using OpenReceiptEditor = std::function<QFuture<QVariant>(ReceiptEntry entry, QString financialYearLabel)>;

    static constexpr milliseconds readyDelay{5000};

    CashbookViewController(const ScreenContext &context, OpenReceiptEditor openEditor, QObject *parent = nullptr);
    // The view of an example workspace, made in the example's provider scope.
    static CashbookViewController *forExample(const ScreenContext &context, QObject *parent = nullptr);
    ~CashbookViewController() override;

    QString pageState() const { return _pageState; }
    QString pageError() const { return _pageError; }
    ErrorDetail pageErrorDetail() const { return _labelsError ? ErrorDetail::from(*_labelsError) : ErrorDetail(); }
    QStringList years() const { return _years; }
    QString effectiveYear() const { return _effectiveYear; }
    int yearIndex() const { return int(_years.indexOf(_effectiveYear)); }
    QString yearState() const { return _yearState; }
    QString yearError() const { return _yearError; }
    const ErrorDetail &yearErrorDetail() const { return _yearErrorDetail; }
    QString shownYear() const { return _shownYear; }
    bool separateShape() const;
    bool showIncludeTax() const;
    QString includeTaxLabel() const;
    bool includeTax() const;
    bool showTaxColumns() const;
    QString taxColumnsCaption() const;
    QVariantList taxColumnBoxes() const;
    QStringList tabs() const { return _tabs; }
    QString selectedTab() const { return _selectedTab; }
    bool showingSummary() const { return _selectedTab == summaryTabLabel; }
    QVariantMap summary() const { return _summary; }
    QVariantMap month() const { return _month; }
    bool generating() const { return _generating; }
    bool canShare() const;
    QString shareLabel() const;
    QColor tabBarColor() const;
    bool exampleOnly() const { return _exampleOnly; }

    Q_INVOKABLE void selectYear(const QString &label);
    Q_INVOKABLE void selectTab(const QString &tab);
    Q_INVOKABLE void setSeparateShape(bool separate);
    Q_INVOKABLE void setIncludeTax(bool include);
    // index into the fixed column order; a box reporting no value counts as unticked
    Q_INVOKABLE void setTaxColumn(int index, const QVariant &ticked);
    // Opens the re-edit screen for a row of the shown month's table.
    Q_INVOKABLE void openMonthRow(bool income, int row);
    Q_INVOKABLE void share();
    // Reads the shown year again.
    Q_INVOKABLE void reloadYear();
    // Reads the year list again after it failed.
    Q_INVOKABLE void reloadYears();

    // What tests read.
    const std::optional<CashbookYearData> &yearData() const { return _yearData; }
    const std::optional<CashbookConversionSettings> &workingOptions() const { return _options; }
    std::optional<QString> selectedYear() const { return _selectedYear; }

signals:
    void pageStateChanged();
    void yearsChanged();
    void yearStateChanged();
    void optionsChanged();
    void contentChanged();
    void shareChanged();

private:
    struct Keys
    {
        std::optional<AppWorkspace> workspace;
        RegionConfig region;
        bool operator==(const Keys &) const = default;
    };

    void onSourcesChanged();
    void startLabelsAndOptions();
    QCoro::Task<> loadLabels(int generation, Keys keys);
    QCoro::Task<> loadOptions(int generation, Keys keys);
    void updateYears();
    void startYearData();
    QCoro::Task<> loadYearData(int generation, Keys keys, QString label);
    QCoro::Task<> runShare(QString label);
    QCoro::Task<> awaitEditorClosed(QFuture<QVariant> closed);
    void refreshContent();
    void setOptions(CashbookConversionSettings options);
    void setPageState();

    OpenReceiptEditor _openEditor;
    bool _exampleOnly = false;
    std::optional<Keys> _keys;
    int _generation = 0;
    int _yearGeneration = 0;
    std::optional<QString> _selectedYear;
    QString _selectedTab = summaryTabLabel;
    std::optional<CashbookConversionSettings> _options;
    std::optional<QStringList> _labels;
    std::optional<ErrorInfo> _labelsError;
    QStringList _years;
    QString _effectiveYear;
    QString _loadedYear;
    QString _yearState = QStringLiteral("loading");
    QString _yearError;
    ErrorDetail _yearErrorDetail;
    std::optional<CashbookYearData> _yearData;
    QString _shownYear;
    QString _pageState = QStringLiteral("waiting");
    QString _pageError;
    QStringList _tabs{summaryTabLabel};
    QVariantMap _summary;
    QVariantMap _month;
    CashbookMonth _monthContent;
    bool _generating = false;
};

} // namespace pq
