#pragma once
// The receipt processing screen: works through a queue of inbox files one at a time. For the
// current file it loads the bytes (local cache, else Drive), decodes the pages, reads them with
// the OCR runner, shows the page with its candidate boxes beside the entry form it hosts, and
// once the form saved the receipt files it into "Processed Receipts" and moves on. It also
// deletes, skips and rescans, highlights items on the image, and closes with a message about
// what is left in the inbox.
#include "features/processing/duplicate_comparison.h"
#include "features/processing/ocr_overlay_model.h"
#include "features/processing/receipt_filing.h"
#include "features/home/stat_chips.h"
#include "features/receipts/entry_form_controller.h"
#include "features/receipts/entry_form_host.h"
#include "features/receipts/entry_form_presenter.h"
#include "services/google/drive_service.h"
#include "services/ocr/decoded_image.h"
#include "ui/row_list_model.h"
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

// What the screen is opened with: the queue (the inbox listing), or one file by id and type
// (a camera capture), and where in the queue to start.
struct ReceiptProcessingRequest
{
    QString fileId;
    QString mimeType;
    QList<DriveFileSummary> files;
    int initialIndex = 0;

    // The queue: files when given, else one entry of fileId and mimeType without a name.
    QList<DriveFileSummary> queue() const;
};

// One box drawn over the page, in the page's OCR pixels.
struct OverlayBoxRow
{
    int index = 0; // into the boxes of the page as hit-tested
    double left = 0;
    double top = 0;
    double width = 0;
    double height = 0;
    QString kind; // merchant, date, price, item
    QString value;
    bool operator==(const OverlayBoxRow &) const = default;
};

// The boxes as the shared overlay view reads them (boxIndex, boxLeft … kind, value).
RowsModel<OverlayBoxRow> *makeOverlayBoxModel(QObject *parent);

class ReceiptProcessingController : public ScreenController, public EntryFormHost
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the router.")
    // Queue and app bar
    Q_PROPERTY(QStringList queueNames READ queueNames NOTIFY queueNamesChanged)
    // The shown file's place in queueNames; notified after every new list too.
    Q_PROPERTY(int currentIndex READ currentIndex NOTIFY currentIndexChanged)
    Q_PROPERTY(bool showQueue READ showQueue NOTIFY showQueueChanged)
    Q_PROPERTY(int remaining READ remaining NOTIFY remainingChanged)
    // The compact statistic chips: Processed, Deleted and the queue's Remaining.
    Q_PROPERTY(QAbstractListModel *chips READ chips CONSTANT)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(bool rescanning READ rescanning NOTIFY rescanningChanged)
    Q_PROPERTY(bool canRescan READ canRescan NOTIFY canRescanChanged)
    Q_PROPERTY(bool hasPages READ hasPages NOTIFY hasPagesChanged)
    Q_PROPERTY(bool highlightsOn READ highlightsOn NOTIFY highlightsOnChanged)
    Q_PROPERTY(QString highlightTooltip READ highlightTooltip NOTIFY highlightsOnChanged)
    Q_PROPERTY(bool peeking READ peeking WRITE setPeeking NOTIFY peekingChanged)
    Q_PROPERTY(bool sideBySide READ sideBySide NOTIFY sideBySideChanged)
    Q_PROPERTY(QString layoutToggleTooltip READ layoutToggleTooltip NOTIFY sideBySideChanged)
    Q_PROPERTY(bool showTextZoom READ showTextZoom NOTIFY showTextZoomChanged)
    Q_PROPERTY(double textZoom READ textZoom NOTIFY textZoomChanged)
    Q_PROPERTY(QString textZoomText READ textZoomText NOTIFY textZoomChanged)
    // Content
    Q_PROPERTY(QString contentState READ contentState NOTIFY contentStateChanged)
    Q_PROPERTY(QString contentKey READ contentKey NOTIFY contentStateChanged)
    Q_PROPERTY(int slideDirection READ slideDirection NOTIFY slideDirectionChanged)
    Q_PROPERTY(QString loadingText READ loadingText NOTIFY loadingTextChanged)
    Q_PROPERTY(QString decodeError READ decodeError NOTIFY decodeErrorChanged)
    Q_PROPERTY(pq::ErrorDetail loadError READ loadError NOTIFY loadErrorChanged)
    Q_PROPERTY(QString actionErrorLabel READ actionErrorLabel NOTIFY actionErrorLabelChanged)
    // Page and image
    Q_PROPERTY(int pageCount READ pageCount NOTIFY pageChanged)
    Q_PROPERTY(int pageIndex READ pageIndex NOTIFY pageChanged)
    Q_PROPERTY(QString pageLabel READ pageLabel NOTIFY pageChanged)
    Q_PROPERTY(QImage pageImage READ pageImage NOTIFY pageChanged)
    Q_PROPERTY(int pageWidth READ pageWidth NOTIFY pageChanged)
    Q_PROPERTY(int pageHeight READ pageHeight NOTIFY pageChanged)
    Q_PROPERTY(int quarterTurns READ quarterTurns NOTIFY quarterTurnsChanged)
    Q_PROPERTY(QAbstractListModel *boxes READ boxes CONSTANT)
    Q_PROPERTY(pq::OverlayTransform *imageTransform READ imageTransform CONSTANT)
    Q_PROPERTY(QString zoomText READ zoomText NOTIFY zoomChanged)
    Q_PROPERTY(bool canZoomIn READ canZoomIn NOTIFY zoomChanged)
    Q_PROPERTY(bool canZoomOut READ canZoomOut NOTIFY zoomChanged)
    Q_PROPERTY(bool canResetZoom READ canResetZoom NOTIFY zoomChanged)
    // Form and dialogs
    Q_PROPERTY(QObject *form READ formObject NOTIFY formChanged)
    Q_PROPERTY(bool rescanDialogShowing READ rescanDialogShowing NOTIFY rescanDialogShowingChanged)
    Q_PROPERTY(QString rescanText READ rescanText NOTIFY rescanPageChanged)
    Q_PROPERTY(bool rescanShowsBar READ rescanShowsBar NOTIFY rescanPageChanged)
    Q_PROPERTY(double rescanProgress READ rescanProgress NOTIFY rescanPageChanged)
    Q_PROPERTY(QString processingMessage READ processingMessage NOTIFY processingMessageChanged)
    Q_PROPERTY(pq::DuplicateComparison *duplicateDialog READ duplicateDialog NOTIFY duplicateDialogChanged)
    Q_PROPERTY(bool reducedMotion READ reducedMotion CONSTANT)

