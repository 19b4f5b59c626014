#pragma once
// The home screen: banner, what is still missing before the first batch,
// four counters, quick access to the sections, what the program does and the
// last five batches.
#include "app/ui/widgets.h"

#include <QFrame>
#include <QString>
#include <QWidget>

class QDateTime;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace tessivo::ui {

// A clickable card of the quick-access grid.
class TarjetaAccion : public QFrame {
    Q_OBJECT
public:
    TarjetaAccion(const QString& titulo, const QString& texto, const QString& clave, QWidget* parent = nullptr);

    QString clave() const { return m_clave; }

Q_SIGNALS:
    void pulsada(const QString& clave);

protected:
    void mouseReleaseEvent(QMouseEvent* evento) override;

private:
    QString m_clave;
};

class VistaInicio : public QWidget {
    Q_OBJECT
public:
    explicit VistaInicio(QWidget* parent = nullptr);

    // The status band (its object name is its strip kind), its text and button.
    QFrame* banda() const { return m_banda; }
    QLabel* texto_banda() const { return m_texto_banda; }
    QPushButton* boton_banda() const { return m_boton_banda; }
    Metrica* metrica_clientes() const { return m_clientes; }
    Metrica* metrica_plantillas() const { return m_plantillas; }
    Metrica* metrica_lotes() const { return m_lotes; }
    Metrica* metrica_entregados() const { return m_entregados; }
    // The lines of the recent batches, newest first (or the empty-history label).
    QWidget* area_recientes() const { return m_recientes; }
    // "Repetir el envío de noviembre 2026", on its card, shown only when a
    // confirmed batch is remembered.
    QFrame* tarjeta_repetir() const { return m_tarjeta_repetir; }
    QPushButton* boton_repetir() const { return m_boton_repetir; }
    QLabel* texto_repetir() const { return m_texto_repetir; }

public Q_SLOTS:
    // Counters, status band and recent batches, read again.
    void recargar();

Q_SIGNALS:
    void ir_a(const QString& clave);
    // "Repetir el envío de ...".
    void repetir_solicitado();

private:
    QWidget* construir_portada();
    QWidget* construir_banda();
    QWidget* construir_repetir();
    void pintar_repetir();
    QWidget* construir_accesos();
    QWidget* construir_funciones();
    QWidget* construir_recientes();
    void pintar_estado(qint64 clientes, qint64 plantillas);
    // A batch the program left half-sent, with messages still unsent, comes first.
    void pintar_interrumpido(const QDateTime& inicio, const QString& plantilla, int sin_enviar);
    void pintar_banda(TipoMensaje tipo, const QString& texto, const QString& boton, const QString& clave);

    QFrame* m_banda = nullptr;
    EtiquetaFluida* m_texto_banda = nullptr;
    QPushButton* m_boton_banda = nullptr;
    QFrame* m_tarjeta_repetir = nullptr;
    EtiquetaFluida* m_texto_repetir = nullptr;
    QPushButton* m_boton_repetir = nullptr;
    Metrica* m_clientes = nullptr;
    Metrica* m_plantillas = nullptr;
    Metrica* m_lotes = nullptr;
    Metrica* m_entregados = nullptr;
    QWidget* m_recientes = nullptr;
    QVBoxLayout* m_lista_recientes = nullptr;
};

}  // namespace tessivo::ui
