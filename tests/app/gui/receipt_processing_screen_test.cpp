// The processing screen's real QML in a window over the fake cloud: the queue and the
// actions, the receipt with its boxes (a tap on one fills the draft), item highlights, the
// rescan dialog and the duplicate comparison dialog.
#include "gui_fixture.h"
#include "screen_checks.h"

#include "app/features/processing/processing_fixture.h"
#include "features/processing/processing_routes.h"
#include "features/reprocess/reprocess_receipt_controller.h"
#include "features/reprocess/reprocess_routes.h"
#include "features/receipts/entry_form_view.h"
#include "ui/app_icon.h"

#include <QCoro/QCoroFuture>

namespace pq::test {
namespace {

class ProcessingScreenGui : public ProcessingFixture, public GraphShellDriver
{
protected:
    void TearDown() override
    {
        closeGraphShell();
        ProcessingFixture::TearDown();
    }

    void start()
    {
        launchOverGraph(clock, overrides(workspace), QSize(1100, 760));
    }
    static QPoint centreOf(QQuickItem *item)
    {
        return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
    }
    // Every item of that name, shown or not.
    QList<QQuickItem *> all(const QString &name)
    {
        QList<QQuickItem *> found;
        collect(window->contentItem(), name, found);
        return found;
    }
    ReceiptProcessingController *controller() { return current<ReceiptProcessingController>(); }
    // The duplicate comparison dialog as drawn: the popup's item holding its explanation.
    QQuickItem *duplicateDialog()
    {
        QQuickItem *p = find("duplicateExplanation");
        while (p && !p->inherits("QQuickPopupItem"))
            p = p->parentItem();
        return p;
    }
    // Holds the peek button with the mouse: the boxes go while it is held and come back after.
    template<typename Screen>
    void holdPeek(Screen *screen)
    {
        QQuickItem *peek = find("peekButton");
        ASSERT_TRUE(peek && peek->isVisible());
        QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, centreOf(peek));
        ASSERT_TRUE(waitUntil([&] { return screen->peeking(); }));
        EXPECT_TRUE(waitForGone("overlayBox_merchant"));
        QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, centreOf(peek));
        ASSERT_TRUE(waitUntil([&] { return !screen->peeking(); }));
        EXPECT_TRUE(shown("overlayBox_merchant"));
    }
    // The app started and this one inbox file opened on the processing screen, its boxes drawn.
    ReceiptProcessingController *openOn(const QString &file, QFuture<QVariant> &closed)
    {
        start();
        ReceiptProcessingRequest request;
        request.files = {summaryOf(file)};
        closed = openReceiptProcessing(app->appRouter().screenContext(), request);
        return shown("overlayBox_merchant") ? controller() : nullptr;
    }

};

