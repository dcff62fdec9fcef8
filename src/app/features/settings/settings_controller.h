#pragma once
// The settings hub: one card per settings area in a fixed order (titles that follow the region
// configuration as editors save it), the two project cards, the switch that shares the
// "Processed Receipts" folder by link and the version line.
#include "features/settings/settings_editor.h"

#include <QVariantList>

namespace pq {

class SettingsController : public SettingsEditorController
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the router.")
    // Each card: key, title, subtitle, icon; the sharing card (key "sharing") has no target.
    Q_PROPERTY(QVariantList cards READ cards NOTIFY cardsChanged)
    Q_PROPERTY(bool shared READ shared NOTIFY sharingChanged)
    Q_PROPERTY(bool sharingEnabled READ sharingEnabled NOTIFY sharingChanged)
    Q_PROPERTY(QString versionLine READ versionLine CONSTANT)

public:
    static const QString sharingTitle;
    static const QString sharingSubtitle;

    explicit SettingsController(const ScreenContext &context, QObject *parent = nullptr);

    QVariantList cards() const { return _cards; }
    bool shared() const { return _shared; }
    bool sharingEnabled() const { return _sharingLoaded && !busy(); }
    QString versionLine() const { return _versionLine; }

    // The route a card opens (nothing for the sharing card and unknown keys).
    static QString routeOf(const QString &key);

    Q_INVOKABLE void openCard(const QString &key);
    // The switch moved to on (asks first) or off.
    Q_INVOKABLE void setSharing(bool on);

signals:
    void cardsChanged();
    void sharingChanged();

private:
    void rebuildCards();
    void confirmProject(bool createNew);

    QString _businessName;
    QString _currencySymbol = QStringLiteral("$");
    QString _taxName;
    bool _shared = false;
    bool _sharingLoaded = false;
    QVariantList _cards;
    QString _versionLine;
};

} // namespace pq
