#pragma once
// The re-edit screen ("Reprocess Receipt"): one saved row of the cashbook loaded into the entry
// form, beside its filed receipt file with freshly read candidate boxes. Saving writes the
// corrected rows (the form does that), then this screen files the receipt under its new name
// and year folder and removes the old row and the rows linked to it. It also deletes a receipt
// with its linked rows and sends its file to Rubbish. Closes with true after a save or delete.
#include "core/app_workspace.h"
#include "core/region_config.h"
#include "features/processing/duplicate_comparison.h"
#include "features/processing/ocr_overlay_model.h"
#include "features/processing/receipt_filing.h"
#include "features/processing/receipt_processing_controller.h"
#include "features/receipts/entry_form_controller.h"
#include "features/receipts/entry_form_host.h"
#include "features/receipts/entry_form_presenter.h"
#include "services/ocr/decoded_image.h"
#include "ui/screen_controller.h"

#include <QImage>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

namespace pq {

class EntryFormDialogs;
class EntryFormView;

class DiagnosticLog;
class OcrRunnerScreen;
class ReceiptOcrRunner;

// "NEEDS REVIEW — reprocess incomplete — ": a filed receipt whose old rows may still exist.
inline const QString reprocessIncompleteFlag = QStringLiteral("NEEDS REVIEW \u2014 reprocess incomplete \u2014 ");

// The delete question and the closing message, by the linked rows that go with the receipt.
struct ReprocessDeletionTexts
{
    QString title;
    QString message;
    QString doneMessage;
};
ReprocessDeletionTexts reprocessDeletionTexts(const QList<ReceiptEntry> &linked, const RegionConfig &region);

// The draft as the saved row fills it: total before deductions, items with a trailing ", ",
// one quantity row per pair, the saved tax kept.
void prefillReprocessDraft(ReceiptDraftController &draft, const ReceiptEntry &entry,
                           const std::optional<RegionConfig> &region);

class ReprocessReceiptController : public ScreenController, public EntryFormHost
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the router.")
    Q_PROPERTY(bool hasFile READ hasFile CONSTANT)
    Q_PROPERTY(bool loadingLinked READ loadingLinked NOTIFY loadingLinkedChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY imageChanged)
    Q_PROPERTY(QString loadingText READ loadingText NOTIFY imageChanged)
    Q_PROPERTY(QString decodeError READ decodeError NOTIFY imageChanged)
    Q_PROPERTY(pq::ErrorDetail loadError READ loadError NOTIFY imageChanged)
    Q_PROPERTY(QString imageMessage READ imageMessage NOTIFY imageChanged)
    Q_PROPERTY(QString imagePaneState READ imagePaneState NOTIFY imageChanged)
    Q_PROPERTY(int pageCount READ pageCount NOTIFY imageChanged)
    Q_PROPERTY(int pageIndex READ pageIndex NOTIFY imageChanged)
    Q_PROPERTY(QString pageLabel READ pageLabel NOTIFY imageChanged)
    Q_PROPERTY(QImage pageImage READ pageImage NOTIFY imageChanged)
    Q_PROPERTY(int pageWidth READ pageWidth NOTIFY imageChanged)
    Q_PROPERTY(int pageHeight READ pageHeight NOTIFY imageChanged)
    Q_PROPERTY(QAbstractListModel *boxes READ boxes CONSTANT)
    Q_PROPERTY(bool rescanning READ rescanning NOTIFY rescanChanged)
    Q_PROPERTY(bool canRescan READ canRescan NOTIFY rescanChanged)
    Q_PROPERTY(bool rescanDialogShowing READ rescanDialogShowing NOTIFY rescanChanged)
    Q_PROPERTY(QString rescanText READ rescanText NOTIFY rescanChanged)
    Q_PROPERTY(bool rescanShowsBar READ rescanShowsBar NOTIFY rescanChanged)
    Q_PROPERTY(double rescanProgress READ rescanProgress NOTIFY rescanChanged)
    Q_PROPERTY(bool deleting READ deleting NOTIFY deletingChanged)
    Q_PROPERTY(bool peeking READ peeking WRITE setPeeking NOTIFY peekingChanged)
    Q_PROPERTY(bool sideBySide READ sideBySide NOTIFY layoutChanged)
    Q_PROPERTY(bool showTextZoom READ showTextZoom NOTIFY layoutChanged)
    Q_PROPERTY(double textZoom READ textZoom NOTIFY textZoomChanged)
    Q_PROPERTY(QString textZoomText READ textZoomText NOTIFY textZoomChanged)
    Q_PROPERTY(QObject *form READ formObject NOTIFY formChanged)
    Q_PROPERTY(pq::DuplicateComparison *duplicateDialog READ duplicateDialog NOTIFY duplicateDialogChanged)

public:
    static constexpr double minTextZoom = 0.8;
    static constexpr double maxTextZoom = 1.6;
    static constexpr int sideBySideMinWidth = 600;

    ReprocessReceiptController(const ScreenContext &context, ReceiptEntry entry, QString financialYearLabel,
                               QObject *parent = nullptr);
    ~ReprocessReceiptController() override;

