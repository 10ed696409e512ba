// The detail panes of the focused application log record: the call stack list with the
// parameter values of its frames, the additional information, the raw line; the stack
// list's keyboard commands and the hand-over of a frame to the development environment.

#include "DeRavIzirudMainFm.h"

#include "ExceptionFm.h"
#include "XrAppLogColumns.h"
#include "XrDetailPanes.h"
#include "XrDevEnvLink.h"
#include "XrGridView.h"
#include "XrReplLogParser.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QStyle>
#include <QTextBlock>

#include <functional>

namespace {
// Hands the events of one object to a function, which returns whether it used them up; an
// error of the function goes to the error report (AReporter names the sender).
class TXrEventHook final : public QObject
{
public:
    TXrEventHook(QObject *AWatched, QObject *AReporter, std::function<bool(QEvent *)> AHandler)
        : QObject(AWatched), FReporter(AReporter), FHandler(std::move(AHandler))
    {
        AWatched->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *, QEvent *AEvent) override
    {
        bool used = false;
        RunGuarded(FReporter, [&] { used = FHandler(AEvent); });
        return used;
    }

private:
    QObject *FReporter;
    std::function<bool(QEvent *)> FHandler;
};

// The lines of a memo, as they are shown.
QStringList MemoLines(const QPlainTextEdit &AMemo)
{
    const QTextDocument *document = AMemo.document();
    if (document->isEmpty())
        return {};
    QStringList lines;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
        lines << block.text();
    return lines;
}

QString Value(const QModelIndex &ARecord, int AColumn)
{
    // The whole value (a cell shows a shortened one); no value gives the empty string.
    return ARecord.siblingAtColumn(AColumn).data(Qt::EditRole).toString();
}
} // namespace

TDeRavIzirudMainForm::TStackAdditionalInfo *
TDeRavIzirudMainForm::TStackAdditionalInfo::Create(TOwner &AOwner, const QString &AParams, const QString &ARoutineName)
{
    auto info = std::make_unique<TStackAdditionalInfo>();
    info->FParams = AParams;
    info->FRoutineName = ARoutineName;
    return AOwner.emplace_back(std::move(info)).get();
}

void TDeRavIzirudMainForm::SetUpDetailPanes()
{
    StackListBox->setItemDelegate(new TXrStackItemDelegate(StackListBox));
    new TXrOriginalRecordHighlighter(OriginalRecordMemo->document());
    // The raw line can be edited while it is shown; nothing is saved.
    OriginalRecordMemo->setReadOnly(false);

    connect(LogTableView, &TXrGridView::FocusedRecordChanged, this,
            Guarded(this, [this](const QModelIndex &APrevious, const QModelIndex &AFocused) {
                LogTableViewFocusedRecordChanged(LogTableView, APrevious, AFocused);
            }));
    connect(ReplLogTableView, &TXrGridView::FocusedRecordChanged, this,
            Guarded(this, [this](const QModelIndex &APrevious, const QModelIndex &AFocused) {
                ReplLogTableViewFocusedRecordChanged(ReplLogTableView, APrevious, AFocused);
            }));
    connect(OriginalRecordMemo, &QPlainTextEdit::textChanged, this, [this] {
        if (!FSettingOriginalRecord)
            FOriginalRecordText = OriginalRecordMemo->toPlainText();
    });
    new TXrEventHook(StackListBox, this, [this](QEvent *AEvent) {
        return AEvent->type() == QEvent::KeyPress && StackListBoxKeyDown(static_cast<const QKeyEvent &>(*AEvent));
    });
    new TXrEventHook(StackListBox->viewport(), this, [this](QEvent *AEvent) {
        if (AEvent->type() == QEvent::MouseButtonDblClick
            && static_cast<const QMouseEvent *>(AEvent)->button() == Qt::LeftButton)
            StackListBoxDblClick();
        return false;
    });
    new TXrEventHook(AdditionalInfoMemo, this, [this](QEvent *AEvent) {
        if (AEvent->type() == QEvent::FocusIn)
            AdditionalInfoMemoEnter();
        return false;
    });
}

void TDeRavIzirudMainForm::LogTableViewFocusedRecordChanged(TXrGridView *, const QModelIndex &,
                                                            const QModelIndex &AFocusedRecord)
{
    // The focus moving to no row leaves the panes, unless no row is left to show.
    if (!AFocusedRecord.isValid()) {
        if (LogTableView->model() && LogTableView->model()->rowCount() == 0)
            ClearDetailPanes();
        return;
    }
    const QString original = Value(AFocusedRecord, OriginalRecordColumn);
    // Another cell of the same record, or a record with the same line: the panes, the stack
    // list's selection included, stay as they are.
    if (original == FOriginalRecordText)
        return;
    SetOriginalRecordText(original);
    UpdateOriginalRecodStatus();

    FillStack(Value(AFocusedRecord, StackColumn));

    AdditionalInfoMemo->setPlainText(AdditionalInfoText(Value(AFocusedRecord, AdditionalInfoColumn)));
    const int lineCount = int(MemoLines(*AdditionalInfoMemo).size());
    const int scrollBarHeight = AdditionalInfoMemo->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr,
                                                                          AdditionalInfoMemo->horizontalScrollBar());
    AdditionalInfoPanel->setFixedHeight(AdditionalInfoPanelHeight(lineCount, scrollBarHeight));
    AdditionalInfoPanel->setVisible(lineCount > 0);

    ExpandStackByAdditionalInfo();
}

