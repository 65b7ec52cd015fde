#include "ui/fieldguard.h"
#include "core/text.h"

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QValidator>

namespace {

const char kLockedProperty[] = "naluLocked";

// Rewrites the text rather than refusing it, so a pasted block of lines
// arrives as one line instead of not at all.
class OneLineValidator final : public QValidator {
public:
    using QValidator::QValidator;

    State validate(QString &input, int &pos) const override
    {
        if (!nalu::hasLineBreakOrTab(input))
            return Acceptable;
        pos = int(nalu::oneLine(input.left(pos)).size());
        input = nalu::oneLine(input);
        return Acceptable;
    }
};

QComboBox *comboOf(QObject *object)
{
    // The wheel and the clicks can land on the box itself or on its line edit.
    for (QObject *o = object; o; o = o->parent()) {
        if (auto *box = qobject_cast<QComboBox *>(o))
            return box;
        if (o->isWidgetType() && static_cast<QWidget *>(o)->isWindow())
            return nullptr;
    }
    return nullptr;
}

class ComboWheelGuard final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::Polish:
            if (auto *box = qobject_cast<QComboBox *>(watched)) {
                // A wheel turn would otherwise focus the box first and then
                // change it at once.
                if (box->focusPolicy() == Qt::WheelFocus)
                    box->setFocusPolicy(Qt::StrongFocus);
            }
            break;
        case QEvent::Wheel:
            if (QComboBox *box = comboOf(watched)) {
                if (!box->hasFocus() || nalu::isComboLocked(box)) {
                    event->ignore();
                    return true;
                }
            }
            break;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            if (QComboBox *box = comboOf(watched)) {
                if (nalu::isComboLocked(box)) {
                    // Still focusable by click, as a read-only field is.
                    box->setFocus(Qt::MouseFocusReason);
                    return true;
                }
            }
            break;
        case QEvent::KeyPress:
            if (QComboBox *box = comboOf(watched)) {
                const int key = static_cast<QKeyEvent *>(event)->key();
                if (nalu::isComboLocked(box) && key != Qt::Key_Tab && key != Qt::Key_Backtab)
                    return true;
            }
            break;
        default:
            break;
        }
        return false;
    }
};

} // namespace

namespace nalu {

void makeOneLine(QLineEdit *edit)
{
    edit->setValidator(new OneLineValidator(edit));
    // Whatever was set before the validator came is put right now.
    if (hasLineBreakOrTab(edit->text()))
        edit->setText(oneLine(edit->text()));
}

void setStoredText(QLineEdit *edit, const QString &text)
{
    // The validator runs on every change, the program's own included.
    const QValidator *validator = edit->validator();
    edit->setValidator(nullptr);
    edit->setText(text);
    edit->setValidator(validator);
}

void guardComboWheels()
{
    static ComboWheelGuard *guard = nullptr;
    if (guard || !qApp)
        return;
    guard = new ComboWheelGuard(qApp);
    qApp->installEventFilter(guard);
    // Boxes polished before the guard came keep the policy they had.
    for (QWidget *w : QApplication::allWidgets()) {
        if (auto *box = qobject_cast<QComboBox *>(w); box && box->focusPolicy() == Qt::WheelFocus)
            box->setFocusPolicy(Qt::StrongFocus);
    }
}

void setComboLocked(QComboBox *box, bool locked)
{
    guardComboWheels();
    box->setProperty(kLockedProperty, locked);
    if (locked)
        box->hidePopup();
}

bool isComboLocked(const QComboBox *box)
{
    return box->property(kLockedProperty).toBool();
}

} // namespace nalu
