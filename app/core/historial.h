#pragma once
// Read side of the batch history: flat summaries and details that outlive
// the unit of work in which they were read, so screens and exports never
// keep the database open; plus the two ways of starting again from an old
// batch (resending its failed items, or a new batch for the same RFCs).
#include "app/ajustes.h"
#include "app/core/validacion.h"
#include "app/data/modelos.h"
#include "app/error.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace tessivo {

struct ResumenLote {
    std::int64_t id = 0;
    QString fecha;  // dd/MM/yyyy HH:mm of the start
    QString plantilla;
    QString tipo;     // "MASIVO" or "INDIVIDUAL"
    QString periodo;  // empty when the batch has none
    int total = 0;
    int exitosos = 0;
    int fallidos = 0;
    int omitidos = 0;
    bool cancelado = false;
    bool en_curso = false;  // being sent by this program right now
    // Never closed and no longer being sent: the program stopped or was
    // killed mid-run. Its counters are those of the items recorded.
    bool interrumpido = false;

    // Planned messages that never got an outcome (an interrupted or cancelled
    // batch): neither delivered, failed nor left out.
    int pendientes() const { return std::max(0, total - exitosos - fallidos - omitidos); }
};

struct DetalleItem {
    std::int64_t id = 0;
    QString rfc;
    QString razon_social;
    QString destinatarios;  // To, as stored (joined by ", ")
    QString cc;
    QString cco;
    QString asunto;
    QString cuerpo;
    EstadoItem estado = EstadoItem::PENDIENTE;
    QString error;
    QString enviado_en;    // dd/MM/yyyy HH:mm, empty when not sent
    QStringList adjuntos;  // documents and extra files, as sent
    int intentos = 0;      // delivery attempts, retries included
    // Also for a message refused for some recipients: the others have it.
    QString message_id;
    // (address, server reply) of the recipients the server refused while
    // the others received the message.
    std::vector<std::pair<QString, QString>> rechazados;
    // Handed to the server with its outcome not recorded yet (state
    // PENDIENTE): being delivered now, or, when its batch is no longer being
    // sent, unknown: the program stopped meanwhile and it may have arrived.
    bool entregando = false;
    bool quizas_entregado = false;
    // A later resend delivered it: that batch, and when (dd/MM/yyyy HH:mm).
    std::optional<std::int64_t> reenviado_en_lote;
    QString reenviado_en;

    // Still to be delivered: failed or never sent, and no resend delivered it.
    bool sin_entregar() const {
        return !reenviado_en_lote && (estado == EstadoItem::ERROR || estado == EstadoItem::PENDIENTE);
    }
};

// One batch with its items, for exports that walk the whole history.
struct LoteCompleto {
    ResumenLote resumen;
    std::vector<DetalleItem> items;
};

// The history's date-and-time form: 12/07/2026 10:31 (empty for an invalid value).
QString fecha_historial(const QDateTime& momento);

ResumenLote resumen_de(const Envio& e);
DetalleItem detalle_de(const EnvioItem& it);

// The item's state as the screens name it: "Enviado", "Error", "Omitido",
// "Pendiente", "Enviándose", "Desconocido: puede haberse entregado" or
// "Reenviado en el lote 12 el 13/07/2026 09:10".
QString estado_visible(const DetalleItem& d);
// The same for exports, in capitals like the stored states: "ENVIADO", ...,
// "DESCONOCIDO: PUEDE HABERSE ENTREGADO", "REENVIADO EN EL LOTE 12".
QString estado_exportado(const DetalleItem& d);
// Who the message went to: the To addresses, then "CC: ..." and, with
// `con_cco`, "CCO: ..." when there are any, joined by `separador`.
QString destinatarios_completos(const DetalleItem& d, bool con_cco, const QString& separador = QStringLiteral("; "));

// Refused operations of the history (deleting the batch being sent).
class ErrorHistorial : public ErrorTessivo {
public:
    using ErrorTessivo::ErrorTessivo;
};

class HistoryService {
public:
    // Without settings, the stored ones are loaded now; they only serve the
    // validity rules when failed items are rebuilt.
    explicit HistoryService(std::optional<Ajustes> ajustes = std::nullopt);

    // Both days included, search over template name and period, newest first,
    // at most `limite` batches (0 or less: no limit).
    std::vector<ResumenLote> listar(const std::optional<QDate>& desde = std::nullopt,
                                    const std::optional<QDate>& hasta = std::nullopt, const QString& texto = {},
                                    int limite = 500) const;
    // Items in id order; empty when the batch does not exist.
    std::vector<DetalleItem> detalle(std::int64_t envio_id) const;
    // Keys "lotes", "enviados", "fallidos".
    std::map<QString, qint64> estadisticas() const;
    // Deletes the batch with its items and attachment rows; unknown ids do
    // nothing. The batch being sent by this program cannot be deleted:
    // ErrorHistorial (its record is what keeps the run truthful).
    void eliminar(std::int64_t envio_id) const;
    // Why the batch cannot be deleted now, or empty when it can.
    static QString motivo_para_no_eliminar(std::int64_t envio_id);
    // The summary of one batch, looked up over the whole history.
    std::optional<ResumenLote> resumen(std::int64_t envio_id) const;
    // Every batch, newest first, with its items; the items' bodies are left
    // empty, they are most of the history's weight.
    std::vector<LoteCompleto> todo() const;
    // The whole history for exports, read in one unit of work (one consistent
    // picture) and handed over as it is read: `lotes` receives every batch
    // summary, newest first, once, also when there is none; then `item`
    // receives each batch's items in that order, bodies left empty. Only one
    // batch's items are in memory at a time.
    void recorrer(const std::function<void(const std::vector<ResumenLote>&)>& lotes,
                  const std::function<void(const ResumenLote&, const DetalleItem&)>& item) const;
    // The items of one batch as they are read, bodies left empty.
    void recorrer_detalle(std::int64_t envio_id, const std::function<void(const DetalleItem&)>& item) const;

    // Validation rows of the batch's messages still to be delivered (failed,
    // or never sent by a batch that was interrupted or cancelled) that no
    // later resend delivered, and the batch's template when it still exists;
    // none while the batch is being sent. Each row carries the item it sends
    // again (`reenvia_item`), so the batch service never delivers it twice.
    // A message that was being delivered when the program stopped comes with
    // `quizas_entregado` and left out (`omitido`, with the reason): it may
    // have arrived, so the user is asked before including it. Each document still in place is read again
    // (through the parse cache) and judged against today as on a first send:
    // verdict, its own expiry, age. A document gone is red with a warning and
    // blocks when its rule blocks; one that now belongs to another RFC is not
    // attached. Extra files come back as extras when they are still there.
    // A message the server refused only for some recipients is never sent
    // again to those who got it: its row keeps only the refused addresses,
    // with a warning naming the others, and comes back left out, with the
    // reason, when no To address was refused.
    std::pair<std::vector<FilaValidacion>, std::optional<Plantilla>> filas_para_reenviar(std::int64_t envio_id) const;
    // RFCs of every item in item order (repeats kept) and the batch's template.
    std::pair<QStringList, std::optional<Plantilla>> duplicar_como_nuevo(std::int64_t envio_id) const;

    const Ajustes& ajustes() const { return m_ajustes; }

private:
    Ajustes m_ajustes;
};

}  // namespace tessivo
