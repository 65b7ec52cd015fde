#pragma once

#include <QString>
#include <stdexcept>

namespace nalu {

// The one exception type of the program: a failed database or file step.
// It carries the text the user is shown.
class Error : public std::runtime_error {
public:
    explicit Error(const QString &message)
        : std::runtime_error(message.toStdString()), m_message(message) {}
    const QString &message() const { return m_message; }

private:
    QString m_message;
};

} // namespace nalu