    bool hasFile() const { return _entry.processedFileId.has_value() && !_entry.processedFileId->isEmpty(); }
    bool loadingLinked() const { return _loadingLinked; }
    bool loading() const { return _loading; }
    QString loadingText() const;
    QString decodeError() const { return _decodeError; }
    ErrorDetail loadError() const { return _loadError; }
    // What the image pane shows when there is no page: the decode error or "No image available."
    QString imageMessage() const;
    // What the image pane shows, the first that holds: "loading", "error" (the load failed, even
    // after its pages were decoded), "content" (the page) or "message" (no page to show).
    QString imagePaneState() const;
    int pageCount() const { return int(_pages.size()); }
    int pageIndex() const { return _pageIndex; }
    QString pageLabel() const;
    QImage pageImage() const { return _pageImages.value(_pageIndex); }
    int pageWidth() const { return _pages.isEmpty() ? 0 : _pages[_pageIndex].width; }
    int pageHeight() const { return _pages.isEmpty() ? 0 : _pages[_pageIndex].height; }
    QAbstractListModel *boxes() const { return _boxes; }
    bool rescanning() const { return _rescanning; }
    bool canRescan() const { return !_pages.isEmpty() && !_loading && !_rescanning; }
    bool rescanDialogShowing() const { return _rescanDialogShowing; }
    QString rescanText() const;
    bool rescanShowsBar() const;
    double rescanProgress() const;
    bool deleting() const { return _deleting; }
    bool peeking() const { return _peeking; }
    void setPeeking(bool peeking);
    bool sideBySide() const;
    bool showTextZoom() const { return hasFile() && !_pages.isEmpty() && _windowWidth >= sideBySideMinWidth; }
    double textZoom() const { return _textZoom; }
    QString textZoomText() const;
    QObject *formObject() const;
    DuplicateComparison *duplicateDialog() const { return _duplicate; }

    Q_INVOKABLE void toggleLayout();
    Q_INVOKABLE void setWindowWidth(int width);
    Q_INVOKABLE void rescan();
    Q_INVOKABLE void deleteReceipt();
    Q_INVOKABLE void zoomTextIn();
    Q_INVOKABLE void zoomTextOut();
    Q_INVOKABLE void previousPage();
    Q_INVOKABLE void nextPage();
    // A tap at a point of the unzoomed page, whose boxes are drawn at scaleX × scaleY.
    Q_INVOKABLE void tapAt(double x, double y, double scaleX, double scaleY);

    // What tests read.
    const ReceiptEntry &entry() const { return _entry; }
    const QList<ReceiptEntry> &linkedExpenses() const { return _linkedExpenses; }
    ReceiptDraftController &draft() { return *_draft; }
    EntryFormController *form() const { return _form; }
    const QList<DecodedImage> &pages() const { return _pages; }
    const QList<QList<OcrOverlayItem>> &overlayItemsByPage() const { return _overlayItemsByPage; }

    // ---- The entry form's host ----
    void onRowsWriting(const ReceiptEntry &entry) override;
    QCoro::Task<FileMoveOutcome> onSaveMove(ReceiptEntry entry) override;
    QCoro::Task<FileMoveOutcome> onRetryMove(ReceiptEntry entry, QString fileId) override;
    QCoro::Task<std::optional<ErrorInfo>> onFlagForReview(QString fileId, QString originalFileName) override;
    QCoro::Task<> onFinish() override;

    QCoro::Task<std::optional<DuplicateResolution>> compareDuplicate(ReceiptEntry stored, ReceiptEntry entry,
                                                                    RegionConfig region, bool exact);

signals:
    void loadingLinkedChanged();
    void imageChanged();
    void rescanChanged();
    void deletingChanged();
    void peekingChanged();
    void layoutChanged();
    void textZoomChanged();
    void formChanged();
    void duplicateDialogChanged();

private:
    std::optional<AppWorkspace> currentWorkspace() const;
    std::optional<RegionConfig> currentRegion() const;
    QCoro::Task<> loadLinkedExpenses();
    void startImageLoad();
    QCoro::Task<> loadImage();
    QCoro::Task<> runOcr(std::function<void(int)> onPageStart);
    QCoro::Task<> runRescan();
    QCoro::Task<> runDelete();
    QCoro::Task<FileMoveOutcome> placeFileAndRemoveOldRow(ReceiptEntry saved);
    void makeForm();
    void refreshBoxes();
    void closeWith(bool result);

    ReceiptEntry _entry;
    QString _financialYearLabel;
    Clock &_clock;
    DiagnosticLog &_log;
    // Shared with a filing that goes on after the screen has gone.
    std::shared_ptr<YearFolderLookAhead> _yearFolder;
    std::shared_ptr<ReceiptOcrRunner> _runner;
    std::shared_ptr<OcrRunnerScreen> _runnerScreen;
    std::shared_ptr<ReceiptDraftController> _draft;
    QPointer<EntryFormController> _form;
    // What the form's QML shows; it goes before the form and the draft it reads.
    QPointer<EntryFormView> _formView;
    std::unique_ptr<EntryFormDialogs> _formDialogs;

    bool _loadingLinked = true;
    QList<ReceiptEntry> _linkedExpenses;
    bool _loading = true;
    std::optional<int> _loadingPage;
    QList<DecodedImage> _pages;
    QList<QImage> _pageImages;
    int _pageIndex = 0;
    QString _decodeError;
    ErrorDetail _loadError;
    QList<QList<OcrOverlayItem>> _overlayItemsByPage;
    QList<double> _priceCandidates;
    QStringList _dateCandidates;
    bool _deleting = false;
    bool _rescanning = false;
    std::optional<int> _rescanPage;
    bool _rescanDialogShowing = false;
    bool _peeking = false;
    std::optional<bool> _sideBySideOverride;
    int _windowWidth = 1024;
    double _textZoom = 1.0;
    bool _closed = false;
    QPointer<DuplicateComparison> _duplicate;
    RowsModel<OverlayBoxRow> *_boxes;
};

} // namespace pq
