#pragma once

#include "XrFindPattern.h"

#include <QTimer>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

// The find bar: the text to find, whether letter case counts, whether the text is a regular
// expression, where to look (every column or the focused one), stepping to the next and the
// previous hit, and the count of hits. Typing reports the new pattern after a short pause;
// Enter steps forward, Shift+Enter back, Esc closes the bar.
class TXrFindBar final : public QWidget
{
    Q_OBJECT
public:
    explicit TXrFindBar(QWidget *AParent = nullptr);

    TXrFindOptions Options() const;
    // The bar looks in the focused column only.
    bool InFocusedColumn() const;
    void SetInFocusedColumn(bool AValue);
    void SetCaseSensitive(bool AValue);
    void SetRegularExpression(bool AValue);
    // The caption of the focused column, named by the scope's second choice.
    void SetFocusedColumnCaption(const QString &ACaption);

    // Shows the bar with its text selected and focused.
    void Open();
    // Reports a pattern still waiting for the typing pause at once.
    void TakePendingPattern();

    // What the count shows.
    void ShowCount(qsizetype AHits, qsizetype ADisplayed, bool AFiltered);
    void ShowProgress(double AProgress);
    // An invalid pattern: its error beside the box; an empty text clears it.
    void ShowError(const QString &AError);
    void ShowNothing();

    // Milliseconds of quiet after the last keystroke before the pattern is reported.
    static constexpr int TypingPauseMs = 250;

    QLineEdit *FindEdit = nullptr;
    QCheckBox *CaseCheckBox = nullptr;
    QCheckBox *RegexCheckBox = nullptr;
    QComboBox *ScopeComboBox = nullptr;
    QPushButton *NextButton = nullptr;
    QPushButton *PreviousButton = nullptr;
    QLabel *CountLabel = nullptr;
    QToolButton *CloseButton = nullptr;

signals:
    // The text, its options or the scope changed (typing: after the pause).
    void PatternChanged();
    void NextRequested();
    void PreviousRequested();
    void Closed();

protected:
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override;
    void keyPressEvent(QKeyEvent *AEvent) override;

private:
    void Close();
    QTimer FTypingTimer;
    QString FFocusedCaption;
};