TEST_F(ProcessingScreenGui, ShowsTheReceiptWithItsBoxesAndDialogs)
{
    const QString a = addInboxFile("Harbour receipt.jpg");
    const QString b = addInboxFile("Metro fuel.jpg");
    const QString c = addInboxFile("Greenleaf.jpg");
    start();
    ReceiptProcessingRequest request;
    request.files = {summaryOf(a), summaryOf(b), summaryOf(c)};
    const ScreenContext context = app->appRouter().screenContext();
    QFuture<QVariant> closed = openReceiptProcessing(context, request);

    ASSERT_TRUE(shown("receiptProcessingScreen"));
    ASSERT_TRUE(shown("overlayBox_merchant"));
    ReceiptProcessingController *screen = controller();
    ASSERT_NE(screen, nullptr);
    EXPECT_TRUE(shown("queueDropDown"));
    EXPECT_TRUE(shown("skipButton"));
    EXPECT_FALSE(find("screenTitle")->isVisible());
    // The compact chip row: Processed, Deleted and the queue's Remaining.
    ASSERT_TRUE(shown("chip_Processed Receipts"));
    ASSERT_TRUE(shown("chip_Deleted Receipts"));
    QList<QQuickItem *> remainingValue;
    collect(find("chip_Remaining Receipts"), "chipValue", remainingValue);
    ASSERT_EQ(remainingValue.size(), 1);
    EXPECT_EQ(remainingValue[0]->property("text").toString(), "3");
    EXPECT_TRUE(shown("sideImagePane"));
    EXPECT_TRUE(shown("textZoomControl"));
    EXPECT_FALSE(find("pageSelector")->isVisible());
    // Every action shows a drawn icon, so none depends on a symbol font being installed.
    for (const char *name : {"homeButton", "rescanButton", "skipButton", "highlightSwitch", "deleteButton",
                             "smallerTextButton", "largerTextButton", "rotateLeftButton", "rotateRightButton",
                             "zoomOutButton", "zoomInButton"}) {
        QList<QQuickItem *> icons;
        collect(find(name), "actionIcon", icons);
        ASSERT_EQ(icons.size(), 1) << name;
        EXPECT_TRUE(icons[0]->isVisible()) << name;
        EXPECT_TRUE(AppIcon::isKnown(icons[0]->property("name").toString())) << name;
    }

    // A tap on the merchant's box fills the merchant.
    screen->draft().merchant.clear();
    click(find("overlayBox_merchant"));
    EXPECT_TRUE(waitUntil([&] { return screen->draft().merchant.text() == "Harbour Hardware"; }));
    screenshot("processing_side_by_side");
    // The hints over the image and the form's coloured labels read on the light page and cards.
    EXPECT_TRUE(unreadableTexts(window->contentItem()).isEmpty()) << unreadableTexts(window->contentItem()).join("\n").toStdString();
    // The file drop-down's name can be read on the app bar it lies on.
    {
        QQuickItem *queue = find("queueDropDown");
        ASSERT_NE(queue, nullptr);
        auto *name = queue->property("contentItem").value<QQuickItem *>();
        ASSERT_NE(name, nullptr);
        const QColor bar = queue->parentItem()->property("color").value<QColor>();
        EXPECT_GE(textContrast(name->property("color").value<QColor>(), bar), 3.0)
            << name->property("color").value<QColor>().name().toStdString() << " on " << bar.name().toStdString();
        // Its list too, on its own background.
        auto *list = queue->property("popup").value<QObject *>();
        ASSERT_NE(list, nullptr);
        click(queue);
        ASSERT_TRUE(waitUntil([&] { return list->property("opened").toBool(); }));
        auto *listBackground = list->property("background").value<QQuickItem *>();
        ASSERT_NE(listBackground, nullptr);
        const QColor under = listBackground->property("color").value<QColor>();
        QList<QQuickItem *> entries;
        collect(list->property("contentItem").value<QQuickItem *>(), "entryLabel", entries);
        ASSERT_FALSE(entries.isEmpty());
        for (QQuickItem *entry : entries)
            EXPECT_GE(textContrast(entry->property("color").value<QColor>(), under), 3.0)
                << entry->property("color").value<QColor>().name().toStdString() << " on " << under.name().toStdString();
        screenshot("processing_queue_list");
        QTest::keyClick(window, Qt::Key_Escape);
        ASSERT_TRUE(waitUntil([&] { return !list->property("visible").toBool(); }));
    }

    // Item highlights appear with the switch.
    screen->handleItemsChanged({"Copper pipe"});
    EXPECT_FALSE(find("overlayBox_item") && find("overlayBox_item")->isVisible());
    QList<QQuickItem *> tagIcon;
    collect(find("highlightSwitch"), "actionIcon", tagIcon);
    ASSERT_EQ(tagIcon.size(), 1);
    EXPECT_EQ(tagIcon[0]->property("name").toString(), "label");
    click(find("highlightSwitch"));
    ASSERT_TRUE(shown("overlayBox_item"));
    EXPECT_EQ(tagIcon[0]->property("name").toString(), "label_filled");
    screenshot("processing_highlights");

    // A page turned a quarter is laid out in its turned size: the portrait page on its side
    // stays within the pane's width, and its boxes turn with it.
    QQuickItem *overlay = find("ocrOverlay");
    QQuickItem *page = find("overlayPage");
    ASSERT_TRUE(overlay && page);
    click(find("rotateRightButton"));
    ASSERT_TRUE(waitUntil([&] { return screen->quarterTurns() == 1; }));
    ASSERT_TRUE(waitUntil([&] { return page->rotation() == 90.0; }));
    const QRectF turned = page->mapRectToItem(overlay, QRectF(0, 0, page->width(), page->height()));
    EXPECT_GE(turned.left(), -1.0);
    EXPECT_LE(turned.right(), overlay->width() + 1.0);
    screenshot("processing_turned_page");
    click(find("rotateLeftButton"));
    ASSERT_TRUE(waitUntil([&] { return screen->quarterTurns() == 0; }));

    // The rescan's progress dialog stays until the rescan ends.
    ocrGate = std::make_shared<QPromise<void>>();
    ocrGate->start();
    click(find("rescanButton"));
    ASSERT_TRUE(shown("rescanProgressText")); // popups are found by their content
    EXPECT_EQ(find("rescanProgressText")->property("text").toString(), "Reading text…");
    screenshot("processing_rescan_dialog");
    ocrGate->finish();
    ocrGate.reset();
    EXPECT_TRUE(waitForGone("rescanProgressText"));

    // The duplicate dialog with the stored receipt's preview; "Delete New" answers it.
    ReceiptEntry stored;
    stored.date = QDateTime(QDate(2025, 3, 3), QTime(0, 0));
    stored.merchant = "Harbour Hardware";
    stored.amount = 45.5;
    stored.category = "Supplies";
    stored.items = {"Copper pipe"};
    stored.processedFileId = b;
    ReceiptEntry candidate = stored;
    candidate.processedFileId.reset();
    candidate.items = {"Copper pipe", "Glue"};
    std::optional<std::optional<DuplicateResolution>> answer;
    auto ask = [&]() -> QCoro::Task<> {
        answer = co_await screen->compareDuplicate(stored, candidate, region, false);
    };
    auto asking = ask();
    ASSERT_TRUE(shown("duplicateExplanation"));
    ASSERT_TRUE(shown("previewImage"));
    EXPECT_TRUE(shown("previewMessage")); // the new entry has no file
    // "&" is shown as it is, not taken as a keyboard mnemonic.
    QList<QQuickItem *> labels;
    collect(find("deleteExistingButton"), "label", labels);
    ASSERT_EQ(labels.size(), 1);
    EXPECT_EQ(labels[0]->property("text").toString(), "Delete Existing & Save New");
    EXPECT_EQ(labels[0]->property("textFormat").toInt(), int(Qt::PlainText));
    const QImage dialogShown = screenshot("processing_duplicate_dialog");
    // The stored card's clipboard is drawn by a colour font, not shown as an empty box.
    QQuickItem *existing = textStartingWith(find("existingCard"), QStringLiteral("📋 Existing (already saved)"));
    ASSERT_NE(existing, nullptr);
    EXPECT_TRUE(firstGlyphDrawnInColour(dialogShown, existing));
    EXPECT_FALSE(firstGlyphDrawnInColour(dialogShown, find("duplicateExplanation")));

    // The stored receipt's preview zooms in place with Control and the wheel, up to 5 times.
    QQuickItem *preview = find("previewImage");
    const auto wheelOver = [&](QQuickItem *item, int angle, Qt::KeyboardModifiers modifiers) {
        const QPointF at = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QWheelEvent event(at, at, QPoint(), QPoint(0, angle), Qt::NoButton, modifiers, Qt::NoScrollPhase, false,
                          Qt::MouseEventNotSynthesized, QPointingDevice::primaryPointingDevice());
        QCoreApplication::sendEvent(window, &event);
    };
    for (int i = 0; i < 30; ++i)
        wheelOver(preview, 240, Qt::ControlModifier);
    EXPECT_TRUE(waitUntil([&] { return preview->property("zoomScale").toDouble() == 5.0; }))
        << preview->property("zoomScale").toDouble();
    // A tap opens it over the whole window (zooming up to 8 times); "Close" leaves.
    click(preview);
    ASSERT_TRUE(shown("fullScreenImage"));
    QQuickItem *full = find("fullScreenImage");
    EXPECT_GE(full->width(), window->width() - 1);
    EXPECT_EQ(full->property("maxScale").toDouble(), 8.0);
    screenshot("processing_duplicate_full_screen");
    // Over the whole window the plain wheel zooms, up to 8 times, and with Control too.
    for (int i = 0; i < 30; ++i)
        wheelOver(full, 240, Qt::NoModifier);
    EXPECT_TRUE(waitUntil([&] { return full->property("zoomScale").toDouble() == 8.0; }))
        << full->property("zoomScale").toDouble();
    wheelOver(full, -240, Qt::ControlModifier);
    EXPECT_TRUE(waitUntil([&] { return full->property("zoomScale").toDouble() < 8.0; }));
    screenshot("processing_duplicate_full_screen_zoomed");
    click(find("fullScreenClose"));
    EXPECT_TRUE(waitForGone("fullScreenImage"));
    EXPECT_TRUE(shown("duplicateExplanation"));
    // Back on the dialog, it blocks the screen under it again.
    QObject *dialog = nullptr;
    for (QQuickItem *p = find("duplicateExplanation"); p && !dialog; p = p->parentItem())
        if (p->inherits("QQuickPopupItem"))
            dialog = p->parent();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->property("modal").toBool());

    // The hint arrows keep clear of the column: at its start the down arrow shows under it;
    // scrolled to the end, the last line is fully in view and the up arrow shows above it.
    QQuickItem *column = find("duplicateScroll");
    QQuickItem *down = find("duplicateScrollDown");
    QQuickItem *up = find("duplicateScrollUp");
    ASSERT_TRUE(column && down && up);
    ASSERT_TRUE(waitUntil([&] { return down->isVisible(); }));
    ASSERT_TRUE(atRest());
    EXPECT_LT(overlapHeight(down, column), 0.5);
    QList<QQuickItem *> lines;
    collect(find("candidateCard"), "cardLine", lines);
    ASSERT_FALSE(lines.isEmpty());
    column->setProperty("contentY", column->property("contentHeight").toDouble() - column->height());
    ASSERT_TRUE(waitUntil([&] { return up->isVisible() && !down->isVisible(); }));
    ASSERT_TRUE(atRest());
    EXPECT_LE(sceneRect(lines.last()).bottom(), sceneRect(column).bottom() + 0.5);
    EXPECT_LT(overlapHeight(up, column), 0.5);
    screenshot("processing_duplicate_dialog_end");
    // The new entry's empty preview, in view at the end, reads on its area as the dialog's
    // other texts do.
    EXPECT_TRUE(sceneRect(column).contains(sceneRect(find("previewMessage")).center()));
    EXPECT_TRUE(unreadableTexts(duplicateDialog()).isEmpty()) << unreadableTexts(duplicateDialog()).join("\n").toStdString();
    click(find("deleteNewButton"));
    ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }));
    EXPECT_EQ(*answer, std::optional(DuplicateResolution::deleteNew));
    EXPECT_TRUE(waitForGone("duplicateExplanation"));

    // Home closes the screen.
    click(find("homeButton"));
    EXPECT_TRUE(waitUntil([&] { return closed.isFinished(); }));
    EXPECT_TRUE(qmlWarnings.isEmpty()) << warnings();
}

