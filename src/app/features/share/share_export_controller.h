#pragma once
// "Share & Download": the cashbook of a financial year (a fresh export every time, downloaded
// or e-mailed as a workbook, shared as a view-only link, or opened in the browser) and the
// "Processed Receipts" folder (its link copied or e-mailed, opened, or its year folders
// downloaded into a folder on the computer). The two cards run their actions independently;
// each keeps its own busy state and last error.
#include "base/clock.h"
#include "core/app_workspace.h"
#include "core/region_config.h"
#include "features/share/bulk_folder_download.h"
#include "ui/screen_controller.h"

#include <QFuture>
#include <QPromise>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

namespace pq {

class ShareExportController : public ScreenController
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the router.")
    Q_PROPERTY(bool workspaceReady READ workspaceReady NOTIFY workspaceChanged)
    Q_PROPERTY(bool processedAvailable READ processedAvailable NOTIFY workspaceChanged)
    Q_PROPERTY(bool cashbookBusy READ cashbookBusy NOTIFY cashbookChanged)
    Q_PROPERTY(pq::ErrorDetail cashbookError READ cashbookError NOTIFY cashbookChanged)
    Q_PROPERTY(bool processedBusy READ processedBusy NOTIFY processedChanged)
    Q_PROPERTY(pq::ErrorDetail processedError READ processedError NOTIFY processedChanged)
    // The open choice: "" (none), "year", "years" (several, with check boxes) or "cashbook".
    Q_PROPERTY(QString choiceKind READ choiceKind NOTIFY choiceChanged)
    Q_PROPERTY(QString choiceTitle READ choiceTitle NOTIFY choiceChanged)
    Q_PROPERTY(QStringList choiceOptions READ choiceOptions NOTIFY choiceChanged)
    Q_PROPERTY(QStringList chosenYears READ chosenYears NOTIFY choiceChanged)
    Q_PROPERTY(bool allYearsChosen READ allYearsChosen NOTIFY choiceChanged)
    Q_PROPERTY(pq::BulkFolderDownload *bulkDownload READ bulkDownload NOTIFY bulkDownloadChanged)

public:
    // A regenerated export waits this long before it is fetched: Sheets needs a moment
    // before the new spreadsheet exports with all its styling.
    static constexpr milliseconds regenerationSettleTime{5000};

    explicit ShareExportController(const ScreenContext &context, QObject *parent = nullptr);
    ~ShareExportController() override;

    bool workspaceReady() const { return _workspace.has_value(); }
    bool processedAvailable() const { return processedFolderId().has_value(); }
    bool cashbookBusy() const { return _cashbookBusy; }
    ErrorDetail cashbookError() const { return _cashbookError; }
    bool processedBusy() const { return _processedBusy; }
    ErrorDetail processedError() const { return _processedError; }
    QString choiceKind() const { return _choiceKind; }
    QString choiceTitle() const { return _choiceTitle; }
    QStringList choiceOptions() const { return _choiceOptions; }
    QStringList chosenYears() const { return _chosenYears; }
    bool allYearsChosen() const { return !_choiceOptions.isEmpty() && _chosenYears.size() == _choiceOptions.size(); }
    BulkFolderDownload *bulkDownload() const { return _bulkDownload; }

    Q_INVOKABLE void downloadCashbook();
    Q_INVOKABLE void emailCashbook();
    Q_INVOKABLE void copyCashbookLink();
    Q_INVOKABLE void openCashbookInSheets();
    Q_INVOKABLE void downloadProcessedReceipts();
    Q_INVOKABLE void copyProcessedLink();
    Q_INVOKABLE void emailProcessedLink();
    Q_INVOKABLE void openProcessedInDrive();

    // The open choice's answers: one option (year or cashbook), the years' check boxes, or none.
    Q_INVOKABLE void choose(int index);
    Q_INVOKABLE void setYearChosen(const QString &label, bool chosen);
    Q_INVOKABLE void setAllYearsChosen(bool chosen);
    Q_INVOKABLE void confirmYears();
    Q_INVOKABLE void dismissChoice();

signals:
    void workspaceChanged();
    void cashbookChanged();
    void processedChanged();
    void choiceChanged();
    void bulkDownloadChanged();

private:
    enum class Card { cashbook, processed };
    struct Export
    {
        QString label; // "<year> Cashbook"
        QString spreadsheetId;
    };

    void refresh();
    std::optional<QString> processedFolderId() const;
    void runCard(Card card, std::function<QCoro::Task<>()> action);
    static QCoro::Task<> guardCard(QPointer<ShareExportController> self, Card card,
                                   std::function<QCoro::Task<>()> action);
    void setCardBusy(Card card, bool busy);
    void setCardError(Card card, ErrorDetail error);

    QFuture<std::optional<QStringList>> askChoice(QString kind, QString title, QStringList options);
    void answerChoice(std::optional<QStringList> answer);

    QCoro::Task<> downloadOrEmail(bool email);
    QCoro::Task<> copyLink();
    QCoro::Task<> openInSheets();
    QCoro::Task<std::optional<QString>> pickFinancialYear();
    QCoro::Task<std::optional<Export>> regenerate(QString label);
    QCoro::Task<bool> ensureProcessedShared(QString folderId);
    QCoro::Task<> copyProcessedLinkFlow();
    QCoro::Task<> emailProcessedLinkFlow();
    QCoro::Task<> downloadProcessedFlow();
    QCoro::Task<> openProcessedFlow();

    std::optional<AppWorkspace> _workspace;
    std::optional<RegionConfig> _region;
    bool _cashbookBusy = false;
    ErrorDetail _cashbookError;
    bool _processedBusy = false;
    ErrorDetail _processedError;
    QString _choiceKind;
    QString _choiceTitle;
    QStringList _choiceOptions;
    QStringList _chosenYears;
    std::shared_ptr<QPromise<std::optional<QStringList>>> _choice;
    BulkFolderDownload *_bulkDownload = nullptr;
};

// The web addresses the screen opens and copies: https on the fixed Sheets and Drive hosts.
QUrl spreadsheetShareUrl(const QString &spreadsheetId);
QUrl driveFolderUrl(const QString &folderId);

} // namespace pq
