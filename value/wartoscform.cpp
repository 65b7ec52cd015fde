/*
 * Shows the value report in a modal dialog and saves it as a PDF on request.
 * runValueSummaryCommand() notes the time and reads the figures once; the constructor copies both
 * into the form, builds the labels and buttons, and has fillTable() fill and size the table.
 * ButtonPdfClick() later writes that same copy, so the document agrees with the window even if the
 * database has changed meanwhile.
 */
#include "value/wartoscform.h"
#include "card/cardcommand.h"
#include "ui/guard.h"
#include "value/valuepdf.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

constexpr int kMinWidth = 560;
constexpr int kKindColumnMax = 360;
constexpr int kGap = 16;
// Counts the total row too: 17 kinds make 18 rows and fit, while 18 kinds make 19, which brings in
// the scroll bar and the repeated total below the table.
constexpr int kRowsWithoutScrolling = 18;

// Makes one cell that can't be edited. A number is set flush right; a text is set left and carries
// itself as a tooltip, since its column may cut it. The table owns the item once setItem() has
// taken it.
QTableWidgetItem *cell(const QString &text, bool number, bool bold)
{
    auto *item = new QTableWidgetItem(text);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    item->setTextAlignment((number ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    if (!number)
        item->setToolTip(text);
    if (bold) {
        QFont font = item->font();
        font.setBold(true);
        item->setFont(font);
    }
    return item;
}

} // namespace

TWartoscForm::TWartoscForm(const value::Report &report, const QDateTime &madeAt, QWidget *parent)
    : QDialog(parent), m_report(report), m_madeAt(madeAt)
{
    setObjectName(QStringLiteral("TWartoscForm"));
    setWindowTitle(value::titleText());
    auto *layout = new QVBoxLayout(this);

    // The label is rich text, so the scope is escaped before it goes between the tags.
    auto *scope = new QLabel(QStringLiteral("<b>%1</b>, stan na %2")
                                 .arg(value::scopeText().toHtmlEscaped(),
                                      madeAt.toString(QStringLiteral("dd.MM.yyyy, HH:mm"))),
                             this);
    scope->setObjectName(QStringLiteral("LabelStan"));
    layout->addWidget(scope);

    m_table = new QTableWidget(this);
    m_table->setObjectName(QStringLiteral("TableWartosc"));
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionMode(QAbstractItemView::NoSelection);
    m_table->setWordWrap(false);
    m_table->setTextElideMode(Qt::ElideRight);
    m_table->verticalHeader()->hide();
    m_table->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(m_table, 1);
    // Has to run before rowCount() is tested below. For a report without items it leaves the table
    // hidden with no rows, so the repeated total is left out as well.
    fillTable();

    // The total row scrolls away under a long list; it is repeated below.
    if (m_table->rowCount() > kRowsWithoutScrolling) {
        auto *total = new QLabel(QStringLiteral("<b>%1: %2</b> (przedmiotów w posiadaniu: %3)")
                                     .arg(value::totalLabel(), report.total)
                                     .arg(report.items),
                                 this);
        total->setObjectName(QStringLiteral("LabelRazem"));
        layout->addWidget(total);
    }
    m_withoutPrice = new QLabel(value::withoutPriceText(report), this);
    m_withoutPrice->setObjectName(QStringLiteral("LabelBezCeny"));
    m_withoutPrice->setWordWrap(true);
    layout->addWidget(m_withoutPrice);
    auto *excluded = new QLabel(value::exclusionText(), this);
    excluded->setObjectName(QStringLiteral("LabelPominiete"));
    excluded->setWordWrap(true);
    layout->addWidget(excluded);

    auto *buttons = new QDialogButtonBox(this);
    m_pdf = buttons->addButton(QStringLiteral("Zapisz PDF…"), QDialogButtonBox::ActionRole);
    m_pdf->setObjectName(QStringLiteral("ButtonPdf"));
    // A document saying only that nothing is there is of no use to an insurer.
    m_pdf->setEnabled(report.items > 0);
    QPushButton *close = buttons->addButton(QStringLiteral("Zamknij"), QDialogButtonBox::RejectRole);
    close->setObjectName(QStringLiteral("ButtonZamknij"));
    // Enter closes the window rather than starting a save, unless another button has the focus.
    close->setDefault(true);
    connect(m_pdf, &QPushButton::clicked, this, [this] { ButtonPdfClick(); });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    setMinimumWidth(kMinWidth);
}

// Fills the table from m_report and fixes its size to fit: a minimum width from the measured
// columns and a set height from the rows that show at once.
void TWartoscForm::fillTable()
{
    const QStringList titles = value::columnTitles();
    m_table->setColumnCount(int(titles.size()));
    m_table->setHorizontalHeaderLabels(titles);
    for (int column = 1; column < titles.size(); ++column)
        m_table->horizontalHeaderItem(column)->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_table->horizontalHeaderItem(0)->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    if (m_report.items == 0) {
        m_table->hide();
        return;
    }
    // One row more than there are kinds, for the total at the end.
    m_table->setRowCount(int(m_report.rows.size()) + 1);
    int r = 0;
    // r is captured by reference and moves on at the end of each call, so the order of the calls
    // is the order of the rows: the kinds first, then the total.
    auto put = [this, &r](const QString &kind, int items, int withoutPrice, const QString &amount, bool bold) {
        m_table->setItem(r, 0, cell(kind, false, bold));
        m_table->setItem(r, 1, cell(QString::number(items), true, bold));
        m_table->setItem(r, 2, cell(QString::number(withoutPrice), true, bold));
        m_table->setItem(r, 3, cell(amount, true, bold));
        ++r;
    };
    for (const value::Row &row : m_report.rows)
        put(row.kind, row.items, row.withoutPrice, row.amount, false);
    put(value::totalLabel(), m_report.items, m_report.withoutPrice, m_report.total, true);

    QHeaderView *header = m_table->horizontalHeader();
    // Has to come before the widths are read below, or columnWidth() would give widths that don't
    // fit the contents. A kind column measured at 500 then counts as 360 plus the gap of 16.
    m_table->resizeColumnsToContents();
    // The figures always show whole, flush right; the kind takes the rest of
    // the width, and a long one is cut in its cell (its tooltip holds it).
    int width = m_table->frameWidth() * 2 + qMin(m_table->columnWidth(0), kKindColumnMax) + kGap;
    for (int column = 1; column < m_table->columnCount(); ++column) {
        header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
        width += m_table->columnWidth(column) + kGap;
    }
    // Set only after its width has been read, because stretching changes the width of the column.
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    if (m_table->rowCount() > kRowsWithoutScrolling)
        width += m_table->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    m_table->setMinimumWidth(width);
    // Up to kRowsWithoutScrolling rows show at once, with nothing below the last.
    int height = m_table->frameWidth() * 2 + header->height();
    for (int row = 0; row < qMin(m_table->rowCount(), kRowsWithoutScrolling); ++row)
        height += m_table->rowHeight(row);
    // A fixed height keeps the table from growing when the dialog is made taller.
    m_table->setFixedHeight(height);
}

void TWartoscForm::ButtonPdfClick()
{
    nalu::guarded(this, [this] {
        card::savePdfThroughDialog(this,
                                   {QStringLiteral("Zapisz zestawienie wartości mienia"),
                                    QStringLiteral("SaveValueDialog"), value::proposedFileName(m_madeAt.date()),
                                    QStringLiteral("Otworzyć zestawienie?"), QStringLiteral("Zapisywanie zestawienia…"),
                                    QStringLiteral("ValueProgress")},
                                   [this](const QString &target, const nalu::WorkControl &control) {
                                       // Writes the report and time held by the form, without
                                       // reading the database again; the proposed file name takes
                                       // its day from the same time.
                                       value::saveReportPdf(m_report, target, m_madeAt, control);
                                   });
    });
}

namespace value {

void runValueSummaryCommand(QWidget *parent)
{
    nalu::guarded(parent, [parent] {
        // Taken before the figures are read, so the stamp shown is not later than the data. If
        // readReport() throws, no form is built and the guard gets the error.
        const QDateTime madeAt = QDateTime::currentDateTime();
        TWartoscForm form(readReport(), madeAt, parent);
        form.exec();
    });
}

} // namespace value