// One form in the receipt layout, whichever the mode: the layout button and the peek button
// are pressed with the mouse and act on the screen.
TEST_F(ProcessingScreenGui, LayoutButtonAndPeekButtonWorkWithOneForm)
{
    const QString a = addInboxFile("Harbour receipt.jpg");
    QFuture<QVariant> closed;
    ReceiptProcessingController *screen = openOn(a, closed);
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(shown("merchantFieldInput"));
    ASSERT_EQ(all("entryForm").size(), 1);
    QQuickItem *form = all("entryForm").first();
    EXPECT_TRUE(shown("sideImagePane"));

    screen->draft().notes.setText("Typed by hand");
    ASSERT_TRUE(waitUntil([&] { return find("notesFieldInput")->property("text").toString() == "Typed by hand"; }));
    click(find("layoutToggle"));
    ASSERT_TRUE(waitUntil([&] { return !screen->sideBySide(); }));
    ASSERT_TRUE(shown("fullScroll"));
    ASSERT_TRUE(shown("fullImagePane"));
    EXPECT_FALSE(find("sideImagePane")->isVisible());
    // The same form, with what was typed, now under the image in the one scroll.
    ASSERT_EQ(all("entryForm").size(), 1);
    EXPECT_EQ(all("entryForm").first(), form);
    EXPECT_EQ(find("notesFieldInput")->property("text").toString(), "Typed by hand");
    EXPECT_GT(form->mapToScene(QPointF(0, 0)).y(), find("overlayBox_merchant")->mapToScene(QPointF(0, 0)).y());
    screenshot("processing_full_scroll");

    // Held, the boxes go; released, they come back.
    holdPeek(screen);

    // Back side by side; the larger text scales the form within the width it is given.
    click(find("layoutToggle"));
    ASSERT_TRUE(waitUntil([&] { return screen->sideBySide(); }));
    ASSERT_TRUE(shown("sideImagePane"));
    EXPECT_EQ(all("entryForm").first(), form);
    QQuickItem *place = find("entryFormPlace");
    const double before = place->height();
    ASSERT_TRUE(shown("largerTextButton"));
    click(find("largerTextButton"));
    ASSERT_TRUE(waitUntil([&] { return screen->textZoom() > 1.0; }));
    EXPECT_DOUBLE_EQ(form->scale(), screen->textZoom());
    EXPECT_TRUE(waitUntil([&] { return place->height() > before; }));
    EXPECT_NEAR(form->width() * form->scale(), place->width(), 0.5);

    click(find("homeButton"));
    EXPECT_TRUE(waitUntil([&] { return closed.isFinished(); }));
    EXPECT_TRUE(qmlWarnings.isEmpty()) << warnings();
}

