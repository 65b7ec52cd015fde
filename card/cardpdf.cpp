/*
 * Lays out item cards and writes them as one PDF. For each item the photos are first decoded in
 * parallel, then a Composer measures the sections in their printed order and records drawing steps
 * page by page, and last those steps are replayed on the painter. Layout runs to the end before
 * painting because the footer needs the page count. The sections share one cursor, m_y, which
 * moves down the page and starts again when a new page opens. Measuring and painting use the same
 * PDF writer as their device, so recorded positions are valid when drawn.
 */
#include "card/cardpdf.h"
#include "card/pdfpage.h"
#include "card/qrcode.h"
#include "core/error.h"
#include "photos/thumbnails.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPdfWriter>
#include <QTextLayout>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>
#include <functional>
#include <memory>
#include <vector>

namespace card {

namespace {

// Height of the box for the first photo. photoBox() uses it for the decoding size and
// photoSection() for the layout, so both follow when it changes.
constexpr double kLargePhotoMm = 105.0;
// Shared, like the spacing below, by photoBox() and photoSection(). If the two used different
// values, grid photos would be decoded for another cell size than the one they are printed in.
constexpr int kGridColumns = 3;
// More characters than an A4 line of the page header holds in any font size.
constexpr qsizetype kHeaderNameChars = 200;
constexpr double kGridSpacingMm = 5.0;
// More characters without a space than any line holds in any face used here.
constexpr qsizetype kLongRun = 1000;

// The wording is shared by the title block, the header of later pages and the title of the PDF
// itself.
QString title()
{
    return QStringLiteral("Karta identyfikacyjna przedmiotu");
}

// Paragraphs of a stored text: every kind of line break ends one, tabs and
// other control characters become spaces.
QStringList paragraphs(const QString &text)
{
    // Built in one pass so that the split at the end has a single kind of line break to look for.
    QString normal;
    normal.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // A carriage return becomes one break and takes a following line feed with it: "a\r\nb"
        // gives "a" and "b", with no empty paragraph between them.
        if (c == QLatin1Char('\r')) {
            normal += QLatin1Char('\n');
            if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n'))
                ++i;
        } else if (c == QChar::LineSeparator || c == QChar::ParagraphSeparator) {
            normal += QLatin1Char('\n');
        } else if (c != QLatin1Char('\n') && c.unicode() < 32) {
            normal += QLatin1Char(' ');
        } else {
            normal += c;
        }
    }
    // Empty parts are kept, so "a\n\nb" yields three entries, the middle one empty, and an empty
    // text yields one empty entry.
    return normal.split(QLatin1Char('\n'));
}

// One line of a stored one-line text: line breaks, tabs and other control
// characters (a file name may hold them) become spaces.
QString plainLine(const QString &text)
{
    QString line = text;
    // Characters are replaced one for one, so the length stays the same and "\r\n" turns into two
    // spaces.
    for (QChar &c : line) {
        if (c.unicode() < 32 || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            c = QLatin1Char(' ');
    }
    return line;
}

using Op = std::function<void(QPainter &)>;

// One photo made ready for print. A null image is what makes placePhoto() draw a dashed frame with
// the file name in place of the picture.
struct PhotoPrint {
    int slot = 0;
    QString name;
    QImage image;
    QString error;
};

// Lays out one card into pages of drawing steps; the pages are painted once
// their number is known, for "strona N z M".
class Composer {
public:
    // The item and the control are kept by reference, so both must outlive the composer. The
    // device must be the writer that is painted on later, since all text is measured against it.
    Composer(QPaintDevice *device, const Item &item, const QDateTime &printedAt, const nalu::WorkControl &control)
        : m_device(device), m_item(item), m_printedAt(printedAt), m_control(control)
    {
        // The printable area in device units. The right edge is m_left + m_width, and m_bottom is
        // the limit that fits() tests against.
        m_left = mm(kMarginMm);
        m_width = mm(kPageWidthMm - 2 * kMarginMm);
        m_bottom = mm(kPageHeightMm - kBottomMm);
    }

    void compose(const std::vector<PhotoPrint> &photos);
    // Paints the pages; progress(page, pages) after each.
    void paint(QPainter &painter, bool firstOfDocument, QPdfWriter *writer,
               const std::function<void(int, int)> &progress) const;
    int pageCount() const { return int(m_pages.size()); }

private:
    void newPage();
    bool fits(double height) const { return m_y + height <= m_bottom; }
    // Starts a new page unless height fits below; a page that is still empty
    // takes what it is given.
    void keep(double height)
    {
        // The second test stops a block taller than a whole page from leaving a blank page behind:
        // at the top of a page, within one unit, it is placed there even though it does not fit.
        if (!fits(height) && m_y > m_pageTop + 1)
            newPage();
    }
    // Appends to the newest page, so newPage() must have run at least once. Steps are painted in
    // the order they were added, later ones over earlier ones.
    void add(Op op) { m_pages.back().push_back(std::move(op)); }

    // The lines of text wrapped to width, each placed at the left of the
    // area; a line too long for the width breaks anywhere.
    std::shared_ptr<QTextLayout> layoutText(const QString &text, const QFont &font, double width) const;
    // Places the layout's lines from m_y on, page after page; the first
    // `withFirst` units are kept on the page of the first line.
    void flow(const std::shared_ptr<QTextLayout> &layout, double x, double withFirst = 0);
    // Stops at the bottom edge, so space after a section does not push the cursor off the page.
    // The next keep() decides whether a new page is needed.
    void gap(double height) { m_y = qMin(m_y + height, m_bottom); }

    void titleBlock();
    void heading(const QString &text, double keepBelow);
    // Label and value rows; the first value larger and bold when prominent.
    void fieldRows(const QList<Field> &rows, bool firstProminent);
    void details();
    void statusBanner();
    void ownershipSection();
    void documentsSection();
    void identifiers();
    void description();
    void photoSection(const std::vector<PhotoPrint> &photos);
    void placePhoto(const PhotoPrint &photo, const QRectF &box, bool large);
    void blanks();

    QPaintDevice *m_device;
    const Item &m_item;
    QDateTime m_printedAt;
    const nalu::WorkControl &m_control;
    // One list of steps for each page. The steps run long after layout, when m_y has moved on, so
    // they capture copies of their positions instead of reading the members.
    std::vector<std::vector<Op>> m_pages;
    // m_pageTop is where content starts on the current page, below the repeated header on later
    // pages. keep() compares m_y with it to tell whether the page is still empty.
    double m_left = 0, m_width = 0, m_bottom = 0, m_y = 0, m_pageTop = 0;
};

// The stretches of text without a space longer than kLongRun, as [start, end).
QList<QPair<qsizetype, qsizetype>> longRuns(const QString &text)
{
    QList<QPair<qsizetype, qsizetype>> runs;
    qsizetype start = -1;
    // Runs one step past the end, so that a run reaching the last character is closed by the same
    // branch as one ended by a space. The size test comes first and keeps at() within the text.
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i < text.size() && !text.at(i).isSpace()) {
            if (start < 0)
                start = i;
        } else if (start >= 0) {
            if (i - start > kLongRun)
                runs.append({start, i});
            start = -1;
        }
    }
    return runs;
}

