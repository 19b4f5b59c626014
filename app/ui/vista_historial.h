#pragma once
// The history screen: overall counters, the batches of a date range (master),
// the items of the selected batch (detail) and the message each recipient
// received; from it failed messages are resent, a batch repeated as a new
// one, batches deleted, the history exported and receipts printed.
//
// Only the batches' own columns are listed; the items (and their bodies) of
// one batch are read when that batch is selected, so a long history opens
// as fast as its batch list.
#include "app/core/historial.h"

#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class QDateEdit;
class QLineEdit;
class QPushButton;
class QTableView;

namespace tessivo::ui {

class Mensaje;
class Metrica;
class ModeloItems;
class ModeloLotes;
class VisorSeguro;

class VistaHistorial : public QWidget {
    Q_OBJECT
public:
    explicit VistaHistorial(QWidget* parent = nullptr);

public Q_SLOTS:
    // Counters, batch list and detail again; selects the newest listed batch.
    void recargar();

public:
    void exportar_excel();
    void exportar_pdf();

    std::optional<std::int64_t> lote_actual() const { return m_lote_actual; }
    const std::vector<DetalleItem>& items() const { return m_items; }
    // True while an export or a receipt is being written.
    bool ocupada() const { return m_ocupada; }

    Metrica* metrica_lotes() const { return m_lotes; }
    Metrica* metrica_enviados() const { return m_enviados; }
    Metrica* metrica_fallidos() const { return m_fallidos; }
    QDateEdit* desde() const { return m_desde; }
    QDateEdit* hasta() const { return m_hasta; }
    QLineEdit* buscar() const { return m_buscar; }
    QTableView* tabla_lotes() const { return m_tabla_lotes; }
    QTableView* tabla_items() const { return m_tabla_items; }
    VisorSeguro* visor() const { return m_visor; }
    QPushButton* boton_reenviar() const { return m_reenviar; }
    QPushButton* boton_duplicar() const { return m_duplicar; }
    QPushButton* boton_eliminar() const { return m_eliminar; }
    QPushButton* boton_excel() const { return m_excel; }
    QPushButton* boton_acuse() const { return m_acuse; }
    Mensaje* mensaje() const { return m_mensaje; }

    // The message view of one item: header lines escaped, body as sent.
    static QString html_del_correo(const DetalleItem& item);

Q_SIGNALS:
    // The user asked to resend the failed messages of this batch.
    void reenvio_solicitado(qint64 envio_id);
    // The user asked for a new batch made like this one (this month's documents).
    void duplicar_solicitado(qint64 envio_id);
    // An export or receipt has ended (its outcome is in the strip).
    void trabajo_terminado();

private:
    void construir();
    void lote_elegido();
    void item_elegido();
    void reenviar();
    void duplicar();
    void eliminar();
    void ejecutar(const QString& aviso_inicio, std::function<QString()> trabajo, QString prefijo_exito,
                  QString prefijo_error);

    HistoryService m_servicio;
    std::optional<std::int64_t> m_lote_actual;
    std::vector<DetalleItem> m_items;
    bool m_ocupada = false;

    Metrica* m_lotes = nullptr;
    Metrica* m_enviados = nullptr;
    Metrica* m_fallidos = nullptr;
    QDateEdit* m_desde = nullptr;
    QDateEdit* m_hasta = nullptr;
    QLineEdit* m_buscar = nullptr;
    ModeloLotes* m_modelo_lotes = nullptr;
    ModeloItems* m_modelo_items = nullptr;
    QTableView* m_tabla_lotes = nullptr;
    QTableView* m_tabla_items = nullptr;
    VisorSeguro* m_visor = nullptr;
    QPushButton* m_reenviar = nullptr;
    QPushButton* m_duplicar = nullptr;
    QPushButton* m_eliminar = nullptr;
    QPushButton* m_actualizar = nullptr;
    QPushButton* m_excel = nullptr;
    QPushButton* m_acuse = nullptr;
    Mensaje* m_mensaje = nullptr;
};

}  // namespace tessivo::ui
