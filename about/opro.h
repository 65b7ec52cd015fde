/*
 * Declares the About dialog, whose constructor creates the widgets and connects the clicks to the
 * handlers below.
 */
#pragma once

#include <QDialog>

class ImageView;
class LinkLabel;
class QFrame;
class QLabel;
class QPushButton;

// The About window: banner, logo and link, each leading to the web site.
class TOProgramie final : public QDialog {
    Q_OBJECT
public:
    explicit TOProgramie(QWidget *parent = nullptr);

    void FormCreate();
    void Image1Click();
    void Image2Click();
    void Button1Click();

private:
    // Qt's parent chain deletes these widgets with the dialog, the pictures through their panels,
    // so no destructor is needed.
    QFrame *Panel1 = nullptr;
    ImageView *Image1 = nullptr;
    QFrame *Panel2 = nullptr;
    ImageView *Image2 = nullptr;
    LinkLabel *KLinkLabel1 = nullptr;
    QLabel *RxLabel1 = nullptr;
    QLabel *RxLabel2 = nullptr;
    QLabel *RxLabel3 = nullptr;
    QLabel *LicenseLabel = nullptr;
    QPushButton *Button1 = nullptr;
};