// Breaks the text into lines without placing them: each line sits at (0, 0), and the caller gives
// the real position when it draws. The shared pointer lets the recorded steps keep the layout
// alive until the pages are painted.
std::shared_ptr<QTextLayout> Composer::layoutText(const QString &text, const QFont &font, double width) const
{
    auto layout = std::make_shared<QTextLayout>(text, font, m_device);
    QTextOption words;
    words.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    QTextOption anywhere;
    anywhere.setWrapMode(QTextOption::WrapAnywhere);
    layout->setTextOption(words);
    layout->setCacheEnabled(true);
    // Looking for the end of the word on every line of a word that fills
    // pages made the layout grow with the square of its length (300 000
    // characters took 36 s). Deep inside such a run the line breaks anywhere,
    // as it would anyway; near its end the usual rule takes over again.
    const QList<QPair<qsizetype, qsizetype>> runs = longRuns(text);
    // Index of the run at or after the current position. It only moves forward, as line starts do,
    // so the list is walked once for the whole text.
    qsizetype run = 0;
    qsizetype next = 0;
    bool deep = false;
    layout->beginLayout();
    for (;;) {
        // Asked on each line, since one long text can take a while to lay out.
        m_control.stopIfCancelled();
        while (run < runs.size() && runs[run].second <= next)
            ++run;
        // True while more than kLongRun characters of the run are still ahead. In a run of 3000
        // characters starting at 0, lines starting before 2000 break anywhere; from 2000 on the
        // word rule applies again, so the text after the run wraps normally.
        const bool inRun = run < runs.size() && runs[run].first <= next && runs[run].second - next > kLongRun;
        // The option is set only when the state changes, not on every line. It has to be set
        // before createLine(), so that the next line breaks by it.
        if (inRun != deep) {
            layout->setTextOption(inRun ? anywhere : words);
            deep = inRun;
        }
        QTextLine line = layout->createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        line.setPosition(QPointF(0, 0));
        // Where the next line will start. The checks at the top of the loop depend on it.
        next = line.textStart() + line.textLength();
    }
    layout->endLayout();
    return layout;
}

