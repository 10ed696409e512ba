// What the window keeps between runs (XrFormStorage.h): the sizes of the two detail panes,
// the width and visibility of most columns of both grids, and, through the placement
// handlers, the application view's column order, the recent files and its filter.

#include "DeRavIzirudMainFm.h"
#include "XrWindowFind.h"

#include "XrGridView.h"
#include "XrTimelinePane.h"

#include <QSplitter>

void TDeRavIzirudMainForm::BindFormStorage()
{
    FFormStorage.SetWindow(this);
    // The stored properties, in the order they are written.
    FFormStorage.AddPanelSize(QStringLiteral("OriginalRecordPanel_Height"), HorizontalSplitter, OriginalRecordPanel());
    FFormStorage.AddPanelSize(QStringLiteral("StackPanel_Width"), VerticalSplitter, StackPanel());
    FFormStorage.AddColumns(*LogTableView,
                            {u"CompIdColumn", u"DateColumn", u"DevCodeColumn", u"ExceptionColumn", u"HZColumn",
                             u"InfoColumn", u"MessageColumn", u"ModuleColumn", u"TimeColumn", u"UserColumn",
                             u"VersionColumn"},
                            true);
    FFormStorage.AddColumns(*ReplLogTableView,
                            {u"replActionNumberColumn", u"replActionTypeColumn", u"replDateColumn",
                             u"replDurationColumn", u"replErrorColumn", u"replObjectTypeColumn",
                             u"replObjectRefTypeColumn", u"replRecordCountColumn", u"replTimeColumn",
                             u"replXRecIDColumn", u"replRecord", u"replBulkColumn"},
                            false);
    FFormStorage.SetPlacementHandlers([this] { FormStorageRestorePlacement(); },
                                      [this] { FormStorageSavePlacement(); });
}

void TDeRavIzirudMainForm::FormStorageRestorePlacement()
{
    FFind->Restore(FFormStorage.AppIniFileStorage(), TXrFormStorage::SectionName());
    FFormStorage.RestoreColumnOrder(*LogTableView);
    RestoreRecentFiles(FFormStorage.RecentFiles(MaxRecentFiles));
    FFormStorage.RestoreFilter(*LogTableView);
    FTimelinePane->Restore(FFormStorage.AppIniFileStorage(), TXrFormStorage::SectionName());
}

void TDeRavIzirudMainForm::FormStorageSavePlacement()
{
    FFind->Save(FFormStorage.AppIniFileStorage(), TXrFormStorage::SectionName());
    FFormStorage.SaveColumnOrder(*LogTableView);
    FFormStorage.SaveRecentFiles(RecentFiles());
    FFormStorage.SaveFilter(*LogTableView);
    FTimelinePane->Save(FFormStorage.AppIniFileStorage(), TXrFormStorage::SectionName());
}
