#pragma once

// The window-settings keeper: the window's settings between runs in the section
// "DeRavIzirudMainForm" of the per-user ini file.

#include "XrIniFile.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <initializer_list>
#include <vector>

class QSplitter;
class QWidget;
class TXrGridView;

// Reads the settings file once, when it is made. Restore, at the window's first showing,
// applies the window's normal rectangle and the stored properties, then calls the restore
// handler for what the window keeps itself; Save, once, when a close is accepted (or, failing
// that, when the window goes), calls the save handler first, writes the rectangle and the
// properties (only after a restore in this run), and writes the file, whole or not at all.
// The handlers use the Restore…/Save… operations below for the column order, the recent files
// and the filter.
class TXrFormStorage final
{
public:
    // One stored property: its key, whether it is a Boolean, how to read and set it.
    struct TStoredProperty {
        QString Key;
        bool Boolean;
        std::function<int()> Get;
        std::function<void(int)> Set;
    };

    explicit TXrFormStorage(const QString &AFileName);
    // The stored properties refer to this object.
    TXrFormStorage(const TXrFormStorage &) = delete;
    TXrFormStorage &operator=(const TXrFormStorage &) = delete;

    // The settings file as read at creation, with what the last save put in it.
    const TXrIniFile &AppIniFileStorage() const { return FAppIniFileStorage; }
    // For the keys a feature of the window keeps itself, in the window's section.
    TXrIniFile &AppIniFileStorage() { return FAppIniFileStorage; }
    static QString SectionName();

    // What is kept; bound once the window is built.
    // The window whose normal rectangle is kept.
    void SetWindow(QWidget *AWindow) { FWindow = AWindow; }
    // Stored properties are restored and written in the order they are added.
    void AddProperty(TStoredProperty AProperty) { FProperties.push_back(std::move(AProperty)); }
    // The size of APanel in ASplitter (its height in a vertical splitter, else its width),
    // clamped on restore so that the other pane keeps its room.
    void AddPanelSize(const QString &AKey, QSplitter *ASplitter, QWidget *APanel);
    // "<name>_Visible" and "<name>_Width" of the named columns of AView, visibility first or
    // width first; names the view does not have are skipped.
    void AddColumns(TXrGridView &AView, std::initializer_list<QStringView> ANames, bool AVisibleFirst);
    void SetPlacementHandlers(std::function<void()> ARestorePlacement, std::function<void()> ASavePlacement);

    void Restore();
    // Does nothing once it has run.
    void Save();
    bool Restored() const { return FRestored; }
    bool Saved() const { return FSaved; }

    // For the handlers.
    // Every customisable column of AView to its stored "_Index" position (clamped), the
    // others keeping their order in the places left.
    void RestoreColumnOrder(TXrGridView &AView) const;
    void SaveColumnOrder(const TXrGridView &AView);
    // The stored recent files, the most recent first, at most ACapacity.
    QStringList RecentFiles(int ACapacity) const;
    // Keys with higher numbers left from earlier runs stay in the file.
    void SaveRecentFiles(const QStringList &AFiles);
    // The filter of AView's model and whether it is active; an unreadable stored filter
    // leaves the filter as it is.
    void RestoreFilter(TXrGridView &AView) const;
    void SaveFilter(const TXrGridView &AView);

private:
    TXrIniFile FAppIniFileStorage;
    QWidget *FWindow = nullptr;
    std::vector<TStoredProperty> FProperties;
    std::function<void()> FRestorePlacement;
    std::function<void()> FSavePlacement;
    bool FRestored = false;
    bool FSaved = false;
};
