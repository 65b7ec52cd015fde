#pragma once

#include <QFont>
#include <QImage>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

class QPainter;
class QPdfWriter;
class QTextLayout;

// A printed list on the program's A4 pages: a title, then blocks of text
// flowing from page to page, with the shared footer ("strona N z M").
namespace claim {

class ListDocument {
public:
    explicit ListDocument(QPdfWriter *writer);
    ~ListDocument();

    // The document's title, large, with a line of smaller text under it.
    void title(const QString &text, const QString &subtitle);
    // A grey bar with bold text; kept on one page with `keepBelow` units.
    void heading(const QString &text, double keepBelow);
    // A label and its value beside it, the value wrapped to the width left.
    void row(const QString &label, const QString &value, const QFont &valueFont);
    // Wrapped text across the whole width.
    void paragraph(const QString &text, const QFont &font);
    // A picture scaled into a box of the given size in millimetres.
    void picture(const QImage &image, double widthMm, double heightMm);
    void space(double millimetres);

    // Paints every page; throws nalu::Error when the writer refuses.
    void finish();

private:
    using Op = std::function<void(QPainter &)>;
    void newPage();
    void keep(double height);
    std::shared_ptr<QTextLayout> layoutText(const QString &text, const QFont &font, double width) const;
    void flow(const std::shared_ptr<QTextLayout> &layout, double x);

    QPdfWriter *m_writer;
    std::vector<std::vector<Op>> m_pages;
    double m_left = 0, m_width = 0, m_bottom = 0, m_y = 0, m_pageTop = 0;
};

// One line of a stored text: line breaks and other control characters
// become spaces.
QString plainLine(const QString &text);

} // namespace claim