// Turns each line into its own drawing step, so a long text can continue over as many pages as it
// needs. The position is taken after keep(), because keep() may have moved m_y to the top of a new
// page.
void Composer::flow(const std::shared_ptr<QTextLayout> &layout, double x, double withFirst)
{
    for (int i = 0; i < layout->lineCount(); ++i) {
        m_control.stopIfCancelled();
        const QTextLine line = layout->lineAt(i);
        const double height = line.height();
        keep(i == 0 ? qMax(height, withFirst) : height);
        const QPointF at(x, m_y);
        // Draws with whatever pen the step before has left. Headings and the header of later pages
        // leave a black one; a step that ends with another pen would change the colour of the text
        // that follows.
        add([layout, i, at](QPainter &painter) { layout->lineAt(i).draw(&painter, at); });
        m_y += height;
    }
}

// Opens a page and puts the cursor at its first free position. The first page gets no header here,
// because compose() draws the title block on it.
void Composer::newPage()
{
    m_pages.emplace_back();
    if (m_pages.size() == 1) {
        m_y = mm(kTopMm);
    } else {
        // Later pages repeat which card they belong to.
        const double top = mm(kTopMm);
        const QFont font = sansFont(8);
        const QFontMetricsF metrics(font, m_device);
        // Only as much of the name as a line can hold is measured: eliding a
        // name of 300 000 characters on every page took seconds. The name
        // is cut to what the line leaves it, so that the line always ends
        // with "(ciąg dalszy)".
        QString name = plainLine(m_item.nazwa.left(kHeaderNameChars));
        // Cutting at a fixed count can split a surrogate pair, and the half left over would not be
        // a valid character.
        if (!name.isEmpty() && name.back().isHighSurrogate())
            name.chop(1);
        name = name.simplified();
        // Added by hand because elidedText() sees only the shortened name. If that fits the line,
        // nothing else would show that the name goes on.
        if (m_item.nazwa.size() > kHeaderNameChars)
            name += QStringLiteral("…");
        const QString before = QStringLiteral("%1 nr %2 – ").arg(title()).arg(m_item.id);
        const QString after = QStringLiteral(" (ciąg dalszy)");
        // The fixed parts are measured first and the name gets the rest. The result can be
        // negative, so it is held at zero before eliding.
        const double room = m_width - metrics.horizontalAdvance(before + after);
        const QString text = before + metrics.elidedText(name, Qt::ElideRight, qMax(0.0, room)) + after;
        const double left = m_left, width = m_width;
        add([=](QPainter &painter) {
            painter.setFont(font);
            painter.drawText(QRectF(left, top, width, metrics.height()), Qt::AlignLeft | Qt::AlignTop, text);
            painter.setPen(QPen(Qt::black, mm(0.2)));
            painter.drawLine(QPointF(left, top + metrics.height() + mm(1)), QPointF(left + width, top + metrics.height() + mm(1)));
        });
        m_y = top + metrics.height() + mm(5);
    }
    // Set after the header has been placed. Taken earlier, it would make keep() treat a page with
    // only a header as already filled.
    m_pageTop = m_y;
}

// Draws straight at the cursor without keep(), which works because compose() calls it right after
// opening the first page.
void Composer::titleBlock()
{
    const double top = m_y;
    const QFont big = sansFont(19, true);
    const QFont small = sansFont(9.5);
    const QFontMetricsF bigMetrics(big, m_device);
    const QFontMetricsF smallMetrics(small, m_device);
    const QString number = QStringLiteral("Nr w ewidencji: %1").arg(m_item.id);
    const QString printed = QStringLiteral("Wydrukowano: %1").arg(m_printedAt.toString(QStringLiteral("dd.MM.yyyy, HH:mm")));
    const double left = m_left, width = m_width;
    const double infoTop = top + bigMetrics.height() * 1.15;
    add([=](QPainter &painter) {
        painter.setPen(Qt::black);
        painter.setFont(big);
        painter.drawText(QRectF(left, top, width, bigMetrics.height() * 1.15), Qt::AlignLeft | Qt::AlignVCenter, title());
        painter.setFont(small);
        // Number and print time share one rectangle, one aligned left and the other right, so they
        // stand on the same line.
        const QRectF info(left, infoTop, width, smallMetrics.height());
        painter.drawText(info, Qt::AlignLeft | Qt::AlignTop, number);
        painter.drawText(info, Qt::AlignRight | Qt::AlignTop, printed);
        const double rule = infoTop + smallMetrics.height() + mm(1.5);
        painter.setPen(QPen(Qt::black, mm(0.7)));
        painter.drawLine(QPointF(left, rule), QPointF(left + width, rule));
    });
    // The rule lies 1.5 mm below the info line and the next section starts 6 mm below it, which
    // leaves 4.5 mm under the rule.
    m_y = infoTop + smallMetrics.height() + mm(6);
}

