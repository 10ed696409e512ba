#pragma once

#include "XrLogFolders.h"

#include <QComboBox>
#include <QStyledItemDelegate>

// The "Мои логи:" list: entry 0 "--- Особый ---", then the logs found on this computer,
// each a bare file name with the index of its folder under FolderRole. Its text is drawn
// with the alignment the window sets (centred while entry 0 is chosen), and CloseUp tells
// that the drop-down closed, whether or not the choice changed.
class TXrMyLogsComboBox final : public QComboBox
{
    Q_OBJECT
public:
    static constexpr int FolderRole = Qt::UserRole;

    explicit TXrMyLogsComboBox(QWidget *AParent = nullptr);
    Qt::Alignment TextAlignment() const { return FTextAlignment; }
    void SetTextAlignment(Qt::Alignment AAlignment);
    // Folder index of an entry; -1 for entry 0 or outside the list.
    int EntryFolder(int AIndex) const;
    void hidePopup() override;

signals:
    void CloseUp();

protected:
    void paintEvent(QPaintEvent *AEvent) override;

private:
    Qt::Alignment FTextAlignment = Qt::AlignCenter;
};

// How one entry of the list is drawn.
struct TXrLogEntryLook {
    enum TColour { lcHighlight, lcWindowText, lcSilver };
    bool Bold = false;
    TColour Colour = lcSilver;
    QString Text; // the name, for a found log followed by " - " and where it was found
    bool operator==(const TXrLogEntryLook &) const = default;
};

// Draws the entries of the list so that the kinds of log stand apart: this computer's main
// runtime logs in bold, current logs of the known processes and main logs in window-text
// colour, other current logs in silver, rotated logs in the highlight colour unless the entry
// is under the keyboard or mouse, every found entry with the short name of its folder.
class TXrMyLogsComboBoxDelegate final : public QStyledItemDelegate
{
    Q_OBJECT
public:
    // AFolders: the window's log folders, which outlive the delegate.
    TXrMyLogsComboBoxDelegate(const TXrLogFolders &AFolders, QObject *AParent = nullptr);

    TXrLogEntryLook Look(const QModelIndex &AIndex, bool AFocused) const;
    static QColor Colour(TXrLogEntryLook::TColour AColour, const QPalette &APalette);
    // Focused: selected, with keyboard focus or under the mouse.
    static bool IsFocused(const QStyleOptionViewItem &AOption);

    void paint(QPainter *APainter, const QStyleOptionViewItem &AOption, const QModelIndex &AIndex) const override;
    QSize sizeHint(const QStyleOptionViewItem &AOption, const QModelIndex &AIndex) const override;

private:
    const TXrLogFolders &FLogFolders;
};
