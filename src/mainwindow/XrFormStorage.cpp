#include "XrFormStorage.h"

#include "XrGridModel.h"
#include "XrGridView.h"
#include "XrLogFolders.h"

#include <QGuiApplication>
#include <QHeaderView>
#include <QScreen>
#include <QSignalBlocker>
#include <QSplitter>

#include <algorithm>
#include <limits>
#include <numeric>

namespace {
const QString Section = QStringLiteral("DeRavIzirudMainForm");
// The version of the stored layout; a restore needs at least this one.
constexpr int FormVersion = 0;

int ColumnByName(const TXrGridView &AView, QStringView AName)
{
    const std::vector<TXrGridColumn> &columns = AView.Columns();
    for (int i = 0; i < int(columns.size()); ++i)
        if (columns[std::size_t(i)].Name == AName)
            return i;
    return -1;
}

// The width of a column, also while it is hidden (the header reports 0 then).
int ColumnWidth(TXrGridView &AView, int AColumn)
{
    QHeaderView *header = AView.horizontalHeader();
    if (!header->isSectionHidden(AColumn))
        return header->sectionSize(AColumn);
    // Showing the section brings back the width it keeps while hidden; hiding it again
    // leaves everything as it was, so nobody needs to hear of it.
    const QSignalBlocker blocker(header);
    header->showSection(AColumn);
    const int width = header->sectionSize(AColumn);
    header->hideSection(AColumn);
    return width;
}

// Gives APanel of AWindow a stored ASize in its splitter (called once, while the panels have
// their design sizes); the other pane takes the difference. The stored size is clamped: at
// least the panel's own minimum, and at most what leaves the other pane the room it has in
// the design layout of the smallest window (a stored size from a larger screen, or a damaged
// one, never squeezes the grid into a strip).
void SetPanelSize(const QWidget &AWindow, QSplitter *ASplitter, QWidget *APanel, int ASize)
{
    const int index = ASplitter->indexOf(APanel);
    QList<int> sizes = ASplitter->sizes();
    if (index < 0 || ASize <= 0 || sizes.size() != 2)
        return;
    const bool horizontal = ASplitter->orientation() == Qt::Horizontal;
    const auto extent = [horizontal](QSize ASizeOf) { return horizontal ? ASizeOf.width() : ASizeOf.height(); };
    const int total = std::accumulate(sizes.cbegin(), sizes.cend(), 0);
    // Everything of the window that is not one of the two panes, and the panes' room when
    // the window is as small as it may be.
    const int rest = extent(AWindow.size()) - total;
    const int smallestTotal = extent(AWindow.minimumSize()) - rest;
    const int otherMinimum = std::max(smallestTotal - sizes[index], 0);
    const int panelMinimum = extent(APanel->minimumSizeHint().expandedTo(APanel->minimumSize()));
    const int size = std::clamp(ASize, panelMinimum, std::max(panelMinimum, total - otherMinimum));
    sizes[index] = size;
    sizes[1 - index] = std::max(total - size, 0);
    ASplitter->setSizes(sizes);
}

// A stored column width, at most the width of the screen the view is on.
int FittingColumnWidth(const QWidget &AView, int AWidth)
{
    const QScreen *screen = AView.screen();
    return screen ? std::min(AWidth, screen->availableGeometry().width()) : AWidth;
}

void AddColumnProperties(std::vector<TXrFormStorage::TStoredProperty> &AList, TXrGridView &AView, QStringView AName,
                         bool AVisibleFirst)
{
    const int column = ColumnByName(AView, AName);
    if (column < 0)
        return;
    const QString name = AName.toString();
    TXrFormStorage::TStoredProperty visible{name + QStringLiteral("_Visible"), true,
                            [&AView, column] { return int(!AView.isColumnHidden(column)); },
                            [&AView, column](int AValue) { AView.setColumnHidden(column, AValue == 0); }};
    TXrFormStorage::TStoredProperty width{name + QStringLiteral("_Width"), false, [&AView, column] { return ColumnWidth(AView, column); },
                          [&AView, column](int AValue) {
                              if (AValue > 0)
                                  AView.setColumnWidth(column, FittingColumnWidth(AView, AValue));
                          }};
    if (AVisibleFirst) {
        AList.push_back(std::move(visible));
        AList.push_back(std::move(width));
    } else {
        AList.push_back(std::move(width));
        AList.push_back(std::move(visible));
    }
}

int CurrentPixelsPerInch()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? qRound(screen->logicalDotsPerInch()) : 96;
}

QString FourIntegers(int A, int B, int C, int D)
{
    return QStringLiteral("%1,%2,%3,%4").arg(A).arg(B).arg(C).arg(D);
}

bool ReadFourIntegers(const QString &AText, int (&AValues)[4])
{
    const QStringList parts = AText.split(u',');
    if (parts.size() != 4)
        return false;
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        AValues[i] = parts[i].trimmed().toInt(&ok);
        if (!ok)
            return false;
    }
    return true;
}