// At 700 px the image's zoom buttons keep off the receipt, in either layout: the receipt's first
// line (the merchant's box) and the top of the image are in view, not under them.
TEST_F(ProcessingScreenGui, ZoomButtonsLeaveTheReceiptsFirstLineInView)
{
    const QString a = addInboxFile("Harbour receipt.jpg");
    start();
    resize(700, 760);
    ReceiptProcessingRequest request;
    request.files = {summaryOf(a)};
    QFuture<QVariant> closed = openReceiptProcessing(app->appRouter().screenContext(), request);
    ASSERT_TRUE(shown("overlayBox_merchant"));
    ReceiptProcessingController *screen = controller();
    ASSERT_NE(screen, nullptr);
    for (const bool sideBySide : {true, false}) {
        SCOPED_TRACE(sideBySide ? "side by side" : "full scroll");
        if (screen->sideBySide() != sideBySide) {
            click(find("layoutToggle"));
            ASSERT_TRUE(waitUntil([&] { return screen->sideBySide() == sideBySide; }));
        }
        ASSERT_TRUE(shown(sideBySide ? "sideImagePane" : "fullImagePane"));
        ASSERT_TRUE(atRest());
        QQuickItem *control = find("imageZoomControl");
        QQuickItem *firstLine = find("overlayBox_merchant");
        ASSERT_TRUE(control && firstLine);
        // What of the image the overlay shows.
        const QRectF image = sceneRect(find("receiptImage")).intersected(sceneRect(find("ocrOverlay")));
        ASSERT_FALSE(image.isEmpty());
        const QRectF buttons = sceneRect(control);
        EXPECT_TRUE(buttons.intersected(sceneRect(firstLine)).isEmpty())
            << "buttons " << buttons.top() << "-" << buttons.bottom() << ", first line " << sceneRect(firstLine).top();
        EXPECT_LE(buttons.bottom(), image.top() + 0.5) << "image top " << image.top();
        screenshot(sideBySide ? "processing_700_side_by_side" : "processing_700_full_scroll");
    }
    click(find("homeButton"));
    EXPECT_TRUE(waitUntil([&] { return closed.isFinished(); }));
    EXPECT_TRUE(qmlWarnings.isEmpty()) << warnings();
}