// Draws the grey bar and moves the cursor below it. keepBelow is the height wanted for the content
// that follows; asking for both together moves the heading along with its content instead of
// leaving it alone at the foot of a page.
void Composer::heading(const QString &text, double keepBelow)
{
    const QFont font = sansFont(10.5, true);
    const QFontMetricsF metrics(font, m_device);
    const double height = metrics.height() + mm(2);
    keep(height + keepBelow);
    const double top = m_y, left = m_left, width = m_width;
    add([=](QPainter &painter) {
        painter.fillRect(QRectF(left, top, width, height), QColor(0xE6, 0xE6, 0xE6));
        painter.setPen(Qt::black);
        painter.setFont(font);
        painter.drawText(QRectF(left + mm(2), top, width - mm(4), height), Qt::AlignLeft | Qt::AlignVCenter, text);
    });
    // The bar is the font height plus 2 mm, with 2.5 mm after it. photoSection() adds the same 4.5
    // mm when it works out the space left, so the two must change together.
    m_y += height + mm(2.5);
}

void Composer::fieldRows(const QList<Field> &rows, bool firstProminent)
{
    const double labelWidth = mm(34);
    const QFont labelFont = sansFont(9.5, true);
    for (int i = 0; i < rows.size(); ++i) {
        const QFont valueFont = i == 0 && firstProminent ? sansFont(12, true) : sansFont(10.5);
        const auto value = layoutText(rows[i].value, valueFont, m_width - labelWidth);
        const double firstHeight = value->lineCount() > 0 ? value->lineAt(0).height() : 0;
        // Done before the label's position is taken, so that label and first value line land on
        // the same page. flow() then asks for the same height again and finds it free.
        keep(firstHeight);
        const QString label = rows[i].label;
        const double top = m_y, left = m_left;
        // The label is drawn at the baseline of the first value line, so the two line up even when
        // the value has a larger font.
        const double ascentGap = value->lineCount() > 0 ? value->lineAt(0).ascent() : 0;
        add([=](QPainter &painter) {
            painter.setPen(Qt::black);
            painter.setFont(labelFont);
            painter.drawText(QPointF(left + mm(2), top + ascentGap), label);
        });
        flow(value, m_left + labelWidth);
        m_y += mm(1.5);
    }
    gap(mm(3));
}

void Composer::details()
{
    QList<Field> rows;
    // A missing name is shown as a dash, so the first row is always present and the prominent
    // style falls on the name, not on a detail.
    rows.append({QStringLiteral("Nazwa"), m_item.nazwa.isEmpty() ? QStringLiteral("—") : m_item.nazwa, QString()});
    rows += m_item.details;
    heading(QStringLiteral("Dane przedmiotu"), mm(8));
    fieldRows(rows, true);
}

// Whoever reads the card first learns that the item is not where it
// belongs: the status stands in a heavy frame under the title.
void Composer::statusBanner()
{
    if (m_item.statusLine.isEmpty())
        return;
    const QFont font = sansFont(15, true);
    // Wrapped 8 mm narrower than the frame, which leaves at least 4 mm on each side of the centred
    // lines.
    const auto text = layoutText(plainLine(m_item.statusLine), font, m_width - mm(8));
    // The height is added up before recording, because the frame is drawn first and has to enclose
    // all the lines. The 6 mm added to it are 3 mm above and 3 mm below the text.
    double height = 0;
    for (int i = 0; i < text->lineCount(); ++i)
        height += text->lineAt(i).height();
    const double top = m_y, left = m_left, width = m_width;
    const double boxHeight = height + mm(6);
    add([=](QPainter &painter) {
        painter.setPen(QPen(QColor(0xB0, 0, 0), mm(1.2)));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(QRectF(left, top, width, boxHeight));
        painter.setPen(QColor(0xB0, 0, 0));
        double y = top + mm(3);
        for (int i = 0; i < text->lineCount(); ++i) {
            const QTextLine line = text->lineAt(i);
            line.draw(&painter, QPointF(left + (width - line.naturalTextWidth()) / 2, y));
            y += line.height();
        }
    });
    m_y += boxHeight + mm(5);
}

void Composer::ownershipSection()
{
    if (m_item.ownership.isEmpty())
        return;
    // A copy, so the values can be flattened to one line without touching the item.
    QList<Field> rows = m_item.ownership;
    for (Field &row : rows)
        row.value = plainLine(row.value);
    heading(QStringLiteral("Zakup i status"), mm(8));
    fieldRows(rows, false);
}

