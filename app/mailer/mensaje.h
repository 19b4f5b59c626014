#pragma once
// One e-mail of a batch and its MIME form. The records travel from the batch
// service to the SMTP client; construir() turns them into the bytes handed to
// DATA. GMime stays inside mensaje.cpp.
#include "app/error.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace tessivo::correo {

// A file to attach. `nombre` is what the recipient sees; left empty, it is the
// file name of `ruta`.
struct Adjunto {
    QString ruta;
    QString nombre;

    Adjunto() = default;
    Adjunto(QString ruta, QString nombre = {});

    // Size of the file now, 0 when it cannot be examined.
    qint64 tamano() const;
};

struct Mensaje {
    QStringList para;
    QString asunto;
    QString cuerpo_html;
    QStringList cc;
    QStringList cco;  // blind copies: envelope only, never a header
    std::vector<Adjunto> adjuntos;
    QString remitente;
    QString nombre_remitente;
    QString responder_a;
    std::optional<Adjunto> firma;  // inline signature image
    QString firma_cid;             // e.g. "firma.corporativa"

    // Envelope recipients: para, then cc, then cco, duplicates kept.
    QStringList destinatarios_reales() const;
    // Sum of the attachments' sizes (the signature image not counted).
    qint64 tamano_adjuntos() const;
};

// An attachment that could not be read; the message is not sent.
class ErrorAdjunto : public ErrorTessivo {
public:
    using ErrorTessivo::ErrorTessivo;
};

// A built message: the whole MIME text with CRLF line ends, not dot-stuffed,
// and the value of its Message-ID header (with the angle brackets).
struct MensajeMime {
    QByteArray datos;
    QString message_id;
};

// Builds the MIME message. Raises ErrorAdjunto "No se pudo leer el adjunto
// {ruta}: {detalle}" when an attachment cannot be read.
MensajeMime construir(const Mensaje& mensaje);

// The body inside a styled HTML document, unless it brings its own.
QString envolver_html(const QString& cuerpo);
// The plain-text alternative of an HTML body.
QString html_a_texto(const QString& html);

// A header value with every CR and LF turned into a space, so that no value
// can start a header line of its own.
QString sin_saltos(const QString& valor);

}  // namespace tessivo::correo
