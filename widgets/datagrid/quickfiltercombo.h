#pragma once

// Part of DataGrid; not for use elsewhere.

#include <QComboBox>

namespace nalu_widgets_detail {

// Fills its list only when somebody opens it: collecting a column's values
// is the one costly step of the quick-filter row.
class QuickFilterCombo : public QComboBox {
    Q_OBJECT
public:
    using QComboBox::QComboBox;
    void showPopup() override;
signals:
    void aboutToShowPopup();
};

} // namespace nalu_widgets_detail
