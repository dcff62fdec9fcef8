#pragma once
// The receipt assistant's settings screen (its switch and the reset of what it learned) and
// the review of the words it learned to stand for items, where single ones can be removed.
#include "features/settings/settings_editor.h"
#include "ui/error_detail.h"

#include <QVariantList>

namespace pq {

class ReceiptAssistantController : public SettingsEditorController
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the router.")
    Q_PROPERTY(bool enabled READ enabled NOTIFY enabledChanged)
    Q_PROPERTY(bool resetting READ resetting NOTIFY resettingChanged)

public:
    static const QString resetTitle;
    static const QString resetText;

    explicit ReceiptAssistantController(const ScreenContext &context, QObject *parent = nullptr);

    bool enabled() const { return _enabled; }
    bool resetting() const { return _resetting; }

    Q_INVOKABLE void setEnabled(bool enabled);
    Q_INVOKABLE void openLearnedWords();
    Q_INVOKABLE void reset();

signals:
    void enabledChanged();
    void resettingChanged();

private:
    void setResetting(bool resetting);

    bool _enabled = true;
    bool _resetting = false;
};

class ReceiptAssistantMemoryController : public SettingsEditorController
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the router.")
    // "loading", "error", "empty" or "list".
    Q_PROPERTY(QString loadState READ loadState NOTIFY listChanged)
    Q_PROPERTY(QString loadMessage READ loadMessage NOTIFY listChanged)
    // The failed load's report ("Copy full details"), while loadState is "error".
    Q_PROPERTY(pq::ErrorDetail loadErrorDetail READ loadErrorDetail NOTIFY listChanged)
    // Each merchant: merchant, groups; each group: value, phrases (each: phrase, field, count).
    Q_PROPERTY(QVariantList merchants READ merchants NOTIFY listChanged)
    Q_PROPERTY(QString emptyText READ emptyTextValue CONSTANT)

public:
    static const QString emptyText;

    explicit ReceiptAssistantMemoryController(const ScreenContext &context, QObject *parent = nullptr);

    QString loadState() const { return _loadState; }
    QString loadMessage() const { return _loadMessage; }
    const ErrorDetail &loadErrorDetail() const { return _loadErrorDetail; }
    QVariantList merchants() const { return _merchants; }
    QString emptyTextValue() const { return emptyText; }

    // Reads the learned words again (also the Retry of a failed load).
    Q_INVOKABLE void reload();
    Q_INVOKABLE void deleteRule(const QString &merchant, const QString &field, const QString &phrase,
                                const QString &value, int count);

signals:
    void listChanged();

private:
    QString _loadState = QStringLiteral("loading");
    QString _loadMessage;
    ErrorDetail _loadErrorDetail;
    QVariantList _merchants;
};

} // namespace pq