// At the narrowest window the app allows, the screen, its form and the duplicate dialog keep
// every text whole and inside the window.
TEST_F(ProcessingScreenGui, NarrowestWindowKeepsEveryTextInView)
{
    const QString a = addInboxFile("Harbour receipt.jpg");
    const QString b = addInboxFile("Metro fuel.jpg");
    start();
    ASSERT_GE(window->minimumWidth(), 300);
    resize(window->minimumWidth(), 640);
    ReceiptProcessingRequest request;
    request.files = {summaryOf(a), summaryOf(b)};
    QFuture<QVariant> closed = openReceiptProcessing(app->appRouter().screenContext(), request);
    ASSERT_TRUE(shown("overlayBox_merchant"));
    ReceiptProcessingController *screen = controller();
    ASSERT_TRUE(shown("fullScroll"));
    ASSERT_TRUE(shown("saveReceiptButton"));
    screenshot("narrow_processing_top");
    EXPECT_TRUE(textsOutOfBounds().isEmpty()) << textsOutOfBounds().join("\n").toStdString();
    QQuickItem *scroll = find("fullScroll");
    const double end = std::max(0.0, scroll->property("contentHeight").toDouble() - scroll->height());
    for (int step = 1; step <= 4; ++step) {
        scroll->setProperty("contentY", end * step / 4);
        screenshot(QStringLiteral("narrow_processing_form_%1").arg(step));
    }

    ReceiptEntry stored;
    stored.date = QDateTime(QDate(2025, 3, 3), QTime(0, 0));
    stored.merchant = "Harbour Hardware";
    stored.amount = 45.5;
    stored.category = "Supplies";
    stored.items = {"Copper pipe"};
    stored.processedFileId = b;
    ReceiptEntry candidate = stored;
    candidate.processedFileId.reset();
    std::optional<std::optional<DuplicateResolution>> answer;
    auto ask = [&]() -> QCoro::Task<> {
        answer = co_await screen->compareDuplicate(stored, candidate, region, true);
    };
    auto asking = ask();
    ASSERT_TRUE(shown("duplicateExplanation"));
    ASSERT_TRUE(shown("previewImage"));
    ASSERT_TRUE(atRest());
    const QImage narrowDialog = screenshot("narrow_duplicate_dialog");
    EXPECT_TRUE(textsOutOfBounds().isEmpty()) << textsOutOfBounds().join("\n").toStdString();
    // The titles' emoji are drawn by a colour font, not shown as empty boxes.
    QQuickItem *title = textStartingWith(window->contentItem(), QStringLiteral("🚨 Exact duplicate detected"));
    ASSERT_NE(title, nullptr);
    EXPECT_TRUE(firstGlyphDrawnInColour(narrowDialog, title));
    // The check tells a colour glyph from text drawn in one colour.
    EXPECT_FALSE(firstGlyphDrawnInColour(narrowDialog, find("duplicateExplanation")));
    // Scrolled to the end, the new entry's empty preview reads on its area.
    ASSERT_NE(duplicateDialog(), nullptr);
    QQuickItem *column = find("duplicateScroll");
    column->setProperty("contentY", column->property("contentHeight").toDouble() - column->height());
    ASSERT_TRUE(nextFrameDrawn());
    screenshot("narrow_duplicate_dialog_end");
    EXPECT_TRUE(unreadableTexts(duplicateDialog()).isEmpty()) << unreadableTexts(duplicateDialog()).join("\n").toStdString();
    click(find("skipCancelButton"));
    ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }));
    EXPECT_TRUE(waitForGone("duplicateExplanation"));

    click(find("homeButton"));
    EXPECT_TRUE(waitUntil([&] { return closed.isFinished(); }));
    EXPECT_TRUE(qmlWarnings.isEmpty()) << warnings();
}