void Composer::documentsSection()
{
    if (m_item.documents.isEmpty())
        return;
    const QFont font = sansFont(10);
    heading(QStringLiteral("Dokumenty (%1)").arg(m_item.documents.size()), mm(6));
    for (const QString &name : m_item.documents) {
        const auto layout = layoutText(QStringLiteral("• ") + plainLine(name), font, m_width - mm(4));
        flow(layout, m_left + mm(2));
        m_y += mm(0.8);
    }
    gap(mm(4));
}

void Composer::identifiers()
{
    const QFont labelFont = sansFont(8.5);
    const QFont valueFont = monoFont(15);
    const QFont warningFont = sansFont(8.5, true);
    const QFontMetricsF labelMetrics(labelFont, m_device);
    const double qrSide = mm(40);
    const QString text = identifiersText(m_item);
    const QrCode code = encodeQr(text.toUtf8());
    const bool withQr = !m_item.identifiers.isEmpty();
    // With a code, its whole height is reserved together with the heading, because the code's step
    // is added without a keep() of its own.
    heading(QStringLiteral("Numery identyfikacyjne"), withQr ? qrSide + mm(6) : mm(10));
    const double columnWidth = withQr ? m_width - qrSide - mm(8) : m_width;
    const double top = m_y;
    // Remembered so that the end of the method can tell whether the numbers have run on to another
    // page than the code.
    const int page = int(m_pages.size());
    if (withQr) {
        const double x = m_left + m_width - qrSide;
        const QFont captionFont = sansFont(7);
        add([=](QPainter &painter) {
            if (code.isNull()) {
                painter.setPen(QPen(Qt::black, mm(0.2)));
                painter.drawRect(QRectF(x, top, qrSide, qrSide));
                painter.setFont(captionFont);
                painter.drawText(QRectF(x + mm(2), top, qrSide - mm(4), qrSide), Qt::AlignCenter | Qt::TextWordWrap,
                                 QStringLiteral("Numery są za długie na kod QR."));
                return;
            }
            // Four modules of white border, as readers expect.
            const int quiet = 4;
            // The side stays fixed and the modules shrink as the code grows: a code 29 modules
            // wide takes 37 with its border, so each is 40 / 37, about 1.08 mm.
            const double module = qrSide / (code.width + 2 * quiet);
            painter.setPen(Qt::NoPen);
            painter.setBrush(Qt::black);
            for (int row = 0; row < code.width; ++row) {
                int col = 0;
                while (col < code.width) {
                    if (!code.dark(col, row)) {
                        ++col;
                        continue;
                    }
                    // Neighbouring dark modules of a row are drawn as one rectangle, which means
                    // fewer shapes: seven in a row become a single one 7.02 modules wide.
                    int end = col;
                    while (end < code.width && code.dark(end, row))
                        ++end;
                    // Runs overlap a hair so that no seam shows between modules.
                    painter.drawRect(QRectF(x + (quiet + col) * module, top + (quiet + row) * module,
                                            (end - col) * module + module * 0.02, module * 1.02));
                    col = end;
                }
            }
            painter.setBrush(Qt::NoBrush);
            // The modules were drawn without a pen; it has to be set again or the caption would
            // not show.
            painter.setPen(Qt::black);
            painter.setFont(captionFont);
            painter.drawText(QRectF(x, top + qrSide, qrSide, mm(4)), Qt::AlignHCenter | Qt::AlignTop,
                             QStringLiteral("kod QR: numery jak obok"));
        });
    }
    if (m_item.identifiers.isEmpty()) {
        const auto none = layoutText(QStringLiteral("Nie zapisano numerów identyfikacyjnych."), sansFont(10.5), m_width);
        flow(none, m_left);
    }
    for (const Field &field : m_item.identifiers) {
        const auto value = layoutText(field.value, valueFont, columnWidth - mm(2));
        const double firstHeight = value->lineCount() > 0 ? value->lineAt(0).height() : 0;
        // Holds the label and the first line of its number together. Further lines of a long
        // number may go on to the next page.
        keep(labelMetrics.height() + firstHeight);
        const QString label = field.label;
        const double labelTop = m_y, left = m_left;
        add([=](QPainter &painter) {
            painter.setPen(Qt::black);
            painter.setFont(labelFont);
            painter.drawText(QPointF(left + mm(2), labelTop + labelMetrics.ascent()), label);
        });
        m_y += labelMetrics.height();
        flow(value, m_left + mm(2));
        if (!field.warning.isEmpty()) {
            // Marked as the window marks it: the value is kept as typed.
            const auto warning = layoutText(QStringLiteral("⚠ ") + field.warning, warningFont, columnWidth - mm(2));
            flow(warning, m_left + mm(2));
        }
        m_y += mm(2.5);
    }
    // Moves the cursor below the code when the numbers end higher up: numbers ending 30 mm below
    // the top are followed by content at 46 mm. After a page change this is left out, because top
    // then belongs to an earlier page.
    if (withQr && int(m_pages.size()) == page)
        m_y = qMax(m_y, top + qrSide + mm(6));
    gap(mm(3));
}

