/*
 * Builds the find bar and turns its widgets into the PatternChanged, NextRequested,
 * PreviousRequested and Closed signals. Typing restarts a single-shot timer, so a pattern is
 * reported only after TypingPauseMs of quiet, while the check boxes and the scope report at once
 * and stop the timer. An event filter on the edit turns Enter into a step, first reporting a
 * waiting pattern through TakePendingPattern so the step uses the text just typed. The Show
 * methods share one label for the count, the progress and an error, and each sets its style
 * afresh.
 */
#include "XrFindBar.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

TXrFindBar::TXrFindBar(QWidget *AParent) : QWidget(AParent)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 2, 0, 2);
    auto *label = new QLabel(QStringLiteral("Найти:"), this);
    FindEdit = new QLineEdit(this);
    FindEdit->setMinimumWidth(160);
    FindEdit->setClearButtonEnabled(true);
    label->setBuddy(FindEdit);
    CaseCheckBox = new QCheckBox(QStringLiteral("Учитывать регистр"), this);
    RegexCheckBox = new QCheckBox(QStringLiteral("Регулярное выражение"), this);
    ScopeComboBox = new QComboBox(this);
    ScopeComboBox->addItem(QStringLiteral("Во всех столбцах"));
    // The second scope choice, index 1, is what InFocusedColumn tests; its text comes from
    // SetFocusedColumnCaption.
    ScopeComboBox->addItem(QString());
    // The item text is still empty, so the guard in SetFocusedColumnCaption lets this call set the
    // default caption.
    SetFocusedColumnCaption(QString());
    NextButton = new QPushButton(QStringLiteral("Далее"), this);
    PreviousButton = new QPushButton(QStringLiteral("Назад"), this);
    NextButton->setToolTip(QStringLiteral("Enter, F3"));
    PreviousButton->setToolTip(QStringLiteral("Shift+Enter, Shift+F3"));
    for (QPushButton *button : {NextButton, PreviousButton}) {
        // Clicking the buttons leaves the focus in the edit, and with autoDefault off neither
        // becomes a button that Enter would press.
        button->setAutoDefault(false);
        button->setFocusPolicy(Qt::TabFocus);
    }
    CountLabel = new QLabel(this);
    CountLabel->setMinimumWidth(120);
    // Plain text, so an error message is shown as it is.
    CountLabel->setTextFormat(Qt::PlainText);
    CloseButton = new QToolButton(this);
    CloseButton->setText(QStringLiteral("✕"));
    CloseButton->setAutoRaise(true);
    CloseButton->setToolTip(QStringLiteral("Закрыть (Esc)"));
    layout->addWidget(label);
    layout->addWidget(FindEdit, 1);
    layout->addWidget(CaseCheckBox);
    layout->addWidget(RegexCheckBox);
    layout->addWidget(ScopeComboBox);
    layout->addWidget(PreviousButton);
    layout->addWidget(NextButton);
    layout->addWidget(CountLabel, 1);
    layout->addWidget(CloseButton);

    FTypingTimer.setSingleShot(true);
    FTypingTimer.setInterval(TypingPauseMs);
    connect(&FTypingTimer, &QTimer::timeout, this, &TXrFindBar::PatternChanged);
    // Every keystroke restarts the pause, so only the text after the last one is reported.
    connect(FindEdit, &QLineEdit::textEdited, this, [this] { FTypingTimer.start(); });
    // A text set from outside (the clear button included) counts at once.
    connect(FindEdit, &QLineEdit::textChanged, this, [this] {
        // Only an idle timer is started, so this signal never resets a running pause; text set by
        // code, which emits no textEdited, is still reported after the pause.
        if (!FTypingTimer.isActive())
            FTypingTimer.start();
    });
    // Stops the timer so that text waiting for the pause is not reported a second time.
    const auto now = [this] {
        FTypingTimer.stop();
        emit PatternChanged();
    };
    connect(CaseCheckBox, &QCheckBox::toggled, this, now);
    connect(RegexCheckBox, &QCheckBox::toggled, this, now);
    connect(ScopeComboBox, &QComboBox::currentIndexChanged, this, now);
    connect(NextButton, &QPushButton::clicked, this, &TXrFindBar::NextRequested);
    connect(PreviousButton, &QPushButton::clicked, this, &TXrFindBar::PreviousRequested);
    connect(CloseButton, &QToolButton::clicked, this, &TXrFindBar::Close);
    // Catches Enter in the edit before QLineEdit handles it.
    FindEdit->installEventFilter(this);
}

