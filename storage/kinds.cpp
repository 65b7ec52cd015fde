#include "storage/kinds.h"
#include "storage/database.h"

#include <QComboBox>
#include <QSqlQuery>
#include <QVariant>

namespace {

const char *const kListKinds = "SELECT id, nazwa FROM inw_rodzaj ORDER BY nazwa";
const char *const kKindByName = "SELECT id, nazwa FROM inw_rodzaj WHERE nazwa = :nazwa";
const char *const kKindById = "SELECT id, nazwa FROM inw_rodzaj WHERE id = :id";

} // namespace

void WypelnijCombo(QComboBox *box)
{
    box->clear();
    QSqlQuery query(db::readConnection());
    query.setForwardOnly(true);
    db::exec(query, QString::fromLatin1(kListKinds));
    while (query.next())
        box->addItem(query.value(1).toString(), query.value(0).toLongLong());
    box->setCurrentIndex(-1);
}

qint64 GetRodzajId(const QString &name)
{
    if (name.isEmpty())
        return 0;
    qint64 id = 0;
    QSqlQuery query(db::readConnection());
    query.setForwardOnly(true);
    db::prepare(query, QString::fromLatin1(kKindByName));
    query.bindValue(QStringLiteral(":nazwa"), name);
    db::exec(query);
    while (query.next())
        id = query.value(0).toLongLong();
    return id;
}

QString GetRodzajIdTxt(qint64 id)
{
    if (id == 0)
        return QString();
    QString name;
    QSqlQuery query(db::readConnection());
    query.setForwardOnly(true);
    db::prepare(query, QString::fromLatin1(kKindById));
    query.bindValue(QStringLiteral(":id"), id);
    db::exec(query);
    while (query.next())
        name = query.value(1).toString();
    return name;
}

namespace kinds {

qint64 selectedId(const QComboBox *box)
{
    const int index = box->currentIndex();
    if (index < 0)
        return 0;
    return box->itemData(index).toLongLong();
}

void selectId(QComboBox *box, qint64 id)
{
    box->setCurrentIndex(id == 0 ? -1 : box->findData(QVariant::fromValue<qint64>(id)));
}

} // namespace kinds
