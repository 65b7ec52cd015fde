/*
 * Builds one invented register entry from an id. makeItem() seeds a private generator with the id,
 * draws a weighted kind of item, and then fills the row field by field, with the kind deciding the
 * grammatical gender, the serial shape and which optional numbers may appear. All randomness comes
 * from that one generator, passed by reference through the helpers, so adding, removing or
 * reordering a draw changes the fields drawn after it. The tables are constant, and nothing is
 * carried from one id to the next.
 */
#include "bench/samples.h"

#include <array>
#include <cstdio>
#include <vector>

namespace benchdata {

namespace {

// splitmix64: cheap, and every id gets its own reproducible stream.
struct Random {
    std::uint64_t state;
    // The multiplication spreads neighbouring ids far apart in the state, and the added constant
    // keeps id 0 from starting at state 0. Unsigned overflow wraps, which the generator relies on.
    explicit Random(std::uint64_t seed) : state(seed * 0x9E3779B97F4A7C15ull + 0x632BE59BD9B4E019ull) {}
    std::uint64_t next()
    {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // n must be positive, since zero would divide by zero. The remainder is taken while the value
    // is still unsigned, so the result lies in 0 to n - 1 and is not negative.
    int below(int n) { return int(next() % std::uint64_t(n)); }
    // Consumes one draw whatever the outcome; chance(30) holds for the results 0 to 29.
    bool chance(int percent) { return below(100) < percent; }
    template <typename T, size_t N>
    const T &pick(const std::array<T, N> &items) { return items[size_t(below(int(N)))]; }
};

// The values index Colour::forms, so their order must match the order of the three forms in
// kColours.
enum Gender { Masculine,
              Feminine,
              Neuter }; // plural nouns take the neuter form

struct Colour {
    const char *forms[3];
};

const std::array<Colour, 13> kColours = {{
    {{"czarny", "czarna", "czarne"}},
    {{"biały", "biała", "białe"}},
    {{"czerwony", "czerwona", "czerwone"}},
    {{"niebieski", "niebieska", "niebieskie"}},
    {{"zielony", "zielona", "zielone"}},
    {{"żółty", "żółta", "żółte"}},
    {{"srebrny", "srebrna", "srebrne"}},
    {{"szary", "szara", "szare"}},
    {{"grafitowy", "grafitowa", "grafitowe"}},
    {{"pomarańczowy", "pomarańczowa", "pomarańczowe"}},
    {{"granatowy", "granatowa", "granatowe"}},
    {{"różowy", "różowa", "różowe"}},
    {{"złoty", "złota", "złote"}},
}};

enum class Serial {
    Frame,
    Device,
    Tool,
    Vin,
    Plain
};
// Bit flags, combined with | in Kind::extras and tested with &, so each value needs its own bit.
enum Extras {
    None = 0,
    Imei = 1,
    Mac = 2,
    Wheels = 4,
    Frame = 8
};

// The weight is relative to the sum over the whole list, not a percentage. names must not be
// empty, because makeItem() draws an index below its size.
struct Kind {
    int rodzajId;
    int weight;
    Gender gender;
    Serial serial;
    int extras;
    std::vector<const char *> names;
};

const std::vector<Kind> &kinds()
{
    // Weights add up to 105. The drill, for example, is one of four names in a kind of weight 8,
    // so it comes up in 8/105 × 1/4, about 1.9% of the draws; changing weights or names shifts the
    // share that kSelectiveText counts on.
    static const std::vector<Kind> list = {
        {1, 30, Masculine, Serial::Frame, Wheels | Frame, {"Rower górski", "Rower miejski", "Rower trekkingowy", "Rower szosowy", "Rower dziecięcy", "Rower crossowy", "Rower składany"}},
        {2, 8, Masculine, Serial::Frame, Wheels | Frame, {"Rower elektryczny miejski", "Rower elektryczny górski", "Rower elektryczny trekkingowy"}},
        {3, 2, Masculine, Serial::Vin, None, {"Motorower", "Skuter"}},
        {4, 12, Masculine, Serial::Device, Imei | Mac, {"Telefon komórkowy", "Smartfon", "Telefon z klapką"}},
        {5, 4, Masculine, Serial::Device, Imei | Mac, {"Tablet", "Czytnik e-booków"}},
        {6, 8, Masculine, Serial::Device, Mac, {"Laptop", "Notebook", "Laptop dla graczy"}},
        {7, 2, Masculine, Serial::Device, Mac, {"Komputer stacjonarny", "Serwer domowy", "Komputer mini"}},
        {8, 4, Feminine, Serial::Plain, None, {"Hulajnoga", "Hulajnoga wyczynowa", "Hulajnoga dziecięca"}},
        {9, 6, Feminine, Serial::Frame, None, {"Hulajnoga elektryczna"}},
        {11, 2, Masculine, Serial::Vin, None, {"Motocykl", "Motocykl turystyczny", "Motocykl enduro"}},
        {12, 2, Masculine, Serial::Vin, None, {"Samochód osobowy", "Samochód kombi"}},
        {13, 3, Masculine, Serial::Device, Mac, {"Telewizor", "Głośnik przenośny", "Odtwarzacz"}},
        {14, 3, Masculine, Serial::Device, None, {"Ekspres do kawy", "Odkurzacz", "Robot kuchenny"}},
        {15, 8, Feminine, Serial::Tool, None, {"Wiertarka udarowa", "Wkrętarka akumulatorowa", "Szlifierka kątowa", "Piła łańcuchowa"}},
        {16, 3, Feminine, Serial::Tool, None, {"Skrzynka narzędziowa", "Poziomica laserowa"}},
        {20, 1, Feminine, Serial::Vin, None, {"Zagęszczarka", "Betoniarka", "Koparka mini"}},
        {30, 1, Feminine, Serial::Vin, None, {"Przyczepa kempingowa"}},
        {31, 3, Neuter, Serial::Plain, None, {"Narty zjazdowe", "Deskorolka elektryczna", "Wiosło SUP"}},
        {10, 3, Masculine, Serial::Device, None, {"Wózek dziecięcy", "Aparat fotograficzny", "Dron", "Zegarek", "Fotelik rowerowy"}},
    };
    return list;
}

// The declared size has to equal the number of entries: too many do not compile, while too few
// leave null pointers at the end that pick() could return. The same holds for the other text
// tables.
const std::array<const char *, 18> kBrands = {
    "Orlik", "Zefir", "Bystrzak", "Sokolnik", "Tatrex", "Wislan", "Mazurek", "Jantarex", "Rysan",
    "Baltim", "Karpex", "Wartan", "Odrix", "Gryfon", "Kormex", "Hetmax", "Polanex", "Wawrex"};

const std::array<const char *, 12> kSeries = {
    "X", "GT", "Pro", "S", "Max", "Lite", "Neo", "Trail", "City", "Sport", "Eko", "Z"};

const std::array<const char *, 24> kNotes = {
    "Zakupiony w salonie, z fakturą.",
    "Rysa na lewym boku.",
    "Dodatkowo zamontowany bagażnik i błotniki.",
    "Na ramie naklejka z logo klubu.",
    "Z ładowarką i oryginalnym pudełkiem.",
    "Używany codziennie do pracy.",
    "Oznakowany grawerem z numerem dowodu.",
    "Pęknięta szybka w prawym górnym rogu.",
    "Wymienione opony na zimowe.",
    "Etui w kolorze czarnym, folia ochronna.",
    "Zabezpieczony zapięciem typu U.",
    "Siodełko wymienione na żelowe.",
    "Zgłoszony w ubezpieczalni.",
    "Przedmiot skradziony z piwnicy bloku.",
    "Zniknął sprzed sklepu w centrum miasta.",
    "Ostatnio widziany na osiedlu przy ul. Lipowej.",
    "Na spodzie wytłoczony numer inwentarzowy.",
    "Bateria wymieniona rok temu.",
    "Brak osłony łańcucha.",
    "Dwa komplety kluczy.",
    "Na obudowie ślady po naklejkach.",
    "Model z dodatkowym akumulatorem.",
    "Koszyk z przodu, dzwonek w kształcie biedronki.",
    "Wgniecenie na tylnym błotniku.",
};

const std::array<const char *, 6> kWheelSizes = {"koła 26\"", "koła 27,5\"", "koła 28\"", "koła 29\"", "koła 20\"", "koła 24\""};
const std::array<const char *, 6> kFrameSizes = {"rama S", "rama M", "rama L", "rama XL", "rama 17\"", "rama 19\""};

void appendDigits(std::string &out, Random &r, int count)
{
    for (int i = 0; i < count; ++i)
        out.push_back(char('0' + r.below(10)));
}

void appendAlnum(std::string &out, Random &r, int count)
{
    // The letters I, O and Q are left out. sizeof counts the terminating zero, hence the - 1 that
    // keeps it from being drawn.
    static const char kChars[] = "ABCDEFGHJKLMNPRSTUVWXYZ0123456789";
    for (int i = 0; i < count; ++i)
        out.push_back(kChars[r.below(int(sizeof kChars) - 1)]);
}

std::string serialFor(Serial kind, Random &r)
{
    std::string s;
    // Drawn before the switch, so about 3% of the rows of each kind get a bare dash in place of a
    // number.
    if (r.chance(3))
        return "-";
    switch (kind) {
    case Serial::Frame:
        appendAlnum(s, r, 3);
        appendDigits(s, r, 7);
        appendAlnum(s, r, 1);
        break;
    case Serial::Device:
        s = "SN";
        appendAlnum(s, r, 10);
        break;
    case Serial::Tool:
        appendDigits(s, r, 4);
        s.push_back('-');
        appendDigits(s, r, 6);
        s.push_back('-');
        appendAlnum(s, r, 2);
        break;
    case Serial::Vin:
        appendAlnum(s, r, 17);
        break;
    case Serial::Plain:
        appendAlnum(s, r, 4);
        s.push_back('/');
        appendDigits(s, r, 5);
        break;
    }
    return s;
}

std::string imei(Random &r)
{
    // The fixed prefix and 13 random digits make 15 in total; the last digit is random too, not a
    // computed check digit.
    std::string s = "35";
    appendDigits(s, r, 13);
    return s;
}

std::string mac(Random &r)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string s;
    for (int i = 0; i < 6; ++i) {
        if (i)
            s.push_back(':');
        s.push_back(kHex[r.below(16)]);
        s.push_back(kHex[r.below(16)]);
    }
    return s;
}

const Kind &pickKind(Random &r)
{
    // Summed once, on the first call, so a changed weight needs no second edit here.
    static const int total = [] {
        int sum = 0;
        for (const Kind &k : kinds())
            sum += k.weight;
        return sum;
    }();
    // Walks the list, subtracting weights until the draw falls inside one. A draw of 39 passes
    // weight 30 (9 left) and weight 8 (1 left), then lands in the third kind, whose weight is 2.
    // Since the draw is below the total, the loop always returns; the final return only completes
    // the function.
    int at = r.below(total);
    for (const Kind &k : kinds()) {
        if (at < k.weight)
            return k;
        at -= k.weight;
    }
    return kinds().front();
}

} // namespace

void makeItem(std::int64_t id, ItemRow &row)
{
    // The caller may pass the same row again and again, so each field is either assigned or
    // cleared below; otherwise an optional value would leak in from the previous item.
    Random r{std::uint64_t(id)};
    const Kind &kind = pickKind(r);
    // Multiples of kRareEvery, including id 0, get a fixed name and rodzajId, but the kind drawn
    // above still decides their serial and extras.
    const bool rare = id % kRareEvery == 0;

    row.rodzajId = rare ? 31 : kind.rodzajId;
    row.marka = r.pick(kBrands);
    row.model = r.pick(kSeries);
    row.model += r.chance(50) ? " " : "-";
    // The number is 1 to 9, or with the factor 100 one of 1, 101, 201 up to 801.
    row.model += std::to_string(1 + r.below(9) * (r.chance(50) ? 100 : 1));

    row.nazwa = rare ? "Kajak dwuosobowy" : kind.names[size_t(r.below(int(kind.names.size())))];
    row.nazwa += ' ';
    row.nazwa += row.marka;
    row.nazwa += ' ';
    row.nazwa += row.model;
    row.kolor.clear();
    if (r.chance(60)) {
        // The rare name is masculine whatever kind was drawn, so its colour must not follow that
        // kind's gender.
        const Gender gender = rare ? Masculine : kind.gender;
        row.kolor = r.pick(kColours).forms[gender];
        row.nazwa += ' ';
        row.nazwa += row.kolor;
    }

    row.numerIdent = serialFor(kind.serial, r);
    row.rozmiar.clear();
    if (kind.extras & Wheels)
        row.rozmiar = r.pick(kWheelSizes);
    if ((kind.extras & Frame) && r.chance(60)) {
        if (!row.rozmiar.empty())
            row.rozmiar += ", ";
        row.rozmiar += r.pick(kFrameSizes);
    }
    row.imei1.clear();
    row.imei2.clear();
    // The second number is drawn only inside this branch, so imei2 is never set without imei1;
    // about 34% of such items have both.
    if ((kind.extras & Imei) && r.chance(85)) {
        row.imei1 = imei(r);
        if (r.chance(40))
            row.imei2 = imei(r);
    }
    row.mac1.clear();
    row.mac2.clear();
    row.mac3.clear();
    // mac2 and mac3 are drawn independently, so a row can have mac3 while mac2 is empty.
    if ((kind.extras & Mac) && r.chance(70)) {
        row.mac1 = mac(r);
        if (r.chance(30))
            row.mac2 = mac(r);
        if (r.chance(10))
            row.mac3 = mac(r);
    }

    // A null description is flagged here and its text stays empty; otherwise one to three notes
    // are joined by spaces, and the same note can occur twice.
    row.opisNull = r.chance(8);
    row.opis.clear();
    if (!row.opisNull) {
        const int notes = 1 + r.below(3);
        for (int i = 0; i < notes; ++i) {
            if (i)
                row.opis += ' ';
            row.opis += r.pick(kNotes);
        }
    }

    char date[32];
    // Years run from 2015 to 2025 and hours from 7 to 20; stopping at day 28 keeps the date valid
    // in every month. Zero padding makes text order equal time order.
    std::snprintf(date, sizeof date, "20%02d-%02d-%02d %02d:%02d:%02d", 15 + r.below(11),
                  1 + r.below(12), 1 + r.below(28), 7 + r.below(14), r.below(60), r.below(60));
    row.dataWpisu = date;
    const int active = r.below(10);
    // Draws 0 to 6 give 1, 7 gives 0, and 8 and 9 give -1: shares of 70, 10 and 20 percent.
    row.isActive = active < 7 ? 1 : active < 8 ? 0
                                               : -1;
    row.wartosc = double(50 + r.below(9950));
}

} // namespace benchdata