void Composer::description()
{
    // A text of nothing but white space counts as none, and the section is left out with its
    // heading.
    if (m_item.opis.trimmed().isEmpty())
        return;
    const QFont font = sansFont(10);
    heading(QStringLiteral("Opis"), mm(6));
    // Each paragraph is laid out on its own, so a break in the stored text starts a new line on
    // the card.
    for (const QString &paragraph : paragraphs(m_item.opis)) {
        const auto layout = layoutText(paragraph, font, m_width - mm(4));
        flow(layout, m_left + mm(2));
    }
    gap(mm(5));
}

void Composer::placePhoto(const PhotoPrint &photo, const QRectF &box, bool large)
{
    const QFont captionFont = sansFont(8);
    const QString caption = large ? QStringLiteral("Zdjęcie %1 (główne)").arg(photo.slot)
                                  : QStringLiteral("Zdjęcie %1").arg(photo.slot);
    const double captionHeight = QFontMetricsF(captionFont, m_device).height();
    if (photo.image.isNull()) {
        const QFont font = sansFont(9);
        const QString text = QStringLiteral("Nie można odczytać zdjęcia %1").arg(photo.name);
        add([=](QPainter &painter) {
            painter.setPen(QPen(Qt::black, mm(0.3), Qt::DashLine));
            painter.setBrush(Qt::NoBrush);
            painter.drawRect(box);
            painter.setPen(Qt::black);
            painter.setFont(font);
            painter.drawText(box.adjusted(mm(3), mm(3), -mm(3), -mm(3)),
                             Qt::AlignCenter | Qt::TextWrapAnywhere, text);
            painter.setFont(captionFont);
            painter.drawText(QRectF(box.left(), box.bottom() + mm(1), box.width(), captionHeight),
                             Qt::AlignHCenter | Qt::AlignTop, caption);
        });
        return;
    }
    // As large as the box allows, but never below the resolution a print needs.
    const QSizeF pixels = photo.image.size();
    // scaled() also enlarges, so a small picture would be stretched to fill the box; the width
    // limit below prevents that. Both sides are multiplied by the same factor, which keeps the
    // proportions.
    QSizeF printed = pixels.scaled(box.size(), Qt::KeepAspectRatio);
    const double widest = mm(pixels.width() * 25.4 / kMinPhotoDpi);
    if (printed.width() > widest)
        printed *= widest / printed.width();
    // Centres the picture in its box. The caption is placed from the box, not the picture, so
    // captions in one grid row stand at the same height.
    const QRectF target(box.left() + (box.width() - printed.width()) / 2, box.top() + (box.height() - printed.height()) / 2,
                        printed.width(), printed.height());
    const QImage image = photo.image;
    add([=](QPainter &painter) {
        painter.drawImage(target, image);
        painter.setPen(QPen(Qt::black, mm(0.15)));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(target);
        painter.setFont(captionFont);
        painter.drawText(QRectF(box.left(), box.bottom() + mm(1), box.width(), captionHeight),
                         Qt::AlignHCenter | Qt::AlignTop, caption);
    });
}

void Composer::photoSection(const std::vector<PhotoPrint> &photos)
{
    const double captionHeight = QFontMetricsF(sansFont(8), m_device).height() + mm(1.5);
    if (photos.empty()) {
        heading(QStringLiteral("Zdjęcia"), mm(8));
        flow(layoutText(QStringLiteral("Przedmiot nie ma zapisanych zdjęć."), sansFont(10), m_width), m_left + mm(2));
        gap(mm(5));
        return;
    }
    // The large photo takes what is left of the page when that is enough
    // for a useful picture, rather than leaving the page half empty.
    const double headingHeight = QFontMetricsF(sansFont(10.5, true), m_device).height() + mm(4.5);
    // The height left for the picture on this page after heading and caption.
    const double left = m_bottom - m_y - headingHeight - captionHeight;
    // With 150 mm left the box is the full 105 mm, with 90 mm it shrinks to 90 mm. With 60 mm it
    // stays at 105 mm, and the heading moves to a new page together with it.
    const double largeHeight = left >= mm(70) ? qMin(mm(kLargePhotoMm), left) : mm(kLargePhotoMm);
    heading(QStringLiteral("Zdjęcia (%1)").arg(photos.size()), largeHeight + captionHeight);
    keep(largeHeight + captionHeight);
    placePhoto(photos.front(), QRectF(m_left, m_y, m_width, largeHeight), true);
    m_y += largeHeight + captionHeight + mm(3);

    constexpr int kColumns = kGridColumns;
    const double spacing = mm(kGridSpacingMm);
    const double cellWidth = (m_width - spacing * (kColumns - 1)) / kColumns;
    const double cellHeight = cellWidth * 3 / 4;
    // One turn for each row, starting at index 1 because the first photo is already placed large.
    // Five photos give a row of three and a row of one.
    for (size_t i = 1; i < photos.size(); i += kColumns) {
        // Checked once for the whole row, so photos side by side cannot end up on different pages.
        keep(cellHeight + captionHeight);
        for (size_t j = i; j < qMin(photos.size(), i + kColumns); ++j) {
            const double x = m_left + (j - i) * (cellWidth + spacing);
            placePhoto(photos[j], QRectF(x, m_y, cellWidth, cellHeight), false);
        }
        m_y += cellHeight + captionHeight + mm(2);
    }
    gap(mm(3));
}

