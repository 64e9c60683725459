// Helpers for the desktop tests. A modal dialog that a worker opens runs its own event loop
// on the GUI thread (the test's thread), so the test answers it from a timer that fires
// inside that loop.
#pragma once

#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>

namespace brivon::guitest {

// While it lives, checks every few milliseconds for a modal dialog of type T and hands it
// to `answer` (from within the dialog's own event loop), each once. `answer` closes it, or leaves
// it open for the program to close.
template <class T>
class ModalAnswerer {
  public:
    explicit ModalAnswerer(std::function<void(T*)> answer) : m_answer(std::move(answer)) {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget());
            if (dialog != nullptr && dialog->isVisible() && dialog != m_last.data()) {
                m_last = dialog;
                ++m_answered;
                m_answer(dialog);
            }
        });
        m_timer.start();
    }
    int Answered() const { return m_answered; }

  private:
    std::function<void(T*)> m_answer;
    QTimer m_timer;
    QPointer<T> m_last;  // the dialog answered last, until it is gone (the next may reuse its address)
    int m_answered = 0;
};

}  // namespace brivon::guitest
