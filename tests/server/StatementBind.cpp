// Statement's two non-virtual helpers, as data/Statement.cpp gives them once the file's
// statement implements Engine.h; until then this executable carries its own copy.
#include "data/DbError.h"
#include "data/Engine.h"

namespace hetong::data {

void Statement::bind(const QVariantList& positional, const QHash<QString, QVariant>& named) {
    if (positional.size() > parameterCount()) {
        throw DbError(QStringLiteral("参数个数过多：语句只有 %1 个参数").arg(parameterCount()));
    }
    for (int i = 0; i < positional.size(); ++i) {
        bindValue(i + 1, positional.at(i));
    }
    for (auto it = named.cbegin(); it != named.cend(); ++it) {
        const int index = parameterIndex(it.key());
        if (index == 0) {
            throw DbError(QStringLiteral("语句中没有参数 %1").arg(it.key()));
        }
        bindValue(index, it.value());
    }
}

void Statement::run() {
    while (step()) {
    }
}

}  // namespace hetong::data
