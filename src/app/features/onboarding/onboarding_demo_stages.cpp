#include "features/onboarding/onboarding_demo_stages.h"

#include "features/cashbook/cashbook_view_controller.h"
#include "features/capture/camera_capture.h"
#include "services/app_environment.h"
#include "services/demo/demo_providers.h"
#include "services/diagnostics/diagnostic_log.h"

#include <QCoro/QCoroTimer>

namespace pq {

// Named outside the anonymous namespace: the screen controller's action template carries it.
struct OnboardingDemoBuildOutcome
{
    std::optional<OnboardingDemoBacking> backing; // none when the build failed (logged)
};

namespace {

// Runs without the screen: the failure is logged even when the screen has gone meanwhile.
QCoro::Task<OnboardingDemoBuildOutcome> buildExample(QList<DemoReceipt> receipts, AppEnvironmentPtr env)
{
    OnboardingDemoBuildOutcome outcome;
    // One turn of the event loop first: the in-memory services answer at once, and without it
    // the whole build would run inside the press, before the progress ring is drawn and while
    // Skip could not be pressed.
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    try {
        OnboardingDemoBacking backing = co_await buildOnboardingDemoBacking(std::move(receipts), *env->clock, *env->log);
        outcome.backing.emplace(std::move(backing));
    } catch (...) {
        logFailureSummary(*env->log, OnboardingDemoStages::buildFailedLog, std::current_exception(), OnboardingDemoStages::buildFailedLogEnd);
    }
    co_return outcome;
}

} // namespace

OnboardingDemoStages::OnboardingDemoStages(const ScreenContext &context, bool offered, QObject *parent)
    : ScreenController(context, parent), _assets(context.container.read(demoReceiptAssetsProvider)),
      _readPhoto(context.container.read(demoPhotoReaderProvider)),
      _clock(*context.container.read(appEnvironmentProvider)->clock)
{
    if (offered)
        _stage = Stage::asking;
}

OnboardingDemoStages::~OnboardingDemoStages()
{
    // The view's subscriptions end before the scope they live in.
    delete _cashbook.data();
    _scope.reset();
}

QString OnboardingDemoStages::stageKey() const
{
    switch (_stage) {
    case Stage::asking: return QStringLiteral("asking");
    case Stage::entering: return QStringLiteral("entering");
    case Stage::viewingCashbook: return QStringLiteral("viewingCashbook");
    case Stage::done: break;
    }
    return QStringLiteral("done");
}

void OnboardingDemoStages::setStage(Stage stage)
{
    if (_stage == stage)
        return;
    _stage = stage;
    emit stageChanged();
}

void OnboardingDemoStages::setBuilding(bool building)
{
    if (_building == building)
        return;
    _building = building;
    emit buildingDemoChanged();
    emit canSeeDashboardChanged();
}

void OnboardingDemoStages::start()
{
    if (_stage != Stage::asking)
        return;
    _hasCamera = container()->read(photoSourceProvider)->hasCamera();
    emit hasCameraChanged();
    _receipts.clear();
    _remaining = sampleReceipts();
    emit receiptsChanged();
    emit remainingChanged();
    setStage(Stage::entering);
    updateForm();
}

void OnboardingDemoStages::skip()
{
    if (_stage != Stage::asking && _stage != Stage::entering)
        return;
    // A build still running is no longer wanted: the skip wins over its result.
    ++_buildGeneration;
    setBuilding(false);
    setStage(Stage::done);
    _receipts.clear();
    emit receiptsChanged();
    emit canSeeDashboardChanged();
    updateForm();
}

void OnboardingDemoStages::updateForm()
{
    const bool wanted = _stage == Stage::entering && !atMaximum();
    if (wanted == bool(_form))
        return;
    if (!wanted) {
        dropForm();
        return;
    }
    DemoReceiptForm::Host host;
    host.receiptNumber = [this] { return int(_receipts.size()) + 1; };
    // Expense, income, expense, income: by the count saved, whatever the user switched to.
    host.nextType = [this] { return _receipts.size() % 2 == 0 ? DemoReceiptType::expense : DemoReceiptType::income; };
    host.remainingSamples = [this] { return _remaining; };
    host.onSampleUsed = [this](const SampleReceipt &sample) {
        _remaining.removeOne(sample);
        emit remainingChanged();
    };
    host.onReceiptAdded = [this](const DemoReceipt &receipt) {
        _receipts.append(receipt);
        emit receiptsChanged();
        emit canSeeDashboardChanged();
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

void OnboardingDemoStages::dropForm()
{
    if (!_form)
        return;
    // Later: the form itself may be handing over the receipt that removes it.
    _form->deleteLater();
    _form = nullptr;
    emit formChanged();
}

void OnboardingDemoStages::skipReceipt()
{
    if (_form && !atMaximum())
        _form->autoLoad();
}

void OnboardingDemoStages::importPhoto(const QUrl &file)
{
    if (_form)
        _form->usePhotoFile(file);
}

void OnboardingDemoStages::scanPhoto()
{
    if (!_form || !_hasCamera)
        return;
    std::shared_ptr<PhotoSource> source = container()->read(photoSourceProvider);
    runAction<std::optional<QByteArray>>(
        [source] { return source->takePhoto(); },
        [this](std::optional<QByteArray> photo) {
            if (photo && _form)
                _form->usePhoto(*photo);
        },
        ActionOptions::quiet());
}

bool OnboardingDemoStages::sideBySide() const
{
    return _layoutMode.value_or(autoDetectedLayoutMode(_formWidth)) == ReceiptLayoutMode::sideBySide;
}

void OnboardingDemoStages::chooseLayout(int mode)
{
    if (mode != int(ReceiptLayoutMode::sideBySide) && mode != int(ReceiptLayoutMode::fullScroll))
        return;
    _layoutMode = ReceiptLayoutMode(mode);
    emit layoutChanged();
}

void OnboardingDemoStages::setFormWidth(double width)
{
    const bool before = sideBySide();
    _formWidth = width;
    if (sideBySide() != before)
        emit layoutChanged();
}

void OnboardingDemoStages::setPeeking(bool peeking)
{
    assign(_peeking, peeking, &OnboardingDemoStages::peekingChanged);
}

void OnboardingDemoStages::seeDashboard()
{
    if (_stage != Stage::entering || !canSeeDashboard())
        return;
    setBuilding(true);
    const int generation = ++_buildGeneration;
    ++_buildsRunning;
    QList<DemoReceipt> receipts = _receipts;
    AppEnvironmentPtr env = container()->read(appEnvironmentProvider);
    QPointer<OnboardingDemoStages> self(this);
    runAction<OnboardingDemoBuildOutcome>(
        [receipts, env] { return buildExample(receipts, env); },
        [self, generation](OnboardingDemoBuildOutcome outcome) {
            if (!self)
                return;
            --self->_buildsRunning;
            self->backingBuilt(generation, std::move(outcome.backing));
        },
        ActionOptions::quiet());
}

void OnboardingDemoStages::backingBuilt(int generation, std::optional<OnboardingDemoBacking> backing)
{
    // Skipped meanwhile, or another build started: this one is dropped.
    if (generation != _buildGeneration || _stage != Stage::entering)
        return;
    setBuilding(false);
    // The entry stage goes with its receipts either way; only the backing built from them stays.
    _receipts.clear();
    _remaining.clear();
    emit receiptsChanged();
    emit remainingChanged();
    emit canSeeDashboardChanged();
    if (!backing) {
        // Logged already; the user goes on with the real set-up without a message.
        setStage(Stage::done);
        updateForm();
        return;
    }
    _backing = std::move(backing);
    setStage(Stage::viewingCashbook);
    updateForm();
    openCashbook();
}

void OnboardingDemoStages::openCashbook()
{
    if (_cashbook || !_backing || !container())
        return;
    _scope = std::make_unique<ProviderContainer>(*container(), onboardingDemoScope(*_backing));
    const ScreenContext inside{*_scope, messages(), router(), reducedMotion()};
    _cashbook = CashbookViewController::forExample(inside, this);
    emit cashbookChanged();
}

void OnboardingDemoStages::closeCashbook()
{
    if (!_cashbook)
        return;
    CashbookViewController *view = _cashbook;
    _cashbook = nullptr;
    emit cashbookChanged();
    // The view may still be drawn this turn: it goes later, and the scope with it.
    ProviderContainer *scope = _scope.release();
    connect(view, &QObject::destroyed, [scope] { delete scope; });
    view->deleteLater();
}

void OnboardingDemoStages::continueToSetup()
{
    if (_stage != Stage::viewingCashbook)
        return;
    setStage(Stage::done);
    closeCashbook();
}

} // namespace pq
