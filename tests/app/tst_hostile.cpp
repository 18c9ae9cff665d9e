// placeholder until its tests are written
#include <QTest>
class tst_hostile : public QObject { Q_OBJECT };
QTEST_MAIN(tst_hostile)
#include "tst_hostile.moc"
