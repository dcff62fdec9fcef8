#pragma once
// The two-minute demo the set-up wizard offers a first-run user before the wizard itself: the
// prompt, the entry of up to four example receipts in the demo form, then the real cashbook
// view over an example workspace built from them in memory. The cashbook view runs in a child
// provider scope whose Drive, Sheets, workspace, region and cashbook services are the example's,
// so nothing of the demo reaches the user's Drive, Sheets or the backend, and nothing is kept.
#include "features/demo/demo_receipt_form.h"
#include "features/cashbook/cashbook_view_controller.h"
#include "features/receipts/receipt_entry_layout.h"
#include "services/demo/onboarding_demo_backing.h"
#include "ui/screen_controller.h"

#include <QPointer>
#include <QUrl>

#include <memory>
#include <optional>

namespace pq {

class OnboardingDemoStages : public ScreenController
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the set-up wizard.")
    // "asking", "entering", "viewingCashbook" or "done"
    Q_PROPERTY(QString stage READ stageKey NOTIFY stageChanged)
    Q_PROPERTY(bool shown READ shown NOTIFY stageChanged)
    // entry stage
    Q_PROPERTY(bool hasCamera READ hasCamera NOTIFY hasCameraChanged)
    Q_PROPERTY(int receiptCount READ receiptCount NOTIFY receiptsChanged)
    Q_PROPERTY(bool atMaximum READ atMaximum NOTIFY receiptsChanged)
    Q_PROPERTY(int remainingSampleCount READ remainingSampleCount NOTIFY remainingChanged)
    Q_PROPERTY(pq::DemoReceiptForm *form READ form NOTIFY formChanged)
    // What the layout toggle shows: the chosen mode, full scroll while none is chosen.
    Q_PROPERTY(int toggleMode READ toggleMode NOTIFY layoutChanged)
    // How the form lays out: the chosen mode, else by the form's own width.
    Q_PROPERTY(bool sideBySide READ sideBySide NOTIFY layoutChanged)
    Q_PROPERTY(bool peeking READ peeking WRITE setPeeking NOTIFY peekingChanged)
    Q_PROPERTY(bool buildingDemo READ buildingDemo NOTIFY buildingDemoChanged)
    Q_PROPERTY(bool canSeeDashboard READ canSeeDashboard NOTIFY canSeeDashboardChanged)
    // cashbook stage
    Q_PROPERTY(pq::CashbookViewController *cashbook READ cashbook NOTIFY cashbookChanged)

public:
    enum class Stage { asking, entering, viewingCashbook, done };
    static constexpr int maximumReceipts = 4;
    static inline const QString buildFailedLog
        = QStringLiteral("Onboarding demo: could not build the example Dashboard — ");
    static inline const QString buildFailedLogEnd = QStringLiteral(" (skipping straight to real setup instead)");

    // offered: the prompt shows first (a first run without a workspace); otherwise the stages
    // start and stay done.
    OnboardingDemoStages(const ScreenContext &context, bool offered, QObject *parent = nullptr);
    ~OnboardingDemoStages() override;

    Stage stage() const { return _stage; }
    QString stageKey() const;
    bool shown() const { return _stage != Stage::done; }

    bool hasCamera() const { return _hasCamera; }
    int receiptCount() const { return int(_receipts.size()); }
    bool atMaximum() const { return _receipts.size() >= maximumReceipts; }
    int remainingSampleCount() const { return int(_remaining.size()); }
    DemoReceiptForm *form() const { return _form; }
    std::optional<ReceiptLayoutMode> layoutMode() const { return _layoutMode; }
    int toggleMode() const { return int(_layoutMode.value_or(ReceiptLayoutMode::fullScroll)); }
    bool sideBySide() const;
    bool peeking() const { return _peeking; }
    void setPeeking(bool peeking);
    bool buildingDemo() const { return _building; }
    bool canSeeDashboard() const { return !_building && !_receipts.isEmpty(); }
    CashbookViewController *cashbook() const { return _cashbook; }
    const QList<DemoReceipt> &receipts() const { return _receipts; }
    const std::optional<OnboardingDemoBacking> &backing() const { return _backing; }
    // Builds of the example still running, also ones a skip has made unwanted.
    int buildsRunning() const { return _buildsRunning; }

    // The prompt: "Yes, show me" and "Skip".
    Q_INVOKABLE void start();
    Q_INVOKABLE void skip();
    // The entry stage: "Skip this receipt", the two photo buttons, the layout toggle and the
    // width the form has for its automatic layout.
    Q_INVOKABLE void skipReceipt();
    Q_INVOKABLE void importPhoto(const QUrl &file);
    Q_INVOKABLE void scanPhoto();
    Q_INVOKABLE void chooseLayout(int mode);
    Q_INVOKABLE void setFormWidth(double width);
    // "See your example Dashboard": builds the example workspace, then shows the cashbook.
    Q_INVOKABLE void seeDashboard();
    // "Continue to your real setup".
    Q_INVOKABLE void continueToSetup();

signals:
    void stageChanged();
    void hasCameraChanged();
    void receiptsChanged();
    void remainingChanged();
    void formChanged();
    void layoutChanged();
    void peekingChanged();
    void buildingDemoChanged();
    void canSeeDashboardChanged();
    void cashbookChanged();

private:
    void setStage(Stage stage);
    void setBuilding(bool building);
    // A form while the entry stage shows and fewer than four receipts are saved; none otherwise.
    void updateForm();
    void dropForm();
    void backingBuilt(int generation, std::optional<OnboardingDemoBacking> backing, QString failure);
    void openCashbook();
    void closeCashbook();

    Stage _stage = Stage::done;
    std::shared_ptr<DemoReceiptAssets> _assets;
    DemoReceiptForm::PhotoReader _readPhoto;
    Clock &_clock;
    QList<DemoReceipt> _receipts;
    QList<SampleReceipt> _remaining;
    QPointer<DemoReceiptForm> _form;
    bool _hasCamera = false;
    std::optional<ReceiptLayoutMode> _layoutMode;
    double _formWidth = 0;
    bool _peeking = false;
    bool _building = false;
    // Bumped by every build and by leaving the entry stage: only the build still wanted lands.
    int _buildGeneration = 0;
    int _buildsRunning = 0;
    std::optional<OnboardingDemoBacking> _backing;
    // The demo scope and the cashbook view made in it; the view goes first.
    std::unique_ptr<ProviderContainer> _scope;
    QPointer<CashbookViewController> _cashbook;
};

} // namespace pq
