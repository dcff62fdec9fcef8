#pragma once
// What every screen's failure must hold: the screen's line in words (its own prefix and the
// banners' words for the failure), never the server's raw text, and the details behind
// "Copy full details" holding that raw text.
#include "ui/error_detail.h"
#include "ui/message_presenter.h"

#include <gtest/gtest.h>

#include <QString>

namespace pq::test {

// line is what the screen shows; raw a piece of the failure's own text, which only the details
// hold (the server's "HTTP 403", its message).
inline void expectSaidInWords(const QString &line, const QString &expected, const ErrorDetail &detail,
                              const QString &raw = QStringLiteral("HTTP "))
{
    EXPECT_EQ(line, expected);
    EXPECT_FALSE(line.contains(QStringLiteral("HTTP"))) << line.toStdString();
    ASSERT_TRUE(detail.present()) << "no details to copy for: " << line.toStdString();
    EXPECT_TRUE(line.endsWith(detail.message())) << line.toStdString();
    EXPECT_TRUE(detail.report(QStringLiteral("Context")).contains(raw))
        << detail.report(QStringLiteral("Context")).toStdString();
}

inline void expectSaidInWords(const FailedLoad &failure, const QString &expected,
                              const QString &raw = QStringLiteral("HTTP "))
{
    expectSaidInWords(failure.text(), expected, failure.detail(), raw);
}

// A failure dialog (showFailureDialog): its title, its line in words and its details.
inline void expectFailureDialog(const MessagePresenter::DialogRequest &dialog, const QString &title,
                                const QString &expected, const QString &raw = QStringLiteral("HTTP "))
{
    EXPECT_EQ(dialog.data.value(QStringLiteral("title")).toString(), title);
    expectSaidInWords(dialog.data.value(QStringLiteral("message")).toString(), expected,
                      dialog.data.value(QStringLiteral("error")).value<ErrorDetail>(), raw);
}

} // namespace pq::test
