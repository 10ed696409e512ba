// Choosing a file from the path box, and the menu actions whose work is still to come.

#include "DeRavIzirudMainFm.h"

#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>

void TDeRavIzirudMainForm::FileNameEditPropertiesButtonClick()
{
    const QString current = FileNameEdit->currentText();
    const QString path = QFileDialog::getOpenFileName(this, QString(), QFileInfo(current).path(),
                                                      QStringLiteral("*.log (*.log)"));
    if (path.isEmpty())
        return;
    FileNameEdit->setEditText(path);
    LoadFile();
}

void TDeRavIzirudMainForm::FileNameEditPropertiesValidate()
{
    LoadFile();
}

void TDeRavIzirudMainForm::MyLogsComboBoxPropertiesChange()
{
    // Not yet: the list holds only its first entry until logs on this computer are listed.
}

void TDeRavIzirudMainForm::DeleteCurrentFileActionExecute()
{
    // Not yet: deleting the current log file.
}

void TDeRavIzirudMainForm::RestoreActionExecute()
{
    // Not yet: showing the window again from the notification area.
}
