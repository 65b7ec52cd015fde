#pragma once

#include <QDialog>
#include <QString>

class ImageView;
class QGroupBox;
class QLabel;
class QPushButton;

// "Podgląd zdjęć": one photo of an item, enlarged, paging through the twelve
// slots with wrap-around. Created afresh for every "Powiększ".
class TImageShowForm final : public QDialog {
    Q_OBJECT
public:
    static constexpr int kClientWidth = 883;
    static constexpr int kClientHeight = 582;

    explicit TImageShowForm(QWidget *parent = nullptr);

    // Called once, before the window is shown; throws nalu::Error when the
    // first photo cannot be shown.
    void Init(qint64 dataId, qint32 photoNo, const QString &itemName = QString());

    // Shows photo PhotoNo of item DataId with its captions; throws nalu::Error
    // for a picture that cannot be decoded or a failed query.
    void ShowPhoto();

    void BTNextClick();
    void BTPrevClick();
    void BTCloseClick();
    void FormShow();

    qint64 DataId = 0;
    qint32 PhotoNo = 0;

    QLabel *RxLabel1 = nullptr;
    QGroupBox *GroupBox1 = nullptr;
    ImageView *Image1 = nullptr;
    QPushButton *BTPrev = nullptr;
    QPushButton *BTClose = nullptr;
    QPushButton *BTNext = nullptr;

protected:
    void showEvent(QShowEvent *event) override;

private:
    QString m_itemName;
};
