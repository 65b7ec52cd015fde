#include "widgets/datagrid/quickfiltercombo.h"

#include <QAbstractItemView>
#include <QScrollBar>

namespace nalu_widgets_detail {

void QuickFilterCombo::showPopup()
{
    emit aboutToShowPopup();
    // The box is as narrow as its column; the list it opens is as wide as its
    // longest value, so a narrow column's values can still be read.
    const int frame = 2 * view()->frameWidth() + view()->verticalScrollBar()->sizeHint().width();
    view()->setMinimumWidth(qMax(width(), view()->sizeHintForColumn(0) + frame));
    QComboBox::showPopup();
}

} // namespace nalu_widgets_detail
