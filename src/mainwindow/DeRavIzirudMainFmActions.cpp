// The menu actions whose work is still to come.

#include "DeRavIzirudMainFm.h"


void TDeRavIzirudMainForm::DeleteCurrentFileActionExecute()
{
    // Not yet: deleting the current log file.
}

void TDeRavIzirudMainForm::RestoreActionExecute()
{
    // Not yet: showing the window again from the notification area.
}