public:
    static constexpr double minTextZoom = 0.8;
    static constexpr double maxTextZoom = 1.6;
    // From this window width the form sits beside the image and the text zoom shows.
    static constexpr int sideBySideMinWidth = 600;

    ReceiptProcessingController(const ScreenContext &context, ReceiptProcessingRequest request,
                                QObject *parent = nullptr);
    ~ReceiptProcessingController() override;

    QStringList queueNames() const { return _queueNames; }
    int currentIndex() const { return _currentIndex; }
    bool showQueue() const { return _files.size() > 1; }
    int remaining() const { return std::max(0, int(_files.size()) - _currentIndex); }
    QAbstractListModel *chips() const { return _chips; }
    const std::vector<StatChip> &chipRows() const { return _chips->rows(); }
    bool loading() const { return _loading; }
    bool rescanning() const { return _rescanning; }
    bool canRescan() const { return !_loading && !_rescanning && !_pages.isEmpty(); }
    bool hasPages() const { return !_pages.isEmpty(); }
    bool highlightsOn() const { return _highlightsOn; }
    QString highlightTooltip() const;
    bool peeking() const { return _peeking; }
    void setPeeking(bool peeking);
    bool sideBySide() const;
    QString layoutToggleTooltip() const;
    bool showTextZoom() const { return !_pages.isEmpty() && _windowWidth >= sideBySideMinWidth; }
    double textZoom() const { return _textZoom; }
    QString textZoomText() const;
    QString contentState() const;
    QString contentKey() const;
    int slideDirection() const { return _slideDirection; }
    QString loadingText() const;
    QString decodeError() const { return _decodeError; }
    ErrorDetail loadError() const { return _loadError; }
    QString actionErrorLabel() const { return _actionErrorLabel; }
    int pageCount() const { return int(_pages.size()); }
    int pageIndex() const { return _pageIndex; }
    QString pageLabel() const;
    QImage pageImage() const { return _pageImages.value(_pageIndex); }
    int pageWidth() const { return _pages.isEmpty() ? 0 : _pages[_pageIndex].width; }
    int pageHeight() const { return _pages.isEmpty() ? 0 : _pages[_pageIndex].height; }
    int quarterTurns() const { return _quarterTurns.value(_pageIndex); }
    QAbstractListModel *boxes() const { return _boxes; }
    OverlayTransform *imageTransform() const { return _transform; }
    QString zoomText() const;
    bool canZoomIn() const { return _transform->scale() < overlayMaxScale; }
    bool canZoomOut() const { return _transform->scale() > overlayMinScale; }
    bool canResetZoom() const;
    QObject *formObject() const;
    bool rescanDialogShowing() const { return _rescanDialogShowing; }
    QString rescanText() const;
    bool rescanShowsBar() const;
    double rescanProgress() const;
    QString processingMessage() const { return _processingMessage; }
    DuplicateComparison *duplicateDialog() const { return _duplicate; }

    // ---- Actions of the screen ----
    Q_INVOKABLE void goHome();
    Q_INVOKABLE void selectQueueIndex(int index);
    Q_INVOKABLE void toggleLayout();
    Q_INVOKABLE void setWindowWidth(int width);
    Q_INVOKABLE void rescan();
    Q_INVOKABLE void skip();
    Q_INVOKABLE void toggleHighlights();
    Q_INVOKABLE void deleteReceipt();
    Q_INVOKABLE void zoomTextIn();
    Q_INVOKABLE void zoomTextOut();
    Q_INVOKABLE void previousPage();
    Q_INVOKABLE void nextPage();
    Q_INVOKABLE void rotateLeft();
    Q_INVOKABLE void rotateRight();
    Q_INVOKABLE void zoomIn();
    Q_INVOKABLE void zoomOut();
    Q_INVOKABLE void resetZoom();
    // A tap at a point of the unzoomed content, whose boxes are drawn at scaleX × scaleY.
    Q_INVOKABLE void tapAt(double x, double y, double scaleX, double scaleY);

    // ---- What tests and the form read ----
    const QList<DriveFileSummary> &files() const { return _files; }
    ReceiptDraftController &draft() { return *_draft; }
    EntryFormController *form() const { return _form; }
    const QList<DecodedImage> &pages() const { return _pages; }
    const QList<QList<OcrOverlayItem>> &overlayItemsByPage() const { return _overlayItemsByPage; }
    const QList<QList<OcrOverlayItem>> &highlightItemsByPage() const { return _highlightItemsByPage; }
    const QList<std::optional<OcrResult>> &pageResults() const { return _pageResults; }
    // The boxes of the shown page, as drawn and hit-tested.
    QList<OcrOverlayItem> visibleBoxes() const;

    // Shows the duplicate comparison (the form asks through its presenter); none when dismissed.
    QCoro::Task<std::optional<DuplicateResolution>> compareDuplicate(ReceiptEntry stored, ReceiptEntry entry,
                                                                    RegionConfig region, bool exact);

    // Item highlights from the form's item names and the assistant's suggestions.
    void handleItemsChanged(const QStringList &names);
    void handleItemSuggestions(const QList<ItemSuggestion> &suggestions);

    // ---- The entry form's host ----
    void onRowsWriting(const ReceiptEntry &entry) override;
    QCoro::Task<FileMoveOutcome> onSaveMove(ReceiptEntry entry) override;
    QCoro::Task<FileMoveOutcome> onRetryMove(ReceiptEntry entry, QString fileId) override;
    QCoro::Task<std::optional<ErrorInfo>> onFlagForReview(QString fileId, QString originalFileName) override;
    QCoro::Task<> onFinish() override;
    bool handlesDiscard() const override { return true; }
    QCoro::Task<> onDiscarded(QList<ReceiptEntry> existing) override;

    // The texts of the closing message, for the inbox count (none: it could not be read).
    static QString closingMessage(std::optional<int> inboxCount);
    // The question before deleting, for whether the shown file is the last of the queue.
    static QString deleteQuestion(bool lastInQueue);
    // Where a saved receipt's file that could not be filed is left, after flagging it.
    static QString stillInInboxText(const std::optional<ErrorInfo> &flagFailure);

