#pragma once
// The three editors of the workspace's region configuration that stay editable after set-up:
// the business name, the currency and the tax. Each fills its fields once from the stored
// configuration and writes only the keys it edits (the tax editor only those changed in it), so
// what another device stored meanwhile stays.
#include "core/app_workspace.h"
#include "core/currency.h"
#include "core/region_config.h"
#include "features/settings/settings_editor.h"

#include <QVariantList>

namespace pq {

// Fills the fields once, from the first region configuration that arrives.
class RegionEditorController : public SettingsEditorController
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the router.")
    Q_PROPERTY(bool configLoaded READ configLoaded NOTIFY configLoadedChanged)

public:
    explicit RegionEditorController(const ScreenContext &context, QObject *parent = nullptr);
    bool configLoaded() const { return _configLoaded; }

signals:
    void configLoadedChanged();

protected:
    // Called once, when the configuration is first available and the editor is ready.
    virtual void fill(const RegionConfig &) {}
    // Starts listening; call at the end of the subclass's constructor.
    void watchRegion();
    // What else the editor waits for before it counts as loaded; call readinessChanged() when
    // it changes.
    virtual bool ready() const { return true; }
    void readinessChanged();
    // Stores the changes (changesWork) and reloads the configuration; nothing without a
    // workspace or a configuration, or while busy.
    bool saveChanges(RegionConfigChanges changes, QString successMessage);
    // The work that stores the changes: by default it writes them onto the Reference Lists
    // spreadsheet.
    virtual ActionWork<void> changesWork(ProviderContainer &scope, const AppWorkspace &workspace,
                                         RegionConfigChanges changes) const;
    // The stored configuration the fields stand on: the one they were filled with, updated by
    // this editor's saves, and read again after one that failed (it may have stored part).
    const RegionConfig &base() const { return _base; }
    // After each save, while the editor exists.
    virtual void saveEnded(bool /*succeeded*/) {}

private:
    std::optional<RegionConfig> _config;
    RegionConfig _base;
    bool _configLoaded = false;
    bool _filled = false;
    bool _rereadAfterFailure = false;
};

class BusinessNameSettingsController : public RegionEditorController
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the router.")
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(QString nameError READ nameError NOTIFY nameChanged)
    Q_PROPERTY(bool canSave READ canSave NOTIFY canSaveChanged)

public:
    explicit BusinessNameSettingsController(const ScreenContext &context, QObject *parent = nullptr);
    QString name() const { return _name; }
    void setName(const QString &name);
    QString nameError() const;
    bool canSave() const;
    Q_INVOKABLE void handleSave();

signals:
    void nameChanged();
    void canSaveChanged();

protected:
    void fill(const RegionConfig &config) override;

private:
    QString _name;
};

class CurrencySettingsController : public RegionEditorController
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the router.")
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
    // Each: name, symbol, code.
    Q_PROPERTY(QVariantList matches READ matches NOTIFY queryChanged)
    Q_PROPERTY(QString selectedName READ selectedName NOTIFY selectionChanged)
    Q_PROPERTY(bool canSave READ canSave NOTIFY canSaveChanged)

public:
    explicit CurrencySettingsController(const ScreenContext &context, QObject *parent = nullptr);

    // Currencies whose name, else code, else symbol contains the trimmed query ignoring case,
    // in table order; the whole table for an empty query.
    static QList<Currency> search(const QString &query);

    QString query() const { return _query; }
    void setQuery(const QString &query);
    QVariantList matches() const;
    QString selectedName() const { return _selected ? _selected->name : QString(); }
    bool canSave() const { return !busy() && configLoaded() && _selected; }
    Q_INVOKABLE void choose(int index);
    Q_INVOKABLE void handleSave();

signals:
    void queryChanged();
    void selectionChanged();
    void canSaveChanged();

protected:
    void fill(const RegionConfig &config) override;

private:
    QString _query;
    QList<Currency> _matches;
    std::optional<Currency> _selected;
};

class TaxSettingsController : public RegionEditorController
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the router.")
    Q_PROPERTY(QStringList presets READ presets CONSTANT)
    Q_PROPERTY(QString choice READ choice NOTIFY taxChanged)
    Q_PROPERTY(QString taxName READ taxName WRITE setTaxName NOTIFY taxChanged)
    Q_PROPERTY(QString taxNameError READ taxNameError NOTIFY taxChanged)
    Q_PROPERTY(QString title READ title NOTIFY taxChanged)
    Q_PROPERTY(bool customShown READ customShown NOTIFY taxChanged)
    Q_PROPERTY(bool taxShown READ taxShown NOTIFY taxChanged)
    Q_PROPERTY(bool inclusive READ inclusive WRITE setInclusive NOTIFY taxChanged)
    Q_PROPERTY(QString inclusiveTitle READ inclusiveTitle NOTIFY taxChanged)
    Q_PROPERTY(QString inclusiveSubtitle READ inclusiveSubtitle NOTIFY taxChanged)
    Q_PROPERTY(QString rateLabel READ rateLabel NOTIFY taxChanged)
    Q_PROPERTY(QString rate READ rate WRITE setRate NOTIFY taxChanged)
    Q_PROPERTY(QString rateError READ rateError NOTIFY taxChanged)
    Q_PROPERTY(bool canSave READ canSave NOTIFY canSaveChanged)
    Q_PROPERTY(QString saveAgainNote READ saveAgainNote NOTIFY saveAgainNoteChanged)

public:
    static const QString none;
    static const QString custom;
    static const QString rateRangeMessage;
    static const QString saveAgainText;

    explicit TaxSettingsController(const ScreenContext &context, QObject *parent = nullptr);

    static QStringList presets();
    // 0 → "", 10 → "10", 12.5 → "12.50", 9.975 → "9.975": as stored, so a Save of something
    // else leaves the rate as it is.
    static QString rateFieldText(double rate);
    // The drop-down entry that stands for a stored tax name.
    static QString choiceFor(const QString &taxName);

    QString choice() const { return _choice; }
    Q_INVOKABLE void choose(const QString &choice);
    QString taxName() const { return _taxName; }
    void setTaxName(const QString &name);
    QString taxNameError() const;
    QString title() const;
    bool customShown() const { return _choice == custom; }
    bool taxShown() const { return !_taxName.trimmed().isEmpty(); }
    bool inclusive() const { return _inclusive; }
    void setInclusive(bool inclusive);
    QString inclusiveTitle() const;
    QString inclusiveSubtitle() const;
    QString rateLabel() const;
    QString rate() const { return _rate; }
    void setRate(const QString &rate);
    QString rateError() const { return _rateError; }
    bool canSave() const { return !busy() && configLoaded() && taxNameError().isEmpty(); }
    Q_INVOKABLE void handleSaveTax();
    // After a Save that failed: saving again finishes the change; empty otherwise.
    QString saveAgainNote() const { return _saveAgainNote; }

signals:
    void taxChanged();
    void canSaveChanged();
    void saveAgainNoteChanged();

protected:
    void fill(const RegionConfig &config) override;
    // The categories are known (or failed to load): the name is checked against them.
    bool ready() const override { return _categoriesSettled; }
    // The name first (with the one it replaces), then the tax column of every year tab.
    ActionWork<void> changesWork(ProviderContainer &scope, const AppWorkspace &workspace,
                                 RegionConfigChanges changes) const override;
    void saveEnded(bool succeeded) override;

private:
    QString _saveAgainNote;
    QStringList _categories;
    bool _categoriesSettled = false;
    QString _choice = none;
    QString _taxName;
    bool _inclusive = true;
    QString _rate;
    QString _rateError;
};

} // namespace pq
