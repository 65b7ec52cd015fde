/*
 * Wraps user commands so that exceptions end in a message box, and offers the program's standard
 * messages and questions. Each box lives on the stack and is modal: exec() returns once the user
 * has closed it, so callers can act on the answer directly.
 */
#include "ui/guard.h"
#include "core/error.h"

#include <QMessageBox>
#include <QPushButton>
#include <exception>

namespace nalu {

QString appTitle()
{
    return QStringLiteral("Nalu");
}

void showError(QWidget *parent, const QString &text)
{
    QMessageBox box(QMessageBox::Critical, appTitle(), text, QMessageBox::Ok, parent);
    box.setObjectName(QStringLiteral("ErrorBox"));
    box.exec();
}

// The handlers are tried in order, so Error comes first to have its own message shown. Whichever
// one runs, control then reaches the final return false after the box is closed. Steps the body
// finished before the exception are not undone.
bool guarded(QWidget *parent, const std::function<void()> &body)
{
    try {
        body();
        return true;
    } catch (const Error &e) {
        showError(parent, e.message());
    } catch (const std::exception &e) {
        // what() returns plain bytes, which are decoded here in the system's local encoding.
        showError(parent, QString::fromLocal8Bit(e.what()));
    } catch (...) {
        showError(parent, QStringLiteral("Nieznany błąd."));
    }
    return false;
}

void showPlain(QWidget *parent, const QString &text)
{
    QMessageBox box(QMessageBox::NoIcon, appTitle(), text, QMessageBox::Ok, parent);
    box.exec();
}

void showInputWarning(QWidget *parent, const QString &text)
{
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Błąd"), text, QMessageBox::Ok, parent);
    box.exec();
}

bool askYesNo(QWidget *parent, const QString &title, const QString &text)
{
    QMessageBox box(QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No, parent);
    box.button(QMessageBox::Yes)->setText(QStringLiteral("&Tak"));
    box.button(QMessageBox::No)->setText(QStringLiteral("&Nie"));
    box.setDefaultButton(QMessageBox::No);
    // Makes Escape and closing the window count as No, so true requires an explicit Yes.
    box.setEscapeButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

Answer askYesNoCancel(QWidget *parent, const QString &title, const QString &text)
{
    QMessageBox box(QMessageBox::Question, title, text,
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, parent);
    box.button(QMessageBox::Yes)->setText(QStringLiteral("&Tak"));
    box.button(QMessageBox::No)->setText(QStringLiteral("&Nie"));
    box.button(QMessageBox::Cancel)->setText(QStringLiteral("Anuluj"));
    box.setDefaultButton(QMessageBox::Yes);
    box.setEscapeButton(QMessageBox::Cancel);
    switch (box.exec()) {
    case QMessageBox::Yes:
        return Answer::Yes;
    case QMessageBox::No:
        return Answer::No;
    // Escape and closing the window arrive here as Cancel through the escape button set above.
    default:
        return Answer::Cancel;
    }
}

} // namespace nalu
