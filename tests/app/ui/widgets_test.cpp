/*
 * Tests the logic behind the app's small interface parts without opening a window: colour
 * arithmetic, error wording, snack bars and dialogs, the colour row, field labels, the pulse
 * animation and the receipt icon. Most checks compare plain return values. The message tests move
 * a manual clock by hand and use an in-memory clipboard, so they need no real waiting, and the
 * icon test paints into an image and counts pixels.
 */
#include "ui/app_theme.h"
#include "base/exceptions.h"
#include "ui/color_picker_row_state.h"
#include "ui/error_detail.h"
#include "ui/gradient_lift.h"
#include "ui/message_presenter.h"
#include "ui/motion.h"
#include "ui/receipt_icon_painter.h"
#include "manual_clock.h"
#include "platform/clipboard.h"
#include "wait_for.h"

#include <QImage>
#include <algorithm>
#include <QPainter>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace pq {
namespace {

// Builds the ErrorInfo for an exception by really throwing it, since ErrorInfo::current() reads
// the exception being handled and so has to be called inside the catch block. The parameter is
// taken by value as its exact type E, so the thrown object keeps that type and is not cut down to
// a base class.
template<typename E>
ErrorInfo errorOf(E e)
{
    try {
        throw e;
    } catch (...) {
        return ErrorInfo::current();
    }
}

// Coloured text on the light surfaces: each colour deepened just enough to read, its hue kept.
TEST(GradientLift, ReadableShadeDeepensJustEnoughAndKeepsTheHue)
{
    // The WCAG contrast ratio. The lighter colour goes on top, so the order of the arguments does
    // not matter; black on white gives 1.05 / 0.05 = 21.
    const auto contrast = [](const QColor &a, const QColor &b) {
        const double la = GradientLift::relativeLuminance(a);
        const double lb = GradientLift::relativeLuminance(b);
        return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
    };
    const QColor card(0xD9, 0xE2, 0xEC);
    const QColor page(0xF0, 0xF4, 0xF8);
    for (const QColor &background : {card, page, QColor(Qt::white)}) {
        for (const char *name : {"#FF9800", "#E8730C", "#2196F3", "#4CAF50", "#1F9D55", "#1EA7FD"}) {
            const QColor colour(name);
            const QColor shade = GradientLift::readableShade(colour, background);
            // 4.5 is the WCAG AA minimum for text of normal size.
            EXPECT_GE(contrast(shade, background), 4.5) << name << " on " << background.name().toStdString();
            // A few degrees are allowed because rounding the channels to whole steps shifts the
            // hue slightly.
            EXPECT_NEAR(shade.hsvHue(), colour.hsvHue(), 3) << name;
            // Not deeper than needed: a few steps lighter no longer reads.
            const QColor lighter = QColor::fromHsv(shade.hsvHue(), shade.hsvSaturation(), shade.value() + 6);
            EXPECT_LT(contrast(lighter, background), 4.5) << name << " on " << background.name().toStdString();
        }
    }
    // A colour that reads already stays as it is.
    EXPECT_EQ(GradientLift::readableShade(QColor(0x24, 0x3B, 0x53), card), QColor(0x24, 0x3B, 0x53));
}

TEST(GradientLift, OnColourAndArithmetic)
{
    // A light accent takes black at 87% opacity as its text colour, while the dark blue below
    // takes opaque white.
    const QColor onPrimary = GradientLift::onColorFor(QColor(0x1E, 0xA7, 0xFD));
    // The mask drops the alpha byte, so this tests for black whatever the opacity; the next line
    // tests the opacity.
    EXPECT_EQ(onPrimary.rgb() & 0xFFFFFF, 0u);
    EXPECT_NEAR(onPrimary.alphaF(), 0.87, 0.001);
    EXPECT_EQ(GradientLift::onColorFor(QColor(0x10, 0x2A, 0x43)), QColor(Qt::white));
    // Half way from 0 to 255 is 127.5, which is expected to round up to 128. Darkening by half, on
    // the next line, halves each channel.
    EXPECT_EQ(GradientLift::lighten(QColor(0, 0, 0), 0.5).red(), 128);
    EXPECT_EQ(GradientLift::darken(QColor(200, 100, 50), 0.5), QColor(100, 50, 25));
    const auto stops = GradientLift::fillStops(QColor(0x1E, 0xA7, 0xFD));
    // ASSERT rather than EXPECT, because the lines below index into the list and must not run on a
    // shorter one.
    ASSERT_EQ(stops.size(), 3u);
    EXPECT_DOUBLE_EQ(stops[1].position, 0.55);
    EXPECT_EQ(stops[1].color, QColor(0x1E, 0xA7, 0xFD));
    // The second argument scales the first shadow: at 0.45 the offset is 7 * 0.45 = 3.15, the blur
    // 16 * 0.45 = 7.2 and the spread -6 * 0.45 = -2.7. The alpha 0.225 is half of 0.45.
    const auto shadows = GradientLift::liftShadow(QColor(0x1E, 0xA7, 0xFD), 0.45);
    ASSERT_EQ(shadows.size(), 2u);
    // The tolerance is a little over one step of an 8-bit alpha, 1 / 255 or about 0.004.
    EXPECT_NEAR(shadows[0].color.alphaF(), 0.225, 0.005);
    EXPECT_DOUBLE_EQ(shadows[0].offset.y(), 7 * 0.45);
    EXPECT_DOUBLE_EQ(shadows[0].blurRadius, 16 * 0.45);
    EXPECT_DOUBLE_EQ(shadows[0].spreadRadius, -6 * 0.45);
    EXPECT_NEAR(shadows[1].color.alphaF(), 0.08, 0.005);
    EXPECT_EQ(AppTheme::resolveAppAccentColor(), QColor(0x1E, 0xA7, 0xFD));
    EXPECT_EQ(AppTheme::blue().dialogText, QColor(Qt::white));
}

// Runs a table of errors through errorBannerMessage. The wording depends on the kind of error
// first and on the status and reason after that, so neighbouring rows often differ in a single one
// of these.
TEST(ErrorBanner, MessageFollowsTheErrorKind)
{
    // The sentences are written out here rather than taken from the code under test, so a change
    // of wording has to be made in both places.
    const QString slow = QStringLiteral("This is taking longer than expected — likely a slow or interrupted connection.");
    const QString wrong = QStringLiteral("Something went wrong.");
    const QString signedOut = QStringLiteral("Your sign-in has expired — sign out and sign in again.");
    const QString denied = QStringLiteral("Your account isn't allowed to do this.");
    const QString busy = QStringLiteral("The service is busy right now — try again in a few minutes.");
    const QString unavailable = QStringLiteral("The service is unavailable right now — try again later.");
    const QString storageFull =
        QStringLiteral("Your Google Drive storage is full — free up space in Drive or add storage, then try again.");
    const QString appRefused =
        QStringLiteral("The service isn't accepting this app right now — signing in again won't help; try again later.");
    // Unlike the plain signed-out text this one names the box to tick, since signing in again
    // without it would lead back to the same refusal.
    const QString driveAccess = QStringLiteral("Plumquill keeps your books in your own Google Drive, so it needs access "
                                               "to its Drive files — sign out, then sign in again and tick the box "
                                               "that allows it.");
    // The message is "Refused" for all of these, so the reason alone decides which sentence is
    // expected.
    const auto refusal = [](int status, const char *reason) {
        return errorOf(ApiException(status, QStringLiteral("Refused"), {}, QString::fromLatin1(reason)));
    };
    // One row of the table: the captured error and the exact sentence the banner must show for it.
    struct Case
    {
        ErrorInfo error;
        QString expected;
    };
    // Some rows show which part decides. Status 400 gives the signed-out text as
    // SessionEndedException but the general text as ApiException. Status 401 means signed out as
    // ApiException but a refused app as AppRefusedException. A 403 whose reason is "forbidden", or
    // that has none, is a denial, while a rate-limit reason makes it busy. A DependencyError takes
    // the sentence of the error it wraps. UserWords text is shown as written, whereas the text of
    // a standard exception is replaced by the general sentence.
    const std::vector<Case> cases{
        {errorOf(TimeoutException(QStringLiteral("after 0:00:40"))), slow},
        {errorOf(HttpClientException(QStringLiteral("Connection refused"))), slow},
        {errorOf(SocketException(QStringLiteral("reset"))), slow},
        {errorOf(StateError(UserWords(u"Pick a category first."))), QStringLiteral("Pick a category first.")},
        {errorOf(ConcurrentEditException(UserWords(u"Someone else changed this row."))),
         QStringLiteral("Someone else changed this row.")},
        {errorOf(WorkspaceFolderMissingException(QStringLiteral("id"))),
         errorOf(WorkspaceFolderMissingException(QStringLiteral("id"))).rawText},
        {errorOf(std::invalid_argument("bad date format")), wrong},
        {errorOf(DependencyError(std::make_exception_ptr(TimeoutException(QStringLiteral("t"))))), slow},
        {ErrorInfo{}, wrong},
        // A server's answer the user can act on or wait out is said as every other place says it.
        {errorOf(SessionEndedException(400, QStringLiteral("invalid_grant: Token has been expired or revoked."),
                                       QStringLiteral("Google token request"))),
         signedOut},
        {errorOf(SessionEndedException(400, QStringLiteral("INVALID_REFRESH_TOKEN"), QStringLiteral("Backend token refresh"))),
         signedOut},
        {errorOf(ApiException(401, QStringLiteral("Request had invalid authentication credentials."))), signedOut},
        {errorOf(ApiException(403, QStringLiteral("The caller does not have permission"), {}, QStringLiteral("forbidden"))),
         denied},
        {errorOf(ApiException(403, QStringLiteral("Rate Limit Exceeded"), {}, QStringLiteral("userRateLimitExceeded"))),
         busy},
        {errorOf(ApiException(429, QStringLiteral("Quota exceeded"))), busy},
        {errorOf(ApiException(500, QStringLiteral("Internal"))), unavailable},
        {errorOf(ApiException(503, QStringLiteral("Backend Error"))), unavailable},
        {errorOf(CallableFunctionException(QStringLiteral("UNAUTHENTICATED"), QStringLiteral("UNAUTHENTICATED"), {}, 401)),
         signedOut},
        {errorOf(DependencyError(std::make_exception_ptr(
             SessionEndedException(400, QStringLiteral("invalid_grant"), QStringLiteral("Google token request"))))),
         signedOut},
        {errorOf(DependencyError(std::make_exception_ptr(ApiException(403, QStringLiteral("Forbidden"))))), denied},
        // Google's reasons under a 403: a full Drive, a quota spent, the app's own project refused.
        {refusal(403, "storageQuotaExceeded"), storageFull},
        {errorOf(DependencyError(std::make_exception_ptr(ApiException(
             403, QStringLiteral("The user's Drive storage quota has been exceeded."), {},
             QStringLiteral("storageQuotaExceeded"))))),
         storageFull},
        {refusal(403, "dailyLimitExceeded"), busy},
        {refusal(403, "quotaExceeded"), busy},
        {refusal(403, "sharingRateLimitExceeded"), busy},
        {refusal(403, "rateLimitExceeded"), busy},
        {refusal(403, "RATE_LIMIT_EXCEEDED"), busy},
        {refusal(403, "accessNotConfigured"), appRefused},
        {refusal(403, "SERVICE_DISABLED"), appRefused},
        {refusal(403, "insufficientFilePermissions"), denied},
        // Drive access unticked at sign-in: Drive's reason and Sheets' ErrorInfo reason.
        {refusal(403, "insufficientPermissions"), driveAccess},
        {refusal(403, "ACCESS_TOKEN_SCOPE_INSUFFICIENT"), driveAccess},
        {errorOf(DependencyError(std::make_exception_ptr(ApiException(
             403, QStringLiteral("Request had insufficient authentication scopes."), {},
             QStringLiteral("ACCESS_TOKEN_SCOPE_INSUFFICIENT"))))),
         driveAccess},
        // Refused at sign-in: said as written, pointing at a new sign-in.
        {errorOf(DriveAccessNotGrantedException()),
         QStringLiteral("Plumquill keeps your books in your own Google Drive, so it needs access to its Drive files "
                        "— sign in again and tick the box that allows it.")},
        {refusal(403, "appNotAuthorizedToFile"), denied},
        // The app's own client or key refused: a new sign-in would go through the same app.
        {errorOf(AppRefusedException(401, QStringLiteral("invalid_client: The OAuth client was not found."),
                                     QStringLiteral("Google token request"))),
         appRefused},
        {errorOf(AppRefusedException(400, QStringLiteral("unauthorized_client: Unauthorized"),
                                     QStringLiteral("Google token request"))),
         appRefused},
        {errorOf(AppRefusedException(403, QStringLiteral("Requests from this client application are blocked."),
                                     QStringLiteral("Backend token refresh"))),
         appRefused},
        {errorOf(DependencyError(std::make_exception_ptr(AppRefusedException(
             401, QStringLiteral("invalid_client"), QStringLiteral("Google token request"))))),
         appRefused},
        // A bad request or a missing file is no failure the user can do anything about.
        {errorOf(ApiException(400, QStringLiteral("Invalid range"))), wrong},
        {errorOf(ApiException(404, QStringLiteral("File not found: abc"))), wrong},
        {errorOf(ApiException(409, QStringLiteral("Conflict"))), wrong},
    };
    // EXPECT lets the remaining rows run after a failure, and the type and raw text in the output
    // tell which row failed.
    for (const Case &c : cases)
        EXPECT_EQ(errorBannerMessage(c.error), c.expected) << c.error.typeName.toStdString() << ": "
                                                           << c.error.rawText.toStdString();
}

TEST(MessagePresenter, CopyPutsTheReportOnTheClipboardAndSaysSo)
{
    test::ManualClock clock;
    MemoryClipboard clipboard;
    MessagePresenter messages(clock, clipboard);
    // The error is paired with a made-up stack trace, so the trace part of the report can be
    // checked word for word.
    const ErrorDetail detail(errorOf(StateError(UserWords(u"No access."))), QStringLiteral("#0 here"));
    messages.copyErrorReport(QStringLiteral("Workspace load"), QVariant::fromValue(detail));
    EXPECT_EQ(clipboard.text(), detail.report(QStringLiteral("Workspace load")));
    // The comparison above would still pass if report() itself changed, since both sides come from
    // it. This line and the next pin the layout as literal text.
    EXPECT_TRUE(clipboard.text().startsWith(QStringLiteral("Context: Workspace load\nError type: StateError\nError: No access.\n")));
    EXPECT_TRUE(clipboard.text().contains(QStringLiteral("Stack trace:\n#0 here\n")));
    EXPECT_EQ(messages.snackText(), QStringLiteral("Error details copied to clipboard"));
    EXPECT_TRUE(messages.snackShowing());
}

// The first bar appears at 0 ms and the second at 3000 ms. At 6000 ms the second is 3000 ms old
// and still up; at 7000 ms it is 4000 ms old and gone. If the first bar's timer were left running,
// it would take the second one down early.
TEST(MessagePresenter, SnackBarGoesAfterItsDisplayTimeAndASecondRestartsIt)
{
    test::ManualClock clock;
    MemoryClipboard clipboard;
    MessagePresenter messages(clock, clipboard);
    messages.showAppSnackBar(QStringLiteral("one"));
    clock.advance(milliseconds(3000));
    messages.showAppSnackBar(QStringLiteral("two"));
    // The serial counts the bars shown, so a second bar can be told from the first even when the
    // text is the same.
    EXPECT_EQ(messages.snackSerial(), 2);
    clock.advance(milliseconds(3000)); // the first one's time has passed; the second stays
    EXPECT_TRUE(messages.snackShowing());
    clock.advance(milliseconds(1000));
    EXPECT_FALSE(messages.snackShowing());
}

TEST(MessagePresenter, UnansweredDialogsAnswerFalseWhenTheWindowGoes)
{
    test::ManualClock clock;
    MemoryClipboard clipboard;
    // Held by pointer so that the presenter can be destroyed while its answer is still awaited.
    // The clock and the clipboard are declared earlier and outlive it.
    auto messages = std::make_unique<MessagePresenter>(clock, clipboard);
    QString title = QStringLiteral("Delete?"), text = QStringLiteral("x");
    auto answer = messages->confirmDelete(title, text);
    // Destroying the presenter has to complete the pending answer. A confirmation that nobody gave
    // counts as "no", so nothing is deleted because a window closed.
    messages.reset();
    // The wait is limited to two seconds, in case the answer is not completed.
    EXPECT_FALSE(test::waitFor(std::move(answer), std::chrono::seconds(2)));
}

// Plays the owner and the user in turn. edit() is the user typing and reports a complete colour
// through colorPicked; setColor() is the owner handing a colour in, which rewrites the text when
// the text does not already name that colour in full form. The steps share one row, so each starts
// from the text the previous one left.
TEST(ColorPickerRowState, FollowsTheOwnersColourWithoutFightingTyping)
{
    ColorPickerRowState row;
    QSignalSpy picked(&row, &ColorPickerRowState::colorPicked);
    row.setColor(QColor(0xFF, 0, 0));
    EXPECT_EQ(row.hexText(), QStringLiteral("#FF0000"));

    row.edit(QStringLiteral("1ea7fd"));
    ASSERT_EQ(picked.size(), 1);
    // takeFirst also empties the spy, so later steps do not see this signal again.
    EXPECT_EQ(picked.takeFirst().at(0).value<QColor>(), QColor(0x1E, 0xA7, 0xFD));
    // While the user types, the text is put in upper case but gets no "#": adding one would change
    // the field under the cursor.
    EXPECT_EQ(row.hexText(), QStringLiteral("1EA7FD"));
    row.setColor(QColor(0x1E, 0xA7, 0xFD)); // the owner passes it back
    EXPECT_EQ(row.hexText(), QStringLiteral("#1EA7FD"));

    row.edit(QStringLiteral("#57befe"));
    row.setColor(QColor(0x57, 0xBE, 0xFE)); // already names the colour: left as typed (in upper case)
    EXPECT_EQ(row.hexText(), QStringLiteral("#57BEFE"));

    row.edit(QStringLiteral("801ea7fd")); // eight digits: shown as its six colour digits
    // Hands back exactly what the row reported, as an owner would, instead of a colour written out
    // by hand.
    row.setColor(picked.last().at(0).value<QColor>());
    EXPECT_EQ(row.hexText(), QStringLiteral("#1EA7FD"));

    // Starts the count afresh, so the emptiness check below speaks for the five-digit text alone.
    picked.clear();
    row.edit(QStringLiteral("1ea7f"));
    // Five digits name no colour: nothing is reported and the text stays, so that the user can
    // finish typing.
    EXPECT_TRUE(picked.isEmpty());
    EXPECT_EQ(row.hexText(), QStringLiteral("1EA7F"));

    row.pick(QColor(0x10, 0x2A, 0x43));
    // The unfinished text above reported nothing, so this one signal comes from pick(), which also
    // replaces the leftover text.
    EXPECT_EQ(picked.size(), 1);
    EXPECT_EQ(row.hexText(), QStringLiteral("#102A43"));
}

TEST(RequiredFieldLabel, OnlyATrailingSpaceAsteriskMarksARequiredField)
{
    EXPECT_EQ(requiredFieldParts(QStringLiteral("Category *")).text, QStringLiteral("Category"));
    EXPECT_EQ(requiredFieldParts(QStringLiteral("Category *")).marker, QStringLiteral(" *"));
    // Without the space the asterisk belongs to the label and is no marker.
    EXPECT_TRUE(requiredFieldParts(QStringLiteral("Category*")).marker.isEmpty());
    // A lone asterisk is kept as text, so a label does not end up empty.
    EXPECT_EQ(requiredFieldParts(QStringLiteral("*")).text, QStringLiteral("*"));
}

// pulseFrame takes the position within one cycle, from 0 to 1. The scale runs from 0.7 to 1.55, a
// growth of 0.85, while the opacity falls from 0.32 to 0, both reached at 0.7.
TEST(Motion, PulsingHaloGrowsAndFadesInTheFirst70PercentThenRests)
{
    EXPECT_DOUBLE_EQ(pulseFrame(0).scale, 0.7);
    EXPECT_DOUBLE_EQ(pulseFrame(0).opacity, 0.32);
    EXPECT_NEAR(pulseFrame(0.7).scale, 1.55, 1e-9);
    EXPECT_NEAR(pulseFrame(0.7).opacity, 0.0, 1e-9);
    // 0.95 lies in the rest, where the halo must stay invisible until the next cycle.
    EXPECT_NEAR(pulseFrame(0.95).opacity, 0.0, 1e-9);
    // 0.35 is half of the moving part. Linear growth would give 0.7 + 0.425 = 1.125 here, so a
    // larger scale shows that it starts fast and slows down.
    EXPECT_GT(pulseFrame(0.35).scale, 0.7 + 0.85 * 0.5); // ease-out: more than half way at half time
}

// Counts the pixels of the primary colour's family inside a bar's box.
int barPixels(const std::array<double, 4> &reveal, int bar)
{
    QImage image(424, 466, QImage::Format_ARGB32_Premultiplied);
    // The white ground fails the colour test below because its red is 255, so bare areas are not
    // counted.
    image.fill(Qt::white);
    QPainter painter(&image);
    ReceiptIconPainter::paintIcon(&painter, QRectF(0, 0, 424, 466), QColor(0x1E, 0xA7, 0xFD), reveal);
    // Painting is finished before the pixels are read.
    painter.end();
    // The boxes are in the order of the reveal factors, so the same index picks a bar's box and
    // its factor. They are in image pixels, which match the icon's units because the target
    // rectangle is the full 424 by 466.
    static const QRect boxes[4] = {QRect(148, 126, 128, 43), QRect(297, 126, 43, 43), QRect(148, 190, 128, 43),
                                   QRect(297, 190, 43, 43)};
    int count = 0;
    // QRect's bottom() and right() are the last row and column inside the box, hence <=: the first
    // box covers rows 126 to 168, which is 43 rows.
    for (int y = boxes[bar].top(); y <= boxes[bar].bottom(); ++y)
        for (int x = boxes[bar].left(); x <= boxes[bar].right(); ++x)
            if (qBlue(image.pixel(x, y)) > 200 && qRed(image.pixel(x, y)) < 150)
                ++count;
    return count;
}

TEST(ReceiptIconPainter, RevealFactorsAreClamped)
{
    const int full = barPixels({1, 1, 1, 1}, 0);
    // The box has 128 * 43 = 5504 pixels; 90% of them, about 4954, is enough, which leaves room
    // for edges that are not fully coloured.
    EXPECT_GT(full, 128 * 43 * 0.9);
    EXPECT_EQ(barPixels({-0.5, 1, 1, 1}, 0), 0);
    EXPECT_EQ(barPixels({0, 1, 1, 1}, 0), 0);
    // Compared with the count at factor 1 rather than with a number, so growth past the full bar
    // inside the box or a missing clamp that alters it shows up as a difference.
    EXPECT_EQ(barPixels({1.7, 1, 1, 1}, 0), full);
    // Bar 2 has the same box size as bar 0, so its count can be compared with full.
    const int half = barPixels({1, 1, 0.5, 1}, 2);
    EXPECT_GT(half, 0);
    EXPECT_LT(half, full);
}

} // namespace
} // namespace pq
