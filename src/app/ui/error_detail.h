#pragma once
// An error as an error banner shows it: the caught failure, the stack captured with it, and the
// message the banner shows for it.
#include "base/error_info.h"

#include <QMetaType>
#include <QtQml/qqmlregistration.h>
#include <QString>

namespace pq {

inline const QString kSlowConnectionText =
    QStringLiteral("This is taking longer than expected — likely a slow or interrupted connection.");
inline const QString kSomethingWentWrongText = QStringLiteral("Something went wrong.");

// The banner's message: the words of a failure given words written for the user (UserWords: a
// state error, a missing project folder, a concurrent edit, a printer that is busy) unchanged,
// never its detail; the connection text for a lost response, in words
// (backendFailureText) a backend function's failure and a server's answer that the session has
// ended, that the account or the app is refused, that the Drive is full, that it is busy or
// failing, else "Something went wrong.". A dependency error is judged by the failure it wraps.
QString errorBannerMessage(const ErrorInfo &error);
// A failure said after a screen's own prefix ("Could not load clients: "), in the banner's
// words; the raw text stays in the report.
QString failureLine(const QString &prefix, const ErrorInfo &error);

class ErrorDetail
{
    Q_GADGET
    QML_VALUE_TYPE(errorDetail)
    Q_PROPERTY(bool present READ present CONSTANT)
    Q_PROPERTY(QString message READ message CONSTANT)

public:
    ErrorDetail() = default;
    ErrorDetail(ErrorInfo error, QString stackTrace);
    static ErrorDetail from(const ErrorInfo &error) { return ErrorDetail(error, error.stackTrace); }

    bool present() const { return bool(_error.error); }
    QString message() const;
    const ErrorInfo &error() const { return _error; }
    const QString &stackTrace() const { return _stackTrace; }
    // The copyable report for support.
    QString report(const QString &contextLabel) const;

    bool operator==(const ErrorDetail &other) const
    {
        return _error.error == other._error.error && _stackTrace == other._stackTrace;
    }

private:
    ErrorInfo _error;
    QString _stackTrace;
};

// A load that failed, as its screen shows it: the screen's line (its own prefix and the words for
// the failure) and the details behind "Copy full details". Made only from the prefix and the
// failure, so a screen holding one never holds the raw text; LoadFailure.qml shows it with Retry.
class FailedLoad
{
    Q_GADGET
    QML_VALUE_TYPE(failedLoad)
    Q_PROPERTY(bool present READ present CONSTANT)
    Q_PROPERTY(QString text READ text CONSTANT)
    Q_PROPERTY(pq::ErrorDetail detail READ detail CONSTANT)

public:
    FailedLoad() = default;
    FailedLoad(const QString &prefix, const ErrorInfo &error);

    bool present() const { return _detail.present(); }
    const QString &text() const { return _text; }
    const ErrorDetail &detail() const { return _detail; }

    bool operator==(const FailedLoad &other) const = default;

private:
    QString _text;
    ErrorDetail _detail;
};

} // namespace pq

Q_DECLARE_METATYPE(pq::ErrorDetail)
Q_DECLARE_METATYPE(pq::FailedLoad)
