#include <QtTest>
class BackupTest : public QObject {
    Q_OBJECT
};
QTEST_MAIN(BackupTest)
#include "tst_backup.moc"
