#pragma once

#include <QDialog>

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;

// Asks for a date and time as the logs write them (DD.MM.YYYY HH:MM:SS.ZZZ; the time or its
// seconds may be left out) and hands the moment to AGo, which focuses the record and returns
// false when there is none; the dialog then says so and stays open.
class TXrGoToTimeDialog final : public QDialog
{
    Q_OBJECT
public:
    using TGo = std::function<bool(qint64 AMoment)>;
    TXrGoToTimeDialog(TGo AGo, QWidget *AParent = nullptr);

    QLineEdit *MomentEdit = nullptr;
    QLabel *MessageLabel = nullptr;
    QPushButton *GoButton = nullptr;

    void accept() override;

private:
    TGo FGo;
};
