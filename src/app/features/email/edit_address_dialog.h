#pragma once
// The "Choose your address" dialog's rules: the token typed (trimmed, lower case), its format,
// an availability check 500 ms after the last keystroke whose stale answers are dropped, the
// helper line and when "Save" may close the dialog.
#include "base/clock.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace pq {

// 3 to 40 characters of a-z, 0-9 and "-", starting and ending with a letter or digit.
bool isValidAddressToken(const QString &token);
// The token a typed text stands for: trimmed, lower case.
QString addressTokenOf(const QString &text);

class EditAddressDialog : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the e-mail screen.")
    Q_PROPERTY(bool open READ isOpen NOTIFY openChanged)
    Q_PROPERTY(QString text READ text NOTIFY textChanged)
    Q_PROPERTY(QString suffix READ suffix CONSTANT)
    Q_PROPERTY(QString helperText READ helperText NOTIFY stateChanged)
    // "normal", "error" (taken, or the check failed) or "ok" (available)
    Q_PROPERTY(QString helperTone READ helperTone NOTIFY stateChanged)
    Q_PROPERTY(bool saveEnabled READ saveEnabled NOTIFY stateChanged)

public:
    using AvailabilityCheck = std::function<QCoro::Task<bool>(QString token)>;
    static constexpr milliseconds checkDelay{500};
    static const QString formatText;
    static const QString checkingText;
    static const QString takenText;
    static const QString availableText;
    static const QString checkFailedText;

    EditAddressDialog(Clock &clock, AvailabilityCheck check, QString inboundMailDomain, QObject *parent = nullptr);
    ~EditAddressDialog() override;

    bool isOpen() const { return _open; }
    QString text() const { return _text; }
    QString suffix() const { return QLatin1Char('@') + _domain; }
    QString token() const { return addressTokenOf(_text); }
    QString helperText() const;
    QString helperTone() const;
    bool saveEnabled() const;
    bool checking() const { return _checking; }
    std::optional<bool> availability() const { return _available; }

    // Opens over the current token (the field prefilled with it).
    void begin(const QString &currentToken);
    Q_INVOKABLE void setText(const QString &text);
    // Closes with nothing.
    Q_INVOKABLE void cancel();
    // Closes with the token when Save is enabled; nothing otherwise.
    std::optional<QString> accept();

signals:
    void openChanged();
    void textChanged();
    void stateChanged();

private:
    static QCoro::Task<> runCheck(QPointer<EditAddressDialog> self, quint64 sequence, AvailabilityCheck check,
                                  QString token);
    void close();
    void setChecking(bool checking, std::optional<bool> available, std::optional<QString> checkProblem = std::nullopt);

    Clock &_clock;
    AvailabilityCheck _check;
    QString _domain;
    bool _open = false;
    QString _current;
    QString _text;
    bool _checking = false;
    std::optional<bool> _available;
    // Why the last check for the typed token could not be answered, in the user's words.
    std::optional<QString> _checkProblem;
    quint64 _sequence = 0;
    ScheduledCallHandle _timer;
};

} // namespace pq
