// The window's font and the widths made for it: dates and times fit their columns whatever
// face the system gives.

#include "XrWindowFont.h"

#include <QApplication>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QStyle>
#include <QtTest>

using namespace Qt::StringLiterals;

class TestWindowFont : public QObject
{
    Q_OBJECT

private slots:
    void tahomaIsLoaded();
    void designWidthsFitText_data();
    void designWidthsFitText();
};

void TestWindowFont::tahomaIsLoaded()
{
    bool available = QFontDatabase::hasFamily(u"Tahoma"_s);
    for (const QString &file : TahomaFontFiles())
        available = available || QFileInfo::exists(file);
    if (!available)
        QSKIP("neither Tahoma nor the Wine fonts are installed");
    const QFont font = WindowFont();
    QCOMPARE(QFontInfo(font).family(), u"Tahoma"_s);
    QCOMPARE(font.pointSize(), 8);
    QCOMPARE(DesignWidthScale(font), 1.0);
}

// A cell's text runs between margins of the style's focus frame, as the grid draws it.
void TestWindowFont::designWidthsFitText_data()
{
    QTest::addColumn<QString>("family");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("designWidth");

    const struct {
        const char *Name;
        QString Text;
        int Width;
    } cells[] = {
        {"date", u"28.12.2012"_s, 62},                 // application log: "Дата"
        {"replication date", u"28.12.2012"_s, 79},     // "Текущая дата"
        {"replication time", u"08:00:00"_s, 84},       // "Текущее время"
        {"replication duration", u"123,456"_s, 48},    // "Время", seconds
    };
    // The face the window asks for, and the faces that stand in for it where it is missing.
    for (const QString &family : {u"Tahoma"_s, u"DejaVu Sans"_s, u"Liberation Sans"_s})
        for (const auto &cell : cells)
            QTest::addRow("%s, %s", qPrintable(family), cell.Name) << family << cell.Text << cell.Width;
}

void TestWindowFont::designWidthsFitText()
{
    QFETCH(QString, family);
    QFETCH(QString, text);
    QFETCH(int, designWidth);
    if (family == u"Tahoma")
        WindowFont(); // loads the Wine face where the system has none
    if (!QFontDatabase::hasFamily(family))
        QSKIP("the face is not installed");
    QFont font(family);
    font.setPointSize(8);
    const int margin = QApplication::style()->pixelMetric(QStyle::PM_FocusFrameHMargin) + 1;
    const int needed = QFontMetrics(font).horizontalAdvance(text) + 2 * margin;
    QVERIFY2(needed <= DesignWidth(designWidth, font),
             qPrintable(u"%1 px needed, %2 px given (design %3)"_s.arg(needed).arg(DesignWidth(designWidth, font)).arg(designWidth)));
}

QTEST_MAIN(TestWindowFont)
#include "tst_windowfont.moc"
