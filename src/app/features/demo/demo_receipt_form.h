#pragma once
// The demo's compact receipt form: loads a built-in sample with its image and OCR fixture,
// fills merchant, date and amount as an OCR pass would, keeps a GST default that follows the
// amount until the visitor types one, validates on Save and plays the save's progress and
// "Saved" dialog without writing anything. The host owns the list of remaining samples and
// the entered receipts; the form reports each sample it shows and each receipt saved.
//
// An own photo is first cropped as a camera photo is: its content's bounds are proposed while
// "Preparing photo…" shows, then the host's crop page takes it; leaving that page changes
// nothing. Only the cropped bytes are read.
//
// Only the newest load (or own photo) fills the form: each bumps a generation, and an older
// one that finishes later changes nothing. A load or photo that fails leaves the loading
// state and says so; Skip (another load) stays available.
#include "base/clock.h"
#include "core/region_config.h"
#include "features/capture/content_bounds.h"
#include "services/demo/demo_ocr_data.h"
#include "services/demo/demo_receipt.h"
#include "features/processing/receipt_processing_controller.h"
#include "features/receipts/entry_form_save_dialogs.h"
#include "services/ocr/ocr_result.h"
#include "ui/row_list_model.h"

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QRandomGenerator>
#include <QStringList>
#include <QVariantList>
#include <qqmlintegration.h>

#include <functional>
#include <memory>

