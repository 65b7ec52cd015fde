#pragma once

#include <cstdint>
#include <string>

// Made-up but plausible register entries: Polish item names with colours in
// the right grammatical gender, serial numbers in the shapes people type
// them, IMEI and MAC numbers where the kind of item has them, and short
// descriptions. The same id always gives the same row.
namespace benchdata {

struct ItemRow {
    int rodzajId = 0;
    std::string nazwa, opis, numerIdent, marka, model, rozmiar, kolor;
    std::string imei1, imei2, mac1, mac2, mac3, dataWpisu;
    bool opisNull = false;
    int isActive = -1; // -1: NULL, as in rows the program writes itself
    double wartosc = 0;
};

// Search texts with a known share of the names: a kind of tool found in about
// one name in fifty, and a kind of boat given only to every 9973rd item.
constexpr const char *kSelectiveText = "wiertarka";
constexpr const char *kRareText = "kajak";
constexpr int kRareEvery = 9973;

void makeItem(std::int64_t id, ItemRow &row);

} // namespace benchdata
