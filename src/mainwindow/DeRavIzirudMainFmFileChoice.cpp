// Choosing a file: the path box with its recent files and open dialog, and the list of the
// logs found on this computer.

#include "DeRavIzirudMainFm.h"

#include "ExceptionFm.h"
#include "XrLogDiscovery.h"
#include "XrMyLogsComboBox.h"

#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QTimer>

void TDeRavIzirudMainForm::ConnectFileChoice()
{
    // Leaving the path box after typing in it confirms the value, as Enter does (the edit
    // reports both; not the focus going to its own drop-down). A window that is closing
    // loads nothing more.
    connect(FileNameEdit->lineEdit(), &QLineEdit::textEdited, this, [this] { FFileNameEditModified = true; });
    connect(FileNameEdit->lineEdit(), &QLineEdit::editingFinished, this, Guarded(this, [this] {
                if (FFileNameEditModified)
                    FileNameEditPropertiesValidate();
            }));
    connect(MyLogsComboBox, &QComboBox::currentIndexChanged, this,
            Guarded(this, [this] { MyLogsComboBoxPropertiesChange(); }));
    connect(MyLogsComboBox, &TXrMyLogsComboBox::CloseUp, this, Guarded(this, [this] { MyLogsComboBoxPropertiesChange(); }));
}

void TDeRavIzirudMainForm::ExploreAvialableLogFiles()
{
    FLogDiscovery = new TXrLogDiscovery(this);
    connect(FLogDiscovery, &TXrLogDiscovery::FolderExplored, this,
            Guarded(this, [this](int, const QList<TXrLogEntry> &AEntries) { AddFoundLogs(AEntries); }));
    AddFoundLogs(FLogDiscovery->Start(FLogFolders, GetComputerNetName()));
}

void TDeRavIzirudMainForm::AddFoundLogs(const QList<TXrLogEntry> &AEntries)
{
    // Entries stay grouped by folder in folder order, whenever a folder's listing arrives;
    // inserting them is no choice of the user's.
    const QSignalBlocker blocker(MyLogsComboBox);
    for (const TXrLogEntry &entry : AEntries) {
        int position = 1;
        while (position < MyLogsComboBox->count() && MyLogsComboBox->EntryFolder(position) <= entry.Folder)
            ++position;
        MyLogsComboBox->insertItem(position, entry.Name);
        MyLogsComboBox->setItemData(position, entry.Folder, TXrMyLogsComboBox::FolderRole);
    }
}

void TDeRavIzirudMainForm::MyLogsComboBoxPropertiesChange()
{
    const int index = MyLogsComboBox->currentIndex();
    const int folder = MyLogsComboBox->EntryFolder(index);
    if (index > 0 && folder >= 0) {
        MyLogsComboBox->SetTextAlignment(Qt::AlignLeft);
        FileNameEdit->setEditText(WithTrailingSeparator(FLogFolders[std::size_t(folder)]) + MyLogsComboBox->currentText());
        LoadFile();
    } else {
        MyLogsComboBox->SetTextAlignment(Qt::AlignCenter);
    }
}

void TDeRavIzirudMainForm::FileNameEditPropertiesButtonClick()
{
    QFileDialog openDialog(this);
    openDialog.setObjectName(QStringLiteral("OpenDialog"));
    openDialog.setAcceptMode(QFileDialog::AcceptOpen);
    openDialog.setFileMode(QFileDialog::ExistingFile);
    openDialog.setNameFilter(QStringLiteral("*.log"));
    const QString current = FileNameEdit->currentText();
    if (!current.isEmpty())
        openDialog.selectFile(current);
    if (openDialog.exec() != QDialog::Accepted || openDialog.selectedFiles().isEmpty())
        return;
    FileNameEdit->setEditText(openDialog.selectedFiles().constFirst());
    LoadFile();
}

void TDeRavIzirudMainForm::FileNameEditPropertiesValidate()
{
    // Enter can reach here twice (the key and the box's own matching of the text to a
    // recent entry); one confirmation of a value loads it once.
    const QString text = FileNameEdit->currentText();
    if (FValidating && text == FValidatedText)
        return;
    FValidating = true;
    FValidatedText = text;
    QTimer::singleShot(0, this, [this] { FValidating = false; });
    FFileNameEditModified = false;
    LoadFile();
}

QStringList TDeRavIzirudMainForm::RecentFiles() const
{
    QStringList recent;
    for (int n = 0; n < FileNameEdit->count(); ++n)
        recent << FileNameEdit->itemText(n);
    return recent;
}

void TDeRavIzirudMainForm::RestoreRecentFiles(const QStringList &AFiles)
{
    {
        const QSignalBlocker blocker(FileNameEdit);
        FileNameEdit->clear();
        FileNameEdit->addItems(AFiles);
        FileNameEdit->setEditText(AFiles.value(0));
    }
    // No recent files: this computer's main runtime log, the last folder that has one.
    if (FileNameEdit->currentText().isEmpty())
        FileNameEdit->setEditText(DefaultMainLogFile(FLogFolders, GetComputerNetName()));
}