namespace pq {

class DemoReceiptAssets;

// The fixed region of the demo: dates read day first, a July financial year, "$" and GST at 10 %.
RegionConfig demoRegion();

// "15/3/2026" (day, month, four-digit year, surrounding spaces allowed) as a date; nothing for
// any other form or a day or month outside the calendar (31/2/2026 is refused, not rolled over).
std::optional<QDate> parseDemoDate(const QString &text);
// The item tokens: split at commas, trimmed, empty pieces dropped, order and repeats kept.
QStringList demoItemTokens(const QString &itemsText);
// A positive amount, or nothing.
std::optional<double> parseDemoAmount(const QString &text);

class DemoReceiptForm : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the demo's screens.")
    Q_PROPERTY(QString header READ header NOTIFY headerChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(QString loadError READ loadError NOTIFY loadErrorChanged)
    Q_PROPERTY(bool isIncome READ isIncome WRITE setIncome NOTIFY typeChanged)
    Q_PROPERTY(QString merchant READ merchant WRITE setMerchant NOTIFY merchantChanged)
    Q_PROPERTY(QString date READ date WRITE setDate NOTIFY dateChanged)
    Q_PROPERTY(QString items READ items WRITE setItems NOTIFY itemsChanged)
    Q_PROPERTY(QString amount READ amount WRITE setAmount NOTIFY amountChanged)
    Q_PROPERTY(QString tax READ tax WRITE setTax NOTIFY taxChanged)
    Q_PROPERTY(QString notes READ notes WRITE setNotes NOTIFY notesChanged)
    Q_PROPERTY(QString category READ category NOTIFY categoryChanged)
    Q_PROPERTY(QString amountLabel READ amountLabel NOTIFY typeChanged)
    Q_PROPERTY(QStringList dateChips READ dateChips NOTIFY chipsChanged)
    Q_PROPERTY(QStringList itemChips READ itemChips NOTIFY chipsChanged)
    Q_PROPERTY(QStringList selectedItemChips READ selectedItemChips NOTIFY itemsChanged)
    Q_PROPERTY(QStringList priceChips READ priceChips NOTIFY chipsChanged)
    Q_PROPERTY(QStringList categories READ categories CONSTANT)
    Q_PROPERTY(QStringList taxLines READ taxLines NOTIFY summaryChanged)
    Q_PROPERTY(QVariantList summaryRows READ summaryRows NOTIFY summaryChanged)
    Q_PROPERTY(QVariantMap errors READ errors NOTIFY errorsChanged)
    Q_PROPERTY(QString missingFieldsText READ missingFieldsText NOTIFY missingFieldsChanged)
    Q_PROPERTY(QString missingFieldsLine READ missingFieldsLine NOTIFY missingFieldsChanged)
    Q_PROPERTY(bool missingFieldsShown READ missingFieldsShown NOTIFY missingFieldsChanged)
    Q_PROPERTY(int saveStep READ saveStep NOTIFY saveChanged)
    Q_PROPERTY(QVariantList saveSteps READ saveSteps NOTIFY saveChanged)
    Q_PROPERTY(bool savedShown READ savedShown NOTIFY saveChanged)
    Q_PROPERTY(QString savedCountdownText READ savedCountdownText NOTIFY saveChanged)
    Q_PROPERTY(QVariantList savedSummaryRows READ savedSummaryRows NOTIFY saveChanged)
    Q_PROPERTY(bool preparingPhoto READ preparingPhoto NOTIFY preparingPhotoChanged)
    Q_PROPERTY(bool photoNoticeShown READ photoNoticeShown NOTIFY photoNoticeChanged)
    Q_PROPERTY(QString photoNoticeCountdownText READ photoNoticeCountdownText NOTIFY photoNoticeChanged)
    Q_PROPERTY(QImage image READ image NOTIFY imageChanged)
    Q_PROPERTY(int imageWidth READ imageWidth NOTIFY imageChanged)
    Q_PROPERTY(int imageHeight READ imageHeight NOTIFY imageChanged)
    Q_PROPERTY(QAbstractListModel *boxes READ boxModel CONSTANT)

public:
    static constexpr milliseconds minimumLoadTime{700};
    static constexpr milliseconds saveStepTime{1500};
    static constexpr int photoNoticeSeconds = 10;

    // What the form asks of its host.
    struct Host
    {
        std::function<int()> receiptNumber;
        std::function<DemoReceiptType()> nextType;
        std::function<QList<SampleReceipt>()> remainingSamples;
        std::function<void(const SampleReceipt &)> onSampleUsed;
        std::function<void(const DemoReceipt &)> onReceiptAdded;
        // Shows the crop page for a photo: the cropped bytes, or nothing when it was left.
        std::function<QCoro::Task<std::optional<QByteArray>>(QByteArray photo,
                                                             std::optional<ContentBoundsFractions> bounds)>
            cropPhoto;
    };
    // Reads the visitor's own photo (on this machine only): the page's words.
    using PhotoReader = std::function<QCoro::Task<OcrResult>(QByteArray imageBytes)>;

    DemoReceiptForm(Host host, std::shared_ptr<DemoReceiptAssets> assets, Clock &clock, DiagnosticLog &log,
                    PhotoReader readPhoto, QObject *parent = nullptr);
    ~DemoReceiptForm() override;

    // Seeds the sample choice, for tests.
    void setRandomSeed(quint32 seed) { _random.seed(seed); }

    QString header() const;
    bool loading() const { return _loading; }
    QString loadError() const { return _loadError; }
    bool isIncome() const { return _type == DemoReceiptType::income; }
    DemoReceiptType type() const { return _type; }
    QString merchant() const { return _merchant; }
    QString date() const { return _date; }
    QString items() const { return _items; }
    QString amount() const { return _amount; }
    QString tax() const { return _tax; }
    QString notes() const { return _notes; }
    QString category() const { return _category.value_or(QString()); }
    QString amountLabel() const;
    QStringList dateChips() const;
    QStringList itemChips() const;
    QStringList selectedItemChips() const;
    QStringList priceChips() const;
    QStringList categories() const { return demoCategories(); }
    QStringList taxLines() const;
    QVariantList summaryRows() const;
    QVariantMap errors() const { return _errors; }
    QString missingFieldsText() const { return _missingFieldsText; }
    QString missingFieldsLine() const { return _missingFieldsLine; }
    bool missingFieldsShown() const { return _missingFieldsShown; }
    int saveStep() const { return _saveStep; }
    // The save's four steps as the shared progress dialog lists them: {label, state} each.
    QVariantList saveSteps() const;
    bool saving() const { return _saving; }
    // The shared "Saved" confirmation: its countdown and the summary of the entry it shows.
    bool savedShown() const { return _savedCountdown && _savedCountdown->isOpen(); }
    QString savedCountdownText() const { return _savedCountdown ? _savedCountdown->text() : QString(); }
    QVariantList savedSummaryRows() const { return _savedSummaryRows; }
    // What the summary card and the progress dialog show of the receipt being entered.
    SaveSummary saveSummary() const;
    // "Preparing photo…": the crop of an own photo is being proposed.
    bool preparingPhoto() const { return _preparingPhoto; }
    bool photoNoticeShown() const { return _photoNoticeRemaining > 0; }
    QString photoNoticeCountdownText() const;
    QByteArray imageBytes() const { return _photoBytes.isEmpty() ? _sampleImage : _photoBytes; }
    QImage image() const { return _image; }
    int imageWidth() const;
    int imageHeight() const;
    // The tappable boxes of the image: merchant, date, then each price.
    QList<OcrOverlayItem> overlayItems() const;
    QAbstractListModel *boxModel() const;
    const std::optional<SampleReceipt> &sample() const { return _sample; }

    void setIncome(bool income);
    void setMerchant(const QString &text);
    void setDate(const QString &text);
    void setItems(const QString &text);
    void setAmount(const QString &text);
    // The visitor's own GST value: from now on it no longer follows the amount.
    void setTax(const QString &text);
    void setNotes(const QString &text);

    // Loads another sample (the first load, Skip, and after each save).
    Q_INVOKABLE void autoLoad();
    Q_INVOKABLE void chooseCategory(const QString &category);
    Q_INVOKABLE void toggleItemChip(const QString &item);
    // A tapped box of the image: merchant, date or price (item boxes change nothing).
    Q_INVOKABLE void tapBox(const QString &kind, const QString &value);
    // A tap at a point of the unzoomed image whose boxes are drawn at scaleX × scaleY.
    Q_INVOKABLE void tapAt(double x, double y, double scaleX, double scaleY);
    Q_INVOKABLE void submit();
    Q_INVOKABLE void closeMissingFields();
    Q_INVOKABLE void continueAfterSaved();
    Q_INVOKABLE void closePhotoNotice();
    // The visitor's own photo (a picture file, or the camera's bytes): cropped, then read.
    Q_INVOKABLE void usePhoto(const QByteArray &imageBytes);
    Q_INVOKABLE void usePhotoFile(const QUrl &file);

    // Awaitable forms of the actions, for tests and hosts.
    QCoro::Task<> load();
    QCoro::Task<> save();
    // The own photo's whole road: the proposed crop, the crop page, then readPhoto.
    QCoro::Task<> cropAndReadPhoto(QByteArray imageBytes);
    // Reads an own photo that is already cropped.
    QCoro::Task<> readPhoto(QByteArray imageBytes);

    // The canonical D/M/YYYY text of a date the demo region reads in the text, else the
    // trimmed text.
    static QString canonicalDateText(const QString &text);

signals:
    void headerChanged();
    void loadingChanged();
    void loadErrorChanged();
    void typeChanged();
    void merchantChanged();
    void dateChanged();
    void itemsChanged();
    void amountChanged();
    void taxChanged();
    void notesChanged();
    void categoryChanged();
    void chipsChanged();
    void summaryChanged();
    void errorsChanged();
    void missingFieldsChanged();
    void saveChanged();
    void preparingPhotoChanged();
    void photoNoticeChanged();
    void imageChanged();
    // After the missing-fields dialog closed: the section to scroll to ("merchant", "date",
    // "items", "category", "amount").
    void scrollToSection(const QString &section);

private:
    void setLoading(bool loading);
    void imageReplaced();
    void setLoadError(const QString &error);
    void recomputeTaxDefault();
    void writeTax(const QString &text);
    // Validates every field; true when all are valid. Fills the field errors.
    bool validate();
    QList<std::pair<QString, QString>> missingFields() const;
    void clearFields();
    void savedClosed();
    void schedulePhotoNoticeTick();

    Host _host;
    std::shared_ptr<DemoReceiptAssets> _assets;
    Clock &_clock;
    DiagnosticLog &_log;
    PhotoReader _readPhoto;
    QRandomGenerator _random;
    std::shared_ptr<bool> _alive;

    DemoReceiptType _type = DemoReceiptType::expense;
    QString _merchant, _date, _items, _amount, _tax, _notes;
    std::optional<QString> _category;
    std::optional<SampleReceipt> _sample;
    std::optional<DemoOcrData> _ocrData;
    QByteArray _sampleImage;
    QImage _image;
    RowsModel<OverlayBoxRow> *_boxes = nullptr;
    QByteArray _photoBytes;
    int _photoWidth = 1;
    int _photoHeight = 1;
    QList<OcrTextBlock> _photoDates;
    QList<OcrTextBlock> _photoPrices;

    bool _loading = true;
    QString _loadError;
    quint64 _generation = 0;
    bool _taxEdited = false;
    QVariantMap _errors;
    QString _missingFieldsText;
    QString _missingFieldsLine;
    bool _missingFieldsShown = false;
    QString _firstMissingSection;
    bool _saving = false;
    int _saveStep = -1;
    // Replaced at the next save (or with the form), never deleted from inside its own tick.
    std::unique_ptr<SaveConfirmationCountdown> _savedCountdown;
    QVariantList _savedSummaryRows;
    std::function<void()> _afterSaved;
    bool _preparingPhoto = false;
    int _photoNoticeRemaining = 0;
    ScheduledCallHandle _photoNoticeTimer;
};

} // namespace pq