// A save with a missing field: once its message is closed, the form's scroll brings the first
// missing section into view, as the form does wherever it is hosted.
TEST_F(ProcessingScreenGui, MissingFieldScrollsTheFormToItsSection)
{
    const QString a = addInboxFile("Harbour receipt.jpg");
    QFuture<QVariant> closed;
    ReceiptProcessingController *screen = openOn(a, closed);
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(shown("saveReceiptButton"));
    screen->draft().items.setText("Copper pipe");
    screen->draft().category.set(QStringLiteral("Supplies"));
    screen->draft().amount.clear();

    QQuickItem *scroll = find("formScroll");
    ASSERT_NE(scroll, nullptr);
    ASSERT_TRUE(scrolledToEndShows(scroll, find("saveReceiptButton")));
    // The form may still grow below the view (its messages come in): the button is brought back
    // into view before the click, as a user scrolls to it.
    clickInForm("saveReceiptButton");
    ASSERT_TRUE(shown("missingFieldsDialog"));
    EXPECT_EQ(qobject_cast<EntryFormView *>(screen->formObject())->dialogs()->missingFieldsTitle(),
              "Missing or invalid fields");
    screenshot("processing_missing_fields_dialog");
    scroll->setProperty("contentY", 0);
    click(find("missingFieldsOkButton"));

    QQuickItem *section = find("section:amount");
    ASSERT_NE(section, nullptr);
    auto *content = scroll->property("contentItem").value<QQuickItem *>();
    const auto sectionTop = [&] {
        return section->mapToItem(content, QPointF(0, 0)).y() - scroll->property("contentY").toDouble();
    };
    EXPECT_TRUE(waitUntil([&] { return std::abs(sectionTop() - scroll->height() * 0.08) < 1; })) << sectionTop();
    EXPECT_GT(scroll->property("contentY").toDouble(), 100);
    EXPECT_TRUE(screen->files().size() == 1 && drive->file(a)->parents.contains(inboxFolder)); // nothing filed

    ASSERT_TRUE(waitForGone("missingFieldsDialog"));
    click(find("homeButton"));
    EXPECT_TRUE(waitUntil([&] { return closed.isFinished(); }));
    EXPECT_TRUE(qmlWarnings.isEmpty()) << warnings();
}

