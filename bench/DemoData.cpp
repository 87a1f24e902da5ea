/*
 * Fills a database with invented contracts, payments and master data for benchmarks and
 * screenshots. Each batch draws from its own seeded QRandomGenerator, so the same seed and
 * arguments give the same sequence of draws. addPayments reads what is in htxx at that moment and
 * therefore has to run after addContracts. addDemoData inserts categories, counterparties and a
 * user, then lets addContracts add the contracts.
 */
#include "bench/DemoData.h"

#include <QDate>
#include <QLocale>
#include <QRandomGenerator>
#include <QStringList>

#include "data/Connection.h"
#include "data/Payments.h"

namespace hetong::bench {

namespace {
// contractSearch100k looks for 钢材 and aborts when it finds nothing, so that entry has to stay;
// about one contract in eight gets it.
const QStringList kGoods = {QStringLiteral("钢材"),     QStringLiteral("办公家具"),
                            QStringLiteral("电脑设备"), QStringLiteral("水泥"),
                            QStringLiteral("软件服务"), QStringLiteral("物流运输"),
                            QStringLiteral("厂房租赁"), QStringLiteral("广告设计")};
const QStringList kParties = {
    QStringLiteral("澄屿贸易有限公司"), QStringLiteral("东方建材厂"),
    QStringLiteral("华北物流集团"),     QStringLiteral("青松科技有限公司"),
    QStringLiteral("南湖家具城"),       QStringLiteral("远帆广告公司")};
}  // namespace

// The order of the draws is part of the result: date and goods come first, then the braced list is
// evaluated from left to right, so adding or moving one draw changes the later values for the same
// seed. Numbers start at HT000001 (i = 0) on each call, so a second call on the same database
// repeats them.
void addContracts(data::Connection& c, int count, int categories, int users, quint32 seed) {
    QRandomGenerator random(seed);
    const QLocale locale;
    const QString format = locale.dateFormat(QLocale::ShortFormat);
    // Contracts are signed 0 to 1999 days after this day and end a year later. reminders100k sets
    // its day inside that span, so moving the start can leave it with nothing due.
    const QDate start(2020, 1, 1);
    data::Transaction t(c);
    const auto insert = c.prepare(QStringLiteral(
        "insert into htxx(FID, hetongID, biaoti, qddate, jsdate, date, userid, jine, "
        "leixin, jiafang, yifang, weizhi, beizhu) "
        "values(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    for (int i = 0; i < count; ++i) {
        const QDate signedOn = start.addDays(random.bounded(2000));
        const QString goods = kGoods.at(random.bounded(int(kGoods.size())));
        const QVariantList values = {
            1 + random.bounded(categories),
            QStringLiteral("HT%1").arg(i + 1, 6, 10, QLatin1Char('0')),
            goods + QStringLiteral("采购合同"),
            locale.toString(signedOn, format),
            locale.toString(signedOn.addYears(1), format),
            locale.toString(signedOn, format),
            1 + random.bounded(users),
            double(random.bounded(100000000)) / 100.0,
            random.bounded(2),
            kParties.at(random.bounded(int(kParties.size()))),
            kParties.at(random.bounded(int(kParties.size()))),
            QStringLiteral("档案柜%1号").arg(1 + random.bounded(20)),
            QStringLiteral("第%1批%2").arg(1 + random.bounded(9)).arg(goods),
        };
        insert->reset();
        insert->bind(values);
        insert->run();
    }
    t.commit();
}

void addPayments(data::Connection& c, const QDate& today, quint32 seed) {
    QRandomGenerator random(seed);
    QList<std::pair<qint64, qint64>> contracts;  // Id, amount in fen
    {
        // The block finishes this reading statement before the transaction below starts to write;
        // the contracts wait in memory.
        const auto st = c.prepare(QStringLiteral("select Id, jine from htxx order by Id"));
        while (st->step()) {
            contracts.append({st->int64(0), data::payments::toFen(st->real(1))});
        }
    }
    data::Transaction t(c);
    data::payments::ensureTables(c.engine());
    const auto plan =
        c.prepare(QStringLiteral("insert into htjihua(htxxID, riqi, jine) values(?, ?, ?)"));
    const auto record = c.prepare(QStringLiteral(
        "insert into htshoufu(htxxID, riqi, jine, fangshi, userid) values(?, ?, ?, '转账', 1)"));
    for (const auto& [id, fen] : contracts) {
        // Three instalments: long past, just past and ahead; three records that cover some,
        // all or none of what is due.
        const qint64 part = qMax<qint64>(fen / 3, 1);
        // The third is rounded down in fen and is at least 1: 100,000 fen give three instalments
        // of 33,333, one fen short of the total. The random 0 to 19 days give -300 to -281, -30 to
        // -11 and 60 to 79 days from today.
        for (const int days : {-300, -30, 60}) {
            plan->reset();
            plan->bind({id, today.addDays(days + random.bounded(20)).toString(Qt::ISODate),
                        double(part) / 100.0});
            plan->run();
        }
        for (int i = 0; i < 3; ++i) {
            record->reset();
            // bounded(1, 4) excludes 4, so a record pays one, two or three quarters of an
            // instalment, rounded down: three quarters of 33,333 fen are 24,999, stored as 249.99.
            record->bind({id, today.addDays(-random.bounded(400)).toString(Qt::ISODate),
                          double(part * random.bounded(1, 4) / 4) / 100.0});
            record->run();
        }
    }
    t.commit();
}

void addDemoData(data::Connection& c) {
    // Category 1 is not inserted, yet it is the parent of 4 and 5 and among the 1 to 7 that
    // addContracts draws from, so it has to be there already.
    const QList<std::tuple<int, int, QString>> categories = {
        {2, 0, QStringLiteral("租赁合同")}, {3, 0, QStringLiteral("服务合同")},
        {4, 1, QStringLiteral("钢材采购")}, {5, 1, QStringLiteral("设备采购")},
        {6, 2, QStringLiteral("厂房租赁")}, {7, 3, QStringLiteral("软件维护")}};
    for (const auto& [id, pid, caption] : categories) {
        c.execSQL(QStringLiteral("insert into hetongfenname(Id, PID, CAPTION) values(?, ?, ?)"),
                  {id, pid, caption});
    }
    const QList<QStringList> parties = {
        {QStringLiteral("东方建材厂"), QStringLiteral("王建国"), QStringLiteral("01065432100"),
         QStringLiteral("北京市朝阳区建材路8号"), QStringLiteral("100020")},
        {QStringLiteral("华北物流集团"), QStringLiteral("李红"), QStringLiteral("02287654321"),
         QStringLiteral("天津市河西区港湾大道16号"), QStringLiteral("300201")},
        {QStringLiteral("青松科技有限公司"), QStringLiteral("陈思远"),
         QStringLiteral("057188776655"), QStringLiteral("杭州市西湖区文三路99号"),
         QStringLiteral("310012")}};
    for (const QStringList& p : parties) {
        c.execSQL(QStringLiteral("insert into wldw(mingchen, fuzheren, dianhua, dizhi, youbian, "
                                 "beizhu) values(?, ?, ?, ?, ?, '')"),
                  {p.at(0), p.at(1), p.at(2), p.at(3), p.at(4)});
    }
    c.execSQL(
        QStringLiteral("insert into \"user\"(yonghu, zhiwei, passw, beizhu) values(?, ?, ?, ?)"),
        {QStringLiteral("张敏"), QStringLiteral("业务员"), QString(), QStringLiteral("销售部")});
    addContracts(c, 24, 7, 2, 20261214);
}

}  // namespace hetong::bench