void TDeRavIzirudMainForm::ReplLogTableViewFocusedRecordChanged(TXrGridView *, const QModelIndex &,
                                                                const QModelIndex &AFocusedRecord)
{
    // The replication view shares the raw-line pane; the focus moving to no row leaves it,
    // unless no row is left to show.
    if (!AFocusedRecord.isValid()) {
        if (ReplLogTableView->model() && ReplLogTableView->model()->rowCount() == 0)
            ClearDetailPanes();
        return;
    }
    const QString original = Value(AFocusedRecord, rpOriginalRecord);
    if (original == FOriginalRecordText)
        return;
    SetOriginalRecordText(original);
    UpdateOriginalRecodStatus();
}

void TDeRavIzirudMainForm::SetOriginalRecordText(const QString &AText)
{
    FSettingOriginalRecord = true;
    OriginalRecordMemo->setPlainText(AText);
    FSettingOriginalRecord = false;
    FOriginalRecordText = AText;
}

void TDeRavIzirudMainForm::ClearDetailPanes()
{
    SetOriginalRecordText(QString());
    UpdateOriginalRecodStatus();
    FillStack(QString());
    AdditionalInfoMemo->clear();
    AdditionalInfoPanel->hide();
}

void TDeRavIzirudMainForm::UpdateOriginalRecodStatus()
{
    const bool empty = OriginalRecordMemo->document()->isEmpty();
    OriginalRecordNoDataStaticText->setVisible(empty);
    OriginalRecordMemo->setEnabled(!empty);
}

void TDeRavIzirudMainForm::FillStack(const QString &RawStack)
{
    const QStringList lines = SplitStack(RawStack);
    StackListBox->clear();
    FStackAdditionalInfos.clear();
    StackListBox->addItems(lines);
    StackNoDataStaticText->setVisible(lines.isEmpty());
    StackListBox->setEnabled(!lines.isEmpty());
}

void TDeRavIzirudMainForm::ExpandStackByAdditionalInfo()
{
    const QStringList lines = MemoLines(*AdditionalInfoMemo);
    for (const QString &line : lines) {
        const qsizetype bracket = line.indexOf(u'(');
        if (bracket < 0)
            continue;
        const QString routineName = line.left(bracket);
        if (routineName.isEmpty())
            continue;
        const QString params = line.mid(bracket);
        // A routine named in several lines keeps the values of the last one; a name found in
        // several frames marks all of them.
        for (int i = 0; i < StackListBox->count(); ++i) {
            QListWidgetItem *item = StackListBox->item(i);
            if (!item->text().contains(routineName))
                continue;
            TStackAdditionalInfo *info = TStackAdditionalInfo::Create(FStackAdditionalInfos, params, routineName);
            item->setData(StackAdditionalInfoRole, QVariant::fromValue(static_cast<void *>(info)));
        }
    }
    StackListBox->viewport()->update();
}

void TDeRavIzirudMainForm::AdditionalInfoMemoEnter()
{
    AdditionalInfoMemo->selectAll();
}

bool TDeRavIzirudMainForm::StackListBoxKeyDown(const QKeyEvent &AKey)
{
    // Other modifiers held with Ctrl do not matter.
    if (!(AKey.modifiers() & Qt::ControlModifier))
        return false;
    switch (AKey.key()) {
    case Qt::Key_C: {
        const int focused = StackListBox->currentRow();
        if (focused >= 0) {
            QStringList selected;
            for (int i = 0; i < StackListBox->count(); ++i)
                if (StackListBox->item(i)->isSelected())
                    selected << StackListBox->item(i)->text();
            QGuiApplication::clipboard()->setText(StackClipboardText(selected, StackListBox->item(focused)->text()));
        }
        // The list's own copy would put the focused line back on the clipboard.
        return true;
    }
    case Qt::Key_V:
        FillStack(QGuiApplication::clipboard()->text());
        return false;
    case Qt::Key_A:
        if (StackListBox->count() > 0) {
            // One selection change, the focused line staying where it is.
            StackListBox->setUpdatesEnabled(false);
            StackListBox->selectionModel()->select(
                QItemSelection(StackListBox->model()->index(0, 0), StackListBox->model()->index(StackListBox->count() - 1, 0)),
                QItemSelectionModel::Select);
            StackListBox->setUpdatesEnabled(true);
        }
        return false;
    default:
        return false;
    }
}

void TDeRavIzirudMainForm::StackListBoxDblClick()
{
    const int focused = StackListBox->currentRow();
    if (focused < 0)
        return;
    // The line's own text, without the parameter values drawn after it.
    SendCommand(StackListBox->item(focused)->text());
}

void TDeRavIzirudMainForm::SendCommand(const QString &ACommand)
{
    CreateDevEnvLink(TXrDevEnvLinkSettings::Current())->Send(ACommand);
}
