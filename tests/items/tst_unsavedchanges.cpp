/*
 * Checks, with Qt Test data tables, when an item's current field values count as unsaved against
 * the values remembered for it. A fixed sample item serves as the remembered state, and a copy of
 * it with at most one field replaced stands for what the panel holds now. One test covers kinds of
 * edit, with and without a shown item and with editing on or off; the other covers what happens to
 * the remembered state afterwards. In both, remember() has to run before the comparison, because
 * it supplies the baseline and the item id.
 */
#include "items/unsavedchanges.h"

#include <QTest>

namespace {

// Returns a fresh copy on each call, so changing one result cannot alter the baseline. Several
// rows depend on these exact values: the CR LF in opis, the capitals in mac1, the empty imei2 and
// the kind id 1. Change one here and the matching row must change too.
ItemFields shownItem()
{
    ItemFields fields;
    fields.nazwa = QStringLiteral("Rower górski");
    fields.opis = QStringLiteral("opis\r\nw dwóch liniach");
    fields.marka = QStringLiteral("Kross");
    fields.model = QStringLiteral("Hexagon");
    fields.rozmiar = QStringLiteral("L");
    fields.kolor = QStringLiteral("czarny");
    fields.numerIdent = QStringLiteral("WTU123");
    fields.imei1 = QStringLiteral("490154203237518");
    fields.imei2 = QString();
    fields.mac1 = QStringLiteral("AA:BB:CC:DD:EE:FF");
    fields.mac2 = QString();
    fields.mac3 = QStringLiteral("00:11:22:33:44:55");
    fields.rodzajId = 1;
    return fields;
}

// The fields as the panel would hold them after the user typed value into the
// named field ("rodzaj": chose the kind with that id; "": touched nothing).
ItemFields typedInto(const QString &field, const QString &value)
{
    ItemFields fields = shownItem();
    // Each pointer refers to a member of the local fields, so writing through it edits the struct
    // that is returned.
    const std::pair<const char *, QString *> texts[] = {
        {"nazwa", &fields.nazwa},
        {"opis", &fields.opis},
        {"marka", &fields.marka},
        {"model", &fields.model},
        {"rozmiar", &fields.rozmiar},
        {"kolor", &fields.kolor},
        {"numer_ident", &fields.numerIdent},
        {"imei_1", &fields.imei1},
        {"imei_2", &fields.imei2},
        {"mac_1", &fields.mac1},
        {"mac_2", &fields.mac2},
        {"mac_3", &fields.mac3},
    };
    // toLongLong() gives 0 for text that is not a number, so a mistyped kind in a row would
    // silently become kind 0.
    if (field == QLatin1String("rodzaj"))
        fields.rodzajId = value.toLongLong();
    // A name that matches no entry, such as "" or "rodzaj", leaves every text as it was.
    for (const auto &[name, text] : texts) {
        if (field == QLatin1String(name))
            *text = value;
    }
    return fields;
}

// These names must match those in typedInto(). An unmatched one would leave the item untouched,
// and its row, which expects a difference, would fail.
const char *const kTextFields[] = {"nazwa", "opis", "marka", "model", "rozmiar", "kolor",
                                   "numer_ident", "imei_1", "imei_2", "mac_1", "mac_2", "mac_3"};

} // namespace

