#pragma once
// "Merchant Detection": the words that never count as a merchant match, whole-name matching
// and the shortest OCR word considered. Every change is saved at once; the screen shows and
// edits its own copy of the settings from the first load on.
#include "core/merchant_detection_settings.h"
#include "features/settings/settings_editor.h"

namespace pq {

class MerchantDetectionController : public SettingsEditorController
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the router.")
    // "loading", "error" or "loaded".
    Q_PROPERTY(QString loadState READ loadState NOTIFY settingsChanged)
    Q_PROPERTY(QString loadMessage READ loadMessage NOTIFY settingsChanged)
    Q_PROPERTY(pq::ErrorDetail loadErrorDetail READ loadErrorDetail NOTIFY settingsChanged)
    Q_PROPERTY(QStringList stopwords READ stopwords NOTIFY settingsChanged)
    Q_PROPERTY(bool requireWholeNameMatch READ requireWholeNameMatch NOTIFY settingsChanged)
    Q_PROPERTY(QString addText READ addText WRITE setAddText NOTIFY addTextChanged)
    Q_PROPERTY(QString addMessage READ addMessage NOTIFY addTextChanged)
    Q_PROPERTY(QString minimumLengthText READ minimumLengthText WRITE setMinimumLengthText NOTIFY
                   minimumLengthTextChanged)
    // Why the last submitted length was not taken and what the field was put back to; empty
    // once the field is edited again.
    Q_PROPERTY(QString minimumLengthError READ minimumLengthError NOTIFY minimumLengthTextChanged)

public:
    static const QString tooManyWordsMessage;
    // Why a submitted length was not taken, naming the length the field was put back to.
    static QString minimumLengthRefusal(int kept);

    explicit MerchantDetectionController(const ScreenContext &context, QObject *parent = nullptr);

    QString loadState() const { return _loadState; }
    QString loadMessage() const { return _loadMessage; }
    const ErrorDetail &loadErrorDetail() const { return _loadErrorDetail; }
    QStringList stopwords() const { return _local ? _local->stopwords : QStringList(); }
    bool requireWholeNameMatch() const { return _local && _local->requireWholeNameMatch; }
    QString addText() const { return _addText; }
    void setAddText(const QString &text);
    QString addMessage() const { return _addMessage; }
    QString minimumLengthText() const { return _minimumLengthText; }
    void setMinimumLengthText(const QString &text);
    QString minimumLengthError() const { return _minimumLengthError; }

    Q_INVOKABLE void addStopword();
    // Reads the settings again after their load failed.
    Q_INVOKABLE void retryLoad();
    Q_INVOKABLE void removeStopword(const QString &word);
    Q_INVOKABLE void setRequireWholeNameMatch(bool on);
    Q_INVOKABLE void submitMinimumWordLength();
    // Refills an empty length field from the copy, as a redraw of the screen does.
    Q_INVOKABLE void refreshMinimumLength();

signals:
    void settingsChanged();
    void addTextChanged();
    void minimumLengthTextChanged();

private:
    void persist(MerchantDetectionSettings settings);

    QString _loadState = QStringLiteral("loading");
    QString _loadMessage;
    ErrorDetail _loadErrorDetail;
    std::optional<MerchantDetectionSettings> _local;
    QString _addText;
    QString _addMessage;
    QString _minimumLengthText;
    QString _minimumLengthError;
};

} // namespace pq
