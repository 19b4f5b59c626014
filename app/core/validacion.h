#pragma once
// The validation table: one row per recipient with the traffic light of each
// required document, the addresses, the extra files and whether the row may
// be sent.
#include "app/ajustes.h"
#include "app/documento.h"
#include "app/domain.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>
#include <vector>

namespace tessivo {

struct Destinatario;
struct ResultadoEmparejamiento;

// One required document of one recipient, evaluated.
struct EstadoDocumento {
    TipoDoc tipo = TipoDoc::DESCONOCIDO;
    std::optional<DocumentoParseado> documento;
    Semaforo semaforo = Semaforo::GRIS;
    std::optional<int> antiguedad_dias;  // set whenever the date of issue is known
    QString motivo;
    OrigenAdjunto origen = OrigenAdjunto::AUTO;
    bool bloquea = false;
    // A file found for this slot that is only recognised by its name: shown
    // for review ("Revisar"), never attached; the slot counts as missing.
    std::optional<DocumentoParseado> por_revisar;
    // The user confirmed, for this row, that a document of another RFC goes
    // to this recipient.
    bool ajeno_confirmado = false;
    // First day of the earlier month the document comes from, when the
    // batch's month had none of this kind in the vault; its reason then ends
    // in " | De octubre 2026".
    std::optional<QDate> mes_anterior;

    bool hay_documento() const { return documento.has_value(); }
    // The RFC the document itself carries, when it differs from `rfc_fila`.
    std::optional<QString> rfc_ajeno(const QString& rfc_fila) const;
    QString nombre_archivo() const;      // "-" without a document
    std::optional<QDate> fecha() const;  // date of issue
};

// The documents of a row keyed by kind, kept in the order of the required
// kinds (a std::map would sort them by enum value).
class DocumentosFila {
public:
    using Par = std::pair<TipoDoc, EstadoDocumento>;
    using iterator = std::vector<Par>::iterator;
    using const_iterator = std::vector<Par>::const_iterator;

    iterator begin() { return m_pares.begin(); }
    iterator end() { return m_pares.end(); }
    const_iterator begin() const { return m_pares.begin(); }
    const_iterator end() const { return m_pares.end(); }
    size_t size() const { return m_pares.size(); }
    bool empty() const { return m_pares.empty(); }

    iterator find(TipoDoc tipo);
    const_iterator find(TipoDoc tipo) const;
    bool contains(TipoDoc tipo) const { return find(tipo) != end(); }
    size_t count(TipoDoc tipo) const { return contains(tipo) ? 1 : 0; }
    // Throws std::out_of_range for a kind the row does not hold.
    EstadoDocumento& at(TipoDoc tipo);
    const EstadoDocumento& at(TipoDoc tipo) const;
    // The entry of the kind, appended (grey, without document) when missing.
    EstadoDocumento& operator[](TipoDoc tipo);
    // Replaces the entry of the kind, or appends it.
    void poner(TipoDoc tipo, EstadoDocumento estado);
    std::vector<TipoDoc> tipos() const;

private:
    std::vector<Par> m_pares;
};

// "De octubre 2026": where a document of an earlier month comes from.
QString texto_mes_anterior(const QDate& mes);

// Why a row without any of its documents starts omitted.
inline constexpr const char* MOTIVO_SIN_DOCUMENTOS = "No se encontró ninguno de los documentos que pide la plantilla";

// One row, one recipient.
struct FilaValidacion {
    QString rfc;
    QString razon_social;
    QStringList correos;
    QStringList cc;
    QStringList cco;
    std::optional<qint64> cliente_id;
    DocumentosFila documentos;
    QStringList extras;
    bool omitido = false;
    QString motivo_omision;
    QStringList avisos;
    // Rows rebuilt from the history for a resend: the history item whose
    // message this row sends again (the batch service then never delivers it
    // twice and marks the original as delivered), and whether that message
    // may have arrived already (it was being delivered when the program
    // stopped): ask before sending it. Absent / false on a fresh row.
    std::optional<qint64> reenvia_item;
    bool quizas_entregado = false;

    // Worst colour: ROJO, then GRIS, then AMBAR, then VERDE; VERDE without documents.
    Semaforo semaforo() const;
    // The first kind holding another taxpayer's document that the user has
    // not confirmed for this row; such a row is never sent.
    std::optional<TipoDoc> ajeno_sin_confirmar() const;
    // Confirms the foreign document of the kind for this row.
    void confirmar_ajeno(TipoDoc tipo);
    // Documents are required and not one of them is attached.
    bool sin_ningun_documento() const;
    // Required kinds without an attached document, in order.
    std::vector<TipoDoc> faltantes() const;
    bool bloqueado() const;
    bool enviable() const { return !omitido && !bloqueado(); }
    QString motivo_bloqueo() const;

    // False (nothing added) when the same real file is already listed.
    bool agregar_extra(const QString& ruta);
    // Removes every entry equal to the path.
    void quitar_extra(const QString& ruta);
};

class ValidationService {
public:
    // Today is fixed here (the current local date unless given).
    explicit ValidationService(Ajustes ajustes, std::optional<QDate> hoy = std::nullopt);

    const QDate& hoy() const { return m_hoy; }

    EstadoDocumento evaluar(TipoDoc tipo, const std::optional<DocumentoParseado>& doc,
                            OrigenAdjunto origen = OrigenAdjunto::AUTO) const;

    // One row per recipient, in order; `emparejamiento` may be null. A row
    // that has none of the required documents starts omitted (the user may
    // take it back); a document recognised only by its file name is left for
    // review and counts as missing.
    std::vector<FilaValidacion> construir_filas(const std::vector<Destinatario>& destinatarios,
                                                const ResultadoEmparejamiento* emparejamiento,
                                                const std::vector<TipoDoc>& tipos_requeridos) const;
    std::vector<FilaValidacion> construir_filas(const std::vector<Destinatario>& destinatarios,
                                                const std::optional<ResultadoEmparejamiento>& emparejamiento,
                                                const std::vector<TipoDoc>& tipos_requeridos) const;

    // Reads the chosen PDF (no parse cache) and puts it in the row for the
    // kind, replacing any earlier document. Throws only when the file cannot
    // be hashed.
    EstadoDocumento asignar_manual(FilaValidacion& fila, TipoDoc tipo, const QString& ruta) const;

private:
    Ajustes m_ajustes;
    QDate m_hoy;
};

}  // namespace tessivo
