/*
 * Checks that three pictures can be reached under their resource paths and decode to the expected
 * size and alpha channel. One table feeds one test body, which runs once per row; rows with alpha
 * must also be fully transparent in two opposite corners.
 */
#include <QFile>
#include <QImage>
#include <QTest>

class TestResources : public QObject {
    Q_OBJECT

private slots:
    void picturesAreLinkedIn_data();
    void picturesAreLinkedIn();
};

void TestResources::picturesAreLinkedIn_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("alpha");
    QTest::newRow("logo") << QStringLiteral(":/images/logo.png") << QSize(1980, 611) << true;
    QTest::newRow("banner") << QStringLiteral(":/images/banner.png") << QSize(1536, 1024) << false;
    QTest::newRow("icon") << QStringLiteral(":/images/nalu.png") << QSize(256, 256) << true;
}

void TestResources::picturesAreLinkedIn()
{
    QFETCH(QString, path);
    QFETCH(QSize, size);
    QFETCH(bool, alpha);
    QVERIFY2(QFile::exists(path), qPrintable(path));
    const QImage img(path);
    QVERIFY(!img.isNull());
    QCOMPARE(img.size(), size);
    QCOMPARE(img.hasAlphaChannel(), alpha);
    if (alpha) {
        // The logo and the icon sit on a transparent ground: the corners show
        // whatever is behind them.
        QCOMPARE(qAlpha(img.pixel(0, 0)), 0);
        // Pixel coordinates start at zero, so the last pixel of the 1980 by 611 logo is (1979,
        // 610).
        QCOMPARE(qAlpha(img.pixel(img.width() - 1, img.height() - 1)), 0);
    }
}

QTEST_GUILESS_MAIN(TestResources)
#include "tst_resources.moc"
