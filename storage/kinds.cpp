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
        box->addItem(query.value(1).toString(), query.value(0).toInt());
    box->setCurrentIndex(-1);
}

int GetRodzajId(const QString &name)
{
    if (name.isEmpty())
        return 0;
    int id = 0;
    QSqlQuery query(db::readConnection());
    query.setForwardOnly(true);
    db::prepare(query, QString::fromLatin1(kKindByName));
    query.bindValue(QStringLiteral(":nazwa"), name);
    db::exec(query);
    while (query.next())
        id = query.value(0).toInt();
    return id;
}

QString GetRodzajIdTxt(int id)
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

int selectedId(const QComboBox *box)
{
    const int index = box->currentIndex();
    if (index < 0)
        return 0;
    return box->itemData(index).toInt();
}

void selectId(QComboBox *box, int id)
{
    box->setCurrentIndex(id == 0 ? -1 : box->findData(id));
}

} // namespace kinds
