#pragma once

#include "kinds/kindnamedialog.h"

// Inserts one kind. Closes accepted only when it has written the new row.
class TDodajRodzaj final : public KindNameDialog {
    Q_OBJECT
public:
    explicit TDodajRodzaj(QWidget *parent = nullptr);

    void FormShow();
    void Button1Click();
    void Button2Click();

protected:
    void showEvent(QShowEvent *event) override;
};
