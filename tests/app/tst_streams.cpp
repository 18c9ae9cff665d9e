// placeholder until its tests are written
#include <QTest>
class tst_streams : public QObject { Q_OBJECT };
QTEST_MAIN(tst_streams)
#include "tst_streams.moc"
