#include "widgets/datagrid/quickfiltercombo.h"

namespace nalu_widgets_detail {

void QuickFilterCombo::showPopup()
{
    emit aboutToShowPopup();
    QComboBox::showPopup();
}

} // namespace nalu_widgets_detail