void Composer::blanks()
{
    const QFont labelFont = sansFont(8.5);
    const QFontMetricsF metrics(labelFont, m_device);
    const double rowHeight = metrics.height() + mm(11);
    // All three rows are requested with the heading, because the steps below place them from one
    // top position and do not check the page again.
    heading(QStringLiteral("Do wypełnienia przy zgłoszeniu"), 3 * rowHeight);
    const double half = (m_width - mm(8)) / 2;
    struct Blank {
        QString label;
        double x, width;
        int row;
    };
    // x and width are measured from the left margin. The signature stands alone in the right half
    // of the last row; adding a row also means changing the factor 3 in this method.
    const QList<Blank> fields = {
        {QStringLiteral("Numer zgłoszenia / sprawy"), 0, half, 0},
        {QStringLiteral("Data zgłoszenia"), half + mm(8), half, 0},
        {QStringLiteral("Jednostka policji / ubezpieczyciel"), 0, m_width, 1},
        {QStringLiteral("Podpis właściciela"), half + mm(8), half, 2},
    };
    const double top = m_y, left = m_left;
    for (const Blank &blank : fields) {
        add([=](QPainter &painter) {
            const double y = top + blank.row * rowHeight;
            painter.setPen(Qt::black);
            painter.setFont(labelFont);
            painter.drawText(QPointF(left + blank.x, y + metrics.ascent()), blank.label);
            painter.setPen(QPen(Qt::black, mm(0.25), Qt::DotLine));
            painter.drawLine(QPointF(left + blank.x, y + rowHeight - mm(2)),
                             QPointF(left + blank.x + blank.width, y + rowHeight - mm(2)));
        });
    }
    m_y = top + 3 * rowHeight;
}

// Fixes the order of the sections. The page must be opened first, since every section adds to the
// newest page.
void Composer::compose(const std::vector<PhotoPrint> &photos)
{
    m_pages.clear();
    newPage();
    titleBlock();
    statusBanner();
    details();
    identifiers();
    description();
    // What identifies the item comes first; how it was bought and what
    // became of it after.
    ownershipSection();
    documentsSection();
    // The lines to fill in stay near the identifiers, before the photos.
    blanks();
    gap(mm(6));
    photoSection(photos);
}

void Composer::paint(QPainter &painter, bool firstOfDocument, QPdfWriter *writer,
                     const std::function<void(int, int)> &progress) const
{
    for (size_t page = 0; page < m_pages.size(); ++page) {
        // The writer already has its first page when painting begins. Only the very first page of
        // the document uses it; every other page, including the first of each later card, is
        // opened here.
        if (page > 0 || !firstOfDocument)
            writer->newPage();
        for (const Op &op : m_pages[page]) {
            m_control.stopIfCancelled();
            op(painter);
        }
        paintFooter(painter, writer, int(page) + 1, int(m_pages.size()));
        progress(int(page) + 1, int(m_pages.size()));
    }
}

// A separate pool, so the limit applies to photo decoding and not to Qt's global pool. At most
// four threads run, which also bounds how many photos are being decoded at once.
QThreadPool *decoderPool()
{
    static QThreadPool pool;
    // A static initialised by a lambda runs once, even when several threads get here first at the
    // same time.
    static const bool configured = [] {
        pool.setMaxThreadCount(qBound(1, QThread::idealThreadCount(), 4));
        return true;
    }();
    Q_UNUSED(configured);
    return &pool;
}