// The real program reads a rendered receipt; every box the screen draws over the page sits on
// the ink of what it marks (a box off the words would frame blank paper).
TEST_F(ProcessingScreenGui, BoxesOfTheRealOcrSitOnTheWords)
{
    realOcr = true;
    const QByteArray png = encodeImage(renderReceiptPage(harbourHardwareLines(), "DejaVu Sans"), "PNG");
    const QString file = addInboxFile("Scan 12.png", png, "image/png");
    start();
    ReceiptProcessingRequest request;
    request.files = {summaryOf(file)};
    QFuture<QVariant> closed = openReceiptProcessing(app->appRouter().screenContext(), request);
    ASSERT_TRUE(waitUntil([&] { return controller() && controller()->contentState() == "content"; },
                          std::chrono::seconds(120)));
    ReceiptProcessingController *screen = controller();
    ASSERT_TRUE(shown("overlayBox_merchant"));
    ASSERT_TRUE(shown("overlayBox_price"));
    screenshot("processing_real_ocr_boxes");

    const QImage shot = window->grabWindow();
    const double dpr = shot.devicePixelRatio();
    QStringList checked;
    for (QQuickItem *box : all("overlayBox_merchant") + all("overlayBox_date") + all("overlayBox_price")) {
        if (!box->isVisible())
            continue;
        // The drawn frame is 4 px larger than the OCR box on every side.
        const QRectF inner = box->mapRectToScene(QRectF(5, 5, box->width() - 10, box->height() - 10));
        const QRect pixels = QRectF(inner.topLeft() * dpr, inner.size() * dpr).toRect().intersected(shot.rect());
        ASSERT_FALSE(pixels.isEmpty());
        int dark = 0;
        for (int y = pixels.top(); y <= pixels.bottom(); ++y)
            for (int x = pixels.left(); x <= pixels.right(); ++x)
                dark += qGray(shot.pixel(x, y)) < 110;
        const double share = double(dark) / (pixels.width() * pixels.height());
        EXPECT_GT(share, 0.04) << box->objectName().toStdString() << " over " << box->property("value").toString().toStdString();
        checked << box->objectName();
    }
    EXPECT_GE(checked.size(), 3) << checked.join(", ").toStdString();
    EXPECT_EQ(screen->draft().merchant.text(), "Harbour Hardware");

    click(find("homeButton"));
    EXPECT_TRUE(waitUntil([&] { return closed.isFinished(); }));
    EXPECT_TRUE(qmlWarnings.isEmpty()) << warnings();
}

// The re-edit screen hosts the same layout: one form, the buttons by the mouse.
TEST_F(ProcessingScreenGui, ReEditScreenLayoutAndPeekButtons)
{
    const QString yearFolder = drive->addFolder("FY2024-25", processedFolder);
    const QString file = drive->addFile("03-09-2024 - Harbour Hardware - 45.50.JPG", yearFolder, "image/jpeg",
                                        receiptJpeg());
    start();
    ReceiptEntry entry;
    entry.rowId = "r-main";
    entry.date = QDateTime(QDate(2024, 9, 3), QTime(0, 0));
    entry.merchant = "Harbour Hardware";
    entry.amount = 45.5;
    entry.category = "Supplies";
    entry.items = {"Copper pipe"};
    entry.processedFileId = file;
    QFuture<QVariant> closed = openReprocessReceipt(app->appRouter().screenContext(), entry, "FY2024-25");
    ASSERT_TRUE(shown("reprocessReceiptScreen"));
    auto *screen = current<ReprocessReceiptController>();
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(shown("overlayBox_merchant"));
    ASSERT_EQ(all("entryForm").size(), 1);
    QQuickItem *form = all("entryForm").first();
    EXPECT_TRUE(shown("sideImagePane"));

    click(find("layoutToggle"));
    ASSERT_TRUE(waitUntil([&] { return !screen->sideBySide(); }));
    ASSERT_TRUE(shown("fullImagePane"));
    ASSERT_EQ(all("entryForm").size(), 1);
    EXPECT_EQ(all("entryForm").first(), form);
    screenshot("reprocess_full_scroll");

    holdPeek(screen);

    click(find("backButton"));
    EXPECT_TRUE(waitUntil([&] { return closed.isFinished(); }));
    EXPECT_TRUE(qmlWarnings.isEmpty()) << warnings();
}

} // namespace
} // namespace pq::test