class TestUnsavedChanges : public QObject {
    Q_OBJECT

private slots:
    // What counts as a change to save: any shown field typed differently,
    // to the character, with an item shown; asked about only with editing on.
    void changesOfTheShownItem_data()
    {
        // Each row must stream its values in this column order and with these types, which is why
        // the ids are written as qint64(7) and not as a plain int.
        QTest::addColumn<qint64>("shownId");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("editing");
        QTest::addColumn<bool>("differ");
        QTest::addColumn<bool>("pending");
        // Gives one row per text field, named for example "imei_2 typed". The typed text differs
        // from every sample value, so a field left out of the comparison shows up as its own
        // failing row.
        for (const char *field : kTextFields)
            QTest::addRow("%s typed", field) << qint64(7) << field << "nowy tekst" << true << true << true;
        QTest::newRow("another kind chosen") << qint64(7) << "rodzaj"
                                             << "4" << true << true << true;
        QTest::newRow("nothing touched") << qint64(7) << ""
                                         << "" << true << false << false;
        QTest::newRow("typed back as it was") << qint64(7) << "nazwa"
                                              << "Rower górski" << true << false << false;
        QTest::newRow("a trailing space") << qint64(7) << "nazwa"
                                          << "Rower górski " << true << true << true;
        QTest::newRow("LF for CR LF") << qint64(7) << "opis"
                                      << "opis\nw dwóch liniach" << true << true << true;
        QTest::newRow("letter case of a MAC") << qint64(7) << "mac_1"
                                              << "aa:bb:cc:dd:ee:ff" << true << true << true;
        QTest::newRow("an empty field filled") << qint64(7) << "imei_2"
                                               << "1" << true << true << true;
        QTest::newRow("a field emptied") << qint64(7) << "marka"
                                         << "" << true << true << true;
        // Here the two answers part: the texts do differ, yet nothing is pending because editing
        // is off.
        QTest::newRow("typed with editing off") << qint64(7) << "nazwa"
                                                << "Hulajnoga" << false << true << false;
        // Id 0 stands for no item, so differ() is expected to be false although nazwa has changed.
        QTest::newRow("no item shown") << qint64(0) << "nazwa"
                                       << "Hulajnoga" << true << false << false;
    }
    void changesOfTheShownItem()
    {
        QFETCH(qint64, shownId);
        QFETCH(QString, field);
        QFETCH(QString, typed);
        QFETCH(bool, editing);
        QFETCH(bool, differ);
        QFETCH(bool, pending);
        items::UnsavedChanges changes;
        changes.remember(shownId, QStringLiteral("Rower górski"), shownItem());
        const ItemFields current = typedInto(field, typed);
        QCOMPARE(changes.differ(current), differ);
        QCOMPARE(changes.pending(current, editing), pending);
        // same() compares two field sets without regard to the id. In the "no item shown" row it
        // must therefore be false while differ() is false as well.
        QCOMPARE(items::UnsavedChanges::same(current, shownItem()), field.isEmpty() || typed == QStringLiteral("Rower górski"));
        QCOMPARE(changes.id(), shownId);
        // The name is expected back even for id 0.
        QCOMPARE(changes.name(), QStringLiteral("Rower górski"));
    }

    // What happens to the panel after it was shown decides what is left to
    // save: a save makes the typed texts the stored ones, a deleted item or
    // data let go leaves nothing, a kind gone from the box is no change,
    // and showing another item starts again from its fields.
    void afterTheItemWasShown_data()
    {
        QTest::addColumn<QString>("step");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("differ");
        QTest::addColumn<qint64>("id");
        QTest::newRow("nothing done yet") << ""
                                          << "model"
                                          << "Esker" << true << qint64(7);
        QTest::newRow("saved") << "stored"
                               << "model"
                               << "Esker" << false << qint64(7);
        QTest::newRow("deleted") << "forget"
                                 << "model"
                                 << "Esker" << false << qint64(0);
        QTest::newRow("kind gone from the box") << "keepKind"
                                                << "rodzaj"
                                                << "0" << false << qint64(7);
        QTest::newRow("kind gone, a text typed too") << "keepKind"
                                                     << "model"
                                                     << "Esker" << true << qint64(7);
        QTest::newRow("another item shown") << "rememberOther"
                                            << "model"
                                            << "Esker" << false << qint64(9);
        QTest::newRow("other item, its own field typed") << "rememberOther"
                                                         << "nazwa"
                                                         << "Hulajnoga" << true << qint64(9);
    }
    // Remembers item 7, applies one step to that state, then compares the same typed fields again.
    // An empty step matches no branch and leaves the baseline alone.
    void afterTheItemWasShown()
    {
        QFETCH(QString, step);
        QFETCH(QString, field);
        QFETCH(QString, typed);
        QFETCH(bool, differ);
        QFETCH(qint64, id);
        items::UnsavedChanges changes;
        changes.remember(7, QStringLiteral("Rower górski"), shownItem());
        const ItemFields current = typedInto(field, typed);
        if (step == QLatin1String("stored"))
            changes.stored(current);
        else if (step == QLatin1String("forget"))
            changes.forget();
        else if (step == QLatin1String("keepKind"))
            changes.keepKind(current.rodzajId); // the kind the box shows now
        else if (step == QLatin1String("rememberOther"))
            changes.remember(9, QStringLiteral("Hulajnoga"), typedInto(QStringLiteral("model"), QStringLiteral("Esker")));
        QCOMPARE(changes.differ(current), differ);
        // With editing on, pending() must agree with differ(), so one expected column serves both.
        QCOMPARE(changes.pending(current, true), differ);
        QCOMPARE(changes.id(), id);
    }
};

// Runs the tests without a GUI application, so no display is needed. The include after it brings
// in the moc output, required because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestUnsavedChanges)
#include "tst_unsavedchanges.moc"
