/*
 * Asks for a moment, parses it with ParseUserMoment and hands it to the FGo callback. The dialog
 * closes only when parsing succeeds and the callback, if any, returns true; otherwise it stays
 * open with a message.
 */
#include "XrGoToTimeDialog.h"

#include "XrFindTime.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TXrGoToTimeDialog::TXrGoToTimeDialog(TGo AGo, QWidget *AParent) : QDialog(AParent), FGo(std::move(AGo))
{
    setWindowTitle(QStringLiteral("Перейти ко времени"));
    auto *layout = new QVBoxLayout(this);
    auto *label = new QLabel(QStringLiteral("Дата и время:"), this);
    MomentEdit = new QLineEdit(this);
    MomentEdit->setPlaceholderText(QStringLiteral("ДД.ММ.ГГГГ ЧЧ:ММ:СС.ммм"));
    MomentEdit->setMinimumWidth(240);
    label->setBuddy(MomentEdit);
    MessageLabel = new QLabel(this);
    MessageLabel->setStyleSheet(QStringLiteral("color: #c00000"));
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    GoButton = buttons->button(QDialogButtonBox::Ok);
    GoButton->setText(QStringLiteral("Перейти"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Отмена"));
    layout->addWidget(label);
    layout->addWidget(MomentEdit);
    layout->addWidget(MessageLabel);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &TXrGoToTimeDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &TXrGoToTimeDialog::reject);
    // Any edit by the user clears the message.
    connect(MomentEdit, &QLineEdit::textEdited, MessageLabel, &QLabel::clear);
}

void TXrGoToTimeDialog::accept()
{
    const std::optional<qint64> moment = ParseUserMoment(MomentEdit->text());
    if (!moment) {
        MessageLabel->setText(QStringLiteral("Введите дату и время в виде ДД.ММ.ГГГГ ЧЧ:ММ:СС"));
        return;
    }
    // With no callback, any moment that parses closes the dialog.
    if (FGo && !FGo(*moment)) {
        MessageLabel->setText(QStringLiteral("Записей с этого времени нет"));
        return;
    }
    QDialog::accept();
}
