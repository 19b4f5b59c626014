#pragma once
// Records of the eight tables of tessivo.db. Plain values: a record read in a
// unit of work carries its children (a client its contacts, a batch its items
// and their attachments) and stays readable after the unit of work ends.
// Enumerated columns keep their stored text (see app/domain.h for the values).
// An `id` of 0 means "not stored yet"; SQLite never assigns 0.
#include "app/documento.h"
#include "app/domain.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>
#include <vector>

namespace tessivo {

struct Contacto {
    qint64 id = 0;
    qint64 cliente_id = 0;
    std::optional<QString> nombre;
    QString email;
    QString rol = QStringLiteral("para");  // RolContacto text
    bool principal = false;
};

struct Cliente {
    qint64 id = 0;
    QString rfc;
    QString razon_social;
    std::optional<QString> alias;
    bool activo = true;
    QString campos_extra_json = QStringLiteral("{}");
    std::optional<QString> notas;
    QDateTime creado_en;
    QDateTime actualizado_en;
    std::vector<Contacto> contactos;  // identifier order

    // Non-empty addresses in contact order; only those of `rol` when given.
    QStringList correos(std::optional<RolContacto> rol = std::nullopt) const;
    QStringList correos(const QString& rol) const;
};

struct Plantilla {
    qint64 id = 0;
    QString nombre;
    std::optional<QString> categoria;
    QString asunto;
    QString cuerpo_html;
    QString docs_requeridos_json = QStringLiteral("[]");
    QString variables_detectadas_json = QStringLiteral("[]");
    bool incluir_firma = true;
    bool adjuntos_libres = false;
    int version = 1;
    QDateTime creado_en;
    QDateTime actualizado_en;

    // Stored order; unreadable JSON or any unknown kind gives an empty list.
    std::vector<TipoDoc> docs_requeridos() const;
    void fijar_docs_requeridos(const std::vector<TipoDoc>& tipos);
    // Unreadable JSON gives an empty list.
    QStringList variables_detectadas() const;
    // Stored without repeats, in ascending code-point order.
    void fijar_variables_detectadas(const QStringList& nombres);
};

struct Documento {
    QString hash_sha256;
    QString ruta_origen;
    QString nombre_archivo;
    QString tipo = QStringLiteral("DESCONOCIDO");  // TipoDoc text
    std::optional<QString> rfc;
    std::optional<QString> razon_social;
    std::optional<QDate> fecha_emision;
    std::optional<QDate> fecha_vigencia;
    std::optional<QString> folio;
    QString sentido = QStringLiteral("NO_APLICA");  // Sentido text
    int paginas = 0;
    QString origen_rfc = QStringLiteral("ninguno");  // OrigenRFC text
    QString avisos_json = QStringLiteral("[]");
    QDateTime parseado_en;

    // Unreadable JSON gives an empty list.
    QStringList avisos() const;
    void fijar_avisos(const QStringList& avisos);

    // The cached row as a parse result for the file now at `ruta` (its file
    // name is the current one); unknown stored kinds/verdicts/origins fall
    // back to DESCONOCIDO / NO_APLICA / NINGUNO.
    DocumentoParseado a_parseado(const QString& ruta) const;
};

struct EnvioAdjunto {
    qint64 id = 0;
    qint64 envio_item_id = 0;
    QString nombre_archivo;
    QString ruta;
    std::optional<QString> hash_sha256;
    QString tipo_doc = QStringLiteral("DESCONOCIDO");  // TipoDoc text
    std::optional<QDate> fecha_doc;
    QString origen = QStringLiteral("AUTO");  // OrigenAdjunto text
    qint64 tamano_bytes = 0;
};

struct EnvioItem {
    qint64 id = 0;
    qint64 envio_id = 0;
    std::optional<qint64> cliente_id;
    std::optional<QString> rfc;
    std::optional<QString> razon_social;
    QString destinatarios;  // addresses joined by ", "
    QString cc;
    QString cco;
    QString asunto_final;
    QString cuerpo_final;
    QString estado = QStringLiteral("PENDIENTE");  // EstadoItem text
    std::optional<QString> error;
    std::optional<QString> message_id;
    std::optional<QDateTime> enviado_en;
    int intentos = 0;  // delivery attempts made, retries included
    // JSON array of {"direccion": ..., "respuesta": ...}: the recipients the
    // server refused while the others received the message (absent otherwise).
    std::optional<QString> rechazados_json;
    // When the message was handed to the server while its outcome is not yet
    // recorded (state PENDIENTE). Still set in a batch no longer being sent:
    // the program stopped during the delivery and the message may have arrived.
    std::optional<QDateTime> entregando_desde;
    // The history item this one sends again (a resend), absent otherwise.
    std::optional<qint64> reenvio_de;
    // A later batch delivered this item's message: which one, and when.
    std::optional<qint64> reenviado_lote;
    std::optional<QDateTime> reenviado_en;
    // Attachments as sent: the documents of the row (a TipoDoc kind) and the
    // extra files (kind DESCONOCIDO), in that order.
    std::vector<EnvioAdjunto> adjuntos;  // identifier order

    // (address, server reply) in the order the server answered; unreadable
    // JSON gives an empty list. Setting an empty list stores absent.
    std::vector<std::pair<QString, QString>> rechazados() const;
    void fijar_rechazados(const std::vector<std::pair<QString, QString>>& rechazados);
};

struct Envio {
    qint64 id = 0;
    std::optional<qint64> plantilla_id;
    QString plantilla_nombre;
    QString tipo = QStringLiteral("MASIVO");  // TipoEnvio text
    std::optional<QString> periodo;
    QString remitente;
    QDateTime iniciado_en;
    std::optional<QDateTime> terminado_en;
    int total = 0;
    int exitosos = 0;
    int fallidos = 0;
    int omitidos = 0;
    bool cancelado = false;
    std::vector<EnvioItem> items;  // identifier order
};

struct Config {
    QString clave;
    QString valor;
    QDateTime actualizado_en;
};

}  // namespace tessivo
