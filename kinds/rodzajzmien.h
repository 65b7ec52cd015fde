#pragma once

#include "kinds/kindnamedialog.h"

#include <QString>
#include <optional>

// The kind on the current row of the caller's list.
struct KindRow {
    qint64 id = 0;
    QString nazwa;
};

// Renames one kind. The caller sets RodzajDataSet to the list's current row
// before showing it (left empty when the list has none). Closes accepted only
// when it has written.
class TZmienRodzaj final : public KindNameDialog {
    Q_OBJECT
public:
    explicit TZmienRodzaj(QWidget *parent = nullptr);

    std::optional<KindRow> RodzajDataSet;
    qint64 RodzajId = 0;

    void FormShow();
    void Button1Click();
    void Button2Click();

protected:
    void showEvent(QShowEvent *event) override;
};
