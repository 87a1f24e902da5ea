/*
 * Gives the statements of both engines their shared parts, built on the virtual calls each engine
 * supplies.
 */
#include "data/Engine.h"

#include "data/DbError.h"

namespace hetong::data {

void Statement::bind(const QVariantList& positional, const QHash<QString, QVariant>& named) {
    const int count = parameterCount();
    if (positional.size() > count) {
        throw DbError(QStringLiteral("参数个数过多：语句只有 %1 个参数").arg(count));
    }
    // Fewer values than parameters are accepted; the rest are left unbound here.
    for (int i = 0; i < positional.size(); ++i) {
        bindValue(i + 1, positional.at(i));
    }
    // Named values come second, so one that names a parameter already filled by position is bound
    // last.
    for (auto it = named.cbegin(); it != named.cend(); ++it) {
        QString name = it.key();
        if (!name.startsWith(QLatin1Char(':'))) {
            name.prepend(QLatin1Char(':'));
        }
        const int index = parameterIndex(name);
        if (index == 0) {
            throw DbError(QStringLiteral("语句中没有参数 %1").arg(name));
        }
        bindValue(index, it.value());
    }
}

// The readers go in as lambdas so that cellOf() calls only the one matching the type.
CellValue Statement::cell(int column) const {
    return cellOf(
        type(column), [&] { return int64(column); }, [&] { return real(column); },
        [&] { return bytes(column); });
}

void Statement::run() {
    while (step()) {
    }
}

}  // namespace hetong::data
