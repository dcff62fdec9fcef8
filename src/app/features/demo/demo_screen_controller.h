#pragma once
// The demo for visitors without an account (/demo): up to four example receipts entered in the
// demo form, then the rows they would add to the spreadsheet and a cashbook of the current
// calendar year, and an invitation to sign up. Everything stays in memory; nothing here calls
// Drive, Sheets or the backend, and the visitor's own photo is read by the local OCR only.
#include "features/demo/demo_receipt_form.h"
#include "ui/screen_controller.h"

#include <QUrl>

namespace pq {

class PhotoSource;

class DemoScreenController : public ScreenController
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the router.")
    Q_PROPERTY(bool hasCamera READ hasCamera NOTIFY hasCameraChanged)
    Q_PROPERTY(bool welcomeShown READ welcomeShown NOTIFY welcomeShownChanged)
    Q_PROPERTY(QString welcomeText READ welcomeText NOTIFY hasCameraChanged)
    Q_PROPERTY(bool showingResults READ showingResults NOTIFY stageChanged)
    Q_PROPERTY(int receiptCount READ receiptCount NOTIFY receiptsChanged)
    Q_PROPERTY(bool atMaximum READ atMaximum NOTIFY receiptsChanged)
    Q_PROPERTY(int remainingSampleCount READ remainingSampleCount NOTIFY remainingChanged)
    Q_PROPERTY(pq::DemoReceiptForm *form READ form NOTIFY formChanged)
    Q_PROPERTY(bool sideBySide READ sideBySide NOTIFY layoutChanged)
    Q_PROPERTY(bool peeking READ peeking WRITE setPeeking NOTIFY peekingChanged)
    Q_PROPERTY(QVariantMap ledgerPreview READ ledgerPreview NOTIFY receiptsChanged)
    Q_PROPERTY(QStringList cashbookTabs READ cashbookTabs CONSTANT)
    Q_PROPERTY(QString selectedTab READ selectedTab NOTIFY selectedTabChanged)
    Q_PROPERTY(QVariantMap summary READ summary NOTIFY receiptsChanged)
    Q_PROPERTY(QVariantMap month READ month NOTIFY selectedTabChanged)
    Q_PROPERTY(bool reducedMotion READ reducedMotion CONSTANT)

public:
    static constexpr int maximumReceipts = 4;
    // The form's own 600 px threshold plus the list's and the form's 16 px margins each side.
    static constexpr double sideBySideWidth = 664;

    explicit DemoScreenController(const ScreenContext &context, QObject *parent = nullptr);
    ~DemoScreenController() override;

    bool hasCamera() const { return _hasCamera; }
    bool welcomeShown() const { return _welcomeShown; }
    QString welcomeText() const;
    bool showingResults() const { return _showingResults; }
    int receiptCount() const { return int(_receipts.size()); }
    bool atMaximum() const { return _receipts.size() >= maximumReceipts; }
    int remainingSampleCount() const { return int(_remaining.size()); }
    DemoReceiptForm *form() const { return _form; }
    bool sideBySide() const;
    bool peeking() const { return _peeking; }
    void setPeeking(bool peeking);
    QVariantMap ledgerPreview() const;
    QStringList cashbookTabs() const;
    QString selectedTab() const { return _selectedTab; }
    QVariantMap summary() const;
    QVariantMap month() const;
    const QList<DemoReceipt> &receipts() const { return _receipts; }
    const QList<SampleReceipt> &remainingSamples() const { return _remaining; }

    Q_INVOKABLE void closeWelcome();
    // The window's width, for the automatic layout.
    Q_INVOKABLE void setWindowWidth(double width);
    // The layout toggle: the other mode, kept until the screen is left.
    Q_INVOKABLE void toggleLayout();
    Q_INVOKABLE void skipReceipt();
    Q_INVOKABLE void importPhoto(const QUrl &file);
    Q_INVOKABLE void scanPhoto();
    Q_INVOKABLE void finish();
    Q_INVOKABLE void startOver();
    Q_INVOKABLE void signUp();
    Q_INVOKABLE void selectTab(const QString &tab);

signals:
    void hasCameraChanged();
    void welcomeShownChanged();
    void stageChanged();
    void receiptsChanged();
    void remainingChanged();
    void formChanged();
    void layoutChanged();
    void peekingChanged();
    void selectedTabChanged();

private:
    // Shows a new form in the entry stage while fewer than four receipts are saved; drops it
    // otherwise.
    void updateForm();

    std::shared_ptr<DemoReceiptAssets> _assets;
    DemoReceiptForm::PhotoReader _readPhoto;
    Clock &_clock;
    QList<DemoReceipt> _receipts;
    QList<SampleReceipt> _remaining;
    bool _showingResults = false;
    bool _hasCamera = false;
    bool _welcomeShown = false;
    std::optional<bool> _chosenSideBySide;
    double _windowWidth = 0;
    bool _peeking = false;
    QString _selectedTab = QStringLiteral("Summary");
    QPointer<DemoReceiptForm> _form;
};

} // namespace pq