// The stored normal rectangle, when it was saved at this resolution and both its corners
// lie on a screen; the window keeps its own placement otherwise.
void RestoreWindowPlacement(QWidget &AWindow, const TXrIniFile &AIni)
{
    int norm[4];
    if (!ReadFourIntegers(AIni.ReadString(Section, QStringLiteral("NormPos")), norm))
        return;
    if (AIni.ReadInteger(Section, QStringLiteral("PixelsPerInch"), -1) != CurrentPixelsPerInch())
        return;
    const int left = norm[0], top = norm[1], right = norm[2], bottom = norm[3];
    if (left >= right)
        return;
    if (!QGuiApplication::screenAt(QPoint(left, top)) || !QGuiApplication::screenAt(QPoint(right - 1, bottom - 1)))
        return;
    AWindow.setGeometry(left, top, right - left, bottom - top);
}

void SaveWindowPlacement(const QWidget &AWindow, TXrIniFile &AIni)
{
    // The window's state (maximized, minimized) is not kept: no flags, no minimized or
    // maximized positions; the normal rectangle is the one outside those states.
    QRect normal = AWindow.normalGeometry();
    if (!normal.isValid())
        normal = AWindow.geometry();
    AIni.WriteInteger(Section, QStringLiteral("Flags"), 0);
    AIni.WriteInteger(Section, QStringLiteral("PixelsPerInch"), CurrentPixelsPerInch());
    AIni.WriteString(Section, QStringLiteral("MinMaxPos"), FourIntegers(-1, -1, -1, -1));
    AIni.WriteString(Section, QStringLiteral("NormPos"),
                     FourIntegers(normal.left(), normal.top(), normal.left() + normal.width(),
                                  normal.top() + normal.height()));
}

// The application view's filter, through its model: the criteria in their serialised form
// (conditions and switch) and, apart from them, whether the filter is active. A filter
// without conditions counts as not active.
TXrGridModel *FilterModel(const TXrGridView &AView)
{
    return qobject_cast<TXrGridModel *>(AView.model());
}

QByteArray SaveFilterCriteria(const TXrGridView &AView)
{
    const TXrGridModel *model = FilterModel(AView);
    return model ? model->Filter().Serialize() : TXrFilterCriteria().Serialize();
}

// False, and the filter left as it was, for bytes the criteria cannot read.
bool LoadFilterCriteria(TXrGridView &AView, const QByteArray &ABytes)
{
    TXrGridModel *model = FilterModel(AView);
    if (!model)
        return false;
    TXrFilterCriteria criteria = model->Filter();
    if (!criteria.Deserialize(ABytes))
        return false;
    model->SetFilter(criteria);
    return true;
}

bool IsFilterActive(const TXrGridView &AView)
{
    const TXrGridModel *model = FilterModel(AView);
    return model && model->Filter().IsEffective();
}

void SetFilterActive(TXrGridView &AView, bool AActive)
{
    TXrGridModel *model = FilterModel(AView);
    if (!model)
        return;
    TXrFilterCriteria criteria = model->Filter();
    criteria.Active = AActive;
    model->SetFilter(criteria);
}
} // namespace


QString TXrFormStorage::SectionName()
{
    return Section;
}

TXrFormStorage::TXrFormStorage(const QString &AFileName)
{
    FAppIniFileStorage.Load(AFileName);
}

void TXrFormStorage::AddPanelSize(const QString &AKey, QSplitter *ASplitter, QWidget *APanel)
{
    const bool horizontal = ASplitter->orientation() == Qt::Horizontal;
    AddProperty({AKey, false, [APanel, horizontal] { return horizontal ? APanel->width() : APanel->height(); },
                 [this, ASplitter, APanel](int AValue) {
                     if (FWindow)
                         SetPanelSize(*FWindow, ASplitter, APanel, AValue);
                 }});
}

void TXrFormStorage::AddColumns(TXrGridView &AView, std::initializer_list<QStringView> ANames, bool AVisibleFirst)
{
    for (QStringView name : ANames)
        AddColumnProperties(FProperties, AView, name, AVisibleFirst);
}

void TXrFormStorage::SetPlacementHandlers(std::function<void()> ARestorePlacement, std::function<void()> ASavePlacement)
{
    FRestorePlacement = std::move(ARestorePlacement);
    FSavePlacement = std::move(ASavePlacement);
}

void TXrFormStorage::Restore()
{
    FRestored = true;
    const TXrIniFile &ini = FAppIniFileStorage;
    if (ini.ReadInteger(Section, QStringLiteral("FormVersion"), FormVersion) < FormVersion)
        return;
    if (FWindow)
        RestoreWindowPlacement(*FWindow, ini);
    for (const TStoredProperty &property : FProperties) {
        const int current = property.Get();
        property.Set(property.Boolean ? int(ini.ReadBool(Section, property.Key, current != 0))
                                      : ini.ReadInteger(Section, property.Key, current));
    }
    if (FRestorePlacement)
        FRestorePlacement();
}