TXrFindOptions TXrFindBar::Options() const
{
    return {FindEdit->text(), CaseCheckBox->isChecked(), RegexCheckBox->isChecked()};
}

bool TXrFindBar::InFocusedColumn() const
{
    return ScopeComboBox->currentIndex() == 1;
}

void TXrFindBar::SetInFocusedColumn(bool AValue)
{
    ScopeComboBox->setCurrentIndex(AValue ? 1 : 0);
}

void TXrFindBar::SetCaseSensitive(bool AValue)
{
    CaseCheckBox->setChecked(AValue);
}

void TXrFindBar::SetRegularExpression(bool AValue)
{
    RegexCheckBox->setChecked(AValue);
}

void TXrFindBar::SetFocusedColumnCaption(const QString &ACaption)
{
    // Skips only when the caption is unchanged and the item already has text.
    if (ACaption == FFocusedCaption && !ScopeComboBox->itemText(1).isEmpty())
        return;
    FFocusedCaption = ACaption;
    ScopeComboBox->setItemText(1, ACaption.isEmpty() ? QStringLiteral("В текущем столбце")
                                                     : QStringLiteral("В столбце «%1»").arg(ACaption));
}

void TXrFindBar::Open()
{
    show();
    FindEdit->setFocus(Qt::ShortcutFocusReason);
    FindEdit->selectAll();
}

void TXrFindBar::TakePendingPattern()
{
    // With no pattern waiting, nothing is emitted.
    if (FTypingTimer.isActive()) {
        FTypingTimer.stop();
        emit PatternChanged();
    }
}

void TXrFindBar::ShowCount(qsizetype AHits, qsizetype ADisplayed, bool AFiltered)
{
    CountLabel->setStyleSheet(QString());
    // When filtered, the count is shown out of the displayed records.
    CountLabel->setText(AFiltered ? QStringLiteral("Совпадений: %1 из %2 записей").arg(AHits).arg(ADisplayed)
                                  : QStringLiteral("Совпадений: %1").arg(AHits));
}

void TXrFindBar::ShowProgress(double AProgress)
{
    CountLabel->setStyleSheet(QString());
    // The percentage is truncated: 0.999 shows 99%.
    CountLabel->setText(QStringLiteral("Поиск… %1%").arg(int(AProgress * 100)));
}

void TXrFindBar::ShowError(const QString &AError)
{
    CountLabel->setStyleSheet(QStringLiteral("color: #c00000"));
    CountLabel->setText(AError);
}

void TXrFindBar::ShowNothing()
{
    CountLabel->setStyleSheet(QString());
    CountLabel->clear();
}

void TXrFindBar::Close()
{
    // Stopping the timer keeps a pattern typed just before closing from being reported after the
    // bar is hidden.
    FTypingTimer.stop();
    hide();
    emit Closed();
}

bool TXrFindBar::eventFilter(QObject *AWatched, QEvent *AEvent)
{
    if (AWatched == FindEdit && AEvent->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(AEvent);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            TakePendingPattern();
            // Shift steps back, any other Enter forward; returning true keeps the key from the
            // edit.
            if (key->modifiers() & Qt::ShiftModifier)
                emit PreviousRequested();
            else
                emit NextRequested();
            return true;
        }
    }
    return QWidget::eventFilter(AWatched, AEvent);
}

void TXrFindBar::keyPressEvent(QKeyEvent *AEvent)
{
    // Only a bare Esc closes; one with modifiers goes on to QWidget.
    if (AEvent->key() == Qt::Key_Escape && AEvent->modifiers() == Qt::NoModifier) {
        Close();
        return;
    }
    QWidget::keyPressEvent(AEvent);
}
