/*
 * Puts Qt's own texts, dates and numbers into Polish and installs two filters on the application
 * object, where they see an event before its receiver does. One filter turns Enter into a click on
 * the focused push button, the other adds the program's display name to window titles.
 * speakPolish() sets that display name, and titleWithProgram() reads it afresh for each title.
 */
#include "ui/language.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLibraryInfo>
#include <QLocale>
#include <QPushButton>
#include <QPointer>
#include <QTranslator>

namespace nalu {

bool speakPolish(QCoreApplication &app)
{
    const QLocale polish(QLocale::Polish, QLocale::Poland);
    QLocale::setDefault(polish);
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Nalu"));
    // The application owns the translator, because installTranslator() does not take ownership and
    // the texts are looked up long after this function has returned.
    auto *translator = new QTranslator(&app);
    if (!translator->load(polish, QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}

namespace {

class EnterOnButtons final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        auto *key = static_cast<QKeyEvent *>(event);
        // Enter on the keypad carries KeypadModifier, so that one is masked out; Ctrl+Enter or
        // Shift+Enter go on to the button unchanged.
        if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
            || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
            return false;
        auto *button = qobject_cast<QPushButton *>(watched);
        if (!button || !button->hasFocus() || !button->isEnabled() || !button->isVisible())
            return false;
        // A button that shows a menu opens it, as the space bar does.
        if (button->menu())
            button->showMenu();
        else
            button->click();
        // The key ends here, so a dialog does not also press its default button for it.
        return true;
    }
};

class ProgramInTitles final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if ((event->type() != QEvent::Show && event->type() != QEvent::WindowTitleChange) || !watched->isWidgetType())
            return false;
        auto *w = static_cast<QWidget *>(watched);
        const Qt::WindowType type = w->windowType();
        if (!w->isWindow() || type == Qt::Popup || type == Qt::ToolTip || type == Qt::SplashScreen)
            return false;
        const QString shown = titleWithProgram(w->windowTitle());
        // Setting the title sends another WindowTitleChange through this filter. By then the title
        // ends with the name, the two strings are equal, and the recursion stops.
        if (shown != w->windowTitle())
            w->setWindowTitle(shown);
        return false;
    }
};

} // namespace

QString titleWithProgram(const QString &title)
{
    const QString program = QGuiApplication::applicationDisplayName();
    if (title.isEmpty() || program.isEmpty() || title.endsWith(program))
        return title;
    return title + QStringLiteral(" – ") + program;
}

void nameProgramInTitles()
{
    static QPointer<ProgramInTitles> filter;
    if (filter || !qApp)
        return;
    filter = new ProgramInTitles(qApp);
    qApp->installEventFilter(filter);
}

void enterPressesButtons()
{
    // The pointer turns null when the application deletes the filter, so a later application
    // object gets a new one.
    static QPointer<EnterOnButtons> filter;
    if (filter || !qApp)
        return;
    filter = new EnterOnButtons(qApp);
    qApp->installEventFilter(filter);
}

} // namespace nalu
