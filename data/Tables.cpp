/*
 * Maps a database table name to the title the user reads, using a fixed lookup table that is built
 * on the first call and kept afterwards.
 */
#include "data/Tables.h"

#include <QHash>

namespace hetong::data {

QString tableTitle(const QString& table) {
    static const QHash<QString, QString> titles = {
        {QStringLiteral("hetongfenname"), QStringLiteral("合同分类")},
        {QStringLiteral("user"), QStringLiteral("用户")},
        {QStringLiteral("wldw"), QStringLiteral("往来单位")},
        {QStringLiteral("htxx"), QStringLiteral("合同")},
        {QStringLiteral("htfujian"), QStringLiteral("附件")},
        {QStringLiteral("htfujian_part"), QStringLiteral("附件内容")},
        {QStringLiteral("htjihua"), QStringLiteral("收付计划")},
        {QStringLiteral("htshoufu"), QStringLiteral("收付记录")},
        {QStringLiteral("quanxian"), QStringLiteral("权限")}};
    const QString title = titles.value(table);
    // "user" becomes "用户（user）"; a name without an entry gives an empty title and comes back
    // unchanged.
    return title.isEmpty() ? table : QStringLiteral("%1（%2）").arg(title, table);
}

}  // namespace hetong::data