signals:
    void queueNamesChanged();
    void currentIndexChanged();
    void showQueueChanged();
    void remainingChanged();
    void loadingChanged();
    void rescanningChanged();
    void canRescanChanged();
    void hasPagesChanged();
    void highlightsOnChanged();
    void peekingChanged();
    void sideBySideChanged();
    void showTextZoomChanged();
    void textZoomChanged();
    void contentStateChanged();
    void slideDirectionChanged();
    void loadingTextChanged();
    void decodeErrorChanged();
    void loadErrorChanged();
    void actionErrorLabelChanged();
    void pageChanged();
    void quarterTurnsChanged();
    void zoomChanged();
    void formChanged();
    void rescanDialogShowingChanged();
    void rescanPageChanged();
    void processingMessageChanged();
    void duplicateDialogChanged();
    // The form asks for one of its sections to be brought into view.

private:

    bool isCurrentLoad(int generation) const { return generation == _loadGeneration; }
    DriveFileSummary currentFile() const { return _files.value(_currentIndex); }
    // The file's name as the queue lists it; "" when not listed or listed without a name.
    QString queuedNameOf(const QString &fileId) const;
    bool currentIsPdf() const;
    // Emits every notify signal whose value may have changed (each only on a change).
    void refresh();
    void refreshChips();
    void startLoad();
    QCoro::Task<> load();
    QCoro::Task<std::optional<QList<DecodedImage>>> decode(QByteArray bytes, bool isPdf, int generation);
    QCoro::Task<> runOcr(int generation);
    QCoro::Task<> runRescan();
    void applyRunResult(const OcrRunResult &result);
    QCoro::Task<> offerToDeleteUnreadableFile(int generation);
    QCoro::Task<> handleDiscarded(std::optional<ReceiptEntry> existing);
    QCoro::Task<> advanceOrFinish(bool keepInQueue);
    void advanceTo(int index);
    void makeForm();
    void dropForm();
    void showActionError(const QString &label);
    bool tryHighlightItem(const QString &label, const QString &logLabel, const QList<OcrTextBlock> &lines,
                          const QList<int> &pageOfLine, const QString &searchText,
                          QList<QList<OcrOverlayItem>> &target);
    QList<QList<OcrOverlayItem>> copyItemOverlay() const;
    void setRescanDialog(bool showing);

    Clock &_clock;
    DiagnosticLog &_log;
    std::shared_ptr<ReceiptFiler> _filer;
    std::shared_ptr<ReceiptOcrRunner> _runner;
    std::shared_ptr<OcrRunnerScreen> _runnerScreen;
    std::shared_ptr<ReceiptDraftController> _draft;
    QPointer<EntryFormController> _form;
    // What the form's QML shows; it goes before the form and the draft it reads.
    QPointer<EntryFormView> _formView;
    std::unique_ptr<EntryFormDialogs> _formDialogs;

    QList<DriveFileSummary> _files;
    QStringList _queueNames;
    int _currentIndex = 0;
    int _loadGeneration = 0;
    bool _loading = true;
    std::optional<int> _loadingPage;
    bool _readingText = false;
    QList<DecodedImage> _pages;
    QList<QImage> _pageImages;
    int _pageIndex = 0;
    QList<int> _quarterTurns;
    QList<QList<OcrOverlayItem>> _overlayItemsByPage;
    QList<std::optional<OcrResult>> _pageResults;
    QList<double> _priceCandidates;
    QStringList _dateCandidates;
    std::optional<QString> _ocrText;
    bool _highlightsOn = false;
    QList<QList<OcrOverlayItem>> _highlightItemsByPage;
    std::optional<bool> _sideBySideOverride;
    int _windowWidth = 1024;
    int _slideDirection = 1;
    QString _decodeError;
    ErrorDetail _loadError;
    QString _actionErrorLabel;
    bool _rescanning = false;
    double _textZoom = 1.0;
    OverlayTransform *_transform;
    std::optional<int> _rescanPage;
    bool _rescanDialogShowing = false;
    std::optional<QString> _autofilledMerchant;
    std::optional<QString> _autofilledDate;
    std::optional<QString> _autofilledAmount;
    bool _peeking = false;
    bool _finished = false;
    QString _processingMessage;
    QPointer<DuplicateComparison> _duplicate;
    RowsModel<OverlayBoxRow> *_boxes;
    RowsModel<StatChip> *_chips;

    // The values last announced, so refresh() emits only real changes.
    struct Shown;
    std::unique_ptr<Shown> _shown;
};

} // namespace pq