void TXrFormStorage::Save()
{
    if (FSaved)
        return;
    FSaved = true;
    TXrIniFile &ini = FAppIniFileStorage;
    ini.WriteInteger(Section, QStringLiteral("FormVersion"), FormVersion);
    if (FSavePlacement)
        FSavePlacement();
    if (FRestored) {
        if (FWindow)
            SaveWindowPlacement(*FWindow, ini);
        for (const TStoredProperty &property : FProperties) {
            if (property.Boolean)
                ini.WriteBool(Section, property.Key, property.Get() != 0);
            else
                ini.WriteInteger(Section, property.Key, property.Get());
        }
    }
    // On disk at once, whole or not at all.
    ini.Save();
}

void TXrFormStorage::RestoreColumnOrder(TXrGridView &AView) const
{
    // Every customisable column goes to its stored position (clamped to the view), the
    // others keep their order in the places left. Placing the columns in the order of their
    // targets, each at its place in a list, and then moving the sections front to back gives
    // back exactly the order that was saved; a damaged order still leaves every column
    // present once.
    QHeaderView *header = AView.horizontalHeader();
    const std::vector<TXrGridColumn> &columns = AView.Columns();
    const int count = header->count();
    struct TPlaced {
        int Target;
        bool Stored; // false: no readable stored position, it stays where it is
        int Column;
    };
    std::vector<TPlaced> placed;
    QList<int> order;
    for (int position = 0; position < count; ++position) {
        const int column = header->logicalIndex(position);
        if (column >= 0 && column < int(columns.size()) && columns[std::size_t(column)].Customizable) {
            const int stored = FAppIniFileStorage.ReadInteger(
                Section, columns[std::size_t(column)].Name + QStringLiteral("_Index"), std::numeric_limits<int>::min());
            const bool known = stored != std::numeric_limits<int>::min();
            placed.push_back({known ? std::clamp(stored, 0, count - 1) : position, known, column});
        } else {
            order << column;
        }
    }
    // Of columns bound for one place, the one inserted last gets it: a column with a stored
    // position wins over one that keeps its place, and of two stored ones the later column.
    std::stable_sort(placed.begin(), placed.end(), [](const TPlaced &A, const TPlaced &B) {
        return A.Target != B.Target ? A.Target < B.Target : !A.Stored && B.Stored;
    });
    for (const TPlaced &column : placed)
        order.insert(std::min<qsizetype>(column.Target, order.size()), column.Column);
    for (int position = 0; position < int(order.size()); ++position) {
        const int from = header->visualIndex(order[position]);
        if (from != position)
            header->moveSection(from, position);
    }
}

void TXrFormStorage::SaveColumnOrder(const TXrGridView &AView)
{
    const QHeaderView *header = AView.horizontalHeader();
    const std::vector<TXrGridColumn> &columns = AView.Columns();
    for (int position = 0; position < header->count(); ++position) {
        const int column = header->logicalIndex(position);
        if (column >= 0 && column < int(columns.size()) && columns[std::size_t(column)].Customizable)
            FAppIniFileStorage.WriteInteger(Section, columns[std::size_t(column)].Name + QStringLiteral("_Index"), position);
    }
}

QStringList TXrFormStorage::RecentFiles(int ACapacity) const
{
    // The oldest first, each going on top.
    QStringList recent;
    for (int n = ACapacity - 1; n >= 0; --n)
        AddRecentPath(recent, FAppIniFileStorage.ReadString(Section, QStringLiteral("Recent_%1").arg(n)), ACapacity);
    return recent;
}

void TXrFormStorage::SaveRecentFiles(const QStringList &AFiles)
{
    for (int n = 0; n < int(AFiles.size()); ++n)
        FAppIniFileStorage.WriteString(Section, QStringLiteral("Recent_%1").arg(n), AFiles[n]);
}

void TXrFormStorage::RestoreFilter(TXrGridView &AView) const
{
    const QString filter = FAppIniFileStorage.ReadString(Section, QStringLiteral("Filter"));
    if (!filter.isEmpty()) {
        // Characters outside Latin-1 become "?", which is no Base64 either.
        const auto decoded = QByteArray::fromBase64Encoding(filter.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (decoded)
            LoadFilterCriteria(AView, *decoded);
    }
    SetFilterActive(AView, FAppIniFileStorage.ReadBool(Section, QStringLiteral("Filtered"), false));
}

void TXrFormStorage::SaveFilter(const TXrGridView &AView)
{
    FAppIniFileStorage.WriteString(Section, QStringLiteral("Filter"), QString::fromLatin1(SaveFilterCriteria(AView).toBase64()));
    FAppIniFileStorage.WriteBool(Section, QStringLiteral("Filtered"), IsFilterActive(AView));
}