// Decodes the photos of one item in parallel and returns them in the item's order, which
// photoSection() relies on when it prints the first one large.
std::vector<PhotoPrint> preparePhotos(const Item &item)
{
    struct Job {
        // Points into the item's own list. That is sound because the mapping blocks until all jobs
        // are done, while the item is still held by the caller.
        const Photo *photo;
        QSize box;
    };
    QList<Job> jobs;
    // The box depends on the position in the list, not on the slot number: if slot 1 is empty and
    // the list starts with slot 3, that photo gets the large box.
    for (int i = 0; i < item.photos.size(); ++i)
        jobs.append({&item.photos[i], photoBox(i)});
    const QList<PhotoPrint> done = QtConcurrent::blockingMapped<QList<PhotoPrint>>(
        decoderPool(), jobs, [](const Job &job) {
            PhotoPrint print;
            print.slot = job.photo->slot;
            print.name = job.photo->name;
            // A photo that cannot be read is printed as its reason; the
            // others still go on the card.
            try {
                print.image = decodePhoto(job.photo->path, job.box);
            } catch (const nalu::Error &failure) {
                print.error = failure.message();
            }
            return print;
        });
    return std::vector<PhotoPrint>(done.begin(), done.end());
}

} // namespace

// Pixel size to decode a photo for: its printed box in millimetres, turned into inches and
// multiplied by kPhotoDpi. Index 0 is the large photo and any other index a grid cell, with the
// same 4:3 shape as in photoSection().
QSize photoBox(int index)
{
    const double widthMm = kPageWidthMm - 2 * kMarginMm;
    if (index == 0)
        return QSize(qRound(widthMm / 25.4 * kPhotoDpi), qRound(kLargePhotoMm / 25.4 * kPhotoDpi));
    const double cellMm = (widthMm - (kGridColumns - 1) * kGridSpacingMm) / kGridColumns;
    return QSize(qRound(cellMm / 25.4 * kPhotoDpi), qRound(cellMm * 3 / 4 / 25.4 * kPhotoDpi));
}

QImage decodePhoto(const QString &path, const QSize &box)
{
    const QImage decoded = thumbnails::decode(path, box);
    // Only the pixels go on: a fresh opaque image carries none of the
    // original's texts (comments, camera data, places), which the PDF's
    // JPEG writer would otherwise copy.
    QImage clean(decoded.size(), QImage::Format_RGB32);
    // Transparent parts of a photo come out white, like the paper, because the picture is painted
    // over this.
    clean.fill(Qt::white);
    {
        // The inner block ends the painter before the image is returned.
        QPainter painter(&clean);
        painter.drawImage(0, 0, decoded);
    }
    return clean;
}

// Writes all cards into one document, one after another with the same painter, each beginning on a
// new page.
void writeCards(const QList<Item> &items, QIODevice *device, const QDateTime &printedAt,
                const nalu::WorkControl &control)
{
    // Declared before the painter, so that it is destroyed after it if an exception leaves this
    // function early.
    QPdfWriter writer(device);
    setUpWriter(writer, items.size() == 1 ? QStringLiteral("%1 nr %2").arg(title()).arg(items.first().id) : title());
    QPainter painter;
    if (!painter.begin(&writer))
        throw nalu::Error(QStringLiteral("Nie można utworzyć dokumentu PDF."));
    // Each card is a share of the whole: its layout the first half, its pages
    // the second.
    constexpr qint64 kShare = 1000;
    const qint64 total = kShare * items.size();
    for (int i = 0; i < items.size(); ++i) {
        control.stopIfCancelled();
        control.report(kShare * i, total);
        // One card at a time: only its photos are held in memory.
        const std::vector<PhotoPrint> photos = preparePhotos(items[i]);
        control.stopIfCancelled();
        Composer composer(&writer, items[i], printedAt, control);
        composer.compose(photos);
        control.report(kShare * i + kShare / 2, total);
        composer.paint(painter, i == 0, &writer, [&](int page, int pages) {
            // Multiplied before dividing, so whole numbers are enough. For the second of two
            // cards, page 1 of 4 reports 1000 + 500 + 125 = 1625 of 2000, and its last page
            // reports 2000.
            control.report(kShare * i + kShare / 2 + kShare / 2 * page / pages, total);
        });
    }
    // Ending the painter completes the PDF, so the device has the whole document when this
    // function returns.
    painter.end();
}

QString saveFailedText(const QString &path, const QString &reason)
{
    return QStringLiteral("Nie udało się zapisać karty %1: %2").arg(path, reason);
}

void saveCards(const QList<Item> &items, const QString &target, const QDateTime &printedAt,
               const nalu::WorkControl &control)
{
    // The cards are produced inside the callback, on the device savePdf() hands it. saveFailedText
    // is passed along to word the message for a failed save.
    savePdf(
        target, [&](QIODevice *device) { writeCards(items, device, printedAt, control); }, saveFailedText);
}

} // namespace card
