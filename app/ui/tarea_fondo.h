#pragma once
// One short-lived thread for work a screen must not do in the interface
// thread (writing a workbook or a receipt, reading or writing a package).
// The body runs in the thread; its result or the message of its error comes
// back to the interface thread through `listo` or `fallo`, which run only
// while the owner still exists. The thread deletes itself once it has
// reported, and an owner destroyed first waits for it.
#include "app/error.h"

#include <QString>
#include <QThread>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace tessivo::ui {

class TareaFondo : public QThread {
    Q_OBJECT
public:
    explicit TareaFondo(std::function<void()> cuerpo, QObject* dueno);
    ~TareaFondo() override;

    // The error's message when the body threw, else empty.
    const QString& error() const { return m_error; }
    bool fallo() const { return m_fallo; }

protected:
    void run() override;

private:
    std::function<void()> m_cuerpo;
    QString m_error;
    bool m_fallo = false;
};

// Runs `trabajo` in a new thread owned by `dueno`; then, in the interface
// thread, `listo` with its result or `fallo` with the error's message.
// `trabajo` must only capture values: the owner may be gone when it runs.
template <class T>
TareaFondo* en_segundo_plano(QObject* dueno, std::function<T()> trabajo, std::function<void(T)> listo,
                             std::function<void(const QString&)> fallo) {
    auto resultado = std::make_shared<std::optional<T>>();
    auto* tarea = new TareaFondo([trabajo = std::move(trabajo), resultado] { resultado->emplace(trabajo()); }, dueno);
    QObject::connect(tarea, &QThread::finished, dueno,
                     [tarea, resultado, listo = std::move(listo), fallo = std::move(fallo)] {
                         tarea->deleteLater();
                         if (tarea->fallo() || !resultado->has_value())
                             fallo(tarea->error());
                         else
                             listo(std::move(**resultado));
                     });
    tarea->start();
    return tarea;
}

}  // namespace tessivo::ui
