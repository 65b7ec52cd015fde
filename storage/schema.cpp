/*
 * Holds the literal SQL that makes a new database: three CREATE TABLE texts and the rows that fill
 * inw_rodzaj. creationStatements() joins them with the tables in front, so running the list from
 * front to back never inserts into a table that is not there yet. The schema rule in
 * schemarule.cpp keeps its own copy of the definitions in kAccepted. A definition changed here
 * therefore needs a matching line there, or the databases it makes are refused.
 */
#include "storage/schema.h"

namespace db::schema {

// The single space after the opening bracket matters: normalisedSql() shortens runs of spaces but
// removes none inside the text, so "(id" would not equal the accepted "( id". The final ';' is
// dropped before the comparison.
const char *const kCreateInwData = "CREATE TABLE inw_data ( id INTEGER PRIMARY KEY, osoba_id INTEGER NOT NULL DEFAULT 0, rodzaj_id INTEGER NOT NULL DEFAULT 0, nazwa TEXT NOT NULL DEFAULT '', opis TEXT, numer_ident TEXT NOT NULL DEFAULT '', marka TEXT NOT NULL DEFAULT '', model TEXT NOT NULL DEFAULT '', rozmiar TEXT NOT NULL DEFAULT '', kolor TEXT NOT NULL DEFAULT '', wartosc REAL NOT NULL DEFAULT 0.00, imei_1 TEXT NOT NULL DEFAULT '', imei_2 TEXT NOT NULL DEFAULT '', mac_1 TEXT NOT NULL DEFAULT '', mac_2 TEXT NOT NULL DEFAULT '', mac_3 TEXT NOT NULL DEFAULT '', opis_zdarzenia TEXT, data_zag TEXT, data_wpisu TEXT, data_publikacji TEXT, data_zakupu TEXT, dow_zakupu TEXT, foto_autor INTEGER NOT NULL DEFAULT 0, osw_prawda INTEGER NOT NULL DEFAULT 0, police_zgloszenie INTEGER NOT NULL DEFAULT 0, police_numer TEXT, police_data TEXT, odzysk INTEGER NOT NULL DEFAULT 0, odzysk_nalu INTEGER NOT NULL DEFAULT 0, odzysk_data TEXT, odzysk_opis TEXT, is_active INTEGER, is_deleted INTEGER NOT NULL DEFAULT 0, is_archived INTEGER NOT NULL DEFAULT 0);";

// AUTOINCREMENT makes SQLite add its own sqlite_sequence table, which is why the schema rule
// accepts that name. Nothing here makes data_id with image_order unique or ties data_id to
// inw_data, so code that writes rows has to keep both in order itself.
const char *const kCreateInwImages = "CREATE TABLE inw_images ( id INTEGER PRIMARY KEY AUTOINCREMENT, secure_id TEXT, data_id INTEGER, filename TEXT, image_order INTEGER, image_public INTEGER, data_czas TEXT, perceptual_hash TEXT);";

const char *const kCreateInwRodzaj = "CREATE TABLE inw_rodzaj ( id INTEGER PRIMARY KEY AUTOINCREMENT, nazwa TEXT, foto TEXT, opis TEXT);";

// The ids are written out and have gaps (17, 19 and 21 to 23 are unused). Inserting 31 also moves
// the AUTOINCREMENT counter, so the next kind added without an id gets 32.
QStringList seedStatements()
{
    // Kinds 1 to 12 store '' where they have no foto or opis, while 13 and later leave those
    // columns NULL. isFreshDatabase() tells the two apart and compares the texts exactly, so any
    // change to a row makes untouched databases written before it count as used.
    return {
        QStringLiteral("INSERT INTO inw_rodzaj (id,nazwa,foto,opis) VALUES (1,'Rower','','Rowery napędzane siłą mieśni');"),
        QStringLiteral("INSERT INTO inw_rodzaj (id,nazwa,foto,opis) VALUES (2,'Rower elektryczny','','Rower ze wspomaganiem elektrycznym');"),
        QStringLiteral("INSERT INTO inw_rodzaj (id,nazwa,foto,opis) VALUES (3,'Motorower','','');"),
        QStringLiteral("INSERT INTO inw_rodzaj (id,nazwa,foto,opis) VALUES (4,'Telefon','','Telefon komórkowy');"),
        QStringLiteral("INSERT INTO inw_rodzaj (id,nazwa,foto,opis) VALUES (5,'Tablet','','');"),
        QStringLiteral("INSERT INTO inw_rodzaj (id,nazwa,foto,opis) VALUES (6,'Laptop','','');"),
        QStringLiteral("INSERT INTO inw_rodzaj (id,nazwa,foto,opis) VALUES (7,'Komputer','','Komputer stacjonarny / serwer');"),
        QStringLiteral("INSERT INTO inw_rodzaj (id,nazwa,foto,opis) VALUES (8,'Hulajnoga','','');"),
        QStringLiteral("INSERT INTO inw_rodzaj (id,nazwa,foto,opis) VALUES (9,'Hulajnoga elektryczna','','');"),
        QStringLiteral("INSERT INTO inw_rodzaj (id,nazwa,foto,opis) VALUES (10,'Inne','','');"),
        QStringLiteral("INSERT INTO inw_rodzaj (id,nazwa,foto,opis) VALUES (11,'Motocykl','','');"),
        QStringLiteral("INSERT INTO inw_rodzaj (id,nazwa,foto,opis) VALUES (12,'Samochód osobowy','','');"),
        QStringLiteral("INSERT INTO inw_rodzaj (id,nazwa) VALUES (13,'RTV');"),
        QStringLiteral("INSERT INTO inw_rodzaj (id,nazwa) VALUES (14,'AGD');"),
        QStringLiteral("INSERT INTO inw_rodzaj (id,nazwa) VALUES (15,'Elektronarzędzia');"),
        QStringLiteral("INSERT INTO inw_rodzaj (id,nazwa) VALUES (16,'Narzędzia');"),
        QStringLiteral("INSERT INTO inw_rodzaj (id,nazwa) VALUES (18,'Narzędzia specjalistyczne');"),
        QStringLiteral("INSERT INTO inw_rodzaj (id,nazwa) VALUES (20,'Maszyny budowlane');"),
        QStringLiteral("INSERT INTO inw_rodzaj (id,nazwa) VALUES (24,'Samochód dostawczy');"),
        QStringLiteral("INSERT INTO inw_rodzaj (id,nazwa) VALUES (25,'Samochód ciężarowy');"),
        QStringLiteral("INSERT INTO inw_rodzaj (id,nazwa) VALUES (26,'Części samochodowe');"),
        QStringLiteral("INSERT INTO inw_rodzaj (id,nazwa) VALUES (27,'Ciądnik siodłowy');"),
        QStringLiteral("INSERT INTO inw_rodzaj (id,nazwa) VALUES (28,'Naczepa');"),
        QStringLiteral("INSERT INTO inw_rodzaj (id,nazwa) VALUES (29,'Przyczepa do samochodu osobowego');"),
        QStringLiteral("INSERT INTO inw_rodzaj (id,nazwa) VALUES (30,'Przyczepa kempingowa');"),
        QStringLiteral("INSERT INTO inw_rodzaj (id,nazwa) VALUES (31,'Sprzęt sportowy');")};
}

QStringList creationStatements()
{
    QStringList all{QString::fromUtf8(kCreateInwData), QString::fromUtf8(kCreateInwImages),
                    QString::fromUtf8(kCreateInwRodzaj)};
    // The seeds go in after the tables because they insert into inw_rodzaj: 3 definitions and 26
    // rows give 29 statements.
    all += seedStatements();
    return all;
}

} // namespace db::schema
